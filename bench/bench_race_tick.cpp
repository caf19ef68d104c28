// Race-step ticks with 160 riding bikes packed close on bumpy ground, with
// erosion on: ticks per second and the share of each phase, with and without
// the bike-level bounding check before the part tests of every pair (the
// checksum of the final state must be the same for both). And one update of
// 2000 flying dirt particles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "bench_sample_data.h"
#include "bike/bike_driver.h"
#include "terrain/terrain.h"

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// 16 abreast 8 ft apart, rows 12 ft apart, riding toward -z at 25 ft/s.
struct Pack {
  SimDriver *drv;
  int count;
  int ticks = 0;
  int saved_strength = g_erode_strength;
  explicit Pack(int n) : count(n) {
    bench_data::sample_data();
    drv = simdrv_create(SIMDRV_BUMPY, 10, 2.0f);
    drv->terrain->tile_erode[0] = TILE_ERODE_DEFAULT;
    g_erode_strength = 1024;
    for (int i = 0; i < n; i++) {
      const float x = 1500 + 8.0f * (i % 16), z = 3900 - 12.0f * (i / 16);
      Bike *b = simdrv_add_bike(drv, "yz250f(2017)", x, z, 0, 0);
      b->clutch = 1;
      simdrv_set_speed(b, 25.0f);
    }
  }
  ~Pack() {
    simdrv_destroy(drv);
    g_erode_strength = saved_strength;
  }
  void tick() {
    for (int i = 0; i < count; i++) {
      Bike *b = drv->bikes[i];
      const float lean = bike_lean_angle(b->bodies[FRAME_BODY]);
      b->throttle = 0.5f;
      b->steer = std::fmax(-1.0f, std::fmin(1.0f, 0.1f * (float)std::sin((ticks + 37 * i) * 0.01) + 2 * lean));
    }
    simdrv_tick(drv);
    ticks++;
  }
  // FNV-1a over every body's position and velocity bits and the heights.
  uint32_t checksum() const {
    uint32_t h = 2166136261u;
    auto mix = [&](const void *p, size_t n) {
      const unsigned char *c = (const unsigned char *)p;
      for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 16777619u;
    };
    for (int i = 0; i < count; i++)
      for (dBodyID body : drv->bikes[i]->bodies) {
        mix(dBodyGetPosition(body), 3 * sizeof(dReal));
        mix(dBodyGetLinearVel(body), 3 * sizeof(dReal));
      }
    const int side = drv->terrain->side;
    mix(drv->terrain->heights, sizeof(float) * (size_t)side * side);
    return h;
  }
};

// Arg: the bounding check off (0) or on (1). A fixed number of ticks, so
// both runs end in the same state.
void BM_RaceTick160(benchmark::State &state) {
  Pack pack(160);
  g_bike_pair_bounds = (int)state.range(0);
  for (int i = 0; i < 64; i++) pack.tick();
  pack.drv->timing = 1;
  for (double &s : pack.drv->phase_seconds) s = 0;
  double whole = 0;
  for (auto _ : state) {
    const double start = now_seconds();
    pack.tick();
    whole += now_seconds() - start;
  }
  g_bike_pair_bounds = 1;
  const double *p = pack.drv->phase_seconds;
  auto share = [&](int phase) { return whole > 0 ? p[phase] / whole : 0.0; };
  state.counters["ticks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pairs"] = share(SIMDRV_PHASE_PAIRS);
  state.counters["ground"] = share(SIMDRV_PHASE_GROUND);
  state.counters["world"] = share(SIMDRV_PHASE_WORLD);
  state.counters["erode"] = share(SIMDRV_PHASE_ERODE);
  state.counters["steps"] = share(SIMDRV_PHASE_STEPS);
  state.counters["dirt"] = share(SIMDRV_PHASE_DIRT);
  state.counters["particles"] = share(SIMDRV_PHASE_PARTICLES);
  state.counters["checksum"] = (double)pack.checksum();
  int crashed = 0;
  for (int i = 0; i < pack.count; i++) crashed += pack.drv->bikes[i]->crash_count > 0;
  state.counters["crashed"] = crashed;
}
BENCHMARK(BM_RaceTick160)->Arg(0)->Arg(1)->Iterations(256)->Unit(benchmark::kMillisecond);

// 2000 particles falling slowly (drag 4: 8 ft/s at most) from far above
// flat ground: each update moves all of them, fades their billboards and
// asks the ground height of each.
void BM_ParticlesUpdate(benchmark::State &state) {
  SimDriver *drv = simdrv_create(SIMDRV_FLAT, 7, 2.0f);
  grow_init(&g_billboards, sizeof(Billboard));
  Billboard blank{};
  for (int i = 0; i < PARTICLE_COUNT; i++) grow_append(&g_billboards, &blank);
  RoostType roost = ROOST_DEFAULT;
  roost.kind = 1;
  roost.drag = 4.0f;
  roost.texture = 1;
  particles_reset();
  auto refill = [&] {
    int i = 0;
    while (g_particle_free) {
      const float pos[3] = {(float)(i % 50) * 10.0f, 2000.0f, (float)(i / 50) * 10.0f};
      const float vel[3] = {1.0f, 0.0f, -1.0f};
      particles_spawn(pos, vel, &roost);
      i++;
    }
  };
  // Thrown again every 2 s, as dirt lives: older ones would slow to
  // denormal sideways speeds no real particle reaches.
  int age = 0;
  for (auto _ : state) {
    if (age++ % 256 == 0) {
      state.PauseTiming();
      particles_reset();
      refill();
      state.ResumeTiming();
    }
    particles_update();
  }
  state.SetItemsProcessed(state.iterations() * PARTICLE_COUNT);
  particles_reset();
  grow_free(&g_billboards);
  simdrv_destroy(drv);
}
BENCHMARK(BM_ParticlesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
