// The one-shot gradient operations: grabbing ends and picking gradients,
// picking and inserting profile points, copying, Set From Terrain and
// Snap to Gradient, on the small hand-built terrain (8 ft cells).
#include "editor/editor_tick_fixture.h"

#include "core/mem.h"
#include "core/shape.h"
#include "terrain/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The equality is exact, with no tolerance, so whole profiles can be compared where the expected
// numbers are exact in a float; the other tests compare field by field.
struct P {
  float distance, height;
  int type;
  bool operator==(const P &o) const
  {
    return distance == o.distance && height == o.height && type == o.type;
  }
};

// Writes a profile for failure messages, each point ending in L for a Line or C for a Curve.
std::string text(const std::vector<P> &points)
{
  std::string s;
  for (const P &p : points)
    s += "(" + std::to_string(p.distance) + ", " + std::to_string(p.height) + (p.type ? " C) " : " L) ");
  return s;
}

struct GradientOps : EditorGround {
  void TearDown() override
  {
    // Allocation failures, the panel's type list and the objects are global state that outlives a
    // test. Failing is switched off first, so that nothing after it runs short of memory.
    mem_fail_for_test(0, 0);
    editor_segment_type.selected = GRADIENT_LINE;
    track_free_objects();
    EditorGround::TearDown();
  }
  // A new selected gradient from (sx, sz) to (ex, ez) holding the points.
  static Gradient *make_gradient(float sx, float sz, float ex, float ez, std::vector<P> points)
  {
    editor_gradient_new();
    // The pointer leads into the gradient table and is good until an append moves that table, so
    // tests that add more gradients fetch it again.
    Gradient *g = editor_gradient_at(g_editor.selected_gradient);
    EXPECT_NE(g, nullptr);
    g->start_x = sx, g->start_z = sz, g->end_x = ex, g->end_z = ez;
    g->points.count = g->segment_types.count = 0;
    // An append returns 1 when the point went in, so a failed setup shows here and not as a wrong
    // profile later.
    for (const P &p : points) EXPECT_EQ(editor_gradient_append_point(g, p.distance, p.height, p.type), 1);
    return g;
  }
  static std::vector<P> profile(const Gradient *g)
  {
    std::vector<P> out;
    // A change that reached only one of the two parallel arrays shows up here, even if the points
    // themselves look right.
    EXPECT_EQ(g->points.count, g->segment_types.count);
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    const unsigned char *t = (const unsigned char *)g->segment_types.items;
    for (int i = 0; i < g->points.count; i++) out.push_back({p[i].distance, p[i].height, t[i]});
    return out;
  }
  void clear_gradients()
  {
    // Each gradient is freed while the count still covers it, since editor_gradient_at finds none
    // beyond the count. The table's storage stays and is used again by the next make_gradient.
    for (int i = 0; i < g_editor.gradients.count; i++) editor_gradient_free(editor_gradient_at(i));
    g_editor.gradients.count = 0;
    g_editor.selected_gradient = g_editor.selected_point = -1;
  }
};

// The fixture's view spans 1024 ft at Zoom 0: the pick radius is 5.12 ft.

TEST_F(GradientOps, PlacementPressGrabsAnEndOrPicksTheLastGradientThere)
{
  // That is 3.2 pixels at the fixture's 1.6 ft a pixel, or 1/200 of the visible span.
  EXPECT_FLOAT_EQ(editor_pick_radius(), 5.12f);
  // With no gradient at all a press changes nothing.
  g_editor.drag_kind = 0;
  editor_gradient_placement_press(512, 512);
  editor_pick_gradient(512, 512);
  EXPECT_EQ(g_editor.selected_gradient, -1);
  EXPECT_EQ(g_editor.drag_kind, 0);

  struct Case {
    const char *name;
    int selected;
    float x, z;
    int want_selected, want_drag, want_point;
  };
  // 0: (100, 100)-(150, 100); 1: (150, 100)-(200, 100), its start on 0's end;
  // 2: (300, 300)-(350, 300).
  const Case cases[] = {
      {"on the selected start", 2, 300, 300, 2, 1, 4},
      {"near the selected end", 2, 354, 303, 2, 2, 4},
      {"just beyond the radius", 2, 355.2f, 300, 2, 0, 4},
      {"two ends on one spot: the later gradient", 2, 150, 101, 1, 0, -1},
      {"the same spot again grabs its start", 1, 150, 101, 1, 1, 4},
      {"another gradient's start", 1, 100, 96, 0, 0, -1},
      {"empty ground keeps the selection", 0, 250, 250, 0, 0, 4},
      {"an invalid selection does nothing", 7, 150, 100, 7, 5, 4},
  };
  make_gradient(100, 100, 150, 100, {{0, 0, 0}, {50, 0, 0}});
  make_gradient(150, 100, 200, 100, {{0, 0, 0}, {50, 0, 0}});
  make_gradient(300, 300, 350, 300, {{0, 0, 0}, {50, 0, 0}});
  for (const Case &c : cases) {
    g_editor.selected_gradient = c.selected;
    // Point 4 and drag 5 are marks no press would write: where they survive, the press left the
    // field alone. With the invalid selection even the drag stays 5, so that press returns before
    // its first write.
    g_editor.selected_point = 4;
    g_editor.drag_kind = 5;
    editor_gradient_placement_press(c.x, c.z);
    EXPECT_EQ(g_editor.selected_gradient, c.want_selected) << c.name;
    EXPECT_EQ(g_editor.drag_kind, c.want_drag) << c.name;
    EXPECT_EQ(g_editor.selected_point, c.want_point) << c.name;
  }
}

TEST_F(GradientOps, EditPressPicksAPointOrInsertsOneBetweenItsNeighbours)
{
  // Start (100, 200); the graph points at (100, 200), (120, 195), (140, 200).
  const std::vector<P> base = {{0, 0, 0}, {20, 5, 1}, {40, 0, 0}};
  // A press within the pick radius takes the point and shows its type in the list. Elsewhere it
  // inserts: (110, 190) means distance 10, height 10, which falls between points 0 and 1. The new
  // point takes its left neighbour's type, so the segment it splits keeps its kind. At distance 20
  // there already is a point, and outside 0 to 40 a new one would move the profile's ends, so
  // nothing is inserted; the drag then ends, but the selected point and the list stay.
  struct Case {
    const char *name;
    float x, z;
    int want_point, want_drag, want_list;
    std::vector<P> want;
  };
  // Before each press: selected_point 9, drag_kind 5, the list on Curve.
  const Case cases[] = {
      {"on the middle point", 121, 196, 1, 1, 1, base},
      {"on the first point", 98, 203, 0, 1, 0, base},
      {"between the first two: a Line like its left neighbour", 110, 190, 1, 1, 0,
       {{0, 0, 0}, {10, 10, 0}, {20, 5, 1}, {40, 0, 0}}},
      {"between the last two: a Curve", 130, 198, 2, 1, 1,
       {{0, 0, 0}, {20, 5, 1}, {30, 2, 1}, {40, 0, 0}}},
      {"on a point's distance, away from it", 120, 150, 9, 0, 1, base},
      {"beyond the last point", 160, 200, 9, 0, 1, base},
      {"before the first point", 90, 190, 9, 0, 1, base},
  };
  for (const Case &c : cases) {
    clear_gradients();
    const Gradient *g = make_gradient(100, 200, 140, 200, base);
    g_editor.selected_point = 9;
    g_editor.drag_kind = 5;
    // The list starts on Curve so that the cases expecting Line show it being written.
    editor_segment_type.selected = GRADIENT_CURVE;
    editor_pick_gradient_point(c.x, c.z);
    EXPECT_EQ(g_editor.selected_point, c.want_point) << c.name;
    EXPECT_EQ(g_editor.drag_kind, c.want_drag) << c.name;
    EXPECT_EQ(editor_segment_type.selected, c.want_list) << c.name;
    EXPECT_EQ(profile(g), c.want) << c.name << ": " << text(profile(g));
  }
  // No gradient selected: nothing happens.
  g_editor.selected_gradient = -1;
  // The drag keeps its 5, so the press returns before it writes anything, unlike a press that
  // merely misses.
  g_editor.drag_kind = 5;
  editor_pick_gradient_point(110, 190);
  EXPECT_EQ(g_editor.drag_kind, 5);
}

TEST_F(GradientOps, InsertionThatCannotGrowLeavesTheProfileWhole)
{
  // Sixteen points fill the tables' first storage; the insertion must grow
  // both, and either one failing leaves the profile as it was.
  std::vector<P> full;
  // The sixteen points lie 10 ft apart, with types and heights that vary from point to point, so a
  // partly shifted array would not compare equal.
  for (int i = 0; i < 16; i++) full.push_back({10.0f * (float)i, (float)(i % 3), i % 2});
  // With 0 the first growth fails, with 1 the first succeeds and the second fails. The second case
  // is the harder one: one array already has its new room, yet neither may gain an entry.
  for (const int fail_after : {0, 1}) {
    clear_gradients();
    const Gradient *g = make_gradient(0, 300, 150, 300, full);
    g_editor.selected_point = 3;
    g_editor.drag_kind = 0;
    // The first number is how many allocations still succeed, the second how many fail after them.
    mem_fail_for_test(fail_after, 1);
    // Distance 15 and height 10: more than 5.12 ft from the points at 10 and 20, so the press has
    // to insert and cannot pick.
    editor_pick_gradient_point(15, 290);
    mem_fail_for_test(0, 0);
    EXPECT_EQ(profile(g), full) << "failing allocation " << fail_after;
    EXPECT_EQ(g_editor.selected_point, 3) << fail_after;
    EXPECT_EQ(g_editor.drag_kind, 0) << fail_after;
  }
  // With memory the same press inserts at index 2.
  editor_pick_gradient_point(15, 290);
  // The last round's gradient is still selected, so this also shows that a failed growth leaves a
  // profile that can be extended later. Distance 15 lies between index 1 at 10 and index 2 at 20,
  // which makes the new index 2.
  EXPECT_EQ(editor_gradient_at(g_editor.selected_gradient)->points.count, 17);
  EXPECT_EQ(g_editor.selected_point, 2);
}

TEST_F(GradientOps, LeftPressesPickAndTheHeldButtonDragsWhatTheyPicked)
{
  // The fixture's view: 1.6 ft a pixel, so these points are whole pixels.
  editor_granularity.value = 0;
  g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
  Gradient *g = make_gradient(512, 512, 560, 512, {{0, 0, 0}, {48, 0, 0}});
  point_at(560, 512);
  press();
  EXPECT_EQ(g_editor.drag_kind, 2) << "the end grabbed";
  point_at(560, 560);
  // The tick with the button held is what carries the end to the new pointer position, so it has
  // to run between the move and the release.
  editor_tick();
  release();
  EXPECT_FLOAT_EQ(g->end_z, 560);
  // A flat gradient's end moves freely, which leaves the old profile length of 48 behind; the new
  // one is the distance from (512, 512) to (560, 560).
  EXPECT_EQ(profile(g), (std::vector<P>{{0, 0, 0}, {std::hypot(48.0f, 48.0f), 0, 0}}))
      << "the release flattened it over its new length";

  g_editor.mode = EDITOR_GRADIENT_EDIT;
  // The second gradient gets its own pointer, and being the newest it is the one selected and
  // edited.
  g = make_gradient(512, 512, 560, 512, {{0, 0, 0}, {48, 0, 0}});
  point_at(536, 504);
  press();
  EXPECT_EQ(g_editor.selected_point, 1) << "inserted";
  point_at(544, 496);
  editor_tick();
  release();
  // The press at (536, 504) inserts distance 24, height 8; the drag to (544, 496) takes the same
  // point to 32 and 16. It is a Line like the point on its left.
  EXPECT_EQ(profile(g), (std::vector<P>{{0, 0, 0}, {32, 16, 0}, {48, 0, 0}}));
}

TEST_F(GradientOps, CopyLiesTenFeetToTheSideWithTheSameProfile)
{
  struct Case {
    const char *name;
    float sx, sz, ex, ez;
    float want_sx, want_sz, want_ex, want_ez;
  };
  // The side step is 10 ft along (dz, -dx) divided by the length. For the diagonal (30, 40) that
  // is (40, -30) / 50 * 10 = (8, -6), so the start goes to (108, 94). A gradient without length
  // has no side of its own and steps as if it ran along x.
  const Case cases[] = {
      {"along x", 0, 0, 50, 0, 0, -10, 50, -10},
      {"along z", 0, 0, 0, 30, 10, 0, 10, 30},
      {"diagonal", 100, 100, 130, 140, 108, 94, 138, 134},
      {"end on the start", 5, 5, 5, 5, 5, -5, 5, -5},
  };
  // The profile reaches 50 whatever the gradient's length, so a copy that rescaled it or flattened
  // it to its own length would differ.
  const std::vector<P> shape = {{0, 1, 0}, {12, 4, 1}, {30, 2, 1}, {50, -1, 0}};
  for (const Case &c : cases) {
    clear_gradients();
    make_gradient(c.sx, c.sz, c.ex, c.ez, shape);
    // Making the source raised the flags already; after this the 3 comes from the copy.
    t->change_flags = 0;
    editor_gradient_copy();
    ASSERT_EQ(g_editor.gradients.count, 2) << c.name;
    EXPECT_EQ(g_editor.selected_gradient, 1) << c.name;
    const Gradient *copy = editor_gradient_at(1);
    EXPECT_NEAR(copy->start_x, c.want_sx, 1e-4) << c.name;
    EXPECT_NEAR(copy->start_z, c.want_sz, 1e-4) << c.name;
    EXPECT_NEAR(copy->end_x, c.want_ex, 1e-4) << c.name;
    EXPECT_NEAR(copy->end_z, c.want_ez, 1e-4) << c.name;
    EXPECT_EQ(profile(copy), shape) << c.name;
    EXPECT_EQ(profile(editor_gradient_at(0)), shape) << c.name << ": the source is untouched";
    EXPECT_EQ(t->change_flags, 3) << c.name;
  }
  // Nothing selected: nothing added.
  g_editor.selected_gradient = -1;
  editor_gradient_copy();
  EXPECT_EQ(g_editor.gradients.count, 2);
}

TEST_F(GradientOps, CopyOfTheSixteenthGradientSurvivesTheTableMoving)
{
  // The table's first storage holds 16; the copy's append moves it.
  for (int i = 0; i < 16; i++) {
    // Each gradient's middle height is its index, so the 15 found in the copy proves which one was
    // read.
    const float x = 10.0f * (float)i;
    make_gradient(x, 0, x + 40, 0, {{0, 0, 0}, {20, (float)i, 1}, {40, 0, 0}});
  }
  g_editor.selected_gradient = 15;
  // Adding the copy moves the storage its source lies in. An address of the source taken before
  // the append would be stale afterwards, so the source has to be found again by its index.
  editor_gradient_copy();
  ASSERT_EQ(g_editor.gradients.count, 17);
  const Gradient *copy = editor_gradient_at(16);
  EXPECT_FLOAT_EQ(copy->start_x, 150);
  EXPECT_FLOAT_EQ(copy->start_z, -10);
  EXPECT_EQ(profile(copy), (std::vector<P>{{0, 0, 0}, {20, 15, 1}, {40, 0, 0}}));
}

TEST_F(GradientOps, CopyThatCannotHoldTheProfileIsAWholeFlatGradient)
{
  std::vector<P> many;
  // 21 points, from 0 to 100 in steps of 5, are more than the 16 of the first storage, so copying
  // them needs a growth that can fail.
  for (int i = 0; i <= 20; i++) many.push_back({5.0f * (float)i, 1, 1});
  make_gradient(0, 0, 100, 0, many);
  // The new gradient's two tables, then the copy's room for 21 points.
  mem_fail_for_test(2, 1);
  editor_gradient_copy();
  mem_fail_for_test(0, 0);
  ASSERT_EQ(g_editor.gradients.count, 2);
  // The copy still gets its place and a flat profile over its own length of 100, not the first 16
  // points of the source.
  EXPECT_EQ(profile(editor_gradient_at(1)), (std::vector<P>{{0, 0, 0}, {100, 0, 0}}));
  EXPECT_FLOAT_EQ(editor_gradient_at(1)->start_z, -10);
}

TEST_F(GradientOps, SetFromTerrainMergesStraightRunsAndPrunesCurvePoints)
{
  struct Case {
    const char *name;
    float (*ground)(int x, int z);   // height at grid point (8 ft cells)
    float sx, sz, ex, ez;
    std::vector<P> want;
  };
  // Heights are read at x / 8: the 2 ft a cell slope starts at 100 / 8 * 2 = 25 and ends at 300 /
  // 8 * 2 = 75. A straight run merges into a Line from 2 sqrt 2 cells on, 22.63 ft; the 16 ft one
  // is shorter and keeps Curves. On the sharp bump each sample lies 1/2 ft off the chord of its
  // neighbours, too far to be pruned. The last point is a Curve in each case, as no segment leaves
  // it.
  const Case cases[] = {
      {"flat, 8 cells: one Line", [](int, int) { return 3.0f; }, 200, 200, 264, 200,
       {{0, 3, 0}, {64, 3, 1}}},
      {"flat, exactly 2 sqrt 2 cells: still one Line", [](int, int) { return 3.0f; }, 200, 200,
       216, 216, {{0, 3, 0}, {22.627417f, 3, 1}}},
      {"flat, 2 cells: too short to merge, pruned to two Curves", [](int, int) { return 3.0f; },
       200, 200, 216, 200, {{0, 3, 1}, {16, 3, 1}}},
      {"one slope along the gradient", [](int x, int) { return 2.0f * (float)x; }, 100, 500, 300,
       500, {{0, 25, 0}, {200, 75, 1}}},
      {"flat, then a slope from 512 ft", [](int x, int) { return x > 64 ? 2.0f * (float)(x - 64) : 0.0f; },
       256, 300, 512 + 256, 300, {{0, 0, 0}, {256, 0, 0}, {512, 64, 1}}},
      {"a tent: up and down lines", [](int x, int) { return (float)std::max(0, 32 - 8 * std::abs(x - 64)); },
       448, 300, 576, 300, {{0, 0, 0}, {32, 0, 0}, {64, 32, 0}, {96, 0, 0}, {128, 0, 1}}},
      {"a sharp bump keeps every sample as a Curve",
       [](int x, int) { return 16.0f - 0.5f * (float)((x - 64) * (x - 64)); }, 480, 300, 544, 300,
       {{0, 8, 1}, {8, 11.5f, 1}, {16, 14, 1}, {24, 15.5f, 1}, {32, 16, 1}, {40, 15.5f, 1},
        {48, 14, 1}, {56, 11.5f, 1}, {64, 8, 1}}},
      {"no length: the one end point", [](int x, int) { return (float)x; }, 80, 80, 80, 80,
       {{0, 10, 1}}},
  };
  for (const Case &c : cases) {
    shape(c.ground);
    clear_gradients();
    // Starts from an unrelated profile of three points, so any old point that survives the
    // sampling shows up.
    Gradient *g = make_gradient(c.sx, c.sz, c.ex, c.ez, {{0, 0, 0}, {5, 9, 1}, {7, 0, 0}});
    g_editor.selected_point = 1;
    t->change_flags = 0;
    editor_gradient_from_terrain();
    const std::vector<P> got = profile(g);
    // The sizes have to agree before the loop indexes both lists.
    ASSERT_EQ(got.size(), c.want.size()) << c.name << ": " << text(got);
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NEAR(got[i].distance, c.want[i].distance, 1e-4) << c.name << " [" << i << "]";
      EXPECT_NEAR(got[i].height, c.want[i].height, 1e-4) << c.name << " [" << i << "]";
      EXPECT_EQ(got[i].type, c.want[i].type) << c.name << " [" << i << "]";
    }
    // The old points are replaced as a whole, so the index 1 selected before would name an
    // unrelated point.
    EXPECT_EQ(g_editor.selected_point, -1) << c.name;
    EXPECT_EQ(t->change_flags, 3) << c.name;
  }
}

TEST_F(GradientOps, SetFromTerrainOnAGentleBumpFollowsTheGround)
{
  // A wide parabola: each sample lies 1/16 ft off the chord of its
  // neighbours. The 1/8 pass takes every other sample; those left lie
  // exactly 1/4 off their wider chords, which the strict last pass keeps.
  auto ground = [](float gx) { return 16.0f - (gx - 64.0f) * (gx - 64.0f) / 16.0f; };
  shape([&](int x, int) { return ground((float)x); });
  Gradient *g = make_gradient(384, 300, 640, 300, {});
  editor_gradient_from_terrain();
  const std::vector<P> got = profile(g);
  std::vector<P> want;
  for (int k = 0; k <= 16; k++) want.push_back({16.0f * (float)k, ground(48.0f + 2.0f * (float)k), 1});
  EXPECT_EQ(got, want) << text(got);
  // Between inner points the averaged slopes give back a parabola as it is; only the first and
  // last segments stray, as an end point has the slope of its single segment. Steps of 4 ft check
  // between the kept points as well.
  for (float d = 0; d <= 256; d += 4)
    EXPECT_NEAR(editor_gradient_profile(d), ground(48 + d / 8), 1.0f / 16) << "near the ground at " << d;
}

TEST_F(GradientOps, SetFromTerrainThatCannotGrowOrWithoutSelectionChangesNothing)
{
  const std::vector<P> before = {{0, 0, 0}, {5, 9, 1}, {7, 0, 0}};
  Gradient *g = make_gradient(100, 100, 300, 100, before);
  // The very first allocation fails. The old profile can survive this only if the room is secured
  // before its points are dropped.
  mem_fail_for_test(0, 1);
  editor_gradient_from_terrain();
  mem_fail_for_test(0, 0);
  EXPECT_EQ(profile(g), before);
  // A gradient far longer than any terrain is refused the same way.
  g->end_x = 3e37f;
  editor_gradient_from_terrain();
  EXPECT_EQ(profile(g), before);
  // With a usable length again, the missing selection is the only thing left that can stop the
  // last call.
  g->end_x = 300;
  g_editor.selected_gradient = -1;
  editor_gradient_from_terrain();
  EXPECT_EQ(profile(g), before);
}

TEST_F(GradientOps, SnapToGradientMovesAStatueOntoTheLineOrTheNearestRing)
{
  // The ground slopes along both axes, so a statue that moved but kept its old height would fail
  // the check on y.
  shape([](int x, int z) { return (float)(x + 2 * z) * 0.25f; });
  const float pi = (float)M_PI;
  const std::vector<P> three = {{0, 0, 0}, {50, 2, 1}, {100, 0, 0}};
  struct Case {
    const char *name;
    float sx, sz, ex, ez;
    std::vector<P> points;
    float x, z, angle;
    float want_x, want_z, want_angle;
    int want_flags;
  };
  // Each profile point stands for a ring around the start, and the nearer of ring and line wins.
  // (260, 210) is 10 ft from the line and 10.8 from the ring at 50, so it drops to (260, 200).
  // (227, 236) is 45 ft from the start, 5 from the ring and 36 from the line, so its offset (27,
  // 36) grows by 50 / 45 to (30, 40). The line runs on past the gradient's ends, which is how z
  // 350 is kept behind a start at 300.
  const Case cases[] = {
      {"nearer the line than the ring at 50", 200, 200, 300, 200, three, 260, 210, 1, 260, 200,
       -pi / 2, 3},
      {"nearer the ring: out along its ray", 200, 200, 300, 200, three, 227, 236, 1, 230, 240,
       std::atan2(-36.0f, 27.0f), 3},
      {"no points: onto the line", 200, 200, 300, 200, {}, 250, 203, 1, 250, 200, -pi / 2, 3},
      {"no points, square off the start: onto the start", 200, 200, 300, 200, {}, 200, 230, 1,
       200, 200, -pi / 2, 3},
      {"on the start itself", 200, 200, 300, 200, three, 200, 200, 1, 200, 200, 0, 3},
      {"a heading of pi wraps to -pi", 200, 300, 200, 200, {}, 203, 350, 1, 200, 350, -pi, 3},
      {"upright encoding kept", 200, 200, 300, 200, three, 260, 210, -7, 260, 200,
       -pi / 2 - 4 * pi, 3},
      {"spinning: keeps its angle, still moves, flags unchanged", 200, 200, 300, 200, three, 260,
       210, 4, 260, 200, 4, 0},
  };
  for (const Case &c : cases) {
    clear_gradients();
    // Emptying the list first makes each round's statue number 0 again, the index selected below.
    track_free_objects();
    make_gradient(c.sx, c.sz, c.ex, c.ez, c.points);
    ASSERT_EQ(object_add(c.x, 1.5f, c.z, c.angle, nullptr, nullptr, nullptr), 0);
    g_editor.selected_object = 0;
    t->change_flags = 0;
    // The statue's angle also encodes its kind. An upright one, here -7, gets the new heading less
    // 4 pi, so it stays upright; a spinning one, here 4, has no heading to set, and its move alone
    // does not raise the flags.
    editor_snap_object_to_gradient();
    const TrackObject &o = *(const TrackObject *)grow_at(&g_objects, 0);
    EXPECT_NEAR(o.x, c.want_x, 1e-3) << c.name;
    EXPECT_NEAR(o.z, c.want_z, 1e-3) << c.name;
    EXPECT_FLOAT_EQ(o.angle, c.want_angle) << c.name;
    // The 1.5 given to object_add has to come out as the height above the ground at the new place.
    EXPECT_NEAR(o.y, terrain_height_at(t, o.x, o.z) + 1.5f, 1e-3) << c.name << ": on the ground";
    EXPECT_EQ(t->change_flags, c.want_flags) << c.name;
  }
}

TEST_F(GradientOps, SnappedStatueCollidesWhereItNowStands)
{
  // Far off the gradient's line: the snap carries it from grid row 4 to row 0.
  make_gradient(200, 200, 800, 200, {});
  ASSERT_EQ(object_add(700, 0, 600, 1, nullptr, nullptr, nullptr), 0);
  TrackObject *o = (TrackObject *)grow_at(&g_objects, 0);
  o->shape = (CollisionShape *)mem_calloc(1, sizeof(CollisionShape));   // freed with the objects
  ASSERT_NE(o->shape, nullptr);
  // The small radius keeps the statue inside a single grid cell, so one cell's count tells the
  // whole story.
  o->shape->bounding_radius = 1;
  object_grid_rebuild();
  const int col = object_grid_cell(700, t->extent);
  const int from = object_grid_cell(600, t->extent), to = object_grid_cell(200, t->extent);
  // If both places fell into one grid row, the checks below would pass without any update of the
  // grid.
  ASSERT_NE(from, to);
  g_editor.selected_object = 0;
  editor_snap_object_to_gradient();
  // The statue's x of 700 stays as it is, since the line runs along x; only the row changes, and
  // the same column serves both checks.
  EXPECT_FLOAT_EQ(o->z, 200);
  // The grid holds object indices, so the snap has to take index 0 out of the old cell as well as
  // enter it in the new one. Otherwise the statue would still be hit where it no longer stands.
  EXPECT_EQ(g_object_grid[from][col].count, 0);
  ASSERT_EQ(g_object_grid[to][col].count, 1);
  EXPECT_EQ(*(const int *)grow_at(&g_object_grid[to][col], 0), 0);
  track_free_objects();
  object_grid_rebuild();   // no stale entries for later tests
}

TEST_F(GradientOps, SnapToGradientNeedsAStatueAGradientAndNoHeightLock)
{
  make_gradient(200, 200, 300, 200, {{0, 0, 0}, {100, 0, 0}});
  // The same place and gradient line as a case that does move, to z 200, so an unchanged 210 shows
  // that the guard stopped the snap and not that there was nothing to do.
  ASSERT_EQ(object_add(260, 0, 210, 1, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char *name;
    int object, gradient, lock;
  };
  // Each case breaks one condition and meets the other two: only statue 0 exists, and gradient 0
  // is the only gradient.
  const Case cases[] = {
      {"height lock", 0, 0, 1},
      {"no such statue", 1, 0, 0},
      {"no gradient selected", 0, -1, 0},
  };
  for (const Case &c : cases) {
    g_editor.selected_object = c.object;
    g_editor.selected_gradient = c.gradient;
    t->height_lock = c.lock;
    t->change_flags = 0;
    editor_snap_object_to_gradient();
    const TrackObject &o = *(const TrackObject *)grow_at(&g_objects, 0);
    // Position, angle and flags are checked together, because a guard placed after the first write
    // would leave a half-finished snap.
    EXPECT_EQ(o.z, 210) << c.name;
    EXPECT_EQ(o.angle, 1) << c.name;
    EXPECT_EQ(t->change_flags, 0) << c.name;
  }
  t->height_lock = 0;
}

}  // namespace
