// Race restart's lineup: the codes and the viewed slot, the roster shuffle
// and its preferences, model aliases and roster graphics, the gate drop,
// placement on the starting positions, the raise out of a hill and the
// fallback row of a track without starting positions.
#include "race/race_fixture.h"

#include "core/digest.h"

namespace {

using namespace race_test;

struct Lineup : RaceTrack {};

std::string number_of(int s) { return g_riders[s] ? bike_get_number(g_riders[s]) : ""; }
std::string model_of(int s) { return g_riders[s] ? bike_get_model_name(g_riders[s]) : ""; }

TEST_F(Lineup, CodesFillSlotsAndPickTheViewedRider) {
  struct Case {
    const char *name;
    std::vector<int> codes;
    int viewed_before;
    std::vector<int> kinds;   // per slot from 0: -1 empty
    int viewed;
  };
  // Code 0 leaves a slot empty, 1 puts the local rider there and 2 a robot; a second 1 is dropped.
  // A lineup of nothing but zeros still gets a robot in slot 0.
  const Case cases[] = {
      {"zeros without a demo: a robot rides slot 0", {}, 0, {RIDER_ROBOT, -1}, 0},
      {"zeros, viewed slot empty: the leader is viewed", {}, 5, {RIDER_ROBOT, -1}, 0},
      {"two humans: only the first", {0, 1, 0, 1}, 0, {-1, RIDER_LOCAL, -1, -1, -1}, 1},
      {"robots then a human", {2, 2, 1}, 0, {RIDER_ROBOT, RIDER_ROBOT, RIDER_LOCAL, -1}, 2},
      {"first nonzero viewed", {0, 0, 2, 2}, 0, {-1, -1, RIDER_ROBOT, RIDER_ROBOT, -1}, 2},
      {"a code that is no lineup code stays empty", {7, 2}, 0, {-1, RIDER_ROBOT, -1}, 1},
  };
  for (const Case &c : cases) {
    g_viewed_slot = c.viewed_before;
    restart(c.codes);
    for (size_t s = 0; s < c.kinds.size(); s++) {
      if (c.kinds[s] < 0) {
        EXPECT_EQ(g_riders[s], nullptr) << c.name << ", slot " << s;
        // RIDER_REPLAYED is also the kind of an empty slot, so the kind alone does not tell that a
        // rider is there.
        EXPECT_EQ(g_rider_kind[s], RIDER_REPLAYED) << c.name << ", slot " << s;
      } else {
        EXPECT_NE(g_riders[s], nullptr) << c.name << ", slot " << s;
        EXPECT_EQ(g_rider_kind[s], c.kinds[s]) << c.name << ", slot " << s;
      }
    }
    EXPECT_EQ(g_viewed_slot, c.viewed) << c.name;
  }
  restart({2, 1});
  EXPECT_STREQ(g_slot_rider_info[0].name, "Roborider");
  EXPECT_STREQ(g_slot_rider_info[1].name, name.text);
  EXPECT_EQ(number_of(1), number.text);
}

// Codes 3 and 4 take the class while one is left, then the next shuffled.
TEST_F(Lineup, ClassCodesPreferTheirClassWhileOneIsLeft) {
  struct Case {
    int code, slots;
    const char *want, *after;
  };
  // The slots are one more than the class has robots: 20 of the 125s fill slots 0 to 19 and slot
  // 20 must fall over to a 250; likewise 60 of the 250s and then a 125.
  const Case cases[] = {{LINEUP_ROBOT_125, 21, "125", "250"}, {LINEUP_ROBOT_250, 61, "250", "125"}};
  for (const Case &c : cases) {
    restart(std::vector<int>((size_t)c.slots, c.code));
    for (int s = 0; s + 1 < c.slots; s++)
      EXPECT_NE(model_of(s).find(c.want), std::string::npos) << "code " << c.code << " slot " << s << ": " << model_of(s);
    EXPECT_NE(model_of(c.slots - 1).find(c.after), std::string::npos)
        << "code " << c.code << ": no class left, the next shuffled: " << model_of(c.slots - 1);
  }
}

TEST_F(Lineup, NumberedRobotsAndTheShuffledFallback) {
  // The tick at the restart seeds the shuffle, and restart sets g_tick back to 0, so it has to be
  // set again before each restart that is to be compared.
  g_tick = 4321;
  restart({2, 2, 2});
  const std::string plain[3] = {number_of(0), number_of(1), number_of(2)};
  g_tick = 4321;
  // Codes from 1000 up ask for the robot whose number is the code less 1000.
  restart({1042, 1042, 1019});
  EXPECT_EQ(number_of(0), "42");
  // Taken already, or not on the roster: what plain codes get there.
  g_tick = 4321;
  // With 42 gone to slot 0, this run shows whom plain codes draw next; a request that cannot be
  // met must get the same robots.
  restart({1042, 2, 2});
  const std::string after42[2] = {number_of(1), number_of(2)};
  g_tick = 4321;
  restart({1042, 1042, 1019});
  EXPECT_EQ(number_of(1), after42[0]);
  EXPECT_EQ(number_of(2), after42[1]);
  EXPECT_NE(number_of(1), "42");
  // The same tick lines up the same robots; another tick others.
  g_tick = 4321;
  restart({2, 2, 2});
  for (int s = 0; s < 3; s++) EXPECT_EQ(number_of(s), plain[s]) << "slot " << s;
  g_tick = 4322;
  restart({2, 2, 2});
  EXPECT_FALSE(number_of(0) == plain[0] && number_of(1) == plain[1] && number_of(2) == plain[2]);
}

TEST_F(Lineup, GateDropsThirteenToFifteenSecondsAfterTheReset) {
  for (int tick : {0, 1, 999, 123456}) {
    g_tick = tick;
    restart({2});
    // Seeding with the same tick replays restart's random draws: 79 go to the shuffle and the next
    // one decides the gate drop.
    mt_seed((uint32_t)tick);
    for (int i = 0; i < 79; i++) mt_next();   // the roster shuffle
    // Keeps 31 bits and divides by 2^31, so u is at least 0 and below 1. The drop then lies
    // between 13 * 128 = 1664 and 1919, with u = 0.5 giving 1792.
    const double u = (double)(mt_next() & 0x7fffffffu) / 2147483648.0;
    EXPECT_EQ(g_race_start_tick, (int)(128.0 * (13.0 + 2.0 * u))) << "tick " << tick;
    EXPECT_GE(g_race_start_tick, 1664) << "tick " << tick;
    EXPECT_LE(g_race_start_tick, 1919) << "tick " << tick;
    EXPECT_EQ(g_tick, 0);
    EXPECT_EQ(g_race_ready_tick, 640);
  }
  struct Laps { int duration, laps, final_lap, halfway; };
  // Half of an odd count rounds up: 5 laps give 3. With a duration both fields hold 1000000, not
  // decided yet, whatever the lap count.
  for (const Laps &c : {Laps{0, 10, 10, 5}, Laps{0, 5, 5, 3}, Laps{7680, 5, 1000000, 1000000}}) {
    restart({2}, c.duration, c.laps);
    EXPECT_EQ(g_race_final_lap, c.final_lap) << c.duration << " ticks, " << c.laps << " laps";
    EXPECT_EQ(g_race_halfway_lap, c.halfway) << c.duration << " ticks, " << c.laps << " laps";
  }
}

TEST_F(Lineup, AliasesAndRosterGraphicsReachTheBike) {
  EXPECT_STREQ(race_model_alias("crf250"), "crf250(2008)");
  EXPECT_STREQ(race_model_alias("yz250f"), "yz250f(2008)");
  EXPECT_STREQ(race_model_alias("yz250f(2017)"), "yz250f(2017)");
  EXPECT_STREQ(race_model_alias("crf250 "), "crf250 ") << "exact matches only";
  EXPECT_STREQ(race_model_alias(nullptr), "");
  // Number 23 brings graphics of its own; number 24, lined up one slot later, must not inherit its
  // bike texture.
  restart({1040, 1023, 1024});
  EXPECT_EQ(model_of(0), "crf250(2008)");
  EXPECT_EQ(model_of(1), "kx125");
  EXPECT_STREQ(bike_get_bike_texture_name(g_riders[1]), "@kx125-alt1.png");
  EXPECT_STREQ(g_slot_rider_info[1].wheels, "@wheels-alt1.png");
  EXPECT_STREQ(bike_get_helmet_texture_name(g_riders[1]), "@rider_head.png") << "no helmet: the stock one";
  EXPECT_STRNE(bike_get_bike_texture_name(g_riders[2]), "@kx125-alt1.png");
}

TEST_F(Lineup, RowsStandTenFeetBehindEachOther) {
  restart(std::vector<int>(13, LINEUP_ROBOT));
  ASSERT_EQ(g_start_count, 6);
  struct Case { int slot, position; float back; };
  // 13 riders share 6 positions: the position is slot % 6, the row slot / 6, and the distance back
  // 0.625 ft plus 10 ft per row. Slot 12 is in row 2 at position 0, so 20.625.
  for (const Case &c : {Case{0, 0, 0.625f}, Case{6, 0, 10.625f}, Case{3, 3, 0.625f}, Case{12, 0, 20.625f}}) {
    const float a = g_start_angles[c.position];
    float rest[3], at[3];
    turned_frame(a, rest);
    frame_position(g_riders[c.slot], at);
    // The frame's offset for a bike turned to the same angle is taken off, which leaves the
    // placement point. Backwards is (sin a, cos a), so at angle 0 it is +z.
    EXPECT_NEAR(at[0] - rest[0], g_start_positions[c.position][0] + c.back * std::sin(a), 1e-3) << "slot " << c.slot;
    EXPECT_NEAR(at[2] - rest[2], g_start_positions[c.position][2] + c.back * std::cos(a), 1e-3) << "slot " << c.slot;
  }
}

TEST_F(Lineup, ABikeInAHillRisesInQuarterFeet) {
  restart({2});
  Bike *b = g_riders[0];
  // Facing -z with the rear wheel over the terrace's 3 ft step.
  const float x = 100, z = 383;
  race_place_bike(b, x, z, 0);
  // Vertices are 2 ft apart: x 100 is column 50, and z 383 lies between rows 191 and 192, of which
  // the lower index is used.
  const float vertex = g_terrain->heights[50 + 191 * g_terrain->side];
  float rest[3], at[3];
  turned_frame(0, rest);
  frame_position(b, at);
  const float raised = at[1] - rest[1] - vertex;
  EXPECT_GE(raised, 2.5f);
  EXPECT_NEAR(raised / 0.25f, std::round(raised / 0.25f), 1e-3) << raised;
  EXPECT_EQ(bike_collide_ground(b), 0);
  // Clear where it was placed and touching one step down shows that the raise went no higher than
  // it had to.
  bike_translate(b, 0, -0.25f, 0);
  EXPECT_NE(bike_collide_ground(b), 0) << "one step lower still touches";
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

// Broken heights under the spawn point never hold the restart: the raise
// stops by the highest ground and 8 ft.
TEST_F(Lineup, TheRaiseStopsOverBrokenHeights) {
  restart({2});
  Bike *b = g_riders[0];
  const int side = g_terrain->side;
  struct Case { const char *name; float height, max_height; };
  const Case cases[] = {{"NaN ground", NAN, g_terrain->max_height},
                        {"infinite ground", INFINITY, g_terrain->max_height},
                        {"ground above the recorded highest", 500.0f, g_terrain->max_height},
                        {"NaN highest", 0.0f, NAN}};
  const float saved_max = g_terrain->max_height;
  for (const Case &c : cases) {
    std::vector<float> saved;
    for (int j = 40; j < 60; j++)
      for (int i = 40; i < 60; i++) {
        saved.push_back(g_terrain->heights[i + j * side]);
        if (i != 50 || j != 50) g_terrain->heights[i + j * side] = c.height;   // the spawn vertex stays
      }
    g_terrain->max_height = c.max_height;
    race_place_bike(b, 100, 100, 0);   // returns: that is the test
    const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
    // A NaN bound would fail EXPECT_LE, so with a broken maximum the return from race_place_bike
    // is the whole test.
    if (std::isfinite(c.max_height)) {
      EXPECT_LE(p[1], c.max_height + 8.0 + 4.0) << c.name << ": raised no further than the bound";
    }
    size_t k = 0;
    for (int j = 40; j < 60; j++)
      for (int i = 40; i < 60; i++) g_terrain->heights[i + j * side] = saved[k++];
    // Heights and maximum are both put back before the next case, which places its bike on the
    // same terrain.
    g_terrain->max_height = saved_max;
    SUCCEED() << c.name;
  }
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

TEST_F(Lineup, NoStartingPositionsGiveARowAcrossTheMiddle) {
  track_name() = "nostart";
  restart({2, 2, 2});
  ASSERT_EQ(g_start_count, 0);
  const float e = g_terrain->extent;
  float rest[3];
  turned_frame(0, rest);
  for (int s = 0; s < 3; s++) {
    ASSERT_TRUE(g_riders[s]) << "slot " << s;
    float at[3];
    frame_position(g_riders[s], at);
    // Slot 0 stands in the middle of the terrain and each further one 5 ft along x, so slot 2 is
    // at e / 2 + 10 with z unchanged.
    EXPECT_NEAR(at[0] - rest[0], e / 2 + 5.0f * (float)s, 1e-3) << "slot " << s;
    EXPECT_NEAR(at[2] - rest[2], e / 2, 1e-3) << "slot " << s;
  }
}

}  // namespace
