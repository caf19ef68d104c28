// The engine-sound hooks race control and the frame loop call: a slot's
// voice follows its bike, and old demos' per-rider volume reaches the voice.
#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "race/race.h"
#include "render/sound_fixture.h"

namespace {

using namespace sound_test;

struct SoundHooks : ::testing::Test {
  SoundGame game;
  Readback mixer;
  RaceHooks race_saved = g_race_hooks;
  FrameLoopHooks frame_saved = g_frame_hooks;
  void SetUp() override { engine_sound_connect_hooks(); }
  void TearDown() override
  {
    for (int s = 0; s < MAX_RIDERS; s++)
      engine_sound_release(&g_engine_sounds[s]);
    engine_sound_free_tables();
    g_race_hooks = race_saved;
    g_frame_hooks = frame_saved;
    g_engine_sound_hidden_hook = nullptr;
    g_demo_play_file = nullptr;
    g_demo_version = 6;
  }
};

TEST_F(SoundHooks, ASlotKeepsOneVoiceWhileItHasABike)
{
  g_race_hooks.engine_sound_load(5, nullptr, nullptr);
  ZaplSound *first = g_engine_sounds[5].voice;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(g_frame_hooks.engine_sound_voiced(5));
  EXPECT_FALSE(g_frame_hooks.engine_sound_voiced(6));
  // Made again without a release between: the old voice goes (the
  // sanitizer build reports a leak otherwise).
  g_race_hooks.engine_sound_load(5, nullptr, nullptr);
  EXPECT_NE(g_engine_sounds[5].voice, nullptr);
  g_race_hooks.engine_sound_release(5);
  EXPECT_EQ(g_engine_sounds[5].voice, nullptr);
  EXPECT_FALSE(g_frame_hooks.engine_sound_voiced(5));
  // Slots out of range are ignored.
  g_race_hooks.engine_sound_load(-1, nullptr, nullptr);
  g_race_hooks.engine_sound_load(MAX_RIDERS, nullptr, nullptr);
  g_race_hooks.engine_sound_release(MAX_RIDERS);
}

TEST_F(SoundHooks, OldDemosSetTheReplayedRidersVolume)
{
  Stream *open_demo = reinterpret_cast<Stream *>(&g_demo_version);   // only compared with null
  struct Case {
    const char *name;
    Stream *file;
    int version;
    int kind;
    float demo_volume;
    float want;
  } cases[] = {
      {"version 4, records ended", open_demo, 4, RIDER_REPLAYED, 0.0f, 0.0f},
      {"version 5, records ended", open_demo, 5, RIDER_REPLAYED, 0.0f, 0.0f},
      {"version 5, records left", open_demo, 5, RIDER_REPLAYED, 1.0f, 1.0f},
      {"version 6 has no factor", open_demo, 6, RIDER_REPLAYED, 0.0f, 1.0f},
      {"no demo open", nullptr, 4, RIDER_REPLAYED, 0.0f, 1.0f},
      {"a rider of our own", open_demo, 4, RIDER_LOCAL, 0.0f, 1.0f},
  };
  const int slot = 2;
  const int kind_saved = g_rider_kind[slot];
  for (const Case &c : cases) {
    g_demo_play_file = c.file;
    g_demo_version = c.version;
    g_rider_kind[slot] = c.kind;
    g_demo_volume[slot] = c.demo_volume;
    g_engine_sounds[slot].volume_factor = 0.5f;
    g_frame_hooks.engine_sound_update(slot, 1.0f);   // no bike: only the factor is set
    EXPECT_EQ(g_engine_sounds[slot].volume_factor, c.want) << c.name;
  }
  g_rider_kind[slot] = kind_saved;
  g_demo_volume[slot] = 1.0f;
}

}  // namespace
