// Learning and crediting on the test track's database with bikes set by
// hand: what each switch point learns, the reasons a section is not
// learnt, and a robot's run counted or charged at the switch point.
#include "race/race_fixture.h"
#include "race/robot_local.h"

namespace {

using namespace race_test;

struct Learn : RaceTrack {
  Bike *b = nullptr;
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
    restart({LINEUP_HUMAN, LINEUP_ROBOT});
    lines_clear_all();
    b = g_riders[0];
    ASSERT_TRUE(b);
    ASSERT_EQ(lines_section_count(), 8);
  }
  static void fill_buffer(Bike *bike, int buffer, int n, float shift) {
    bike->line_buffers[buffer].count = 0;
    for (int k = 0; k < n; k++) {
      const LinePoint p = {shift + 5.0f * (float)k, 1, 2, 20, 0};
      grow_append(&bike->line_buffers[buffer], &p);
    }
  }
  // Gate k passed at tick t, the index moved past it.
  static void pass(Bike *bike, int k, int t) {
    bike_gate_set_tick(bike, k, t);
    bike->gate_index = k + 1;
  }
  static int lines_in(int d) {
    int n = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) n += lines_slot(d, i)->point_count > 0;
    return n;
  }
};

TEST_F(Learn, SwitchPointsLearnTheSectionBeforeTheLast) {
  fill_buffer(b, 0, 6, 0);
  pass(b, 0, 1000);
  lines_learn_section(b, 0);
  for (int d = 0; d < 8; d++) EXPECT_EQ(lines_in(d), 0) << "the first switch point learns nothing";
  EXPECT_EQ(b->line_buffers[1].count, 0) << "the buffer for section 1 starts empty";
  EXPECT_EQ(b->line_buffers[0].count, 6);
  pass(b, 1, 1500);
  lines_learn_section(b, 1);
  ASSERT_EQ(lines_in(0), 1);
  const RidingLine *l = lines_slot(0, 0);
  EXPECT_EQ(l->rec_time, 1000) << "section 0 is timed from tick 0, the wait included";
  EXPECT_EQ(l->rec_time2, 1500);
  EXPECT_EQ(l->point_count, 6);
  EXPECT_NE(l->serial, 0);
  EXPECT_EQ(b->line_buffers[0].count, 0);

  struct Case {
    const char *name;
    float shift;
    bool cancel, skip;
    int lines_after;
  } cases[] = {
      {"the same points again: duplicate", 0, false, false, 1},
      {"a spoiled section: canceled", 30, true, false, 1},
      {"a skipped gate in the window", 30, false, true, 1},
      {"another line", 30, false, false, 2},
  };
  for (const Case &c : cases) {
    fill_buffer(b, 0, 6, c.shift);
    if (c.cancel) b->line_cancel |= 1;
    bike_gate_set_tick(b, 0, c.skip ? -1 : 1000);
    lines_learn_section(b, 1);
    EXPECT_EQ(lines_in(0), c.lines_after) << c.name;
    EXPECT_EQ(b->line_buffers[0].count, 0) << c.name << ": emptied";
    EXPECT_EQ(b->line_cancel & 1, 0) << c.name << ": cancel bit cleared";
  }
  // A full section of fast, tested lines: a slow section is not taken.
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    RidingLine *s = lines_slot(0, i);
    if (!s->points) {
      s->points = (LinePoint *)xmalloc(sizeof(LinePoint));
      s->points[0] = {100.0f * (float)i, 0, 0, 20, 0};
      s->point_count = 1;
      s->serial = ++g_line_serial;
    }
    s->runs = 5;
    s->time_sum2 = 5 * 600;
  }
  fill_buffer(b, 0, 6, 60);
  lines_learn_section(b, 1);
  for (int i = 0; i < LINES_PER_SECTION; i++)
    EXPECT_NE(lines_slot(0, i)->points[0].x, 60.0f) << "too slow for slot " << i;
}

TEST_F(Learn, ARobotRunIsCreditedOnItsLineAndChargedOffIt) {
  Bike *r = g_riders[1];
  RidingLine *line = lines_slot(0, 0);
  line->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 2);
  line->points[0] = {0, 0, 0, 20, 0};
  line->points[1] = {5, 0, 0, 20, 0};
  line->point_count = 2;
  line->serial = ++g_line_serial;
  // The robot's path runs through its own frame along its heading.
  float P[3];
  frame_position(r, P);
  const dReal *rot = dBodyGetRotation(r->bodies[FRAME_BODY]);
  for (int k = -2; k < 3; k++) {
    const LinePoint p = {P[0] - (float)rot[2] * 5.0f * (float)k, P[1], P[2] - (float)rot[10] * 5.0f * (float)k, 20, 0};
    grow_append(&r->robot_line, &p);
  }
  r->robot_cursor = 4;
  pass(r, 0, 1000);
  pass(r, 1, 1600);
  r->robot_counters[0] = line->serial;
  lines_credit_run(r, 1);
  EXPECT_EQ(line->runs, 1);
  EXPECT_EQ(line->best_time, 1000);
  EXPECT_EQ(line->best_time2, 1600);
  EXPECT_EQ(line->time_sum2, 1600);
  // Off the line: 10 ft to the side.
  LinePoint *p = (LinePoint *)r->robot_line.items;
  for (int k = 0; k < r->robot_line.count; k++) p[k].x += 10 * (float)rot[0], p[k].z += 10 * (float)rot[8];
  for (int &c : r->robot_counters) c = line->serial;
  pass(r, 3, 2000);
  lines_credit_run(r, 3);   // off the line: charged, every pick forgotten
  for (int k = 0; k < 4; k++) EXPECT_EQ(r->robot_counters[k], 0) << k;
  EXPECT_EQ(line->runs, 1) << "no run for a ride off the line";
  // A charge for section 0 lands on the line picked for it.
  r->robot_counters[0] = line->serial;
  lines_charge_failure(r, 0);
  EXPECT_EQ(line->failures, 1);
  EXPECT_EQ(r->robot_counters[0], 0);
  lines_charge_failure(r, 0);
  EXPECT_EQ(line->failures, 1) << "charged once: the pick is forgotten";
}

// The robot's own path: five points 5 ft apart along its heading, the frame
// halfway from point 1 to point 2, so the progress is 2.5: A is point 1 and
// B point 2. The
// points around them are fast, so reading the wrong pair shows.
TEST_F(Learn, OnTheLineNeedsBothTheDistanceAndTheSpeedOfAOrB) {
  Bike *r = g_riders[1];
  RidingLine *credited = lines_slot(0, 0), *charged = lines_slot(1, 0);
  for (RidingLine *l : {credited, charged}) {
    l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 2);
    l->points[0] = {0, 0, 0, 20, 0};
    l->points[1] = {5, 0, 0, 20, 0};
    l->point_count = 2;
    l->serial = ++g_line_serial;
  }
  float P[3];
  frame_position(r, P);
  const dReal *rot = dBodyGetRotation(r->bodies[FRAME_BODY]);
  const float forward[3] = {-(float)rot[2], -(float)rot[6], -(float)rot[10]};
  const float side[3] = {(float)rot[0], (float)rot[4], (float)rot[8]};
  const float v = 20;   // the frame's speed: 0.9375 v = 18.75
  dBodySetLinearVel(r->bodies[FRAME_BODY], v * forward[0], v * forward[1], v * forward[2]);
  pass(r, 0, 1000);
  pass(r, 1, 1600);
  struct Case {
    const char *name;
    float off_side;   // ft from the frame, square to the path
    float speed_a, speed_b;
    bool on;
  } cases[] = {
      {"on the path at full speed", 0, 20, 20, true},
      {"3.9 ft aside", 3.9f, 20, 20, true},
      {"4.1 ft aside", 4.1f, 20, 20, false},
      {"A at exactly 0.9375 v", 0, 18.75f, 0, true},
      {"B at exactly 0.9375 v", 0, 0, 18.75f, true},
      {"both a little slower", 0, 18.7f, 18.7f, false},
      {"airborne A counts by its size", 0, -19, 0, true},
      {"airborne B counts by its size", 0, 0, -19, true},
      {"airborne but slow", 0, -18.7f, 18.7f, false},
      {"fast but too far aside", 4.1f, 20, 20, false},
      {"near but slow", 3.9f, 10, 10, false},
  };
  for (const Case &c : cases) {
    r->robot_line.count = 0;
    for (int k = 0; k < 5; k++) {
      const float along = 5.0f * (float)(k - 2) + 2.5f;
      const float speed = k == 1 ? c.speed_a : k == 2 ? c.speed_b : 100.0f;
      const LinePoint p = {P[0] + forward[0] * along + side[0] * c.off_side,
                           P[1] + forward[1] * along + side[1] * c.off_side,
                           P[2] + forward[2] * along + side[2] * c.off_side, speed, 0};
      grow_append(&r->robot_line, &p);
    }
    r->robot_cursor = 4;
    ASSERT_EQ((int)robot_line_progress(r), 2) << c.name;
    for (RidingLine *l : {credited, charged}) l->runs = l->failures = l->time_sum2 = 0;
    r->robot_counters[0] = credited->serial;
    r->robot_counters[1] = charged->serial;
    lines_credit_run(r, 1);
    EXPECT_EQ(credited->runs, c.on ? 1 : 0) << c.name;
    EXPECT_EQ(credited->time_sum2, c.on ? 1600 : 0) << c.name;
    EXPECT_EQ(charged->failures, c.on ? 0 : 1) << c.name << ": the section ridden is charged";
    if (!c.on) {
      for (int k = 0; k < 4; k++) EXPECT_EQ(r->robot_counters[k], 0) << c.name << ": pick " << k;
    }
  }
}

}  // namespace
