// Picking gates, billboards and statues under the pointer and the edits of
// the keys and panel on them, on the hand-built 1024 ft terrain.
#include "editor/editor_pick_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The view spans 1024 / 2^zoom ft, and one hundredth of that, never less than 1, is the handle
// unit. At zoom 1 that gives 5.12 and a radius of 2.56; at zoom 8 it gives 0.04, raised to 1, so
// the radius is 0.5.
TEST_F(EditorPick, PickRadiusIsHalfTheHandleUnitClampedAtOne)
{
  struct Case {
    double zoom;
    float radius;
    float offset;   // of the pointer from a gate's first post
    int selected;
  };
  // Each zoom gets one offset just inside the radius and one just outside, so an error in either
  // the scale or the clamp flips a selection.
  const Case cases[] = {
      {1, 2.56f, 2.5f, 0},   // 1024 / 2 x 0.01 = 5.12: just inside
      {1, 2.56f, 2.6f, -1},
      {8, 0.5f, 0.45f, 0},   // 1024 / 256 x 0.01 = 0.04: clamped to 1
      {8, 0.5f, 0.55f, -1},
  };
  // Post at (100, 100), direction +x, width 20, which puts the second post at (120, 100), far
  // outside every radius tried here.
  TimingGate gates[1] = {{100, 0, 100, 1, 0, 0, 20, 0}};
  g_gates = gates;
  g_gate_count = 1;
  for (const Case &c : cases) {
    editor_zoom.value = c.zoom;
    EXPECT_NEAR(editor_pick_radius(), c.radius, 1e-5) << "zoom " << c.zoom;
    // Behind the first post, so only the post itself can pick the gate.
    editor_pick_gate(100 - c.offset, 100);
    EXPECT_EQ(g_editor.selected_gate, c.selected) << "zoom " << c.zoom << " offset " << c.offset;
  }
  g_gates = nullptr;
}

// A pick writes two results: the gate index, and in drag_kind 1 for the first post, 2 for the
// second, or 0 when the gate was hit between its posts or nothing was hit.
TEST_F(EditorPick, GatePressPicksAPostFirstThenTheHalfDiscAhead)
{
  // Gate 0 from (100, 100) 20 ft along +x; gate 1's first post inside gate 0's disc.
  TimingGate gates[2] = {{100, 0, 100, 1, 0, 0, 20, 0}, {110, 0, 105, 0, 0, 1, 10, 0}};
  g_gates = gates;
  g_gate_count = 2;
  struct Case {
    const char *name;
    float x, z;
    int gate, kind;
  };
  // Gate 0's disc is centred on (110, 100) with radius 10. The point (110, 92) is 8 from the
  // centre and on the side ahead, so it selects without a drag; (125, 100) is 15 from the centre
  // and 5 past the second post, so it misses.
  const Case cases[] = {
      {"first post", 101, 100, 0, 1},
      {"second post", 119, 101, 0, 2},
      {"another gate's post over this one's disc", 110, 105.5f, 1, 1},
      {"inside the disc ahead of the post", 110, 92, 0, 0},
      {"behind the first post", 95, 100, -1, 0},
      {"beyond the width", 125, 100, -1, 0},
      {"far off", 600, 600, -1, 0},
  };
  for (const Case &c : cases) {
    // Values no case expects, so a miss has to overwrite both fields instead of leaving the
    // previous pick standing.
    g_editor.selected_gate = 7;
    g_editor.drag_kind = 5;
    editor_pick_gate(c.x, c.z);
    EXPECT_EQ(g_editor.selected_gate, c.gate) << c.name;
    EXPECT_EQ(g_editor.drag_kind, c.kind) << c.name;
  }
  g_gates = nullptr;
  // With the table pointer null, the zero count is what keeps the search from reading a gate.
  g_gate_count = 0;
  editor_pick_gate(100, 100);
  EXPECT_EQ(g_editor.selected_gate, -1) << "no gates";
}

// A lap entry is the gate's index while the gate counts and 100000 plus the index while it does
// not, so gate 1 appears as 1 or 100001. The setter rewrites entries of either form, which makes
// repeating it harmless. A valid selection sets the change flags even if no entry differs, as with
// gate 2.
TEST_F(EditorPick, SwitchPointChangesEveryLapEntryOfTheSelectedGate)
{
  TimingGate gates[3] = {};
  g_gates = gates;
  g_gate_count = 3;
  struct Case {
    const char *name;
    int gate, counting;
    std::vector<int> before, after;
    int flags;
  };
  // First lap 0 1 2, normal lap 1 2 100001 1.
  const Case cases[] = {
      {"uncounted: both entries of gate 1", 1, 0, {0, 1, 2, 1, 2, 100001, 1},
       {0, 100001, 2, 100001, 2, 100001, 100001}, 3},
      {"counted again", 1, 1, {0, 100001, 2, 100001, 2, 100001, 100001}, {0, 1, 2, 1, 2, 1, 1}, 3},
      {"already counted", 2, 1, {0, 1, 2, 1, 2, 100001, 1}, {0, 1, 2, 1, 2, 100001, 1}, 3},
      {"no gate selected", -1, 0, {0, 1, 2, 1, 2, 99999, 1}, {0, 1, 2, 1, 2, 99999, 1}, 0},
      {"index past the gates", 3, 0, {0, 1, 2, 3, 2, 100001, 1}, {0, 1, 2, 3, 2, 100001, 1}, 0},
  };
  for (const Case &c : cases) {
    std::vector<int> laps = c.before;
    // Both laps share one array: the first 3 entries are the first lap and the next 4 the normal
    // lap, so the lengths below must add up to the vector's size.
    g_lap_gates = laps.data();
    g_firstlap_len = 3;
    g_normallap_len = 4;
    g_editor.selected_gate = c.gate;
    t->change_flags = 0;
    editor_set_switch_point(c.counting);
    EXPECT_EQ(laps, c.after) << c.name;
    EXPECT_EQ(t->change_flags, c.flags) << c.name;
  }
  g_gates = nullptr;
  // The vector of the last case is already destroyed here, so the global must not keep pointing
  // into it.
  g_lap_gates = nullptr;
}

// The search begins after the current source and wraps round, which is how repeated presses reach
// every billboard of a stack. From source 0 the picks go 1, 2, then past the distant billboard 3
// back to 0, and 1 again.
TEST_F(EditorPick, PressesOnStackedBillboardsTakeEachInTurn)
{
  for (float offset : {1.0f, 2.0f, 3.0f})
    ASSERT_GE(billboard_add(512, offset, 512, 4, 0.5f, "tree.png"), 0);
  ASSERT_GE(billboard_add(700, 9, 700, 4, 0.5f, "tree.png"), 0);
  g_editor.source_billboard = 0;
  // Starts at a real index so that the reset to -1 by a pick is visible.
  g_editor.last_billboard = 3;
  for (const int want : {1, 2, 0, 1}) {
    editor_billboard_press(512.5f, 511);
    EXPECT_EQ(g_editor.source_billboard, want);
    EXPECT_EQ(g_editor.last_billboard, -1);
    EXPECT_EQ(editor_billboard_height.value, 1.0 + want) << "the Height slider shows its offset";
  }
  EXPECT_EQ(g_billboards.count, 4) << "picking copies nothing";
  // An index of 99 is taken as the last billboard, 3, so the search wraps to 0 and finds the
  // bottom of the stack first.
  g_editor.source_billboard = 99;   // clamped: the search starts after the last one
  EXPECT_EQ(editor_pick_billboard(512, 512), 0);
  EXPECT_EQ(editor_pick_billboard(600, 600), -1);
}

TEST_F(EditorPick, BillboardPressOnEmptyGroundCopiesTheSourceWithItsTint)
{
  // Ground sloping along x makes the copies at 300 and 340 stand at different heights, so a copy
  // that kept its source's y would fail the check below.
  shape([](int x, int) { return (float)x * 0.25f; });
  // No billboards at all, then a source index outside the table.
  for (int source : {0, 5, -1}) {
    // Added on the second pass only: source 0 is tried against an empty table, while 5 and -1 are
    // tried against a table of one.
    if (source == 5) {
      ASSERT_EQ(billboard_add(512, 2, 512, 6, 0.5f, "#a0b0c0#bush.png"), 0);
    }
    g_editor.source_billboard = source;
    t->change_flags = 0;
    editor_billboard_press(300, 300);
    EXPECT_EQ(g_billboards.count, source == 0 ? 0 : 1) << "source " << source;
    EXPECT_EQ(t->change_flags, 0) << "source " << source;
  }
  // A source without an image, as the game's particle billboards are.
  ASSERT_EQ(billboard_add(0, 0, 0, 1, 1, nullptr), 1);
  g_editor.source_billboard = 1;
  editor_billboard_press(300, 300);
  EXPECT_EQ(g_billboards.count, 2) << "a nameless source lays nothing";
  EXPECT_EQ(t->change_flags, 0) << "a nameless source";
  // Drops the nameless billboard by hand. The sort list holds two entries per billboard, so its
  // count has to go back to 2 along with the table's 1.
  g_billboards.count = 1;
  g_billboard_sort.count = 2;
  g_editor.source_billboard = 0;
  // The two presses are 40 ft apart so that the second finds empty ground and copies again, where
  // a press on the first copy would pick it.
  editor_billboard_press(300, 320);
  editor_billboard_press(340, 320);
  ASSERT_EQ(g_billboards.count, 3);
  EXPECT_EQ(g_editor.source_billboard, 0) << "the selection stays on the source";
  EXPECT_EQ(g_editor.last_billboard, 2);
  EXPECT_EQ(t->change_flags, 3);
  for (int i = 1; i <= 2; i++) {
    const Billboard &b = billboard(i);
    EXPECT_FLOAT_EQ(b.x, i == 1 ? 300 : 340) << i;
    EXPECT_FLOAT_EQ(b.z, 320) << i;
    EXPECT_FLOAT_EQ(b.offset, 2) << i;
    EXPECT_FLOAT_EQ(b.height, 6) << i;
    EXPECT_FLOAT_EQ(b.aspect, 0.5f) << i;
    EXPECT_NEAR(b.y, terrain_height_at(t, b.x, b.z) + 2, 1e-3) << i;
    // The tint comes from the "#a0b0c0#" prefix of the source's name; the copy carries it as
    // colour values, and its texture name is without the prefix.
    EXPECT_EQ(b.r, 0xa0) << i;
    EXPECT_EQ(b.g, 0xb0) << i;
    EXPECT_EQ(b.b, 0xc0) << i;
    EXPECT_STREQ(b.texture_name, "bush.png") << i;
  }
}

// Indices below g_first_file_billboard are protected. Deleting closes the gap in order, so
// removing the one at 300 moves the one at 400 from index 3 to 2.
TEST_F(EditorPick, DeletingABillboardSparesTheFlaggers)
{
  struct Case {
    const char *name;
    float x;
    std::vector<float> left;   // x of the billboards left, in order
  };
  // 0 and 1 are the flaggers'; 2 and 3 come from the track's file.
  const Case cases[] = {
      {"a flagger", 100, {100, 200, 300, 400}},
      {"the other flagger", 200, {100, 200, 300, 400}},
      {"a file billboard: the later one moves down", 300, {100, 200, 400}},
      {"empty ground", 500, {100, 200, 300, 400}},
  };
  for (const Case &c : cases) {
    track_free_objects();
    for (float x : {100.0f, 200.0f, 300.0f, 400.0f})
      ASSERT_GE(billboard_add(x, 0, 100, 4, 1, "flag.png"), 0);
    g_first_file_billboard = 2;
    g_editor.source_billboard = 0;
    t->change_flags = 0;
    editor_delete_billboard(c.x + 1, 100);
    std::vector<float> left;
    for (int i = 0; i < g_billboards.count; i++)
      left.push_back(billboard(i).x);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count) << c.name;
    EXPECT_EQ(t->change_flags, left.size() < 4 ? 3 : 0) << c.name << ": a deletion is unsaved work";
  }
}

// All positions are tested before any handle. In the third case the pointer is 1 ft from A's
// handle and 1 ft from B itself, and B wins although A comes first in the table.
TEST_F(EditorPick, StatuePressTriesEveryPositionBeforeAnyHeadingHandle)
{
  // Statue A at (512, 512) heading +z: its handle lies 4 x 5.12 ft behind.
  const float handle_z = 512 - 4 * 5.12f;
  struct Case {
    const char *name;
    bool other_near_handle;   // statue B within the pick radius of A's handle
    float x, z;
    int selected, kind;
  };
  const Case cases[] = {
      {"on A", false, 512.5f, 512, 0, 1},
      {"on A's heading handle", false, 512, handle_z + 1, 0, 2},
      {"on A's handle over B", true, 512, handle_z + 1, 1, 1},
      {"empty ground", false, 700, 700, -1, 0},
  };
  for (const Case &c : cases) {
    track_free_objects();
    statue(512, 512);
    statue(c.other_near_handle ? 512 : 800, c.other_near_handle ? handle_z + 2 : 800);
    // Stale values again, so that the press on empty ground must clear both.
    g_editor.selected_object = 5;
    g_editor.drag_kind = 5;
    editor_pick_object(c.x, c.z);
    EXPECT_EQ(g_editor.selected_object, c.selected) << c.name;
    EXPECT_EQ(g_editor.drag_kind, c.kind) << c.name;
  }
}

// The selection is an index and has to follow its statue: removing one at 200 turns 3 into 2,
// removing the selected statue gives -1, and a refused deletion leaves 3.
TEST_F(EditorPick, DeletingAStatueFreesItsShapeAndSparesStartingGates)
{
  struct Case {
    const char *name;
    float x;
    int lock;
    std::vector<float> left;
    int selected_after;   // the selection was statue 3 (x 400)
  };
  // Object 0 is a starting gate; 1 and 2 stand on one spot.
  const Case cases[] = {
      {"a starting gate", 100, 0, {100, 200, 200, 400}, 3},
      {"one of two statues on one spot", 200, 0, {100, 200, 400}, 2},
      {"the selected statue", 400, 0, {100, 200, 200}, -1},
      {"height lock", 200, 1, {100, 200, 200, 400}, 3},
      {"empty ground", 600, 0, {100, 200, 200, 400}, 3},
  };
  for (const Case &c : cases) {
    track_free_objects();
    for (float x : {100.0f, 200.0f, 200.0f, 400.0f})
      statue(x, 100);
    g_first_statue = 1;
    // Fills the grid with all four objects first, so a deletion that skipped the rebuild would
    // leave 4 entries against 3 objects.
    object_grid_rebuild();
    g_editor.selected_object = 3;
    t->height_lock = c.lock;
    t->change_flags = 0;
    editor_delete_object(c.x + 1, 100);
    std::vector<float> left;
    for (int i = 0; i < g_objects.count; i++)
      left.push_back(object(i).x);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(g_editor.selected_object, c.selected_after) << c.name;
    EXPECT_EQ(grid_entries(), g_objects.count) << c.name << ": the grid was rebuilt";
    EXPECT_EQ(t->change_flags, left.size() < 4 ? 3 : 0) << c.name;
  }
}

// Interpolation works on table order, not on where the copies lie: the scattered objects 2 and 3
// are pulled onto the line from the selected statue to the last copy.
TEST_F(EditorPick, CopiesSpreadEvenlyByInterpolation)
{
  shape([](int x, int z) { return (float)(x + 2 * z) * 0.125f; });
  statue(100, 50);                   // 0: a starting gate
  statue(200, 200, 0.75f);           // 1: the selected statue
  g_first_statue = 1;
  g_editor.selected_object = 1;
  // "d" at three pointer places: the copies go to the end of the table.
  editor_copy_object(900, 100);
  editor_copy_object(10, 900);
  editor_copy_object(500, 800);
  ASSERT_EQ(g_objects.count, 5);
  EXPECT_EQ(t->change_flags, 3);
  for (int i = 2; i < 5; i++) {
    EXPECT_FLOAT_EQ(object(i).angle, 0.75f) << i;
    EXPECT_FLOAT_EQ(object(i).offset, 1) << i;
    EXPECT_STREQ(object(i).texture_name, "rock.png") << i;
  }
  EXPECT_FLOAT_EQ(object(4).x, 500);
  EXPECT_FLOAT_EQ(object(4).z, 800);
  // Cleared so that the flags checked afterwards come from the interpolation and not from the
  // copying.
  t->change_flags = 0;
  editor_interpolate_statues();
  // From (200, 200) to the last copy at (500, 800) in thirds.
  const float want[][2] = {{300, 400}, {400, 600}};
  for (int i = 2; i < 4; i++) {
    EXPECT_NEAR(object(i).x, want[i - 2][0], 1e-3) << i;
    EXPECT_NEAR(object(i).z, want[i - 2][1], 1e-3) << i;
    EXPECT_NEAR(object(i).y, terrain_height_at(t, object(i).x, object(i).z) + 1, 1e-3) << i;
  }
  EXPECT_FLOAT_EQ(object(4).x, 500) << "the last one stays";
  EXPECT_EQ(t->change_flags, 3);
  EXPECT_EQ(grid_entries(), 2) << "the grid lists the two with shapes; the copies have none";
}

// Interpolation and copying are refused separately: a texture mismatch or too few objects stops
// only the first, while the height lock or an invalid selection stops both.
TEST_F(EditorPick, InterpolationAndCopiesRefusedCases)
{
  struct Case {
    const char *name;
    int count;            // statues in a row from x 100, 100 ft apart
    int selected;
    const char *odd_texture;   // of the object at index 2 when set
    int lock;
    const char *status;
  };
  const Case cases[] = {
      {"one object after the selected one", 2, 0, nullptr, 0, "OK"},
      {"a different texture after it", 4, 0, "sand.png", 0, "Bad match for interpolate!"},
      {"height lock", 4, 0, nullptr, 1, "OK"},
      {"no selection", 4, -1, nullptr, 0, "OK"},
      {"selection past the table", 4, 9, nullptr, 0, "OK"},
  };
  for (const Case &c : cases) {
    track_free_objects();
    // Object 1 stands at z 150, off the row at z 100, so any interpolation that went ahead would
    // shift it and show up below.
    for (int i = 0; i < c.count; i++)
      statue(100.0f + 100.0f * (float)i, 100.0f + (i == 1 ? 50.0f : 0.0f), 0,
             i == 2 && c.odd_texture ? c.odd_texture : "rock.png");
    g_editor.selected_object = c.selected;
    g_editor.status_text = "OK";
    t->height_lock = c.lock;
    t->change_flags = 0;
    editor_interpolate_statues();
    // Copying comes second, since an extra object at the end would give the two-statue case
    // something to interpolate. It must also leave the mismatch message in place.
    editor_copy_object(900, 900);
    EXPECT_STREQ(g_editor.status_text, c.status) << c.name;
    EXPECT_FLOAT_EQ(object(1).z, 150) << c.name << ": nothing moves";
    const bool copies = c.selected >= 0 && c.selected < c.count && !c.lock;
    EXPECT_EQ(g_objects.count, c.count + (copies ? 1 : 0)) << c.name;
    // Where a copy is made, the flags come from it alone; a refused interpolation adds none.
    EXPECT_EQ(t->change_flags, copies ? 3 : 0) << c.name;
  }
}

}  // namespace
