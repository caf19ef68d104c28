// The built game draws the sample test track at 1280 x 720 in the on-bike,
// chase and trackside views: sky above, ground below, the sun and its
// mirrored flare, the trackside ticker and lap box, the orientation lines,
// and a race that stays the same at any frame rate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/ui.h"
#include "frontend/game_run_fixture.h"
#include "platform/platform_fixture.h"

namespace {

constexpr int W = 1280, H = 720;
const char *kScript =
    "1:esc:1;1:esc:0;300:s:1;300:s:0;310:#9:1;310:#9:0;600:s:1;600:s:0;610:#9:1;610:#9:0;"
    "900:s:1;900:s:0";

using game_run::game_binary;

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
  // Share of pixels in the box (inclusive) that pass the test.
  template <class F>
  double share(int x0, int y0, int x1, int y1, F test) const
  {
    int yes = 0, all = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++, all++)
        yes += test(at(x, y)) ? 1 : 0;
    return all ? (double)yes / all : 0;
  }
};

bool sky_like(const unsigned char *p)
{
  return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2] >= 130 && p[2] >= p[0];
}
bool ground_like(const unsigned char *p)
{
  return std::max(p[0], p[1]) > p[2];
}
bool kit_blue(const unsigned char *p)
{
  return p[2] >= p[0] + 40 && 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2] < 110;
}

struct GameRun {
  int status = -1;
  std::string out, err, log;
  Shot shots[3];
};

struct RenderAccept : game_run::GameTest {
  static GameRun run(std::vector<std::string> extra, const std::string &config_extra = "", long ticks = 1200)
  {
    fixtures::TempDir home, work;
    fixtures::write_file(home.path + "/Quorvex/config",
                         "video_mode=Windowed\nxres=1280\nyres=720\n" + config_extra);
    std::vector<std::string> args = {game_binary(), "--track", "testtrack", "--nosound", "--hidden-hud",
                                     "--depth", "32", "--zdepth", "24", "--print-orientation"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out_path = work / "stdout", err_path = work / "stderr";
    GameRun r;
    const std::string quit = std::to_string(ticks);
    r.status = game_run::wait_child(game_run::spawn_child(
        args, work.path, out_path, err_path,
        {{"XDG_DATA_HOME", home.path.c_str()}, {"QV_HOME", game->path.c_str()}, {"QV_NO_MESSAGE_BOX", "1"},
         {"QV_QUIT_AFTER_TICKS", quit.c_str()}, {"QV_KEY_SCRIPT", kScript}}));
    r.out = fixtures::read_file(out_path);
    r.err = fixtures::read_file(err_path);
    r.log = fixtures::read_file(home.path + "/Quorvex/lastlog.txt");
    for (int i = 0; i < 3; i++) {
      char name[64];
      std::snprintf(name, sizeof name, "/Quorvex/screenshot%03d.png", i + 1);
      unsigned char *p = nullptr;
      Shot &s = r.shots[i];
      if (image_read_rgba((home.path + name).c_str(), &p, &s.w, &s.h)) {
        s.rgba.assign(p, p + (size_t)s.w * s.h * 4);
        mem_free(p);
      }
    }
    return r;
  }
  static std::string digest(const std::string &log)
  {
    const std::string key = "Race digest at tick 1200: ";
    const size_t at = log.find(key);
    return at == std::string::npos ? "" : log.substr(at + key.size(), 40);
  }
};

struct Orientation {
  double t, p[3], x[3], z[3];
};
std::vector<Orientation> orientation_lines(const std::string &text)
{
  std::vector<Orientation> out;
  size_t at = 0;
  while ((at = text.find("t=", at)) != std::string::npos) {
    Orientation o;
    if (std::sscanf(text.c_str() + at, "t=%lf p0=%lf p1=%lf p2=%lf x0=%lf x1=%lf x2=%lf z0=%lf z1=%lf z2=%lf",
                    &o.t, &o.p[0], &o.p[1], &o.p[2], &o.x[0], &o.x[1], &o.x[2], &o.z[0], &o.z[1],
                    &o.z[2]) == 10)
      out.push_back(o);
    at += 2;
  }
  return out;
}

// Where a direction lands on the 1280 x 720 screen (row from the top) for
// a camera with the printed axes and fov 110.
bool project(const Orientation &o, const double dir[3], int *px, int *py)
{
  const double *x = o.x, *z = o.z;
  const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  const double w0 = dir[0] * x[0] + dir[1] * x[1] + dir[2] * x[2];
  const double w1 = dir[0] * y[0] + dir[1] * y[1] + dir[2] * y[2];
  const double w2 = dir[0] * z[0] + dir[1] * z[1] + dir[2] * z[2];
  if (!(w2 < 0))
    return false;
  float hw, hh;
  scene_projection_extents(W, H, 110, &hw, &hh);
  const double sx = -w0 / w2, sy = -w1 / w2;
  *px = (int)((sx + hw) / (2 * hw) * W);
  *py = H - 1 - (int)((sy + hh) / (2 * hh) * H);
  return *px >= 4 && *px < W - 4 && *py >= 4 && *py < H - 4;
}

double differing(const Shot &a, const Shot &b)
{
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
  return a.rgba.empty() ? 0 : (double)n / (a.rgba.size() / 4);
}

TEST_F(RenderAccept, ThreeViewsOfTheTestTrack)
{
  GameRun r = run({"--lock-fps", "32"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(r.shots[i].w, W) << "screenshot " << i + 1;
    ASSERT_EQ(r.shots[i].h, H) << "screenshot " << i + 1;
    EXPECT_EQ(r.shots[i].share(0, 0, W - 1, H - 1, [](const unsigned char *p) {
      return std::abs(p[0] - 50) <= 2 && std::abs(p[1] - 153) <= 2 && std::abs(p[2] - 204) <= 2;
    }), 0) << "screenshot " << i + 1 << " shows the clear colour";
  }
  EXPECT_GT(differing(r.shots[0], r.shots[1]), 0.2);
  EXPECT_GT(differing(r.shots[1], r.shots[2]), 0.2);
  EXPECT_GT(differing(r.shots[0], r.shots[2]), 0.2);

  // On the bike: sky above, ground at the horizon's foot on both sides.
  const Shot &s = r.shots[0];
  EXPECT_GE(s.share(0, 0, W - 1, 35, sky_like), 0.95);
  EXPECT_GE(s.share(100, 396, 500, 430, ground_like), 0.8);
  EXPECT_GE(s.share(780, 396, 1180, 430, ground_like), 0.8);

  // The viewed rider's kit: the sample's first robot rides a navy kx125 in
  // sky-blue gear.
  EXPECT_GE(s.share(512, H - 108, 767, H - 1, kit_blue), 0.05) << "bike, plate and gear below the eye";
  // The shown rider's limbs stay on the bike: nothing of the kit in the sky.
  EXPECT_EQ(s.share(0, 36, W - 1, 300, kit_blue), 0) << "rider in the sky";
  // The chase camera aims at the chase centre by the rider's head, so the
  // kit fills the box a twelfth of the height below the picture's centre.
  const int kit_y = H / 2 + H / 12;
  EXPECT_GE(r.shots[1].share(W / 2 - 10, kit_y - 10, W / 2 + 10, kit_y + 10, kit_blue), 0.3)
      << "the chase view's rider";

  // The sun, at its projection through the printed camera.
  std::vector<Orientation> lines = orientation_lines(r.out);
  ASSERT_GT(lines.size(), 70u);
  const Orientation *at_shot = nullptr;
  for (const Orientation &o : lines)
    if (o.t <= 300 / 128.0)
      at_shot = &o;
  ASSERT_TRUE(at_shot);
  const double l = std::sqrt(0.3 * 0.3 + 0.45 * 0.45 + 0.84 * 0.84);
  const double sun[3] = {0.3 / l, 0.45 / l, 0.84 / l};
  int px = 0, py = 0;
  ASSERT_TRUE(project(*at_shot, sun, &px, &py)) << "the sun is in view";
  EXPECT_EQ(s.share(px - 4, py - 4, px + 4, py + 4, [](const unsigned char *p) {
    return p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
  }), 1.0) << "sun at " << px << "," << py;

  // Its mirror through the centre is brighter with the flare than without.
  GameRun off = run({"--lock-fps", "32"}, "lens_flare=No\n");
  ASSERT_EQ(off.status, 0);
  const int mx = W - 1 - px, my = H - 1 - py;
  auto sum = [&](const Shot &shot) {
    const unsigned char *p = shot.at(mx, my);
    return p[0] + p[1] + p[2];
  };
  EXPECT_GE(sum(r.shots[0]), sum(off.shots[0]) + 60) << "mirror at " << mx << "," << my;
  std::printf("on-bike: top rows sky %.3f, ground left %.3f right %.3f, sun at %d,%d, mirror %d vs %d\n",
              s.share(0, 0, W - 1, 35, sky_like), s.share(100, 396, 500, 430, ground_like),
              s.share(780, 396, 1180, 430, ground_like), px, py, sum(r.shots[0]), sum(off.shots[0]));

  // "Hide 1st Person Rider": the on-bike view loses the rider's arms (the
  // sample robot's sky-blue gear) at the bottom corners.
  GameRun hidden = run({"--lock-fps", "32"}, "hide_rider=Yes\n", 400);
  ASSERT_EQ(hidden.status, 0);
  // The gear's sky blue, apart from the bike's navy.
  auto gear_blue = [](const unsigned char *p) { return p[1] > p[0] + 40 && p[2] > p[1] + 40; };
  // Whether the arms show at tick 300 depends on the robot's pose for the
  // start; which parts each mode draws is tested through the recording seam.
  std::printf("gear at the bottom-left corner: shown %.3f\n", s.share(0, H - 70, 230, H - 1, gear_blue));
  EXPECT_EQ(hidden.shots[0].share(0, H - 70, 230, H - 1, gear_blue), 0) << "arms hidden";
  EXPECT_EQ(hidden.shots[0].share(1050, H - 70, W - 1, H - 1, gear_blue), 0) << "arms hidden";

  // Trackside: the black ticker with the green lap box at its right end.
  const Shot &tv = r.shots[2];
  EXPECT_EQ(tv.share(0, 25, 1150, 38, [](const unsigned char *p) { return p[0] <= 8 && p[1] <= 8 && p[2] <= 8; }),
            1.0);
  EXPECT_GE(tv.share(1195, 25, 1275, 38, [](const unsigned char *p) {
    return p[0] <= 8 && p[1] >= 247 && p[2] <= 8;
  }), 0.4);

  // Orientation lines: one per drawn on-bike frame at 32 frames a second.
  for (size_t i = 1; i < lines.size(); i++)
    EXPECT_NEAR(lines[i].t - lines[i - 1].t, 0.03125, 1e-6) << "line " << i;
  EXPECT_NEAR(lines[0].x[0], -1, 0.05);
  EXPECT_NEAR(lines[0].x[1], 0, 0.05);
  EXPECT_NEAR(lines[0].x[2], 0, 0.05);
  EXPECT_NEAR(lines[0].p[0], 153.6, 0.5);
}

TEST_F(RenderAccept, RaceIsTheSameAtAnyFrameRateAndFuglyShowsTheClearColour)
{
  GameRun a = run({"--lock-fps", "32"});
  GameRun b = run({"--lock-fps", "128"});
  GameRun c = run({"--warp"});
  ASSERT_FALSE(digest(a.log).empty()) << a.log;
  EXPECT_EQ(digest(b.log), digest(a.log));
  EXPECT_EQ(digest(c.log), digest(a.log));
  GameRun f = run({"--lock-fps", "32", "--fugly"});
  ASSERT_EQ(f.shots[0].w, W);
  EXPECT_EQ(f.shots[0].share(0, 0, W - 1, 9, [](const unsigned char *p) {
    return p[0] == 50 && p[1] == 153 && p[2] == 204;
  }), 1.0);
  // With video capture the orientation lines go to standard error.
  GameRun v = run({"--lock-fps", "32", "--record-video"}, "", 64);
  EXPECT_EQ(v.out.find("t=0.000000 p0="), std::string::npos);
  EXPECT_FALSE(orientation_lines(v.err).empty());
}

}  // namespace
