// Wheel torus against a triangle: hand cases for every case of the test and
// a property check of random poses against a brute-force search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bike/bike_collide.h"

namespace {

constexpr float R = 0.833333f;
constexpr float r = 0.333333f;
const float AXLE_X[3] = {1.0f, 0.0f, 0.0f};
const float BIG_TRI[9] = {-5, 0, -5, -5, 0, 10, 10, 0, -5};
const float EDGE_TRI[9] = {-5, 0, -0.5f, 5, 0, -0.5f, -5, 0, -10};

void normalise(float v[3]) {
  float l = std::sqrt(v3_dot(v, v));
  for (int k = 0; k < 3; k++) v[k] /= l;
}

struct HandCase {
  const char *name;
  const float *tri;
  float centre[3];
  float axle[3];
  float depth;
  float point[3];
  float normal[3];   // direction expected once normalised
  float fx_depth;    // effects path
  float tol;         // of depth and point; ten times as much for the normal
};

const HandCase hand_cases[] = {
    {"face contact", BIG_TRI, {0, 1.1f, 0}, {1, 0, 0}, 0.0667f, {0, -0.0667f, 0}, {0, 1, 0}, 0.0667f, 2e-4f},
    {"rim cuts the plane", BIG_TRI, {0, 0.7333f, 0}, {1, 0, 0}, 0.4333f, {0, -0.4333f, 0}, {0, 1, 0},
     0.4333f, 2e-4f},
    {"whole rim under the face", BIG_TRI, {0, -1, 0}, {1, 0, 0}, 1.666666f, {0, -1.833333f, 0},
     {0, 1, 0}, 1.666666f, 2e-4f},
    {"rim under a sloped face", nullptr, {0, -3, 0}, {1, 0, 0}, 1.666666f, {0, 0, 0}, {0, 1, 0},
     1.666666f, 2e-4f},
    // The edge runs along the axle: the quartic has a double root there,
    // which single precision finds to about a hundredth of a foot.
    {"edge", EDGE_TRI, {0, 0.9f, 0}, {1, 0, 0}, 0.1371f, {0, 0, -0.5f}, {0, 0.9f, 0.5f}, 0.0f, 0.02f},
    {"axle of any length", BIG_TRI, {0, 1.1f, 0}, {3, 0, 0}, 0.0667f, {0, -0.0667f, 0}, {0, 1, 0},
     0.0667f, 2e-4f},
    {"clear of the face", BIG_TRI, {0, 2, 0}, {1, 0, 0}, 0.0f, {}, {}, 0.0f, 0.0f},
};

TEST(CollideTorus, HandCases) {
  // A steep face through the origin: the whole-rim rule pushes straight up.
  const float sloped[9] = {-5, -5, -5, -5, 5, 10, 10, -5, -5};
  for (const HandCase &hc : hand_cases) {
    const float *tri = hc.tri ? hc.tri : sloped;
    float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9};
    float d = collide_torus_triangle(point, normal, hc.centre, hc.axle, R, r, tri);
    if (hc.depth <= 0.0f) {
      EXPECT_LE(d, 0.0f) << hc.name;
      EXPECT_EQ(point[0], 9.0f) << hc.name << ": outputs untouched";
      continue;
    }
    // The edge's depth is r less a distance; that distance is first order
    // in the point's error only across the edge, so it stays within 1e-3.
    EXPECT_NEAR(d, hc.depth, hc.tol < 1e-3f ? hc.tol : 1e-3f) << hc.name;
    if (hc.tri) {
      for (int k = 0; k < 3; k++) EXPECT_NEAR(point[k], hc.point[k], hc.tol) << hc.name << " point " << k;
    }
    float want[3] = {hc.normal[0], hc.normal[1], hc.normal[2]};
    normalise(want);
    normalise(normal);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(normal[k], want[k], 10 * hc.tol) << hc.name << " normal " << k;

    float fp[3], fn[3];
    float fd = collide_torus_triangle_fx(fp, fn, hc.centre, hc.axle, R, r, tri);
    EXPECT_NEAR(fd, hc.fx_depth, 2e-4f) << hc.name << " (effects path)";
  }
}

TEST(CollideTorus, VertexInsideTheDiscPushesAlongTheAxle) {
  // The triangle's near corner pokes into the side of the wheel, inside the
  // disc, from the +x side; the edges stay out of the tube.
  const float tri[9] = {0.2f, 0.0f, 0.0f, 5.0f, 0.0f, 5.0f, 5.0f, 0.0f, -5.0f};
  const float axle[3] = {1.0f, 0.0f, 0.0f};
  const float c[3] = {0.0f, 0.5f, 0.0f};
  // The centre is 0.5 above the face: the rim cuts it, the diameter meets the
  // plane outside the face and the corner edges cross outside the rim circle.
  float point[3], normal[3];
  float d = collide_torus_triangle(point, normal, c, axle, R, r, tri);
  EXPECT_NEAR(d, r - 0.2f, 1e-5);
  EXPECT_FLOAT_EQ(point[0], 0.2f);
  normalise(normal);
  EXPECT_NEAR(normal[0], -1.0f, 1e-6) << "from the vertex towards the wheel plane";
  float fp[3], fn[3];
  EXPECT_EQ(collide_torus_triangle_fx(fp, fn, c, axle, R, r, tri), 0.0f);
}

TEST(CollideTorus, EdgeCrossingInsideTheRim) {
  // A narrow triangle whose corner edges cross the wheel plane inside the
  // rim circle, while the wheel's diameter meets the plane beyond the face.
  const float tri[9] = {-1.0f, 0.0f, 0.3f, 0.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0.3f};
  const float c[3] = {0.0f, 0.2f, 0.0f};
  float point[3], normal[3];
  float d = collide_torus_triangle(point, normal, c, AXLE_X, R, r, tri);
  EXPECT_FLOAT_EQ(d, r - 9.5367431640625e-07f);
  for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(normal[k]));
}

TEST(CollideTorus, EdgeThroughTheCentreUsesTheFaceNormal) {
  // The wheel is sunk so that an edge passes (all but) through its centre:
  // there is no edge direction to push along, so the face normal is used.
  const float tri[9] = {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0.0f};
  const float c[3] = {0.0f, 0.0f, -1e-5f};
  float point[3], normal[3];
  float d = collide_torus_triangle(point, normal, c, AXLE_X, R, r, tri);
  EXPECT_FLOAT_EQ(d, r - 9.5367431640625e-07f);
  EXPECT_FLOAT_EQ(normal[0], 0.0f);
  EXPECT_FLOAT_EQ(normal[1], 1.0f);
  EXPECT_FLOAT_EQ(normal[2], 0.0f);
  for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(point[k])) << k;
}

TEST(CollideTorus, FlatWheelHasAFiniteContact) {
  // Axle along the face normal: the wheel lies on its side.
  const float up[3] = {0.0f, 1.0f, 0.0f};
  struct Row { const char *name; float y; float depth; };
  const Row rows[] = {{"above", 0.2f, r - 0.2f}, {"sunk", -0.1f, 2.0f * R},
                      {"clear", 1.0f, 0.0f}};
  for (const Row &row : rows) {
    const float c[3] = {0.0f, row.y, 0.0f};
    float point[3] = {}, normal[3] = {};
    float d = collide_torus_triangle(point, normal, c, up, R, r, BIG_TRI);
    if (row.depth <= 0.0f) {
      EXPECT_LE(d, 0.0f) << row.name;
      continue;
    }
    EXPECT_NEAR(d, row.depth, 1e-5) << row.name;
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(std::isfinite(point[k])) << row.name;
      EXPECT_TRUE(std::isfinite(normal[k])) << row.name;
    }
    EXPECT_NEAR(normal[1], 1.0f, 1e-6) << row.name;
  }
}

TEST(CollideTorus, NonFiniteOrDegenerateInputsMakeNoContact) {
  float nan = std::nanf("");
  const float bad_c[3] = {nan, 0.5f, 0.0f};
  const float inf_c[3] = {0.0f, INFINITY, 0.0f};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float c[3] = {0.0f, 0.5f, 0.0f};
  const float flat_tri[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  float p[3], n[3];
  EXPECT_EQ(collide_torus_triangle(p, n, bad_c, AXLE_X, R, r, BIG_TRI), 0.0f);
  EXPECT_EQ(collide_torus_triangle(p, n, inf_c, AXLE_X, R, r, BIG_TRI), 0.0f);
  EXPECT_EQ(collide_torus_triangle(p, n, c, zero, R, r, BIG_TRI), 0.0f);
  EXPECT_EQ(collide_torus_triangle(p, n, c, AXLE_X, R, r, flat_tri), 0.0f);
  EXPECT_EQ(collide_torus_triangle_fx(p, n, bad_c, AXLE_X, R, r, BIG_TRI), 0.0f);
}

TEST(CollideTorus, RimClosestPointAndPlaneHelpers) {
  const float c[3] = {1.0f, 2.0f, 3.0f};
  float out[3];
  // An ordinary point: straight out to the rim.
  const float p[3] = {5.0f, 2.0f, 3.0f + 2.0f};
  collide_rim_closest_point(out, c, AXLE_X, 2.0f, p);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);
  EXPECT_FLOAT_EQ(out[2], 5.0f);
  // On the axle line: (R,0,0) lies along the axle, so (0,R,0) is taken.
  const float on_axle[3] = {4.0f, 2.0f, 3.0f};
  collide_rim_closest_point(out, c, AXLE_X, 2.0f, on_axle);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 4.0f);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
  // With the axle along z the first fallback (R,0,0) already works.
  const float axle_z[3] = {0.0f, 0.0f, 2.0f};
  collide_rim_closest_point(out, c, axle_z, 2.0f, c);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);

  const float o[3] = {0.0f, 1.0f, 0.0f};
  const float w[3] = {0.0f, 4.0f, 0.0f};
  const float q[3] = {7.0f, -2.0f, 1.0f};
  EXPECT_FLOAT_EQ(collide_plane_distance(o, w, q), 3.0f);

  const float l[3] = {1.0f, 5.0f, 0.0f};
  const float down[3] = {0.0f, -2.0f, 0.0f};
  const float along[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(collide_line_plane(out, l, down, o, w), 1);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  EXPECT_EQ(collide_line_plane(out, l, along, o, w), 0) << "parallel to the plane";
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 5.0f);
}

// ---- Property check -------------------------------------------------------------------

// Exact distance from a point to a solid triangle (double precision).
double point_triangle_distance(const double p[3], const double t[9]) {
  auto sub = [](const double *a, const double *b, double *o) {
    for (int k = 0; k < 3; k++) o[k] = a[k] - b[k];
  };
  auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double ab[3], ac[3], ap[3];
  sub(t + 3, t, ab);
  sub(t + 6, t, ac);
  sub(p, t, ap);
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  double best[3];
  auto at = [&](double v, double w) {
    for (int k = 0; k < 3; k++) best[k] = t[k] + ab[k] * v + ac[k] * w;
  };
  if (d1 <= 0 && d2 <= 0) {
    at(0, 0);
  } else {
    double bp[3];
    sub(p, t + 3, bp);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    double cp[3];
    sub(p, t + 6, cp);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0 && d4 <= d3) at(1, 0);
    else if (d6 >= 0 && d5 <= d6) at(0, 1);
    else if (vc <= 0 && d1 >= 0 && d3 <= 0) at(d1 / (d1 - d3), 0);
    else if (vb <= 0 && d2 >= 0 && d6 <= 0) at(0, d2 / (d2 - d6));
    else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
      at(1 - w, w);
    } else {
      double den = 1.0 / (va + vb + vc);
      at(vb * den, vc * den);
    }
  }
  double d[3];
  sub(p, best, d);
  return std::sqrt(dot(d, d));
}

struct Pose {
  double c[3], u[3], v[3], a[3];   // centre, two in-plane unit vectors, unit axle
};

// The smallest distance from the rim circle to the solid triangle, found by
// sampling the circle and refining around the best sample.
double rim_triangle_distance(const Pose &w, double ring, const double t[9]) {
  auto at = [&](double th) {
    double p[3];
    for (int k = 0; k < 3; k++)
      p[k] = w.c[k] + ring * (std::cos(th) * w.u[k] + std::sin(th) * w.v[k]);
    return point_triangle_distance(p, t);
  };
  const int N = 1440;
  double best = 1e30, best_th = 0;
  for (int i = 0; i < N; i++) {
    double th = 2 * M_PI * i / N;
    double d = at(th);
    if (d < best) best = d, best_th = th;
  }
  double lo = best_th - 2 * M_PI / N, hi = best_th + 2 * M_PI / N;
  for (int it = 0; it < 60; it++) {
    double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (at(m1) < at(m2)) hi = m2; else lo = m1;
  }
  double d = at(0.5 * (lo + hi));
  return d < best ? d : best;
}

// A vertex over the rim's disc is measured to the disc.
double vertex_disc_distance(const Pose &w, double ring, const double vtx[3]) {
  double d[3];
  for (int k = 0; k < 3; k++) d[k] = vtx[k] - w.c[k];
  double axial = d[0] * w.a[0] + d[1] * w.a[1] + d[2] * w.a[2];
  double q[3];
  for (int k = 0; k < 3; k++) q[k] = d[k] - w.a[k] * axial;
  double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  double radial = ql > ring ? ql - ring : 0.0;
  return std::sqrt(axial * axial + radial * radial);
}

TEST(CollideTorus, RandomPosesAgreeWithBruteForce) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  auto uni = [&](double lo, double hi) { return lo + (hi - lo) * u01(rng); };
  int contacts = 0, pierced = 0, face_checked = 0, edge_checked = 0;
  for (int iter = 0; iter < 10000; iter++) {
    // A terrain-like triangle: about one to four feet a side, gently sloped.
    double t[9];
    double size = uni(1.0, 4.0);
    for (int v = 0; v < 3; v++) {
      double ang = 2 * M_PI * v / 3 + uni(-0.6, 0.6);
      t[3 * v + 0] = size * std::cos(ang);
      t[3 * v + 2] = -size * std::sin(ang);
      t[3 * v + 1] = uni(-0.6, 0.6) * size;
    }
    // Counter-clockwise seen from above so the face normal points up.
    double nyc = (t[5] - t[2]) * (t[6] - t[0]) - (t[3] - t[0]) * (t[8] - t[2]);
    if (nyc < 0) {
      for (int k = 0; k < 3; k++) std::swap(t[3 + k], t[6 + k]);
    }
    Pose w;
    double yaw = uni(0, 2 * M_PI), roll = uni(-1.2, 1.2);
    w.a[0] = std::cos(yaw) * std::cos(roll);
    w.a[1] = std::sin(roll);
    w.a[2] = std::sin(yaw) * std::cos(roll);
    // In-plane basis.
    double up[3] = {0, 1, 0};
    double u[3] = {up[1] * w.a[2] - up[2] * w.a[1], up[2] * w.a[0] - up[0] * w.a[2],
                   up[0] * w.a[1] - up[1] * w.a[0]};
    double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int k = 0; k < 3; k++) w.u[k] = u[k] / ul;
    w.v[0] = w.a[1] * w.u[2] - w.a[2] * w.u[1];
    w.v[1] = w.a[2] * w.u[0] - w.a[0] * w.u[2];
    w.v[2] = w.a[0] * w.u[1] - w.a[1] * w.u[0];
    w.c[0] = uni(-size - 1.2, size + 1.2);
    w.c[2] = uni(-size - 1.2, size + 1.2);
    w.c[1] = uni(-0.2, 1.6) + 0.2 * size;
    if (iter % 2 == 0) {
      // Every other pose rests about on the face's plane.
      double ny = (t[5] - t[2]) * (t[6] - t[0]) - (t[3] - t[0]) * (t[8] - t[2]);
      double nx = (t[4] - t[1]) * (t[8] - t[2]) - (t[5] - t[2]) * (t[7] - t[1]);
      double nz = (t[3] - t[0]) * (t[7] - t[1]) - (t[4] - t[1]) * (t[6] - t[0]);
      double plane_y = t[1] - (nx * (w.c[0] - t[0]) + nz * (w.c[2] - t[2])) / ny;
      w.c[1] = plane_y + R * std::sqrt(1 - w.a[1] * w.a[1]) + uni(-0.1, 0.45);
    }

    float tf[9], cf[3], af[3];
    for (int k = 0; k < 9; k++) tf[k] = (float)t[k];
    for (int k = 0; k < 3; k++) cf[k] = (float)w.c[k], af[k] = (float)w.a[k];
    // Re-derive the exact pose from the single-precision inputs.
    for (int k = 0; k < 9; k++) t[k] = tf[k];
    for (int k = 0; k < 3; k++) w.c[k] = cf[k], w.a[k] = af[k];

    float point[3] = {}, normal[3] = {};
    float depth = collide_torus_triangle(point, normal, cf, af, R, r, tf);
    ASSERT_TRUE(std::isfinite(depth)) << "pose " << iter;
    if (depth > 0) {
      contacts++;
      for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(std::isfinite(point[k])) << "pose " << iter;
        ASSERT_TRUE(std::isfinite(normal[k])) << "pose " << iter;
      }
      ASSERT_GT(v3_dot(normal, normal), 0.0f) << "pose " << iter;
    }

    double D = rim_triangle_distance(w, R, t);
    // Height of the lowest rim point above the face.
    double e1[3], e2[3], n[3];
    for (int k = 0; k < 3; k++) e1[k] = t[3 + k] - t[k], e2[k] = t[6 + k] - t[k];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double an = (w.a[0] * n[0] + w.a[1] * n[1] + w.a[2] * n[2]) / nl;
    double hc = ((w.c[0] - t[0]) * n[0] + (w.c[1] - t[1]) * n[1] + (w.c[2] - t[2]) * n[2]) / nl;
    double lowest = hc - R * std::sqrt(std::max(0.0, 1 - an * an));

    // The rim circle itself passes through the triangle: always a contact.
    if (D < 1e-3) {
      EXPECT_GT(depth, 0.0f) << "pose " << iter << ": rim pierces the triangle";
      pierced++;
    }
    if (lowest <= 2e-3) continue;
    // With the rim wholly above the face the depth is r less the distance
    // from the rim (or, for a vertex, the disc) to the triangle, and a tube
    // that reaches into the triangle is always found.
    double Dalg = D;
    for (int v = 0; v < 3; v++) Dalg = std::min(Dalg, vertex_disc_distance(w, R, t + 3 * v));
    double want = r - Dalg;
    if (want < 2e-3 && depth <= 0) continue;
    // Is the lowest rim point over the face? Then the face decides, exactly.
    double wd[3];
    for (int k = 0; k < 3; k++) wd[k] = -(n[k] / nl - w.a[k] * an);
    double wl = std::sqrt(wd[0] * wd[0] + wd[1] * wd[1] + wd[2] * wd[2]);
    double F[3];
    for (int k = 0; k < 3; k++) F[k] = w.c[k] + R * wd[k] / wl - n[k] / nl * lowest;
    // (F is on the plane to rounding of the single-precision axle.)
    bool over_face = point_triangle_distance(F, t) < 1e-6;
    if (over_face) {
      EXPECT_NEAR(depth, want, 1e-4) << "pose " << iter << " (face)";
      face_checked++;
    } else {
      // Every edge candidate is a real distance, so the depth is never too
      // deep; four Newton steps in single precision leave an edge that skims
      // the rim up to a few hundredths of a foot too shallow.
      EXPECT_LE(depth, want + 1e-4) << "pose " << iter << " (edge or vertex)";
      EXPECT_GE(depth, want - 0.04) << "pose " << iter << " (edge or vertex)";
      edge_checked++;
    }
  }
  EXPECT_GT(contacts, 1000);
  EXPECT_GT(pierced, 200);
  EXPECT_GT(face_checked, 200);
  EXPECT_GT(edge_checked, 200);
}

}  // namespace
