// The tick's other work: dragging gates, billboards and statues, a held
// panel widget, panning with the right button, and a tick with no track.
#include "editor/editor_tick_fixture.h"

#include "core/mem.h"
#include "terrain/track.h"

#include <cstdlib>

namespace {

using EditorDrag = EditorGround;

TEST_F(EditorDrag, GateFollowsThePointerByEitherPost)
{
  TimingGate gates[2] = {};
  // The fields run x, y, z, then the direction, then the radius. The direction is not a unit
  // vector: its length equals the radius, here 10.
  gates[1] = {96, 5, 96, 10, 0, 0, 10, 0};
  g_gates = gates;
  g_gate_count = 2;
  g_editor.mode = EDITOR_TIMING_GATE;
  struct Case {
    const char *name;
    int gate, kind, lock;
    TimingGate want;
  };
  // Moving by the first post puts y at 0 instead of 5 and leaves direction and radius alone.
  // Dragging the second post leaves x, y and z alone: the pointer at (144, 32) is (48, -64) from
  // (96, 96), so the radius becomes sqrt(48² + 64²) = 80. Gate 2 equals g_gate_count, one past the
  // last valid index.
  const Case cases[] = {
      {"first post moves the gate", 1, 1, 0, {200, 0, 304, 10, 0, 0, 10, 0}},
      {"second post turns and sizes it", 1, 2, 0, {96, 5, 96, 48, 0, -64, 80, 0}},
      {"height lock", 1, 1, 1, gates[1]},
      {"nothing picked", 1, 0, 0, gates[1]},
      {"no such gate", 2, 1, 0, gates[1]},
  };
  const TimingGate start = gates[1];
  for (const Case &c : cases) {
    gates[1] = start;
    t->change_flags = 0;
    t->height_lock = c.lock;
    point_at(c.kind == 2 ? 144 : 200, c.kind == 2 ? 32 : 304);
    press();
    // These go in after press(), whose own pick would otherwise replace them.
    g_editor.selected_gate = c.gate;   // as the press's pick would set them
    g_editor.drag_kind = c.kind;
    ticks(3);
    release();
    const TimingGate &g = gates[1];
    EXPECT_NEAR(g.x, c.want.x, 1e-3) << c.name;
    EXPECT_NEAR(g.y, c.want.y, 1e-3) << c.name;
    EXPECT_NEAR(g.z, c.want.z, 1e-3) << c.name;
    EXPECT_NEAR(g.dir_x, c.want.dir_x, 1e-3) << c.name;
    EXPECT_NEAR(g.dir_z, c.want.dir_z, 1e-3) << c.name;
    EXPECT_NEAR(g.radius, c.want.radius, 1e-3) << c.name;
    // Only the first two cases change x (96 to 200) or radius (10 to 80), so only they may raise
    // the flags cleared at the top of the loop.
    EXPECT_EQ(t->change_flags, c.want.x != start.x || c.want.radius != start.radius ? 3 : 0) << c.name;
  }
  t->height_lock = 0;
  // The global points at an array on this test's stack, so it must be cleared before the test
  // returns.
  g_gates = nullptr;
  g_gate_count = 0;
}

TEST_F(EditorDrag, BillboardTrailLaysTintedCopiesOneWidthApart)
{
  // The ground climbs 0.5 ft per 8 ft step, so each copy needs a height of its own: at x = 515.2
  // the ground is 32.2 ft and the copy's y 33.7.
  shape([](int x, int) { return (float)x * 0.5f; });
  ASSERT_EQ(billboard_add(512, 1.5f, 512, 4, 0.5f, "#102030#tree.png"), 0);   // 2 ft wide
  g_editor.mode = EDITOR_BILLBOARDS;
  point_at(512, 512);   // the press picks the billboard
  press();
  g_editor.source_billboard = 0;   // as a copy laid by the press would leave them
  g_editor.last_billboard = 0;
  // Walk right 1.6 ft a tick: a copy whenever 2 ft clear of every billboard.
  for (int px = 0; px <= 5; px++) {
    // One pixel is 1.6 ft, so the pointer stands 0, 1.6, 3.2, 4.8, 6.4 and 8 ft out. At 1.6, 4.8
    // and 8 it is only 1.6 ft from the nearest billboard, less than the 2 ft width, and nothing is
    // laid.
    g_mouse_x = 400 + px;
    g_mouse_y = 320;
    editor_tick();
  }
  release();
  ASSERT_EQ(g_billboards.count, 3) << "copies at 3.2 and 6.4 ft out";
  EXPECT_EQ(g_editor.last_billboard, 2);
  for (int i = 1; i < 3; i++) {
    const Billboard &b = *(const Billboard *)grow_at(&g_billboards, i);
    EXPECT_NEAR(b.x, 512 + 3.2f * (float)i, 1e-3) << i;
    EXPECT_NEAR(b.z, 512, 1e-3) << i;
    EXPECT_FLOAT_EQ(b.offset, 1.5f);
    EXPECT_FLOAT_EQ(b.height, 4);
    EXPECT_FLOAT_EQ(b.aspect, 0.5f);
    EXPECT_NEAR(b.y, terrain_height_at(t, b.x, b.z) + 1.5f, 1e-3);
    // The tint comes from the "#102030#" prefix of the name given to billboard_add; the texture
    // name keeps only what follows it.
    EXPECT_EQ(b.r, 0x10);
    EXPECT_EQ(b.g, 0x20);
    EXPECT_EQ(b.b, 0x30);
    EXPECT_STREQ(b.texture_name, "tree.png");
  }
  EXPECT_EQ(t->change_flags, 3);
  // Back over the trail: everything is within reach of some billboard.
  press();
  g_mouse_x = 401;
  ticks(2);
  release();
  EXPECT_EQ(g_billboards.count, 3);
  // An invalid source lays nothing.
  press();
  g_editor.source_billboard = 7;
  // This is 672 ft, far clear of the last copy at 518.4, so the distance rule cannot be what stops
  // the copy; only the source index can.
  g_mouse_x = 500;
  editor_tick();
  release();
  EXPECT_EQ(g_billboards.count, 3);
  track_free_objects();
}

TEST_F(EditorDrag, StatueMovesOntoTheGroundOrTurnsTowardsThePointer)
{
  // The slope shows whether y is taken anew after a move: the ground is 32 ft at (512, 512) but 30
  // ft at (480, 480), so the moved statue's y goes from 34 to 32.
  shape([](int x, int z) { return (float)(x + z) * 0.25f; });
  const float pi = (float)M_PI;
  struct Case {
    const char *name;
    int kind;
    float angle;
    float want_x, want_z, want_angle;
  };
  // The pointer at (480, 480), the statue at (512, 512) unless moved.
  const float towards = pi / 4;
  const Case cases[] = {
      {"moved", 1, 0.5f, 480, 480, 0.5f},
      {"turned", 2, 1.0f, 512, 512, towards},
      {"turned, upright encoding kept", 2, -7.0f, 512, 512, towards - 4 * pi},
      {"spinning keeps its angle", 2, 3.25f, 512, 512, 3.25f},
      {"nothing picked", 0, 1.0f, 512, 512, 1.0f},
  };
  g_editor.mode = EDITOR_STATUES;
  for (const Case &c : cases) {
    // Index 0 is expected in each round because track_free_objects() empties the list at the end
    // of the one before.
    ASSERT_EQ(object_add(512, 2, 512, c.angle, nullptr, nullptr, nullptr), 0);
    point_at(480, 480);
    press();
    g_editor.selected_object = 0;   // as the press's pick would set them
    g_editor.drag_kind = c.kind;
    ticks(2);
    release();
    const TrackObject &o = *(const TrackObject *)grow_at(&g_objects, 0);
    EXPECT_NEAR(o.x, c.want_x, 1e-3) << c.name;
    EXPECT_NEAR(o.z, c.want_z, 1e-3) << c.name;
    EXPECT_NEAR(o.angle, c.want_angle, 1e-5) << c.name;
    EXPECT_NEAR(o.y, terrain_height_at(t, o.x, o.z) + 2, 1e-3) << c.name;
    track_free_objects();
  }
  // The height lock and an invalid index leave everything alone.
  ASSERT_EQ(object_add(512, 2, 512, 0, nullptr, nullptr, nullptr), 0);
  // Each round has one reason to refuse: first the lock with a valid index, then no lock with
  // index 1, one past the only statue. The pointer is still at (480, 480), so a statue that moved
  // would show z = 480.
  for (const int lock : {1, 0}) {
    t->height_lock = lock;
    press();
    g_editor.selected_object = lock ? 0 : 1;
    g_editor.drag_kind = 1;
    editor_tick();
    release();
    EXPECT_FLOAT_EQ(((const TrackObject *)grow_at(&g_objects, 0))->z, 512) << "lock " << lock;
  }
  t->height_lock = 0;
  track_free_objects();
}

TEST_F(EditorDrag, AFlatGradientDraggedLongerSpansItsNewLengthOnRelease)
{
  editor_gradient_new();   // from the window's centre, 50 ft long and flat
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
  // 96 ft is a whole 60 pixels, so rounding the pointer to pixels does not shift the dragged end.
  point_at(g->start_x + 96, g->start_z);
  press();
  g_editor.drag_kind = 2;   // the end, as the press's pick would choose
  editor_tick();
  EXPECT_NEAR(g->end_x, g->start_x + 96, 1e-3);
  release();
  ASSERT_EQ(g->points.count, 2);
  EXPECT_NEAR(((const GradientPoint *)g->points.items)[1].distance, 96, 1e-3);
  EXPECT_EQ(g_editor.last_apply_x, -1.0f);
}

TEST_F(EditorDrag, HeldWidgetRepeatsOnlyWhileThePointerStaysOnIt)
{
  // Zoom (-3 to 8 in steps of 0.125) with its track over the whole rectangle.
  constexpr int kZoom = 18;
  place_widget(kZoom, 700, 10, 790, 30);
  editor_zoom.track_left = 700;
  editor_zoom.track_right = 790;
  // The expected value is the nearest 0.125 step: at x = 750, 50/90 of the 11 range is 6.11, or
  // 48.9 steps, rounded to 49, which gives -3 + 6.125 = 3.125.
  auto zoom_at = [](int x) { return -3 + std::floor((x - 700) / 90.0 * 11 / 0.125 + 0.5) * 0.125; };
  const std::vector<float> before = heights();
  g_mouse_x = 750;
  g_mouse_y = 20;
  EXPECT_EQ(press(), 0) << "a click on the panel goes on to the frame loop";
  // The state carries the widget's index on top of EDITOR_WIDGET_HELD, which tells later ticks
  // which widget is held.
  EXPECT_EQ(g_editor.button_state, EDITOR_WIDGET_HELD + kZoom);
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(750)) << "the click sets the value";
  g_mouse_x = 710;
  editor_tick();
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(710)) << "the held slider follows the pointer";
  g_mouse_x = 780;
  editor_tick();
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(780));
  g_mouse_y = 100;   // off the slider
  // x moves as well, so a slider that wrongly kept following would drop from 6.75 to -0.5.
  g_mouse_x = 720;
  ticks(3);
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(780));
  g_mouse_y = 20;
  editor_tick();
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(720)) << "back on it, it follows again";
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(g_editor.button_state, 0);
  g_mouse_x = 760;
  editor_tick();
  EXPECT_DOUBLE_EQ(editor_zoom.value, zoom_at(720)) << "released: the value stays";
  EXPECT_EQ(heights(), before) << "no brush under the panel";
  EXPECT_EQ(g_editor.undo_levels, 1) << "no snapshot for a widget";
}

TEST_F(EditorDrag, RightButtonPansTheViewWithThePointer)
{
  const uint32_t right = (uint32_t)g_key_codes[KC_CURSOR_RIGHT];
  g_mouse_x = 400;
  g_mouse_y = 320;
  EXPECT_EQ(editor_key(right, 1), 1);
  g_mouse_x = 410;
  g_mouse_y = 300;
  editor_tick();
  // The view moves against the pointer, keeping the same ground under it: 10 pixels right is 16 ft
  // less in x, 20 pixels up is 32 ft more in z.
  EXPECT_FLOAT_EQ(g_editor.view_x, 512 - 16);
  EXPECT_FLOAT_EQ(g_editor.view_z, 512 + 32);
  // The pointer has not moved since the last tick; measured from the original press, the view
  // would shift again to 480.
  editor_tick();
  EXPECT_FLOAT_EQ(g_editor.view_x, 512 - 16) << "the anchor followed";
  EXPECT_EQ(editor_key(right, 0), 1);
  g_mouse_x = 0;
  editor_tick();
  EXPECT_FLOAT_EQ(g_editor.view_x, 512 - 16);
}

TEST_F(EditorDrag, KeyEchoAndKeysLeftToTheFrameLoop)
{
  struct Case {
    uint32_t code;
    int used;
    const char *echo;
  };
  // The order of the rows matters: Tab's expected echo is the one Backspace left, and the status
  // check after the loop needs 27 to come last.
  const Case cases[] = {
      {'a', 0, "Pressed 0x61 ('a')"},
      {'A', 0, "Pressed 0x41 ('A')"},
      {' ', 0, "Pressed 0x20 (' ')"},
      {8, 1, "Pressed 0x08"},   // Backspace: undo, which reports in its turn
      {9, 0, "Pressed 0x08"},   // Tab goes straight back, echoing nothing
      {27, 0, "Pressed 0x1b"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(editor_key(c.code, 1), c.used) << c.code;
    EXPECT_STREQ(g_editor.key_echo, c.echo) << c.code;
  }
  EXPECT_STREQ(g_editor.status_text, "Pressed 0x1b") << "the status line shows the echo";
}

TEST_F(EditorDrag, TickAndButtonsWithNoTrackDoNothing)
{
  end();
  ASSERT_EQ(g_editor.terrain, nullptr);
  EXPECT_EQ(editor_pixel_size(), 0.0f);
  // The bound is inclusive, so one mode number past the last is tried too.
  for (int mode = 0; mode <= EDITOR_MODE_COUNT; mode++) {
    g_editor.mode = mode;
    g_mouse_x = 300 + mode;
    press();
    // A held brush applies on the first tick and again 32 ticks later, so 33 ticks reach both the
    // first application and the repeat.
    ticks(33);
    editor_key((uint32_t)g_key_codes[KC_CURSOR_RIGHT], 1);
    editor_tick();
    editor_key((uint32_t)g_key_codes[KC_CURSOR_RIGHT], 0);
    release();
    EXPECT_EQ(g_editor.button_state, 0) << mode;
  }
  g_editor.mode = EDITOR_RAISE;
  for (const uint32_t code : {(uint32_t)'s', (uint32_t)'p', (uint32_t)8, (uint32_t)'u', (uint32_t)'1'})
    EXPECT_EQ(editor_key(code, 1), 0) << "no shortcut without a track: " << code;
  EXPECT_EQ(g_editor.mode, EDITOR_RAISE);
  // Called directly, the brushes must cope with the null terrain themselves, without the tick in
  // front of them.
  editor_brush_apply(10, 10);
  editor_snap_apply(10, 10);
  EXPECT_EQ(editor_lod_height_at(nullptr, 0, 1, 1), 0.0f);
}

}  // namespace
