// The running order, the end of a timed race, the race end with its cut
// penalties and frozen result, and the rules that judge a rider off course,
// out of the race or hidden. Ticks are 1/128 s.
#include <climits>
#include <cstdint>
#include <vector>

#include "bike/bike.h"
#include "core/mem.h"
#include "race/race.h"

StandingsEntry g_final_standings[MAX_RIDERS] = {};
float g_off_course_scale = 1.5f;

namespace {

constexpr int k_uncounted = 100000;
constexpr int k_undecided = 1000000;
constexpr int k_second = 128;                 // trunc(1 / dt)
constexpr int k_default_lap = 60 * k_second;  // trunc(60 / dt)

bool have_gates() { return g_gate_count > 0 && g_lap_gates && g_firstlap_len > 0 && g_normallap_len > 0; }
bool online() { return g_net_socket != -1; }
bool spectating() { return online() && g_net_start_gate == MAX_RIDERS; }

Bike *slot_bike(int slot) { return slot >= 0 && slot < MAX_RIDERS ? g_riders[slot] : nullptr; }

int tick_of(const Bike *b, int64_t g) { return g < 0 || g > INT_MAX ? -1 : bike_gate_get_tick(b, (int)g); }

// Index of the passing that ends lap l (l >= 1).
int64_t lap_line(int64_t lap) { return g_firstlap_len - 1 + (int64_t)g_normallap_len * (lap - 1); }

int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; }

// One entry per occupied slot in slot order; the count.
int entries_by_slot(StandingsEntry *out) {
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Bike *b = g_riders[s];
    if (!b) continue;
    const int gates = bike_gate_get_index(b);
    const int tick = gates > 0 ? bike_gate_get_tick(b, gates - 1) : 0;
    out[n++] = StandingsEntry{s, gates, tick < 0 ? 0 : tick};
  }
  return n;
}

// Ticks from gate a to gate b of one rider, when both and every gate
// between them were passed and the time is not negative.
bool stretch_ticks(const Bike *b, int64_t a, int64_t z, int64_t *out) {
  const int ta = a < 0 ? 0 : tick_of(b, a);
  const int tz = tick_of(b, z);
  if (ta == -1 || tz == -1) return false;
  for (int64_t g = a + 1; g < z; g++)
    if (tick_of(b, g) == -1) return false;
  const int64_t t = (int64_t)tz - ta;
  if (t < 0) return false;
  *out = t;
  return true;
}

// The history pair's ticks of a replayed rider; false for an empty history.
bool history_pair(int slot, int *ta, int *tb) {
  return g_race_hooks.history_pair_ticks && g_race_hooks.history_pair_ticks(slot, g_tick, ta, tb);
}

double seconds_since(unsigned tick) { return ((double)g_tick - (double)tick) * g_tick_seconds; }

void decide_final_lap(int leader_laps) {
  const int64_t end = (int64_t)g_race_start_tick + g_race_duration_ticks;
  int64_t m = leader_laps - 1;
  if (m > g_race_final_lap) m = g_race_final_lap;
  if (m < 1) m = 1;
  for (;;) {
    const int64_t g = lap_line(m);
    int64_t first = INT64_MAX;
    for (int i = 0; i < g_standings_count; i++) {
      const Bike *b = slot_bike(g_standings[i].slot);
      const int t = b ? tick_of(b, g) : -1;
      if (t != -1 && t < first) first = t;
    }
    if (first == INT64_MAX) return;
    if (first < end) {
      const int64_t lap = m + g_race_extra_laps + 1;
      if (lap > g_race_final_lap) g_race_final_lap = clamp_int(lap);
      m++;
    } else {
      const int64_t lap = m + g_race_extra_laps;
      if (lap < g_race_final_lap) g_race_final_lap = clamp_int(lap);
      return;
    }
  }
}

// Somebody still racing keeps the race going.
bool race_goes_on() {
  for (int i = 0; i < g_standings_count; i++) {
    const int slot = g_standings[i].slot;
    Bike *b = slot_bike(slot);
    if (!b || bike_check_finished(b)) continue;
    const int kind = g_rider_kind[slot];
    if (!online()) {
      if (kind == RIDER_LOCAL || kind == RIDER_ROBOT) return true;
      int ta, tb;
      if (history_pair(slot, &ta, &tb) && (int64_t)g_tick <= (int64_t)tb + 10 * k_second)
        return true;
    } else if (kind == RIDER_LOCAL) {
      if (!spectating()) return true;
    } else if (seconds_since(g_slot_last_state_tick[slot]) < 1.0) {
      return true;
    }
  }
  return false;
}

// Typical stretch times while the final standings are made: the stretch
// from a to b depends only on a's place in the lap cycle and b - a (or on
// a and b themselves within the first lap), and the live standings stand
// still meanwhile, so each is worked out once.
struct StretchCache {
  struct Entry {
    int64_t a, span;
    int ticks;
  };
  std::vector<Entry> entries;
  int typical(int a, int b) {
    const int f = g_firstlap_len;
    const int64_t key = a < f ? a : f + ((int64_t)a - f) % g_normallap_len, span = (int64_t)b - a;
    for (const Entry &e : entries)
      if (e.a == key && e.span == span) return e.ticks;
    const int ticks = standings_typical_lap_ticks(a, b);
    entries.push_back(Entry{key, span, ticks});
    return ticks;
  }
};

// Time owed for cutting: at each gate passed after missed ones, what the
// others needed for the stretch plus a second of slack beyond what this
// rider took.
int64_t cut_penalty(const Bike *b, int gates, StretchCache &cache) {
  int64_t penalty = 0;
  int prev = 0, missed = 0;
  for (int g = 0; g < gates; g++) {
    const int t = bike_gate_get_tick(b, g);
    if (t == -1) {
      missed++;
      continue;
    }
    if (missed >= 1) {
      const int64_t allowed = (int64_t)cache.typical(g - missed - 1, g) + k_second;
      const int64_t actual = (int64_t)t - prev;
      if (allowed > actual) penalty += allowed - actual;
      missed = 0;
    }
    prev = t;
  }
  return penalty;
}

// Ticks of lap l from its gate ticks.
int64_t lap_ticks(const Bike *b, int l) { return (int64_t)tick_of(b, lap_line(l)) - tick_of(b, lap_line(l - 1)); }

void freeze_final_standings() {
  const int n = entries_by_slot(g_final_standings);
  StretchCache cache;
  for (int i = 0; i < n; i++) {
    StandingsEntry &e = g_final_standings[i];
    const Bike *b = g_riders[e.slot];
    int64_t p = have_gates() ? cut_penalty(b, e.gates, cache) : 0;
    const int best = standings_best_lap(b);
    const int64_t lap = best ? lap_ticks(b, best) : 0;
    // A rider who cut more than a lap's worth loses whole laps instead.
    if (lap > 0 && p > lap && e.gates > g_firstlap_len)
      while (p > lap && e.gates > g_firstlap_len) {
        p -= lap;
        e.gates -= g_normallap_len;
      }
    e.tick = clamp_int((int64_t)e.tick + p);
  }
  heap_sort(g_final_standings, n, (int)sizeof(StandingsEntry), standings_cmp);
  for (int i = n; i < MAX_RIDERS; i++) g_final_standings[i] = StandingsEntry{MAX_RIDERS, 0, 0};
}

}  // namespace

int64_t standings_cut_penalty(const Bike *bike, int gates) {
  StretchCache cache;
  return have_gates() ? cut_penalty(bike, gates, cache) : 0;
}

int standings_cmp(const void *pa, const void *pb) {
  const StandingsEntry *a = (const StandingsEntry *)pa, *b = (const StandingsEntry *)pb;
  if (a->gates != b->gates) return a->gates > b->gates ? -1 : 1;
  if (a->tick != b->tick) return a->tick < b->tick ? -1 : 1;
  return a->slot < b->slot ? -1 : a->slot > b->slot ? 1 : 0;
}

int standings_laps(int gates) {
  if (!have_gates() || gates < g_firstlap_len) return 0;
  return (gates - g_firstlap_len) / g_normallap_len + 1;
}

int standings_best_lap(const Bike *bike) {
  int best = 0;
  float best_time = 0;
  for (int l = 2, laps = bike_lap_get(bike); l <= laps; l++) {
    const float t = bike_lap_time(bike, l);
    if (t != 0 && (best == 0 || t < best_time)) {
      best = l;
      best_time = t;
    }
  }
  return best;
}

int standings_typical_lap_ticks(int a, int b) {
  if (!have_gates()) return k_default_lap;
  const int f = g_firstlap_len, n = g_normallap_len;
  int64_t sum = 0;
  int riders = 0;
  for (int i = 0; i < g_standings_count; i++) {
    const int slot = g_standings[i].slot;
    const Bike *bike = slot_bike(slot);
    if (!bike || (spectating() && g_rider_kind[slot] == RIDER_LOCAL)) continue;
    int64_t t = 0;
    if (a < f) {
      if (!stretch_ticks(bike, a, b, &t)) continue;
    } else {
      const int gates = bike_gate_get_index(bike);
      int64_t own = 0;
      int count = 0;
      for (int64_t x = f + (int64_t)(a - f) % n, z = x + ((int64_t)b - a); z < gates; x += n, z += n) {
        int64_t lap = 0;
        if (stretch_ticks(bike, x, z, &lap)) {
          own += lap;
          count++;
        }
      }
      if (!count) continue;
      t = own / count;
    }
    sum += t;
    riders++;
  }
  return riders ? clamp_int(sum / riders) : k_default_lap;
}

int race_rider_off_course(Bike *bike, int g) {
  if (!bike) return 0;
  int prev = g_race_start_tick;
  for (int k = g - 1; k >= 0 && k >= g - 3; k--)
    if (bike_gate_get_tick(bike, k) != -1) {
      prev = bike_gate_get_tick(bike, k);
      break;
    }
  int next = g_tick;
  const int gates = bike_gate_get_index(bike);
  for (int k = g < 0 ? 0 : g; k < gates; k++)
    if (bike_gate_get_tick(bike, k) != -1) {
      next = bike_gate_get_tick(bike, k);
      break;
    }
  for (int i = 0; i < g_standings_count; i++) {
    if (g_standings[i].gates <= g) return 0;
    const Bike *r = slot_bike(g_standings[i].slot);
    if (!r) continue;
    const int t0 = tick_of(r, (int64_t)g - 1), t1 = tick_of(r, g);
    if (t0 == -1 || t1 == -1) continue;
    const float allowed =
        (float)((double)((int64_t)t1 - t0) * g_tick_seconds * g_off_course_scale + g_off_course_bias);
    return (double)next * g_tick_seconds >= (double)prev * g_tick_seconds + allowed;
  }
  return 0;
}

int race_rider_out_of_race(Bike *bike) {
  if (!bike || bike_check_finished(bike)) return 1;
  const int n = bike_gate_get_index(bike);
  if (n <= 0) return 1;
  for (int g = n - 3 > 1 ? n - 3 : 1; g <= n; g++)
    if (race_rider_off_course(bike, g)) return 1;
  return 0;
}

int race_rider_hidden(int slot) {
  Bike *b = slot_bike(slot);
  if (!b) return 1;
  const int kind = g_rider_kind[slot];
  if (spectating() && kind == RIDER_LOCAL && slot != g_viewed_slot) return 1;
  if (kind == RIDER_LOCAL || kind == RIDER_ROBOT) return 0;
  int ta, tb;
  if (!history_pair(slot, &ta, &tb)) return 1;
  if ((int64_t)g_tick < (int64_t)ta - k_second || (int64_t)g_tick > (int64_t)tb + k_second) return 1;
  Bike *local = slot_bike(g_net_local_slot);
  if (!online() || !local) return 0;
  if (slot != g_net_local_slot && seconds_since(g_slot_last_state_tick[slot]) >= 1.0) return 1;
  if (g_standings_count > 1 &&
      (double)(g_tick - g_race_start_tick) * g_tick_seconds >= (double)g_off_course_bias) {
    if (race_rider_out_of_race(local)) return 0;
    return race_rider_out_of_race(b);
  }
  return 0;
}

void standings_update(void) {
  if (g_results_frozen) return;
  g_standings_count = entries_by_slot(g_standings);
  heap_sort(g_standings, g_standings_count, (int)sizeof(StandingsEntry), standings_cmp);
  const int leader_laps = g_standings_count > 0 ? standings_laps(g_standings[0].gates) : 0;
  const int64_t start = g_race_start_tick;
  if (g_race_halfway_lap == k_undecided && g_tick >= start + g_race_duration_ticks / 2)
    g_race_halfway_lap = leader_laps + 1;
  if (g_race_duration_ticks != 0 && g_tick >= start + g_race_duration_ticks && have_gates())
    decide_final_lap(leader_laps);
  if (race_goes_on()) return;
  freeze_final_standings();
  if (g_standings_count > 0) {
    Bike *winner = slot_bike(g_final_standings[0].slot);
    if (winner && bike_check_finished(winner)) results_write_file();
  }
  g_results_frozen = 1;
  if (g_race_hooks.series_record_event) g_race_hooks.series_record_event();
}
