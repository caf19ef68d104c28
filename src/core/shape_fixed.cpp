// The start-up check of the fixed bike and rider shape files.
#include "core/shape.h"

#include "core/digest.h"
#include "core/shape_fixed.h"
#include "core/stream.h"
#include "core/vfs.h"

#include <cstdio>
#include <cstring>

// Hashes the fixed shape files in blocks into one digest, then sets this flag to 1 only if its hex
// text equals an accepted one.
int g_fixed_files_ok = 0;

void shape_fixed_files_digest(char out[41])
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  for (const char *name : SHAPE_FIXED_FILES) {
    Stream *s = vfs_open(name, "rb");
    if (!s)
      continue;
    unsigned char block[1024];
    int got;
    while ((got = stream_read(s, block, sizeof block)) > 0)
      rmd160_update(&ctx, block, (size_t)got);
    vfs_close(s);
  }
  rmd160_final(&ctx);
  // Each pass writes two digits and a terminator, which the next pass overwrites; the last
  // terminator lands at out[40].
  for (int i = 0; i < 20; i++)
    snprintf(out + 2 * i, 3, "%02x", ctx.digest[i]);
}

void game_check_fixed_files(void)
{
  char hex[41];
  shape_fixed_files_digest(hex);
  g_fixed_files_ok = 0;
  for (const char *expected : SHAPE_FIXED_DIGESTS)
    if (strcmp(hex, expected) == 0)
      g_fixed_files_ok = 1;
}
