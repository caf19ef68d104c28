// The 8 x 8 decal grid: per cell the sorted indices of the decals whose box
// touches it, so page rendering finds the decals under a page quickly.
#include "terrain/terrain.h"

#include <cmath>
#include <cstring>

#include "terrain/terrain_local.h"

namespace {

// Cell of a world coordinate, clamped in floating point (NaN goes to cell 0).
int decal_cell(const Terrain *t, float w) {
  float c = std::floor(w / t->extent * (float)DECAL_GRID_SIZE);
  if (!(c >= 0.0f))
    return 0;
  if (c > (float)(DECAL_GRID_SIZE - 1))
    return DECAL_GRID_SIZE - 1;
  return (int)c;
}

// Half extents of the decal's bounding box in x and z.
void decal_half_extents(const Decal *d, float *hx, float *hz) {
  float s = d->sin_angle, c = d->cos_angle;
  *hx = std::fabs(d->aspect * d->size * c / 2.0f) + std::fabs(d->size * s / 2.0f);
  *hz = std::fabs(d->size * c / 2.0f) + std::fabs(d->aspect * d->size * s / 2.0f);
}

const Decal *decal_get(const Terrain *t, int index) {
  if (!t->decals.items)
    return nullptr;
  return static_cast<const Decal *>(grow_at(&t->decals, index));
}

// Lists are created with room for 16 on first use when the loader has not.
GrowArray *int_list(GrowArray *list) {
  if (list->elem_size == 0)
    grow_init(list, (int)sizeof(int));
  return list;
}

// Calls f with the list of every grid cell the decal's box touches.
template <class F>
void for_each_cell(Terrain *t, const Decal *d, F f) {
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  int c0 = decal_cell(t, d->x - hx), c1 = decal_cell(t, d->x + hx);
  int r0 = decal_cell(t, d->z - hz), r1 = decal_cell(t, d->z + hz);
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++)
      f(int_list(&t->decal_grid[r][c]));
}

int *list_items(const GrowArray *list) { return static_cast<int *>(list->items); }

// Grid unit of a world coordinate for page flagging: truncated, kept one cell
// outside the grid in floating point so ranges that miss the grid stay out.
int decal_grid_unit(const Terrain *t, float w) {
  float u = w / t->cell_size;
  if (!(u > -1.0f))
    return -1;
  if (u > (float)t->side)
    return t->side;
  return (int)u;
}

}  // namespace

void terrain_decal_mark_dirty(Terrain *t, int decal) {
  const Decal *d = decal_get(t, decal);
  if (!d)
    return;
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  terrain_flag_pages(t, decal_grid_unit(t, d->x - hx), decal_grid_unit(t, d->z - hz),
                     decal_grid_unit(t, d->x + hx), decal_grid_unit(t, d->z + hz));
}

void terrain_decal_grid_add(Terrain *t, int decal) {
  const Decal *d = decal_get(t, decal);
  if (!d)
    return;
  terrain_decal_mark_dirty(t, decal);
  for_each_cell(t, d, [&](GrowArray *list) {
    int at = 0;
    while (at < list->count && list_items(list)[at] <= decal)
      at++;
    if (!grow_append(list, &decal))
      return;  // this cell misses the decal; the others still get it
    int *items = list_items(list);
    memmove(items + at + 1, items + at, sizeof(int) * (size_t)(list->count - 1 - at));
    items[at] = decal;
  });
}

void terrain_decal_grid_remove(Terrain *t, int decal) {
  const Decal *d = decal_get(t, decal);
  if (!d)
    return;
  terrain_decal_mark_dirty(t, decal);
  for_each_cell(t, d, [&](GrowArray *list) {
    int *items = list_items(list);
    for (int i = 0; i < list->count; i++) {
      if (items[i] == decal) {
        memmove(items + i, items + i + 1, sizeof(int) * (size_t)(list->count - 1 - i));
        list->count--;
        return;
      }
    }
  });
}

void terrain_decal_grid_renumber(Terrain *t, int first, int delta) {
  for (auto &row : t->decal_grid) {
    for (GrowArray &list : row) {
      int *items = list_items(&list);
      for (int i = 0; i < list.count; i++)
        if (items[i] >= first)
          items[i] += delta;
    }
  }
}

const GrowArray *terrain_decal_grid_query(Terrain *t, float x0, float z0, float x1, float z1) {
  int c0 = decal_cell(t, x0), c1 = decal_cell(t, x1);
  int r0 = decal_cell(t, z0), r1 = decal_cell(t, z1);
  if (c0 > c1) { int k = c0; c0 = c1; c1 = k; }
  if (r0 > r1) { int k = r0; r0 = r1; r1 = k; }
  if (c0 == c1 && r0 == r1)
    return int_list(&t->decal_grid[r0][c0]);

  GrowArray *result = int_list(&t->decal_query_a);
  GrowArray *other = int_list(&t->decal_query_b);
  result->count = 0;
  other->count = 0;
  for (int r = r0; r <= r1; r++) {
    for (int c = c0; c <= c1; c++) {
      const GrowArray *cell = &t->decal_grid[r][c];
      const int *a = list_items(result), *b = list_items(cell);
      int na = result->count, nb = cell->count, i = 0, j = 0;
      other->count = 0;
      while (i < na || j < nb) {
        int v;
        if (j >= nb || (i < na && a[i] < b[j])) {
          v = a[i++];
        } else if (i >= na || b[j] < a[i]) {
          v = b[j++];
        } else {
          v = a[i++];
          j++;
        }
        grow_append(other, &v);  // a failed growth drops this element only
      }
      GrowArray *k = result;
      result = other;
      other = k;
    }
  }
  return result;
}

void terrain_decal_grid_rebuild(Terrain *t) {
  for (auto &row : t->decal_grid)
    for (GrowArray &list : row)
      list.count = 0;
  for (int i = 0; i < t->decals.count && t->decals.items; i++)
    terrain_decal_grid_add(t, i);
}
