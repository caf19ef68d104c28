// Every track-folder file the track loader reads besides the ground: timing
// gates, statues, billboards, flaggers, lighting and cameras (input parts in
// that order), loaded over a small flat ground. The files the editor writes
// back (statues, billboards, timing gates) must load and save to the same
// files again.
#include <string>

#include "core/mem.h"
#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *const kParts[] = {"timing_gates", "statues", "billboards", "flaggers", "lighting", "cameras"};
const char *const kSaved[] = {"timing_gates", "statues", "billboards"};

// The ground in the game folder, under the fuzzed files in the home folder.
void write_ground(void) {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string game = std::string(getenv("QV_HOME")) + "/";
  const int side = 257, p = 128;
  fuzz_put("../../game/fz/terrain.hf", std::string("7 2 0 10\n"));
  fuzz_put("../../game/fz/shadingx2.ppm",
           "P6\n257 257\n255\n" + std::string((size_t)side * side * 3, '\x40'));
  fuzz_put("../../game/fz/tilemap", std::string((size_t)p * p, '\0'));
  fuzz_put("../../game/fz/texturelist", std::string("dirt.png\n"));
  (void)game;
}

std::string saved_files(void) {
  std::string all;
  for (const char *name : kSaved) all += std::string(name) + ":\n" + fuzz_get(std::string("fz/") + name);
  return all;
}

int save_all(void) {
  return track_save_statues() && track_save_billboards() && track_save_timing_gates();
}

}  // namespace

QV_FUZZ_TARGET(track) {
  write_ground();
  g_terrain = &g_terrain_record;
  std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t k = 0; k < parts.size() && k < sizeof kParts / sizeof kParts[0]; k++)
    fuzz_put(std::string("fz/") + kParts[k], parts[k]);
  g_track_dir = "fz";
  if (!track_load()) return 0;
  int saved = save_all();
  track_unload();
  if (!saved) return 0;
  const std::string first = saved_files();
  g_track_dir = "fz";
  FUZZ_CHECK(track_load(), "the saved track reloads");
  saved = save_all();
  track_unload();
  g_track_dir = nullptr;
  if (!saved) return 0;
  const std::string second = saved_files();
  FUZZ_CHECK(first == second, fuzz_difference(first, second));
  return 0;
}
