// Terrain mesh selection and drawing without a display: which nodes
// subdivide for an eye against the level-of-detail values, the fans' edge
// midpoints, a crack-free cover of the whole ground, culling and the page
// each node is textured with.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "terrain/ground_fixture.h"

using namespace groundfix;

namespace {

int node_of(int level, int x, int z) { return level_offset(level) + x + (z << level); }

bool bit(const GroundRecord &g, int level, int x, int z) {
  return terrain_bit_get(g.t->node_bits, node_of(level, x, z));
}

struct Fan {
  int level, x, z, page_level;
  std::vector<std::pair<int, int>> points;  // grid points, centre first
};
std::vector<Fan> g_fans;
void collect_fan(const Terrain *, int level, int x, int z, const int *points, int count, int page_level) {
  Fan f{level, x, z, page_level, {}};
  for (int k = 0; k < count; k++) f.points.push_back({points[2 * k], points[2 * k + 1]});
  g_fans.push_back(f);
}

struct Mesh : ::testing::Test {
  SavedSettings saved;
  void SetUp() override {
    g_near_page_min_level = 0;
    g_fans.clear();
    g_terrain_fan_hook = collect_fan;
  }
  void TearDown() override { g_terrain_fan_hook = nullptr; }
};

// Hilly heights and the values of a full level-of-detail pass over them.
void hills(GroundRecord &g, float detail) {
  for (int z = 0; z < g.t->side; z++)
    for (int x = 0; x < g.t->side; x++)
      g.height(x, z) = 6.0f * std::sin((float)x * 0.07f) * std::cos((float)z * 0.05f) +
                       2.0f * std::sin((float)(x * z) * 0.001f);
  g.t->min_height = -8.0f;
  g.t->max_height = 8.0f;
  g.t->lod_detail = detail;
  g.t->lod_pass_stamp = 0;
  ASSERT_EQ(terrain_lod_update(g.t, INT_MAX), 1);
}

TEST_F(Mesh, RefinementFollowsTheValuesFromTheRoot) {
  GroundRecord g(7, 2);
  g.eye_over(0.5f, 0.5f, 1e6f);  // in a corner; height does not count
  float huge = 1e12f;
  // A chain root -> level 1 (1, 1) -> level 2 (2, 2) -> level 3 (5, 5), and a
  // level-3 node whose parent fails, and one exactly at its distance.
  g.t->lod_values[0] = huge;
  g.t->lod_values[node_of(1, 1, 1)] = huge;
  g.t->lod_values[node_of(2, 2, 2)] = huge;
  g.t->lod_values[node_of(3, 5, 5)] = huge;
  g.t->lod_values[node_of(3, 0, 7)] = huge;
  // Level 3 (4, 5), a sibling of (5, 5): centre grid (9 * 16, 11 * 16);
  // its value is exactly its squared distance from (0.5, 0.5).
  float dx = 144.0f - 0.5f, dz = 176.0f - 0.5f;
  g.t->lod_values[node_of(3, 4, 5)] = dx * dx + dz * dz;
  terrain_select_nodes(g.t);
  EXPECT_TRUE(bit(g, 2, 2, 2));
  EXPECT_TRUE(bit(g, 3, 5, 5));
  EXPECT_FALSE(bit(g, 4, 10, 10));  // its children have value 0
  EXPECT_FALSE(bit(g, 3, 0, 7));    // parent (0, 3) failed: not visited
  EXPECT_FALSE(bit(g, 3, 4, 5));    // equal is not inside
  EXPECT_FALSE(bit(g, 3, 6, 6));
  // Forced: levels 0 .. n - 6, and the eye's blocks (at level 7 every
  // level up to 2 has at most 4 nodes a side, so all of them).
  EXPECT_TRUE(bit(g, 1, 0, 1));
  EXPECT_TRUE(bit(g, 2, 3, 0));
  EXPECT_TRUE(bit(g, 7, 0, 0));  // the finest node under the eye
  EXPECT_TRUE(bit(g, 7, 3, 3));  // its 4 x 4 block
  EXPECT_FALSE(bit(g, 7, 5, 0));
  EXPECT_TRUE(bit(g, 3, 3, 3));
  EXPECT_FALSE(bit(g, 3, 4, 0));
  EXPECT_EQ(g.t->eye_cell_x, 0);
  EXPECT_EQ(g.t->view_octant, 5);  // x >= 0 and z >= 0 (0 counts), y below 0
}

TEST_F(Mesh, BitsMatchTheValuesOnHills) {
  for (float detail : {0.02f, 0.0025f}) {
    GroundRecord g(8, 2);
    hills(g, detail);
    const float eyes[][2] = {{100.3f, 200.7f}, {3.0f, 500.0f}, {256.0f, 256.0f}, {-40.0f, 600.0f}};
    for (const auto &e : eyes) {
      g.eye_over(e[0], e[1]);
      terrain_select_nodes(g.t);
      for (int l = 0; l <= g.t->levels; l++) {
        for (int z = 0; z < (1 << l); z++)
          for (int x = 0; x < (1 << l); x++) {
            // A node that passes, with every ancestor passing, is subdivided.
            bool all_pass = true;
            for (int a = l, ax = x, az = z; a >= 0 && all_pass; a--, ax >>= 1, az >>= 1) {
              int fa = (g.t->side - 1) >> (a + 1);
              float ex = (float)((2 * ax + 1) * fa) - e[0], ez = (float)((2 * az + 1) * fa) - e[1];
              all_pass = g.t->lod_values[node_of(a, ax, az)] > ex * ex + ez * ez;
            }
            if (all_pass) {
              ASSERT_TRUE(bit(g, l, x, z)) << detail << " " << e[0] << " " << l << " " << x << " " << z;
            }
          }
      }
    }
  }
}

// Every triangle of every fan, as grid points; a crack-free cover has each
// inner edge once in each direction and covers the terrain's area once.
TEST_F(Mesh, FansCoverTheGroundWithoutCracks) {
  struct Case {
    int levels;
    float detail, x, z;  // detail 0: every value 0, only the forced nodes
    int min_level;
  };
  const Case cases[] = {{7, 0.0025f, 100.3f, 60.2f, 0}, {7, 0.02f, 1.0f, 1.0f, 1},
                        {8, 0.0025f, 300.0f, 200.0f, 0}, {8, 0.0005f, 511.0f, 5.0f, 0},
                        {8, 1.0f, 256.0f, 256.0f, 6}, {7, 0.0f, 100.3f, 60.2f, 0},
                        {8, 0.0f, 37.0f, 420.0f, 0}, {8, 0.0f, 255.0f, 129.0f, 0},
                        {9, 0.0f, 700.0f, 333.0f, 0}};
  for (const Case &k : cases) {
    g_near_page_min_level = k.min_level;
    GroundRecord g(k.levels, 2);
    if (k.detail > 0.0f) hills(g, k.detail);
    g.eye_over(k.x, k.z);
    for (int u = 0; u < 40; u++) terrain_update_pages(g.t);
    g_fans.clear();
    terrain_draw(g.t);
    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> edges;
    double area = 0;
    int boundary_points = 0;
    for (const Fan &f : g_fans) {
      boundary_points += (int)f.points.size() - 1;
      int half = (g.t->side - 1) >> (f.level + 1);
      for (size_t i = 1; i < f.points.size(); i++) {
        // Edge midpoints appear only across subdivided neighbours or the border.
        int dx = (f.points[i].first - f.points[0].first) / half, dz = (f.points[i].second - f.points[0].second) / half;
        if (dx == 0 || dz == 0) {
          int nx = f.x + dx, nz = f.z + dz, count = 1 << f.level;
          bool border = nx < 0 || nz < 0 || nx >= count || nz >= count;
          ASSERT_TRUE(border || bit(g, f.level, nx, nz)) << k.levels << " fan " << f.level << " " << f.x << " " << f.z;
        }
      }
      for (size_t i = 1; i + 1 < f.points.size(); i++) {
        auto a = f.points[0], b = f.points[i], c = f.points[i + 1];
        area += 0.5 * std::fabs((double)(b.first - a.first) * (c.second - a.second) -
                                (double)(c.first - a.first) * (b.second - a.second));
        edges[{a, b}]++;
        edges[{b, c}]++;
        edges[{c, a}]++;
        // A border edge never spans a whole node side: its midpoint is there.
        if ((b.first == c.first && (b.first == 0 || b.first == g.t->side - 1)) ||
            (b.second == c.second && (b.second == 0 || b.second == g.t->side - 1))) {
          ASSERT_EQ(std::abs(b.first - c.first) + std::abs(b.second - c.second), half) << "fan " << f.level;
        }
      }
    }
    EXPECT_EQ(boundary_points, g.t->ground_vertices_drawn) << k.levels;
    int last = g.t->side - 1;
    EXPECT_DOUBLE_EQ(area, (double)last * last) << k.levels << " detail " << k.detail;
    int unmatched = 0;
    for (const auto &e : edges) {
      auto a = e.first.first, b = e.first.second;
      bool on_border = (a.first == b.first && (a.first == 0 || a.first == last)) ||
                       (a.second == b.second && (a.second == 0 || a.second == last));
      if (on_border) continue;
      auto back = edges.find({b, a});
      if (back == edges.end() || back->second != e.second) unmatched++;
    }
    EXPECT_EQ(unmatched, 0) << "levels " << k.levels << " detail " << k.detail << " eye " << k.x << ", " << k.z;
  }
}

TEST_F(Mesh, NodesBehindTheEyeAreNotDrawn) {
  GroundRecord g(7, 2);
  hills(g, 0.0025f);
  g.eye_over(128.0f, 128.0f, 20.0f);
  terrain_draw(g.t);
  int all = g.t->ground_vertices_drawn;
  g_fans.clear();
  g.t->view_dir[0] = 1.0f;  // looking along +x
  g.t->view_dir[1] = 0.0f;
  terrain_draw(g.t);
  EXPECT_LT(g.t->ground_vertices_drawn, all);
  EXPECT_EQ(g.t->view_octant, 1 | 2 | 4);
  ASSERT_FALSE(g_fans.empty());
  for (const Fan &f : g_fans) {
    int size = (g.t->side - 1) >> f.level;
    // The node's far corner along +x is x1 = (x + 1) size cells.
    EXPECT_GE((f.x + 1) * size, 128) << f.level << " " << f.x << " " << f.z;
  }
}

TEST_F(Mesh, PageLevelIsTheFinestReadyPage) {
  GroundRecord g(7, 2);
  g.eye_over(100.5f, 60.5f);
  terrain_draw(g.t);  // no page rendered yet: all far
  ASSERT_FALSE(g_fans.empty());
  for (const Fan &f : g_fans) EXPECT_EQ(f.page_level, 6);
  for (int u = 0; u < 97; u++) terrain_update_pages(g.t);
  g_fans.clear();
  terrain_draw(g.t);
  bool seen0 = false;
  for (const Fan &f : g_fans) {
    int shift = g.t->levels - f.level;
    EXPECT_GE(f.page_level, shift) << "a page is never smaller than its node";
    if (f.level == 7 && f.x == 50 && f.z == 30) {
      EXPECT_EQ(f.page_level, 0);  // under the eye
      seen0 = true;
    }
  }
  EXPECT_TRUE(seen0);
  g_near_page_min_level = 2;
  g_fans.clear();
  terrain_draw(g.t);
  for (const Fan &f : g_fans) EXPECT_GE(f.page_level, 2);
  // A page that is not ready hands its node to the next coarser level.
  EXPECT_EQ(terrain_node_page_level(g.t, 7, 50, 30), 2);
  int r = (30 >> 2) - terrain_near_block(g.t, g.t->eye_cell_z, 2), c = (50 >> 2) - terrain_near_block(g.t, g.t->eye_cell_x, 2);
  g.t->near_page_state[2][r][c] = 0;
  EXPECT_EQ(terrain_node_page_level(g.t, 7, 50, 30), 3);
}

TEST_F(Mesh, DrawSerialStaysPositive) {
  GroundRecord g(7, 2);
  g.eye_over(10.0f, 10.0f);
  g.t->draw_serial = INT_MAX;
  terrain_draw(g.t);
  EXPECT_EQ(g.t->draw_serial, 1);
  terrain_draw(g.t);
  EXPECT_EQ(g.t->draw_serial, 2);
  g.t->draw_serial = -5;
  terrain_draw(g.t);
  EXPECT_EQ(g.t->draw_serial, 1);
}

}  // namespace
