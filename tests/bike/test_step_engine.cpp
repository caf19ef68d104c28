// Engine and drivetrain: torque-table indexing, the wheelie cut, the
// automatic clutch, the 32-tick shifting rhythm, antilock and the stoppie rule.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/step_fixture.h"

namespace {

using step_test::StepTest;

// Puts a bike into a hand-made state, calls one engine or drivetrain function and reads back its
// result, the gear, or the torques and joint motor values it left behind. Nothing here ticks the
// driver, so contacts and wheel rates are those the test wrote. Body torques add up until cleared,
// which is why the clutch cases empty the accumulators first. The constant is pi/30 and turns rpm
// into the rad/s the bike stores: 1000 rpm is about 104.7.
constexpr double kRadPerRpm = 0.10471975511965977;

TEST_F(StepTest, TorqueTablesAreIndexedInStepsOf500Rpm) {
  const float *open = bike->info.open_torque, *closed = bike->info.closed_torque;
  struct Case { const char *name; double rpm; float throttle; double expect; };
  // 12345 / 500 = 24.69, so the table is read 0.69 of the way from entry 24 to 25. Index 60 at
  // 30000 rpm is held at 49, and the throttle blends the closed and open tables. Expected values
  // come from the bike's own tables, so new engine data doesn't break them.
  const Case cases[] = {
      {"0 rpm closed", 0, 0, closed[0]},
      {"0 rpm open", 0, 1, open[0]},
      {"0 rpm half", 0, 0.5f, (closed[0] + open[0]) / 2},
      {"12345 rpm open: 69% from 24 to 25", 12345, 1, open[24] + 0.69 * (open[25] - open[24])},
      {"12345 rpm closed", 12345, 0, closed[24] + 0.69 * (closed[25] - closed[24])},
      {"24500 rpm: the last entry", 24500, 1, open[49]},
      {"30000 rpm: still the last entry", 30000, 0, closed[49]},
      {"negative speed reads entry 0", -100, 1, open[0]},
  };
  for (const Case &c : cases) {
    bike->engine_speed = (float)(c.rpm * kRadPerRpm);
    bike->throttle = c.throttle;
    EXPECT_NEAR(bike_engine_torque(bike), c.expect, 2e-3) << c.name;
  }
  bike->engine_speed = (float)(1000 * kRadPerRpm);
  EXPECT_NEAR(bike_get_engine_rpm(bike), 1000, 1e-2);
}

TEST_F(StepTest, WheelieCutKeepsEngineBrakingOnly) {
  bike->options |= BIKE_OPT_WHEELIE_DRIVE;
  bike->engine_speed = (float)(8000 * kRadPerRpm);
  bike->throttle = 1;
  set_contact(bike->front_contact, 0, 0);
  set_contact(bike->rear_contact, 0.1, 0);
  dBodySetAngularVel(bike->bodies[FRAME_BODY], 0, 0, 0);
  EXPECT_EQ(bike_engine_torque(bike), 0) << "front up, nose steady: drive cut";
  // A bike facing -z drops its nose when it turns about -x; drive then comes back although the
  // front wheel is still up.
  dBodySetAngularVel(bike->bodies[FRAME_BODY], -0.1, 0, 0);
  EXPECT_GT(bike_engine_torque(bike), 0) << "nose already falling";
  dBodySetAngularVel(bike->bodies[FRAME_BODY], 0, 0, 0);
  bike->throttle = 0;
  // 20000 rpm reads entry 40 of the closed table, where the torque is negative; the cut must leave
  // that alone.
  bike->engine_speed = (float)(20000 * kRadPerRpm);
  EXPECT_LT(bike_engine_torque(bike), 0) << "engine braking stays";
  set_contact(bike->front_contact, 0.1, 0);
  bike->throttle = 1;
  bike->engine_speed = (float)(8000 * kRadPerRpm);
  EXPECT_GT(bike_engine_torque(bike), 0) << "both wheels down";
}

// Clutch torque for a twist d and the damping of the speed difference.
double clutch_torque(const Bike *b, double d, double slip) {
  double damp = slip * b->info.clutch_damping;
  damp = damp < -500 ? -500 : damp > 500 ? 500 : damp;
  return b->info.clutch_stiffness * d + damp;
}

TEST_F(StepTest, AutomaticClutchSlidesOverTheTwoThousandRpmAboveItsSpeed) {
  struct Case { const char *name; double rpm, twist; double share; };
  // 1000 of the 2000 rpm is half the way but gives a quarter of the torque, as squaring does. The
  // last case has the same 6000 rpm with the clutch twisted backwards, and gets the full torque.
  const Case cases[] = {
      {"auto speed + 1000 under drive: a quarter", 5000 + 1000, 0.01, 0.25},
      {"auto speed + 2500: fully engaged", 5000 + 2500, 0.01, 1},
      {"below the auto speed: nothing", 4000, 0.01, 0},
      {"engine braking ignores it", 5000 + 1000, -0.5, 1},
  };
  for (const Case &c : cases) {
    clear_accumulators();
    bike->clutch = 1;
    bike->engine_speed = (float)(c.rpm * kRadPerRpm);
    const double a = dJointGetHingeAngle(bike->joints[REAR_AXLE_JOINT]);
    bike->clutch_angle = (float)(a + c.twist);
    // The whole engine speed counts as slip, which holds while the rear wheel stands still.
    const double T = clutch_torque(bike, (float)c.twist, bike->engine_speed);
    bike_drivetrain_step(bike);
    dVector3 local;
    const dReal *t = dBodyGetTorque(bike->bodies[REAR_WHEEL_BODY]);
    dBodyVectorFromWorld(bike->bodies[REAR_WHEEL_BODY], t[0], t[1], t[2], local);
    // ODE keeps torque in world axes, so it was turned into the wheel's own first. Driving towards
    // -z spins the wheel about -x, hence the minus; the frame takes the same torque with the
    // opposite sign.
    EXPECT_NEAR(-local[0], c.share * T, 1e-3 * std::fabs(T) + 1e-6) << c.name;
    const dReal *tf = dBodyGetTorque(bike->bodies[FRAME_BODY]);
    EXPECT_NEAR(tf[0], c.share * T, 1e-3 * std::fabs(T) + 1e-6) << c.name << " reaction";
  }
}

TEST_F(StepTest, ClutchAngleStaysWrappedEvenAtAbsurdEngineSpeeds) {
  // At 1e30 rad/s taking 2 pi off a float leaves it unchanged, so wrapping by repeated subtraction
  // would never end.
  for (float speed : {1e3f, 1e12f, 1e30f}) {
    bike->engine_speed = speed;
    bike_drivetrain_step(bike);
    EXPECT_LE(std::fabs(bike->clutch_angle), (float)step_test::kPi) << speed;
  }
  bike->engine_speed = INFINITY;
  bike_drivetrain_step(bike);  // must return: no loop of 2 pi steps
  SUCCEED();
}

TEST_F(StepTest, AutomaticShiftingOnlyEvery32Ticks) {
  bike->options |= BIKE_OPT_AUTO_SHIFT;
  const double ratio = bike->info.primary_ratio * bike->info.gear_ratios[0] * bike->final_drive;
  const double fast = (bike->info.shift_up_rpm + 500) * kRadPerRpm / ratio;  // wheel rad/s
  struct Case { const char *name; int tick; double swingarm; double slide; int gear_before, gear_after; };
  const Case cases[] = {
      {"tick 31", 31, -0.1, 0, 0, 0},
      {"tick 32", 32, -0.1, 0, 0, 1},
      {"tick 33", 33, -0.1, 0, 0, 0},
      {"tick 64", 64, -0.1, 0, 0, 1},
      {"rear suspension fully extended", 64, 0, 0, 0, 0},
      {"rear tyre spinning at 3 ft/s", 64, -0.1, 3, 0, 0},
      {"five speeds: up from fifth stays", 96, -0.1, 0, 4, 4},
  };
  const int keep = g_tick;
  for (const Case &c : cases) {
    set_swingarm(c.swingarm, 0);
    bike->gear = c.gear_before;
    const double r = bike->info.primary_ratio * bike->info.gear_ratios[c.gear_before] * bike->final_drive;
    // Scaled so that the engine runs 500 rpm past the shift point in the case's own gear; fifth
    // then stays for want of a higher gear, not for lack of speed.
    set_rear_wheel_rate(c.gear_before == 0 ? fast : fast * ratio / r);
    set_contact(bike->rear_contact, 0.1, c.slide);
    g_tick = c.tick;
    bike_drivetrain_step(bike);
    EXPECT_EQ(bike->gear, c.gear_after) << c.name;
  }
  // Slow wheel: down a gear.
  set_swingarm(-0.1, 0);
  bike->gear = 2;
  set_rear_wheel_rate(1);
  set_contact(bike->rear_contact, 0.1, 0);
  g_tick = 128;
  bike_drivetrain_step(bike);
  EXPECT_EQ(bike->gear, 1);
  g_tick = keep;
}

TEST_F(StepTest, AntilockAndTheStoppieRuleReleaseTheBrakes) {
  struct Case {
    const char *name;
    uint8_t options;
    double front_depth, front_slide, rear_depth, rear_slide;
    double front_brake, rear_brake;
  };
  const uint8_t both = BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REAR_ANTILOCK;
  // The antilock threshold lies between 1 and 3 ft/s, and slide counts only on the ground: a front
  // wheel in the air keeps its 250 in spite of 3 ft/s.
  const Case cases[] = {
      {"front sliding at 3 ft/s", both, 0.1, 3, 0.1, 0, 0, 250},
      {"front rolling at 1 ft/s", both, 0.1, 1, 0.1, 0, 250, 250},
      {"rear sliding at 3 ft/s", both, 0.1, 0, 0.1, 3, 250, 0},
      {"no antilock", 0, 0.1, 3, 0.1, 3, 250, 250},
      {"front in the air", both, 0, 3, 0.1, 0, 250, 250},
      {"stoppie: front down, rear up", BIKE_OPT_STOPPIE_BRAKE, 0.1, 0, 0, 0, 0, 250},
      {"stoppie rule off", 0, 0.1, 0, 0, 0, 250, 250},
  };
  for (const Case &c : cases) {
    bike->options = c.options;
    bike->front_brake = bike->rear_brake = 1;
    set_contact(bike->front_contact, c.front_depth, c.front_slide);
    set_contact(bike->rear_contact, c.rear_depth, c.rear_slide);
    bike_drivetrain_step(bike);
    EXPECT_EQ(dJointGetHingeParam(bike->joints[FRONT_AXLE_JOINT], dParamFMax), c.front_brake) << c.name;
    EXPECT_EQ(dJointGetHingeParam(bike->joints[REAR_AXLE_JOINT], dParamFMax), c.rear_brake) << c.name;
    // A brake is a hinge motor aiming for zero speed with a force limit, so releasing it means a
    // limit of 0.
    EXPECT_EQ(dJointGetHingeParam(bike->joints[FRONT_AXLE_JOINT], dParamVel), 0) << c.name;
  }
}

}  // namespace
