// The built game with "--editor" on the sample track, driven with the
// mouse: a held left button raises the ground under the pointer, once per
// stroke however long it is held, and the next stroke raises it again.
#include "editor/editor_game_fixture.h"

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

}  // namespace
