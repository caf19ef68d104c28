// Helpers shared by the terrain's own files: clamped grid access and the
// bit arrays.
#pragma once
#include <cmath>

#include "terrain/terrain.h"

// Height of grid point (i, j) with both indices clamped into the grid.
inline float terrain_grid_height(const Terrain *t, int i, int j) {
  int last = t->side - 1;
  i = i < 0 ? 0 : (i > last ? last : i);
  j = j < 0 ? 0 : (j > last ? last : j);
  return t->heights[i + j * t->side];
}

// A coordinate in grid units kept within one cell beyond the grid, in
// floating point before any conversion to int (NaN becomes -1). Points
// further out read the same clamped border heights.
inline float terrain_clamp_grid_coord(float u, int side) {
  if (!(u > -1.0f)) return -1.0f;
  if (u > (float)side) return (float)side;
  return u;
}

inline int terrain_clamp_int(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

inline void terrain_bit_set(unsigned char *bits, int k) { bits[k >> 3] |= (unsigned char)(1u << (k & 7)); }
inline void terrain_bit_clear(unsigned char *bits, int k) { bits[k >> 3] &= (unsigned char)~(1u << (k & 7)); }
inline int terrain_bit_get(const unsigned char *bits, int k) { return (bits[k >> 3] >> (k & 7)) & 1; }

// Bytes of a bit array of count elements.
inline int terrain_bit_bytes(int count) { return (count + 7) / 8; }

// GL calls of loading and freeing; none of them runs with g_terrain_no_gl.
unsigned terrain_gl_create_framebuffer(void);   // 0 when none could be made
void terrain_gl_delete_framebuffer(unsigned framebuffer);
// 0 when the framebuffer object can take a size x size RGB page (tried with
// a texture of its own, then let go), else the GL status that refuses it.
unsigned terrain_gl_framebuffer_error(unsigned framebuffer, int size);
// 1 when the window's drawable holds a size x size page in its corner, as
// the copy method needs.
int terrain_drawable_holds(int size);
void terrain_gl_delete_textures(int count, const TexId *textures);

// console_print with a printf format (cut at 1023 characters).
void terrain_console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Scales v to unit length; a zero vector stays zero.
inline void terrain_normalise(float v[3]) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

// The height of a 16-bit height sample in a terrain whose header gives lo..hi.
inline float terrain_sample_height(unsigned sample, float lo, float hi) {
  return lo + (float)sample * (hi - lo) / 65535.0f;
}
