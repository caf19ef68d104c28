// The netpbm and residual image readers (3-channel, grey and 4-channel
// paths) on any bytes; the first byte picks the reader.
#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(image) {
  if (size < 1) return 0;
  fuzz_put("in.img", data + 1, size - 1);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  if (data[0] % 3 == 2) {
    if (image_read_rgba("@in.img", &pixels, &w, &h)) mem_free(pixels);
    return 0;
  }
  Stream *s = vfs_open("@in.img", "rb");
  if (!s) return 0;
  int ok = data[0] % 3 == 0 ? image_read_rgb(s, &pixels, &w, &h) : image_read_pgm(s, &pixels, &w, &h);
  vfs_close(s);
  if (ok) mem_free(pixels);
  return 0;
}
