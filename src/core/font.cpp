// Font atlases: cells found by delimiter pixels, the main font uploaded as a
// texture, the two digit fonts kept as pixels for number plates.
#include "core/font.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/texture.h"

// Cuts atlas images into one cell per character and holds the three fonts shared by the program.
// font_load reads an image, moves it into a buffer with room for mip levels and has
// font_parse_atlas fill in each glyph's rectangle, as fractions of the image, and its
// width-to-height ratio. font_load_all fills the fonts and installs the text rasteriser hook;
// font_free_all undoes both.
Font g_font_main;
Font g_font_numbers;
Font g_font_numbers_condensed;

namespace {

constexpr float kUndefinedRatio = 2.0f / 3.0f;

bool same_pixel(const unsigned char *p, const unsigned char *q) { return memcmp(p, q, 4) == 0; }

struct Atlas {
  unsigned char *px;
  int w, h;
  unsigned char delim[4];
  const unsigned char *at(int x, int y) const { return px + ((size_t)y * w + x) * 4; }
  bool is_delim(int x, int y) const { return same_pixel(at(x, y), delim); }
  // First delimiter in row y at x >= from, or the width.
  int next_in_row(int y, int from) const
  {
    for (int x = from; x < w; x++)
      if (is_delim(x, y))
        return x;
    return w;
  }
  // First delimiter in column 0 at y >= from, or the height.
  int next_in_column(int from) const
  {
    for (int y = from; y < h; y++)
      if (is_delim(0, y))
        return y;
    return h;
  }
};

}  // namespace

// Only resets fields and releases nothing, so the texture and pixels must be freed beforehand, as
// font_free_all does.
void font_clear(Font *font)
{
  font->gl_id = 0;
  font->pixels = nullptr;
  font->width = font->height = 0;
  memset(font->glyphs, 0, sizeof font->glyphs);
  for (float &r : font->width_ratio)
    r = kUndefinedRatio;
}

void font_parse_atlas(Font *font, unsigned char *pixels, int w, int h, const char *chars)
{
  font_clear(font);
  if (!pixels || w < 1 || h < 1)
    return;
  Atlas a = {pixels, w, h, {}};
  memcpy(a.delim, pixels, 4);

  int x0 = 0, y0 = 0;
  int x1 = a.next_in_row(0, 1);
  int y1 = a.next_in_column(1);
  for (const char *c = chars ? chars : ""; *c; c++) {
    // A cell needs a delimiter at its right end, so the strip after a row's last one is skipped:
    // with delimiters at 0, 5 and 12 in a width of 16, the row gives 0-5 and 5-12, then wraps.
    // Past the last row it starts again at the top, so surplus characters reuse the first cells.
    if (x1 >= w) {
      y0 = y1 >= h ? 0 : y1;
      x0 = 0;
      x1 = a.next_in_row(y0, 1);
      y1 = a.next_in_column(y0 + 1);
    }
    const unsigned char k = (unsigned char)*c;
    font->glyphs[k][0] = (float)x0 / (float)w;
    font->glyphs[k][1] = (float)y0 / (float)h;
    font->glyphs[k][2] = (float)x1 / (float)w;
    font->glyphs[k][3] = (float)y1 / (float)h;
    font->width_ratio[k] = (float)(x1 - x0) / (float)(y1 - y0);
    x0 = x1;
    x1 = a.next_in_row(y0, x1 + 1);
  }
  // Without a '-' in chars, as in the digit fonts, this is the 2/3 set by font_clear.
  font->width_ratio[(unsigned char)' '] = font->width_ratio[(unsigned char)'-'];

  // Delimiters become transparent white; the reference pixel goes last so
  // every comparison before it still sees the delimiter colour.
  for (int y = 0; y < h; y++) {
    // Only rows that start with a delimiter are blanked, so glyph pixels of the same colour in
    // other rows survive.
    if (y != 0 && !a.is_delim(0, y))
      continue;
    for (int x = 0; x < w; x++) {
      if ((x || y) && a.is_delim(x, y)) {
        unsigned char *p = pixels + ((size_t)y * w + x) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
      }
    }
  }
  pixels[0] = pixels[1] = pixels[2] = 255;
  pixels[3] = 0;
  // Runs after the blanking, so the delimiter colour cannot bleed into the smaller levels.
  image_build_mips(pixels, w, h, 4, 0);
  font->pixels = pixels;
  font->width = w;
  font->height = h;
}

int font_load(Font *font, const char *file, const char *chars)
{
  font_clear(font);
  unsigned char *read = nullptr;
  int w = 0, h = 0;
  if (!image_read_rgba(file, &read, &w, &h)) {
    char line[600];
    snprintf(line, sizeof line, "Can't open font '%.512s'", file);
    console_print(line);
    return 0;
  }
  // The reader may give level 0 alone; the atlas needs room for its chain.
  unsigned char *chain = image_alloc_chain(w, h, 4, file);
  if (!chain) {
    mem_free(read);
    return 0;
  }
  memcpy(chain, read, (size_t)w * h * 4);
  mem_free(read);
  font_parse_atlas(font, chain, w, h, chars);
  return 1;
}

void font_load_all(void)
{
  // '!' to '~' is 94 characters, plus the terminator.
  char printable[95];
  for (int c = '!'; c <= '~'; c++)
    printable[c - '!'] = (char)c;
  printable[94] = 0;
  if (font_load(&g_font_main, "@font.png", printable)) {
    g_font_main.gl_id = tex_create(g_font_main.pixels, g_font_main.width, g_font_main.height, 4);
    mem_free(g_font_main.pixels);
    // Keeps font_free_all from freeing the buffer a second time.
    g_font_main.pixels = nullptr;
  }
  font_load(&g_font_numbers, "@numbers.png", "0123456789");
  font_load(&g_font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  g_tex_text_rasterise = text_rasterise;
}

void font_free_all(void)
{
  for (Font *f : {&g_font_main, &g_font_numbers, &g_font_numbers_condensed}) {
    if (f->gl_id && g_tex_gl_for_test) {
      g_tex_gl_for_test->destroy(f->gl_id);
    } else if (f->gl_id) {
      GLuint id = f->gl_id;
      glDeleteTextures(1, &id);
    }
    mem_free(f->pixels);
    font_clear(f);
  }
  // A hook that someone else has installed since stays in place.
  if (g_tex_text_rasterise == text_rasterise)
    g_tex_text_rasterise = nullptr;
}
