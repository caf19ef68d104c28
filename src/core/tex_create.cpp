// Texture creation: power-of-two resampling, the detail drops, the automatic
// drop of levels that the next smaller level reproduces, and the upload
// with its texture-memory count.
#include "core/texture.h"

#include <cstdio>
#include <cstring>

#include "core/glext.h"
#include "core/image.h"
#include "core/mem.h"
#include "globals/globals.h"

// Turns tightly packed 3- or 4-channel pixels into GL textures. Input is level 0 followed by its
// halved levels down to 1x1; the walks move a pointer along this chain and cannot check its
// length. tex_from_image brings the sides to powers of two, steps past unwanted levels and hands
// the rest to tex_create_gl, which uploads it and adds its size to g_tex_memory. tex_prepare_image
// applies similar drops to a buffer it replaces for the caller. tex_create_text builds its own
// chain and uses the same upload. While g_tex_gl_for_test is set, it takes the place of the GL
// work.
const TexGlForTest *g_tex_gl_for_test = nullptr;
// While this is null, tex_create_text still returns a texture, but no glyph is drawn into it.
void (*g_tex_text_rasterise)(unsigned char *rgba, int w, int h, float r, float g, float b, float a,
                             const char *text) = nullptr;

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// The test for v > 0 keeps 0 from passing.
bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Sides stop at 1, so a 4x1 level is followed by 2x1 and then 1x1.
int half(int side) { return side / 2 > 1 ? side / 2 : 1; }

bool valid_image(const unsigned char *pixels, int w, int h, int channels)
{
  return pixels && (channels == 3 || channels == 4) && w >= 1 && h >= 1 && w <= IMAGE_MAX_SIZE &&
         h <= IMAGE_MAX_SIZE;
}

// A driver that keeps an error set forever must not hang the drain.
void drain_gl_errors(void)
{
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// The driver's own size for a compressed level; the plain size when it chose
// to keep the level uncompressed after all.
size_t uploaded_level_bytes(int level, int w, int h, int channels, bool compressed)
{
  // The queries read the bound texture, so this must run after the level's glTexImage2D and before
  // the texture is unbound.
  if (compressed) {
    GLint is_compressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
    if (is_compressed) {
      GLint size = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
      if (size > 0)
        return (size_t)size;
    }
  }
  return tex_level_bytes(w, h, channels);
}

}  // namespace

// Widening before the multiplication keeps the product out of int range limits. Rows carry no
// padding, which the upload's unpack alignment must match.
size_t tex_level_bytes(int w, int h, int channels) { return (size_t)w * (size_t)h * (size_t)channels; }

// The result is strictly smaller than side, except that 1 is the floor: 300 gives 256, but 256
// gives 128. The bound on p keeps p * 2 within int.
int tex_pow2_below(int side)
{
  int p = 1;
  while (p * 2 < side && p < (1 << 29))
    p *= 2;
  return p;
}

// Unlike tex_pow2_below, a power of two is kept: 256 gives 256 and 100 gives 64.
int tex_pow2_not_above(int side)
{
  int p = 1;
  while (p * 2 <= side && p < (1 << 29))
    p *= 2;
  return p;
}

// Picks the nearest source pixel at or before each target position, reading only level 0 of the
// source, then rebuilds the smaller levels behind the new one. The caller owns the result and
// releases it with mem_free; null means bad arguments or sizes.
unsigned char *tex_resample(const unsigned char *pixels, int w, int h, int channels, int nw, int nh)
{
  if (!valid_image(pixels, w, h, channels) || !image_check_size(nw, nh, nullptr))
    return nullptr;
  const size_t bytes = image_chain_bytes(nw, nh, channels);
  if (!bytes)
    return nullptr;
  unsigned char *out = (unsigned char *)xmalloc(bytes);
  for (int y = 0; y < nh; y++) {
    // The 64-bit product cannot overflow, and since y < nh the result stays below h. Going from 3
    // rows to 2 reads rows 0 and 1.
    const int sy = (int)((int64_t)y * h / nh);
    for (int x = 0; x < nw; x++) {
      const int sx = (int)((int64_t)x * w / nw);
      memcpy(out + ((size_t)y * nw + x) * channels, pixels + ((size_t)sy * w + sx) * channels,
             (size_t)channels);
    }
  }
  image_build_mips(out, nw, nh, channels, 0);
  return out;
}

// Enlarges the next level back to this one's size with 3:1 weights and returns 1 if every channel
// lies within TEX_AUTO_TOLERANCE. The next level must follow directly in memory, so this must not
// be called on the last level of a chain.
int tex_level_redundant(const unsigned char *level, int w, int h, int channels)
{
  // The next level's real sides: a side of 1 stays 1 (its half would be 0
  // and the clamped column would lie before the row).
  const int nw = half(w), nh = half(h);
  const unsigned char *next = level + tex_level_bytes(w, h, channels);
  const int c = channels;
  for (int y = 0; y < h; y++) {
    // Rows y = 1 and y = 2 both lie between next-level rows 0 and 1. At the edges the two indexes
    // clamp to the same row, so y = 0 reads row 0 twice.
    const int ky = (y + 1) / 2;
    const int upper = ky - 1 > 0 ? ky - 1 : 0;
    const int lower = ky < nh - 1 ? ky : nh - 1;
    const unsigned char *ru = next + (size_t)upper * nw * c, *rl = next + (size_t)lower * nw * c;
    const unsigned char *row = level + (size_t)y * w * c;
    for (int x = 0; x < w; x++) {
      const int k = (x + 1) / 2;
      const int left = k - 1 > 0 ? k - 1 : 0;
      const int right = k < nw - 1 ? k : nw - 1;
      for (int ch = 0; ch < c; ch++) {
        const int ul = ru[left * c + ch], ur = ru[right * c + ch];
        const int ll = rl[left * c + ch], lr = rl[right * c + ch];
        // The nearer column weighs three quarters. With ul = 100 and ur = 140, odd x gives 440 >>
        // 2 = 110 and even x gives 520 >> 2 = 130.
        const int hu = (x & 1) ? (3 * ul + ur) >> 2 : (ul + 3 * ur) >> 2;
        const int hl = (x & 1) ? (3 * ll + lr) >> 2 : (ll + 3 * lr) >> 2;
        const int pred = (y & 1) ? (3 * hu + hl) >> 2 : (hu + 3 * hl) >> 2;
        const int d = row[x * c + ch] - pred;
        if (d > TEX_AUTO_TOLERANCE || d < -TEX_AUTO_TOLERANCE)
          return 0;
      }
    }
  }
  return 1;
}

// Finds the most frequent coarse colour along the image's edge. Images with 4 channels get
// transparent black instead, and alpha is 0 in both cases.
void tex_border_colour(const unsigned char *level, int w, int h, int channels, float out[4])
{
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (channels != 3)
    return;
  int bins[512] = {};
  auto count = [&](int x, int y) {
    const unsigned char *p = level + ((size_t)y * w + x) * 3;
    // Each channel falls to 0..7, so 255 gives 7 and 128 gives 3. White lands in bin 7 * 64 + 7 *
    // 8 + 7 = 511, the last one.
    bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + (p[2] * 7 / 255)]++;
  };
  for (int x = 0; x < w; x++) {
    count(x, 0);
    count(x, h - 1);
  }
  // Corners were already counted by the row loop, so they weigh double.
  for (int y = 0; y < h; y++) {
    count(0, y);
    count(w - 1, y);
  }
  int best = 0;  // ties go to the lowest bin
  for (int b = 1; b < 512; b++)
    if (bins[b] > bins[best])
      best = b;
  out[0] = (float)(best / 64) / 7.0f;
  out[1] = (float)((best / 8) % 8) / 7.0f;
  out[2] = (float)(best % 8) / 7.0f;
}

// Uploads the chain, or only level 0 with TEX_LEVEL0, and leaves no texture bound. The pixels stay
// the caller's. Returns 0 for bad input or when GL gives no id.
unsigned tex_create_gl(const unsigned char *pixels, int w, int h, int channels, int flags)
{
  if (!valid_image(pixels, w, h, channels))
    return 0;
  if (g_tex_gl_for_test)
    return g_tex_gl_for_test->create(pixels, w, h, channels, flags);

  const bool compressed = (flags & TEX_COMPRESS) && g_gl_version_major >= 2;
  const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  GLint internal = (GLint)format;
  if (compressed)
    internal = channels == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id)
    return 0;  // no context
  glBindTexture(GL_TEXTURE_2D, id);
  // GL_CLAMP goes in first as a fallback: if the driver rejects GL_CLAMP_TO_EDGE below, the failed
  // call leaves this value in place.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEX_REPEAT_S) ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEX_REPEAT_T) ? GL_REPEAT : GL_CLAMP);
  // Older errors must be gone, or the check after the edge-clamp calls would blame them on those
  // calls.
  drain_gl_errors();
  if (!(flags & TEX_REPEAT_S))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!(flags & TEX_REPEAT_T))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const bool no_edge_clamp = glGetError() != GL_NO_ERROR;
  GLint min_filter;
  // Under GL_CLAMP, linear filtering mixes the border colour into the edges, so minification falls
  // back to nearest. A mipmap filter is chosen only when the smaller levels are uploaded too,
  // since GL treats a texture with missing levels as incomplete.
  if (no_edge_clamp)
    min_filter = (flags & TEX_LEVEL0) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else
    min_filter = (flags & TEX_LEVEL0) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  float border[4];
  tex_border_colour(pixels, w, h, channels, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

  // The default alignment of 4 would misread packed RGB rows: a row 2 pixels wide has 6 bytes, but
  // GL would step 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const unsigned char *p = pixels;
  for (int level = 0, lw = w, lh = h;; level++) {
    glTexImage2D(GL_TEXTURE_2D, level, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, p);
    g_tex_memory += (unsigned)uploaded_level_bytes(level, lw, lh, channels, compressed);
    // Leaving before the pointer moves keeps p from stepping past the last level.
    if ((flags & TEX_LEVEL0) || (lw == 1 && lh == 1))
      break;
    p += tex_level_bytes(lw, lh, channels);
    lw = half(lw);
    lh = half(lh);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

unsigned tex_create(const unsigned char *pixels, int w, int h, int channels)
{
  return tex_create_gl(pixels, w, h, channels, 0);
}

// Only level 0 needs to be in the buffer.
unsigned tex_create_nomip(const unsigned char *pixels, int w, int h, int channels)
{
  return tex_create_gl(pixels, w, h, channels, TEX_LEVEL0);
}

// Applies the requested drops first and the automatic ones after them, then uploads from the level
// reached. The input buffer is neither changed nor freed.
unsigned tex_from_image(const unsigned char *pixels, int w, int h, int channels, int reduction,
                        int flags, const char *name)
{
  if (!valid_image(pixels, w, h, channels))
    return 0;
  // One odd side resamples both, and each shrinks: 256x100 becomes 128x64. The recursive call then
  // sees powers of two and does not come back here.
  if (!is_pow2(w) || !is_pow2(h)) {
    const int nw = tex_pow2_below(w), nh = tex_pow2_below(h);
    unsigned char *resampled = tex_resample(pixels, w, h, channels, nw, nh);
    if (!resampled)
      return 0;
    unsigned id = tex_from_image(resampled, nw, nh, channels, reduction, flags, name);
    mem_free(resampled);
    return id;
  }
  const unsigned char *p = pixels;
  // Both sides must exceed the minimum, so a long thin image stops as soon as its short side
  // reaches it.
  for (; reduction > 0 && w > TEX_USER_MIN_SIDE && h > TEX_USER_MIN_SIDE; reduction--) {
    p += tex_level_bytes(w, h, channels);
    w = half(w);
    h = half(h);
  }
  // Taken after the requested drops, so the message below reports only what the automatic drop
  // removed.
  const int given_w = w, given_h = h;
  bool dropped = false;
  while ((w > TEX_AUTO_MIN_SIDE || h > TEX_AUTO_MIN_SIDE) && tex_level_redundant(p, w, h, channels)) {
    p += tex_level_bytes(w, h, channels);
    w = half(w);
    h = half(h);
    dropped = true;
  }
  if (dropped && name) {
    char text[160];
    snprintf(text, sizeof text, "%.64s reduced to %dx%d (originally %dx%d)", name, w, h, given_w,
             given_h);
    console_print(text);
  }
  return tex_create_gl(p, w, h, channels, flags);
}

// The buffer must come from the mem allocator, because it is freed and replaced when the image
// changes. On bad input or failed resampling, pixels and sizes stay as they were.
void tex_prepare_image(unsigned char **pixels, int *w, int *h, int channels, int pixel_limit,
                       int forced_drops)
{
  if (!valid_image(*pixels, *w, *h, channels))
    return;
  if (!is_pow2(*w) || !is_pow2(*h)) {
    // Sides that are already powers of two survive here: 256x100 becomes 256x64.
    const int nw = tex_pow2_not_above(*w), nh = tex_pow2_not_above(*h);
    unsigned char *resampled = tex_resample(*pixels, *w, *h, channels, nw, nh);
    if (!resampled)
      return;
    mem_free(*pixels);
    *pixels = resampled;
    *w = nw;
    *h = nh;
  }
  const unsigned char *p = *pixels;
  int lw = *w, lh = *h, dropped = 0;
  // A limit of 0 or less is off. With a limit of 65536, 512x512 drops once to 256x256, if the
  // TEX_PREPARE_MIN_PIXELS floor allows it. Drops made for the limit also lower forced_drops,
  // which may go negative without effect.
  while ((forced_drops > 0 || (pixel_limit > 0 && (int64_t)lw * lh > pixel_limit)) &&
         (int64_t)lw * lh > TEX_PREPARE_MIN_PIXELS) {
    p += tex_level_bytes(lw, lh, channels);
    lw = half(lw);
    lh = half(lh);
    forced_drops--;
    dropped++;
  }
  if (!dropped)
    return;
  const size_t bytes = image_chain_bytes(lw, lh, channels);
  // The kept levels sit inside the old block, which can only be freed whole, so they are copied
  // out first.
  unsigned char *kept = (unsigned char *)xmalloc(bytes);
  memcpy(kept, p, bytes);
  mem_free(*pixels);
  *pixels = kept;
  *w = lw;
  *h = lh;
}

unsigned tex_create_text(const char *text, int w, int h, const unsigned char first[3],
                         const unsigned char second[3])
{
  if (!text || !first || !second || !image_check_size(w, h, nullptr))
    return 0;
  const size_t bytes = image_chain_bytes(w, h, 4);
  if (!bytes)
    return 0;
  unsigned char *buf = (unsigned char *)xmalloc(bytes);
  const size_t pixels = (size_t)w * h;
  // Starts from transparent white, so that pixels the rasteriser leaves alone take the plate
  // colour with zero alpha.
  for (size_t i = 0; i < pixels; i++) {
    buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = 255;
    buf[4 * i + 3] = 0;
  }
  if (g_tex_text_rasterise)
    g_tex_text_rasterise(buf, w, h, 1.0f, 1.0f, 1.0f, 1.0f, text);
  // White becomes the plate colour, black the second colour.
  for (size_t i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      // Blends by brightness: 255 gives first, 0 gives second. With a = 200, b = 100 and v = 51
      // the result is (20400 + 10200) / 255 = 120.
      const int v = buf[4 * i + c], a = first[c], b = second[c];
      buf[4 * i + c] = (unsigned char)((b * (255 - v) + a * v) / 255);
    }
  image_build_mips(buf, w, h, 4, 0);
  unsigned char *level = buf;
  for (int lw = w, lh = h;; lw = half(lw), lh = half(lh)) {
    // Gives each level its own transparent edge one texel wide, so clamped sampling outside the
    // plate finds nothing visible. It runs after the mips are built, as building them would
    // overwrite the smaller levels. Levels with a side of 2 or less are cleared whole.
    auto clear = [&](int x, int y) {
      unsigned char *p = level + ((size_t)y * lw + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = 0;
    };
    for (int x = 0; x < lw; x++) {
      clear(x, 0);
      clear(x, lh - 1);
    }
    for (int y = 0; y < lh; y++) {
      clear(0, y);
      clear(lw - 1, y);
    }
    if (lw == 1 && lh == 1)
      break;
    level += tex_level_bytes(lw, lh, 4);
  }
  unsigned id = tex_create_gl(buf, w, h, 4, 0);
  mem_free(buf);
  return id;
}
