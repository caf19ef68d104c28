// The rider bookkeeping tick on the test track, the front wheel placed by
// hand (no world step): which passing the scan finds, what it records, the
// finish, and the calls into the line recorder and the robots' results.
#include "race/race_fixture.h"
#include "race/scripted_rider.h"

namespace {

using namespace race_test;

struct Calls {
  int points = 0;
  std::vector<int> learned, credited, charged;
  float progress = 0;
};
Calls *g_calls = nullptr;

struct Gates : RaceTrack {
  Calls calls;
  void SetUp() override {
    RaceTrack::SetUp();
    g_calls = &calls;
    restart({1, 2});
    g_race_hooks.lines_record_point = [](Bike *) { g_calls->points++; };
    g_race_hooks.lines_learn_section = [](Bike *, int g) { g_calls->learned.push_back(g); };
    g_race_hooks.lines_credit_run = [](Bike *, int g) { g_calls->credited.push_back(g); };
    g_race_hooks.lines_charge_failure = [](Bike *, int s) { g_calls->charged.push_back(s); };
    g_race_hooks.robot_line_progress = [](Bike *) { return g_calls->progress; };
  }
  void TearDown() override {
    g_race_final_lap = 1000000;
    g_calls = nullptr;
    RaceTrack::TearDown();
  }
  // Moves the bike so its front wheel is `along` ft past the centre of the
  // gate of passing g, along the gate's direction.
  static void wheel_at(Bike *b, int g, float along) {
    const TimingGate *t = scripted_gate_of(g);
    ASSERT_NE(t, nullptr);
    const float len = std::hypot(t->dir_x, t->dir_z);
    const dReal *p = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
    bike_translate(b, t->x + along * t->dir_x / len - (float)p[0], 0,
                   t->z + along * t->dir_z / len - (float)p[2]);
  }
  // Gate index n with ticks 100, 200, ... except the missed passings.
  static void history(Bike *b, int n, std::vector<int> missed = {}) {
    bike_gate_set_index(b, 0);
    for (int g = 0; g < n; g++) {
      const bool miss = std::find(missed.begin(), missed.end(), g) != missed.end();
      bike_gate_set_tick(b, g, miss ? -1 : 100 * (g + 1));
    }
    b->gate_index = n;
  }
};

TEST_F(Gates, TheScanFindsOnePassingAndRecordsIt) {
  constexpr int none = -99;
  struct Case {
    const char *name;
    bool robot;
    int index;                 // gate index before the call
    std::vector<int> missed;   // passings below the index without a tick
    int wheel;                 // passing whose gate holds the front wheel
    float along;               // ft past its centre (negative: wrong side)
    int passed;                // passing recorded, none = nothing
    int learned, credited;     // switch point handed over, none = no call
    bool emptied;              // line buffers emptied
  };
  // Sequence of the test track: 0 1 2 (3) | 4 5 0 (1) 2 3 ...; passings 3,
  // 9, 15 ... are lap lines, passings 3 and 7 are not switch points.
  const Case cases[] = {
      {"next gate", false, 0, {}, 0, 1, 0, 0, none, false},
      {"next gate, robot", true, 0, {}, 0, 1, 0, none, 0, true},
      {"next gate, not a switch point", false, 3, {}, 3, 1, 3, none, none, false},
      {"the gate after the next (k = 1)", false, 0, {}, 1, 1, 1, none, none, true},
      {"two after the next (k = 2)", false, 0, {}, 2, 1, 2, none, none, true},
      {"back into a skipped gate two behind", false, 4, {2}, 2, 1, 2, none, none, true},
      {"back into a skipped gate three behind", false, 4, {1}, 1, 1, 1, none, none, true},
      {"two behind after a gap three behind", false, 4, {1}, 2, 1, 2, none, none, true},
      {"two behind without a gap", false, 4, {}, 2, 1, none, none, none, false},
      {"the gate just passed", false, 3, {}, 2, 1, none, none, none, false},
      {"the gate just passed, after a gap", false, 4, {1}, 3, 1, none, none, none, false},
      {"wrong side", false, 0, {}, 0, -1, none, none, none, false},
      {"an unpassed lap line blocks the gate after it", false, 3, {}, 4, 1, none, none, none, false},
      {"a lap line ahead of the next blocks", false, 2, {}, 4, 1, none, none, none, false},
  };
  Bike *rider[2] = {g_riders[0], g_riders[1]};
  for (const Case &c : cases) {
    Bike *b = rider[c.robot];
    Bike *other = rider[!c.robot];
    history(other, 0);
    bike_gate_set_index(b, 0);
    history(b, c.index, c.missed);
    b->robot_personality = c.robot;
    for (GrowArray &buf : b->line_buffers) {
      const LinePoint p = {1, 2, 3, 4, 5};
      grow_append(&buf, &p);
    }
    wheel_at(b, c.wheel, c.along);
    calls = Calls{};
    g_tick = 1001;
    std::vector<int> before;
    for (int g = 0; g < c.index + 3; g++) before.push_back(bike_gate_get_tick(b, g));
    lines_record_tick(b);
    if (c.passed == none) {
      EXPECT_EQ(bike_gate_get_index(b), c.index) << c.name;
      for (int g = 0; g < c.index + 3; g++) EXPECT_EQ(bike_gate_get_tick(b, g), before[g]) << c.name << " gate " << g;
    } else {
      EXPECT_EQ(bike_gate_get_index(b), c.passed + 1) << c.name;
      EXPECT_EQ(bike_gate_get_tick(b, c.passed), 1001) << c.name;
      for (int g = 0; g < c.passed; g++) {
        const bool miss = g >= c.index || std::find(c.missed.begin(), c.missed.end(), g) != c.missed.end();
        EXPECT_EQ(bike_gate_get_tick(b, g), miss ? -1 : 100 * (g + 1)) << c.name << " gate " << g;
      }
      EXPECT_EQ(g_standings[0].gates, c.passed + 1) << c.name << ": the standings follow";
    }
    EXPECT_EQ(calls.learned, c.learned == none ? std::vector<int>{} : std::vector<int>{c.learned}) << c.name;
    EXPECT_EQ(calls.credited, c.credited == none ? std::vector<int>{} : std::vector<int>{c.credited}) << c.name;
    EXPECT_EQ(b->line_buffers[0].count == 0 && b->line_buffers[1].count == 0, c.emptied) << c.name;
    EXPECT_TRUE(calls.charged.empty()) << c.name;
    EXPECT_EQ(calls.points, 0) << c.name << ": tick 1001 takes no point";
    for (GrowArray &buf : b->line_buffers) buf.count = 0;
  }
}

TEST_F(Gates, PointsEveryThirtyTwoTicksAndMishaps) {
  struct Case {
    const char *name;
    bool robot;
    int tick;
    int hint;
    int since_gate;            // ticks since the last gate's tick
    int points;
    std::vector<int> charged;  // sections
    int hint_after;
  };
  // With gate index 2 the current section is c(2) = 2, the one before c(1) = 1.
  const Case cases[] = {
      {"a point at a multiple of 32", false, 1024, 0, 500, 1, {}, 0},
      {"no point between", false, 1025, 0, 500, 0, {}, 0},
      {"robots take no points", true, 1024, 0, 500, 0, {}, 0},
      {"a rider's mishap marks the flag only", false, 1001, 1, 10, 0, {}, 2},
      {"a flag already seen", true, 1001, 2, 10, 0, {}, 2},
      {"a robot's mishap long after its gate", true, 1001, 1, 128, 0, {2}, 2},
      {"a robot's mishap within a second of its gate", true, 1001, 1, 127, 0, {2, 1}, 2},
  };
  for (const Case &c : cases) {
    Bike *b = g_riders[c.robot];
    history(b, 2);
    bike_gate_set_tick(b, 1, c.tick - c.since_gate);
    b->robot_personality = c.robot;
    b->gate_hint = c.hint;
    for (int &s : b->robot_counters) s = 7;
    calls = Calls{};
    g_tick = c.tick;
    lines_record_tick(b);
    EXPECT_EQ(calls.points, c.points) << c.name;
    EXPECT_EQ(calls.charged, c.charged) << c.name;
    EXPECT_EQ(b->gate_hint, c.hint_after) << c.name;
    EXPECT_EQ(b->robot_counters[0] == 0, c.hint == 1 && c.robot) << c.name << ": the picks are forgotten";
    EXPECT_EQ(bike_gate_get_index(b), 2) << c.name;
  }
}

TEST_F(Gates, APassingAfterAMishapSpoilsTheSectionAndClearsTheFlag) {
  Bike *b = g_riders[0];
  history(b, 4);   // c(4) = 3: the cancel bit is 3 mod 2
  b->gate_hint = 2;
  b->line_cancel = 0;
  wheel_at(b, 4, 1);
  g_tick = 1001;
  lines_record_tick(b);
  ASSERT_EQ(bike_gate_get_index(b), 5);
  EXPECT_EQ(b->line_cancel, 2);
  EXPECT_EQ(b->gate_hint, 0);
  EXPECT_EQ(calls.learned, std::vector<int>{4}) << "the recorder decides what a spoilt section learns";
}

TEST_F(Gates, LapLinesFinishRidersOnTheFinalLap) {
  struct Case {
    const char *name;
    int final_lap;
    int leader_gates;          // the robot in slot 1, ahead
    int index;                 // the local rider's, before the lap line
    bool finished;
  };
  // Lap lines are passings 3, 9, 15; the final line of lap 2 is passing 9.
  const Case cases[] = {
      {"undecided final lap: nobody finishes by laps", 1000000, 0, 9, false},
      {"the final lap completed", 2, 0, 9, true},
      {"a lap short of the final", 3, 0, 9, false},
      {"the leader has passed the final line", 2, 10, 3, true},
      {"the leader is on the final line itself", 2, 9, 3, false},
      {"final lap 0: any leader's passing ends it", 0, 1, 3, true},
  };
  Bike *b = g_riders[0];
  Bike *leader = g_riders[1];
  for (const Case &c : cases) {
    history(leader, c.leader_gates);
    history(b, c.index);
    b->finished = leader->finished = 0;
    g_results_frozen = 0;
    standings_update();
    g_race_final_lap = c.final_lap;
    wheel_at(b, c.index, 1);
    g_tick = 5000;
    lines_record_tick(b);
    ASSERT_EQ(bike_gate_get_index(b), c.index + 1) << c.name;
    EXPECT_EQ(b->finished != 0, c.finished) << c.name;
    // Once finished nothing more is counted.
    wheel_at(b, c.index + 1, 1);
    lines_record_tick(b);
    EXPECT_EQ(bike_gate_get_index(b), c.index + 1 + !c.finished) << c.name;
  }
}

TEST_F(Gates, AFinishedRobotSlowsAlongTheRestOfItsPath) {
  Bike *b = g_riders[1];
  b->robot_personality = 1;
  history(b, 9);
  for (int i = 0; i < 10; i++) {
    const LinePoint p = {0, 0, 0, 40, 0};
    grow_append(&b->robot_line, &p);
  }
  calls.progress = 4.6f;   // p = 4, n = 10
  g_race_final_lap = 2;
  wheel_at(b, 9, 1);
  lines_record_tick(b);
  ASSERT_TRUE(b->finished);
  const LinePoint *points = (const LinePoint *)b->robot_line.items;
  for (int i = 0; i < 10; i++) {
    const float factor = i < 4 ? 1.0f : 0.75f * (float)(10 - i) / 6.0f + 0.25f;
    EXPECT_FLOAT_EQ(points[i].speed, 40 * factor) << "point " << i;
  }
}

TEST_F(Gates, TrackWithoutGatesDoesNothing) {
  Bike *b = g_riders[0];
  wheel_at(b, 0, 1);
  const int count = g_gate_count;
  g_gate_count = 0;
  g_tick = 1024;
  b->gate_hint = 1;
  lines_record_tick(b);
  g_gate_count = count;
  EXPECT_EQ(bike_gate_get_index(b), 0);
  EXPECT_EQ(b->gate_hint, 1);
  EXPECT_EQ(calls.points, 0);
}

TEST_F(Gates, APassingBeyondTheTickArrayIsRefused) {
  Bike *b = g_riders[0];
  b->gate_index = BIKE_MAX_GATE_INDEX;   // the next passing cannot be held
  const int g = BIKE_MAX_GATE_INDEX;
  wheel_at(b, g, 1);
  g_tick = 1001;
  lines_record_tick(b);
  EXPECT_EQ(bike_gate_get_index(b), BIKE_MAX_GATE_INDEX) << "the index stays";
  EXPECT_EQ(bike_gate_get_tick(b, g), -1);
}

}  // namespace
