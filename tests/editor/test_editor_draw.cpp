// Shapes of the top-down view: handle size, switch-point line, Snap cell,
// brush outline and handle rings.
#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Calls the drawing helpers directly and compares the numbers or text they return, without drawing
// anything. Some helpers read globals: the handle size depends on g_editor.terrain and
// editor_zoom, the profile on the selected gradient. A test that sets such a global puts it back
// at its end, because the tests share that state. The brush, ring and gate outlines come back as
// flat float arrays, x then z per vertex, so the loops step by two, or by four for the ring's
// pairs.
Terrain &ground()
{
  static Terrain t;   // static: the record holds a large scratch image
  return t;
}

TEST(EditorDraw, HandleUnitIsOnePercentOfViewNeverBelowOne)
{
  ground().extent = 1024.0f;
  g_editor.terrain = &ground();
  // The view is extent / 2^zoom feet high: 1024 ft gives 10.24 and 512 ft gives 5.12. At zoom 5 it
  // is 32 ft, whose hundredth is 0.32, so the floor of 1 applies.
  const struct { double zoom; float want; } rows[] = {{0, 10.24f}, {1, 5.12f}, {5, 1.0f}, {10, 1.0f}};
  for (const auto &r : rows) {
    editor_zoom.value = r.zoom;
    EXPECT_FLOAT_EQ(editor_handle_unit(), r.want) << "zoom " << r.zoom;
  }
  g_editor.terrain = nullptr;
  editor_zoom.value = 0;
}

TEST(EditorDraw, SwitchPointLineCountsPlainAndClearedEntries)
{
  // A cleared entry is the gate number plus 100000. Gate 1 occurs only plain, gate 2 only as
  // 100002, and gate 3 both ways, hence Mixed.
  const int laps[] = {0, 1, 100002, 3, 100003};
  const struct { int gate; const char *want; } rows[] = {
      {1, "Switch Point: Yes"}, {2, "Switch Point: No"},
      {3, "Switch Point: Mixed"}, {7, "Gate not referenced"}};
  for (const auto &r : rows)
    EXPECT_STREQ(editor_switch_point_text(r.gate, laps, 5), r.want) << "gate " << r.gate;
  EXPECT_STREQ(editor_switch_point_text(0, nullptr, 0), "Gate not referenced");
}

TEST(EditorDraw, SnapCellDoublesCellSizeUpToStrength)
{
  float x0, z0, k;
  // The strength acts as an exponent: the cell doubles until it reaches at least 2^strength, so 4
  // asks for 16 and 3 for 8.
  editor_snap_cell(4.0f, 4.0, 37.0f, -3.0f, &x0, &z0, &k);   // 4 -> 8 -> 16
  EXPECT_FLOAT_EQ(k, 16.0f);
  EXPECT_FLOAT_EQ(x0, 32.0f);
  // The corner is rounded down, not towards zero: -3 / 16 floors to -1, giving -16.
  EXPECT_FLOAT_EQ(z0, -16.0f);
  editor_snap_cell(4.0f, 0.0, 5.0f, 5.0f, &x0, &z0, &k);     // already coarse enough
  EXPECT_FLOAT_EQ(k, 4.0f);
  editor_snap_cell(0.0f, 3.0, 5.0f, 5.0f, &x0, &z0, &k);     // a zero cell must not hang
  EXPECT_FLOAT_EQ(k, 8.0f);
}

TEST(EditorDraw, BrushOutlineIsCircleBetweenStrokesAndCapsuleDuring)
{
  // A previous point of -1 stands for no earlier application, which selects the plain circle of 64
  // vertices.
  const auto circle = editor_brush_outline_points(10.0f, 20.0f, -1.0f, 0.0f, 5.0f);
  ASSERT_EQ(circle.size(), 128u);
  for (size_t i = 0; i < circle.size(); i += 2)
    EXPECT_NEAR(std::hypot(circle[i] - 10.0f, circle[i + 1] - 20.0f), 5.0f, 1e-4f) << "vertex " << i / 2;

  // Previous application 30 units along +x: every vertex is r from one of the centres,
  // and the far arc reaches 5 beyond the previous point.
  const auto capsule = editor_brush_outline_points(10.0f, 20.0f, 40.0f, 20.0f, 5.0f);
  ASSERT_GE(capsule.size(), 2u * 66u);
  float max_x = -1e9f, min_x = 1e9f;
  for (size_t i = 0; i < capsule.size(); i += 2) {
    const float dw = std::hypot(capsule[i] - 10.0f, capsule[i + 1] - 20.0f);
    const float dp = std::hypot(capsule[i] - 40.0f, capsule[i + 1] - 20.0f);
    EXPECT_NEAR(std::fmin(std::fabs(dw - 5.0f), std::fabs(dp - 5.0f)), 0.0f, 1e-3f) << "vertex " << i / 2;
    max_x = std::fmax(max_x, capsule[i]);
    min_x = std::fmin(min_x, capsule[i]);
  }
  // The distance check alone would also pass for a circle around either centre. The extremes, 40 +
  // 5 and 10 - 5, show that both ends are there.
  EXPECT_NEAR(max_x, 45.0f, 1e-3f);
  EXPECT_NEAR(min_x, 5.0f, 1e-3f);
}

TEST(EditorDraw, RingHas65PairsBetweenItsRadii)
{
  // Radius 3 and width 1 put the edges at 3 - 0.5 and 3 + 0.5. The 65th pair repeats the first, so
  // 64 segments close the ring.
  const auto p = editor_ring_points(1.0f, 2.0f, 3.0f, 1.0f);
  ASSERT_EQ(p.size(), 65u * 4u);
  for (size_t i = 0; i < p.size(); i += 4) {
    EXPECT_NEAR(std::hypot(p[i] - 1.0f, p[i + 1] - 2.0f), 2.5f, 1e-4f) << "pair " << i / 4;
    EXPECT_NEAR(std::hypot(p[i + 2] - 1.0f, p[i + 3] - 2.0f), 3.5f, 1e-4f) << "pair " << i / 4;
  }
  EXPECT_NEAR(p[0], p[p.size() - 4], 1e-4f);   // the strip closes
}

}  // namespace

namespace {

TEST(EditorDraw, GateOutlineIsHalfDiscTowardsSecondPost)
{
  TimingGate g{};
  g.x = 10.0f;
  g.z = 20.0f;
  g.dir_x = 3.0f;   // not unit: the post lies one length along it
  g.dir_z = 0.0f;
  g.radius = 5.0f;
  float px, pz;
  const auto p = editor_gate_outline_points(g, &px, &pz);
  // The direction is normalised before the radius is applied: 10 + 5 = 15, where the raw 3 would
  // give 25.
  EXPECT_FLOAT_EQ(px, 15.0f);
  EXPECT_FLOAT_EQ(pz, 20.0f);
  ASSERT_GE(p.size(), 4u);
  EXPECT_FLOAT_EQ(p[p.size() - 2], 10.0f) << "closed through the first post";
  EXPECT_FLOAT_EQ(p[p.size() - 1], 20.0f);
  // The bound leaves out the last pair, which is the first post itself and so at distance 0, not
  // 5.
  for (size_t i = 0; i + 2 < p.size(); i += 2) {
    EXPECT_NEAR(std::hypot(p[i] - 10.0f, p[i + 1] - 20.0f), 5.0f, 1e-4f) << "vertex " << i / 2;
    EXPECT_GE(p[i], 10.0f - 1e-4f) << "vertex " << i / 2 << " on the second post's side";
  }

  g.dir_x = g.dir_z = 0.0f;   // a gate with no direction draws without NaN
  const auto q = editor_gate_outline_points(g, &px, &pz);
  // With zero length there is nothing to normalise, so the second post falls back to +z: 20 + 5 =
  // 25.
  EXPECT_FLOAT_EQ(px, 10.0f);
  EXPECT_FLOAT_EQ(pz, 25.0f);
  for (float v : q)
    EXPECT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

TEST(EditorDraw, ProfileLoopFollowsLinesAndSamplesCurves)
{
  grow_init(&g_editor.gradients, (int)sizeof(Gradient));
  Gradient g{};
  grow_init(&g.points, (int)sizeof(GradientPoint));
  grow_init(&g.segment_types, 1);
  // A line from 0 to 10, then a 1-long curve to the last point at 11.
  editor_gradient_append_point(&g, 0.0f, 0.0f, GRADIENT_LINE);
  editor_gradient_append_point(&g, 10.0f, 5.0f, GRADIENT_CURVE);
  editor_gradient_append_point(&g, 11.0f, 6.0f, GRADIENT_LINE);
  grow_append(&g_editor.gradients, &g);
  g_editor.selected_gradient = 0;

  // The loop starts and ends at height 0, under the first and last points. Curve heights come from
  // editor_gradient_curve itself, so this checks where samples fall, not the curve's shape.
  const std::vector<float> want = {0, 0,  0, 0,  10, 5,  10.25f, editor_gradient_curve(1, 0.25f),
                                   10.5f, editor_gradient_curve(1, 0.5f),
                                   10.75f, editor_gradient_curve(1, 0.75f),  11, 6,  11, 0};
  const std::vector<float> got = editor_gradient_profile_points();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_FLOAT_EQ(got[i], want[i]) << "value " << i;

  g_editor.selected_gradient = 5;   // none selected: nothing to draw
  EXPECT_TRUE(editor_gradient_profile_points().empty());
  // The point buffers are released through the list's element, which must happen before the list
  // holding it is freed.
  editor_gradient_free(static_cast<Gradient *>(grow_at(&g_editor.gradients, 0)));
  grow_free(&g_editor.gradients);
  g_editor.selected_gradient = -1;
}

}  // namespace
