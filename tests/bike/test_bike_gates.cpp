// Gate and lap bookkeeping on a track whose first lap has 5 entries and
// whose normal lap has 4, with some entries that do not count.
#include <climits>

#include "bike_fixture.h"

namespace {

// First lap: gates 0..4, the second and fifth not counted; normal lap:
// gates 5..8, the second not counted.
int g_lists[] = {0, 100001, 2, 3, 100004, 5, 100006, 7, 8};

// Each test gets the same track through globals, so a test may change them freely: SetUp writes
// them all again and TearDown puts back an empty track.
struct GateTest : bike_test::BikeTest {
  void SetUp() override {
    BikeTest::SetUp();
    g_gate_count = 9;
    g_lap_gates = g_lists;
    g_firstlap_len = 5;
    g_normallap_len = 4;
    g_firstlap_counted = 3;
    g_normallap_counted = 3;
    // Not zero, so that a first lap timed from tick 0 instead of the start would give a wrong
    // result in LapTimes.
    g_race_start_tick = 40;
    // Stands for a race whose last lap is not decided yet; no bike can finish while it holds.
    g_race_final_lap = 1000000;
    g_standings_count = 0;
    for (Bike *&r : g_riders) r = nullptr;
  }
  void TearDown() override {
    g_gate_count = 0;
    g_lap_gates = nullptr;
    g_firstlap_len = g_normallap_len = g_firstlap_counted = g_normallap_counted = 0;
    g_race_start_tick = 0;
    g_race_final_lap = 1000000;
    g_standings_count = 0;
    // The slots only borrow the bikes, so they are emptied before the base class tears down.
    for (Bike *&r : g_riders) r = nullptr;
    BikeTest::TearDown();
  }
  // A bike that passed `passed` gates, passing i at tick base + 100 i.
  Bike *passed(int count, int base = 100) {
    Bike *b = make();
    for (int i = 0; i < count; i++) bike_gate_set_tick(b, i, base + 100 * i);
    // The index is the number of gates passed, one more than the last passing recorded. Setting it
    // to count therefore cuts none of the ticks just written.
    bike_gate_set_index(b, count);
    return b;
  }
  void set_leader(Bike *leader, int slot) {
    g_riders[slot] = leader;
    // The standings hold a copy of the gate count, so moving the leader afterwards does not change
    // what the finish rule reads here.
    g_standings[0] = {slot, leader->gate_index, 0};
    g_standings_count = 1;
  }
};

}  // namespace

TEST_F(GateTest, LapsAndGateInLap) {
  struct Case {
    int index, lap, in_lap;
  };
  // The passing that ends a lap also opens the next one: index 5 has passed 0 to 4 and is already
  // at 1 in lap 1. From there (index - 5) % 4 + 1 gives the place, so 8 is 4 and 9 is 1 again, in
  // lap 2.
  const Case cases[] = {{0, 0, 0}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {12, 2, 4}, {13, 3, 1}};
  for (const Case &c : cases) {
    Bike *b = passed(c.index);
    EXPECT_EQ(bike_gate_get_index(b), c.index);
    EXPECT_EQ(bike_lap_get(b), c.lap) << "index " << c.index;
    EXPECT_EQ(bike_lap_gate_in_lap(b), c.in_lap) << "index " << c.index;
  }
}

TEST_F(GateTest, LapTimes) {
  // Passings 0..12 at ticks 100..1300; the start at 40.
  Bike *b = passed(13);
  struct Case {
    int lap;
    float seconds;
  };
  const Case cases[] = {
      {1, (500 - 40) / 128.0f},   // start to passing 4
      {2, (900 - 500) / 128.0f},  // passings 4 to 8
      {3, (1300 - 900) / 128.0f},
      {4, 0},                     // not done
      {0, 0},
      {-1, (1300 - 900) / 128.0f},   // the latest complete lap
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(bike_lap_time(b, c.lap), c.seconds) << "lap " << c.lap;
  // Passing 8 both ends lap 2 and starts lap 3, so one missing tick leaves both without a time.
  bike_gate_set_tick(b, 8, -1);   // a passing the server never reported
  EXPECT_EQ(bike_lap_time(b, 2), 0);
  EXPECT_EQ(bike_lap_time(b, 3), 0);
  // Three passings fall short of the five that complete lap 1, so there is no latest lap to
  // report.
  Bike *first = passed(3);
  EXPECT_EQ(bike_lap_time(first, -1), 0);
}

TEST_F(GateTest, TicksGrowAndCut) {
  Bike *b = make();
  // Writing past the end grows the list to 21 and fills the skipped places with -1, the same value
  // that reading beyond the end gives.
  bike_gate_set_tick(b, 20, 777);
  ASSERT_EQ(b->gate_ticks.count, 21);
  for (int i = 0; i < 20; i++) EXPECT_EQ(bike_gate_get_tick(b, i), -1) << i;
  EXPECT_EQ(bike_gate_get_tick(b, 20), 777);
  EXPECT_EQ(bike_gate_get_tick(b, 21), -1);

  Bike *c = passed(7);
  c->finished = 1;
  c->gate_hint = 1;
  // Going back from 7 to 3 drops ticks 3 to 6 and keeps 100, 200 and 300. The finish is withdrawn
  // too, since it may rest on a passing that was cut.
  bike_gate_set_index(c, 3);
  EXPECT_EQ(c->gate_ticks.count, 3);
  EXPECT_EQ(bike_gate_get_tick(c, 2), 300);
  EXPECT_EQ(bike_gate_get_tick(c, 3), -1);
  EXPECT_EQ(c->finished, 0);
  EXPECT_EQ(c->gate_hint, 0);
  // Going forward keeps the finish and the recorded ticks.
  c->finished = 1;
  c->gate_hint = 2;
  bike_gate_set_index(c, 10);
  EXPECT_EQ(c->finished, 1);
  EXPECT_EQ(c->gate_hint, 0);
  EXPECT_EQ(c->gate_ticks.count, 3);
}

TEST_F(GateTest, IndexesFromOutside) {
  Bike *b = passed(6);
  struct Case {
    const char *what;
    int index;
    int stored;
  };
  const Case cases[] = {
      {"negative acts as 0", -5, 0},
      {"most negative", INT_MIN, 0},
      {"at the cap", BIKE_MAX_GATE_INDEX, BIKE_MAX_GATE_INDEX},
      {"above the cap refused", BIKE_MAX_GATE_INDEX + 1, BIKE_MAX_GATE_INDEX},
      {"huge refused", INT_MAX, BIKE_MAX_GATE_INDEX},
      {"back to 4", 4, 4},
  };
  for (const Case &c : cases) {
    // One bike goes through all rows, so their order matters: a refused index leaves the cap
    // stored by the row before it.
    bike_gate_set_index(b, c.index);
    EXPECT_EQ(bike_gate_get_index(b), c.stored) << c.what;
  }
  Bike *t = make();
  bike_gate_set_tick(t, -1, 5);
  bike_gate_set_tick(t, INT_MIN, 5);
  // A negative tick position is ignored, whereas a negative index is taken as 0.
  EXPECT_EQ(t->gate_ticks.count, 0);
  bike_gate_set_tick(t, INT_MAX, 5);
  bike_gate_set_tick(t, BIKE_MAX_GATE_INDEX + 1, 5);
  EXPECT_EQ(t->gate_ticks.count, 0);
  // The cap itself is a valid position, so the list may hold one entry more than its value.
  bike_gate_set_tick(t, BIKE_MAX_GATE_INDEX, 9);
  EXPECT_EQ(t->gate_ticks.count, BIKE_MAX_GATE_INDEX + 1);
  EXPECT_EQ(bike_gate_get_tick(t, BIKE_MAX_GATE_INDEX), 9);
  EXPECT_EQ(bike_gate_get_tick(t, -1), -1);
  EXPECT_EQ(bike_gate_get_tick(t, INT_MIN), -1);
  EXPECT_EQ(bike_gate_get_tick(t, INT_MAX), -1);
}

TEST_F(GateTest, RealCount) {
  struct Case {
    int k, counted;
  };
  // After the first 5 passings, with 3 counted, each full lap of 4 adds 3: 13 is 5 + 2 * 4, giving
  // 3 + 6 = 9. INT_MAX - 5 leaves a remainder of 2, entries 5 and 100006, of which only the first
  // counts, hence the + 1.
  const Case cases[] = {
      {-3, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4},
      {7, 4},  {8, 5}, {9, 6}, {13, 9}, {14, 10}, {INT_MAX, 3 + (int)((INT_MAX - 5LL) / 4) * 3 + 1},
  };
  for (const Case &c : cases) EXPECT_EQ(bike_gate_real_count(c.k), c.counted) << "k " << c.k;
}

TEST_F(GateTest, TrackWithoutGates) {
  // The passings are recorded while the track still exists, so the zeros below come from the
  // missing lists and not from an empty history.
  Bike *b = passed(9);
  g_gate_count = 0;
  g_lap_gates = nullptr;
  g_firstlap_len = g_normallap_len = g_firstlap_counted = g_normallap_counted = 0;
  EXPECT_EQ(bike_lap_get(b), 0);
  EXPECT_EQ(bike_lap_gate_in_lap(b), 0);
  EXPECT_EQ(bike_lap_time(b, 1), 0);
  EXPECT_EQ(bike_lap_time(b, -1), 0);
  for (int k : {0, 1, 5, 100}) EXPECT_EQ(bike_gate_real_count(k), 0) << k;
  set_leader(b, 2);
  g_race_final_lap = 1;
  EXPECT_EQ(bike_check_finished(b), 0);
}

TEST_F(GateTest, Finish) {
  // Final lap 2 ends at passing 5 + 4 - 1 = 8; the leader passed it at 900.
  Bike *leader = passed(9);
  struct Case {
    const char *what;
    int gate_index;
    int last_lap_end;    // the passing the rule looks at
    int tick;            // its tick, -1 = missing
    int finished;
  };
  // A bike is judged by the last lap end it passed, or by passing 0 while still in its first lap.
  // It has finished if that tick is at or after the leader's 900; an equal tick counts.
  const Case cases[] = {
      {"first lap, passed gate 0 after the leader's finish", 3, 0, 950, 1},
      {"first lap, gate 0 before the leader's finish", 3, 0, 899, 0},
      {"on the final lap's end at the same tick", 9, 8, 900, 1},
      {"crossed lap 1's end after the finish", 7, 4, 1000, 1},
      {"crossed lap 1's end before the finish", 7, 4, 800, 0},
      {"no tick recorded", 7, 4, -1, 0},
  };
  set_leader(leader, 3);
  g_race_final_lap = 2;
  for (const Case &c : cases) {
    Bike *b = make();
    bike_gate_set_tick(b, c.last_lap_end, c.tick);
    bike_gate_set_index(b, c.gate_index);
    EXPECT_EQ(bike_check_finished(b), c.finished) << c.what;
    EXPECT_EQ(b->finished, c.finished) << c.what;
  }

  struct Standing {
    const char *what;
    int count, slot, gates, final_lap;
    int finished;
  };
  // The bike's own tick of 1000 would satisfy the rule in every row, so only the leader's side
  // decides. Passing 8 needs a gate count of 9, and the count is read from the standings: 8 fails
  // although the leader's bike is at 9.
  const Standing standings[] = {
      {"leader ahead of the final passing", 1, 3, 9, 2, 1},
      {"no standings entry", 0, 3, 9, 2, 0},
      {"slot 160 means none", 1, MAX_RIDERS, 9, 2, 0},
      {"negative slot", 1, -1, 9, 2, 0},
      {"slot without a bike", 1, 4, 9, 2, 0},
      {"leader not past the final passing", 1, 3, 8, 2, 0},
      {"race undecided", 1, 3, 9, 1000000, 0},
      {"final lap 0: passing 0", 1, 3, 9, 0, 1},
  };
  for (const Standing &s : standings) {
    Bike *b = passed(3, 1000);   // gate 0 at tick 1000
    g_standings_count = s.count;
    g_standings[0] = {s.slot, s.gates, 0};
    g_race_final_lap = s.final_lap;
    EXPECT_EQ(bike_check_finished(b), s.finished) << s.what;
  }
  // Once finished it stays finished.
  Bike *done = passed(3, 1000);
  g_standings_count = 1;
  g_standings[0] = {3, 9, 0};
  g_race_final_lap = 2;
  ASSERT_EQ(bike_check_finished(done), 1);
  // Without standings a fresh bike gets 0, as in the table, so the 1 here can only come from the
  // stored flag.
  g_standings_count = 0;
  EXPECT_EQ(bike_check_finished(done), 1);
}
