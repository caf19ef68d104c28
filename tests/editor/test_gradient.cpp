// Gradient profiles (lines and Hermite curves), their linear and radial
// evaluation on the ground, the flat reset and the two handle drags.
#include "editor/editor.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Braced points read as distance, height, type. The type belongs to the segment that leaves the
// point, 0 for a line and 1 for a Hermite curve, so the last point's type shapes nothing.
struct P {
  float distance, height;
  int type;
};

struct GradientTest : ::testing::Test {
  // One record serves all the tests, so values left by one test would be seen by the next; SetUp
  // puts back the extent and the change flags for that reason.
  static Terrain &ground() {
    static Terrain t;   // static: the record holds a large scratch image
    return t;
  }
  void SetUp() override {
    ground().extent = 1024.0f;
    ground().change_flags = 0;
    g_editor.terrain = &ground();
    g_editor.view_x = g_editor.view_z = 512.0f;
    // The gradient table has to be set up before the first editor_gradient_new, which adds to it.
    // With both selections at -1 a test starts with nothing picked.
    grow_init(&g_editor.gradients, (int)sizeof(Gradient));
    g_editor.selected_gradient = -1;
    g_editor.selected_point = -1;
    g_editor.drag_kind = 0;
    // Zoom 1 shows 1024 / 2 = 512 ft over the window's 480 pixels. Granularity 0 turns snapping
    // off, so drags keep the exact pointer position unless a test sets a step.
    editor_zoom.value = 1;
    editor_granularity.value = 0;
    g_window_width = 640;
    g_window_height = 480;
  }
  void TearDown() override {
    editor_free();
    g_window_width = g_window_height = 0;
  }
  // A selected gradient from (sx, sz) to (ex, ez) with the given points.
  static Gradient *make(float sx, float sz, float ex, float ez, std::initializer_list<P> points) {
    // editor_gradient_new selects what it adds, which is how the new entry is found. The returned
    // pointer leads into the table's own storage and holds only until the table has to grow.
    editor_gradient_new();
    Gradient *g = editor_gradient_at(g_editor.selected_gradient);
    EXPECT_NE(g, nullptr);
    g->start_x = sx, g->start_z = sz, g->end_x = ex, g->end_z = ez;
    // A new gradient comes with two flat points. Points and segment types are parallel arrays
    // matched by index, so both counts are cut together before the wanted points go in.
    g->points.count = g->segment_types.count = 0;
    for (const P &p : points) editor_gradient_append_point(g, p.distance, p.height, p.type);
    return g;
  }
  // Interleaves the two parallel arrays into distance, height, type triples, so one vector
  // comparison covers the number of points, their order and their values. A fresh gradient gives
  // {0, 0, 0, 50, 0, 0}.
  static std::vector<float> flat_points(const Gradient *g) {
    std::vector<float> out;
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    const unsigned char *t = (const unsigned char *)g->segment_types.items;
    for (int i = 0; i < g->points.count; i++) {
      out.push_back(p[i].distance);
      out.push_back(p[i].height);
      out.push_back(t[i]);
    }
    return out;
  }
};

TEST_F(GradientTest, NewGradientLiesFlatUnderTheWindowCentre) {
  editor_gradient_new();
  editor_gradient_new();
  // Two gradients are made because index 1 shows that the selection moves to the newest one; after
  // a single one, 0 could not show that.
  EXPECT_EQ(g_editor.selected_gradient, 1);
  const Gradient *g = editor_gradient_at(1);
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->start_x, 512.0f);
  EXPECT_FLOAT_EQ(g->start_z, 512.0f);
  EXPECT_FLOAT_EQ(g->end_x, 562.0f);
  EXPECT_FLOAT_EQ(g->end_z, 512.0f);
  EXPECT_EQ(flat_points(g), (std::vector<float>{0, 0, 0, 50, 0, 0}));
  EXPECT_EQ(ground().change_flags, 3);
  // The positions include some behind the start, past the 50 ft end and off the 1024 ft ground: a
  // flat profile has to give exactly 0 there too.
  for (float x : {-100.0f, 0.0f, 530.0f, 600.0f, 2000.0f}) {
    EXPECT_EQ(editor_gradient_linear(x, 300.0f), 0.0f) << x;
    EXPECT_EQ(editor_gradient_radial(x, 700.0f), 0.0f) << x;
  }
}

TEST_F(GradientTest, ScreenToWorldFollowsZoomAndView) {
  struct Case {
    int x, y;
    double zoom;
    float wx, wz;
  };
  // The window height spans extent / 2^zoom; x and y grow with world x and z.
  const Case cases[] = {
      {320, 240, 1, 512, 512},
      {320, 480, 0, 512, 1024},
      {80, 0, 1, 256, 256},
      {320, 0, 3, 512, 448},
  };
  // For {80, 0} at zoom 1, 512 ft over 480 pixels is 1.0667 ft a pixel; the pointer is 240 pixels
  // left of and 240 above the centre, so both coordinates are 512 - 256 = 256. At zoom 3 the
  // height shows 128 ft, and the top edge lies 64 ft from the centre, at 448.
  for (const Case &c : cases) {
    editor_zoom.value = c.zoom;
    float wx, wz;
    editor_screen_to_world(c.x, c.y, &wx, &wz);
    EXPECT_FLOAT_EQ(wx, c.wx) << c.x << "," << c.y << " zoom " << c.zoom;
    EXPECT_FLOAT_EQ(wz, c.wz) << c.x << "," << c.y << " zoom " << c.zoom;
  }
  // With no window there is no pixel height to divide by, so the conversion has to fall back to
  // the view's centre and still write both results.
  g_window_width = g_window_height = 0;
  float wx, wz;
  editor_screen_to_world(10, 10, &wx, &wz);
  EXPECT_FLOAT_EQ(wx, 512.0f) << "no window: the view's centre";
}

TEST_F(GradientTest, LinearAndRadialValuesOfARamp) {
  // The gradient is 100 ft long but its profile ends at 20: distances are feet from the start and
  // are not stretched to the gradient's length. Past the last point its height, 5, goes on.
  make(100, 100, 200, 100, {{0, 0, 0}, {10, 5, 0}, {20, 5, 0}});
  struct Case {
    const char *name;
    float x, z;
    float linear, radial;
  };
  // Linear takes the distance along the axis, radial the distance from the start: (103, 104) lies
  // 3 along and 5 away, giving 1.5 and 2.5. Behind the start the radial value follows the sideways
  // offset instead. At (95, 105) that is 5, giving 2.5, where the true radius of 7.07 would give
  // 3.54; straight behind, the offset is 0 and so is the height.
  const Case cases[] = {
      {"halfway up the ramp", 105, 100, 2.5f, 2.5f},
      {"on the top", 115, 100, 5, 5},
      {"far beyond the end", 500, 100, 5, 5},
      {"behind the start", 95, 100, 0, 0},
      {"behind and to the side", 95, 105, 0, 2.5f},
      {"across the axis", 105, 140, 2.5f, 5},
      {"radial ring ahead", 103, 104, 1.5f, 2.5f},
  };
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(editor_gradient_linear(c.x, c.z), c.linear) << c.name;
    EXPECT_FLOAT_EQ(editor_gradient_radial(c.x, c.z), c.radial) << c.name;
  }
}

TEST_F(GradientTest, CurveMeetsItsLineNeighboursWithTheirSlopes) {
  // Only the segment from 10 to 20 is a curve. It takes slope 1 from the line before it and slope
  // 0 from the line after it, so the profile has no kink at either joint.
  make(0, 0, 30, 0, {{0, 0, 0}, {10, 10, 1}, {20, 10, 0}, {30, 10, 0}});
  EXPECT_FLOAT_EQ(editor_gradient_slope(1), 1.0f);
  EXPECT_FLOAT_EQ(editor_gradient_slope(2), 0.0f);
  // The middle of a Hermite segment is the mean of its end heights plus length * (first slope -
  // second slope) / 8: 10 + 10 * (1 - 0) / 8 = 11.25.
  EXPECT_FLOAT_EQ(editor_gradient_profile(15), 11.25f);
  // The second argument is the fraction of the segment, not a distance: 0.5 on segment 1 is
  // distance 15, so it has to match the profile there.
  EXPECT_FLOAT_EQ(editor_gradient_curve(1, 0.5f), 11.25f);
  EXPECT_FLOAT_EQ(editor_gradient_profile(10), 10.0f);
  EXPECT_NEAR(editor_gradient_profile(20), 10.0f, 1e-5);
  // Leaves the line with its slope 1 and arrives flat.
  EXPECT_NEAR((editor_gradient_profile(10.01f) - 10.0f) / 0.01f, 1.0f, 1e-2);
  EXPECT_NEAR(editor_gradient_profile(19.99f), 10.0f, 1e-3);
  EXPECT_FLOAT_EQ(editor_gradient_curve(3, 0.5f), 10.0f) << "no segment after the last point";
}

TEST_F(GradientTest, SlopeAtEachKindOfPoint) {
  // Segment slopes 1, 0, 3, -4, 1; segments 0..2 are curves, 3 and 4 lines.
  make(0, 0, 50, 0, {{0, 0, 1}, {10, 10, 1}, {20, 10, 1}, {30, 40, 0}, {40, 0, 0}, {50, 10, 0}});
  struct Case {
    const char *name;
    int i;
    float slope;
  };
  // A line fixes the slope at its ends, and the arriving line goes before the leaving one: point 4
  // gets -4, not 1. Between two curves the slope is the mean of both segments, (1 + 0) / 2 = 0.5
  // and (0 + 3) / 2 = 1.5. An end point has one segment to take it from, and indices outside the
  // list act as the nearest end.
  const Case cases[] = {
      {"before the first", -3, 1},   {"first", 0, 1},
      {"curves both sides", 1, 0.5f}, {"curves both sides again", 2, 1.5f},
      {"line leaving a curve", 3, -4}, {"line arriving wins", 4, -4},
      {"last", 5, 1},                {"beyond the last", 9, 1},
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(editor_gradient_slope(c.i), c.slope) << c.name;
}

TEST_F(GradientTest, NothingSelectedOrNoPointsGivesZero) {
  EXPECT_EQ(editor_gradient_profile(5), 0.0f);
  EXPECT_EQ(editor_gradient_slope(0), 0.0f);
  EXPECT_EQ(editor_gradient_curve(0, 0.5f), 0.0f);
  EXPECT_EQ(editor_gradient_linear(1, 1), 0.0f);
  EXPECT_EQ(editor_gradient_radial(1, 1), 0.0f);
  // These three write to the selected gradient, so without one they have to return untouched; the
  // count of 0 shows that none of them creates a gradient.
  editor_gradient_flatten();
  editor_gradient_drag_placement(3, 3);
  editor_gradient_drag_edit(3, 3);
  EXPECT_EQ(g_editor.gradients.count, 0);

  make(0, 0, 10, 0, {});
  EXPECT_EQ(editor_gradient_linear(5, 0), 0.0f);
  EXPECT_EQ(editor_gradient_radial(5, 0), 0.0f);
  // A single point has no segment, so it has a height but no slope.
  make(0, 0, 10, 0, {{4, 7, 1}});
  EXPECT_EQ(editor_gradient_linear(0, 0), 7.0f) << "one point: its height everywhere";
  EXPECT_EQ(editor_gradient_slope(0), 0.0f);
  // The table holds two gradients by now, so 5 lies past its end and has to be treated like -1.
  g_editor.selected_gradient = 5;
  EXPECT_EQ(editor_gradient_linear(0, 0), 0.0f) << "an index outside the table is none";
}

TEST_F(GradientTest, DegenerateProfilesStayFinite) {
  struct Case {
    const char *name;
    std::vector<P> points;
    float sx, sz, ex, ez;
  };
  // Each case brings a division by zero or a negative span: equal distances give a segment of
  // length 0, distances out of order a segment that runs backwards, and a start on the end an axis
  // without direction.
  const Case cases[] = {
      {"two points at one distance", {{0, 0, 1}, {0, 5, 1}, {10, 5, 1}, {20, 0, 1}}, 0, 0, 20, 0},
      {"distances out of order", {{0, 0, 1}, {20, 5, 1}, {10, 2, 1}, {30, 1, 1}}, 0, 0, 30, 0},
      {"start on the end", {{0, 0, 1}, {10, 3, 1}}, 5, 5, 5, 5},
  };
  for (const Case &c : cases) {
    Gradient *g = make(c.sx, c.sz, c.ex, c.ez, {});
    for (const P &p : c.points) editor_gradient_append_point(g, p.distance, p.height, p.type);
    // Steps of 0.25 are exact in a float, so the sweep lands on each point's distance itself,
    // where a zero length would show, as well as between the points and beyond both ends.
    for (float d = -5.0f; d <= 35.0f; d += 0.25f) {
      ASSERT_TRUE(std::isfinite(editor_gradient_profile(d))) << c.name << " at " << d;
      ASSERT_TRUE(std::isfinite(editor_gradient_linear(d, 1.0f))) << c.name << " at " << d;
      ASSERT_TRUE(std::isfinite(editor_gradient_radial(d, -1.0f))) << c.name << " at " << d;
    }
  }
  // Relies on the last case still being selected: its start and end coincide and its last height
  // is 3.
  EXPECT_EQ(editor_gradient_linear(100, 100), 3.0f) << "no direction: the last height";
}

TEST_F(GradientTest, FlattenResetsToTheGradientsLength) {
  Gradient *g = make(10, 10, 10, 40, {{0, 1, 1}, {5, 3, 1}, {30, 2, 0}});
  g_editor.selected_point = 1;
  // Making the gradient has already raised the flags; clearing them ties the 3 checked below to
  // the flatten alone.
  ground().change_flags = 0;
  editor_gradient_flatten();
  // The length comes from the handles, (10, 10) to (10, 40), so the second point lands at 30. The
  // old points are gone, and the selected index 1 has to go with them.
  EXPECT_EQ(flat_points(g), (std::vector<float>{0, 0, 0, 30, 0, 0}));
  EXPECT_EQ(g_editor.selected_point, -1);
  EXPECT_EQ(ground().change_flags, 3);
}

TEST_F(GradientTest, PlacementDragMovesFlatHandlesAndCarriesShapedGradients) {
  struct Case {
    const char *name;
    std::vector<P> points;
    // 1 holds the start handle, 2 the end handle and 0 none.
    int drag_kind;
    float wx, wz;
    float sx, sz, ex, ez;
  };
  const std::vector<P> flat = {{0, 0, 0}, {50, 0, 0}};
  // The one height of 4 makes this profile shaped. A shaped gradient keeps its length, since its
  // distances are in feet: dragging the start by (5, 7) shifts the end to (55, 7) too, and
  // dragging the end towards (0, 10) only turns it, to (0, 50). With the end dropped on the start
  // there is no direction to turn to.
  const std::vector<P> ramp = {{0, 0, 0}, {30, 4, 1}, {50, 0, 0}};
  // Every gradient starts from (0, 0) to (50, 0).
  const Case cases[] = {
      {"flat start moves alone", flat, 1, -10, 20, -10, 20, 50, 0},
      {"flat end moves alone", flat, 2, 0, 80, 0, 0, 0, 80},
      {"shaped start moves the whole gradient", ramp, 1, 5, 7, 5, 7, 55, 7},
      {"shaped end turns and keeps its length", ramp, 2, 0, 10, 0, 0, 0, 50},
      {"shaped end onto the start stays", ramp, 2, 0, 0, 0, 0, 50, 0},
      {"no handle picked", ramp, 0, 9, 9, 0, 0, 50, 0},
  };
  for (const Case &c : cases) {
    Gradient *g = make(0, 0, 50, 0, {});
    for (const P &p : c.points) editor_gradient_append_point(g, p.distance, p.height, p.type);
    ground().change_flags = 0;
    g_editor.drag_kind = c.drag_kind;
    editor_gradient_drag_placement(c.wx, c.wz);
    EXPECT_FLOAT_EQ(g->start_x, c.sx) << c.name;
    EXPECT_FLOAT_EQ(g->start_z, c.sz) << c.name;
    EXPECT_FLOAT_EQ(g->end_x, c.ex) << c.name;
    EXPECT_FLOAT_EQ(g->end_z, c.ez) << c.name;
    // The flags follow from holding a handle, not from a change: the end dropped on the start
    // moves nothing and still raises them.
    EXPECT_EQ(ground().change_flags, c.drag_kind ? 3 : 0) << c.name;
  }
}

TEST_F(GradientTest, EditDragMovesSnapsAndDeletesProfilePoints) {
  struct Case {
    const char *name;
    int point;
    double granularity;
    float wx, wz;
    std::vector<float> expect;   // distance, height, type per point
    int drag_kind_after;
  };
  // Start at (100, 100); points (0, 0) (10, 2) Curve (20, 4) (30, 0).
  const Case cases[] = {
      {"middle point follows", 1, 0, 112.3f, 97.1f, {0, 0, 0, 12.3f, 2.9f, 1, 20, 4, 0, 30, 0, 0}, 1},
      {"snapped to a quarter", 1, 0.25, 112.3f, 97.1f, {0, 0, 0, 12.25f, 3, 1, 20, 4, 0, 30, 0, 0}, 1},
      {"first point takes only height", 0, 0, 140, 95, {0, 5, 0, 10, 2, 1, 20, 4, 0, 30, 0, 0}, 1},
      {"last point takes only height", 3, 0, 90, 101, {0, 0, 0, 10, 2, 1, 20, 4, 0, 30, -1, 0}, 1},
      {"past the right neighbour", 1, 0, 125, 95, {0, 0, 0, 20, 4, 0, 30, 0, 0}, 0},
      {"onto the left neighbour", 2, 0, 110, 95, {0, 0, 0, 10, 2, 1, 30, 0, 0}, 0},
  };
  // The profile is edited as a graph laid on the ground from the gradient's start: distance runs
  // with x and height against z. The pointer at (112.3, 97.1) means 12.3 and 2.9; with a step of
  // 0.25 these round to 12.25 and 3. Reaching or passing a neighbour's distance deletes the point
  // and ends the drag, which keeps the distances strictly rising. The first and last points keep
  // their distance.
  for (const Case &c : cases) {
    Gradient *g = make(100, 100, 130, 100, {{0, 0, 0}, {10, 2, 1}, {20, 4, 0}, {30, 0, 0}});
    editor_granularity.value = c.granularity;
    g_editor.selected_point = c.point;
    g_editor.drag_kind = 1;
    ground().change_flags = 0;
    editor_gradient_drag_edit(c.wx, c.wz);
    std::vector<float> got = flat_points(g);
    ASSERT_EQ(got.size(), c.expect.size()) << c.name;
    // The pointer's distance is a float difference, 112.3 - 100, which does not come out as
    // exactly 12.3, hence the tolerance.
    for (size_t k = 0; k < got.size(); k++) EXPECT_NEAR(got[k], c.expect[k], 1e-4) << c.name << " [" << k << "]";
    EXPECT_EQ(g_editor.drag_kind, c.drag_kind_after) << c.name;
    EXPECT_EQ(g_editor.selected_point, c.drag_kind_after ? c.point : -1) << c.name;
    EXPECT_EQ(ground().change_flags, 3) << c.name;
  }
}

TEST_F(GradientTest, GranularityLandsOnItsGrid) {
  Gradient *g = make(0, 0, 100, 0, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
  editor_granularity.value = 0.25;
  g_editor.selected_point = 1;
  // The odd step gives positions off the grid, and the range stays between the neighbours at 0 and
  // 100, so the point is never deleted and index 1 stays valid.
  for (float wx = 40.01f; wx < 60.0f; wx += 1.37f) {
    g_editor.drag_kind = 1;
    editor_gradient_drag_edit(wx, -wx * 0.1f);
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    // Multiples of 0.25 are exact in a float, so the remainder can be compared with 0 without a
    // tolerance.
    EXPECT_EQ(std::fmod(p[1].distance, 0.25f), 0.0f) << wx;
    EXPECT_EQ(std::fmod(p[1].height, 0.25f), 0.0f) << wx;
  }
}

}  // namespace
