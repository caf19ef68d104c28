// Ground queries against hand-computed values, height stamps and the dirty
// flagging of textures and shading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

namespace {

// A terrain record over a hand-made grid; the arrays belong to the grid.
struct Grid {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights;
  std::vector<unsigned char> shading_dirty, normal_dirty;
  Grid(int side, float cell, float h = 0.0f) : heights((size_t)side * side, h) {
    t->side = side;
    t->cell_size = cell;
    t->extent = (float)(side - 1) * cell;
    t->heights = heights.data();
    t->eye_cell_x = t->eye_cell_z = TERRAIN_EYE_CELL_UNSET;
    shading_dirty.assign((size_t)terrain_bit_bytes(side * side), 0);
    t->shading_dirty = shading_dirty.data();
    t->max_height = t->min_height = h;
    t->change_counter = 1;
  }
  ~Grid() {
    // Nothing here is owned by the record.
    std::memset(t.get(), 0, sizeof(Terrain));
  }
  float &at(int i, int j) { return heights[(size_t)j * t->side + i]; }
};

struct GroundWithTerrain : ::testing::Test {
  Terrain *saved = g_terrain;
  void TearDown() override { g_terrain = saved; }
};

TEST(TerrainGround, TiltedPlaneReproducesItselfOnBothTriangles) {
  const float a = 0.25f, b = -0.5f, d = 3.0f, c = 2.0f;
  Grid g(9, c);
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) g.at(i, j) = a * i * c + b * j * c + d;
  // Points of even and odd cells, on both sides of each diagonal, on grid
  // points, edges and diagonals.
  const float fractions[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f};
  for (int cell_z = 0; cell_z < 8; cell_z += 3) {
    for (int cell_x = 0; cell_x < 8; cell_x++) {
      for (float fu : fractions) {
        for (float fv : fractions) {
          float x = (cell_x + fu) * c, z = (cell_z + fv) * c;
          EXPECT_NEAR(terrain_height_at(g.t.get(), x, z), a * x + b * z + d, 1e-4f)
              << "at " << x << ", " << z;
          float n[3];
          terrain_normal_at(g.t.get(), x, z, n);
          EXPECT_NEAR(n[0], -a * c * c, 1e-4f) << "at " << x << ", " << z;
          EXPECT_FLOAT_EQ(n[1], c * c) << "at " << x << ", " << z;
          EXPECT_NEAR(n[2], -b * c * c, 1e-4f) << "at " << x << ", " << z;
        }
      }
    }
  }
}

TEST(TerrainGround, OneBumpGrid) {
  Grid g(3, 2.0f);
  g.at(1, 1) = 4.0f;
  struct Case { float x, z, h, n[3]; };
  const Case cases[] = {
      {1.0f, 1.0f, 2.0f, {0, 0, 0}},   // the diagonal of the even cell (0, 0)
      {1.5f, 0.5f, 1.0f, {0, 4, -8}},
      {0.5f, 1.5f, 1.0f, {-8, 4, 0}},
      {2.0f, 2.0f, 4.0f, {0, 0, 0}},   // on the grid point
  };
  for (const Case &k : cases) {
    EXPECT_FLOAT_EQ(terrain_height_at(g.t.get(), k.x, k.z), k.h) << k.x << ", " << k.z;
    if (k.n[1] == 0) continue;
    float n[3];
    terrain_normal_at(g.t.get(), k.x, k.z, n);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(n[i], k.n[i]) << k.x << ", " << k.z << " [" << i << "]";
  }
}

TEST(TerrainGround, CellParityPicksTheDiagonal) {
  // Corners 0, 0, 0, 1 with the 1 at (i + 1, j + 1).
  Grid even(3, 1.0f), odd(3, 1.0f);
  even.at(1, 1) = 1.0f;  // cell (0, 0) is even
  odd.at(2, 1) = 1.0f;   // cell (1, 0) is odd
  EXPECT_FLOAT_EQ(terrain_height_at(even.t.get(), 0.5f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(terrain_height_at(odd.t.get(), 1.5f, 0.5f), 0.0f);
}

TEST(TerrainGround, FarOutsideGivesTheBorder) {
  const float a = 0.5f, b = 0.25f, c = 1.0f;
  Grid g(5, c);
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) g.at(i, j) = a * i + b * j;
  struct Case { float x, z, h; };
  const Case cases[] = {
      {-1000.0f, 2.5f, b * 2.5f},       {1e30f, 1.0f, a * 4 + b * 1.0f},
      {3.0f, -1e9f, a * 3.0f},          {1.5f, 1e6f, a * 1.5f + b * 4},
      {-5.0f, -5.0f, 0.0f},             {NAN, 2.0f, b * 2.0f},
      {INFINITY, -INFINITY, a * 4},
  };
  for (const Case &k : cases) {
    EXPECT_NEAR(terrain_height_at(g.t.get(), k.x, k.z), k.h, 1e-5f) << k.x << ", " << k.z;
    float n[3];
    terrain_normal_at(g.t.get(), k.x, k.z, n);
    EXPECT_GE(n[1], 0.0f);
  }
  // Flat in the outward direction.
  float n[3];
  terrain_normal_at(g.t.get(), -50.0f, 2.0f, n);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
  EXPECT_FLOAT_EQ(n[2], -b);
}

TEST(TerrainGround, FlatNormalAndNeverDownward) {
  Grid g(5, 3.0f, 7.0f);
  float n[3];
  terrain_normal_at(g.t.get(), 4.0f, 5.0f, n);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
  EXPECT_FLOAT_EQ(n[1], 9.0f);
  EXPECT_FLOAT_EQ(n[2], 0.0f);
}

void expect_matrix(const float m[9], const float want[9], const char *what) {
  for (int k = 0; k < 9; k++) EXPECT_NEAR(m[k], want[k], 1e-5f) << what << " element " << k;
}

TEST_F(GroundWithTerrain, OrientationOnLevelGroundIsTheYawRotation) {
  Grid g(5, 1.0f, 2.0f);
  g_terrain = g.t.get();
  for (float yaw : {0.0f, 0.5f, -1.25f, 3.0f, -7.0f}) {
    float m[9];
    terrain_orientation_at(m, 2.0f, 2.0f, yaw);
    float c = std::cos(yaw), s = std::sin(yaw);
    const float want[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    expect_matrix(m, want, "level ground");
  }
}

TEST_F(GroundWithTerrain, OrientationOnASlope) {
  Grid g(9, 1.0f);
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) g.at(i, j) = 0.5f * i;
  g_terrain = g.t.get();
  float l = std::sqrt(1.25f);
  struct Case { const char *what; float yaw; float want[9]; };
  const Case cases[] = {
      // Middle column: the unit ground normal (-0.5, 1, 0) / l.
      {"yaw 0", 0.0f, {1 / l, -0.5f / l, 0, 0.5f / l, 1 / l, 0, 0, 0, 1}},
      {"yaw 3.25 stands upright", 3.25f, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"yaw 10 stands upright", 10.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"yaw -7 keeps only the yaw", -7.0f,
       {std::cos(-7.0f), 0, std::sin(-7.0f), 0, 1, 0, -std::sin(-7.0f), 0, std::cos(-7.0f)}},
      {"yaw -2 pi keeps only the yaw", -2.0f * (float)M_PI, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case &k : cases) {
    float m[9];
    terrain_orientation_at(m, 3.0f, 4.0f, k.yaw);
    expect_matrix(m, k.want, k.what);
  }
}

// ---- Height stamps -------------------------------------------------------------

float falloff(float d, float r) {
  if (d > r) return 0.0f;
  float p = d / r;
  return 2 * p * p * p - 3 * p * p + 1;
}

TEST(TerrainStamp, ZeroAmountChangesNothing) {
  Grid g(9, 1.0f);
  terrain_stamp(g.t.get(), 4.0f, 4.0f, 2.0f, 0.0f);
  EXPECT_EQ(g.t->change_counter, 1);
  EXPECT_EQ(g.t->modified, 0);
  for (unsigned char b : g.shading_dirty) EXPECT_EQ(b, 0);
}

TEST(TerrainStamp, LockedHeightsStillFlagAndCount) {
  Grid g(9, 1.0f);
  g.t->height_lock = 1;
  g.t->texture_method = 2;
  g.t->lowdetail_count = 1;
  unsigned char lowdetail = 0;
  g.t->lowdetail_dirty = &lowdetail;
  terrain_stamp(g.t.get(), 4.0f, 4.0f, 2.0f, 1.0f);
  for (float h : g.heights) EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(g.t->change_counter, 2);
  EXPECT_EQ(g.t->modified, 0);
  EXPECT_EQ(lowdetail, 1);
  g.t->lowdetail_dirty = nullptr;
}

TEST(TerrainStamp, FalloffOfARoundStamp) {
  Grid g(9, 2.0f);
  // Centre on grid point (4, 4), radius 2 cells.
  terrain_stamp(g.t.get(), 8.0f, 8.0f, 4.0f, 2.0f);
  EXPECT_FLOAT_EQ(g.at(4, 4), 2.0f);
  EXPECT_FLOAT_EQ(g.at(5, 4), 1.0f);            // p = 0.5: f = 0.5
  EXPECT_NEAR(g.at(5, 5), 2.0f * (2 * 0.35355339f - 1.5f + 1), 1e-5f);  // p = 1/sqrt 2
  EXPECT_FLOAT_EQ(g.at(6, 4), 0.0f);            // exactly at R
  EXPECT_FLOAT_EQ(g.at(2, 4), 0.0f);
  EXPECT_FLOAT_EQ(g.t->max_height, 2.0f);
  EXPECT_FLOAT_EQ(g.t->min_height, 0.0f);
  EXPECT_EQ(g.t->modified, 3);
  EXPECT_EQ(g.t->change_counter, 2);
  // The changed points and their neighbours are stale.
  EXPECT_TRUE(terrain_bit_get(g.t->shading_dirty, 2 + 4 * 9));   // neighbour of (3, 4)
  EXPECT_FALSE(terrain_bit_get(g.t->shading_dirty, 1 + 4 * 9));
  EXPECT_TRUE(terrain_bit_get(g.t->shading_dirty, 7 + 7 * 9));   // neighbour of (6, 6)
  EXPECT_FALSE(terrain_bit_get(g.t->shading_dirty, 8 + 4 * 9));
}

TEST(TerrainStamp, BelowOneCellVisitsTheFourCorners) {
  Grid g(9, 1.0f);
  // Centre (2.5, 3.5): corners at distance sqrt(0.5) < 0.75.
  terrain_stamp(g.t.get(), 2.5f, 3.5f, 0.75f, -1.0f);
  float want = -falloff(std::sqrt(0.5f), 0.75f);
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) {
      bool corner = (i == 2 || i == 3) && (j == 3 || j == 4);
      EXPECT_FLOAT_EQ(g.at(i, j), corner ? want : 0.0f) << i << ", " << j;
    }
  EXPECT_FLOAT_EQ(g.t->min_height, want);
  // Nine points around each corner: rows 2..5, columns 1..4.
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++)
      EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, i + j * 9), i >= 1 && i <= 4 && j >= 2 && j <= 5)
          << i << ", " << j;
}

TEST(TerrainStamp, AtTheEdgeOnlyInsideTheGrid) {
  Grid g(9, 1.0f);
  g.t->texture_method = 2;
  g.t->lowdetail_count = 1;
  unsigned char lowdetail = 0;
  g.t->lowdetail_dirty = &lowdetail;
  terrain_stamp(g.t.get(), 0.0f, 8.0f, 3.0f, 1.0f);
  EXPECT_FLOAT_EQ(g.at(0, 8), 1.0f);
  EXPECT_FLOAT_EQ(g.at(1, 8), falloff(1.0f, 3.0f));
  EXPECT_FLOAT_EQ(g.at(0, 6), falloff(2.0f, 3.0f));
  EXPECT_EQ(lowdetail, 1);
  g.t->lowdetail_dirty = nullptr;
}

TEST(TerrainStamp, HostileValuesChangeNothing) {
  struct Case { const char *what; float x, z, r, amount; };
  const Case cases[] = {
      {"NaN amount", 4, 4, 2, NAN},       {"infinite amount", 4, 4, 2, INFINITY},
      {"NaN radius", 4, 4, NAN, 1},       {"infinite radius", 4, 4, INFINITY, 1},
      {"NaN position", NAN, 4, 2, 1},     {"infinite position", 4, -INFINITY, 2, 1},
      {"negative radius", 4, 4, -3, 1},   {"far outside", 1e30f, 1e30f, 2, 1},
  };
  for (const Case &k : cases) {
    Grid g(9, 1.0f);
    terrain_stamp(g.t.get(), k.x, k.z, k.r, k.amount);
    for (float h : g.heights) ASSERT_EQ(h, 0.0f) << k.what;
  }
  // A huge but finite radius covers the grid once and ends.
  Grid g(9, 1.0f);
  terrain_stamp(g.t.get(), 4.0f, 4.0f, 1e30f, 1.0f);
  for (float h : g.heights) EXPECT_FLOAT_EQ(h, 1.0f);
}

// ---- Dirty flagging --------------------------------------------------------------

struct PagedGrid : Grid {
  std::vector<int> far_state;
  PagedGrid() : Grid(257, 1.0f), far_state(4, 0) {
    t->levels = 7;
    t->texture_method = 1;
    t->far_page_state = far_state.data();
    t->draw_serial = 5;
    t->eye_cell_x = t->eye_cell_z = 100;
  }
};

TEST(TerrainMarkDirty, SoftwarePagesTakeTheSerialOnce) {
  int saved_level = g_near_page_min_level;
  g_near_page_min_level = 0;
  PagedGrid g;
  g.far_state = {0, 3, -1, 0};  // clean, flagged earlier, never rendered, clean
  terrain_mark_dirty(g.t.get(), 99, 99, 200, 130);
  EXPECT_EQ(g.far_state[0], 5);
  EXPECT_EQ(g.far_state[1], 3);   // a later flag does not make it younger
  EXPECT_EQ(g.far_state[2], -1);  // rendered by the first update anyway
  EXPECT_EQ(g.far_state[3], 5);
  PagedGrid one;
  one.far_state = {0, 0, 0, 0};
  terrain_mark_dirty(one.t.get(), 99, 99, 99, 99);
  EXPECT_EQ(one.far_state[0], 5);
  EXPECT_EQ(one.far_state[1] + one.far_state[2] + one.far_state[3], 0);
  // Level 0's block starts at cell 96 (((100 - 1) >> 1) - 1 = 48 node units):
  // pages cover cells [96, 98], [98, 100], [100, 102], [102, 104].
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(one.t->near_page_dirty[0][r][c], (r == 1 && c == 1) ? 5 : 0) << r << ", " << c;
  g_near_page_min_level = 6;  // only far pages in use
  PagedGrid h;
  terrain_mark_dirty(h.t.get(), 99, 99, 99, 99);
  for (int d = 0; d < 6; d++) EXPECT_EQ(h.t->near_page_dirty[d][1][1], 0);
  g_near_page_min_level = saved_level;
}

// A hand-built record below the loadable levels: its page tables cannot hold
// the far grid or the coarser near blocks, so those are left alone.
TEST(TerrainMarkDirty, SmallRecordsTouchOnlyPagesThatFit) {
  int saved_level = g_near_page_min_level;
  g_near_page_min_level = 0;
  Grid g(33, 1.0f);  // level 4
  g.t->levels = 4;
  g.t->texture_method = 1;
  g.t->draw_serial = 5;
  std::vector<int> around(3, 0);  // a far table of one page with a guard each side
  g.t->far_page_state = &around[1];
  terrain_mark_dirty(g.t.get(), 0, 0, 32, 32);
  EXPECT_EQ(around[0], 0);
  EXPECT_EQ(around[1], 0);
  EXPECT_EQ(around[2], 0);
  for (int d = 0; d < 6; d++) {
    int flagged = 0;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) flagged += g.t->near_page_dirty[d][r][c] == 5;
    // Level d has 2^(4 - d) pages a side: a 4 x 4 block fits up to d = 2.
    EXPECT_EQ(flagged, d <= 2 ? 16 : 0) << "level " << d;
  }
  g.t->far_page_state = nullptr;
  g_near_page_min_level = saved_level;
}

TEST(TerrainMarkDirty, HardwareMethodsFlagLowDetailBlocks) {
  Grid g(1025, 1.0f);
  g.t->levels = 9;
  g.t->texture_method = 3;
  g.t->lowdetail_count = 3;
  unsigned char bits[2] = {0, 0};
  g.t->lowdetail_dirty = bits;
  terrain_mark_dirty(g.t.get(), 400, 0, 800, 10);
  EXPECT_EQ(bits[0], 0x06);  // block columns 1 and 2 of row 0
  terrain_mark_dirty_clamped(g.t.get(), -50, 5000, -1, 9000);
  EXPECT_EQ(bits[0] & 0x40, 0x40);  // column 0 of row 2
  EXPECT_EQ(bits[1], 0);
  g.t->lowdetail_dirty = nullptr;
}

// ---- Shading -----------------------------------------------------------------------

struct Lighting {
  float sun[3], color[3], ambient[3];
  Lighting() {
    std::memcpy(sun, g_sun_vector, sizeof sun);
    std::memcpy(color, g_sun_color, sizeof color);
    std::memcpy(ambient, g_ambient, sizeof ambient);
  }
  ~Lighting() {
    std::memcpy(g_sun_vector, sun, sizeof sun);
    std::memcpy(g_sun_color, color, sizeof color);
    std::memcpy(g_ambient, ambient, sizeof ambient);
  }
};

TEST(TerrainShade, PointShadingAndNormalTexels) {
  Lighting keep;
  const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
  Grid g(5, 1.0f);
  std::vector<unsigned char> shadows(25, 0);
  g.t->shadows = shadows.data();
  shadows[1 + 1 * 5] = 255;
  std::memcpy(g_sun_vector, up, sizeof up);
  unsigned char out[3];
  terrain_shade_point(g.t.get(), 2, 2, out);
  EXPECT_EQ(out[0], 191);  // trunc(255 x (1 + 0.5) x 0.5)
  terrain_shade_point(g.t.get(), 1, 1, out);
  EXPECT_EQ(out[0], 63);   // fully shadowed: the ambient half
  terrain_shade_point(g.t.get(), -3, 99, out);  // clamped to a border point
  EXPECT_EQ(out[0], 191);
  std::memcpy(g_sun_vector, down, sizeof down);
  terrain_shade_point(g.t.get(), 2, 2, out);
  EXPECT_EQ(out[1], 63);
  g_ambient[2] = 3.0f;
  terrain_shade_point(g.t.get(), 2, 2, out);
  EXPECT_EQ(out[2], 255);  // clamped

  terrain_normal_texel(g.t.get(), 2, 2, out);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 128);
  terrain_normal_texel(g.t.get(), 1, 1, out);
  EXPECT_EQ(out[1], 0);

  // A wall facing -x: the first byte never drops below 1.
  Grid wall(3, 1.0f);
  for (int j = 0; j < 3; j++) wall.at(2, j) = 1e6f;
  wall.at(1, 1) = 0.0f;
  float n[3];
  terrain_grid_normal(wall.t.get(), 1, 1, n);
  EXPECT_LT(n[0], -0.5f);
  terrain_normal_texel(wall.t.get(), 1, 1, out);
  EXPECT_GE(out[0], 1);
  g.t->shadows = nullptr;
}

TEST(TerrainShade, BorderNormalContinuesFlat) {
  Grid g(5, 1.0f);
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) g.at(i, j) = 0.5f * j;
  float edge[3], inside[3];
  terrain_grid_normal(g.t.get(), 0, 2, edge);      // x border: the slope continues along z
  terrain_grid_normal(g.t.get(), 2, 2, inside);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(edge[k], inside[k], 1e-6f);
  terrain_grid_normal(g.t.get(), 2, 4, edge);      // z border: flat beyond it
  EXPECT_GT(edge[1], inside[1]);
}

TEST(TerrainShade, UpdateRecomputesOnlyStalePoints) {
  Lighting keep;
  Grid g(5, 1.0f);
  std::vector<unsigned char> shading(25 * 3, 7), normals(25 * 3, 7), normal_dirty(4, 0);
  g.t->shading = shading.data();
  g.t->normal_map = normals.data();
  g.t->normal_dirty = normal_dirty.data();
  g.t->normal_mapping = 1;
  terrain_bit_set(g.t->shading_dirty, 12);
  terrain_bit_set(g.t->normal_dirty, 24);
  terrain_update_shading(g.t.get());
  unsigned char want[3];
  terrain_shade_point(g.t.get(), 2, 2, want);
  EXPECT_EQ(std::memcmp(&shading[36], want, 3), 0);
  EXPECT_EQ(shading[0], 7);
  EXPECT_EQ(normals[72], 128);
  EXPECT_EQ(normals[36], 7);
  for (unsigned char b : g.shading_dirty) EXPECT_EQ(b, 0);
  for (unsigned char b : normal_dirty) EXPECT_EQ(b, 0);
  g.t->shading = g.t->normal_map = g.t->normal_dirty = nullptr;
}

}  // namespace

// Row 0 alone cannot tell (i + j) & 1 from i & 1: every cell of the odd rows,
// with a bump at its far corner, read off the diagonal on both triangles.
TEST(TerrainGround, OddRowsFollowTheCellParity) {
  const float c = 2.0f;
  for (int j = 1; j < 4; j += 2)
    for (int i = 0; i < 4; i++) {
      Grid g(5, c);
      g.at(i + 1, j + 1) = 1.0f;
      bool odd = ((i + j) & 1) != 0;
      struct Probe { float u, v, even_h, odd_h, even_n[3], odd_n[3]; };
      // Even cells split along u = v (heights v below it, u above), odd ones
      // along u + v = 1 (u + v - 1 beyond it, flat before).
      const Probe probes[] = {
          {0.75f, 0.5f, 0.5f, 0.25f, {0, 4, -2}, {-2, 4, -2}},
          {0.25f, 0.5f, 0.25f, 0.0f, {-2, 4, 0}, {0, 4, 0}},
      };
      for (const Probe &p : probes) {
        float x = (i + p.u) * c, z = (j + p.v) * c;
        EXPECT_NEAR(terrain_height_at(g.t.get(), x, z), odd ? p.odd_h : p.even_h, 1e-5f)
            << "cell " << i << ", " << j << " at " << p.u << ", " << p.v;
        float n[3];
        terrain_normal_at(g.t.get(), x, z, n);
        const float *want = odd ? p.odd_n : p.even_n;
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(n[k], want[k], 1e-5f) << "cell " << i << ", " << j << " at " << p.u << ", " << p.v
                                            << " normal " << k;
      }
    }
}
