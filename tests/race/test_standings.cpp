// Standings on the test track (first lap 4 passings, laps of 6) with gate
// ticks set by hand: the order, the timed race's halfway and final laps,
// the race end with cut penalties, typical stretch times, the off-course
// rule and the hidden-rider rule.
#include "race/race_fixture.h"

namespace {

using namespace race_test;

constexpr int T = 128;   // ticks per second

int g_series_calls = 0;
struct HistoryPair {
  bool present;
  int a, b;
};
HistoryPair g_pairs[MAX_RIDERS];

struct Standings : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    g_series_calls = 0;
    for (HistoryPair &p : g_pairs) p = HistoryPair{false, 0, 0};
  }
  void TearDown() override {
    g_race_final_lap = 1000000;
    g_race_duration_ticks = 0;
    RaceTrack::TearDown();
  }
  // A race of these kinds in slots 0.. with hooks counting the series event
  // and giving each slot the history pair of g_pairs.
  void race(std::vector<int> codes, int duration = 0, int laps = 2) {
    restart(codes, duration, laps);
    g_race_hooks.series_record_event = [] { g_series_calls++; };
    g_race_hooks.history_pair_ticks = [](int slot, int, int *a, int *b) {
      *a = g_pairs[slot].a;
      *b = g_pairs[slot].b;
      return (int)g_pairs[slot].present;
    };
    g_results_frozen = 0;
    g_series_calls = 0;
  }
  // Gate ticks in seconds after the drop (negative: missed); the gate index
  // becomes their count.
  static void passings(Bike *b, std::vector<double> seconds) {
    bike_gate_set_index(b, 0);
    for (size_t g = 0; g < seconds.size(); g++)
      bike_gate_set_tick(b, (int)g, seconds[g] < 0 ? -1 : g_race_start_tick + (int)std::lround(seconds[g] * T));
    b->gate_index = (int)seconds.size();
  }
  // n passings from `from` s every `step` s.
  static std::vector<double> even(int n, double from, double step) {
    std::vector<double> s;
    for (int i = 0; i < n; i++) s.push_back(from + step * i);
    return s;
  }
  static bool results_exist() {
    struct stat st;
    return stat((home() + "/Quorvex/results.txt").c_str(), &st) == 0;
  }
};

TEST_F(Standings, MoreGatesThenTheEarlierTickThenTheLowerSlot) {
  StandingsEntry e[] = {{5, 3, 900}, {2, 3, 900}, {7, 0, 0}, {1, 4, 2000}, {4, 3, 800}, {0, 0, 0}};
  heap_sort(e, 6, (int)sizeof e[0], standings_cmp);
  const int order[] = {1, 4, 2, 5, 0, 7};
  for (int i = 0; i < 6; i++) EXPECT_EQ(e[i].slot, order[i]) << "place " << i;

  race({2, 2, 2});
  passings(g_riders[0], {});
  passings(g_riders[1], {5, 9});
  passings(g_riders[2], {5});
  standings_update();
  ASSERT_EQ(g_standings_count, 3);
  EXPECT_EQ(g_standings[0].slot, 1);
  EXPECT_EQ(g_standings[2].slot, 0) << "no gate: tick 0 and last";
  EXPECT_EQ(g_standings[2].tick, 0);
  EXPECT_EQ(g_standings[0].tick, g_race_start_tick + 9 * T);
}

TEST_F(Standings, TimedRaceDecidesHalfwayAndFinalLaps) {
  // Ten minutes and one lap; lap l ends at passing 3 + 6 (l - 1).
  struct Case {
    const char *name;
    double now;                // s after the drop
    std::vector<double> laps;  // the leader's lap ends, s
    int halfway, final_lap;
  };
  const Case cases[] = {
      {"before half time", 299, {40, 80}, 1000000, 1000000},
      {"half time: the lap after the leader's", 300, {40, 80, 120}, 4, 1000000},
      {"time up, the leader's last lap ended before", 600, {70, 140, 210, 280, 350, 420, 598}, 4, 1000000},
      {"lap 8 ended after the time: one more lap", 670, {70, 140, 210, 280, 350, 420, 598, 670}, 4, 9},
  };
  race({2}, 600 * T, 1);
  Bike *b = g_riders[0];
  for (const Case &c : cases) {
    std::vector<double> s;
    for (size_t l = 0; l < c.laps.size(); l++) {
      const double begin = l == 0 ? 0 : c.laps[l - 1];
      const int n = l == 0 ? 4 : 6;
      for (int k = 1; k <= n; k++) s.push_back(begin + (c.laps[l] - begin) * k / n);
    }
    passings(b, s);
    g_tick = g_race_start_tick + (int)(c.now * T);
    standings_update();
    EXPECT_EQ(g_race_halfway_lap, c.halfway) << c.name;
    EXPECT_EQ(g_race_final_lap, c.final_lap) << c.name;
    EXPECT_FALSE(g_results_frozen) << c.name << ": a robot still rides";
  }
}

TEST_F(Standings, AnEmptyRaceFreezesWithoutAFile) {
  std::remove((home() + "/Quorvex/results.txt").c_str());
  race({});
  for (int s = 0; s < MAX_RIDERS; s++) race_free_slot(s);   // the lone rider an empty lineup still gets
  ASSERT_EQ(occupied(), 0);
  EXPECT_EQ(g_results_frozen, 0);
  standings_update();
  EXPECT_EQ(g_results_frozen, 1);
  EXPECT_EQ(g_standings_count, 0);
  EXPECT_EQ(g_series_calls, 1);
  EXPECT_FALSE(results_exist());
  standings_update();
  EXPECT_EQ(g_series_calls, 1) << "frozen: nothing more";
}

TEST_F(Standings, WhoHoldsTheRaceOpen) {
  struct Case {
    const char *name;
    int kind;
    bool finished;
    bool online, spectating;
    HistoryPair pair;          // ticks relative to now
    int state_age;             // ticks since its last network state
    bool open;
  };
  const Case cases[] = {
      {"a robot riding", RIDER_ROBOT, false, false, false, {}, 0, true},
      {"a finished robot", RIDER_ROBOT, true, false, false, {}, 0, false},
      {"the local rider", RIDER_LOCAL, false, false, false, {}, 0, true},
      {"a replay without history", RIDER_REPLAYED, false, false, false, {}, 0, false},
      {"a replay reaching now", RIDER_REPLAYED, false, false, false, {true, -20, 5}, 0, true},
      {"a replay that ended 10 s ago", RIDER_REPLAYED, false, false, false, {true, -1300, -10 * T}, 0, true},
      {"a replay that ended longer ago", RIDER_REPLAYED, false, false, false, {true, -1300, -10 * T - 1}, 0, false},
      {"online: the local rider racing", RIDER_LOCAL, false, true, false, {}, 0, true},
      {"online: a spectator's own rider", RIDER_LOCAL, false, true, true, {}, 0, false},
      {"online: a fresh remote", RIDER_REPLAYED, false, true, false, {}, 127, true},
      {"online: a remote silent for 1 s", RIDER_REPLAYED, false, true, false, {}, 128, false},
  };
  for (const Case &c : cases) {
    race({c.kind == RIDER_LOCAL ? 1 : 2});
    g_rider_kind[0] = c.kind;
    g_riders[0]->finished = c.finished;
    g_tick = g_race_start_tick + 5000;
    g_pairs[0] = HistoryPair{c.pair.present, g_tick + c.pair.a, g_tick + c.pair.b};
    if (c.online) {
      g_net_socket = 3;
      g_net_start_gate = c.spectating ? MAX_RIDERS : 0;
      g_net_local_slot = c.kind == RIDER_LOCAL ? 0 : 1;
      g_slot_last_state_tick[0] = (unsigned)(g_tick - c.state_age);
    }
    standings_update();
    EXPECT_EQ(g_results_frozen == 0, c.open) << c.name;
    g_net_socket = -1;
    g_net_start_gate = MAX_RIDERS;
    g_net_local_slot = MAX_RIDERS;
    g_slot_last_state_tick[0] = 0;
    g_rider_kind[0] = RIDER_REPLAYED;
  }
}

TEST_F(Standings, CutPenaltyAddsTimeOrTakesWholeLaps) {
  // Slot 1 rides every gate: 0 to 3 in 50 s. Slot 0 skips passings 1 and 2
  // and is at 3 in 20 s: it owes 50 + 1 - 20 = 31 s. A best lap of 25 s
  // takes one lap off and leaves 6 s; with laps of 40 s the 31 s stay.
  struct Case {
    const char *name;
    double lap2, lap3;         // slot 0's lap times, s
    int gates;                 // its final gates
    double extra;              // s added to its last passing
  };
  const Case cases[] = {
      {"a 25 s best lap: one lap off, 6 s", 25, 30, 10, 6},
      {"laps of 40 s: 31 s", 40, 40, 16, 31},
      {"a 30 s best lap: one lap off, 1 s", 35, 30, 10, 1},
  };
  for (const Case &c : cases) {
    race({2, 2}, 0, 3);
    std::vector<double> ref = {10, 25, 40, 60};
    for (double t : even(12, 65, 5)) ref.push_back(t);
    passings(g_riders[1], ref);
    std::vector<double> cut = {10, -1, -1, 30};
    for (int k = 1; k <= 6; k++) cut.push_back(30 + c.lap2 * k / 6);
    for (int k = 1; k <= 6; k++) cut.push_back(30 + c.lap2 + c.lap3 * k / 6);
    passings(g_riders[0], cut);
    g_riders[0]->finished = g_riders[1]->finished = 1;
    g_tick = g_race_start_tick + 200 * T;
    standings_update();
    ASSERT_EQ(g_results_frozen, 1) << c.name;
    const StandingsEntry *e = g_final_standings[0].slot == 0 ? &g_final_standings[0] : &g_final_standings[1];
    ASSERT_EQ(e->slot, 0) << c.name;
    EXPECT_EQ(e->gates, c.gates) << c.name;
    const int last = g_race_start_tick + (int)std::lround((30 + c.lap2 + c.lap3) * T);
    EXPECT_EQ(e->tick, last + (int)std::lround(c.extra * T)) << c.name;
    const StandingsEntry *r = e == &g_final_standings[0] ? &g_final_standings[1] : &g_final_standings[0];
    EXPECT_EQ(r->gates, 16) << c.name << ": no penalty without a missed gate";
    EXPECT_EQ(r->tick, g_race_start_tick + 120 * T) << c.name;
    EXPECT_EQ(g_series_calls, 1) << c.name;
  }
}

TEST_F(Standings, TypicalStretchTimes) {
  race({2, 2, 2});
  // Slot 0: 5 s a gate, first lap to passing 3 at 20 s, then laps of 30 s.
  passings(g_riders[0], even(16, 5, 5));
  // Slot 1: 10 s a gate with passing 7 missed.
  std::vector<double> s1 = even(16, 10, 10);
  s1[7] = -1;
  passings(g_riders[1], s1);
  // Slot 2: has not reached gate 3.
  passings(g_riders[2], {8, 16});
  standings_update();
  struct Case {
    const char *name;
    int a, b;
    int ticks;
  };
  const Case cases[] = {
      {"first lap, everybody with both ticks", 0, 1, (5 + 10 + 8) * T / 3},
      {"from before the first gate", -1, 1, g_race_start_tick + (10 + 20 + 16) * T / 3},
      {"only riders past the stretch", 1, 3, (10 + 20) * T / 2},
      {"the lap cycle: a rider's laps averaged", 4, 6, (10 + 20) * T / 2},
      {"a missed gate inside the stretch drops that lap", 6, 8, (10 + 20) * T / 2},
      {"the stretch in a later lap maps onto the cycle", 12, 14, (10 + 20) * T / 2},
      {"nobody has it", 14, 40, 7680},
  };
  for (const Case &c : cases) EXPECT_EQ(standings_typical_lap_ticks(c.a, c.b), c.ticks) << c.name;

  const int first = g_firstlap_len, normal = g_normallap_len;
  g_firstlap_len = g_normallap_len = 0;
  EXPECT_EQ(standings_typical_lap_ticks(4, 6), 7680) << "no gates";
  EXPECT_EQ(standings_laps(10), 0) << "no gates";
  g_firstlap_len = first;
  g_normallap_len = normal;
}

TEST_F(Standings, OffCourseAgainstTheBestPlacedReference) {
  // The reference took 10 s from gate 2 to gate 3: allowed 10 x 1.5 + 10 =
  // 25 s from the subject's gate 2 (at 100 s) to its gate 3.
  struct Case {
    const char *name;
    std::vector<double> reference, subject;
    double now;
    int gate;
    bool off;
  };
  const std::vector<double> ref = {10, 20, 30, 40, 50};
  const Case cases[] = {
      {"still within the allowed time", ref, {60, 80, 100}, 124.99, 3, false},
      {"the allowed time is up", ref, {60, 80, 100}, 125, 3, true},
      {"its own next passing counts, not now", ref, {60, 80, 100, 110}, 500, 3, false},
      {"a late passing counts", ref, {60, 80, 100, 126}, 500, 3, true},
      {"back to the drop when no earlier gate was passed", ref, {-1, -1, -1}, 25, 3, true},
      {"no reference past the gate", {10, 20, 30}, {60, 80, 100}, 500, 3, false},
      {"the reference missed a gate of the pair", {10, 20, -1, 40, 50}, {60, 80, 100}, 500, 3, false},
      // The look-back reaches three gates: g - 3 counts, g - 4 does not.
      {"only gate g - 3 passed: timed from it", ref, {-1, 60, -1, -1}, 84.99, 4, false},
      {"only gate g - 3 passed: the allowed time is up", ref, {-1, 60, -1, -1}, 85, 4, true},
      {"only gate g - 4 passed: timed from the drop", ref, {20, -1, -1, -1}, 30, 4, true},
      {"gate 0 is in the look-back of gate 1", ref, {60}, 84.99, 1, false},
  };
  race({2, 2});
  for (const Case &c : cases) {
    passings(g_riders[0], c.reference);
    passings(g_riders[1], c.subject);
    g_tick = g_race_start_tick + (int)std::lround(c.now * T);
    standings_update();
    EXPECT_EQ(race_rider_off_course(g_riders[1], c.gate) != 0, c.off) << c.name;
  }
  passings(g_riders[0], ref);
  passings(g_riders[1], {60, 80, 100});
  standings_update();
  g_tick = g_race_start_tick + 500 * T;
  EXPECT_TRUE(race_rider_out_of_race(g_riders[1])) << "off course at its next gate";
  // 40 s from gate 0 to gate 1, on time since: out while gate 1 is one of
  // the last four, back in once it is not.
  passings(g_riders[1], {60, 100, 105, 110});
  standings_update();
  g_tick = g_race_start_tick + 112 * T;
  EXPECT_TRUE(race_rider_out_of_race(g_riders[1])) << "off course at gate n - 3";
  passings(g_riders[1], {60, 100, 105, 110, 115});
  standings_update();
  g_tick = g_race_start_tick + 117 * T;
  EXPECT_FALSE(race_rider_out_of_race(g_riders[1])) << "gate n - 4 is not looked at";
  passings(g_riders[1], {});
  EXPECT_TRUE(race_rider_out_of_race(g_riders[1])) << "no gate passed";
  EXPECT_FALSE(race_rider_out_of_race(g_riders[0]));
  g_riders[0]->finished = 1;
  EXPECT_TRUE(race_rider_out_of_race(g_riders[0])) << "finished";
}

TEST_F(Standings, HiddenRiders) {
  struct Case {
    const char *name;
    int slot;                  // the rider asked about; slot 0 is the local rider
    int kind;
    bool online, spectating;
    int viewed;
    HistoryPair pair;          // relative to now
    int state_age;
    bool ranked_late;          // two riders ranked and 10 s since the drop
    bool local_out, rider_out;
    bool hidden;
  };
  const HistoryPair now = {true, -4, 4};
  const Case cases[] = {
      {"1. no bike", 5, RIDER_ROBOT, false, false, 0, now, 0, false, false, false, true},
      {"2. spectating: another local-kind rider", 1, RIDER_LOCAL, true, true, 0, now, 0, false, false, false, true},
      {"2. spectating: the viewed one", 1, RIDER_LOCAL, true, true, 1, now, 0, false, false, false, false},
      {"3. a robot", 1, RIDER_ROBOT, true, false, 0, {}, 500, true, false, true, false},
      {"3. the local rider", 0, RIDER_LOCAL, false, false, 0, {}, 0, false, false, false, false},
      {"4. empty history", 1, RIDER_REPLAYED, false, false, 0, {}, 0, false, false, false, true},
      {"4. states start over a second ahead", 1, RIDER_REPLAYED, false, false, 0, {true, 129, 140}, 0, false, false, false, true},
      {"4. states start a second ahead", 1, RIDER_REPLAYED, false, false, 0, {true, 128, 140}, 0, false, false, false, false},
      {"4. states ended over a second ago", 1, RIDER_REPLAYED, false, false, 0, {true, -200, -129}, 0, false, false, false, true},
      {"5. offline within the states", 1, RIDER_REPLAYED, false, false, 0, now, 0, true, false, true, false},
      {"6. a remote silent for a second", 1, RIDER_REPLAYED, true, false, 0, now, 128, false, false, false, true},
      {"6. a fresh remote", 1, RIDER_REPLAYED, true, false, 0, now, 127, false, false, false, false},
      {"7. a remote out of the race", 1, RIDER_REPLAYED, true, false, 0, now, 0, true, false, true, true},
      {"7. ... while the local rider is out too", 1, RIDER_REPLAYED, true, false, 0, now, 0, true, true, true, false},
      {"7. a remote in the race", 1, RIDER_REPLAYED, true, false, 0, now, 0, true, false, false, false},
      {"7. out of the race before the bias", 1, RIDER_REPLAYED, true, false, 0, now, 0, false, false, true, false},
  };
  for (const Case &c : cases) {
    race({1, 2});
    g_rider_kind[1] = c.slot == 1 ? c.kind : RIDER_ROBOT;
    if (c.slot == 0) g_rider_kind[0] = c.kind;
    // In the race: gates 0..2 passed promptly; out: finished.
    passings(g_riders[0], {5, 10, 15});
    passings(g_riders[1], {5, 10, 15});
    g_riders[0]->finished = c.local_out;
    g_riders[1]->finished = c.rider_out;
    g_tick = g_race_start_tick + (c.ranked_late ? 10 * T : 10 * T - 1);
    standings_update();
    g_pairs[c.slot] = HistoryPair{c.pair.present, g_tick + c.pair.a, g_tick + c.pair.b};
    g_viewed_slot = c.viewed;
    if (c.online) {
      g_net_socket = 3;
      g_net_start_gate = c.spectating ? MAX_RIDERS : 0;
      g_net_local_slot = 0;
      g_slot_last_state_tick[1] = (unsigned)(g_tick - c.state_age);
    }
    EXPECT_EQ(race_rider_hidden(c.slot) != 0, c.hidden) << c.name;
    g_net_socket = -1;
    g_net_start_gate = MAX_RIDERS;
    g_net_local_slot = MAX_RIDERS;
    g_slot_last_state_tick[1] = 0;
    g_viewed_slot = 0;
    g_pairs[c.slot] = HistoryPair{};
  }
  EXPECT_TRUE(race_rider_hidden(-1));
  EXPECT_TRUE(race_rider_hidden(MAX_RIDERS));
}

}  // namespace
