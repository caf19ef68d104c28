// The rider bookkeeping tick: which timing gate the front wheel passes,
// the tick of every passing, laps and the finish, and the calls into the
// riding-line recorder and the robots' results.
#include <cstdint>
#include <initializer_list>

#include <ode/ode.h>

#include "bike/bike.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

constexpr int k_uncounted = 100000;

bool have_gates() {
  return g_gate_count > 0 && g_gates && g_lap_gates && g_firstlap_len > 0 && g_normallap_len > 0;
}

// Lap-list entry of passing g of the sequence (first lap, then the lap repeating).
int lap_entry(int g) {
  const int f = g_firstlap_len;
  return g_lap_gates[g < f ? g : f + (g - f) % g_normallap_len];
}

bool is_lap_line(int g) {
  const int64_t k = (int64_t)g + 1 - g_firstlap_len;
  return k >= 0 && k % g_normallap_len == 0;
}

// Front wheel within the gate's radius (x, z) and on its forward side.
bool inside_gate(const float wheel[2], int g) {
  int gate = lap_entry(g);
  if (gate >= k_uncounted) gate -= k_uncounted;
  if (gate < 0 || gate >= g_gate_count) return false;
  const TimingGate &t = g_gates[gate];
  const float dx = wheel[0] - t.x, dz = wheel[1] - t.z;
  return dx * dx + dz * dz <= t.radius * t.radius && dx * t.dir_x + dz * t.dir_z >= 0.0f;
}

void empty_line_buffers(Bike *b) {
  b->line_buffers[0].count = 0;
  b->line_buffers[1].count = 0;
}

void charge_failure(Bike *b, int section) {
  if (g_race_hooks.lines_charge_failure) g_race_hooks.lines_charge_failure(b, section);
}

// A mishap spoils the robot's picks for this section and, just after a
// gate, for the one before it too.
void mishap(Bike *b, bool robot) {
  b->gate_hint = 2;
  if (!robot) return;
  const int index = bike_gate_get_index(b);
  charge_failure(b, bike_gate_real_count(index));
  const int prev = index > 0 ? bike_gate_get_tick(b, index - 1) : -1;
  if ((double)((int64_t)g_tick - prev) * g_tick_seconds < 1.0) charge_failure(b, bike_gate_real_count(index - 1));
  for (int &serial : b->robot_counters) serial = 0;
}

// The passing the scan finds: -1 for none.
int scan_gates(const Bike *b, int *step) {
  const int index = bike_gate_get_index(b);
  const dReal *p = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
  const float wheel[2] = {(float)p[0], (float)p[2]};
  bool missing = false;
  // k = -1, the gate just passed, is never entered again.
  for (int k : {-3, -2, 0, 1, 2}) {
    const int64_t g64 = (int64_t)index + k;
    if (g64 < 0 || g64 > BIKE_MAX_GATE_INDEX) continue;
    const int g = (int)g64;
    const bool unpassed = bike_gate_get_tick(b, g) == -1;
    if (unpassed) missing = true;
    const bool inside = inside_gate(wheel, g);
    if (inside && (k >= 0 || missing)) {
      *step = k;
      return g;
    }
    // Nobody skips an unpassed lap line.
    if (!inside && unpassed && is_lap_line(g)) return -1;
  }
  return -1;
}

// The robot slows along the rest of its path once its race is over:
// 1.0 where it is, towards 0.25 at the end.
void taper_robot_path(Bike *b) {
  const float progress = g_race_hooks.robot_line_progress ? g_race_hooks.robot_line_progress(b) : 0.0f;
  const int n = b->robot_line.count;
  int p = progress > 0.0f ? (progress < (float)n ? (int)progress : n) : 0;
  LinePoint *points = (LinePoint *)b->robot_line.items;
  for (int i = p; i < n; i++) points[i].speed *= 0.75f * (float)(n - i) / (float)(n - p) + 0.25f;
}

void lap_completion(Bike *b, int g, bool robot) {
  if (!is_lap_line(g) || b->finished) return;
  const int f = g_firstlap_len, n = g_normallap_len;
  const int64_t last = g_race_final_lap == 0 ? 0 : f - 1 + (int64_t)n * ((int64_t)g_race_final_lap - 1);
  const int64_t laps = ((int64_t)g + 1 - f) / n + 1;
  const int leader_gates = g_standings_count > 0 ? g_standings[0].gates : 0;
  if (leader_gates > last || laps >= g_race_final_lap) {
    b->finished = 1;
    if (robot) taper_robot_path(b);
  }
}

}  // namespace

int lines_passing_due(const Bike *bike) {
  if (!bike || !have_gates() || bike->finished) return 0;
  int k = 0;
  return scan_gates(bike, &k) >= 0;
}

void lines_record_tick(Bike *bike) {
  if (!bike || !have_gates() || bike->finished) return;
  const bool robot = bike->robot_personality != 0;
  if (g_tick % 32 == 0 && !robot && g_race_hooks.lines_record_point) g_race_hooks.lines_record_point(bike);
  if (bike->gate_hint == 1) mishap(bike, robot);

  int k = 0;
  const int g = scan_gates(bike, &k);
  if (g < 0) return;
  const int before = bike_gate_get_index(bike);
  // A passing the tick array cannot hold is not recorded; the index stays.
  if (g + 1 > BIKE_MAX_GATE_INDEX) return;
  bike_gate_set_tick(bike, g, g_tick);
  if (bike_gate_get_tick(bike, g) != g_tick) return;
  if (bike->gate_hint != 0) bike->line_cancel |= 1 << (bike_gate_real_count(before) % 2);
  bike->gate_index = g;   // what the line recorder sees while it learns or credits

  if (lap_entry(g) < k_uncounted) {
    if (robot) {
      if (g_race_hooks.lines_credit_run) g_race_hooks.lines_credit_run(bike, g);
      empty_line_buffers(bike);
    } else if (k == 0) {
      if (g_race_hooks.lines_learn_section) g_race_hooks.lines_learn_section(bike, g);
    } else {
      empty_line_buffers(bike);
    }
  }
  // Ticks beyond the new index belong to passings that a rewind undid.
  bike_gate_set_index(bike, g + 1);
  lap_completion(bike, g, robot);
  standings_update();
  bike->gate_hint = 0;
}
