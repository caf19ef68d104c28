// The built game with "--editor" on the sample track, driven by the panel
// and the keys: mode buttons clicked where the panel's layout puts them, a
// Lower and a Raise stroke, Backspace undoing the Raise, "s" saving the
// track folder into the home folder, "p" exporting the scene, the panel in
// the screenshot, the quit screen warning about an edit made after the save
// (and not without one), the statues' collision spheres, and a gradient made
// with the New Gradient button saved into "edinfo".
#include "editor/editor_game_fixture.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using EditorPanelAcceptWindow = EditorGameRun;

struct Application {
  std::string mode;
  float before, after;
};

std::vector<Application> applications(const std::string &log)
{
  std::vector<Application> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("Editor: ");
    char mode[32];
    float x, z;
    Application a;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "Editor: %31s at %f %f, ground %f -> %f", mode, &x, &z,
                    &a.before, &a.after) == 5) {
      a.mode = mode;
      out.push_back(a);
    }
  }
  return out;
}

TEST_F(EditorPanelAcceptWindow, PanelButtonsKeysSaveAndTheQuitWarning)
{
  if (IsSkipped())
    return;
  const std::string raise = editor_panel_row(0), lower = editor_panel_row(1), smooth = editor_panel_row(2);
  // A frame runs at most 16 ticks: what depends on a drawn frame (the
  // panel's rectangles, a highlight, a status) waits more than that.
  const std::string edit =
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;"
      // Lower by its button, a stroke; Raise by its button, a stroke; Backspace; Raise again.
      "50:mouse:" + lower + ";52:cursor-left:1;54:cursor-left:0;"
      "60:mouse:400,240;62:cursor-left:1;64:cursor-left:0;"
      "70:mouse:" + raise + ";72:cursor-left:1;74:cursor-left:0;"
      "80:mouse:400,240;82:cursor-left:1;84:cursor-left:0;"
      "92:#8:1;100:cursor-left:1;102:cursor-left:0;"
      // Save, the pointer onto Smooth, a screenshot; the export and another.
      "110:#115:1;114:mouse:" + smooth + ";140:shot;"
      "150:mouse:400,240;154:#112:1;180:shot;";
  const std::string quit = editor_quit_screen_script(200);
  const struct {
    const char *name;
    const char *after_save;
    bool warned;
  } cases[] = {
      {"an edit after the save", "190:cursor-left:1;192:cursor-left:0;", true},
      {"nothing after the save", "", false},
  };
  for (const auto &c : cases) {
    const std::string script = edit + c.after_save + quit;
    std::filesystem::remove_all(home_file(""));   // each run saves into a fresh home
    run({"--editor"}, script.c_str(),
        {{"QV_EDITOR_LOG", "1"}, {"QV_TEXT_DUMP", "1"}, {"QV_QUIT_AFTER_TICKS", "500"}});
    EXPECT_EQ(status, 0) << c.name << err.substr(0, 2000);
    EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
    const std::vector<Application> a = applications(log);
    ASSERT_GE(a.size(), 3u) << c.name << log.substr(0, 4000);
    EXPECT_EQ(a[0].mode, "Lower") << "picked by its panel button";
    EXPECT_FLOAT_EQ(a[0].after - a[0].before, -8);
    EXPECT_EQ(a[1].mode, "Raise");
    EXPECT_FLOAT_EQ(a[1].before, a[0].after) << "the Raise starts on the lowered ground";
    EXPECT_FLOAT_EQ(a[1].after, a[0].before);
    EXPECT_EQ(a[2].mode, "Raise");
    EXPECT_FLOAT_EQ(a[2].before, a[0].after) << "Backspace undid the first Raise";

    for (const char *f : {"terrain.hf", "timing_gates", "billboards", "statues", "edinfo", "track.pov"})
      EXPECT_TRUE(std::filesystem::exists(home_file(std::string("testtrack/") + f))) << f;
    const std::string saved = fixtures::read_file(home_file("screenshot001.txt"));
    EXPECT_TRUE(dump_has(saved, "Saved!")) << saved.substr(0, 3000);
    EXPECT_TRUE(dump_has(saved, "Raise") && dump_has(saved, "Decals") && dump_has(saved, "Zoom"));
    EXPECT_TRUE(dump_has(fixtures::read_file(home_file("screenshot002.txt")), "Pov!"));

    // The panel: the map seen at half through its background, the hovered
    // Smooth button and the current mode's Raise button lit, Lower not.
    const game_run::Shot s = game_run::read_shot(home_file("screenshot001.png"));
    ASSERT_EQ(s.w, 640);
    ASSERT_EQ(s.h, 480);
    auto lit = [](const unsigned char *p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; };
    auto row_box = [](int k, float out[4]) {
      const float u = 7.5f;
      out[0] = 17 * u;   // right of the labels
      out[1] = (1.5f * k + 0.5f) * u + 1;
      out[2] = 20 * u;
      out[3] = (1.5f * k + 1.5f) * u - 1;
    };
    float box[4];
    row_box(2, box);
    EXPECT_GE(s.count(box, lit), 30) << "hovered Smooth";
    row_box(0, box);
    EXPECT_GE(s.count(box, lit), 30) << "current Raise";
    row_box(1, box);
    EXPECT_EQ(s.count(box, lit), 0) << "Lower";
    // Below the panel's last line the grass shows at half through its
    // background; beside the panel (21.25 units, 159 pixels) in full.
    for (int y = 320; y < 420; y += 10) {
      const unsigned char *under = &s.rgba[((size_t)y * s.w + 100) * 4];
      const unsigned char *beside = &s.rgba[((size_t)y * s.w + 200) * 4];
      EXPECT_GT(beside[1], 60) << "grass at row " << y;
      EXPECT_NEAR(under[1], beside[1] / 2.0, 12) << "row " << y;
    }

    const int warned = quit_warnings(3, c.name);
    EXPECT_EQ(warned > 0, c.warned) << c.name << ": " << warned << " of 6 frames warned";
  }
}

}  // namespace

namespace {

TEST_F(EditorPanelAcceptWindow, ShowCollidableSpheresAndANewGradientSaved)
{
  if (IsSkipped())
    return;
  // Statues by its button (row 13), zoomed in 8 steps of "=" onto the
  // starting gate at the map's centre; a screenshot; "Show Collidable" (the
  // row after the two information lines) clicked to "Yes"; another one.
  // A frame runs at most 16 ticks: a click on a widget of a mode waits
  // more than that for the mode's panel to be drawn.
  std::string script = "10:esc:1;10:esc:0;20:#9:1;20:#9:0;50:mouse:" + editor_panel_row(13) +
                       ";52:cursor-left:1;54:cursor-left:0;60:mouse:630,470;";
  for (int i = 0; i < 8; i++)
    script += std::to_string(64 + 2 * i) + ":#61:1;";
  script += "110:shot;120:mouse:" + editor_panel_row(24) +
            ";122:cursor-left:1;124:cursor-left:0;130:mouse:630,470;160:shot;";
  // "7" for Gradient Placement, its New Gradient button (the same row), "s".
  script += "170:#55:1;210:mouse:" + editor_panel_row(24) +
            ";212:cursor-left:1;214:cursor-left:0;220:mouse:630,470;230:#115:1";
  run({"--editor"}, script.c_str(), {{"QV_TEXT_DUMP", "1"}});
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  const std::string before = fixtures::read_file(home_file("screenshot001.txt"));
  const std::string after = fixtures::read_file(home_file("screenshot002.txt"));
  EXPECT_TRUE(dump_has(before, "Show Collidable") && dump_has(before, "No")) << before.substr(0, 3000);
  EXPECT_TRUE(dump_has(after, "Yes")) << after.substr(0, 3000);
  const game_run::Shot a = game_run::read_shot(home_file("screenshot001.png"));
  const game_run::Shot b = game_run::read_shot(home_file("screenshot002.png"));
  ASSERT_EQ(a.w, 640);
  ASSERT_EQ(b.w, 640);
  auto black = [](const unsigned char *p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; };
  const float map[4] = {170, 0, 640, 480};
  EXPECT_GT(b.count(map, black), a.count(map, black) + 50) << "the spheres' black circles";
  const std::string edinfo = fixtures::read_file(home_file("testtrack/edinfo"));
  EXPECT_EQ(edinfo.rfind("add_gradient ", 0), 0u) << edinfo;
  EXPECT_NE(edinfo.find("add_point 0 0.000000 0.000000\n"), std::string::npos) << edinfo;
}

}  // namespace
