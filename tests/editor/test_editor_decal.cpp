// Decals in the editor: placement and its orientations, the drawing-order
// index, the group carried along, the held-button drags, picking, grouping,
// deleting and the overlay's badges. After every change the decal grid must
// list exactly the decals overlapping each cell.
#include "editor/editor_tick_fixture.h"

#include "core/mem.h"
#include "editor/editor_draw.h"
#include "terrain/decal_lists.h"

#include <algorithm>
#include <string>

namespace {

// Puts a few decals on hand-made ground, calls the editor's decal functions directly or through
// press, tick and release, and compares places, headings, order, selection and group with values
// worked out by hand. The selection, the group and the grid cells name decals by their index in
// the table, so an insert or a delete has to renumber all three. Looped cases that edit the table
// empty it and rebuild the grid first, then set the selection or group they need and make the
// call. A heading a points along (sin a, cos a): 0 is +z and pi/2 is +x, on which the wanted
// angles and offsets are built.
constexpr float kPi = 3.14159265f;

// The 1024 ft ground of EditorGround (pick radius 5.12 ft and heading handles
// 40.96 ft behind the centre at Zoom 0) with an empty decal table.
struct EditorDecals : EditorGround {
  void SetUp() override {
    EditorGround::SetUp();
    // Needs the terrain that the base class has just made in t.
    ASSERT_EQ(1, decalfix::init_lists(t));
    g_editor.selected_decal = -1;
    g_editor.decal_group.count = 0;
    editor_decal_spacing.value = 1;
    // Cleared last, so that a test sees only the flags its own edits raise.
    t->change_flags = 0;
  }
  void TearDown() override {
    mem_fail_for_test(0, 0);
    // The panel settings are globals that outlive the fixture, and SetUp sets only the spacing; a
    // test that changed the others would hand them on to the next one.
    editor_decal_spacing.value = 0.75;
    editor_decal_orientation.selected = EDITOR_ORIENT_FLOW;
    editor_hide_different.selected = 0;
    editor_decal_level.selected = EDITOR_LEVEL_OVER_CURRENT;
    EditorGround::TearDown();
  }

  // A decal of image `kind` (its texture id), added to the table and grid.
  int add(float x, float z, int kind = 1, float angle = 0, float size = 2, float aspect = 1) {
    const Decal d = decalfix::make(x, z, size, aspect, angle, (TexId)kind);
    EXPECT_EQ(1, grow_append(&t->decals, &d));
    // The grid stores table indices, so the decal must be in the table first. It goes in at the
    // end, which leaves the indices of the others as they were.
    terrain_decal_grid_add(t, t->decals.count - 1);
    return t->decals.count - 1;
  }
  const Decal &decal(int i) const { return *static_cast<const Decal *>(grow_at(&t->decals, i)); }
  int count() const { return t->decals.count; }
  static std::vector<int> group() {
    const int *g = static_cast<const int *>(g_editor.decal_group.items);
    return std::vector<int>(g, g + g_editor.decal_group.count);
  }
  static void set_group(std::vector<int> members) {
    g_editor.decal_group.count = 0;
    for (int m : members)
      ASSERT_EQ(1, grow_append(&g_editor.decal_group, &m));
  }
  // The grid as it is, then as a rebuild from the table makes it: equal when
  // every edit kept it in step.
  void expect_grid_consistent(const std::string &what) {
    // The cells are copied first because the rebuild overwrites them. The lists are compared in
    // order, so an edit must leave each cell in the order a rebuild gives, not merely with the
    // same members. Afterwards the grid is the rebuilt one, and a fault found here does not carry
    // on into the next case.
    std::vector<std::vector<int>> before;
    for (auto &row : t->decal_grid)
      for (GrowArray &cell : row)
        before.emplace_back(static_cast<int *>(cell.items), static_cast<int *>(cell.items) + cell.count);
    terrain_decal_grid_rebuild(t);
    size_t k = 0;
    for (auto &row : t->decal_grid)
      for (GrowArray &cell : row) {
        const std::vector<int> now(static_cast<int *>(cell.items), static_cast<int *>(cell.items) + cell.count);
        EXPECT_EQ(before[k], now) << what << ": grid cell " << k;
        k++;
      }
  }
  // The pointer's world point, as the tick and the press see it.
  static void pointer(float *x, float *z) { editor_screen_to_world(g_mouse_x, g_mouse_y, x, z); }
  static void expect_angle(const Decal &d, float want, const std::string &what) {
    EXPECT_NEAR(d.angle, want, 1e-4) << what;
    // Sine and cosine are stored beside the angle. They are held against the decal's own angle,
    // not the wanted one, so a wrong heading does not also count as a stale sine. The angle above
    // is compared as a plain number: -pi does not pass for pi.
    EXPECT_NEAR(d.sin_angle, std::sin(d.angle), 1e-6) << what << ": sine follows the angle";
    EXPECT_NEAR(d.cos_angle, std::cos(d.angle), 1e-6) << what << ": cosine follows the angle";
  }
};

TEST_F(EditorDecals, InsertIndexKeepsImagesTogetherByLevel)
{
  // Images 1 2 1 3 3 3 1, then image 3 again but from other pixels.
  for (int kind : {1, 2, 1, 3, 3, 3, 1, 3})
    add(100, 100, kind);
  static const unsigned char pixels[4] = {};
  Decal &odd = *static_cast<Decal *>(grow_at(&t->decals, 7));
  odd.pixels = pixels;
  struct Case {
    const char *name;
    int level, reference, want;
  };
  const Case cases[] = {
      {"over current: after the run 3..5", EDITOR_LEVEL_OVER_CURRENT, 4, 6},
      {"under current: start of the run 3..5", EDITOR_LEVEL_UNDER_CURRENT, 4, 3},
      {"over current from the run's start", EDITOR_LEVEL_OVER_CURRENT, 3, 6},
      {"under current from the run's end", EDITOR_LEVEL_UNDER_CURRENT, 5, 3},
      {"over current: other pixels end the run", EDITOR_LEVEL_OVER_CURRENT, 6, 7},
      {"under current: other pixels start their own run", EDITOR_LEVEL_UNDER_CURRENT, 7, 7},
      {"over current at the end of the table", EDITOR_LEVEL_OVER_CURRENT, 7, 8},
      {"under current at the start of the table", EDITOR_LEVEL_UNDER_CURRENT, 0, 0},
      {"top", EDITOR_LEVEL_TOP, 4, 8},
      {"bottom", EDITOR_LEVEL_BOTTOM, 4, 0},
      {"over current with no such decal: top", EDITOR_LEVEL_OVER_CURRENT, 9, 8},
  };
  // The function only answers with the index at which a new decal would go, those from there on
  // moving up, so every case sees the same eight decals. For reference 4, inside the run 3..5,
  // over gives 5 + 1 = 6 and under gives 3; reference 9 lies past the table and gives 8, its end.
  for (const Case &c : cases) {
    editor_decal_level.selected = c.level;
    EXPECT_EQ(editor_decal_insert_index(c.reference), c.want) << c.name;
  }
}

TEST_F(EditorDecals, PlacementPositionsAndTurnsTheCopyByOrientation)
{
  // Ground rising along +x: downhill is -x, an angle of -pi/2.
  shape([](int x, int) { return (float)x * 0.5f; });
  // Heading 0 points along +z, so the back point lies half the size of 2 lower in z: 500 - 1 =
  // 499.
  const float b_x = 500, b_z = 499;   // back point of the selected decal (size 2, spacing 1)
  // Mode 0 places at the pointer, mode 1 one step of size x spacing = 2 from the selected decal
  // towards it: (500, 500) with the pointer at (520, 500) gives (502, 500). Flow then turns the
  // copy back towards the selected decal. With Flow2 the pointer is 10 from the back point, so a
  // copy 1 short of it lies 9 along: 9 x 0.6 = 5.4 and 9 x 0.8 = 7.2.
  struct Case {
    const char *name;
    int orientation, mode;
    float start_angle;
    float mouse_x, mouse_z;
    float want_x, want_z, want_angle;
  };
  // The selected decal at (500, 500); pointing along +z for Flow2.
  const Case cases[] = {
      {"copy at the pointer", EDITOR_ORIENT_COPY, 0, 0.3f, 520, 500, 520, 500, 0.3f},
      {"copy one step on", EDITOR_ORIENT_COPY, 1, 0.3f, 520, 500, 502, 500, 0.3f},
      {"flow points back at the decal", EDITOR_ORIENT_FLOW, 0, 0.3f, 520, 500, 520, 500, -kPi / 2},
      {"flow one step on", EDITOR_ORIENT_FLOW, 1, 0.3f, 500, 530, 500, 502, kPi},
      // The pointer 6, 8 from the back point: 0.6, 0.8 is the unit way there.
      {"flow2 step: 1 from the back point towards the pointer", EDITOR_ORIENT_FLOW2, 1, 0, b_x + 6,
       b_z + 8, b_x + 0.6f, b_z + 0.8f, std::atan2(-6.0f, -8.0f)},
      {"flow2 at the pointer: 1 from it towards the back point", EDITOR_ORIENT_FLOW2, 0, 0, b_x + 6,
       b_z + 8, b_x + 5.4f, b_z + 7.2f, std::atan2(-6.0f, -8.0f)},
      {"uphill points down the slope", EDITOR_ORIENT_UPHILL, 0, 0.3f, 600, 600, 600, 600, -kPi / 2},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    // Setting the count to 0 leaves the old indices in the grid cells; without the rebuild they
    // would name the decals added next.
    terrain_decal_grid_rebuild(t);
    // The aspect of 0.5 differs from the helper's default, so a copy that lost it would show.
    add(500, 500, 1, c.start_angle, 2, 0.5f);
    g_editor.selected_decal = 0;
    t->change_flags = 0;
    editor_decal_orientation.selected = c.orientation;
    editor_decal_place(c.mode, c.mouse_x, c.mouse_z);
    ASSERT_EQ(count(), 2) << c.name;
    EXPECT_EQ(g_editor.selected_decal, 1) << c.name << ": over the current decal, and selected";
    const Decal &n = decal(1);
    EXPECT_NEAR(n.x, c.want_x, 1e-4) << c.name;
    EXPECT_NEAR(n.z, c.want_z, 1e-4) << c.name;
    expect_angle(n, c.want_angle, c.name);
    EXPECT_EQ(n.texture, decal(0).texture) << c.name;
    EXPECT_FLOAT_EQ(n.size, 2) << c.name;
    EXPECT_FLOAT_EQ(n.aspect, 0.5f) << c.name;
    EXPECT_EQ(t->change_flags, 3) << c.name;
    expect_grid_consistent(c.name);
  }
}

TEST_F(EditorDecals, RandomAnglesStayInRangeAndFlatGroundUphillIsRandom)
{
  add(500, 500);
  g_editor.selected_decal = 0;
  for (int orientation : {EDITOR_ORIENT_RANDOM, EDITOR_ORIENT_UPHILL}) {
    editor_decal_orientation.selected = orientation;
    std::vector<float> angles;
    for (int k = 0; k < 8; k++) {
      // Each placement selects its copy, so the selected decal is the newest one and the next copy
      // is made from it. Flat ground has no downhill direction, which is why the uphill setting is
      // held to the same checks as the random one.
      editor_decal_place(0, 500, 500);
      const Decal &n = decal(g_editor.selected_decal);
      EXPECT_GE(n.angle, -kPi) << orientation;
      EXPECT_LE(n.angle, kPi) << orientation;
      expect_angle(n, n.angle, "random");
      angles.push_back(n.angle);
    }
    // The values themselves cannot be predicted, so only their spread is tested; sorting brings
    // the smallest and the largest to the ends.
    std::sort(angles.begin(), angles.end());
    EXPECT_GT(angles.back() - angles.front(), 0.5f) << orientation << ": the angles vary";
  }
}

TEST_F(EditorDecals, StepModeWithThePointerOnTheCentrePlacesNothing)
{
  add(500, 500);
  g_editor.selected_decal = 0;
  // The way from the centre to the pointer has length 0 and so no direction. Dividing by that
  // length would give coordinates that are not numbers.
  editor_decal_place(1, 500, 500);
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(std::isfinite(decal(0).x));
}

TEST_F(EditorDecals, PlacementWithAGroupCopiesTheWholeArrangement)
{
  struct Case {
    const char *name;
    int orientation, level;
  };
  const Case cases[] = {
      {"copy, over current", EDITOR_ORIENT_COPY, EDITOR_LEVEL_OVER_CURRENT},
      {"flow turns it, under current", EDITOR_ORIENT_FLOW, EDITOR_LEVEL_UNDER_CURRENT},
      {"flow, top", EDITOR_ORIENT_FLOW, EDITOR_LEVEL_TOP},
      {"copy, bottom", EDITOR_ORIENT_COPY, EDITOR_LEVEL_BOTTOM},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    add(900, 900, 2);            // 0: another image before
    add(300, 315, 1, 0.5f);      // 1: member
    add(300, 300, 1, 0.25f);     // 2: anchor
    add(310, 300, 3, -1.0f);     // 3: member of another image
    add(900, 100, 1);            // 4: outside the group
    // Kept by value, as the placement shifts the decals within the table and may move its block.
    const std::vector<Decal> originals(static_cast<Decal *>(t->decals.items),
                                       static_cast<Decal *>(t->decals.items) + count());
    g_editor.selected_decal = 2;
    // Deliberately not in table order: the copies must come out in the group's order, so
    // members[0] is the copy of 3 and members[1] that of 1.
    set_group({3, 1});
    editor_decal_orientation.selected = c.orientation;
    editor_decal_level.selected = c.level;
    editor_decal_place(0, 600, 640);
    // Five originals, the anchor's copy and two members' copies.
    ASSERT_EQ(count(), 8) << c.name;
    // The originals are all there, unmoved and in their order.
    std::vector<int> kept;
    // Walks the new table in its order and notes which original each entry equals byte for byte.
    // The copies lie elsewhere and match none, so an untouched set of originals gives 0 to 4 in
    // sequence.
    for (int i = 0; i < count(); i++)
      for (size_t k = 0; k < originals.size(); k++)
        if (std::memcmp(&decal(i), &originals[k], sizeof(Decal)) == 0)
          kept.push_back((int)k);
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3, 4})) << c.name;
    // The new anchor is selected, the group names the copies.
    const Decal &a = decal(g_editor.selected_decal);
    EXPECT_NEAR(a.x, 600, 1e-4) << c.name;
    EXPECT_NEAR(a.z, 640, 1e-4) << c.name;
    const std::vector<int> members = group();
    ASSERT_EQ(members.size(), 2u) << c.name;
    // The offsets from the anchor turn by as much as the anchor's copy has turned. With Copy that
    // is 0, and the members land at (610, 640) and (600, 655).
    const float turn = a.angle - originals[2].angle;
    for (size_t k = 0; k < 2; k++) {
      const Decal &copy = decal(members[k]);
      const Decal &from = originals[k == 0 ? 3 : 1];
      EXPECT_EQ(copy.texture, from.texture) << c.name << " member " << k;
      const float dx = from.x - 300, dz = from.z - 300;
      EXPECT_NEAR(copy.x - a.x, std::cos(turn) * dx + std::sin(turn) * dz, 1e-3) << c.name << " member " << k;
      EXPECT_NEAR(copy.z - a.z, std::cos(turn) * dz - std::sin(turn) * dx, 1e-3) << c.name << " member " << k;
      // The remainder by 2 pi drops whole turns, as a wrapped heading may differ from the plain
      // sum by one.
      EXPECT_NEAR(std::remainder(copy.angle - a.angle - (from.angle - originals[2].angle), 2 * kPi), 0, 1e-4)
          << c.name << " member " << k << ": heading kept relative to the anchor";
      EXPECT_FLOAT_EQ(copy.size, from.size) << c.name;
    }
    if (c.level == EDITOR_LEVEL_OVER_CURRENT) {
      // Each copy just over its own image's run, the new anchor counting as
      // one of image 1: 0, 1, 2, 2', 1', 3, 3', 4.
      EXPECT_EQ(g_editor.selected_decal, 3) << c.name;
      // The anchor's copy goes in at 3, which moves original 3 to 4. Its own copy follows at 5,
      // and the copy of 1 then goes in at 4, after the run 1, 2, 2', and pushes it to 6. An index
      // noted before a later insert has to move along with it.
      EXPECT_EQ(members, (std::vector<int>{6, 4})) << c.name;
    }
    expect_grid_consistent(c.name);
  }
}

TEST_F(EditorDecals, FullTableInsertsNothingAndKeepsTheBookkeeping)
{
  struct Case {
    const char *name;
    int decals;              // table capacity is 16
    int want_count;
    std::vector<int> want_group;
    int member_at;           // where the untouched member ends up
  };
  const Case cases[] = {
      {"no room for the new decal", 16, 16, {1}, 1},
      {"no room for the member's copy: it leaves the group", 15, 16, {}, 2},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    // The counts of 15 and 16 test the limit only with this capacity, so a different one stops the
    // test here.
    ASSERT_EQ(t->decals.capacity, 16);
    for (int i = 0; i < c.decals; i++)
      add(64.0f + 60.0f * (float)i, 64.0f + 60.0f * (float)(i % 4), 1 + i % 2);
    g_editor.selected_decal = 0;
    set_group({1});
    const Decal member = decal(1);
    t->change_flags = 0;
    // Allocation fails during the placement alone, so a full table cannot grow.
    mem_fail_for_test(0, 1);
    editor_decal_place(0, 500, 900);
    mem_fail_for_test(0, 0);
    EXPECT_EQ(count(), c.want_count) << c.name;
    EXPECT_EQ(group(), c.want_group) << c.name;
    // With 15 decals the new one still fits: it goes in at 1, just over decal 0, fills the table
    // and pushes the member from 1 to 2. The member's copy then finds no room, and the group must
    // not go on naming the original as if it were the copy.
    EXPECT_EQ(std::memcmp(&decal(c.member_at), &member, sizeof(Decal)), 0) << c.name << ": the member stays put";
    // Nothing was inserted: the selection stays and the flags, cleared before the call, show no
    // edit.
    if (c.want_count == c.decals) {
      EXPECT_EQ(g_editor.selected_decal, 0) << c.name;
      EXPECT_EQ(t->change_flags, 0) << c.name;
    } else {
      EXPECT_EQ(g_editor.selected_decal, 1) << c.name;
      EXPECT_NEAR(decal(1).x, 500, 1e-4) << c.name;
    }
    expect_grid_consistent(c.name);
  }
}

TEST_F(EditorDecals, GroupTransformScalesAndTurnsOffsetsNotSizes)
{
  struct Case {
    const char *name;
    float old_x, old_angle, new_x, new_angle, scale;
    float member_z, member_angle;
    float want_x, want_z, want_angle;
  };
  const Case cases[] = {
      {"spread 16/15: 15 units out becomes 16", 300, 0, 300, 0, 16.0f / 15.0f, 315, 1, 300, 316, 1},
      {"drawn in 15/16: 16 units out becomes 15", 300, 0, 300, 0, 15.0f / 16.0f, 316, 1, 300, 315, 1},
      {"carried along", 300, 0, 350, 0, 1, 315, 1, 350, 315, 1},
      {"a quarter turn swings the offset", 300, 0, 300, kPi / 2, 1, 315, 1, 315, 300, 1 + kPi / 2},
      {"the heading wraps into -pi..pi", 300, 0, 300, 0.5f, 1, 315, 3, 300 + 15 * std::sin(0.5f),
       300 + 15 * std::cos(0.5f), 3.5f - 2 * kPi},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    add(c.old_x, 300, 1, c.old_angle);
    add(300, c.member_z, 1, c.member_angle, 3, 0.5f);
    set_group({1});
    // The anchor is handed over as it was and as it becomes. A member's offset from the old place
    // is turned by the change of heading, multiplied by the scale and set down from the new place:
    // (0, 15) after a quarter turn is (15, 0), and at 16/15 it is (0, 16).
    Decal from = decal(0), to = decal(0);
    to.x = c.new_x;
    // The sine and cosine in this copy stay those of the old heading, so the wanted turns come out
    // only when the transform goes by the two angles.
    to.angle = c.new_angle;
    t->change_flags = 0;
    editor_decal_group_transform(&from, &to, c.scale);
    const Decal &m = decal(1);
    EXPECT_NEAR(m.x, c.want_x, 1e-3) << c.name;
    EXPECT_NEAR(m.z, c.want_z, 1e-3) << c.name;
    expect_angle(m, c.want_angle, c.name);
    EXPECT_FLOAT_EQ(m.size, 3) << c.name;
    EXPECT_FLOAT_EQ(m.aspect, 0.5f) << c.name;
    EXPECT_EQ(t->change_flags, 3) << c.name;
    expect_grid_consistent(c.name);
  }
}

TEST_F(EditorDecals, DragMovesOrTurnsTheSelectedDecalAndItsGroup)
{
  // Kind 1 moves the decal to the pointer, kind 2 turns it to point away from the pointer. With
  // the pointer at (490, 500) the heading becomes +x, pi/2, and the member's offset (0, 15) swings
  // to (15, 0). A pointer at (500, 490) asks for heading 0, which the decal already has, so no
  // edit is recorded.
  struct Case {
    const char *name;
    int kind;
    float mouse_x, mouse_z;
    bool changes;
    float want_x, want_z, want_angle;
    float member_x, member_z, member_angle;
  };
  const Case cases[] = {
      {"moved", 1, 510, 500, true, 510, 500, 0, 510, 515, 0},
      {"moved by under 0.001: nothing", 1, 500.0005f, 499.9995f, false, 500, 500, 0, 500, 515, 0},
      {"0.002 in z alone is a move", 1, 500, 500.002f, true, 500, 500.002f, 0, 500, 515.002f, 0},
      // The pointer to the left: the decal's direction points away from it.
      {"turned", 2, 490, 500, true, 500, 500, kPi / 2, 515, 500, kPi / 2},
      {"turned by under 0.001: nothing", 2, 500, 490, false, 500, 500, 0, 500, 515, 0},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    add(500, 500);
    add(500, 515);
    g_editor.selected_decal = 0;
    set_group({1});
    g_editor.drag_kind = c.kind;
    t->change_flags = 0;
    editor_decal_drag(c.mouse_x, c.mouse_z);
    EXPECT_EQ(count(), 2) << c.name;
    EXPECT_NEAR(decal(0).x, c.want_x, 1e-4) << c.name;
    EXPECT_NEAR(decal(0).z, c.want_z, 1e-4) << c.name;
    expect_angle(decal(0), c.want_angle, c.name);
    EXPECT_NEAR(decal(1).x, c.member_x, 1e-3) << c.name;
    EXPECT_NEAR(decal(1).z, c.member_z, 1e-3) << c.name;
    expect_angle(decal(1), c.member_angle, c.name);
    EXPECT_EQ(t->change_flags, c.changes ? 3 : 0) << c.name;
    expect_grid_consistent(c.name);
  }
  // Without a valid selection or a decal table nothing happens.
  g_editor.drag_kind = 1;
  // Two decals are in the table, so 2 is the first index past its end.
  g_editor.selected_decal = 2;
  editor_decal_drag(600, 600);
  EXPECT_NEAR(decal(0).x, 500, 1e-4);
  // Only the items pointer is cleared while the count stays at 2, so the function has to look at
  // the pointer itself. The saved record goes back before decal(0) is read again.
  GrowArray table = t->decals;
  t->decals.items = nullptr;
  g_editor.selected_decal = 0;
  editor_decal_drag(600, 600);
  t->decals = table;
  EXPECT_NEAR(decal(0).x, 500, 1e-4);
}

TEST_F(EditorDecals, HeldButtonPicksDragsAndLaysAFlow2Trail)
{
  g_editor.mode = EDITOR_DECALS;
  add(512, 512, 1, 0, 2);
  g_editor.selected_decal = 0;

  // A press on the decal and a drag: it follows the pointer.
  point_at(512, 512);
  press();
  EXPECT_EQ(g_editor.drag_kind, 1);
  // 16 and 8 ft are 10 and 5 whole pixels at 1.6 ft a pixel, so the decal can be expected at
  // exactly 528, 520.
  point_at(512 + 16, 512 + 8);
  ticks(2);
  release();
  EXPECT_EQ(count(), 1);
  EXPECT_NEAR(decal(0).x, 528, 1e-3);
  EXPECT_NEAR(decal(0).z, 520, 1e-3);

  // Flow2 with spacing 1 and size 2: a press on empty ground lays the first
  // decal, moving on lays each next one 1 unit from the pointer towards the
  // previous decal's back point.
  editor_decal_orientation.selected = EDITOR_ORIENT_FLOW2;
  point_at(600, 520);
  press();
  // The press hit neither a centre nor a handle, so no drag began; holding the button now lays the
  // trail.
  EXPECT_EQ(g_editor.drag_kind, 0);
  ASSERT_EQ(count(), 2);
  int laid = 0;
  for (int step = 1; step <= 20; step++) {
    const int before = count();
    // Copied before the tick, which may grow the table and select a new decal.
    const Decal previous = decal(g_editor.selected_decal);
    g_mouse_x += 1;   // 1.6 ft a tick, along +x with a slight turn
    g_mouse_y += step % 3 == 0;
    float mx, mz;
    pointer(&mx, &mz);
    // Due once the pointer is more than spacing x size (2) from the previous
    // decal's centre and from its back point.
    const float bx = previous.x - previous.sin_angle, bz = previous.z - previous.cos_angle;
    // The smaller of the two distances exceeds 2 just when both do.
    const float reach = std::fmin(std::hypot(mx - previous.x, mz - previous.z), std::hypot(mx - bx, mz - bz));
    editor_tick();
    // Tested both ways: a decal must come when it is due and must not come earlier.
    EXPECT_EQ(count() > before, reach > 2) << "step " << step << " reach " << reach;
    if (count() == before)
      continue;
    laid++;
    const Decal &n = decal(g_editor.selected_decal);
    const float along = std::hypot(bx - mx, bz - mz);
    // The copy lies 1 from the pointer and heads for the previous back point, so its own back
    // point falls on the pointer. The next distance is therefore measured from where the pointer
    // was when this decal was laid.
    EXPECT_NEAR(std::hypot(n.x - mx, n.z - mz), 1, 1e-3) << "step " << step;
    EXPECT_NEAR(n.x, mx + (bx - mx) / along, 1e-3) << "step " << step << ": towards the back point";
    EXPECT_NEAR(n.z, mz + (bz - mz) / along, 1e-3) << "step " << step;
  }
  release();
  EXPECT_EQ(laid, count() - 2);
  // One tick straight along x covers 1.6 ft, short of 2, but two cover 3.2 ft. At least every
  // second of the 20 ticks is therefore due, about 10 decals, and 8 leave some slack.
  EXPECT_GE(laid, 8) << "a decal about every second tick";
  expect_grid_consistent("trail");
}

TEST_F(EditorDecals, PressPicksCentresBeforeHandlesAndPlacesOnEmptyGround)
{
  struct Case {
    const char *name;
    float x, z;
    int hide;
    int selected_before;
    int want_selected, want_kind, want_count;
    bool group_kept;
  };
  // 0 at (500, 500) of image 1, its handle at (500, 459.04); 1 at (520, 500)
  // of image 2; 2 of image 1 centred on 1's handle (520, 459.04).
  const float handle = 500 - 40.96f;
  const Case cases[] = {
      {"centre: move", 502, 501, 0, 0, 0, 1, 3, true},
      {"another decal's centre: group emptied", 520, 500, 0, 0, 1, 1, 3, false},
      {"heading handle: turn", 500, handle + 3, 0, 1, 0, 2, 3, false},
      {"a centre on a handle wins", 520, handle, 0, 0, 2, 1, 3, false},
      // Placing copies the selected decal and its one-member group.
      {"hide different skips other images", 520, 500, 1, 0, 1, 0, 5, false},
      {"empty ground: a copy placed there", 700, 700, 0, 1, 3, 0, 5, false},
  };
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    add(500, 500, 1);
    add(520, 500, 2);
    add(520, handle, 1);
    g_editor.selected_decal = c.selected_before;
    // The member is a decal other than the selected one, whichever that is.
    set_group({c.selected_before == 0 ? 2 : 0});
    const std::vector<int> members = group();
    editor_hide_different.selected = c.hide;
    // A value that none of the picks sets, so a drag kind left alone can be told from one set to
    // 0, 1 or 2.
    g_editor.drag_kind = 5;
    editor_pick_decal(c.x, c.z);
    EXPECT_EQ(count(), c.want_count) << c.name;
    // For the press on empty ground the copy of decal 1 goes in at 2; the copy of its member 0
    // then goes in at 1, over image 1's run, and pushes the selected decal to 3.
    EXPECT_EQ(g_editor.selected_decal, c.want_selected) << c.name;
    EXPECT_EQ(g_editor.drag_kind, c.want_kind) << c.name;
    if (c.group_kept) {
      EXPECT_EQ(group(), members) << c.name;
    } else if (c.want_count == 3) {
      EXPECT_TRUE(group().empty()) << c.name;
    }
    if (c.want_count == 5) {
      const Decal &n = decal(g_editor.selected_decal);
      EXPECT_NEAR(n.x, c.x, 1e-4) << c.name;
      EXPECT_NEAR(n.z, c.z, 1e-4) << c.name;
      EXPECT_EQ(group().size(), 1u) << c.name << ": the group is copied with it";
    }
    expect_grid_consistent(c.name);
  }
  // Without a decal table a press does nothing.
  const int decals = count();
  GrowArray table = t->decals;
  t->decals.items = nullptr;
  g_editor.selected_decal = 0;
  g_editor.drag_kind = 5;
  editor_pick_decal(700, 700);
  t->decals = table;
  EXPECT_EQ(g_editor.drag_kind, 5);
  EXPECT_EQ(count(), decals);
}

TEST_F(EditorDecals, GroupingTogglesOrAddsWhatLiesWithinTheRadius)
{
  // 0 selected at (500, 500); 1 at 3 ft; 2 at 20 ft; 3 with its handle
  // (40.96 ft behind) at the pointer; 4 of image 2 at 3 ft; 5 far away.
  struct Step {
    const char *name;
    // With 1, decals in reach that are already in the group leave it and the others join; with 0
    // they only join.
    int toggle;
    float radius;
    int hide;
    std::vector<int> want;
  };
  const Step steps[] = {
      {"m: the pick radius at least", 1, 0, 0, {1, 3, 4}},
      {"m again takes them out", 1, 1, 0, {}},
      {"M with a radius of 25", 0, 25, 0, {1, 2, 3, 4}},
      {"M again adds nothing twice", 0, 25, 0, {1, 2, 3, 4}},
      {"m over the near ones, other images hidden", 1, 0, 1, {2, 4}},
  };
  add(500, 500, 1);
  add(503, 500, 1);
  add(500, 520, 1);
  add(500, 500 + 40.96f, 1);
  add(497, 500, 2);
  add(900, 900, 1);
  g_editor.selected_decal = 0;
  // The steps build on one another: each starts with the group the last one left. In the final
  // step decal 4 is of a hidden image and stays, 1 and 3 are toggled out, and 2 lies 20 ft off,
  // beyond the pick radius of 5.12.
  for (const Step &s : steps) {
    editor_hide_different.selected = s.hide;
    // The selected decal lies right at this point and yet must not join its own group.
    editor_group_decals(500, 500, s.toggle, s.radius);
    EXPECT_EQ(group(), s.want) << s.name;
  }
}

TEST_F(EditorDecals, DeletingKeepsSelectionAndGroupOnTheSameDecals)
{
  struct Case {
    const char *name;
    int hide;
    float radius, zoom, pointer_x;
    int selected;
    std::vector<float> want_x;   // the x of the decals left, in order
    float selected_x;
    std::vector<float> group_x;
  };
  // At x = 100 + 2k for k = 0..9 along z = 500, images 1 1 2 1 2 1 2 1 2 1;
  // the group is decals 1, 6 and 9 (x 102, 112, 118). A radius of 5 around
  // x 110 covers 106 .. 114: three of image 1, two of image 2.
  const Case cases[] = {
      {"X over five, two of another image hidden: three go", 1, 5, 0, 110, 1,
       {100, 102, 104, 108, 112, 116, 118}, 102, {102, 112, 118}},
      {"X with every image shown: all five go", 0, 5, 0, 110, 1, {100, 102, 104, 116, 118}, 102,
       {102, 118}},
      {"x: the pick radius (0.5 at Zoom 4)", 0, 0, 4, 110, 1,
       {100, 102, 104, 106, 108, 112, 114, 116, 118}, 102, {102, 112, 118}},
      {"the selected decal goes: the last of its image is selected", 1, 5, 0, 110, 5,
       {100, 102, 104, 108, 112, 116, 118}, 118, {}},
      {"the selected image 2 goes: the last of image 2 is selected", 0, 3, 0, 110, 4,
       {100, 102, 104, 106, 114, 116, 118}, 116, {}},
      {"nothing in reach", 0, 0.5f, 0, 111, 1, {100, 102, 104, 106, 108, 110, 112, 114, 116, 118}, 102,
       {102, 112, 118}},
  };
  const int kinds[] = {1, 1, 2, 1, 2, 1, 2, 1, 2, 1};
  for (const Case &c : cases) {
    t->decals.count = 0;
    terrain_decal_grid_rebuild(t);
    for (int k = 0; k < 10; k++)
      add(100.0f + 2.0f * (float)k, 500, kinds[k]);
    g_editor.selected_decal = c.selected;
    set_group({1, 6, 9});
    editor_hide_different.selected = c.hide;
    editor_zoom.value = c.zoom;
    t->change_flags = 0;
    // A radius of 0 stands for the pick radius, while a larger one is used as given: 0.5 around x
    // 111 reaches neither 110 nor 112, though both lie within the 5.12 ft pick radius at Zoom 0.
    editor_delete_decals(c.pointer_x, 500, c.radius);
    editor_zoom.value = 0;
    // The x of a decal tells which one it is after the indices have closed up. When 3, 5 and 7 go,
    // the group 1, 6, 9 must become 1, 4, 6 to give 102, 112, 118 again; an index left as it was
    // would name another decal.
    std::vector<float> xs, group_xs;
    for (int i = 0; i < count(); i++)
      xs.push_back(decal(i).x);
    for (int g : group())
      group_xs.push_back(decal(g).x);
    EXPECT_EQ(xs, c.want_x) << c.name;
    EXPECT_EQ(group_xs, c.group_x) << c.name;
    // Stops the test before -1 is used as an index in the next line.
    ASSERT_GE(g_editor.selected_decal, 0) << c.name;
    EXPECT_FLOAT_EQ(decal(g_editor.selected_decal).x, c.selected_x) << c.name;
    // The case with nothing in reach expects 3 as well, so the flags do not tell whether a decal
    // really went.
    EXPECT_EQ(t->change_flags, 3) << c.name;
    expect_grid_consistent(c.name);
  }
  // The last of an image deleted: nothing is selected.
  t->decals.count = 0;
  terrain_decal_grid_rebuild(t);
  add(500, 500, 3);
  add(600, 500, 1);
  g_editor.selected_decal = 0;
  set_group({1});
  // No decal of image 3 is left to take over the selection. The group is emptied with it, although
  // its member still exists, now at index 0.
  editor_delete_decals(500, 500, 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(g_editor.selected_decal, -1);
  EXPECT_TRUE(group().empty());
  expect_grid_consistent("last of an image");
}

TEST_F(EditorDecals, BadgesCoverDecalsWithin100FeetColouredBySelection)
{
  // Decals around (500, 500), some across grid cells (128 ft each).
  add(500, 500, 1);       // 0 selected
  add(590, 500, 1);       // 1 group member, another cell
  add(500, 401, 2);       // 2 other image, 99 ft away
  add(500, 399, 1);       // 3 101 ft away
  // 71 ft along each axis is 100.4 ft away, while the 69 ft of the next one make 97.6: the reach
  // is a circle, not a square.
  add(571, 571, 1);       // 4 just beyond 100 on the diagonal
  add(569, 569, 2);       // 5 just within
  add(1000, 1000, 1);     // 6 far away
  g_editor.selected_decal = 0;
  set_group({1});
  struct Case {
    const char *name;
    int hide;
    std::vector<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {"every image", 0,
       {{0, EDITOR_BADGE_SELECTED}, {1, EDITOR_BADGE_GROUP}, {2, EDITOR_BADGE_OTHER}, {5, EDITOR_BADGE_OTHER}}},
      {"hide different", 1, {{0, EDITOR_BADGE_SELECTED}, {1, EDITOR_BADGE_GROUP}}},
  };
  for (const Case &c : cases) {
    editor_hide_different.selected = c.hide;
    // Compared in order, so the badges must come by rising decal index and once each, even though
    // a decal overlapping several cells stands in the list of each.
    std::vector<std::pair<int, int>> got;
    for (const EditorDecalBadge &b : editor_decal_badges(500, 500))
      got.emplace_back(b.decal, b.style);
    EXPECT_EQ(got, c.want) << c.name;
  }
  void *table = t->decals.items;
  t->decals.items = nullptr;   // no decal table: no badges
  EXPECT_TRUE(editor_decal_badges(500, 500).empty());
  t->decals.items = table;
}

}  // namespace
