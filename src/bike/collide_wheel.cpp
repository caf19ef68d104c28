// Wheels against the terrain: the deepest torus contact over the triangles
// under a wheel, turned into one soft contact joint with the ground tile's
// friction and rolling resistance; and the cheaper first-hit search of the
// dirt effects.
#include <cmath>

#include "bike/bike_collide.h"
#include "terrain/terrain.h"

namespace {

// Cell indices stay far inside int, also for a wheel flung far off the grid.
constexpr float CELL_INDEX_LIMIT = 16777216.0f;

float clamp_index(float v) {
  return v < -CELL_INDEX_LIMIT ? -CELL_INDEX_LIMIT : (v > CELL_INDEX_LIMIT ? CELL_INDEX_LIMIT : v);
}

float grid_height(const Terrain *t, int i, int j) {
  int last = t->side - 1;
  i = i < 0 ? 0 : (i > last ? last : i);
  j = j < 0 ? 0 : (j > last ? last : j);
  return t->heights[i + j * t->side];
}

void grid_vertex(const Terrain *t, int i, int j, float *out) {
  out[0] = (float)i * t->cell_size;
  out[1] = grid_height(t, i, j);
  out[2] = (float)j * t->cell_size;
}

// A sphere from a shape file or a track's cell size can ask for millions of
// cells; beyond this many a side only the cells around the centre are visited.
constexpr int MAX_RANGE_CELLS = 64;

void bound_range(float centre, int *lo, int *hi) {
  if (*hi - *lo < MAX_RANGE_CELLS) return;
  int mid = (int)clamp_index(std::floor(centre));
  *lo = mid - MAX_RANGE_CELLS / 2 + 1;
  *hi = mid + MAX_RANGE_CELLS / 2;
}

// The k-th visit of n rows (or columns) in centre-out order: for 4, 1 2 0 3.
int centre_out(int n, int k) {
  int mid = (n - 1) / 2;
  return (k % 2 == 0) ? mid - k / 2 : mid + 1 + k / 2;
}

}  // namespace

int collide_wheel_frame(const WheelContact *w, float c[3], float a[3]) {
  const dReal *pos = dBodyGetPosition(w->body);
  dVector3 axle;
  dBodyGetRelPointPos(w->body, w->axle[0], w->axle[1], w->axle[2], axle);
  for (int k = 0; k < 3; k++) {
    c[k] = (float)pos[k];
    a[k] = (float)(axle[k] - pos[k]);
  }
  return v3_finite(c) && v3_finite(a);
}

void collide_corner_row(const Terrain *t, int i0, int i1, int j, float *out) {
  for (int i = i0; i <= i1; i++, out += 3) grid_vertex(t, i, j, out);
}

void collide_cell_triangle(const Terrain *t, int i, int j, int which, float tri[9]) {
  int p = ((i ^ j) & 1) == 0 ? 1 : 0;  // same parity: diagonal (i, j) - (i + 1, j + 1)
  if (which == 0) {
    grid_vertex(t, i, j, tri);
    grid_vertex(t, i, j + 1, tri + 3);
    grid_vertex(t, i + 1, j + p, tri + 6);
  } else {
    grid_vertex(t, i + 1, j + 1, tri);
    grid_vertex(t, i + 1, j, tri + 3);
    grid_vertex(t, i, j + 1 - p, tri + 6);
  }
}

float collide_cells_top(const Terrain *t, int i0, int i1, int j0, int j1) {
  // Clamped indices repeat the border, so the clamped ranges hold every
  // height the cells' triangles use.
  int last = t->side - 1;
  auto clamp = [last](int v) { return v < 0 ? 0 : (v > last ? last : v); };
  int a0 = clamp(i0), a1 = clamp(i1 + 1), b0 = clamp(j0), b1 = clamp(j1 + 1);
  float top = -INFINITY;
  for (int j = b0; j <= b1; j++) {
    const float *row = t->heights + (size_t)j * (size_t)t->side;
    for (int i = a0; i <= a1; i++) top = row[i] > top ? row[i] : top;
  }
  return top;
}

void collide_span_cells(const Terrain *t, float x0, float x1, float z0, float z1, int *i0,
                        int *i1, int *j0, int *j1) {
  float cs = t->cell_size;
  *i0 = (int)clamp_index(std::floor(x0 / cs));
  *i1 = (int)clamp_index(std::ceil(x1 / cs)) - 1;
  *j0 = (int)clamp_index(std::floor(z0 / cs));
  *j1 = (int)clamp_index(std::ceil(z1 / cs)) - 1;
}

void collide_cell_range(const Terrain *t, float x, float z, float e, int *i0, int *i1, int *j0,
                        int *j1) {
  float cs = t->cell_size;
  collide_span_cells(t, x - e, x + e, z - e, z + e, i0, i1, j0, j1);
  bound_range(x / cs, i0, i1);
  bound_range(z / cs, j0, j1);
}

void collide_ground_normal_fix(float n[3]) {
  // Judged on the unit normal: an unnormalised edge normal is as long as the
  // gap it spans, and a short one would otherwise always turn straight up.
  float l2 = v3_dot(n, n);
  if (l2 > 0.0f) {
    float l = std::sqrt(l2);
    n[0] /= l;
    n[1] /= l;
    n[2] /= l;
  }
  if (n[1] < 0.0f) {
    if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) {
      n[1] = 0.0f;
    } else {
      n[0] = 0.0f;
      n[1] = 1.0f;
      n[2] = 0.0f;
    }
  }
  l2 = v3_dot(n, n);
  if (!(l2 > 0.0f) || !std::isfinite(l2)) {
    n[0] = 0.0f;
    n[1] = 1.0f;
    n[2] = 0.0f;
    return;
  }
  float l = std::sqrt(l2);
  n[0] /= l;
  n[1] /= l;
  n[2] /= l;
}

namespace {

float min3(float a, float b, float c) {
  float m = b < c ? b : c;
  return a < m ? a : m;
}
float max3(float a, float b, float c) {
  float m = b > c ? b : c;
  return a > m ? a : m;
}

// collide_torus_out_of_reach with the face normal and the triangle's box
// (lo, hi) given, the box taken by plain comparisons: no NaN gets past the
// side test, and the sign of a zero bound changes no gap, so the answer is
// the same.
int out_of_reach_fast(const float c[3], float reach, const float tri[9], const float n[3],
                      const float lo[3], const float hi[3]) {
  float d[3];
  v3_sub(d, c, tri);
  if (!(v3_dot(d, n) > 0.0f)) return 0;
  float gap2 = 0.0f;
  for (int k = 0; k < 3; k++) {
    float g = c[k] < lo[k] ? lo[k] - c[k] : (c[k] > hi[k] ? c[k] - hi[k] : 0.0f);
    gap2 += g * g;
  }
  float margin = reach * 1.01f + 0.01f;
  return gap2 > margin * margin;
}

}  // namespace

int collide_torus_out_of_reach(const float c[3], float reach, const float tri[9]) {
  // Beyond the reach of every torus point the test can only find a depth
  // of 0 or less, except for a wheel sunk under the face (centre below it).
  float e1[3], e2[3], n[3], d[3];
  v3_sub(e1, tri + 3, tri);
  v3_sub(e2, tri + 6, tri);
  v3_cross(n, e1, e2);
  v3_sub(d, c, tri);
  if (!(v3_dot(d, n) > 0.0f)) return 0;
  float gap2 = 0.0f;
  for (int k = 0; k < 3; k++) {
    float lo = std::fmin(tri[k], std::fmin(tri[3 + k], tri[6 + k]));
    float hi = std::fmax(tri[k], std::fmax(tri[3 + k], tri[6 + k]));
    float g = c[k] < lo ? lo - c[k] : (c[k] > hi ? c[k] - hi : 0.0f);
    gap2 += g * g;
  }
  float margin = reach * 1.01f + 0.01f;   // well clear of rounding
  return gap2 > margin * margin;
}

int collide_wheel_terrain(const Terrain *t, const WheelContact *w, float point[3],
                          float normal[3], float *depth) {
  float c[3], a[3];
  if (!t || !t->heights || !collide_wheel_frame(w, c, a)) return 0;
  float R = w->ring_radius, r = w->tube_radius;
  if (g_ground_fast_path) {
    int i0, i1, j0, j1;
    float e = R + r;
    collide_cell_range(t, c[0], c[2], e, &i0, &i1, &j0, &j1);
    // Every point of the torus lies within R + r of its centre.
    if (R >= 0.0f && r >= 0.0f && collide_clear_above_cells(t, i0, i1, j0, j1, c, e)) return 0;
    // The box of the rim circle (half-width R sqrt(1 - a_k^2 / |a|^2) along
    // axis k). Every point the torus test measures from (rim, disc, the
    // diameter along the face's steepest direction) lies in it, so a
    // triangle whose box is more than r clear of it beside or below finds
    // only a depth of 0 or less. Not above: a rim sunk under a face still
    // touches it.
    float half[3], clear = r + (SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN * e);
    float a2 = v3_dot(a, a);
    int boxed = a2 > 0.0f && std::isfinite(a2) && R >= 0.0f && r >= 0.0f;
    for (int k = 0; k < 3; k++) {
      float u = 1.0f - a[k] * a[k] / a2;
      half[k] = R * std::sqrt(u > 0.0f ? u : 0.0f);
      boxed = boxed && std::isfinite(half[k]);
    }
    // The deepest depth returned so far, as collide_deepest_in_range keeps it:
    // only a deeper one can change its result.
    float had = 0.0f;
    auto torus = [&](const float tri[9], float p[3], float n[3]) {
      float lo[3], hi[3];
      for (int k = 0; k < 3; k++) {
        lo[k] = min3(tri[k], tri[3 + k], tri[6 + k]);
        hi[k] = max3(tri[k], tri[3 + k], tri[6 + k]);
        if (boxed && ((c[k] - half[k]) - hi[k] > clear ||
                      (k != 1 && lo[k] - (c[k] + half[k]) > clear)))
          return 0.0f;
      }
      float face[3], e1[3], e2[3];
      v3_sub(e1, tri + 3, tri);
      v3_sub(e2, tri + 6, tri);
      v3_cross(face, e1, e2);
      if (out_of_reach_fast(c, e, tri, face, lo, hi)) return 0.0f;
      const float d = collide_torus_triangle_cut(p, n, c, a, R, r, tri, face, had);
      if (d > had) had = d;
      return d;
    };
    return collide_deepest_in_range(t, i0, i1, j0, j1, torus, point, normal, depth);
  }
  auto torus = [&](const float tri[9], float p[3], float n[3]) {
    if (collide_torus_out_of_reach(c, R + r, tri)) return 0.0f;
    return collide_torus_triangle(p, n, c, a, R, r, tri);
  };
  return collide_deepest_in_cells(t, c[0], c[2], R + r, torus, point, normal, depth);
}

int collide_wheel_terrain_point(const Terrain *t, const WheelContact *w, float point[3],
                                float normal[3], float *depth) {
  float c[3], a[3];
  if (!t || !t->heights || !collide_wheel_frame(w, c, a)) return 0;
  float R = w->ring_radius, r = w->tube_radius;
  int i0, i1, j0, j1;
  collide_cell_range(t, c[0], c[2], R + r, &i0, &i1, &j0, &j1);
  int rows = j1 - j0 + 1, cols = i1 - i0 + 1;
  for (int kr = 0; kr < rows; kr++) {
    int j = j0 + centre_out(rows, kr);
    for (int kc = 0; kc < cols; kc++) {
      int i = i0 + centre_out(cols, kc);
      for (int which = 0; which < 2; which++) {
        float tri[9], p[3], n[3];
        collide_cell_triangle(t, i, j, which, tri);
        float d = collide_torus_triangle_fx(p, n, c, a, R, r, tri);
        if (d > 0.0f) {
          collide_ground_normal_fix(n);
          v3_copy(point, p);
          v3_copy(normal, n);
          *depth = d;
          return 1;
        }
      }
    }
  }
  return 0;
}

int collide_tile_at(const Terrain *t, float x, float z) {
  if (!t->tilemap || t->levels < 0 || t->levels > 30) return 0;
  int P = 1 << t->levels;
  float top = (float)(P - 1);
  float u = x / t->cell_size * 0.5f;
  float v = z / t->cell_size * 0.5f;
  u = u > 0.0f ? (u < top ? u : top) : 0.0f;  // NaN reads as 0
  v = v > 0.0f ? (v < top ? v : top) : 0.0f;
  return t->tilemap[(int)v * P + (int)u];
}

float collide_tile_friction(const Terrain *t, int tile, float w2) {
  const float *speed = t->tile_friction_speed[tile];
  const float *coef = t->tile_friction[tile];
  int i = 0;
  while (i < TILE_CURVE_POINTS && speed[i] != 0.0f && !(w2 < speed[i] * speed[i])) i++;
  if (i == 0) return coef[0];
  if (i == TILE_CURVE_POINTS || speed[i] == 0.0f) return coef[i - 1];
  float s0 = speed[i - 1] * speed[i - 1], s1 = speed[i] * speed[i];
  float u = (w2 - s0) / (s1 - s0);
  u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
  return coef[i - 1] + u * (coef[i] - coef[i - 1]);
}

void collide_tile_roll_resist(const Terrain *t, int tile, float q, float *lo, float *hi) {
  const float *speed = t->tile_roll_resist_speed[tile];
  const float (*pair)[2] = t->tile_roll_resist[tile];
  int j = 0;
  while (j < TILE_CURVE_POINTS && speed[j] != 0.0f && !(q < speed[j])) j++;
  if (j == 0 || j == TILE_CURVE_POINTS || speed[j] == 0.0f) {
    int k = j == 0 ? 0 : j - 1;
    *lo = pair[k][0];
    *hi = pair[k][1];
    return;
  }
  float u = (q - speed[j - 1]) / (speed[j] - speed[j - 1]);
  u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
  *lo = pair[j - 1][0] + u * (pair[j][0] - pair[j - 1][0]);
  *hi = pair[j - 1][1] + u * (pair[j][1] - pair[j - 1][1]);
}

void collide_wheel_softness(float depth, float tube_radius, float *m, float *k, float *c) {
  float s = depth / tube_radius;
  if (!(s < 1.0f)) s = 1.0f;
  float g = s * s * s;
  *m = s;
  *k = 1000.0f + 24000.0f * g;
  *c = 200.0f + 2300.0f * g;
}

int collide_wheel_contact(const Terrain *t, WheelContact *w, float friction_factor) {
  ContactReport &rep = w->report;
  float point[3], normal[3], depth;
  if (!collide_wheel_terrain(t, w, point, normal, &depth)) {
    rep.depth = 0.0f;
    return 0;
  }
  dBodyID body = w->body;
  dVector3 pv;
  dBodyGetPointVel(body, point[0], point[1], point[2], pv);
  float vel[3] = {(float)pv[0], (float)pv[1], (float)pv[2]};
  if (!v3_finite(vel)) {
    rep.depth = 0.0f;
    return 0;
  }
  v3_copy(rep.velocity, vel);
  v3_copy(rep.point, point);
  v3_copy(rep.normal, normal);
  rep.depth = depth;

  int tile = collide_tile_at(t, point[0], point[2]);
  float mu = collide_tile_friction(t, tile, v3_dot(vel, vel)) * friction_factor;

  float m, k, c;
  collide_wheel_softness(depth, w->tube_radius, &m, &k, &c);

  // Slide direction across the normal; at rest or sliding along the normal,
  // along the axle's cross with the normal instead.
  float d[3];
  v3_cross(d, normal, vel);
  if (v3_dot(d, d) < 1.0f / 1024.0f) {
    dVector3 ax;
    dBodyVectorToWorld(body, w->axle[0], w->axle[1], w->axle[2], ax);
    float axle[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
    v3_cross(d, normal, axle);
  }
  float d2 = v3_dot(d, d);
  float fdir[3];
  const float *fdir1 = nullptr;
  if (d2 > 0.0f && std::isfinite(d2)) {
    float l = std::sqrt(d2);
    fdir[0] = d[0] / l;
    fdir[1] = d[1] / l;
    fdir[2] = d[2] / l;
    fdir1 = fdir;
  }
  contact_joint(body, nullptr, point, normal, depth, mu, k, c, fdir1, &rep.feedback);

  // Rolling resistance against the motion along the ground, fading below 1 ft/s.
  const dReal *lv = dBodyGetLinearVel(body);
  float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
  float vn = v3_dot(v, normal);
  float vt[3] = {v[0] - normal[0] * vn, v[1] - normal[1] * vn, v[2] - normal[2] * vn};
  float q = std::sqrt(v3_dot(vt, vt));
  float lo, hi;
  collide_tile_roll_resist(t, tile, q, &lo, &hi);
  float F = lo + (hi - lo) * m;
  if (q > 1.0f) {
    vt[0] /= q;
    vt[1] /= q;
    vt[2] /= q;
  }
  if (v3_finite(vt) && std::isfinite(F)) dBodyAddForce(body, -F * vt[0], -F * vt[1], -F * vt[2]);
  return 1;
}
