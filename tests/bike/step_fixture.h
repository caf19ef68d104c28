// Shared by the bike-step tests: a bike standing on generated ground in the
// test driver, and ways to put its joints where a case needs them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_driver.h"
#include "core/file_fixtures.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

namespace step_test {

constexpr double kPi = 3.14159265358979323846;

// The state-frame fields as the bike's bodies and joints hold them now.
inline FrameFields read_fields(const Bike *b) {
  FrameFields f{};
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const dReal *q = dBodyGetQuaternion(b->bodies[FRAME_BODY]);
  const dReal *rp = dBodyGetPosition(b->bodies[RIDER_BODY]);
  const dReal *rq = dBodyGetQuaternion(b->bodies[RIDER_BODY]);
  for (int i = 0; i < 3; i++) {
    f.pos[i] = p[i];
    f.rider_offset[i] = rp[i] - p[i];
  }
  for (int i = 0; i < 4; i++) {
    f.quat[i] = q[i];
    f.rider_quat[i] = rq[i];
  }
  f.steer = dJointGetHingeAngle(b->joints[STEERING_JOINT]);
  f.swingarm = dJointGetHingeAngle(b->joints[SWINGARM_JOINT]);
  f.fork = dJointGetSliderPosition(b->joints[FORK_JOINT]);
  f.front_angle = dJointGetHingeAngle(b->joints[FRONT_AXLE_JOINT]);
  f.rear_angle = dJointGetHingeAngle(b->joints[REAR_AXLE_JOINT]);
  f.engine_speed = b->engine_speed;
  return f;
}

// Bikes built from now on carry the sample data's part shapes, as in the
// game. The shape cache lives for the whole run, so the tests of a process
// see the same bikes whatever ran before them. Needs the physics world.
inline void warm_shape_cache() {
  static bool done = false;
  if (done) return;
  done = true;
  fixtures::TempDir game;
  ASSERT_TRUE(fixtures::run_mkdata(game.path));
  fixtures::GameFolder folder(game.path);
  Bike *b = bike_create("yz250f(2017)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(b->frame_shape);
  bike_destroy(b);
}

struct StepTest : ::testing::Test {
  SimDriver *drv = nullptr;
  Bike *bike = nullptr;
  int saved_start = 0;

  void SetUp() override {
    saved_start = g_race_start_tick;
    g_race_start_tick = 0;
    drv = simdrv_create(SIMDRV_FLAT, 7, 2.0f);
    ASSERT_TRUE(drv);
    warm_shape_cache();
    bike = simdrv_add_bike(drv, "yz250f(2017)", 256, 256, 0, 0);
    ASSERT_TRUE(bike);
  }
  void TearDown() override {
    simdrv_destroy(drv);
    g_race_start_tick = saved_start;
  }

  // Fork slider at position p (ft, 0 extended) compressing at rate u (ft/s,
  // negative = compressing); the rest of the bike where it is.
  void set_fork(double p, double u) {
    FrameFields f = read_fields(bike);
    f.fork = p;
    frame_pose(bike, f, FRAME_VERSION);
    double axis[3];
    for (int i = 0; i < 3; i++) axis[i] = (double)bike->info.steering_pos[i] - bike->info.lower_fork_pos[i];
    dVector3 w;
    dBodyVectorToWorld(bike->bodies[STEERING_BODY], axis[0], axis[1], axis[2], w);
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const dReal *vs = dBodyGetLinearVel(bike->bodies[STEERING_BODY]);
    dBodySetLinearVel(bike->bodies[LOWER_FORK_BODY], vs[0] - u * w[0] / len, vs[1] - u * w[1] / len,
                      vs[2] - u * w[2] / len);
  }
  // Swingarm at angle a (0 extended, negative compressed) turning at rate w.
  void set_swingarm(double a, double w) {
    FrameFields f = read_fields(bike);
    f.swingarm = a;
    frame_pose(bike, f, FRAME_VERSION);
    const dReal *wf = dBodyGetAngularVel(bike->bodies[FRAME_BODY]);
    dVector3 x;
    dBodyVectorToWorld(bike->bodies[FRAME_BODY], 1, 0, 0, x);
    dBodySetAngularVel(bike->bodies[SWINGARM_BODY], wf[0] + w * x[0], wf[1] + w * x[1], wf[2] + w * x[2]);
  }
  // The rear wheel rolling forward at hinge rate w (rad/s).
  void set_rear_wheel_rate(double w) {
    dVector3 x;
    dBodyVectorToWorld(bike->bodies[SWINGARM_BODY], 1, 0, 0, x);
    const dReal *ws = dBodyGetAngularVel(bike->bodies[SWINGARM_BODY]);
    dBodySetAngularVel(bike->bodies[REAR_WHEEL_BODY], ws[0] - w * x[0], ws[1] - w * x[1], ws[2] - w * x[2]);
  }
  void set_contact(WheelContact &c, double depth, double speed) {
    c.report.depth = (float)depth;
    c.report.velocity[0] = (float)speed;
    c.report.velocity[1] = 0;
    c.report.velocity[2] = 0;
  }
  void clear_accumulators() {
    for (dBodyID body : bike->bodies) {
      dBodySetForce(body, 0, 0, 0);
      dBodySetTorque(body, 0, 0, 0);
    }
  }
};

}  // namespace step_test
