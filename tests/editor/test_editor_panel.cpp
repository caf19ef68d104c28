// What the panel's widgets do when clicked or keyed: the mode buttons and
// their snapshot, the gradient buttons, the lists, the Height slider that
// carries the selected billboard, and the gradient and statue operations.
#include "editor/editor_tick_fixture.h"
#include "terrain/track.h"

#include <cmath>
#include <string>

namespace {

// Indices handed to place_widget and point_at_widget, so they must follow the panel's widget
// order. The mode buttons come first, with each index equal to its mode number: clicking kRaise
// (0) gives EDITOR_RAISE, and the mode loop below clicks widget numbers taken straight from modes.
enum {
  kRaise = 0, kLower = 1, kSubMode = 16, kHeight = 23, kNewGradient = 24, kCopyGradient = 25,
  kSegmentType = 26, kFromTerrain = 28, kFlatten = 29, kShowCollidable = 33, kSnapToGradient = 34,
  kOrientation = 36, kHideDifferent = 37, kLevel = 38
};

struct EditorPanel : EditorGround {
  void SetUp() override
  {
    EditorGround::SetUp();
    // A known code for the Right key, which the tests pass back through key_on. The table is
    // global, so TearDown sets the entry to 0 again.
    g_key_codes[KC_RIGHT] = 0x114d;
  }
  void TearDown() override
  {
    g_key_codes[KC_RIGHT] = 0;
    EditorGround::TearDown();
  }
  // Widget i on the panel's column, one row of 12 pixels each.
  static void place(int i) { place_widget(i, 4, 4 + 14 * i, 146, 16 + 14 * i); }
  // A left click on widget i, as the frame loop hands it over.
  static int click(int i)
  {
    // The rectangle has to exist before the pointer can be put on it. Widget 2, for example, spans
    // y 32 to 44, leaving 2 pixels before widget 3 at 46. The result is that of press();
    // release()'s is dropped.
    place(i);
    point_at_widget(i);
    const int used = press();
    release();
    return used;
  }
  static int key_on(int i, uint32_t code)
  {
    // The pointer goes onto the widget first, since the key is meant for whichever widget lies
    // under it.
    place(i);
    point_at_widget(i);
    return editor_key(code, 1);
  }
};

TEST_F(EditorPanel, ModeButtonsSnapshotOnlyWhenTheModeChanges)
{
  // Gradient strokes take no snapshot of their own: the change is pending.
  shape([](int, int) { return 0.0f; });
  const std::vector<float> before = heights();
  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < g->points.count; i++)
    ((GradientPoint *)g->points.items)[i].height = 6;
  g_editor.mode = EDITOR_GRADIENT_LINEAR_PAINT;
  stroke(512, 512);
  ASSERT_EQ(g_editor.modified, 1);
  ASSERT_NE(heights(), before);
  // Read after the stroke, so the two clicks that follow must account for exactly 0 and then 1
  // more level.
  const int levels = g_editor.undo_levels;

  // The current mode's button changes nothing at all.
  g_editor.status_text = "before";
  // The status was set to a marker text just before, so even a rewritten "OK" would show.
  EXPECT_EQ(click(EDITOR_GRADIENT_LINEAR_PAINT), 0);
  EXPECT_EQ(g_editor.mode, EDITOR_GRADIENT_LINEAR_PAINT);
  EXPECT_EQ(g_editor.modified, 1);
  EXPECT_EQ(g_editor.undo_levels, levels);
  EXPECT_STREQ(g_editor.status_text, "before");

  // Another mode's: the snapshot first, so undo goes back past the brush work.
  EXPECT_EQ(click(kRaise), 0);
  EXPECT_EQ(g_editor.mode, EDITOR_RAISE);
  EXPECT_EQ(g_editor.modified, 0);
  EXPECT_EQ(g_editor.undo_levels, levels + 1);
  EXPECT_STREQ(g_editor.status_text, "OK");
  // Off the Raise button, so that Backspace (8) is not keyed on a widget.
  point_at(600, 300);
  EXPECT_EQ(editor_key(8, 1), 1);
  EXPECT_STREQ(g_editor.status_text, "Undo!");
  // The snapshot taken by the click holds the painted ground, so restoring that one would change
  // nothing. Undo has to reach the level before it, and the snapshot buffer must then match that
  // level too.
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(heights(), std::vector<float>(g_editor.snapshot_heights, g_editor.snapshot_heights + points()));

  // Every mode button selects its mode; the drag event activates none.
  for (int mode = EDITOR_MODE_COUNT - 1; mode >= 0; mode--) {
    // Counting down from the last mode makes every click a real change, as the mode is Raise (0)
    // at the start. It also ends on Raise, which the drag check after the loop relies on.
    EXPECT_EQ(click(mode), 0);
    EXPECT_EQ(g_editor.mode, mode) << g_editor_mode_labels[mode];
  }
  place(kLower);
  point_at_widget(kLower);
  // Called directly because click() would send a press, which does select the mode.
  editor_panel_input(EDITOR_DRAG_EVENT);
  EXPECT_EQ(g_editor.mode, EDITOR_RAISE);
}

TEST_F(EditorPanel, GradientButtons)
{
  // A slope of 1 in 8 along +x.
  shape([](int x, int) { return (float)x; });
  EXPECT_EQ(g_editor.selected_gradient, -1);
  click(kCopyGradient);
  EXPECT_STREQ(g_editor.status_text, "No gradient selected");
  EXPECT_EQ(g_editor.gradients.count, 0);
  // Cleared so that the 3 expected below can only come from the Set From Terrain click.
  t->change_flags = 0;
  click(kFromTerrain);
  EXPECT_EQ(g_editor.gradients.count, 0) << "no copy and no profile without a gradient";
  EXPECT_EQ(t->change_flags, 3) << "Set From Terrain counts as an edit either way";

  click(kNewGradient);
  ASSERT_EQ(g_editor.gradients.count, 1);
  EXPECT_EQ(g_editor.selected_gradient, 0);
  click(kFromTerrain);
  Gradient *g = editor_gradient_at(0);
  ASSERT_NE(g, nullptr);
  ASSERT_GE(g->points.count, 2);
  const GradientPoint *p = (const GradientPoint *)g->points.items;
  // A rise of 1 in 8 over 50 ft is 6.25. Only the difference between the end points is compared,
  // so the ground's level at the start does not matter.
  EXPECT_NEAR(p[g->points.count - 1].height - p[0].height, 50.0f / 8, 1e-3)
      << "the profile rises with the ground over its 50 ft";
  click(kCopyGradient);
  ASSERT_EQ(g_editor.gradients.count, 2);
  EXPECT_EQ(g_editor.selected_gradient, 1) << "the copy is selected";
  EXPECT_FLOAT_EQ(editor_gradient_at(1)->start_z, editor_gradient_at(0)->start_z - 10) << "the copy";
  EXPECT_EQ(editor_gradient_at(1)->points.count, editor_gradient_at(0)->points.count);

  // Flatten: two flat points over the whole length.
  g = editor_gradient_at(1);
  // Shortens the gradient from 50 to 40, so a last point at 40 proves that Flatten measures the
  // ends as they are now.
  g->end_x = g->start_x + 40;
  click(kFlatten);
  ASSERT_EQ(g->points.count, 2);
  EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].distance, 40);
  EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].height, 0);
}

TEST_F(EditorPanel, SegmentTypeListSetsTheSelectedPoint)
{
  editor_segment_type.selected = GRADIENT_LINE;
  t->change_flags = 0;
  key_on(kSegmentType, (uint32_t)g_key_codes[KC_RIGHT]);
  EXPECT_EQ(editor_segment_type.selected, GRADIENT_CURVE) << "without a point only the list";
  EXPECT_EQ(t->change_flags, 0);

  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  g_editor.selected_point = 1;
  // Relies on the list still standing at Curve from the Right key above.
  key_on(kSegmentType, ' ');   // Curve -> Line
  EXPECT_EQ(((const unsigned char *)g->segment_types.items)[1], GRADIENT_LINE);
  click(kSegmentType);         // Line -> Curve
  EXPECT_EQ(editor_segment_type.selected, GRADIENT_CURVE);
  EXPECT_EQ(((const unsigned char *)g->segment_types.items)[1], GRADIENT_CURVE);
  EXPECT_EQ(((const unsigned char *)g->segment_types.items)[0], GRADIENT_LINE) << "the other point";
  EXPECT_EQ(t->change_flags, 3);
  g_editor.selected_point = 2;   // past the last point
  click(kSegmentType);
  // The list has stepped on from Curve; a write to the last point instead of the missing one would
  // show here.
  EXPECT_EQ(((const unsigned char *)g->segment_types.items)[1], GRADIENT_CURVE);
  editor_segment_type.selected = GRADIENT_LINE;
}

TEST_F(EditorPanel, HeightSliderCarriesTheSelectedBillboard)
{
  editor_billboard_height.value = 0;
  g_editor.source_billboard = 0;
  t->change_flags = 0;
  // The index is 0, but no billboard is added until further down, so it refers to nothing.
  key_on(kHeight, (uint32_t)g_key_codes[KC_RIGHT]);
  EXPECT_DOUBLE_EQ(editor_billboard_height.value, 0.25) << "no billboard: only the slider";
  EXPECT_EQ(t->change_flags, 0);

  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++)
      h(x, z) = 0.01f * (float)(x + 2 * z);
  grow_init(&g_billboards, (int)sizeof(Billboard));
  Billboard b = {};
  b.x = 300;
  b.z = 420;
  b.y = 55;
  grow_append(&g_billboards, &b);
  grow_append(&g_billboards, &b);
  g_editor.source_billboard = 1;
  key_on(kHeight, (uint32_t)g_key_codes[KC_RIGHT]);
  const Billboard *moved = (const Billboard *)grow_at(&g_billboards, 1);
  // A second step of 0.25 on top of the value left by the first.
  EXPECT_DOUBLE_EQ(editor_billboard_height.value, 0.5);
  EXPECT_FLOAT_EQ(moved->offset, 0.5f);
  // The ground is a tilted plane: at 8 ft a square, (300, 420) is square (37.5, 52.5), so its
  // height is 0.01 * (37.5 + 105) = 1.425 and y becomes 1.925. The 55 set at the start survives
  // only in the billboard not selected.
  EXPECT_FLOAT_EQ(moved->y, terrain_height_at(t, 300, 420) + 0.5f);
  EXPECT_EQ(t->change_flags, 3);
  EXPECT_FLOAT_EQ(((const Billboard *)grow_at(&g_billboards, 0))->y, 55) << "only the selected one";

  // Held on the slider, the drag event moves it too.
  place(kHeight);
  editor_billboard_height.track_left = 4;
  editor_billboard_height.track_right = 146;
  // One pixel inside the track's right end, so the value falls a little short of 50, hence the
  // tolerance of 1.
  g_mouse_x = 146 - 1;
  g_editor.hover_mouse_x = -1000;
  press();
  editor_tick();
  EXPECT_NEAR(editor_billboard_height.value, 50, 1) << "the right end of the track";
  EXPECT_FLOAT_EQ(moved->offset, (float)editor_billboard_height.value);
  release();
  // The pointer "moved" leads into this list and must not be used after this.
  grow_free(&g_billboards);
  editor_billboard_height.value = 0;
}

TEST_F(EditorPanel, ListsStepOnAClick)
{
  const struct {
    int widget;
    ChoiceSetting *list;
  } rows[] = {{kSubMode, &editor_submode}, {kShowCollidable, &editor_show_collidable},
              {kOrientation, &editor_decal_orientation}, {kHideDifferent, &editor_hide_different},
              {kLevel, &editor_decal_level}};
  for (const auto &r : rows) {
    const int was = r.list->selected;
    for (int k = 1; k <= r.list->count; k++) {
      click(r.widget);
      // The modulo covers the wrap: a list of two starting at 0 goes 1, 0. After count clicks it
      // is back at its first choice, which the drag check needs and which leaves the shared
      // setting as it was found.
      EXPECT_EQ(r.list->selected, (was + k) % r.list->count) << r.list->label << " click " << k;
    }
    place(r.widget);
    point_at_widget(r.widget);
    editor_panel_input(EDITOR_DRAG_EVENT);
    EXPECT_EQ(r.list->selected, was) << r.list->label << ": the drag event does nothing";
  }
}

TEST_F(EditorPanel, SnapButtonMovesTheStatueUnlessLocked)
{
  editor_gradient_new();
  const Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(object_add(g->start_x + 20, 0, g->start_z + 3, 1, nullptr, nullptr, nullptr), 0);
  g_editor.selected_object = 0;
  // A reference into the object list, so each check reads the statue's current position. It holds
  // only until track_free_objects.
  const TrackObject &o = *(const TrackObject *)grow_at(&g_objects, 0);
  t->height_lock = 1;
  click(kSnapToGradient);
  // The statue starts 3 off the line in z, so a snap that ignored the lock would show as a move to
  // start_z.
  EXPECT_FLOAT_EQ(o.z, g->start_z + 3) << "locked heights: no statue moves";
  t->height_lock = 0;
  click(kSnapToGradient);
  EXPECT_FLOAT_EQ(o.z, g->start_z) << "onto the gradient's line";
  track_free_objects();
}

}  // namespace
