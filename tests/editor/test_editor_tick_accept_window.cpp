// The built game with "--editor" on the sample track, driven with the
// mouse: a held left button raises the ground under the pointer, once per
// stroke however long it is held, and the next stroke raises it again; a
// bike on raised ground stands on it when the editor's view is left.
#include "editor/editor_game_fixture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using EditorTickAcceptWindow = EditorGameRun;

struct Application {
  float x, z, before, after;
};

std::vector<Application> applications(const std::string &log)
{
  std::vector<Application> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("Editor: Raise at ");
    Application a;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "Editor: Raise at %f %f, ground %f -> %f", &a.x, &a.z,
                    &a.before, &a.after) == 4)
      out.push_back(a);
  }
  return out;
}

TEST_F(EditorTickAcceptWindow, HeldLeftButtonRaisesTheGroundUnderThePointer)
{
  if (IsSkipped())
    return;
  // Menu closed, editor's view; a stroke held from tick 40 to 140 at the
  // window's centre (applications at 40, 72, 104 and 136), a second one
  // 10 pixels to the right, then back to the chase view.
  run({"--editor"},
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;30:mouse:320,240;40:cursor-left:1;140:cursor-left:0;"
      "150:mouse:330,240;160:cursor-left:1;170:cursor-left:0;200:#9:1;200:#9:0",
      {{"QV_EDITOR_LOG", "1"}});
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_NE(log.find("Quit after 400 ticks"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
  const std::vector<Application> a = applications(log);
  ASSERT_EQ(a.size(), 5u) << log.substr(0, 4000);
  // The window's centre shows the middle of the square map.
  EXPECT_FLOAT_EQ(a[0].x, a[0].z);
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(a[i].after - a[i].before, 8.0f) << "Strength 3: 2^3 ft, application " << i;
    EXPECT_FLOAT_EQ(a[i].before, a[0].before) << "measured from the stroke's start";
    EXPECT_FLOAT_EQ(a[i].after, a[0].after) << "holding still adds nothing";
  }
  EXPECT_GT(a[4].x, a[0].x);
  EXPECT_EQ(a[4].z, a[0].z);
  EXPECT_NEAR(a[4].before, a[0].after, 0.5f) << "the release kept the first stroke";
  EXPECT_FLOAT_EQ(a[4].after - a[4].before, 8.0f);
}

// The watched bike's frame position in the last "View N" line before the
// first line of view `until`, or in the first line of view `from`.
struct Frame {
  bool found = false;
  float x = 0, y = 0, z = 0;
};
Frame frame_of(const std::string &log, int view, bool first)
{
  Frame f;
  std::istringstream lines(log);
  const std::string tag = "View " + std::to_string(view) + " ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(tag), frame = line.find(" frame ");
    if (at == std::string::npos || frame == std::string::npos)
      continue;
    Frame g;
    g.found = std::sscanf(line.c_str() + frame, " frame %f %f %f", &g.x, &g.y, &g.z) == 3;
    if (g.found)
      f = g;
    if (first && f.found)
      break;
  }
  return f;
}

TEST_F(EditorTickAcceptWindow, GroundRaisedUnderTheBikeLiftsItWhenTheEditorIsLeft)
{
  if (IsSkipped())
    return;
  // First run: where the bike waits, and the view's scale from two clicks
  // 100 pixels apart, right of the panel (the left 150 pixels).
  run({"--editor"},
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;30:mouse:300,100;31:cursor-left:1;32:cursor-left:0;"
      "40:mouse:400,100;41:cursor-left:1;42:cursor-left:0",
      {{"QV_EDITOR_LOG", "1"}, {"QV_VIEW_LOG", "1"}});
  ASSERT_EQ(status, 0) << err.substr(0, 2000);
  const std::vector<Application> a = applications(log);
  ASSERT_EQ(a.size(), 2u) << log.substr(0, 4000);
  const float pixel = (a[1].x - a[0].x) / 100;
  ASSERT_GT(pixel, 0.0f);
  const Frame bike = frame_of(log, 0, false);
  ASSERT_TRUE(bike.found) << log.substr(0, 4000);
  const int bx = 300 + (int)std::lround((bike.x - a[0].x) / pixel);
  const int by = 100 + (int)std::lround((bike.z - a[0].z) / pixel);
  // The "left" arrow moves the view a quarter of its height (120 pixels) to
  // the left, so the bike shows that much further right, clear of the panel.
  const int shown_x = bx + 120;
  ASSERT_GT(shown_x, 150);

  // Second run: one Raise stroke under the bike, then back to the chase view.
  const std::string script = "10:esc:1;10:esc:0;20:#9:1;20:#9:0;25:left:1;25:left:0;30:mouse:" +
                             std::to_string(shown_x) + "," +
                             std::to_string(by) + ";40:cursor-left:1;50:cursor-left:0;60:#9:1;60:#9:0";
  run({"--editor"}, script.c_str(), {{"QV_VIEW_LOG", "1"}});
  ASSERT_EQ(status, 0) << err.substr(0, 2000);
  const Frame before = frame_of(log, 0, false), after = frame_of(log, 3, true);
  ASSERT_TRUE(before.found && after.found) << log.substr(0, 4000);
  EXPECT_NEAR(before.x, bike.x, 0.01f) << "the same bike in the same place";
  EXPECT_NEAR(after.y - before.y, 8.0f, 1.0f) << "lifted onto the 8 ft the brush raised";
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
}

}  // namespace
