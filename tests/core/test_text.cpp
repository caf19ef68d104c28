// Fonts and text without a display: atlas cells found by delimiters, the
// pen walk (widths, tab stops, line breaks, escapes), the colour state of
// both passes, batching, the sample fonts, and the number-plate rasteriser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/font.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/texture.h"
#include "mkdata/mkdata_fonts.h"

using namespace fixtures;

namespace {

// Glyph tables are indexed by the character as an unsigned byte.
constexpr int ch(char c) { return (unsigned char)c; }

// Opaque magenta. On the top pixel line of a cell row this colour marks a cell edge, so a glyph
// may use it only further down.
const unsigned char kDelim[4] = {255, 0, 255, 255};

// An RGBA chain filled with `fill`, delimiters at each (x, y) listed.
struct AtlasSpec {
  int w, h;
  std::vector<std::pair<int, int>> delimiters;
  unsigned char fill[4];
};

// Fills level 0 alone; font_parse_atlas builds the smaller levels after clearing the delimiters.
// The block then belongs to the font, and the tests release it through mem_free(f.pixels).
unsigned char *make_atlas(const AtlasSpec &spec)
{
  unsigned char *p = image_alloc_chain(spec.w, spec.h, 4, "test atlas");
  for (int i = 0; i < spec.w * spec.h; i++)
    memcpy(p + 4 * i, spec.fill, 4);
  // Written after the fill, which would otherwise paint over them.
  for (auto [x, y] : spec.delimiters)
    memcpy(p + ((size_t)y * spec.w + x) * 4, kDelim, 4);
  return p;
}

// Addresses level 0 of the chain, and is valid until f.pixels is freed.
const unsigned char *pixel(const Font &f, int x, int y) { return f.pixels + ((size_t)y * f.width + x) * 4; }

// A font with given width ratios and no atlas: enough for the pen walk.
Font ratio_font()
{
  Font f;
  // Gives all characters the defaults, a zero box and a ratio of 2/3, which those not set below
  // keep.
  font_clear(&f);
  f.width_ratio[ch('A')] = 0.5f;
  f.width_ratio[ch('B')] = 1.0f;
  f.width_ratio[ch('-')] = 0.25f;
  f.width_ratio[ch(' ')] = 0.25f;  // as the loader sets it, from '-'
  // Boxes are left, top, right, bottom as fractions of the atlas size.
  f.glyphs[ch('A')][0] = 0.0f;
  f.glyphs[ch('A')][1] = 0.0f;
  f.glyphs[ch('A')][2] = 0.25f;
  f.glyphs[ch('A')][3] = 0.5f;
  f.glyphs[ch('B')][0] = 0.25f;
  f.glyphs[ch('B')][1] = 0.5f;
  f.glyphs[ch('B')][2] = 0.75f;
  f.glyphs[ch('B')][3] = 1.0f;
  return f;
}

// Every quad handed to the flush, and the size of each batch.
struct Recorded {
  std::vector<int> batches;
  // A quad has four vertices: 12 position floats, 8 texture coordinates and 16 colour values.
  std::vector<std::vector<float>> pos, uv, col;  // per quad
};

// Copies the floats out, because the same batch is filled again once this returns. ctx must point
// to a Recorded.
void record(const TextBatch *b, void *ctx)
{
  Recorded *r = (Recorded *)ctx;
  r->batches.push_back(b->quads);
  for (int q = 0; q < b->quads; q++) {
    r->pos.emplace_back(b->pos + q * 12, b->pos + q * 12 + 12);
    r->uv.emplace_back(b->uv + q * 8, b->uv + q * 8 + 8);
    r->col.emplace_back(b->col + q * 16, b->col + q * 16 + 16);
  }
}

Recorded emit(const Font &f, const char *text, int flags, float r = 0.2f, float g = 0.3f,
              float b = 0.4f, float a = 0.9f)
{
  Recorded out;
  // Shared by all calls and not reset here, so its contents are good only until the next one; out
  // holds copies.
  static TextBatch batch;
  const int n = text_emit(&f, r, g, b, a, text, flags, &batch, record, &out);
  // The return value counts the quads of all batches together, not those of the last flush.
  EXPECT_EQ(n, (int)out.pos.size()) << text;
  return out;
}

// ---- Atlas cells ---------------------------------------------------------------

TEST(FontAtlas, CellsFollowDelimitersRowByRowAndWrapAtTheEnd)
{
  // Cell row 0: cells 0..4, 4..10, 10..16, ended by the delimiter at 16;
  // cell row 1 starts at y 4 with cells 0..8, 8..16. A sixth character
  // wraps to the first cell.
  AtlasSpec spec = {17, 8, {{0, 0}, {4, 0}, {10, 0}, {16, 0}, {0, 4}, {8, 4}, {16, 4}, {5, 2}},
                    {10, 20, 30, 200}};
  Font f;
  font_parse_atlas(&f, make_atlas(spec), 17, 8, "AB-DEF");
  // Edges in pixels, ratio as cell width over cell height: 'B' is 6 wide and 4 high, so 1.5. The
  // space has no cell and takes the ratio of '-'; 'Z' is not in the character list and keeps the
  // default.
  struct Cell {
    char c;
    float l, t, r, b, ratio;
  } cells[] = {
      {'A', 0, 0, 4, 4, 1.0f},   {'B', 4, 0, 10, 4, 1.5f}, {'-', 10, 0, 16, 4, 1.5f},
      {'D', 0, 4, 8, 8, 2.0f},   {'E', 8, 4, 16, 8, 2.0f}, {'F', 0, 0, 4, 4, 1.0f},
      {' ', 0, 0, 0, 0, 1.5f},   {'Z', 0, 0, 0, 0, 2.0f / 3.0f},
  };
  for (const Cell &c : cells) {
    const float *g = f.glyphs[(unsigned char)c.c];
    EXPECT_FLOAT_EQ(g[0], c.l / 17) << c.c;
    EXPECT_FLOAT_EQ(g[1], c.t / 8) << c.c;
    EXPECT_FLOAT_EQ(g[2], c.r / 17) << c.c;
    EXPECT_FLOAT_EQ(g[3], c.b / 8) << c.c;
    EXPECT_FLOAT_EQ(f.width_ratio[(unsigned char)c.c], c.ratio) << c.c;
  }
  // Delimiters of cell rows become transparent white, the reference pixel
  // too; one in a glyph row is the glyph's own pixel and stays.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {16, 0}, {0, 4}, {8, 4}}) {
    const unsigned char *p = pixel(f, x, y);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 255, 255, 0})) << x << "," << y;
  }
  EXPECT_EQ(std::vector<int>(pixel(f, 5, 2), pixel(f, 5, 2) + 4), (std::vector<int>{255, 0, 255, 255}));
  EXPECT_EQ(std::vector<int>(pixel(f, 1, 1), pixel(f, 1, 1) + 4), (std::vector<int>{10, 20, 30, 200}));
  // The mip chain is rebuilt from the cleaned level 0: level 1's first
  // pixel averages two cleared delimiters with two glyph pixels.
  const unsigned char *level1 = f.pixels + 17 * 8 * 4;
  // Alpha of the pixels (0,0), (1,0), (0,1) and (1,1). Of these the first was cleared to 0 and the
  // others hold 200, so the mean is 150.
  EXPECT_EQ(level1[3], (0 + 200 + 200 + 200) / 4);
  mem_free(f.pixels);
}

TEST(FontAtlas, TheRowEndsAtItsLastDelimiter)
{
  // No delimiter after the first cell row's start: every character skips to
  // the next row, which is the whole atlas again.
  AtlasSpec spec = {6, 3, {{0, 0}}, {1, 2, 3, 4}};
  Font f;
  font_parse_atlas(&f, make_atlas(spec), 6, 3, "xy");
  // The cell is 6 wide and 3 high, ratio 2, and its right edge is 6 / 6 = 1.
  EXPECT_FLOAT_EQ(f.width_ratio[ch('x')], 2.0f);
  EXPECT_FLOAT_EQ(f.width_ratio[ch('y')], 2.0f);
  EXPECT_FLOAT_EQ(f.glyphs[ch('y')][2], 1.0f);
  mem_free(f.pixels);
}

TEST(FontAtlas, NullPixelsLeaveTheFontEmpty)
{
  // Not cleared by the test, so the values below show that the parser resets the font even when
  // there are no pixels. There is nothing to free.
  Font f;
  font_parse_atlas(&f, nullptr, 4, 4, "A");
  EXPECT_EQ(f.pixels, nullptr);
  EXPECT_FLOAT_EQ(f.width_ratio[ch('A')], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(f.glyphs[ch('A')][2], 0.0f);
}

// ---- Layout ----------------------------------------------------------------------

TEST(TextLayout, WidthsTabsBreaksAndEscapes)
{
  const Font f = ratio_font();  // A 0.5, B 1, space 0.25: tab stops every 2
  // Widths are in units of the line height. A tab moves on to the next multiple of 2, eight spaces
  // of 0.25. The result is where the pen ends, not the widest line: after "AB\nA" it is 0.5,
  // although the first line reached 1.5.
  struct Case {
    const char *text;
    float width;
  } cases[] = {
      {"", 0.0f},
      {"A", 0.5f},
      {"AB", 1.5f},
      {"A B", 1.75f},
      {"\t", 2.0f},
      {"A\t", 2.0f},
      {"\t\t", 4.0f},
      {"AAAA\t", 4.0f},  // exactly on a stop: on to the next
      {"AB\nA", 0.5f},   // the last line only
      {"BB\rA", 0.5f},
      {"AB\n", 0.0f},
      {"\033[31mA", 0.5f},
      {"\033[1;31mAB", 1.5f},
      {"\033AB", 1.0f},     // ESC 'A': 'A' is the final byte
      {"A\033[", 0.5f},     // cut short at the end of the text
      {"A\033[12", 0.5f},
      {"\033[12;?xB", 1.0f},  // everything up to the final 'x' is skipped
      {"\x80", 2.0f / 3.0f},  // no glyph: 2/3
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(text_width_font(&f, c.text), c.width) << "'" << c.text << "'";
  // A null text counts as an empty one.
  EXPECT_FLOAT_EQ(text_width_font(&f, nullptr), 0.0f);
}

TEST(TextLayout, EscapeLengthStopsAtTheFinalByteOrTheEnd)
{
  // The length runs from ESC through the final byte: the 7 of "\033[1;31mX" leaves out the X.
  // Without a bracket the byte after ESC is already the final one. A sequence that is cut short
  // ends before the terminator, so a caller adding the length can't step past the text.
  struct Case {
    const char *text;
    int length;
  } cases[] = {
      {"\033[0m", 4}, {"\033[1;31mX", 7}, {"\033m", 2}, {"\033[", 2}, {"\033[12", 4}, {"\033", 1},
      {"\033[?25h", 6},
  };
  // The message leaves out the ESC byte, so a failure prints plain characters. For the lone ESC
  // this gives the empty string.
  for (const Case &c : cases)
    EXPECT_EQ(text_escape_length(c.text), c.length) << c.text + 1;
}

TEST(TextLayout, QuadsRunLeftToRightAndDownALinePerNewLine)
{
  const Font f = ratio_font();
  Recorded r = emit(f, "AB\nA", TEXT_PLAIN);
  // An ASSERT, since the lines below index three quads.
  ASSERT_EQ(r.pos.size(), 3u);
  // Vertices top-left, top-right, bottom-left, bottom-right; top at y + 1.
  EXPECT_EQ(r.pos[0], (std::vector<float>{0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 0.5f, 0, 0}));
  // 'B' starts where 'A' ended, at 0.5, and is 1 wide, so its right edge is at 1.5.
  EXPECT_EQ(r.pos[1], (std::vector<float>{0.5f, 1, 0, 1.5f, 1, 0, 0.5f, 0, 0, 1.5f, 0, 0}));
  // The new line puts x back to 0 and lowers y by 1, so this quad reaches from 0 down to -1.
  EXPECT_EQ(r.pos[2], (std::vector<float>{0, 0, 0, 0.5f, 0, 0, 0, -1, 0, 0.5f, -1, 0}));
  // The box of 'B' in the same vertex order: left and top first, right and bottom last.
  EXPECT_EQ(r.uv[1], (std::vector<float>{0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 1, 0.75f, 1}));
  EXPECT_EQ(r.batches, (std::vector<int>{3}));
}

TEST(TextLayout, SpacesTabsAndReturnsMakeNoQuads)
{
  const Font f = ratio_font();
  Recorded r = emit(f, " \t\r\n ", TEXT_PLAIN);
  // With no quads at all the flush is not called, not even with an empty batch.
  EXPECT_TRUE(r.batches.empty());
  r = emit(f, "A\tB", TEXT_PLAIN);
  ASSERT_EQ(r.pos.size(), 2u);
  // From 0.5 the tab goes to the stop at 2, where 'B' starts.
  EXPECT_FLOAT_EQ(r.pos[1][0], 2.0f);
}

TEST(TextLayout, ThreeHundredGlyphsGoOutInTwoBatches)
{
  const Font f = ratio_font();
  const std::string text(300, 'A');
  Recorded r = emit(f, text.c_str(), TEXT_PLAIN);
  // A batch holds 256 quads; the rest, 300 - 256 = 44, goes out at the end of the text.
  EXPECT_EQ(r.batches, (std::vector<int>{256, 44}));
  // The pen runs on across the flush: the last glyph starts at 149.5.
  EXPECT_FLOAT_EQ(r.pos[299][0], 299 * 0.5f);
}

TEST(TextLayout, BytesWithoutAGlyphDrawAnEmptyRectangleAndAdvanceTwoThirds)
{
  const Font f = ratio_font();
  // The literal is split because a hex escape takes all hex digits that follow, and 'A' is one.
  Recorded r = emit(f, "\xC8" "A", TEXT_PLAIN);
  ASSERT_EQ(r.pos.size(), 2u);
  // The quad is still emitted, but with the zero box of a cleared glyph, so all its vertices share
  // one texture coordinate.
  EXPECT_EQ(r.uv[0], std::vector<float>(8, 0.0f));
  EXPECT_FLOAT_EQ(r.pos[1][0], 2.0f / 3.0f);
}

TEST(TextLayout, QuadIndicesMakeTwoTrianglesPerQuad)
{
  const unsigned *ix = text_quad_indices();
  // With vertices 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right, the triangles are 2 1
  // 0 and 2 3 1; the next quad adds 4 to each index.
  EXPECT_EQ(std::vector<unsigned>(ix, ix + 12), (std::vector<unsigned>{2, 1, 0, 2, 3, 1, 6, 5, 4, 6, 7, 5}));
  // The table reaches to the last quad of a full batch, number 255, whose first index is 1022.
  EXPECT_EQ(ix[255 * 6], 255u * 4 + 2);
}

// ---- Colour state ------------------------------------------------------------------

TEST(TextColour, EscapesChangeTheColourOfBothPasses)
{
  const Font f = ratio_font();
  // Codes 30 to 37 set the text colour, 40 to 47 the shadow colour. A component that is on is
  // 0.75, or 1 when bright. A bright default colour gets 0.25 added, capped at 1: 0.9, 0.5, 0.1
  // becomes 1, 0.75, 0.35. In the shadow pass a text colour counts only after a shadow colour or a
  // reset; before that the shadow keeps the given black. Alpha stays as given.
  struct Case {
    const char *name, *text;
    int flags;
    float given[4];
    float want[4];  // colour of the last quad
  } cases[] = {
      {"plain default", "A", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 0.9f}, {0.2f, 0.3f, 0.4f, 0.9f}},
      {"bright red", "\033[1;31mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 0.9f}, {1, 0, 0, 0.9f}},
      {"red", "\033[31mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 0.9f}, {0.75f, 0, 0, 0.9f}},
      {"bright red in the shadow is bright shadow", "\033[1;31mA", TEXT_SHADOW, {0, 0, 0, 0.5f},
       {0.25f, 0.25f, 0.25f, 0.5f}},
      {"shadow colour in the shadow", "\033[41mA", TEXT_SHADOW, {0, 0, 0, 0.5f}, {0.75f, 0, 0, 0.5f}},
      {"shadow colour ignored in the plain pass", "\033[41mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1},
       {0.2f, 0.3f, 0.4f, 1}},
      {"text colour after a shadow colour", "\033[41m\033[32mA", TEXT_SHADOW, {0, 0, 0, 0.5f},
       {0, 0.75f, 0, 0.5f}},
      {"text colour ignored in the shadow", "\033[32mA", TEXT_SHADOW, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}},
      {"bright default", "\033[1mA", TEXT_PLAIN, {0.9f, 0.5f, 0.1f, 1}, {1, 0.75f, 0.35f, 1}},
      {"bright off", "\033[1m\033[22mA", TEXT_PLAIN, {0.9f, 0.5f, 0.1f, 1}, {0.9f, 0.5f, 0.1f, 1}},
      {"bright white", "\033[1;37mA", TEXT_PLAIN, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"bright black stays black", "\033[30;1mA", TEXT_PLAIN, {1, 1, 1, 1}, {0, 0, 0, 1}},
      {"reset", "\033[1;31mA\033[0mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"empty reset", "\033[31m\033[mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"reset in the shadow pass stays the given black", "\033[31m\033[0mA", TEXT_SHADOW,
       {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}},
      {"a text colour after a reset colours the shadow", "\033[31m\033[0m\033[32mA", TEXT_SHADOW,
       {0, 0, 0, 0.5f}, {0, 0.75f, 0, 0.5f}},
      {"not a number ends the list", "\033[31;:mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.75f, 0, 0, 1}},
      {"no number at all resets", "\033[31m\033[:5mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1},
       {0.2f, 0.3f, 0.4f, 1}},
      {"final byte not m", "\033[31hA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"no bracket", "\033mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"other values", "\033[4;38;99mA", TEXT_PLAIN, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"escapes ignored", "\033[31mA", TEXT_PLAIN | TEXT_NO_ESCAPES, {0.2f, 0.3f, 0.4f, 1},
       {0.2f, 0.3f, 0.4f, 1}},
  };
  for (const Case &c : cases) {
    Recorded r = emit(f, c.text, c.flags, c.given[0], c.given[1], c.given[2], c.given[3]);
    // Must hold before back() is called, which is undefined on an empty vector.
    ASSERT_FALSE(r.col.empty()) << c.name;
    const std::vector<float> &col = r.col.back();
    // One colour applies to the whole quad, so its four vertices must agree.
    for (int v = 0; v < 4; v++)
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(col[4 * v + k], c.want[k], 1e-6) << c.name << " vertex " << v << " channel " << k;
  }
}

// An RGBA buffer to rasterise into, with v in the three colour bytes and a in alpha. A start alpha
// of 0 makes opaque glyph pixels easy to tell from untouched ones.
struct Plate {
  int w, h;
  std::vector<unsigned char> px;
  Plate(int width, int height, unsigned char v, unsigned char a) : w(width), h(height), px((size_t)width * height * 4, v)
  {
    // The constructor has put v in all bytes; this replaces each fourth one, the alpha.
    for (size_t i = 3; i < px.size(); i += 4)
      px[i] = a;
  }
  std::vector<int> at(int x, int y) const
  {
    const unsigned char *p = &px[((size_t)y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// ---- The sample fonts ---------------------------------------------------------------

const std::string &sample_game()
{
  // Both statics are set up on the first call, dir before made, which writes into it, so the
  // sample data is generated once and shared. The result is checked on each call, so a failed
  // generation shows in each test that uses the folder.
  static TempDir dir;
  static bool made = run_mkdata(dir.path);
  EXPECT_TRUE(made);
  return dir.path;
}

TEST(SampleFonts, MainFontHasEveryPrintableCharacterInThreeCellRows)
{
  GameFolder game(sample_game());
  Font f;
  // '!' to '~' are 94 characters, plus the terminator at index 94.
  char chars[95];
  for (int c = '!'; c <= '~'; c++)
    chars[c - '!'] = (char)c;
  chars[94] = 0;
  ASSERT_EQ(font_load(&f, "@font.png", chars), 1);
  EXPECT_EQ(f.width, MKDATA_FONT_W);
  EXPECT_EQ(f.height, MKDATA_FONT_H);
  // The right edge of the last cell seen in each row. Characters come in atlas order, so a cell
  // must start where the one before it in its row ended, and the first at 0.
  float row_end[MKDATA_FONT_ROWS] = {};
  float row_last[MKDATA_FONT_ROWS] = {};
  for (int c = '!'; c <= '~'; c++) {
    const float *g = f.glyphs[c];
    const float cell_h = (g[3] - g[1]) * f.height;
    EXPECT_FLOAT_EQ(cell_h, (float)MKDATA_FONT_CELL_H) << (char)c;
    // Rounded before the division: a product just short of a cell boundary would otherwise land in
    // the row above.
    const int row = (int)lround(g[1] * f.height) / MKDATA_FONT_CELL_H;
    ASSERT_LT(row, MKDATA_FONT_ROWS) << (char)c;
    EXPECT_FLOAT_EQ(g[0], row_end[row]) << (char)c << ": cells follow each other";
    row_end[row] = g[2];
    EXPECT_GT(f.width_ratio[c], 0.1f) << (char)c;
    EXPECT_LT(f.width_ratio[c], 0.7f) << (char)c;
  }
  for (float end : row_end) {
    EXPECT_GT(end, 0.8f) << "rows are well filled";
    EXPECT_LT(end, 1.0f) << "each row ends with a delimiter before the edge";
  }
  (void)row_last;
  EXPECT_FLOAT_EQ(f.width_ratio[ch(' ')], f.width_ratio[ch('-')]);
  // Byte 200 is not in the character list and keeps the default.
  EXPECT_FLOAT_EQ(f.width_ratio[200], 2.0f / 3.0f);
  // 'I' is narrower than 'W'; the top-left pixel is clear after loading.
  EXPECT_LT(f.width_ratio[ch('I')], f.width_ratio[ch('W')]);
  // Alpha of pixel (0,0), a delimiter in the file that loading turns transparent.
  EXPECT_EQ(f.pixels[3], 0);
  mem_free(f.pixels);
}

TEST(SampleFonts, DigitFontsHaveTenEqualCells)
{
  GameFolder game(sample_game());
  struct Case {
    const char *file;
    int cell_w;
  } cases[] = {{"@numbers.png", MKDATA_NUMBERS_CELL_W}, {"@numbers-condensed.png", MKDATA_CONDENSED_CELL_W}};
  for (const Case &c : cases) {
    Font f;
    ASSERT_EQ(font_load(&f, c.file, "0123456789"), 1) << c.file;
    // Ten cells and one more column for the delimiter that closes the last of them.
    EXPECT_EQ(f.width, 10 * c.cell_w + 1) << c.file;
    EXPECT_EQ(f.height, MKDATA_NUMBERS_CELL_H) << c.file;
    for (int d = 0; d < 10; d++)
      EXPECT_FLOAT_EQ(f.width_ratio['0' + d], (float)c.cell_w / MKDATA_NUMBERS_CELL_H) << c.file << d;
    mem_free(f.pixels);
  }
}

TEST(SampleFonts, AMissingFontIsReportedAndLeftEmpty)
{
  GameFolder game(sample_game());
  Font f;
  // A stale value, to show that a failed load still resets the font.
  f.width_ratio[ch('A')] = 5.0f;
  EXPECT_EQ(font_load(&f, "@nofont.png", "A"), 0);
  EXPECT_EQ(last_console_line(), "Can't open font '@nofont.png'");
  EXPECT_EQ(f.pixels, nullptr);
  EXPECT_FLOAT_EQ(f.width_ratio[ch('A')], 2.0f / 3.0f);
}

// Texture creation without a context: ids handed out and taken back.
std::vector<unsigned> g_created, g_destroyed;
// Lambdas without captures convert to plain function pointers, so the calls are noted in the
// globals above. The size checks fit the main font alone: uploading a digit font would fail them.
const TexGlForTest kFakeGl = {
    [](const unsigned char *, int w, int h, int channels, int flags) -> unsigned {
      EXPECT_EQ(w, MKDATA_FONT_W);
      EXPECT_EQ(h, MKDATA_FONT_H);
      EXPECT_EQ(channels, 4);
      EXPECT_EQ(flags, 0) << "with mips";
      g_created.push_back(77);
      return 77;
    },
    [](unsigned, const unsigned char *, int, int, int) {},
    [](unsigned id) { g_destroyed.push_back(id); },
};

TEST(SampleFonts, LoadAllUploadsTheMainFontKeepsTheDigitPixelsAndHooksThePlates)
{
  GameFolder game(sample_game());
  // The lists are globals that other tests using kFakeGl add to as well, so they are emptied
  // first.
  g_created.clear();
  g_destroyed.clear();
  // Set before font_load_all, which creates the texture.
  g_tex_gl_for_test = &kFakeGl;
  font_load_all();
  EXPECT_EQ(g_font_main.gl_id, 77u);
  EXPECT_EQ(g_font_main.pixels, nullptr);  // handed to the texture, then freed
  EXPECT_GT(g_font_main.width_ratio[ch('A')], 0.1f);
  // The digit fonts stay in memory because the plate rasteriser reads their pixels.
  EXPECT_NE(g_font_numbers.pixels, nullptr);
  EXPECT_NE(g_font_numbers_condensed.pixels, nullptr);
  EXPECT_EQ(g_tex_text_rasterise, text_rasterise);
  EXPECT_EQ(g_created, (std::vector<unsigned>{77}));
  // Runs while the fake is still installed, since texture 77 is destroyed through it.
  font_free_all();
  EXPECT_EQ(g_destroyed, (std::vector<unsigned>{77}));
  EXPECT_EQ(g_font_main.gl_id, 0u);
  EXPECT_EQ(g_font_numbers.pixels, nullptr);
  EXPECT_EQ(g_tex_text_rasterise, nullptr);
  g_tex_gl_for_test = nullptr;
}

TEST(SampleFonts, PlateDigitsFromTheSampleFontCentreOnAPlate)
{
  GameFolder game(sample_game());
  g_tex_gl_for_test = &kFakeGl;
  font_load_all();
  // Two digits: 100 pixels, inside a 128-pixel plate; three switch to the condensed font.
  Plate two(128, 128, 255, 0), three(128, 128, 255, 0);
  text_rasterise(two.px.data(), 128, 128, 1, 1, 1, 1, "42");
  text_rasterise(three.px.data(), 128, 128, 1, 1, 1, 1, "888");
  // Finds the outermost columns with an opaque pixel; the plates start with alpha 0, so these are
  // glyph pixels. On a plate without any, first stays at the width and last at -1.
  auto inked_columns = [](const Plate &p, int *first, int *last) {
    *first = p.w;
    *last = -1;
    for (int x = 0; x < p.w; x++)
      for (int y = 0; y < p.h; y++)
        if (p.at(x, y)[3] == 255) {
          *first = std::min(*first, x);
          *last = std::max(*last, x);
        }
  };
  int f2, l2, f3, l3;
  inked_columns(two, &f2, &l2);
  inked_columns(three, &f3, &l3);
  EXPECT_GT(f2, 10);
  EXPECT_LT(l2, 118);
  // The first and last column of a centred text add up to 127 on a 128-pixel plate: 100 pixels
  // cover 14 to 113. The 2 allows for blank columns at the glyph edges.
  EXPECT_NEAR(f2 + l2, 127, 2) << "centred";
  EXPECT_GT(f3, 10) << "condensed: nothing clipped";
  EXPECT_LT(l3, 118);
  font_free_all();
  g_tex_gl_for_test = nullptr;
}

// ---- The rasteriser ---------------------------------------------------------------

// A digit font of ten cells cell_w x cell_h, every glyph pixel `ink`.
Font digit_font(int cell_w, int cell_h, const unsigned char ink[4])
{
  // One column more than the ten cells, for the closing delimiter.
  AtlasSpec spec = {cell_w * 10 + 1, cell_h, {}, {ink[0], ink[1], ink[2], ink[3]}};
  // Eleven delimiters: ten cell starts and the end of the last cell. The parser makes them
  // transparent, so each glyph lacks its top-left pixel.
  for (int d = 0; d <= 10; d++)
    spec.delimiters.push_back({d * cell_w, 0});
  Font f;
  font_parse_atlas(&f, make_atlas(spec), spec.w, spec.h, "0123456789");
  // The returned copy holds the pixel pointer, and the caller frees it once.
  return f;
}

TEST(TextRasterise, TwoDigitsAreCentredAndOpaquePixelsReplaceTheColour)
{
  const unsigned char ink[4] = {200, 100, 50, 255};
  Font f = digit_font(20, 30, ink);
  Plate p(64, 64, 7, 7);
  text_rasterise_fonts(&f, nullptr, p.px.data(), 64, 64, 1, 1, 1, 1, "12");
  // Total 40, tallest 30: from x 12 and y 17.
  EXPECT_EQ(p.at(12, 18), (std::vector<int>{200, 100, 50, 255}));
  // The opposite corner: 12 + 40 - 1 = 51 and 17 + 30 - 1 = 46.
  EXPECT_EQ(p.at(51, 46), (std::vector<int>{200, 100, 50, 255}));
  // One pixel beyond the text on the left, right, top and bottom, the plate keeps its 7.
  EXPECT_EQ(p.at(11, 18), (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(p.at(52, 18), (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(p.at(20, 16), (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(p.at(20, 47), (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(p.at(12, 17), (std::vector<int>{7, 7, 7, 7})) << "a cleared delimiter leaves the plate alone";
  EXPECT_EQ(p.at(13, 17), (std::vector<int>{200, 100, 50, 255}));
  mem_free(f.pixels);
}

TEST(TextRasterise, WideTextUsesTheCondensedFontOrIsClipped)
{
  const unsigned char ink[4] = {0, 0, 0, 255};
  Font wide = digit_font(40, 30, ink), narrow = digit_font(20, 30, ink);
  // 80 pixels > 64 * 9 / 8 = 72: condensed, centred like any other text.
  Plate a(64, 64, 255, 0);
  text_rasterise_fonts(&wide, &narrow, a.px.data(), 64, 64, 1, 1, 1, 1, "12");
  // Two narrow digits take 40 pixels, so they start at (64 - 40) / 2 = 12.
  EXPECT_EQ(a.at(12, 20), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(a.at(11, 20), (std::vector<int>{255, 255, 255, 0}));
  // Without the condensed font: from x -8, cut at both edges.
  Plate b(64, 64, 255, 0);
  text_rasterise_fonts(&wide, nullptr, b.px.data(), 64, 64, 1, 1, 1, 1, "12");
  EXPECT_EQ(b.at(0, 20), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(b.at(63, 20), (std::vector<int>{0, 0, 0, 255}));
  // A condensed font without pixels is no choice.
  Font empty;
  font_clear(&empty);
  Plate c(64, 64, 255, 0);
  text_rasterise_fonts(&wide, &empty, c.px.data(), 64, 64, 1, 1, 1, 1, "12");
  // Must equal the result without a condensed font, clipped wide digits included.
  EXPECT_EQ(c.px, b.px);
  // 72 pixels exactly is not too wide.
  Font seventy_two = digit_font(36, 30, ink);
  Plate d(64, 64, 255, 0), e(64, 64, 255, 0);
  text_rasterise_fonts(&seventy_two, &narrow, d.px.data(), 64, 64, 1, 1, 1, 1, "12");
  text_rasterise_fonts(&seventy_two, nullptr, e.px.data(), 64, 64, 1, 1, 1, 1, "12");
  // Had the narrow font been chosen for d, it would differ from e, which has no such choice.
  EXPECT_EQ(d.px, e.px);
  // The font named empty owns no pixels and is left out.
  for (Font *f : {&wide, &narrow, &seventy_two})
    mem_free(f->pixels);
}

TEST(TextRasterise, HalfAlphaBlendsColourAndSquaresAlpha)
{
  const unsigned char ink[4] = {200, 200, 200, 128};
  Font f = digit_font(4, 4, ink);
  Plate p(4, 4, 0, 0);
  text_rasterise_fonts(&f, nullptr, p.px.data(), 4, 4, 1, 1, 1, 1, "0");
  // alpha 128/255 = 0.502: colour 200 * 0.502 = 100, alpha 255 * 0.502^2 = 64.
  EXPECT_EQ(p.at(1, 2), (std::vector<int>{100, 100, 100, 64}));
  // The colour and the overall alpha scale the source.
  Plate q(4, 4, 0, 0);
  text_rasterise_fonts(&f, nullptr, q.px.data(), 4, 4, 0.5f, 0, 1, 0.5f, "0");
  // Here alpha is 0.502 * 0.5 = 0.251. The plate is all 0, so just the source term remains: red
  // 200 * 0.5 * 0.251 = 25, green 0, blue 200 * 0.251 = 50, alpha 255 * 0.251 squared = 16.
  const float alpha = 128.0f / 255.0f * 0.5f;
  EXPECT_EQ(q.at(1, 2), (std::vector<int>{(int)(255.0f * (200 / 255.0f * 0.5f * alpha)), 0,
                                          (int)(255.0f * (200 / 255.0f * alpha)),
                                          (int)(255.0f * alpha * alpha)}));
  mem_free(f.pixels);
}

TEST(TextRasterise, SpacesEscapesAndUnknownBytesTakeNoRoom)
{
  const unsigned char ink[4] = {0, 0, 0, 255};
  Font f = digit_font(10, 10, ink);
  Plate a(40, 20, 255, 0), b(40, 20, 255, 0);
  text_rasterise_fonts(&f, nullptr, a.px.data(), 40, 20, 1, 1, 1, 1, "12");
  // The space, the escape and the 'x' take no room, so the total is again 20 pixels and both
  // digits land in the same columns. In text_width_font, by contrast, an unknown byte is 2/3 wide.
  text_rasterise_fonts(&f, nullptr, b.px.data(), 40, 20, 1, 1, 1, 1, " 1\033[31mx2");
  EXPECT_EQ(a.px, b.px);
  // Nothing at all without pixels, a buffer or a size.
  Font empty;
  font_clear(&empty);
  Plate c(40, 20, 255, 0);
  // The three calls share one plate, so the single comparison below covers them all.
  text_rasterise_fonts(&empty, nullptr, c.px.data(), 40, 20, 1, 1, 1, 1, "12");
  text_rasterise_fonts(&f, nullptr, c.px.data(), 0, 20, 1, 1, 1, 1, "12");
  text_rasterise_fonts(&f, nullptr, nullptr, 40, 20, 1, 1, 1, 1, "12");
  EXPECT_EQ(c.px, Plate(40, 20, 255, 0).px);
  mem_free(f.pixels);
}

TEST(TextRasterise, GlyphBoxesComeBackToWholePixels)
{
  // Cells of 7 pixels in a 71-pixel atlas, each digit its own red: 63 / 71
  // times 71 falls just short of 63 in single precision, yet '9' must not
  // take a column of '8'.
  AtlasSpec spec = {71, 5, {}, {0, 0, 0, 255}};
  unsigned char *px = make_atlas(spec);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 71; x++)
      px[(y * 71 + x) * 4] = (unsigned char)(x / 7 * 20 + 10);
  // Drawn after the reds, because the loop above also paints the top line and would spoil the red
  // of the delimiters.
  for (int d = 0; d <= 10; d++)
    memcpy(px + d * 7 * 4, kDelim, 4);
  Font f;
  font_parse_atlas(&f, px, 71, 5, "0123456789");
  for (int d = 0; d < 10; d++) {
    // Three cells wide, so the digit covers columns 7 to 13 and has a free cell on either side
    // where a stray column would show.
    Plate p(21, 5, 255, 0);
    const char text[2] = {(char)('0' + d), 0};
    text_rasterise_fonts(&f, nullptr, p.px.data(), 21, 5, 1, 1, 1, 1, text);
    for (int x = 0; x < 21; x++) {
      // The red names the digit: 190 for '9', 170 for '8'. A box starting one column early would
      // put 170 in column 7.
      const std::vector<int> want = x < 7 || x >= 14 ? std::vector<int>{255, 255, 255, 0}
                                                     : std::vector<int>{d * 20 + 10, 0, 0, 255};
      // Row 2 lies clear of the top line, where the cell's first pixel is a cleared delimiter.
      EXPECT_EQ(p.at(x, 2), want) << "digit " << d << " column " << x;
    }
  }
  mem_free(f.pixels);
}

TEST(TextRasterise, TinyBuffersClipEveryEdge)
{
  const unsigned char ink[4] = {0, 0, 0, 255};
  Font f = digit_font(30, 40, ink);
  Plate p(3, 2, 255, 0);
  // The 30 x 40 digit hangs over all four edges. It starts at y (2 - 40) / 2 = -19, so the plate
  // shows a piece from the middle of the glyph, far from its transparent corner, and all six
  // pixels are ink.
  text_rasterise_fonts(&f, nullptr, p.px.data(), 3, 2, 1, 1, 1, 1, "8");
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(p.at(x, y), (std::vector<int>{0, 0, 0, 255})) << x << "," << y;
  mem_free(f.pixels);
}

}  // namespace
