// Crashes: the thresholds of the crash test, the knock-off bookkeeping, the
// crashed rider's countdown and pull-back, his feet, and the whole return
// to the bike on flat ground.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/bike_sim.h"
#include "race_fixture.h"

namespace {

using namespace race_test;

struct Crash : RaceTest {
  Bike *b = nullptr;
  void SetUp() override {
    RaceTest::SetUp();
    make_driver();
    b = add(100, 100);
    g_tick = 2000;
  }
  // The rider moving at rel ft/s along -z relative to a still bike, steadily.
  void rider_speed(float rel) {
    set_velocity(b, 0, 0, 0);
    dBodySetLinearVel(b->bodies[RIDER_BODY], 0, 0, -rel);
    for (auto &slot : b->rider_vel_ring) {
      slot[0] = 0;
      slot[1] = 0;
      slot[2] = -rel;
    }
  }
};

TEST_F(Crash, RelativeSpeedThresholds) {
  struct Case { const char *name; int fall_ticks, since_ticks; bool airborne; float speed; bool crash; };
  const Case cases[] = {
      {"40 ft/s touching down from 0.6875 s", 88, 0, false, 40, true},
      {"40 ft/s 0.125 s after the landing", 88, 16, false, 40, true},
      {"40 ft/s 0.25 s after the landing", 88, 32, false, 40, false},
      {"40 ft/s after a short fall of 0.55 s", 70, 0, false, 40, false},
      {"30 ft/s touching down from a long fall", 200, 4, false, 30, false},
      {"32 ft/s touching down from a long fall", 200, 4, false, 32, true},
      {"ordinary riding at 40", 0, 5000, false, 40, false},
      {"ordinary riding at 46", 0, 5000, false, 46, false},
      {"ordinary riding at 47", 0, 5000, false, 47, true},
      {"airborne at 46", 0, 0, true, 46, false},
  };
  for (const Case &c : cases) {
    bike_reset(b);
    bike_translate(b, 100, 2, 100);
    if (c.airborne) {
      b->landing_tick = g_tick - 10;
      b->takeoff_tick = g_tick - 5;
    } else {
      b->landing_tick = g_tick - c.since_ticks;
      b->takeoff_tick = b->landing_tick - c.fall_ticks;
    }
    rider_speed(c.speed);
    bike_crash_check(b);
    EXPECT_EQ(b->crash_timer > 0, c.crash) << c.name;
    EXPECT_EQ(rider_attached(b), !c.crash) << c.name;
  }
}

TEST_F(Crash, AJoltThrowsTheRiderOff) {
  // The whole bike changed speed by dv over the last four ticks: no relative
  // speed, acceleration dv * 32 plus gravity.
  struct Case { float dv; bool crash; };
  const Case cases[] = {{60, false}, {64, false}, {65, true}, {80, true}};
  for (const Case &c : cases) {
    bike_reset(b);
    bike_translate(b, 100, 2, 100);
    b->landing_tick = b->takeoff_tick = 0;
    set_velocity(b, 0, 0, -c.dv);
    for (auto &slot : b->rider_vel_ring) slot[0] = slot[1] = slot[2] = 0;
    bike_crash_check(b);
    EXPECT_EQ(b->crash_timer > 0, c.crash) << "dv " << c.dv;
  }
}

// A ring holding one value in every slot cannot tell the slot of four ticks
// ago from the others: a steady ramp of d ft/s per tick, slot (tick - k) & 3
// holding the velocity of k ticks ago, gives 4 d x 32 ft/s^2 (plus gravity)
// only when the oldest slot is read. Riding normally the limit is 1376 x 1.5.
TEST_F(Crash, AJoltReadsTheVelocityOfFourTicksAgo) {
  struct Case { float d; int tick; bool crash; };
  const Case cases[] = {{16.0f, 2001, false}, {16.25f, 2001, true}, {16.0f, 2002, false},
                        {16.25f, 2002, true}, {16.25f, 2003, true}, {16.25f, 2004, true}};
  for (const Case &c : cases) {
    bike_reset(b);
    bike_translate(b, 100, 2, 100);
    b->landing_tick = b->takeoff_tick = 0;
    g_tick = c.tick;
    float now = -(4.0f * c.d + 1.0f);
    set_velocity(b, 0, 0, now);  // no speed relative to the bike
    for (int k = 1; k <= 4; k++) {
      float *slot = b->rider_vel_ring[(c.tick - k) & 3];
      slot[0] = slot[1] = 0.0f;
      slot[2] = now + (float)k * c.d;
    }
    bike_crash_check(b);
    EXPECT_EQ(b->crash_timer > 0, c.crash) << "d " << c.d << " at tick " << c.tick;
  }
  g_tick = 2000;
}

TEST_F(Crash, ContactTimerAndArcadeBlockTheCrashTest) {
  struct Case { const char *name; float contact_timer; bool arcade; int crash_timer; };
  const Case cases[] = {
      {"just hit by another bike", -1, false, 0},
      {"arcade physics", 0, true, 0},
      {"already crashed", 0, false, 300},
  };
  for (const Case &c : cases) {
    bike_reset(b);
    bike_translate(b, 100, 2, 100);
    b->contact_timer = c.contact_timer;
    bike_set_arcade(b, c.arcade);
    b->crash_timer = c.crash_timer;
    b->landing_tick = g_tick;
    b->takeoff_tick = g_tick - 200;
    rider_speed(100);                   // far beyond the speed threshold
    for (auto &slot : b->rider_vel_ring) slot[0] = slot[1] = slot[2] = 0;  // and the jolt's
    bike_crash_check(b);
    EXPECT_EQ(b->crash_timer, c.crash_timer) << c.name;
    EXPECT_EQ(b->crash_count, 0) << c.name;
  }
}

TEST_F(Crash, CrashDelayByCrashNumber) {
  for (int i = 0; i < 16; i++) g_crash_delay[i] = 100 * (i + 1);
  struct Case { int count_before, timer; };
  const Case cases[] = {{0, 612}, {1, 712}, {14, 2012}, {15, 2112}, {20, 2112}};
  for (const Case &c : cases) {
    bike_reset(b);
    bike_translate(b, 100, 2, 100);
    b->crash_count = c.count_before;
    rider_speed(60);
    bike_crash_check(b);
    EXPECT_EQ(b->crash_timer, c.timer) << "crash number " << c.count_before + 1;
    EXPECT_EQ(b->crash_count, c.count_before + 1);
  }
}

TEST_F(Crash, KnockOffSeedsTheFeetWithTheRidersVelocity) {
  rider_speed(60);
  float pa[3], pb[3];
  bike_rider_points(b, pa, nullptr, pb, nullptr);
  bike_crash_check(b);
  ASSERT_GT(b->crash_timer, 0);
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(b->crash_point_a[k], pa[k]);
    EXPECT_FLOAT_EQ(b->crash_point_b[k], pb[k]);
  }
  EXPECT_FLOAT_EQ(b->crash_point_a_vel[2], -60.0f);
  EXPECT_FLOAT_EQ(b->crash_point_b_vel[2], -60.0f);
}

struct Crashed : Crash {
  void SetUp() override {
    Crash::SetUp();
    bike_rider_dismount(b);
    b->crash_timer = 600;
  }
  int rider_joints() { return dBodyGetNumJoints(b->bodies[RIDER_BODY]); }
};

TEST_F(Crashed, TheTimerRunsOnlyWhileTheRiderLiesStill) {
  struct Case { float speed; int after_100; };
  const Case cases[] = {{3.0f, 600}, {2.0f, 600}, {1.9f, 500}, {0.0f, 500}};
  for (const Case &c : cases) {
    b->crash_timer = 600;
    for (int i = 0; i < 100; i++) {
      dBodySetLinearVel(b->bodies[RIDER_BODY], c.speed, 0, 0);
      bike_crashed_rider_step(b);
      dJointGroupEmpty((dJointGroupID)g_contact_group);
    }
    EXPECT_EQ(b->crash_timer, c.after_100) << c.speed << " ft/s";
  }
}

TEST_F(Crashed, PullBackStartsBelow512) {
  // The rider's place on the frame and the rider 4.98 or 4.99 ft above it,
  // turned like the frame; the three pull-back tethers act together.
  float place[3];
  rider_rest_place(b, place);
  dBodySetQuaternion(b->bodies[RIDER_BODY], dBodyGetQuaternion(b->bodies[FRAME_BODY]));
  set_velocity(b, 0, 0, 0);
  struct Case { int timer_before; float offset; int tethers; };
  const Case cases[] = {
      {513, 20.0f, 0},    // 512 after the step: not yet
      {512, 4.99f, 3},    // 511: limit 5 * 383 / 384 = 4.987
      {512, 4.98f, 0},
      {129, 0.05f, 3},    // 128: limit 0
  };
  for (const Case &c : cases) {
    dBodySetPosition(b->bodies[RIDER_BODY], place[0], place[1] + c.offset, place[2]);
    b->crash_timer = c.timer_before;
    int before = rider_joints();
    bike_crashed_rider_step(b);
    EXPECT_EQ(rider_joints() - before, c.tethers) << "timer " << c.timer_before << " offset " << c.offset;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
}

TEST_F(Crashed, AMovingRiderIsHeldByHisHandsAndTheRiderShapeTouchesTheBike) {
  float place[3];
  rider_rest_place(b, place);
  // Far from the bars: both hand tethers and the 8 ft tether act.
  dBodySetPosition(b->bodies[RIDER_BODY], place[0] + 30, place[1], place[2]);
  dBodySetLinearVel(b->bodies[RIDER_BODY], 5, 0, 0);
  int before = rider_joints();
  bike_crashed_rider_step(b);
  EXPECT_EQ(rider_joints() - before, 3);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  // Lying on his bike: the shapes touch through contact joints.
  dBodySetPosition(b->bodies[RIDER_BODY], place[0], place[1] - 0.5f, place[2]);
  dBodySetQuaternion(b->bodies[RIDER_BODY], dBodyGetQuaternion(b->bodies[FRAME_BODY]));
  before = rider_joints();
  bike_crashed_rider_step(b);
  EXPECT_GT(rider_joints() - before, 0);
  EXPECT_EQ(b->crash_timer, 600);
}

TEST_F(Crashed, ReattachAtZeroPutsTheRiderOnHisPlace) {
  b->crash_timer = 1;
  dBodySetPosition(b->bodies[RIDER_BODY], 90, 3, 95);
  dBodySetLinearVel(b->bodies[RIDER_BODY], 0, 0, 0);
  bike_crashed_rider_step(b);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_TRUE(rider_attached(b));
  float place[3];
  rider_rest_place(b, place);
  const dReal *p = dBodyGetPosition(b->bodies[RIDER_BODY]);
  EXPECT_NEAR(p[0], place[0], 1e-5);
  EXPECT_NEAR(p[1], place[1], 1e-5);
  EXPECT_NEAR(p[2], place[2], 1e-5);
}

TEST_F(Crashed, AFootBelowTheGroundStopsDead) {
  set_velocity(b, 0, 0, 0);
  float hip[3];
  body_point(b->bodies[RIDER_BODY], b->info.hip_points[0], hip);
  // Just under the ground, within reach of the hip, moving fast.
  b->crash_point_a[0] = hip[0];
  b->crash_point_a[1] = -1.0f;
  b->crash_point_a[2] = hip[2];
  b->crash_point_a_vel[0] = 7;
  b->crash_point_a_vel[1] = -20;
  b->crash_point_a_vel[2] = 3;
  // Hips 2 ft up: the leg reaches the ground, and the foot is below the
  // plane one foot under the hips.
  const dReal *rp = dBodyGetPosition(b->bodies[RIDER_BODY]);
  dBodySetPosition(b->bodies[RIDER_BODY], rp[0], rp[1] - (hip[1] - 2.0f), rp[2]);
  bike_crash_points_update(b);
  EXPECT_FLOAT_EQ(b->crash_point_a[1], 0.25f);
  EXPECT_EQ(b->crash_point_a_vel[0], 0.0f);
  EXPECT_EQ(b->crash_point_a_vel[1], 0.0f);
  EXPECT_EQ(b->crash_point_a_vel[2], 0.0f);
}

TEST_F(Crash, FootLimitAndPlane) {
  dBodyID rider = b->bodies[RIDER_BODY];
  set_velocity(b, 0, 0, 0);
  dBodySetLinearVel(rider, 1, 2, 3);
  const float h[3] = {100, 5, 100};
  float p[3] = {100, 5, 104}, v[3] = {0, 0, 10};
  bike_crash_point_limit(rider, h, 3.0f, p, v);   // pulled in to 3 ft, radial speed the body's
  EXPECT_NEAR(p[2], 103.0f, 1e-5f);
  EXPECT_NEAR(v[2], 3.0f, 1e-4f);
  float q[3] = {100, 5, 101}, w[3] = {0, 0, 10};
  bike_crash_point_limit(rider, h, 3.0f, q, w);   // within reach: untouched
  EXPECT_EQ(q[2], 101.0f);
  EXPECT_EQ(w[2], 10.0f);
  const float c[3] = {0, 4, 0}, n[3] = {0, 1, 0};
  float r[3] = {100, 3, 100}, u[3] = {5, -6, 0};
  bike_crash_point_constrain(rider, c, n, r, u);   // onto the plane, normal speed the body's
  EXPECT_FLOAT_EQ(r[1], 4.0f);
  EXPECT_FLOAT_EQ(u[0], 5.0f);
  EXPECT_NEAR(u[1], 2.0f, 1e-4f);
}

TEST_F(Crash, TetherPullsOnlyBeyondItsLength) {
  // Two free balls 3 ft apart, the points 0.5 ft off their centres.
  dBodyID a = dBodyCreate((dWorldID)g_ode_world), c = dBodyCreate((dWorldID)g_ode_world);
  dMass m;
  dMassSetSphereTotal(&m, 1, 1);
  dBodySetMass(a, &m);
  dBodySetMass(c, &m);
  dBodySetPosition(a, 50, 50, 50);
  dBodySetPosition(c, 53, 50, 50);
  const float pa[3] = {0.5f, 0, 0}, pc[3] = {-0.5f, 0, 0};
  bike_soft_tether(a, pa, c, pc, 2.01f);
  EXPECT_EQ(dBodyGetNumJoints(c), 0);
  bike_soft_tether(a, pa, c, pc, 1.99f);
  EXPECT_EQ(dBodyGetNumJoints(c), 1);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  // The spring pulls the points together until they are within the length.
  float gap = 2.0f;
  int within = -1;
  for (int i = 0; i < 128 && within < 0; i++) {
    bike_soft_tether(a, pa, c, pc, 0.5f);
    dWorldStep((dWorldID)g_ode_world, g_tick_seconds);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    float now = (float)(dBodyGetPosition(c)[0] - dBodyGetPosition(a)[0]) - 1.0f;
    EXPECT_LT(now, gap) << "tick " << i;
    gap = now;
    if (gap <= 0.5f) within = i;
  }
  EXPECT_GE(within, 1);
  dBodyDestroy(a);
  dBodyDestroy(c);
}

// Acceptance: a rider knocked off a bike standing on flat ground is back on
// it within 10 s, at his place.
TEST_F(Crash, KnockedOffOnFlatGroundTheRiderReturnsWithin10Seconds) {
  g_tick = 0;
  b->dab = 1.0f;
  simdrv_run(drv, 128);  // settle
  bike_knock_off(b);
  ASSERT_GT(b->crash_timer, 0);
  int back_at = -1;
  for (int tick = 0; tick < 1280 && back_at < 0; tick++) {
    simdrv_tick(drv);
    if (b->crash_timer == 0) back_at = tick;
  }
  ASSERT_GE(back_at, 0) << "still off the bike after 10 s, timer " << b->crash_timer;
  EXPECT_TRUE(rider_attached(b));
  simdrv_run(drv, 16);
  float place[3], rider[3];
  rider_rest_place(b, place);
  const dReal *p = dBodyGetPosition(b->bodies[RIDER_BODY]);
  for (int k = 0; k < 3; k++) rider[k] = (float)p[k];
  EXPECT_LT(distance(place, rider), 0.5f) << "back after " << back_at << " ticks";
}

}  // namespace
