// Race control costs on the valley track: 20 riders after the gate drop as
// a multiple of real time, 160 riders' time per tick with each phase's
// share (erosion off and on), and race_restart itself with 20 and 160.
// Riders follow a stand-in until the robots land: feet down and brakes on
// before the drop, then throttle 0.6 and the steering into the lean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench_sample_data.h"
#include "core/pool.h"
#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "race/race.h"
#include "race/race_standin.h"
#include "race/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *valley_track() { return "valley"; }

struct Race {
  // Ridden by the stand-in, or by the robots when robots is set. On one
  // thread unless the pool is sized afterwards: the figures stay the
  // one-thread step's.
  Race(int riders, int erode, bool robots = false) {
    pool_set_size(1);
    bench_data::sample_data();   // the game folder must be known before the file system starts
    g_terrain_no_gl = 1;
    g_terrain = &g_terrain_record;
    bike_world_create();
    bike_object_lists_create();
    g_race_hooks = RaceHooks{};
    g_race_hooks.selected_track = valley_track;
    g_race_hooks.robot_tick = race_standin_rider;
    if (robots) robot_install_hooks();
    g_erode_option = erode;
    restart(riders);
  }
  ~Race() {
    pool_set_size(0);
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

// ---- The robots' race against its floor ------------------------------------------
// race_restart on the valley with robots and erosion on, 2048 ticks after the
// drop: ms a tick (min and median) with each phase's share, and in the same
// run the floor, a bare dWorldStep on the same bodies and contact joints with
// the state saved and restored between repeats, every 8th tick. The ratio
// tick / floor is what the contact phase and the rest cost on top of the
// solver. dWorldQuickStep is timed beside it for information only.

double clock_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

struct BodyState {
  dBodyID body;
  dReal pos[3], quat[4], vel[3], ang[3], force[3], torque[3];
};

struct Floor {
  std::vector<BodyState> saved;
  std::vector<double> world, quick;
  double spent = 0;      // inside the seam, left out of the tick
  int sample = 0;        // take a floor on this tick
  int joints = 0;        // contact joints made, summed over all ticks
  int pairs_tested = 0;  // pairs through the part tests, and those that touched
  int pairs_touched = 0;
};
Floor *s_floor = nullptr;

void count_contact(const dContact *, dBodyID, dBodyID) { s_floor->joints++; }
void count_pair(const Bike *, const Bike *, int bits) {
  s_floor->pairs_tested++;
  s_floor->pairs_touched += bits != 0;
}

void save_bodies(std::vector<BodyState> &out) {
  out.clear();
  for (Bike *b : g_riders) {
    if (!b) continue;
    for (dBodyID body : b->bodies) {
      BodyState s{};
      s.body = body;
      auto copy = [](dReal *to, const dReal *from, int n) { std::copy(from, from + n, to); };
      copy(s.pos, dBodyGetPosition(body), 3);
      copy(s.quat, dBodyGetQuaternion(body), 4);
      copy(s.vel, dBodyGetLinearVel(body), 3);
      copy(s.ang, dBodyGetAngularVel(body), 3);
      copy(s.force, dBodyGetForce(body), 3);
      copy(s.torque, dBodyGetTorque(body), 3);
      out.push_back(s);
    }
  }
}

void restore_bodies(const std::vector<BodyState> &in) {
  for (const BodyState &s : in) {
    dBodySetPosition(s.body, s.pos[0], s.pos[1], s.pos[2]);
    dBodySetQuaternion(s.body, s.quat);
    dBodySetLinearVel(s.body, s.vel[0], s.vel[1], s.vel[2]);
    dBodySetAngularVel(s.body, s.ang[0], s.ang[1], s.ang[2]);
    dBodySetForce(s.body, s.force[0], s.force[1], s.force[2]);
    dBodySetTorque(s.body, s.torque[0], s.torque[1], s.torque[2]);
  }
}

// Three bare world steps and one quick step from the same state, then the
// state put back for the race's own step.
void floor_seam() {
  Floor &f = *s_floor;
  if (!f.sample) return;
  const double start = clock_seconds();
  save_bodies(f.saved);
  dWorldID world = (dWorldID)g_ode_world;
  double best = 1e30;
  for (int k = 0; k < 3; k++) {
    restore_bodies(f.saved);
    const double t0 = clock_seconds();
    dWorldStep(world, g_tick_seconds);
    best = std::min(best, clock_seconds() - t0);
  }
  f.world.push_back(best);
  restore_bodies(f.saved);
  const double t0 = clock_seconds();
  dWorldQuickStep(world, g_tick_seconds);
  f.quick.push_back(clock_seconds() - t0);
  restore_bodies(f.saved);
  f.spent += clock_seconds() - start;
}

double ms_min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()) * 1e3; }
double ms_median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + (long)v.size() / 2, v.end());
  return v[v.size() / 2] * 1e3;
}

// Args: riders, and which exact shortcuts are on (bit 0 the packed bounds,
// bit 1 the part prefilter, bit 2 the part tests on the tick's poses, bit 3
// the skip of part spheres clear above the ground, bit 4 the fast ground
// paths, bit 5 the skip of whole part shapes clear above the ground, bit 6
// part shapes not placed again at the same pose, bit 7 the sphere rows of a
// shape pair skipped by the other shape's box, bit 8 the wheel edges that
// cannot beat the deepest contact found not searched, bit 9 the speeds for
// the pair order taken once a tick, bit 10 the bounds sweep four bikes at a
// time, bit 11 part spheres beside a wheel's rim box not tested against it):
// 0 is the race step before them, 4095 all on. The bounding check itself stays on.
void BM_RaceFloor(benchmark::State &state) {
  const int riders = (int)state.range(0);
  const int changes = (int)state.range(1);
  g_bike_pair_packed = changes & 1;
  g_bike_pair_prefilter = (changes >> 1) & 1;
  g_bike_pair_placed = (changes >> 2) & 1;
  g_ground_sphere_skip = (changes >> 3) & 1;
  g_ground_fast_path = (changes >> 4) & 1;
  g_ground_shape_skip = (changes >> 5) & 1;
  g_shape_place_reuse = (changes >> 6) & 1;
  g_bike_pair_sphere_box = (changes >> 7) & 1;
  g_ground_torus_cut = (changes >> 8) & 1;
  g_race_sort_taken = (changes >> 9) & 1;
  g_bike_pair_lanes = (changes >> 10) & 1;
  g_shape_wheel_box = (changes >> 11) & 1;
  Race race(riders, 1024, true);
  while (g_tick <= g_race_start_tick) race_step();

  Floor f;
  s_floor = &f;
  g_race_before_world_step = floor_seam;
  g_contact_joint_observer = count_contact;
  g_bike_pair_observer = count_pair;
  std::vector<double> ticks;
  double phases[RACE_PHASE_COUNT] = {};
  for (double &s : g_race_phase_seconds) s = 0;
  g_race_timing = 1;
  int n = 0;
  for (auto _ : state) {
    f.sample = n % 8 == 0;
    const double spent = f.spent;
    const double t0 = clock_seconds();
    race_step();
    const double tick = clock_seconds() - t0 - (f.spent - spent);
    ticks.push_back(tick);
    state.SetIterationTime(tick);
    n++;
  }
  g_race_timing = 0;
  g_race_before_world_step = nullptr;
  g_contact_joint_observer = nullptr;
  g_bike_pair_observer = nullptr;
  s_floor = nullptr;
  for (int k = 0; k < RACE_PHASE_COUNT; k++) phases[k] = g_race_phase_seconds[k];
  phases[RACE_PHASE_WORLD] -= f.spent;
  int crashed = 0;
  for (const Bike *b : g_riders) crashed += b && b->crash_count > 0;

  const double tick_med = ms_median(ticks), floor_med = ms_median(f.world);
  state.counters["tick_min_ms"] = ms_min(ticks);
  state.counters["tick_med_ms"] = tick_med;
  state.counters["floor_min_ms"] = ms_min(f.world);
  state.counters["floor_med_ms"] = floor_med;
  state.counters["ratio"] = floor_med > 0 ? tick_med / floor_med : 0;
  state.counters["quick_med_ms"] = ms_median(f.quick);
  state.counters["joints"] = ticks.empty() ? 0 : (double)f.joints / (double)ticks.size();
  state.counters["crashed"] = crashed;
  const double per_tick = ticks.empty() ? 0 : 1.0 / (double)ticks.size();
  state.counters["pairs_tested"] = f.pairs_tested * per_tick;
  state.counters["pairs_touched"] = f.pairs_touched * per_tick;
  double sum = 0;
  for (double s : ticks) sum += s;
  if (sum > 0) state.counters["x_real_time"] = (double)ticks.size() / sum / 128.0;
  static const char *const names[RACE_PHASE_COUNT] = {"history", "ground", "pairs", "dirt", "world",
                                                      "erode", "riders", "particles", "rest"};
  const double whole = total(phases);
  std::string shares;
  for (int k = 0; k < RACE_PHASE_COUNT; k++) {
    if (!(whole > 0 && phases[k] / whole >= 0.005)) continue;
    state.counters[names[k]] = phases[k] / whole;
    char part[48];
    std::snprintf(part, sizeof part, " %s %.1f%%", names[k], 100.0 * phases[k] / whole);
    shares += part;
  }
  const double floor_min = ms_min(f.world);
  std::printf("valley %d robots, changes %d: tick %.2f / %.2f ms (min / median), floor %.2f / %.2f, "
              "ratio %.2f (of the minima %.2f), quick step %.2f, %.0f contact joints, %.1fx real "
              "time;%s\n",
              riders, changes, ms_min(ticks), tick_med, floor_min, floor_med,
              floor_med > 0 ? tick_med / floor_med : 0.0, floor_min > 0 ? ms_min(ticks) / floor_min : 0.0,
              ms_median(f.quick), ticks.empty() ? 0.0 : (double)f.joints / (double)ticks.size(),
              sum > 0 ? (double)ticks.size() / sum / 128.0 : 0.0, shares.c_str());
  std::fflush(stdout);

  g_bike_pair_packed = g_bike_pair_prefilter = g_bike_pair_placed = g_bike_pair_sphere_box = 1;
  g_ground_sphere_skip = g_ground_fast_path = g_ground_shape_skip = g_shape_place_reuse = 1;
  g_ground_torus_cut = g_race_sort_taken = g_bike_pair_lanes = g_shape_wheel_box = 1;
}
BENCHMARK(BM_RaceFloor)
    ->Args({160, 0})->Args({160, 1})->Args({160, 3})->Args({160, 7})->Args({160, 15})->Args({160, 31})->Args({160, 63})->Args({160, 127})
    ->Args({160, 255})->Args({160, 511})->Args({160, 1023})
    ->Args({160, 2047})->Args({160, 4095})->Args({20, 0})->Args({20, 127})->Args({20, 4095})
    ->Iterations(2048)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The race step on the worker pool ---------------------------------------------
// The robots' race as BM_RaceFloor runs it (valley, erosion on, from the
// drop), with the pool at 1, 2, 4 and 8 threads and every core (0): ms a
// tick (min and median), the multiple of real time, and the speed-up of the
// median against the one-thread median of the same run, and of the minimum
// against the one-thread minimum (on a shared machine the medians carry the
// other processes' load, the minima much less). The one-thread argument
// comes first for each rider count.
double s_one_thread_median[MAX_RIDERS + 1], s_one_thread_min[MAX_RIDERS + 1];

void BM_RaceThreads(benchmark::State &state) {
  const int riders = (int)state.range(0);
  Race race(riders, 1024, true);
  const int asked = (int)state.range(1);
  pool_set_size(asked ? asked : (int)std::max(1u, std::thread::hardware_concurrency()));
  while (g_tick <= g_race_start_tick) race_step();
  std::vector<double> ticks;
  for (double &s : g_race_phase_seconds) s = 0;
  g_race_timing = 1;
  std::vector<double> ground, pairs, world;
  for (auto _ : state) {
    const double g0 = g_race_phase_seconds[RACE_PHASE_GROUND], p0 = g_race_phase_seconds[RACE_PHASE_PAIRS],
                 w0 = g_race_phase_seconds[RACE_PHASE_WORLD];
    const double t0 = clock_seconds();
    race_step();
    const double tick = clock_seconds() - t0;
    ticks.push_back(tick);
    ground.push_back(g_race_phase_seconds[RACE_PHASE_GROUND] - g0);
    pairs.push_back(g_race_phase_seconds[RACE_PHASE_PAIRS] - p0);
    world.push_back(g_race_phase_seconds[RACE_PHASE_WORLD] - w0);
    state.SetIterationTime(tick);
  }
  g_race_timing = 0;
  phase_counters(state);
  std::printf("  phases min / median ms: ground %.3f / %.3f, pairs %.3f / %.3f, world %.3f / %.3f\n",
              ms_min(ground), ms_median(ground), ms_min(pairs), ms_median(pairs), ms_min(world),
              ms_median(world));
  double sum = 0;
  for (double t : ticks) sum += t;
  const double med = ms_median(ticks), min = ms_min(ticks);
  if (pool_size() == 1) {
    s_one_thread_median[riders] = med;
    s_one_thread_min[riders] = min;
  }
  const double one = s_one_thread_median[riders], one_min = s_one_thread_min[riders];
  int crashed = 0;
  for (const Bike *b : g_riders) crashed += b && b->crash_count > 0;
  state.counters["threads"] = pool_size();
  state.counters["tick_min_ms"] = min;
  state.counters["tick_med_ms"] = med;
  state.counters["x_real_time"] = sum > 0 ? (double)ticks.size() / sum / 128.0 : 0;
  state.counters["of_one_thread"] = one > 0 ? med / one : 0;
  state.counters["min_of_one_thread"] = one_min > 0 ? min / one_min : 0;
  state.counters["crashed"] = crashed;
  char digest[41];
  race_state_digest(digest);
  std::printf("valley %d robots, %d threads: tick %.2f / %.2f ms (min / median), %.1fx real time, "
              "%.2fx the one-thread median (%.2f ms), %.2fx the one-thread minimum (%.2f ms), "
              "digest %.12s\n",
              riders, pool_size(), min, med, sum > 0 ? (double)ticks.size() / sum / 128.0 : 0.0,
              one > 0 ? med / one : 0.0, one, one_min > 0 ? min / one_min : 0.0, one_min, digest);
  std::fflush(stdout);
}
BENCHMARK(BM_RaceThreads)
    ->Args({160, 1})->Args({160, 2})->Args({160, 4})->Args({160, 8})->Args({160, 0})
    ->Args({20, 1})->Args({20, 2})->Args({20, 4})->Args({20, 8})->Args({20, 0})
    ->Iterations(2048)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
