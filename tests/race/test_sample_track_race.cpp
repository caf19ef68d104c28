// Races of robots on every sample track with mkdata's lines, one per robot
// skill: the lines chain into a closed lap, every robot finishes three laps
// without being towed or stopping, and on the jump track the robots fly
// over the jumps and land on their wheels.
#include <algorithm>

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

struct Tally {
  int finished = 0, worst_stall = 0, stopped = 0;
  int jumps = 0, flights = 0, clean = 0;   // passes over a jump lip, in the air, landed upright
};

// A pass over a jump: the frame within 12 ft of the course across, between
// `from` and `to` along z on the line x = `x` (the jump track's straights).
struct JumpZone {
  float x, from, to;
};
const JumpZone k_woods_jumps[] = {{150.0f, 250.0f, 306.0f}};

TEST_F(SampleTrackRace, EightRobotsFinishThreeLapsAtEverySkillOnEveryTrack) {
  for (const char *track : k_tracks)
    for (int skill = 0; skill < 3; skill++) {
      start(track, skill);
      ASSERT_EQ(occupied(), k_robots) << track;
      const bool woods = std::string(track) == "woods";
      Tally t;
      // Per robot: inside a jump zone now, airborne seen in it, crash seen
      // within 2 s of leaving the zone.
      struct State {
        int zone = -1, air_ticks = 0, crashes_at_entry = 0, left_tick = -1;
      } st[k_robots];
      const int begin = g_tick;
      while (!g_results_frozen && g_tick - begin < k_limit) {
        race_step();
        if (g_tick < g_race_start_tick + 5 * 128) continue;
        for (int s = 0; s < k_robots; s++) {
          Bike *b = g_riders[s];
          if (b->finished) continue;
          if (g_tick - b->robot_advance_tick == 10 * 128) {
            float q[3];
            frame_position(b, q);
            std::printf("DIAG %s slot %d tick %d stall at %.1f %.1f %.1f cursor %d of %d chase %d crash %d\n", track, s, g_tick, q[0], q[1], q[2], b->robot_cursor, b->robot_line.count, b->robot_chase, b->crash_timer);
          }
          t.worst_stall = std::max(t.worst_stall, g_tick - b->robot_advance_tick);
          if (!woods) continue;
          float p[3];
          frame_position(b, p);
          State &r = st[s];
          int zone = -1;
          for (int k = 0; k < (int)(sizeof k_woods_jumps / sizeof k_woods_jumps[0]); k++) {
            const JumpZone &j = k_woods_jumps[k];
            if (std::fabs(p[0] - j.x) < 12.0f && p[2] > j.from && p[2] < j.to) zone = k;
          }
          if (zone >= 0 && r.zone < 0) {
            r.zone = zone;
            r.air_ticks = 0;
            r.crashes_at_entry = b->crash_count;
            t.jumps++;
          }
          if (zone >= 0 && b->front_contact.report.depth <= 0 && b->rear_contact.report.depth <= 0)
            r.air_ticks++;
          if (zone < 0 && r.zone >= 0) {
            r.zone = -1;
            r.left_tick = g_tick;
          }
          if (r.left_tick >= 0 && g_tick - r.left_tick == 256) {
            // 0.25 s in the air or more counts as a flight.
            const bool flew = r.air_ticks >= 32;
            t.flights += flew;
            t.clean += flew && b->crash_count == r.crashes_at_entry;
            r.left_tick = -1;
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
        std::printf("woods skill %d: %d passes over the table-top, %d in the air, %d landed upright\n",
                    skill, t.jumps, t.flights, t.clean);
        EXPECT_GE(t.jumps, k_robots * k_laps) << skill;
        EXPECT_GE(t.flights * 4, t.jumps * 3) << "most passes fly, skill " << skill;
        EXPECT_GE(t.clean * 4, t.flights * 3) << "most flights land clean, skill " << skill;
      }
    }
}

}  // namespace
