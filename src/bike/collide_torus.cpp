// The wheel torus against one triangle: the geometric core of the wheel's
// ground contact. Single precision throughout, so that every machine finds
// the same contact and replays and online races stay in step.
#include <cmath>

#include "bike/bike_collide.h"

namespace {

constexpr float TWO_POW_M20 = 9.5367431640625e-07f;   // 2^-20
constexpr float TWO_POW_M30 = 9.3132257461547852e-10f;  // 2^-30
constexpr int NEWTON_STEPS = 4;
constexpr float TORUS_EDGE_MARGIN = 0.01f;   // feet, and share of the distance
constexpr float TORUS_CUT_SHARE = 1e-5f;     // of the largest centre coordinate

void v3_mad(float out[3], const float a[3], const float d[3], float t) {
  out[0] = a[0] + d[0] * t;
  out[1] = a[1] + d[1] * t;
  out[2] = a[2] + d[2] * t;
}

float v3_len(const float a[3]) { return std::sqrt(v3_dot(a, a)); }

float v3_dist(const float a[3], const float b[3]) {
  float d[3];
  v3_sub(d, a, b);
  return v3_len(d);
}

// 1 / |a|^2, or 0 for a zero axle (then nothing is projected away).
float inv_len2(const float a[3]) {
  float l2 = v3_dot(a, a);
  return l2 > 0.0f ? 1.0f / l2 : 0.0f;
}

// v with its component along a removed.
void project_off(float out[3], const float v[3], const float a[3], float k) {
  float s = v3_dot(v, a) * k;
  out[0] = v[0] - a[0] * s;
  out[1] = v[1] - a[1] * s;
  out[2] = v[2] - a[2] * s;
}

// (X - V_i) . m_i > 0 for some edge: X lies outside the face's slab.
int outside_any_edge(const float x[3], const float tri[9], const float n[3]) {
  for (int i = 0; i < 3; i++) {
    const float *vi = tri + 3 * i;
    const float *vn = tri + 3 * ((i + 1) % 3);
    float e[3], m[3], d[3];
    v3_sub(e, vn, vi);
    v3_cross(m, e, n);
    v3_sub(d, x, vi);
    if (v3_dot(d, m) > 0.0f) return 1;
  }
  return 0;
}

int outside_edge(const float x[3], const float tri[9], const float n[3], int i) {
  const float *vi = tri + 3 * i;
  const float *vn = tri + 3 * ((i + 1) % 3);
  float e[3], m[3], d[3];
  v3_sub(e, vn, vi);
  v3_cross(m, e, n);
  v3_sub(d, x, vi);
  return v3_dot(d, m) > 0.0f;
}

// Inside the triangle's vertical prism: outside none of e_i x (0, 1, 0).
int inside_vertical_prism(const float x[3], const float tri[9]) {
  for (int i = 0; i < 3; i++) {
    const float *vi = tri + 3 * i;
    const float *vn = tri + 3 * ((i + 1) % 3);
    float e[3], d[3];
    v3_sub(e, vn, vi);
    float m[3] = {-e[2], 0.0f, e[0]};  // e x (0, 1, 0)
    v3_sub(d, x, vi);
    if (v3_dot(d, m) > 0.0f) return 0;
  }
  return 1;
}

void unit(float out[3], const float v[3]) {
  float l = v3_len(v);
  out[0] = v[0] / l;
  out[1] = v[1] / l;
  out[2] = v[2] / l;
}

// The unit normal of a contact where edge e passes through the wheel at
// offset d from the centre: across the edge within the wheel's cross-section,
// turned to the face's side; the face normal when that is undefined.
void edge_push_normal(float normal[3], const float e[3], const float d[3], const float a[3],
                      const float n[3]) {
  float s[3], m[3];
  v3_cross(s, d, a);
  if (v3_dot(s, n) < 0.0f) {
    s[0] = -s[0];
    s[1] = -s[1];
    s[2] = -s[2];
  }
  v3_cross(m, e, s);
  if (v3_dot(m, m) < TWO_POW_M20) v3_copy(m, n);
  unit(normal, m);
}

struct Quartic {
  float k0, k1, k2, k3, k4;
  float f(float t) const { return (((k4 * t + k3) * t + k2) * t + k1) * t + k0; }
  float df(float t) const { return ((4.0f * k4 * t + 3.0f * k3) * t + 2.0f * k2) * t + k1; }
};

// At most four Newton steps; a step that makes |f| larger is not taken.
float newton(const Quartic &q, float t) {
  float ft = q.f(t);
  for (int steps = 0; steps < NEWTON_STEPS;) {
    float d = q.df(t);
    if (!(std::fabs(d) >= TWO_POW_M30)) break;
    float tn = t - ft / d;
    if (!std::isfinite(tn)) break;
    float fn = q.f(tn);
    if (std::fabs(fn) > std::fabs(ft)) break;
    t = tn;
    ft = fn;
    steps++;
  }
  return t;
}

enum TorusCase { CASE_NONE, CASE_FACE, CASE_CUT_FACE, CASE_CUT_EDGE, CASE_UNDER, CASE_EDGE };

// Steps 1 to 4 of the torus test; returns the case and, for the four direct
// cases, the contact. CASE_EDGE means the edges and vertices decide.
// given_n, when not null, is the face normal the caller already formed the
// same way.
TorusCase torus_cases(float point[3], float normal[3], float *depth, const float c[3],
                      const float a[3], float R, float r, const float tri[9], float n[3],
                      const float *given_n) {
  if (!v3_finite(c) || !v3_finite(a) || !std::isfinite(R) || !std::isfinite(r)) return CASE_NONE;
  for (int k = 0; k < 9; k++)
    if (!std::isfinite(tri[k])) return CASE_NONE;
  const float *v0 = tri;
  if (given_n) {
    v3_copy(n, given_n);
  } else {
    float e1[3], e2[3];
    v3_sub(e1, tri + 3, v0);
    v3_sub(e2, tri + 6, v0);
    v3_cross(n, e1, e2);
  }
  float n2 = v3_dot(n, n);
  float a2 = v3_dot(a, a);
  // A degenerate triangle or a zero axle has no contact.
  if (!(n2 > 0.0f) || !std::isfinite(n2) || !(a2 > 0.0f)) return CASE_NONE;

  float u[3], w[3];
  v3_cross(u, n, a);
  v3_cross(w, u, a);
  float w2 = v3_dot(w, w);
  // A wheel lying flat on the face has no steepest direction: any direction
  // in the wheel plane will do.
  if (!(w2 > n2 * a2 * a2 * 1e-12f)) {
    collide_rim_fallback(w, a, R);
    w2 = v3_dot(w, w);
    if (!(w2 > 0.0f)) return CASE_NONE;
  }
  if (v3_dot(w, n) > 0.0f) {
    w[0] = -w[0];
    w[1] = -w[1];
    w[2] = -w[2];
  }
  float wl = std::sqrt(w2);
  float P[3], Q[3];
  v3_mad(P, c, w, R / wl);
  v3_mad(Q, c, w, -R / wl);
  float dp[3], dq[3];
  v3_sub(dp, P, v0);
  v3_sub(dq, Q, v0);
  float hp = v3_dot(dp, n);
  float hq = v3_dot(dq, n);

  if (hp > 0.0f) {
    if (outside_any_edge(P, tri, n)) return CASE_EDGE;
    float F[3], h[3];
    v3_mad(F, P, n, -hp / n2);
    unit(normal, n);
    collide_rim_closest_point(h, c, a, R, F);
    v3_mad(point, h, normal, -r);
    *depth = r - v3_dist(F, P);
    return CASE_FACE;
  }
  if (hq > 0.0f) {
    float X[3];
    collide_line_plane(X, c, w, v0, n);
    if (!outside_any_edge(X, tri, n)) {
      float h[3];
      unit(normal, n);
      collide_rim_closest_point(h, c, a, R, P);
      v3_mad(point, h, normal, -r);
      *depth = collide_plane_distance(v0, n, P) + r;
      return CASE_CUT_FACE;
    }
    int side[3];
    for (int j = 0; j < 3; j++) {
      float d[3];
      v3_sub(d, tri + 3 * j, c);
      side[j] = v3_dot(d, a) <= 0.0f;
    }
    for (int i = 0; i < 3; i++) {
      int i1 = (i + 1) % 3;
      if (!outside_edge(X, tri, n, i) || side[i] == side[i1]) continue;
      const float *vi = tri + 3 * i;
      float e[3], Y[3], yc[3];
      v3_sub(e, tri + 3 * i1, vi);
      collide_line_plane(Y, vi, e, c, a);
      v3_sub(yc, Y, c);
      if (!(v3_dot(yc, yc) < R * R)) continue;
      float h[3];
      // (Y = c: the edge runs through the wheel centre, the face normal is used.)
      edge_push_normal(normal, e, yc, a, n);
      collide_rim_closest_point(h, c, a, R, Y);
      v3_mad(point, h, normal, -r);
      *depth = r - TWO_POW_M20;
      return CASE_CUT_EDGE;
    }
    return CASE_EDGE;
  }
  if (inside_vertical_prism(c, tri)) {
    v3_copy(point, P);
    normal[0] = 0.0f;
    normal[1] = 1.0f;
    normal[2] = 0.0f;
    *depth = 2.0f * R;
    return CASE_UNDER;
  }
  return CASE_EDGE;
}

}  // namespace

void collide_rim_fallback(float out[3], const float a[3], float R) {
  float k = inv_len2(a);
  float best = -1.0f;
  for (int bits = 0; bits < 8; bits++) {
    float v[3] = {(bits & 1) ? R : 0.0f, (bits & 2) ? R : 0.0f, (bits & 4) ? R : 0.0f};
    float q[3];
    project_off(q, v, a, k);
    float q2 = v3_dot(q, q);
    if (q2 >= R * 0.000001f && q2 > 0.0f) {
      v3_copy(out, q);
      return;
    }
    // Bounded: with a tiny ring no candidate passes; keep the longest.
    if (q2 > best) {
      best = q2;
      v3_copy(out, q);
    }
  }
}

namespace {

// The square of a lower bound of |rho - R| over the segment q0..q1, rho
// being a point's distance from the axle line (q0, q1 are the ends' offsets
// across the axle): rho is convex along the segment, so at most the larger
// end's and at least the segment's distance from the axle.
float edge_gap2(const float q0[3], const float q1[3], float R) {
  float f[3], q[3];
  v3_sub(f, q1, q0);
  const float ff = v3_dot(f, f);
  float t = ff > 0.0f ? -v3_dot(q0, f) / ff : 0.0f;
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
  v3_mad(q, q0, f, t);
  const float lo2 = v3_dot(q, q);
  const float a2 = v3_dot(q0, q0), b2 = v3_dot(q1, q1);
  const float hi2 = a2 > b2 ? a2 : b2;
  float gap = 0.0f;
  if (lo2 > R * R) gap = std::sqrt(lo2) - R;
  else if (hi2 < R * R) gap = R - std::sqrt(hi2);
  return gap * gap;
}

// collide_rim_closest_point with k = inv_len2(a) already formed.
void rim_closest_k(float out[3], const float c[3], const float a[3], float k, float R,
                   const float p[3]) {
  float d[3], q[3];
  v3_sub(d, p, c);
  project_off(q, d, a, k);
  float q2 = v3_dot(q, q);
  if (q2 < R * 0.000001f) {
    collide_rim_fallback(q, a, R);
    q2 = v3_dot(q, q);
  }
  if (!(q2 > 0.0f)) {
    v3_copy(out, c);
    return;
  }
  v3_mad(out, c, q, R / std::sqrt(q2));
}

}  // namespace

void collide_rim_closest_point(float out[3], const float c[3], const float a[3], float R,
                               const float p[3]) {
  rim_closest_k(out, c, a, inv_len2(a), R, p);
}

float collide_plane_distance(const float o[3], const float w[3], const float p[3]) {
  float d[3];
  v3_sub(d, p, o);
  return std::fabs(v3_dot(d, w)) / v3_len(w);
}

int collide_line_plane(float out[3], const float l[3], const float d[3], const float o[3],
                       const float w[3]) {
  float dw = v3_dot(d, w);
  if (dw == 0.0f) {
    v3_copy(out, l);
    return 0;
  }
  float ol[3];
  v3_sub(ol, o, l);
  v3_mad(out, l, d, v3_dot(ol, w) / dw);
  return 1;
}

int g_ground_torus_cut = 1;

float collide_torus_edge(float point[3], float normal[3], const float c[3], const float a[3],
                         float R, float r, const float tri[9], const float n[3]) {
  return collide_torus_edge_cut(point, normal, c, a, R, r, tri, n, INFINITY);
}

float collide_torus_edge_cut(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[9], const float n[3], float cut) {
  float K = inv_len2(a);
  float R2 = R * R;
  float best = 0.0f;
  int winner = -1;             // 0..2 edges, 3..5 vertices
  float best_p[3] = {0.0f, 0.0f, 0.0f};
  // The fast path keeps the rim point of the winning edge point instead of
  // finding it again (the same function of the same values).
  const int fast = g_ground_fast_path;
  float best_h[3] = {0.0f, 0.0f, 0.0f};
  auto rim_point = [&](float out[3], const float p[3]) {
    if (fast)
      rim_closest_k(out, c, a, K, R, p);
    else
      collide_rim_closest_point(out, c, a, R, p);
  };
  // Each vertex's distance to the rim's disc, and its side of the wheel plane.
  float vertex_dist[3], side[3], across[3][3];
  auto vertex = [&](int j) {
    const float *vj = tri + 3 * j;
    float vc[3], d[3];
    v3_sub(vc, vj, c);
    project_off(d, vc, a, K);
    v3_copy(across[j], d);
    float d2 = v3_dot(d, d);
    if (d2 > R2) {
      float s = R / std::sqrt(d2);
      d[0] *= s;
      d[1] *= s;
      d[2] *= s;
    }
    float onto[3] = {c[0] + d[0], c[1] + d[1], c[2] + d[2]};
    vertex_dist[j] = v3_dist(onto, vj);
    side[j] = v3_dot(vc, a);
  };
  // The fast path forms the vertices first: an edge wholly on one side of
  // the wheel plane, farther from it than a vertex is from the disc (with a
  // margin far beyond rounding), cannot be the nearest and needs no search.
  float nearest_vertex = INFINITY;
  if (fast) {
    for (int j = 0; j < 3; j++) {
      vertex(j);
      if (vertex_dist[j] < nearest_vertex) nearest_vertex = vertex_dist[j];
    }
  }
  const float bound = nearest_vertex + (TORUS_EDGE_MARGIN + TORUS_EDGE_MARGIN * nearest_vertex);
  // An edge no nearer the rim than cut can only give the caller a depth it
  // has already (so it need not be searched): judged on a lower bound of
  // its distance to the rim circle, with the edge margin and a share of the
  // coordinates' size for rounding. Never with a negative ring or tube.
  const bool cutting = fast && g_ground_torus_cut && cut < INFINITY && R >= 0.0f && r >= 0.0f;
  float cut_at = 0.0f;
  if (cutting) {
    const float lim = cut > 0.0f ? cut : 0.0f;
    float size = 0.0f;
    for (int k = 0; k < 3; k++) size = std::fabs(c[k]) > size ? std::fabs(c[k]) : size;
    cut_at = lim + (TORUS_EDGE_MARGIN + TORUS_EDGE_MARGIN * lim + TORUS_CUT_SHARE * size);
  }
  for (int i = 0; i < 3; i++) {
    const float *vi = tri + 3 * i;
    if (fast) {
      float s0 = side[i], s1 = side[(i + 1) % 3];
      float along2 = 0.0f;
      if ((s0 > 0.0f && s1 > 0.0f) || (s0 < 0.0f && s1 < 0.0f)) {
        float m = std::fabs(s0) < std::fabs(s1) ? std::fabs(s0) : std::fabs(s1);
        if (m * m * K > bound * bound) continue;
        along2 = m * m * K;
      }
      if (cutting && edge_gap2(across[i], across[(i + 1) % 3], R) + along2 > cut_at * cut_at) continue;
    }
    float e[3], q[3];
    v3_sub(e, tri + 3 * ((i + 1) % 3), vi);
    v3_sub(q, c, vi);
    float E = v3_dot(e, e), B = v3_dot(e, q), A = v3_dot(e, a);
    float S = v3_dot(q, q), C = v3_dot(q, a);
    if (!(E > 0.0f)) continue;
    // Stationary points of the distance between the edge's line and the
    // rim circle.
    Quartic f;
    f.k0 = A * A * C * C * K * K * R2 + B * B * C * C * K + B * B * R2 - B * B * S -
           2.0f * A * B * C * K * R2;
    f.k1 = 2.0f * (E * A * C * K * R2 + B * B * B - E * B * R2 + E * B * S + B * A * A * K * R2 -
                   E * B * C * C * K - B * B * A * C * K - A * A * A * C * K * K * R2);
    f.k2 = E * E * C * C * K + E * E * R2 - E * E * S - 5.0f * E * B * B + 4.0f * E * B * A * C * K +
           B * B * A * A * K - 2.0f * E * A * A * K * R2 + A * A * A * A * K * K * R2;
    f.k3 = 4.0f * B * E * E - 2.0f * C * E * E * A * K - 2.0f * E * B * A * A * K;
    f.k4 = E * E * A * A * K - E * E * E;

    float tc = B / E;
    float ea[3], g[3];
    v3_cross(ea, e, a);
    v3_cross(g, ea, a);
    float g2 = v3_dot(g, g);
    float delta;
    if (g2 >= R * 0.000001f && g2 > 0.0f)
      delta = std::fabs(R * v3_dot(g, e) / std::sqrt(g2)) / E;
    else
      delta = 0.001f * R;
    float ts[2] = {newton(f, tc - delta), newton(f, tc + delta)};
    float edge_best = 0.0f;
    float edge_p[3] = {0.0f, 0.0f, 0.0f}, edge_h[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 2; k++) {
      float t = ts[k];
      t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN reads as 0
      float p[3], h[3];
      v3_mad(p, vi, e, t);
      rim_point(h, p);
      float d = v3_dist(p, h);
      if (k == 0 || d < edge_best) {
        edge_best = d;
        v3_copy(edge_p, p);
        v3_copy(edge_h, h);
      }
    }
    if (winner < 0 || edge_best < best) {
      best = edge_best;
      winner = i;
      v3_copy(best_p, edge_p);
      v3_copy(best_h, edge_h);
    }
  }
  for (int j = 0; j < 3; j++) {
    if (!fast) vertex(j);
    if (winner < 0 || vertex_dist[j] < best) {
      best = vertex_dist[j];
      winner = 3 + j;
    }
  }
  if (winner < 0) return INFINITY;

  if (winner < 3) {
    const float *vi = tri + 3 * winner;
    float e[3], h[3];
    v3_sub(e, tri + 3 * ((winner + 1) % 3), vi);
    if (fast)
      v3_copy(h, best_h);
    else
      collide_rim_closest_point(h, c, a, R, best_p);
    if (best > TWO_POW_M20) {
      v3_copy(point, best_p);
      v3_sub(normal, h, best_p);
    } else {
      // The edge runs through the rim itself: push across the edge, within
      // the face.
      float hc[3];
      v3_sub(hc, h, c);
      edge_push_normal(normal, e, hc, a, n);
      v3_mad(point, h, normal, -r);
    }
  } else {
    const float *vj = tri + 3 * (winner - 3);
    float vc[3];
    v3_sub(vc, vj, c);
    v3_copy(point, vj);
    float s = v3_dot(vc, a) > 0.0f ? -1.0f : 1.0f;
    normal[0] = a[0] * s;
    normal[1] = a[1] * s;
    normal[2] = a[2] * s;
  }
  return best;
}

float collide_torus_triangle_n(float point[3], float normal[3], const float c[3],
                               const float a[3], float R, float r, const float tri[9],
                               const float *face_normal) {
  return collide_torus_triangle_cut(point, normal, c, a, R, r, tri, face_normal, -1.0f);
}

float collide_torus_triangle_cut(float point[3], float normal[3], const float c[3],
                                 const float a[3], float R, float r, const float tri[9],
                                 const float *face_normal, float had) {
  float n[3], p[3], m[3], depth = 0.0f;
  TorusCase tc = torus_cases(p, m, &depth, c, a, R, r, tri, n, face_normal);
  if (tc == CASE_NONE) return 0.0f;
  if (tc == CASE_EDGE)
    depth = r - collide_torus_edge_cut(p, m, c, a, R, r, tri, n, had >= 0.0f ? r - had : INFINITY);
  if (!(depth > 0.0f)) return depth == depth ? depth : 0.0f;
  v3_copy(point, p);
  v3_copy(normal, m);
  return depth;
}

float collide_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[9]) {
  return collide_torus_triangle_n(point, normal, c, a, R, r, tri, nullptr);
}

float collide_torus_triangle_fx(float point[3], float normal[3], const float c[3],
                                const float a[3], float R, float r, const float tri[9]) {
  float n[3], p[3], m[3], depth = 0.0f;
  TorusCase tc = torus_cases(p, m, &depth, c, a, R, r, tri, n, nullptr);
  if (tc == CASE_NONE || tc == CASE_EDGE) return 0.0f;
  if (!(depth > 0.0f)) return depth == depth ? depth : 0.0f;
  v3_copy(point, p);
  v3_copy(normal, m);
  return depth;
}
