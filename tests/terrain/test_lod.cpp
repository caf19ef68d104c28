// The level-of-detail error pass: sliced passes equal one full pass, the
// pass state machine, and hand-computed node values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "terrain/terrain.h"

namespace {

int node_count(int levels) { return ((4 << (2 * levels)) - 1) / 3; }
int level_offset(int level) { return ((1 << (2 * level)) - 1) / 3; }

// A terrain of the given level as the loader leaves it before its first pass.
struct LodTerrain {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights, a, b;

  explicit LodTerrain(int levels, float cell = 2.0f) {
    t->levels = levels;
    t->side = (2 << levels) + 1;
    t->cell_size = cell;
    t->extent = (float)(2 << levels) * cell;
    t->lod_detail = 0.0025f;
    heights.assign((size_t)t->side * t->side, 0.0f);
    a.assign((size_t)node_count(levels), -1.0f);
    b.assign((size_t)node_count(levels), -2.0f);
    t->heights = heights.data();
    t->lod_values = a.data();
    t->lod_values_next = b.data();
    t->change_counter = 1;
    t->lod_pass_level = levels;
    t->texture_method = 1;
  }
  void relief() {
    unsigned seed = 12345;
    int side = t->side;
    for (int z = 0; z < side; z++)
      for (int x = 0; x < side; x++) {
        seed = seed * 1103515245u + 12345u;
        float noise = (float)((seed >> 16) & 1023) / 1024.0f;
        heights[(size_t)x + (size_t)z * side] =
            8.0f * std::sin((float)x * 0.05f) * std::cos((float)z * 0.031f) + noise;
      }
  }
  float &h(int x, int z) { return heights[(size_t)x + (size_t)z * t->side]; }
  std::vector<float> values() const {
    return std::vector<float>(t->lod_values, t->lod_values + node_count(t->levels));
  }
};

TEST(LodPass, SlicedPassesEqualOneFullPass) {
  LodTerrain whole(7);
  whole.relief();
  ASSERT_EQ(1, terrain_lod_update(whole.t.get(), INT_MAX));
  std::vector<float> expected = whole.values();

  for (int budget : {1, 37, 8000}) {
    LodTerrain sliced(7);
    sliced.relief();
    int calls = 1;
    while (!terrain_lod_update(sliced.t.get(), budget))
      calls++;
    std::vector<float> got = sliced.values();
    EXPECT_EQ(0, memcmp(expected.data(), got.data(), expected.size() * sizeof(float)))
        << "budget " << budget;
    EXPECT_GT(calls, 1) << "budget " << budget;
    EXPECT_EQ(1, sliced.t->change_counter);
    EXPECT_EQ(1, sliced.t->lod_pass_stamp) << "budget " << budget;
  }
}

// Every node's value covers its children's, and the pass leaves the values
// of a node reachable from any finer one.
TEST(LodPass, ParentsCoverTheirChildren) {
  LodTerrain lt(7);
  lt.relief();
  ASSERT_EQ(1, terrain_lod_update(lt.t.get(), INT_MAX));
  const float *v = lt.t->lod_values;
  for (int l = 0; l < 7; l++)
    for (int k = 0; k < (1 << l); k++)
      for (int j = 0; j < (1 << l); j++) {
        float parent = v[level_offset(l) + j + (k << l)];
        for (int c = 0; c < 4; c++) {
          int cj = 2 * j + (c & 1), ck = 2 * k + (c >> 1);
          ASSERT_GE(parent, v[level_offset(l + 1) + cj + (ck << (l + 1))]);
        }
      }
}

TEST(LodPass, HandComputedValues) {
  LodTerrain lt(7, 1.0f);
  float detail = lt.t->lod_detail;
  float r = 0.70710677f * lt.t->extent * std::ldexp(1.0f, -7);  // half a finest node's diagonal
  // A bump of 4 at the centre of the finest node (0, 0).
  lt.h(1, 1) = 4.0f;
  // Finest node (3, 0) (column 3, odd) gets a raised corner (6, 0) with
  // straight edges and a flat centre; node (6, 0) (even) the same at (12, 0). The diagonal of an odd node passes the
  // raised corner, so its centre misses the plane by 0.5; an even node's does not.
  lt.h(6, 0) = 1.0f;
  lt.h(7, 0) = 0.5f;
  lt.h(6, 1) = 0.5f;
  lt.h(12, 0) = 1.0f;
  lt.h(13, 0) = 0.5f;
  lt.h(12, 1) = 0.5f;
  ASSERT_EQ(1, terrain_lod_update(lt.t.get(), INT_MAX));
  const float *fine = lt.t->lod_values + level_offset(7);
  float q = 4.0f / detail;
  EXPECT_FLOAT_EQ((q + r) * (q + r), fine[0]);
  float half = 0.5f / detail;
  EXPECT_FLOAT_EQ((half + r) * (half + r), fine[3]);
  EXPECT_FLOAT_EQ(r * r, fine[6]);
  EXPECT_FLOAT_EQ(r * r, fine[100]);  // flat ground far away

  // Level 6 node (0, 0) measures the same bump with its own, larger radius,
  // which beats its children and the spread of its flat neighbourhood.
  const float *coarse = lt.t->lod_values + level_offset(6);
  float r6 = 0.70710677f * lt.t->extent * std::ldexp(1.0f, -6);
  EXPECT_FLOAT_EQ((q + r6) * (q + r6), coarse[0]);
}

TEST(LodPass, StateMachine) {
  LodTerrain lt(7);
  lt.relief();
  Terrain *t = lt.t.get();
  ASSERT_EQ(1, terrain_lod_update(t, INT_MAX));
  const float *values = t->lod_values;

  // Idle: no work, no exchange, however often it is called.
  for (int i = 0; i < 3; i++) {
    terrain_frame_update(t);
    EXPECT_EQ(values, t->lod_values);
    EXPECT_EQ(1, t->lod_pass_stamp);
  }

  // A change starts a pass; further changes while it runs lead to exactly
  // one more pass after it.
  int passes = 0;
  t->change_counter++;
  ASSERT_EQ(0, terrain_lod_update(t, 37));
  EXPECT_EQ(-2, t->lod_pass_stamp);
  int calls = 0;
  for (;;) {
    if (calls == 5 || calls == 500 || calls == 900)
      t->change_counter++;
    const float *before = t->lod_values;
    int done = terrain_lod_update(t, 37);
    calls++;
    if (t->lod_values != before)
      passes++;
    if (done && t->lod_pass_stamp == t->change_counter)
      break;
    ASSERT_LT(calls, 10000000);
  }
  EXPECT_EQ(2, passes);
  EXPECT_EQ(5, t->change_counter);
  values = t->lod_values;
  EXPECT_EQ(1, terrain_lod_update(t, 37));
  EXPECT_EQ(values, t->lod_values);
}

TEST(LodPass, FullUpdateFinishesAndMovesEveryNearPage) {
  LodTerrain lt(7);
  lt.relief();
  Terrain *t = lt.t.get();
  t->change_counter = 9;
  t->eye_cell_x = 12;
  ASSERT_EQ(0, terrain_lod_update(t, 100));  // a pass is running
  terrain_full_update(t);
  EXPECT_EQ(9, t->lod_pass_stamp);
  EXPECT_EQ(TERRAIN_EYE_CELL_UNSET, t->eye_cell_x);
}

TEST(LodPass, SmallBudgetAdvancesOneLinePerCall) {
  LodTerrain lt(7);
  Terrain *t = lt.t.get();
  ASSERT_EQ(0, terrain_lod_update(t, 1));
  // Finest node 0, first triangle: line 0 is done, line 1 is next.
  EXPECT_EQ(7, t->lod_pass_level);
  EXPECT_EQ(0, t->lod_pass_column);
  EXPECT_EQ(0, t->lod_pass_phase);
  EXPECT_EQ(1, t->lod_pass_line);
  ASSERT_EQ(0, terrain_lod_update(t, 1));
  EXPECT_EQ(2, t->lod_pass_line);
}

TEST(LodPass, NothingToDoWithoutHeights) {
  std::unique_ptr<Terrain> t(new Terrain());
  EXPECT_EQ(1, terrain_lod_update(t.get(), 8000));
  terrain_frame_update(t.get());
}

}  // namespace
