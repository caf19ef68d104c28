// Dabbing: when a foot goes down, the support force that holds the bike up,
// the realignment of a fallen, stopped bike toward the course and where it
// heads; and a dabbing bike at rest staying upright.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bike/bike_sim.h"
#include "race_fixture.h"

namespace {

using namespace race_test;

constexpr float PI = 3.14159265f;

// The learnt lines the hooks hand out: per section, line 0 .. 44.
struct Lines {
  std::vector<std::vector<std::vector<LinePoint>>> sections;   // [section][line]
  std::vector<std::vector<int>> best;
};
Lines *g_lines_for_test = nullptr;
int line_hook(int section, int line, const LinePoint **points, int *count, int *best_time) {
  Lines *l = g_lines_for_test;
  if (!l || section < 0 || section >= (int)l->sections.size() || line >= (int)l->sections[section].size())
    return 0;
  const std::vector<LinePoint> &p = l->sections[section][line];
  *points = p.data();
  *count = (int)p.size();
  *best_time = l->best[section][line];
  return 1;
}
float g_posts[8][3];
int gate_hook(int gate, float out[3]) {
  if (gate < 0 || gate >= 8) return 0;
  for (int k = 0; k < 3; k++) out[k] = g_posts[gate][k];
  return 1;
}

// Points along -z from z0, x fixed, 2 ft apart.
std::vector<LinePoint> straight(float x, float z0, int n) {
  std::vector<LinePoint> p;
  for (int i = 0; i < n; i++) p.push_back({x, 0.0f, z0 - 2.0f * i, 10.0f, 0.0f});
  return p;
}

struct Dab : RaceTest {
  Bike *b = nullptr;
  int lap_gates[6] = {0, 1, 100002, 3, 4, 5};
  Lines lines;
  int *saved_lap_gates = g_lap_gates;
  int saved_counts[5] = {g_gate_count, g_firstlap_len, g_normallap_len, g_firstlap_counted,
                         g_normallap_counted};

  void SetUp() override {
    RaceTest::SetUp();
    make_driver();
    b = add(100, 100);
    b->max_dab_speed = 40.0f;
    b->roll_limit_angle = 0.75f;
    // Six gates: a first lap of 3 (one uncounted), laps of 3.
    g_gate_count = 6;
    g_lap_gates = lap_gates;
    g_firstlap_len = 3;
    g_normallap_len = 3;
    g_firstlap_counted = 2;
    g_normallap_counted = 3;
    for (int i = 0; i < 8; i++) {
      g_posts[i][0] = 100.0f + 10.0f * i;
      g_posts[i][1] = 0;
      g_posts[i][2] = 50.0f;
    }
    g_bike_gate_post_hook = gate_hook;
    g_bike_line_hook = line_hook;
    g_lines_for_test = &lines;
  }
  void TearDown() override {
    g_lines_for_test = nullptr;
    g_lap_gates = saved_lap_gates;
    g_gate_count = saved_counts[0];
    g_firstlap_len = saved_counts[1];
    g_normallap_len = saved_counts[2];
    g_firstlap_counted = saved_counts[3];
    g_normallap_counted = saved_counts[4];
    RaceTest::TearDown();
  }
  // The bike leaning by lean (positive to its left) at (100, y, 100), facing -z.
  void pose(float lean, float y = 3.0f) {
    bike_reset(b);
    bike_rotate(b, 0, 0, 1, lean);
    bike_translate(b, 100, y, 100);
    for (dBodyID body : b->bodies) {
      dBodySetForce(body, 0, 0, 0);
      dBodySetTorque(body, 0, 0, 0);
    }
    b->front_contact.report.depth = 0.1f;
    b->rear_contact.report.depth = 0.1f;
    b->dab = 1.0f;
    b->dab_level = 0.0f;
    b->gate_index = 1;
    b->finished = 0;
  }
  void add_section(int section, std::vector<std::vector<LinePoint>> ls, std::vector<int> best) {
    if ((int)lines.sections.size() <= section) {
      lines.sections.resize(section + 1);
      lines.best.resize(section + 1);
    }
    lines.sections[section] = ls;
    lines.best[section] = best;
  }
  dJointID frame_motor() {
    dBodyID frame = b->bodies[FRAME_BODY];
    for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
      dJointID j = dBodyGetJoint(frame, i);
      if (dJointGetType(j) == dJointTypeAMotor) return j;
    }
    return nullptr;
  }
  const dReal *force(BikeBody body) { return dBodyGetForce(b->bodies[body]); }
};

TEST_F(Dab, WhenAFootGoesDown) {
  struct Case { const char *name; float lean, speed; bool front_down, rear_down; float y; bool rises; };
  const Case cases[] = {
      {"20 ft/s at 0.5 rad", 0.5f, 20, true, true, 3, false},
      {"20 ft/s at 0.6 rad", 0.6f, 20, true, true, 3, true},
      {"20 ft/s at 0.6 rad, rear wheel up", 0.6f, 20, true, false, 3, false},
      {"10 ft/s upright", 0.0f, 10, true, true, 3, true},
      {"faster than the dab speed", 0.8f, 41, true, true, 3, false},
      {"front wheel up, rider near the ground", 0.2f, 3, false, true, 0.5f, true},
      {"front wheel up, rider high above the ground", 0.2f, 3, false, true, 40, false},
  };
  for (const Case &c : cases) {
    pose(c.lean, c.y);
    set_velocity(b, 0, 0, -c.speed);
    if (!c.front_down) b->front_contact.report.depth = 0;
    if (!c.rear_down) b->rear_contact.report.depth = 0;
    int joints = dBodyGetNumJoints(b->bodies[FRAME_BODY]);
    bike_dab_step(b);
    EXPECT_FLOAT_EQ(b->dab_level, c.rises ? 0.0625f : 0.0f) << c.name;
    if (!c.rises) {
      EXPECT_EQ(dBodyGetNumJoints(b->bodies[FRAME_BODY]), joints) << c.name;
      EXPECT_EQ(force(FRAME_BODY)[0], 0.0) << c.name;
      EXPECT_EQ(force(FRAME_BODY)[1], 0.0) << c.name;
    }
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
}

TEST_F(Dab, NoDabInputOrACrashedRider) {
  pose(0.3f);
  set_velocity(b, 0, 0, 0);
  b->dab = 0;
  bike_dab_step(b);
  EXPECT_EQ(b->dab_level, 0.0f);
  EXPECT_EQ(force(FRAME_BODY)[1], 0.0);
  b->crash_timer = 100;
  b->dab_level = 0.97f;
  bike_dab_step(b);
  EXPECT_EQ(b->dab_level, 1.0f);
  EXPECT_EQ(force(FRAME_BODY)[1], 0.0);
}

TEST_F(Dab, SupportForcePushesTowardUpright) {
  struct Case { float lean; float f; };
  // At 0.05 rad both the small-lean ramp and the allowed-lean blend (o = 0.2) scale it.
  const Case cases[] = {{0.3f, 400}, {-0.3f, -400}, {0.05f, 0.05f * 400 * 32 / PI * 0.2f}};
  for (const Case &c : cases) {
    pose(c.lean);
    set_velocity(b, 0, 0, 0);
    bike_dab_step(b);
    // The world force F / 8 up, the frame's own F along its x, both at (0, 4, 0).
    dBodyID frame = b->bodies[FRAME_BODY];
    dVector3 side;
    dBodyVectorToWorld(frame, c.f, 0, 0, side);
    const dReal *f = force(FRAME_BODY);
    EXPECT_NEAR(f[0], side[0], 1e-3) << c.lean;
    EXPECT_NEAR(f[1], std::fabs(c.f) / 8 + side[1], 1e-3) << c.lean;
    EXPECT_NEAR(f[2], side[2], 1e-3) << c.lean;
    // The torque rolls the bike back up: against the lean.
    dVector3 t;
    dBodyVectorFromWorld(frame, dBodyGetTorque(frame)[0], dBodyGetTorque(frame)[1],
                         dBodyGetTorque(frame)[2], t);
    EXPECT_LT(t[2] * c.lean, 0.0) << c.lean;
  }
  // Lying far over: the lift alone.
  pose(1.0f);
  b->gate_index = 0;    // no realignment before the first gate
  set_velocity(b, 0, 0, 0);
  bike_dab_step(b);
  EXPECT_NEAR(force(FRAME_BODY)[0], 0.0, 1e-9);
  EXPECT_NEAR(force(FRAME_BODY)[1], 400.0, 1e-3);
}

TEST_F(Dab, AnArcadeBikeDabsWithoutForce) {
  pose(0.3f);
  bike_set_arcade(b, 1);
  set_velocity(b, 0, 0, 0);
  bike_dab_step(b);
  EXPECT_FLOAT_EQ(b->dab_level, 0.0625f);
  EXPECT_EQ(force(FRAME_BODY)[0], 0.0);
  EXPECT_EQ(force(FRAME_BODY)[1], 0.0);
  EXPECT_EQ(frame_motor(), nullptr);
}

TEST_F(Dab, AFallenStoppedBikeTurnsTowardTheLineAndIsRelieved) {
  // Section of gate index 1: one counted gate passed. The best of two lines
  // (best times 900 and 700) runs to the bike's right, along +x.
  std::vector<LinePoint> right;
  for (int i = 0; i < 20; i++) right.push_back({100.0f + 2.0f * i, 0, 100.0f, 10, 0});
  add_section(1, {straight(80, 100, 20), right}, {900, 700});
  bike_set_auto_align(b, 1);
  pose(0.5f);
  set_velocity(b, 0, 0, 0);
  float target[3];
  ASSERT_TRUE(bike_realign_target(b, 0, target));
  EXPECT_FLOAT_EQ(target[0], 108.0f) << "4 points beyond the nearest";
  bike_dab_step(b);
  dJointID motor = frame_motor();
  ASSERT_NE(motor, nullptr);
  EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), -PI / 2, 1e-6) << "turning right";
  EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), b->total_mass * 320.0, 1e-3);
  EXPECT_NEAR(force(FRONT_WHEEL_BODY)[1], b->total_mass * 32.0, 1e-3);
  EXPECT_NEAR(force(REAR_WHEEL_BODY)[1], b->total_mass * 32.0, 1e-3);
  EXPECT_EQ(force(FRAME_BODY)[1], 0.0) << "no support force in the same tick";
  dJointGroupEmpty((dJointGroupID)g_contact_group);

  // Just hit by another bike: twice as fast; a wheel in the air is not lifted.
  pose(0.5f);
  set_velocity(b, 0, 0, 0);
  b->contact_timer = -5;
  b->rear_contact.report.depth = 0;
  bike_dab_step(b);
  motor = frame_motor();
  ASSERT_NE(motor, nullptr);
  EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), -PI, 1e-6);
  EXPECT_EQ(force(REAR_WHEEL_BODY)[1], 0.0);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

TEST_F(Dab, NearlyAheadTheTurnIsWeakerAndTheBikeIsHeldUp) {
  // The target 13.6 ft ahead of the frame, 1 ft to its left.
  add_section(1, {{{98, 0, 96, 10, 0}, {98, 0, 94, 10, 0}, {98, 0, 92, 10, 0}, {98, 0, 91, 10, 0},
                   {98, 0, 90, 10, 0}, {98, 0, 80, 10, 0}}},
              {500});
  bike_set_auto_align(b, 1);
  pose(0.5f);
  set_velocity(b, 0, 0, 0);
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  float target[3];
  ASSERT_TRUE(bike_realign_target(b, 0, target));
  float dx = target[0] - (float)p[0], dz = target[2] - (float)p[2];
  bike_dab_step(b);
  dJointID motor = frame_motor();
  ASSERT_NE(motor, nullptr);
  EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), PI / 2, 1e-6) << "turning left";
  EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax),
              std::fabs(dx / (0.25 * dz)) * b->total_mass * 320.0, 0.05 * b->total_mass * 320.0);
  EXPECT_GT(force(FRAME_BODY)[1], 0.0) << "the support force follows";
  EXPECT_EQ(force(FRONT_WHEEL_BODY)[1], 0.0);
}

TEST_F(Dab, NoRealignWithoutTheOptionWhileBackingUpOrFinished) {
  add_section(1, {straight(130, 100, 20)}, {500});
  struct Case { const char *name; int option; float back_up; int gate_index; int gate_count; };
  const Case cases[] = {
      {"option off", 0, 0, 1, 6},
      {"backing up", 1, 0.2f, 1, 6},
      {"before the first gate", 1, 0, 0, 6},
      {"a track without gates", 1, 0, 1, 0},
  };
  for (const Case &c : cases) {
    bike_set_auto_align(b, c.option);
    pose(0.5f);
    b->back_up = c.back_up;
    b->gate_index = c.gate_index;
    g_gate_count = c.gate_count;
    set_velocity(b, 0, 0, 0);
    bike_dab_step(b);
    EXPECT_EQ(frame_motor(), nullptr) << c.name;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
}

TEST_F(Dab, RealignTargets) {
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const float fx = (float)p[0], fz = (float)p[2];
  float out[3];
  // No learnt lines: the next gate's first post. Gate index 2 is lap list
  // entry 100002 (not counted), gate 2.
  b->gate_index = 2;
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_EQ(out[0], 120.0f);
  b->gate_index = 4;   // wraps into the lap: entry 4
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_EQ(out[0], 140.0f);
  g_bike_gate_post_hook = nullptr;
  EXPECT_FALSE(bike_realign_target(b, 0, out));
  g_bike_gate_post_hook = gate_hook;

  // Section 1 has lines; near its end the point comes from section 2.
  b->gate_index = 1;
  std::vector<LinePoint> short_line;
  for (int i = 0; i < 3; i++) short_line.push_back({fx, 0, fz - 2.0f * i, 10, 0});
  add_section(1, {{}, short_line, straight(fx + 50, fz, 10)}, {100, 300, 200});
  add_section(2, {straight(fx + 7, fz - 10, 5)}, {400});
  // The best line with points is line 2 (time 200), 10 points from the bike.
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_FLOAT_EQ(out[0], fx + 50);
  EXPECT_FLOAT_EQ(out[2], fz - 8.0f);
  // With line 1 the best: nearest point 0, j = 4 runs past its 3 points into
  // section 2's best line at min(4 - 3, 4) = 1.
  lines.best[1][1] = 50;
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_FLOAT_EQ(out[0], fx + 7);
  EXPECT_FLOAT_EQ(out[2], fz - 12.0f);
  // Sitting on the last point of section 1's line: the target of section 2.
  bike_translate(b, 0, 0, -4.0f);
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_FLOAT_EQ(out[0], fx + 7);
  // A best line of one point is no line: the gate.
  lines.sections[1][1].resize(1);
  bike_translate(b, 0, 0, 4.0f);
  ASSERT_TRUE(bike_realign_target(b, 0, out));
  EXPECT_EQ(out[0], 110.0f);

  // A robot heads for its own current point.
  b->robot_personality = 1;
  LinePoint rp[3] = {{1, 0, 1, 0, 0}, {2, 0, 2, 0, 0}, {3, 0, 3, 0, 0}};
  for (const LinePoint &q : rp) grow_append(&b->robot_line, &q);
  struct Robot { int cursor; float x; };
  for (Robot r : {Robot{1, 2}, Robot{-3, 1}, Robot{3, 110}}) {
    b->robot_cursor = r.cursor;
    ASSERT_TRUE(bike_realign_target(b, 0, out));
    EXPECT_EQ(out[0], r.x) << "cursor " << r.cursor;
  }
  b->robot_personality = 0;
}

// Acceptance: a bike standing on flat ground with the dab held stays up.
TEST_F(Dab, ABikeAtRestWithDabStaysUprightFor10Seconds) {
  g_tick = 0;
  b->dab = 1.0f;
  float worst = 0;
  for (int tick = 0; tick < 1280; tick++) {
    simdrv_tick(drv);
    worst = std::fmax(worst, std::fabs(bike_lean_angle(b->bodies[FRAME_BODY])));
  }
  EXPECT_LT(worst, 0.2f);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_LT(simdrv_frame_speed(b), 0.5f);
  EXPECT_GT(b->dab_level, 0.9f);
}

}  // namespace
