// Robot riders and riding lines on the test track with mkdata's lines:
// robot_tick per robot-tick, race steps with 20 and 160 robots against the
// same bikes uncontrolled, planning and picking over a full database, and
// loading plus pruning a full lines file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench_race_world.h"
#include "bike/bike.h"
#include "core/mem.h"
#include "race/race.h"
#include "race/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *test_track() { return "testtrack"; }
void uncontrolled(Bike *) {}

struct Race {
  bench_data::RaceWorld world{test_track};
  Race(int riders, bool robots) {
    robot_install_hooks();
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < riders; i++) lineup[i] = LINEUP_ROBOT;
    g_tick = 0;
    race_restart(lineup, 0, 0, 0, 1000, 0);
    if (!robots) g_race_hooks.robot_tick = uncontrolled;
  }
  static void ride_to_drop() {
    while (g_tick <= g_race_start_tick + 512) race_step();
  }
};

// All robots' ticks of one race step (the race steps between are not timed).
void BM_RobotTick(benchmark::State &state) {
  const int n = (int)state.range(0);
  Race race(n, true);
  Race::ride_to_drop();
  int64_t ticks = 0;
  for (auto _ : state) {
    for (int s = 0; s < n; s++)
      if (g_riders[s]) robot_tick(g_riders[s]);
    ticks += n;
    state.PauseTiming();
    race_step();
    state.ResumeTiming();
  }
  state.counters["robot_ticks_per_s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RobotTick)->Arg(20)->Arg(160)->Unit(benchmark::kMicrosecond);

// Race steps per second with robots riding (1) or the bikes left alone (0).
void BM_RaceStepRobots(benchmark::State &state) {
  Race race((int)state.range(0), state.range(1) != 0);
  Race::ride_to_drop();
  for (auto _ : state) race_step();
  state.counters["steps_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceStepRobots)->Args({20, 0})->Args({20, 1})->Args({160, 0})->Args({160, 1})->Unit(benchmark::kMillisecond);

// Every slot of every section holds a tested 20-point line; all hand over.
struct FullDatabase {
  Race race{1, true};
  FullDatabase() {
    const int n = lines_section_count();
    for (int d = 0; d < n; d++)
      for (int i = 0; i < LINES_PER_SECTION; i++) {
        RidingLine *l = lines_slot(d, i);
        lines_clear_slot(l);
        l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 20);
        for (int k = 0; k < 20; k++)
          l->points[k] = {100.0f * (float)d + 5.0f * (float)k, 0, 0.01f * (float)i, 20, 0};
        l->point_count = 20;
        l->runs = 5 + i;
        l->time_sum = l->time_sum2 = 500 * l->runs + 7 * i;
        l->rec_time = l->rec_time2 = 500;
        l->serial = ++g_line_serial;
      }
  }
};

void BM_PlanAllFullDatabase(benchmark::State &state) {
  FullDatabase db;
  for (auto _ : state) robot_plan_all();
}
BENCHMARK(BM_PlanAllFullDatabase)->Unit(benchmark::kMillisecond);

// The planning part of one pick: eight sections ahead at the tester level.
void BM_PickEightSections(benchmark::State &state) {
  FullDatabase db;
  static int cost[LINES_PER_SECTION][LINES_PER_SECTION];
  static uint8_t back[7 * LINES_PER_SECTION * LINES_PER_SECTION];
  for (auto _ : state) {
    robot_plan_dp(back, cost, 0, 8, 3);
    benchmark::DoNotOptimize(cost[0][0]);
  }
}
BENCHMARK(BM_PickEightSections)->Unit(benchmark::kMillisecond);

// The first tick of a 160-robot race: every robot picks its first line.
void BM_FirstTick160Picks(benchmark::State &state) {
  Race race(160, true);
  for (auto _ : state) {
    state.PauseTiming();
    for (int s = 0; s < MAX_RIDERS; s++)
      if (Bike *b = g_riders[s]) {
        b->robot_line.count = 0;
        b->robot_cursor = 0;
        b->robot_next_section = 0;
      }
    state.ResumeTiming();
    for (int s = 0; s < MAX_RIDERS; s++)
      if (g_riders[s]) robot_tick(g_riders[s]);
  }
}
BENCHMARK(BM_FirstTick160Picks)->Unit(benchmark::kMillisecond);

void BM_LoadAndPruneFullFile(benchmark::State &state) {
  FullDatabase db;
  g_learn_lines = 1;
  g_lines_file_current = 2;
  lines_write_file("lines_expert");
  for (auto _ : state) {
    lines_clear_all();
    lines_load_file();
    lines_prune_crowded();
  }
  g_learn_lines = 0;
}
BENCHMARK(BM_LoadAndPruneFullFile)->Unit(benchmark::kMillisecond);

}  // namespace
