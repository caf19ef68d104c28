// The ground files of a track folder (input parts: terrain.hf,
// shadingx2.ppm, shadows.pgm, tileinfo, tilemap, decals, texturelist,
// shading.ppm, terrain.png; an empty part is an empty file, a missing part
// no file) loaded into the terrain record without GL, then freed.
#include <string>

#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "terrain/terrain.h"

namespace {

const char *const kParts[] = {"terrain.hf", "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap",
                              "decals", "texturelist", "shading.ppm", "terrain.png"};

}  // namespace

QV_FUZZ_TARGET(terrain) {
  std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t k = 0; k < parts.size() && k < sizeof kParts / sizeof kParts[0]; k++)
    fuzz_put(std::string("fz/") + kParts[k], parts[k]);
  Terrain *t = &g_terrain_record;
  Terrain *const shown = g_terrain;
  g_terrain = t;
  // Methods 1 (software pages) and 3 (framebuffer, falling back without GL).
  terrain_load(t, "@fz", size % 2 ? 1 : 3);
  terrain_free(t);
  g_terrain = shown;
  return 0;
}
