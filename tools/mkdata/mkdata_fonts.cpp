// Writes the sample fonts and the title image. The glyphs are the tool's
// own 5 x 9 dot drawings; atlases mark each cell's start with a delimiter
// pixel in the cell row's top line, as the game's font loader expects.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mkdata/mkdata.h"
#include "mkdata/mkdata_fonts.h"

namespace {

// Rows separated by blanks: seven above the baseline, up to two below.
struct GlyphArt {
  char c;
  const char *rows;
};

// A glyph's width is the length of its first row, so blank dots there must be written out as '.'.
// A character not listed here, such as the space, yields an empty glyph.
const GlyphArt kGlyphs[] = {
    {'!', "# # # # # . #"},
    {'"', "#.# #.# ... ... ... ... ..."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.."},
    {'%', "##... ##..# ...#. ..#.. .#... #..## ...##"},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#"},
    {'\'', "# # . . . . ."},
    {'(', "..# .#. #.. #.. #.. .#. ..#"},
    {')', "#.. .#. ..# ..# ..# .#. #.."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ....."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ....."},
    {',', ".. .. .. .. .. .# .# #."},
    {'-', ".... .... .... #### .... .... ...."},
    {'.', ". . . . . . #"},
    {'/', "....# ....# ...#. ..#.. .#... #.... #...."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... #####"},
    {'3', "##### ...#. ..#.. ...#. ....# #...# .###."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#."},
    {'5', "##### #.... ####. ....# ....# #...# .###."},
    {'6', "..##. .#... #.... ####. #...# #...# .###."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ".###. #...# #...# .###. #...# #...# .###."},
    {'9', ".###. #...# #...# .#### ....# ...#. .##.."},
    {':', ". . # . . . #"},
    {';', ".. .. .# .. .. .# .# #."},
    {'<', "...# ..#. .#.. #... .#.. ..#. ...#"},
    {'=', "..... ..... ##### ..... ##### ..... ....."},
    {'>', "#... .#.. ..#. ...# ..#. .#.. #..."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.."},
    {'@', ".###. #...# #.### #.#.# #.### #.... .###."},
    {'A', ".###. #...# #...# ##### #...# #...# #...#"},
    {'B', "####. #...# #...# ####. #...# #...# ####."},
    {'C', ".###. #...# #.... #.... #.... #...# .###."},
    {'D', "###.. #..#. #...# #...# #...# #..#. ###.."},
    {'E', "##### #.... #.... ####. #.... #.... #####"},
    {'F', "##### #.... #.... ####. #.... #.... #...."},
    {'G', ".###. #...# #.... #.### #...# #...# .####"},
    {'H', "#...# #...# #...# ##### #...# #...# #...#"},
    {'I', "### .#. .#. .#. .#. .#. ###"},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...#"},
    {'L', "#.... #.... #.... #.... #.... #.... #####"},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...#"},
    {'N', "#...# #...# ##..# #.#.# #..## #...# #...#"},
    {'O', ".###. #...# #...# #...# #...# #...# .###."},
    {'P', "####. #...# #...# ####. #.... #.... #...."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.#"},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...#"},
    {'S', ".#### #.... #.... .###. ....# ....# ####."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'U', "#...# #...# #...# #...# #...# #...# .###."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...#"},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... #####"},
    {'[', "### #.. #.. #.. #.. #.. ###"},
    {'\\', "#.... #.... .#... ..#.. ...#. ....# ....#"},
    {']', "### ..# ..# ..# ..# ..# ###"},
    {'^', "..#.. .#.#. #...# ..... ..... ..... ....."},
    {'_', "..... ..... ..... ..... ..... ..... ..... #####"},
    {'`', "#. .# .. .. .. .. .."},
    {'a', "..... ..... .###. ....# .#### #...# .####"},
    {'b', "#.... #.... #.##. ##..# #...# #...# ####."},
    {'c', "..... ..... .###. #.... #.... #...# .###."},
    {'d', "....# ....# .##.# #..## #...# #...# .####"},
    {'e', "..... ..... .###. #...# ##### #.... .###."},
    {'f', "..## .#.. .#.. ###. .#.. .#.. .#.."},
    {'g', "..... ..... .#### #...# #...# #...# .#### ....# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...#"},
    {'i', "# . # # # # #"},
    {'j', "..# ... ..# ..# ..# ..# ..# #.# .#."},
    {'k', "#... #... #..# #.#. ##.. #.#. #..#"},
    {'l', "#. #. #. #. #. #. .#"},
    {'m', "..... ..... ##.#. #.#.# #.#.# #...# #...#"},
    {'n', "..... ..... #.##. ##..# #...# #...# #...#"},
    {'o', "..... ..... .###. #...# #...# #...# .###."},
    {'p', "..... ..... ####. #...# #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #...."},
    {'s', "..... ..... .#### #.... .###. ....# ####."},
    {'t', ".#.. .#.. ###. .#.. .#.. .#.# ..#."},
    {'u', "..... ..... #...# #...# #...# #..## .##.#"},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...#"},
    {'y', "..... ..... #...# #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... #####"},
    {'{', "..# .#. .#. #.. .#. .#. ..#"},
    {'|', "# # # # # # # # #"},
    {'}', "#.. .#. .#. ..# .#. .#. #.."},
    {'~', "..... ..... .#... #.#.# ...#. ..... ....."},
};

// Seven rows stand above the baseline and two below; 'g' uses the full nine, 'A' just the first
// seven.
constexpr int kGlyphRows = 9;

// One glyph as a grid of dots.
struct Glyph {
  int columns = 0;
  // Starts out false, so rows that the art leaves out stay blank.
  bool dot[kGlyphRows][5] = {};
};

// Turns the art text into dots by scanning the table for c. With no match the result keeps zero
// columns: it draws nothing, yet still takes one dot of advance in the callers that add a gap.
Glyph glyph_of(char c)
{
  Glyph g;
  for (const GlyphArt &art : kGlyphs) {
    if (art.c != c)
      continue;
    int row = 0, col = 0;
    for (const char *p = art.rows; *p && row < kGlyphRows; p++) {
      // A blank ends a row and is not a dot itself, so "#.# #.#" fills columns 0 to 2 of rows 0
      // and 1.
      if (*p == ' ') {
        row++;
        col = 0;
        continue;
      }
      // The grid has no room past the fifth column, so further dots are dropped and the width
      // below is capped to match.
      if (col < 5)
        g.dot[row][col] = *p == '#';
      col++;
      // Row 0 alone sets the width: '!' gets 1 column, '1' gets 5.
      if (row == 0)
        g.columns = std::min(col, 5);
    }
  }
  return g;
}

struct Rgba {
  unsigned char r, g, b, a;
};

// An RGBA image, rows top to bottom, 4 bytes per pixel. Drawing goes through set(), which
// overwrites without blending, so the later of two overlapping shapes wins.
struct Canvas {
  int w, h;
  std::vector<unsigned char> px;
  Canvas(int width, int height, Rgba fill) : w(width), h(height), px((size_t)width * height * 4)
  {
    // The parameter fill hides the method of that name here, so the loop calls set() directly.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        set(x, y, fill);
  }
  void set(int x, int y, Rgba c)
  {
    // Clips pixels outside the canvas, so a shape may hang over an edge without writing outside
    // px.
    if (x < 0 || y < 0 || x >= w || y >= h)
      return;
    // The cast comes before the multiplication, so the index is worked out in size_t.
    unsigned char *p = &px[((size_t)y * w + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
  // x1 and y1 are exclusive, which lets neighbouring glyph dots meet without overlapping; an empty
  // or reversed range draws nothing.
  void fill(int x0, int y0, int x1, int y1, Rgba c)
  {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        set(x, y, c);
  }
  // The glyph's dots as dot_w x dot_h blocks from (x, y).
  void glyph(const Glyph &g, int x, int y, int dot_w, int dot_h, Rgba c)
  {
    for (int r = 0; r < kGlyphRows; r++)
      for (int k = 0; k < g.columns; k++)
        if (g.dot[r][k])
          fill(x + k * dot_w, y + r * dot_h, x + (k + 1) * dot_w, y + (r + 1) * dot_h, c);
  }
};

// The atlas ink is white or black and starts below the cell row's top line, so it can't be
// mistaken for this mark.
const Rgba kDelimiter = {255, 0, 255, 255};
const Rgba kClear = {0, 0, 0, 0};

// The main font: cells packed into rows; a delimiter starts every cell and
// one more ends each row (the loader takes the rest of a row as unused).
Canvas main_font_atlas(void)
{
  Canvas c(MKDATA_FONT_W, MKDATA_FONT_H, kClear);
  const Rgba ink = {255, 255, 255, 255};
  int x = 0, y0 = 0;
  // Walks the 94 printable ASCII characters after the space, so cells follow the order of the
  // character codes.
  for (int ch = '!'; ch <= '~'; ch++) {
    const Glyph g = glyph_of((char)ch);
    // One dot wider than the drawing: a 5-column letter takes 6 dots, '!' takes 2.
    const int w = (g.columns + 1) * MKDATA_FONT_DOT;
    // The extra pixel keeps room for the delimiter that closes the row. Past this check x + w is
    // at most MKDATA_FONT_W - 1, so the closing mark lands inside the image; without the reserve
    // set() could drop it.
    if (x + w + 1 > MKDATA_FONT_W) {
      c.set(x, y0, kDelimiter);
      x = 0;
      y0 += MKDATA_FONT_CELL_H;
    }
    c.set(x, y0, kDelimiter);
    // Half a dot of space either side; a few blank rows under the delimiter line.
    c.glyph(g, x + MKDATA_FONT_DOT / 2, y0 + 4, MKDATA_FONT_DOT, MKDATA_FONT_DOT, ink);
    // The next delimiter lands here, so it also ends this cell.
    x += w;
  }
  // Closes the last row, which the loop leaves open after '~'.
  c.set(x, y0, kDelimiter);
  // Marks where an empty cell row begins, so the last real row ends there.
  c.set(0, y0 + MKDATA_FONT_CELL_H, kDelimiter);
  return c;
}

// A digit font: ten equal cells in one row, dark digits on clear pixels.
Canvas digit_atlas(int cell_w, int dot_w)
{
  // The extra column holds the closing delimiter at x = 10 * cell_w.
  Canvas c(cell_w * 10 + 1, MKDATA_NUMBERS_CELL_H, kClear);
  const Rgba ink = {0, 0, 0, 255};
  // Digits use 7 of the 9 rows, so with 8-pixel dots and a start at y = 5 the ink covers y = 5 to
  // 60.
  const int dot_h = 8;
  for (int d = 0; d < 10; d++) {
    const Glyph g = glyph_of((char)('0' + d));
    const int x = d * cell_w;
    c.set(x, 0, kDelimiter);
    // Centres the digit in its cell; with 8-pixel dots it is 40 pixels wide. An odd leftover pixel
    // goes to the right.
    c.glyph(g, x + (cell_w - g.columns * dot_w) / 2, 5, dot_w, dot_h, ink);
  }
  c.set(cell_w * 10, 0, kDelimiter);
  return c;
}

// The title: a dusk sky over rolling dirt hills, the name across the middle.
Canvas title_image(void)
{
  const int w = MKDATA_TITLE_W, h = MKDATA_TITLE_H;
  Canvas c(w, h, kClear);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Rows above the hill line are sky, which gains red and green and loses blue with y. The
      // dirt darkens with depth below the line: (120, 80, 40) becomes (90, 60, 30) at 60 pixels.
      // Its terms stay at 0 or above down to a depth of 241.
      const int hill = mkdata_title_hill(x);
      Rgba p;
      if (y < hill)
        p = {(unsigned char)(40 + y * 150 / h), (unsigned char)(60 + y * 90 / h),
             (unsigned char)(140 - y * 60 / h), 255};
      else
        p = {(unsigned char)(120 - (y - hill) / 2), (unsigned char)(80 - (y - hill) / 3),
             (unsigned char)(40 - (y - hill) / 6), 255};
      c.set(x, y, p);
    }
  }
  const char name[] = "QUORVEX";
  const int dot = 10, n = (int)strlen(name);
  // Sums the letters' advances: 7 letters of 5 columns, plus a gap column, at 10 pixels a dot give
  // 7 * 60 = 420.
  int width = 0;
  for (int i = 0; i < n; i++)
    width += (glyph_of(name[i]).columns + 1) * dot;
  // The sum includes a gap after the last letter; adding one dot back centres the visible 410
  // pixels.
  int x = (w - width + dot) / 2;
  for (int i = 0; i < n; i++) {
    const Glyph g = glyph_of(name[i]);
    // The shadow goes first so that the letter covers it. Its 4-pixel shift is less than the
    // 10-pixel gap, so it stays clear of the next letter.
    c.glyph(g, x + 4, 64 + 4, dot, dot, {30, 20, 10, 255});
    c.glyph(g, x, 64, dot, dot, {250, 200, 60, 255});
    x += (g.columns + 1) * dot;
  }
  return c;
}

int write_png(const std::string &path, const Canvas &c, const char *text)
{
  return mkdata_write_png_rgba(path, c.px.data(), c.w, c.h, text);
}

}  // namespace

// Writes the four images in turn and stops at the first that fails, returning 0. The two digit
// fonts differ in cell and dot width, 8 pixels a dot against 5, and share their height.
int mkdata_write_fonts(const std::string &dir)
{
  return write_png(dir + "/font.png", main_font_atlas(), "Quorvex text font\n") &&
         write_png(dir + "/numbers.png", digit_atlas(MKDATA_NUMBERS_CELL_W, 8),
                   "Quorvex plate digits\n") &&
         write_png(dir + "/numbers-condensed.png", digit_atlas(MKDATA_CONDENSED_CELL_W, 5),
                   "Quorvex condensed plate digits\n") &&
         write_png(dir + "/title.png", title_image(), "Quorvex title\n");
}
