// The editor's keys: the view and brush shortcuts with their limits, the
// digit modes and their snapshots, the straight-stroke key, the object
// modes' keys reaching their operations, and keys over the panel going to
// the hovered widget instead.
#include "editor/editor_fixture.h"
#include "editor/editor_tick_fixture.h"
#include "terrain/decal_lists.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Sends key codes to editor_key and checks its return value, 1 for a used key and 0 for one left
// alone, together with the editor state the key should have changed. Where the pointer is decides
// the path: over the panel a key goes to the hovered widget, elsewhere it is a shortcut that may
// depend on g_editor.mode. The tests therefore place the pointer, and where needed the widgets,
// before pressing. These constants are widget indices and must match the panel's order; kDummy is
// the background behind the other widgets.
constexpr int kZoom = 18, kSubMode = 16, kDummy = 39, kLowerButton = 1;

// Gives the arrow and Enter keys distinct codes on top of the base fixture, so that tests can
// press them through g_key_codes. The codes are global, so TearDown sets them back to 0 before the
// base fixture is torn down.
struct EditorKeys : EditorGround {
  void SetUp() override
  {
    EditorGround::SetUp();
    g_key_codes[KC_LEFT] = 0x114b;
    g_key_codes[KC_RIGHT] = 0x114d;
    g_key_codes[KC_UP] = 0x1148;
    g_key_codes[KC_DOWN] = 0x1150;
    g_key_codes[KC_ENTER] = 0x101c;
  }
  void TearDown() override
  {
    for (const int k : {KC_LEFT, KC_RIGHT, KC_UP, KC_DOWN, KC_ENTER})
      g_key_codes[k] = 0;
    EditorGround::TearDown();
  }
  // Sends a press only; tests that need a release call editor_key with 0 themselves.
  static int key(uint32_t code) { return editor_key(code, 1); }
};

TEST_F(EditorKeys, ZoomAndStrengthStepWithinTheirLimits)
{
  // From the default 1 each way.
  editor_zoom.value = 1;
  // Each press adds 0.5, so 20 presses go from 1 to 11.
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(key('='), 1);
  EXPECT_DOUBLE_EQ(editor_zoom.value, 11) << "no upper limit for the key";
  editor_zoom.value = 1;
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(key('-'), 1);
  // Unlimited steps of 0.5 would end at -9; the minimum is reached after 8 presses and the other
  // 12 are still used.
  EXPECT_DOUBLE_EQ(editor_zoom.value, -3) << "the slider's minimum";

  const struct {
    double from;
    int key;
    double want;
  } rows[] = {{4.9, ']', 5}, {3, ']', 3.25}, {-4.9, '[', -5}, {0, '[', -0.25}, {5, ']', 5}};
  // The step is 0.25 and the result is clamped to -5..5: 4.9 + 0.25 = 5.15 becomes 5, and a press
  // at the limit changes nothing.
  for (const auto &r : rows) {
    editor_strength.value = r.from;
    EXPECT_EQ(key((uint32_t)r.key), 1);
    EXPECT_DOUBLE_EQ(editor_strength.value, r.want) << (char)r.key << " from " << r.from;
  }
}

TEST_F(EditorKeys, DigitsSwitchModesWithASnapshotOnlyOnAChange)
{
  const int modes[9] = {EDITOR_SMOOTH, EDITOR_SNAP, EDITOR_GRADIENT_LINEAR_PAINT,
                        EDITOR_GRADIENT_LINEAR_ADD, EDITOR_GRADIENT_RADIAL_PAINT,
                        EDITOR_GRADIENT_RADIAL_ADD, EDITOR_GRADIENT_PLACEMENT, EDITOR_GRADIENT_EDIT,
                        EDITOR_TIMING_GATE};
  for (int d = 0; d < 9; d++) {
    // Raise is none of the nine digit modes, so every press is a real change. The modified flag is
    // set by hand because the snapshot clearing it is what shows that one was taken.
    g_editor.mode = EDITOR_RAISE;
    g_editor.modified = 1;
    const int levels = g_editor.undo_levels;
    EXPECT_EQ(key('1' + (uint32_t)d), 1);
    EXPECT_EQ(g_editor.mode, modes[d]) << "key " << d + 1;
    EXPECT_EQ(g_editor.modified, 0) << "key " << d + 1 << ": the change took a snapshot";
    // The history holds at most 8 levels. Once it is full a new snapshot leaves the count at 8,
    // which the later digits run into.
    EXPECT_EQ(g_editor.undo_levels, levels + 1 > 8 ? 8 : levels + 1) << "key " << d + 1;
    EXPECT_STREQ(g_editor.status_text, "OK");
  }
  // Already in Gradient Placement: "7" leaves the pending change alone.
  g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
  g_editor.modified = 1;
  const int levels = g_editor.undo_levels;
  EXPECT_EQ(key('7'), 1);
  EXPECT_EQ(g_editor.modified, 1);
  EXPECT_EQ(g_editor.undo_levels, levels);
  // The text is still the echo of the key press; a snapshot would have replaced it with "OK".
  EXPECT_STREQ(g_editor.status_text, "Pressed 0x37 ('7')");
  EXPECT_EQ(key('0'), 0) << "no mode of its own";
}

TEST_F(EditorKeys, UndoSnapshotAndFlattenKeys)
{
  // Code 8 is Backspace, the undo key. The loaded state is itself a level and cannot be undone, so
  // the press is used but only reports.
  EXPECT_EQ(key(8), 1);
  EXPECT_STREQ(g_editor.status_text, "No more undo levels!") << "only the loaded state";
  stroke(512, 512);   // one Raise stroke: its release is the newest level
  // Writing the height directly bypasses the brush, so the modified flag has to be set by hand as
  // well.
  h(3, 3) += 1;       // and a change no snapshot has taken
  g_editor.modified = 1;
  EXPECT_EQ(key('u'), 1);
  EXPECT_EQ(g_editor.modified, 0);
  // The three levels are the loaded state, the stroke's release and this "u"; the undo below drops
  // one.
  EXPECT_EQ(g_editor.undo_levels, 3);
  EXPECT_EQ(key(8), 1);
  EXPECT_STREQ(g_editor.status_text, "Undo!");
  EXPECT_EQ(g_editor.undo_levels, 2);

  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  ((GradientPoint *)g->points.items)[1].height = 9;
  // Moving the end leaves the last point's stored distance out of date, so flattening has both a
  // height to clear and a distance to recompute.
  g->end_x += 30;
  EXPECT_EQ(key('f'), 1);
  ASSERT_EQ(g->points.count, 2);
  EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].height, 0);
  EXPECT_FLOAT_EQ(((GradientPoint *)g->points.items)[1].distance, 80) << "spans the new length";
}

TEST_F(EditorKeys, ArrowsMoveTheViewAQuarterOfItsHeight)
{
  // Zoom 1 over 1024 ft: the view is 512 ft high, a step 128 ft.
  editor_zoom.value = 1;
  const struct {
    int which;
    float dx, dz;
  } rows[] = {{KC_LEFT, -128, 0}, {KC_RIGHT, 128, 0}, {KC_UP, 0, -128}, {KC_DOWN, 0, 128}};
  // Each move is measured from where the last one ended. Left and right cancel out, as do up and
  // down.
  for (const auto &r : rows) {
    const float x = g_editor.view_x, z = g_editor.view_z;
    EXPECT_EQ(key((uint32_t)g_key_codes[r.which]), 1);
    EXPECT_FLOAT_EQ(g_editor.view_x - x, r.dx) << r.which;
    EXPECT_FLOAT_EQ(g_editor.view_z - z, r.dz) << r.which;
  }
}

TEST_F(EditorKeys, StraightStrokeKeyOnlyInTheStrokeModes)
{
  point_at(600, 520);
  for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++) {
    // The ranges rely on the order of the mode enum. A mode inserted inside one of them counts as
    // a stroke mode here.
    const bool strokes = mode <= EDITOR_SMUDGE ||
                         (mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_EDIT) ||
                         mode == EDITOR_TILEMAP_EDIT;
    g_editor.mode = mode;
    // A last point of -1 means none, so the key has to set it. Without this reset a mode could
    // pass on what the mode before it left behind.
    g_editor.last_apply_x = g_editor.last_apply_z = -1;
    // The key counts as used in every mode, even where it sets nothing.
    EXPECT_EQ(key('l'), 1) << g_editor_mode_labels[mode];
    EXPECT_FLOAT_EQ(g_editor.last_apply_x, strokes ? 600 : -1) << g_editor_mode_labels[mode];
    EXPECT_FLOAT_EQ(g_editor.last_apply_z, strokes ? 520 : -1) << g_editor_mode_labels[mode];
    EXPECT_EQ(key('l'), 1);
    EXPECT_FLOAT_EQ(g_editor.last_apply_x, -1) << g_editor_mode_labels[mode] << ": the second press clears";
  }
}

TEST_F(EditorKeys, ObjectModeKeysReachTheirOperations)
{
  // The pointer at (600, 520): the pick radius is 5.12 ft, the brush radius
  // 64 px x 1.6 ft = 102.4 ft. Decal 0 (selected) lies 200 ft away, decal 1
  // (the group) 3 ft away and decal 2 50 ft away.
  ASSERT_EQ(1, decalfix::init_lists(t));
  point_at(600, 520);
  // Decal 1 at (603, 520) and decal 0 at (400, 510) are about 203.25 ft apart. "{" scales that by
  // 15/16 to about 190.5, and "}" by 16/15 to about 216.8.
  const float member = std::hypot(603.0f - 400.0f, 520.0f - 510.0f);
  struct Case {
    int mode;
    uint32_t code;
    int used;
    int decals, grouped;   // afterwards
    float member_distance; // of decal 1 from decal 0; 0 when it is gone
    int changed;
  };
  // A change value of 3 marks keys that alter decals; those that only regroup leave 0. "X" takes
  // decals 1 and 2 but not the selected one, 200 ft off, so one remains. "d" copies the selected
  // decal and its one group member, so three become five.
  const Case cases[] = {
      {EDITOR_BILLBOARDS, 'd', 0, 3, 1, member, 0},
      {EDITOR_STATUES, 'X', 0, 3, 1, member, 0},
      {EDITOR_STATUES, 'm', 0, 3, 1, member, 0},
      {EDITOR_DECALS, 'x', 1, 2, 0, 0, 3},            // the pick radius
      {EDITOR_DECALS, 127, 1, 2, 0, 0, 3},
      {EDITOR_DECALS, 'X', 1, 1, 0, 0, 3},            // the brush radius
      {EDITOR_DECALS, 'd', 1, 5, 1, member, 3},       // a step copy with its group's copy
      {EDITOR_DECALS, 'm', 1, 3, 0, 0, 0},            // toggled out, decal 2 out of reach
      {EDITOR_DECALS, 'M', 1, 3, 2, member, 0},       // kept, decal 2 added
      {EDITOR_DECALS, '{', 1, 3, 1, member * 15 / 16, 3},
      {EDITOR_DECALS, '}', 1, 3, 1, member * 16 / 15, 3},
      {EDITOR_DECALS, 'i', 1, 3, 1, member, 0},
      {EDITOR_TILEMAP_EDIT, 'x', 0, 3, 1, member, 0},
      {EDITOR_RAISE, 'x', 0, 3, 1, member, 0},
      {EDITOR_RAISE, 'i', 1, 3, 1, member, 0},
      {EDITOR_TIMING_GATE, 'd', 0, 3, 1, member, 0},
  };
  // Rebuilds the same three decals for every case, since keys delete, copy and move them. The list
  // is written directly, so the grid must be rebuilt to match it before a key looks for decals.
  auto scene = [&] {
    t->decals.count = 0;
    for (const float x : {400.0f, 603.0f, 650.0f}) {
      const Decal d = decalfix::make(x, x == 400.0f ? 510.0f : 520.0f, 2, 1, 0, 1);
      grow_append(&t->decals, &d);
    }
    terrain_decal_grid_rebuild(t);
    g_editor.selected_decal = 0;
    g_editor.decal_group.count = 0;
    const int one = 1;
    grow_append(&g_editor.decal_group, &one);
  };
  auto decal = [&](int i) { return *static_cast<const Decal *>(grow_at(&t->decals, i)); };
  for (const Case &c : cases) {
    scene();
    g_editor.mode = c.mode;
    t->change_flags = 0;
    const std::string name = std::string(g_editor_mode_labels[c.mode]) + " " + (char)c.code;
    EXPECT_EQ(key(c.code), c.used) << name;
    EXPECT_EQ(t->decals.count, c.decals) << name;
    EXPECT_EQ(g_editor.decal_group.count, c.grouped) << name;
    EXPECT_EQ(t->change_flags, c.changed) << name;
    // Read after the key and through selected_decal, because "d" moves the selection to the new
    // copy.
    const Decal anchor = decal(g_editor.selected_decal);
    if (c.code == 'd' && c.used) {
      // The step is 0.75 times the decal's size of 2, so 1.5 ft from the old anchor at (400, 510).
      EXPECT_NEAR(std::hypot(anchor.x - 400, anchor.z - 510), 0.75f * 2, 1e-3) << "one Spacing step";
    } else if (c.member_distance > 0) {
      // Fatal on purpose: the next line reads the group's first index, which needs a member to
      // exist.
      ASSERT_GT(g_editor.decal_group.count, 0) << name;
      const Decal m = decal(*static_cast<const int *>(grow_at(&g_editor.decal_group, 0)));
      EXPECT_NEAR(std::hypot(m.x - anchor.x, m.z - anchor.z), c.member_distance, 1e-3) << name;
    }
  }
  // Without a valid selected decal the group stays, the track still counts as changed.
  scene();
  g_editor.mode = EDITOR_DECALS;
  // With three decals the valid indices are 0 to 2, so 3 is just past the end.
  g_editor.selected_decal = 3;
  t->change_flags = 0;
  EXPECT_EQ(key('{'), 1);
  EXPECT_FLOAT_EQ(decal(1).x, 603);
  EXPECT_EQ(t->change_flags, 3);
}

TEST_F(EditorKeys, KeysOfTheObjectModesOnlyInTheirModes)
{
  struct Case {
    int mode;
    uint32_t code;
    int used;
  };
  // "i" is used in Raise and Decals alike, while the other keys listed are refused in these modes.
  // No row may mark the track as changed.
  const Case cases[] = {
      {EDITOR_BILLBOARDS, 'd', 0}, {EDITOR_BILLBOARDS, 'm', 0}, {EDITOR_STATUES, 'X', 0},
      {EDITOR_STATUES, 'm', 0},    {EDITOR_STATUES, '{', 0},    {EDITOR_TILEMAP_EDIT, 'x', 0},
      {EDITOR_RAISE, 'x', 0},      {EDITOR_RAISE, 127, 0},      {EDITOR_RAISE, 'd', 0},
      {EDITOR_RAISE, 'i', 1},      {EDITOR_TIMING_GATE, 'd', 0}, {EDITOR_DECALS, 'i', 1},
  };
  point_at(600, 520);
  for (const Case &c : cases) {
    g_editor.mode = c.mode;
    t->change_flags = 0;
    EXPECT_EQ(key(c.code), c.used) << g_editor_mode_labels[c.mode] << " " << (char)c.code;
    EXPECT_EQ(t->change_flags, 0) << g_editor_mode_labels[c.mode] << " " << (char)c.code;
  }
}

TEST_F(EditorKeys, DecalKeysDeleteGroupPlaceAndDrawTogether)
{
  ASSERT_EQ(1, decalfix::init_lists(t));
  auto add = [&](float x, float z) {
    const Decal d = decalfix::make(x, z, 2, 1, 0, 1);
    ASSERT_EQ(1, grow_append(&t->decals, &d));
    // The grid takes the decal's index, so this has to follow the append; count - 1 is the decal
    // just added.
    terrain_decal_grid_add(t, t->decals.count - 1);
  };
  auto at = [&](int i) { return *(const Decal *)grow_at(&t->decals, i); };
  // Copies the group's indices into a vector so that members and their order can be compared in
  // one go.
  auto group = [] {
    const int *g = (const int *)g_editor.decal_group.items;
    return std::vector<int>(g, g + g_editor.decal_group.count);
  };
  add(600, 520);   // under the pointer
  add(640, 520);   // within the brush radius (64 px x 1.6 = 102.4 ft)
  add(900, 900);   // far off: the selected one
  g_editor.mode = EDITOR_DECALS;
  g_editor.selected_decal = 2;
  point_at(600, 520);

  EXPECT_EQ(key('m'), 1);
  EXPECT_EQ(group(), (std::vector<int>{0})) << "the one within the pick radius";
  // The same key takes a decal out again if it is already in the group, whereas "M" only adds.
  EXPECT_EQ(key('m'), 1);
  EXPECT_TRUE(group().empty()) << "toggled out again";
  EXPECT_EQ(key('M'), 1);
  EXPECT_EQ(group(), (std::vector<int>{0, 1})) << "all within the brush radius";

  t->change_flags = 0;
  EXPECT_EQ(key('{'), 1);
  EXPECT_EQ(t->change_flags, 3);
  // The offset of -300 becomes -281.25, so x is 618.75; for z, -380 becomes -356.25 and z is
  // 543.75.
  EXPECT_NEAR(at(0).x, 900 - 300 * 0.9375f, 1e-3) << "offsets from the selected decal shrink";
  EXPECT_NEAR(at(1).z, 900 - 380 * 0.9375f, 1e-3);
  EXPECT_NEAR(at(2).x, 900, 1e-6) << "the selected decal stays";
  EXPECT_EQ(key('}'), 1);
  // 16/15 undoes 15/16 exactly but for float rounding, hence the wider tolerance.
  EXPECT_NEAR(at(0).x, 600, 1e-2) << "and spread back out";
  EXPECT_NEAR(at(1).x, 640, 1e-2);

  // Emptied so that "d" lays a single copy, without copies of group members.
  g_editor.decal_group.count = 0;
  EXPECT_EQ(key('d'), 1);
  ASSERT_EQ(t->decals.count, 4) << "one step from the selected decal towards the pointer";
  EXPECT_LT(at(g_editor.selected_decal).x, 900);

  // Selects the decal at 640 so that the one about to be deleted, index 0, is not the selected
  // one.
  g_editor.selected_decal = 1;
  EXPECT_EQ(key('x'), 1);
  EXPECT_EQ(t->decals.count, 3) << "the one under the pointer";
  // The nearest decal left is 40 ft away, beyond the 5.12 ft pick radius. The key still counts as
  // used when it deletes nothing.
  EXPECT_EQ(key(127), 1);
  EXPECT_EQ(t->decals.count, 3) << "nothing left under the pointer";
  EXPECT_EQ(key('X'), 1);
  EXPECT_EQ(t->decals.count, 2) << "the one 40 ft off, within the brush radius";
  // What survives is the decal at (900, 900) and its copy one step away, both well outside the
  // brush radius.
  for (int i = 0; i < t->decals.count; i++)
    EXPECT_GT(std::hypot(at(i).x - 600, at(i).z - 520), 102.4f) << i;

  // "{" without a valid selected decal moves nothing, and the track still counts as changed.
  g_editor.selected_decal = 7;
  t->change_flags = 0;
  const float x0 = at(0).x;
  EXPECT_EQ(key('{'), 1);
  EXPECT_EQ(at(0).x, x0);
  EXPECT_EQ(t->change_flags, 3);
}

TEST_F(EditorKeys, KeysOverThePanelGoToTheHoveredWidget)
{
  place_widget(kZoom, 10, 100, 140, 112);
  // The slider needs its track ends as well as its rectangle, so they are set by hand.
  editor_zoom.track_left = 80;
  editor_zoom.track_right = 140;
  place_widget(kSubMode, 10, 80, 140, 92);
  place_widget(kLowerButton, 10, 20, 140, 32);
  // The background covers the whole strip and overlaps the other three, yet the smaller widget
  // under the pointer is the one that gets the key.
  place_widget(kDummy, 0, 0, 150, 640);
  editor_zoom.value = 1;
  const float view_x = g_editor.view_x;

  point_at_widget(kZoom);
  EXPECT_EQ(key((uint32_t)g_key_codes[KC_RIGHT]), 1);
  // The slider moves by 0.125 per arrow press, which tells it apart from the 0.5 of the "="
  // shortcut.
  EXPECT_DOUBLE_EQ(editor_zoom.value, 1.125) << "the slider's step, not the view";
  EXPECT_EQ(g_editor.view_x, view_x);
  EXPECT_EQ(key('='), 1);
  EXPECT_DOUBLE_EQ(editor_zoom.value, 1.125) << "no shortcut over the panel";

  point_at_widget(kSubMode);
  EXPECT_EQ(key('w'), 1);
  EXPECT_EQ(editor_submode.selected, EDITOR_LOWER_ONLY) << "the list's type-ahead";
  EXPECT_EQ(key('s'), 1);
  EXPECT_STREQ(g_editor.status_text, "Pressed 0x73 ('s')") << "no save";
  // Puts the shared list selection back so the changed sub-mode does not reach later steps or
  // tests.
  editor_submode.selected = EDITOR_ASSIGN;

  point_at_widget(kLowerButton);
  EXPECT_EQ(key((uint32_t)g_key_codes[KC_ENTER]), 1);
  EXPECT_EQ(g_editor.mode, EDITOR_LOWER);
  EXPECT_EQ(key('9'), 1);
  // On the map "9" would switch to Timing Gate.
  EXPECT_EQ(g_editor.mode, EDITOR_LOWER) << "digits too are the widget's";

  // Between widgets, over the background: nothing at all.
  g_mouse_x = 75;
  g_mouse_y = 300;
  // Set so that a snapshot taken by "u" or "7" would show up as a cleared flag.
  g_editor.modified = 1;
  const int levels = g_editor.undo_levels;
  // One key from each kind of shortcut: zoom, undo, snapshot, mode and view. The arrow comes last,
  // yet the text checked below is still that of "7", so an arrow press leaves the echo alone.
  for (const uint32_t code : {(uint32_t)'=', (uint32_t)8, (uint32_t)'u', (uint32_t)'7',
                              (uint32_t)g_key_codes[KC_LEFT]})
    EXPECT_EQ(key(code), 1) << code;
  EXPECT_EQ(editor_key((uint32_t)g_key_codes[KC_LEFT], 0), 1) << "its release too";
  EXPECT_EQ(g_editor.hover_widget, kDummy);
  EXPECT_DOUBLE_EQ(editor_zoom.value, 1.125);
  EXPECT_EQ(g_editor.mode, EDITOR_LOWER);
  EXPECT_EQ(g_editor.modified, 1);
  EXPECT_EQ(g_editor.undo_levels, levels);
  EXPECT_EQ(g_editor.view_x, view_x);
  EXPECT_STREQ(g_editor.status_text, "Pressed 0x37 ('7')") << "only the echo";

  // Off the panel the same keys are shortcuts again.
  point_at(600, 300);
  EXPECT_EQ(key('='), 1);
  // The 0.5 step applies to the value the slider left: 1.125 + 0.5.
  EXPECT_DOUBLE_EQ(editor_zoom.value, 1.625);
}

TEST_F(EditorKeys, LeftButtonEventsAreUsedExceptAClickOnTheWidgets)
{
  place_widget(kLowerButton, 10, 20, 140, 32);
  place_widget(kDummy, 0, 0, 150, 640);
  struct Case {
    const char *name;
    int x, y;
    int press_used;
  };
  // Only a press over the panel is reported as unused, on its background as well as on a button;
  // the release is used everywhere. The mode button has to stay last, because the check after the
  // loops expects its click to have set the mode.
  const Case cases[] = {
      {"map", 400, 300, 1}, {"panel background", 75, 300, 0}, {"mode button", 75, 26, 0},
  };
  for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++)
    for (const Case &c : cases) {
      // Starts from Raise instead of Lower, so that the click on the Lower button is a real change
      // in every round.
      g_editor.mode = mode == EDITOR_LOWER ? EDITOR_RAISE : mode;
      g_mouse_x = c.x;
      g_mouse_y = c.y;
      EXPECT_EQ(press(), c.press_used) << c.name << " in " << g_editor_mode_labels[mode];
      EXPECT_EQ(release(), 1) << c.name << " in " << g_editor_mode_labels[mode];
      EXPECT_EQ(g_editor.button_state, 0);
    }
  EXPECT_EQ(g_editor.mode, EDITOR_LOWER) << "the last click on the button";
  EXPECT_EQ(editor_key((uint32_t)g_key_codes[KC_CURSOR_LEFT], 0), 1) << "a release with nothing held";
}

}  // namespace

namespace {

// "s" and "p" on the sample track, whose folder goes to the home folder.
struct EditorSaveKeys : EditorTrackTest {
  // This fixture does not derive from EditorGround, so it clears the panel, hover and window size
  // itself. The folder is removed last, so no saved track is left for another test to load.
  void TearDown() override
  {
    EditorGround::clear_panel();
    g_editor.hover_widget = -1;
    g_window_width = g_window_height = 0;
    EditorTrackTest::TearDown();
    std::filesystem::remove_all(folder());
  }
  // Ends in a slash, so callers append a bare file name.
  static std::string folder() { return game() + "/home/Quorvex/testtrack/"; }
  static bool exists(const char *name)
  {
    struct stat st;
    return stat((folder() + name).c_str(), &st) == 0;
  }
};

TEST_F(EditorSaveKeys, SaveAndExportKeysWriteTheTrackFolder)
{
  load();
  g_window_width = 800;
  g_window_height = 640;
  // The mouse button's code is set here because the EditorGround setup does not run for this
  // fixture.
  g_key_codes[KC_CURSOR_LEFT] = 0x2000;
  // Starts without the folder, so a file found later must have been written by the key under test.
  std::filesystem::remove_all(folder());
  // Both low bits are set. A save clears the 2 and keeps the 1, so 3 turns into 1, while an
  // untouched 3 shows that no save ran.
  g_terrain->change_flags = 3;

  // Over a panel widget "s" is the widget's key: nothing is written.
  EditorGround::place_widget(17, 4, 4, 146, 16);
  EditorGround::point_at_widget(17);
  EXPECT_EQ(editor_key('s', 1), 1);
  EXPECT_STREQ(g_editor.status_text, "Pressed 0x73 ('s')");
  EXPECT_FALSE(exists("terrain.hf"));
  EXPECT_EQ(g_terrain->change_flags, 3);

  // Moves the pointer off the panel and onto the map, where "s" is a shortcut again.
  g_mouse_x = 400;
  g_mouse_y = 300;
  EXPECT_EQ(editor_key('s', 1), 1);
  EXPECT_STREQ(g_editor.status_text, "Saved!");
  EXPECT_EQ(g_terrain->change_flags, 1) << "changed since load stays";
  for (const char *f : {"billboards", "timing_gates", "terrain.hf", "tilemap", "statues", "edinfo"})
    EXPECT_TRUE(exists(f)) << f;
  // "s" does not write the export; only the "p" press below creates it.
  EXPECT_FALSE(exists("track.pov"));
  EXPECT_EQ(editor_key('p', 1), 1);
  EXPECT_STREQ(g_editor.status_text, "Pov!");
  EXPECT_TRUE(exists("track.pov"));

  // The Save button saves too.
  std::filesystem::remove(folder() + "terrain.hf");
  g_terrain->change_flags = 3;
  EditorGround::point_at_widget(17);
  // The press returns 0 like any click on a widget. The result is checked only after press and
  // release, which together make the click.
  EXPECT_EQ(editor_key((uint32_t)g_key_codes[KC_CURSOR_LEFT], 1), 0);
  editor_key((uint32_t)g_key_codes[KC_CURSOR_LEFT], 0);
  EXPECT_STREQ(g_editor.status_text, "Saved!");
  EXPECT_TRUE(exists("terrain.hf"));
  EXPECT_EQ(g_terrain->change_flags, 1);
}

}  // namespace
