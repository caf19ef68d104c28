// Number-plate text painted on the processor from the digit fonts' pixels,
// centred in the buffer, blended glyph pixel by glyph pixel.
#include "core/font.h"

#include <algorithm>
#include <cmath>

namespace {

struct GlyphBox {
  int sx, sy, w, h;
};

// Back from atlas fractions to pixels. Rounded, not truncated: x / w * w
// in single precision often lands just below x, which would take a column
// of the neighbouring cell.
int to_pixel(float fraction, int side) { return (int)floorf(fraction * (float)side + 0.5f); }

GlyphBox glyph_box(const Font *f, unsigned char c)
{
  const float *t = f->glyphs[c];
  const int left = to_pixel(t[0], f->width), right = to_pixel(t[2], f->width);
  const int top = to_pixel(t[1], f->height), bottom = to_pixel(t[3], f->height);
  return {left, top, right - left, bottom - top};
}

// Cuts one axis of a glyph copy to the destination and the atlas: pos in
// the destination, src in the atlas, len the run along the axis.
void clip_span(int *pos, int *src, int *len, int dst_size, int src_size)
{
  if (*pos < 0) {
    *src -= *pos;
    *len += *pos;
    *pos = 0;
  }
  if (*src < 0) {
    *pos -= *src;
    *len += *src;
    *src = 0;
  }
  *len = std::min({*len, dst_size - *pos, src_size - *src});
}

void measure(const Font *f, const char *text, int *total, int *tallest)
{
  *total = *tallest = 0;
  for (const char *p = text; *p;) {
    if (*p == 27) {
      p += text_escape_length(p);
      continue;
    }
    const GlyphBox g = glyph_box(f, (unsigned char)*p++);
    *total += g.w;
    *tallest = std::max(*tallest, g.h);
  }
}

// Truncated to a byte; colours outside 0..1 are held at the ends.
unsigned char to_byte(float v)
{
  const int i = (int)(255.0f * v);
  return (unsigned char)(i < 0 ? 0 : i > 255 ? 255 : i);
}

}  // namespace

void text_rasterise_fonts(const Font *font, const Font *condensed, unsigned char *rgba, int w,
                          int h, float r, float g, float b, float a, const char *text)
{
  if (!font || !font->pixels || !rgba || !text || w <= 0 || h <= 0)
    return;
  int total, tallest;
  measure(font, text, &total, &tallest);
  if (total > (w * 9) / 8 && condensed && condensed->pixels) {
    font = condensed;
    measure(font, text, &total, &tallest);
  }
  const float colour[3] = {r, g, b};
  int x = w / 2 - total / 2;
  const int top = h / 2 - tallest / 2;
  for (const char *p = text; *p;) {
    if (*p == 27) {
      p += text_escape_length(p);
      continue;
    }
    GlyphBox gb = glyph_box(font, (unsigned char)*p++);
    const int next_x = x + gb.w;
    int dx = x, dy = top;
    clip_span(&dx, &gb.sx, &gb.w, w, font->width);
    clip_span(&dy, &gb.sy, &gb.h, h, font->height);
    for (int j = 0; gb.w > 0 && j < gb.h; j++) {
      const unsigned char *s = font->pixels + ((size_t)(gb.sy + j) * font->width + gb.sx) * 4;
      unsigned char *d = rgba + ((size_t)(dy + j) * w + dx) * 4;
      for (int i = 0; i < gb.w; i++, s += 4, d += 4) {
        const float alpha = (s[3] / 255.0f) * std::clamp(a, 0.0f, 1.0f);
        for (int k = 0; k < 3; k++)
          d[k] = to_byte((d[k] / 255.0f) * (1.0f - alpha) + (s[k] / 255.0f) * colour[k] * alpha);
        // Alpha squared, not alpha: half-covered edge pixels stay mostly clear.
        d[3] = to_byte(alpha * alpha + (d[3] / 255.0f) * (1.0f - alpha));
      }
    }
    x = next_x;
  }
}

void text_rasterise(unsigned char *rgba, int w, int h, float r, float g, float b, float a,
                    const char *text)
{
  text_rasterise_fonts(&g_font_numbers, &g_font_numbers_condensed, rgba, w, h, r, g, b, a, text);
}
