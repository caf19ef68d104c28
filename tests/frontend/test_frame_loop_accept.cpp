// The real game under the display server, on the sample data with a fresh
// home, driven by its options and the tick seams: video frames, audio
// blocks and screenshots, judged by the files and the log it leaves.
#include <chrono>
#include <string>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace {

using game_run::game_binary;
using game_run::read_shot;
using game_run::Shot;

struct GameRun {
  int status = -1;
  double seconds = 0;
  std::string out;   // standard output
  std::string log;   // lastlog.txt
};

struct GameAccept : game_run::GameTest {
  void SetUp() override
  {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    fixtures::write_file(home_file("config"), "video_mode=Windowed\n");
  }

  GameRun run(std::vector<std::string> extra, long ticks, const char *script = nullptr)
  {
    std::vector<std::string> args = {game_binary(), "--track", "testtrack", "--nosound",
                                      "--hidden-hud"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out_path = work / "stdout.bin";
    const std::string quit = std::to_string(ticks);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(args, out_path, {{"QV_QUIT_AFTER_TICKS", quit.c_str()},
                                       {"QV_KEY_SCRIPT", script}});
    GameRun r;
    r.status = wait_status(pid);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = fixtures::read_file(out_path);
    r.log = fixtures::read_file(home_file("lastlog.txt"));
    return r;
  }
};

// Counts P6 frames of w x h that are all the start-up clear colour; -1 when
// the stream is not exactly such frames.
// Frames of w x h in a P6 stream, or -1 when the stream is not exactly such
// frames or a frame shows the clear colour (50, 153, 204) anywhere: the world
// view covers the whole picture.
int world_frames(const std::string &out, int w, int h)
{
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const size_t size = header.size() + (size_t)w * h * 3;
  if (out.size() % size != 0)
    return -1;
  int frames = 0;
  for (size_t at = 0; at < out.size(); at += size, frames++) {
    if (out.compare(at, header.size(), header) != 0)
      return -1;
    for (size_t p = at + header.size(); p < at + size; p += 3)
      if ((unsigned char)out[p] == 50 && (unsigned char)out[p + 1] == 153 &&
          (unsigned char)out[p + 2] == 204)
        return -1;
  }
  return frames;
}

int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// A full picture of the world view: no pixel of the clear colour.
bool shot_drawn(const Shot &s)
{
  for (size_t i = 0; i < s.rgba.size(); i += 4)
    if (s.rgba[i] == 50 && s.rgba[i + 1] == 153 && s.rgba[i + 2] == 204)
      return false;
  return !s.rgba.empty();
}
// Rows (from the top) holding white pixels.
std::vector<int> white_rows(const Shot &s)
{
  std::vector<int> rows;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      const unsigned char *p = &s.rgba[((size_t)y * s.w + x) * 4];
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        rows.push_back(y);
        break;
      }
    }
  return rows;
}

TEST_F(GameAccept, LockedRateVideoGivesOneFramePerFourTicks)
{
  GameRun r = run({"--lock-fps", "32", "--record-video"}, 512);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("Quit after 512 ticks"), std::string::npos);
  EXPECT_EQ(world_frames(r.out, 640, 480), 128) << r.out.size() << " bytes";
  EXPECT_GE(r.seconds, 3.9) << "128 frames at 32 a second";
}

TEST_F(GameAccept, WarpRunsAHundredTicksAFrameWithoutWaiting)
{
  GameRun r = run({"--warp", "--record-video"}, 1000);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(world_frames(r.out, 640, 480), 10);
#if !defined(__SANITIZE_ADDRESS__)
  // Any waiting at all would take the 7.8 s the ticks span; on a quiet
  // machine the run takes under 3 s, which the benchmarks follow.
  EXPECT_LT(r.seconds, 7.8) << "the ticks span 7.8 s of game time";
#endif
}

TEST_F(GameAccept, AudioCaptureTakesOneBlockPerRaceStep)
{
  struct Case {
    const char *name;
    const char *script;
    size_t bytes;
  };
  const Case cases[] = {
      {"640 ticks", nullptr, 883200},
      {"paused from 101 to 200", "1:esc:1;1:esc:0;101:pause:1;101:pause:0;201:pause:1;201:pause:0",
       745200},
  };
  for (const Case &c : cases) {
    GameRun r = run({"--record-audio", "cap.raw"}, 640, c.script);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
    EXPECT_EQ(r.log.find("QV_KEY_SCRIPT: skipped"), std::string::npos) << c.name;
    std::string cap = fixtures::read_file(work / "cap.raw");
    EXPECT_EQ(cap.size(), c.bytes) << c.name;
    // The start race's engines are heard; paused ticks add no block.
    EXPECT_NE(cap.find_first_not_of('\x80'), std::string::npos) << c.name << ": engines";
  }
}

TEST_F(GameAccept, ScreenshotsCountOnAcrossRuns)
{
  const char *script = "1:esc:1;1:esc:0;300:s:1;300:s:0;400:s:1;400:s:0";
  for (int run_no = 0; run_no < 2; run_no++) {
    GameRun r = run({}, 420, script);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(count_of(r.log, "Saved \"screenshot"), 2) << r.log;
    for (int n = 1 + 2 * run_no; n <= 2 + 2 * run_no; n++) {
      char name[32];
      snprintf(name, sizeof name, "screenshot%03d.png", n);
      Shot s = read_shot(home_file(name));
      EXPECT_EQ(s.w, 640) << name;
      EXPECT_EQ(s.h, 480) << name;
      EXPECT_TRUE(shot_drawn(s)) << name;
    }
  }
}

TEST_F(GameAccept, PausedShowsOnTheScreenshotUnlessHidden)
{
  const char *script = "1:esc:1;1:esc:0;100:pause:1;100:pause:0;200:s:1;200:s:0";
  GameRun r = run({}, 210, script);
  EXPECT_EQ(r.status, 0) << r.log;
  const Shot paused = read_shot(home_file("screenshot001.png"));
  r = run({"--hidden-pause"}, 210, script);
  EXPECT_EQ(r.status, 0) << r.log;
  const Shot hidden = read_shot(home_file("screenshot002.png"));
  EXPECT_TRUE(shot_drawn(hidden));
  // The race froze at tick 100 in both runs: only the overlay differs.
  ASSERT_EQ(paused.rgba.size(), hidden.rgba.size());
  Shot diff = paused;
  for (size_t i = 0; i < diff.rgba.size(); i += 4)
    if (paused.rgba[i] == hidden.rgba[i] && paused.rgba[i + 1] == hidden.rgba[i + 1] &&
        paused.rgba[i + 2] == hidden.rgba[i + 2])
      diff.rgba[i] = diff.rgba[i + 1] = diff.rgba[i + 2] = 0;
  std::vector<int> rows = white_rows(diff);
  ASSERT_FALSE(rows.empty()) << "no white \"Paused\" pixels";
  EXPECT_GE(rows.front(), 14);
  EXPECT_LE(rows.back(), 34);
}

TEST_F(GameAccept, OddWindowSizeReachesFramesAndScreenshots)
{
  GameRun r = run({"--width", "641", "--height", "479", "--record-video"}, 64,
              "1:esc:1;1:esc:0;32:s:1;32:s:0");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_GT(world_frames(r.out, 641, 479), 0) << r.out.size() << " bytes";
  Shot s = read_shot(home_file("screenshot001.png"));
  EXPECT_EQ(s.w, 641);
  EXPECT_EQ(s.h, 479);
  EXPECT_TRUE(shot_drawn(s));
}

// A warped race on the test track and on a copy of it without gates in the
// home folder: nobody finishes (the robot stands still), so no results.
TEST_F(GameAccept, WarpedRacesWithAndWithoutGatesWriteNoResults)
{
  const std::string copy = home_file("gateless");
  ASSERT_EQ(std::system(("mkdir -p '" + copy + "' && cp -r '" + game->path + "/testtrack/.' '" + copy +
                         "' && sed -i '/^checkpoints:/,$d' '" + copy + "/timing_gates' && echo checkpoints: >> '" +
                         copy + "/timing_gates'").c_str()),
            0);
  for (const char *track : {"testtrack", "gateless"}) {
    GameRun r = run({"--warp", "--track", track}, 8192);
    EXPECT_EQ(r.status, 0) << track;
    EXPECT_NE(r.log.find("Race digest at tick 8192: "), std::string::npos) << track << "\n" << r.log;
    EXPECT_NE(access(home_file("results.txt").c_str(), F_OK), 0) << track;
  }
}

}  // namespace
