// The height brushes under the held mouse button on a small terrain: the
// falloff of Raise and Lower, the SubMode limits, Smooth's kernel, Smudge's
// trail, Snap's coarse cell, the map's edges, the height lock, and undo.
#include "editor/editor_tick_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using EditorBrush = EditorGround;

float smoothstep_weight(float dist, float inner, float outer)
{
  if (dist >= outer)
    return 0.0f;
  if (dist < inner)
    return 1.0f;
  const float s = (dist - inner) / (outer - inner);
  return 2 * s * s * s - 3 * s * s + 1;
}

float wavy(int x, int z)
{
  return 3.0f * std::sin(0.37f * (float)x) + 2.0f * std::cos(0.23f * (float)z) + 0.01f * (float)(x * z % 7);
}

int dirty_bit(const Terrain *t, int x, int z)
{
  const size_t i = (size_t)x + (size_t)z * (size_t)t->side;
  return (t->shading_dirty[i >> 3] >> (i & 7)) & 1;
}

TEST_F(EditorBrush, RaiseRisesByTheFalloffOnlyWithinTheRadius)
{
  // Strength 3, Radius 64 px at Zoom 0, 640 px high over 1024 ft: outer
  // radius 102.4 ft, full effect inside 51.2 ft, half of 8 ft halfway.
  EXPECT_FLOAT_EQ(editor_pixel_size(), 1.6f);
  shape(wavy);
  const std::vector<float> before = heights();
  const int counter = t->change_counter;
  point_at(515.2f, 512.0f);
  EXPECT_EQ(press(), 1);
  editor_tick();
  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++) {
      const float dx = (float)x * 8 - 515.2f, dz = (float)z * 8 - 512.0f;
      const float want = 8.0f * smoothstep_weight(std::sqrt(dx * dx + dz * dz), 51.2f, 102.4f);
      ASSERT_NEAR(h(x, z) - before[x + z * t->side], want, 2e-3) << "point " << x << "," << z;
    }
  EXPECT_NEAR(h(74, 64) - before[74 + 64 * t->side], 4.0f, 2e-3) << "76.8 ft out: halfway";
  EXPECT_EQ(t->change_counter, counter + 1);
  EXPECT_EQ(t->change_flags, 3);
  EXPECT_EQ(g_editor.modified, 1);
  EXPECT_STREQ(g_editor.status_text, "Update needed!");
  EXPECT_EQ(dirty_bit(t, 64, 64), 1);
  EXPECT_EQ(dirty_bit(t, 64, 77), 1) << "a neighbour of the last raised point";
  EXPECT_EQ(dirty_bit(t, 64, 78), 0) << "beyond the radius and its neighbours";

  // Holding still: an application every 32 ticks, and none adds up.
  const std::vector<float> once = heights();
  ticks(31);
  EXPECT_EQ(t->change_counter, counter + 1);
  editor_tick();
  EXPECT_EQ(t->change_counter, counter + 2);
  EXPECT_EQ(heights(), once);
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(g_editor.last_apply_x, -1.0f);
  EXPECT_EQ(g_editor.modified, 0) << "the release took a snapshot";

  // The next stroke starts from the first one's result.
  stroke(515.2f, 512.0f);
  EXPECT_NEAR(h(64, 64) - before[64 + 64 * t->side], 16.0f, 1e-3);
  EXPECT_EQ(heights() != once, true);

  // Undo steps back exactly, stroke by stroke.
  editor_undo();
  EXPECT_EQ(heights(), once);
  editor_undo();
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(std::memcmp(g_editor.snapshot_heights, before.data(), points() * sizeof(float)), 0);
}

TEST_F(EditorBrush, EveryBrushStrokeIsOneUndoLevel)
{
  const int modes[] = {EDITOR_RAISE, EDITOR_LOWER, EDITOR_SMOOTH, EDITOR_SMUDGE, EDITOR_SNAP};
  for (const int mode : modes) {
    make();
    shape(wavy);
    const std::vector<float> before = heights();
    const std::vector<unsigned char> shading(t->shading, t->shading + points() * 3);
    g_editor.mode = mode;
    editor_strength.value = 4;
    point_at(512, 512);
    press();
    editor_tick();
    point_at(560, 520);   // Smudge needs the pointer to move away
    ticks(32);
    release();
    ASSERT_NE(heights(), before) << g_editor_mode_labels[mode];
    EXPECT_NE(std::memcmp(t->shading, shading.data(), shading.size()), 0)
        << g_editor_mode_labels[mode] << ": the release shaded the new slopes";
    EXPECT_EQ(g_editor.undo_levels, 3) << g_editor_mode_labels[mode];
    editor_undo();
    EXPECT_STREQ(g_editor.status_text, "Undo!");
    EXPECT_EQ(heights(), before) << g_editor_mode_labels[mode];
    EXPECT_EQ(std::memcmp(t->shading, shading.data(), shading.size()), 0) << g_editor_mode_labels[mode];
  }
}

TEST_F(EditorBrush, LowerAndSubModes)
{
  struct Case {
    const char *name;
    int mode, submode;
    float change;   // at the centre
  };
  const Case cases[] = {
      {"Raise, Assign", EDITOR_RAISE, EDITOR_ASSIGN, 8},
      {"Raise, Raise Only", EDITOR_RAISE, EDITOR_RAISE_ONLY, 8},
      {"Raise, Lower Only", EDITOR_RAISE, EDITOR_LOWER_ONLY, 0},
      {"Lower, Assign", EDITOR_LOWER, EDITOR_ASSIGN, -8},
      {"Lower, Raise Only", EDITOR_LOWER, EDITOR_RAISE_ONLY, 0},
      {"Lower, Lower Only", EDITOR_LOWER, EDITOR_LOWER_ONLY, -8},
  };
  for (const Case &c : cases) {
    make();
    shape(wavy);
    const std::vector<float> before = heights();
    g_editor.mode = c.mode;
    editor_submode.selected = c.submode;
    stroke(512, 512);
    EXPECT_NEAR(h(64, 64) - before[64 + 64 * t->side], c.change, 1e-4) << c.name;
    for (size_t k = 0; k < points(); k++) {
      const float d = t->heights[k] - before[k];
      ASSERT_TRUE(c.change > 0 ? d >= 0 : c.change < 0 ? d <= 0 : d == 0) << c.name << " at " << k;
    }
  }
  editor_submode.selected = EDITOR_ASSIGN;
}

TEST_F(EditorBrush, SmoothTakesTheDiscMeanOfTheSnapshot)
{
  shape(wavy);
  const std::vector<float> before = heights();
  auto at = [&](int x, int z) {
    x = std::clamp(x, 0, t->side - 1);
    z = std::clamp(z, 0, t->side - 1);
    return before[x + z * t->side];
  };
  // Strength 0: the point and its left and right neighbours.
  g_editor.mode = EDITOR_SMOOTH;
  editor_strength.value = 0;
  stroke(512, 512);
  EXPECT_NEAR(h(64, 64), (at(63, 64) + at(64, 64) + at(65, 64)) / 3, 1e-4);
  EXPECT_NEAR(h(66, 63), (at(65, 63) + at(66, 63) + at(67, 63)) / 3, 1e-4);

  // Strength 3: a disc of radius 8 steps, slid along each row; at the map's
  // corner the samples beyond the edge repeat the edge.
  editor_strength.value = 3;
  shape(wavy);
  for (const float w : {512.0f, 0.0f}) {
    stroke(w, w);
    const int c = (int)(w / 8);
    for (const int dx : {0, 3}) {
      const int x = c + dx, z = c;
      double sum = 0;
      int n = 0;
      for (int j = -7; j <= 7; j++) {
        const int half = (int)std::sqrt(64.0 - j * j);
        for (int i = -half; i <= half; i++, n++)
          sum += at(x + i, z + j);
      }
      EXPECT_NEAR(h(x, z), (float)(sum / n), 1e-3) << "point " << x << "," << z;
    }
  }
}

TEST_F(EditorBrush, SmudgeWaitsForOneFootThenTrailsTheGroundBehind)
{
  shape(wavy);
  const std::vector<float> before = heights();
  g_editor.mode = EDITOR_SMUDGE;
  editor_strength.value = 2;   // the mean of 4 grid steps behind each point
  point_at(512, 512);
  press();
  EXPECT_FLOAT_EQ(g_editor.smudge_x, 512.0f);
  const int counter = t->change_counter;
  editor_tick();
  EXPECT_EQ(heights(), before) << "the pointer has not left the smudge point";
  EXPECT_EQ(t->change_counter, counter);

  point_at(512 + 32, 512);   // 20 px: 32 ft to the right
  ticks(31);
  EXPECT_EQ(heights(), before) << "not before the 32nd tick";
  editor_tick();
  EXPECT_FLOAT_EQ(g_editor.smudge_x, 543.0f) << "one foot behind the pointer";
  EXPECT_FLOAT_EQ(g_editor.smudge_z, 512.0f);
  // Inside the focus radius: the mean over 8 half-cell samples to the left.
  for (const int x : {68, 64}) {
    float sum = 0;
    for (int k = 0; k < 8; k++)
      sum += editor_lod_height_at(t, t->level_count, (float)x * 8 - k * 4.0f, 512);
    EXPECT_NEAR(h(x, 64), sum / 8, 1e-4) << "point " << x;
  }
  release();
}

TEST_F(EditorBrush, SnapFlattensTheCoarseCellOntoTwoTriangles)
{
  make(4, 1.0f);   // 33 x 33 points, 1 ft apart
  shape(wavy);
  const std::vector<float> before = heights();
  auto at = [&](int x, int z) { return before[x + z * t->side]; };
  g_editor.mode = EDITOR_SNAP;
  editor_strength.value = 3;   // 8 ft: cells of 8 steps
  const float px = editor_pixel_size();
  // The pointer over (19, 13) lies in the cell from (16, 8) to (24, 16);
  // (16 / 8 + 8 / 8) is odd: the diagonal runs from (24, 8) to (16, 16).
  g_mouse_x = 400 + (int)std::lround((19.3f - g_editor.view_x) / px);
  g_mouse_y = 320 + (int)std::lround((13.4f - g_editor.view_z) / px);
  press();
  editor_tick();
  release();
  const float h00 = at(16, 8), h10 = at(24, 8), h01 = at(16, 16), h11 = at(24, 16);
  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++) {
      float want = at(x, z);
      if (x >= 16 && x <= 24 && z >= 8 && z <= 16) {
        const float u = (x - 16) / 8.0f, v = (z - 8) / 8.0f;
        want = u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                          : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
      }
      ASSERT_NEAR(h(x, z), want, 1e-4) << "point " << x << "," << z;
    }
}

TEST_F(EditorBrush, LevelOfDetailHeights)
{
  shape(wavy);
  // The finest level is the ground's own surface.
  for (const float x : {0.0f, 3.5f, 100.25f, 517.9f, 1023.0f, 1030.0f, -5.0f})
    for (const float z : {0.0f, 7.75f, 511.1f, 1020.5f})
      EXPECT_NEAR(editor_lod_height_at(t, t->level_count, x, z), terrain_height_at(t, x, z), 1e-4)
          << x << "," << z;
  // Coarser levels interpolate between their corners and hold them exactly;
  // they read the snapshot, never the live heights.
  h(64, 64) += 100;
  EXPECT_FLOAT_EQ(editor_lod_vertex_height(t, 2, 64, 64), g_editor.snapshot_heights[64 + 64 * t->side]);
  EXPECT_FLOAT_EQ(editor_lod_vertex_height(t, 2, 80, 96), wavy(80, 96));
  EXPECT_NEAR(editor_lod_vertex_height(t, 2, 72, 64), (wavy(64, 64) + wavy(80, 64)) / 2, 1e-4)
      << "the middle of a cell's edge";
}

TEST_F(EditorBrush, EdgesOfTheMapAndTheHeightLock)
{
  shape(wavy);
  const std::vector<float> before = heights();
  // Beyond the corner: only the points within reach change.
  stroke(-40, -40);
  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++) {
      const float dx = (float)x * 8 + 40, dz = (float)z * 8 + 40;
      const float want = 8.0f * smoothstep_weight(std::sqrt(dx * dx + dz * dz), 51.2f, 102.4f);
      ASSERT_NEAR(h(x, z) - before[x + z * t->side], want, 2e-3) << "point " << x << "," << z;
    }
  EXPECT_GT(h(0, 0), before[0] + 7.0f) << "the corner, 57 ft from the pointer";
  // Snap far outside edits the corner cell only.
  g_editor.mode = EDITOR_SNAP;
  shape(wavy);
  stroke(2000, 2000);
  for (int z = 0; z < t->side; z++)
    for (int x = 0; x < t->side; x++)
      ASSERT_FLOAT_EQ(h(x, z), before[x + z * t->side]) << "the corner point stays on its own cell";

  // Locked heights: nothing written, the region still counted.
  g_editor.mode = EDITOR_RAISE;
  t->height_lock = 1;
  t->change_flags = 0;
  const int counter = t->change_counter;
  stroke(512, 512);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(t->change_flags, 0);
  EXPECT_EQ(t->change_counter, counter + 1);
  t->height_lock = 0;
  editor_set_vertex_height(t, -1, 0, 5);
  editor_set_vertex_height(t, 0, t->side, 5);
  EXPECT_EQ(heights(), before);
}

TEST_F(EditorBrush, AStraightStrokeFromThePreviousPoint)
{
  shape([](int, int) { return 0.0f; });
  editor_radius.value = 10;   // 16 ft, full inside 8
  // Key "l" sets the previous point; here it is set as that key would.
  g_editor.last_apply_x = 100;
  g_editor.last_apply_z = 512;
  stroke(899.2f, 512);
  for (int x = 13; x <= 112; x++)
    ASSERT_NEAR(h(x, 64), 8.0f, 1e-4) << "along the segment at " << x;
  EXPECT_EQ(h(64, 66), 0.0f) << "16 ft off the segment: the outer radius";
  EXPECT_NEAR(h(64, 65), 8.0f, 1e-4) << "8 ft off: the focus radius still has full effect";
  EXPECT_EQ(h(10, 64), 0.0f) << "before the segment's start, beyond the radius";
}

TEST_F(EditorBrush, GradientStrokesGoPartWayAndDoNotAddUp)
{
  shape([](int, int) { return 0.0f; });
  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < g->points.count; i++)
    ((GradientPoint *)g->points.items)[i].height = 6;   // 6 ft everywhere along it
  g_editor.mode = EDITOR_GRADIENT_LINEAR_PAINT;
  editor_strength.value = -1;   // half the way at each application
  point_at(512, 512);
  press();
  editor_tick();
  EXPECT_NEAR(h(64, 64), 3.0f, 1e-5);
  ticks(32);
  EXPECT_NEAR(h(64, 64), 6.0f, 1e-5);
  release();
  // No snapshot between gradient strokes: the next one measures from the
  // same start and adds nothing.
  EXPECT_EQ(g_editor.modified, 1);
  const std::vector<float> first = heights();
  g_editor.mode = EDITOR_GRADIENT_LINEAR_ADD;
  stroke(512, 512);
  ticks(64);
  EXPECT_NEAR(h(64, 64), 6.0f, 1e-5) << "the add stroke reaches 0 + 6 too, no more";
  EXPECT_EQ(heights(), first);
}

}  // namespace
