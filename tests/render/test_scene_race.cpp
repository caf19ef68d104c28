// The world view's race animations on the sample test track: gate warnings
// for riders with a mishap (uncounted entries, the lap wrap, stale online
// riders), the flagger that waves for them, the starter's walk and boards
// and the lap board.
#include <gtest/gtest.h>

#include <cmath>

#include "race/race_fixture.h"
#include "render/scene.h"

namespace {

struct SceneRace : race_test::RaceTrack {
  void SetUp() override
  {
    RaceTrack::SetUp();
    restart({1, 2, 2});
    ASSERT_TRUE(g_riders[0] && g_riders[1] && g_riders[2]);
    ASSERT_EQ(g_firstlap_len, 4);
    ASSERT_EQ(g_normallap_len, 6);
  }
  void TearDown() override
  {
    g_net_socket = -1;
    RaceTrack::TearDown();
  }
  static void standing(int i, int slot, int gates, int hint)
  {
    g_standings[i] = {slot, gates, 0};
    g_riders[slot]->gate_hint = hint;
    g_riders[slot]->finished = 0;
  }
  static Billboard *billboard(int i) { return (Billboard *)grow_at(&g_billboards, i); }
  static std::vector<int> flagged()
  {
    std::vector<int> out;
    for (int g = 0; g < g_gate_count; g++)
      if (g_gates[g].next_flag)
        out.push_back(g);
    return out;
  }
};

TEST_F(SceneRace, MishapRidersFlagTheGateTheyHeadFor)
{
  struct Case {
    const char *name;
    int gates[3], hint[3];
    std::vector<int> flags;
  };
  // Lap list 0 1 2 100003 | 4 5 0 100001 2 3 (first lap 4, normal lap 6).
  const Case cases[] = {
      {"nobody had a mishap", {0, 1, 2}, {0, 0, 0}, {}},
      {"uncounted entry 100003 is gate 3", {3, 0, 0}, {1, 0, 0}, {3}},
      {"the lap wraps onto 100001", {10, 11, 13}, {1, 1, 1}, {4, 5, 1}},
      {"one with, one without", {1, 2, 5}, {0, 1, 0}, {2}},
  };
  g_standings_count = 3;
  for (const Case &c : cases) {
    for (int i = 0; i < 3; i++)
      standing(i, i, c.gates[i], c.hint[i]);
    g_gates[0].next_flag = 1;   // last frame's flags are cleared
    scene_track_animations();
    std::vector<int> expect = c.flags;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(flagged(), expect) << c.name;
  }
}

TEST_F(SceneRace, FinishedOrStaleOnlineRidersFlagNothing)
{
  g_standings_count = 1;
  standing(0, 2, 1, 1);
  g_riders[2]->finished = 1;
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "finished";
  g_riders[2]->finished = 0;
  const int kind = g_rider_kind[2];
  g_net_socket = 5;
  g_rider_kind[2] = RIDER_REPLAYED;
  g_tick = 1000;
  g_slot_last_state_tick[2] = 1000 - 128;
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "no state for a second";
  g_slot_last_state_tick[2] = 1000 - 127;
  scene_track_animations();
  EXPECT_EQ(flagged(), std::vector<int>({1})) << "fresh";
  g_slot_last_state_tick[2] = 1000 + 5;   // from the future: unsigned, very old
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "stamp ahead of the clock";
  g_rider_kind[2] = kind;
  g_net_socket = -1;
}

TEST_F(SceneRace, FlaggerWavesWhileOneOfItsGatesIsFlagged)
{
  ASSERT_EQ(g_flaggers.count, 1);
  const Flagger *f = (const Flagger *)grow_at(&g_flaggers, 0);
  ASSERT_NE(f->idle, f->waving);
  g_standings_count = 1;
  standing(0, 1, 0, 1);   // heads for gate 0: not one of the flagger's (1, 2)
  scene_track_animations();
  EXPECT_EQ(billboard(f->billboard)->texture, f->idle);
  standing(0, 1, 2, 1);   // gate 2
  scene_track_animations();
  EXPECT_EQ(billboard(f->billboard)->texture, f->waving);
}

TEST_F(SceneRace, StarterWalksAndShowsItsBoardsOnTheRaceClock)
{
  ASSERT_GE(starter_billboard, 0);
  const double r = std::floor(g_race_ready_tick / 128.0);
  struct Case {
    double t;
    int board;
    float walked;
  };
  const Case cases[] = {{r + 0.05, 0, 0}, {r + 0.2, 1, 0}, {r + 0.5, 2, 0},
                        {r + 2, 3, 0.5f},  {r + 3, 4, 1},   {r + 10, 4, 1}};
  for (const Case &c : cases) {
    g_tick = (int)std::lround(c.t * 128);
    scene_track_animations();
    const Billboard *b = billboard(starter_billboard);
    EXPECT_EQ(b->texture, starter_boards[c.board]) << "t = r + " << c.t - r;
    const float x = starter_from[0] + c.walked * (starter_to[0] - starter_from[0]);
    const float z = starter_from[2] + c.walked * (starter_to[2] - starter_from[2]);
    EXPECT_NEAR(b->x, x, 1e-3) << "t = r + " << c.t - r;
    EXPECT_NEAR(b->z, z, 1e-3) << "t = r + " << c.t - r;
    EXPECT_NEAR(b->y, terrain_height_at(g_terrain, x, z) + starter_from[1], 1e-3);
  }
  // No walk time: at the end point from r + 1 on, never a NaN height.
  starter_duration = 0;
  g_tick = (int)((r + 1) * 128);
  scene_track_animations();
  EXPECT_FLOAT_EQ(billboard(starter_billboard)->z, starter_to[2]);
  EXPECT_TRUE(std::isfinite(billboard(starter_billboard)->y));
}

TEST_F(SceneRace, LapBoardShowsTheLeadersLap)
{
  ASSERT_GE(lap_flagger_billboard, 0);
  g_race_final_lap = 2;
  g_race_halfway_lap = 1;
  struct Case {
    int gates, board;
  };
  // F 4, N 6: k 1 from gate 3, 2 from gate 9.
  const Case cases[] = {{0, 0}, {3, 2}, {8, 2}, {9, 3}};
  g_standings_count = 1;
  for (const Case &c : cases) {
    standing(0, 0, c.gates, 0);
    scene_track_animations();
    EXPECT_EQ(billboard(lap_flagger_billboard)->texture, lap_flagger_boards[c.board]) << c.gates << " gates";
  }
  g_standings_count = 0;
  scene_track_animations();
  EXPECT_EQ(billboard(lap_flagger_billboard)->texture, lap_flagger_boards[0]) << "nobody listed";
}

}  // namespace
