// The level-of-detail error pass: per quadtree node the squared eye distance
// below which the mesh subdivides it, recomputed in resumable slices.
#include "terrain/terrain.h"

#include <climits>
#include <cmath>

namespace {

constexpr int LOD_TRIANGLE_COST = 10;  // units paid for each start or resumption of a triangle
constexpr int LOD_FRAME_BUDGET = 8000;

int lod_level_offset(int level) { return ((1 << (2 * level)) - 1) / 3; }

// Largest deviation of the grid heights from the plane through one triangle of
// a node, scanning lines from *line on; *line becomes the next line to scan
// (2f + 1 when the triangle is done). Budget drops as it goes; returns 0 when
// a line left it below zero, so the pass stops there.
int lod_scan_triangle(const Terrain *t, int cx, int cz, int ax, int bz, int f2, int *line,
                      long long *budget, float *max_error) {
  const float *h = t->heights;
  int side = t->side;
  int sx = ax > cx ? 1 : -1;
  int sz = bz > cz ? 1 : -1;
  float hc = h[cx + cz * side];
  float da = (h[ax + cz * side] - hc) / (float)f2;
  float db = (h[cx + bz * side] - hc) / (float)f2;
  float err = *max_error;
  for (int m = *line; m <= f2; m++) {
    const float *row = h + (cz + sz * m) * side + cx;
    float plane = hc + (float)m * db;
    int samples = f2 - m;
    for (int s = 0; s <= samples; s++) {
      float d = std::fabs(row[s * sx] - plane);
      if (d > err)
        err = d;
      plane += da;
    }
    *budget -= f2 - (m + 1);
    if (*budget < 0) {
      *max_error = err;
      *line = m + 1;
      return 0;
    }
  }
  *max_error = err;
  *line = f2 + 1;
  return 1;
}

// The node's activation value from its error and, below the finest level, from
// the finer level this pass has already written.
float lod_node_value(const Terrain *t, const float *next, int level, int j, int k, float error) {
  float q = error / terrain_clamp_lod_detail(t->lod_detail);
  if (q != q)  // a NaN error (or infinity over infinity) needs no detail
    q = 0.0f;
  float r = 0.70710677f * t->extent * std::ldexp(1.0f, -level);
  float value = (q + r) * (q + r);
  if (level >= t->levels)
    return value;

  static constexpr int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                       {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
  int fine = level + 1;
  int count = 1 << fine;
  const float *finer = next + lod_level_offset(fine);
  float n = 0.0f;
  for (const auto &o : around) {
    int x = 2 * j + o[0], z = 2 * k + o[1];
    if (x < 0 || z < 0 || x >= count || z >= count)
      continue;
    float v = finer[x + (z << fine)];
    if (v > n)
      n = v;
  }
  float d = std::ldexp(1.0f, -fine) * t->extent * 3.1622776985168457f * 0.50048828125f;
  float spread = std::sqrt(n) + d;
  spread *= spread;
  if (spread > value)
    value = spread;
  for (int c = 0; c < 4; c++) {
    float v = finer[(2 * j + (c & 1)) + ((2 * k + (c >> 1)) << fine)];
    if (v > value)
      value = v;
  }
  return value;
}

void lod_reset_position(Terrain *t) {
  t->lod_pass_level = t->levels;
  t->lod_pass_row = 0;
  t->lod_pass_column = 0;
  t->lod_pass_phase = 0;
  t->lod_pass_line = 0;
  t->lod_pass_max_error = 0.0f;
}

}  // namespace

int terrain_lod_update(Terrain *t, int budget) {
  t->lod_pass_budget = budget;
  if (!t->heights || !t->lod_values || !t->lod_values_next || t->levels < 0 ||
      t->levels > TERRAIN_MAX_LEVELS || t->side != (2 << t->levels) + 1)
    return 1;
  if (t->lod_pass_stamp >= 0) {
    if (t->lod_pass_stamp == t->change_counter)
      return 1;
    t->lod_pass_stamp = -t->change_counter;
    lod_reset_position(t);
  }

  // A position that cannot come from a stopped pass starts the pass over.
  int levels = t->levels;
  if (t->lod_pass_level < 0 || t->lod_pass_level > levels ||
      t->lod_pass_row < 0 || t->lod_pass_row >= (1 << t->lod_pass_level) ||
      t->lod_pass_column < 0 || t->lod_pass_column >= (1 << t->lod_pass_level) ||
      t->lod_pass_phase < 0 || t->lod_pass_phase > 1 || t->lod_pass_line < 0 ||
      t->lod_pass_line > ((t->side - 1) >> t->lod_pass_level) + 1)
    lod_reset_position(t);

  // Wide enough that a budget of INT_MAX never wraps on the largest grid.
  long long left = budget;
  float *next = t->lod_values_next;
  int row = t->lod_pass_row, column = t->lod_pass_column;
  int phase = t->lod_pass_phase, line = t->lod_pass_line;
  float error = t->lod_pass_max_error;
  for (int l = t->lod_pass_level; l >= 0; l--) {
    int count = 1 << l;
    int f = (t->side - 1) >> (l + 1);
    int f2 = 2 * f;
    float *values = next + lod_level_offset(l);
    for (int k = row; k < count; k++) {
      for (int j = column; j < count; j++) {
        int x0 = j * f2, x1 = x0 + f2, z0 = k * f2, z1 = z0 + f2;
        for (; phase < 2; phase++) {
          int cx, cz;
          if (((j ^ k) & 1) == 0) {  // diagonal (x1, z0)-(x0, z1)
            cx = phase ? x1 : x0;
            cz = phase ? z1 : z0;
          } else {                    // diagonal (x0, z0)-(x1, z1)
            cx = phase ? x1 : x0;
            cz = phase ? z0 : z1;
          }
          left -= LOD_TRIANGLE_COST;
          if (!lod_scan_triangle(t, cx, cz, cx == x0 ? x1 : x0, cz == z0 ? z1 : z0, f2, &line,
                                 &left, &error)) {
            t->lod_pass_level = l;
            t->lod_pass_row = k;
            t->lod_pass_column = j;
            t->lod_pass_phase = phase;
            t->lod_pass_line = line;
            t->lod_pass_max_error = error;
            t->lod_pass_budget = (int)(left < INT_MIN ? INT_MIN : left);
            return 0;
          }
          line = 0;
        }
        phase = 0;
        values[j + (k << l)] = lod_node_value(t, next, l, j, k, error);
        error = 0.0f;
      }
      column = 0;
    }
    row = 0;
  }

  t->lod_values_next = t->lod_values;
  t->lod_values = next;
  lod_reset_position(t);
  t->lod_pass_stamp = -t->lod_pass_stamp;
  t->lod_pass_budget = (int)(left < INT_MIN ? INT_MIN : (left > INT_MAX ? INT_MAX : left));
  return 1;
}

void terrain_frame_update(Terrain *t) {
  terrain_lod_update(t, LOD_FRAME_BUDGET);
  terrain_refresh_lowdetail(t, 1);
}

void terrain_full_update(Terrain *t) {
  terrain_lod_update(t, INT_MAX);
  terrain_refresh_lowdetail(t, 1);
  t->eye_cell_x = TERRAIN_EYE_CELL_UNSET;
}
