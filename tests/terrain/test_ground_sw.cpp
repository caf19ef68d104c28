// Software ground composition without a display: a page of a tiny area
// against a reference worked out by hand (tiles, decals, shading, mip chain),
// and the row routines: the SIMD ones give the plain C++ bytes, and both
// families treat alpha and out-of-range coordinates the same way.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/image.h"
#include "terrain/ground_fixture.h"

using namespace groundfix;

namespace {

typedef std::array<unsigned char, 4> Rgba;
typedef std::array<int, 3> Rgb;

// An RGBA image with its mip chain.
std::vector<unsigned char> rgba_chain(int w, int h, const std::function<Rgba(int, int)> &texel) {
  std::vector<unsigned char> px(image_chain_bytes(w, h, 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) std::memcpy(&px[4 * ((size_t)y * w + x)], texel(x, y).data(), 4);
  image_build_mips(px.data(), w, h, 4, 0);
  return px;
}
std::vector<unsigned char> uniform(int w, int h, Rgba c) {
  return rgba_chain(w, h, [&](int, int) { return c; });
}

// Level 7, pages of 8 x 8 texels; the page composed is node area (3, 5),
// size 2: tile-map entries (3..4, 5..6), grid points 6..10 x 10..14, world
// x 6..10 ft and z 10..14 ft (cell 1 ft), 2 texels per foot.
struct Compose : ::testing::Test {
  SavedSettings saved;
  GroundRecord g{7, 1, 8};
  std::vector<std::vector<unsigned char>> images;
  void SetUp() override {
    g_mmx_available = 0;
    g_ground_mipmaps = 0;
  }
  void tile(int type, std::vector<unsigned char> px, int w, int h) {
    images.push_back(std::move(px));
    g.t->tile_pixels[type] = images.back().data();
    g.t->tile_width[type] = w;
    g.t->tile_height[type] = h;
    if (type >= g.t->tile_count) g.t->tile_count = type + 1;
  }
  void add_decal(std::vector<unsigned char> px, int w, int h, float x, float z, float size, float aspect) {
    if (!g.t->decals.items) {
      grow_init(&g.t->decals, sizeof(Decal));
      grow_init(&g.t->decal_query_a, sizeof(int));
      grow_init(&g.t->decal_query_b, sizeof(int));
    }
    images.push_back(std::move(px));
    Decal d = {};
    d.pixels = images.back().data();
    d.width = w;
    d.height = h;
    d.x = x;
    d.z = z;
    d.size = size;
    d.aspect = aspect;
    d.cos_angle = 1.0f;
    ASSERT_TRUE(grow_append(&g.t->decals, &d));
    terrain_decal_grid_add(g.t, g.t->decals.count - 1);
  }
  void map(int x, int z, int type) { g.t->tilemap[x + (z << 7)] = (unsigned char)type; }
  const unsigned char *page() const { return g.t->scratch_image; }
  Rgb at(int col, int row) const {
    const unsigned char *p = page() + 3 * (row * 8 + col);
    return {p[0], p[1], p[2]};
  }
};

TEST_F(Compose, TilesAndDecalsAgainstAHandMadePage) {
  // Type 0: an 8 x 8 ramp; shown through its 4 x 4 level (2 texels a tile
  // texel would step 1.75 > 1), whose texel (i, j) is (60 i + 15, 60 j + 15).
  tile(0, rgba_chain(8, 8, [](int x, int y) { return Rgba{(unsigned char)(30 * x), (unsigned char)(30 * y), 0, 255}; }),
       8, 8);
  tile(1, uniform(4, 4, {10, 20, 30, 255}), 4, 4);
  g.t->tile_count = 3;  // type 2 has no image
  map(3, 5, 0);
  map(4, 5, 1);
  map(3, 6, 2);
  map(4, 6, 1);
  // Opaque blue, 1 ft square at page (5, 5): texels 4..5 x 4..5.
  add_decal(uniform(4, 4, {0, 0, 255, 255}), 4, 4, 8.5f, 12.5f, 1.0f, 1.0f);
  // Half-transparent white at page (1.5, 1.5): texels 1..2 x 1..2.
  add_decal(uniform(2, 2, {255, 255, 255, 128}), 2, 2, 6.75f, 10.75f, 1.0f, 1.0f);
  // Opaque green across the left edge at page (-0.5, 6.5): column 0, rows 6..7.
  add_decal(uniform(2, 2, {0, 255, 0, 255}), 2, 2, 5.75f, 13.25f, 1.0f, 1.0f);
  add_decal(uniform(2, 2, {255, 0, 0, 255}), 2, 2, -20.0f, -20.0f, 1.0f, 1.0f);  // off the page
  add_decal(uniform(2, 2, {255, 0, 0, 255}), 2, 2, 8.0f, 12.0f, 0.0f, 1.0f);     // no extent
  add_decal(uniform(2, 2, {255, 0, 0, 255}), 2, 2, 8.0f, 12.0f, 1.0f, 0.0f);

  terrain_sw_build_page(g.t, 3, 5, 2);
  auto blend = [](int s, int d) { return (s * 128 + d * 127) / 255; };
  for (int row = 0; row < 8; row++)
    for (int col = 0; col < 8; col++) {
      Rgb want;
      if (row < 4 && col < 4)
        want = {60 * col + 15, 60 * row + 15, 0};
      else if (col >= 4)
        want = {10, 20, 30};
      else
        want = {0, 0, 0};
      if (row >= 4 && row <= 5 && col >= 4 && col <= 5) want = {0, 0, 255};
      if (row >= 1 && row <= 2 && col >= 1 && col <= 2)
        want = {blend(255, want[0]), blend(255, want[1]), blend(255, want[2])};
      if (col == 0 && row >= 6) want = {0, 255, 0};
      EXPECT_EQ(at(col, row), want) << "texel " << col << ", " << row;
    }
  EXPECT_EQ(g.t->decals_drawn, 4 + 6);  // the area's tile quads and the decals found
}

TEST_F(Compose, ShadingIsBilinearAndDoublesAtFullLight) {
  tile(0, uniform(4, 4, {100, 100, 100, 255}), 4, 4);
  for (int z = 0; z < g.t->side; z++)
    for (int x = 0; x < g.t->side; x++) {
      unsigned char *s = g.shade(x, z);
      s[0] = (unsigned char)terrain_clamp_int(64 + 16 * (x - 6), 0, 255);
      s[1] = 128;
      s[2] = 255;
    }
  // Half a grid unit per texel: even columns sit on grid points (100 s / 128),
  // odd ones half-way (100 (s + s') / 256), truncated.
  const int ramp[8] = {50, 56, 62, 68, 75, 81, 87, 93};
  terrain_sw_build_page(g.t, 3, 5, 2);
  for (int row = 0; row < 8; row++)
    for (int col = 0; col < 8; col++) EXPECT_EQ(at(col, row), (Rgb{ramp[col], 100, 199})) << col << ", " << row;

  // The 16-bit routine rounds differently, by one step at most.
  std::vector<unsigned char> plain(page(), page() + 192);
  g_mmx_available = 1;
  terrain_sw_build_page(g.t, 3, 5, 2);
  for (int k = 0; k < 192; k++) EXPECT_LE(std::abs(page()[k] - plain[k]), 1) << k;
}

TEST_F(Compose, MipChainOnlyWithTheGroundMipmapFlag) {
  tile(0, rgba_chain(8, 8, [](int x, int y) { return Rgba{(unsigned char)(30 * x), (unsigned char)(30 * y), 7, 255}; }),
       8, 8);
  std::memset(g.t->scratch_image, 0xAB, 512);
  terrain_sw_build_page(g.t, 3, 5, 2);
  EXPECT_EQ(g.t->scratch_image[192], 0xAB);  // level 1 left alone
  g_ground_mipmaps = 1;
  terrain_sw_build_page(g.t, 3, 5, 2);
  const unsigned char *p = g.t->scratch_image;
  const unsigned char *l1 = p + 192, *l2 = l1 + 48, *l3 = l2 + 12;
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(l1[c], (p[c] + p[3 + c] + p[24 + c] + p[27 + c]) >> 2) << c;
    EXPECT_EQ(l2[3 + c], (l1[6 + c] + l1[9 + c] + l1[18 + c] + l1[21 + c]) >> 2) << c;
    EXPECT_EQ(l3[c], (l2[c] + l2[3 + c] + l2[6 + c] + l2[9 + c]) >> 2) << c;
  }
}

TEST_F(Compose, StaleShadingInsideTheAreaIsRecomputed) {
  int side = g.t->side;
  terrain_bit_set(g.t->shading_dirty, 7 + 11 * side);
  terrain_bit_set(g.t->shading_dirty, 10 + 14 * side);  // the area's last point
  terrain_bit_set(g.t->shading_dirty, 40 + 40 * side);  // elsewhere
  unsigned char want[3];
  terrain_shade_point(g.t, 7, 11, want);
  ASSERT_NE(want[0], 128);
  terrain_sw_build_page(g.t, 3, 5, 2);
  EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, 7 + 11 * side), 0);
  EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, 10 + 14 * side), 0);
  EXPECT_EQ(terrain_bit_get(g.t->shading_dirty, 40 + 40 * side), 1);
  EXPECT_EQ(g.shade(7, 11)[0], want[0]);
  EXPECT_EQ(g.shade(40, 40)[0], 128);
}

TEST_F(Compose, BothFamiliesAgreeOnAWholePageWithinRounding) {
  tile(0, rgba_chain(16, 16, [](int x, int y) { return Rgba{(unsigned char)(13 * x + y), (unsigned char)(9 * y), (unsigned char)(x * y), 255}; }),
       16, 16);
  // Shading at half intensity, so the shading's one step is not amplified.
  // A soft round decal, turned, bigger than the page texels (bilinear).
  add_decal(rgba_chain(8, 8, [](int x, int y) {
              int dx = 2 * x - 7, dy = 2 * y - 7;
              return Rgba{250, 200, 10, (unsigned char)terrain_clamp_int(255 - 4 * (dx * dx + dy * dy), 0, 255)};
            }),
            8, 8, 8.0f, 12.0f, 5.0f, 1.5f);
  Decal *d = static_cast<Decal *>(grow_at(&g.t->decals, 0));
  d->sin_angle = 0.6f;
  d->cos_angle = 0.8f;
  terrain_sw_build_page(g.t, 3, 5, 2);
  std::vector<unsigned char> plain(page(), page() + 192);
  g_mmx_available = 1;
  terrain_sw_build_page(g.t, 3, 5, 2);
  int changed = 0;
  // At most 2 from the bilinear blend and 1 from the shading.
  for (int k = 0; k < 192; k++) {
    EXPECT_LE(std::abs(page()[k] - plain[k]), 3) << k;
    changed += page()[k] != 0;
  }
  EXPECT_GT(changed, 150);
}

// ---- Row routines ------------------------------------------------------------------------

typedef void (*BlendRow)(unsigned char *, int, const unsigned char *, int, int, int, int, int, int);
struct BlendFamily {
  const char *name;
  BlendRow row;
  bool bilinear;
};
const BlendFamily kBlend[] = {
    {"plain nearest", terrain_sw_blend_nearest_row, false},
    {"plain bilinear", terrain_sw_blend_bilinear_row, true},
    {"16-bit nearest", terrain_mmx_blend_nearest_row, false},
    {"16-bit bilinear", terrain_mmx_blend_bilinear_row, true},
    {"16-bit nearest, C++", terrain_mmx_blend_nearest_row_c, false},
    {"16-bit bilinear, C++", terrain_mmx_blend_bilinear_row_c, true},
};

TEST(GroundRows, AlphaZeroKeepsAndAlphaFullReplacesInEveryRoutine) {
  for (const BlendFamily &f : kBlend) {
    std::vector<unsigned char> clear = uniform(4, 4, {200, 100, 50, 0}), solid = uniform(4, 4, {200, 100, 50, 255});
    unsigned char dst[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f.row(dst, 4, clear.data(), 4, 4, 70000, 90000, 30000, 20000);
    for (int k = 0; k < 12; k++) EXPECT_EQ(dst[k], k + 1) << f.name;
    f.row(dst, 4, solid.data(), 4, 4, 70000, 90000, 30000, 20000);
    for (int k = 0; k < 12; k += 3) {
      EXPECT_EQ(dst[k], 200) << f.name;
      EXPECT_EQ(dst[k + 1], 100) << f.name;
      EXPECT_EQ(dst[k + 2], 50) << f.name;
    }
  }
}

TEST(GroundRows, CoordinatesOutsideTheImageTakeTheEdgeTexels) {
  // 2 x 2: (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white.
  const Rgba texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::vector<unsigned char> img = rgba_chain(2, 2, [&](int x, int y) { return texels[x + 2 * y]; });
  struct Probe {
    int u, v;
    Rgba want;
    bool far;  // past the last texel: plain bilinear weights stop at 255/256 an axis
  };
  const Probe probes[] = {{-5 * 65536, -3 * 65536, texels[0], false}, {-1, -1, texels[0], false},
                          {9 * 65536, -70000, texels[1], true}, {-200000, 5 * 65536, texels[2], true},
                          {7 * 65536, 7 * 65536, texels[3], true}};
  for (const BlendFamily &f : kBlend)
    for (const Probe &p : probes) {
      unsigned char dst[3] = {9, 9, 9};
      f.row(dst, 1, img.data(), 2, 2, p.u, p.v, 0, 0);
      int slack = f.bilinear && p.far ? 2 : 0;
      for (int c = 0; c < 3; c++)
        EXPECT_LE(std::abs(dst[c] - p.want[c]), slack) << f.name << " at " << p.u << ", " << p.v << " channel " << c;
    }
  // A one-texel-wide image reads its one column, never the next row.
  std::vector<unsigned char> thin = rgba_chain(1, 3, [](int, int y) { return Rgba{(unsigned char)(50 * y), 7, 7, 255}; });
  for (const BlendFamily &f : kBlend) {
    unsigned char dst[3] = {0, 0, 0};
    f.row(dst, 1, thin.data(), 1, 3, 40000, 65536 + 32768, 0, 0);
    EXPECT_EQ(dst[0], 50) << f.name;
    EXPECT_EQ(dst[1], 7) << f.name;
  }
}

TEST(GroundRows, ShadingOfHalfIntensityKeepsThePage) {
  std::vector<unsigned char> shading(3 * 5 * 5, 128), full(3 * 5 * 5, 255);
  for (int d : {0, 1, 77, 128, 200, 255}) {
    unsigned char plain[12], mmx[12], simd[12];
    std::memset(plain, d, 12);
    std::memset(mmx, d, 12);
    std::memset(simd, d, 12);
    terrain_sw_modulate_row(plain, 4, shading.data(), 5, 40000, 70000, 50000);
    terrain_mmx_modulate_bilinear_row_c(mmx, 4, shading.data(), 5, 40000, 70000, 50000);
    terrain_mmx_modulate_bilinear_row(simd, 4, shading.data(), 5, 40000, 70000, 50000);
    for (int k = 0; k < 12; k++) {
      EXPECT_EQ(plain[k], d);
      EXPECT_LE(std::abs(mmx[k] - d), 1) << d;
      EXPECT_EQ(simd[k], mmx[k]);
    }
    std::memset(plain, d, 12);
    std::memset(mmx, d, 12);
    terrain_sw_modulate_row(plain, 4, full.data(), 5, 0, 0, 65536);
    terrain_mmx_modulate_bilinear_row(mmx, 4, full.data(), 5, 0, 0, 65536);
    int doubled = d * 255 / 128 > 255 ? 255 : d * 255 / 128;
    EXPECT_EQ(plain[0], doubled) << d;
    EXPECT_LE(std::abs(mmx[0] - doubled), 1) << d;
  }
}

// The SIMD routines against their plain C++ form on random rows: images of
// every size from 1 texel, any alpha, coordinates inside and outside.
TEST(GroundRows, SimdGivesThePlainBytesOnRandomRows) {
  std::mt19937 rng(20240501);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 3000; round++) {
    int w = pick(1, 40), h = pick(1, 40), count = pick(1, 48);
    std::vector<unsigned char> img((size_t)w * h * 4);
    for (size_t k = 0; k < img.size(); k++) {
      int r = pick(0, 9);
      // Alphas of 0 and 255 often: both have their own paths.
      img[k] = (k % 4 == 3 && r < 3) ? (r == 0 ? 0 : 255) : (unsigned char)pick(0, 255);
    }
    std::vector<unsigned char> a(3 * (size_t)count), b;
    for (auto &c : a) c = (unsigned char)pick(0, 255);
    b = a;
    int u = pick(-3 * 65536, (w + 3) * 65536), v = pick(-3 * 65536, (h + 3) * 65536);
    int du = pick(-2 * 65536, 2 * 65536), dv = pick(-2 * 65536, 2 * 65536);
    terrain_mmx_blend_nearest_row(a.data(), count, img.data(), w, h, u, v, du, dv);
    terrain_mmx_blend_nearest_row_c(b.data(), count, img.data(), w, h, u, v, du, dv);
    ASSERT_EQ(a, b) << "nearest, round " << round;
    terrain_mmx_blend_bilinear_row(a.data(), count, img.data(), w, h, u, v, du, dv);
    terrain_mmx_blend_bilinear_row_c(b.data(), count, img.data(), w, h, u, v, du, dv);
    ASSERT_EQ(a, b) << "bilinear, round " << round;

    int side = pick(2, 40);
    std::vector<unsigned char> shading(3 * (size_t)side * side);
    for (auto &c : shading) c = (unsigned char)pick(0, 255);
    int step = pick(0, 2 * 65536);
    int room = ((side - 1) << 16) - 1 - (count - 1) * step;
    if (room < 0) continue;
    int su = pick(0, room), sv = pick(0, ((side - 1) << 16) - 1);
    terrain_mmx_modulate_bilinear_row(a.data(), count, shading.data(), side, su, sv, step);
    terrain_mmx_modulate_bilinear_row_c(b.data(), count, shading.data(), side, su, sv, step);
    ASSERT_EQ(a, b) << "modulate, round " << round;
  }
}

TEST(GroundRows, DetectionFollowsTheProcessor) {
  SavedSettings saved;
  g_mmx_available = 0;
  terrain_mmx_detect();
#if defined(__x86_64__)
  EXPECT_EQ(g_mmx_available, 1);  // every x86-64 processor has it
#else
  EXPECT_GE(g_mmx_available, 0);
#endif
}

}  // namespace
