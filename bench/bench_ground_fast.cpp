// The ground contacts of a full race: 160 robots on "valley" with erosion
// on, ms a tick and the ground phase's share with the exact ground shortcuts
// switched off and on (bit 0: the sphere skip above the ground; bit 1: the
// fast triangle paths). Every run starts from the same restart, so the
// digest counter must be the same for every argument.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_race_world.h"
#include "bike/bike.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *valley() { return "valley"; }

void set_switches(int mask) {
  g_ground_sphere_skip = mask & 1;
  g_ground_fast_path = (mask >> 1) & 1;
}

void BM_Race160GroundSwitches(benchmark::State &state) {
  bench_data::RaceWorld world(valley);
  robot_install_hooks();
  g_erode_option = 1024;
  int lineup[MAX_RIDERS];
  for (int &code : lineup) code = LINEUP_ROBOT;
  g_tick = 0;
  race_restart(lineup, 0, 0, 0, 5, 0);
  g_race_start_tick = 256;
  set_switches((int)state.range(0));
  while (g_tick <= g_race_start_tick + 256) race_step();
  for (double &s : g_race_phase_seconds) s = 0;
  g_race_timing = 1;
  for (auto _ : state) race_step();
  g_race_timing = 0;
  double whole = 0;
  for (double s : g_race_phase_seconds) whole += s;
  const double n = (double)state.iterations();
  state.counters["ground_ms"] = n > 0 ? 1000.0 * g_race_phase_seconds[RACE_PHASE_GROUND] / n : 0.0;
  state.counters["ground"] = whole > 0 ? g_race_phase_seconds[RACE_PHASE_GROUND] / whole : 0.0;
  state.counters["pairs"] = whole > 0 ? g_race_phase_seconds[RACE_PHASE_PAIRS] / whole : 0.0;
  state.counters["world"] = whole > 0 ? g_race_phase_seconds[RACE_PHASE_WORLD] / whole : 0.0;
  char digest[41];
  race_state_digest(digest);
  uint32_t head = 0;
  std::memcpy(&head, digest, sizeof head);
  state.counters["digest"] = (double)head;
  set_switches(3);
  g_erode_option = 0;
}
BENCHMARK(BM_Race160GroundSwitches)->Arg(0)->Arg(1)->Arg(3)->Iterations(512)->Unit(benchmark::kMillisecond);

}  // namespace
