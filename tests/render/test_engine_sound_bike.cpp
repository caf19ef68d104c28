// The engine sound of a real bike: its class, its texture's ".braap" file
// and its frame body's place and speed.
#include "bike/bike.h"
#include "platform/zapl_audio_local.h"
#include "render/sound_fixture.h"

using namespace sound_test;

TEST(EngineSoundBike, LoadAndUpdateFromTheBike)
{
  SoundGame game;
  std::string cmd = std::string(QV_MKDATA) + " " + game.root + "/game > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(bike_world_create(), 1);
  Bike *bike = bike_create("yz250f(2017)", 0, "12", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike, nullptr);
  {
    Readback mixer;
    auto s = new_sound();
    engine_sound_load(s.get(), bike, "@yz250fv2014-alt1.png");
    EXPECT_STREQ(s->profile.table->name, "@sounds/yz250fv2014.table");
    engine_sound_release(s.get());
    EXPECT_EQ(s->voice, nullptr);

    // No texture name: the bike's own, else its class default; a 250f
    // is a four-stroke either way.
    engine_sound_load(s.get(), bike, nullptr);
    EXPECT_EQ(s->profile.firings, 0.5f);
    ASSERT_NE(s->voice, nullptr);

    // The listener 49 ft behind the frame body, which moves toward it.
    dBodyID frame = bike_get_frame_body(bike);
    const dReal *p = dBodyGetPosition(frame);
    dBodySetLinearVel(frame, 0, 0, 100);
    g_camera_eye[0] = (float)p[0];
    g_camera_eye[1] = (float)p[1];
    g_camera_eye[2] = (float)p[2] + 49.0f;
    for (int k = 0; k < 3; k++)
      g_camera_vel[k] = 0.0f;
    engine_sound_update(bike, s.get(), 1.0f);
    EXPECT_EQ(s->voice->volume, 16383);
    EXPECT_EQ(s->voice->rate, 48337);
    EXPECT_GT(s->write_index, 11025) << "samples were made";
    engine_sound_update(nullptr, s.get(), 1.0f);   // no bike: nothing happens
    engine_sound_release(s.get());

    // The frame loop's entry: every slot with a bike and a voice, at its gain.
    EngineSound &slot = g_engine_sounds[2];
    g_riders[2] = bike;
    engine_sound_load(&slot, bike, nullptr);
    EngineSoundFrame loop = {0, 0, 0, 2, 1, 10, 8};
    engine_sound_update_all(&loop);
    EXPECT_EQ(slot.voice->volume, 16383) << "the viewed rider at 49 ft";
    loop.viewed_slot = 5;
    engine_sound_update_all(&loop);
    EXPECT_EQ(slot.voice->volume, 13106) << "a competitor: 0.8 of it";
    g_engine_sound_hidden_hook = [](int s) { return s == 2 ? 1 : 0; };
    engine_sound_update_all(&loop);
    EXPECT_EQ(slot.voice->volume, 0) << "hidden";
    g_engine_sound_hidden_hook = nullptr;
    engine_sound_release(&slot);
    g_riders[2] = nullptr;
  }
  bike_destroy(bike);
  bike_world_destroy();
  g_camera_eye[2] = 0.0f;
}
