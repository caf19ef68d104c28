// Shared by the crash, dab, pair and dirt tests: the sample game folder (for
// the part shapes, cached for the whole run once loaded), the headless
// driver on generated ground, and the race globals put back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "bike/bike.h"
#include "bike/bike_driver.h"
#include "core/file_fixtures.h"
#include "terrain/terrain.h"

namespace race_test {

struct SampleData {
  fixtures::TempDir game;
  std::unique_ptr<fixtures::GameFolder> folder;
  bool ok = false;
  SampleData() {
    ok = fixtures::run_mkdata(game.path);
    if (ok) folder.reset(new fixtures::GameFolder(game.path));
  }
};

struct RaceTest : ::testing::Test {
  static inline SampleData *data = nullptr;
  SimDriver *drv = nullptr;
  int saved_delay[16];
  int saved_amount = g_particle_amount, saved_strength = g_erode_strength;

  static void SetUpTestSuite() { data = new SampleData(); }
  static void TearDownTestSuite() {
    delete data;
    data = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(data && data->ok);
    std::memcpy(saved_delay, g_crash_delay, sizeof saved_delay);
  }
  void TearDown() override {
    simdrv_destroy(drv);
    drv = nullptr;
    std::memcpy(g_crash_delay, saved_delay, sizeof saved_delay);
    g_particle_amount = saved_amount;
    g_erode_strength = saved_strength;
    g_bike_line_hook = nullptr;
    g_bike_gate_post_hook = nullptr;
    g_bike_pair_bounds = 1;
  }
  void make_driver(int ground = SIMDRV_FLAT, int levels = 7, float cell = 2.0f) {
    drv = simdrv_create(ground, levels, cell);
    ASSERT_TRUE(drv);
  }
  Bike *add(float x, float z, float yaw = 0.0f, float lift = 0.0f, const char *model = "yz250f(2017)") {
    Bike *b = simdrv_add_bike(drv, model, x, z, yaw, lift);
    EXPECT_TRUE(b && b->rider_shape && b->frame_shape) << "bike without its part shapes";
    return b;
  }
};

// Every body of the bike moving with v (ft/s), not turning.
inline void set_velocity(Bike *b, float vx, float vy, float vz) {
  for (dBodyID body : b->bodies) {
    dBodySetLinearVel(body, vx, vy, vz);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

inline void body_point(dBodyID body, const float local[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
  for (int k = 0; k < 3; k++) out[k] = (float)w[k];
}

inline float distance(const float a[3], const float b[3]) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

inline bool rider_attached(const Bike *b) { return dJointGetBody(b->joints[RIDER_JOINT], 0) != nullptr; }

// The rider's place on the frame in world coordinates.
inline void rider_rest_place(const Bike *b, float out[3]) {
  const float a[3] = {b->info.rider_pos[0] - b->info.frame_pos[0],
                      b->info.rider_pos[1] - b->info.frame_pos[1],
                      b->info.rider_pos[2] - b->info.frame_pos[2]};
  body_point(b->bodies[FRAME_BODY], a, out);
}

}  // namespace race_test
