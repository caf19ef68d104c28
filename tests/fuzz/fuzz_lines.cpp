// Riding-lines files ("lines_novice" and the others) read into a line
// database of three first-lap and five lap sections; a file written back
// must read back and write the same file again.
#include <cstring>
#include <string>

#include "core/mem.h"
#include "fuzz/fuzz_common.h"
#include "race/race.h"
#include "race/robot_local.h"
#include "terrain/track.h"

namespace {

constexpr int kFirst = 3, kLap = 5;  // the sample tracks' eight sections
int g_lists[kFirst + kLap];

void make_database(void) {
  const int n = kFirst + kLap;
  g_lines = (RidingLine *)xmalloc(sizeof(RidingLine) * (size_t)n * LINES_PER_SECTION);
  std::memset(g_lines, 0, sizeof(RidingLine) * (size_t)n * LINES_PER_SECTION);
  for (int i = 0; i < n * LINES_PER_SECTION; i++) lines_clear_slot(&g_lines[i]);
  g_plan = (int *)xmalloc(sizeof(int) * (size_t)n * PLAN_LEVELS);
  std::memset(g_plan, 0, sizeof(int) * (size_t)n * PLAN_LEVELS);
  for (int i = 0; i < n; i++) g_lists[i] = i;
  g_lap_gates = g_lists;
  g_firstlap_len = g_firstlap_counted = kFirst;
  g_normallap_len = g_normallap_counted = kLap;
}

void free_database(void) {
  lines_clear_all();
  mem_free(g_lines);
  mem_free(g_plan);
  g_lines = nullptr;
  g_plan = nullptr;
  g_lap_gates = nullptr;
  g_firstlap_len = g_normallap_len = g_firstlap_counted = g_normallap_counted = 0;
}

void reload(void) {
  lines_clear_all();
  lines_load_file();
}

}  // namespace

QV_FUZZ_TARGET(lines) {
  const std::string file = std::string("fz/") + g_lines_file_names[0];
  fuzz_put(file, data, size);
  g_track_dir = "fz";
  g_lines_file_current = 0;
  g_learn_lines = 1;
  make_database();
  reload();
  if (lines_write_file(g_lines_file_names[0])) {
    const std::string first = fuzz_get(file);
    reload();
    if (lines_write_file(g_lines_file_names[0])) {
      const std::string second = fuzz_get(file);
      FUZZ_CHECK(first == second, fuzz_difference(first, second));
    }
  }
  free_database();
  g_learn_lines = 0;
  g_lines_file_current = -1;
  g_track_dir = nullptr;
  return 0;
}
