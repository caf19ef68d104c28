// The sample fonts and title image: atlases in the delimiter-cell format the
// game reads, drawn from the tool's own 5 x 9 pixel glyphs, with the
// numbers tests need to check what the loader finds.
#pragma once

// "@font.png": '!'..'~' in code order, MKDATA_FONT_ROWS cell rows of
// MKDATA_FONT_CELL_H pixels in an MKDATA_FONT_W x MKDATA_FONT_H atlas (one
// empty row marker below the last cell row). A glyph dot is
// MKDATA_FONT_DOT pixels; each cell is (glyph columns + 1) dots wide.
constexpr int MKDATA_FONT_W = 1024, MKDATA_FONT_H = 256;
constexpr int MKDATA_FONT_CELL_H = 64;
constexpr int MKDATA_FONT_ROWS = 3;
constexpr int MKDATA_FONT_DOT = 6;

// "@numbers.png" and "@numbers-condensed.png": '0'..'9' in one cell row of
// equal cells, one pixel column more for the row's end delimiter.
constexpr int MKDATA_NUMBERS_CELL_W = 50, MKDATA_NUMBERS_CELL_H = 66;
constexpr int MKDATA_CONDENSED_CELL_W = 31;

// "@title.png": 2:1, opaque.
constexpr int MKDATA_TITLE_W = 512, MKDATA_TITLE_H = 256;
// The title's horizon: image rows from this one down are dirt hills (blue
// 40 or less), the rows above sky (blue 80 or more) apart from the name
// across the middle.
inline int mkdata_title_hill(int x)
{
  // Integer hills: no floating point, so the bytes are the same everywhere.
  const int t = (x * 7) % 512, tri = t < 256 ? t : 511 - t;
  const int u = (x * 3 + 100) % 512, tri2 = u < 256 ? u : 511 - u;
  return 170 + tri / 6 - tri2 / 9;
}
