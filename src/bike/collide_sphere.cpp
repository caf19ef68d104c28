// Shape spheres against the terrain and against each other: the contacts of
// the bike's parts other than the wheel tori, of track objects and of other
// bikes, as contact joints, bounded penalty forces or plain reports.
#include <cmath>
#include <cstring>

#include "bike/bike_collide.h"
#include "core/shape.h"
#include "terrain/terrain.h"

namespace {

float v3_len(const float a[3]) { return std::sqrt(v3_dot(a, a)); }

int outside_any_edge(const float s[3], const float tri[9], const float n[3]) {
  for (int i = 0; i < 3; i++) {
    const float *vi = tri + 3 * i;
    float e[3], m[3], d[3];
    v3_sub(e, tri + 3 * ((i + 1) % 3), vi);
    v3_cross(m, e, n);
    v3_sub(d, s, vi);
    if (v3_dot(d, m) > 0.0f) return 1;
  }
  return 0;
}

int outside_vertical_prism(const float s[3], const float tri[9]) {
  for (int i = 0; i < 3; i++) {
    const float *vi = tri + 3 * i;
    float e[3], d[3];
    v3_sub(e, tri + 3 * ((i + 1) % 3), vi);
    float m[3] = {-e[2], 0.0f, e[0]};  // e x (0, 1, 0)
    v3_sub(d, s, vi);
    if (v3_dot(d, m) > 0.0f) return 1;
  }
  return 0;
}

// The rotated and moved centre of one sphere.
void place(float out[3], const float c[3], const float pos[3], const float rot[9]) {
  for (int k = 0; k < 3; k++)
    out[k] = rot[3 * k] * c[0] + rot[3 * k + 1] * c[1] + rot[3 * k + 2] * c[2] + pos[k];
}

void point_velocity(dBodyID body, const float p[3], float out[3]) {
  if (!body) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  dVector3 v;
  dBodyGetPointVel(body, p[0], p[1], p[2], v);
  out[0] = (float)v[0];
  out[1] = (float)v[1];
  out[2] = (float)v[2];
}

float min2(float a, float b) { return a < b ? a : b; }

}  // namespace

int g_ground_fast_path = 1;

namespace {

// collide_sphere_triangle with every edge and centre offset formed once and
// the face normal's length taken only where it is used: the same operations
// on the same values, so the same results bit for bit.
float sphere_triangle_fast(float point[3], float normal[3], const float s[3], float r,
                           const float tri[9]) {
  float e[3][3], sv[3][3], n[3];
  v3_sub(e[0], tri + 3, tri);
  v3_sub(e[2], tri + 6, tri);   // V2 - V0 for the normal; turned into V0 - V2 below
  v3_cross(n, e[0], e[2]);
  float n2 = v3_dot(n, n);
  // sqrt keeps "above 0" and "finite", so the plain test's check on |n| holds.
  if (!(n2 > 0.0f) || !std::isfinite(n2) || !v3_finite(s)) return 0.0f;
  v3_sub(e[1], tri + 6, tri + 3);
  v3_sub(e[2], tri, tri + 6);
  int formed = 0;   // centre offsets sv[0..formed-1] exist
  auto offset = [&](int i) {
    for (; formed <= i; formed++) v3_sub(sv[formed], s, tri + 3 * formed);
    return sv[i];
  };
  int outside = 0;
  for (int i = 0; i < 3 && !outside; i++) {
    float m[3];
    v3_cross(m, e[i], n);
    outside = v3_dot(offset(i), m) > 0.0f;
  }

  if (outside) {
    float d[3];
    v3_copy(d, offset(0));
    int found = 0;
    for (int j = 0; j < 3 && !found; j++) {
      const float *vj = tri + 3 * j;
      float t = v3_dot(offset(j), e[j]) / v3_dot(e[j], e[j]);
      if (t >= 0.0f && t <= 1.0f) {
        for (int k = 0; k < 3; k++) d[k] = s[k] - (vj[k] + e[j][k] * t);
        found = 1;
      }
    }
    if (!found) {
      float best = INFINITY;
      for (int j = 0; j < 3; j++) {
        const float *dv = offset(j);
        float d2 = v3_dot(dv, dv);
        if (d2 < best) {
          best = d2;
          v3_copy(d, dv);
        }
      }
    }
    float dl = v3_len(d);
    if (dl > 0.0f) {
      for (int k = 0; k < 3; k++) normal[k] = d[k] / dl;
    } else {
      float nl = std::sqrt(n2);
      for (int k = 0; k < 3; k++) normal[k] = n[k] / nl;
    }
    for (int k = 0; k < 3; k++) point[k] = s[k] - r * normal[k];
    return r - dl;
  }

  float nl = std::sqrt(n2);
  float face[3] = {n[0] / nl, n[1] / nl, n[2] / nl};
  float depth = r - v3_dot(sv[0], face);
  if (depth > 2.0f * r) {
    for (int i = 0; i < 3; i++) {
      float m[3] = {-e[i][2], 0.0f, e[i][0]};  // e x (0, 1, 0)
      if (v3_dot(sv[i], m) > 0.0f) return 0.0f;
    }
  }
  v3_copy(normal, face);
  for (int k = 0; k < 3; k++) point[k] = s[k] - r * face[k];
  return depth;
}

}  // namespace

float collide_sphere_triangle(float point[3], float normal[3], const float s[3], float r,
                              const float tri[9]) {
  if (g_ground_fast_path) return sphere_triangle_fast(point, normal, s, r, tri);
  float e1[3], e2[3], n[3];
  v3_sub(e1, tri + 3, tri);
  v3_sub(e2, tri + 6, tri);
  v3_cross(n, e1, e2);
  float nl = v3_len(n);
  if (!(nl > 0.0f) || !std::isfinite(nl) || !v3_finite(s)) return 0.0f;
  float face[3] = {n[0] / nl, n[1] / nl, n[2] / nl};

  if (outside_any_edge(s, tri, n)) {
    float d[3];
    v3_sub(d, s, tri);
    int found = 0;
    for (int j = 0; j < 3 && !found; j++) {
      const float *vj = tri + 3 * j;
      float e[3], sv[3];
      v3_sub(e, tri + 3 * ((j + 1) % 3), vj);
      v3_sub(sv, s, vj);
      float t = v3_dot(sv, e) / v3_dot(e, e);
      if (t >= 0.0f && t <= 1.0f) {
        for (int k = 0; k < 3; k++) d[k] = s[k] - (vj[k] + e[k] * t);
        found = 1;
      }
    }
    if (!found) {
      float best = INFINITY;
      for (int j = 0; j < 3; j++) {
        float dv[3];
        v3_sub(dv, s, tri + 3 * j);
        float d2 = v3_dot(dv, dv);
        if (d2 < best) {
          best = d2;
          v3_copy(d, dv);
        }
      }
    }
    float dl = v3_len(d);
    // A centre exactly on the edge has no direction of its own.
    if (dl > 0.0f)
      for (int k = 0; k < 3; k++) normal[k] = d[k] / dl;
    else
      v3_copy(normal, face);
    for (int k = 0; k < 3; k++) point[k] = s[k] - r * normal[k];
    return r - dl;
  }

  float sv[3];
  v3_sub(sv, s, tri);
  float depth = r - v3_dot(sv, face);
  // A centre deeper than r under the face is pushed back out along the face
  // normal, as long as it is below the triangle itself.
  if (depth > 2.0f * r && outside_vertical_prism(s, tri)) return 0.0f;
  v3_copy(normal, face);
  for (int k = 0; k < 3; k++) point[k] = s[k] - r * face[k];
  return depth;
}

int g_ground_sphere_skip = 1;

int collide_clear_above_cells(const Terrain *t, int i0, int i1, int j0, int j1, const float s[3],
                              float reach) {
  // Every terrain triangle faces up, so a body wholly above all the corners
  // under it touches none of them. The margin is far beyond the rounding of
  // the triangle tests.
  return reach >= 0.0f && s[1] - collide_cells_top(t, i0, i1, j0, j1) >
                              reach + (SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN * reach);
}

int collide_sphere_terrain(const Terrain *t, const float s[3], float r, float point[3],
                           float normal[3], float *depth) {
  if (!t || !t->heights || !v3_finite(s) || !std::isfinite(r)) return 0;
  int i0, i1, j0, j1;
  collide_cell_range(t, s[0], s[2], r, &i0, &i1, &j0, &j1);
  if (g_ground_sphere_skip && collide_clear_above_cells(t, i0, i1, j0, j1, s, r)) return 0;
  auto ball = [&](const float tri[9], float p[3], float n[3]) {
    return collide_sphere_triangle(p, n, s, r, tri);
  };
  return collide_deepest_in_range(t, i0, i1, j0, j1, ball, point, normal, depth);
}

void collide_body_pose(dBodyID body, float pos[3], float rot[9]) {
  const dReal *p = dBodyGetPosition(body);
  const dReal *m = dBodyGetRotation(body);
  for (int k = 0; k < 3; k++) {
    pos[k] = (float)p[k];
    for (int c = 0; c < 3; c++) rot[3 * k + c] = (float)m[4 * k + c];
  }
}

int g_shape_place_reuse = 1;

void collide_shape_transform(CollisionShape *shape, const float pos[3], const float rot[9]) {
  // Only a private copy has a body-frame original to place.
  const CollisionShape *src = shape->source;
  if (!src) return;
  // The bodies stand still through a tick's contacts, so the same part is
  // placed at the same pose by the ground, pair and object tests: the same
  // operations on the same bits give the centres it already holds.
  float pose[12];
  std::memcpy(pose, pos, 3 * sizeof(float));
  std::memcpy(pose + 3, rot, 9 * sizeof(float));
  if (g_shape_place_reuse && shape->placed && std::memcmp(pose, shape->placed_pose, sizeof pose) == 0)
    return;
  std::memcpy(shape->placed_pose, pose, sizeof pose);
  shape->placed = 1;
  int n = shape->sphere_count < src->sphere_count ? shape->sphere_count : src->sphere_count;
  for (int i = 0; i < n; i++) place(shape->spheres[i].centre, src->spheres[i].centre, pos, rot);
}

int g_ground_shape_skip = 1;

namespace {

constexpr int SHAPE_SKIP_MAX_CELLS = 16;   // wider shapes take the sphere by sphere path

// 1 when every sphere of the placed shape would skip its triangle tests: the
// cells spanned by all the spheres hold the cells under each one, so the top
// of them all is at least each sphere's own top, and each sphere clears it
// by the same test collide_clear_above_cells makes. One cell range and one
// scan of the heights in place of one of each per sphere.
int shape_clear_above(const CollisionShape *shape, const Terrain *t) {
  const int n = shape->sphere_count;
  if (n <= 0 || !t || !t->heights) return 0;
  float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
  for (int k = 0; k < n; k++) {
    const ShapeSphere &s = shape->spheres[k];
    // Spheres the plain path would refuse or never skip keep that path.
    if (!v3_finite(s.centre) || !std::isfinite(s.radius) || !(s.radius >= 0.0f)) return 0;
    const float lo_x = s.centre[0] - s.radius, hi_x = s.centre[0] + s.radius;
    const float lo_z = s.centre[2] - s.radius, hi_z = s.centre[2] + s.radius;
    x0 = lo_x < x0 ? lo_x : x0;
    x1 = hi_x > x1 ? hi_x : x1;
    z0 = lo_z < z0 ? lo_z : z0;
    z1 = hi_z > z1 ? hi_z : z1;
  }
  int i0, i1, j0, j1;
  collide_span_cells(t, x0, x1, z0, z1, &i0, &i1, &j0, &j1);
  if (i1 - i0 >= SHAPE_SKIP_MAX_CELLS || j1 - j0 >= SHAPE_SKIP_MAX_CELLS) return 0;
  const float top = collide_cells_top(t, i0, i1, j0, j1);
  for (int k = 0; k < n; k++) {
    const ShapeSphere &s = shape->spheres[k];
    if (!(s.centre[1] - top > s.radius + (SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN * s.radius)))
      return 0;
  }
  return 1;
}

}  // namespace

int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3],
                          const float rot[9], const Terrain *t) {
  collide_shape_transform(shape, pos, rot);
  if (g_ground_shape_skip && shape_clear_above(shape, t)) return 0;
  int any = 0;
  for (int i = 0; i < shape->sphere_count; i++) {
    const ShapeSphere &s = shape->spheres[i];
    float point[3], normal[3], depth;
    if (!collide_sphere_terrain(t, s.centre, s.radius, point, normal, &depth)) continue;
    any = 1;
    if (body)
      contact_joint(body, nullptr, point, normal, depth, s.friction, SPHERE_GROUND_STIFFNESS,
                    SPHERE_GROUND_DAMPING, nullptr);
  }
  return any;
}

int collide_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int mode, ContactReport *report) {
  float d[3];
  v3_sub(d, b->centre, a->centre);
  float reach = a->radius + b->radius;
  float d2 = v3_dot(d, d);
  if (!v3_finite(d) || !(d2 < reach * reach)) return 0;
  if (mode == COLLIDE_PROBE || (!body_a && !body_b)) return 1;
  float dist = std::sqrt(d2);
  // Coincident centres overlap but have no direction to push in.
  if (!(dist > 0.0f)) return 1;
  float normal[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
  float depth = reach - dist;
  float along = (a->radius - depth / 2.0f) / dist;
  float point[3] = {a->centre[0] + d[0] * along, a->centre[1] + d[1] * along,
                    a->centre[2] + d[2] * along};
  if (report) {
    v3_copy(report->point, point);
    point_velocity(body_a, point, report->velocity);
    v3_copy(report->normal, normal);
    report->depth = depth;
    for (int k = 0; k < 3; k++) {
      report->feedback.f1[k] = 0;
      report->feedback.t1[k] = 0;
      report->feedback.f2[k] = 0;
      report->feedback.t2[k] = 0;
    }
  }
  if (mode == COLLIDE_REPORT_ONLY) return 1;
  float mu = min2(a->friction, b->friction);
  float k = min2(a->stiffness, b->stiffness);
  float c = min2(a->damping, b->damping);
  if (mode == COLLIDE_JOINT) {
    contact_joint(body_b, body_a, point, normal, depth, mu, k, c, nullptr);
    return 1;
  }
  float va[3], vb[3], dv[3];
  point_velocity(body_a, point, va);
  point_velocity(body_b, point, vb);
  v3_sub(dv, va, vb);
  float f = v3_dot(dv, normal) * c + depth * k;
  f = f > PENALTY_FORCE_MAX ? PENALTY_FORCE_MAX : (f < -PENALTY_FORCE_MAX ? -PENALTY_FORCE_MAX : f);
  if (!std::isfinite(f)) return 1;
  float F[3] = {f * normal[0], f * normal[1], f * normal[2]};
  if (body_b && dBodyIsEnabled(body_b))
    dBodyAddForceAtPos(body_b, F[0], F[1], F[2], point[0], point[1], point[2]);
  if (body_a && dBodyIsEnabled(body_a))
    dBodyAddForceAtPos(body_a, -F[0], -F[1], -F[2], point[0], point[1], point[2]);
  return 1;
}

int collide_shape_shape(CollisionShape *sa, dBodyID body_a, const float pos_a[3],
                        const float rot_a[9], CollisionShape *sb, dBodyID body_b,
                        const float pos_b[3], const float rot_b[9], int mode) {
  float d[3];
  v3_sub(d, pos_b, pos_a);
  float reach = sa->bounding_radius + sb->bounding_radius;
  if (!(v3_dot(d, d) < reach * reach)) return 0;
  collide_shape_transform(sa, pos_a, rot_a);
  collide_shape_transform(sb, pos_b, rot_b);
  int hit = 0;
  for (int i = 0; i < sa->sphere_count; i++)
    for (int j = 0; j < sb->sphere_count; j++)
      hit |= collide_sphere_sphere(&sa->spheres[i], body_a, &sb->spheres[j], body_b, mode, nullptr);
  return hit;
}

int g_shape_wheel_box = 1;

namespace {

constexpr float RIM_BOX_SHARE = 1e-5f;   // of the largest centre coordinate, for rounding

// The box holding every rim point the wheel's sphere can sit on (half-width
// R sqrt(1 - a_k^2 / |a|^2) along axis k about the centre), and the margin
// by which a sphere must clear it beyond both radii: the rim points are
// found in single precision, a little off the exact circle.
struct RimBox {
  float lo[3], hi[3], r, margin;
};

bool rim_box(const float c[3], const float a[3], float R, float r, RimBox *out) {
  const float a2 = v3_dot(a, a);
  if (!(a2 > 0.0f) || !std::isfinite(a2) || !(R >= 0.0f) || !(r >= 0.0f) || !std::isfinite(R + r))
    return false;
  float size = 0.0f;
  for (int k = 0; k < 3; k++) {
    const float u = 1.0f - a[k] * a[k] / a2;
    const float half = R * std::sqrt(u > 0.0f ? u : 0.0f);
    out->lo[k] = c[k] - half;
    out->hi[k] = c[k] + half;
    size = std::fabs(c[k]) > size ? std::fabs(c[k]) : size;
  }
  out->r = r;
  out->margin = SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN * (R + r) + RIM_BOX_SHARE * size;
  return true;
}

// A sphere (radius 0 or more) this far beside the box cannot overlap the
// wheel's sphere on any rim point: no contact, nothing reported.
bool beside_rim_box(const RimBox &b, const ShapeSphere &s) {
  if (!(s.radius >= 0.0f)) return false;
  const float clear = b.r + s.radius + b.margin;
  for (int k = 0; k < 3; k++)
    if (s.centre[k] - b.hi[k] > clear || b.lo[k] - s.centre[k] > clear) return true;
  return false;
}

}  // namespace

int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9], WheelContact *wheel, int mode) {
  float c[3], a[3];
  if (!collide_wheel_frame(wheel, c, a)) return 0;
  float R = wheel->ring_radius, r = wheel->tube_radius;
  float d[3];
  v3_sub(d, c, pos);
  float reach = R + r + shape->bounding_radius;
  if (!(reach * reach > v3_dot(d, d))) return 0;
  collide_shape_transform(shape, pos, rot);

  ShapeSphere tube = {{0.0f, 0.0f, 0.0f}, r, WHEEL_SPHERE_FRICTION, WHEEL_SPHERE_STIFFNESS,
                      WHEEL_SPHERE_DAMPING};
  RimBox box;
  const bool boxed = g_shape_wheel_box && rim_box(c, a, R, r, &box);
  ContactReport best{};
  int hit = 0;
  for (int i = 0; i < shape->sphere_count; i++) {
    const ShapeSphere &s = shape->spheres[i];
    if (boxed && beside_rim_box(box, s)) continue;
    // The wheel's sphere sits on the rim point nearest this sphere.
    collide_rim_closest_point(tube.centre, c, a, R, s.centre);
    ContactReport rep{};
    int touched = collide_sphere_sphere(&tube, wheel->body, &s, body, mode, &rep);
    hit |= touched;
    if (touched && rep.depth > best.depth) best = rep;
  }
  if (mode != COLLIDE_PROBE && best.depth > 0.0f && wheel->report.depth == 0.0f) wheel->report = best;
  return hit;
}
