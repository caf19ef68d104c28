// The bike step's own stages: the live gate, the stop flag, the contact
// timer, pushing to a velocity, the joint-drift canceller and the assists.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/step_fixture.h"

namespace {

using step_test::StepTest;

// Restores the global tick when the test's scope ends, including the early return of a failed
// ASSERT, so a changed clock doesn't reach later tests.
struct TickGuard {
  int keep = g_tick;
  ~TickGuard() { g_tick = keep; }
};

TEST_F(StepTest, AFrozenBikeIsNotSimulated) {
  TickGuard guard;
  // The gate is strict: exactly 0.25 is still frozen, and 0.2501 further down runs. Full throttle
  // with a stopped engine makes any simulation show up as engine speed.
  bike->live_level = 0.25f;
  bike->throttle = 1;
  bike->clutch = 1;
  bike->engine_speed = 0;
  g_tick = 1000;
  clear_accumulators();
  bike_step(bike);
  EXPECT_EQ(bike->engine_speed, 0);
  EXPECT_EQ(bike->gate_hint, 0);
  for (dBodyID body : bike->bodies) {
    const dReal *f = dBodyGetForce(body), *t = dBodyGetTorque(body);
    EXPECT_EQ(f[0] + f[1] + f[2] + t[0] + t[1] + t[2], 0);
  }
  bike->live_level = 0.2501f;
  bike_step(bike);
  EXPECT_GT(bike->engine_speed, 0);
}

TEST_F(StepTest, StopFlagWaitsTwoSecondsAfterTheGateDrop) {
  TickGuard guard;
  g_race_start_tick = 100;
  struct Case { const char *name; int tick; double speed; int hint; };
  // With the drop at tick 100 and 128 ticks a second, two seconds end at 356, and that tick is
  // still too early. From 357 on the flag is raised only below 5 ft/s, so 4.9 sets it and 5.0 does
  // not.
  const Case cases[] = {
      {"standing still 2 s after the drop", 356, 0, 0},
      {"just after 2 s, at 4.9 ft/s", 357, 4.9, 1},
      {"just after 2 s, at 5 ft/s", 357, 5.0, 0},
      {"before the drop", 50, 0, 0},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so that a flag raised by one can't carry over into the next.
    bike->gate_hint = 0;
    g_tick = c.tick;
    dBodySetLinearVel(bike->bodies[FRAME_BODY], 0, 0, -c.speed);
    bike_step(bike);
    EXPECT_EQ(bike->gate_hint, c.hint) << c.name;
  }
}

TEST_F(StepTest, ContactTimerMovesOneTickTowardZero) {
  struct Case { const char *name; float start; int steps; float end; };
  // A remainder smaller than one tick lands on zero and doesn't overshoot: 0.5 and -0.5 both end
  // at 0. Larger values move by exactly 1 a step, so -640 needs 640 steps.
  const Case cases[] = {
      {"half a tick", 0.5f, 1, 0},
      {"minus half", -0.5f, 1, 0},
      {"three", 3, 1, 2},
      {"-640 after 128 steps", -640, 128, -512},
      {"-640 after 640 steps", -640, 640, 0},
  };
  for (const Case &c : cases) {
    bike->contact_timer = c.start;
    for (int i = 0; i < c.steps; i++) bike_step(bike);
    EXPECT_EQ(bike->contact_timer, c.end) << c.name;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
}

TEST_F(StepTest, PushToVelocityIsHorizontalAndFadesIn) {
  struct Case { const char *name; double v[3]; double f[3]; };
  // The target is rest, so the force opposes the motion. At 0.5 ft/s only a fifth of the 1000 is
  // applied. At (3, 4, 0) the size is 5 and x gets 3/5 of it, while the vertical share is dropped
  // and not handed to the other axes. In the last row the size is sqrt(100 + 0.25), which leaves
  // about 50 along z.
  const Case cases[] = {
      {"within 0.25 ft/s", {0.2, 0, 0}, {0, 0, 0}},
      {"half a foot per second", {0.5, 0, 0}, {-0.2 * 1000, 0, 0}},
      {"fast: the full force, never vertical", {3, 4, 0}, {-0.6 * 1000, 0, 0}},
      {"straight down still counts in the size", {0, -10, 0.5}, {0, 0, -1000 * 0.5 / 10.012492197250394}},
  };
  const float target[3] = {0, 0, 0};
  for (const Case &c : cases) {
    dBodyID frame = bike->bodies[FRAME_BODY];
    // The push adds to the accumulator, so the previous case must be cleared first.
    dBodySetForce(frame, 0, 0, 0);
    dBodySetLinearVel(frame, c.v[0], c.v[1], c.v[2]);
    bike_push_to_velocity(frame, 1000, target);
    const dReal *f = dBodyGetForce(frame);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(f[i], c.f[i], 1e-6) << c.name << " axis " << i;
  }
}

TEST_F(StepTest, DriftCancellerBalancesTheJointForces) {
  TickGuard guard;
  for (dJointFeedback &fb : bike->joint_feedback) fb = dJointFeedback{};
  // The two fork forces sum to 10 - 4 = 6, so the frame is expected to receive -6. The swingarm
  // torque of 3 enters the torque balance only.
  bike->joint_feedback[FORK_JOINT].f1[1] = 10;
  bike->joint_feedback[FORK_JOINT].f2[1] = -4;
  bike->joint_feedback[SWINGARM_JOINT].t2[0] = 3;
  struct Case { const char *name; int tick, crash_timer; bool detached; double fy; };
  const Case cases[] = {
      {"first ticks of a race", 1, 0, false, 0},
      {"riding", 2, 0, false, -6},
      {"crashed", 2, 5, true, 0},
      {"rider joint detached: abandoned", 2, 0, true, 0},
  };
  for (const Case &c : cases) {
    clear_accumulators();
    g_tick = c.tick;
    bike->crash_timer = c.crash_timer;
    // The joint is set both ways in every case, so no case depends on the one before it.
    if (c.detached)
      dJointAttach(bike->joints[RIDER_JOINT], nullptr, nullptr);
    else
      dJointAttach(bike->joints[RIDER_JOINT], bike->bodies[RIDER_BODY], bike->bodies[FRAME_BODY]);
    bike_cancel_joint_drift(bike);
    EXPECT_NEAR(dBodyGetForce(bike->bodies[FRAME_BODY])[1], c.fy, 1e-9) << c.name;
    const double torque = dBodyGetTorque(bike->bodies[FRAME_BODY])[0];
    if (c.fy != 0) {
      // The fork forces act at the two fork bodies, away from the frame's centre.
      const dReal *pf = dBodyGetPosition(bike->bodies[FRAME_BODY]);
      const dReal *p1 = dBodyGetPosition(bike->bodies[STEERING_BODY]);
      const dReal *p2 = dBodyGetPosition(bike->bodies[LOWER_FORK_BODY]);
      // Only the y forces are nonzero, so the r_y f_z term of the cross product drops out.
      const double moment = -((p1[2] - pf[2]) * 10 + (p2[2] - pf[2]) * -4);  // (r x f).x = -r_z f_y
      EXPECT_NEAR(torque, -(3 + moment), 1e-9) << c.name;
    } else {
      EXPECT_EQ(torque, 0) << c.name;
    }
  }
  // The last case leaves the rider detached, so he is put back on here.
  bike->crash_timer = 0;
  dJointAttach(bike->joints[RIDER_JOINT], bike->bodies[RIDER_BODY], bike->bodies[FRAME_BODY]);
}

TEST_F(StepTest, TheTickOfTheReturnIgnoresTheRiderJointsOldFeedback) {
  TickGuard guard;
  g_tick = 500;
  simdrv_run(drv, 256);  // settle: the rider still, the bike at rest
  dJointAttach(bike->joints[RIDER_JOINT], nullptr, nullptr);
  // One tick remains, so the next step both ends the crash and reattaches the rider.
  bike->crash_timer = 1;
  for (dJointFeedback &fb : bike->joint_feedback) fb = dJointFeedback{};
  bike->joint_feedback[RIDER_JOINT].f1[1] = 1000;  // from before the crash
  for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, 0);
  clear_accumulators();
  bike_step(bike);
  ASSERT_EQ(bike->crash_timer, 0) << "the rider is back on";
  ASSERT_TRUE(dJointGetBody(bike->joints[RIDER_JOINT], 0));
  EXPECT_EQ(bike->joint_feedback[RIDER_JOINT].f1[1], 0);
  // Had the stale 1000 been used, the canceller would have pushed the frame by -1000 here.
  EXPECT_NEAR(dBodyGetForce(bike->bodies[FRAME_BODY])[1], 0, 1e-9);
}

TEST_F(StepTest, StopHoldBrakesOnlyForTheStep) {
  simdrv_run(drv, 256);
  // The hold is tested with both wheels pressed into the ground, hence the settling run before it.
  ASSERT_GT(bike->front_contact.report.depth, 0);
  ASSERT_GT(bike->rear_contact.report.depth, 0);
  bike->options |= BIKE_OPT_AUTO_DAB;
  bike->throttle = 0;
  bike->front_brake = bike->rear_brake = 0;
  bike->dab = 0;
  bike_step(bike);
  // The hinge motors carry the full brake torque although both brake inputs were zero. The step
  // has to put the inputs back afterwards, or the hold would look like the rider's own braking.
  EXPECT_EQ(dJointGetHingeParam(bike->joints[FRONT_AXLE_JOINT], dParamFMax), bike->front_brake_torque);
  EXPECT_EQ(dJointGetHingeParam(bike->joints[REAR_AXLE_JOINT], dParamFMax), bike->rear_brake_torque);
  EXPECT_EQ(bike->front_brake, 0);
  EXPECT_EQ(bike->rear_brake, 0);
  EXPECT_EQ(bike->dab, 0);
  EXPECT_GT(bike->dab_level, 0) << "the automatic dab put a foot down";
  bike->options &= (uint8_t)~BIKE_OPT_AUTO_DAB;
  // With the option off, the next step must release the front wheel, so the hold can't outlast its
  // cause.
  bike_step(bike);
  EXPECT_EQ(dJointGetHingeParam(bike->joints[FRONT_AXLE_JOINT], dParamFMax), 0);
}

TEST_F(StepTest, WalkingBackwards) {
  simdrv_run(drv, 128);
  // The bike faces -z, so moving backwards makes z grow.
  const double z0 = dBodyGetPosition(bike->bodies[FRAME_BODY])[2];
  bike->back_up = 1;
  simdrv_run(drv, 4 * 128);
  const double z1 = dBodyGetPosition(bike->bodies[FRAME_BODY])[2];
  EXPECT_GT(z1 - z0, 2) << "pushed toward the rear";
  EXPECT_EQ(bike->dab, 0) << "the rider's own dab input is back";
  EXPECT_EQ(drv->solver_failures, 0);
}

}  // namespace
