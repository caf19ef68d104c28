// Gradients: height profiles laid along a line, evaluated as linear ramps or
// revolved about their start, and the two drags that reshape them.
#include "editor/editor.h"

#include "terrain/terrain.h"

#include <cmath>
#include <cstring>

namespace {

// The pointer leads into the growable gradient table, so look it up again after a gradient is
// added. It may be null, which every caller here tests.
Gradient *selected(void)
{
  return editor_gradient_at(g_editor.selected_gradient);
}

const GradientPoint *points_of(const Gradient *g)
{
  return (const GradientPoint *)g->points.items;
}

// Entry i is the type of the segment from point i to point i + 1. A missing entry counts as a
// Line.
int segment_type(const Gradient *g, int i)
{
  const unsigned char *types = (const unsigned char *)grow_at(&g->segment_types, i);
  return types && *types == GRADIENT_CURVE ? GRADIENT_CURVE : GRADIENT_LINE;
}

// Height per distance from point a to point b. Points that share a
// distance (a hand-made "edinfo" may hold them) give a flat slope rather
// than an infinite one.
float slope_between(const Gradient *g, int a, int b)
{
  const GradientPoint *p = points_of(g);
  const float s = (p[b].height - p[a].height) / (p[b].distance - p[a].distance);
  return std::isfinite(s) ? s : 0.0f;
}

float length_of(const Gradient *g)
{
  const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
  return std::sqrt(dx * dx + dz * dz);
}

// An empty profile counts as flat, while three or more points never do, even at height zero.
bool is_flat(const Gradient *g)
{
  if (g->points.count > 2)
    return false;
  for (int i = 0; i < g->points.count; i++)
    if (points_of(g)[i].height != 0.0f)
      return false;
  return true;
}

}  // namespace

// Both axes divide by the window height, so pixels stay square. With extent 4096 and zoom 2 the
// span is 1024; in a window 800 high, 200 pixels below the centre is 256 further along +z.
void editor_screen_to_world(int x, int y, float *world_x, float *world_z)
{
  const EditorState &e = g_editor;
  const int w = g_window_width, h = g_window_height;
  float u = 0.0f, v = 0.0f;
  if (h > 0) {   // no window yet: the view's centre
    u = (float)(x - w / 2) / (float)h;
    v = (float)(y - h / 2) / (float)h;
  }
  const float span = e.terrain ? e.terrain->extent / (float)std::exp2(editor_zoom.value) : 0.0f;
  *world_x = e.view_x + u * span;
  *world_z = e.view_z + v * span;
}

Gradient *editor_gradient_at(int index)
{
  return (Gradient *)grow_at(&g_editor.gradients, index);
}

int editor_gradient_append_point(Gradient *g, float distance, float height, int type)
{
  const GradientPoint point = {distance, height};
  const unsigned char byte = type == GRADIENT_CURVE ? GRADIENT_CURVE : GRADIENT_LINE;
  if (!grow_append(&g->points, &point))
    return 0;
  if (!grow_append(&g->segment_types, &byte)) {
    g->points.count--;   // the two tables stay the same length
    return 0;
  }
  return 1;
}

void editor_gradient_free(Gradient *g)
{
  if (!g)
    return;
  // Only the two tables are released; the Gradient itself belongs to the caller or to the gradient
  // table.
  grow_free(&g->points);
  grow_free(&g->segment_types);
}

void editor_gradient_new(void)
{
  EditorState &e = g_editor;
  Gradient g = {};
  editor_screen_to_world(g_window_width / 2, g_window_height / 2, &g.start_x, &g.start_z);
  g.end_x = g.start_x + 50.0f;
  g.end_z = g.start_z;
  grow_init(&g.points, (int)sizeof(GradientPoint));
  grow_init(&g.segment_types, 1);
  // The index the new element will get, taken before the append raises the count; the flatten
  // below works on this selection.
  e.selected_gradient = e.gradients.count;
  if (e.gradients.elem_size != (int)sizeof(Gradient))
    e.gradients.elem_size = (int)sizeof(Gradient);   // never initialised: grows from empty
  // Once appended, the stored element owns the two point tables, so they are freed here only on
  // failure.
  if (!grow_append(&e.gradients, &g))
    editor_gradient_free(&g);
  editor_gradient_flatten();
}

// Cubic Hermite between points i and i + 1, with u from 0 to 1. A two-point curve comes out
// straight, as both end slopes equal the chord's.
float editor_gradient_curve(int i, float u)
{
  const Gradient *g = selected();
  if (!g || i < 0 || g->points.count == 0)
    return 0.0f;
  const int n = g->points.count;
  const GradientPoint *p = points_of(g);
  if (i >= n - 1)
    return p[n - 1 < i ? n - 1 : i].height;
  const float h0 = p[i].height, h1 = p[i + 1].height;
  const float run = p[i + 1].distance - p[i].distance;
  // Slopes are per unit of distance but u covers the whole segment, hence the factor run.
  const float m0 = editor_gradient_slope(i) * run;
  const float m1 = editor_gradient_slope(i + 1) * run;
  return h0 + m0 * u + (3.0f * (h1 - h0) - 2.0f * m0 - m1) * u * u +
         (m0 + m1 + 2.0f * (h0 - h1)) * u * u * u;
}

// The tangent at point i, used by the curves on either side. Next to a Line it takes that line's
// slope, so curve and line join without a kink; between two curves it is the mean, so slopes 1 and
// 3 give 2.
float editor_gradient_slope(int i)
{
  const Gradient *g = selected();
  if (!g || g->points.count < 2)
    return 0.0f;
  const int n = g->points.count;
  if (i <= 0)
    return slope_between(g, 0, 1);
  if (i >= n - 1)
    return slope_between(g, n - 2, n - 1);
  if (segment_type(g, i - 1) == GRADIENT_LINE)
    return slope_between(g, i - 1, i);
  if (segment_type(g, i) == GRADIENT_LINE)
    return slope_between(g, i, i + 1);
  return (slope_between(g, i - 1, i) + slope_between(g, i, i + 1)) * 0.5f;
}

float editor_gradient_profile(float t)
{
  const Gradient *g = selected();
  if (!g || g->points.count == 0)
    return 0.0f;
  const int n = g->points.count;
  const GradientPoint *p = points_of(g);
  if (t < p[0].distance)
    return p[0].height;
  for (int i = 0; i < n - 1; i++) {
    // Half-open, so two points sharing a distance never match and run cannot be zero; at that
    // distance the later point's height applies.
    if (!(p[i].distance <= t && t < p[i + 1].distance))
      continue;
    const float run = p[i + 1].distance - p[i].distance;
    if (segment_type(g, i) == GRADIENT_CURVE)
      return editor_gradient_curve(i, (t - p[i].distance) / run);
    // From (0, 0) to (50, 10), t = 20 gives 4.
    return p[i].height + (t - p[i].distance) * (p[i + 1].height - p[i].height) / run;
  }
  return p[n - 1].height;
}

// Projects the point on the gradient's direction, so height is constant across it. From (0, 0) to
// (30, 40), the point (30, 0) lies 18 along; points behind the start go negative and get the first
// height.
float editor_gradient_linear(float x, float z)
{
  const Gradient *g = selected();
  if (!g || g->points.count == 0)
    return 0.0f;
  const float len = length_of(g);
  if (!(len > 0.0f))   // no direction: past the end everywhere
    return points_of(g)[g->points.count - 1].height;
  const float ux = (g->end_x - g->start_x) / len, uz = (g->end_z - g->start_z) / len;
  return editor_gradient_profile((x - g->start_x) * ux + (z - g->start_z) * uz);
}

float editor_gradient_radial(float x, float z)
{
  const Gradient *g = selected();
  if (!g || g->points.count == 0)
    return 0.0f;
  const float dx = x - g->start_x, dz = z - g->start_z;
  const float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
  float distance;
  // A zero-length axis gives 0 here and takes this branch, so it never reaches the division by
  // len. With the end at (10, 0) from the origin, (3, 4) is at distance 5 and (-5, 3) at 3; the
  // two branches agree where they meet.
  if (dx * ax + dz * az >= 0.0f) {
    distance = std::sqrt(dx * dx + dz * dz);
  } else {
    // Behind the start: the distance from the axis line.
    const float len = length_of(g);
    const float ux = ax / len, uz = az / len;
    const float along = dx * ux + dz * uz;
    const float sx = dx - ux * along, sz = dz - uz * along;
    distance = std::sqrt(sx * sx + sz * sz);
  }
  return editor_gradient_profile(distance);
}

void editor_gradient_flatten(void)
{
  editor_mark_changed();
  Gradient *g = selected();
  if (!g)
    return;
  g->points.count = 0;
  g->segment_types.count = 0;
  editor_gradient_append_point(g, 0.0f, 0.0f, GRADIENT_LINE);
  editor_gradient_append_point(g, length_of(g), 0.0f, GRADIENT_LINE);
  // The old index may point past the two points left.
  g_editor.selected_point = -1;
}

void editor_gradient_drag_placement(float wx, float wz)
{
  EditorState &e = g_editor;
  Gradient *g = selected();
  if (!g || (e.drag_kind != 1 && e.drag_kind != 2))
    return;
  editor_mark_changed();
  const bool flat = is_flat(g);
  if (e.drag_kind == 1) {
    // A shaped profile moves as a whole, end included; the shift must be taken before the start is
    // overwritten. A flat one just stretches from its fixed end.
    if (!flat) {
      g->end_x += wx - g->start_x;
      g->end_z += wz - g->start_z;
    }
    g->start_x = wx;
    g->start_z = wz;
    return;
  }
  if (flat) {
    g->end_x = wx;
    g->end_z = wz;
    return;
  }
  // Turn towards the mouse, keeping the profile's length; on the start
  // itself there is no direction and the end stays.
  const float dx = wx - g->start_x, dz = wz - g->start_z;
  const float d = std::sqrt(dx * dx + dz * dz);
  if (!(d > 0.0f))
    return;
  // A profile that is not flat has at least one point, so this index is valid. With length 50 and
  // the mouse at (6, 8) from the start, the end lands at (30, 40) from it.
  const float length = points_of(g)[g->points.count - 1].distance;
  g->end_x = g->start_x + length * dx / d;
  g->end_z = g->start_z + length * dz / d;
}

void editor_gradient_drag_edit(float wx, float wz)
{
  EditorState &e = g_editor;
  Gradient *g = selected();
  if (!g || e.drag_kind != 1)
    return;
  const int i = e.selected_point, n = g->points.count;
  if (i < 0 || i >= n)
    return;
  editor_mark_changed();
  // The graph lies on the map from the start: distance along +x, height
  // along -z (up on the screen).
  float d = wx - g->start_x;
  float h = g->start_z - wz;
  const double grid = editor_granularity.value;
  // Zero turns snapping off. Otherwise values round to the nearest multiple, halves upwards: with
  // a grid of 5, 12.6 becomes 15 and -7.5 becomes -5.
  if (grid != 0.0) {
    d = (float)(std::floor(d / grid + 0.5) * grid);
    h = (float)(std::floor(h / grid + 0.5) * grid);
  }
  GradientPoint *p = (GradientPoint *)g->points.items;
  // End points change height only, which keeps the profile's length and leaves both neighbours
  // present for the test below.
  if (i == 0 || i == n - 1) {
    p[i].height = h;
    return;
  }
  if (d <= p[i - 1].distance || d >= p[i + 1].distance) {
    // Dragged past a neighbour: the point goes.
    grow_remove(&g->points, i);
    // Same index in both tables, so they stay paired; the segment before the point now reaches the
    // next one and keeps its type.
    grow_remove(&g->segment_types, i);
    // Ends the drag, or the next move would pull the point that slid into index i.
    e.drag_kind = 0;
    e.selected_point = -1;
    return;
  }
  p[i].distance = d;
  p[i].height = h;
}
