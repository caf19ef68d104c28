// The decal grid: cells, sorted lists, removal, renumbering, queries and the
// page flags a decal sets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/mem.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/decal_lists.h"

namespace {

// A level-7 terrain (256 cells of 1 ft, 2 x 2 far pages) with an empty
// decal list and grid, as the loader leaves it for a track with "decals".
struct DecalFixture : ::testing::Test {
  std::unique_ptr<Terrain> t{new Terrain()};
  int far_state[4] = {0, 0, 0, 0};

  void SetUp() override {
    t->levels = 7;
    t->side = 257;
    t->cell_size = 1.0f;
    t->extent = 256.0f;
    t->texture_method = 1;
    t->draw_serial = 77;
    t->eye_cell_x = t->eye_cell_z = 128;
    t->far_page_state = far_state;
    ASSERT_EQ(1, decalfix::init_lists(t.get()));
  }
  void TearDown() override {
    grow_free(&t->decals);
    for (auto &row : t->decal_grid)
      for (GrowArray &cell : row)
        grow_free(&cell);
    grow_free(&t->decal_query_a);
    grow_free(&t->decal_query_b);
  }

  int add(float x, float z, float size, float aspect = 1.0f, float angle = 0.0f) {
    Decal d = decalfix::make(x, z, size, aspect, angle, 1);
    EXPECT_EQ(1, grow_append(&t->decals, &d));
    int index = t->decals.count - 1;
    terrain_decal_grid_add(t.get(), index);
    return index;
  }

  std::vector<int> cell(int column, int row) const { return list(&t->decal_grid[row][column]); }
  static std::vector<int> list(const GrowArray *a) {
    const int *items = static_cast<const int *>(a->items);
    return std::vector<int>(items, items + a->count);
  }
  int cells_holding(int decal) const {
    int n = 0;
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++)
        for (int v : cell(c, r))
          n += v == decal;
    return n;
  }
};

TEST_F(DecalFixture, StraddlingDecalIsListedInBothCellsAndFoundOnce) {
  int d = add(128.0f, 16.0f, 4.0f);  // across the line between columns 3 and 4
  EXPECT_EQ(std::vector<int>{d}, cell(3, 0));
  EXPECT_EQ(std::vector<int>{d}, cell(4, 0));
  EXPECT_EQ(2, cells_holding(d));
  EXPECT_EQ(std::vector<int>{d}, list(terrain_decal_grid_query(t.get(), 100, 10, 150, 20)));

  // A rotated decal's box is wider than the decal: 45 degrees puts this one
  // into four cells.
  int e = add(64.0f, 64.0f, 4.0f, 1.0f, 0.7853982f);
  EXPECT_EQ(4, cells_holding(e));
  EXPECT_EQ((std::vector<int>{d, e}), list(terrain_decal_grid_query(t.get(), 0, 0, 255, 255)));
}

TEST_F(DecalFixture, ListsStaySortedAndQueriesMerge) {
  add(10, 10, 1);  // 0: cell (0, 0)
  add(40, 10, 1);  // 1: cell (1, 0)
  add(12, 12, 1);  // 2: cell (0, 0)
  add(10, 40, 1);  // 3: cell (0, 1)
  add(20, 20, 80); // 4: cells (0..1, 0..1)
  terrain_decal_grid_remove(t.get(), 2);
  terrain_decal_grid_add(t.get(), 2);  // re-added into the middle of the list
  EXPECT_EQ((std::vector<int>{0, 2, 4}), cell(0, 0));
  EXPECT_EQ((std::vector<int>{1, 4}), cell(1, 0));

  const GrowArray *one = terrain_decal_grid_query(t.get(), 1, 1, 30, 30);
  EXPECT_EQ(&t->decal_grid[0][0], one);  // inside one cell: that cell's own list
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}),
            list(terrain_decal_grid_query(t.get(), 1, 1, 40, 40)));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}),
            list(terrain_decal_grid_query(t.get(), 40, 40, 1, 1)));
  EXPECT_EQ((std::vector<int>{1, 4}), list(terrain_decal_grid_query(t.get(), 40, 1, 60, 20)));

  // An index added twice is stored twice.
  terrain_decal_grid_add(t.get(), 0);
  EXPECT_EQ((std::vector<int>{0, 0, 2, 4}), cell(0, 0));
  terrain_decal_grid_remove(t.get(), 0);
  EXPECT_EQ((std::vector<int>{0, 2, 4}), cell(0, 0));
}

TEST_F(DecalFixture, RemoveOnlyWhatIsHeld) {
  add(10, 10, 1);
  add(200, 200, 1);
  // Decal 1 lives far away: removing it leaves cell (0, 0) alone.
  terrain_decal_grid_remove(t.get(), 1);
  EXPECT_EQ(std::vector<int>{0}, cell(0, 0));
  EXPECT_EQ(0, cells_holding(1));
  terrain_decal_grid_remove(t.get(), 1);
  terrain_decal_grid_remove(t.get(), 9);  // no such decal
  EXPECT_EQ(std::vector<int>{0}, cell(0, 0));
}

TEST_F(DecalFixture, RenumberAfterDeletingFromTheMiddle) {
  for (int i = 0; i < 10; i++)
    add(8.0f + 25.0f * (float)i, 100.0f, 2.0f);
  terrain_decal_grid_remove(t.get(), 5);
  Decal *items = static_cast<Decal *>(t->decals.items);
  memmove(items + 5, items + 6, sizeof(Decal) * 4);
  t->decals.count--;
  terrain_decal_grid_renumber(t.get(), 6, -1);
  std::vector<int> all = list(terrain_decal_grid_query(t.get(), 0, 0, 255, 255));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), all);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(1, cells_holding(i)) << "decal " << i;
  // Decal 5 is now the one at x = 158, alone in column 4.
  EXPECT_EQ((std::vector<int>{5}), cell(4, 3));
  EXPECT_EQ((std::vector<int>{4}), cell(3, 3));
}

TEST_F(DecalFixture, OutsideAndBadCoordinatesFallIntoBorderCells) {
  int a = add(-500.0f, 1000.0f, 1.0f);
  EXPECT_EQ(std::vector<int>{a}, cell(0, 7));
  int b = add(NAN, 10.0f, 1.0f);
  EXPECT_EQ(1, cells_holding(b));
  EXPECT_EQ((std::vector<int>{b}), cell(0, 0));
  int c = add(1e30f, -1e30f, INFINITY);
  EXPECT_GE(cells_holding(c), 1);
  EXPECT_EQ(std::vector<int>{a}, list(terrain_decal_grid_query(t.get(), -9e9f, 9e9f, -8e9f, 9e9f)));
  terrain_decal_grid_query(t.get(), NAN, NAN, NAN, NAN);
}

TEST_F(DecalFixture, RebuildGivesTheSameGrid) {
  for (int i = 0; i < 30; i++)
    add(9.0f * (float)i, 255.0f - 8.0f * (float)i, 3.0f + (float)(i % 5) * 10.0f, 0.5f,
        0.3f * (float)i);
  std::vector<std::vector<int>> before;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      before.push_back(cell(c, r));
  terrain_decal_grid_rebuild(t.get());
  int k = 0;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      EXPECT_EQ(before[k++], cell(c, r)) << "cell " << c << "," << r;
}

// Adding or removing a decal flags only clean pages under its box: a far page
// that was never rendered (-1) or is already flagged keeps its state, and so
// does a near page already flagged.
TEST_F(DecalFixture, OnlyCleanPagesAreFlagged) {
  int saved_level = g_near_page_min_level;
  g_near_page_min_level = 5;  // one near level: pages of 64 cells, block from cell 0
  far_state[0] = 0;
  far_state[1] = -1;
  far_state[2] = 5;
  far_state[3] = 0;
  t->near_page_dirty[5][1][1] = 3;
  add(128.0f, 128.0f, 4.0f);  // cells 126..130 both ways: all four far pages
  EXPECT_EQ(77, far_state[0]);
  EXPECT_EQ(-1, far_state[1]);
  EXPECT_EQ(5, far_state[2]);
  EXPECT_EQ(77, far_state[3]);
  // Near pages of level 5 span cells [64c, 64c + 64], both ends included;
  // the box meets columns and rows 1 and 2.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      int expected = ((r == 1 || r == 2) && (c == 1 || c == 2)) ? 77 : 0;
      if (r == 1 && c == 1)
        expected = 3;
      EXPECT_EQ(expected, t->near_page_dirty[5][r][c]) << r << "," << c;
    }
  for (int d = 0; d < 5; d++)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        EXPECT_EQ(0, t->near_page_dirty[d][r][c]) << "unused level " << d;

  // A decal wholly outside the terrain flags no near page that starts at 0.
  t->near_page_dirty[5][0][0] = 0;
  far_state[0] = 0;
  add(-40.0f, 10.0f, 2.0f);
  EXPECT_EQ(0, t->near_page_dirty[5][0][0]);
  EXPECT_EQ(77, far_state[0]);  // far pages clamp into the grid
  g_near_page_min_level = saved_level;
}

}  // namespace
