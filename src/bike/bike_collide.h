// The bike's own contact geometry, shared by the contact files of this
// folder: the wheel torus against a triangle, wheels and shape spheres
// against the terrain, sphere sets against each other, and the helpers that
// turn a contact into an ODE contact joint. Lengths in feet; the torus and
// sphere geometry is single precision so every machine finds the same contacts.
#pragma once
#include <ode/ode.h>

#include <cmath>

#include "bike/bike.h"

struct Terrain;
struct CollisionShape;
struct ShapeSphere;

// ---- Small vector helpers ------------------------------------------------------

inline float v3_dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void v3_sub(float out[3], const float a[3], const float b[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void v3_cross(float out[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline void v3_copy(float out[3], const float a[3]) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}
inline int v3_finite(const float a[3]) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// ---- Wheel torus against one triangle -----------------------------------------
// A wheel is every point within the tube radius r of its rim circle (centre
// c, axle a of any nonzero length, ring radius R). A triangle is 9 floats
// V0, V1, V2; its face normal (V1 - V0) x (V2 - V0) points up for terrain.

// The point of the rim circle nearest to p. On the axle line the first of the
// fallback directions (R,0,0), (0,R,0), (R,R,0), ... not along the axle is used.
void collide_rim_closest_point(float out[3], const float c[3], const float a[3], float R,
                               const float p[3]);
// The direction within the wheel plane of the first usable fallback vector
// (length not normalised); the rim point on the axle line lies along it.
void collide_rim_fallback(float out[3], const float a[3], float R);
// |(p - o) . w| / |w|: the distance of p from the plane through o with normal w.
float collide_plane_distance(const float o[3], const float w[3], const float p[3]);
// 1 and l + d t where the line meets the plane; 0 and l when d . w is exactly 0.
int collide_line_plane(float out[3], const float l[3], const float d[3], const float o[3],
                       const float w[3]);
// Depth of the deepest contact (above 0 means contact; point and normal are
// written only then). The normal may be unnormalised: callers normalise it.
float collide_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[9]);
// The same with the face normal (V1 - V0) x (V2 - V0) already formed by the
// caller (null: formed here).
float collide_torus_triangle_n(float point[3], float normal[3], const float c[3],
                               const float a[3], float R, float r, const float tri[9],
                               const float *face_normal);
// The same, for a caller that keeps only a depth above had (had >= 0; a
// negative had cuts nothing): edges that cannot beat it are not searched.
// Whenever collide_torus_triangle_n would return more than had, returns the
// same with the same point and normal; otherwise at most had.
float collide_torus_triangle_cut(float point[3], float normal[3], const float c[3],
                                 const float a[3], float R, float r, const float tri[9],
                                 const float *face_normal, float had);
// The effects path: the face and rim-cut cases only; 0 where an edge or vertex
// would decide.
float collide_torus_triangle_fx(float point[3], float normal[3], const float c[3],
                                const float a[3], float R, float r, const float tri[9]);
// Distance from the rim circle to the nearest edge or vertex (a vertex over
// the rim's disc is measured to the disc); n is the face normal.
float collide_torus_edge(float point[3], float normal[3], const float c[3], const float a[3],
                         float R, float r, const float tri[9], const float n[3]);
// The same on the fast path, skipping edges provably at cut or farther: the
// result is the same whenever it is below cut, otherwise at least cut.
float collide_torus_edge_cut(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[9], const float n[3], float cut);

// ---- Contact joints ------------------------------------------------------------

constexpr float CONTACT_H = 1.0f / 128.0f;   // one tick, seconds

// Soft ERP and CFM of a spring k with damping c over one tick (single precision).
void contact_softness(float k, float c, float *erp, float *cfm);
// The surface mode every contact of the bike uses; fdir adds the friction direction.
int contact_mode(int fdir);
// One contact joint in g_contact_group, attached to (b1, b2); either may be 0;
// the feedback record, when given, is set on it.
// The normal points from b2 (or the static ground) towards b1. A contact
// whose numbers are not all finite, or whose k and c give a negative CFM or
// an ERP outside 0..1, makes no joint (returns NULL); negative mu acts as 0.
dJointID contact_joint(dBodyID b1, dBodyID b2, const float pos[3], const float normal[3],
                       float depth, float mu, float k, float c, const float *fdir1,
                       dJointFeedback *feedback = nullptr);
// While set (on a worker thread), contact_joint keeps each joint here instead
// of making it (and returns NULL), and a knock-off is only noted.
extern thread_local BikeContactBuffer *t_contact_buffer;
// Makes a kept joint, as contact_joint (or the motor or spring) would have.
void contact_joint_make(const BikeContactJoint &joint);
// Into this thread's buffer while there is one, else made at once.
void contact_joint_place(const BikeContactJoint &joint);
// Test seam: sees every contact joint as it is made.
extern void (*g_contact_joint_observer)(const dContact *contact, dBodyID b1, dBodyID b2);

// ---- Wheels against the terrain ---------------------------------------------------

// The wheel's centre and its axle in world coordinates (not normalised);
// 0 when the body's position or axle is not finite.
int collide_wheel_frame(const WheelContact *w, float c[3], float a[3]);
// The two triangles of terrain cell (i, j): which = 0 first, 1 second. Heights
// outside the grid continue the border.
void collide_cell_triangle(const Terrain *t, int i, int j, int which, float tri[9]);
// The corners (i, j) for i = i0..i1 of grid row j, 3 floats each, as
// collide_cell_triangle forms them; and a triangle from three corners.
constexpr int COLLIDE_CORNER_ROW_MAX = 72;
void collide_corner_row(const Terrain *t, int i0, int i1, int j, float *out);
inline void collide_triangle_from(float tri[9], const float a[3], const float b[3],
                                  const float c[3]) {
  v3_copy(tri, a);
  v3_copy(tri + 3, b);
  v3_copy(tri + 6, c);
}
// The range of cells within reach e of (x, z): columns i0..i1, rows j0..j1.
void collide_cell_range(const Terrain *t, float x, float z, float e, int *i0, int *i1, int *j0,
                        int *j1);
// The range of cells spanning x0..x1 by z0..z1, unbounded in size: the same
// operations as collide_cell_range on x - e, x + e, z - e, z + e.
void collide_span_cells(const Terrain *t, float x0, float x1, float z0, float z1, int *i0,
                        int *i1, int *j0, int *j1);
// A downward normal is flattened to horizontal or becomes straight up; then
// normalised.
void collide_ground_normal_fix(float n[3]);

// The strictly deepest contact of test(tri, point, normal) -> depth over the
// two triangles of every cell of the range (or within reach e of (x, z)),
// rows then columns ascending, with the ground normal fix-up. 0 when nothing
// reaches above 0 (outputs untouched).
template <class Test>
int collide_deepest_in_range(const Terrain *t, int i0, int i1, int j0, int j1, Test test,
                             float point[3], float normal[3], float *depth) {
  float best = 0.0f, best_p[3] = {}, best_n[3] = {};
  auto consider = [&](const float tri[9]) {
    float p[3], n[3];
    float d = test(tri, p, n);
    if (d > best) {
      best = d;
      v3_copy(best_p, p);
      v3_copy(best_n, n);
    }
  };
  if (g_ground_fast_path && i1 - i0 + 2 <= COLLIDE_CORNER_ROW_MAX) {
    // Each grid corner formed once: two rows of corners slide up the range.
    float rows[2][3 * COLLIDE_CORNER_ROW_MAX];
    float *lower = rows[0], *upper = rows[1];
    collide_corner_row(t, i0, i1 + 1, j0, lower);
    for (int j = j0; j <= j1; j++) {
      collide_corner_row(t, i0, i1 + 1, j + 1, upper);
      for (int i = i0; i <= i1; i++) {
        const float *lo = lower + 3 * (i - i0), *up = upper + 3 * (i - i0);
        int p = ((i ^ j) & 1) == 0 ? 1 : 0;
        float tri[9];
        collide_triangle_from(tri, lo, up, p ? up + 3 : lo + 3);
        consider(tri);
        collide_triangle_from(tri, up + 3, lo + 3, p ? lo : up);
        consider(tri);
      }
      float *swap = lower;
      lower = upper;
      upper = swap;
    }
  } else {
    for (int j = j0; j <= j1; j++) {
      for (int i = i0; i <= i1; i++) {
        for (int which = 0; which < 2; which++) {
          float tri[9];
          collide_cell_triangle(t, i, j, which, tri);
          consider(tri);
        }
      }
    }
  }
  if (!(best > 0.0f)) return 0;
  collide_ground_normal_fix(best_n);
  v3_copy(point, best_p);
  v3_copy(normal, best_n);
  *depth = best;
  return 1;
}
template <class Test>
int collide_deepest_in_cells(const Terrain *t, float x, float z, float e, Test test,
                             float point[3], float normal[3], float *depth) {
  int i0, i1, j0, j1;
  collide_cell_range(t, x, z, e, &i0, &i1, &j0, &j1);
  return collide_deepest_in_range(t, i0, i1, j0, j1, test, point, normal, depth);
}
// The highest grid height among the corners of cells i0..i1, j0..j1 (the
// vertices their triangles are made of, border continued).
float collide_cells_top(const Terrain *t, int i0, int i1, int j0, int j1);

// 1 when the triangle's box lies beyond reach (R + r) of a wheel centre above
// its face: the torus test would find no contact there.
int collide_torus_out_of_reach(const float c[3], float reach, const float tri[9]);
// The deepest torus contact over the cells under the wheel (physics path).
int collide_wheel_terrain(const Terrain *t, const WheelContact *w, float point[3],
                          float normal[3], float *depth);
// The first contact in centre-out cell order, face and rim-cut cases only.
int collide_wheel_terrain_point(const Terrain *t, const WheelContact *w, float point[3],
                                float normal[3], float *depth);
// Friction of a tile curve at squared speed w2, and the rolling-resistance
// pair at plain speed q.
float collide_tile_friction(const Terrain *t, int tile, float w2);
void collide_tile_roll_resist(const Terrain *t, int tile, float q, float *lo, float *hi);
// The tile type under a world point, clamped to the tile map.
int collide_tile_at(const Terrain *t, float x, float z);
// Softness of a wheel contact of the depth: m = min(depth / r, 1), stiffness
// 1000 + 24000 m^3, damping 200 + 2300 m^3.
void collide_wheel_softness(float depth, float tube_radius, float *m, float *k, float *c);
// The wheel's ground contact: joint, record, rolling resistance; 1 on contact.
int collide_wheel_contact(const Terrain *t, WheelContact *w, float friction_factor);

// ---- Spheres against the terrain ---------------------------------------------------

constexpr float SPHERE_GROUND_STIFFNESS = 2500.0f;
constexpr float SPHERE_GROUND_DAMPING = 250.0f;
// A sphere higher than every corner under it by more than its radius plus
// this (feet) plus this share of its radius skips its triangle tests.
constexpr float SPHERE_SKIP_MARGIN = 0.01f;
// 1 when centre s with reach >= 0 (every point tested lies within it) is
// higher than every corner of cells i0..i1, j0..j1 by more than the reach
// and the margin: no triangle there can find a depth above 0.
int collide_clear_above_cells(const Terrain *t, int i0, int i1, int j0, int j1, const float s[3],
                              float reach);

// Depth of the contact of a sphere with one triangle; 0 or less is none.
float collide_sphere_triangle(float point[3], float normal[3], const float s[3], float r,
                              const float tri[9]);
// 1 and the deepest contact when the sphere touches the ground (outputs
// untouched otherwise).
int collide_sphere_terrain(const Terrain *t, const float s[3], float r, float point[3],
                           float normal[3], float *depth);
// Rewrites the shape's private copy at the pose (rotation row by row) and
// makes a ground contact joint for every touching sphere when a body is given.
int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3],
                          const float rot[9], const Terrain *t);
// Writes every sphere of the shape's private copy at the pose.
void collide_shape_transform(CollisionShape *shape, const float pos[3], const float rot[9]);
// A body's pose as the shape tests take it.
void collide_body_pose(dBodyID body, float pos[3], float rot[9]);

// ---- Sphere sets ------------------------------------------------------------------

constexpr int COLLIDE_REPORT_ONLY = -1;
// Only whether the spheres overlap: nothing is reported, made or pushed.
constexpr int COLLIDE_PROBE = -2;
constexpr int COLLIDE_JOINT = 0;
constexpr int COLLIDE_PENALTY = 1;
constexpr float PENALTY_FORCE_MAX = 1000.0f;
constexpr float WHEEL_SPHERE_FRICTION = 1.0f;
constexpr float WHEEL_SPHERE_STIFFNESS = 25000.0f;
constexpr float WHEEL_SPHERE_DAMPING = 2500.0f;

// 1 when the spheres overlap; report, joint or penalty force by mode.
int collide_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int mode, ContactReport *report);
int collide_shape_shape(CollisionShape *sa, dBodyID body_a, const float pos_a[3],
                        const float rot_a[9], CollisionShape *sb, dBodyID body_b,
                        const float pos_b[3], const float rot_b[9], int mode);
int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9], WheelContact *wheel, int mode);
