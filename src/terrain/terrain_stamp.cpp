// Height stamps (the one height change of the running game: erosion ruts) and
// the flagging of the ground textures and shading over a changed rectangle.
#include <cmath>

#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

namespace {

// floor / ceil of a float as an int within lo..hi, clamped as a double first.
int clamped_int(double v, int lo, int hi) {
  if (!(v >= (double)lo)) return lo;
  if (v > (double)hi) return hi;
  return (int)v;
}

void flag_point_and_neighbours(Terrain *t, int x, int z) {
  int side = t->side;
  for (int dz = -1; dz <= 1; dz++) {
    int pz = z + dz;
    if (pz < 0 || pz >= side) continue;
    for (int dx = -1; dx <= 1; dx++) {
      int px = x + dx;
      if (px < 0 || px >= side) continue;
      int k = px + pz * side;
      if (t->shading_dirty) terrain_bit_set(t->shading_dirty, k);
      if (t->normal_dirty) terrain_bit_set(t->normal_dirty, k);
    }
  }
}

}  // namespace

void terrain_stamp(Terrain *t, float x, float z, float radius, float amount) {
  if (amount == 0.0f) return;
  // A stamp from a damaged packet or tile table must not spread NaN or loop
  // over an unbounded range.
  if (!std::isfinite(amount) || !std::isfinite(radius) || !std::isfinite(x) ||
      !std::isfinite(z) || !t->heights)
    return;
  float inv = 1.0f / t->cell_size;
  float cx_f = x * inv, cz_f = z * inv, r = radius * inv;
  if (!std::isfinite(cx_f) || !std::isfinite(cz_f) || !std::isfinite(r)) return;
  double n = std::ceil((double)r);
  double cx = std::floor((double)cx_f), cz = std::floor((double)cz_f);
  int last = t->side - 1;
  // Rows cz - n + 1 .. cz + n and columns likewise, clipped to the grid.
  int i0 = clamped_int(cz - n + 1.0, 0, last + 1), i1 = clamped_int(cz + n, -1, last);
  int j0 = clamped_int(cx - n + 1.0, 0, last + 1), j1 = clamped_int(cx + n, -1, last);
  if (t->height_lock == 0) {
    for (int i = i0; i <= i1; i++) {
      for (int j = j0; j <= j1; j++) {
        float di = cz_f - (float)i, dj = cx_f - (float)j;
        float d = std::sqrt(di * di + dj * dj);
        float f = 0.0f;
        if (!(d > r)) {
          float p = d / r;
          f = 2.0f * p * p * p - 3.0f * p * p + 1.0f;
        }
        float &h = t->heights[j + i * t->side];
        h += amount * f;
        t->modified = 3;
        if (h > t->max_height) t->max_height = h;
        if (h < t->min_height) t->min_height = h;
        flag_point_and_neighbours(t, j, i);
      }
    }
  }
  terrain_mark_dirty(t, clamped_int(cx - n, 0, last), clamped_int(cz - n, 0, last),
                     clamped_int(cx + n, 0, last), clamped_int(cz + n, 0, last));
  t->change_counter++;
}

void terrain_flag_pages(Terrain *t, int x0, int z0, int x1, int z1) {
  int serial = t->draw_serial;
  // Page tables exist only for loadable levels; a record of another level
  // has no page its 4 x 4 blocks or 64-unit far pages could fit.
  if (t->levels < 0 || t->levels > TERRAIN_MAX_LEVELS) return;
  if (t->far_page_state && t->levels >= 6) {
    int far_last = (1 << t->levels) / 64 - 1;
    int far_side = far_last + 1;
    int c0 = terrain_clamp_int(x0 >> 7, 0, far_last), c1 = terrain_clamp_int(x1 >> 7, 0, far_last);
    int r0 = terrain_clamp_int(z0 >> 7, 0, far_last), r1 = terrain_clamp_int(z1 >> 7, 0, far_last);
    for (int r = r0; r <= r1; r++)
      for (int c = c0; c <= c1; c++)
        if (t->far_page_state[c + r * far_side] == 0) t->far_page_state[c + r * far_side] = serial;
  }
  int first = g_near_page_min_level < 0 ? 0 : g_near_page_min_level;
  for (int d = first; d < NEAR_PAGE_LEVELS && t->levels - d >= 2; d++) {
    int block_max = (1 << (t->levels - d)) - NEAR_PAGE_BLOCK;
    int bx = terrain_clamp_int(((t->eye_cell_x - (1 << d)) >> (d + 1)) - 1, 0, block_max);
    int bz = terrain_clamp_int(((t->eye_cell_z - (1 << d)) >> (d + 1)) - 1, 0, block_max);
    for (int r = 0; r < NEAR_PAGE_BLOCK; r++) {
      int pz0 = (bz + r) << (d + 1), pz1 = (bz + r + 1) << (d + 1);
      if (pz1 < z0 || pz0 > z1) continue;
      for (int c = 0; c < NEAR_PAGE_BLOCK; c++) {
        int px0 = (bx + c) << (d + 1), px1 = (bx + c + 1) << (d + 1);
        if (px1 < x0 || px0 > x1) continue;
        if (t->near_page_dirty[d][r][c] == 0) t->near_page_dirty[d][r][c] = serial;
      }
    }
  }
}

void terrain_mark_dirty(Terrain *t, int x0, int z0, int x1, int z1) {
  if (t->texture_method == 1) {
    // The software composition recomputes the flagged shading itself.
    terrain_flag_pages(t, x0, z0, x1, z1);
  } else if (t->texture_method == 2 || t->texture_method == 3) {
    // Their refresh flags the pages over each block in turn.
    int l = t->lowdetail_count;
    if (!t->lowdetail_dirty || l <= 0) return;
    int c0 = terrain_clamp_int(x0 / 384, 0, l - 1), c1 = terrain_clamp_int(x1 / 384, 0, l - 1);
    int r0 = terrain_clamp_int(z0 / 384, 0, l - 1), r1 = terrain_clamp_int(z1 / 384, 0, l - 1);
    for (int r = r0; r <= r1; r++)
      for (int c = c0; c <= c1; c++) terrain_bit_set(t->lowdetail_dirty, c + r * l);
  }
}

void terrain_mark_dirty_clamped(Terrain *t, int x0, int z0, int x1, int z1) {
  int last = t->side - 1;
  terrain_mark_dirty(t, terrain_clamp_int(x0, 0, last), terrain_clamp_int(z0, 0, last),
                     terrain_clamp_int(x1, 0, last), terrain_clamp_int(z1, 0, last));
}
