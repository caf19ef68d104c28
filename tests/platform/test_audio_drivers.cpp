/*
 * Drives the audio layer through its integer handles, with three backends behind them: a readback
 * mixer, whose blocks the test pulls and compares byte for byte, and two device drivers that mix
 * on an audio thread against SDL's dummy output. One driver can be open at a time, so the fixture
 * holds the handle and closes it after the test. Tests that close a driver themselves put the
 * handle back to 0. No block can be pulled from a device driver, so its tests go by counters, play
 * positions and log lines, and skip when SDL audio cannot start.
 */
#include "platform/platform_fixture.h"
#include "platform/zapl_audio_local.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test starts with default options and audio closed.
class Audio : public ::testing::Test {
protected:
  void SetUp() override
  {
    zapl_options_set_for_test("");
    // Never a real sound device in tests.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Runs after a failed ASSERT too, so a handle left in `audio` is closed and the next test can
  // open a driver. A test that closes its own driver sets `audio` to 0, or the handle would be
  // closed a second time here.
  void TearDown() override
  {
    if (audio)
      zapl_audio_close(audio);
    zapl_options_set_for_test("");
  }
  int audio = 0;
};

// Copies a stereo block, two bytes per frame, so 690 frames give 1380 bytes. A null block gives an
// empty vector, which fails the caller's comparison instead of being read.
std::vector<uint8_t> block_of(const uint8_t *p, int frames)
{
  return p ? std::vector<uint8_t>(p, p + 2 * frames) : std::vector<uint8_t>();
}

// Starts and quits the SDL audio subsystem to learn whether it can run. The driver tried is the
// one SetUp put in SDL_AUDIODRIVER.
bool dummy_audio_starts()
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define SKIP_WITHOUT_DUMMY_AUDIO()                                             \
  do {                                                                         \
    if (!dummy_audio_starts())                                                 \
      GTEST_SKIP() << "SDL's dummy audio cannot start: " << SDL_GetError();    \
  } while (0)

// The engine sound's use of a looping ring: rewritten ahead of the play
// position every frame, with new rate, volume and pan, while the audio
// thread mixes; until the sound has moved and `mixed` has grown by `need`,
// or 3 s have passed. True when the sound moved.
bool rewrite_ahead_while_mixing(ZaplSound *s, uint64_t (*mixed)(), uint64_t need)
{
  uint64_t before = mixed();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool moved = false;
  std::vector<uint8_t> ahead(2048);
  for (int i = 0; std::chrono::steady_clock::now() < until; i++) {
    int at = zapl_sound_get_position(s);
    for (size_t k = 0; k < ahead.size(); k++)
      ahead[k] = (uint8_t)(128 + ((k + i) & 15));
    EXPECT_EQ(zapl_sound_write(s, (int)ahead.size(), ahead.data(), at), 1);
    // Over 64 passes the rate climbs from 11025 to 42525 Hz (63 * 500 more) and starts again. The
    // sound must have been made with rate 0, since a dsnd sound made with a rate refuses the
    // change.
    EXPECT_EQ(zapl_sound_set_rate(s, 11025 + (i % 64) * 500), 1);
    EXPECT_EQ(zapl_sound_set_volume(s, (i * 997) & 0x7fff), 1);
    EXPECT_EQ(zapl_sound_set_pan(s, ((i * 1231) & 0xffff) - 0x8000), 1);
    // Latched, because the loop can bring the position back to 0 later; one nonzero reading is
    // enough to show that the sound advanced.
    if (at)
      moved = true;
    if (moved && mixed() >= before + need)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reached by the timeout as well, so a stalled audio thread fails here instead of hanging the
  // test.
  EXPECT_GE(mixed(), before + need) << "the audio thread mixed";
  return moved;
}

TEST_F(Audio, ReadbackBlocksExactBytes)
{
  // The capture rate: 690 frames per tick of 1/128 s.
  audio = zapl_audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(audio, 0);
  const uint8_t sample[4] = {255, 0, 192, 64};
  ZaplSound *s = zapl_sound_new(audio, 4, sample, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(zapl_sound_set_loop(s, 1), 1);
  EXPECT_EQ(zapl_sound_set_pan(s, 0x4000), 1);
  EXPECT_EQ(zapl_sound_play(s), 1);
  EXPECT_EQ(zapl_audio_update(audio), 1);

  // Pan 0x4000: left gain 7, right gain 23.
  const uint8_t left[4] = {128 + 27, 128 - 27, 128 + 13, 128 - 13};
  const uint8_t right[4] = {128 + 90, 128 - 91, 128 + 45, 128 - 45};
  // Several blocks, because the loop must carry over from one to the next: they start at bytes 0,
  // 2 and 0 of the sample, and the position afterwards is 2070 % 4 = 2.
  for (int b = 0; b < 3; b++) {
    std::vector<uint8_t> block = block_of(zapl_audio_render(audio), 690);
    ASSERT_EQ(block.size(), 1380u);
    int start = (b * 690) % 4;  // 690 frames leave the loop 2 bytes on
    for (int i = 0; i < 690; i++) {
      ASSERT_EQ(block[2 * i], left[(start + i) % 4]) << "block " << b << " frame " << i;
      ASSERT_EQ(block[2 * i + 1], right[(start + i) % 4]) << "block " << b << " frame " << i;
    }
  }
  EXPECT_EQ(zapl_sound_get_position(s), (3 * 690) % 4);

  zapl_sound_free(s);
  std::vector<uint8_t> quiet = block_of(zapl_audio_render(audio), 690);
  EXPECT_EQ(quiet, std::vector<uint8_t>(1380, 128)) << "a freed sound is gone";
}

TEST_F(Audio, ReadbackLifecycle)
{
  EXPECT_EQ(zapl_audio_open_readback(nullptr, 0, 690), 0) << "no rate";
  EXPECT_EQ(zapl_audio_open_readback(nullptr, 88320, 0), 0) << "no frames";
  EXPECT_EQ(zapl_audio_render(1), nullptr) << "nothing open";
  EXPECT_EQ(zapl_sound_new(1, 4, nullptr, 0), nullptr);
  EXPECT_EQ(zapl_audio_update(1), 0);

  audio = zapl_audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(audio, 0);
  EXPECT_EQ(zapl_audio_open_readback(nullptr, 88320, 690), 0) << "already open";
  EXPECT_EQ(zapl_audio_open(nullptr), 0) << "already open";
  EXPECT_EQ(zapl_audio_render(audio + 1), nullptr) << "not the open handle";
  EXPECT_NE(zapl_audio_render(audio), nullptr) << "the first stays open";

  ZaplSound *forgotten = zapl_sound_new(audio, 32768, nullptr, 0);
  ASSERT_NE(forgotten, nullptr);
  zapl_sound_set_loop(forgotten, 1);
  zapl_sound_play(forgotten);
  zapl_audio_render(audio);
  int old = audio;
  zapl_audio_close(audio);
  audio = 0;
  EXPECT_EQ(zapl_audio_update(old), 0);
  EXPECT_EQ(zapl_sound_play(forgotten), 0) << "audio is closed";

  audio = zapl_audio_open_readback(nullptr, 22050, 344);
  ASSERT_NE(audio, 0);
  EXPECT_NE(audio, old) << "a stale handle never names the new driver";
  EXPECT_EQ(zapl_sound_play(forgotten), 0) << "it belongs to the closed mixer";
  EXPECT_EQ(block_of(zapl_audio_render(audio), 344), std::vector<uint8_t>(688, 128));
  zapl_sound_free(forgotten);
}

// Each sound has a left and a right side, and the option counts sides, not sounds. With 3 allowed
// out of the 8 here, two are heard on the left and one on the right, so the bytes read 130 and
// 129.
TEST_F(Audio, ReadbackHearsSoundChannelsSides)
{
  zapl_options_set_for_test("[sound-channels:3]");
  audio = zapl_audio_open_readback(nullptr, 8000, 4);
  ASSERT_NE(audio, 0);
  const uint8_t one = 132;  // +1 per audible side at centre
  std::vector<ZaplSound *> sounds;
  for (int i = 0; i < 4; i++) {
    sounds.push_back(zapl_sound_new(audio, 1, &one, 0));
    zapl_sound_set_loop(sounds.back(), 1);
    zapl_sound_play(sounds.back());
  }
  std::vector<uint8_t> block = block_of(zapl_audio_render(audio), 4);
  EXPECT_EQ(block[0], 128 + 2);
  EXPECT_EQ(block[1], 128 + 1);
  for (ZaplSound *s : sounds)
    zapl_sound_free(s);
}

TEST(AudioDevice, MixaheadFragmentsAndBufferTable)
{
  struct Mix {
    int ms, fragments;
  };
  // The results fit fragments of 1/64 s: 125 ms gives 125 * 64 / 1000 = 8, 15 ms gives 0 and is
  // raised to 1, and 32 is the ceiling. The last entry would overflow a 32-bit product.
  const Mix mixes[] = {{0, 1}, {-5, 1}, {15, 1}, {16, 1}, {125, 8}, {500, 32}, {1000, 32},
                       {0x7fffffff, 32}};
  for (const Mix &m : mixes)
    EXPECT_EQ(zapl_audio_mixahead_fragments(m.ms), m.fragments) << m.ms << " ms";

  struct Rate {
    int rate, frames;
  };
  const Rate rates[] = {{22050, 344}, {44100, 689}, {88320, 1380}, {8000, 125}};
  for (const Rate &r : rates)
    EXPECT_EQ(zapl_audio_fragment_frames(r.rate), r.frames) << r.rate << " Hz";

  struct Buffer {
    int frames, mixahead, device;
  };
  // The device buffer is the largest power of two that fits in frames times fragments, held
  // between 64 and 32768: 344 * 8 = 2752 gives 2048, 10 is raised to 64, and 3000 * 32 = 96000 is
  // cut to 32768.
  const Buffer buffers[] = {{344, 8, 2048}, {344, 1, 256}, {689, 32, 16384},
                            {3000, 32, 32768}, {10, 1, 64}, {125, 2, 128}};
  for (const Buffer &b : buffers)
    EXPECT_EQ(zapl_audio_device_buffer_frames(b.frames, b.mixahead), b.device)
        << b.frames << " x " << b.mixahead;
}

TEST_F(Audio, DriverChosenByOptions)
{
  zapl_options_set_for_test("[dsnd:off][waveout:off]");
  EXPECT_EQ(zapl_audio_open(nullptr), 0) << "both off";
  SKIP_WITHOUT_DUMMY_AUDIO();

  enum Kind { NONE, DSND, MIXER };
  struct Case {
    const char *options;
    int dsnd_refuses;  // its one device is taken, so its open gives 0
    Kind opened;
  };
  // With both allowed, dsnd is tried first and the mixer is the fallback. Turning waveout off
  // removes that fallback, so a dsnd refusal then leaves nothing open.
  const Case cases[] = {
      {"", 0, DSND},
      {"[waveout:off]", 0, DSND},
      {"[dsnd:off]", 0, MIXER},
      {"", 1, MIXER},
      {"[waveout:off]", 1, NONE},
      {"[dsnd:off][waveout:off]", 0, NONE},
  };
  const uint8_t data[4] = {200, 60, 200, 60};
  for (const Case &c : cases) {
    zapl_options_set_for_test(c.options);
    // The headless state holds dsnd's one device, so the open that follows has to fall through to
    // the mixer or fail.
    void *taken = c.dsnd_refuses ? zapl_dsnd_open_headless(22050) : nullptr;
    audio = zapl_audio_open(nullptr);
    Kind got = NONE;
    if (audio) {
      ZaplSound *s = zapl_sound_new(audio, 4, data, 0);
      EXPECT_NE(s, nullptr) << c.options;
      got = zapl_dsnd_is_sound(s) ? DSND : MIXER;
      zapl_sound_free(s);
      EXPECT_EQ(zapl_audio_render(audio), nullptr) << c.options << ": no block to pull";
      zapl_audio_close(audio);
      audio = 0;
    }
    // Closed through the driver's own table, as it never had an audio handle, and within the pass
    // so that the next case finds the device free.
    if (taken)
      zapl_audio_dsnd_driver.close(taken);
    EXPECT_EQ(got, c.opened) << "\"" << c.options << "\"" << (taken ? " with dsnd refusing" : "");
  }

  // No audio at all on this machine: the game runs silently.
  zapl_options_set_for_test("");
  setenv("SDL_AUDIODRIVER", "qv_no_such_driver", 1);
  audio = zapl_audio_open(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(audio, 0) << "SDL audio refused: neither driver opens";
}

TEST_F(Audio, DsndDummyMixesOnItsThread)
{
  SKIP_WITHOUT_DUMMY_AUDIO();
  audio = zapl_audio_open(nullptr);
  ASSERT_NE(audio, 0);
  EXPECT_EQ(zapl_audio_open(nullptr), 0) << "already open";
  EXPECT_EQ(zapl_audio_open_readback(nullptr, 88320, 690), 0) << "already open";
  EXPECT_EQ(zapl_audio_update(audio), 1);

  // The engine sound's 32768-byte ring at the natural rate.
  std::vector<uint8_t> ring(32768, 128);
  ZaplSound *s = zapl_sound_new(audio, (int)ring.size(), ring.data(), 0);
  ASSERT_TRUE(zapl_dsnd_is_sound(s));
  zapl_sound_set_loop(s, 1);
  EXPECT_EQ(zapl_sound_play(s), 1);
  EXPECT_TRUE(rewrite_ahead_while_mixing(s, zapl_dsnd_frames_mixed, 4096))
      << "the audio thread advanced the sound";

  // Sounds and clones made and freed while the thread mixes.
  for (int i = 0; i < 50; i++) {
    ZaplSound *t = zapl_sound_new(audio, 64, ring.data(), 11025);
    ASSERT_NE(t, nullptr);
    // Odd passes clone the new sound and free the source first, so the clone must keep the shared
    // bytes alive; even passes clone the playing ring and free the clone first.
    ZaplSound *c = zapl_sound_clone(i & 1 ? t : s);
    ASSERT_NE(c, nullptr);
    zapl_sound_play(t);
    zapl_sound_play(c);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    zapl_sound_free(i & 1 ? t : c);
    zapl_sound_free(i & 1 ? c : t);
  }
  zapl_sound_free(s);
  zapl_audio_close(audio);
  audio = 0;
  audio = zapl_audio_open(nullptr);
  EXPECT_NE(audio, 0) << "it opens again after a close";
}

TEST_F(Audio, SoundsOfAClosedDriverFailHarmlessly)
{
  SKIP_WITHOUT_DUMMY_AUDIO();
  audio = zapl_audio_open(nullptr);
  ASSERT_NE(audio, 0);
  ZaplSound *ds = zapl_sound_new(audio, 64, nullptr, 0);
  ZaplSound *ds_clone = zapl_sound_clone(ds);
  ASSERT_TRUE(zapl_dsnd_is_sound(ds) && zapl_dsnd_is_sound(ds_clone));
  zapl_audio_close(audio);

  // A dsnd sound under the readback driver, a mixer voice under dsnd: each
  // call fails and nothing is read as the other kind of record.
  const uint8_t data[4] = {1, 2, 3, 4};
  audio = zapl_audio_open_readback(nullptr, 22050, 64);
  ASSERT_NE(audio, 0);
  ZaplSound *voice = zapl_sound_new(audio, 64, nullptr, 0);
  ASSERT_NE(voice, nullptr);
  // `ds` is tried while readback is open; the pass for `voice` then swaps readback for dsnd, so
  // each sound meets a driver of the other kind.
  for (ZaplSound *late : {ds, voice}) {
    if (late == voice) {
      zapl_audio_close(audio);
      audio = zapl_audio_open(nullptr);
      ASSERT_NE(audio, 0);
    }
    const char *what = late == ds ? "dsnd sound under readback" : "mixer voice under dsnd";
    EXPECT_EQ(zapl_sound_play(late), 0) << what;
    EXPECT_EQ(zapl_sound_clone(late), nullptr) << what;
    EXPECT_EQ(zapl_sound_get_position(late), 0) << what;
    zapl_sound_set_volume(late, 0x1234);
    zapl_sound_set_pan(late, -0x1234);
    zapl_sound_set_rate(late, 11025);
    zapl_sound_set_loop(late, 1);
    zapl_sound_stop(late);
    zapl_sound_write(late, 4, data, 62);
    zapl_sound_free(late);
  }
  zapl_audio_close(audio);
  audio = 0;
  zapl_sound_free(ds_clone);  // no driver open at all
}

TEST_F(Audio, DeviceSoundRateOutOfRangeFallsBack)
{
  SKIP_WITHOUT_DUMMY_AUDIO();
  struct Case {
    const char *rate;
    int used, refused;
  };
  // Rates from 4000 to 192000 Hz are accepted. Outside that range the rate falls back to 22050 and
  // the setting is logged as unrecognized.
  const Case cases[] = {
      {"3999", 22050, 1},   {"4000", 4000, 0},   {"192000", 192000, 0},
      {"192001", 22050, 1}, {"-44100", 22050, 1}, {"0", 22050, 1},
  };
  for (const Case &c : cases) {
    // A fresh log for each case, set up before the options and the open, so that a line from an
    // earlier rate cannot satisfy the check.
    LogCapture log("rate");
    zapl_options_set_for_test((std::string("[dsnd:off][sound-rate:") + c.rate + "]").c_str());
    audio = zapl_audio_open(nullptr);
    EXPECT_NE(audio, 0) << c.rate;
    if (audio)
      zapl_audio_close(audio);
    audio = 0;
    EXPECT_TRUE(log.has("Waveout rate: " + std::to_string(c.used) + "\n"))
        << c.rate << " in\n" << log.text();
    EXPECT_EQ(log.has("unrecognized setting for sound-rate\n"), (bool)c.refused)
        << c.rate << " in\n" << log.text();
  }
}

TEST_F(Audio, DeviceDummyPlaysAndCloses)
{
  SKIP_WITHOUT_DUMMY_AUDIO();
  zapl_options_set_for_test("[dsnd:off][sound-mixahead:16]");
  audio = zapl_audio_open(nullptr);
  ASSERT_NE(audio, 0);
  EXPECT_EQ(zapl_audio_open(nullptr), 0) << "already open";
  EXPECT_EQ(zapl_audio_open_readback(nullptr, 88320, 690), 0) << "already open";
  EXPECT_EQ(zapl_audio_render(audio), nullptr) << "the device pulls its own blocks";
  EXPECT_EQ(zapl_audio_update(audio), 1);

  std::vector<uint8_t> ring(32768, 128);
  ZaplSound *s = zapl_sound_new(audio, (int)ring.size(), ring.data(), 0);
  ASSERT_NE(s, nullptr);
  zapl_sound_set_loop(s, 1);
  zapl_sound_play(s);
  // The lambda widens the counter to the type the helper takes; it captures nothing, so it
  // converts to a plain function pointer. Eight fragments of 1/64 s are 1/8 s of sound, well
  // inside the helper's 3 s limit.
  EXPECT_TRUE(rewrite_ahead_while_mixing(
      s, [] { return (uint64_t)zapl_audio_device_fragments_written(); }, 8))
      << "the audio thread advanced the sound";

  // Sounds made and freed while the thread mixes.
  for (int i = 0; i < 50; i++) {
    ZaplSound *t = zapl_sound_new(audio, 64, ring.data(), 11025);
    ASSERT_NE(t, nullptr);
    zapl_sound_play(t);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    zapl_sound_free(t);
  }
  zapl_sound_free(s);
  zapl_audio_close(audio);
  audio = 0;

  // It opens again after a close.
  audio = zapl_audio_open(nullptr);
  EXPECT_NE(audio, 0);
}

TEST_F(Audio, DeviceLogsItsSettings)
{
  SKIP_WITHOUT_DUMMY_AUDIO();
  std::string path = "/tmp/qv_audio_log_" + std::to_string(getpid()) + ".txt";
  zapl_log(nullptr);
  zapl_log_reset_for_test();
  setenv("ZAPL_LOGFILE", path.c_str(), 1);
  unsetenv("ZAPL_LOGFILE_FLAGS");
  zapl_options_set_for_test(
      "[dsnd:off][sound-rate:44100][sound-channels:24][sound-mixahead:1000]");
  audio = zapl_audio_open(nullptr);
  ASSERT_NE(audio, 0);
  zapl_audio_close(audio);
  audio = 0;
  zapl_audio_close(12345);
  zapl_log(nullptr);
  zapl_log_reset_for_test();
  unsetenv("ZAPL_LOGFILE");

  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string log = ss.str();
  // The 1000 ms asked for is logged as 500, because mixahead stops at 32 fragments of 1/64 s each.
  for (const char *line : {"Opening waveOut audio...\n", "Waveout rate: 44100\n",
                           "Waveout channels: 24\n", "Waveout mixahead: 500\n",
                           "Audio opened!\n", "Closing audio\n", "Can't close audio, not open\n"})
    EXPECT_NE(log.find(line), std::string::npos) << "missing " << line << " in\n" << log;
  unlink(path.c_str());
}

} // namespace
