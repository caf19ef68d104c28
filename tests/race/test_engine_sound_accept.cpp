// The game's audio capture while it replays a recorded race: the engine
// voice starts after its head start and keeps sounding at the pitch of
// the recorded rpm, a menu over the replayed rider quietens it and pause
// stops it.
#include <algorithm>
#include <cmath>
#include <map>

#include "race/demo_fixture.h"
#include "race/scripted_rider.h"
#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "render/sound_fixture.h"

namespace {

using namespace demo_test;

constexpr int kBytesPerTick = 1380;   // 88320 Hz stereo 8-bit, 128 ticks a second
constexpr int kQuarter = 32 * kBytesPerTick;

struct EngineSoundAccept : DemoRace {
  void SetUp() override {
    DemoRace::SetUp();
    scripted_reset_all();
    scripted_rider(0).speed = 24;
    g_race_hooks.robot_tick = scripted_robot_tick;
  }
  void TearDown() override {
    scripted_reset_all();
    DemoRace::TearDown();
  }
};

// Mean square of the capture's bytes about 0x80 over [from, to) ticks.
double power(const std::string &cap, int from, int to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = (size_t)from * kBytesPerTick; i < (size_t)to * kBytesPerTick && i < cap.size(); i++, n++) {
    const double d = (uint8_t)cap[i] - 128.0;
    sum += d * d;
  }
  return n ? sum / n : 0;
}

bool silent(const std::string &cap, size_t from, size_t to) {
  for (size_t i = from; i < to && i < cap.size(); i++)
    if ((uint8_t)cap[i] != 0x80) return false;
  return true;
}

// The frequency (Hz) of the best autocorrelation lag of L + R over
// [from, to) ticks, looked for between 0.6 and 1.6 times `expect`.
double pitch(const std::string &cap, int from, int to, double expect) {
  std::vector<double> x;
  for (size_t i = (size_t)from * kBytesPerTick; i + 1 < (size_t)to * kBytesPerTick && i + 1 < cap.size(); i += 2)
    x.push_back((uint8_t)cap[i] + (uint8_t)cap[i + 1] - 256.0);
  const double rate = 88320;
  int best = 0;
  double best_score = -1e300;
  for (int lag = (int)(rate / (1.6 * expect)); lag <= (int)(rate / (0.6 * expect)) && lag < (int)x.size() / 2; lag++) {
    double sum = 0;
    for (size_t i = 0; i + (size_t)lag < x.size(); i++) sum += x[i] * x[i + (size_t)lag];
    sum /= (double)(x.size() - (size_t)lag);
    if (sum > best_score) best_score = sum, best = lag;
  }
  return best ? rate / best : 0;
}

TEST_F(EngineSoundAccept, CaptureFollowsTheReplayedRiderThroughMenuAndPause) {
  g_tick = 0;
  int lineup[MAX_RIDERS] = {LINEUP_HUMAN};
  race_restart(lineup, 0, 1, 0, 2, 0);
  const int begin = g_tick;
  while (!g_results_frozen && g_tick - begin < 128 * 240) scripted_race_step(0);
  demo_record_stop();
  const std::string bytes = recorded(), file = root() + "/sound.qvdemo";
  fixtures::write_file(file, bytes);
  const DemoFile d = walk_demo(bytes, 1);
  ASSERT_FALSE(d.packets.empty());
  ASSERT_GT(d.packets.back().tick, 3200) << "the replay outlasts the run";

  const std::string home = root() + "/sound_home", cap = root() + "/cap.raw";
  fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
  // Esc closes the start menu; the menu is open over the replayed rider
  // for ticks 1280..1920; paused from tick 2560 to the end.
  const char *script = "1:esc:1;1:esc:0;1280:esc:1;1280:esc:0;1920:esc:1;1920:esc:0;2560:pause:1;2560:pause:0";
  const int ticks = 3200;
  run_game(game(), home, {"--lock-fps", "64", "--hidden-hud", "--record-audio", cap, file}, ticks, script);
  const std::string c = fixtures::read_file(cap);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.size() % kBytesPerTick, 0u) << c.size();

  size_t first = 0;
  while (first < c.size() && (uint8_t)c[first] == 0x80) first++;
  ASSERT_LT(first, c.size()) << "the engine is heard";
  // The voice starts silent for at most its quarter-second head start (its
  // first writes can reach round the ring to the play position).
  EXPECT_LE(first, (size_t)kQuarter + 2 * kBytesPerTick) << "head start bytes";
  std::printf("head start: %zu bytes (%.3f s)\n", first, first / (128.0 * kBytesPerTick));
  // Then, until the menu opens, never a silent quarter second.
  for (size_t at = first; at + kQuarter <= (size_t)1280 * kBytesPerTick; at += kBytesPerTick)
    ASSERT_FALSE(silent(c, at, at + kQuarter)) << "silent quarter second from byte " << at;

  // Pitch follows the recorded rpm (bytes 37-38, 32768 rpm full scale):
  // a four-stroke's firing frequency, rpm x 0.5 / 60, read from each
  // quarter second the voice played 0.1 s after it was made. (The
  // scripted rider mostly holds 1500 rpm.)
  std::map<int, double> rpm;
  for (const Packet &pk : d.packets)
    for (size_t e = 0; pk.type == DEMO_PACKET_STATES && e < pk.length; e += DEMO_ENTRY_BYTES) {
      const std::string f = pk.payload.substr(e + 5, FRAME_SIZE);
      if ((uint8_t)pk.payload[e] == 0)   // the one rider
        rpm[(int)get_u32(pk.payload, e + 1)] = ((uint8_t)f[37] | (uint8_t)f[38] << 8) / 65535.0 * 32768.0;
    }
  int windows = 0, close = 0;
  for (int t = 64; t + 32 <= 1270; t += 32) {
    double sum = 0;
    int n = 0;
    for (auto it = rpm.lower_bound(t - 13); it != rpm.end() && it->first < t + 19; ++it) sum += it->second, n++;
    if (!n) continue;
    const double want = std::max(sum / n, 1200.0) * 0.5 / 60;
    const double got = pitch(c, t, t + 32, want);
    windows++;
    close += std::fabs(got - want) <= 0.03 * want;
  }
  ASSERT_GT(windows, 0) << "windows with recorded rpm";
  std::printf("pitch within 3 %%: %d of %d windows\n", close, windows);
  EXPECT_GE(close, (windows * 9 + 9) / 10) << close << " of " << windows << " windows within 3 %";

  // The same replay without the menu: the same stretch, at full gain.
  const std::string plain_home = root() + "/plain_home", plain_cap = root() + "/plain.raw";
  fixtures::write_file(plain_home + "/Quorvex/config", "video_mode=Windowed\n");
  run_game(game(), plain_home, {"--lock-fps", "64", "--hidden-hud", "--record-audio", plain_cap, file}, 1920,
           "1:esc:1;1:esc:0");
  const std::string p = fixtures::read_file(plain_cap);
  EXPECT_EQ(p.substr(0, (size_t)1270 * kBytesPerTick), c.substr(0, (size_t)1270 * kBytesPerTick))
      << "the replays sound alike until the menu opens";
  const double full = power(p, 1340, 1910), under_menu = power(c, 1340, 1910);
  ASSERT_GT(full, 0);
  const double ratio = std::sqrt(under_menu / full);
  std::printf("menu RMS ratio: %.3f\n", ratio);
  // A quarter of the gain; the mixer's side gains are whole steps (15 at
  // full volume and centre, 3 at a quarter) and its rows truncate quiet
  // bytes toward zero, so a little under 0.2 is still a quarter.
  EXPECT_GE(ratio, 0.15);
  EXPECT_LE(ratio, 0.3);
  // Paused, the mixer renders nothing, so the capture stops at the pause.
  EXPECT_NEAR((double)c.size() / kBytesPerTick, 2560, 4) << "capture ticks";
  EXPECT_FALSE(silent(c, (size_t)2400 * kBytesPerTick, (size_t)2550 * kBytesPerTick)) << "before the pause";
}

// Twenty robots on the valley for a minute with their sounds loaded, fed
// and mixed every frame: every bike has a voice while it rides, the mix is
// heard, and every voice goes with its bike (the sanitizer build reports
// any overrun or leak).
TEST_F(RaceTrack, TwentyRobotsRaceAMinuteWithTheirSounds) {
  sound_test::Readback mixer;
  ASSERT_NE(mixer.audio, 0);
  const FrameLoopHooks frame_saved = g_frame_hooks;
  engine_sound_connect_hooks();
  g_race_hooks.robot_tick = race_standin_rider;
  track_name() = "valley";
  restart(std::vector<int>(20, LINEUP_ROBOT), 0, 5);
  ASSERT_EQ(occupied(), 20);
  for (int s = 0; s < MAX_RIDERS; s++)
    EXPECT_EQ(g_engine_sounds[s].voice != nullptr, g_riders[s] != nullptr) << "slot " << s;
  const EngineSoundFrame frame = {0, 0, 0, g_viewed_slot, 0, 10.0f, 8.0f};
  std::vector<int> left, right;
  long loud = 0;
  for (int tick = 0; tick < 60 * 128; tick++) {
    race_step();
    if (tick % 2) continue;   // 64 frames a second
    for (int s = 0; s < MAX_RIDERS; s++)
      if (g_riders[s] && g_frame_hooks.engine_sound_voiced(s))
        g_frame_hooks.engine_sound_update(s, engine_sound_rider_gain(&frame, s));
    left.clear();
    right.clear();
    mixer.render(&left, &right);
    for (size_t i = 0; i < left.size(); i++) loud += left[i] != 0 || right[i] != 0;
  }
  EXPECT_GT(loud, 0) << "the race is heard";
  race_free_all();
  for (int s = 0; s < MAX_RIDERS; s++) EXPECT_EQ(g_engine_sounds[s].voice, nullptr) << "slot " << s;
  engine_sound_free_tables();
  engine_sound_free_samples();
  g_engine_sound_hidden_hook = nullptr;
  g_frame_hooks = frame_saved;
}

}  // namespace
