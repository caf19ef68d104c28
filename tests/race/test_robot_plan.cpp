// Line planning on hand-made databases: the circle centre, the transition
// limits, the per-skill costs, the chain against a brute-force optimum,
// ties toward the lowest line, and no closed lap.
#include <cmath>
#include <functional>

#include "race/lines_db_fixture.h"

namespace {

using namespace lines_test;

struct Plan : LinesDb {};

TEST_F(Plan, BisectorPointIsTheCircleCentreOrFarAwayWhenCollinear) {
  const float p0[3] = {10, 3, 0}, p1[3] = {0, 0, 10}, p2[3] = {-10, 0, 0};
  float c[3];
  robot_bisector_point(c, p0, p1, p2);
  EXPECT_NEAR(c[0], 0, 1e-4);
  EXPECT_NEAR(c[2], 0, 1e-4);
  EXPECT_EQ(c[1], 3.0f) << "y of the first point";
  const float q0[3] = {0, 0, 0}, q1[3] = {5, 0, 0}, q2[3] = {10, 0, 0};
  robot_bisector_point(c, q0, q1, q2);
  EXPECT_NEAR(c[0], 2.5f, 1e-3);
  EXPECT_NEAR(std::fabs(c[2]), 5.0e6f, 1e3) << "1000000 x |a| off the line";
}

// Line i ends on a circle of radius 50 round the origin; j starts where the
// case puts it.
TEST_F(Plan, TransitionLimits) {
  auto arc = [](float r, float a0, int n, float speed) {
    std::vector<LinePoint> p;
    for (int k = 0; k < n; k++) {
      const float a = a0 + 0.1f * (float)k;
      p.push_back({r * std::cos(a), 0, r * std::sin(a), speed, 0});
    }
    return p;
  };
  struct Case {
    const char *name;
    float r0, r1, speed_i, speed_j;
    bool allowed;
  } cases[] = {
      {"on the circle", 50, 50, 20, 20, true},
      {"2.4 ft outside", 52.4f, 52.4f, 20, 20, true},
      {"2.6 ft outside", 52.6f, 52.6f, 20, 20, false},
      {"2.4 ft inside", 47.6f, 47.6f, 20, 20, true},
      {"running across by 1.9 ft", 50, 51.9f, 20, 20, true},
      {"running across by 2.1 ft", 50, 52.1f, 20, 20, false},
      {"braking by 15 ft/s", 50, 50, 35, 20, true},
      {"braking by 16 ft/s", 50, 50, 36, 20, false},
  };
  for (const Case &c : cases) {
    RidingLine *i = fill(0, 0, arc(50, 0, 3, c.speed_i));
    std::vector<LinePoint> jp = {{c.r0 * std::cos(0.3f), 0, c.r0 * std::sin(0.3f), c.speed_j, 0},
                                 {c.r1 * std::cos(0.4f), 0, c.r1 * std::sin(0.4f), c.speed_j, 0}};
    RidingLine *j = fill(1, 0, jp);
    EXPECT_EQ(robot_plan_transition(i, j), c.allowed) << c.name;
  }
  RidingLine *two = fill(0, 1, straight(0, 0, 2));
  RidingLine *one = fill(1, 1, straight(10, 0, 1));
  RidingLine *three = fill(0, 2, straight(0, 0, 3));
  EXPECT_FALSE(robot_plan_transition(two, lines_slot(1, 0))) << "i needs 3 points";
  EXPECT_FALSE(robot_plan_transition(three, one)) << "j needs 2 points";
  RidingLine *ahead = fill(1, 2, straight(15, 0, 2));
  EXPECT_TRUE(robot_plan_transition(three, ahead)) << "collinear: the straight continuation";
}

TEST_F(Plan, CostsPerSkill) {
  struct Case {
    const char *name;
    int runs, failures, sum, level, cost;
  } cases[] = {
      {"novice untested", 4, 0, 400, 0, 1000000},
      {"novice", 5, 0, 500, 0, 100},
      {"novice failures", 5, 5, 500, 0, 100 + 320},
      {"amateur failures x 8/7", 5, 5, 500, 1, 100 + 365},
      {"expert one run", 1, 0, 100, 2, 100},
      {"expert failures x 4", 5, 1, 500, 2, 100 + 426},
      {"tester unridden: bit length 0", 0, 0, 0, 3, 0},
      {"tester r+4f = 1", 1, 0, 0, 3, 5000},
      {"tester r+4f = 3", 3, 0, 0, 3, 6000},
      {"tester r+4f = 4", 0, 1, 0, 3, 7000},
      {"tester r+4f = 7", 3, 1, 0, 3, 7000},
      {"tester r+4f = 8", 4, 1, 0, 3, 8000},
      {"tester mostly failing", 1, 5, 0, 3, 100000},
  };
  for (const Case &c : cases) {
    RidingLine l{};
    l.runs = c.runs;
    l.failures = c.failures;
    l.time_sum = c.sum;
    EXPECT_EQ(robot_plan_cost(&l, c.level), c.cost) << c.name;
  }
}

// Sections whose lines all hand over to each other (straight lines along x
// placed end to end), with costs set by runs and time sums.
struct PlanChain : LinesDb {
  void line(int d, int i, int cost) {
    RidingLine *l = fill(d, i, straight(100.0f * (float)d, 0, 20));
    l->runs = 5;
    l->time_sum = 5 * cost;
  }
};

TEST_F(PlanChain, ThreeSectionsAgainstBruteForce) {
  make(1, 2);
  const int costs[3][3] = {{300, 200, 400}, {150, 250, 100}, {500, 50, 60}};
  for (int d = 0; d < 3; d++)
    for (int i = 0; i < 3; i++) line(d, i, costs[d][i]);
  // Line 2 of section 2 cannot hand over to line 0 of section 1 (far off).
  lines_slot(1, 0)->points[0].z = 40;
  lines_slot(1, 0)->points[1].z = 40;
  int best = PLAN_NONE, bf = -1;
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      if (a == 0) continue;   // nothing reaches line 0 of section 1
      const int c = costs[1][a] + costs[2][b];
      if (c < best) best = c, bf = a;
    }
  robot_plan_all();
  const int *row = g_plan;
  EXPECT_EQ(row[1], lines_slot(1, bf)->serial) << "cheapest lap starts with line " << bf;
  EXPECT_EQ(row[2], lines_slot(2, 1)->serial);
  EXPECT_EQ(row[0], lines_slot(0, 1)->serial) << "the cheapest first lap that hands over";
  for (int level = 1; level < 3; level++)
    for (int d = 0; d < 3; d++) EXPECT_EQ(g_plan[level * 3 + d], row[d]) << level << " " << d;
}

TEST_F(PlanChain, TiesGoToTheLowestLineAndNoClosedLapGivesZeros) {
  make(1, 2);
  for (int d = 0; d < 3; d++)
    for (int i = 0; i < 3; i++) line(d, i, 100);
  robot_plan_all();
  for (int d = 0; d < 3; d++) EXPECT_EQ(g_plan[d], lines_slot(d, 0)->serial) << d;
  // Section 1's lines now start far off: nothing enters them.
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 20; k++) lines_slot(1, i)->points[k].z = 300;
  robot_plan_all();
  for (int d = 0; d < 9; d++) EXPECT_EQ(g_plan[d], 0) << d;
  // Untested lines chain but are not planned.
  lines_clear_all();
  for (int d = 0; d < 3; d++) fill(d, 0, straight(100.0f * (float)d, 0, 20));
  robot_plan_all();
  for (int d = 0; d < 3; d++) EXPECT_EQ(g_plan[d], 0) << d;
}

}  // namespace
