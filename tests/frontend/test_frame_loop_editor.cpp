// Leaving the editor's view: every bike is lifted out of ground the editor
// may have raised under it.
#include "bike/race_fixture.h"
#include "frontend/frame_loop.h"

#include <ode/ode.h>

#include <iomanip>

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

}  // namespace
