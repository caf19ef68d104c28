// The "timing_gates" file: starting positions with their gate objects, the
// checkpoint gates, the first-lap and normal-lap lists, and the robots'
// riding-line tables sized by the counted sections.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/scan.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain_local.h"
#include "terrain/track_local.h"

// Reads, holds and writes a track's starting places, checkpoint gates and lap lists. Loading frees
// the old tables, then walks the sections in a fixed order. Starting places are stored as they are
// read, but gates and lists wait in vectors and are published only if all of them can be used. The
// counted lap entries size the riding-line and plan tables and later tell the freeing code how
// many lines to visit. Saving writes the sections in the order the reader expects.
float g_start_positions[MAX_START_POSITIONS][3];
float g_start_angles[MAX_START_POSITIONS];
int g_start_objects[MAX_START_POSITIONS];
int g_start_count = 0;
TimingGate *g_gates = nullptr;
RidingLine *g_lines = nullptr;
int *g_plan = nullptr;
int g_line_serial = 0;

namespace {

constexpr double PI = 3.14159265358979323846;
const char *const kDefaultNames[3] = {"@startgate.rk", "@startgate.ppm", "@startgate.shp"};

// Angles already in range come back unchanged, so repeated loading doesn't make them drift. Others
// keep only their fraction of a turn: 4.0 plus pi is 1.137 turns, whose fraction 0.137 gives about
// -2.283.
float wrap_angle(float a) {
  if (a >= -(float)PI && a <= (float)PI) return a;
  if (!std::isfinite(a)) return 0.0f;
  double t = ((double)a + PI) / (2.0 * PI);
  return (float)((t - std::floor(t)) * 2.0 * PI - PI);
}

// Six decimals, as before, but never rounded past +-pi: -3.141593 would
// read back below -(float)pi and wrap to +pi, so a saved file would not
// load and save the same.
std::string angle_text(float a) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", a);
  // (float)pi prints as 3.141593, which reads back too large, so it is printed again as 3.141592.
  const float back = std::strtof(text, nullptr);
  if (back < -(float)PI || back > (float)PI)
    std::snprintf(text, sizeof text, "%f", a < 0 ? a + 1e-6 : a - 1e-6);
  return text;
}

// The starting-gate lines; returns 1 when the line that ended them is
// "checkpoints:".
int read_start_lines(Stream *s) {
  char line[1024];
  while (track_read_line(s, line, sizeof line)) {
    const char *p = track_skip_blanks(line, 0);
    if (track_is_keyword(p, "checkpoints:")) return 1;
    float x, y, z, a;
    char names[3][1024] = {{0}, {0}, {0}};
    int n = track_scan_text(p, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &a, names[0],
                            names[1], names[2]);
    // A line without a position and an angle ends the section with 0, and the loader then takes no
    // gates or laps from the file.
    if (n < 4) return 0;
    const float numbers[4] = {x, y, z, a};
    if (!track_all_finite(numbers, 4)) continue;
    // Positions beyond the table are passed over so the gates after them
    // are still found.
    if (g_start_count >= MAX_START_POSITIONS) continue;
    const char *use[3];
    // Four conversions are the numbers, so n is 5 with one name present: that name is used and the
    // other two are defaults.
    for (int i = 0; i < 3; i++) use[i] = n > 4 + i ? names[i] : kDefaultNames[i];
    for (int i = 0; i < 3; i++)
      if (!std::strcmp(use[i], "null")) use[i] = nullptr;
    a = wrap_angle(a);
    int k = g_start_count++;
    g_start_positions[k][0] = x;
    g_start_positions[k][1] = y;
    g_start_positions[k][2] = z;
    g_start_angles[k] = a;
    // The object stands 3 units behind the position, against the heading (sin a, cos a); at angle
    // 0 that is z - 3. The stored index can be -1, which start_names allows for.
    g_start_objects[k] = object_add(x - 3.0f * std::sin(a), y, z - 3.0f * std::cos(a), a, use[0],
                                    use[1], use[2]);
  }
  return 0;
}

// "%d" entries until one fails, at most MAX_LAP_ENTRIES; counts the counted.
void read_lap_list(Stream *s, std::vector<int> &list, int *counted) {
  // The conversion that fails on the next keyword ends the list; the caller then reads that
  // keyword as a word.
  int v;
  while ((int)list.size() < MAX_LAP_ENTRIES && stream_scanf(s, " %d", &v) == 1) {
    list.push_back(v);
    if (v < GATE_UNCOUNTED) (*counted)++;
  }
}

// Entries stay on their side of GATE_UNCOUNTED, so the counts from read_lap_list remain right.
// With 10 gates, 12 becomes 9, 100012 becomes 100009 and -3 becomes 0.
void normalise_entries(std::vector<int> &list, int gate_count) {
  for (int &e : list) {
    if (e < 0) e = 0;
    int flag = e >= GATE_UNCOUNTED ? GATE_UNCOUNTED : 0;
    int gate = e % GATE_UNCOUNTED;
    if (gate > gate_count - 1) gate = gate_count - 1;
    if (gate < 0) gate = 0;
    e = flag + gate;
  }
}

void init_line(RidingLine *line) {
  line->points = nullptr;
  line->point_count = 0;
  line->rec_time = line->rec_time2 = 1000000;
  line->runs = 0;
  line->best_time = line->best_time2 = 1000000;
  line->time_sum = line->time_sum2 = 0;
  line->failures = 0;
  line->last_picked = -1000000;
  line->serial = 0;
}

}  // namespace

void track_free_timing_gates(void) {
  mem_free(g_gates);
  mem_free(g_lap_gates);
  if (g_lines) {
    // The number of lines is derived from the counted entries, so the points must be freed before
    // those counts are cleared below.
    int lines = (g_firstlap_counted + g_normallap_counted) * LINES_PER_SECTION;
    for (int i = 0; i < lines; i++) mem_free(g_lines[i].points);
  }
  mem_free(g_lines);
  mem_free(g_plan);
  g_gates = nullptr;
  g_lap_gates = nullptr;
  g_lines = nullptr;
  g_plan = nullptr;
  g_gate_count = g_firstlap_len = g_normallap_len = 0;
  g_firstlap_counted = g_normallap_counted = 0;
  g_start_count = 0;
}

void track_load_timing_gates(const char *path) {
  // A second read would leak the tables of the first.
  track_free_timing_gates();
  Stream *s = vfs_open(path, "rb");
  if (!s) return;
  std::vector<TimingGate> gates;
  std::vector<int> first, normal;
  int first_counted = 0, normal_counted = 0;

  char word[81] = {0};
  int checkpoints = 0;
  if (stream_scanf(s, " %80s ", word) == 1) {
    if (track_is_keyword(word, "startinggate:"))
      checkpoints = read_start_lines(s);
    else
      checkpoints = track_is_keyword(word, "checkpoints:");
  }
  if (checkpoints) {
    TimingGate g = {};
    while ((int)gates.size() < MAX_GATES &&
           stream_scanf(s, " %f [ %f %f %f ] [ %f %f %f ]", &g.radius, &g.x, &g.y, &g.z, &g.dir_x,
                        &g.dir_y, &g.dir_z) == 7) {
      g.next_flag = 0;
      const float numbers[7] = {g.radius, g.x, g.y, g.z, g.dir_x, g.dir_y, g.dir_z};
      if (track_all_finite(numbers, 7)) gates.push_back(g);
    }
    // Clearing word keeps a failed read from matching the previous keyword again.
    word[0] = 0;
    if (stream_scanf(s, " %80s ", word) != 1) word[0] = 0;
  }
  if (track_is_keyword(word, "firstlap:")) {
    read_lap_list(s, first, &first_counted);
    if (stream_scanf(s, " %80s ", word) != 1) word[0] = 0;
  }
  if (track_is_keyword(word, "normallap:")) read_lap_list(s, normal, &normal_counted);
  vfs_close(s);

  int gate_count = (int)gates.size();
  normalise_entries(first, gate_count);
  normalise_entries(normal, gate_count);
  // Without gates, or without a counted entry in both lists, the gate and line tables stay empty.
  // Starting places already read are kept.
  if (gate_count == 0 || first.empty() || normal.empty() || first_counted == 0 ||
      normal_counted == 0)
    return;

  int sections = first_counted + normal_counted;
  // With 10 counted first-lap and 12 counted normal-lap entries there are 22 sections, hence 990
  // lines and 66 plan entries.
  g_lines = (RidingLine *)xmalloc(sizeof(RidingLine) * (size_t)sections * LINES_PER_SECTION);
  g_plan = (int *)xmalloc(sizeof(int) * (size_t)sections * PLAN_LEVELS);
  std::memset(g_plan, 0, sizeof(int) * (size_t)sections * PLAN_LEVELS);
  for (int i = 0; i < sections * LINES_PER_SECTION; i++) {
    std::memset(&g_lines[i], 0, sizeof(RidingLine));
    init_line(&g_lines[i]);
  }
  g_gates = (TimingGate *)xmalloc(sizeof(TimingGate) * (size_t)gate_count);
  std::memcpy(g_gates, gates.data(), sizeof(TimingGate) * (size_t)gate_count);
  // Both lists share one block, so normal-lap entry i is at g_firstlap_len + i.
  g_lap_gates = (int *)xmalloc(sizeof(int) * (first.size() + normal.size()));
  std::memcpy(g_lap_gates, first.data(), sizeof(int) * first.size());
  std::memcpy(g_lap_gates + first.size(), normal.data(), sizeof(int) * normal.size());
  g_gate_count = gate_count;
  g_firstlap_len = (int)first.size();
  g_normallap_len = (int)normal.size();
  g_firstlap_counted = first_counted;
  g_normallap_counted = normal_counted;
  g_line_serial = 0;
  if (g_debug_level)
    zapl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", g_gate_count,
             g_firstlap_len, g_normallap_len);
}

// Returns 0 and leaves out untouched when there is no such gate.
int track_gate_post(int gate, float out[3]) {
  if (!g_gates || gate < 0 || gate >= g_gate_count) return 0;
  out[0] = g_gates[gate].x;
  out[1] = g_gates[gate].y;
  out[2] = g_gates[gate].z;
  return 1;
}

namespace {

// The object's own names replace the defaults, NULL included. An index outside the table, such as
// -1 from a failed add, leaves the defaults.
void start_names(int k, const char *out[3]) {
  for (int i = 0; i < 3; i++) out[i] = kDefaultNames[i];
  int o = g_start_objects[k];
  if (o < 0 || o >= g_objects.count) return;
  const TrackObject *obj = (const TrackObject *)grow_at(&g_objects, o);
  out[0] = obj->model_name;
  out[1] = obj->texture_name;
  out[2] = obj->shape_name;
}

}  // namespace

int track_save_timing_gates(void) {
  Stream *s = track_save_begin("timing_gates");
  if (!s) return 0;
  if (g_start_count > 0) {
    stream_printf(s, "startinggate:\n");
    for (int k = 0; k < g_start_count; k++) {
      stream_printf(s, "[%f %f %f]", g_start_positions[k][0], g_start_positions[k][1],
                    g_start_positions[k][2]);
      stream_printf(s, " %s", angle_text(g_start_angles[k]).c_str());
      const char *names[3];
      start_names(k, names);
      int defaults = 1;
      // Names are left out only when all three are defaults, because the reader assigns them by
      // position. A NULL counts as different, since omitting it would load the default.
      for (int i = 0; i < 3; i++)
        if (!names[i] || std::strcmp(names[i], kDefaultNames[i])) defaults = 0;
      if (defaults)
        stream_printf(s, "\n");
      else
        stream_printf(s, " %s %s %s\n", track_name_or_null(names[0]), track_name_or_null(names[1]),
                      track_name_or_null(names[2]));
    }
  }
  if (g_gate_count > 0) {
    stream_printf(s, "checkpoints:\n");
    for (int i = 0; i < g_gate_count; i++) {
      const TimingGate &g = g_gates[i];
      stream_printf(s, "%f ", g.radius);
      stream_printf(s, "[%f %f %f]", g.x, g.y, g.z);
      stream_printf(s, " ");
      stream_printf(s, "[%f %f %f]\n", g.dir_x, g.dir_y, g.dir_z);
    }
  }
  // Entries are written with GATE_UNCOUNTED still added, so loading counts the same ones again.
  if (g_firstlap_len > 0) {
    stream_printf(s, "firstlap:\n");
    for (int i = 0; i < g_firstlap_len; i++) stream_printf(s, "%d ", g_lap_gates[i]);
    stream_printf(s, "\n");
  }
  if (g_normallap_len > 0) {
    stream_printf(s, "normallap:\n");
    for (int i = 0; i < g_normallap_len; i++) stream_printf(s, "%d ", g_lap_gates[g_firstlap_len + i]);
    stream_printf(s, "\n");
  }
  return track_save_end(s, "timing_gates");
}
