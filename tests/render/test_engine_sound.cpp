// Engine sound synthesis through the readback mixer at the capture rate
// (88320 Hz, one tick of 690 frames a block), fed through the input seam.
#include <complex>
#include <string>
#include <vector>

#include "platform/zapl_audio_local.h"
#include "render/sound_fixture.h"

using namespace sound_test;

namespace {

// Puts the listener at the origin, at rest and unrotated. The camera globals outlive a test and
// Synth's constructor calls this, so a test that moves the camera has to do it after building its
// Synth, as the listener cases further down do with g_camera_vel.
void reset_listener()
{
  for (int k = 0; k < 3; k++)
    g_camera_eye[k] = g_camera_vel[k] = 0.0f;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; k++)
    g_camera_rot[k] = identity[k];
}

// A slot's sound on the readback mixer; the voice goes before the mixer.
struct Synth {
  Readback mixer;
  std::unique_ptr<EngineSound> s = new_sound();
  Synth(const char *engine_class, const char *texture)
  {
    reset_listener();
    engine_sound_load_class(s.get(), engine_class, texture);
  }
  ~Synth() { engine_sound_release(s.get()); }
  // Frames of one sound update and one mixed block each.
  void frames(int count, const EngineSoundInput &in, float gain, std::vector<int> *left,
              std::vector<int> *right = nullptr)
  {
    // The update goes first so that each block is mixed with the rate, volume and pan of its own
    // input. The input stays the same for the whole run: a source with a velocity still keeps its
    // distance.
    for (int i = 0; i < count; i++) {
      engine_sound_update_input(s.get(), &in, gain);
      mixer.render(left, right);
    }
  }
  // The ring from the first sample written, for the samples made so far
  // without mixing (the play position stays 0).
  std::vector<float> spike(const EngineSoundInput &in)
  {
    std::vector<float> out;
    int from = s->write_index;
    int made;
    // One call makes at most 8820 samples, so this repeats until a call makes none, once the ring
    // is filled to 4410 samples past position 0. A fresh sound gives 8820 + 8820 + 8513 = 26153,
    // fewer than the 32768 the ring holds.
    while ((made = engine_sound_update_input(s.get(), &in, 1.0f)) > 0)
      for (int k = 0; k < made; k++)
        out.push_back(s->ring[(from++) & (ENGINE_RING - 1)]);
    return out;
  }
};

size_t first_sound(const std::vector<float> &ring)
{
  size_t k = 0;
  while (k < ring.size() && ring[k] == 0.0f)
    k++;
  return k;
}

// Writes a sample, a table with one rpm row and one load column (both keys 0) and the ".braap"
// file that names it, so that the texture "@name.png" leads to this sample. remap carries its own
// closing -1. Without a pipe line in braap_extra the file leaves the echo pipe off.
void write_one_cell(const SoundGame &game, const std::string &name, const std::vector<float> &samples,
                    int cycles, const std::string &remap, const std::string &braap_extra = "")
{
  game.write("s/" + name + ".raw", raw_samples(samples));
  game.write(name + ".table", "SOUNDTABLE 1 1\n0\n0\n" + remap + " " + std::to_string(cycles) +
                                  " @s/" + name + ".raw\n");
  game.write(name + ".braap", "soundtable @" + name + ".table\n" + braap_extra);
}

// Radix-2 transform in place; the length has to be a power of two. The result is not scaled by the
// length, which makes no difference to peak_hz, since it only compares magnitudes and takes ratios
// of them.
void fft(std::vector<std::complex<double>> &a)
{
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    // Counts j up in bit-reversed order, with the carry running from the top bit down: for n = 8,
    // j goes 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j moves each pair once; a second swap
    // would undo the first.
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w = std::polar(1.0, -2.0 * M_PI / (double)len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1.0;
      for (size_t k = 0; k < len / 2; k++, t *= w) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The strongest frequency (Hz) of the first n (a power of two) samples at
// 88320 Hz, Hann-windowed, interpolated between bins; 3 Hz and below skipped.
double peak_hz(const std::vector<int> &samples, size_t n)
{
  std::vector<std::complex<double>> a(n);
  double mean = 0;
  for (size_t i = 0; i < n; i++)
    mean += samples[i];
  mean /= (double)n;
  for (size_t i = 0; i < n; i++)
    a[i] = (samples[i] - mean) * (0.5 - 0.5 * std::cos(2 * M_PI * (double)i / (double)n));
  fft(a);
  const double bin = 88320.0 / (double)n;
  // First bin above 3 Hz: with n = 65536 a bin is 1.35 Hz wide and the search begins at bin 3,
  // about 4 Hz. The start is at least 1 and the loop stops below n / 2, so both neighbours of best
  // exist.
  size_t best = (size_t)(3.0 / bin) + 1;
  for (size_t k = best; k < n / 2; k++)
    if (std::abs(a[k]) > std::abs(a[best]))
      best = k;
  double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
  // Vertex of the parabola through the three magnitudes, in bins from best: 0 when both sides are
  // equal, otherwise up to half a bin toward the larger one.
  double offset = 0.5 * (l - r) / (l - 2 * c + r);
  return ((double)best + offset) * bin;
}

std::vector<int> mono(const std::vector<int> &left, const std::vector<int> &right)
{
  std::vector<int> out(left.size());
  for (size_t i = 0; i < left.size(); i++)
    out[i] = left[i] + right[i];
  return out;
}

double rms(const std::vector<int> &v)
{
  double sum = 0;
  for (int x : v)
    sum += (double)x * x;
  // An empty vector gives 0 instead of 0 / 0.
  return std::sqrt(sum / (double)(v.empty() ? 1 : v.size()));
}

} // namespace

// Plays one sine cycle per firing, so the strongest frequency is the firing rate: rpm x 0.5 / 60
// for the 250f and rpm / 60 for the 125. At 1000 rpm that is 8.33 and 16.67 Hz, at 12000 rpm 100
// and 200 Hz.
TEST(EngineSound, PitchFollowsRpm)
{
  SoundGame game;
  write_one_cell(game, "sine", sine_cycle(1024, 0.5f), 1, "-1");
  const size_t n = 65536;
  const double bin = 88320.0 / (double)n;
  struct Stroke {
    const char *engine_class;
    double firings;
  };
  for (const Stroke &st : {Stroke{"250f", 0.5}, Stroke{"125", 1.0}})
    for (float rpm : {1000.f, 2000.f, 3500.f, 5000.f, 6500.f, 8000.f, 10000.f, 12000.f}) {
      Synth synth(st.engine_class, "@sine.png");
      ASSERT_NE(synth.s->voice, nullptr);
      for (int i = 0; i < ENGINE_TAPS; i++)
        ASSERT_EQ(synth.s->profile.coefficient[i], 0.0f) << "pipe off";
      std::vector<int> left, right;
      synth.frames(40, input_at(rpm, 0), 1.0f, nullptr);   // past the start-up spike
      // 96 blocks of 690 frames give 66240 samples, enough for the 65536 that peak_hz reads; with
      // too few blocks it would read past the end.
      synth.frames(96, input_at(rpm, 0), 1.0f, &left, &right);
      const double expected = rpm * st.firings / 60.0;
      EXPECT_NEAR(peak_hz(mono(left, right), n), expected, bin)
          << st.engine_class << " at " << rpm << " rpm";
    }
}

TEST(EngineSound, DopplerOfAnApproachingBike)
{
  SoundGame game;
  write_one_cell(game, "sine", sine_cycle(1024, 0.5f), 1, "-1");
  const size_t n = 131072;
  double hz[2];
  for (int moving = 0; moving < 2; moving++) {
    Synth synth("125", "@sine.png");
    EngineSoundInput in = input_at(6000, 0, 0, 0, -1);
    in.velocity[2] = moving ? 100.0f : 0.0f;   // toward the camera at the origin
    std::vector<int> left, right;
    synth.frames(40, in, 1.0f, nullptr);
    synth.frames(192, in, 1.0f, &left, &right);
    // Sound travels at 1140.63 ft/s here: 44100 x 1140.63 / (1140.63 - 100) = 48337.8, cut to
    // 48337. The ratio of 1.0961 expected of the two measured pitches is 48337 / 44100.
    EXPECT_EQ(synth.s->voice->rate, moving ? 48337 : 44100);
    hz[moving] = peak_hz(mono(left, right), n);
  }
  EXPECT_NEAR(hz[0], 100.0, 0.2);
  EXPECT_NEAR(hz[1] / hz[0], 1.0961, 1.0961 * 0.002);
}

TEST(EngineSound, SamplesMadeKeepATenthOfASecondAhead)
{
  SoundGame game;
  Synth synth("250f", nullptr);
  const EngineSoundInput in = input_at(3000, 0);
  // Start: the write index is a quarter second ahead of position 0, so the
  // ring is filled round to 0.1 s past the play position in steps of 8820.
  EXPECT_EQ(engine_sound_update_input(synth.s.get(), &in, 1), 8820);
  EXPECT_EQ(engine_sound_update_input(synth.s.get(), &in, 1), 8820);
  EXPECT_EQ(engine_sound_update_input(synth.s.get(), &in, 1), 8513);
  EXPECT_EQ(synth.s->write_index, 4410);
  EXPECT_EQ(engine_sound_update_input(synth.s.get(), &in, 1), 0) << "position unchanged";
  synth.mixer.render(nullptr, nullptr);
  int made = engine_sound_update_input(synth.s.get(), &in, 1);
  EXPECT_GE(made, 344);   // 690 frames at 88320 Hz play 344.5 samples of 44100
  EXPECT_LE(made, 345);
  EXPECT_EQ(synth.s->write_index, (zapl_sound_get_position(synth.s->voice) + 4410) & (ENGINE_RING - 1));
  // 128 blocks are 88320 frames, in which the voice plays 44100 samples: once round the ring of
  // 32768 and 11332 further. The next update sees only those 11332 and makes its limit of 8820.
  for (int i = 0; i < 128; i++)   // a stall of a second
    synth.mixer.render(nullptr, nullptr);
  EXPECT_EQ(engine_sound_update_input(synth.s.get(), &in, 1), 8820);
}

TEST(EngineSound, RateVolumeAndPanFromTheListener)
{
  SoundGame game;
  struct Case {
    const char *name;
    float x, z, vz, camera_vz, gain;
    int rate, volume, pan;
  };
  // The volumes follow 32767 x 48 / (47 + distance), cut to a whole number: 48 / 67 at 20 ft gives
  // 23474. Anything nearer than 1 ft counts as 1 ft before the gain is applied. A moving listener
  // changes the top of the Doppler ratio, 44100 x 1240.63 / 1140.63 = 47966, and the source faster
  // than sound gets 44100 / 8.
  const Case cases[] = {
      {"at the listener", 0, 0, 0, 0, 1, 44100, 32767, 0},
      {"at the listener, half gain", 0, 0, 0, 0, 0.5f, 44100, 16383, 0},
      {"1 ft", 0, -1, 0, 0, 1, 44100, 32767, 0},
      {"49 ft", 0, -49, 0, 0, 1, 44100, 16383, 0},
      {"97 ft", 0, -97, 0, 0, 1, 44100, 10922, 0},
      {"20 ft right", 20, 0, 0, 0, 1, 44100, 23474, 32767},
      {"20 ft left", -20, 0, 0, 0, 1, 44100, 23474, -32767},
      {"approaching at 100 ft/s", 0, -1, 100, 0, 1, 48337, 32767, 0},
      {"listener approaching at 100 ft/s", 0, -1, 0, -100, 1, 47966, 32767, 0},
      {"faster than sound", 0, -1, 2000, 0, 1, 5512, 32767, 0},
  };
  for (const Case &c : cases) {
    Synth synth("250f", nullptr);
    g_camera_vel[2] = c.camera_vz;
    EngineSoundInput in = input_at(3000, 0, c.x, 0, c.z);
    in.velocity[2] = c.vz;
    engine_sound_update_input(synth.s.get(), &in, c.gain);
    EXPECT_EQ(synth.s->voice->rate, c.rate) << c.name;
    EXPECT_EQ(synth.s->voice->volume, c.volume) << c.name;
    EXPECT_EQ(synth.s->voice->pan, c.pan) << c.name;
  }
  // The volume factor of old demos scales the gain.
  Synth synth("250f", nullptr);
  synth.s->volume_factor = 0.0f;
  EngineSoundInput in = input_at(3000, 0);
  engine_sound_update_input(synth.s.get(), &in, 1);
  EXPECT_EQ(synth.s->voice->volume, 0);
}

TEST(EngineSound, SourceToTheRightIsLouderRight)
{
  SoundGame game;
  for (float side : {20.0f, -20.0f}) {
    Synth synth("250f", nullptr);
    std::vector<int> left, right;
    synth.frames(40, input_at(6000, 2.5f, side, 0, 0), 1.0f, &left, &right);
    double l = rms(left), r = rms(right);
    if (side > 0)
      EXPECT_GT(r, 2 * l) << "source on the right";
    else
      EXPECT_GT(l, 2 * r) << "source on the left";
  }
}

TEST(EngineSound, BuiltInTableBlendsByLoad)
{
  SoundGame game;
  struct Case {
    float torque, load;
  };
  // Load is (torque + 2.5) / 5 held to 0..1, since the four-stroke's torque range is -2.5 to 2.5;
  // the last two cases lie outside it.
  const Case cases[] = {{-2.5f, 0.0f}, {0.0f, 0.5f}, {2.5f, 1.0f}, {-9.0f, 0.0f}, {9.0f, 1.0f}};
  float peak_full = 0;
  // The first pass finds the peak at full load, which the second pass needs for comparing the
  // cases with less load.
  for (int pass = 0; pass < 2; pass++)
    for (const Case &c : cases) {
      Synth synth("250f", nullptr);
      engine_sound_set_pipe(&synth.s->profile, 1, 1, 0, 0, 15);   // pipe off
      float peak = 0;
      for (float y : synth.spike(input_at(3000, c.torque)))
        peak = std::fmax(peak, std::fabs(y));
      const EngineTableVoice *v = synth.s->voices;
      EXPECT_EQ(v[0].weight, 0.0f) << c.torque;
      EXPECT_FLOAT_EQ(v[1].weight, 1.0f - c.load) << c.torque;
      EXPECT_EQ(v[2].weight, 0.0f) << c.torque;
      EXPECT_FLOAT_EQ(v[3].weight, c.load) << c.torque;
      if (c.load == 1.0f) {
        peak_full = peak;
      } else if (pass == 1) {
        // The load-0 waveform is a quarter of the load-1 one, so the peak grows in a straight line
        // from 0.25 to 1: half load gives 0.625.
        EXPECT_NEAR(peak / peak_full, 0.25f + 0.75f * c.load, 1e-4f) << "torque " << c.torque;
      }
    }
}

TEST(EngineSound, OneCellTableSoundsOnVoiceThree)
{
  SoundGame game;
  write_one_cell(game, "sine", sine_cycle(1024, 0.5f), 1, "-1");
  Synth synth("250f", "@sine.png");
  synth.spike(input_at(5000, 1.0f));
  ASSERT_GT(synth.s->cycle_counter, 0);
  const float expected[4] = {0, 0, 0, 1};
  for (int v = 0; v < 4; v++)
    EXPECT_EQ(synth.s->voices[v].weight, expected[v]) << "voice " << v;
}

TEST(EngineSound, FiringsAtTheMinimumRpm)
{
  SoundGame game;
  Synth synth("250f", nullptr);
  std::vector<float> ring = synth.spike(input_at(0, 0));
  ASSERT_EQ(ring.size(), 26153u);
  // 10 Hz until the first firing at 4410 samples, then 1000 x 0.5 / 60 Hz.
  EXPECT_NEAR(synth.s->firing_frequency, 1000.0f * 0.5f / 60.0f, 1e-4f);
  // A firing lasts 44100 / 8.3333 = 5292 samples. After the first at 4410 there is room for 21743
  // / 5292 = 4 more, so the counter ends at 5.
  EXPECT_EQ(synth.s->cycle_counter, 1 + (int)((26153 - 4410) / (44100 / 8.3333)));
}

TEST(EngineSound, ClickEchoesThroughThePipe)
{
  SoundGame game;
  std::vector<float> click(1024, 0.0f);
  click[0] = 1.0f;
  write_one_cell(game, "click", click, 1, "-1", "pipe 5\n");   // the built-in four-stroke pipe
  Synth synth("250f", "@click.png");
  // Twice the pipe's length at 44100 samples per 1140.63 ft: 5 ft gives 386.6, cut to 386.
  ASSERT_EQ(ENGINE_RING - synth.s->profile.delay[0], 386);
  ASSERT_EQ(ENGINE_RING - synth.s->profile.delay[15], 315);
  std::vector<float> ring = synth.spike(input_at(0, 0));
  const size_t k0 = first_sound(ring);
  ASSERT_LT(k0 + 700, ring.size());
  // The click lasts 6 samples (its one sample stretched to the firing).
  for (size_t j = 0; j < 6; j++)
    EXPECT_NEAR(ring[k0 + j], 1.0f, 1e-3f) << j;
  for (size_t j = 6; j < 315; j++)
    ASSERT_EQ(ring[k0 + j], 0.0f) << "no echo yet at " << j;
  // Negative because the taps' gain is negative. The 16 taps lie about 4.7 samples apart on
  // average and the click lasts 6, so their echoes leave no gap.
  for (size_t j = 315; j <= 386; j++)
    EXPECT_LT(ring[k0 + j], 0.0f) << "echo at " << j;
  // The last echo ends at 386 + 5 = 391, and the earliest echo of an echo comes at 2 x 315 = 630.
  for (size_t j = 392; j < 630; j++)
    ASSERT_EQ(ring[k0 + j], 0.0f) << "quiet before the second echo at " << j;
}

TEST(EngineSound, OneSampleEchoFeedsTheNextSample)
{
  SoundGame game;
  std::vector<float> click(1024, 0.0f);
  click[0] = 1.0f;
  // 2 x 0.02 ft is 1.5 samples, cut to a delay of 1. Each sample then needs the one made just
  // before it, so a sample has to be in the ring before the next is computed.
  write_one_cell(game, "click", click, 1, "-1", "pipe 0.02 1 -0.5 0 0\n");
  Synth synth("250f", "@click.png");
  ASSERT_EQ(ENGINE_RING - synth.s->profile.delay[0], 1);
  std::vector<float> ring = synth.spike(input_at(0, 0));
  const size_t k0 = first_sound(ring);
  ASSERT_LT(k0 + 64, ring.size());
  // y[k] = click[k] - 0.5 y[k - 1]: c, c/2, 3c/4, ... then halving with
  // alternating sign once the click is over.
  const float c = ring[k0];   // the click's one sample, 32767 / 32768
  float y = 0.0f;
  // Exact equality holds because c is 32767 / 32768 and each step only halves and adds, which a
  // float's 24 bits take without rounding.
  for (size_t j = 0; j < 64; j++) {
    y = (j < 6 ? c : 0.0f) - 0.5f * y;
    ASSERT_EQ(ring[k0 + j], y) << j;
  }
}

TEST(EngineSound, RemapListOrdersTheCycles)
{
  SoundGame game;
  std::vector<float> cycles;
  for (float level : {0.1f, 0.2f, 0.3f})
    cycles.insert(cycles.end(), 100, level);
  // The list is {2, 0}, indexed by the firing count modulo 2: firing 1 takes entry 1, the cycle at
  // 0.1, and firing 2 takes entry 0, the cycle at 0.3. The cycle at 0.2 is not in the list and
  // does not play.
  write_one_cell(game, "three", cycles, 3, "2 0 -1");
  Synth synth("250f", "@three.png");
  std::vector<float> plateaus;
  float previous = 0;
  for (float y : synth.spike(input_at(1000, 0)))
    if (y != previous && y != 0.0f) {
      plateaus.push_back(y);
      previous = y;
    }
  ASSERT_GE(plateaus.size(), 4u);
  const float expected[4] = {0.1f, 0.3f, 0.1f, 0.3f};
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(plateaus[(size_t)i], expected[i], 1e-3f) << "firing " << i + 1;
}

TEST(EngineSound, HostileValuesStayFinite)
{
  SoundGame game;
  // The low and high torque are equal, so a load taken as (torque - low) / (high - low) would
  // divide by zero. The pipe is longer than the ring, and scale and bias hold values near the top
  // of a float's range.
  game.write("odd.braap", "lowtorque 1\nhightorque 1\npipe 500\nscale 1e6 1 1e38\nbias 1e38 0\n");
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char *name;
    float rpm, torque, x;
  };
  const Case cases[] = {
      {"normal", 5000, 0.5f, 0},   {"torque at the step", 5000, 1, 0}, {"NaN rpm", nan, 1, 0},
      {"infinite rpm", inf, 2, 0}, {"negative rpm", -1e30f, -inf, 0},  {"NaN torque", 3000, nan, 0},
      {"NaN position", 3000, 1, nan}, {"infinite position", 3000, 1, inf},
  };
  for (const Case &c : cases) {
    Synth synth("250f", "@odd.png");
    // A delay of 0 or of the whole ring would, under the ring mask, point at the very sample being
    // made.
    for (int i = 0; i < ENGINE_TAPS; i++) {
      ASSERT_GE(ENGINE_RING - synth.s->profile.delay[i], 1) << c.name;
      ASSERT_LE(ENGINE_RING - synth.s->profile.delay[i], ENGINE_RING - 1) << c.name;
    }
    ConsoleMark mark;
    synth.frames(20, input_at(c.rpm, c.torque, c.x), 1.0f, nullptr);
    // The whole ring is checked, not just what was played, because a value that is not finite
    // would come back through the pipe and stay.
    for (int k = 0; k < ENGINE_RING; k++) {
      ASSERT_TRUE(std::isfinite(synth.s->ring[k])) << c.name << " at " << k;
      ASSERT_LE(std::fabs(synth.s->ring[k]), 16.0f) << c.name;
    }
    EXPECT_LE(synth.s->firing_frequency, 22050.0f) << c.name;
    EXPECT_GE(synth.s->firing_frequency, 5.0f) << c.name;
    EXPECT_GE(synth.s->voice->rate, 100) << c.name;
    EXPECT_LE(synth.s->voice->rate, 1000000) << c.name;
    EXPECT_TRUE(mark.lines().empty()) << c.name << ": " << mark.all();
  }
  // Equal torques: full load from the low torque up, none below.
  for (float torque : {1.0f, 0.5f}) {
    Synth synth("250f", "@odd.png");
    synth.spike(input_at(5000, torque));
    EXPECT_EQ(synth.s->voices[3].weight, torque >= 1.0f ? 1.0f : 0.0f) << torque;
  }
}

// ---- Gains of the frame loop ------------------------------------------------

namespace {
int hide_slot_3(int slot) { return slot == 3; }
} // namespace

TEST(EngineSoundGain, ByPauseViewMenuAndVisibility)
{
  struct Case {
    const char *name;
    EngineSoundFrame frame;
    int slot;
    float gain;
  };
  //                         paused view menu viewed local volume comp
  const Case cases[] = {
      {"viewed rider", {0, 0, 0, 5, 1, 10, 8}, 5, 1.0f},
      {"competitor", {0, 0, 0, 5, 1, 10, 8}, 7, 0.8f},
      {"quieter setting", {0, 3, 0, 5, 0, 5, 8}, 7, 0.4f},
      {"paused", {1, 0, 0, 5, 1, 10, 8}, 5, 0.0f},
      {"editor view", {0, 2, 0, 5, 1, 10, 8}, 7, 0.0f},
      {"menu over the local rider", {0, 0, 1, 5, 1, 10, 8}, 5, 0.0f},
      {"menu over a replay", {0, 4, 1, 5, 0, 10, 8}, 5, 0.25f},
      {"menu over a replay, competitor", {0, 4, 1, 5, 0, 10, 8}, 6, 0.2f},
      {"hidden rider", {0, 0, 0, 5, 1, 10, 8}, 3, 0.0f},
      {"hidden viewed rider", {0, 0, 0, 3, 1, 10, 8}, 3, 0.0f},
  };
  g_engine_sound_hidden_hook = hide_slot_3;
  // The gain is volume / 10, times comp / 10 for a rider other than the viewed one, times a
  // quarter for a menu over a replay: 1 x 0.8 x 0.25 = 0.2. A pause, view 2, a menu over the local
  // rider or a hidden slot makes it 0, even for the viewed rider.
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(engine_sound_rider_gain(&c.frame, c.slot), c.gain) << c.name;
  // The hook is a global: left in place, it would mute slot 3 in the check below and in later
  // tests.
  g_engine_sound_hidden_hook = nullptr;
  EngineSoundFrame frame = {0, 0, 0, 5, 1, 10, 8};
  EXPECT_FLOAT_EQ(engine_sound_rider_gain(&frame, 3), 0.8f) << "no hook: nobody hidden";
}

TEST(EngineSoundGain, ZeroGainIsSilence)
{
  SoundGame game;
  EngineSoundFrame paused = {1, 0, 0, 0, 1, 10, 8};
  for (float gain : {engine_sound_rider_gain(&paused, 0), 1.0f}) {
    Synth synth("250f", nullptr);
    std::vector<int> left, right;
    // Three updates make 3 x 8820 = 26460 samples, which takes the write index round the ring to
    // 4717, ahead of the play position near 1033, so the recorded blocks play samples already
    // made.
    synth.frames(3, input_at(6000, 2.5f), gain, nullptr);
    synth.frames(20, input_at(6000, 2.5f), gain, &left, &right);
    if (gain == 0.0f)
      EXPECT_EQ(rms(left) + rms(right), 0.0) << "silence";
    else
      EXPECT_GT(rms(left) + rms(right), 1.0) << "sound";
  }
}
