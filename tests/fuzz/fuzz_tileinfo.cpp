// Tile information: "tileinfo" (first byte even) or the older "texturelist"
// read into an empty terrain record without GL.
#include "core/stream.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "terrain/terrain.h"

QV_FUZZ_TARGET(tileinfo) {
  if (size < 1) return 0;
  fuzz_put("fz/tileinfo", data + 1, size - 1);
  Stream *s = vfs_open("@fz/tileinfo", "rb");
  if (!s) return 0;
  Terrain *t = &g_terrain_record;
  terrain_free(t);
  t->texture_method = data[0] & 2 ? 1 : 2;
  if (data[0] % 2 == 0)
    tileinfo_load(t, s);
  else
    tileinfo_load_texturelist(t, s);
  vfs_close(s);
  terrain_free(t);
  return 0;
}
