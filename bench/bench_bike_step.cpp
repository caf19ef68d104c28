// Bike simulation costs: race-step ticks of the test driver with 1, 20 and
// 160 riding bikes on bumpy ground (and the share of the world step), and
// state frames packed, unpacked and applied to frozen remote bikes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bike/bike_driver.h"
#include "bike/bike_sim.h"
#include "bench_sample_data.h"

namespace {

using bench_data::sample_data;

// Bikes in rows 40 ft apart, riding toward -z; placed again every 16 s of
// riding so they stay on the ground's bumps.
struct Field {
  SimDriver *drv;
  int count;
  int ticks = 0;
  explicit Field(int n) : count(n) {
    sample_data();
    drv = simdrv_create(SIMDRV_BUMPY, 9, 2.0f);
    for (int i = 0; i < n; i++) {
      Bike *b = simdrv_add_bike(drv, "yz250f(2017)", 0, 0, 0, 0);
      b->clutch = 1;
    }
    place();
  }
  ~Field() { simdrv_destroy(drv); }
  void place() {
    for (int i = 0; i < count; i++) {
      Bike *b = drv->bikes[i];
      bike_reset(b);
      b->clutch = 1;
      const float x = 700 + 40.0f * (i % 16), z = 1950 - 40.0f * (i / 16);
      bike_translate(b, x, simdrv_ground_height(drv, x, z), z);
      bike_settle_on_ground(b);
    }
  }
  void tick() {
    for (int i = 0; i < count; i++) {
      Bike *b = drv->bikes[i];
      const float lean = bike_lean_angle(b->bodies[FRAME_BODY]);
      b->throttle = 0.6f;
      b->steer = std::fmax(-1.0f, std::fmin(1.0f, 0.1f * (float)std::sin((ticks + 37 * i) * 0.01) + 2 * lean));
    }
    simdrv_tick(drv);
    ticks++;
  }
};

// Ticks per second; world_step_share is the part of the tick spent in
// dWorldStep.
void BM_DriverTicks(benchmark::State &state) {
  Field field((int)state.range(0));
  for (int i = 0; i < 128; i++) field.tick();
  field.drv->timing = 1;
  field.drv->world_step_seconds = 0;
  double whole = 0;
  for (auto _ : state) {
    if (field.ticks % 2048 == 0) {
      state.PauseTiming();
      field.place();
      state.ResumeTiming();
    }
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    field.tick();
    clock_gettime(CLOCK_MONOTONIC, &b);
    whole += (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) * 1e-9;
  }
  const double n = (double)state.iterations();
  state.counters["ticks_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["bike_ticks_per_s"] = benchmark::Counter(n * (double)state.range(0), benchmark::Counter::kIsRate);
  state.counters["world_step_share"] = whole > 0 ? field.drv->world_step_seconds / whole : 0;
  state.counters["solver_failures"] = field.drv->solver_failures;
}
BENCHMARK(BM_DriverTicks)->Arg(1)->Arg(20)->Arg(160)->Unit(benchmark::kMicrosecond);

// A bike ridden for a while, and frames of it.
struct FrameBench {
  SimDriver *drv;
  Bike *bike, *ghost;
  std::vector<std::vector<uint8_t>> frames;
  FrameBench() {
    sample_data();
    drv = simdrv_create(SIMDRV_BUMPY, 9, 2.0f);
    bike = simdrv_add_bike(drv, "yz250f(2017)", 1024, 2000, 0, 0);
    bike->clutch = 1;
    bike->throttle = 0.5f;
    for (int t = 0; t < 1024; t++) {
      bike->steer = std::fmax(-1.0f, std::fmin(1.0f, 2 * bike_lean_angle(bike->bodies[FRAME_BODY])));
      simdrv_tick(drv);
      if (t % 4 == 0) {
        frames.emplace_back(FRAME_SIZE);
        frame_pack(bike, frames.back().data());
      }
    }
    ghost = bike_create("yz250f(2017)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    bike_disable(ghost);
  }
  ~FrameBench() {
    bike_destroy(ghost);
    simdrv_destroy(drv);
  }
};

void BM_FramePack(benchmark::State &state) {
  FrameBench fb;
  uint8_t out[FRAME_SIZE];
  for (auto _ : state) {
    frame_pack(fb.bike, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramePack);

void BM_FrameUnpack(benchmark::State &state) {
  FrameBench fb;
  size_t k = 0;
  for (auto _ : state) {
    frame_unpack(fb.ghost, fb.frames[k].data(), FRAME_VERSION);
    k = (k + 1) % fb.frames.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameUnpack);

// One remote rider's tick: three unpacks and the velocities between them.
void BM_FrameApplyRemote(benchmark::State &state) {
  FrameBench fb;
  size_t k = 1;
  for (auto _ : state) {
    frame_apply_remote(fb.ghost, fb.frames[k].data(), fb.frames[k - 1].data(), fb.frames[k].data(), 4,
                       FRAME_VERSION);
    k = k + 1 < fb.frames.size() ? k + 1 : 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameApplyRemote);

}  // namespace
