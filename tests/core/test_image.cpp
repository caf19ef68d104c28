// Mip reduction and chains, the PPM/PGM/R6/R7 readers with their bad and
// short inputs, and the data maker's sample images read back by game name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/scan.h"
#include "mkdata/mkdata_images.h"

using namespace fixtures;

namespace {

typedef std::vector<unsigned char> Bytes;

// All the bytes of a literal, NULs included.
template <size_t N>
std::string raw(const char (&text)[N])
{
  return std::string(text, N - 1);
}

// Runs the reduction on a copy of level followed by room for the next level.
Bytes reduce(const Bytes &level, int w, int h, int c, int flags)
{
  int nw = w / 2 > 1 ? w / 2 : 1, nh = h / 2 > 1 ? h / 2 : 1;
  Bytes buf(level);
  // The room for the next level is filled with 0xEE, so a byte the reduction fails to write shows
  // up as 238 in the comparison. Sizes halve downwards and stop at 1.
  buf.resize(level.size() + (size_t)nw * nh * c, 0xEE);
  image_mip_reduce(buf.data(), w, h, c, flags);
  return Bytes(buf.begin() + level.size(), buf.end());
}

TEST(ImageMip, ReductionTable)
{
  struct Case {
    const char *what;
    int w, h, c, flags;
    Bytes level, expected;
  };
  // Colours are weighted by alpha, so clear pixels do not bleed in. In the third row red is 90 x
  // 100 / 150 = 60, green 90 x 50 / 150 = 30, and alpha 150 / 4 = 37. With no alpha at all there
  // is no weight to divide by, hence the plain mean, (1 + 5 + 9 + 13) / 4 = 7. Divisions truncate:
  // the pair 10 and 21 gives 15. A level one pixel wide or high averages pairs, not blocks of
  // four.
  const Case cases[] = {
      {"2x2 alphas 255,0,0,0: the opaque colour, alpha a quarter", 2, 2, 4, 0,
       {10, 20, 30, 255, 200, 0, 0, 0, 0, 200, 0, 0, 0, 0, 200, 0},
       {10, 20, 30, 63}},
      {"same block with the maximum flag", 2, 2, 4, IMAGE_MIP_MAX_ALPHA,
       {10, 20, 30, 255, 200, 0, 0, 0, 0, 200, 0, 0, 0, 0, 200, 0},
       {10, 20, 30, 255}},
      {"alphas 100 and 50 weight their colours", 2, 2, 4, 0,
       {90, 0, 0, 100, 0, 90, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0},
       {60, 30, 0, 37}},
      {"all clear: plain mean", 2, 2, 4, 0,
       {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 16, 0},
       {7, 8, 9, 0}},
      {"all opaque: plain mean, truncated", 2, 2, 4, 0,
       {1, 2, 3, 255, 2, 2, 3, 255, 2, 2, 3, 255, 2, 2, 4, 255},
       {1, 2, 3, 255}},
      {"RGB: truncated mean", 2, 2, 3, 0, {1, 2, 3, 2, 3, 4, 3, 4, 5, 3, 4, 5}, {2, 3, 4}},
      {"grey 1-pixel-wide run: pair means", 1, 4, 1, 0, {10, 21, 100, 0}, {15, 50}},
      {"RGBA 1-pixel-high run: weighted pairs", 4, 1, 4, 0,
       {200, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 255, 20, 40, 60, 255},
       {200, 0, 0, 127, 15, 30, 45, 255}},
      {"RGBA run pair with the maximum flag", 2, 1, 4, IMAGE_MIP_MAX_ALPHA,
       {100, 0, 0, 51, 0, 100, 0, 0}, {100, 0, 0, 51}},
      {"RGBA run all clear: plain mean", 2, 1, 4, 0, {100, 0, 0, 0, 0, 100, 0, 0}, {50, 50, 0, 0}},
      {"odd last column is dropped", 3, 2, 3, 0,
       {4, 4, 4, 8, 8, 8, 255, 255, 255, 4, 4, 4, 8, 8, 8, 255, 255, 255},
       {6, 6, 6}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(reduce(c.level, c.w, c.h, c.c, c.flags), c.expected) << c.what;
}

TEST(ImageMip, TransparentHalfKeepsItsColourOutOfTheOpaqueHalf)
{
  // 4 x 4: left half transparent red, right half opaque blue.
  Bytes level;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      Bytes px = x < 2 ? Bytes{255, 0, 0, 0} : Bytes{0, 0, 255, 255};
      level.insert(level.end(), px.begin(), px.end());
    }
  Bytes next = reduce(level, 4, 4, 4, 0);
  ASSERT_EQ(next.size(), 16u);
  for (int y = 0; y < 2; y++) {
    // The left texel has no alpha yet must stay red: the weights are zero there, so the colour
    // comes from the plain mean, and not from the blue next to it or from black.
    EXPECT_EQ(Bytes(next.begin() + y * 8, next.begin() + y * 8 + 4), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(next.begin() + y * 8 + 4, next.begin() + y * 8 + 8), (Bytes{0, 0, 255, 255}));
  }
}

TEST(ImageMip, ChainSizesAndLayout)
{
  struct Case {
    int w, h, c;
    std::vector<std::pair<int, int>> levels;
  };
  // Each side halves on its own and stays at 1 once there: 5 x 3 goes to 2 x 1 and then 1 x 1.
  // With 3 channels that is (15 + 2 + 1) x 3 = 54 bytes.
  const Case cases[] = {
      {5, 3, 3, {{5, 3}, {2, 1}, {1, 1}}},
      {1, 8, 4, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
      {1, 1, 3, {{1, 1}}},
      {8, 2, 1, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
  };
  for (const Case &c : cases) {
    size_t expected = 0;
    for (auto [lw, lh] : c.levels)
      expected += (size_t)lw * lh * c.c;
    EXPECT_EQ(image_chain_bytes(c.w, c.h, c.c), expected) << c.w << "x" << c.h;
    // The chain is built exactly into its bytes: the guard after it stays.
    Bytes buf(expected + 8, 0xA5);
    for (size_t i = 0; i < (size_t)c.w * c.h * c.c; i++)
      buf[i] = (unsigned char)(i * 37);
    image_build_mips(buf.data(), c.w, c.h, c.c, 0);
    for (size_t i = expected; i < buf.size(); i++)
      EXPECT_EQ(buf[i], 0xA5) << c.w << "x" << c.h << " wrote past the chain";
  }
  EXPECT_EQ(image_chain_bytes(16384, 16384, 4), 1431655764u);  // 4 x (4^15 - 1) / 3
  // Sides from 1 to 16384 are allowed; a size outside that range gives 0 bytes rather than a
  // wrapped product.
  EXPECT_EQ(image_chain_bytes(0, 4, 3), 0u);
  EXPECT_EQ(image_chain_bytes(16385, 1, 3), 0u);
  EXPECT_EQ(image_chain_bytes(4, -2, 3), 0u);
}

struct Read {
  int ok = 0, w = 0, h = 0;
  Bytes level0;  // w x h x channels bytes
  Bytes all;     // the whole chain
};

Read read_with(const std::string &bytes, int channels,
               int (*reader)(Stream *, unsigned char **, int *, int *), bool chain = true)
{
  MemStream ms(bytes);
  Read r;
  unsigned char *p = nullptr;
  r.ok = reader(ms.get(), &p, &r.w, &r.h);
  // On success the buffer belongs to the caller and is released here with mem_free. channels must
  // be what the reader writes, and chain must be false for a reader that makes level 0 alone,
  // since total decides how many bytes are copied out of the buffer.
  if (r.ok) {
    size_t n0 = (size_t)r.w * r.h * channels;
    size_t total = chain ? image_chain_bytes(r.w, r.h, channels) : n0;
    r.level0.assign(p, p + n0);
    r.all.assign(p, p + total);
    mem_free(p);
  }
  return r;
}

int read_residual4(Stream *s, unsigned char **p, int *w, int *h)
{
  char magic[16];
  // image_read_residual is handed the magic word already read, so this wrapper reads it and brings
  // the call into the shape read_with needs. At most 15 letters fit beside the NUL; an empty
  // stream fails here.
  if (stream_scanf(s, "%15s", magic) != 1)
    return 0;
  return image_read_residual(magic, s, p, w, h, 4);
}

struct ReadCase {
  const char *what;
  std::string bytes;
  int ok;
  int w = 0, h = 0;
  Bytes level0 = {};
};

void check_read_table(const std::vector<ReadCase> &cases, int channels,
                      int (*reader)(Stream *, unsigned char **, int *, int *), bool chain)
{
  for (const ReadCase &c : cases) {
    Read r = read_with(c.bytes, channels, reader, chain);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    if (!c.ok || !r.ok)
      continue;
    EXPECT_EQ(r.w, c.w) << c.what;
    EXPECT_EQ(r.h, c.h) << c.what;
    EXPECT_EQ(r.level0, c.level0) << c.what;
  }
}

TEST(ImageRead, RgbReadersTable)
{
  // A sample v scales to v x 255 / maximum, truncated: 7 of 15 gives 119, and 32768 of 65535 gives
  // 127. In the residual formats a pixel is left + above - corner, clamped to a byte, plus the
  // residual modulo 256. In the clamping row 200 + 56 wraps to 0 for both neighbours, so the last
  // pixel predicts 0 + 0 - 200, clamps to 0 and ends at 5. In the short R6 row the second line has
  // one byte of six and stays zero as a whole.
  check_read_table({
      {"P6", raw("P6\n2 1\n255\n\x01\x02\x03\xfd\xfe\xff"), 1, 2, 1, {1, 2, 3, 253, 254, 255}},
      {"P6 maximum 15 scales 15 to 255", raw("P6 1 1 15\n\x0f\x07\x00"), 1, 1, 1, {255, 119, 0}},
      {"P6 raw byte above the maximum is clamped", raw("P6 1 1 15\n\x14\x0f\x00"), 1, 1, 1,
       {255, 255, 0}},
      {"P6 short data is zero-filled", raw("P6 2 1 255\n\x09\x08"), 1, 2, 1, {9, 8, 0, 0, 0, 0}},
      {"P6 with comments", std::string("P6\n# made by hand\n2 # width\n1\n#\n255\n") + "abcdef", 1,
       2, 1, {'a', 'b', 'c', 'd', 'e', 'f'}},
      {"P3", "P3 2 1 255 1 2 3 4 5 6", 1, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"P3 with comments between the numbers", "P3\n# c\n2\n# c\n1 255\n1 # one\n2 3\n# x\n4 5 6",
       1, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"P3 samples are clamped", "P3 1 2 255 300 -5 7 255 0 256", 1, 1, 2,
       {255, 0, 7, 255, 0, 255}},
      {"P3 16-bit text samples scale", "P3 1 1 65535 65535 32768 0", 1, 1, 1, {255, 127, 0}},
      {"P3 short data is zero", "P3 2 1 255 9 8 7 6", 1, 2, 1, {9, 8, 7, 6, 0, 0}},
      {"P3 garbage ends the data", "P3 2 1 255 9 x 7 6 5 4", 1, 2, 1, {9, 0, 0, 0, 0, 0}},
      {"R6 all-zero residuals: black", std::string("R6\n2 2\n") + std::string(12, '\0'), 1, 2, 2,
       Bytes(12, 0)},
      {"R6 first residual 200 carries to every pixel",
       raw("R6\n2 2\n\xc8") + std::string(11, '\0'), 1, 2, 2,
       {200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0}},
      {"R6 prediction clamps left + above - corner",
       raw("R6 2 2\n\xc8\x00\x00\x38\x00\x00\x38\x00\x00\x05\x00\x00"), 1, 2, 2,
       {200, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}},
      {"R7 read with 3 channels drops alpha",
       raw("R7 1 2\n\x01\x02\x03\x04\x01\x01\x01\x01"), 1, 1, 2, {1, 2, 3, 2, 3, 4}},
      {"R6 short data is zero-filled", raw("R6 2 2\n\x05\x06\x07\x01\x01\x01\x02"), 1, 2, 2,
       {5, 6, 7, 6, 7, 8, 0, 0, 0, 0, 0, 0}},
      {"P6 raw maximum above 255 is refused", std::string("P6 1 1 65535\n") + "\0\0\0\0\0\0", 0},
      {"width 0", "P6 0 1 255\n", 0},
      {"height 0", "R6 1 0\n", 0},
      {"width above 16384", "P6 16385 1 255\n", 0},
      {"height above 16384", "R7 1 16385\n", 0},
      {"negative width", "P3 -2 1 255 1 2 3", 0},
      {"wrapped huge width", "P6 99999999999 1 255\n", 0},
      {"missing height", "R6 4", 0},
      {"maximum 0", "P3 1 1 0 0 0 0", 0},
      {"PGM magic", "P5 1 1 255\nx", 0},
      {"unknown magic", "GIF89a", 0},
      {"empty", "", 0},
  }, 3, image_read_rgb, true);
}

TEST(ImageRead, BadSizesSayWhy)
{
  const char *inputs[] = {"P6 0 1 255\n", "R6 16385 2\n", "P3 -1 -1 255", "P6 70000 70000 255\n"};
  for (const char *in : inputs) {
    // Blanks the newest line of the console ring, the one before g_console_next; adding
    // CONSOLE_LINES first keeps the index from going negative at 0. A message found afterwards
    // must then come from this read.
    g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES][0] = 0;
    EXPECT_EQ(read_with(in, 3, image_read_rgb).ok, 0) << in;
    EXPECT_NE(last_console_line().find("not supported"), std::string::npos) << in;
  }
}

// Cost follows the file, not its header: a size the file cannot hold is
// refused before the buffer exists, plain or through gzip; a file that does
// hold its data, or falls a little short, still reads.
TEST(ImageRead, HeadersClaimingMoreThanTheFileHoldsAreRefusedFirst)
{
  TempDir dir;
  const std::string zeros_256(256 * 256 * 3, '\0');
  struct Case {
    const char *what;
    std::string bytes;
    bool gzip;
    int ok;
    int (*reader)(Stream *, unsigned char **, int *, int *);
  };
  // The first row claims 16384 x 16384 x 3 = 805306368 bytes with nothing behind its header. The
  // gzip row of zeros is the hard case on the other side: its packed file is far smaller than the
  // 196608 bytes it holds, so the packed size cannot simply be compared with the claim. The last
  // row lacks 10240 of those bytes, about 5 percent, and still reads.
  const Case cases[] = {
      {"P6 16384 x 16384 in 20 bytes", "P6 16384 16384 255\n", false, 0, image_read_rgb},
      {"P3 16384 x 16384 with three samples", "P3 16384 16384 255\n1 2 3", false, 0,
       image_read_rgb},
      {"P5 16384 x 16384", "P5 16384 16384 255\n", false, 0, image_read_pgm},
      {"P2 16384 x 16384", "P2 16384 16384 255\n7", false, 0, image_read_pgm},
      {"R6 16384 x 16384", "R6 16384 16384\n", false, 0, image_read_rgb},
      {"R7 16384 x 16384", "R7 16384 16384\n", false, 0, read_residual4},
      {"P6 8192 x 8192 with 1 MB of data", "P6 8192 8192 255\n" + std::string(1 << 20, 'x'), false,
       0, image_read_rgb},
      {"gzip P6 16384 x 16384", "P6 16384 16384 255\n" + std::string(1000, 'x'), true, 0,
       image_read_rgb},
      {"P6 256 x 256 whole", "P6 256 256 255\n" + zeros_256, false, 1, image_read_rgb},
      {"gzip P6 256 x 256 of zeros", "P6 256 256 255\n" + zeros_256, true, 1, image_read_rgb},
      {"P6 256 x 256 cut short by 10 kB", "P6 256 256 255\n" + zeros_256.substr(10240), false, 1,
       image_read_rgb},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string path = dir / ("f" + std::to_string(i++));
    write_file(path, c.gzip ? gzip_of(c.bytes) : c.bytes);
    Stream s;
    ASSERT_EQ(stream_open_file(&s, path.c_str(), "rb", c.gzip, 0), 1) << c.what;
    unsigned char *p = nullptr;
    int w = 0, h = 0;
    // Cleared so that the word looked for below cannot be left over from an earlier row.
    g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES][0] = 0;
    EXPECT_EQ(c.reader(&s, &p, &w, &h), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(last_console_line().find("missing"), std::string::npos) << c.what;
    }
    mem_free(p);
    stream_close(&s);
  }
}

TEST(ImageRead, ReadersBuildTheMipChain)
{
  Read r = read_with(raw("P6 2 2 255\n\x02\0\0\x04\0\0\x06\0\0\x08\0\0"), 3,
                     image_read_rgb);
  ASSERT_EQ(r.ok, 1);
  // Level 0 takes 2 x 2 x 3 = 12 bytes, and what follows is the 1 x 1 level: red (2 + 4 + 6 + 8) /
  // 4 = 5.
  EXPECT_EQ(Bytes(r.all.begin() + 12, r.all.end()), (Bytes{5, 0, 0}));
}

TEST(ImageRead, ResidualWithFourChannels)
{
  // R7 keeps its alpha; R6 has none, so alpha is predicted from zeros only.
  Read r7 = read_with(raw("R7 2 1\n\x0a\x14\x1e\x28\x01\x01\x01\x01"), 4,
                      read_residual4);
  ASSERT_EQ(r7.ok, 1);
  // The second pixel is the first plus 1 in each channel, alpha included, as the pixel to its left
  // is the prediction in the top row.
  EXPECT_EQ(r7.level0, (Bytes{10, 20, 30, 40, 11, 21, 31, 41}));
  Read r6 = read_with(raw("R6 2 1\n\x0a\x14\x1e\x01\x01\x01"), 4, read_residual4);
  ASSERT_EQ(r6.ok, 1);
  EXPECT_EQ(r6.level0, (Bytes{10, 20, 30, 0, 11, 21, 31, 0}));
  EXPECT_EQ(read_with("P6 1 1 255\nabc", 4, read_residual4).ok, 0);
}

TEST(ImageRead, PgmTable)
{
  // Full scale follows the stated maximum: with 3, a sample of 1 becomes 1 x 255 / 3 = 85. The
  // false at the end tells read_with to expect no smaller levels, so it copies no bytes after
  // level 0.
  check_read_table({
      {"P5", raw("P5\n3 1\n255\n\x01\x80\xff"), 1, 3, 1, {1, 128, 255}},
      {"P5 maximum 3", raw("P5 2 1 3\n\x03\x01"), 1, 2, 1, {255, 85}},
      {"P5 short data is zero-filled", raw("P5 3 1 255\n\x07"), 1, 3, 1,
       {7, 0, 0}},
      {"P2 with comments", "P2 # grey\n2 2\n# max\n255\n0 10\n# row\n20 300", 1, 2, 2,
       {0, 10, 20, 255}},
      {"P6 magic fails", std::string("P6 1 1 255\n") + "abc", 0},
      {"P5 raw maximum above 255 is refused", "P5 1 1 1023\n\x01\x02", 0},
      {"P5 width above 16384", "P5 16385 1 255\n", 0},
      {"P2 height 0", "P2 1 0 255\n", 0},
      {"empty", "", 0},
  }, 1, image_read_pgm, false);
}

// ---- The data maker's samples, read back by game name ------------------------

Bytes expected_pixels(const MkdataImage &image)
{
  // The pixels are computed with the maker's own function, row by row with the channels side by
  // side, the layout the readers return.
  int n = mkdata_image_channels(image.format);
  Bytes out;
  for (int y = 0; y < image.h; y++)
    for (int x = 0; x < image.w; x++)
      for (int c = 0; c < n; c++)
        out.push_back(mkdata_image_byte(image.format, x, y, c));
  return out;
}

// Reads one sample by "@" name as the game would; "" when all is as made.
std::string check_sample(const MkdataImage &image)
{
  std::string name = std::string("@") + image.name;
  unsigned char *p = nullptr;
  int w = 0, h = 0, channels = 0, ok = 0;
  char *text = nullptr;
  uint16_t *samples = nullptr;
  switch (image.format) {
  case MKDATA_P6:
  case MKDATA_R6:
  case MKDATA_P5: {
    // These readers take an open stream, the ones below a name. The name carries no .gz even for a
    // gzipped sample, so finding the packed file is left to the file layer.
    Stream *s = vfs_open(name.c_str(), "rb");
    if (!s)
      return "can't open";
    ok = image.format == MKDATA_P5 ? image_read_pgm(s, &p, &w, &h) : image_read_rgb(s, &p, &w, &h);
    vfs_close(s);
    channels = image.format == MKDATA_P5 ? 1 : 3;
    break;
  }
  case MKDATA_R7:
    ok = image_read_rgba(name.c_str(), &p, &w, &h);
    channels = 4;
    break;
  case MKDATA_PNG_RGBA:
  case MKDATA_PNG_RGB:
    ok = png_io_read_texture(name.c_str(), &p, &w, &h, &channels, &text);
    break;
  case MKDATA_PNG_GRAY16:
    ok = png_io_read_gray16(name.c_str(), &samples, &w, &h);
    break;
  }
  if (!ok)
    return "read failed";
  std::string problem;
  // The checks are chained so that the first difference ends them. Size and channel count come
  // before the pixels because they set how many bytes of p are read.
  if (w != image.w || h != image.h)
    problem = "size " + std::to_string(w) + "x" + std::to_string(h);
  else if (image.format == MKDATA_PNG_GRAY16) {
    for (int i = 0; i < w * h && problem.empty(); i++)
      if (samples[i] != mkdata_height_sample(i % w, i / w))
        problem = "sample " + std::to_string(i);
  } else if (channels != mkdata_image_channels(image.format)) {
    problem = "channels " + std::to_string(channels);
  } else if (Bytes(p, p + (size_t)w * h * channels) != expected_pixels(image)) {
    problem = "pixels differ";
  } else if (image.format == MKDATA_PNG_RGBA) {
    std::string want = std::string(MKDATA_BADGE_TEXT) + MKDATA_BADGE_INFO;
    if (!text || want != text)
      problem = "text '" + std::string(text ? text : "(none)") + "'";
    // The side file asks for the maximum alpha in the smaller levels.
    const unsigned char *level1 = p + (size_t)w * h * 4;
    for (int y = 0; y < h / 2 && problem.empty(); y++)
      for (int x = 0; x < w / 2 && problem.empty(); x++) {
        int m = 0;
        // k runs over a 2 x 2 block, with k / 2 as the row and k % 2 as the column; + 3 picks
        // alpha. For x = 1, y = 0 it reads columns 2 and 3 of rows 0 and 1.
        for (int k = 0; k < 4; k++)
          m = std::max<int>(m, p[((2 * y + k / 2) * w + 2 * x + k % 2) * 4 + 3]);
        if (level1[(y * (w / 2) + x) * 4 + 3] != m)
          problem = "level 1 alpha is not the maximum";
      }
  }
  mem_free(p);
  mem_free(text);
  mem_free(samples);
  return problem;
}

TEST(ImageSamples, EveryFormatReadsBackLooseArchivedAndGzipped)
{
  TempDir made;
  ASSERT_TRUE(run_mkdata(made.path));
  // The same files four ways: as made, all in one archive, each gzipped, and
  // each gzipped inside an archive.
  std::vector<std::string> files;
  // Packed samples carry .gz in the folder, and an RGBA PNG brings its .info side file, which has
  // to travel along into the copies below, or the alpha check in check_sample would fail there.
  for (const MkdataImage &image : MKDATA_IMAGES) {
    files.push_back(std::string(image.name) + (image.gzip ? ".gz" : ""));
    if (image.format == MKDATA_PNG_RGBA)
      files.push_back(std::string(image.name) + ".info");
  }
  TempDir archived, gzipped, archived_gzipped;
  std::vector<Entry> plain, packed;
  // By game name, so the samples may be loose or in the maker's archive.
  std::unique_ptr<GameFolder> from_maker(new GameFolder(made.path));
  for (const std::string &f : files) {
    std::string bytes = read_name("@" + f);
    ASSERT_NE(bytes, "<missing>") << f;
    bool is_gz = f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0;
    // A file the maker already packed keeps its name and bytes; packing it again would leave a
    // .gz.gz that no sample name leads to.
    std::string gz_name = is_gz ? f : f + ".gz";
    std::string gz_bytes = is_gz ? bytes : gzip_of(bytes);
    plain.push_back({f, bytes});
    packed.push_back({gz_name, gz_bytes});
    write_file(gzipped / gz_name, gz_bytes);
  }
  // Closes the maker's folder before the loop below opens the others, so that one game folder is
  // in use at a time.
  from_maker.reset();
  write_file(archived / "images.saf", saf_of(plain));
  write_file(archived_gzipped / "images.saf", saf_of(packed));

  for (const TempDir *folder : {&made, &archived, &gzipped, &archived_gzipped}) {
    // The GameFolder lives for one pass, so each folder is tried by itself and a failure names the
    // folder at fault.
    GameFolder game(folder->path);
    for (const MkdataImage &image : MKDATA_IMAGES)
      EXPECT_EQ(check_sample(image), "") << image.name << " in " << folder->path;
  }
}

}  // namespace
