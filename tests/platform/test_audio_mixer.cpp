/*
 * Tests the software mixer on its own, comparing rendered 8-bit blocks with exact bytes. A sound
 * is made on a mixer, set up and played; each `render` then advances the playing voices by one
 * block and returns the output, where 128 is silence. A voice has a left and a right side, each
 * with a gain that picks a row of the gain table, and a mono mixer uses the left side alone. On a
 * playing voice, a new gain, a stop or a restart waits for the sample to cross the midpoint.
 * Several tests read mixer and voice fields directly and so depend on them.
 */
#include "platform/zapl_audio_local.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct MixerFree {
  void operator()(ZaplMixer *m) const { zapl_mixer_destroy(m); }
};
struct SoundFree {
  void operator()(ZaplSound *s) const { zapl_mixer_sound_free(s); }
};
using Mixer = std::unique_ptr<ZaplMixer, MixerFree>;
using Sound = std::unique_ptr<ZaplSound, SoundFree>;

// `budget` counts audible sides, not voices: a stereo voice at the centre uses two.
Mixer make_mixer(int rate, int frames, int stereo, int budget = 16)
{
  return Mixer(zapl_mixer_create(rate, frames, stereo, budget));
}

// A nonzero `rate` is the rate the bytes were recorded at, and they are resampled to the mixer's
// rate on creation. A refused sound comes back empty.
Sound make_sound(ZaplMixer *m, const std::vector<uint8_t> &data, int loop, int rate = 0)
{
  Sound s(zapl_mixer_sound_new(m, (int)data.size(), data.data(), rate));
  if (s)
    zapl_mixer_set_loop(s.get(), loop);
  return s;
}

// Renders one block and copies it, so that a later render cannot change what a test holds. Mono
// blocks have one byte per frame, stereo blocks two, left first.
std::vector<uint8_t> render(ZaplMixer *m)
{
  zapl_mixer_render(m);
  return std::vector<uint8_t>(m->output, m->output + m->frames * (m->stereo ? 2 : 1));
}

std::vector<uint8_t> channel(const std::vector<uint8_t> &block, int which)
{
  std::vector<uint8_t> out;
  for (size_t i = which; i < block.size(); i += 2)
    out.push_back(block[i]);
  return out;
}

std::string bytes(const std::vector<uint8_t> &v)
{
  std::string s;
  for (uint8_t b : v)
    s += std::to_string(b) + " ";
  return s;
}

// A ramp whose bytes all come out different from a full-volume mono voice
// (gain 31), so the output tells which sample byte each frame played.
uint8_t ramp_byte(int k) { return (uint8_t)(136 + 4 * k); }
// `played_indices` looks for ramp bytes 0 to 15 only, so `n` must not exceed 16. The bytes then
// lie between 136 and 196, all above the midpoint.
std::vector<uint8_t> index_ramp(int n)
{
  std::vector<uint8_t> v;
  for (int k = 0; k < n; k++)
    v.push_back(ramp_byte(k));
  return v;
}
// -1 for silence or a byte of no ramp index.
std::vector<int> played_indices(const std::vector<uint8_t> &mono)
{
  // Row 31 fits only a mono voice at full volume. The ramp starts at 136 and not next to 128
  // because small offsets vanish in this row: 129 already gives 0, which would look like silence.
  const int8_t *row = zapl_mixer_gain_row(31);
  std::vector<int> out;
  for (uint8_t b : mono) {
    int found = -1;
    for (int k = 0; k < 16; k++)
      if (128 + row[ramp_byte(k)] == b)
        found = k;
    out.push_back(found);
  }
  return out;
}

TEST(AudioMixer, GainTableEntries)
{
  struct Case {
    int gain, u, value;
  };
  // Rows are indexed by the raw unsigned byte and hold the signed amount to add to 128. Gain 31
  // takes 255 to +122 and 0 to -123, so even full volume stays a little below the input.
  const Case cases[] = {
      {1, 128, 0},   {31, 128, 0},  {31, 129, 0},   {31, 127, 0},  {31, 255, 122},
      {31, 0, -123}, {15, 255, 59}, {15, 0, -59},   {16, 192, 31}, {1, 255, 3},
      {1, 0, -3},    {15, 160, 14}, {15, 64, -29},  {15, 132, 1},  {7, 200, 15},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zapl_mixer_gain_row(c.gain)[c.u], c.value) << "gain " << c.gain << " byte " << c.u;
  EXPECT_EQ(zapl_mixer_gain_row(0), nullptr) << "gain 0 is silent and has no row";
}

TEST(AudioMixer, GainsFromVolumeAndPan)
{
  struct Case {
    const char *what;
    int stereo, volume, pan;
    int left, right, stored_pan, stored_volume;
  };
  // Full volume is shared out between the sides: 15 and 15 at the centre, 0 and 31 hard over. Half
  // volume splits unevenly, 7 and 8. A mono mixer keeps all of it on the left side by storing pan
  // as -0x8000, whatever was asked.
  const Case cases[] = {
      {"full at centre", 1, 0x7fff, 0, 15, 15, 0, 0x7fff},
      {"hard right", 1, 0x7fff, 0x7fff, 0, 31, 0x7fff, 0x7fff},
      {"hard left", 1, 0x7fff, -0x7fff, 31, 0, -0x7fff, 0x7fff},
      {"pan beyond right clamps", 1, 0x7fff, 0x9000, 0, 31, 0x7fff, 0x7fff},
      {"pan beyond left clamps", 1, 0x7fff, -0x9000, 31, 0, -0x8000, 0x7fff},
      {"volume above range clamps", 1, 0x10000, 0, 15, 15, 0, 0x7fff},
      {"negative volume is silence", 1, -5, 0, 0, 0, 0, 0},
      {"half volume", 1, 0x4000, 0, 7, 8, 0, 0x4000},
      {"mono ignores pan", 0, 0x7fff, 0x7fff, 31, 0, -0x8000, 0x7fff},
      {"mono half volume", 0, 0x4000, 0, 15, 0, -0x8000, 0x4000},
  };
  for (const Case &c : cases) {
    Mixer m = make_mixer(8000, 8, c.stereo);
    Sound s = make_sound(m.get(), {128}, 0);
    ASSERT_TRUE(s);
    zapl_mixer_set_pan(s.get(), c.pan);
    zapl_mixer_set_volume(s.get(), c.volume);
    EXPECT_EQ(s->left_side.gain, c.left) << c.what;
    EXPECT_EQ(s->right_side.gain, c.right) << c.what;
    EXPECT_EQ(s->pan, c.stored_pan) << c.what;
    EXPECT_EQ(s->volume, c.stored_volume) << c.what;
  }
}

TEST(AudioMixer, StereoBlockExactBytes)
{
  const std::vector<uint8_t> sample = {128, 160, 200, 255, 0, 64, 100, 127};
  struct Case {
    const char *what;
    int pan;
    std::vector<uint8_t> left, right;
  };
  // At the centre both sides have gain 15, so 255 gives 128 + 59 = 187. Hard right plays at gain
  // 31 and gives 128 + 122 = 250, with the left at rest on 128.
  const Case cases[] = {
      {"centre", 0, {128, 142, 161, 187, 69, 99, 116, 128}, {128, 142, 161, 187, 69, 99, 116, 128}},
      {"hard right", 0x7fff, {128, 128, 128, 128, 128, 128, 128, 128},
       {128, 158, 196, 250, 5, 67, 102, 128}},
  };
  for (const Case &c : cases) {
    Mixer m = make_mixer(8000, 8, 1);
    Sound s = make_sound(m.get(), sample, 0);
    zapl_mixer_set_pan(s.get(), c.pan);
    zapl_mixer_play(s.get());
    std::vector<uint8_t> block = render(m.get());
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(channel(block, 0), c.left) << c.what << ": " << bytes(block);
    EXPECT_EQ(channel(block, 1), c.right) << c.what << ": " << bytes(block);
  }
}

TEST(AudioMixer, RateSteppingTable)
{
  // Output at 9000 Hz, a looping 16-byte ramp, 12 frames per block.
  struct Case {
    const char *what;
    int rate;
    std::vector<int> indices;
  };
  // Frame i plays byte floor(i * rate / 9000) modulo 16, without blending. At 13500 Hz frame 3
  // stands at 4.5 and plays byte 4, and frame 11 stands at 16.5 and wraps to byte 0.
  const Case cases[] = {
      {"natural rate", 9000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"twice skips every other byte", 18000, {0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6}},
      {"three times", 27000, {0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1}},
      {"half repeats each byte twice", 4500, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
      {"a third repeats each byte three times", 3000, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
      {"one and a half", 13500, {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 0}},
  };
  for (const Case &c : cases) {
    Mixer m = make_mixer(9000, 12, 0);
    Sound s = make_sound(m.get(), index_ramp(16), 1);
    EXPECT_EQ(zapl_mixer_set_rate(s.get(), c.rate), 1) << c.what;
    zapl_mixer_play(s.get());
    EXPECT_EQ(played_indices(render(m.get())), c.indices) << c.what;
  }
}

TEST(AudioMixer, SoundMadeAtAnotherRateIsResampledOnce)
{
  Mixer m = make_mixer(9000, 12, 0);
  // Recorded at half the output rate: each byte is stored twice.
  Sound s = make_sound(m.get(), index_ramp(6), 0, 4500);
  ASSERT_TRUE(s);
  // 6 bytes * 9000 / 4500 = 12. The conversion is done at creation, so the voice then steps byte
  // by byte.
  EXPECT_EQ(s->sample->length, 12);
  EXPECT_EQ(s->rate, 9000) << "plays at the mixer's rate";
  zapl_mixer_play(s.get());
  EXPECT_EQ(played_indices(render(m.get())), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));

  // Recorded at twice the rate: every other byte is kept.
  Sound t = make_sound(m.get(), index_ramp(12), 0, 18000);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->sample->length, 6);
}

TEST(AudioMixer, BadSoundsRefused)
{
  Mixer m = make_mixer(22050, 344, 1);
  uint8_t one = 200;
  EXPECT_EQ(zapl_mixer_sound_new(m.get(), 0, &one, 0), nullptr) << "empty sound";
  EXPECT_EQ(zapl_mixer_sound_new(m.get(), -4, &one, 0), nullptr) << "negative length";
  EXPECT_EQ(zapl_mixer_sound_new(m.get(), 1, &one, -1), nullptr) << "negative rate";
  // 2^31 - 1 bytes at 1 Hz would become 22050 times as long. `one` is a single byte, so the
  // refusal must come before the data is read.
  EXPECT_EQ(zapl_mixer_sound_new(m.get(), 0x7fffffff, &one, 1), nullptr)
      << "a resampled length beyond 2^31";
  EXPECT_EQ(zapl_mixer_create(0, 344, 1, 16), nullptr);
  EXPECT_EQ(zapl_mixer_create(22050, 0, 1, 16), nullptr);

  // One byte recorded far above the output rate still keeps one byte.
  Sound tiny(zapl_mixer_sound_new(m.get(), 1, &one, 88200));
  ASSERT_TRUE(tiny);
  // 1 * 22050 / 88200 is a quarter of a byte, raised to one so that the sample does not end up
  // empty.
  EXPECT_EQ(tiny->sample->length, 1);

  Sound silent(zapl_mixer_sound_new(m.get(), 64, nullptr, 0));
  ASSERT_TRUE(silent) << "no data yet: a silent sound to be written";
  zapl_mixer_play(silent.get());
  for (uint8_t b : render(m.get()))
    ASSERT_EQ(b, 128);

  Sound s = make_sound(m.get(), {200}, 1);
  EXPECT_EQ(zapl_mixer_set_rate(s.get(), 0), 0);
  EXPECT_EQ(zapl_mixer_set_rate(s.get(), -22050), 0);
  EXPECT_EQ(s->rate, 22050) << "a refused rate leaves the sound as it was";
}

TEST(AudioMixer, LoopingAndEnding)
{
  Mixer m = make_mixer(9000, 12, 0);
  Sound loop = make_sound(m.get(), index_ramp(5), 1);
  zapl_mixer_play(loop.get());
  EXPECT_EQ(played_indices(render(m.get())), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(zapl_mixer_get_position(loop.get()), 2);
  EXPECT_EQ(played_indices(render(m.get())), (std::vector<int>{2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3}));
  zapl_mixer_sound_free(loop.release());

  Sound once = make_sound(m.get(), index_ramp(5), 0);
  zapl_mixer_play(once.get());
  const std::vector<int> played = {0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(played_indices(render(m.get())), played);
  EXPECT_FALSE(once->flags & ZAPL_VOICE_PLAYING) << "unlinked at the end of its block";
  // A full-volume mono voice is linked in the left channel's list for gain 31, which must be empty
  // again.
  EXPECT_EQ(m->lists[0][31], nullptr);
  EXPECT_EQ(zapl_mixer_get_position(once.get()), 0);
  EXPECT_EQ(played_indices(render(m.get())), std::vector<int>(12, -1));
  zapl_mixer_play(once.get());
  EXPECT_EQ(played_indices(render(m.get())), played) << "an ended sound plays again";
}

TEST(AudioMixer, PositionIsZeroUntilTheFirstRender)
{
  Mixer m = make_mixer(9000, 12, 1);
  Sound s = make_sound(m.get(), index_ramp(16), 1);
  EXPECT_EQ(zapl_mixer_get_position(s.get()), 0) << "not playing";
  zapl_mixer_play(s.get());
  EXPECT_EQ(zapl_mixer_get_position(s.get()), 0);
  render(m.get());
  EXPECT_EQ(zapl_mixer_get_position(s.get()), 12);
  zapl_mixer_play(s.get());
  EXPECT_EQ(zapl_mixer_get_position(s.get()), 0) << "a restart is pending";
  render(m.get());
  // The old run plays on to its midpoint crossing, here the data's end
  // after 4 frames; the restart takes the other 8.
  EXPECT_EQ(zapl_mixer_get_position(s.get()), 8);
}

TEST(AudioMixer, OneShotEndsAlikeInBothChannels)
{
  // The left side reaching the end must not cut the right side short.
  for (int pan : {0, 0x4000, -0x4000}) {
    Mixer m = make_mixer(8000, 8, 1);
    Sound s = make_sound(m.get(), {255, 200, 150, 0, 60}, 0);
    zapl_mixer_set_pan(s.get(), pan);
    zapl_mixer_play(s.get());
    std::vector<uint8_t> block = render(m.get());
    std::vector<uint8_t> l = channel(block, 0), r = channel(block, 1);
    const int8_t *lrow = zapl_mixer_gain_row(s->left_side.gain);
    const int8_t *rrow = zapl_mixer_gain_row(s->right_side.gain);
    const uint8_t sample[5] = {255, 200, 150, 0, 60};
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(l[i], 128 + lrow[sample[i]]) << "pan " << pan << " left frame " << i;
      EXPECT_EQ(r[i], 128 + rrow[sample[i]]) << "pan " << pan << " right frame " << i;
    }
    for (int i = 5; i < 8; i++) {
      EXPECT_EQ(l[i], 128) << "pan " << pan << " frame " << i;
      EXPECT_EQ(r[i], 128) << "pan " << pan << " frame " << i;
    }
    EXPECT_FALSE(s->flags & ZAPL_VOICE_PLAYING);
  }
}

TEST(AudioMixer, VoiceBudgetHearsTheLoudestSides)
{
  // Ten identical voices at centre: each audible side adds 1 to its channel.
  struct Case {
    int budget, left, right;
  };
  // Ten voices have 20 sides. The budget is shared between the channels and an odd one goes to the
  // left, so 5 gives 3 and 2; 40 exceeds the 20 and hears them all.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {5, 3, 2}, {16, 8, 8}, {40, 10, 10}};
  for (const Case &c : cases) {
    Mixer m = make_mixer(8000, 4, 1, c.budget);
    std::vector<Sound> voices;
    for (int i = 0; i < 10; i++) {
      voices.push_back(make_sound(m.get(), {132}, 1));
      zapl_mixer_play(voices.back().get());
    }
    std::vector<uint8_t> block = render(m.get());
    EXPECT_EQ(block[0], 128 + c.left) << "budget " << c.budget;
    EXPECT_EQ(block[1], 128 + c.right) << "budget " << c.budget;
  }

  // A quieter voice is the one left out, whatever the order of play.
  struct Order {
    int budget, loud_first, expect;
  };
  // Loud and quiet mean gain, not output: the voice at gain 7 adds 15 because its byte is 200,
  // while the one at gain 15 adds only 1. So 129 shows that the higher gain won, and 144 = 128 + 1
  // + 15 that both were heard.
  const Order orders[] = {{2, 1, 129}, {2, 0, 129}, {4, 0, 144}, {1, 0, 129}};
  for (const Order &o : orders) {
    Mixer m = make_mixer(8000, 4, 1, o.budget);
    Sound loud = make_sound(m.get(), {132}, 1);               // gain 15: +1
    Sound quiet = make_sound(m.get(), {200}, 1);              // gain 7: +15
    zapl_mixer_set_volume(quiet.get(), 0x3c00);
    ASSERT_EQ(quiet->left_side.gain, 7);
    zapl_mixer_play((o.loud_first ? loud : quiet).get());
    zapl_mixer_play((o.loud_first ? quiet : loud).get());
    EXPECT_EQ(render(m.get())[0], o.expect) << "budget " << o.budget;
  }
}

TEST(AudioMixer, SilentVoiceStaysInStep)
{
  // Rendered once without budget, then heard: the same bytes as a voice
  // heard all along.
  Mixer quiet = make_mixer(9000, 12, 1, 0);
  Mixer heard = make_mixer(9000, 12, 1, 16);
  Sound a = make_sound(quiet.get(), index_ramp(7), 1);
  Sound b = make_sound(heard.get(), index_ramp(7), 1);
  zapl_mixer_play(a.get());
  zapl_mixer_play(b.get());
  EXPECT_EQ(render(quiet.get()), std::vector<uint8_t>(24, 128));
  render(heard.get());
  // A budget of 0 silences a voice without halting it: 12 frames through 7 bytes leave both at
  // position 5, so the blocks match once the budget is raised.
  EXPECT_EQ(zapl_mixer_get_position(a.get()), zapl_mixer_get_position(b.get()));
  quiet->voice_budget = 16;
  EXPECT_EQ(render(quiet.get()), render(heard.get()));

  // A silent one-shot still runs out and is unlinked.
  quiet->voice_budget = 0;
  Sound once = make_sound(quiet.get(), index_ramp(7), 0);
  zapl_mixer_play(once.get());
  render(quiet.get());
  EXPECT_FALSE(once->flags & ZAPL_VOICE_PLAYING);
}

TEST(AudioMixer, OutputClipsToByteRange)
{
  struct Case {
    int count;
    uint8_t value;
    uint8_t expect;
  };
  // The sum can leave the byte range by a long way: two voices of 255 make 128 + 244 = 372,
  // clipped to 255, and two of 0 make 128 - 246 = -118, clipped to 0.
  const Case cases[] = {
      {1, 255, 250}, {2, 255, 255}, {10, 255, 255}, {1, 0, 5}, {2, 0, 0}, {10, 0, 0}, {3, 128, 128},
  };
  for (const Case &c : cases) {
    Mixer m = make_mixer(8000, 4, 0, 32);
    std::vector<Sound> voices;
    for (int i = 0; i < c.count; i++) {
      voices.push_back(make_sound(m.get(), {c.value}, 1));
      zapl_mixer_play(voices.back().get());
    }
    EXPECT_EQ(render(m.get())[0], c.expect) << c.count << " voices of " << (int)c.value;
  }
}

TEST(AudioMixer, GainChangeWaitsForTheMidpointCrossing)
{
  struct Case {
    const char *what;
    std::vector<uint8_t> sample;
    std::vector<uint8_t> second, third;
  };
  // At gain 31, 200 plays as 196 and 60 as 64; at gain 15 they give 161 and 97. The old gain holds
  // until the first byte on the other side of 128, counted from the block's own first byte: in the
  // second case the step from the last 200 of one block to the 60 that opens the next does not
  // count. With no crossing, the new gain starts with the next block.
  const Case cases[] = {
      {"positive half, then negative",
       {200, 200, 200, 60, 60, 60, 200, 200},
       {196, 196, 196, 97, 97, 97, 161, 161},
       {161, 161, 161, 97, 97, 97, 161, 161}},
      {"negative half, then positive",
       {60, 60, 200, 200, 200, 200, 200, 200},
       {64, 64, 161, 161, 161, 161, 161, 161},
       {97, 97, 161, 161, 161, 161, 161, 161}},
      {"no crossing in the block: new gain from the next",
       {200, 200, 200, 200, 200, 200, 200, 200},
       {196, 196, 196, 196, 196, 196, 196, 196},
       {161, 161, 161, 161, 161, 161, 161, 161}},
  };
  for (const Case &c : cases) {
    // The block is as long as the looping sample, so each render plays from byte 0.
    Mixer m = make_mixer(8000, 8, 0);
    Sound s = make_sound(m.get(), c.sample, 1);
    zapl_mixer_play(s.get());
    render(m.get());
    zapl_mixer_set_volume(s.get(), 0x4000);  // gain 31 to 15
    EXPECT_EQ(render(m.get()), c.second) << c.what;
    EXPECT_EQ(render(m.get()), c.third) << c.what;
  }
}

TEST(AudioMixer, StopFadesAtTheCrossing)
{
  Mixer m = make_mixer(8000, 8, 0);
  Sound s = make_sound(m.get(), {200, 200, 200, 60, 60, 60, 200, 200}, 1);
  zapl_mixer_play(s.get());
  render(m.get());
  // The stop does not silence the voice at once: it plays on at 196 through the three bytes above
  // the midpoint, falls silent at the first 60 and is unlinked by the end of that render.
  zapl_mixer_stop(s.get());
  EXPECT_EQ(render(m.get()), (std::vector<uint8_t>{196, 196, 196, 128, 128, 128, 128, 128}));
  EXPECT_FALSE(s->flags & ZAPL_VOICE_PLAYING);
  EXPECT_EQ(render(m.get()), std::vector<uint8_t>(8, 128));
}

TEST(AudioMixer, WriteAsRing)
{
  struct Case {
    const char *what;
    int length, offset;
    int first_at;  // where data byte (length - min(length, 16)) lands
    int written;
  };
  // The landing place is the offset modulo 16, made positive, so 37 gives 5 and -3 gives 13. With
  // 20 bytes the first 4 are dropped and the other 16 begin at (5 + 4) % 16 = 9. A length of 0
  // succeeds even though `data` is then empty and its pointer may be null.
  const Case cases[] = {
      {"inside", 4, 3, 3, 4},
      {"wraps past the end", 6, 13, 13, 6},
      {"longer than the sound keeps the tail", 20, 5, 9, 16},
      {"offset beyond the length", 4, 37, 5, 4},
      {"negative offset", 4, -3, 13, 4},
      {"nothing", 0, 5, 0, 0},
  };
  for (const Case &c : cases) {
    Mixer m = make_mixer(8000, 8, 0);
    Sound s = make_sound(m.get(), std::vector<uint8_t>(16, 128), 1);
    std::vector<uint8_t> data;
    for (int i = 0; i < c.length; i++)
      data.push_back((uint8_t)(i + 1));
    EXPECT_EQ(zapl_mixer_write(s.get(), c.length, data.data(), c.offset), 1) << c.what;
    const uint8_t *b = s->sample->bytes();
    std::vector<uint8_t> expect(16, 128);
    for (int k = 0; k < c.written; k++)
      expect[(c.first_at + k) % 16] = data[c.length - c.written + k];
    EXPECT_EQ(std::vector<uint8_t>(b, b + 16), expect) << c.what;
  }

  // The engine ring: 40000 bytes into 32768 keep the last 32768.
  Mixer m = make_mixer(22050, 344, 1);
  Sound s(zapl_mixer_sound_new(m.get(), 32768, nullptr, 0));
  std::vector<uint8_t> data(40000);
  // The `i / 256` term keeps the pattern from repeating every 256 bytes, so data misplaced by a
  // multiple of 256 shows up.
  for (size_t i = 0; i < data.size(); i++)
    data[i] = (uint8_t)(i * 7 + i / 256);
  ASSERT_EQ(zapl_mixer_write(s.get(), 40000, data.data(), 30000), 1);
  const uint8_t *b = s->sample->bytes();
  // 40000 - 32768 = 7232 leading bytes are dropped, so the first one kept lands at (30000 + 7232)
  // % 32768 = 4464.
  for (int k = 0; k < 32768; k++)
    ASSERT_EQ(b[(30000 + 7232 + k) % 32768], data[7232 + k]) << "byte " << k;

  EXPECT_EQ(zapl_mixer_write(s.get(), 4, nullptr, 0), 0) << "no data";
  EXPECT_EQ(zapl_mixer_write(s.get(), -1, data.data(), 0), 0) << "negative length";
}

TEST(AudioMixer, RewriteAheadOfAPlayingSound)
{
  Mixer m = make_mixer(9000, 8, 0);
  Sound s = make_sound(m.get(), index_ramp(16), 1);
  zapl_mixer_play(s.get());
  render(m.get());
  int at = zapl_mixer_get_position(s.get());
  ASSERT_EQ(at, 8);
  std::vector<uint8_t> fresh(8, 250);
  // The 8 bytes fill positions 8 to 15, the half that plays next. At gain 31 each 250 comes out as
  // 245, and the block after that wraps to the untouched start of the ramp.
  zapl_mixer_write(s.get(), 8, fresh.data(), at);
  EXPECT_EQ(render(m.get()), std::vector<uint8_t>(8, 245)) << "the new bytes play next";
  EXPECT_EQ(played_indices(render(m.get())), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AudioMixer, CloneSharesTheData)
{
  Mixer m = make_mixer(9000, 4, 0);
  Sound a = make_sound(m.get(), index_ramp(4), 1);
  zapl_mixer_set_volume(a.get(), 0x4000);
  zapl_mixer_play(a.get());
  Sound b(zapl_mixer_sound_clone(a.get()));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sample, a->sample);
  EXPECT_EQ(a->sample->refcount, 2);
  EXPECT_FALSE(b->flags & ZAPL_VOICE_PLAYING) << "a clone starts stopped";
  EXPECT_EQ(b->volume, 0x4000);
  // Each side points back at its voice; a plain copy of the record would leave the clone's side
  // pointing at the source.
  EXPECT_EQ(b->left_side.voice, b.get());
  zapl_mixer_sound_free(a.release());
  EXPECT_EQ(b->sample->refcount, 1);
  zapl_mixer_set_volume(b.get(), 0x7fff);
  zapl_mixer_play(b.get());
  EXPECT_EQ(played_indices(render(m.get())), (std::vector<int>{0, 1, 2, 3}));
}

TEST(AudioMixer, SoundsLeftAtCloseAreDetached)
{
  ZaplMixer *m = zapl_mixer_create(8000, 8, 1, 16);
  ZaplSound *playing = zapl_mixer_sound_new(m, 16, nullptr, 0);
  ZaplSound *idle = zapl_mixer_sound_new(m, 16, nullptr, 0);
  zapl_mixer_play(playing);
  zapl_mixer_destroy(m);
  // The idle sound must be detached as well as the playing one, so the mixer has to know of sounds
  // that are in none of its playing lists.
  EXPECT_EQ(playing->mixer, nullptr);
  EXPECT_EQ(idle->mixer, nullptr);
  EXPECT_EQ(zapl_mixer_play(idle), 0) << "no mixer to play on";
  EXPECT_EQ(zapl_mixer_sound_clone(idle), nullptr);
  // Volume belongs to the voice and can still be set with no mixer, whereas play and clone need
  // one.
  EXPECT_EQ(zapl_mixer_set_volume(playing, 100), 1);
  zapl_mixer_sound_free(playing);
  zapl_mixer_sound_free(idle);
}

TEST(AudioMixer, MixersKeepTheirOwnVoices)
{
  Mixer a = make_mixer(8000, 4, 0);
  Mixer b = make_mixer(8000, 4, 0);
  Sound s = make_sound(a.get(), {200}, 1);
  zapl_mixer_play(s.get());
  // `b` is rendered first; a voice list shared between mixers would let it play the sound and show
  // 196.
  EXPECT_EQ(render(b.get()), std::vector<uint8_t>(4, 128)) << "b has no voice";
  EXPECT_EQ(render(a.get()), std::vector<uint8_t>(4, 196));
}

} // namespace
