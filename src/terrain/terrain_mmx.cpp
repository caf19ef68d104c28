// The 16-bit row routines of the software ground composition: products are
// high halves of 16 x 16-bit multiplies of values widened by 257. Written in
// SSE2 where the compiler has it, and always in plain C++ with the same bytes.
#include <cstdint>
#include <cstring>

#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int g_mmx_available = 0;

void terrain_mmx_detect(void) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 23))) g_mmx_available = 1;
#endif
}

namespace {

// (a x b) >> 16 of two 16-bit values, as the high-half multiply gives it.
inline unsigned mulhi(unsigned a, unsigned b) { return (a * b) >> 16; }
inline unsigned adds(unsigned a, unsigned b) { return a + b > 65535 ? 65535 : a + b; }

// The sample index and the next one of a 16.16 coordinate lowered by half a
// texel, clamped so both lie in 0..size - 1 (a 1-texel side reads its one
// texel twice).
inline void bilinear_index(int coord, int size, int *first, int *second, unsigned *fraction) {
  int64_t limit = ((int64_t)size << 16) - 65537;
  int64_t c = (int64_t)coord - 32768;
  if (c > limit) c = limit;
  if (c < 0) c = 0;
  *first = (int)(c >> 16);
  *fraction = (unsigned)(c & 65535);
  *second = *first + 1 < size ? *first + 1 : size - 1;
}

inline int clamp_texel(int coord, int size) { return terrain_clamp_int(coord >> 16, 0, size - 1); }

// The blend of one channel of source s over destination d with alpha a.
inline unsigned char blend16(unsigned s, unsigned d, unsigned a) {
  unsigned sum = adds(mulhi(s * 257, a * 257), mulhi(d * 257, (255 - a) * 257));
  return (unsigned char)(sum >> 8);
}

inline void put_texel(unsigned char *dst, const unsigned char texel[4]) {
  unsigned a = texel[3];
  if (a == 0) return;
  if (a == 255) {
    dst[0] = texel[0];
    dst[1] = texel[1];
    dst[2] = texel[2];
    return;
  }
  for (int k = 0; k < 3; k++) dst[k] = blend16(texel[k], dst[k], a);
}

// The four filter weights of fractions fx, fz: texels (i, j), (i + 1, j),
// (i + 1, j + 1), (i, j + 1).
inline void weights16(unsigned fx, unsigned fz, unsigned w[4]) {
  w[0] = mulhi(65535 - fx, 65535 - fz);
  w[1] = mulhi(fx, 65535 - fz);
  w[2] = mulhi(fx, fz);
  w[3] = mulhi(65535 - fx, fz);
}

// One filtered channel from four 8-bit samples in the texel order above;
// the sum cannot reach saturation, the order is that of the SIMD code.
inline unsigned filter16(unsigned s00, unsigned s10, unsigned s11, unsigned s01, const unsigned w[4]) {
  unsigned left = adds(mulhi(s00 * 257, w[0]), mulhi(s01 * 257, w[3]));
  unsigned right = adds(mulhi(s10 * 257, w[1]), mulhi(s11 * 257, w[2]));
  return adds(left, right);
}

}  // namespace

void terrain_mmx_blend_nearest_row_c(unsigned char *dst, int count, const unsigned char *image, int width,
                                     int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    const unsigned char *t = image + 4 * ((size_t)clamp_texel(v, height) * width + clamp_texel(u, width));
    put_texel(dst, t);
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_mmx_blend_bilinear_row_c(unsigned char *dst, int count, const unsigned char *image, int width,
                                      int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    int i0, i1, j0, j1;
    unsigned fx, fz, w[4];
    bilinear_index(u, width, &i0, &i1, &fx);
    bilinear_index(v, height, &j0, &j1, &fz);
    weights16(fx, fz, w);
    const unsigned char *r0 = image + 4 * (size_t)j0 * width, *r1 = image + 4 * (size_t)j1 * width;
    unsigned char texel[4];
    for (int c = 0; c < 4; c++)
      texel[c] = (unsigned char)(filter16(r0[4 * i0 + c], r0[4 * i1 + c], r1[4 * i1 + c], r1[4 * i0 + c], w) >> 8);
    put_texel(dst, texel);
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_mmx_modulate_bilinear_row_c(unsigned char *dst, int count, const unsigned char *shading, int side,
                                         int u, int v, int du) {
  int j = v >> 16;
  unsigned fz = (unsigned)v & 65535;
  const unsigned char *r0 = shading + 3 * (size_t)j * side, *r1 = r0 + 3 * (size_t)side;
  for (int k = 0; k < count; k++, dst += 3) {
    int i = u >> 16;
    unsigned w[4];
    weights16((unsigned)u & 65535, fz, w);
    const unsigned char *a = r0 + 3 * i, *b = r1 + 3 * i;
    for (int c = 0; c < 3; c++) {
      unsigned s = filter16(a[c], a[3 + c], b[3 + c], b[c], w);
      unsigned d = mulhi(s, dst[c] * 257u) >> 7;
      dst[c] = (unsigned char)(d > 255 ? 255 : d);
    }
    u = (int)((unsigned)u + (unsigned)du);
  }
}

#if defined(__SSE2__)

namespace {

// Three bytes in and out through registers: a 3-byte copy through memory
// would stall the loads that follow it.
inline __m128i load3(const unsigned char *p) {
  return _mm_cvtsi32_si128((int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16));
}
inline void store3(unsigned char *p, __m128i v) {
  uint32_t x = (uint32_t)_mm_cvtsi128_si32(v);
  p[0] = (unsigned char)x;
  p[1] = (unsigned char)(x >> 8);
  p[2] = (unsigned char)(x >> 16);
}
inline __m128i load4(const unsigned char *p) {
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Two neighbouring grid points of 3 bytes (6 bytes from p) as bytes 0-2 and
// 4-6, read as two 4-byte loads that stay inside the 6 bytes.
inline __m128i load_point_pair(const unsigned char *p) {
  return _mm_unpacklo_epi32(load4(p), _mm_srli_epi32(load4(p + 2), 8));
}
// Two texels of 4 bytes side by side, each byte widened to 16 bits x 257.
inline __m128i pair257(const unsigned char *a, const unsigned char *b) {
  __m128i v = _mm_unpacklo_epi32(load4(a), load4(b));
  return _mm_unpacklo_epi8(v, v);
}

// The texel (4 lanes of 0..255 in 16 bits) blended over three destination bytes.
inline void put_texel_sse(unsigned char *dst, __m128i texel16) {
  unsigned a = (unsigned)_mm_extract_epi16(texel16, 3);
  if (a == 0) return;
  __m128i s8 = _mm_packus_epi16(texel16, texel16);
  if (a == 255) {
    store3(dst, s8);
    return;
  }
  __m128i s257 = _mm_unpacklo_epi8(s8, s8);
  __m128i d = load3(dst);
  __m128i d257 = _mm_unpacklo_epi8(d, d);
  __m128i sum = _mm_adds_epu16(_mm_mulhi_epu16(s257, _mm_set1_epi16((short)(a * 257))),
                               _mm_mulhi_epu16(d257, _mm_set1_epi16((short)((255 - a) * 257))));
  sum = _mm_srli_epi16(sum, 8);
  store3(dst, _mm_packus_epi16(sum, sum));
}

// Weights of fractions fx, fz as lanes: w00 x 4 and w10 x 4 for the first
// row's two texels, w01 x 4 and w11 x 4 for the second's; 65535 - f is ~f.
inline __m128i fraction_pair(unsigned fx) {
  const __m128i low_half = _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
  return _mm_xor_si128(_mm_set1_epi16((short)fx), low_half);  // ~fx x 4 | fx x 4
}
inline void weights_sse(__m128i x, __m128i z_first, __m128i z_second, __m128i *first_row, __m128i *second_row) {
  *first_row = _mm_mulhi_epu16(x, z_first);
  *second_row = _mm_mulhi_epu16(x, z_second);
}

}  // namespace

void terrain_mmx_blend_nearest_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                   int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    const unsigned char *t = image + 4 * ((size_t)clamp_texel(v, height) * width + clamp_texel(u, width));
    __m128i texel = load4(t);
    put_texel_sse(dst, _mm_unpacklo_epi8(texel, _mm_setzero_si128()));
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_mmx_blend_bilinear_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                    int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    int i0, i1, j0, j1;
    unsigned fx, fz;
    bilinear_index(u, width, &i0, &i1, &fx);
    bilinear_index(v, height, &j0, &j1, &fz);
    __m128i w0, w1;
    weights_sse(fraction_pair(fx), _mm_set1_epi16((short)(65535 - fz)), _mm_set1_epi16((short)fz), &w0, &w1);
    const unsigned char *r0 = image + 4 * (size_t)j0 * width, *r1 = image + 4 * (size_t)j1 * width;
    __m128i top = _mm_mulhi_epu16(pair257(r0 + 4 * i0, r0 + 4 * i1), w0);     // t00 | t10
    __m128i bottom = _mm_mulhi_epu16(pair257(r1 + 4 * i0, r1 + 4 * i1), w1);  // t01 | t11
    __m128i sum = _mm_adds_epu16(top, bottom);                               // left | right
    sum = _mm_adds_epu16(sum, _mm_srli_si128(sum, 8));
    put_texel_sse(dst, _mm_srli_epi16(sum, 8));
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_mmx_modulate_bilinear_row(unsigned char *dst, int count, const unsigned char *shading, int side,
                                       int u, int v, int du) {
  int j = v >> 16;
  unsigned fz = (unsigned)v & 65535;
  const unsigned char *r0 = shading + 3 * (size_t)j * side, *r1 = r0 + 3 * (size_t)side;
  const __m128i z_first = _mm_set1_epi16((short)(65535 - fz)), z_second = _mm_set1_epi16((short)fz);
  for (int k = 0; k < count; k++, dst += 3) {
    int i = u >> 16;
    __m128i w0, w1;
    weights_sse(fraction_pair((unsigned)u & 65535), z_first, z_second, &w0, &w1);
    // Three channels of each grid point in lanes 0-2 and 4-6 (3 and 7 unused).
    __m128i a = load_point_pair(r0 + 3 * i);
    __m128i b = load_point_pair(r1 + 3 * i);
    __m128i top = _mm_mulhi_epu16(_mm_unpacklo_epi8(a, a), w0);
    __m128i bottom = _mm_mulhi_epu16(_mm_unpacklo_epi8(b, b), w1);
    __m128i s = _mm_adds_epu16(top, bottom);
    s = _mm_adds_epu16(s, _mm_srli_si128(s, 8));
    __m128i d = load3(dst);
    __m128i m = _mm_srli_epi16(_mm_mulhi_epu16(s, _mm_unpacklo_epi8(d, d)), 7);
    store3(dst, _mm_packus_epi16(m, m));
    u = (int)((unsigned)u + (unsigned)du);
  }
}

#else

void terrain_mmx_blend_nearest_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                   int height, int u, int v, int du, int dv) {
  terrain_mmx_blend_nearest_row_c(dst, count, image, width, height, u, v, du, dv);
}
void terrain_mmx_blend_bilinear_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                    int height, int u, int v, int du, int dv) {
  terrain_mmx_blend_bilinear_row_c(dst, count, image, width, height, u, v, du, dv);
}
void terrain_mmx_modulate_bilinear_row(unsigned char *dst, int count, const unsigned char *shading, int side,
                                       int u, int v, int du) {
  terrain_mmx_modulate_bilinear_row_c(dst, count, shading, side, u, v, du);
}

#endif
