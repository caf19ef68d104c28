// The exact ground shortcuts: a sphere clear above the corners under it
// skips its triangle tests only beyond the margin, and the sphere and wheel
// ground tests give the same contacts, bit for bit, with the skip and the
// fast paths switched on and off.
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
  int skip, fast;
  const char *name;
};
const Switches k_switches[] = {{0, 0, "plain"}, {1, 0, "skip"}, {0, 1, "fast"}, {1, 1, "both"}};

void set_switches(const Switches &s) {
  g_ground_sphere_skip = s.skip;
  g_ground_fast_path = s.fast;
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
    set_switches(k_switches[3]);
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

// Triangles scattered about a wheel, every pose and size: the torus test and
// its edge search give the same answer on both paths, whichever edge,
// vertex or face decides.
TEST_F(GroundFast, TorusTrianglesAreTheSameOnBothPaths) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float c[3] = {10.0f, 3.0f, -4.0f};
  int decided[3] = {0, 0, 0};   // contacts, edge-or-vertex contacts, no contact
  for (int n = 0; n < 20000; n++) {
    const float spread = n % 4 == 0 ? 0.4f : 1.6f;
    float tri[9];
    for (int k = 0; k < 9; k++) tri[k] = c[k % 3] + spread * u(rng);
    if (n % 3 == 0) {   // a flat, upward ground triangle under the wheel
      tri[1] = tri[4] = tri[7] = c[1] - (RING + TUBE) * (0.8f + 0.3f * u(rng));
      float e1[3], e2[3], nn[3];
      v3_sub(e1, tri + 3, tri);
      v3_sub(e2, tri + 6, tri);
      v3_cross(nn, e1, e2);
      if (nn[1] < 0) std::swap(tri[3], tri[6]), std::swap(tri[5], tri[8]);
    }
    const float a[3] = {u(rng), 0.3f * u(rng), u(rng)};
    Outcome out[2], edge[2];
    for (int fast = 0; fast < 2; fast++) {
      g_ground_fast_path = fast;
      out[fast] = blank();
      out[fast].depth = collide_torus_triangle(out[fast].point, out[fast].normal, c, a, RING, TUBE, tri);
      out[fast].hit = 0;
      float e1[3], e2[3], nn[3];
      v3_sub(e1, tri + 3, tri);
      v3_sub(e2, tri + 6, tri);
      v3_cross(nn, e1, e2);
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
