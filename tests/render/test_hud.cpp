// HUD computations without a window: the standings gap and best lap, clock
// and race-length texts, console ring lines, needle and gear cell, start
// title fade, graph values, the map heading and the lapping band.
#include <cmath>
#include <cstring>
#include <string>

#include "render/hud_fixture.h"

namespace hud_test {
namespace {

// The gap is positive for the leader and negative for the rider behind. When gate counts differ,
// both are timed at the last gate they share: with 5 gates against 3 that is gate 2, so 300 - 420
// gives -120 and the leader's own tick 500 is ignored.
TEST_F(HudTest, StandingsGapByCase)
{
  Bike *a = bike(0, "1"), *b = bike(1, "2");
  // Gate 2 (the first of lap 2) at 300 for a, 420 for b.
  pass(a, {100, 200, 300, 400, 500});
  pass(b, {110, 230, 420});
  struct Case {
    const char *name;
    std::vector<StandingsEntry> rows;
    int p, gap;
  };
  // A missing time gives 0, not a wild gap: the row claims nine gates for slot 1, which passed
  // three, so it has no tick at the leader's fifth.
  const Case cases[] = {
      {"lone rider", {{0, 5, 500}}, 0, 0},
      {"leader's lead, same gates", {{0, 3, 300}, {1, 3, 420}}, 0, 120},
      {"second behind, same gates", {{0, 3, 300}, {1, 3, 420}}, 1, -120},
      {"tie", {{0, 3, 300}, {1, 3, 300}}, 1, 0},
      {"different gates: the common gate 2", {{0, 5, 500}, {1, 3, 420}}, 1, -120},
      {"leader different gates", {{0, 5, 500}, {1, 3, 420}}, 0, 120},
      {"tick 0 not recorded", {{0, 3, 0}, {1, 3, 420}}, 1, 0},
      {"gate tick -1", {{0, 5, 500}, {1, 9, 900}}, 0, 0},
      {"slot out of range", {{0, 3, 300}, {200, 3, 420}}, 1, 0},
      {"empty slot", {{0, 3, 300}, {7, 3, 420}}, 1, 0},
      {"row past the count", {{0, 3, 300}, {1, 3, 420}}, 2, 0},
  };
  for (const Case &c : cases) {
    rows(c.rows);
    EXPECT_EQ(hud_standings_gap(g_standings, c.p), c.gap) << c.name;
  }
}

TEST_F(HudTest, BestLapByCase)
{
  struct Case {
    const char *name;
    std::vector<int> laps;   // lap lengths in ticks
    int best;
  };
  // 0 stands for no best lap. The first lap is left out even when it is the shortest, so 50, 300,
  // 400 gives lap 2.
  const Case cases[] = {
      {"no lap", {}, 0},
      {"one lap", {300}, 0},
      {"two laps", {300, 500}, 2},
      {"fastest third", {100, 300, 200, 250}, 3},
      {"lap 1 never counts", {50, 300, 400}, 2},
      {"tie keeps the earlier", {100, 200, 200}, 2},
      {"later faster", {100, 200, 200, 150}, 4},
  };
  for (const Case &c : cases) {
    Bike *b = bike(0);
    pass(b, lap_ticks(c.laps));
    ASSERT_EQ(bike_lap_get(b), (int)c.laps.size()) << c.name;
    EXPECT_EQ(hud_best_lap(b), c.best) << c.name;
    // A fresh fixture keeps one case's gates out of the next, and ending on SetUp leaves it ready
    // for the TearDown that gtest runs itself.
    TearDown();
    SetUp();
  }
  EXPECT_EQ(hud_best_lap(nullptr), 0);
}

TEST_F(HudTest, LapsOfGateCounts)
{
  // The counts fit a first lap of two gates and later laps of three: 5 is 2 + 3, and 4 is one gate
  // short of lap 2.
  const int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {8, 3}};
  for (const auto &c : cases)
    EXPECT_EQ(hud_laps_of_gates(c[0]), c[1]) << c[0] << " gates";
  g_normallap_len = 0;   // a lap list without a normal lap never divides by it
  EXPECT_EQ(hud_laps_of_gates(7), 1);
  g_firstlap_len = 0;
  EXPECT_EQ(hud_laps_of_gates(7), 0);
}

TEST(HudText, ClockSplit)
{
  struct Case {
    double s;
    int m, sec, ms;
  };
  // Fractions are cut, not rounded: 59.999 s must not turn into a full minute. Minutes run on past
  // 59, and negative or NaN times read as zero.
  const Case cases[] = {
      {0, 0, 0, 0},           {59.999, 0, 59, 999},    {61.0546875, 1, 1, 54},
      {3600, 60, 0, 0},       {-1, 0, 0, 0},           {NAN, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int m, s, ms;
    hud_clock_split(c.s, &m, &s, &ms);
    EXPECT_EQ(m, c.m) << c.s;
    EXPECT_EQ(s, c.sec) << c.s;
    EXPECT_EQ(ms, c.ms) << c.s;
  }
}

TEST(HudText, RaceLength)
{
  struct Case {
    int duration, extra;
    const char *text;
  };
  // At 128 ticks a second, 599 s is 9.98 minutes yet reads 10, so minutes are not truncated. A
  // negative duration counts as none.
  const Case cases[] = {
      {0, 3, "3 laps"},
      {10 * 60 * 128, 2, "10 minutes + 2 laps"},
      {599 * 128, 0, "10 minutes"},
      {-5, 1000, "1000 laps"},
  };
  const int saved_d = g_race_duration_ticks, saved_e = g_race_extra_laps;
  for (const Case &c : cases) {
    g_race_duration_ticks = c.duration;
    g_race_extra_laps = c.extra;
    char out[64];
    hud_format_race_length(out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.duration << " ticks, " << c.extra << " laps";
  }
  g_race_duration_ticks = saved_d;
  g_race_extra_laps = saved_e;
}

TEST(HudText, ConsoleLinesWrapTheRing)
{
  // next 2, five shown: the oldest first.
  const int expect[] = {997, 998, 999, 0, 1};
  // l counts back from the next write index, so l = 5 gives 2 - 5 = -3, which wraps to 997 in a
  // ring of 1000.
  for (int l = 5, k = 0; l >= 1; l--, k++)
    EXPECT_EQ(hud_console_line(2, l), expect[k]) << "l " << l;
  EXPECT_EQ(hud_console_line(0, 1000), 0);
}

TEST(HudGauges, NeedleAndGearCell)
{
  const float needle[][2] = {{0, -135}, {8000, 0}, {12000, 67.5f}, {16000, 135}};
  for (const auto &n : needle)
    EXPECT_NEAR(hud_needle_degrees(n[0]), n[1], 1e-3) << n[0] << " rpm";
  struct Cell {
    int gear;
    float u, v;
  };
  // Gears fill a three by three grid: 5 is column 5 % 3 = 2 and row 5 / 3 = 1. Gears outside 0 to
  // 8 fall back to the first cell.
  const Cell cells[] = {{0, 0, 0}, {4, 1 / 3.f, 1 / 3.f}, {5, 2 / 3.f, 1 / 3.f},
                        {8, 2 / 3.f, 2 / 3.f}, {9, 0, 0}, {-1, 0, 0}};
  for (const Cell &c : cells) {
    float u, v;
    hud_shifter_cell(c.gear, &u, &v);
    EXPECT_NEAR(u, c.u, 1e-6) << "gear " << c.gear;
    EXPECT_NEAR(v, c.v, 1e-6) << "gear " << c.gear;
  }
}

TEST(HudGauges, TitleFadeAndGraphValues)
{
  // Full strength lasts until tick 256, then falls evenly over 128 ticks: 1 - (320 - 256) / 128 =
  // 0.5, reaching 0 at 384.
  const float alpha[][2] = {{0, 1}, {256, 1}, {320, 0.5f}, {383, 1 / 128.f}, {384, 0}, {100000, 0}};
  for (const auto &a : alpha)
    EXPECT_NEAR(hud_title_alpha((int)a[0]), a[1], 1e-6) << "tick " << a[0];
  // Each result is the product clamped to -1..1, so 0.75 x 2 gives 1. A NaN product lands on -1.
  const float values[][3] = {{0.5f, 1, 0.5f}, {0.75f, 2, 1}, {2, -1, -1}, {1, -0.25f, -0.25f}};
  for (const auto &v : values)
    EXPECT_FLOAT_EQ(hud_graph_value(v[0], v[1]), v[2]) << v[0] << " x " << v[1];
  EXPECT_FLOAT_EQ(hud_graph_value(NAN, 1), -1);
  EXPECT_FLOAT_EQ(hud_graph_value(INFINITY, 0), -1);   // 0 x inf is not a number
}

TEST(HudGauges, MapHeading)
{
  // A 30 degree yaw about y: ODE's third column is (sin, 0, cos).
  const float a = 30 * 3.14159265f / 180;
  // The height part, 0.3 here, must not affect the heading, which uses x and z. A bike standing on
  // end has neither, so there is no direction to return.
  const float c[3] = {std::sin(a), 0.3f, std::cos(a)};
  float h[2];
  ASSERT_TRUE(hud_map_heading(c, h));
  EXPECT_NEAR(h[0], 0.5f, 1e-5);
  EXPECT_NEAR(h[1], 0.8660254f, 1e-5);
  const float on_end[3] = {0, 1, 0}, broken[3] = {NAN, 0, 1};
  EXPECT_FALSE(hud_map_heading(on_end, h));
  EXPECT_FALSE(hud_map_heading(broken, h));
}

TEST_F(HudTest, LeanAngleAgainstFlatGround)
{
  Bike *b = bike(0);
  for (float roll : {0.0f, 0.6f, -0.7f}) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, roll);
    dBodySetRotation(bike_get_frame_body(b), R);
    EXPECT_NEAR(hud_lean_angle(b), roll, 1e-5) << roll;
  }
  EXPECT_EQ(hud_lean_angle(nullptr), 0.0f);
}

// The watched rider (row 1, slot 1) is lapped by row 0: D is the time from
// the watched rider's gate one lap earlier to the lapper reaching it.
TEST_F(HudTest, LappingBandByCase)
{
  Bike *lapper = bike(0, "77"), *watched = bike(1, "5");
  (void)lapper;
  // The watched rider passed gate 3 at tick 1000 and gate 4 at 1500.
  pass(watched, {100, 500, 800, 1000, 1500});
  // With laps of three gates, a lapper at 7 gates is timed against the watched rider's fourth
  // pass, index 3. 384 ticks / 128 is 3.0 s and still shown; 397 is 3.1 s and is not. 11 gates
  // would need index 7, which was not recorded.
  struct Case {
    const char *name;
    int lapper_gates, lapper_tick, watched_gates, watched_tick;
    const char *text;
  };
  // Lapper at 7 gates, 3 ahead: the watched rider's gate 3 (tick 1000).
  const Case cases[] = {
      {"3.0 s behind", 7, 1000 + 384, 5, 1500, " 77 (3.0) "},
      {"3.1 s behind", 7, 1000 + 397, 5, 1500, ""},
      {"same tick", 7, 1000, 5, 1500, ""},
      {"watched passed it over 15 s before its latest", 7, 1000 + 128, 5, 1000 + 15 * 128 + 1, ""},
      {"exactly 15 s", 7, 1000 + 128, 5, 1000 + 15 * 128, " 77 (1.0) "},
      {"not ahead on gates", 5, 1600, 5, 1500, ""},
      {"watched before the first lap", 7, 1100, 1, 100, ""},
      {"gate not recorded", 11, 1500, 8, 1500, ""},
  };
  for (const Case &c : cases) {
    rows({{0, c.lapper_gates, c.lapper_tick}, {1, c.watched_gates, c.watched_tick}});
    char out[1024];
    const int n = hud_lapping_text(1, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.name;
    EXPECT_EQ(n, (int)std::strlen(c.text)) << c.name;
  }
  rows({{0, 7, 1100}, {1, 5, 1500}});
  char out[1024];
  EXPECT_EQ(hud_lapping_text(0, out, sizeof out), 0) << "the leader has nobody ahead";
  EXPECT_EQ(hud_lapping_text(2, out, sizeof out), 0) << "unranked";
}

TEST_F(HudTest, LappingBandStopsBefore1023Characters)
{
  Bike *watched = bike(159, "5");
  pass(watched, {100, 500, 800, 1000, 1500});
  std::vector<StandingsEntry> r;
  for (int s = 0; s < 159; s++) {
    bike(s, "12345");
    r.push_back({s, 7, 1000 + 128});
  }
  r.push_back({159, 5, 1500});
  rows(r);
  char out[2048];
  const int n = hud_lapping_text(159, out, sizeof out);
  EXPECT_EQ(n, (int)std::strlen(out));
  // An entry of 13 characters starts at n - 13 and must have 40 free below 1024, so n is at most
  // 997; in whole entries that is 76 x 13 = 988.
  EXPECT_LE(n + 40, 1023 + 14) << "the last entry started with room for 40";
  EXPECT_LE(n, 1023);
  EXPECT_GT(n, 900);
  EXPECT_EQ(std::string(out).rfind(" 12345 (1.0) "), (size_t)n - 13) << "entries are whole";
  char small[20];
  EXPECT_LE(hud_lapping_text(159, small, sizeof small), 19) << "a short buffer is never overrun";
}

}  // namespace
}  // namespace hud_test
