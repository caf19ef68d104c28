// The exact ground shortcuts: a sphere clear above the corners under it
// skips its triangle tests only beyond the margin, the wheel's edge search
// cut by the depth already found keeps every deeper contact, and the sphere
// and wheel ground tests give the same contacts, bit for bit, with the
// skip, the fast paths and the cut switched on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "bike/bike_collide.h"
#include "collide_fixture.h"

namespace {

using namespace collide_test;

constexpr float RING = 0.833333f;
constexpr float TUBE = 0.333333f;

// Ground with a cliff: a 12 ft wall rising over one cell, and bumps.
float cliff(float x, float z) { return (x > 60.0f ? 12.0f : 0.0f) + bumpy(x, z); }

struct Switches {
  int skip, fast, cut;
  const char *name;
};
const Switches k_switches[] = {{0, 0, 0, "plain"}, {1, 0, 0, "skip"},      {0, 1, 0, "fast"},
                               {0, 1, 1, "fast, wheel edges cut"}, {1, 1, 1, "all"}};
constexpr int k_all = sizeof k_switches / sizeof k_switches[0] - 1;

void set_switches(const Switches &s) {
  g_ground_sphere_skip = s.skip;
  g_ground_fast_path = s.fast;
  g_ground_torus_cut = s.cut;
}

// One call's outputs, filled over a sentinel so unwritten outputs compare too.
struct Outcome {
  int hit;
  float point[3], normal[3], depth;
  bool operator==(const Outcome &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
std::string show(const Outcome &o) {
  char text[200];
  std::snprintf(text, sizeof text, "hit %d depth %.9g point %.9g %.9g %.9g normal %.9g %.9g %.9g",
                o.hit, o.depth, o.point[0], o.point[1], o.point[2], o.normal[0], o.normal[1],
                o.normal[2]);
  return text;
}
Outcome blank() {
  Outcome o;
  std::memset(&o, 0x5a, sizeof o);
  return o;
}

struct GroundFast : ContactTest {
  void TearDown() override {
    set_switches(k_switches[k_all]);
    ContactTest::TearDown();
  }
};

// The highest corner under a sphere, found by hand from the height grid.
float corners_top(const Terrain *t, float x, float z, float r) {
  int i0, i1, j0, j1;
  collide_cell_range(t, x, z, r, &i0, &i1, &j0, &j1);
  float top = -INFINITY;
  for (int j = j0; j <= j1 + 1; j++)
    for (int i = i0; i <= i1 + 1; i++) {
      int ci = std::min(std::max(i, 0), t->side - 1), cj = std::min(std::max(j, 0), t->side - 1);
      top = std::max(top, t->heights[ci + cj * t->side]);
    }
  return top;
}

TEST_F(GroundFast, TheSphereSkipStartsJustBeyondTheMargin) {
  TestTerrain ground(6, 2.0f, cliff);
  struct Row {
    const char *name;
    float x, z, r;
  };
  const Row rows[] = {
      {"small sphere mid cell", 41.3f, 52.7f, 0.25f},
      {"on a grid corner", 40.0f, 52.0f, 0.4f},
      {"big sphere over several cells", 30.5f, 30.5f, 3.0f},
      {"at the foot of the cliff", 59.2f, 40.1f, 0.6f},
      {"off the grid: the border continues", -7.0f, 300.0f, 0.5f},
  };
  const Terrain *t = ground.t.get();
  for (const Row &row : rows) {
    int i0, i1, j0, j1;
    collide_cell_range(t, row.x, row.z, row.r, &i0, &i1, &j0, &j1);
    const float top = corners_top(t, row.x, row.z, row.r);
    EXPECT_EQ(collide_cells_top(t, i0, i1, j0, j1), top) << row.name;
    const float margin = SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN * row.r;
    // 1/1000 ft either side of the margin: far beyond rounding at these heights.
    for (float off : {-0.001f, 0.001f}) {
      const float s[3] = {row.x, top + row.r + margin + off, row.z};
      const bool skipped = collide_clear_above_cells(t, i0, i1, j0, j1, s, row.r);
      EXPECT_EQ(skipped, off > 0) << row.name << " offset " << off;
      Outcome out[2];
      for (int skip = 0; skip < 2; skip++) {
        g_ground_sphere_skip = skip;
        out[skip] = blank();
        out[skip].hit = collide_sphere_terrain(t, s, row.r, out[skip].point, out[skip].normal,
                                               &out[skip].depth);
      }
      EXPECT_EQ(out[0].hit, 0) << row.name << ": clear of the ground either way";
      EXPECT_TRUE(out[0] == out[1]) << row.name << " offset " << off;
    }
    // Sunk to touch: never skipped, the same contact.
    const float low[3] = {row.x, top - 0.5f * row.r, row.z};
    EXPECT_FALSE(collide_clear_above_cells(t, i0, i1, j0, j1, low, row.r)) << row.name;
  }
  const float s[3] = {41.3f, 100.0f, 52.7f};
  EXPECT_FALSE(collide_clear_above_cells(t, 20, 21, 26, 27, s, -1.0f)) << "a negative radius is never skipped";
}

TEST_F(GroundFast, SphereTriangleCasesAreTheSameOnBothPaths) {
  const float up[9] = {0, 0, 0, 0, 0, 2, 2, 0, 0};
  const float steep[9] = {0, 0, 0, 0, 0, 2, 2, 9, 0};
  const float flat_line[9] = {0, 0, 0, 1, 0, 1, 2, 0, 2};   // degenerate
  struct Row {
    const char *name;
    const float *tri;
    float s[3];
    float r;
  };
  const Row rows[] = {
      {"over the face", up, {0.5f, 0.3f, 0.5f}, 0.5f},
      {"beyond edge 0", up, {-0.3f, 0.4f, 1.0f}, 0.6f},
      {"beyond edge 1 (hypotenuse)", up, {1.5f, 0.0f, 1.5f}, 0.8f},
      {"beyond edge 2", up, {1.0f, 0.2f, -0.3f}, 0.5f},
      {"beyond vertex 0", up, {-0.3f, 0.1f, -0.4f}, 0.6f},
      {"beyond vertex 1", up, {-0.2f, 0.1f, 2.5f}, 0.6f},
      {"beyond vertex 2", up, {2.4f, 0.1f, -0.3f}, 0.6f},
      {"centre on an edge", up, {0.0f, 0.0f, 1.0f}, 0.3f},
      {"centre on a vertex", up, {2.0f, 0.0f, 0.0f}, 0.3f},
      {"deep under the face", up, {0.5f, -0.8f, 0.5f}, 0.3f},
      {"deep under, outside the prism", steep, {1.8f, 3.0f, 0.05f}, 0.2f},
      {"steep face", steep, {0.6f, 3.0f, 0.4f}, 0.5f},
      {"steep, beyond its top vertex", steep, {2.5f, 9.5f, -0.2f}, 0.9f},
      {"just above the margin", up, {0.5f, 0.5f + 0.5f * SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN + 0.001f, 0.5f}, 0.5f},
      {"just below the margin", up, {0.5f, 0.5f + 0.5f * SPHERE_SKIP_MARGIN + SPHERE_SKIP_MARGIN - 0.001f, 0.5f}, 0.5f},
      {"touching, just", up, {0.5f, 0.4999f, 0.5f}, 0.5f},
      {"zero radius on the face", up, {0.5f, 0.0f, 0.5f}, 0.0f},
      {"degenerate triangle", flat_line, {0.5f, 0.1f, 0.5f}, 0.5f},
      {"NaN centre", up, {NAN, 0.1f, 0.5f}, 0.5f},
      {"far away", up, {3e30f, 1e30f, -3e30f}, 0.5f},
  };
  for (const Row &row : rows) {
    Outcome out[2];
    for (int fast = 0; fast < 2; fast++) {
      g_ground_fast_path = fast;
      out[fast] = blank();
      out[fast].depth = collide_sphere_triangle(out[fast].point, out[fast].normal, row.s, row.r, row.tri);
      out[fast].hit = 0;
    }
    EXPECT_TRUE(out[0] == out[1]) << row.name << "\n plain " << show(out[0]) << "\n fast  " << show(out[1]);
  }
}

void face_normal(const float tri[9], float n[3]) {
  float e1[3], e2[3];
  v3_sub(e1, tri + 3, tri);
  v3_sub(e2, tri + 6, tri);
  v3_cross(n, e1, e2);
}

// Triangle n of a random scatter about a wheel at c, every flat_every-th a
// flat, upward ground triangle under it, and the wheel's axle.
void wheel_triangle(std::mt19937 &rng, const float c[3], int n, int flat_every, float tri[9], float a[3]) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float spread = n % 4 == 0 ? 0.4f : 1.6f;
  for (int k = 0; k < 9; k++) tri[k] = c[k % 3] + spread * u(rng);
  if (n % flat_every == 0) {
    tri[1] = tri[4] = tri[7] = c[1] - (RING + TUBE) * (0.8f + 0.3f * u(rng));
    float nn[3];
    face_normal(tri, nn);
    if (nn[1] < 0) std::swap(tri[3], tri[6]), std::swap(tri[5], tri[8]);
  }
  a[0] = u(rng);
  a[1] = 0.3f * u(rng);
  a[2] = u(rng);
}

// Triangles scattered about a wheel, every pose and size: the torus test and
// its edge search give the same answer on both paths, whichever edge,
// vertex or face decides.
TEST_F(GroundFast, TorusTrianglesAreTheSameOnBothPaths) {
  std::mt19937 rng(77);
  const float c[3] = {10.0f, 3.0f, -4.0f};
  int decided[3] = {0, 0, 0};   // contacts, edge-or-vertex contacts, no contact
  for (int n = 0; n < 20000; n++) {
    float tri[9], a[3];
    wheel_triangle(rng, c, n, 3, tri, a);
    Outcome out[2], edge[2];
    for (int fast = 0; fast < 2; fast++) {
      g_ground_fast_path = fast;
      out[fast] = blank();
      out[fast].depth = collide_torus_triangle(out[fast].point, out[fast].normal, c, a, RING, TUBE, tri);
      out[fast].hit = 0;
      float nn[3];
      face_normal(tri, nn);
      edge[fast] = blank();
      edge[fast].depth = collide_torus_edge(edge[fast].point, edge[fast].normal, c, a, RING, TUBE, tri, nn);
      edge[fast].hit = 0;
    }
    ASSERT_TRUE(out[0] == out[1]) << "triangle " << n << "\n plain " << show(out[0]) << "\n fast  " << show(out[1]);
    ASSERT_TRUE(edge[0] == edge[1]) << "edges of " << n << "\n plain " << show(edge[0]) << "\n fast  " << show(edge[1]);
    decided[out[0].depth > 0 ? (out[0].depth == TUBE - edge[0].depth ? 1 : 0) : 2]++;
  }
  EXPECT_GT(decided[0], 1000);
  EXPECT_GT(decided[1], 1000) << "edges and vertices deciding a contact";
  EXPECT_GT(decided[2], 1000);
}

// The same triangles with the depth a caller already has put just below,
// at and just above the full test's own depth, and in the empty air: the
// cut test returns the full test's answer bit for bit whenever that is
// deeper than what the caller has, and at most that depth otherwise; the
// edge search keeps every answer nearer than the cut. A lower bound of the
// edges' distance 3 % too high fails it.
TEST_F(GroundFast, TheWheelEdgeCutKeepsEveryDeeperContact) {
  std::mt19937 rng(78);
  const float c[3] = {310.0f, 23.0f, -204.0f};   // track-sized coordinates
  int kept = 0, cut_below = 0, edge_kept = 0, edges_cut = 0;
  for (int n = 0; n < 20000; n++) {
    float tri[9], a[3], nn[3];
    wheel_triangle(rng, c, n, 2, tri, a);
    face_normal(tri, nn);
    Outcome full = blank(), edge = blank();
    full.depth = collide_torus_triangle_n(full.point, full.normal, c, a, RING, TUBE, tri, nn);
    full.hit = 0;
    edge.depth = collide_torus_edge(edge.point, edge.normal, c, a, RING, TUBE, tri, nn);
    edge.hit = 0;
    const float d = full.depth > 0.0f ? full.depth : 0.0f;
    const float hads[] = {0.0f, d - 0.002f, d - 0.0001f, d, d + 0.0001f, d + 0.002f, 0.5f * d, 2 * TUBE};
    for (float had : hads) {
      if (!(had >= 0.0f)) continue;
      Outcome o = blank();
      o.depth = collide_torus_triangle_cut(o.point, o.normal, c, a, RING, TUBE, tri, nn, had);
      o.hit = 0;
      if (full.depth > had) {
        kept++;
        ASSERT_TRUE(o == full) << "triangle " << n << " had " << had << "\n full " << show(full) << "\n cut  " << show(o);
      } else {
        cut_below++;
        ASSERT_LE(o.depth, had) << "triangle " << n;
      }
    }
    const float cuts[] = {edge.depth - 0.002f, edge.depth + 0.0001f, edge.depth + 0.002f, TUBE};
    for (float cut : cuts) {
      Outcome o = blank();
      o.depth = collide_torus_edge_cut(o.point, o.normal, c, a, RING, TUBE, tri, nn, cut);
      o.hit = 0;
      if (edge.depth < cut) {
        edge_kept++;
        ASSERT_TRUE(o == edge) << "edges of " << n << " cut " << cut << "\n full " << show(edge) << "\n cut  " << show(o);
      } else {
        edges_cut += o.depth != edge.depth;
        ASSERT_GE(o.depth, cut) << "edges of " << n;
      }
    }
  }
  EXPECT_GT(kept, 5000);
  EXPECT_GT(cut_below, 5000);
  EXPECT_GT(edge_kept, 20000);
  EXPECT_GT(edges_cut, 1000) << "the cut should skip edges";
  // Off, the cut changes nothing at all.
  g_ground_torus_cut = 0;
  Outcome o = blank(), ref = blank();
  const float tri[9] = {309.5f, 21.9f, -204.5f, 309.8f, 21.8f, -203.0f, 311.5f, 21.9f, -204.2f};
  const float a[3] = {1.0f, 0.0f, 0.1f};
  float nn[3];
  face_normal(tri, nn);
  ref.depth = collide_torus_edge(ref.point, ref.normal, c, a, RING, TUBE, tri, nn);
  o.depth = collide_torus_edge_cut(o.point, o.normal, c, a, RING, TUBE, tri, nn, 0.0f);
  g_ground_torus_cut = 1;
  EXPECT_TRUE(o == ref) << "switched off\n full " << show(ref) << "\n cut  " << show(o);
}

// Random spheres and wheels over flat, bumpy and cliff ground, also beyond
// the grid, sunk under it and flung above it: every switch setting finds the
// same contact as the plain tests.
TEST_F(GroundFast, GroundContactsAreTheSameWithEverySwitch) {
  struct Ground {
    const char *name;
    float (*h)(float, float);
  };
  const Ground grounds[] = {{"flat", flat}, {"bumpy", bumpy}, {"cliff", cliff}};
  int sphere_hits = 0, wheel_hits = 0, wheel_sunk = 0;
  for (const Ground &g : grounds) {
    TestTerrain ground(6, 2.0f, g.h);
    const Terrain *t = ground.t.get();
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int n = 0; n < 1500; n++) {
      const float x = -10 + 280 * u(rng), z = -10 + 280 * u(rng);
      const float r = n % 7 == 0 ? 4.0f * u(rng) : 0.1f + 0.8f * u(rng);
      const float gy = g.h(x, z);
      // From sunk deeper than the radius to well clear, most near the margin.
      const float y = gy + r * (n % 3 == 0 ? 4.0f * u(rng) - 2.0f : 1.0f + 0.1f * (u(rng) - 0.5f));
      const float s[3] = {x, y, z};
      Outcome ref{};
      for (const Switches &sw : k_switches) {
        set_switches(sw);
        Outcome o = blank();
        o.hit = collide_sphere_terrain(t, s, r, o.point, o.normal, &o.depth);
        if (&sw == k_switches) {
          ref = o;
          sphere_hits += o.hit;
        }
        EXPECT_TRUE(o == ref) << g.name << " sphere " << n << " " << sw.name << "\n plain " << show(ref)
                              << "\n this  " << show(o);
      }

      WheelContact w = make_wheel(body_at(x, gy + (RING + TUBE) * (2.4f * u(rng) - 0.7f), z), RING, TUBE);
      dMatrix3 rot;
      dRFromEulerAngles(rot, 1.4f * (u(rng) - 0.5f), 6.3f * u(rng), (n % 5 == 0 ? 3.2f : 0.5f) * (u(rng) - 0.5f));
      dBodySetRotation(w.body, rot);
      for (const Switches &sw : k_switches) {
        set_switches(sw);
        Outcome o = blank();
        o.hit = collide_wheel_terrain(t, &w, o.point, o.normal, &o.depth);
        if (&sw == k_switches) {
          ref = o;
          wheel_hits += o.hit;
          wheel_sunk += o.hit && o.depth > 2 * TUBE;
        }
        EXPECT_TRUE(o == ref) << g.name << " wheel " << n << " " << sw.name << "\n plain " << show(ref)
                              << "\n this  " << show(o);
        // The effects path goes through the same cells and triangles.
        Outcome fx = blank(), fx_ref = blank();
        fx.hit = collide_wheel_terrain_point(t, &w, fx.point, fx.normal, &fx.depth);
        set_switches(k_switches[0]);
        fx_ref.hit = collide_wheel_terrain_point(t, &w, fx_ref.point, fx_ref.normal, &fx_ref.depth);
        EXPECT_TRUE(fx == fx_ref) << g.name << " wheel effects " << n << " " << sw.name;
      }
      dBodyDestroy(w.body);
      bodies.pop_back();
    }
  }
  // The table must reach every kind of case, not only the empty air.
  EXPECT_GT(sphere_hits, 1000);
  EXPECT_GT(wheel_hits, 1500);
  EXPECT_GT(wheel_sunk, 50) << "wheels sunk under the face keep their contact";
}

}  // namespace
