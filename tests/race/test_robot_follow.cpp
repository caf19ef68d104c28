// The robot's building blocks on a real bike: the steering radius, progress
// along its path, speed metering, riders in the way, personalities, the
// stop at the end of the path, and the stuck timers.
#include "race/robot_bike_fixture.h"
#include "core/digest.h"

namespace {

using namespace race_test;

TEST(RobotSteer, RadiusTowardTheTarget) {
  RobotFrame m;
  const float v[3] = {0, 0, -10};   // heading -z: side is +x
  robot_velocity_frame(v, &m);
  const float P[3] = {0, 0, 0};
  struct Case {
    const char *name;
    float R, T[3], expect, tolerance;
  } cases[] = {
      {"behind on the right", 50, {5, 0, 5}, 10, 0},
      {"behind on the left", 50, {-5, 0, 5}, -10, 0},
      {"on the present circle: the same radius", 20, {20, 0, -20}, 20, 1e-3f},
      {"inside the circle: tighter", 20, {5, 0, -10}, 7.8253f, 0.01f},
  };
  for (const Case &c : cases) {
    const float r = robot_steer_radius(c.R, &m, P, c.T);
    EXPECT_TRUE(std::isfinite(r)) << c.name;
    EXPECT_NEAR(r, c.expect, c.tolerance) << c.name;
  }
  const float ahead[3] = {0, 0, -30};
  EXPECT_GT(std::fabs(robot_steer_radius(1e6f, &m, P, ahead)), 1000.0f) << "straight on: a wide turn";
  const float still[3] = {0, 0, 0};
  robot_velocity_frame(still, &m);
  EXPECT_EQ(m.back[2], 1.0f) << "a standing bike's frame";
  EXPECT_EQ(m.side[0], 1.0f);
}

TEST_F(RobotBike, ProgressAlongThePath) {
  path_ahead(10, 20);
  b->robot_cursor = 5;
  EXPECT_NEAR(robot_line_progress(b), 0.0f, 0.05f) << "the path starts at the bike";
  // Move the path back by 7.5 ft: the bike sits between points 1 and 2.
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  LinePoint *p = (LinePoint *)b->robot_line.items;
  for (int k = 0; k < 10; k++) {
    p[k].x += (float)r[2] * 7.5f;
    p[k].z += (float)r[10] * 7.5f;
  }
  EXPECT_NEAR(robot_line_progress(b), 2.5f, 0.05f);
  b->robot_line.count = 0;
  EXPECT_EQ(robot_line_progress(b), 0.0f) << "an empty path";
}

TEST_F(RobotBike, DriveToSpeedOnTheGroundAndInTheAir) {
  b->rear_contact.report.depth = 0.1f;
  b->gear = 2;
  robot_drive_to_speed(b, 10, 20);
  EXPECT_EQ(b->throttle, 1.0f) << "well below the target";
  robot_drive_to_speed(b, 19.5f, 20);
  EXPECT_NEAR(b->throttle, 0.5f, 1e-5) << "within 1 ft/s: part throttle";
  robot_drive_to_speed(b, 20.5f, 20);
  EXPECT_EQ(b->throttle, 0.0f);
  EXPECT_NEAR(b->front_brake, 0.5f, 1e-5) << "0.5 ft/s over: half brakes";
  robot_drive_to_speed(b, 23, 20);
  EXPECT_EQ(b->rear_brake, 1.0f) << "3 ft/s over: full brakes";
  EXPECT_EQ(b->clutch, 1.0f) << "engaged above first gear";
  b->gear = 0;
  b->engine_speed = (b->info.max_rpm - 500) / 9.549296f;
  robot_drive_to_speed(b, 10, 20);
  EXPECT_NEAR(b->clutch, 0.5f, 1e-3) << "first gear engages over the last 1000 rpm";
  b->crash_timer = 10;
  robot_drive_to_speed(b, 10, 20);
  EXPECT_EQ(b->throttle, 0.0f) << "crashed";
  b->crash_timer = 0;
  // Rear wheel in the air, level: throttle off, clutch slipping.
  b->rear_contact.report.depth = 0;
  robot_drive_to_speed(b, 30, 20);
  EXPECT_EQ(b->throttle, 0.0f);
  EXPECT_EQ(b->clutch, 0.125f);
  EXPECT_EQ(b->front_brake, 0.0f);
}

TEST_F(RobotBike, ARiderStandingInTheWayCapsTheSpeed) {
  g_tick = g_race_start_tick + 10 * 128;   // w = 1: gap 20 ft
  RobotFrame m;
  const float v[3] = {0, 0, -20};
  robot_velocity_frame(v, &m);
  Bike *o = g_riders[1];
  // The other rider 10 ft ahead, standing: speed 0 around the turn centre.
  float P[3], Q[3];
  frame_position(b, P);
  frame_position(o, Q);
  bike_translate(o, P[0] - Q[0], 0, P[2] - 10 - Q[2]);
  b->robot_counters[0] = 7;
  EXPECT_EQ(robot_traffic_limit(b, 1e6f, &m, 20, 30, o), 0.0f);
  // 25 ft ahead at 10 ft/s: slowing to its speed at 5 ft/s^2 would not
  // keep the gap, so the target drops to its speed and the credit goes.
  bike_translate(o, 0, 0, -15);
  for (int k = 0; k < BIKE_BODY_COUNT; k++) dBodySetLinearVel(o->bodies[k], 0, 0, -10);
  EXPECT_NEAR(robot_traffic_limit(b, 1e6f, &m, 20, 30, o), 10.0f, 0.5f);
  EXPECT_EQ(b->robot_counters[0], 0) << "the section is not credited to the line";
  bike_translate(o, 0, 0, -100);
  EXPECT_EQ(robot_traffic_limit(b, 1e6f, &m, 20, 30, o), 30.0f) << "far ahead: no limit";
}

TEST_F(RobotBike, StandingRobotOnItsPathSetsFiniteInputs) {
  path_ahead(30, 20);
  b->robot_cursor = 3;
  b->robot_advance_tick = g_tick;
  b->gate_index = 1;
  set_velocity(0, 0);
  robot_follow_line(b);
  for (float x : {b->throttle, b->steer, b->clutch, b->front_brake, b->rear_brake, b->dab})
    EXPECT_TRUE(std::isfinite(x));
  EXPECT_LE(b->throttle, 1.0f / 32 + 1e-6f) << "the throttle rises by 1/32 a tick at most";
  // Three seconds without an advance: point chasing takes over.
  g_tick += 3 * 128 + 1;
  robot_follow_line(b);
  EXPECT_EQ(b->robot_chase, 3);
}

TEST_F(RobotBike, PersonalitiesByName) {
  struct Case {
    const char *name;
    int index;
  } cases[] = {{"dovo", 1}, {"keplan", 2}, {"sume", 3}, {"tester", 4}, {"empty", 1}, {"Dovo", 1}, {"", 1}};
  for (const Case &c : cases) {
    robot_set_personality(b, c.name);
    EXPECT_EQ(b->robot_personality, c.index) << c.name;
  }
  b->robot_personality = 0;
  b->throttle = 0.5f;
  robot_tick(b);
  EXPECT_EQ(b->throttle, 0.5f) << "not a robot: untouched";
}

TEST_F(RobotBike, AnEmptySectionStopsTheRobotAtTheEndOfItsPath) {
  lines_clear_all();
  b->robot_line.count = 0;
  g_tick = g_race_start_tick + 20 * 128;
  robot_tick(b);
  EXPECT_EQ(b->robot_line.count, 0);
  EXPECT_EQ(b->front_brake, 1.0f);
  EXPECT_EQ(b->dab, 1.0f);
  EXPECT_EQ(b->throttle, 0.0f);
}

TEST_F(RobotBike, TowedAfter19SecondsAndMovedOnAfter40) {
  path_ahead(40, 20);
  // The target 100 ft off to the side: no advance.
  LinePoint *p = (LinePoint *)b->robot_line.items;
  for (int k = 0; k < 40; k++) p[k].x += 100;
  b->robot_cursor = 20;
  b->robot_chase = 3;
  g_tick = g_race_start_tick + 60 * 128;
  b->robot_advance_tick = g_tick - 20 * 128;
  dBodySetForce(b->bodies[FRAME_BODY], 0, 0, 0);
  robot_tick(b);
  EXPECT_NEAR((float)dBodyGetForce(b->bodies[FRAME_BODY])[1], 16 * b->total_mass, 1e-2) << "half its weight lifted";
  EXPECT_EQ(b->throttle, 0.0f);
  EXPECT_EQ(b->dab, 1.0f);
  b->robot_advance_tick = g_tick - 41 * 128;
  robot_tick(b);
  EXPECT_EQ(b->robot_cursor, g_tick % 40) << "jumped";
  EXPECT_EQ(b->robot_advance_tick, g_tick);
}

}  // namespace

namespace {

using namespace race_test;

// The start as a sequence of ticks with the bike standing: holds on the
// brakes with throttle blips, then the launch within the personality's
// reaction range after the drop; the same seed gives the same start.
TEST_F(RobotBike, StartTimelineIsHeldThenLaunchedWithinTheReactionRange) {
  robot_set_personality(b, "dovo");
  auto timeline = [&](uint32_t seed) {
    mt_seed(seed);
    b->robot_react = 0;
    b->robot_line.count = 0;
    b->robot_cursor = b->robot_next_section = b->robot_chase = 0;
    lines_reset_picks();
    std::vector<float> throttle;
    int launch = -1;
    for (g_tick = 0; g_tick < g_race_start_tick + 3 * 128; g_tick++) {
      robot_tick(b);
      throttle.push_back(b->throttle);
      if (launch < 0 && b->front_brake == 0) launch = g_tick;
      if (g_tick < g_race_start_tick) {
        EXPECT_EQ(b->front_brake, 1.0f) << "held at tick " << g_tick;
      }
    }
    return std::make_pair(throttle, launch);
  };
  const auto first = timeline(7), again = timeline(7);
  EXPECT_EQ(first, again) << "seeded: the same start";
  int blips = 0;
  for (int t = 1; t < g_race_ready_tick; t++) blips += first.first[t] != first.first[t - 1];
  EXPECT_GE(blips, 2) << "throttle blips while waiting";
  for (int t = g_race_ready_tick; t < g_race_ready_tick + 16; t++)
    EXPECT_EQ(first.first[t], 0.0f) << "armed and quiet just after the ready time, tick " << t;
  const float react = (float)(first.second - g_race_start_tick) / 128.0f;
  EXPECT_GE(react, 0.2f - 1.0f / 128);
  EXPECT_LE(react, 0.4f + 1.0f / 128);
}

TEST_F(RobotBike, ACursorStepBackwardIsTakenOnlyClose) {
  path_ahead(10, 20);
  LinePoint *p = (LinePoint *)b->robot_line.items;
  // Point 6 lies 2 ft behind point 5 along the heading.
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  p[6].x = p[5].x + (float)r[2] * 2;
  p[6].z = p[5].z + (float)r[10] * 2;
  b->robot_cursor = 6;
  b->robot_next_section = 1;   // past the first pick, which places the cursor itself
  g_tick = g_race_start_tick + 20 * 128;
  robot_tick(b);
  EXPECT_EQ(b->robot_cursor, 6) << "28 ft away, backward step: wait";
  float P[3];
  frame_position(b, P);
  p = (LinePoint *)b->robot_line.items;   // the pick may have moved the path
  p[6].x = P[0] + 1;
  p[6].z = P[2];
  p[5].x = P[0] + 1 - (float)r[2] * 2;
  p[5].z = P[2] - (float)r[10] * 2;
  robot_tick(b);
  EXPECT_EQ(b->robot_cursor, 7) << "within 4 ft: taken";
}

TEST_F(RobotBike, ALinePickedInTheLastThreeSecondsIsAvoided) {
  Bike *o = g_riders[1];
  // Two lines from the start line that end 50 ft apart.
  lines_clear_all();
  float P[3];
  frame_position(b, P);
  for (int i = 0; i < 2; i++) {
    RidingLine *l = lines_slot(0, i);
    l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 12);
    for (int k = 0; k < 12; k++)
      l->points[k] = {P[0] + (float)(i * k * 4), P[1], P[2] - 5.0f * (float)k, 20, 0};
    l->point_count = 12;
    l->serial = ++g_line_serial;
  }
  for (Bike *x : {b, o}) {
    x->robot_line.count = 0;
    x->robot_cursor = 0;
    x->robot_next_section = 0;
  }
  lines_reset_picks();
  robot_tick(b);
  robot_tick(o);
  ASSERT_GT(b->robot_counters[0], 0);
  EXPECT_NE(b->robot_counters[0], o->robot_counters[0]) << "the second robot takes another line";
  g_tick += 3 * 128 + 1;
  for (Bike *x : {b, o}) {
    x->robot_line.count = 0;
    x->robot_cursor = 0;
    x->robot_next_section = 0;
  }
  robot_tick(b);
  EXPECT_GT(b->robot_counters[0], 0);
}

}  // namespace

namespace {

using namespace race_test;

// A picked line starting 6 ft to the side of the path is blended in by a
// curve without kinks: the largest second difference over the seam stays
// well below the 6 ft step it replaces.
TEST_F(RobotBike, TheSeamToTheNextLineHasNoKink) {
  path_ahead(20, 20);
  const LinePoint end = ((LinePoint *)b->robot_line.items)[19];
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  const float fx = -(float)r[2], fz = -(float)r[10];   // forward
  lines_clear_all();
  RidingLine *l = lines_slot(1, 0);
  l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 20);
  for (int k = 0; k < 20; k++) {
    const float d = 5.0f * (float)(k + 1);
    l->points[k] = {end.x + fx * d - fz * 6, end.y, end.z + fz * d + fx * 6, 20, 0.1f};
  }
  l->point_count = 20;
  l->serial = ++g_line_serial;
  b->robot_cursor = 12;
  b->robot_next_section = 1;
  g_tick = g_race_start_tick + 20 * 128;
  robot_tick(b);
  ASSERT_EQ(b->robot_line.count, 40);
  const LinePoint *p = (const LinePoint *)b->robot_line.items;
  float worst = 0;
  for (int k = 14; k < 23; k++) {
    const float ddx = p[k + 1].x - 2 * p[k].x + p[k - 1].x, ddz = p[k + 1].z - 2 * p[k].z + p[k - 1].z;
    worst = std::fmax(worst, std::hypot(ddx, ddz));
  }
  EXPECT_LT(worst, 2.0f);
  EXPECT_NEAR(p[17].lean, 0.1f * 2 / 5, 1e-4) << "lean blends across the seam";
  // A one-point line has no tangent: appended without a blend.
  l->point_count = 1;
  b->robot_line.count = 20;
  b->robot_cursor = 12;
  b->robot_next_section = 1;
  lines_reset_picks();
  robot_tick(b);
  EXPECT_EQ(b->robot_line.count, 21);
}

}  // namespace

namespace {

using namespace race_test;

// On ground with almost no grip the lean is held near the bank and the
// target speed drops to what that lean holds; the throttle then rises by
// at most 1/32 a tick.
TEST_F(RobotBike, LowGripLimitsLeanAndSpeed) {
  path_ahead(30, 40);
  LinePoint *p = (LinePoint *)b->robot_line.items;
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  for (int k = 0; k < 30; k++) {   // a bend to the side
    p[k].x += (float)r[0] * 0.2f * (float)(k * k);
    p[k].z += (float)r[8] * 0.2f * (float)(k * k);
  }
  float saved[MAX_TILE_TYPES];
  for (int t = 0; t < MAX_TILE_TYPES; t++) {
    saved[t] = g_terrain->tile_friction[t][0];
    g_terrain->tile_friction[t][0] = 0.01f;
  }
  const float fx = -(float)r[2] * 30, fz = -(float)r[10] * 30;
  for (int k = 0; k < BIKE_BODY_COUNT; k++) dBodySetLinearVel(b->bodies[k], fx, 0, fz);
  b->robot_cursor = 5;
  b->gate_index = 1;
  g_tick = g_race_start_tick + 20 * 128;
  b->robot_advance_tick = g_tick;
  b->robot_throttle = 0;
  robot_follow_line(b);
  EXPECT_EQ(b->robot_limit_tick, g_tick) << "the grip limited the lean";
  EXPECT_LE(b->throttle, 1.0f / 32 + 1e-6f);
  for (int t = 0; t < MAX_TILE_TYPES; t++) g_terrain->tile_friction[t][0] = saved[t];
}

}  // namespace

namespace {

using namespace race_test;

// A rider standing in the robot's lane 8 ft ahead, facing the same way:
// the target speed falls to nothing and the robot brakes.
TEST_F(RobotBike, ARiderInTheRectangleAheadMakesTheRobotBrake) {
  path_ahead(30, 30);
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  const float fx = -(float)r[2], fz = -(float)r[10];
  for (int k = 0; k < BIKE_BODY_COUNT; k++) dBodySetLinearVel(b->bodies[k], fx * 20, 0, fz * 20);
  Bike *o = g_riders[1];
  float P[3], Q[3];
  frame_position(b, P);
  frame_position(o, Q);
  bike_translate(o, P[0] + fx * 8 - Q[0], P[1] - Q[1], P[2] + fz * 8 - Q[2]);
  for (int k = 0; k < BIKE_BODY_COUNT; k++) dBodySetLinearVel(o->bodies[k], fx * 0.5f, 0, fz * 0.5f);
  b->robot_cursor = 5;
  b->gate_index = 1;
  b->rear_contact.report.depth = 0.1f;
  g_tick = g_race_start_tick + 10 * 128;
  b->robot_advance_tick = g_tick;
  robot_follow_line(b);
  EXPECT_GT(b->front_brake, 0.0f);
  EXPECT_EQ(b->throttle, 0.0f);
  // Moved 40 ft to the side it is not in the way.
  bike_translate(o, -fz * 40, 0, fx * 40);
  b->rear_contact.report.depth = 0.1f;
  robot_follow_line(b);
  EXPECT_EQ(b->front_brake, 0.0f);
}

}  // namespace

namespace {

using namespace race_test;

// Keplan plans as an expert until it leads the second rider by more than
// 10 s at the second's last gate, then as an amateur. Section 2 holds two
// lines on the same arc: A, untouched (1000 ticks a ride), and B, faster
// but failing once in eleven rides, which the expert's cost (failures x 4)
// puts behind A and the amateur's (x 8/7) ahead of it. Every other section
// holds one line like A on the same arc, so any line may follow any other
// and the eight-section chains differ only in section 2.
TEST_F(RobotBike, KeplanPlansAsAnAmateurOnlyWhenMoreThanTenSecondsAhead) {
  Bike *second = g_riders[1];
  robot_set_personality(b, "keplan");
  lines_clear_all();
  auto put = [&](int d, int i, int failures, int sum) { return put_arc_line(d, i, 10, failures, sum); };
  for (int d = 0; d < lines_section_count(); d++)
    if (d != 2) put(d, 0, 0, 10000);
  const int A = put(2, 0, 0, 10000), B = put(2, 1, 1, 8000);
  ASSERT_LT(robot_plan_cost(lines_slot(2, 0), 2), robot_plan_cost(lines_slot(2, 1), 2)) << "expert: A";
  ASSERT_LT(robot_plan_cost(lines_slot(2, 1), 1), robot_plan_cost(lines_slot(2, 0), 1)) << "amateur: B";

  // The leader's gates 0..5 from tick 1000 on, 100 ticks apart; the
  // second's gates 0..3 the lead later (its last one -1 when missing).
  struct Case {
    const char *name;
    bool leading;
    int lead;
    int picked;
  } cases[] = {
      {"second, 30 s behind", false, 3840, A},
      {"5 s ahead", true, 640, A},
      {"exactly 10 s ahead", true, 1280, A},
      {"10 s and a tick ahead", true, 1281, B},
      {"30 s ahead", true, 3840, B},
      {"the second's gate unrecorded", true, -1, A},
  };
  g_tick = g_race_start_tick + 10 * 128;   // before the planned-line bonus starts at 40 s
  for (const Case &c : cases) {
    Bike *front = c.leading ? b : second, *back = c.leading ? second : b;
    bike_gate_set_index(front, 0);
    bike_gate_set_index(back, 0);
    for (int k = 0; k < 6; k++) bike_gate_set_tick(front, k, 1000 + 100 * k);
    for (int k = 0; k < 4; k++) bike_gate_set_tick(back, k, c.lead < 0 && k == 3 ? -1 : 1000 + 100 * k + c.lead);
    front->gate_index = 6;
    back->gate_index = 4;
    standings_update();
    ASSERT_EQ(g_standings[0].slot, front->slot) << c.name;
    tick_to_pick(2);
    EXPECT_EQ(b->robot_next_section, 3) << c.name << ": a line was picked";
    EXPECT_EQ(b->robot_counters[2], c.picked) << c.name << (c.picked == A ? ": expert" : ": amateur");
  }
}

}  // namespace
