// Texture creation without a display: power-of-two resampling, the detail
// drops, the automatic drop of redundant levels, CPU-image preparation, the
// border colour and the number-plate texture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/image.h"
#include "core/tex_fake_gl.h"
#include "core/texture.h"

using namespace texfake;

namespace {

// Checks texture creation by comparing what reaches the GL layer with mip chains built in the
// test. The TexCreate cases hand a chain to a creation function, take the id it returns and read
// back through upload() the size, flags and bytes recorded for that id. The TexPow2, TexPrepare
// and TexBorder cases need no id and look at return values and output buffers directly. The
// number-plate test also sets the g_tex_text_rasterise hook, which has to be in place before
// tex_create_text runs and is cleared right after it.
typedef std::vector<unsigned char> Bytes;
typedef FakeGlTest TexCreate;

// Byte offset of level `level` in a w x h chain.
size_t level_offset(int w, int h, int channels, int level)
{
  size_t off = 0;
  for (int k = 0; k < level; k++) {
    // The cast widens before the multiplication. Sides halve rounding down and stop at 1, so 16 x
    // 4 is followed by 8 x 2, 4 x 1, 2 x 1 and 1 x 1; level 1 of a 512 x 512 RGB chain starts at
    // byte 786432.
    off += (size_t)w * h * channels;
    w = w / 2 > 1 ? w / 2 : 1;
    h = h / 2 > 1 ? h / 2 : 1;
  }
  return off;
}

TEST(TexPow2, BelowAndNotAbove)
{
  struct Case {
    int side, below, not_above;
  };
  // The first result is strictly below the side, the second may equal it: 512 gives 256 and 512.
  // Side 1 has nothing smaller and gives 1 for both.
  const Case cases[] = {{1, 1, 1},       {2, 1, 2},       {3, 2, 2},       {100, 64, 64},
                        {200, 128, 128}, {300, 256, 256}, {512, 256, 512}, {16384, 8192, 16384}};
  for (const Case &c : cases) {
    EXPECT_EQ(tex_pow2_below(c.side), c.below) << c.side;
    EXPECT_EQ(tex_pow2_not_above(c.side), c.not_above) << c.side;
  }
}

TEST_F(TexCreate, FromImageResamplesAndDropsDetailLevels)
{
  struct Case {
    const char *what;
    int w, h, reduction;
    int want_w, want_h;
    int dropped;  // levels of the given chain dropped by the detail setting
  };
  // Once one side is not a power of two, both go to the power strictly below, so 512 x 300 becomes
  // 256 x 256. The detail drop stops as soon as one side is at 128: 512 x 512 with reduction 4
  // goes to 256 and 128, two levels, and 128 x 512 loses none.
  const Case cases[] = {
      {"200 x 100 resampled", 200, 100, 0, 128, 64, 0},
      {"512 x 300 resampled", 512, 300, 0, 256, 256, 0},
      {"reduction 3 stops at 128", 256, 256, 3, 128, 128, 1},
      {"reduction 1", 512, 512, 1, 256, 256, 1},
      {"reduction 4 stops at 128", 512, 512, 4, 128, 128, 2},
      {"one side 128 already", 128, 512, 2, 128, 512, 0},
      {"small image", 64, 64, 4, 64, 64, 0},
  };
  for (const Case &c : cases) {
    // The chain has to be noisy: a flat one would also be shrunk by the redundancy check and hide
    // what the reduction did.
    const Bytes src = noisy_chain(c.w, c.h, 3);
    unsigned id = tex_from_image(src.data(), c.w, c.h, 3, c.reduction, TEX_REPEAT_T, "noise");
    ASSERT_NE(id, 0u) << c.what;
    const Upload &u = upload(id);
    EXPECT_EQ(u.w, c.want_w) << c.what;
    EXPECT_EQ(u.h, c.want_h) << c.what;
    EXPECT_EQ(u.flags, TEX_REPEAT_T) << c.what;
    // A power of two has a single bit set, so w & (w - 1) is 0 for it; 200 & 199 is 192.
    const bool resampled = (c.w & (c.w - 1)) || (c.h & (c.h - 1));
    if (resampled) {
      // Nearest neighbour from level 0: (x, y) takes (x W / W', y H / H').
      for (int y = 0; y < c.want_h; y += 7)
        for (int x = 0; x < c.want_w; x += 5)
          for (int ch = 0; ch < 3; ch++)
            ASSERT_EQ(u.chain[((size_t)y * c.want_w + x) * 3 + ch],
                      src[((size_t)(y * c.h / c.want_h) * c.w + x * c.w / c.want_w) * 3 + ch])
                << c.what << " at " << x << "," << y;
    } else {
      // Without resampling the upload must be the tail of the given chain byte for byte; 256 x 256
      // RGB with one dropped level starts at byte 196608.
      const size_t off = level_offset(c.w, c.h, 3, c.dropped);
      EXPECT_EQ(u.chain, Bytes(src.begin() + (long)off, src.end())) << c.what;
    }
  }
}

TEST_F(TexCreate, RedundantLevelsAreDroppedWithANotice)
{
  struct Case {
    const char *what;
    int w, h, reduction;
    const char *name;
    int want_w, want_h;
    const char *notice;  // NULL: none
  };
  // The drop ends when the larger side reaches 16: 16 x 64 goes over 8 x 32 to 4 x 16, while 1 x
  // 64 keeps its width of 1. The notice counts from the size after the detail drop, so 512 x 512
  // with reduction 1 is reported as originally 256x256.
  const Case cases[] = {
      {"flat 256", 256, 256, 0, "flat", 16, 16, "flat reduced to 16x16 (originally 256x256)"},
      {"flat 16 never examined", 16, 16, 0, "flat", 16, 16, nullptr},
      {"flat 16 x 64 examined", 16, 64, 0, "tall", 4, 16, "tall reduced to 4x16 (originally 16x64)"},
      {"flat 1 x 64", 1, 64, 0, "thin", 1, 16, "thin reduced to 1x16 (originally 1x64)"},
      {"after the detail drop", 512, 512, 1, "big", 16, 16, "big reduced to 16x16 (originally 256x256)"},
      {"no name, no notice", 64, 64, 0, nullptr, 16, 16, nullptr},
  };
  for (const Case &c : cases) {
    // Taken before the call and anew for each case, so text() holds just the notice of this one.
    glfix::ConsoleMark mark;
    const Bytes src = flat_chain(c.w, c.h, 4, 77);
    unsigned id = tex_from_image(src.data(), c.w, c.h, 4, c.reduction, 0, c.name);
    EXPECT_EQ(upload(id).w, c.want_w) << c.what;
    EXPECT_EQ(upload(id).h, c.want_h) << c.what;
    if (c.notice)
      EXPECT_EQ(mark.text(), std::string(c.notice) + "\n") << c.what;
    else
      EXPECT_EQ(mark.text(), "") << c.what;
  }
}

TEST_F(TexCreate, OnePixelBeyondTheToleranceKeepsTheLevel)
{
  struct Case {
    int offset, channel;
    int want_w;
  };
  // A difference of 4 in either direction is tolerated and the level goes; 5 keeps it, in the
  // alpha channel as well.
  const Case cases[] = {{5, 1, 32}, {-5, 3, 32}, {4, 1, 16}, {-4, 0, 16}};
  for (const Case &c : cases) {
    Bytes src = flat_chain(32, 32, 4, 100);
    // Changes level 0 alone, at x 7, y 9. The smaller levels stay at 100, so the prediction there
    // is 100 and the error is exactly the offset.
    src[((size_t)9 * 32 + 7) * 4 + c.channel] = (unsigned char)(100 + c.offset);
    unsigned id = tex_from_image(src.data(), 32, 32, 4, 0, 0, nullptr);
    EXPECT_EQ(upload(id).w, c.want_w) << "offset " << c.offset << " in channel " << c.channel;
  }
  // The prediction is bilinear: a smooth ramp is carried by the smaller level.
  Bytes ramp(image_chain_bytes(64, 64, 3));
  // The largest value is 63 + 2 * 63 = 189, so no byte wraps round and the ramp has no jump.
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      for (int ch = 0; ch < 3; ch++)
        ramp[((size_t)y * 64 + x) * 3 + ch] = (unsigned char)(x + 2 * y);
  // Has to follow the filling of level 0, from which the smaller levels are computed.
  image_build_mips(ramp.data(), 64, 64, 3, 0);
  EXPECT_LT(upload(tex_from_image(ramp.data(), 64, 64, 3, 0, 0, nullptr)).w, 64);
  // A one-pixel-wide ramp is predicted from its own next level (1 wide as
  // well), not from whatever lies before it in the chain.
  Bytes column(image_chain_bytes(1, 64, 3));
  // Ends at 4 * 63 = 252, still within a byte.
  for (int y = 0; y < 64; y++)
    column[3 * y] = column[3 * y + 1] = column[3 * y + 2] = (unsigned char)(4 * y);
  image_build_mips(column.data(), 1, 64, 3, 0);
  const Upload &thin = upload(tex_from_image(column.data(), 1, 64, 3, 0, 0, nullptr));
  EXPECT_EQ(thin.w, 1);
  EXPECT_LT(thin.h, 64);
}

TEST_F(TexCreate, BadArgumentsMakeNoTexture)
{
  // A valid RGBA chain, so that each refused call below has one bad argument and nothing else to
  // fail on.
  const Bytes px = noisy_chain(4, 4, 4);
  EXPECT_EQ(tex_create_gl(nullptr, 4, 4, 4, 0), 0u);
  EXPECT_EQ(tex_create_gl(px.data(), 4, 4, 2, 0), 0u);
  EXPECT_EQ(tex_create_gl(px.data(), 0, 4, 4, 0), 0u);
  EXPECT_EQ(tex_from_image(px.data(), -1, 4, 4, 0, 0, nullptr), 0u);
  // Stands before the two good calls, which do leave live textures.
  EXPECT_TRUE(fake().live.empty());
  EXPECT_EQ(upload(tex_create_nomip(px.data(), 4, 4, 4)).flags, TEX_LEVEL0);
  EXPECT_EQ(upload(tex_create(px.data(), 4, 4, 4)).flags, 0);
}

TEST(TexPrepare, ResamplesBelowAndDropsDownToTheLimit)
{
  struct Case {
    const char *what;
    int w, h, limit, forced;
    int want_w, want_h;
  };
  // Here a side that is already a power of two stays, so 512 x 300 becomes 512 x 256, unlike in
  // tex_from_image. Forced drops go on while the image has more than 16384 pixels: 2048 x 16 has
  // 32768 and drops to 1024 x 8, 128 x 128 has exactly 16384 and stays. A limit of 0 causes no
  // drop.
  const Case cases[] = {
      {"200 x 100", 200, 100, 0, 0, 128, 64},
      {"512 x 300", 512, 300, 0, 0, 512, 256},
      {"three forced drops stop at 16384 pixels", 256, 256, 0, 3, 128, 128},
      {"pixel limit", 512, 512, 65536, 0, 256, 256},
      {"limit and forced drop", 512, 512, 65536, 2, 128, 128},
      {"small images keep their size", 128, 128, 0, 2, 128, 128},
      {"wide image", 2048, 16, 0, 1, 1024, 8},
  };
  for (const Case &c : cases) {
    const Bytes src = texfake::noisy_chain(c.w, c.h, 4);
    // Needs a mem_alloc block: the call gets the address of p and may put another block there, and
    // the mem_free at the end releases whichever one p then holds.
    unsigned char *p = (unsigned char *)mem_alloc(src.size());
    memcpy(p, src.data(), src.size());
    int w = c.w, h = c.h;
    tex_prepare_image(&p, &w, &h, 4, c.limit, c.forced);
    EXPECT_EQ(w, c.want_w) << c.what;
    EXPECT_EQ(h, c.want_h) << c.what;
    const bool resampled = (c.w & (c.w - 1)) || (c.h & (c.h - 1));
    if (!resampled) {
      // The kept levels are the old chain's tail, in a block of their own.
      int level = 0;
      // The number of drops is read off the width: 512 down to 128 is two halvings, so level 2.
      for (int s = c.w; s > w; s /= 2)
        level++;
      const size_t off = level_offset(c.w, c.h, 4, level);
      EXPECT_EQ(Bytes(p, p + image_chain_bytes(w, h, 4)), Bytes(src.begin() + (long)off, src.end()))
          << c.what;
    }
    mem_free(p);
  }
}

TEST(TexBorder, CommonestEdgeBinWins)
{
  struct Case {
    const char *what;
    unsigned char edge[3], odd[3];
    int odd_count;  // edge pixels of the odd colour (of 16 edge samples)
    float want[3];
  };
  // Results come in steps of one seventh: 146 gives 4/7, 73 gives 2/7, 255 gives 1. In the tie row
  // 8 samples are red and 8 black, and black, the lower bin, wins.
  const Case cases[] = {
      {"all black", {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}},
      {"mostly white", {255, 255, 255}, {255, 0, 0}, 3, {1, 1, 1}},
      {"quantised", {146, 73, 255}, {0, 0, 0}, 0, {4 / 7.0f, 2 / 7.0f, 1}},
      {"tie goes to the lower bin", {255, 0, 0}, {0, 0, 0}, 8, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    // 5 x 3: the border samples are 5 + 5 + 3 + 3 = 16 (corners twice).
    Bytes px(5 * 3 * 3);
    for (int i = 0; i < 15; i++)
      memcpy(&px[3 * i], c.edge, 3);
    // Odd pixels along the top and bottom rows, counted once each, then the
    // corners, which count twice.
    const int order[] = {1, 2, 3, 11, 12, 13, 0, 4, 10, 14};
    int placed = 0;
    for (int i : order) {
      const int weight = (i == 0 || i == 4 || i == 10 || i == 14) ? 2 : 1;
      // A pixel that would overshoot is passed over. For 8, the six single pixels make 6 and
      // corner 0 adds 2; an unreachable count is caught by the ASSERT below.
      if (placed + weight > c.odd_count)
        continue;
      memcpy(&px[3 * i], c.odd, 3);
      placed += weight;
    }
    ASSERT_EQ(placed, c.odd_count) << c.what;
    // Starts at -1, which is no valid result, so a channel left unwritten shows up.
    float out[4] = {-1, -1, -1, -1};
    tex_border_colour(px.data(), 5, 3, 3, out);
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(out[k], c.want[k]) << c.what << " channel " << k;
    EXPECT_EQ(out[3], 0.0f) << c.what;
  }
  // A single white RGBA pixel gives zeros in all four channels, not white.
  const unsigned char rgba[4] = {255, 255, 255, 255};
  float out[4] = {-1, -1, -1, -1};
  tex_border_colour(rgba, 1, 1, 4, out);
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
}

// ---- Number plates --------------------------------------------------------------------------

struct Rasterised {
  int w = 0, h = 0;
  float colour[4] = {};
  std::string text;
};
// The hook has no context argument, so the fake leaves what it was given in a global for the test
// to read.
Rasterised g_rasterised;

// Paints like a font would: a dark block, a grey pixel, the rest untouched.
void fake_rasterise(unsigned char *rgba, int w, int h, float r, float g, float b, float a,
                    const char *text)
{
  g_rasterised.w = w;
  g_rasterised.h = h;
  g_rasterised.colour[0] = r, g_rasterised.colour[1] = g;
  g_rasterised.colour[2] = b, g_rasterised.colour[3] = a;
  g_rasterised.text = text;
  for (int y = 2; y < 6; y++)
    for (int x = 2; x < 6; x++) {
      unsigned char *p = rgba + ((size_t)y * w + x) * 4;
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  // Just right of the block, at x 6, y 3. Nothing is clipped here, so the buffer must be at least
  // 7 x 6.
  unsigned char *grey = rgba + ((size_t)3 * w + 6) * 4;
  grey[0] = grey[1] = grey[2] = 128;
  grey[3] = 200;
}

TEST_F(TexCreate, PlateTextMapsWhiteToTheFirstColourAndFramesEveryLevel)
{
  // The text is drawn in white, then white becomes plate and black becomes ink. For grey 128 the
  // red is 250 + (10 - 250) * 128 / 255 = 129.5, stored as 129.
  const unsigned char plate[3] = {10, 200, 30}, ink[3] = {250, 0, 90};
  g_tex_text_rasterise = fake_rasterise;
  unsigned id = tex_create_text("42", 16, 8, plate, ink);
  // Cleared before the first ASSERT, which would leave the test early with the hook still set.
  g_tex_text_rasterise = nullptr;
  ASSERT_NE(id, 0u);
  EXPECT_EQ(g_rasterised.text, "42");
  EXPECT_EQ(g_rasterised.w, 16);
  EXPECT_EQ(g_rasterised.h, 8);
  for (float v : g_rasterised.colour)
    EXPECT_EQ(v, 1.0f);
  const Upload &u = upload(id);
  ASSERT_EQ(u.w, 16);
  ASSERT_EQ(u.channels, 4);
  EXPECT_EQ(u.flags, 0);
  auto at = [&](int x, int y) { return &u.chain[((size_t)y * 16 + x) * 4]; };
  // Untouched inside: the plate colour, still transparent.
  EXPECT_EQ(Bytes(at(8, 5), at(8, 5) + 4), (Bytes{10, 200, 30, 0}));
  // The font's dark pixels: the second colour, alpha kept.
  EXPECT_EQ(Bytes(at(3, 3), at(3, 3) + 4), (Bytes{250, 0, 90, 255}));
  // Grey 128: b + (a - b) 128 / 255, truncated.
  EXPECT_EQ(Bytes(at(6, 3), at(6, 3) + 4), (Bytes{129, 100, 59, 200}));
  // Every level has a transparent white frame.
  size_t off = 0;
  // Runs over 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1; from 4 x 2 on, the frame is the whole level.
  for (int w = 16, h = 8;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (x != 0 && y != 0 && x != w - 1 && y != h - 1)
          continue;
        const unsigned char *p = &u.chain[off + ((size_t)y * w + x) * 4];
        ASSERT_EQ(Bytes(p, p + 4), (Bytes{255, 255, 255, 0})) << w << "x" << h << " at " << x << "," << y;
      }
    off += (size_t)w * h * 4;
    // Tested after the addition, so the 1 x 1 level is counted and off ends at 512 + 128 + 32 + 8
    // + 4 = 684 bytes.
    if (w == 1 && h == 1)
      break;
  }
  EXPECT_EQ(off, u.chain.size());
  EXPECT_EQ(tex_create_text("1", 0, 8, plate, ink), 0u);
}

}  // namespace
