// The built game with "--editor" on the sample track: the top-down view
// shows the Raise brush as two white circles around the pointer, of
// "Radius" and "Radius" x "Focus" pixels.
#include "editor/editor_game_fixture.h"

namespace {

using EditorDrawAcceptWindow = EditorGameRun;

bool white(const unsigned char *p)
{
  return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

TEST_F(EditorDrawAcceptWindow, BrushOutlineCirclesAroundThePointer)
{
  if (IsSkipped())
    return;
  run({"--editor"}, "10:esc:1;10:esc:0;20:#9:1;20:#9:0;30:mouse:400,240;60:shot");
  ASSERT_EQ(status, 0) << err.substr(0, 2000);
  const game_run::Shot s = game_run::read_shot(home_file("screenshot001.png"));
  ASSERT_EQ(s.w, 640) << log.substr(0, 4000);
  ASSERT_EQ(s.h, 480);
  // Radius 64, Focus 0.5 by default: circles of 64 and 32 pixels.
  const struct { const char *name; float box[4]; int min; } rows[] = {
      {"outer right", {459, 235, 469, 245}, 1}, {"outer below", {395, 299, 405, 309}, 1},
      {"inner left", {363, 235, 373, 245}, 1}, {"inner above", {395, 203, 405, 213}, 1},
  };
  for (const auto &r : rows)
    EXPECT_GE(s.count(r.box, white), r.min) << r.name;
  // Between the circles the ground shows, not the outline.
  const float between[4] = {418, 235, 424, 245};
  EXPECT_EQ(s.count(between, white), 0);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
}

}  // namespace
