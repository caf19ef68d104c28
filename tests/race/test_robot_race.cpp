// Robots racing on the sample tracks with mkdata's lines: every robot
// finishes two laps, bodies stay finite, nobody needs towing, and a second
// run of the same race makes the same results.
#include <fstream>
#include <regex>
#include <sstream>

#include "race/race_fixture.h"
#include "race/robot_local.h"

namespace {

using namespace race_test;

constexpr int k_limit = 128 * 300;

struct RobotRace : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
  }
  static bool finite_bodies(const Bike *b) {
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
      const dReal *p = dBodyGetPosition(b->bodies[k]), *v = dBodyGetLinearVel(b->bodies[k]);
      for (int j = 0; j < 3; j++)
        if (!std::isfinite(p[j]) || !std::isfinite(v[j])) return false;
    }
    return true;
  }
  // Rides until the results freeze or the limit; the most ticks any robot
  // went without a cursor advance after the start.
  static int ride(int riders) {
    int worst_stall = 0;
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < k_limit) {
      race_step();
      if (g_tick < g_race_start_tick + 5 * 128) continue;
      for (int s = 0; s < riders; s++) {
        const Bike *b = g_riders[s];
        if (b && !b->finished) worst_stall = std::max(worst_stall, g_tick - b->robot_advance_tick);
      }
    }
    return worst_stall;
  }
  static std::string results() {
    std::ifstream in(home() + "/Quorvex/results.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Only the date differs between runs.
    return std::regex_replace(s, std::regex("Date=[0-9]*"), "Date=");
  }
};

TEST_F(RobotRace, EightRobotsFinishTwoLapsOnBothSampleTracks) {
  for (const char *track : {"testtrack", "valley"}) {
    track_name() = track;
    g_tick = 0;
    restart(std::vector<int>(8, LINEUP_ROBOT), 0, 2);
    ASSERT_EQ(occupied(), 8) << track;
    const int stall = ride(8);
    int finished = 0;
    for (int s = 0; s < 8; s++) {
      finished += g_riders[s]->finished;
      EXPECT_TRUE(finite_bodies(g_riders[s])) << track << " slot " << s;
      EXPECT_GT(bike_gate_get_index(g_riders[s]), 0) << track << " slot " << s;
    }
    EXPECT_EQ(finished, 8) << track;
    EXPECT_LT(stall, 19 * 128) << track << ": a robot waited for the tow";
  }
}

TEST_F(RobotRace, TheSameRaceTwiceWritesTheSameResults) {
  std::string runs[2];
  for (std::string &text : runs) {
    std::remove((home() + "/Quorvex/results.txt").c_str());
    g_tick = 0;
    restart(std::vector<int>(8, LINEUP_ROBOT), 0, 2);
    ride(8);
    ASSERT_TRUE(g_results_frozen);
    text = results();
  }
  EXPECT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
