// The race step on the test track: start-gate bars, who collides with whom
// offline and online, the erosion hold, the online false start, the
// speed order of the contact list and the suspension graph.
#include "race/race_fixture.h"

#include "core/mem.h"

namespace {

using namespace race_test;

struct Step : RaceTrack {
  // Runs race steps until g_tick reaches tick.
  static void run_to(int tick) {
    while (g_tick < tick) race_step();
  }
  // A second bike on top of slot 0's, so every pair test touches.
  static Bike *add_on_top(int slot, int kind) {
    Bike *b = bike_create("yz250f(2017)", slot, "9", nullptr, nullptr, nullptr, nullptr);
    g_riders[slot] = b;
    g_rider_kind[slot] = kind;
    float at[3];
    frame_position(g_riders[0], at);
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, g_start_angles[0]);
    float rest[3];
    frame_position(b, rest);
    bike_translate(b, at[0] - rest[0], at[1] - rest[1], at[2] - rest[2]);
    if (kind == RIDER_REPLAYED) bike_disable(b);
    return b;
  }
  static TrackObject *gate_object(int i) { return (TrackObject *)grow_at(&g_objects, g_start_objects[i]); }
};

TEST_F(Step, BarsDropThirtyTwoTicksAfterTheGateAndHaltWhenTouched) {
  struct Case { const char *name; bool spectator; int delay; };
  for (const Case &c : {Case{"racing", false, 0}, Case{"spectating", true, 127}}) {
    restart({2});
    ASSERT_GT(g_start_count, 0);
    if (c.spectator) {
      g_net_socket = 3;
      g_net_start_gate = MAX_RIDERS;
    }
    const int s = g_race_start_tick + c.delay;
    for (int i = 0; i < g_start_count; i++) g_start_gate_lift[i] = 0.5f;   // the reset raises them
    run_to(s + 1);
    for (int i = 0; i < g_start_count; i++) EXPECT_EQ(g_start_gate_lift[i], 1.0f) << c.name << ", bar " << i;
    run_to(s + 32);
    EXPECT_GT(g_start_gate_lift[0], 0.0f) << c.name;
    run_to(s + 33);
    EXPECT_EQ(g_start_gate_lift[0], 0.0f) << c.name << ": down 32 ticks after the drop";
    g_net_socket = -1;
    g_net_start_gate = MAX_RIDERS;
  }
  // A touch stops the bar for its tick; it falls again from rest after.
  restart({2});
  const int s = g_race_start_tick;
  run_to(s + 5);
  const float lift = g_start_gate_lift[1], speed = g_start_gate_lift_speed[1];
  EXPECT_GT(speed, 0.0f);
  gate_object(1)->hit_tick = g_tick;
  race_step();
  EXPECT_EQ(g_start_gate_lift[1], lift);
  EXPECT_EQ(g_start_gate_lift_speed[1], 0.0f);
  race_step();
  EXPECT_FLOAT_EQ(g_start_gate_lift_speed[1], 0.25f);
  EXPECT_FLOAT_EQ(g_start_gate_lift[1], lift - 0.25f / 128);
}

TEST_F(Step, WhoCollidesOfflineAndOnline) {
  struct Case {
    const char *name;
    bool online;
    int kind;
    int age;            // ticks since the remote's newest state
    bool finished, gateless, off_course, ranked, local_out;
    bool collides;
  };
  const Case cases[] = {
      {"offline robot", false, RIDER_ROBOT, 0, false, false, false, false, false, true},
      {"offline replayed rider", false, RIDER_REPLAYED, 0, false, false, false, false, false, false},
      {"online fresh remote", true, RIDER_REPLAYED, 0, false, false, false, true, false, true},
      {"online remote 127 ticks old", true, RIDER_REPLAYED, 127, false, false, false, true, false, true},
      {"online stale remote (1 s)", true, RIDER_REPLAYED, 128, false, false, false, true, false, false},
      {"online finished remote", true, RIDER_REPLAYED, 0, true, false, false, true, false, false},
      {"online gateless remote", true, RIDER_REPLAYED, 0, false, true, false, true, false, false},
      {"online remote off course", true, RIDER_REPLAYED, 0, false, false, true, true, false, false},
      {"online finished remote, nobody ranked", true, RIDER_REPLAYED, 0, true, false, false, false, false, true},
      {"online finished remote, local finished too", true, RIDER_REPLAYED, 0, true, false, false, true, true, true},
  };
  for (const Case &c : cases) {
    restart({1});
    Bike *local = g_riders[0];
    Bike *other = add_on_top(1, c.kind);
    g_tick = g_race_start_tick + 2000;   // past the 10 s of start-gate tests and the bias
    bike_gate_set_index(local, c.local_out ? 0 : 3);
    bike_gate_set_index(other, c.gateless ? 0 : 3);
    other->finished = c.finished;
    // Gates 0..2 ten ticks apart; the off-course remote took 14.7 s from
    // gate 1 to gate 2 where the leader took 10 ticks (10 s bias, x1.5).
    const int s0 = g_race_start_tick;
    for (int g = 0; g < 3; g++) {
      bike_gate_set_tick(local, g, s0 + 10 * (g + 1));
      bike_gate_set_tick(other, g, g == 2 && c.off_course ? s0 + 1900 : s0 + 10 * (g + 1));
    }
    g_standings_count = c.ranked ? 2 : 1;
    g_standings[0] = StandingsEntry{0, 3, 0};
    g_standings[1] = StandingsEntry{1, 3, 0};
    if (c.online) {
      g_net_socket = 3;
      g_net_local_slot = 0;
      g_net_start_gate = 0;
      g_slot_last_state_tick[1] = (unsigned)(g_tick - c.age);
    }
    const int tick = g_tick;
    race_step();
    const bool hit = c.online ? other->live_level > BIKE_FROZEN_LEVEL : other->pair_tick == tick;
    EXPECT_EQ(hit, c.collides) << c.name;
    if (!c.online && c.kind == RIDER_REPLAYED) {
      EXPECT_EQ(other->live_level, 0.0f) << c.name;
    }
    g_net_socket = -1;
    g_net_local_slot = MAX_RIDERS;
    g_net_start_gate = MAX_RIDERS;
    g_slot_last_state_tick[1] = 0;
  }
}

TEST_F(Step, ReplayedRidersHitOnlyTheStartGatesInTheFirstTenSeconds) {
  restart({2});
  Bike *ghost = bike_create("yz250f(2017)", 1, "9", nullptr, nullptr, nullptr, nullptr);
  g_riders[1] = ghost;
  g_rider_kind[1] = RIDER_REPLAYED;
  TrackObject *o = gate_object(2);
  for (int late : {0, 1}) {
    g_tick = g_race_start_tick + 10 * 128 + late;
    bike_reset(ghost);
    bike_rotate(ghost, 0, 1, 0, g_start_angles[2]);
    // Sunk 1 ft so the skid plate reaches the lane bar lying on the ground.
    bike_translate(ghost, o->x, o->y - 1.0f, o->z);
    bike_disable(ghost);
    o->hit_tick = -5;
    const int tick = g_tick;
    race_step();
    EXPECT_EQ(o->hit_tick == tick, late == 0) << (late ? "after 10 s" : "at 10 s");
  }
}

TEST_F(Step, ErosionHoldsStampsNearTheHighestLocalRider) {
  restart({1, 2, 2, 2, 2, 2});
  g_rider_kind[5] = RIDER_LOCAL;
  g_erode_strength = 1024;
  float near0[3], near5[3];
  frame_position(g_riders[0], near0);
  frame_position(g_riders[5], near5);
  ASSERT_GT(std::hypot(near0[0] - near5[0], near0[2] - near5[2]), 19.0f);
  erode_queue_reset();
  const ErodeEntry queued[2] = {{near0[0], near0[2] + 1, 0.5f, 0}, {near5[0], near5[2] + 1, 0.5f, 0}};
  for (const ErodeEntry &e : queued) g_erode_queue[(g_erode_read + g_erode_count++) % ERODE_QUEUE_SIZE] = e;
  race_step();
  ASSERT_EQ(g_erode_count, 1) << "the stamp near slot 5 waits";
  EXPECT_EQ(g_erode_queue[g_erode_read].x, near5[0]);
  // Without a local rider nothing is held back.
  g_rider_kind[0] = g_rider_kind[5] = RIDER_ROBOT;
  race_step();
  EXPECT_EQ(g_erode_count, 0);
}

int console_count(const char *text) {
  int n = 0;
  for (const auto &line : g_console_lines) n += std::strstr(line, text) != nullptr;
  return n;
}

TEST_F(Step, OnlineFalseStartHoldsTheRiderFifteenSecondsAfterTheDrop) {
  for (auto &line : g_console_lines) line[0] = 0;
  restart({1});
  Bike *b = g_riders[0];
  g_net_socket = 3;
  g_net_local_slot = 0;
  g_net_start_gate = 0;
  const int s = g_race_start_tick;
  run_to(100);
  EXPECT_EQ(g_false_start_ticks, 0) << "standing still";
  EXPECT_EQ(b->dab, 1.0f) << "feet down before the drop";
  bike_translate(b, 3.05f, 0, 0);
  const int moved = g_tick;
  race_step();
  EXPECT_EQ(g_false_start_ticks, 1920 + s - moved);
  b->throttle = 1;
  run_to(s + 1920);
  EXPECT_EQ(g_false_start_ticks, 1);
  EXPECT_EQ(b->front_brake, 1.0f);
  EXPECT_EQ(b->throttle, 0.0f);
  EXPECT_EQ(b->clutch, 0.0f);
  race_step();   // tick s + 1920: the last held one
  EXPECT_EQ(g_false_start_ticks, 0);
  EXPECT_EQ(console_count("15 second false start penalty"), 1);
}

TEST_F(Step, ContactListIsSortedFastestFirstWithNaNAsStill) {
  restart({2, 2, 2, 2});
  const double speeds[4] = {3, NAN, 12, 0.5};
  Bike *list[4];
  for (int i = 0; i < 4; i++) {
    list[i] = g_riders[i];
    dBodySetLinearVel(list[i]->bodies[FRAME_BODY], 0, 0, speeds[i]);
  }
  heap_sort(list, 4, (int)sizeof(Bike *), race_cmp_rider_speed);
  const Bike *want[4] = {g_riders[2], g_riders[0], g_riders[3], g_riders[1]};
  for (int i = 0; i < 4; i++) EXPECT_EQ(list[i], want[i]) << "place " << i;
}

// The speeds taken once into records sort the riders into the very order
// of the comparator on the bikes, ties (NaN among them, as 0) included.
TEST_F(Step, SpeedsTakenOnceSortInTheSameOrder) {
  restart({2, 2, 2, 2, 2, 2, 2, 2});
  const double speeds[8] = {3, NAN, 12, 0.5, 3, 0, 12, -0.0};
  Bike *list[8];
  RiderSpeed taken[8];
  for (int i = 0; i < 8; i++) {
    list[i] = g_riders[i];
    dBodySetLinearVel(list[i]->bodies[FRAME_BODY], 0, speeds[i], 0);
    taken[i] = race_rider_speed(list[i]);
  }
  heap_sort(list, 8, (int)sizeof(Bike *), race_cmp_rider_speed);
  heap_sort(taken, 8, (int)sizeof(RiderSpeed), race_cmp_rider_speed_taken);
  for (int i = 0; i < 8; i++) EXPECT_EQ(taken[i].bike, list[i]) << "place " << i;
  EXPECT_EQ(taken[0].speed, 12.0);
  EXPECT_EQ(taken[7].speed, 0.0);
}

// The suspension graph of the viewed rider: turning it on clears the four
// rate and factor traces (the two position traces are kept) and writes from
// index 0; the index then wraps from 1023 to 0 without a second clearing.
TEST_F(Step, SuspensionGraphClearsOnceSamplesTheViewedRiderAndWraps) {
  restart({2});
  Bike *b = g_riders[0];
  ASSERT_TRUE(b);
  g_viewed_slot = 0;
  constexpr float kOld = 7.0f;   // written before: neither a sample nor a cleared value
  auto fill_old = [] {
    for (auto &series : g_suspension_graph_data)
      for (float &v : series) v = kOld;
  };
  // Each of the six series at index i holds what the bike gives now.
  auto sampled_at = [b](int i) {
    float want[6];
    bike_sample_fork(b, &want[0], &want[1], &want[2]);
    bike_sample_shock(b, &want[3], &want[4], &want[5]);
    bool same = true;
    for (int k = 0; k < 6; k++) same = same && g_suspension_graph_data[k][i] == want[k];
    return same;
  };
  auto untouched_from = [](int from, int to, std::initializer_list<int> series) {
    for (int k : series)
      for (int i = from; i < to; i++)
        if (g_suspension_graph_data[k][i] != kOld) return false;
    return true;
  };
  auto cleared_from = [](int from) {
    for (int k : {1, 2, 4, 5})
      for (int i = from; i < SUSPENSION_GRAPH_SIZE; i++)
        if (g_suspension_graph_data[k][i] != 0.0f) return false;
    return true;
  };

  fill_old();
  g_suspension_graph = 0;
  g_suspension_graph_pos = SUSPENSION_GRAPH_SIZE;
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, SUSPENSION_GRAPH_SIZE) << "off: nothing happens";
  EXPECT_TRUE(untouched_from(0, SUSPENSION_GRAPH_SIZE, {0, 1, 2, 3, 4, 5}));

  g_suspension_graph = 1;
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, 1);
  EXPECT_TRUE(sampled_at(0));
  EXPECT_TRUE(cleared_from(1)) << "rates and factors cleared before the first sample";
  EXPECT_TRUE(untouched_from(1, SUSPENSION_GRAPH_SIZE, {0, 3})) << "positions kept";
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, 2);
  EXPECT_TRUE(sampled_at(1));

  fill_old();
  g_suspension_graph_pos = SUSPENSION_GRAPH_SIZE - 1;
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, 0) << "wrapped";
  EXPECT_TRUE(sampled_at(SUSPENSION_GRAPH_SIZE - 1));
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, 1);
  EXPECT_TRUE(sampled_at(0));
  EXPECT_TRUE(untouched_from(1, SUSPENSION_GRAPH_SIZE - 1, {0, 1, 2, 3, 4, 5})) << "no clearing at the wrap";

  // Nobody in the viewed slot: cleared, but nothing sampled or advanced.
  fill_old();
  g_viewed_slot = 5;
  g_suspension_graph_pos = SUSPENSION_GRAPH_SIZE;
  race_step();
  EXPECT_EQ(g_suspension_graph_pos, 0);
  EXPECT_TRUE(cleared_from(0));
  EXPECT_TRUE(untouched_from(0, SUSPENSION_GRAPH_SIZE, {0, 3}));

  g_suspension_graph = 0;
  g_suspension_graph_pos = SUSPENSION_GRAPH_SIZE;
  g_viewed_slot = 0;
}

}  // namespace
