// PNG reading and writing: colour types, text and side files, custom mip
// levels, height maps, truncated and oversized files, failing writes.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <sys/resource.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/file_fixtures.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"

using namespace fixtures;

namespace {

typedef std::vector<unsigned char> Bytes;

// What a fixture PNG holds; rows are packed as libpng writes them (16-bit
// samples big-endian, low bit depths several pixels to a byte).
struct PngFixture {
  // Tests fill this struct by position, as in {2, 1, 8, PNG_COLOR_TYPE_GRAY, {100, 7}, false, {},
  // {}, 100}, so a new field belongs at the end and reordering changes what existing tables mean.
  int w, h, bit_depth, color_type;
  Bytes rows;
  bool interlace = false;
  std::vector<png_color> palette = {};
  Bytes trns = {};            // palette alphas
  // Negative means no transparent grey. The value is also ignored when trns holds palette alphas,
  // because png_encode tests that first.
  int trns_grey = -1;         // the transparent grey value
  // A null text writes no chunk. The fixture holds just the pointer, so the characters must
  // outlive the call to png_of.
  const char *text_before = nullptr;
  const char *text_after = nullptr;
};

// libpng hands over the encoded file piece by piece; the io pointer is the output string that
// png_encode registered.
void png_append_cb(png_structp png, png_bytep bytes, size_t n)
{
  static_cast<std::string *>(png_get_io_ptr(png))->append((const char *)bytes, n);
}

// Given a null flush callback, libpng would fall back to its default, which treats the io pointer
// as a FILE. Here that pointer is a std::string, hence this empty function.
void png_no_flush_cb(png_structp)
{
}

// Returns 1 on success and 0 when libpng reports an error. The row pointers are built by the
// caller, so this frame holds no C++ object whose destructor a longjmp would skip.
int png_encode(const PngFixture *fixture, std::string *out, png_bytep *rows)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler of our own, a libpng error jumps back to this point, so it has to be set
  // before the calls that write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, out, png_append_cb, png_no_flush_cb);
  png_set_IHDR(png, info, fixture->w, fixture->h, fixture->bit_depth, fixture->color_type,
               fixture->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!fixture->palette.empty())
    png_set_PLTE(png, info, fixture->palette.data(), (int)fixture->palette.size());
  png_color_16 grey = {};
  // When no grey is set, -1 turns into 65535 here, which does no harm: the struct is passed to
  // libpng just when trns_grey is zero or more.
  grey.gray = (png_uint_16)fixture->trns_grey;
  if (!fixture->trns.empty())
    png_set_tRNS(png, info, fixture->trns.data(), (int)fixture->trns.size(), nullptr);
  else if (fixture->trns_grey >= 0)
    png_set_tRNS(png, info, nullptr, 0, &grey);
  png_text text = {};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char *>("Comment");
  if (fixture->text_before) {
    text.text = const_cast<char *>(fixture->text_before);
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  if (fixture->text_after) {
    // Text set after the image data is written after it, before IEND.
    text.text = const_cast<char *>(fixture->text_after);
    // libpng marks text it has already written, so png_write_end emits this one and does not
    // repeat text_before. It finds the late text through the info argument.
    png_set_text(png, info, &text, 1);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

std::string png_of(const PngFixture &fixture)
{
  // The row size comes from the data, so packed depths need no special case: a 2 x 2 image at 2
  // bits has 2 bytes in total, giving 1 byte a row. The height must not be 0 and rows must hold
  // the same number of bytes for each line.
  size_t row_bytes = fixture.rows.size() / fixture.h;
  std::vector<png_bytep> rows;
  for (int i = 0; i < fixture.h; i++)
    rows.push_back(const_cast<png_bytep>(fixture.rows.data() + i * row_bytes));
  std::string out;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns a string.
  EXPECT_EQ(png_encode(&fixture, &out, rows.data()), 1);
  return out;
}

// An RGB or RGBA fixture whose pixel bytes come from f(x, y, channel).
template <typename F>
PngFixture png_rgb_fixture(int w, int h, int channels, F f)
{
  PngFixture fixture = {w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, {}};
  // The nesting gives libpng's layout: channels within a pixel, pixels within a row, top row
  // first. Results of f above 255 wrap in the cast, so 405 is stored as 149.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++)
        fixture.rows.push_back((unsigned char)f(x, y, c));
  return fixture;
}

// A copy of what png_io_read_texture hands back. level0 is the full-size image, chain is the same
// buffer with the mip levels that follow it, and "(none)" tells a null text from an empty one.
struct Texture {
  int ok = 0, w = 0, h = 0, channels = 0;
  Bytes level0, chain;
  std::string text = "(none)";
};

Texture read_texture(const std::string &name)
{
  Texture t;
  unsigned char *p = nullptr;
  char *text = nullptr;
  t.ok = png_io_read_texture(name.c_str(), &p, &t.w, &t.h, &t.channels, &text);
  // The buffer is copied only after success, when the sizes describe it. Both C buffers are then
  // released, so tests can return early from an ASSERT without leaking them.
  if (t.ok) {
    // Widening to size_t first keeps the product of the sizes from overflowing int.
    t.level0.assign(p, p + (size_t)t.w * t.h * t.channels);
    // The chain counts level 0 too: a 2 x 2 RGBA image takes 16 + 4 = 20 bytes.
    t.chain.assign(p, p + image_chain_bytes(t.w, t.h, t.channels));
    if (text)
      t.text = text;
  }
  mem_free(p);
  mem_free(text);
  return t;
}

struct Heights {
  int ok = 0, w = 0, h = 0;
  std::vector<uint16_t> samples;
};

Heights read_heights(const std::string &name)
{
  Heights r;
  uint16_t *p = nullptr;
  // The result is kept as a number and not reduced to true or false, because a scrambled file is
  // reported as 2 and a plain one as 1.
  r.ok = png_io_read_gray16(name.c_str(), &p, &r.w, &r.h);
  if (r.ok)
    r.samples.assign(p, p + (size_t)r.w * r.h);
  mem_free(p);
  return r;
}

// Each test works in its own folder, which is also the game folder.
class Png : public ::testing::Test {
protected:
  TempDir dir;
  // Held by pointer because it needs the path of dir, and so that TearDown can end it while the
  // folder still exists.
  std::unique_ptr<GameFolder> game;
  void SetUp() override { game.reset(new GameFolder(dir.path)); }
  void TearDown() override { game.reset(); }
  std::string put(const std::string &name, const std::string &bytes)
  {
    write_file(dir / name, bytes);
    return dir / name;
  }
};

TEST_F(Png, ColourTypesTable)
{
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
  // 9 is one more than Adam7's 8 x 8 tile, so the passes include partial tiles. The values peak at
  // 160 + 24 + 2 = 186, so none wrap, and the rows put in can serve directly as the expected level
  // 0.
  PngFixture interlaced =
      png_rgb_fixture(9, 9, 3, [](int x, int y, int c) { return x * 20 + y * 3 + c; });
  interlaced.interlace = true;
  PngFixture interlaced_rgba =
      png_rgb_fixture(5, 7, 4, [](int x, int y, int c) { return c == 3 ? x * 50 : y * 30 + c; });
  interlaced_rgba.interlace = true;
  struct Case {
    const char *what;
    PngFixture fixture;
    int channels;
    Bytes level0;
  };
  // Some expected values are derived. The tRNS table has three alphas for four colours, so the
  // fourth colour is opaque. In 2-bit grey, 0x10 holds the samples 0 and 1, and 0xB0 holds 2 and
  // 3; widening multiplies by 85, giving 0, 85, 170 and 255.
  const Case cases[] = {
      {"palette without tRNS reads as RGB",
       {2, 2, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3}, false, palette},
       3,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7}},
      {"palette with tRNS reads as RGBA",
       {2, 2, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3}, false, palette, {255, 0, 128}},
       4,
       {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 9, 8, 7, 255}},
      {"4-bit palette",
       {2, 2, 4, PNG_COLOR_TYPE_PALETTE, {0x01, 0x23}, false, palette},
       3,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7}},
      {"grey reads as three equal channels",
       {2, 2, 8, PNG_COLOR_TYPE_GRAY, {0, 100, 200, 255}},
       3,
       {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}},
      {"2-bit grey is widened",
       {2, 2, 2, PNG_COLOR_TYPE_GRAY, {0x10, 0xB0}},
       3,
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"grey with tRNS gains alpha",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY, {100, 7}, false, {}, {}, 100},
       4,
       {100, 100, 100, 0, 7, 7, 7, 255}},
      {"grey with alpha",
       {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {10, 20, 30, 40}},
       4,
       {10, 10, 10, 20, 30, 30, 30, 40}},
      {"16-bit grey keeps the high byte",
       {1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34}},
       3,
       {0x12, 0x12, 0x12}},
      {"16-bit RGB reads as 8-bit RGB",
       {1, 1, 16, PNG_COLOR_TYPE_RGB, {0xAB, 0xCD, 0x01, 0x02, 0xFF, 0xFF}},
       3,
       {0xAB, 0x01, 0xFF}},
      {"RGBA",
       {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}},
       4,
       {1, 2, 3, 4}},
      {"interlaced RGB", interlaced, 3, interlaced.rows},
      {"interlaced RGBA", interlaced_rgba, 4, interlaced_rgba.rows},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string path = put("type" + std::to_string(i++) + ".png", png_of(c.fixture));
    Texture t = read_texture(path);
    // A failed read leaves nothing to compare, so the test stops here and names the case.
    ASSERT_EQ(t.ok, 1) << c.what;
    EXPECT_EQ(t.w, c.fixture.w) << c.what;
    EXPECT_EQ(t.h, c.fixture.h) << c.what;
    EXPECT_EQ(t.channels, c.channels) << c.what;
    EXPECT_EQ(t.level0, c.level0) << c.what;
    EXPECT_EQ(t.text, "(none)") << c.what;
  }
}

TEST_F(Png, TextChunksInFileOrderThenTheSideFile)
{
  // The texts are joined with no separator, and the chunk's keyword, "Comment", is not part of the
  // result.
  PngFixture fixture = {1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}};
  fixture.text_before = "A[one]";
  fixture.text_after = "B[two]";
  std::string path = put("t.png", png_of(fixture));
  EXPECT_EQ(read_texture(path).text, "A[one]B[two]");
  // The side file's name is the full image name plus ".info", extension included. Its content
  // comes last and keeps its newline.
  put("t.png.info", "C[three]\n");
  EXPECT_EQ(read_texture(path).text, "A[one]B[two]C[three]\n");
  // Found by game name too, side file included.
  EXPECT_EQ(read_texture("@t.png").text, "A[one]B[two]C[three]\n");
}

TEST_F(Png, SideFileMaxAlphaFlag)
{
  // Colours are the same in all four pixels, so reduction leaves them at 1, 41 and 81 and the two
  // modes differ in alpha alone.
  PngFixture fixture = png_rgb_fixture(2, 2, 4, [](int x, int y, int c) {
    return c < 3 ? 40 * c + 1 : (x == 0 && y == 0) ? 255 : 0;
  });
  std::string path = put("a.png", png_of(fixture));
  Texture mean = read_texture(path);
  ASSERT_EQ(mean.ok, 1);
  // Level 0 takes 2 x 2 x 4 = 16 bytes, so what follows is the single pixel of level 1. Its mean
  // alpha is 255 / 4, cut down to 63; with the flag set it is the largest of the four, 255.
  EXPECT_EQ(Bytes(mean.chain.begin() + 16, mean.chain.end()), (Bytes{1, 41, 81, 63}));
  put("a.png.info", "[mip_max_alpha]");
  Texture max = read_texture(path);
  ASSERT_EQ(max.ok, 1);
  EXPECT_EQ(Bytes(max.chain.begin() + 16, max.chain.end()), (Bytes{1, 41, 81, 255}));
}

TEST_F(Png, CustomMipLevelsAreRectanglesOfTheImage)
{
  // Each pixel names its own row and column.
  PngFixture fixture =
      png_rgb_fixture(64, 96, 3, [](int x, int y, int c) { return c == 0 ? y : c == 1 ? x : 7; });
  fixture.text_before = "[mip_custom]";
  Texture t = read_texture(put("custom.png", png_of(fixture)));
  ASSERT_EQ(t.ok, 1);
  EXPECT_EQ(t.w, 64);
  // The image is 96 rows high but the texture is 64: the lower 32 rows hold the smaller levels and
  // are not part of level 0.
  EXPECT_EQ(t.h, 64);
  ASSERT_EQ(t.chain.size(), image_chain_bytes(64, 64, 3));
  struct Level {
    int size, row, column;
  };
  // The 32-pixel level starts under the main square. The others stack in the column to its right,
  // each starting where the one before ends: 64 + 16 = 80, 80 + 8 = 88, 88 + 4 = 92, 92 + 2 = 94.
  const Level levels[] = {{64, 0, 0},  {32, 64, 0},  {16, 64, 32}, {8, 80, 32},
                          {4, 88, 32}, {2, 92, 32}, {1, 94, 32}};
  // Runs through the whole chain without being reset, which also checks that levels are packed
  // largest first with no gaps. It ends at (4096 + 1024 + 256 + 64 + 16 + 4 + 1) x 3 = 16383.
  size_t at = 0;
  for (const Level &l : levels) {
    // One flag for a level gives one failure message for it, not one for each wrong pixel.
    bool same = true;
    for (int y = 0; y < l.size; y++)
      for (int x = 0; x < l.size; x++, at += 3)
        same = same && t.chain[at] == l.row + y && t.chain[at + 1] == l.column + x &&
               t.chain[at + 2] == 7;
    EXPECT_TRUE(same) << "level " << l.size << " at (" << l.row << ", " << l.column << ")";
  }
  EXPECT_EQ(at, t.chain.size());
}

TEST_F(Png, CustomMipLayoutThatDoesNotFitWarnsAndReduces)
{
  struct Case {
    const char *what;
    int w, h;
    const char *warning;
  };
  // A width of 64 would need 96 rows, not 100. In the second case 96 is 3/2 of 64, so the height
  // passes and the one-pixel width is what fails.
  const Case cases[] = {
      {"height not 3/2 of a level", 64, 100, "Warning: Invalid height for custom MIP map in '"},
      {"level outside the image", 1, 96, "Warning: Invalid custom MIP map in '"},
  };
  for (const Case &c : cases) {
    PngFixture fixture =
        png_rgb_fixture(c.w, c.h, 3, [](int x, int y, int ch) { return x * 3 + y * 5 + ch; });
    fixture.text_before = "[mip_custom]";
    std::string path = put("bad.png", png_of(fixture));
    Texture t = read_texture(path);
    ASSERT_EQ(t.ok, 1) << c.what;
    EXPECT_EQ(last_console_line(), c.warning + path + "'") << c.what;
    EXPECT_EQ(t.w, c.w) << c.what;
    EXPECT_EQ(t.h, c.h) << c.what;
    // The expected fallback is an ordinary chain over the whole image: the fixture's rows as level
    // 0, then image_build_mips with the maximum-alpha flag off. The size stays as in the file,
    // with no lower third cut away.
    Bytes reduced(image_chain_bytes(c.w, c.h, 3));
    std::copy(fixture.rows.begin(), fixture.rows.end(), reduced.begin());
    image_build_mips(reduced.data(), c.w, c.h, 3, 0);
    EXPECT_EQ(t.chain, reduced) << c.what;
  }
}

TEST_F(Png, HeightMapsWriteAndReadBack)
{
  // The unsigned product wraps at 32 bits and its upper half becomes the sample, so i = 1 gives
  // 40503. That spreads values over both bytes, and the unequal sides, 37 and 23, would expose
  // swapped sizes. The two extremes are then set by hand.
  std::vector<uint16_t> samples;
  for (int i = 0; i < 37 * 23; i++)
    samples.push_back((uint16_t)(i * 2654435761u >> 16));
  samples[0] = 0;
  samples[1] = 65535;
  std::string path = dir / "terrain.png";
  ASSERT_EQ(png_io_write_gray16(path.c_str(), samples.data(), 37, 23), 1);
  Heights r = read_heights(path);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.w, 37);
  EXPECT_EQ(r.h, 23);
  EXPECT_EQ(r.samples, samples);
  // Written through a game name into the home folder, and found there.
  ASSERT_EQ(png_io_write_gray16("@track/terrain.png", samples.data(), 37, 23), 1);
  EXPECT_EQ(read_heights("@track/terrain.png").samples, samples);
  EXPECT_EQ(read_heights(game->home / "Quorvex/track/terrain.png").samples, samples);
}

TEST_F(Png, HeightMapReaderTable)
{
  const std::vector<png_color> palette = {{50, 50, 50}, {200, 200, 200}};
  struct Case {
    const char *what;
    PngFixture fixture;
    std::vector<uint16_t> samples;
  };
  // Samples are stretched to the full 16-bit range: 8-bit values are multiplied by 257 (128
  // becomes 32896) and 2-bit ones by 21845, so 0x70, holding 1 and 3, gives 21845 and 65535. Pure
  // red counts as 54 of 255 before the stretch. Transparent palette entries keep their grey.
  const Case cases[] = {
      {"8-bit grey: 128 reads as 32896", {3, 1, 8, PNG_COLOR_TYPE_GRAY, {128, 0, 255}},
       {32896, 0, 65535}},
      {"2-bit grey", {2, 1, 2, PNG_COLOR_TYPE_GRAY, {0x70}}, {21845, 65535}},
      {"16-bit grey in machine order", {2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0xFE, 0x01}},
       {0x1234, 0xFE01}},
      {"16-bit grey with alpha loses the alpha",
       {1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {0x40, 0x01, 0x00, 0x00}}, {0x4001}},
      {"RGB is weighted to grey", {2, 1, 8, PNG_COLOR_TYPE_RGB, {100, 100, 100, 255, 0, 0}},
       {25700, 54 * 257}},
      {"RGBA loses its alpha", {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {100, 100, 100, 7}}, {25700}},
      {"palette with tRNS", {2, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0}, false, palette, {0, 0}},
       {200 * 257, 50 * 257}},
  };
  int i = 0;
  for (const Case &c : cases) {
    Heights r = read_heights(put("h" + std::to_string(i++) + ".png", png_of(c.fixture)));
    EXPECT_EQ(r.ok, 1) << c.what;
    EXPECT_EQ(r.w, c.fixture.w) << c.what;
    EXPECT_EQ(r.samples, c.samples) << c.what;
  }
}

TEST_F(Png, ScrambledHeightMapSaysSo)
{
  unsigned char key[32], iv[16] = {};
  std::string hex;
  for (int i = 0; i < 32; i++) {
    key[i] = (unsigned char)(i * 7 + 1);
    // Two hex digits and the terminating zero.
    char two[3];
    snprintf(two, sizeof two, "%02x", key[i]);
    hex += two;
  }
  // The reader takes its key from the environment as 64 hex digits, so these must spell the same
  // bytes that scram_encode is given below. The variable is removed right after the read, so that
  // later reads in this process do not see it.
  setenv("QV_SCRAM_KEY", hex.c_str(), 1);
  std::string plain = png_of({2, 1, 8, PNG_COLOR_TYPE_GRAY, {1, 2}});
  std::vector<unsigned char> scrambled = scram_encode(key, iv, plain.data(), (int)plain.size());
  put("s.png.scram", std::string(scrambled.begin(), scrambled.end()));
  // Asked for under the plain name; the file on disk carries the extra ".scram".
  Heights r = read_heights("@s.png");
  unsetenv("QV_SCRAM_KEY");
  EXPECT_EQ(r.ok, 2);
  // The 8-bit samples 1 and 2, each times 257.
  EXPECT_EQ(r.samples, (std::vector<uint16_t>{257, 514}));
  put("p.png", plain);
  EXPECT_EQ(read_heights("@p.png").ok, 1);
}

TEST_F(Png, ScreenshotRowsAreStoredBottomFirst)
{
  const Bytes stored = {1, 2, 3, 4, 5, 6,      // bottom row of the frame
                        7, 8, 9, 10, 11, 12};  // top row
  std::string path = dir / "shot.png";
  ASSERT_EQ(png_io_write_rgb(path.c_str(), stored.data(), 2, 2), 1);
  Texture t = read_texture(path);
  ASSERT_EQ(t.ok, 1);
  // Input rows run bottom to top while a PNG starts at the top, so the two 6-byte rows come back
  // swapped. The bytes within a row keep their order.
  EXPECT_EQ(t.level0, (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST_F(Png, WritesThatFailReturnZero)
{
  // Sized for the 64 x 64 cases. The 1 x 16385 case claims more than either buffer holds, so the
  // writers must refuse the size before they touch the data.
  std::vector<uint16_t> samples(64 * 64, 1234);
  Bytes rgb(64 * 64 * 3, 9);
  struct Case {
    const char *what, *name;
    int w, h;
  };
  // /dev/full can be opened but fails when data is written, which tests errors after a successful
  // open. /dev/null is not a folder, so nothing can be created below it.
  const Case cases[] = {
      {"full disk", "/dev/full", 64, 64},
      {"no folder can be made", "/dev/null/x.png", 64, 64},
      {"width 0", "zero.png", 0, 4},
      {"height above 16384", "tall.png", 1, 16385},
  };
  for (const Case &c : cases) {
    std::string name = c.name[0] == '/' ? c.name : dir / c.name;
    EXPECT_EQ(png_io_write_gray16(name.c_str(), samples.data(), c.w, c.h), 0) << c.what;
    EXPECT_EQ(png_io_write_rgb(name.c_str(), rgb.data(), c.w, c.h), 0) << c.what;
    // A refused size must leave no file behind. The device paths are skipped, as there is no file
    // of ours to look for.
    if (c.name[0] != '/') {
      EXPECT_EQ(read_file(name), "<missing>") << c.what;
    }
  }
}

// The bytes of a PNG with its IHDR width and height replaced (CRC fixed).
std::string with_size(std::string png, uint32_t w, uint32_t h)
{
  // The 8-byte signature, the chunk length and the chunk type take 16 bytes, so the width is at 16
  // and the height at 20. Both are big-endian: 20000, or 0x4E20, is stored as 00 00 4E 20.
  for (int i = 0; i < 4; i++) {
    png[16 + i] = (char)(w >> (24 - 8 * i));
    png[20 + i] = (char)(h >> (24 - 8 * i));
  }
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // It is stored right after them, at 29. Without this update the reader would reject the file for
  // its CRC and the size check would go untested.
  uint32_t crc = (uint32_t)crc32(0, (const Bytef *)png.data() + 12, 17);
  for (int i = 0; i < 4; i++)
    png[29 + i] = (char)(crc >> (24 - 8 * i));
  return png;
}

TEST_F(Png, SizesOutsideTheCapAreRefused)
{
  std::string small = png_of({1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}});
  struct Case {
    const char *what;
    std::string bytes;
    bool message;
  };
  const Case cases[] = {
      {"width 16385", png_of({16385, 1, 8, PNG_COLOR_TYPE_GRAY, Bytes(16385, 1)}), true},
      {"height 20000 in the header", with_size(small, 1, 20000), true},
      {"width 0 in the header", with_size(small, 0, 1), false},
      {"width 2^31 - 1 in the header", with_size(small, 0x7fffffff, 1), false},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string path = put("big" + std::to_string(i++) + ".png", c.bytes);
    // Blanks the newest console line, so a message left by the case before cannot satisfy the
    // check. Adding CONSOLE_LINES before subtracting 1 keeps the index in range when
    // g_console_next is 0.
    g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES][0] = 0;
    EXPECT_EQ(read_texture(path).ok, 0) << c.what;
    if (c.message) {
      EXPECT_NE(last_console_line().find("not supported in '" + path + "'"), std::string::npos)
          << c.what;
    }
    EXPECT_EQ(read_heights(path).ok, 0) << c.what;
  }
}

// Forked so that allocation tracking can start afresh; the exit status
// counts the failed checks.
int run_in_child(int (*body)(const std::string &), const std::string &arg)
{
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  // _exit skips the exit handlers and the rest of the test run in the child. An exit status keeps
  // 8 bits, so a body must stay well under 256 failures; the two used here can reach 37 and 16.
  if (pid == 0)
    _exit(body(arg));
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus the signal number, so a segmentation fault shows as
  // 111 and cannot pass for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int read_truncated_copies(const std::string &folder)
{
  // Set before the reset, so that tracking starts over with the setting in place.
  setenv("QV_CHECK_ALLOC", "1", 1);
  mem_reset_for_test();
  std::string whole = read_file(folder + "/whole.png");
  std::string path = folder + "/cut.png";
  // The first open builds the file index; what it keeps is not a leak.
  Texture warm = read_texture(folder + "/whole.png");
  int live = mem_live_count();
  // A count of 0 is a failure too: it would mean that allocations are not being tracked, and the
  // leak checks below would then pass whatever happened.
  int failures = warm.ok != 1 || live == 0;
  // The cuts fall in different parts of the file: nothing at all, inside and just after the 8-byte
  // signature, inside IHDR, 20 bytes into the chunk after it (IHDR ends at 33), halfway, inside
  // the last text chunk, just before the 12-byte IEND, and one byte short of the end.
  const size_t cuts[] = {0, 4, 8, 20, 33 + 20, whole.size() / 2, whole.size() - 20,
                         whole.size() - 12, whole.size() - 1};
  for (size_t cut : cuts) {
    write_file(path, whole.substr(0, cut));
    failures += read_texture(path).ok != 0;
    failures += read_heights(path).ok != 0;
    unsigned char *p = nullptr;
    int w, h;
    failures += image_read_rgba(path.c_str(), &p, &w, &h) != 0;
    // p is not freed here on purpose: a reader that fails must release what it took, and a buffer
    // left behind by one of the three calls shows up in this count.
    failures += mem_live_count() != live;
  }
  return failures;
}

TEST_F(Png, TruncatedFilesFailAndLeakNothing)
{
  PngFixture fixture =
      png_rgb_fixture(16, 16, 4, [](int x, int y, int c) { return x * 16 + y + c * 50; });
  fixture.text_before = "before";
  fixture.text_after = "after the image";
  put("whole.png", png_of(fixture));
  // Gives the cut file a side file as well, so the failing reads run with one present.
  put("cut.png.info", "[mip_max_alpha]");
  EXPECT_EQ(run_in_child(read_truncated_copies, dir.path), 0);
}

// A claimed length costs nothing until its bytes are there: a 43-byte file
// whose text chunk claims 2 GB, 100 MB of compressed text, or an image size
// the file's compressed bytes cannot hold fails at once without the memory
// it names.
std::string png_with_claimed_chunk(const char *type, uint32_t length)
{
  // 8 bytes of signature and 25 of IHDR (length, type, 13 bytes of data, CRC).
  std::string head = png_of({1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}}).substr(0, 33);  // signature, IHDR
  const unsigned char size[4] = {(unsigned char)(length >> 24), (unsigned char)(length >> 16),
                                 (unsigned char)(length >> 8), (unsigned char)length};
  // The length is added with an explicit count because it can contain zero bytes, as 100 MB does
  // (0x06400000). The type must be four letters. Two bytes of data follow, which makes 33 + 4 + 4
  // + 2 = 43.
  return head + std::string((const char *)size, 4) + type + "ab";
}

long peak_rss_kb(void)
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports this in kilobytes. It is a high-water mark: freeing memory does not lower it, so
  // a brief large allocation that was used still shows.
  return usage.ru_maxrss;
}

int read_claimed_chunks(const std::string &folder)
{
  int failures = 0;
  const long before = peak_rss_kb();
  // These names must match the files the test writes. A missing file is refused as well, so a
  // misspelt name could pass unnoticed.
  for (const char *name : {"text.png", "ztext.png", "itext.png", "text100.png", "huge.png"}) {
    const std::string path = folder + "/" + name;
    failures += read_texture(path).ok != 0;
    failures += read_heights(path).ok != 0;
    unsigned char *p = nullptr;
    int w, h;
    failures += image_read_rgba(path.c_str(), &p, &w, &h) != 0;
  }
  // The limit of 64 MB lies below the smallest size claimed, 100 MB, so a reader that filled a
  // claimed buffer would exceed it. It adds one failure at most.
  failures += peak_rss_kb() - before > 64 * 1024;
  return failures;
}

TEST_F(Png, AChunkClaimingGigabytesCostsNothing)
{
  EXPECT_EQ(png_with_claimed_chunk("tEXt", 0x7fffffff).size(), 43u);
  put("text.png", png_with_claimed_chunk("tEXt", 0x7fffffff));
  put("ztext.png", png_with_claimed_chunk("zTXt", 0x7fffffff));
  put("itext.png", png_with_claimed_chunk("iTXt", 0x7fffffff));
  put("text100.png", png_with_claimed_chunk("tEXt", 100u << 20));
  // 16384 x 16384 in the header of a 1 x 1 image: refused before the buffer.
  const std::string huge = put("huge.png", with_size(png_of({1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}}),
                                                      16384, 16384));
  // Read once in this process as well, because console lines written in the forked child cannot be
  // seen here.
  EXPECT_EQ(read_texture(huge).ok, 0);
  EXPECT_NE(last_console_line().find("missing in '" + huge + "'"), std::string::npos);
  EXPECT_EQ(run_in_child(read_claimed_chunks, dir.path), 0);
  // A real text of a megabyte is still read.
  const std::string long_text(1 << 20, 'k');
  PngFixture fixture = {1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}};
  fixture.text_before = long_text.c_str();
  const Texture t = read_texture(put("long.png", png_of(fixture)));
  EXPECT_EQ(t.ok, 1);
  EXPECT_EQ(t.text, long_text);
}

TEST_F(Png, ReadRgbaTable)
{
  put("rgb.png", png_of(png_rgb_fixture(2, 1, 3, [](int x, int, int c) { return x * 10 + c; })));
  put("rgba.png", png_of(png_rgb_fixture(2, 2, 4, [](int x, int y, int c) { return x + y + c; })));
  put("r7.r7", std::string("R7 1 1\n") + "\x05\x06\x07\x08");
  put("r6.r6", std::string("R6 1 1\n") + "\x05\x06\x07");
  put("p6.ppm", std::string("P6 1 1 255\n") + "abc");
  struct Case {
    const char *name;
    int ok;
    Bytes pixels;  // the whole buffer handed back
  };
  // RGB from a PNG gets alpha 255, but from an R6 file it gets 0. The 2 x 2 image is followed by
  // its 1 x 1 level: the alphas 3, 4, 4 and 5 average to 4, and the colours likewise to 1, 2 and
  // 3. P6 is refused.
  const Case cases[] = {
      {"@rgb.png", 1, {0, 1, 2, 255, 10, 11, 12, 255}},
      {"@rgba.png", 1, {0, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4, 2, 3, 4, 5, 1, 2, 3, 4}},
      {"@r7.r7", 1, {5, 6, 7, 8}},
      {"@r6.r6", 1, {5, 6, 7, 0}},
      {"@p6.ppm", 0, {}},
      {"@missing.png", 0, {}},
  };
  for (const Case &c : cases) {
    unsigned char *p = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(image_read_rgba(c.name, &p, &w, &h), c.ok) << c.name;
    if (!p)
      continue;
    // The reader does not return a byte count, so the expected list decides how much is compared;
    // it must not be longer than the buffer.
    EXPECT_EQ(Bytes(p, p + c.pixels.size()), c.pixels) << c.name;
    mem_free(p);
  }
}

}  // namespace
