// Ground texture pages without a display: the near blocks follow the eye,
// pages become usable one per update, and flagged pages are refreshed the
// one flagged longest ago first. Low-detail textures: block contents and
// the refresh that passes changes on to the pages.
#include <gtest/gtest.h>

#include <vector>

#include "core/glext.h"
#include "terrain/ground_fixture.h"

using namespace groundfix;

namespace {

int total_usable(const GroundRecord &g) {
  int n = 0;
  for (int d = 0; d < NEAR_PAGE_LEVELS; d++) n += g.usable(d);
  return n;
}

// Level 7: far grid 2 x 2; the level-5 block is the whole terrain.
struct Pages : ::testing::Test {
  SavedSettings saved;
  GroundRecord g{7, 2};
  void SetUp() override {
    g_near_page_min_level = 0;
    g.eye_over(100.5f, 100.5f);
  }
  void render_all() {
    for (int k = 0; k < 96; k++) terrain_update_pages(g.t);
    ASSERT_EQ(total_usable(g), 96);
  }
};

TEST_F(Pages, FirstUpdateRendersEveryFarPageThenOneNearPagePerUpdate) {
  for (int k = 0; k < 4; k++) EXPECT_EQ(g.t->far_page_state[k], -1);
  for (int update = 1; update <= 97; update++) {
    terrain_update_pages(g.t);
    for (int k = 0; k < 4; k++) ASSERT_EQ(g.t->far_page_state[k], 0) << "update " << update;
    int done = update < 96 ? update : 96;
    // Coarsest level first, 16 pages a level.
    for (int d = 5; d >= 0; d--) {
      int before = (5 - d) * 16;
      int want = done <= before ? 0 : (done - before > 16 ? 16 : done - before);
      ASSERT_EQ(g.usable(d), want) << "update " << update << " level " << d;
    }
  }
  EXPECT_EQ(g.t->eye_cell_x, 100);
  EXPECT_EQ(g.t->eye_cell_z, 100);
}

TEST_F(Pages, EyeMovesKeepPagesWithTheirGround) {
  g.eye_over(99.5f, 100.5f);
  render_all();
  for (int d = 0; d < 6; d++)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) g.t->near_page_texture[d][r][c] = (TexId)(1000 + 100 * d + 10 * r + c);
  // From cell 99 to 101: the level-0 block ((e - 1) >> 1) - 1 goes from 48 to
  // 49 and the level-2 block ((e - 4) >> 3) - 1 from 10 to 11; the others stay.
  g.eye_over(101.5f, 100.5f);
  terrain_update_pages(g.t);
  EXPECT_EQ(g.usable(0), 12);
  EXPECT_EQ(g.usable(2), 13);  // the update rendered the first new one
  for (int d : {1, 3, 4, 5}) EXPECT_EQ(g.usable(d), 16) << d;
  for (int d : {0, 2})
    for (int r = 0; r < 4; r++) {
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(g.t->near_page_texture[d][r][c], (TexId)(1000 + 100 * d + 10 * r + c + 1)) << d << r << c;
      // The column that scrolled out is reused for the one coming in.
      EXPECT_EQ(g.t->near_page_texture[d][r][3], (TexId)(1000 + 100 * d + 10 * r)) << d << r;
      EXPECT_EQ(g.t->near_page_state[d][r][3], d == 2 && r == 0 ? 1 : 0) << d << r;
    }
  for (int k = 0; k < 3; k++) terrain_update_pages(g.t);
  EXPECT_EQ(g.usable(2), 16);
  EXPECT_EQ(g.usable(0), 12);
  for (int k = 0; k < 4; k++) terrain_update_pages(g.t);
  EXPECT_EQ(total_usable(g), 96);
}

TEST_F(Pages, MovingFourPagesOrMoreMakesTheLevelUnusable) {
  render_all();
  g.eye_over(200.5f, 100.5f);  // level 0 moves by 50 pages
  terrain_update_pages(g.t);
  EXPECT_EQ(g.usable(0), 0);
  EXPECT_EQ(g.usable(5), 16);  // its block is the whole terrain and cannot move
}

TEST_F(Pages, FullUpdateTreatsEveryNearBlockAsMoved) {
  render_all();
  terrain_full_update(g.t);
  EXPECT_EQ(g.t->eye_cell_x, TERRAIN_EYE_CELL_UNSET);
  terrain_update_pages(g.t);
  EXPECT_EQ(total_usable(g), 1);
  EXPECT_EQ(g.t->near_page_state[5][0][0], 1);
  for (int k = 0; k < 4; k++) EXPECT_EQ(g.t->far_page_state[k], 0);
}

TEST_F(Pages, AboveLevelFiveOnlyFarPagesAreUsed) {
  g_near_page_min_level = 7;  // clamped to "far pages only"
  terrain_update_pages(g.t);
  EXPECT_EQ(total_usable(g), 0);
  g.t->far_page_state[3] = 9;
  g.t->near_page_dirty[0][0][0] = 2;  // an unused level is never refreshed
  terrain_update_pages(g.t);
  EXPECT_EQ(g.t->far_page_state[3], 0);
  terrain_update_pages(g.t);
  EXPECT_EQ(g.t->near_page_dirty[0][0][0], 2);
  EXPECT_EQ(total_usable(g), 0);
}

TEST_F(Pages, FlaggedLongestAgoIsRefreshedFirst) {
  struct Flag {
    int level, row, col, serial;  // level 6: a far page
  };
  struct Case {
    const char *name;
    std::vector<Flag> flags;
    std::vector<int> order;  // indices into flags, in refresh order
  };
  const Case cases[] = {
      {"same frame: near before far, lower level first",
       {{6, 0, 1, 5}, {3, 2, 2, 5}, {0, 1, 1, 5}},
       {2, 1, 0}},
      {"oldest flag wins",
       {{2, 0, 0, 9}, {6, 1, 0, 4}, {0, 3, 3, 6}},
       {1, 2, 0}},
      {"a later page wins only when strictly older",
       {{1, 0, 0, 3}, {1, 0, 1, 3}, {1, 3, 3, 2}},
       {2, 0, 1}},
  };
  for (const Case &k : cases) {
    GroundRecord rec(7, 2);
    rec.eye_over(100.5f, 100.5f);
    for (int u = 0; u < 96; u++) terrain_update_pages(rec.t);
    auto flag_of = [&](const Flag &f) -> int & {
      return f.level == 6 ? rec.t->far_page_state[f.row * 2 + f.col] : rec.t->near_page_dirty[f.level][f.row][f.col];
    };
    for (const Flag &f : k.flags) flag_of(f) = f.serial;
    for (size_t step = 0; step < k.order.size(); step++) {
      terrain_update_pages(rec.t);
      for (size_t i = 0; i < k.flags.size(); i++) {
        bool done = false;
        for (size_t s = 0; s <= step; s++) done = done || (size_t)k.order[s] == i;
        EXPECT_EQ(flag_of(k.flags[i]), done ? 0 : k.flags[i].serial) << k.name << ", update " << step;
      }
      // A flagged page stays usable until its turn.
      EXPECT_EQ(total_usable(rec), 96) << k.name;
    }
    terrain_update_pages(rec.t);  // nothing left
    for (const Flag &f : k.flags) EXPECT_EQ(flag_of(f), 0) << k.name;
  }
}

TEST_F(Pages, NothingWithoutPageTables) {
  GroundRecord empty(7, 2);
  terrain_free(empty.t);
  terrain_update_pages(empty.t);  // an unloaded record is left alone
  EXPECT_EQ(empty.t->far_page_state, nullptr);
}

TEST_F(Pages, RendererStringDecidesTheDecalSplitOnce) {
  struct Case {
    const char *renderer;
    int want;
  };
  const Case cases[] = {{"Mesa llvmpipe", 0}, {"ATI Radeon X1270 (Microsoft Corporation - WDDM)", 1}};
  for (const Case &k : cases) {
    glext_probe_strings("vendor", k.renderer, "2.1", "");
    g_terrain_ati_workaround = -1;
    terrain_update_pages(g.t);
    EXPECT_EQ(g_terrain_ati_workaround, k.want) << k.renderer;
    glext_probe_strings("vendor", "ATI Radeon X1270", "2.1", "");
    terrain_update_pages(g.t);  // looked at once only
    EXPECT_EQ(g_terrain_ati_workaround, k.want) << k.renderer;
  }
  glext_reset_for_test();
}

TEST(DecalSplit, LargeDecalsInPiecesOnTheAffectedPart) {
  struct Case {
    float size;
    int workaround, pieces;
  };
  const Case cases[] = {{600.0f, 1, 4}, {600.0f, 0, 1}, {256.0f, 1, 1}, {257.0f, 1, 2},
                        {512.0f, 1, 2}, {513.0f, 1, 4}, {1e30f, 1, 256}, {-900.0f, 1, 1}};
  for (const Case &k : cases)
    EXPECT_EQ(terrain_hw_decal_split(k.size, k.workaround), k.pieces) << k.size << " " << k.workaround;
}

// ---- Low-detail textures ------------------------------------------------------------

TEST(LowDetail, BlockContentsRepeatTheEdgeAndRefreshStalePoints) {
  SavedSettings saved;
  GroundRecord g(7, 2);
  for (int z = 0; z < g.t->side; z++)
    for (int x = 0; x < g.t->side; x++) {
      unsigned char *s = g.shade(x, z);
      s[0] = (unsigned char)x;
      s[1] = (unsigned char)z;
      s[2] = (unsigned char)(x + z);
    }
  // A bump flagged at grid point (10, 20): its light must be recomputed.
  g.height(11, 20) = 3.0f;
  terrain_bit_set(g.t->shading_dirty, 10 + 20 * g.t->side);
  unsigned char want_bump[3];
  terrain_shade_point(g.t, 10, 20, want_bump);
  std::vector<unsigned char> image(512 * 512 * 3);
  // The one block of a 256-cell terrain: 64 points of border, 512 texels.
  terrain_build_lowdetail(g.t, image.data(), -64, -64, 512, 512);
  struct Probe {
    int s, t, gx, gz;
  };
  const Probe probes[] = {{0, 0, 0, 0}, {63, 10, 0, 0}, {64, 64, 0, 0}, {65, 70, 1, 6},
                          {320, 100, 256, 36}, {511, 511, 256, 256}, {200, 511, 136, 256}};
  for (const Probe &p : probes) {
    const unsigned char *texel = &image[3 * ((size_t)p.t * 512 + p.s)];
    if (p.gx == 10 && p.gz == 20) continue;
    EXPECT_EQ(texel[0], (unsigned char)p.gx) << p.s << ", " << p.t;
    EXPECT_EQ(texel[1], (unsigned char)p.gz) << p.s << ", " << p.t;
    EXPECT_EQ(texel[2], (unsigned char)(p.gx + p.gz)) << p.s << ", " << p.t;
  }
  const unsigned char *bump = &image[3 * ((size_t)(20 + 64) * 512 + 10 + 64)];
  EXPECT_EQ(bump[0], want_bump[0]);
  EXPECT_EQ(bump[1], want_bump[1]);
  EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, 10 + 20 * g.t->side), 0);
  EXPECT_EQ(g.shade(10, 20)[0], want_bump[0]);

  // With normal mapping the normal-map bytes are shown; the light bits stay.
  size_t points = (size_t)g.t->side * g.t->side;
  g.t->normal_mapping = 1;
  g.t->normal_map = alloc_filled<unsigned char>(points * 3, 77);
  g.t->normal_dirty = alloc_filled<unsigned char>((points + 7) / 8, 0);
  terrain_bit_set(g.t->normal_dirty, 5 + 5 * g.t->side);
  terrain_bit_set(g.t->shading_dirty, 6 + 5 * g.t->side);
  unsigned char want_normal[3];
  terrain_normal_texel(g.t, 5, 5, want_normal);
  terrain_build_lowdetail(g.t, image.data(), 0, 0, 8, 8);
  EXPECT_EQ(image[3 * (5 * 8 + 5)], want_normal[0]);
  EXPECT_EQ(image[3 * (5 * 8 + 5) + 1], want_normal[1]);
  EXPECT_EQ(image[3 * (5 * 8 + 6)], 77);
  EXPECT_EQ(terrain_bit_get(g.t->normal_dirty, 5 + 5 * g.t->side), 0);
  EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, 6 + 5 * g.t->side), 1);
  g.t->normal_mapping = 0;  // terrain_free deletes textures by this flag only
}

TEST(LowDetail, RefreshFlagsThePagesOverItsBlockOneTextureAtATime) {
  SavedSettings saved;
  g_near_page_min_level = 0;
  GroundRecord g(9, 2);  // 1024 cells: 3 x 3 low-detail textures, 8 x 8 far pages
  ASSERT_EQ(g.t->lowdetail_count, 3);
  g.eye_over(900.5f, 100.5f);
  terrain_update_pages(g.t);  // far pages rendered, state 0
  g.t->draw_serial = 11;
  g.t->far_page_state[1 * 8 + 7] = 4;  // flagged before: keeps its older flag
  terrain_bit_set(g.t->lowdetail_dirty, 2);  // row 0, column 2: cells 768..1152 x 0..384
  terrain_bit_set(g.t->lowdetail_dirty, 7);  // row 2, column 1
  g.t->lowdetail_cursor = 0;

  terrain_refresh_lowdetail(g.t, 1);
  EXPECT_EQ(terrain_bit_get(g.t->lowdetail_dirty, 2), 0);
  EXPECT_EQ(terrain_bit_get(g.t->lowdetail_dirty, 7), 1);
  EXPECT_EQ(g.t->lowdetail_cursor, 3);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      int want = (r <= 3 && c >= 6) ? 11 : 0;
      if (r == 1 && c == 7) want = 4;
      EXPECT_EQ(g.t->far_page_state[r * 8 + c], want) << r << ", " << c;
    }
  // The eye's level-0 block (cells 896..904) lies in the block; so does the
  // level-5 block (cells 768..1024 by 0..256).
  for (int d : {0, 5})
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) EXPECT_EQ(g.t->near_page_dirty[d][r][c], 11) << d << r << c;

  terrain_refresh_lowdetail(g.t, 1);
  EXPECT_EQ(terrain_bit_get(g.t->lowdetail_dirty, 7), 0);
  EXPECT_EQ(g.t->lowdetail_cursor, 8);
  terrain_refresh_lowdetail(g.t, 1);  // nothing flagged: a full round
  EXPECT_EQ(g.t->lowdetail_cursor, 8);

  terrain_bit_set(g.t->lowdetail_dirty, 0);
  terrain_bit_set(g.t->lowdetail_dirty, 4);
  terrain_refresh_lowdetail(g.t, 0);  // all of them, in one full round
  EXPECT_EQ(g.t->lowdetail_dirty[0], 0);
  EXPECT_EQ(g.t->lowdetail_dirty[1], 0);
  EXPECT_EQ(g.t->lowdetail_cursor, 8);
}

TEST(LowDetail, SoftwareMethodHasNone) {
  SavedSettings saved;
  GroundRecord g(7, 1);
  EXPECT_EQ(g.t->lowdetail_textures, nullptr);
  terrain_refresh_lowdetail(g.t, 0);  // nothing to do, nothing touched
  terrain_frame_update(g.t);
  EXPECT_EQ(g.t->lowdetail_cursor, 0);
}

}  // namespace

// A change flagged after the first page update but before the first draw
// must still reach the pages: a flag of 0 would read as clean.
TEST_F(Pages, ChangeBeforeTheFirstDrawIsNotLost) {
  terrain_update_pages(g.t);
  ASSERT_EQ(g.t->far_page_state[0], 0);
  ASSERT_EQ(g.t->near_page_state[5][0][0], 1);
  terrain_flag_pages(g.t, 0, 0, 4, 4);
  EXPECT_GT(g.t->far_page_state[0], 0);
  EXPECT_GT(g.t->near_page_dirty[5][0][0], 0);
}
