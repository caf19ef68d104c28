// Race control costs on the valley track: 20 riders after the gate drop as
// a multiple of real time, 160 riders' time per tick with each phase's
// share (erosion off and on), and race_restart itself with 20 and 160.
// Riders follow a stand-in until the robots land: feet down and brakes on
// before the drop, then throttle 0.6 and the steering into the lean.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "race/race.h"
#include "race/race_standin.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// The valley with start gates that lie flat once dropped (the sample gate
// stands upright at rest), made once beside the sample data.
const char *valley_track() {
  static bool made = false;
  if (!made) {
    made = true;
    const std::string game = bench_data::sample_data().base + "/game";
    FILE *f = std::fopen((game + "/startbar.shp").c_str(), "w");
    if (f) {
      std::fprintf(f, "16\n");
      for (float x : {-1.5f, -0.5f, 0.5f, 1.5f})
        for (float z : {0.3f, 0.9f, 1.5f, 2.1f}) std::fprintf(f, "%g 0.15 %g  0.15 0.3 50000 5000\n", x, z);
      std::fclose(f);
    }
    const std::string cmd = "cp -r '" + game + "/valley' '" + game + "/valleybar' && sed -i "
                            "'s/^\\(\\[.*\\] 3.141593\\)$/\\1 null null @startbar.shp/' '" + game +
                            "/valleybar/timing_gates'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "benchmark: no valleybar track\n");
  }
  return "valleybar";
}

struct Race {
  explicit Race(int riders, int erode) {
    valley_track();
    g_terrain_no_gl = 1;
    g_terrain = &g_terrain_record;
    bike_world_create();
    bike_object_lists_create();
    g_race_hooks = RaceHooks{};
    g_race_hooks.selected_track = valley_track;
    g_race_hooks.robot_tick = race_standin_rider;
    g_erode_option = erode;
    restart(riders);
  }
  ~Race() {
    race_free_all();
    dCloseODE();
    bike_object_lists_free();
    g_race_hooks = RaceHooks{};
    g_erode_option = 0;
    g_race_timing = 0;
  }
  static void restart(int riders) {
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < riders; i++) lineup[i] = LINEUP_ROBOT;
    g_tick = 0;
    race_restart(lineup, 0, 0, 0, 5, 0);
  }
  // Past the drop and the start's first seconds.
  static void ride_to_drop() {
    while (g_tick <= g_race_start_tick + 256) race_step();
  }
};

double total(const double *phases) {
  double t = 0;
  for (int k = 0; k < RACE_PHASE_COUNT; k++) t += phases[k];
  return t;
}

void phase_counters(benchmark::State &state) {
  static const char *const names[RACE_PHASE_COUNT] = {"history", "ground", "pairs", "dirt", "world",
                                                      "erode", "riders", "particles", "rest"};
  const double whole = total(g_race_phase_seconds);
  for (int k = 0; k < RACE_PHASE_COUNT; k++)
    state.counters[names[k]] = whole > 0 ? g_race_phase_seconds[k] / whole : 0.0;
}

// 20 riders: ticks per second and that as a multiple of real time (128/s).
void BM_Race20RealTime(benchmark::State &state) {
  Race race(20, 0);
  Race::ride_to_drop();
  for (double &s : g_race_phase_seconds) s = 0;
  g_race_timing = 1;
  for (auto _ : state) race_step();
  g_race_timing = 0;
  const double n = (double)state.iterations();
  state.counters["ticks_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(n / 128.0, benchmark::Counter::kIsRate);
  phase_counters(state);
}
BENCHMARK(BM_Race20RealTime)->Iterations(2048)->Unit(benchmark::kMicrosecond);

// 160 riders (the roster twice over), erosion off (0) and on (1024).
void BM_Race160Tick(benchmark::State &state) {
  Race race(160, (int)state.range(0));
  Race::ride_to_drop();
  for (double &s : g_race_phase_seconds) s = 0;
  g_race_timing = 1;
  for (auto _ : state) race_step();
  g_race_timing = 0;
  phase_counters(state);
}
BENCHMARK(BM_Race160Tick)->Arg(0)->Arg(1024)->Iterations(256)->Unit(benchmark::kMillisecond);

// A restart on the loaded track: bikes freed, built and placed again.
void BM_RaceRestart(benchmark::State &state) {
  const int riders = (int)state.range(0);
  Race race(riders, 0);
  for (auto _ : state) Race::restart(riders);
}
BENCHMARK(BM_RaceRestart)->Arg(20)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace
