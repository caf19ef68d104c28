// Races of robots on every sample track with mkdata's lines, one per robot
// skill: the lines chain into a closed lap, every robot finishes three laps
// without being towed or stopping, and on the jump track the robots fly
// over the jumps and land on their wheels.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "globals/globals.h"
#include "race/race_fixture.h"
#include "race/robot_local.h"
#include "terrain/track.h"

namespace {

using namespace race_test;

constexpr int k_robots = 8;
constexpr int k_laps = 3;
constexpr int k_limit = 128 * 600;
const char *const k_tracks[] = {"testtrack", "valley", "woods"};

struct SampleTrackRace : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
  }
  void start(const char *track, int skill) {
    track_name() = track;
    g_tick = 0;
    int lineup[MAX_RIDERS] = {};
    for (int s = 0; s < k_robots; s++) lineup[s] = LINEUP_ROBOT;
    race_restart(lineup, 0, 0, 0, k_laps, skill);
  }
};

// The planned lap of every level names a line in every lap section: a
// closed chain exists (one section pair that allows no hand-over leaves
// the whole lap row at 0).
TEST_F(SampleTrackRace, EveryLevelPlansAClosedLapOnEveryTrack) {
  for (const char *track : k_tracks)
    for (int skill = 0; skill < 3; skill++) {
      start(track, skill);
      const int sections = g_firstlap_counted + g_normallap_counted;
      ASSERT_GT(g_normallap_counted, 0) << track;
      ASSERT_TRUE(g_plan) << track;
      for (int level = 0; level < 3; level++)
        for (int d = 0; d < sections; d++)
          EXPECT_NE(g_plan[level * sections + d], 0)
              << track << " skill " << skill << " level " << level << " section " << d;
    }
}

// With erosion on, the robots' wheels dig ruts into the valley's course:
// heights change during the race, and most of the changed ground is
// the course's dirt or its edge (the ruts stay where the lines run; a
// stamp reaches 4 ft around a wheel).
TEST_F(SampleTrackRace, RobotsDigRutsIntoTheValleysDirt) {
  g_erode_option = 8 * 1024;
  g_erode_switched_on = 1;   // no ruts of an earlier race
  start("valley", 0);
  const Terrain *t = g_terrain;
  ASSERT_TRUE(t && t->heights);
  const std::vector<float> before(t->heights, t->heights + (size_t)t->side * t->side);
  run(g_race_start_tick + 40 * 128);
  int changed = 0, on_dirt = 0;
  const int p = 1 << t->levels;
  for (int j = 0; j < t->side; j++)
    for (int i = 0; i < t->side; i++) {
      const size_t k = (size_t)j * t->side + i;
      if (t->heights[k] == before[k]) continue;
      changed++;
      const int c = std::min(i / 2, p - 1), r = std::min(j / 2, p - 1);
      const int tile = t->tilemap[(size_t)r * p + c];
      on_dirt += tile == 0 || tile == 3;
    }
  EXPECT_GT(changed, 1000) << "ruts along 40 s of eight robots' riding";
  EXPECT_GE(on_dirt * 5, changed * 4) << on_dirt << " of " << changed << " on the course";
}

struct Tally {
  int finished = 0, worst_stall = 0;
  int jumps = 0, flights = 0, clean = 0;   // passes over the table-top, in the air, landed upright
};

// The jump track's table-top: on its west straight x = 150, ridden towards
// -z, the kicker from z = 290 to its lip at 276, the table to 260, the
// landing down to 230. A pass is the frame within 12 ft of the centre
// across, from just before the kicker to the landing's foot.
constexpr float k_table_x = 150.0f, k_table_from = 225.0f, k_table_to = 295.0f;

struct EightRobots : SampleTrackRace {
  void race_every_skill(const char *track);
};

TEST_F(EightRobots, FinishThreeLapsAtEverySkillOnTheTestTrack) { race_every_skill("testtrack"); }
TEST_F(EightRobots, FinishThreeLapsAtEverySkillOnTheValley) { race_every_skill("valley"); }
TEST_F(EightRobots, FinishThreeLapsAtEverySkillOnTheJumpTrackFlyingOverItsTableTop) {
  race_every_skill("woods");
}

void EightRobots::race_every_skill(const char *track) {
  const bool woods = std::string(track) == "woods";
  for (int skill = 0; skill < 3; skill++) {
    start(track, skill);
    ASSERT_EQ(occupied(), k_robots) << track;
    Tally t;
    // Per robot: on the table-top now, ticks with both wheels off the
    // ground there, crashes before it, the tick it left it (-1: judged).
    struct Pass {
      bool on = false;
      int air_ticks = 0, crashes = 0, left = -1;
    } pass[k_robots];
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < k_limit) {
      race_step();
      if (g_tick < g_race_start_tick + 5 * 128) continue;
      for (int s = 0; s < k_robots; s++) {
        Bike *b = g_riders[s];
        if (b->finished) continue;
        t.worst_stall = std::max(t.worst_stall, g_tick - b->robot_advance_tick);
        if (!woods) continue;
        float p[3];
        frame_position(b, p);
        Pass &r = pass[s];
        const bool on = std::fabs(p[0] - k_table_x) < 12.0f && p[2] > k_table_from && p[2] < k_table_to;
        if (on && !r.on) {
          r = Pass{true, 0, b->crash_count, -1};
          t.jumps++;
        }
        if (on && b->front_contact.report.depth <= 0 && b->rear_contact.report.depth <= 0) r.air_ticks++;
        if (!on && r.on) {
          r.on = false;
          r.left = g_tick;
        }
        // Judged 2 s after: a quarter second in the air is a flight, and
        // no crash since it came to the kicker is an upright landing.
        if (r.left >= 0 && g_tick - r.left == 256) {
          const bool flew = r.air_ticks >= 32;
          t.flights += flew;
          t.clean += flew && b->crash_count == r.crashes;
          r.left = -1;
        }
      }
    }
    for (int s = 0; s < k_robots; s++) {
      t.finished += g_riders[s]->finished;
      EXPECT_GT(bike_gate_get_index(g_riders[s]), 0) << track << " slot " << s;
    }
    EXPECT_EQ(t.finished, k_robots) << track << " skill " << skill;
    EXPECT_LT(t.worst_stall, 19 * 128) << track << " skill " << skill << ": a robot waited for the tow";
    if (woods) {
      std::printf("woods skill %d: %d passes over the table-top, %d in the air, %d landed upright\n", skill,
                  t.jumps, t.flights, t.clean);
      EXPECT_GE(t.jumps, k_robots * k_laps) << skill;
      EXPECT_GE(t.flights * 4, t.jumps * 3) << "most passes fly, skill " << skill;
      EXPECT_GE(t.clean * 4, t.flights * 3) << "most flights land upright, skill " << skill;
    }
  }
}

}  // namespace
