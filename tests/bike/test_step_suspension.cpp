// Fork, shock and rider springs: the linkage curve, the damping clamps, the
// fade-in near full extension and the one-tick motor form.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/step_fixture.h"

namespace {

using step_test::StepTest;

// Puts the fork or swingarm at a chosen position and rate, calls one force or sampler function and
// compares what it left with figures worked out afresh from the bike's settings. Joint positions
// are 0 at full extension and negative when compressed. A force leaves as a joint motor, with
// target speed 100 to push out or 0 to brake, so both parameters are needed to get a signed value.
// The last test alone ticks the driver, since settling takes time.
TEST_F(StepTest, LinkageCurveTable) {
  struct Case { const char *name; float x, travel, ratio; };
  // The ratio is the slope of the travel, so the two columns can't be changed apart. Past the
  // knot, (0.460479 + 4 * 0.511522 + 0.607049) / 6 * 0.25 = 0.129734, which is 0.413386 -
  // 0.283652.
  const Case cases[] = {
      {"fully extended", 0, 0, 0.315039f},
      {"half way to the knot", 0.375f, 0.128191f, 0.3734245f},
      {"exactly at the knot uses the first segment", 0.75f, 0.283652f, 0.460479f},
      {"half way past the knot", 0.875f, 0.34393869f, 0.511522f},
      {"fully compressed", 1, 0.413386f, 0.607049f},
  };
  for (const Case &c : cases) {
    float travel, ratio;
    bike_linkage_curve(bike, c.x, &travel, &ratio);
    EXPECT_NEAR(travel, c.travel, 2e-6) << c.name;
    EXPECT_NEAR(ratio, c.ratio, 2e-6) << c.name;
  }
  // Continuous across the knot.
  float t0, r0, t1, r1;
  bike_linkage_curve(bike, 0.75f, &t0, &r0);
  bike_linkage_curve(bike, 0.7500001f, &t1, &r1);
  EXPECT_NEAR(t0, t1, 1e-6);
  EXPECT_NEAR(r0, r1, 1e-5);
}

TEST(SuspensionDamping, ClampsAroundTheHighSpeedForce) {
  struct Case { const char *name; float u, hc, lc, hr, lr, force; };
  // The base b is speed times the high-speed rate; the low-speed term is added and the sum kept
  // between b/8 and 8b. At u = -0.1, b is 6, and 6 + 60 = 66 is cut to 48. The upper limit shrinks
  // with speed, so the force reaches 0 at rest without a step.
  const Case cases[] = {
      {"at rest", 0, 60, 60, 30, 30, 0},
      {"compressing, low-speed term added", -1, 60, 60, 30, 30, 120},
      {"compressing, low-speed term too negative: b/8", -1, 60, -100, 30, 30, 7.5f},
      {"compressing slowly, low-speed term too large: 8b", -0.1f, 60, 60, 30, 30, 48},
      {"extending, low-speed term added", 1, 60, 60, 30, 30, -60},
      {"extending, low-speed term too negative: b/8", 1, 60, 60, 30, -100, -3.75f},
      {"extending slowly, low-speed term too large: 8b", 0.01f, 60, 60, 30, 30, -2.4f},
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(sim_damping(c.u, c.hc, c.lc, c.hr, c.lr), c.force) << c.name;
}

// The fork force the motor form carries: velocity 100 and |F| pushing, or
// velocity 0 and |F| braking.
double fork_motor_force(Bike *b) {
  dJointID j = b->joints[FORK_JOINT];
  const double v = dJointGetSliderParam(j, dParamVel), f = dJointGetSliderParam(j, dParamFMax);
  return v == 100 ? f : -f;
}

TEST_F(StepTest, ForkForceFadesInOverTheFirst32ndOfTravel) {
  const double T = bike->info.fork_travel;
  auto spring = [&](double p) {
    // V is the air column at full extension and c the compression. Fully compressed, V - c is the
    // oil level, which must stay above 0 for the division.
    const double V = T + bike->fork_oil_level, c = -p;
    const double air = 82.4616928100586 * (std::pow(V / (V - c), 1.4) - 1);
    return air + (bike->fork_preload - p) * bike->fork_spring_rate;
  };
  struct Case { const char *name; double p, fade; };
  // The fade is compression over T / 32, at most 1. Without it the coil's preload would already
  // push at full extension.
  const Case cases[] = {
      {"1/64 of the travel: half", -T / 64, 0.5},
      {"1/32 of the travel: full", -T / 32, 1},
      {"mid travel at rest: air and coil only", -T / 2, 1},
      {"fully compressed", -T, 1},
  };
  for (const Case &c : cases) {
    set_fork(c.p, 0);
    ASSERT_NEAR(dJointGetSliderPosition(bike->joints[FORK_JOINT]), c.p, 1e-9) << c.name;
    bike_fork_force(bike);
    EXPECT_NEAR(fork_motor_force(bike), spring(c.p) * c.fade, 1e-3 * spring(c.p)) << c.name;
  }
  set_fork(0, 0);
  bike_fork_force(bike);
  EXPECT_EQ(dJointGetSliderParam(bike->joints[FORK_JOINT], dParamVel), 100);
  EXPECT_LT(dJointGetSliderParam(bike->joints[FORK_JOINT], dParamFMax), 1e-5) << "fully extended: no force";
}

TEST_F(StepTest, FastReboundBrakesTheForkInsteadOfPullingItIn) {
  // Rebound damping outweighs the spring here, so the net force points inwards. A motor aimed at 0
  // can slow the fork but not drive it back.
  set_fork(-0.5, 40);  // extending at 40 ft/s
  bike_fork_force(bike);
  dJointID j = bike->joints[FORK_JOINT];
  EXPECT_EQ(dJointGetSliderParam(j, dParamVel), 0);
  EXPECT_GT(dJointGetSliderParam(j, dParamFMax), 0);
  set_fork(-0.5, -1);  // compressing: spring and damping both push out
  bike_fork_force(bike);
  EXPECT_EQ(dJointGetSliderParam(j, dParamVel), 100);
}

TEST_F(StepTest, ShockTorqueGoesThroughTheLinkage) {
  const double A = bike->info.linkage[2];
  struct Case { const char *name; double a, w; };
  const Case cases[] = {
      {"a quarter in, at rest", -A / 4, 0},
      {"half in, compressing", -A / 2, -1},
      {"at the knot, extending", -0.75 * A, 0.5},
  };
  for (const Case &c : cases) {
    set_swingarm(c.a, c.w);
    ASSERT_NEAR(dJointGetHingeAngle(bike->joints[SWINGARM_JOINT]), c.a, 1e-9) << c.name;
    ASSERT_NEAR(dJointGetHingeAngleRate(bike->joints[SWINGARM_JOINT]), c.w, 1e-9) << c.name;
    float travel, ratio;
    bike_linkage_curve(bike, (float)(-c.a / A), &travel, &ratio);
    // The ratio is used twice: it turns swingarm rate into shock speed here and shock force into
    // swingarm torque below. At the knot a rate of 0.5 means a shock speed of 0.230.
    const double d = sim_damping((float)(c.w * ratio), bike->shock_hs_compression, bike->shock_ls_compression,
                                 bike->shock_hs_rebound, bike->shock_ls_rebound);
    const double torque = ((travel + bike->shock_preload) * bike->shock_spring_rate + d) * ratio;
    bike_shock_force(bike);
    dJointID j = bike->joints[SWINGARM_JOINT];
    const double got = dJointGetHingeParam(j, dParamVel) == 100 ? dJointGetHingeParam(j, dParamFMax)
                                                                 : -dJointGetHingeParam(j, dParamFMax);
    EXPECT_NEAR(got, torque, 1e-3 * std::fabs(torque)) << c.name;
  }
}

TEST_F(StepTest, SamplersReportPositionRateAndLowSpeedShare) {
  set_fork(-0.25, -1);
  float pos, rate, factor;
  bike_sample_fork(bike, &pos, &rate, &factor);
  EXPECT_NEAR(pos, 0.25, 1e-6);
  EXPECT_NEAR(rate, -1, 1e-6);
  // The low-speed setting over itself plus speed times the high-speed setting: 60 / 120 = 0.5
  // compressing at 1, and 30 / 90 = 0.333 extending at 2.
  EXPECT_NEAR(factor, 60.0 / (60 + 60), 1e-6);
  set_fork(-0.25, 2);
  bike_sample_fork(bike, &pos, &rate, &factor);
  EXPECT_NEAR(factor, 30.0 / (2 * 30 + 30), 1e-6);

  const double A = bike->info.linkage[2];
  set_swingarm(-0.75 * A, 1);
  bike_sample_shock(bike, &pos, &rate, &factor);
  // The shock reports a fraction of full swing, not an angle, and its rate is the swingarm's 1
  // rad/s times the knot ratio.
  EXPECT_NEAR(pos, 0.75, 1e-6);
  EXPECT_NEAR(rate, 0.460479, 1e-5);
  EXPECT_NEAR(factor, 150 / (0.460479 * 600 + 150), 1e-4);
}

TEST_F(StepTest, RiderJointSoftnessScalesWithRiderMass) {
  bike_rider_springs(bike);
  // 30 * 0.75 + 5 = 27.5, so the CFM is 0.0364; the heavier rider's mass ratio of 1.1667 divides
  // it to 0.0312. With an ERP of 0 ODE corrects no position error along the suspension.
  EXPECT_NEAR(dJointGetHinge2Param(bike->joints[RIDER_JOINT], dParamSuspensionCFM), 1 / (30 * 0.75 + 5), 1e-6);
  EXPECT_EQ(dJointGetHinge2Param(bike->joints[RIDER_JOINT], dParamSuspensionERP), 0);
  Bike *heavy = simdrv_add_bike(drv, "yz450f(2017)", 100, 100, 0, 0);
  bike_rider_springs(heavy);
  EXPECT_NEAR(dJointGetHinge2Param(heavy->joints[RIDER_JOINT], dParamSuspensionCFM),
              1 / ((30 * 0.75 + 5) * (5.46875 / 4.6875)), 1e-6);
}

// The rider rides 0.125 ft above his rest place standing and 0.5 ft lower
// sitting; settled on the bike the springs carry his weight as well.
TEST_F(StepTest, SittingLowersTheRider) {
  auto settled_height = [&](float dab) {
    bike->dab = dab;
    simdrv_run(drv, 3 * 128);
    dVector3 rest;
    const BikeInfo &in = bike->info;
    dBodyGetRelPointPos(bike->bodies[FRAME_BODY], in.rider_pos[0] - in.frame_pos[0],
                        in.rider_pos[1] - in.frame_pos[1], in.rider_pos[2] - in.frame_pos[2], rest);
    const dReal *rp = dBodyGetPosition(bike->bodies[RIDER_BODY]);
    dVector3 y;
    dBodyVectorToWorld(bike->bodies[FRAME_BODY], 0, 1, 0, y);
    // Measured along the frame's own up axis, so pitch or lean of the bike doesn't count as
    // height.
    return (rp[0] - rest[0]) * y[0] + (rp[1] - rest[1]) * y[1] + (rp[2] - rest[2]) * y[2];
  };
  const double standing = settled_height(0);
  const double sitting = settled_height(1);
  EXPECT_LT(sitting, standing - 0.2);
  EXPECT_EQ(drv->solver_failures, 0);
}

}  // namespace
