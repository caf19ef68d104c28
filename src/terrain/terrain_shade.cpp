// Light of the grid points: the grid-point normal, the shading texel, the
// normal-map texel, and the refresh of points whose heights changed.
#include <cmath>

#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// The lighting reader's defaults, as a track without a "lighting" file has them.
float g_sun_vector[3] = {0.57735026f, 0.57735026f, 0.57735026f};
float g_sun_color[3] = {1.0f, 1.0f, 1.0f};
float g_ambient[3] = {0.5f, 0.5f, 0.5f};
int g_dynamic_lighting = 0;

namespace {

// Neighbour offsets (dx, dz) around a grid point, in the order the fan is built.
constexpr int kFan[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

// Byte of trunc(v * 127) clamped to -127..127, plus 128; clamped as a float
// so NaN or huge values never reach the int conversion.
unsigned char normal_byte(float v) {
  float f = v * 127.0f;
  if (!(f > -127.0f)) f = -127.0f;
  if (f > 127.0f) f = 127.0f;
  return (unsigned char)((int)f + 128);
}

}  // namespace

void terrain_grid_normal(const Terrain *t, int x, int z, float out[3]) {
  float c = t->cell_size;
  float p0[3] = {c * (float)x, terrain_grid_height(t, x, z), c * (float)z};
  float pk[8][3];
  for (int k = 0; k < 8; k++) {
    int nx = x + kFan[k][0], nz = z + kFan[k][1];
    // Unclamped positions, clamped heights: the ground continues flat past the border.
    pk[k][0] = c * (float)nx - p0[0];
    pk[k][1] = terrain_grid_height(t, nx, nz) - p0[1];
    pk[k][2] = c * (float)nz - p0[2];
  }
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 8; k++) {
    const float *a = pk[k];
    const float *b = pk[(k + 1) & 7];
    float n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    terrain_normalise(n);
    sum[0] += n[0];
    sum[1] += n[1];
    sum[2] += n[2];
  }
  terrain_normalise(sum);
  out[0] = sum[0];
  out[1] = sum[1];
  out[2] = sum[2];
}

void terrain_shade_point(const Terrain *t, int x, int z, unsigned char out[3]) {
  x = terrain_clamp_int(x, 0, t->side - 1);
  z = terrain_clamp_int(z, 0, t->side - 1);
  float n[3];
  terrain_grid_normal(t, x, z, n);
  float d = g_sun_vector[0] * n[0] + g_sun_vector[1] * n[1] + g_sun_vector[2] * n[2];
  if (!(d > 0.0f)) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  float shadow = t->shadows ? (float)t->shadows[x + z * t->side] : 0.0f;
  float light = d * (1.0f - shadow / 255.0f);
  for (int c = 0; c < 3; c++) {
    float v = (g_sun_color[c] * light + g_ambient[c]) * 0.5f;
    float f = v * 255.0f;
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 255.0f) f = 255.0f;
    out[c] = (unsigned char)(int)f;
  }
}

void terrain_normal_texel(const Terrain *t, int x, int z, unsigned char out[3]) {
  x = terrain_clamp_int(x, 0, t->side - 1);
  z = terrain_clamp_int(z, 0, t->side - 1);
  float n[3];
  terrain_grid_normal(t, x, z, n);
  int shadow = t->shadows ? t->shadows[x + z * t->side] : 0;
  out[0] = normal_byte(n[0]);
  out[1] = (unsigned char)(255 - shadow);
  out[2] = normal_byte(n[2]);
}

void terrain_update_shading(Terrain *t) {
  if (!t->heights || !t->shading_dirty) return;
  int side = t->side;
  int count = side * side;
  int with_normals = t->normal_mapping && t->normal_map && t->normal_dirty;
  for (int k = 0; k < count; k++) {
    // Whole clean bytes are skipped: a stamp flags only a few dozen points.
    if ((k & 7) == 0 && t->shading_dirty[k >> 3] == 0 &&
        (!with_normals || t->normal_dirty[k >> 3] == 0)) {
      k += 7;
      continue;
    }
    int x = k % side, z = k / side;
    if (terrain_bit_get(t->shading_dirty, k)) {
      if (t->shading) terrain_shade_point(t, x, z, t->shading + 3 * k);
      terrain_bit_clear(t->shading_dirty, k);
    }
    if (with_normals && terrain_bit_get(t->normal_dirty, k)) {
      terrain_normal_texel(t, x, z, t->normal_map + 3 * k);
      terrain_bit_clear(t->normal_dirty, k);
    }
  }
}
