// Gate and lap bookkeeping: how many gates of the track's sequence (the first
// lap, then the normal lap repeating) a bike has passed, when, and what that
// means for laps, lap times and the finish.
#include <climits>
#include <cstdint>

#include "bike/bike.h"

namespace {

constexpr int k_uncounted = 100000;   // lap-list entries from here on do not count

int have_gates(void) {
  return g_gate_count > 0 && g_lap_gates && g_firstlap_len > 0 && g_normallap_len > 0;
}

// Index of the passing that ends lap L (L >= 1).
int64_t lap_end_index(int64_t lap) { return g_firstlap_len + (lap - 1) * g_normallap_len - 1; }

int tick_at(const Bike *b, int64_t i) {
  return i < 0 || i > INT_MAX ? -1 : bike_gate_get_tick(b, (int)i);
}

int counted_among(const int *entries, int n) {
  int count = 0;
  for (int i = 0; i < n; i++)
    if (entries[i] < k_uncounted) count++;
  return count;
}

}  // namespace

int bike_gate_get_index(const Bike *b) { return b->gate_index; }

void bike_gate_set_index(Bike *b, int i) {
  if (i < 0) i = 0;
  if (i > BIKE_MAX_GATE_INDEX) return;
  if (b->gate_index > i) b->finished = 0;
  if (b->gate_ticks.count > i) b->gate_ticks.count = i;
  b->gate_index = i;
  b->gate_hint = 0;
}

int bike_gate_get_tick(const Bike *b, int i) {
  if (i < 0 || i >= b->gate_ticks.count) return -1;
  return ((const int *)b->gate_ticks.items)[i];
}

void bike_gate_set_tick(Bike *b, int i, int tick) {
  if (i < 0 || i > BIKE_MAX_GATE_INDEX) return;
  const int none = -1;
  while (b->gate_ticks.count <= i)
    if (!grow_append(&b->gate_ticks, &none)) break;
  if (i < b->gate_ticks.count) ((int *)b->gate_ticks.items)[i] = tick;
}

int bike_lap_get(const Bike *b) {
  if (!have_gates() || b->gate_index < g_firstlap_len) return 0;
  return (b->gate_index - g_firstlap_len) / g_normallap_len + 1;
}

int bike_lap_gate_in_lap(const Bike *b) {
  if (!have_gates()) return 0;
  if (b->gate_index < g_firstlap_len) return b->gate_index;
  return (b->gate_index - g_firstlap_len) % g_normallap_len + 1;
}

float bike_lap_time(const Bike *b, int lap) {
  if (!have_gates()) return 0;
  const int done = bike_lap_get(b);
  if (lap < 0) lap = done;
  if (lap <= 0 || lap > done) return 0;
  const int start = lap == 1 ? g_race_start_tick : tick_at(b, lap_end_index(lap - 1));
  const int end = tick_at(b, lap_end_index(lap));
  if (start == -1 || end == -1) return 0;
  return (float)((double)((int64_t)end - start) / 128.0);
}

int bike_gate_real_count(int k) {
  // A track without gates has nothing to count (and no lap length to divide by).
  if (k <= 0 || !have_gates()) return 0;
  const int f = g_firstlap_len, n = g_normallap_len;
  if (k < f) return counted_among(g_lap_gates, k);
  const int64_t q = (int64_t)(k - f) / n;
  const int r = (k - f) % n;
  const int64_t total = g_firstlap_counted + q * g_normallap_counted + counted_among(g_lap_gates + f, r);
  return total > INT_MAX ? INT_MAX : (int)total;
}

int bike_check_finished(Bike *b) {
  if (b->finished) return 1;
  if (!have_gates()) return 0;
  // The leader: standings entry 0, when there is one and its slot is a real slot.
  if (g_standings_count <= 0) return 0;
  const int slot = g_standings[0].slot;
  if (slot < 0 || slot >= MAX_RIDERS) return 0;
  const int64_t final_index = g_race_final_lap == 0 ? 0 : lap_end_index(g_race_final_lap);
  if (g_standings[0].gates <= final_index) return 0;
  const Bike *leader = g_riders[slot];
  if (!leader) return 0;
  const int leader_tick = tick_at(leader, final_index);
  if (leader_tick == -1) return 0;
  const int f = g_firstlap_len, n = g_normallap_len;
  const int64_t last_lap_end = b->gate_index < f ? 0 : (int64_t)f + (int64_t)n * ((b->gate_index - f) / n) - 1;
  if (tick_at(b, last_lap_end) >= leader_tick) {
    b->finished = 1;
    return 1;
  }
  return 0;
}
