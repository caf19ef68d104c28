// Bookkeeping costs with 160 riders on the test track: the per-tick gate
// scan of every rider (to set against the 160-rider race step of
// bench_race_tick), the standings at a passing, and the race-end freeze of
// 20 laps with one gate in ten missed, with and without its results file.
#include <benchmark/benchmark.h>

#include "bench_race_world.h"
#include "bike/bike.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *test_track() { return "testtrack"; }

// 160 robots on the test track; laps > 0 gives every rider that many laps
// of gate ticks, one gate in ten missed, riders a tick apart per gate.
struct Field {
  bench_data::RaceWorld world{test_track};
  explicit Field(int laps) {
    int lineup[MAX_RIDERS];
    for (int &code : lineup) code = LINEUP_ROBOT;
    // One lap more than they ride: nobody finishes, the race stays open.
    race_restart(lineup, 0, 0, 0, laps + 1, 0);
    if (laps <= 0) return;
    const int gates = g_firstlap_len + g_normallap_len * (laps - 1);
    for (int s = 0; s < MAX_RIDERS; s++) {
      Bike *b = g_riders[s];
      if (!b) continue;
      for (int g = 0; g < gates; g++)
        bike_gate_set_tick(b, g, (g + s) % 10 == 9 && g != gates - 1 ? -1 : g_race_start_tick + 500 * (g + 1) + s);
      b->gate_index = gates;
    }
  }
  static int riders() {
    int n = 0;
    for (Bike *b : g_riders) n += b != nullptr;
    return n;
  }
};

void BM_GateScan160(benchmark::State &state) {
  Field field(0);
  for (auto _ : state)
    for (Bike *b : g_riders)
      if (b) lines_record_tick(b);
  state.counters["riders"] = Field::riders();
}
BENCHMARK(BM_GateScan160)->Unit(benchmark::kMicrosecond);

void BM_StandingsAtPassing160(benchmark::State &state) {
  Field field((int)state.range(0));
  for (auto _ : state) standings_update();
  state.counters["frozen"] = g_results_frozen;
}
BENCHMARK(BM_StandingsAtPassing160)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

// Nobody holds the race (replayed riders without history), nobody has
// finished the (unreachable) final lap, so no file: the freeze alone.
void BM_RaceEndFreeze160x20(benchmark::State &state) {
  Field field(20);
  for (int s = 0; s < MAX_RIDERS; s++) g_rider_kind[s] = RIDER_REPLAYED;
  for (auto _ : state) {
    g_race_final_lap = 21;
    g_results_frozen = 0;
    standings_update();
  }
  state.counters["frozen"] = g_results_frozen;
}
BENCHMARK(BM_RaceEndFreeze160x20)->Unit(benchmark::kMillisecond);

void BM_ResultsFile160x20(benchmark::State &state) {
  Field field(20);
  for (int s = 0; s < MAX_RIDERS; s++) g_rider_kind[s] = RIDER_REPLAYED;
  standings_update();
  for (Bike *b : g_riders)
    if (b) b->finished = 1;
  int written = 0;
  for (auto _ : state) written += results_write_file();
  state.counters["written"] = written == (int)state.iterations();
}
BENCHMARK(BM_ResultsFile160x20)->Unit(benchmark::kMillisecond);

}  // namespace
