// The built game with "--editor" on the sample track, in Decals mode by its
// panel button: a decal pressed on and dragged, "d" laying a copy one
// Spacing step towards the pointer, a trail dragged out on empty ground,
// "s" saving. The saved "decals" file holds the moved decal and the new
// ones in drawing order; the screenshot shows the badges.
#include "editor/editor_game_fixture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using EditorDecalAcceptWindow = EditorGameRun;

struct SavedDecal {
  float x, z, angle, size;
  std::string name;
};

std::vector<SavedDecal> saved_decals(const std::string &text)
{
  std::vector<SavedDecal> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    SavedDecal d;
    float aspect;
    char name[256];
    if (std::sscanf(line.c_str(), "[%f %f] %f %f %f %255s", &d.x, &d.z, &d.angle, &d.size, &aspect,
                    name) == 6) {
      d.name = name;
      out.push_back(d);
    }
  }
  return out;
}

// The sample track is 512 ft across; at the default Zoom 1 the 480 pixels
// of the window's height show 256 ft around the middle (256, 256).
float world(int pixel, int half)
{
  return 256.0f + (float)(pixel - half) / 480.0f * 256.0f;
}

TEST_F(EditorDecalAcceptWindow, DragStepCopyTrailSaveAndBadges)
{
  if (IsSkipped())
    return;
  // The third sample decal (logo, size 10, angle 1.5) lies at (307.2, 307.2):
  // pixel (416, 336). The Decals button is the panel's 16th row.
  const char *script =
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;"
      "30:mouse:78,176;32:cursor-left:1;34:cursor-left:0;"
      // Pressed on and dragged 30 pixels (16 ft) along +x.
      "40:mouse:416,336;50:cursor-left:1;60:mouse:446,336;70:cursor-left:0;"
      // "d" with the pointer 32 ft further on: one step of 0.75 x 10 ft.
      "76:mouse:506,336;80:#100:1;"
      // A press on empty ground, then 20 pixels (10.67 ft) a step.
      "90:mouse:416,400;100:cursor-left:1;104:mouse:436,400;108:mouse:456,400;"
      "112:mouse:476,400;116:cursor-left:0;"
      // The shot 24 ticks on: a slow frame may run 16 ticks after drawing.
      "118:mouse:400,300;140:shot;150:#115:1";
  run({"--editor"}, script);
  ASSERT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);

  const float half_pi = 1.5707964f;
  const float moved_x = world(446, 320), row_z = world(336, 240);
  const float step_x = moved_x + 7.5f;
  const float trail_z = world(400, 240);
  const struct {
    const char *name;
    float x, z, angle;
  } want[] = {
      {"arrow, untouched", 64, 102.4f, 0.785398f},
      {"logo off the ground, untouched", -40, 256, 0},
      {"the dragged decal", moved_x, row_z, 1.5f},
      {"d: one step on, pointing back", step_x, row_z, -half_pi},
      {"the press on empty ground", world(416, 320), trail_z,
       std::atan2(step_x - world(416, 320), row_z - trail_z)},
      {"trail 1", world(436, 320), trail_z, -half_pi},
      {"trail 2", world(456, 320), trail_z, -half_pi},
      {"trail 3", world(476, 320), trail_z, -half_pi},
  };
  const std::vector<SavedDecal> got = saved_decals(fixtures::read_file(home_file("testtrack/decals")));
  ASSERT_EQ(got.size(), std::size(want)) << fixtures::read_file(home_file("testtrack/decals"))
                                         << log.substr(0, 4000);
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_NEAR(got[i].x, want[i].x, 0.01) << want[i].name;
    EXPECT_NEAR(got[i].z, want[i].z, 0.01) << want[i].name;
    EXPECT_NEAR(got[i].angle, want[i].angle, 1e-3) << want[i].name;
    EXPECT_FLOAT_EQ(got[i].size, i == 0 ? 12 : i == 1 ? 8 : 10) << want[i].name;
    EXPECT_NE(got[i].name.find(i == 0 ? "arrow.png" : "logo.png"), std::string::npos) << want[i].name;
  }

  // Badges: each bar runs 4 handle units (10.24 ft, 19 pixels) behind its
  // decal, here towards +x. The last trail decal is selected: white inside
  // black; the others black inside grey.
  const game_run::Shot s = game_run::read_shot(home_file("screenshot001.png"));
  ASSERT_EQ(s.w, 640);
  ASSERT_EQ(s.h, 480);
  auto white = [](const unsigned char *p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; };
  auto black = [](const unsigned char *p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
  const float selected[4] = {478, 397, 494, 403}, other[4] = {438, 397, 452, 403};
  EXPECT_GE(s.count(selected, white), 5) << "the selected decal's badge";
  EXPECT_GE(s.count(other, black), 5) << "another decal's badge";
  EXPECT_EQ(s.count(other, white), 0) << "only the selected badge is white";
}

}  // namespace
