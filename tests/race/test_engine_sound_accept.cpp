// The game's audio capture while it replays a recorded race: the engine
// voice starts after its head start and keeps sounding at the pitch of
// the recorded rpm, a menu over the replayed rider quietens it and pause
// stops it.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "race/demo_fixture.h"
#include "race/scripted_rider.h"
#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "render/sound_fixture.h"
#include "frontend/view_log_fixture.h"

namespace {

using namespace demo_test;
using view_log::ViewLine;
using view_log::view_lines;

constexpr int kBytesPerTick = 1380;   // 88320 Hz stereo 8-bit, 128 ticks a second
constexpr int kQuarter = 32 * kBytesPerTick;

struct Ride {
  std::string file;
  DemoFile demo;
  int drop = 0;                                // the tick the gate dropped
  std::vector<std::array<double, 3>> path;     // the frame body's position by tick
};

struct Played {
  std::string cap;
  std::vector<ViewLine> frames;   // frame k is followed by capture ticks 2k and 2k + 1
};

struct EngineSoundAccept : DemoRace {
  void SetUp() override {
    DemoRace::SetUp();
    scripted_reset_all();
    g_race_hooks.robot_tick = scripted_robot_tick;
  }
  void TearDown() override {
    unsetenv("QV_VIEW_LOG");
    scripted_reset_all();
    DemoRace::TearDown();
  }
  // The scripted rider's two testtrack laps at `speed` ft/s, recorded by
  // the harness into `name`, to the finish or `after_drop` ticks after the
  // gate drops.
  Ride record_ride(float speed, const std::string &name, int after_drop = 128 * 240) {
    scripted_rider(0).speed = speed;
    g_tick = 0;
    int lineup[MAX_RIDERS] = {LINEUP_HUMAN};
    race_restart(lineup, 0, 1, 0, 2, 0);
    Ride r;
    r.drop = g_race_start_tick;
    while (!g_results_frozen && g_tick < r.drop + after_drop) {
      const dReal *at = g_riders[0] ? dBodyGetPosition(g_riders[0]->bodies[FRAME_BODY]) : nullptr;
      r.path.resize((size_t)g_tick + 1, at ? std::array<double, 3>{at[0], at[1], at[2]} : std::array<double, 3>{});
      scripted_race_step(0);
    }
    demo_record_stop();
    const std::string bytes = recorded();
    r.file = root() + "/" + name;
    fixtures::write_file(r.file, bytes);
    r.demo = walk_demo(bytes, 1);
    return r;
  }
  // The game replaying `file` for `ticks` with the view log on.
  Played play_logged(const std::string &file, const std::string &name, int ticks, const std::string &script) {
    const std::string home = root() + "/" + name + "_home", cap = root() + "/" + name + ".raw";
    fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
    setenv("QV_VIEW_LOG", "1", 1);
    const std::string log = run_game(game(), home, {"--lock-fps", "64", "--hidden-hud", "--record-audio", cap, file},
                                     ticks, script.c_str());
    unsetenv("QV_VIEW_LOG");
    return {fixtures::read_file(cap), view_lines(log)};
  }
};

// Mean square of one side (0 left, 1 right) about 0x80 over [from, to) ticks.
double side_power(const std::string &cap, int from, int to, int side) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = (size_t)from * kBytesPerTick + (size_t)side; i < (size_t)to * kBytesPerTick && i < cap.size();
       i += 2, n++) {
    const double d = (uint8_t)cap[i] - 128.0;
    sum += d * d;
  }
  return n ? sum / n : 0;
}

// Mean square of both sides.
double power(const std::string &cap, int from, int to) {
  return (side_power(cap, from, to, 0) + side_power(cap, from, to, 1)) / 2;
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

std::string press(int tick, const char *key) {
  const std::string at = std::to_string(tick);
  return ";" + at + ":" + key + ":1;" + at + ":" + key + ":0";
}

// The skip key from loop tick `from`, every other frame, `seconds` times:
// each press runs the replay on a second.
std::string skips(int from, int seconds) {
  std::string script;
  for (int k = 0; k < seconds; k++) script += press(from + 4 * k, "/");
  return script;
}

// Esc closes the start menu, then skips run the replay on to about 1.5 s
// before the gate drops; the frames after `settled` loop ticks play on
// from there, `seconds` x 128 ticks ahead of the loop.
std::string skip_to_drop(const Ride &ride, int *settled, int *seconds) {
  *seconds = std::max(0, (ride.drop - 192) / 128);
  *settled = 8 + 4 * *seconds;
  return "1:esc:1;1:esc:0" + skips(4, *seconds);
}

// Whether the frames of capture ticks [from, to) follow on tick by tick
// (no skip among them).
bool unbroken(const std::vector<ViewLine> &frames, int from, int to) {
  for (int k = std::max(1, from / 2); k < (int)frames.size() && 2 * k < to; k++)
    if (frames[(size_t)k].tick - frames[(size_t)k - 1].tick != 2) return false;
  return true;
}

// Mean of f over the frames whose capture ticks start in [from, to).
template <typename F>
double frames_mean(const std::vector<ViewLine> &frames, int from, int to, F f) {
  double sum = 0;
  int n = 0;
  for (int k = std::max(0, (from + 1) / 2); k < (int)frames.size() && 2 * k < to; k++) sum += f(frames[(size_t)k]), n++;
  return n ? sum / n : 0;
}

// The engine speed a quarter second of capture from capture tick t was made
// at: the voice is written 0.1 s (13 ticks) ahead of its play position.
struct SourceRpm {
  double mean = 0, low = 0, high = 0;
};
SourceRpm source_rpm(const std::vector<ViewLine> &frames, int t) {
  SourceRpm r;
  r.low = 1e30;
  r.mean = frames_mean(frames, t - 13, t + 19, [&](const ViewLine &v) {
    r.low = std::min(r.low, v.rpm);
    r.high = std::max(r.high, v.rpm);
    return v.rpm;
  });
  return r;
}

// The ridden laps seen from the bike: the pitch follows the recorded rpm
// wherever the engine runs above 2000 rpm. The rider holds first gear (its
// automatic gearbox shifts up only above 12500 rpm): about 5800 rpm at
// 24 ft/s, 13400 with the rear wheel spinning. The windows that miss are
// the launch and the quarter seconds sweeping by a fifth or more.
TEST_F(EngineSoundAccept, PitchFollowsTheRiddenLapsRpm) {
#if defined(__SANITIZE_ADDRESS__)
  const int run = 1536;   // 12 s of riding: the sanitized fixture's sample data takes 25 s to make
#else
  const int run = 2560;
#endif
  // Rolling off rather than braking, the rear wheel never locks: fewer
  // quarter seconds sweep through thousands of rpm.
  scripted_rider(0).max_brake = 0;
  const Ride ride = record_ride(24, "ridden.qvdemo", run + 128);
  int settled = 0, skipped = 0;
  const std::string script = skip_to_drop(ride, &settled, &skipped);
  const Played p = play_logged(ride.file, "ridden", settled + run, script);
  const int ticks = (int)(p.cap.size() / kBytesPerTick);
  ASSERT_GE(ticks, settled + run - 4) << "capture ticks";
  ASSERT_GE(2 * (int)p.frames.size() + 2, ticks) << "a view line every frame";
  int windows = 0, close = 0;
  double worst = 0;
  for (int t = settled; t + 32 <= ticks; t += 32) {
    ASSERT_EQ(p.frames[(size_t)t / 2].view, VIEW_ONBIKE) << "tick " << t;
    const double rpm = source_rpm(p.frames, t).mean;
    if (rpm <= 2000) continue;
    const double want = rpm * 0.5 / 60, got = pitch(p.cap, t, t + 32, want);
    windows++;
    close += std::fabs(got - want) <= 0.03 * want;
    worst = std::max(worst, std::fabs(got - want) / want);
  }
  std::printf("ridden pitch within 3 %%: %d of %d windows above 2000 rpm (worst %.1f %%)\n", close, windows,
              100 * worst);
  ASSERT_GE(windows, run / 48) << "windows above 2000 rpm";
  EXPECT_GE(close, (windows * 9 + 9) / 10) << close << " of " << windows << " windows within 3 %";
}

// A faster ride watched from the first trackside camera (Tab, Tab, "1"):
// it passes the camera right after the start, going away on its left, and
// comes at it again on the second lap from the right. Where the bike is
// well to one side, that side is louder; where it comes or goes faster
// than 25 ft/s, the pitch is the recorded rpm's shifted by Doppler.
TEST_F(EngineSoundAccept, TracksideCameraHearsSidesAndDoppler) {
  const Ride ride = record_ride(36, "fast.qvdemo", 128 * 36);
  const double eye[3] = {179.2, 12, 281.6};
  auto distance = [&](int tick) {
    const std::array<double, 3> &at = ride.path[(size_t)tick];
    return std::hypot(at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]);
  };
  // The far side of the lap is skipped: from 150 ft away after the first
  // pass to 125 ft before the second, which is heard to 3 s after it.
  int far = ride.drop, back = 0, last = 0;
  while (far + 1 < (int)ride.path.size() && (far < ride.drop + 256 || distance(far) < 150)) far++;
  for (back = far; back + 1 < (int)ride.path.size() && distance(back) > 125;) back++;
  int closest = back;
  for (int t = back; t < back + 1024 && t < (int)ride.path.size(); t++)
    if (distance(t) < distance(closest)) closest = t;
  ASSERT_LT(distance(closest), 60) << "the second pass";
  last = closest + 384;
  ASSERT_LT(last, (int)ride.path.size());
  int settled = 0, skipped = 0;
  std::string script = skip_to_drop(ride, &settled, &skipped);
  // Tab and the digit reach the loop as characters.
  script += press(settled - 6, "#9") + press(settled - 4, "#9") + press(settled - 2, "#49");
  const int far_loop = (far - 128 * skipped) / 4 * 4, far_skips = (back - far) / 128 - 1;
  script += skips(far_loop, far_skips);
  const int run = last - 128 * (skipped + far_skips);
  const Played p = play_logged(ride.file, "trackside", run, script);
  const int ticks = (int)(p.cap.size() / kBytesPerTick);
  ASSERT_GE(ticks, run - 4) << "capture ticks";
  ASSERT_GE(2 * (int)p.frames.size() + 2, ticks) << "a view line every frame";
  const double right[3] = {-1, 0, 0};   // the camera's yaw is 0
  int sides = 0, louder = 0, doppler = 0, shifted = 0, coming = 0, going = 0, sweeping = 0;
  double quietest = 1e30, worst = 0;
  for (int t = settled; t + 32 <= ticks; t += 32) {
    if (!unbroken(p.frames, t - 14, t + 34)) continue;   // the skip
    // The voice's rate and pan are set each frame for the two ticks after it.
    double side = 0, vr = 0;
    int n = 0;
    for (int k = t / 2; 2 * k < t + 32 && k + 1 < (int)p.frames.size(); k++) {
      const ViewLine &v = p.frames[(size_t)k], &a = p.frames[(size_t)k - 1], &b = p.frames[(size_t)k + 1];
      ASSERT_EQ(v.view, VIEW_TV) << "tick " << t;
      ASSERT_EQ(v.tv, 0) << "the first camera";
      for (int i = 0; i < 3; i++) ASSERT_NEAR(v.eye[i], eye[i], 0.01) << "eye " << i;
      ASSERT_EQ(v.yaw, 0.0);
      if (b.tick - a.tick != 4) continue;
      double d[3], D = 0;
      for (int i = 0; i < 3; i++) d[i] = v.eye[i] - v.frame[i], D += d[i] * d[i];
      D = std::sqrt(D);
      for (int i = 0; i < 3; i++) {
        side += d[i] / D * right[i];
        vr += (b.frame[i] - a.frame[i]) * 32.0 * d[i] / D;   // 4 ticks apart: x 128 / 4
      }
      n++;
    }
    if (!n) continue;
    side /= n, vr /= n;
    if (std::fabs(side) > 0.5) {
      // u points from the bike to the camera: u . right < 0 is a bike on the right.
      const double near = side_power(p.cap, t, t + 32, side < 0 ? 1 : 0),
                   far = side_power(p.cap, t, t + 32, side < 0 ? 0 : 1);
      const double db = far > 0 ? 10 * std::log10(near / far) : near > 0 ? 1e9 : 0;
      sides++;
      louder += db >= 3;
      quietest = std::min(quietest, db);
    }
    // Doppler against the rpm only where the rpm held within 4 % over the
    // source of the window: a quarter second sweeping 6000 to 13000 rpm
    // has no one pitch.
    const SourceRpm rpm = source_rpm(p.frames, t);
    const bool steady = rpm.high - rpm.low <= 0.04 * rpm.mean;
    sweeping += std::fabs(vr) > 25 && !steady;
    if (std::fabs(vr) > 25 && steady) {
      const double f = 1 / (1 - vr / 1140.63), want = rpm.mean * 0.5 / 60;
      const double ratio = pitch(p.cap, t, t + 32, want * f) / want;
      doppler++;
      (vr > 0 ? coming : going)++;
      shifted += std::fabs(ratio / f - 1) <= 0.01;
      worst = std::max(worst, std::fabs(ratio / f - 1));
    }
  }
  std::printf("trackside: expected side 3 dB louder in %d of %d windows (least %.1f dB); Doppler within 1 %% in %d of "
              "%d windows (%d coming, %d going, worst %.2f %%; %d sweeping the rpm left out)\n",
              louder, sides, quietest, shifted, doppler, coming, going, 100 * worst, sweeping);
  ASSERT_GE(sides, 40) << "windows with the bike well to one side";
  EXPECT_GE(louder, (sides * 9 + 9) / 10) << louder << " of " << sides;
  ASSERT_GE(coming, 3) << "windows coming faster than 25 ft/s";
  ASSERT_GE(going, 3) << "windows going faster than 25 ft/s";
  EXPECT_GE(shifted, (doppler * 9 + 9) / 10) << shifted << " of " << doppler;
}

TEST_F(EngineSoundAccept, CaptureFollowsTheReplayedRiderThroughMenuAndPause) {
  const Ride ride = record_ride(24, "sound.qvdemo");
  const std::string &file = ride.file;
  const DemoFile &d = ride.demo;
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
  // quarter second the voice played 0.1 s after it was made. (The rider
  // idles at the gate at 1500 rpm for all of these ten seconds: the gate
  // drops 13 to 15 s after the restart. The ridden laps are heard below.)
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
