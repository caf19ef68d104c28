// The built game with "--editor" on the sample track, driven by the keys
// and the panel: a new gradient, a copy of it, the copy's profile taken
// from the ground, and the "edinfo" that "s" saves into the home folder.
#include "editor/editor_game_fixture.h"

#include "terrain/terrain.h"
#include "terrain/track.h"
#include "core/vfs.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using GradientAcceptWindow = EditorGameRun;

// Window 640 x 480: a panel unit is 7.5 pixels and row k spans (1.5 k + 0.5)
// to (1.5 k + 1.5) units down; the pointer goes to the row's middle.
std::string panel_row(double k)
{
  const double u = 480 / 64.0;
  return std::to_string((int)(10.5 * u)) + "," + std::to_string((int)((1.5 * k + 1.0) * u));
}

struct Point {
  int type;
  float distance, height;
};
struct Saved {
  float sx, sz, ex, ez;
  std::vector<Point> points;
};

std::vector<Saved> read_edinfo(const std::string &text)
{
  std::vector<Saved> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Saved g;
    Point p;
    if (std::sscanf(line.c_str(), "add_gradient %f %f %f %f", &g.sx, &g.sz, &g.ex, &g.ez) == 4)
      out.push_back(g);
    else if (!out.empty() &&
             std::sscanf(line.c_str(), "add_point %d %f %f", &p.type, &p.distance, &p.height) == 3)
      out.back().points.push_back(p);
  }
  return out;
}

// The sample track's ground, loaded in this process from the game's data.
struct Ground {
  float extent = 0;
  std::vector<float> heights;   // at the asked points
};
Ground sample_ground(const std::string &game, const std::string &home,
                     const std::vector<std::pair<float, float>> &at)
{
  setenv("QV_HOME", game.c_str(), 1);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  vfs_shutdown();
  g_terrain_no_gl = 1;
  g_terrain = &g_terrain_record;
  g_track_dir = "testtrack";
  Ground out;
  if (track_load() == 1) {
    out.extent = g_terrain->extent;
    for (const auto &[x, z] : at) out.heights.push_back(terrain_height_at(g_terrain, x, z));
  }
  track_unload();
  track_free_timing_gates();
  track_free_objects();
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) grow_free(&cell);
  g_track_dir = nullptr;
  vfs_shutdown();
  return out;
}

TEST_F(GradientAcceptWindow, NewCopySetFromTerrainAndSaveWriteBothProfiles)
{
  if (IsSkipped())
    return;
  // The editor's view moved a quarter of its height east, onto the slope
  // of the map's east side; "7" Gradient Placement with the pointer on the
  // map, New Gradient and Copy Gradient from the panel, "8" Gradient Edit,
  // Set From Terrain, then "s" with the pointer back on the map.
  const std::string script = "10:esc:1;10:esc:0;20:#9:1;20:#9:0;26:mouse:400,240;28:right:1;"
                             "28:right:0;30:#55:1;"
                             "40:mouse:" + panel_row(24) + ";44:cursor-left:1;46:cursor-left:0;"
                             "54:mouse:" + panel_row(25) + ";58:cursor-left:1;60:cursor-left:0;"
                             "70:mouse:400,240;74:#56:1;"
                             "84:mouse:" + panel_row(26.5) + ";88:cursor-left:1;90:cursor-left:0;"
                             "100:mouse:400,240;104:#115:1";
  run({"--editor"}, script.c_str());
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
  const std::string edinfo = fixtures::read_file(home_file("testtrack/edinfo"));
  const std::vector<Saved> saved = read_edinfo(edinfo);
  ASSERT_EQ(saved.size(), 2u) << edinfo << log.substr(0, 4000);

  // The new gradient lies flat from the view's centre: 64 ft (a quarter of
  // the 256 ft shown at Zoom 1) east of the middle of the map.
  const Saved &first = saved[0];
  const float c = first.sz, x = first.sx;
  EXPECT_FLOAT_EQ(x, c + 64);
  EXPECT_FLOAT_EQ(first.ex, x + 50);
  EXPECT_FLOAT_EQ(first.ez, c);
  ASSERT_EQ(first.points.size(), 2u) << edinfo;
  EXPECT_EQ(first.points[0].type, 0);
  EXPECT_EQ(first.points[0].distance, 0);
  EXPECT_EQ(first.points[0].height, 0);
  EXPECT_EQ(first.points[1].distance, 50);
  EXPECT_EQ(first.points[1].height, 0);

  // The copy lies 10 ft to its side and follows the rising ground under it:
  // every point a sample of it, from distance 0 to the end at 50, the last
  // one with the Curve mark of a sample.
  const Saved &copy = saved[1];
  EXPECT_FLOAT_EQ(copy.sx, x);
  EXPECT_FLOAT_EQ(copy.sz, c - 10);
  EXPECT_FLOAT_EQ(copy.ex, x + 50);
  EXPECT_FLOAT_EQ(copy.ez, c - 10);
  ASSERT_GE(copy.points.size(), 2u) << edinfo;
  EXPECT_EQ(copy.points.front().distance, 0);
  EXPECT_EQ(copy.points.back().distance, 50);
  EXPECT_EQ(copy.points.back().type, 1);
  EXPECT_GT(copy.points.back().height, copy.points.front().height + 5) << "up the east slope";
  std::vector<std::pair<float, float>> at;
  for (const Point &p : copy.points) at.push_back({copy.sx + p.distance, copy.sz});
  const Ground ground = sample_ground(game->path, home.path, at);
  ASSERT_EQ(ground.heights.size(), at.size()) << "the sample track loads";
  EXPECT_FLOAT_EQ(ground.extent / 2, c);
  for (size_t i = 0; i < at.size(); i++) {
    EXPECT_NEAR(copy.points[i].height, ground.heights[i], 1e-3) << "point " << i << "\n" << edinfo;
    if (i > 0) {
      EXPECT_GT(copy.points[i].distance, copy.points[i - 1].distance) << i;
    }
  }
}

}  // namespace
