// Leaving the editor's view: every bike is lifted out of ground the editor
// may have raised under it.
#include "bike/race_fixture.h"
#include "frontend/frame_loop.h"

#include <ode/ode.h>

#include <iomanip>
#include <utility>
#include <vector>

namespace {

struct EditorExit : race_test::RaceTest {};

float frame_y(Bike *b)
{
  return (float)dBodyGetPosition(b->bodies[0])[1];
}

TEST_F(EditorExit, LiftsASunkBikeOutOfTheGround)
{
  make_driver();
  Bike *sunk = add(0, 0);
  Bike *resting = add(10, 0);
  ASSERT_TRUE(sunk && resting);
  const float rest = frame_y(sunk);
  const float rest2 = frame_y(resting);
  bike_translate(sunk, 0, -1.5f, 0);
  g_riders[0] = sunk;
  g_riders[1] = resting;
  FrameLoop loop;
  frame_loop_init(&loop);
  loop.view = VIEW_EDITOR;
  frame_leave_editor(&loop);
  g_riders[0] = g_riders[1] = nullptr;
  EXPECT_EQ(loop.view, VIEW_CHASE);
  // Raised an eighth, then a quarter foot at a time until clear, then
  // lowered by the eighth: clear an eighth up, in the ground a quarter down.
  EXPECT_GT(frame_y(sunk), rest - 0.5f) << std::setprecision(6) << frame_y(sunk) << " rest " << rest;
  bike_translate(sunk, 0, 0.125f, 0);
  EXPECT_FALSE(bike_collide_ground(sunk));
  bike_translate(sunk, 0, -0.375f, 0);
  EXPECT_TRUE(bike_collide_ground(sunk));
  dJointGroupEmpty(g_contact_group);
  EXPECT_NEAR(frame_y(resting), rest2, 1e-4) << "a bike already clear stays put";
}

std::vector<std::pair<uint32_t, int>> g_editor_events;
int record_editor_key(uint32_t code, int pressed)
{
  g_editor_events.push_back({code, pressed});
  return 1;
}

TEST_F(EditorExit, ReleasesTheEditorsMouseButtons)
{
  // A button let go in another view would leave a stroke running.
  g_key_codes[KC_CURSOR_LEFT] = 0x2000;
  g_key_codes[KC_CURSOR_RIGHT] = 0x2002;
  g_frame_hooks.editor_key = record_editor_key;
  g_editor_events.clear();
  FrameLoop loop;
  frame_loop_init(&loop);
  loop.view = VIEW_EDITOR;
  frame_leave_editor(&loop);
  g_frame_hooks.editor_key = nullptr;
  const std::vector<std::pair<uint32_t, int>> want = {{0x2000u, 0}, {0x2002u, 0}};
  EXPECT_EQ(g_editor_events, want);
}

}  // namespace
