// Costs of the contact phase: a wheel against the bumpy test ground, the
// torus test per case, and one bike's ground contacts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_driver.h"
#include "terrain/terrain.h"

namespace {

constexpr float RING = 0.833333f, TUBE = 0.333333f;

// A wheel body over the bumpy ground and 1024 poses resting in it 0 to 0.2 ft
// deep, with the axle turned about the vertical.
struct WheelGround {
  SimDriver *drv = simdrv_create(SIMDRV_BUMPY, 9, 2.0f);
  dBodyID body = nullptr;
  WheelContact wheel{};
  struct Pose { float pos[3]; dMatrix3 rot; };
  std::vector<Pose> poses;

  WheelGround() {
    body = dBodyCreate((dWorldID)g_ode_world);
    dMass m;
    dMassSetSphereTotal(&m, 0.6, RING);
    dBodySetMass(body, &m);
    wheel.body = body;
    wheel.axle[0] = 1;
    wheel.ring_radius = RING;
    wheel.tube_radius = TUBE;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (float)(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 1024; i++) {
      Pose p;
      p.pos[0] = 100 + 1800 * next();
      p.pos[2] = 100 + 1800 * next();
      p.pos[1] = simdrv_ground_height(drv, p.pos[0], p.pos[2]) + RING + TUBE - 0.2f * next();
      dRFromAxisAndAngle(p.rot, 0, 1, 0, 6.2831853 * next());
      poses.push_back(p);
    }
  }
  ~WheelGround() {
    dBodyDestroy(body);
    simdrv_destroy(drv);
  }
  void place(int i) {
    const Pose &p = poses[i & 1023];
    dBodySetPosition(body, p.pos[0], p.pos[1], p.pos[2]);
    dBodySetRotation(body, p.rot);
    dBodySetLinearVel(body, 0, 0, -20);
  }
};

// Arg: the fast ground paths off (0) or on (1); the same contacts either way.
void BM_WheelTerrainDeepest(benchmark::State &state) {
  WheelGround g;
  g_ground_fast_path = (int)state.range(0);
  int i = 0, hits = 0;
  for (auto _ : state) {
    g.place(i++);
    float p[3], n[3], d;
    hits += collide_wheel_terrain(g_terrain, &g.wheel, p, n, &d);
  }
  state.SetItemsProcessed(state.iterations());
  g_ground_fast_path = 1;
  state.counters["hit share"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_WheelTerrainDeepest)->Arg(0)->Arg(1);

// The whole wheel contact: search, tile curves, joint and rolling resistance.
void BM_WheelContactWithJoint(benchmark::State &state) {
  WheelGround g;
  int i = 0;
  for (auto _ : state) {
    g.place(i++);
    benchmark::DoNotOptimize(collide_wheel_contact(g_terrain, &g.wheel, 1.0f));
    if ((i & 255) == 0) dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WheelContactWithJoint);

void BM_WheelTerrainEffectsPath(benchmark::State &state) {
  WheelGround g;
  int i = 0;
  for (auto _ : state) {
    g.place(i++);
    float p[3], n[3], d;
    benchmark::DoNotOptimize(collide_wheel_terrain_point(g_terrain, &g.wheel, p, n, &d));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WheelTerrainEffectsPath);

// ---- The torus test, case by case ------------------------------------------------

struct TorusCase {
  const char *name;
  float tri[9];
  float c[3];
};
const TorusCase k_cases[] = {
    {"face", {-5, 0, -5, -5, 0, 10, 10, 0, -5}, {0, 1.1f, 0}},
    {"rim cuts the face", {-5, 0, -5, -5, 0, 10, 10, 0, -5}, {0, 0.7333f, 0}},
    {"rim under the face", {-5, 0, -5, -5, 0, 10, 10, 0, -5}, {0, -1, 0}},
    {"edge crossing in the rim", {-1, 0, 0.3f, 0, 0, 5, 1, 0, 0.3f}, {0, 0.2f, 0}},
    {"edge (quartic)", {-5, 0, -0.5f, 5, 0, -0.5f, -5, 0, -10}, {0, 0.9f, 0}},
    {"vertex over the disc", {0.2f, 0, 0, 5, 0, 5, 5, 0, -5}, {0, 0.5f, 0}},
};

void BM_TorusTriangle(benchmark::State &state) {
  const TorusCase &tc = k_cases[state.range(0)];
  const float axle[3] = {1, 0, 0};
  state.SetLabel(tc.name);
  for (auto _ : state) {
    float p[3], n[3];
    benchmark::DoNotOptimize(collide_torus_triangle(p, n, tc.c, axle, RING, TUBE, tc.tri));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TorusTriangle)->DenseRange(0, 5);

// One bike's ground contacts at rest on the bumpy ground (part shapes when
// QV_HOME points at a game folder from tools/mkdata). Arg: the exact ground
// shortcuts, bit 0 the sphere skip above the ground, bit 1 the fast paths.
void BM_BikeCollideGround(benchmark::State &state) {
  SimDriver *drv = simdrv_create(SIMDRV_BUMPY, 9, 2.0f);
  Bike *b = simdrv_add_bike(drv, "yz250f(2017)", 300, 300, 0, 0);
  g_ground_sphere_skip = (int)state.range(0) & 1;
  g_ground_fast_path = ((int)state.range(0) >> 1) & 1;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bike_collide_ground(b));
    if ((++i & 255) == 0) dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  g_ground_sphere_skip = g_ground_fast_path = 1;
  state.SetItemsProcessed(state.iterations());
  simdrv_destroy(drv);
}
BENCHMARK(BM_BikeCollideGround)->Arg(0)->Arg(1)->Arg(3);

}  // namespace
