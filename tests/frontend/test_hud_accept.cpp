// The HUD and camera control in the built game on the sample test track
// at 1280 x 1024: the start title and status lines, the paused gauges, pit
// board and map arrow, the spectator chase camera and the free camera's
// flight, judged by screenshots, their text records and the view log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/game_run_fixture.h"
#include "frontend/view_log_fixture.h"
#include "results_rows.h"

namespace {

using game_run::read_shot;
using game_run::Shot;
using view_log::at_tick;
using view_log::view_lines;
using view_log::ViewLine;

constexpr double kPi = 3.14159265358979323846;

// One text of a screenshot's record: "x0 y0 x1 y1 r g b a text".
struct Text {
  float box[4], colour[4];
  std::string text;
};
std::vector<Text> record(const std::string &path, int *tick)
{
  std::vector<Text> out;
  std::istringstream in(fixtures::read_file(path));
  std::string line;
  *tick = -1;
  while (std::getline(in, line)) {
    if (line.rfind("tick ", 0) == 0) {
      *tick = std::atoi(line.c_str() + 5);
      continue;
    }
    Text t;
    int used = 0;
    if (std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %n", &t.box[0], &t.box[1], &t.box[2],
                    &t.box[3], &t.colour[0], &t.colour[1], &t.colour[2], &t.colour[3], &used) < 8)
      continue;
    t.text = line.substr(used);
    out.push_back(t);
  }
  return out;
}
const Text *find(const std::vector<Text> &texts, const std::string &s)
{
  for (const Text &t : texts)
    if (t.text == s)
      return &t;
  return nullptr;
}

// The test track's lap list ("firstlap:" then "normallap:" of its
// timing_gates) and its trackside camera positions ("addcamera x y z").
struct TrackLaps {
  std::vector<int> first, normal;
  // The gate a rider who passed `passed` gates passes next.
  int next_gate(int passed) const
  {
    const int f = (int)first.size(), n = (int)normal.size();
    const int at = passed < f ? passed : f + (passed - f) % n;
    const int entry = at < f ? first[at] : normal[at - f];
    return entry >= 100000 ? entry - 100000 : entry;
  }
};
TrackLaps read_laps(const std::string &track)
{
  TrackLaps laps;
  std::istringstream in(fixtures::read_file(track + "/timing_gates"));
  std::string line;
  std::vector<int> *into = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("firstlap:", 0) == 0 || line.rfind("normallap:", 0) == 0) {
      into = line[0] == 'f' ? &laps.first : &laps.normal;
      continue;
    }
    if (!into)
      continue;
    std::istringstream nums(line);
    for (int g; nums >> g;)
      into->push_back(g);
    into = nullptr;
  }
  return laps;
}
std::vector<std::vector<double>> read_cameras(const std::string &track)
{
  std::vector<std::vector<double>> out;
  std::istringstream in(fixtures::read_file(track + "/cameras"));
  std::string word;
  while (in >> word)
    if (word == "addcamera") {
      std::vector<double> p(3);
      in >> p[0] >> p[1] >> p[2];
      out.push_back(p);
    }
  return out;
}
double wrap_pi(double a)
{
  while (a > kPi)
    a -= 2 * kPi;
  while (a < -kPi)
    a += 2 * kPi;
  return a;
}
// The auto-fov a camera wants for the 30 ft rider from the logged eye.
double wanted_fov(const ViewLine &v)
{
  const double d = std::hypot(v.frame[0] - v.eye[0], v.frame[1] - v.eye[1], v.frame[2] - v.eye[2]);
  return std::atan2(30.0, d) * 360 / kPi;
}

struct HudAccept : game_run::GameTest {
  std::string log;
  const char *fps = "32";
  void SetUp() override
  {
    GameTest::SetUp();
    if (IsSkipped())
      return;
    fixtures::write_file(home_file("config"), "video_mode=Windowed\n");
  }
  // Two laps on the test track, two robots in the first gates, the rest empty.
  void write_two_robot_config()
  {
    std::string config = "video_mode=Windowed\ntrack=testtrack\nlaps=2\nslot00=Robot\nslot01=Robot\n";
    for (int i = 2; i < 40; i++) {
      char line[32];
      std::snprintf(line, sizeof line, "slot%02d=Empty\n", i);
      config += line;
    }
    fixtures::write_file(home_file("config"), config);
  }
  // Runs the game on the test track at 32 frames a second (without the
  // track, or warped: the lock would override the warp); 0 when it ended
  // normally.
  enum Start { kTrack, kMenus, kWarpedMenus, kWarpedTrack };
  int run(const std::string &script, long quit_after, const std::vector<std::string> &extra = {},
          Start start = kTrack)
  {
    std::vector<std::string> args = {game_run::game_binary(), "--width", "1280", "--height",
                                      "1024", "--nosound", "--depth", "32", "--zdepth", "24",
                                      "--hidden-pause"};
    if (start == kTrack || start == kWarpedTrack)
      args.insert(args.begin() + 1, {"--track", "testtrack"});
    if (start == kWarpedMenus || start == kWarpedTrack)
      args.push_back("--warp");
    else
      args.insert(args.end(), {"--lock-fps", fps});
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string quit = std::to_string(quit_after);
    const pid_t pid = spawn(args, work.path + "/out.txt",
                            {{"QV_VIEW_LOG", "1"}, {"QV_TEXT_DUMP", "1"},
                             {"QV_KEY_SCRIPT", script.c_str()}, {"QV_QUIT_AFTER_TICKS", quit.c_str()}});
    const int status = wait_status(pid);
    log = fixtures::read_file(home_file("lastlog.txt"));
    return status;
  }
};

TEST_F(HudAccept, StartTitleAndStatusLines)
{
  ASSERT_EQ(run("1:esc:1;2:esc:0;96:shot;1280:shot", 1300,
                {"--draw-fps", "1", "--draw-time", "1", "--draw-speed", "1"}),
            0);
  const std::vector<ViewLine> lines = view_lines(log);
  ASSERT_FALSE(lines.empty()) << log;
  int tick = 0;
  const std::vector<Text> first = record(home_file("screenshot001.txt"), &tick);
  for (const char *title : {"testtrack", "1000 laps"}) {
    const Text *t = find(first, title);
    ASSERT_TRUE(t) << title;
    EXPECT_NEAR((t->box[0] + t->box[2]) / 2, 640, 2) << title;
  }
  const Text *fps = find(first, "FPS - 32"), *time = find(first, "Time - 0:00.0 ");
  ASSERT_TRUE(fps && time);
  EXPECT_LT(fps->box[0], 2);
  const ViewLine *v = at_tick(lines, tick);
  ASSERT_TRUE(v) << "no view line at the shot's tick " << tick;
  const Text *speed = find(first, "Speed - " + v->speed_text);
  ASSERT_TRUE(speed) << "Speed - " << v->speed_text;
  EXPECT_LT(speed->box[0], 2);
  const std::vector<Text> later = record(home_file("screenshot002.txt"), &tick);
  EXPECT_FALSE(find(later, "testtrack"));
  EXPECT_FALSE(find(later, "1000 laps"));
}

TEST_F(HudAccept, PausedGaugesPitBoardAndMapArrow)
{
  ASSERT_EQ(run("1:esc:1;2:esc:0;3200:pause:1;3201:pause:0;3210:shot", 3300), 0);
  const std::vector<ViewLine> lines = view_lines(log);
  int tick = 0;
  const std::vector<Text> texts = record(home_file("screenshot001.txt"), &tick);
  const ViewLine *v = at_tick(lines, tick);
  ASSERT_TRUE(v);
  EXPECT_GE(tick, v->start + 1280) << "ten seconds after the drop";
  EXPECT_TRUE(find(texts, "L1 P1"));
  EXPECT_TRUE(find(texts, "+0.0 "));
  bool number = false;
  for (const Text &t : texts)
    number |= !t.text.empty() && t.text.find_first_not_of("0123456789") == std::string::npos;
  EXPECT_TRUE(number) << "the bike number on the board";
  const Shot s = read_shot(home_file("screenshot001.png"));
  ASSERT_EQ(s.w, 1280);
  ASSERT_EQ(s.h, 1024);
  auto px = [&](int x, int y) { return &s.rgba[((size_t)y * s.w + x) * 4]; };
  // The needle at the logged rpm's angle.
  const double a = (v->rpm * 4.6875e-05 - 0.375) * 2 * kPi, dx = std::sin(a), dy = -std::cos(a);
  int needle = 0;
  for (int y = 780; y < 1024; y++)
    for (int x = 1030; x < 1280; x++) {
      const unsigned char *p = px(x, y);
      if (p[0] != 191 || p[1] != 0 || p[2] != 0)
        continue;
      const double rx = x - 1160, ry = y - 904, along = rx * dx + ry * dy;
      if (std::fabs(rx * dy - ry * dx) <= 3 && along >= 60 && along <= 85)
        needle++;
    }
  EXPECT_GE(needle, 20) << "rpm " << v->rpm;
  // The gear cell in the dial's middle.
  const int cells[9][3] = {{40, 40, 200},  {230, 230, 230}, {240, 200, 40},
                           {40, 200, 200}, {200, 40, 200},  {240, 140, 40},
                           {120, 120, 120}, {60, 110, 60},  {150, 90, 140}};
  ASSERT_GE(v->gear, 0);
  ASSERT_LT(v->gear, 9);
  const unsigned char *mid = px(1160, 904);
  for (int c = 0; c < 3; c++)
    EXPECT_NEAR(mid[c], cells[v->gear][c], 6) << "gear " << v->gear << " channel " << c;
  // The red arrow on the map, around the frame's map position.
  const double mx = 1041 + 239 * v->frame[0] / 512, mz = 239 * v->frame[2] / 512;
  int arrow = 0, astray = 0;
  for (int y = 0; y < 260; y++)
    for (int x = 1030; x < 1280; x++) {
      const unsigned char *p = px(x, y);
      if (p[0] != 255 || p[1] != 0 || p[2] != 0)
        continue;
      if (std::hypot(x - mx, y - mz) <= 15)
        arrow++;
      else
        astray++;
    }
  EXPECT_GE(arrow, 15);
  EXPECT_EQ(astray, 0);
}

TEST_F(HudAccept, SpectatorChaseCamera)
{
  // View 3 on the robot; orbit a quarter turn, then 2 ft closer.
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0;2000:left:1;2256:left:0;2300:x:1;2428:x:0", 2500), 0);
  const std::vector<ViewLine> lines = view_lines(log);
  int checked[3] = {};
  for (const ViewLine &v : lines) {
    if (v.view != 3 || v.tick < v.start)
      continue;
    const double ex = v.eye[0] - v.target[0], ez = v.eye[2] - v.target[2];
    EXPECT_GE(v.eye[1], v.target[1] + 4.99) << v.tick;
    if (v.tick < 2000) {
      EXPECT_NEAR(ex, 0, 0.01) << v.tick;
      EXPECT_NEAR(ez, 10, 0.01) << v.tick;
      checked[0]++;
    } else if (v.tick >= 2260 && v.tick < 2300) {
      EXPECT_NEAR(ex, 10, 0.05) << v.tick;
      EXPECT_NEAR(ez, 0, 0.05) << v.tick;
      checked[1]++;
    } else if (v.tick >= 2432) {
      EXPECT_NEAR(std::hypot(ex, ez), 8, 0.01) << v.tick;
      checked[2]++;
    }
  }
  for (int c : checked)
    EXPECT_GT(c, 5);
}

// The same view warped through the 20 s after the drop: the camera keeps its
// place behind the robot in every frame while the robot rides at least
// 150 ft (summed over frames 100 ticks apart, so the true path is longer).
TEST_F(HudAccept, SpectatorChaseCameraFollowsTheRidingRobot)
{
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0", 4700, {}, kWarpedTrack), 0);
  double ridden = 0;
  const ViewLine *last = nullptr;
  int checked = 0;
  for (const ViewLine &v : view_lines(log)) {
    if (v.view != 3 || v.tick < v.start)
      continue;
    EXPECT_NEAR(v.eye[0] - v.target[0], 0, 0.01) << v.tick;
    EXPECT_NEAR(v.eye[2] - v.target[2], 10, 0.01) << v.tick;
    EXPECT_GE(v.eye[1], v.target[1] + 4.99) << v.tick;
    if (last && v.tick <= v.start + 20 * 128) {
      ridden += std::hypot(v.target[0] - last->target[0], v.target[1] - last->target[1],
                           v.target[2] - last->target[2]);
      checked++;
    }
    last = &v;
  }
  EXPECT_GE(checked, 20) << "frames in the 20 s after the drop";
  EXPECT_GE(ridden, 150) << "the chase target in the first 20 s after the drop";
}

// A Time Trial started from the menus: the local rider at rest has the
// chase camera behind it along its forward axis.
TEST_F(HudAccept, LocalChaseCameraAtRest)
{
  fixtures::write_file(home_file("config"), "video_mode=Windowed\ntrack=testtrack\n");
  ASSERT_EQ(run("10:down:1;14:down:1;18:down:1;22:enter:1;26:down:1;30:enter:1;200:#9:1;201:#9:0",
                400, {}, kMenus),
            0);
  int checked = 0;
  for (const ViewLine &v : view_lines(log)) {
    if (v.view != 3)
      continue;
    EXPECT_NEAR(v.eye[0] - v.target[0], -10, 0.1) << v.tick;
    EXPECT_NEAR(v.eye[2] - v.target[2], 0, 0.1) << v.tick;
    checked++;
  }
  EXPECT_GT(checked, 20) << log;
}

TEST_F(HudAccept, TracksideFollowAndFreeCameraFlight)
{
  // View 4, camera 1, follow on; then the free camera flown 700 ticks.
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0;10:#9:1;11:#9:0;20:#49:1;21:#49:0;"
                "30:right ctrl:1;31:right ctrl:0;100:right ctrl:1;101:right ctrl:0;"
                "110:#48:1;111:#48:0;200:x:1;900:x:0",
                1200),
            0);
  const std::vector<ViewLine> lines = view_lines(log);
  const ViewLine *following = at_tick(lines, 60), *free_chosen = at_tick(lines, 120);
  ASSERT_TRUE(following && free_chosen);
  EXPECT_EQ(following->view, 4);
  EXPECT_EQ(following->follow, 1);
  EXPECT_EQ(following->tv, 0);
  EXPECT_EQ(free_chosen->follow, 0);
  EXPECT_EQ(free_chosen->tv, -1);
  int settled = 0, rest_tick = -1;
  for (size_t i = 1; i < lines.size(); i++) {
    const ViewLine &a = lines[i - 1], &b = lines[i];
    const double step = std::fabs(b.free_cam[2] - a.free_cam[2]) + std::fabs(b.free_cam[0] - a.free_cam[0]);
    if (b.tick >= 850 && b.tick <= 900 && b.tick - a.tick == 4) {   // capped after 640 ticks
      EXPECT_NEAR(step, 3.110, 0.01) << b.tick;
      settled++;
    }
    if (b.tick > 900 && step == 0 && rest_tick < 0)
      rest_tick = a.tick;
  }
  EXPECT_GT(settled, 8);
  ASSERT_GE(rest_tick, 0);
  EXPECT_LE(rest_tick - 900, 214);
  EXPECT_EQ(free_chosen->eye[0], free_chosen->free_cam[0]) << "the view is the free camera's";
}

// A demo's riders are replayed riders with the demo's names: in view 4 the
// watched one's name is drawn centred on line 28 of 30 while the trackside
// camera follows it, and not while the camera stands still.
TEST_F(HudAccept, TracksideFollowNamesTheReplayedRider)
{
  write_two_robot_config();
  fixtures::write_file(home_file("config"), fixtures::read_file(home_file("config")) + "record=Yes\n");
  // New Race from the main menu: a race started there is recorded.
  ASSERT_EQ(run("10:enter:1;11:enter:0;14:down:1;15:down:0;18:enter:1;19:enter:0", 400), 0);
  const std::string demo = home_file("demos/default.qvdemo");
  ASSERT_EQ(access(demo.c_str(), R_OK), 0) << log;

  // Played back alone: no one but the two recorded robots rides.
  std::string config = "video_mode=Windowed\ntrack=testtrack\nrecord=No\n";
  for (int i = 0; i < 40; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "slot%02d=Empty\n", i);
    config += line;
  }
  fixtures::write_file(home_file("config"), config);
  // Menu closed, view 4 and camera 1; a shot 20 ticks later; follow on at 60, a shot at 100.
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0;10:#9:1;11:#9:0;20:#49:1;21:#49:0;40:shot;"
                "60:right ctrl:1;61:right ctrl:0;100:shot",
                120, {demo}),
            0);
  const std::vector<ViewLine> lines = view_lines(log);
  const ViewLine *fixed = at_tick(lines, 40), *following = at_tick(lines, 100);
  ASSERT_TRUE(fixed && following) << log;
  EXPECT_EQ(fixed->view, 4);
  EXPECT_EQ(fixed->follow, 0);
  EXPECT_EQ(following->view, 4);
  EXPECT_EQ(following->follow, 1);
  // The standings list names the riders too, at the top; the name line is low.
  auto name_line = [](const std::vector<Text> &texts) -> const Text * {
    for (const Text &t : texts)
      if (t.text == "Roborider" && t.box[1] > 512)
        return &t;
    return nullptr;
  };
  int tick = 0;
  EXPECT_FALSE(name_line(record(home_file("screenshot001.txt"), &tick))) << "a fixed camera names no one";
  const std::vector<Text> named = record(home_file("screenshot002.txt"), &tick);
  const Text *name = name_line(named);
  ASSERT_TRUE(name) << "the followed rider's name";
  EXPECT_NEAR((name->box[0] + name->box[2]) / 2, 640, 2) << "centred";
  // Line 28 of 30 lines over 1024 pixels: its top 28 lines down.
  EXPECT_NEAR(name->box[1], 1024.0 * 28 / 30, 1024.0 / 30) << name->box[1];
  EXPECT_FLOAT_EQ(name->colour[0], 1.0f);
  EXPECT_FLOAT_EQ(name->colour[1], 1.0f);
  EXPECT_FLOAT_EQ(name->colour[2], 1.0f);
}

// View 4, camera 1 ("1" picks index 0), follow on: the gate the robot passes
// next picks the camera bound to it (testtrack: gates 0-2 camera index 0,
// 3-5 index 1), and the camera keeps the rider in its sights. Warped, so the
// robot reaches its seventh gate in seconds; the per-tick camera control does
// not depend on the pacing.
TEST_F(HudAccept, TracksideFollowSwitchesCamerasAtTheGates)
{
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0;10:#9:1;11:#9:0;20:#49:1;21:#49:0;"
                "30:right ctrl:1;31:right ctrl:0",
                7000, {}, kWarpedTrack),
            0);
  const std::string track = game->path + "/testtrack";
  const TrackLaps laps = read_laps(track);
  ASSERT_FALSE(laps.first.empty() || laps.normal.empty());
  const std::vector<std::vector<double>> cams = read_cameras(track);
  ASSERT_EQ(cams.size(), 2u);
  int seen[6] = {}, aimed = 0, passed = 0;
  for (const ViewLine &v : view_lines(log)) {
    if (v.tick < 100)
      continue;
    ASSERT_EQ(v.view, 4) << v.tick;
    ASSERT_EQ(v.follow, 1) << v.tick;
    const int next = laps.next_gate(v.gate);
    ASSERT_TRUE(next >= 0 && next < 6) << v.tick;
    seen[next]++;
    // A gate passed in a frame's last tick switches in the next tick.
    const bool just_passed = v.gate != passed;
    passed = v.gate;
    if (just_passed)
      continue;
    const int cam = next >= 3 ? 1 : 0;
    EXPECT_EQ(v.tv, cam) << v.tick << ": gate " << v.gate << ", next " << next;
    // The file's heights are above the ground there; x and z are as placed.
    EXPECT_NEAR(v.eye[0], cams[cam][0], 1e-3) << v.tick;
    EXPECT_NEAR(v.eye[2], cams[cam][2], 1e-3) << v.tick;
    // On the camera it switched to (snapped onto the rider): beyond 30 ft
    // the bearing turns no faster than the camera's rate may change (pi rad/s
    // each second); a rider passing closer leaves it behind for a moment.
    const double flat = std::hypot(v.frame[0] - v.eye[0], v.frame[2] - v.eye[2]);
    if (cam == 1 && flat >= 30) {
      const double bearing = std::atan2(v.frame[0] - v.eye[0], v.frame[2] - v.eye[2]);
      EXPECT_NEAR(wrap_pi(v.yaw - bearing), 0, 0.05) << v.tick << " at " << flat << " ft";
      aimed++;
    }
  }
  for (int g = 0; g < 6; g++)
    EXPECT_GT(seen[g], 0) << "no frame before gate " << g;
  EXPECT_GT(aimed, 15) << "warped frames on the gate 3-5 camera";
}

// The same in real time, until the switch to the gate 3 camera: the
// switch snaps its yaw and fov onto the rider; from then on the fov follows
// its wanted value atan2(30, distance) x 360/pi at (2|lag| + 1) degrees a
// second, so while the rider closes in it trails by (rate - 1)/2 degrees.
TEST_F(HudAccept, TracksideSwitchSnapsAndAutoFovTrails)
{
  // Eight frames a second: the 30 s before the switch pass in real time, and
  // fewer frames keep the run from falling behind it on a busy machine.
  fps = "8";
#if !defined(__SANITIZE_ADDRESS__)
  const Start pace = kTrack;
  const int frames = 5;
#else
  // The sanitizer build draws too slowly even so: warped, it checks only
  // that the camera switches (the filter is followed over frames of 16 ticks).
  const Start pace = kWarpedTrack;
  const int frames = 0;
#endif
  ASSERT_EQ(run("1:esc:1;2:esc:0;8:#9:1;9:#9:0;10:#9:1;11:#9:0;20:#49:1;21:#49:0;"
                "30:right ctrl:1;31:right ctrl:0",
                4600, {}, pace),
            0);
  const std::vector<ViewLine> lines = view_lines(log);
  const ViewLine *prev = nullptr;
  int switched = 0, trailed = 0, switch_tick = 0;
  for (const ViewLine &v : lines) {
    if (v.tv != 1) {
      EXPECT_EQ(switched, 0) << v.tick << ": back on camera " << v.tv;
      prev = nullptr;
      continue;
    }
    const double bearing = std::atan2(v.frame[0] - v.eye[0], v.frame[2] - v.eye[2]);
    // Warped frames are 100 ticks apart: the first one on the camera may come
    // well after the switch, so the snap is judged in real time only.
    if (!switched++ && pace == kTrack) {
      EXPECT_NEAR(wrap_pi(v.yaw - bearing), 0, 0.05) << v.tick;
      EXPECT_NEAR(v.fov, wanted_fov(v), 1.0) << v.tick;
    }
    if (switched == 1)
      switch_tick = v.tick;
    const int ticks = prev ? v.tick - prev->tick : 0;
    // For 2 s after the switch: later the rider comes close, the wanted
    // fov bends within a frame and its straight-line replay drifts.
    if (ticks >= 1 && ticks <= 16 && v.tick - switch_tick <= 256) {
      // The frame's ticks of the fov filter, the wanted value taken along
      // the way.
      double fov = prev->fov;
      const double w0 = wanted_fov(*prev), w1 = wanted_fov(v);
      for (int k = 1; k <= ticks; k++) {
        const double want = w0 + (w1 - w0) * k / ticks, diff = fov - want;
        const double step = (2 * std::fabs(diff) + 1) / 128;
        fov = want + (diff >= 0 ? std::max(diff - step, 0.0) : std::min(diff + step, 0.0));
      }
      EXPECT_NEAR(v.fov, fov, 0.05) << v.tick;
      trailed++;
    }
    prev = &v;
  }
  EXPECT_GT(switched, frames) << "frames on the gate 3 camera";
  EXPECT_GE(trailed, frames);
}

// A two-robot race of two laps started from the menus and warped: the loop
// starts the next race (the lineup turned one slot) in the frame in which the
// leader completes the last lap, before the second robot can finish. So the
// race is never over: no results table is ever drawn and "@results.txt" is
// never written, and the shot at 39,900 shows a later race on its way.
TEST_F(HudAccept, WarpedTwoRobotRaceRestartsBeforeItsResults)
{
  write_two_robot_config();
#if !defined(__SANITIZE_ADDRESS__)
  const long shot = 39900;
  const size_t races = 3;
#else
  const long shot = 11900;   // one restart only: the sanitizer build draws slowly
  const size_t races = 2;
#endif
  // Each key in a frame of its own (100 ticks): keys after a screen change
  // in the same frame do not reach the new screen.
  ASSERT_EQ(run("50:enter:1;51:enter:0;150:down:1;151:down:0;250:enter:1;251:enter:0;" +
                    std::to_string(shot) + ":shot",
                shot + 100, {}, kWarpedMenus),
            0);
  const size_t first = log.find("Resetting");
  ASSERT_NE(first, std::string::npos) << "New Race started no race\n" << log;
  // Races one after another, each ended in the frame its leader finished.
  std::vector<int> ends;   // the last logged gate count of the viewed rider per race
  int prev_tick = -1;
  for (const ViewLine &v : view_lines(log)) {
    if (v.view == 5)
      continue;
    if (v.tick < prev_tick || ends.empty())
      ends.push_back(0);
    ends.back() = v.gate;
    prev_tick = v.tick;
  }
  ASSERT_GE(ends.size(), races) << "races in " << shot << " ticks";
  const TrackLaps laps = read_laps(game->path + "/testtrack");
  const int finish = (int)(laps.first.size() + laps.normal.size());   // gates of two laps
  ASSERT_GT(finish, 1);
  for (size_t r = 0; r + 1 < ends.size(); r++)
    EXPECT_LT(ends[r], finish) << "race " << r << ": the viewed robot finished before the restart";
  int tick = 0;
  const std::vector<Text> texts = record(home_file("screenshot001.txt"), &tick);
  EXPECT_GE(tick, 0) << "the shot's record";
  EXPECT_LT(tick, shot - 250) << "the shot shows a restarted race";
  for (const char *title : {"Final Results", "Unofficial Results", "Total Race Time"})
    for (const Text &t : texts)
      EXPECT_EQ(t.text.find(title), std::string::npos) << t.text;
  EXPECT_NE(access(home_file("results.txt").c_str(), F_OK), 0) << fixtures::read_file(home_file("results.txt"));
}

// The same race at real time (a whole race: label "long"): without the warp
// the race ends when both robots have finished, and the frozen table the
// player sees says what "@results.txt" says.
TEST_F(HudAccept, TwoRobotRaceFromTheMenusEndsOnItsFinalResults)
{
  write_two_robot_config();
  // 8 frames a second, 16 ticks each, whatever the load; keys a frame apart.
  // Both robots are in by about tick 9,500 (drop ≤ 1,919, 59 s of race).
  fps = "8";
  const long shot = 11200;
  ASSERT_EQ(run("16:enter:1;17:enter:0;48:down:1;49:down:0;80:enter:1;81:enter:0;" + std::to_string(shot) + ":shot",
                shot + 16, {}, kMenus),
            0);
  const std::vector<results_test::Row> rows = results_test::read_rows(fixtures::read_file(home_file("results.txt")));
  ASSERT_EQ(rows.size(), 2u) << fixtures::read_file(home_file("results.txt")) << log;
  int tick = 0;
  const std::vector<Text> texts = record(home_file("screenshot001.txt"), &tick);
  // The record counts the race's ticks, from its restart after the menus.
  EXPECT_GT(tick, shot - 300) << "the shot's record";
  std::string drawn;   // for the failure messages
  for (const Text &t : texts)
    drawn += std::to_string((int)t.box[1]) + " \"" + t.text + "\"\n";
  EXPECT_TRUE(find(texts, "Final Results")) << drawn;
  const std::string total = "Total Race Time: " + results_test::clock_text(rows[0].total);
  EXPECT_TRUE(find(texts, total)) << total;
  float row_top[2] = {};
  for (int p = 0; p < 2; p++) {
    const Text *pos = find(texts, std::to_string(p + 1));
    ASSERT_TRUE(pos) << "row " << p + 1;
    row_top[p] = pos->box[1];
    auto in_row = [&](const std::string &s) {
      for (const Text &t : texts)
        if (s == t.text && std::fabs(t.box[1] - pos->box[1]) < 2)
          return true;
      return false;
    };
    // The text record holds the texts without their padding.
    EXPECT_TRUE(in_row(rows[p].number)) << "row " << p + 1 << " number " << rows[p].number;
    EXPECT_EQ(rows[p].laps, 2) << "row " << p + 1;
    EXPECT_TRUE(in_row("L2")) << "row " << p + 1;
    EXPECT_TRUE(in_row("(" + std::to_string(rows[p].blap) + ")")) << "row " << p + 1;
    EXPECT_TRUE(in_row(results_test::clock_text(rows[p].best))) << "row " << p + 1 << " best";
    // The file cuts times to the millisecond, the gap is rounded: 1.5 ms.
    bool gap = false;
    for (const Text &t : texts) {
      const size_t dot = t.text.find('.');
      if (std::fabs(t.box[1] - pos->box[1]) >= 2 || t.text.find(':') != std::string::npos ||
          dot == std::string::npos || dot + 4 != t.text.size())
        continue;
      EXPECT_NEAR(std::atof(t.text.c_str()), p == 0 ? 0 : rows[1].total - rows[0].total, 0.0015)
          << "row " << p + 1 << " gap " << t.text;
      gap = true;
    }
    EXPECT_TRUE(gap) << "row " << p + 1 << "\n" << drawn;
  }
  EXPECT_GT(row_top[1], row_top[0]) << "the second row below the first";
}

}  // namespace
