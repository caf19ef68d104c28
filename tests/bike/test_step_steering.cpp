// Steering: lean and slip measures, the steering response, the lock limit,
// the rider and arcade control laws and the steering damper.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/step_fixture.h"

namespace {

using step_test::kPi;
using step_test::StepTest;

// The body turned by yaw about y, then pitch about x, then roll about z
// (applied in the body's own axes).
void set_attitude(dBodyID body, double yaw, double pitch, double roll) {
  dMatrix3 ry, rx, rz, a, r;
  dRFromAxisAndAngle(ry, 0, 1, 0, yaw);
  dRFromAxisAndAngle(rx, 1, 0, 0, pitch);
  dRFromAxisAndAngle(rz, 0, 0, 1, roll);
  // dMultiply0_333 sets its first argument to the product of the others, so r = yaw * pitch * roll
  // and each later turn happens in axes the earlier ones have moved. With the nose along -z,
  // positive roll leans left and positive pitch lifts the nose.
  dMultiply0_333(a, ry, rx);
  dMultiply0_333(r, a, rz);
  dBodySetRotation(body, r);
}

TEST_F(StepTest, LeanAngleTable) {
  dBodyID body = dBodyCreate((dWorldID)g_ode_world);
  struct Case { const char *name; double yaw, pitch, roll, lean; };
  // A roll of pi gives 0, so a lean of 0 alone doesn't prove the wheels are down. With the nose
  // vertical there is no level heading to measure against, and the answer is 0 as well.
  const Case cases[] = {
      {"upright", 0, 0, 0, 0},
      {"leaning right", 0, 0, -0.3, -0.3},
      {"leaning left", 0, 0, 0.3, 0.3},
      {"lying on its left side", 0, 0, kPi / 2, kPi / 2},
      {"lying on its right side", 0, 0, -kPi / 2, -kPi / 2},
      {"upside down reads like upright", 0, 0, kPi, 0},
      {"turned and leaning", 1.0, 0, 0.2, 0.2},
      {"nose up 30 degrees, leaning", 0, 0.5, 0.2, 0.2},
      {"nose straight up: no side to lean to", 0, kPi / 2, 0.4, 0},
      {"nose straight down", 0, -kPi / 2, 0.4, 0},
  };
  for (const Case &c : cases) {
    set_attitude(body, c.yaw, c.pitch, c.roll);
    const float lean = bike_lean_angle(body);
    EXPECT_TRUE(std::isfinite(lean)) << c.name;
    EXPECT_NEAR(lean, c.lean, 2e-3) << c.name;
  }
  dBodyDestroy(body);
}

TEST_F(StepTest, FrontSlipAngle) {
  double s[3];
  for (int i = 0; i < 3; i++) s[i] = (double)bike->info.steering_pos[i] - bike->info.lower_fork_pos[i];
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  struct Case { const char *name; double vx, vz, slip; };
  // Slip is measured across the steering axis, so forward speed counts by the axis's upright share
  // s[1] / sl. Drifting 2 ft/s at 20 would give 0.0997 rad with an upright axis and more with a
  // raked one. At 0.9 ft/s the angle reads 0 instead of a quarter turn.
  const Case cases[] = {
      {"rolling at 0.9 ft/s sideways", 0.9, 0, 0},
      {"straight ahead", 0, -20, 0},
      {"drifting to the right", 2, -20, -std::atan2(2, 20 * s[1] / sl)},
      {"drifting to the left", -2, -20, std::atan2(2, 20 * s[1] / sl)},
  };
  for (const Case &c : cases) {
    dBodySetLinearVel(bike->bodies[FRONT_WHEEL_BODY], c.vx, 0, c.vz);
    EXPECT_NEAR(bike_front_slip_angle(bike), c.slip, 1e-5) << c.name;
  }
}

TEST_F(StepTest, SteeringResponseDeadZones) {
  struct Case { const char *name; double angle, rate; float target, result; };
  // With an error of 0.05: 0.05 - 0.03125 = 0.01875, times 8 is 0.15, less the tiny rate term and
  // halved gives 0.0748. At a rate of 0.2 the same error gives about -0.025, so steering that is
  // already closing in gets braked. An error of 0.8 would come to about 3.07 and is capped at 2/3.
  const Case cases[] = {
      {"within 1/32 rad of the target at rest", 0.02, 0, 0.04f, 0},
      {"a small error", 0, 0, 0.05f, (8 * (0.05f - 1.0f / 32) - 0.00041666668f) / 2},
      {"a large error is capped", 0, 0, 0.8f, 0.6666667f},
      {"turning toward the target slows", 0, 0.2, 0.05f, (8 * (0.05f - 1.0f / 32) - 0.2f + 0.00041666668f) / 2},
      {"the other way", 0, 0, -0.8f, -0.6666667f},
  };
  for (const Case &c : cases) {
    FrameFields f = step_test::read_fields(bike);
    f.steer = c.angle;
    frame_pose(bike, f, FRAME_VERSION);
    double axis[3];
    for (int i = 0; i < 3; i++) axis[i] = (double)bike->info.steering_pos[i] - bike->info.lower_fork_pos[i];
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Set after frame_pose, so posing can't disturb the rate. The axis is used as a world
    // direction, which is right for a bike standing level and facing -z.
    dBodySetAngularVel(bike->bodies[STEERING_BODY], c.rate * axis[0] / len, c.rate * axis[1] / len,
                       c.rate * axis[2] / len);
    dBodySetAngularVel(bike->bodies[FRAME_BODY], 0, 0, 0);
    EXPECT_NEAR(bike_steering_response(bike, c.target), c.result, 1e-5) << c.name;
  }
}

TEST_F(StepTest, LockLimitTable) {
  struct Case { const char *name; float grip, restricted, speed, limit; };
  const float quarter = (float)(kPi / 4);
  // The blend runs from full lock at 10 ft/s to the restricted lock at 50. At 20 it is (0.05 -
  // 0.02) / (0.1 - 0.02) = 0.375, so the limit is 0.0873 + 0.6981 * 0.375 = 0.349.
  const float q20 = (1 / 20.0f - 1 / 50.0f) / (1 / 10.0f - 1 / 50.0f);
  const Case cases[] = {
      {"slow: full lock", 1, 0.0872665f, 5, quarter},
      {"at the full-lock speed", 0.5f, 0.0872665f, 10, quarter},
      {"fast: the restricted lock", 1, 0.0872665f, 60, 0.0872665f},
      {"half grip doubles it", 0.5f, 0.1309f, 50, 0.2618f},
      {"little grip never above pi/4", 0.05f, 0.5f, 80, quarter},
      {"blended in 1/speed", 1, 0.0872665f, 20, 0.0872665f + (quarter - 0.0872665f) * q20},
      {"a restricted lock of 0", 1, 0, 80, 0},
  };
  for (const Case &c : cases) {
    // Grip comes from the ground tile, not the bike, and divides the restricted lock: 0.1309 / 0.5
    // = 0.2618, while 0.5 / 0.05 = 10 is held at pi/4.
    drv->terrain->tile_friction[0][0] = c.grip;
    bike->restricted_lock_angle = c.restricted;
    EXPECT_NEAR(sim_lock_limit(bike, c.speed), c.limit, 1e-5) << c.name;
  }
}

// A bike rolling on the ground as the rider control sees it.
struct ControlTest : StepTest {
  void SetUp() override {
    // The base makes the bike, so it goes first; the accumulators are cleared last, so a test
    // reads just what its control step adds.
    StepTest::SetUp();
    simdrv_set_speed(bike, 40);
    set_contact(bike->front_contact, 0.1, 0);
    set_contact(bike->rear_contact, 0.1, 0);
    clear_accumulators();
  }
  // The steering torque the last control step put on the front wheel.
  double steer_torque() {
    double axis[3];
    for (int i = 0; i < 3; i++) axis[i] = (double)bike->info.steering_pos[i] - bike->info.lower_fork_pos[i];
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    dVector3 w;
    dBodyVectorToWorld(bike->bodies[FRAME_BODY], axis[0] / len, axis[1] / len, axis[2] / len, w);
    const dReal *t = dBodyGetTorque(bike->bodies[FRONT_WHEEL_BODY]);
    return t[0] * w[0] + t[1] * w[1] + t[2] * w[2];
  }
};

TEST_F(ControlTest, DirectTermAndRollDamping) {
  bike->steer = 0.5f;
  bike_rider_control(bike);
  EXPECT_NEAR(steer_torque(), 1.5 * 75 * 0.5, 1e-3) << "upright, steady: the direct term";
  // Torque adds up between calls; without this the 56.25 from the direct term would still be in
  // the next reading.
  clear_accumulators();
  bike->steer = 0;
  dBodySetAngularVel(bike->bodies[FRAME_BODY], 0, 0, 0.1);  // rolling left
  bike_rider_control(bike);
  EXPECT_NEAR(steer_torque(), 1.5 * 0.1 * 60 * bike->land_damping, 1e-3);
}

TEST_F(ControlTest, ABumpedRiderGetsNoRollDampingUntilTheTimerRunsDown) {
  struct Case { const char *name; float timer; double share; };
  // The share is 1 - timer / 128, never below 0. While the timer runs the damping is also capped
  // at 200, so timer 64 gives 1.5 * 200 * 0.5 = 150; at 0 the steering force limit is the cap.
  const Case cases[] = {{"just bumped", 200, 0}, {"timer 128", 128, 0}, {"timer 64", 64, 0.5}, {"timer 0", 0, 1}};
  for (const Case &c : cases) {
    clear_accumulators();
    bike->contact_timer = c.timer;
    bike->land_damping = 1;
    dBodySetAngularVel(bike->bodies[FRAME_BODY], 0, 0, 30);  // 1800 before the cap
    bike_rider_control(bike);
    const double full = std::fmin(1.5 * 30 * 60, bike->max_steering_force);
    EXPECT_NEAR(steer_torque(), c.share < 1 ? 1.5 * 200 * c.share : full, 1e-3) << c.name;
  }
}

TEST_F(ControlTest, ARestrictedLockOf0StaysFinite) {
  bike->restricted_lock_angle = 0;
  // 0 sits right on the empty band and 3 either way lies beyond it, the inputs where dividing by
  // its width would give NaN or infinity.
  for (double vx : {0.0, -3.0, 3.0}) {
    clear_accumulators();
    dBodySetLinearVel(bike->bodies[FRONT_WHEEL_BODY], vx, 0, -60);
    simdrv_set_speed(bike, 60);
    dBodySetLinearVel(bike->bodies[FRONT_WHEEL_BODY], vx, 0, -60);
    bike_rider_control(bike);
    EXPECT_TRUE(std::isfinite(bike->rider_control_out)) << vx;
    EXPECT_GE(bike->rider_control_out, 0) << vx;
    EXPECT_LE(bike->rider_control_out, 1) << vx;
    EXPECT_TRUE(std::isfinite(steer_torque())) << vx;
  }
  // Sliding: the slide level is all or nothing in an empty band.
  EXPECT_EQ(bike->rider_control_out, 1);
}

TEST_F(ControlTest, InTheAirTheSteeringIsCentred) {
  set_contact(bike->front_contact, 0, 0);
  FrameFields f = step_test::read_fields(bike);
  f.steer = 0.1;
  frame_pose(bike, f, FRAME_VERSION);
  bike_translate(bike, 0, 1, 0);  // clear of the ground: no slide limits
  bike->steer = 1;
  bike->options &= (uint8_t)~BIKE_OPT_AIR_STEER;
  bike_rider_control(bike);
  // The centring pull is 50 per rad, so 0.1 rad gives -5, times 1.5 is -7.5. steer = 1 adds
  // nothing until air steering is on, when 75 joins in: 1.5 * 70 = 105.
  EXPECT_NEAR(steer_torque(), 1.5 * -50 * 0.1, 1e-3);
  EXPECT_EQ(bike->land_damping, bike->land_damping_factor);
  clear_accumulators();
  bike->options |= BIKE_OPT_AIR_STEER;
  bike_rider_control(bike);
  EXPECT_NEAR(steer_torque(), 1.5 * (-50 * 0.1 + 75), 1e-3);
}

TEST_F(ControlTest, ArcadeAirSteeringOnlyCentresHighAboveTheGround) {
  bike_translate(bike, 0, 40, 0);
  set_contact(bike->front_contact, 0, 0);
  bike->steer = 1;
  bike_arcade_control(bike);
  EXPECT_NEAR(steer_torque(), 1.5 * 75, 1e-3);
  EXPECT_EQ(dBodyGetForce(bike->bodies[FRAME_BODY])[2], 0) << "no tail drag";
}

TEST_F(StepTest, SteeringDamperActsOnAllButTheWheelSpin) {
  clear_accumulators();
  dBodySetAngularVel(bike->bodies[FRONT_WHEEL_BODY], 10, 2, 0);
  bike_steering_damper(bike);
  const dReal *tw = dBodyGetTorque(bike->bodies[FRONT_WHEEL_BODY]);
  const dReal *tf = dBodyGetTorque(bike->bodies[FRAME_BODY]);
  // The axle lies along x, so the 10 rad/s of rolling gets no torque, while 2 rad/s about y gets
  // 90 against it and the frame takes the opposite 90.
  EXPECT_NEAR(tw[0], 0, 1e-9);
  EXPECT_NEAR(tw[1], -45 * 2, 1e-9);
  EXPECT_NEAR(tf[1], 45 * 2, 1e-9);
}

}  // namespace
