// The tile brush: paints one tile type along the stroke, picks among the
// type's look-alike variants, and re-picks the eight neighbours of every
// painted tile so that their touching corners blend into it.
#include "editor/editor.h"
#include "editor/editor_brush.h"

#include "terrain/terrain.h"

#include <cstdint>

namespace {

int clamp_int(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// Variant choice only: a fixed-seed xorshift, so an editing session repeats
// and the race's own generator is left alone.
uint32_t g_variant_state = 0x9e3779b9u;

uint32_t next_variant_random(void)
{
  uint32_t x = g_variant_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g_variant_state = x;
  return x;
}

int tiles_per_side(const Terrain *t)
{
  return t->level_count >= 0 && t->level_count < 16 ? 1 << t->level_count : 0;
}

// The tile type each corner shows, by corner bit 1, 2, 4, 8: base B where
// the code's mask bit is set, base A elsewhere.
void decode_corners(int code, int out[4])
{
  const int a = (code >> 16) & 0xff, b = (code >> 8) & 0xff;
  for (int k = 0; k < 4; k++)
    out[k] = code & (1 << k) ? b : a;
}

// The type to store for a painted tile: T itself, or one of the types
// sharing its transition code.
int pick_variant(const Terrain *t, int tile)
{
  int variants[MAX_TILE_TYPES];
  int n = 0;
  const int count = clamp_int(t->tile_count, 0, MAX_TILE_TYPES);
  for (int i = 0; i < count; i++)
    if (t->transition_code[i] == t->transition_code[tile])
      variants[n++] = i;
  if (n < 2)
    return tile;
  return variants[next_variant_random() % (uint32_t)n];
}

}  // namespace

void editor_tile_fit_corners(Terrain *t, int tx, int tz, int tile, int sides)
{
  const int p = t ? tiles_per_side(t) : 0;
  if (!t || !t->tilemap || p <= 0)
    return;
  const int current = t->tilemap[clamp_int(tx, 0, p - 1) + clamp_int(tz, 0, p - 1) * p];
  int want[4];
  decode_corners(t->transition_code[current], want);
  bool shown = true;
  for (int k = 0; k < 4; k++)
    if (sides & (1 << k)) {
      shown = shown && want[k] == tile;
      want[k] = tile;
    }
  if (shown)
    return;
  const int count = clamp_int(t->tile_count, 0, MAX_TILE_TYPES);
  for (int i = 0; i < count; i++) {
    int corners[4];
    decode_corners(t->transition_code[i], corners);
    if (corners[0] != want[0] || corners[1] != want[1] || corners[2] != want[2] ||
        corners[3] != want[3])
      continue;
    if (tx >= 0 && tz >= 0 && tx < p && tz < p && !t->height_lock) {
      t->change_flags = 3;
      t->tilemap[tx + tz * p] = (unsigned char)i;
    }
    return;
  }
  // No tile of the set has these corners: a hard edge stays.
}

void editor_tilemap_paint(float prev_x, float prev_z, float x, float z, float radius)
{
  Terrain *t = g_editor.terrain;
  const int p = t ? tiles_per_side(t) : 0;
  if (!t || !t->tilemap || p <= 0 || !(t->cell_size > 0) || t->side < 3)
    return;
  const float c = t->cell_size;
  const int last = t->side - 2;
  const int x0 = clamp_int(editor_floor_cell((prev_x < x ? prev_x : x) - radius, c), 0, last);
  const int x1 = clamp_int(editor_ceil_cell((prev_x > x ? prev_x : x) + radius, c), 0, last);
  const int z0 = clamp_int(editor_floor_cell((prev_z < z ? prev_z : z) - radius, c), 0, last);
  const int z1 = clamp_int(editor_ceil_cell((prev_z > z ? prev_z : z) + radius, c), 0, last);
  // Before any change; wide enough for the neighbours fitted around the box
  // (a neighbour tile reaches 3 grid steps past a painted centre).
  terrain_mark_dirty_clamped(t, x0 - 3, z0 - 3, x1 + 3, z1 + 3);
  const int tile = (int)editor_tile.value;
  if (tile < 0 || tile >= t->tile_count || tile >= MAX_TILE_TYPES)
    return;
  // Tile centres are the odd grid points; "<=" so the map's last row and
  // column of tiles can be painted too.
  for (int gz = z0 | 1; gz <= z1; gz += 2)
    for (int gx = x0 | 1; gx <= x1; gx += 2) {
      if (editor_distance_to_segment((float)gx * c, (float)gz * c, prev_x, prev_z, x, z) > radius)
        continue;
      const int chosen = pick_variant(t, tile);
      const int tx = gx / 2, tz = gz / 2;
      if (tx < p && tz < p && !t->height_lock) {
        t->change_flags = 3;
        t->tilemap[tx + tz * p] = (unsigned char)chosen;
      }
      // Each mask names the neighbour's corners that touch this tile.
      editor_tile_fit_corners(t, tx - 1, tz - 1, tile, 1);
      editor_tile_fit_corners(t, tx, tz - 1, tile, 3);
      editor_tile_fit_corners(t, tx + 1, tz - 1, tile, 2);
      editor_tile_fit_corners(t, tx - 1, tz, tile, 5);
      editor_tile_fit_corners(t, tx + 1, tz, tile, 10);
      editor_tile_fit_corners(t, tx - 1, tz + 1, tile, 4);
      editor_tile_fit_corners(t, tx, tz + 1, tile, 12);
      editor_tile_fit_corners(t, tx + 1, tz + 1, tile, 8);
    }
}
