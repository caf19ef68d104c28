// The sample tracks that tools/mkdata writes load without a display and hold
// exactly what their files say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/png.h"
#include "core/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_test_files.h"

namespace {

std::string g_game;

// The pixel bytes of a binary netpbm file ("P6"/"P5", maximum 255).
std::string netpbm_pixels(const std::string &file) {
  int w, h, max, used = 0;
  char magic[3];
  if (std::sscanf(file.c_str(), "%2s %d %d %d%n", magic, &w, &h, &max, &used) != 4) return "";
  return file.substr((size_t)used + 1);
}

struct SampleTracks : ::testing::Test {
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv_terrain_tracks_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    g_game = tmpl;
    std::string cmd = std::string(QV_MKDATA) + " " + g_game + "/game > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setenv("XDG_DATA_HOME", (g_game + "/home").c_str(), 1);
    setenv("QV_HOME", (g_game + "/game").c_str(), 1);
    vfs_shutdown();
    g_terrain_no_gl = 1;
  }
  static void TearDownTestSuite() {
    vfs_shutdown();
    std::string cmd = "rm -rf '" + g_game + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::unique_ptr<Terrain> t{new Terrain()};
  ~SampleTracks() override { terrain_free(t.get()); }
  std::string file(const char *track, const char *name) {
    return g_game + "/game/" + track + "/" + name;
  }

  // Heights against the samples of a file and the range of its header.
  void expect_heights(const char *track, const uint16_t *samples) {
    std::string hf = terrain_test_read(file(track, "terrain.hf"));
    int n;
    float cell, lo, hi;
    ASSERT_EQ(std::sscanf(hf.c_str(), "%d %f %f %f", &n, &cell, &lo, &hi), 4);
    EXPECT_EQ(n, t->levels);
    EXPECT_FLOAT_EQ(cell, t->cell_size);
    for (int k = 0; k < t->side * t->side; k++)
      ASSERT_NEAR(t->heights[k], lo + samples[k] * ((double)hi - lo) / 65535.0, 1e-4) << k;
  }

  // Everything but the heights, which come in two forms.
  void expect_matches_files(const char *track) {
    size_t points = (size_t)t->side * t->side;
    std::string shading = netpbm_pixels(terrain_test_read(file(track, "shadingx2.ppm")));
    ASSERT_EQ(shading.size(), points * 3);
    EXPECT_EQ(std::memcmp(t->shading, shading.data(), shading.size()), 0);
    std::string light = netpbm_pixels(terrain_test_read(file(track, "shadows.pgm")));
    ASSERT_EQ(light.size(), points);
    for (size_t k = 0; k < points; k++)
      ASSERT_EQ(t->shadows[k], 255 - (unsigned char)light[k]) << k;
    std::string tilemap = terrain_test_read(file(track, "tilemap"));
    size_t p = (size_t)1 << t->levels;
    ASSERT_EQ(tilemap.size(), p * p);
    EXPECT_EQ(std::memcmp(t->tilemap, tilemap.data(), tilemap.size()), 0);
    int seen[4] = {0, 0, 0, 0};
    for (char c : tilemap) seen[(unsigned char)c & 3]++;
    for (int k = 0; k < 4; k++) EXPECT_GT(seen[k], 0) << "tile " << k;

    // The shading was baked with the game's own rule.
    unsigned char texel[3];
    for (int z = 0; z < t->side; z += 3)
      for (int x = 0; x < t->side; x++) {
        terrain_shade_point(t.get(), x, z, texel);
        ASSERT_EQ(std::memcmp(texel, t->shading + 3 * (x + (size_t)z * t->side), 3), 0) << x << ", " << z;
      }

    ASSERT_EQ(t->tile_count, 4);
    EXPECT_EQ(t->tile_code[3], (0 << 16) | (1 << 8) | 6);
    const float keys[3] = {5, 20, 40}, values[3] = {0.9f, 1.0f, 1.1f};
    for (int k = 0; k < 3; k++) {
      EXPECT_FLOAT_EQ(t->tile_friction_speed[0][k], keys[k]);
      EXPECT_FLOAT_EQ(t->tile_friction[0][k], values[k]);
    }
    EXPECT_EQ(t->tile_friction_speed[0][3], 0.0f);
    EXPECT_EQ(t->tile_roost[0][0].kind, 1);
    EXPECT_EQ(t->tile_roost[2][0].kind, 2);
    EXPECT_EQ(t->tile_roost[1][0].kind, 0);
    EXPECT_NE(t->tile_pixels[0], nullptr);

    // Three decals; the first lies across the line between grid columns 0 and 1.
    ASSERT_EQ(t->decals.count, 3);
    float e = t->extent;
    const Decal *straddling = (const Decal *)grow_at(&t->decals, 0);
    EXPECT_FLOAT_EQ(straddling->x, e / 8.0f);
    EXPECT_NE(straddling->pixels, nullptr);
    const GrowArray *both = terrain_decal_grid_query(t.get(), e / 16, 0.2f * e, 3 * e / 16, 0.2f * e);
    ASSERT_EQ(both->count, 1);
    EXPECT_EQ(*(const int *)grow_at(both, 0), 0);
    const Decal *outside = (const Decal *)grow_at(&t->decals, 1);
    EXPECT_LT(outside->x, 0.0f);
  }

  // The relief: flat area, slope, jump with a sharp lip, step edge. `packed`
  // is how far the course lies below the ground beside it at the first gate.
  void expect_relief(float packed) {
    float e = t->extent, c = t->cell_size, tol = (t->max_height - t->min_height) / 65535.0f * 2;
    float n[3];
    EXPECT_NEAR(terrain_height_at(t.get(), 0.3f * e, 0.5f * e), -packed, tol);
    terrain_normal_at(t.get(), 0.3f * e, 0.5f * e, n);
    EXPECT_NEAR(n[0], 0.0f, 1e-3f);
    EXPECT_NEAR(n[2], 0.0f, 1e-3f);
    terrain_normal_at(t.get(), 0.8f * e + 0.3f, 0.5f * e + 0.7f, n);
    EXPECT_NEAR(n[0], -0.125f * c * c, 1e-2f);  // 1 in 8 up towards +x
    EXPECT_NEAR(n[1], c * c, 1e-6f);
    float lip = 0.3f * e;
    EXPECT_GT(terrain_height_at(t.get(), lip - c, 0.2f * e), 5.0f);
    EXPECT_NEAR(terrain_height_at(t.get(), lip + c, 0.2f * e), 0.0f, tol);
    EXPECT_NEAR(terrain_height_at(t.get(), 0.25f * e, 0.75f * e - c), 0.0f, tol);
    EXPECT_NEAR(terrain_height_at(t.get(), 0.25f * e, 0.75f * e + c), 3.0f, tol);
  }
};

TEST_F(SampleTracks, SmallTrackWithRawHeights) {
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", 1), 1);
  EXPECT_EQ(t->levels, 7);
  EXPECT_EQ(t->side, 257);
  std::string hf = terrain_test_read(file("testtrack", "terrain.hf"));
  size_t colon = hf.find(':');
  ASSERT_EQ(hf.size(), colon + 1 + 2 * 257 * 257);
  std::vector<uint16_t> samples(257 * 257);
  for (size_t k = 0; k < samples.size(); k++)
    samples[k] = (uint16_t)((unsigned char)hf[colon + 1 + 2 * k] | (unsigned char)hf[colon + 2 + 2 * k] << 8);
  expect_heights("testtrack", samples.data());
  expect_matches_files("testtrack");
  expect_relief(0.0f);
  EXPECT_EQ(terrain_test_read(file("testtrack", "desc")), "Test Track\n");
}

TEST_F(SampleTracks, LargeTrackWithHeightImage) {
  ASSERT_EQ(terrain_load(t.get(), "@valley", 1), 1);
  EXPECT_EQ(t->levels, 9);
  EXPECT_EQ(t->side, 1025);
  EXPECT_EQ(terrain_test_read(file("valley", "terrain.hf")).find(':'), std::string::npos);
  uint16_t *samples = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(png_io_read_gray16(file("valley", "terrain.png").c_str(), &samples, &w, &h), 1);
  ASSERT_EQ(w, 1025);
  ASSERT_EQ(h, 1025);
  expect_heights("valley", samples);
  mem_free(samples);
  expect_matches_files("valley");
  expect_relief(0.4f);
}

// The valley's course: packed dirt through its first gate, the edge tile
// beside it, grass well off it.
TEST_F(SampleTracks, ValleyCourseIsDirtWhereItsLinesRun) {
  ASSERT_EQ(terrain_load(t.get(), "@valley", 1), 1);
  const float e = t->extent;
  auto tile_at = [&](float x, float z) {
    const int p = 1 << t->levels, c = (int)(x / (2 * t->cell_size)), r = (int)(z / (2 * t->cell_size));
    return (int)t->tilemap[(size_t)r * p + c];
  };
  // Gate 0 at (0.3, 0.5) of the side, facing (1, 1): the lines cross it
  // along its direction, so across it runs the perpendicular (1, -1).
  const float gx = 0.3f * e, gz = 0.5f * e, ax = 0.70710678f, az = -0.70710678f;
  auto across = [&](float d) { return tile_at(gx + ax * d, gz + az * d); };
  for (float d : {-5.0f, 0.0f, 5.0f}) EXPECT_EQ(across(d), 0) << d;
  for (float d : {-30.0f, 30.0f}) EXPECT_EQ(across(d), 1) << d;
  for (float sign : {-1.0f, 1.0f}) {
    bool edge = false;
    for (float d = 10; d <= 18; d += 1) edge = edge || across(sign * d) == 3;
    EXPECT_TRUE(edge) << "the dirt-grass tile on side " << sign;
  }
  EXPECT_EQ(tile_at(0.5f * e, 0.5f * e), 1) << "the infield is grass";
  // The packed surface meets the grass in a slope that the shading shows.
  EXPECT_NEAR(terrain_height_at(t.get(), gx, gz), terrain_height_at(t.get(), gx + ax * 30, gz + az * 30) - 0.4f,
              0.01f);
}

// The jump track: a table-top on the west straight, rollers on the east
// one, a berm banked up to the outside of the south hairpin; its lines fly
// over the table-top.
TEST_F(SampleTracks, JumpTrackWithTableTopRollersAndBerm) {
  ASSERT_EQ(terrain_load(t.get(), "@woods", 1), 1);
  EXPECT_EQ(t->levels, 7);
  uint16_t *samples = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(png_io_read_gray16(file("woods", "terrain.png").c_str(), &samples, &w, &h), 1);
  expect_heights("woods", samples);
  mem_free(samples);
  expect_matches_files("woods");
  EXPECT_EQ(terrain_test_read(file("woods", "desc")), "Woods\n");

  // Heights on the course, 0.4 ft of packing below the shapes.
  struct Spot {
    float x, z, height;
    const char *what;
  };
  const Spot spots[] = {
      {150, 300, -0.4f, "before the kicker"},
      {150, 283, 4.5f * 7 / 14 - 0.4f, "half way up the kicker"},
      {150, 268, 4.5f - 0.4f, "the table"},
      {150, 245, 4.5f * 15 / 30 - 0.4f, "half way down the landing"},
      {150, 215, -0.4f, "after the landing"},
      {360, 246, 0.6f - 0.4f, "a roller's crest"},
      {360, 252, -0.4f, "between rollers"},
      {255, 475, 0.2f * 14 - 0.4f, "the berm's middle at the apex"},
      {255, 485, 0.2f * 24 - 0.4f, "the berm 10 ft to the outside"},
      {255, 465, 0.2f * 4 - 0.4f, "the berm 10 ft to the inside"},
  };
  for (const Spot &s : spots) EXPECT_NEAR(terrain_height_at(t.get(), s.x, s.z), s.height, 0.05f) << s.what;
  // The kicker climbs 4.5 ft in 14 towards -z.
  float n[3];
  const float c = t->cell_size;
  terrain_normal_at(t.get(), 150.3f, 283.3f, n);
  EXPECT_NEAR(n[2] / n[1], 4.5f / 14, 0.01f);
  EXPECT_NEAR(n[0], 0.0f, 1e-3f * c * c);

  // Every lap line over the table-top is in the air from its lip for at
  // least two samples in a row, and nowhere far from the jumps.
  std::string lines = terrain_test_read(file("woods", "lines_expert"));
  for (char &ch : lines)
    if (ch == '[' || ch == ']') ch = ' ';
  std::istringstream in(lines);
  std::string magic;
  int sections = 0;
  in >> magic >> sections;
  ASSERT_EQ(magic, "ct03");
  ASSERT_EQ(sections, 12);
  int flying_lines = 0, table_lines = 0;
  for (int s = 0; s < sections; s++) {
    int count = 0;
    in >> count;
    for (int l = 0; l < count; l++) {
      int head[9];
      for (int &v : head) in >> v;
      bool over_table = false;
      int run = 0, longest = 0;
      for (int k = 0; k < head[0]; k++) {
        float x, y, z, speed, lean;
        in >> x >> y >> z >> speed >> lean;
        ASSERT_TRUE(in) << s << " " << l << " " << k;
        if (std::fabs(x - 150) < 4 && z > 230 && z < 276) over_table = true;
        run = speed < 0 ? run + 1 : 0;
        longest = std::max(longest, run);
        if (speed < 0) {
          const bool table = std::fabs(x - 150) < 4 && z > 220 && z < 280;
          const bool rollers = std::fabs(x - 360) < 4 && z > 236 && z < 304;
          EXPECT_TRUE(table || rollers) << "in the air at " << x << ", " << z;
          EXPECT_GT(y, terrain_height_at(t.get(), x, z)) << x << ", " << z;
        }
      }
      table_lines += over_table;
      flying_lines += over_table && longest >= 2;
    }
  }
  EXPECT_GT(table_lines, 0);
  EXPECT_EQ(flying_lines, table_lines);
}

TEST_F(SampleTracks, MakingThemTwiceGivesTheSameBytes) {
  std::string again = g_game + "/again";
  std::string cmd = std::string(QV_MKDATA) + " " + again + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char *name : {"terrain.hf", "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap", "decals",
                           "tiles/dirt.png"}) {
    EXPECT_EQ(terrain_test_read(file("testtrack", name)), terrain_test_read(again + "/testtrack/" + name)) << name;
    EXPECT_EQ(terrain_test_read(file("valley", name)), terrain_test_read(again + "/valley/" + name)) << name;
    EXPECT_EQ(terrain_test_read(file("woods", name)), terrain_test_read(again + "/woods/" + name)) << name;
  }
  for (const char *track : {"testtrack", "valley", "woods"})
    for (const char *name : {"lines_novice", "billboards", "statues", "timing_gates"})
      EXPECT_EQ(terrain_test_read(file(track, name)), terrain_test_read(again + "/" + track + "/" + name))
          << track << "/" << name;
  EXPECT_EQ(terrain_test_read(file("valley", "terrain.png")), terrain_test_read(again + "/valley/terrain.png"));
}

}  // namespace
