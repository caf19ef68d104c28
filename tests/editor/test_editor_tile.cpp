// The tile brush on the hand-built terrain (64 x 64 tiles of 16 ft): the
// painted tiles, their variants, and the neighbours fitted around them.
#include "editor/editor_tick_fixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kTiles = 64;

struct EditorTile : EditorGround {
  // Plain types 0 and 1; with `transitions`, type 1 + k goes from 0 to 1
  // at the corners of mask k, for every mask 1..14.
  void tile_set(bool transitions) {
    t->tile_count = 2;
    t->transition_code[0] = 0;
    t->transition_code[1] = (1 << 16) | (1 << 8);
    if (transitions)
      for (int k = 1; k <= 14; k++)
        t->transition_code[t->tile_count++] = (1 << 8) | k;
  }
  int tile(int tx, int tz) const { return t->tilemap[tx + tz * kTiles]; }
  int painted() const {
    int n = 0;
    for (int k = 0; k < kTiles * kTiles; k++)
      n += t->tilemap[k] != 0;
    return n;
  }
  // World position of a tile's centre.
  static float centre(int tile) { return (float)(2 * tile + 1) * 8.0f; }
  void TearDown() override {
    editor_tile.value = 0;
    t->height_lock = 0;
    EditorGround::TearDown();
  }
};

TEST_F(EditorTile, PaintedTilesGiveTheirNeighboursMatchingTransitions)
{
  struct Case {
    int tx, tz;
    int full_set;   // the tile with the full transition set: 1 + the touching mask
    int plain_set;  // without transition tiles the field keeps its edges
  };
  // A stroke over tiles (10, 10) and (11, 10); masks: 1 +x+z, 2 -x+z, 4 +x-z, 8 -x-z.
  const Case cases[] = {
      {9, 9, 1 + 1, 0},   {10, 9, 1 + 3, 0},  {11, 9, 1 + 3, 0},   {12, 9, 1 + 2, 0},
      {9, 10, 1 + 5, 0},  {10, 10, 1, 1},     {11, 10, 1, 1},      {12, 10, 1 + 10, 0},
      {9, 11, 1 + 4, 0},  {10, 11, 1 + 12, 0}, {11, 11, 1 + 12, 0}, {12, 11, 1 + 8, 0},
  };
  for (const bool full : {false, true}) {
    std::fill(t->tilemap, t->tilemap + kTiles * kTiles, 0);
    tile_set(full);
    editor_tile.value = 1;
    t->change_flags = 0;
    editor_tilemap_paint(centre(10), centre(10), centre(11), centre(10), 4);
    for (const Case &c : cases)
      EXPECT_EQ(tile(c.tx, c.tz), full ? c.full_set : c.plain_set)
          << (full ? "full set" : "plain set") << " at " << c.tx << ", " << c.tz;
    EXPECT_EQ(painted(), full ? 12 : 2) << "nothing else changes";
    EXPECT_EQ(t->change_flags, 3);
  }
  // The same stroke again leaves the seams as they are, and fitting a
  // neighbour whose touching corners already show the type changes nothing.
  const std::vector<unsigned char> before(t->tilemap, t->tilemap + kTiles * kTiles);
  editor_tilemap_paint(centre(10), centre(10), centre(11), centre(10), 4);
  EXPECT_EQ(std::vector<unsigned char>(t->tilemap, t->tilemap + kTiles * kTiles), before);
  t->change_flags = 0;
  editor_tile_fit_corners(t, 9, 10, 1, 5);
  EXPECT_EQ(tile(9, 10), 1 + 5);
  EXPECT_EQ(t->change_flags, 0);
}

TEST_F(EditorTile, VariantsSharingACodeAreBothPaintedAUniqueCodeAlwaysItself)
{
  struct Case {
    const char *name;
    int tile;
    std::set<int> seen;
  };
  const Case cases[] = {
      {"type 1 with its variant 2", 1, {1, 2}},
      {"type 0, code of its own", 0, {0}},
  };
  for (const Case &c : cases) {
    tile_set(false);
    t->transition_code[t->tile_count++] = t->transition_code[1];   // 2 looks like 1
    editor_tile.value = c.tile;
    std::set<int> seen;
    for (int k = 0; k < 64; k++) {
      editor_tilemap_paint(centre(20), centre(20), centre(20), centre(20), 4);
      seen.insert(tile(20, 20));
    }
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

TEST_F(EditorTile, PaintingStaysInsideTheMapAndOutOfLockedGround)
{
  struct Case {
    const char *name;
    float x, z;
    double tile;
    int lock;
    std::vector<std::vector<int>> want;   // {tx, tz, type}
    int painted;
  };
  const float last = centre(kTiles - 1);
  const Case cases[] = {
      {"the first corner", centre(0), centre(0), 1, 0,
       {{0, 0, 1}, {1, 0, 1 + 10}, {0, 1, 1 + 12}, {1, 1, 1 + 8}}, 4},
      {"the last corner", last, last, 1, 0,
       {{63, 63, 1}, {62, 63, 1 + 5}, {63, 62, 1 + 3}, {62, 62, 1 + 1}}, 4},
      {"beyond the terrain", 1500, 1500, 1, 0, {}, 0},
      {"height lock", centre(30), centre(30), 1, 1, {}, 0},
      {"a type the set lacks", centre(30), centre(30), 16, 0, {}, 0},
      {"a negative type", centre(30), centre(30), -1, 0, {}, 0},
  };
  for (const Case &c : cases) {
    std::fill(t->tilemap, t->tilemap + kTiles * kTiles, 0);
    tile_set(true);
    editor_tile.value = c.tile;
    t->height_lock = c.lock;
    t->change_flags = 0;
    editor_tilemap_paint(c.x, c.z, c.x, c.z, 4);
    for (const std::vector<int> &w : c.want)
      EXPECT_EQ(tile(w[0], w[1]), w[2]) << c.name << " at " << w[0] << ", " << w[1];
    EXPECT_EQ(painted(), c.painted) << c.name;
    EXPECT_EQ(t->change_flags, c.painted ? 3 : 0) << c.name;
  }
  // Fitting a tile off the map reads the edge tile but writes nothing.
  std::fill(t->tilemap, t->tilemap + kTiles * kTiles, 0);
  for (const int off : {-1, kTiles})
    editor_tile_fit_corners(t, off, 5, 1, 15);
  EXPECT_EQ(painted(), 0);
}

}  // namespace
