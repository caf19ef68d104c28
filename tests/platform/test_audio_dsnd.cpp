/*
 * Tests the dsnd driver's mixing core by calling its driver table directly and pulling 16-bit
 * stereo frames by hand, with no device or audio thread involved. A `Headless` opens the core,
 * sounds are made on its state, set up and played, and `mix` returns the next frames, which are
 * compared with levels worked out independently. The driver allows one open state at a time, so
 * each test closes its own. Sounds declared after the `Headless` are freed before it closes; the
 * lifecycle test also covers a sound that outlives it.
 */
#include "platform/zapl_audio_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const ZaplAudioDriver &D = zapl_audio_dsnd_driver;

// The driver's mixing core without a device, closed at the end of the test.
struct Headless {
  void *state;
  explicit Headless(int rate) : state(zapl_dsnd_open_headless(rate)) {}
  ~Headless()
  {
    if (state)
      D.close(state);
  }
};

struct SoundFree {
  void operator()(ZaplSound *s) const { D.sound_free(s); }
};
using Sound = std::unique_ptr<ZaplSound, SoundFree>;

// Rate 0 makes a sound that runs at 22050 Hz and can change its rate later; any other rate is
// fixed. A refused sound comes back empty, so callers can test it.
Sound make_sound(void *state, const std::vector<uint8_t> &data, int loop, int rate = 0)
{
  Sound s(D.sound_new(state, (int)data.size(), data.data(), rate));
  if (s)
    D.set_loop(s.get(), loop);
  return s;
}

std::vector<int16_t> mix(void *state, int frames)
{
  // Filled with a value the tests never expect, so samples the mixer leaves unwritten show up even
  // where silence is the right answer.
  std::vector<int16_t> out(2 * (size_t)frames, 12345);
  zapl_dsnd_mix(state, out.data(), frames);
  return out;
}

std::vector<int> channel(const std::vector<int16_t> &block, int which)
{
  std::vector<int> out;
  for (size_t i = which; i < block.size(); i += 2)
    out.push_back(block[i]);
  return out;
}

// What a byte sounds like through an attenuation, worked out in decibels.
double heard(int byte, int attenuation)
{
  if (attenuation <= -10000)
    return 0;
  // Attenuation is in hundredths of a decibel, hence the 2000 for an amplitude. Byte 192 is 64 *
  // 256 = 16384 at full level, and -603 brings it to about 8183. At -10000 this formula would
  // still leave a trace, so that floor is handled apart as silence.
  return (byte - 128) * 256.0 * std::pow(10.0, attenuation / 2000.0);
}

TEST(AudioDsnd, AttenuationTableAndInterpolation)
{
  const int16_t *t = zapl_dsnd_table();
  struct Entry {
    int i, value;
  };
  // Entry i is 2000 * log10(i / 1024) cut toward zero: 512 gives -602.06, so -602, and 1023 gives
  // -0.85, so 0. Entry 0 has no logarithm and holds the floor.
  const Entry entries[] = {{0, -10000}, {1, -6020}, {2, -5418}, {256, -1204},
                           {511, -603}, {512, -602}, {1023, 0},  {1024, 0}};
  for (const Entry &e : entries)
    EXPECT_EQ(t[e.i], e.value) << "t[" << e.i << "]";
  for (int i = 1; i < ZAPL_DSND_TABLE; i++)
    ASSERT_LE(t[i - 1], t[i]) << "the table rises at " << i;

  struct Amp {
    const char *what;
    int amplitude, attenuation;
  };
  // Each table entry covers 32 amplitude steps, with integer interpolation between entries: 48
  // lies half way from t[1] to t[2], and (-6020 - 5418) / 2 = -5719. At 16383 the part to add, 31
  // / 32, is cut to 0, so the result stays at t[511].
  const Amp amps[] = {
      {"below range is silent", -1, -10000},
      {"zero is silent", 0, -10000},
      {"half way from t[0] to t[1]", 16, -8010},
      {"half way from t[1] to t[2]", 48, -5719},
      {"just below half", 16383, -603},
      {"half: t[512]", 16384, -602},
      {"full", 0x7fff, 0},
      {"above range is full", 0x8000, 0},
  };
  for (const Amp &a : amps)
    EXPECT_EQ(zapl_dsnd_attenuation(a.amplitude), a.attenuation) << a.what;
}

TEST(AudioDsnd, VolumeAndPanLaw)
{
  struct Case {
    const char *what;
    int volume, pan, volume_db, pan_db;
  };
  // The volume part rises from about half at the centre to full at either side; the pan part
  // lowers the far side, a positive value lowering the left. Half right therefore gives the right
  // -250 and the left -250 - 603 = -853. The huge volume reaches 0 at the centre, not -603, so it
  // is not cut to 0x7fff before the halving.
  const Case cases[] = {
      {"silent", 0, 0, -10000, 0},
      {"full at the centre is about -6 dB each side", 0x7fff, 0, -603, 0},
      {"full right: left silent", 0x7fff, 0x7fff, 0, 10000},
      {"full left: right silent", 0x7fff, -0x7fff, 0, -10000},
      {"half right", 0x7fff, 0x4000, -250, 603},
      {"half left", 0x7fff, -0x4000, -250, -603},
      {"half volume at the centre", 0x4000, 0, -1204, 0},
      {"half volume full right", 0x4000, 0x7fff, -603, 10000},
      {"negative volume is silent", -5, 0, -10000, 0},
      {"a huge volume neither overflows nor goes past full", 0x7fffffff, 0, 0, 0},
      {"pan beyond the right clamps", 0x7fff, 0x9000, 0, 10000},
  };
  for (const Case &c : cases) {
    int volume_db = 1, pan_db = 1;
    zapl_dsnd_volume_pan(c.volume, c.pan, &volume_db, &pan_db);
    EXPECT_EQ(volume_db, c.volume_db) << c.what;
    EXPECT_EQ(pan_db, c.pan_db) << c.what;
  }
}

TEST(AudioDsnd, PanExtremesAndCentreAsHeard)
{
  // A looping constant byte: every frame of a channel is the same value.
  struct Case {
    const char *what;
    int set, volume, pan;  // set: 0 leaves the new sound's volume and pan unsent
    int left_db, right_db;
  };
  // A new sound plays at full level on both sides, while setting full volume and centre pan lowers
  // each by about 6 dB; the first two cases tell these states apart.
  const Case cases[] = {
      {"never set plays unattenuated", 0, 0, 0, 0, 0},
      {"centre", 1, 0x7fff, 0, -603, -603},
      {"full right", 1, 0x7fff, 0x7fff, -10000, 0},
      {"full left", 1, 0x7fff, -0x7fff, 0, -10000},
      {"beyond the left clamps to full left", 1, 0x7fff, -0x20000, 0, -10000},
      {"half right lowers the left", 1, 0x7fff, 0x4000, -250 - 603, -250},
      {"volume 0", 1, 0, 0, -10000, -10000},
  };
  for (const Case &c : cases) {
    Headless h(22050);
    ASSERT_TRUE(h.state);
    Sound s = make_sound(h.state, {192}, 1);
    ASSERT_TRUE(s) << c.what;
    if (c.set) {
      EXPECT_EQ(D.set_volume(s.get(), c.volume), 1) << c.what;
      EXPECT_EQ(D.set_pan(s.get(), c.pan), 1) << c.what;
    }
    EXPECT_EQ(D.play(s.get()), 1);
    std::vector<int16_t> out = mix(h.state, 8);
    for (int i = 0; i < 8; i++) {
      EXPECT_NEAR(out[2 * i], heard(192, c.left_db), 2.0) << c.what << " left, frame " << i;
      EXPECT_NEAR(out[2 * i + 1], heard(192, c.right_db), 2.0) << c.what << " right, frame " << i;
    }
    if (c.left_db <= -10000) {
      EXPECT_EQ(out[0], 0) << c.what << ": a silenced side is exactly silent";
    }
  }
}

TEST(AudioDsnd, TwoSoundMixReadback)
{
  Headless h(22050);
  ASSERT_TRUE(h.state);
  // A at the centre, B half volume full right; both at the output rate, so
  // each frame takes the next byte.
  const std::vector<uint8_t> a = {200, 60, 128, 255, 0, 150};
  const std::vector<uint8_t> b = {100, 180, 140, 20};
  Sound sa = make_sound(h.state, a, 1);
  Sound sb = make_sound(h.state, b, 0);
  ASSERT_TRUE(sa && sb);
  D.set_volume(sa.get(), 0x7fff);
  D.set_pan(sa.get(), 0);
  D.set_volume(sb.get(), 0x4000);
  D.set_pan(sb.get(), 0x7fff);
  D.play(sa.get());
  D.play(sb.get());

  std::vector<int16_t> out = mix(h.state, 10);
  // `b` is a one-shot of four bytes, so it adds to the right channel for frames 0 to 3 only. The
  // right gets the wider tolerance because two rounded values are summed there.
  for (int i = 0; i < 10; i++) {
    double left = heard(a[i % a.size()], -603);
    double right = left + (i < 4 ? heard(b[i], -603) : 0);
    EXPECT_NEAR(out[2 * i], left, 2.0) << "left, frame " << i;
    EXPECT_NEAR(out[2 * i + 1], right, 3.0) << "right, frame " << i;
  }
  EXPECT_EQ(D.get_position(sa.get()), 10 % 6);
  EXPECT_EQ(D.get_position(sb.get()), 0) << "the one-shot ended and went back to 0";

  // The one-shot plays again from its start.
  EXPECT_EQ(D.play(sb.get()), 1);
  out = mix(h.state, 1);
  EXPECT_NEAR(out[1], heard(a[10 % 6], -603) + heard(b[0], -603), 3.0);

  // Loud sounds add up and clip at the 16-bit range instead of wrapping.
  Sound loud1 = make_sound(h.state, {255}, 1), loud2 = make_sound(h.state, {255}, 1);
  Sound low1 = make_sound(h.state, {0}, 1), low2 = make_sound(h.state, {0}, 1);
  // The earlier sounds are stopped so that only the pair under test is mixed. Each loud sound
  // reaches 127 * 256 = 32512, so two make 65024; each low one is -32768 and two make -65536. Both
  // sums lie outside 16 bits.
  D.stop(sa.get());
  D.stop(sb.get());
  D.play(loud1.get());
  D.play(loud2.get());
  out = mix(h.state, 2);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[3], 32767);
  D.stop(loud1.get());
  D.stop(loud2.get());
  D.play(low1.get());
  D.play(low2.get());
  out = mix(h.state, 2);
  EXPECT_EQ(out[0], -32768);
}

TEST(AudioDsnd, RatesAndTheRateClamp)
{
  Headless h(44100);
  ASSERT_TRUE(h.state);
  std::vector<uint8_t> ring(4096, 128);

  // Rate 0: the buffer runs at 22050 Hz, one byte per two output frames,
  // and is the only kind that may change its rate.
  Sound natural = make_sound(h.state, ring, 1);
  Sound fixed = make_sound(h.state, ring, 1, 11025);
  ASSERT_TRUE(natural && fixed);
  D.play(natural.get());
  D.play(fixed.get());
  mix(h.state, 1000);
  EXPECT_EQ(D.get_position(natural.get()), 500);
  EXPECT_EQ(D.get_position(fixed.get()), 250);

  EXPECT_EQ(D.set_rate(fixed.get(), 44100), 0) << "made with a rate: fixed";
  struct Rate {
    int rate, accepted;
  };
  // Accepted rates run from 100 to 200000. 44100 stands last because the mix below relies on the
  // rate it leaves behind: from 500, 1000 frames at one byte each lead to 1500.
  const Rate rates[] = {{0, 0},      {-22050, 0}, {99, 0},     {100, 1},
                        {200000, 1}, {200001, 0}, {0x7fffffff, 0}, {44100, 1}};
  for (const Rate &r : rates)
    EXPECT_EQ(D.set_rate(natural.get(), r.rate), r.accepted) << "set_rate " << r.rate;
  mix(h.state, 1000);
  EXPECT_EQ(D.get_position(natural.get()), 1500) << "44100 Hz: one byte per frame";
  EXPECT_EQ(D.get_position(fixed.get()), 500);

  const Rate made[] = {{-1, 0}, {99, 0}, {100, 1}, {200000, 1}, {200001, 0}};
  for (const Rate &r : made) {
    Sound s = make_sound(h.state, ring, 0, r.rate);
    EXPECT_EQ(s != nullptr, (bool)r.accepted) << "made at " << r.rate;
  }

  // Between bytes the buffer is interpolated: 22050 Hz into 44100 Hz.
  Sound steps = make_sound(h.state, {128, 192}, 1);
  D.stop(natural.get());
  D.stop(fixed.get());
  D.play(steps.get());
  // The two bytes are worth 0 and 64 * 256 = 16384, and at half speed every other frame falls
  // between them at 8192. Frame 3 blends the last byte with the first, since the sound loops.
  EXPECT_EQ(channel(mix(h.state, 6), 0), (std::vector<int>{0, 8192, 16384, 8192, 0, 8192}));
}

TEST(AudioDsnd, CloneOutlivesItsSource)
{
  Headless h(22050);
  ASSERT_TRUE(h.state);
  Sound source = make_sound(h.state, {140, 150, 160, 170}, 1);
  ASSERT_TRUE(source);
  D.set_volume(source.get(), 0x2000);
  Sound clone(D.sound_clone(source.get()));
  ASSERT_TRUE(clone);
  EXPECT_TRUE(zapl_dsnd_is_sound(clone.get()));
  source.reset();

  // The shared bytes live on; the clone kept the loop flag and its volume.
  EXPECT_EQ(D.set_pan(clone.get(), 0), 1);
  int volume_db, pan_db;
  zapl_dsnd_volume_pan(0x2000, 0, &volume_db, &pan_db);
  EXPECT_EQ(D.play(clone.get()), 1);
  std::vector<int> left = channel(mix(h.state, 6), 0);
  const int bytes[6] = {140, 150, 160, 170, 140, 150};
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(left[i], heard(bytes[i], volume_db), 2.0) << "frame " << i;
  EXPECT_NE(left[0], 0) << "a pan change after the clone must not silence it";

  // A write through the clone wraps round the shared ring.
  const uint8_t data[3] = {200, 210, 220};
  // Three bytes at offset 3 of a four-byte ring: 200 lands at 3, then 210 and 220 at 0 and 1,
  // leaving 210, 220, 160, 200.
  EXPECT_EQ(D.write(clone.get(), 3, data, 3), 1);
  D.set_volume(clone.get(), 0x7fff);
  D.set_pan(clone.get(), 0x7fff);  // right at full: the bytes as they are
  D.play(clone.get());
  std::vector<int> right = channel(mix(h.state, 4), 1);
  const int written[4] = {210, 220, 160, 200};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(right[i], (written[i] - 128) * 256) << "frame " << i;
  EXPECT_EQ(D.set_rate(clone.get(), 11025), 1) << "a clone of a rate-0 sound changes rate";
}

TEST(AudioDsnd, LifecycleAndBadCalls)
{
  EXPECT_EQ(zapl_dsnd_open_headless(999), nullptr) << "output rate too low";
  EXPECT_EQ(zapl_dsnd_open_headless(0), nullptr);
  const uint8_t one = 200;
  // Declared outside the inner block, so it outlives the first driver. It is also destroyed after
  // `again`, when no driver is open.
  Sound left_over;
  {
    Headless h(22050);
    ASSERT_TRUE(h.state);
    EXPECT_EQ(zapl_dsnd_open_headless(22050), nullptr) << "already open";
    EXPECT_EQ(D.open(nullptr), nullptr) << "already open";
    EXPECT_EQ(D.render(h.state), nullptr);
    EXPECT_EQ(D.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(D.update(h.state), 1);

    EXPECT_EQ(D.sound_new(h.state, 0, &one, 0), nullptr) << "empty";
    EXPECT_EQ(D.sound_new(h.state, -4, &one, 0), nullptr) << "negative length";
    // The address of a plain byte stands for a foreign handle, so the driver may compare it with
    // its open state but must not read a state through it.
    EXPECT_EQ(D.sound_new((void *)&one, 1, &one, 0), nullptr) << "not the driver's handle";
    EXPECT_EQ(D.sound_clone(nullptr), nullptr);
    D.sound_free(nullptr);

    Sound quiet(D.sound_new(h.state, 16, nullptr, 0));
    ASSERT_TRUE(quiet) << "no data yet: a silent sound to be written";
    D.play(quiet.get());
    for (int16_t v : mix(h.state, 16))
      ASSERT_EQ(v, 0);
    EXPECT_EQ(D.write(quiet.get(), 4, nullptr, 0), 0) << "no data";
    EXPECT_EQ(D.write(quiet.get(), -1, &one, 0), 0);

    left_over.reset(D.sound_new(h.state, 1, &one, 0));
    D.set_loop(left_over.get(), 1);
    D.play(left_over.get());
    mix(h.state, 4);
  }
  // Closed under a playing sound: it belongs to no one, refuses every
  // change, and is still freed cleanly.
  EXPECT_EQ(D.play(left_over.get()), 0);
  EXPECT_EQ(D.set_volume(left_over.get(), 100), 0);
  EXPECT_EQ(D.get_position(left_over.get()), 0);
  EXPECT_EQ(D.sound_clone(left_over.get()), nullptr);
  Headless again(22050);
  ASSERT_TRUE(again.state) << "it opens again after a close";
  EXPECT_EQ(D.play(left_over.get()), 0) << "the new device does not adopt it";
  for (int16_t v : mix(again.state, 8))
    ASSERT_EQ(v, 0);
  // The buffer goes in filled with 12345, so silence for an unknown handle has to be written, not
  // merely left alone.
  std::vector<int16_t> out = mix((void *)&one, 2);
  EXPECT_EQ(out, std::vector<int16_t>(4, 0)) << "a stranger's handle mixes silence";
}

// Mixer voices and dsnd sounds share the `ZaplSound` pointer type, so a call that gets the wrong
// kind has to recognise it from the record itself.
TEST(AudioDsnd, SoundsToldFromMixerVoices)
{
  ZaplMixer *m = zapl_mixer_create(22050, 64, 1, 16);
  ASSERT_TRUE(m);
  const uint8_t one = 200;
  ZaplSound *voice = zapl_mixer_sound_new(m, 1, &one, 0);
  EXPECT_FALSE(zapl_dsnd_is_sound(voice));
  EXPECT_FALSE(zapl_dsnd_is_sound(nullptr));
  zapl_mixer_sound_free(voice);
  zapl_mixer_destroy(m);
  Headless h(22050);
  Sound s(D.sound_new(h.state, 1, &one, 0));
  EXPECT_TRUE(zapl_dsnd_is_sound(s.get()));
}

} // namespace
