// The HUD and camera control in the built game on the sample test track
// at 1280 x 1024: the start title and status lines, the paused gauges, pit
// board and map arrow, the spectator chase camera and the free camera's
// flight, judged by screenshots, their text records and the view log.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/game_run_fixture.h"
#include "frontend/view_log_fixture.h"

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

struct HudAccept : game_run::GameTest {
  std::string log;
  void SetUp() override
  {
    GameTest::SetUp();
    if (IsSkipped())
      return;
    fixtures::write_file(home_file("config"), "video_mode=Windowed\n");
  }
  // Runs the game on the test track; 0 when it ended normally.
  int run(const std::string &script, long quit_after, const std::vector<std::string> &extra = {},
          bool track = true)
  {
    std::vector<std::string> args = {game_run::game_binary(), "--width", "1280", "--height",
                                      "1024", "--nosound", "--depth", "32", "--zdepth", "24",
                                      "--lock-fps", "32", "--hidden-pause"};
    if (track)
      args.insert(args.begin() + 1, {"--track", "testtrack"});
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

// A Time Trial started from the menus: the local rider at rest has the
// chase camera behind it along its forward axis.
TEST_F(HudAccept, LocalChaseCameraAtRest)
{
  fixtures::write_file(home_file("config"), "video_mode=Windowed\ntrack=testtrack\n");
  ASSERT_EQ(run("10:down:1;14:down:1;18:down:1;22:enter:1;26:down:1;30:enter:1;200:#9:1;201:#9:0",
                400, {}, false),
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

}  // namespace
