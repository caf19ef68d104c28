// Every track-folder file the track loader reads besides the ground: timing
// gates, statues, billboards, flaggers, lighting and cameras (input parts in
// that order), read over a small flat ground loaded once. The files the editor writes
// back (statues, billboards, timing gates) must load and save to the same
// files again.
#include <cstdlib>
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
  const int side = 257, p = 128;
  fuzz_put("../../game/fz/terrain.hf", std::string("7 2 0 10\n"));
  fuzz_put("../../game/fz/shadingx2.ppm",
           "P6\n257 257\n255\n" + std::string((size_t)side * side * 3, '\x40'));
  fuzz_put("../../game/fz/tilemap", std::string((size_t)p * p, '\0'));
  fuzz_put("../../game/fz/texturelist", std::string("dirt.png\n"));
}

std::string saved_files(void) {
  std::string all;
  for (const char *name : kSaved) all += std::string(name) + ":\n" + fuzz_get(std::string("fz/") + name);
  return all;
}

// The ground is loaded once (track_load with no other files): the files
// under test are then read in track_load's order over it, as often as needed.
void load_ground(void) {
  static bool done = false;
  if (done) return;
  done = true;
  write_ground();
  // A record of its own: the terrain harness empties the shared one.
  static Terrain ground;
  g_terrain = &ground;
  g_track_dir = "fz";
  if (!track_load()) std::abort();
}

void read_files(void) {
  track_free_timing_gates();
  track_free_objects();
  grow_init(&g_billboard_sort, 4);
  grow_init(&g_billboards, (int)sizeof(Billboard));
  grow_init(&g_objects, (int)sizeof(TrackObject));
  grow_init(&g_flaggers, (int)sizeof(Flagger));
  track_load_lighting("@fz/lighting");
  track_load_timing_gates("@fz/timing_gates");
  track_load_flaggers("@fz/flaggers");
  g_first_file_billboard = g_billboards.count;
  g_first_statue = g_objects.count;
  track_load_billboards("@fz");
  track_load_statues("@fz");
  track_load_cameras("@fz/cameras");
}

// The editor's writers; the files as written, or empty when one failed.
std::string read_and_save(void) {
  read_files();
  if (!track_save_statues() || !track_save_billboards() || !track_save_timing_gates()) return "";
  return saved_files();
}

}  // namespace

QV_FUZZ_TARGET(track) {
  load_ground();
  g_track_dir = "fz";
  std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t k = 0; k < parts.size() && k < sizeof kParts / sizeof kParts[0]; k++)
    fuzz_put(std::string("fz/") + kParts[k], parts[k]);
  const std::string first = read_and_save();
  if (first.empty()) return 0;
  const std::string second = read_and_save();
  FUZZ_CHECK(first == second, fuzz_difference(first, second));
  return 0;
}
