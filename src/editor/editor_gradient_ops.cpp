// The one-shot gradient operations: grabbing ends and picking gradients,
// picking and inserting profile points, copying, taking a profile from the
// ground under a gradient, and snapping a statue onto one. The held-button
// drags that follow a press are the tick's (editor_gradient.cpp).
#include "editor/editor.h"

#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cmath>
#include <cstring>

namespace {

// Straight samples merge when their slopes agree this closely, and only
// over runs of at least two cell diagonals.
constexpr float kSlopeTolerance = 0.0001220703125f;   // 2^-13
constexpr float kMinStraightCells = 2.8284271247461903f;   // 2 sqrt 2
// Curve points closer than these to the chord of their neighbours go,
// the finest tolerance first.
constexpr float kPruneTolerances[] = {1.0f / 128, 1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8,
                                      1.0f / 4};
// Far beyond the diagonal of the largest terrain in cells; a longer
// gradient (a hand-edited "edinfo") would only sample the edge heights.
constexpr int kMaxTerrainSamples = 1 << 20;
constexpr float kSpinningAngle = 3.25f;   // and above: the object faces the camera
constexpr float kCopyOffset = 10.0f;      // a copy lies this far to the side

Gradient *selected(void)
{
  return editor_gradient_at(g_editor.selected_gradient);
}

GradientPoint *points_of(Gradient *g)
{
  return (GradientPoint *)g->points.items;
}

unsigned char *types_of(Gradient *g)
{
  return (unsigned char *)g->segment_types.items;
}

int type_at(const Gradient *g, int i)
{
  const unsigned char *t = (const unsigned char *)grow_at(&g->segment_types, i);
  return t && *t == GRADIENT_CURVE ? GRADIENT_CURVE : GRADIENT_LINE;
}

bool within(float x, float z, float mx, float mz, float radius)
{
  const float dx = x - mx, dz = z - mz;
  return dx * dx + dz * dz <= radius * radius;
}

// Opens a gap of one element at index; the array must have room for it.
void open_gap(GrowArray *array, int index)
{
  char *items = (char *)array->items;
  const size_t size = (size_t)array->elem_size;
  std::memmove(items + size * (size_t)(index + 1), items + size * (size_t)index,
               size * (size_t)(array->count - index));
  array->count++;
}

float slope(const GradientPoint *p, int a, int b)
{
  return (p[b].height - p[a].height) / (p[b].distance - p[a].distance);
}

// A profile under construction: the points and their types, each point
// kept or dropped. Dropping only marks, so the passes that walk backwards
// stay linear; compact() closes the gaps.
struct Profile {
  GrowArray points = {};
  GrowArray types = {};
  GrowArray keep = {};   // of unsigned char

  ~Profile()
  {
    grow_free(&points);
    grow_free(&types);
    grow_free(&keep);
  }
  bool reserve(int count)
  {
    points.elem_size = (int)sizeof(GradientPoint);
    types.elem_size = keep.elem_size = 1;
    return grow_reserve(&points, count) && grow_reserve(&types, count) &&
           grow_reserve(&keep, count);
  }
  void add(float distance, float height)
  {
    const GradientPoint p = {distance, height};
    const unsigned char curve = GRADIENT_CURVE, yes = 1;
    grow_append(&points, &p);   // within the reserved room
    grow_append(&types, &curve);
    grow_append(&keep, &yes);
  }
  GradientPoint *p(void) { return (GradientPoint *)points.items; }
  unsigned char *t(void) { return (unsigned char *)types.items; }
  unsigned char *k(void) { return (unsigned char *)keep.items; }
  void compact(void)
  {
    int n = 0;
    for (int i = 0; i < points.count; i++) {
      if (!k()[i])
        continue;
      p()[n] = p()[i];
      t()[n] = t()[i];
      k()[n] = 1;
      n++;
    }
    points.count = types.count = keep.count = n;
  }
};

// Walking from the end, runs of samples on one straight line become a
// single Line segment when they span far enough.
void merge_straight_runs(Profile &pr, float cell)
{
  const GradientPoint *p = pr.p();
  int e = pr.points.count - 1;
  while (e > 1) {
    int k = e - 2;
    while (k >= 0 && std::fabs(slope(p, k, k + 1) - slope(p, k + 1, e)) <= kSlopeTolerance)
      k--;
    if (k + 1 < e - 1 && p[e].distance - p[k + 1].distance >= kMinStraightCells * cell) {
      for (int i = k + 2; i < e; i++)
        pr.k()[i] = 0;
      pr.t()[k + 1] = GRADIENT_LINE;
      e = k + 1;
    } else {
      e--;
    }
  }
  pr.compact();
}

// One pass: a point between two Curve segments goes when it lies within
// the tolerance of the chord from its left neighbour to the next point kept.
void prune_curve_points(Profile &pr, float tolerance)
{
  const GradientPoint *p = pr.p();
  const unsigned char *t = pr.t();
  int next = pr.points.count - 1;
  for (int b = pr.points.count - 2; b >= 1; b--) {
    const int a = b - 1;
    if (t[a] == GRADIENT_CURVE && t[b] == GRADIENT_CURVE) {
      const float chord = p[a].height + (p[b].distance - p[a].distance) * slope(p, a, next);
      if (std::fabs(p[b].height - chord) < tolerance) {
        pr.k()[b] = 0;
        continue;
      }
    }
    next = b;
  }
  pr.compact();
}

// Into [-pi, pi).
float wrap_angle(float a)
{
  const float pi = (float)M_PI;
  const float f = (a + pi) / (2.0f * pi);
  return (f - std::floor(f)) * 2.0f * pi - pi;
}

}  // namespace

void editor_gradient_placement_press(float wx, float wz)
{
  EditorState &e = g_editor;
  const Gradient *g = selected();
  if (!g)
    return;
  const float r = editor_pick_radius();
  if (within(g->start_x, g->start_z, wx, wz, r)) {
    e.drag_kind = 1;
  } else if (within(g->end_x, g->end_z, wx, wz, r)) {
    e.drag_kind = 2;
  } else {
    e.drag_kind = 0;
    editor_pick_gradient(wx, wz);
  }
}

void editor_pick_gradient(float wx, float wz)
{
  EditorState &e = g_editor;
  const float r = editor_pick_radius();
  for (int i = 0; i < e.gradients.count; i++) {
    const Gradient *g = editor_gradient_at(i);
    if (within(g->start_x, g->start_z, wx, wz, r) || within(g->end_x, g->end_z, wx, wz, r)) {
      e.selected_gradient = i;   // the last one there wins
      e.selected_point = -1;
    }
  }
}

void editor_pick_gradient_point(float wx, float wz)
{
  EditorState &e = g_editor;
  Gradient *g = selected();
  if (!g)
    return;
  const float r = editor_pick_radius();
  const int n = g->points.count;
  // The profile's graph lies on the map from the start: distance along +x,
  // height along -z.
  for (int k = 0; k < n; k++) {
    const GradientPoint &p = points_of(g)[k];
    if (within(g->start_x + p.distance, g->start_z - p.height, wx, wz, r)) {
      e.selected_point = k;
      e.drag_kind = 1;
      editor_segment_type.selected = type_at(g, k);
      return;
    }
  }
  e.drag_kind = 0;
  for (int k = 1; k < n; k++) {
    const GradientPoint *p = points_of(g);
    if (!(g->start_x + p[k - 1].distance < wx && wx < g->start_x + p[k].distance))
      continue;
    // Room in both tables first, so a failure leaves the profile whole.
    if (!grow_reserve(&g->points, n + 1) || !grow_reserve(&g->segment_types, n + 1))
      return;
    const unsigned char type = (unsigned char)type_at(g, k - 1);
    open_gap(&g->points, k);
    open_gap(&g->segment_types, k);
    points_of(g)[k] = {wx - g->start_x, g->start_z - wz};
    types_of(g)[k] = type;
    e.selected_point = k;
    e.drag_kind = 1;
    editor_segment_type.selected = type;
    return;
  }
}

void editor_gradient_copy(void)
{
  EditorState &e = g_editor;
  const int source = e.selected_gradient;
  if (!selected())
    return;
  editor_gradient_new();   // may move the table: look the source up again
  Gradient *copy = selected();
  const Gradient *s = editor_gradient_at(source);
  if (!copy || !s || copy == s)
    return;
  // The side offset in double: far-apart ends must not overflow the length.
  const double dx = (double)s->end_x - s->start_x, dz = (double)s->end_z - s->start_z;
  const double len = std::sqrt(dx * dx + dz * dz);
  // An end on the start has no side; such a copy goes the way a new
  // gradient points (+x).
  const double ux = len > 0.0 ? dx * kCopyOffset / len : kCopyOffset;
  const double uz = len > 0.0 ? dz * kCopyOffset / len : 0.0;
  copy->start_x = (float)(s->start_x + uz);
  copy->start_z = (float)(s->start_z - ux);
  copy->end_x = (float)(s->end_x + uz);
  copy->end_z = (float)(s->end_z - ux);
  const int n = s->points.count;
  if (!grow_reserve(&copy->points, n) || !grow_reserve(&copy->segment_types, n)) {
    editor_gradient_flatten();   // a whole flat profile rather than a part of one
    return;
  }
  std::memcpy(copy->points.items, s->points.items, sizeof(GradientPoint) * (size_t)n);
  copy->points.count = n;
  for (int i = 0; i < n; i++)
    types_of(copy)[i] = (unsigned char)type_at(s, i);
  copy->segment_types.count = n;
}

void editor_gradient_from_terrain(void)
{
  EditorState &e = g_editor;
  Gradient *g = selected();
  const Terrain *t = e.terrain;
  if (!g || !t || !t->heights || !(t->cell_size > 0.0f))
    return;
  const float c = t->cell_size;
  const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
  const float length = std::sqrt(dx * dx + dz * dz);
  if (!(length / c <= (float)kMaxTerrainSamples))
    return;
  int samples = 0;
  while ((float)samples * c < length)
    samples++;
  Profile pr;
  if (!pr.reserve(samples + 1))
    return;   // the gradient stays as it was
  const int level = t->level_count;
  for (int k = 0; k < samples; k++) {
    const float d = (float)k * c;
    pr.add(d, editor_lod_height_at(t, level, g->start_x + dx * d / length,
                                   g->start_z + dz * d / length));
  }
  pr.add(length, editor_lod_height_at(t, level, g->end_x, g->end_z));
  merge_straight_runs(pr, c);
  for (const float tolerance : kPruneTolerances)
    prune_curve_points(pr, tolerance);
  // The new tables replace the old ones whole.
  std::swap(g->points, pr.points);
  std::swap(g->segment_types, pr.types);
  e.selected_point = -1;
  editor_mark_changed();
}

void editor_snap_object_to_gradient(void)
{
  EditorState &e = g_editor;
  TrackObject *o = (TrackObject *)grow_at(&g_objects, e.selected_object);
  const Gradient *g = selected();
  if (!o || !g || (e.terrain && e.terrain->height_lock))
    return;
  const float vx = o->x - g->start_x, vz = o->z - g->start_z;
  const float r = std::sqrt(vx * vx + vz * vz);
  // The profile distance nearest the statue's distance from the start;
  // the first of equally near ones.
  float best = 0.0f, miss = -r;
  for (int i = 0; i < g->points.count; i++) {
    const float d = ((const GradientPoint *)g->points.items)[i].distance;
    if (std::fabs(d - r) < std::fabs(miss)) {
      best = d;
      miss = d - r;
    }
  }
  const float wx = g->end_x - g->start_x, wz = g->end_z - g->start_z;
  const float ww = wx * wx + wz * wz;
  float heading, x, z;
  bool on_line = false;
  float qx = 0.0f, qz = 0.0f;
  if (ww > 0.0f) {   // an end on the start has no line: the ring
    const float along = (vx * wx + vz * wz) / ww;
    qx = wx * along;
    qz = wz * along;
    const float off = std::sqrt((qx - vx) * (qx - vx) + (qz - vz) * (qz - vz));
    on_line = off < std::fabs(miss);
  }
  if (on_line) {
    heading = std::atan2(-qx, -qz);
    x = g->start_x + qx;
    z = g->start_z + qz;
  } else {
    heading = std::atan2(-vz, vx);
    // On the start itself there is no ray: the statue stays there.
    const float scale = r > 0.0f ? best / r : 0.0f;
    x = g->start_x + vx * scale;
    z = g->start_z + vz * scale;
  }
  if (o->angle < kSpinningAngle) {
    heading = wrap_angle(heading);
    // At -2 pi and below the angle marks an upright object: keep that encoding.
    o->angle = o->angle > -2.0f * (float)M_PI ? heading : heading - 4.0f * (float)M_PI;
    object_drop_to_ground(o);
    editor_mark_changed();
  }
  o->x = x;
  o->y = 0.0f;
  o->z = z;
  object_drop_to_ground(o);
  object_grid_rebuild();   // bikes find the statue where it now stands
}
