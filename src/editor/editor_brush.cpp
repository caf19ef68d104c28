// The height brushes and the Snap tool: every application measures against
// the heights of the last undo snapshot, so a stroke never adds up with
// itself, and writes through the one vertex setter that flags shading.
#include "editor/editor.h"
#include "editor/editor_brush.h"

#include "terrain/terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Caps both the Smooth radius and the number of Smudge samples, so a huge amount can't stall a
// stroke.
constexpr int kMaxKernelRadius = 1024;   // grid steps
// This is 2^24, up to which a float holds every whole number. It leaves room in an int for adding
// a coarse cell's size.
constexpr float kMaxGridCoord = 16777216.0f;   // beyond it floor() has no int

int clamp_int(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

void set_bit(unsigned char *bits, size_t index)
{
  // Index 10 sets bit 2 of byte 1.
  bits[index >> 3] |= (unsigned char)(1u << (index & 7));
}

// The heights every brush starts from: the snapshot of the terrain being
// edited, the live grid for any other terrain.
const float *base_heights(const Terrain *t)
{
  const EditorState &e = g_editor;
  return t == e.terrain && e.snapshot_heights ? e.snapshot_heights : t->heights;
}

float base_at(const Terrain *t, const float *h, int x, int z)
{
  // Points past the edge take the border's height, so kernels and coarse cells may overhang the
  // grid.
  const int last = t->side - 1;
  return h[clamp_int(x, 0, last) + clamp_int(z, 0, last) * t->side];
}

// Height at grid coordinates (gx, gz) on the two triangles of the level's
// coarse cell, split as terrain_height_at splits a grid cell.
float lod_height(const Terrain *t, int level, float gx, float gz)
{
  if (!t || !t->heights || t->side <= 0)
    return 0.0f;
  const float *h = base_heights(t);
  // Level level_count is the full grid, and each level below it doubles the cell: level_count 8
  // and level 6 give shift 2 and cells of 4 steps. The clamp keeps the shift defined.
  const int shift = clamp_int(t->level_count - level, 0, 24);
  const int s = 1 << shift;
  // std::clamp lets NaN through, so it is replaced first; casting it to int would be undefined.
  gx = std::isnan(gx) ? 0.0f : std::clamp(gx, -kMaxGridCoord, kMaxGridCoord);
  gz = std::isnan(gz) ? 0.0f : std::clamp(gz, -kMaxGridCoord, kMaxGridCoord);
  // Masking rounds down to a multiple of s, for negative values too: with s 4, 13 becomes 12 and
  // -3 becomes -4.
  const int x0 = (int)std::floor(gx) & ~(s - 1);
  const int z0 = (int)std::floor(gz) & ~(s - 1);
  const int x1 = x0 + s, z1 = z0 + s;
  const float u = (gx - (float)x0) / (float)s, v = (gz - (float)z0) / (float)s;
  const float h00 = base_at(t, h, x0, z0), h10 = base_at(t, h, x1, z0);
  const float h01 = base_at(t, h, x0, z1), h11 = base_at(t, h, x1, z1);
  // The diagonal alternates like a chessboard, by the parity of the coarse cell's column plus row.
  if ((((x0 >> shift) + (z0 >> shift)) & 1) == 0) {   // diagonal (x0, z0) - (x1, z1)
    // With u 0.75, v 0.25 and heights h00 0, h10 4, h11 8 this gives 0 + 3 + 1 = 4. Both formulas
    // agree on the diagonal, so the surface has no step there.
    if (u >= v)
      return h00 + u * (h10 - h00) + v * (h11 - h10);
    return h00 + v * (h01 - h00) + u * (h11 - h01);
  }
  if (u + v <= 1.0f)   // diagonal (x1, z0) - (x0, z1)
    return h00 + u * (h10 - h00) + v * (h01 - h00);
  return h11 + (1.0f - u) * (h01 - h11) + (1.0f - v) * (h10 - h11);
}

// Sums of the Smooth disc kernel over the snapshot heights, slid along a
// row with one subtraction and one addition per kernel row.
struct SmoothKernel {
  int r = 1;
  std::vector<int> half;   // half-width of row offset |j|
  int count = 0;
  double sum = 0;
  int at_x = -2, at_z = -2;   // point the sum belongs to

  void prepare(float amount)
  {
    // The amount serves as a radius in grid steps, fraction dropped. It is compared before the
    // cast so that a huge value never reaches int.
    r = amount >= (float)kMaxKernelRadius ? kMaxKernelRadius : (int)amount;
    r = clamp_int(r, 1, kMaxKernelRadius);
    half.resize((size_t)r);
    count = 0;
    for (int j = 0; j < r; j++) {
      half[(size_t)j] = (int)std::sqrt((double)r * r - (double)j * j);
      // Rows other than the middle one occur at +j and -j. Radius 2 has half-widths 2 and 1, so 5
      // + 2 x 3 = 11 points.
      count += (2 * half[(size_t)j] + 1) * (j == 0 ? 1 : 2);
    }
    // Grid points start at 0, so -2 can't pass for a left neighbour and the first mean sums the
    // whole disc.
    at_x = at_z = -2;
  }

  float mean(const Terrain *t, const float *h, int x, int z)
  {
    // Sliding works only one step to the right in the same row; after a gap or a new row the disc
    // is summed afresh. Terrain and heights aren't compared, so they must stay the same between
    // calls. From x 10 to 11 a row of half-width 2 gains column 13 and loses column 8.
    if (at_z == z && at_x == x - 1) {
      for (int j = 1 - r; j < r; j++) {
        const int w = half[(size_t)std::abs(j)];
        sum += base_at(t, h, x + w, z + j) - base_at(t, h, x - 1 - w, z + j);
      }
    } else {
      sum = 0;
      for (int j = 1 - r; j < r; j++) {
        const int w = half[(size_t)std::abs(j)];
        for (int i = -w; i <= w; i++)
          sum += base_at(t, h, x + i, z + j);
      }
    }
    at_x = x;
    at_z = z;
    return (float)(sum / count);
  }
};

// Mean of the snapshot ground over A grid steps behind p, along u.
float smudge_mean(const Terrain *t, float px, float pz, float ux, float uz, float amount)
{
  const float c = t->cell_size;
  const float reach = amount * c;
  double sum = 0;
  int n = 0;
  // Samples lie half a cell apart, starting at the point itself: amount 8 takes 16 of them, from 0
  // to 7.5 cells.
  for (int k = 0; k <= 4 * kMaxKernelRadius; k++) {
    const float d = (float)k * 0.5f * c;
    if (!(d < reach))
      break;
    sum += lod_height(t, t->level_count, (px + ux * d) / c, (pz + uz * d) / c);
    n++;
  }
  return n ? (float)(sum / n) : 0.0f;   // n >= 1 while A and the cell size are positive
}

bool is_gradient_mode(int mode)
{
  // Relies on the four gradient brushes being consecutive in EditorMode.
  return mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_RADIAL_ADD;
}

void finish_region(Terrain *t, int x0, int z0, int x1, int z1)
{
  // Without this flag the next editor_snapshot would skip the stroke, leaving it out of the undo
  // ring.
  g_editor.modified = 1;
  g_editor.status_text = "Update needed!";
  terrain_mark_dirty_clamped(t, x0, z0, x1, z1);
  t->change_counter++;
}

}  // namespace

int editor_floor_cell(float w, float cell)
{
  const float g = w / cell;
  return std::isnan(g) ? 0 : (int)std::floor(std::clamp(g, -kMaxGridCoord, kMaxGridCoord));
}

int editor_ceil_cell(float w, float cell)
{
  const float g = w / cell;
  return std::isnan(g) ? 0 : (int)std::ceil(std::clamp(g, -kMaxGridCoord, kMaxGridCoord));
}

float editor_distance_to_segment(float px, float pz, float ax, float az, float bx, float bz)
{
  const float dx = bx - ax, dz = bz - az;
  const float l2 = dx * dx + dz * dz;
  // The projection is left multiplied by the squared length, so a segment of zero length takes the
  // first branch and never divides. For (0, 0)-(10, 0) and point (4, 3), t is 40 of 100, the
  // nearest point (4, 0) and the distance 3.
  const float t = (px - ax) * dx + (pz - az) * dz;
  float qx = ax, qz = az;
  if (t >= l2) {
    qx = bx;
    qz = bz;
  } else if (t > 0) {
    qx = ax + dx * t / l2;
    qz = az + dz * t / l2;
  }
  return std::sqrt((px - qx) * (px - qx) + (pz - qz) * (pz - qz));
}

void editor_set_vertex_height(Terrain *t, int x, int z, float height)
{
  if (!t || !t->heights || x < 0 || z < 0 || x >= t->side || z >= t->side || t->height_lock)
    return;
  t->change_flags = 3;
  // The range only widens here; lowering the highest point leaves max_height as it was.
  if (height > t->max_height)
    t->max_height = height;
  if (height < t->min_height)
    t->min_height = height;
  t->heights[x + z * t->side] = height;
  const int last = t->side - 1;
  for (int j = std::max(z - 1, 0); j <= std::min(z + 1, last); j++)
    for (int i = std::max(x - 1, 0); i <= std::min(x + 1, last); i++) {
      const size_t bit = (size_t)i + (size_t)j * (size_t)t->side;
      if (t->shading_dirty)
        set_bit(t->shading_dirty, bit);
      if (t->normal_dirty)
        set_bit(t->normal_dirty, bit);
    }
}

float editor_lod_vertex_height(const Terrain *t, int level, int x, int z)
{
  return lod_height(t, level, (float)x, (float)z);
}

float editor_lod_height_at(const Terrain *t, int level, float x, float z)
{
  if (!t || !(t->cell_size > 0))
    return 0.0f;
  return lod_height(t, level, x / t->cell_size, z / t->cell_size);
}

void editor_brush_apply(float wx, float wz)
{
  EditorState &e = g_editor;
  Terrain *t = e.terrain;
  if (!t || !t->heights || !e.snapshot_heights || !(t->cell_size > 0))
    return;
  const int mode = e.mode;
  float ux = 0.0f, uz = 0.0f;
  if (mode == EDITOR_SMUDGE) {
    const float vx = e.smudge_x - wx, vz = e.smudge_z - wz;
    const float len2 = vx * vx + vz * vz;
    // Under 1 ft of travel there is no steady direction. Returning before last_apply is updated
    // lets the next application cover the skipped stretch.
    if (!(len2 >= 1.0f))
      return;
    const float len = std::sqrt(len2);
    ux = vx / len;
    uz = vz / len;
    // The smudge point trails the pointer by 1 ft: pointer (10, 0) and old point (7, 0) give
    // direction (-1, 0) and new point (9, 0).
    e.smudge_x = wx + ux;
    e.smudge_z = wz + uz;
  }
  const bool has_previous = !(e.last_apply_x < 0);
  // Without a previous point the segment shrinks to the pointer's position and the brush is a
  // plain disc.
  const float px = has_previous ? e.last_apply_x : wx;
  const float pz = has_previous ? e.last_apply_z : wz;
  e.last_apply_x = wx;
  e.last_apply_z = wz;

  const float pixel = editor_pixel_size();
  const float outer = (float)editor_radius.value * pixel;
  const float inner = (float)(editor_radius.value * editor_focus.value) * pixel;
  const float amount = (float)std::exp2(editor_strength.value);
  const float c = t->cell_size;
  const int last = t->side - 1;
  // A stroke beyond the edge still clamps to border points; the distance test in the loop rejects
  // those out of reach.
  const int bx0 = clamp_int(editor_floor_cell(std::min(wx, px) - outer, c), 0, last);
  const int bx1 = clamp_int(editor_ceil_cell(std::max(wx, px) + outer, c), 0, last);
  const int bz0 = clamp_int(editor_floor_cell(std::min(wz, pz) - outer, c), 0, last);
  const int bz1 = clamp_int(editor_ceil_cell(std::max(wz, pz) + outer, c), 0, last);

  SmoothKernel kernel;
  if (mode == EDITOR_SMOOTH)
    kernel.prepare(amount);
  const float *snap = e.snapshot_heights;
  const float step = std::min(1.0f, amount);
  for (int z = bz0; z <= bz1; z++)
    for (int x = bx0; x <= bx1; x++) {
      const float gx = (float)x * c, gz = (float)z * c;
      const float dist = editor_distance_to_segment(gx, gz, px, pz, wx, wz);
      const float h0 = snap[x + z * t->side];
      if (!(dist < outer))
        continue;
      float weight = 1.0f;
      if (!(dist < inner)) {
        const float s = (dist - inner) / (outer - inner);
        // Falls smoothly from 1 at the inner radius to 0 at the outer, with 0.5 halfway. At Focus
        // 1 the radii are equal and this branch is never reached, so the division can't be by
        // zero.
        weight = 2.0f * s * s * s - 3.0f * s * s + 1.0f;
      }
      float target = h0;
      switch (mode) {
      case EDITOR_RAISE: target = h0 + amount; break;
      case EDITOR_LOWER: target = h0 - amount; break;
      case EDITOR_SMOOTH: target = kernel.mean(t, snap, x, z); break;
      case EDITOR_SMUDGE: target = smudge_mean(t, gx, gz, ux, uz, amount); break;
      case EDITOR_GRADIENT_LINEAR_PAINT: target = editor_gradient_linear(gx, gz); break;
      case EDITOR_GRADIENT_LINEAR_ADD: target = editor_gradient_linear(gx, gz) + h0; break;
      case EDITOR_GRADIENT_RADIAL_PAINT: target = editor_gradient_radial(gx, gz); break;
      case EDITOR_GRADIENT_RADIAL_ADD: target = editor_gradient_radial(gx, gz) + h0; break;
      default: break;
      }
      const float n = h0 + (target - h0) * weight;
      const float live = t->heights[x + z * t->side];
      // With snapshot height 10, amount 8 and weight 0.5, n is 14; a live height of 16 from
      // earlier in the stroke stays.
      if (!(std::fabs(n - h0) > std::fabs(live - h0)))
        continue;   // a point only moves further from its snapshot height
      float value = n;
      if (is_gradient_mode(mode)) {
        // Gradient brushes approach n in shares when the amount is below 1. At amount 0.5, from
        // snapshot 10 towards 20, successive applications give 15, then 20, and the min or max
        // stops them there.
        const float d = (n - h0) * step;
        value = d >= 0 ? std::min(live + d, n) : std::max(live + d, n);
      }
      // The limits are measured from the snapshot height, not the live one, so they hold for the
      // stroke as a whole.
      if (editor_submode.selected == EDITOR_RAISE_ONLY && value < h0)
        value = h0;
      else if (editor_submode.selected == EDITOR_LOWER_ONLY && value > h0)
        value = h0;
      editor_set_vertex_height(t, x, z, value);
    }
  finish_region(t, bx0, bz0, bx1, bz1);
}

void editor_snap_apply(float wx, float wz)
{
  EditorState &e = g_editor;
  Terrain *t = e.terrain;
  if (!t || !t->heights || !e.snapshot_heights || !(t->cell_size > 0))
    return;
  const float amount = (float)std::exp2(editor_strength.value);
  int k = 0;
  // Finds the smallest power-of-two cell at least as wide as the amount: cell size 2 and amount 8
  // give k 2, a block of 4 steps.
  while (k < 24 && t->cell_size * (float)(1 << k) < amount)
    k++;
  const int s = 1 << k;
  const int last = t->side - 1;
  const int x0 = clamp_int(editor_floor_cell(wx, t->cell_size) & ~(s - 1), 0, last);
  const int z0 = clamp_int(editor_floor_cell(wz, t->cell_size) & ~(s - 1), 0, last);
  const int x1 = clamp_int(x0 + s, 0, last), z1 = clamp_int(z0 + s, 0, last);
  const int level = t->level_count - k;
  // Heights are read from the snapshot, so points already written don't affect later ones and
  // repeating the snap gives the same result.
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++)
      editor_set_vertex_height(t, x, z, editor_lod_vertex_height(t, level, x, z));
  // One step wider on each side, because the vertex setter also flags the neighbours of the points
  // it writes.
  finish_region(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}
