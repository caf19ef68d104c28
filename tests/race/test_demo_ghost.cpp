// The time-trial ghost: a lap recorded into "lastlap.qvdemo" becomes
// "fastlap.qvdemo" and rides again in slot 1, frozen, at the recorded poses
// shifted to the tick its playback began.
#include "race/demo_fixture.h"

#include <map>

namespace {

using namespace demo_test;

struct Ghost : DemoRace {
  std::string dir() { return home() + "/Quorvex/testtrack"; }
  void TearDown() override {
    std::system(("rm -rf '" + dir() + "'").c_str());
    DemoRace::TearDown();
  }
  // The player crosses the lap line: gates F - 1 .. F + N - 1 passed, the
  // last `lap` ticks after the first.
  void cross(int lap) {
    Bike *p = g_riders[0];
    const int f = g_firstlap_len, n = g_normallap_len;
    for (int k = f - 1; k <= f + n - 1; k++) bike_gate_set_tick(p, k, k == f + n - 1 ? g_tick : g_tick - lap);
    const int before = bike_lap_get(p);
    bike_gate_set_index(p, f + n);
    race_time_trial_cycle(before, g_riders[1] ? bike_lap_get(g_riders[1]) : 0);
  }
};

uint32_t axis(const uint8_t *f, int k) { return f[3 * k] | f[3 * k + 1] << 8 | f[3 * k + 2] << 16; }

TEST_F(Ghost, TheRecordedLapRidesAgainInSlotOne) {
  std::system(("rm -rf '" + dir() + "'").c_str());
  race_restart(nullptr, 0, 0, 0, 1000, 0);
  ASSERT_EQ(g_time_trial, 1);
  ASSERT_TRUE(g_riders[0]);
  const int first_line = g_console_next;
  cross(0);   // the run-up ends: recording starts, no ghost yet
  EXPECT_FALSE(g_riders[1]);
  for (int k = first_line; k != g_console_next; k = (k + 1) % CONSOLE_LINES)
    EXPECT_EQ(std::string(g_console_lines[k]).find("Demo refused"), std::string::npos)
        << "no ghost yet is no refused file: " << g_console_lines[k];
  ASSERT_TRUE(g_demo_rec_file);
  const int start = g_tick;

  std::map<int, std::string> recorded;
  for (int i = 0; i < 400; i++) {
    bike_set_clutch(g_riders[0], 1);
    bike_set_throttle(g_riders[0], 0.5f);
    race_step();
    uint8_t f[FRAME_SIZE];
    frame_pack(g_riders[0], f);
    recorded[g_tick] = std::string((const char *)f, sizeof f);
  }
  cross(g_tick - start);
  EXPECT_EQ(g_tt_last_lap_ticks, 400);
  EXPECT_EQ(g_tt_best_lap_ticks, 400);
  ASSERT_NE(fixtures::read_file(dir() + "/fastlap.qvdemo"), "<missing>");
  EXPECT_EQ(walk_demo(fixtures::read_file(dir() + "/fastlap.qvdemo"), 1).header[0].substr(0, 7), "QV06 1 ");
  ASSERT_TRUE(g_riders[1]) << "the ghost";
  EXPECT_FALSE(g_riders[2]);
  EXPECT_EQ(g_rider_kind[1], RIDER_REPLAYED);

  const int offset = g_tick + 1 - start;   // its playback begins in the next step
  int compared = 0;
  for (int i = 0; i < 300; i++) {
    const int t = g_tick;
    race_step();
    EXPECT_FALSE(bike_is_live(g_riders[1])) << "frozen at tick " << t;
    auto r = recorded.find(t - offset);
    if (r == recorded.end() || (t - offset - start) % 4 != 0) continue;
    uint8_t f[FRAME_SIZE];
    frame_pack(g_riders[1], f);
    const uint8_t *want = (const uint8_t *)r->second.data();
    for (int k = 0; k < 3; k++) {
      const int64_t d = (int64_t)axis(f, k) - axis(want, k);
      // The rim may be lifted out of the ground: y only rises.
      if (k == 1) EXPECT_GE(d, -1) << "tick " << t;
      else EXPECT_LE(std::llabs(d), 1) << "tick " << t << " axis " << k;
    }
    compared++;
  }
  EXPECT_GT(compared, 60);
}

}  // namespace
