// Console commands that act on the viewed bike, on a race of the sample
// track: "pipe" retunes its engine sound, "camangle" aims the free camera.
#include "frontend/console_commands.h"
#include "race/race_fixture.h"
#include "render/engine_sound.h"

#include <cmath>
#include <cstring>

namespace {

// Runs a race with one human rider and makes that rider the viewed one, since these commands act
// on the viewed slot. The view and the camera are globals, so both are saved and put back.
struct ConsoleBike : race_test::RaceTrack {
  int slot = -1;
  int kept_view = 0;
  TrackCamera kept_camera = {};
  void SetUp() override
  {
    // The base class sets up the track first; restart() needs it.
    RaceTrack::SetUp();
    kept_view = g_viewed_slot;
    kept_camera = g_free_camera;
    restart({LINEUP_HUMAN});
    // Searches for the occupied slot, as the rider need not be in slot 0.
    for (int s = 0; s < MAX_RIDERS && slot < 0; s++)
      if (g_riders[s])
        slot = s;
    ASSERT_GE(slot, 0);
    g_viewed_slot = slot;
  }
  void TearDown() override
  {
    g_viewed_slot = kept_view;
    g_free_camera = kept_camera;
    RaceTrack::TearDown();
  }
};

TEST_F(ConsoleBike, PipeRetunesTheViewedBikesEngineWithTheClassDefaults)
{
  EngineProfile &profile = g_engine_sounds[slot].profile;
  // The defaults in the table are those of this class.
  ASSERT_STREQ(bike_get_class(g_riders[slot]), "250f");
  struct Case {
    const char *line;
    float length, spread, gain;
    int first, last;
  } cases[] = {
      {"/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
      {"/pipe 2.5", 2.5f, 0.9182072f, -0.85f, 0, 15},
      {"/pipe 2 0.5 -0.5 3 7", 2.0f, 0.5f, -0.5f, 3, 7},
  };
  for (const Case &c : cases) {
    // Applies the expected numbers to a copy of the profile and compares the resulting tables byte
    // for byte. Arguments left out take the class default: "/pipe 2.5" changes only the length.
    EngineProfile expected = profile;
    engine_sound_set_pipe(&expected, c.length, c.spread, c.gain, c.first, c.last);
    EXPECT_EQ(cmd_execute(c.line), 1) << c.line;
    EXPECT_EQ(memcmp(expected.delay, profile.delay, sizeof profile.delay), 0) << c.line;
    EXPECT_EQ(memcmp(expected.coefficient, profile.coefficient, sizeof profile.coefficient), 0) << c.line;
  }
}

TEST_F(ConsoleBike, CamangleAimsTheFreeCamera)
{
  // Non-zero rates, so that the command is seen to stop the camera's turning. Angles are typed in
  // degrees and stored in radians.
  g_free_camera.yaw_rate = g_free_camera.pitch_rate = 1.0f;
  EXPECT_EQ(cmd_execute("/camangle 90 -45"), 1);
  EXPECT_NEAR(g_free_camera.yaw, M_PI / 2, 1e-6);
  EXPECT_NEAR(g_free_camera.pitch, -M_PI / 4, 1e-6);
  EXPECT_EQ(g_free_camera.yaw_rate, 0.0f);
  EXPECT_EQ(g_free_camera.pitch_rate, 0.0f);
  const float yaw = g_free_camera.yaw;
  EXPECT_EQ(cmd_execute("/camangle 10"), 1);
  EXPECT_EQ(g_free_camera.yaw, yaw) << "one number is a usage error";
}

}  // namespace
