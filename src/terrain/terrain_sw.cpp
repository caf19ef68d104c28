// Software ground texture composition: a page's tiles, decals and shading
// composed on the processor in the terrain's scratch image, then uploaded.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/glext.h"
#include "core/image.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace {

// A float texel bound as an int, clamped as a double first (NaN goes low).
int bound(double v, int lo, int hi) {
  if (!(v >= (double)lo)) return lo;
  if (v > (double)hi) return hi;
  return (int)v;
}

// A 16.16 value, truncated, kept inside int.
int fixed16(double v) {
  // The limits sit 128 inside the int range, so the cast below is defined for huge and infinite
  // values; NaN fails the first test as well and becomes 0.
  double f = v * 65536.0;
  if (!(f > -2147483520.0)) return f != f ? 0 : -2147483520;
  if (f > 2147483520.0) return 2147483520;
  return (int)f;
}

// The plain blend of one source texel with alpha a over three bytes.
inline void blend8(unsigned char *dst, const unsigned char *s, unsigned a) {
  // The shortcut gives the bytes the formula would. Otherwise the sum is at most 255 * 255 and the
  // quotient fits a byte: source 200 over 100 with alpha 128 gives (25600 + 12700) / 255 = 150.
  if (a == 255) {
    dst[0] = s[0];
    dst[1] = s[1];
    dst[2] = s[2];
    return;
  }
  for (int k = 0; k < 3; k++) dst[k] = (unsigned char)((s[k] * a + dst[k] * (255 - a)) / 255);
}

// 8-bit bilinear position of a 16.16 coordinate lowered by half a texel.
inline void bilinear8(int coord, int size, int *first, int *second, int *fraction) {
  // The largest position is texel size - 2 with fraction 255, so the second texel stays inside the
  // image: size 4 gives limit 767, texels 2 and 3.
  int limit = 256 * size - 257;
  // The half texel is taken off in 64 bits, as coordinates from fixed16 can lie close to the
  // lowest int. The shift leaves 8 fraction bits.
  int c = (int)(((int64_t)coord - 32768) >> 8);
  if (c > limit) c = limit;
  // The low clamp has to come last: for a size of 1 the limit is -1, and this brings it back to
  // texel 0.
  if (c < 0) c = 0;
  *first = c >> 8;
  *fraction = c & 255;
  *second = *first + 1 < size ? *first + 1 : size - 1;
}

// Next mip level of a chain of 4-byte texels.
const unsigned char *next_level(const unsigned char *level, int *w, int *h) {
  // The levels lie directly behind one another, so the step uses the old width and height and must
  // come before they are halved.
  const unsigned char *next = level + 4 * (size_t)*w * (size_t)*h;
  *w = *w / 2 > 1 ? *w / 2 : 1;
  *h = *h / 2 > 1 ? *h / 2 : 1;
  return next;
}

// Copies the tiles without blending; the image's alpha is ignored. The tile map is read unclamped,
// so the area must lie inside the 2^levels square.
void draw_tiles(Terrain *t, unsigned char *page, int p, int x, int z, int size) {
  for (int r = 0; r < size; r++) {
    float top = (float)(r * p) / (float)size, bottom = (float)((r + 1) * p) / (float)size;
    // A texel belongs to the tile when its centre is past the top edge and not past the bottom
    // one, so neighbours neither overlap nor leave a gap. With p = 8 and size = 3 the rows are
    // 0..2, 3..4 and 5..7. Columns follow the same rule.
    int row0 = bound(std::floor(top - 0.5f) + 1.0, 0, p), row1 = bound(std::floor(bottom - 0.5f), -1, p - 1);
    for (int c = 0; c < size; c++) {
      int type = t->tilemap[((size_t)(z + r) << t->levels) + (size_t)(x + c)];
      const unsigned char *image = t->tile_pixels[type];
      int w = t->tile_width[type], h = t->tile_height[type];
      // A tile without an image keeps the black of the page clear.
      if (!image || w < 1 || h < 1) continue;
      float left = (float)(c * p) / (float)size, right = (float)((c + 1) * p) / (float)size;
      int col0 = bound(std::floor(left - 0.5f) + 1.0, 0, p), col1 = bound(std::floor(right - 0.5f), -1, p - 1);
      if (col0 > col1 || row0 > row1) continue;
      // Only the tile image from 1/16 to 15/16 is shown.
      float su = (float)w * 0.875f / (right - left), sv = (float)h * 0.875f / (bottom - top);
      // Goes down the mip chain while both steps skip texels: a 256-wide image over 64 page texels
      // starts at 3.5 texels a step and ends two levels down at 0.875. The image must therefore
      // have its chain stored behind it.
      while (w >= 2 && h >= 2 && su > 1.0f && sv > 1.0f) {
        image = next_level(image, &w, &h);
        su *= 0.5f;
        sv *= 0.5f;
      }
      // Sampled at the texel centre, starting 1/16 into the image. This uses the width of the
      // chosen mip level, so it has to follow the loop above.
      int u0 = fixed16(((float)col0 + 0.5f - left) * su + (float)w * 0.0625f);
      int du = fixed16(su);
      for (int k = row0; k <= row1; k++) {
        int sr = terrain_clamp_int((int)(((float)k + 0.5f - top) * sv + (float)h * 0.0625f), 0, h - 1);
        const unsigned char *src = image + 4 * (size_t)sr * w;
        unsigned char *dst = page + 3 * ((size_t)k * p + col0);
        // Unsigned, so that stepping past the int range wraps instead of being undefined.
        unsigned u = (unsigned)u0;
        for (int col = col0; col <= col1; col++, dst += 3, u += (unsigned)du) {
          const unsigned char *s = src + 4 * terrain_clamp_int((int)u >> 16, 0, w - 1);
          dst[0] = s[0];
          dst[1] = s[1];
          dst[2] = s[2];
        }
      }
    }
  }
}

// The corners of a decal on the page in scan order and its texture steps.
void draw_decal(unsigned char *page, int p, const Decal *d, float x0, float z0, float k) {
  if (!d->pixels || d->width < 1 || d->height < 1) return;
  // From here on positions are in page texels: k is texels per world unit and (x0, z0) the page's
  // corner in the world.
  float cx = k * (d->x - x0), cz = k * (d->z - z0);
  // (ax, az) is half the decal's extent along its texture u and (bx, bz) half along v; la and lb
  // are the full lengths in page texels.
  float ax = k * d->aspect * d->size / 2.0f * d->cos_angle, az = -k * d->aspect * d->size / 2.0f * d->sin_angle;
  float bx = k * d->size / 2.0f * d->sin_angle, bz = k * d->size / 2.0f * d->cos_angle;
  float la = 2.0f * std::sqrt(ax * ax + az * az), lb = 2.0f * std::sqrt(bx * bx + bz * bz);
  // A decal without extent covers no texel; its steps would divide by zero.
  if (!(la > 0.0f) || !(lb > 0.0f) || !std::isfinite(la) || !std::isfinite(lb) || !std::isfinite(cx) ||
      !std::isfinite(cz))
    return;
  // Corners named by their texture coordinates.
  float c00[2] = {cx - ax - bx, cz - az - bz}, c10[2] = {cx + ax - bx, cz + az - bz};
  float c11[2] = {cx + ax + bx, cz + az + bz}, c01[2] = {cx - ax + bx, cz - az + bz};
  const unsigned char *image = d->pixels;
  int w = d->width, h = d->height;
  // Texture texels per page texel along page x, as (du, dv); zs is the same along page z. An
  // unrotated 64-wide image shown 32 texels wide gives xs = (2, 0).
  float xs[2] = {(float)w * d->cos_angle / la, (float)h * d->sin_angle / lb};
  float zs[2] = {-(float)w * d->sin_angle / la, (float)h * d->cos_angle / lb};
  if (w >= 2 && h >= 2) {
    // Halves until both steps are shorter than 2 texels or a side of the image reaches 1. The (2,
    // 0) step above has squared length 4, so it goes down one level and becomes (1, 0).
    while (w > 1 && h > 1 &&
           (xs[0] * xs[0] + xs[1] * xs[1] >= 4.0f || zs[0] * zs[0] + zs[1] * zs[1] >= 4.0f)) {
      image = next_level(image, &w, &h);
      xs[0] *= 0.5f;
      xs[1] *= 0.5f;
      zs[0] *= 0.5f;
      zs[1] *= 0.5f;
    }
  }
  // The cycle (0,0), (0,1), (1,1), (1,0) from the top corner: left, bottom, right.
  const float *cycle[4] = {c00, c01, c11, c10};
  // Picks the corner with the least z. Ties matter: unrotated, c00 and c10 are level and c10 is
  // taken, so left is c00, bottom c01 and right c11, and both side edges come out vertical.
  int top;
  if (c00[1] < c10[1])
    top = c01[1] <= c00[1] ? 1 : 0;
  else
    top = c10[1] < c11[1] ? 3 : 2;
  terrain_sw_draw_decal(page, p, image, w, h, cycle[top], cycle[(top + 1) & 3], cycle[(top + 2) & 3],
                        cycle[(top + 3) & 3], c00, xs, zs);
}

void draw_decals(Terrain *t, unsigned char *page, int p, int x, int z, int size) {
  if (!t->decals.items) return;
  // One node unit is two grid cells, hence the factor 2.
  float x0 = 2.0f * (float)x * t->cell_size, z0 = 2.0f * (float)z * t->cell_size;
  float x1 = 2.0f * (float)(x + size) * t->cell_size, z1 = 2.0f * (float)(z + size) * t->cell_size;
  const GrowArray *list = terrain_decal_grid_query(t, x0, z0, x1, z1);
  // Counts what the query lists, including decals that draw_decal then rejects.
  t->decals_drawn += list->count;
  float k = (float)p / (x1 - x0);
  // The list holds indices into t->decals. Decals blend in list order, so a later one covers an
  // earlier one.
  for (int i = 0; i < list->count; i++) {
    const Decal *d = static_cast<const Decal *>(grow_at(&t->decals, *static_cast<const int *>(grow_at(list, i))));
    if (d) draw_decal(page, p, d, x0, z0, k);
  }
}

void modulate(Terrain *t, unsigned char *page, int p, int x, int z, int size) {
  // A node unit is two grid points, which is 1 << 17 in 16.16. For size 16 and p = 256 the step is
  // 8192, an eighth of a grid cell.
  int step = (size << 17) / p;
  for (int k = 0; k < p; k++) {
    // Each page starts at its exact grid position, so the truncation of the step does not carry
    // over from page to page.
    int u = x << 17, v = (z << 17) + k * step;
    if (g_mmx_available)
      terrain_mmx_modulate_bilinear_row(page + 3 * (size_t)k * p, p, t->shading, t->side, u, v, step);
    else
      terrain_sw_modulate_row(page + 3 * (size_t)k * p, p, t->shading, t->side, u, v, step);
  }
}

void upload(Terrain *t, TexId texture) {
  int p = t->page_size;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are packed RGB: a 2-texel row is 6 bytes, which the default alignment of 4 would read as
  // 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const unsigned char *level = t->scratch_image;
  for (int mip = 0, side = p;; mip++) {
    glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, level);
    // Without mipmaps only level 0 was composed. Otherwise the walk must match the packed layout
    // terrain_sw_build_page writes, down to side 1.
    if (!g_ground_mipmaps || side <= 1) break;
    level += 3 * (size_t)side * side;
    side /= 2;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

void terrain_sw_blend_nearest_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                  int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    // Coordinates outside the image repeat its edge texels.
    int i = terrain_clamp_int(u >> 16, 0, width - 1), j = terrain_clamp_int(v >> 16, 0, height - 1);
    const unsigned char *s = image + 4 * ((size_t)j * width + i);
    if (s[3]) blend8(dst, s, s[3]);
    // Added as unsigned because fixed16 can return values near the int limits, where a signed sum
    // could overflow.
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_sw_blend_bilinear_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                   int height, int u, int v, int du, int dv) {
  for (int k = 0; k < count; k++, dst += 3) {
    int i0, i1, j0, j1, fx, fz;
    bilinear8(u, width, &i0, &i1, &fx);
    bilinear8(v, height, &j0, &j1, &fz);
    // The four weights add up to 65536: fractions 64 and 128 give 24576, 8192, 24576 and 8192.
    // Shifting the sum right by 16 thus returns to byte range.
    unsigned w00 = (unsigned)((256 - fx) * (256 - fz)), w10 = (unsigned)(fx * (256 - fz));
    unsigned w01 = (unsigned)((256 - fx) * fz), w11 = (unsigned)(fx * fz);
    const unsigned char *a = image + 4 * ((size_t)j0 * width + i0), *b = image + 4 * ((size_t)j0 * width + i1);
    const unsigned char *c = image + 4 * ((size_t)j1 * width + i0), *e = image + 4 * ((size_t)j1 * width + i1);
    unsigned char s[4];
    unsigned alpha = 0;
    for (int ch = 0; ch < 4; ch++) {
      unsigned sum = a[ch] * w00 + b[ch] * w10 + c[ch] * w01 + e[ch] * w11;
      s[ch] = (unsigned char)(sum >> 16);
      if (ch == 3) alpha = sum;
    }
    // A texel whose interpolated alpha truncates to 0 leaves the page unchanged.
    if (s[3] == 255 || alpha > 65535) blend8(dst, s, s[3]);
    u = (int)((unsigned)u + (unsigned)du);
    v = (int)((unsigned)v + (unsigned)dv);
  }
}

void terrain_sw_modulate_row(unsigned char *dst, int count, const unsigned char *shading, int side, int u,
                             int v, int du) {
  // Keeps the cell at side - 2 at most, so the reads of the next point and the next row stay
  // inside the grid; side must be at least 2. No half texel is taken off, as shading values sit on
  // the grid points.
  int limit = side * 256 - 257;
  // v is constant along the row, so its cell and fraction are found once.
  int va = terrain_clamp_int(v >> 8, 0, limit);
  int fz = va & 255, j = va >> 8;
  const unsigned char *r0 = shading + 3 * (size_t)j * side, *r1 = r0 + 3 * (size_t)side;
  for (int k = 0; k < count; k++, dst += 3) {
    int ua = terrain_clamp_int(u >> 8, 0, limit);
    int fx = ua & 255, i = ua >> 8;
    unsigned w00 = (unsigned)((256 - fx) * (256 - fz)), w10 = (unsigned)(fx * (256 - fz));
    unsigned w01 = (unsigned)((256 - fx) * fz), w11 = (unsigned)(fx * fz);
    const unsigned char *a = r0 + 3 * i, *c = r1 + 3 * i;
    for (int ch = 0; ch < 3; ch++) {
      unsigned s = a[ch] * w00 + a[3 + ch] * w10 + c[ch] * w01 + c[3 + ch] * w11;
      // 16 bits undo the weights and 7 divide by 128, so shading 128 leaves the colour as it is,
      // which matches the halved light of terrain_shade_point. Colour 100 with shading 191 gives
      // 149; 200 with 255 gives 398, cut to 255. The largest product, 255 * 255 * 65536, still
      // fits 32 bits.
      unsigned d = (dst[ch] * s) >> 23;
      dst[ch] = (unsigned char)(d > 255 ? 255 : d);
    }
    u = (int)((unsigned)u + (unsigned)du);
  }
}

void terrain_sw_draw_decal(unsigned char *page, int p, const unsigned char *image, int width, int height,
                           const float top[2], const float left[2], const float bottom[2],
                           const float right[2], const float origin[2], const float x_step[2],
                           const float z_step[2]) {
  // A level edge gets slope 0 instead of a division by zero.
  auto slope = [](const float *a, const float *b) {
    float dz = b[1] - a[1];
    return dz != 0.0f ? (b[0] - a[0]) / dz : 0.0f;
  };
  float top_left = slope(top, left), left_bottom = slope(left, bottom);
  float top_right = slope(top, right), right_bottom = slope(right, bottom);
  // The differing bounds make a decal wholly above or below the page an empty range: row0 can
  // reach p and row1 can reach -1.
  int row0 = bound(std::floor(top[1] - 0.5f) + 1.0, 0, p), row1 = bound(std::floor(bottom[1] - 0.5f), -1, p - 1);
  // Bilinear while either step is shorter than a texel (magnification).
  bool nearest = x_step[0] * x_step[0] + x_step[1] * x_step[1] >= 1.0f &&
                 z_step[0] * z_step[0] + z_step[1] * z_step[1] >= 1.0f;
  int du = fixed16(x_step[0]), dv = fixed16(x_step[1]);
  for (int k = row0; k <= row1; k++) {
    float zc = (float)k + 0.5f;
    // Rows with their centre above the left corner follow the edge from the top corner, the others
    // the edge down to the bottom one. The right side works alike.
    float lx = (float)k < left[1] - 0.5f ? top[0] + (zc - top[1]) * top_left : left[0] + (zc - left[1]) * left_bottom;
    float rx = (float)k < right[1] - 0.5f ? top[0] + (zc - top[1]) * top_right
                                          : right[0] + (zc - right[1]) * right_bottom;
    int col0 = bound(std::floor(lx - 0.5f) + 1.0, 0, p), col1 = bound(std::floor(rx - 0.5f), -1, p - 1);
    if (col0 >= p || col1 < 0 || col1 < col0) continue;
    // Each row's start is computed afresh from the origin corner, so rounding in the 16.16 steps
    // builds up only within a row.
    float ox = (float)col0 + 0.5f - origin[0], oz = zc - origin[1];
    int u = fixed16(ox * x_step[0] + oz * z_step[0]);
    int v = fixed16(ox * x_step[1] + oz * z_step[1]);
    unsigned char *dst = page + 3 * ((size_t)k * p + col0);
    int count = col1 - col0 + 1;
    if (nearest) {
      if (g_mmx_available)
        terrain_mmx_blend_nearest_row(dst, count, image, width, height, u, v, du, dv);
      else
        terrain_sw_blend_nearest_row(dst, count, image, width, height, u, v, du, dv);
    } else {
      // Both kinds of row get the coordinates of texel centres; the plain bilinear routine takes
      // off the half texel itself, in bilinear8.
      if (g_mmx_available)
        terrain_mmx_blend_bilinear_row(dst, count, image, width, height, u, v, du, dv);
      else
        terrain_sw_blend_bilinear_row(dst, count, image, width, height, u, v, du, dv);
    }
  }
}

// The order matters: shading is refreshed before it is read, decals go over the tiles, and the
// light is applied to both together. The scratch image must hold the whole mip chain;
// terrain_sw_compose_page checks that, this function does not.
void terrain_sw_build_page(Terrain *t, int x, int z, int size) {
  int p = t->page_size;
  unsigned char *page = t->scratch_image;
  std::memset(page, 0, 3 * (size_t)p * p);
  // Shading of the points the page reads, where heights changed.
  if (t->shading_dirty && t->shading) {
    int last = t->side - 1;
    // The end point is included because the bilinear shading of the last texels reads it.
    for (int j = terrain_clamp_int(2 * z, 0, last); j <= terrain_clamp_int(2 * (z + size), 0, last); j++)
      for (int i = terrain_clamp_int(2 * x, 0, last); i <= terrain_clamp_int(2 * (x + size), 0, last); i++) {
        int k = i + j * t->side;
        if (!terrain_bit_get(t->shading_dirty, k)) continue;
        terrain_shade_point(t, i, j, t->shading + 3 * (size_t)k);
        // Cleared so that other pages sharing the point do not compute it again. The normal map's
        // own flags are left alone.
        terrain_bit_clear(t->shading_dirty, k);
      }
  }
  draw_tiles(t, page, p, x, z, size);
  // The counter takes in the area's tiles as well as its decals.
  t->decals_drawn += size * size;
  draw_decals(t, page, p, x, z, size);
  if (t->shading) modulate(t, page, p, x, z, size);
  if (!g_ground_mipmaps) return;
  // Each level the truncated mean of the 2 x 2 texels above it.
  unsigned char *level = page;
  for (int side = p; side > 1; side /= 2) {
    unsigned char *next = level + 3 * (size_t)side * side;
    int half = side / 2;
    for (int y = 0; y < half; y++)
      for (int x2 = 0; x2 < half; x2++)
        for (int c = 0; c < 3; c++) {
          // a[0] and a[3] are the same channel of two neighbouring texels, b the row below. Values
          // 10, 11, 11, 11 sum to 43 and give 10.
          const unsigned char *a = level + 3 * ((size_t)(2 * y) * side + 2 * x2) + c;
          const unsigned char *b = a + 3 * (size_t)side;
          next[3 * ((size_t)y * half + x2) + c] = (unsigned char)((a[0] + a[3] + b[0] + b[3]) >> 2);
        }
    level = next;
  }
}

void terrain_sw_compose_page(Terrain *t, TexId texture, int x, int z, int size) {
  size_t bytes = image_chain_bytes(t->page_size, t->page_size, 3);
  // On refusal the texture keeps its contents and the caller is not told. The sizeof relies on
  // scratch_image being an array inside Terrain; with a pointer it would measure the pointer.
  if (!t->tilemap || !bytes || bytes > sizeof t->scratch_image) return;
  terrain_sw_build_page(t, x, z, size);
  if (!g_terrain_no_gl) upload(t, texture);
}
