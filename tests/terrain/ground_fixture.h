// A terrain record built by hand for the ground renderer's tests: flat,
// shading at 128 (light factor 1), one tile type, page tables made without
// GL, freed by terrain_free.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/mem.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace groundfix {

// Builds a flat terrain record in memory, with its height, shading, tile and detail arrays, so the
// ground renderer can be tested without a window. The constructor sizes the arrays from the level
// count and then has the terrain code make its page tables; the destructor hands everything to
// terrain_free. Building a record changes a global switch, which SavedSettings puts back.
inline int node_count(int levels) { return ((4 << (2 * levels)) - 1) / 3; }
// Counts the nodes of all coarser levels, which is where this level's nodes start: level 2 starts
// at (16 - 1) / 3 = 5, after 1 + 4 nodes.
inline int level_offset(int level) { return ((1 << (2 * level)) - 1) / 3; }

// The fill is per byte, so for floats only 0 gives a useful value.
template <class T> T *alloc_filled(size_t count, int byte) {
  T *p = static_cast<T *>(xmalloc(sizeof(T) * count));
  std::memset(p, byte, sizeof(T) * count);
  return p;
}

struct GroundRecord {
  std::unique_ptr<Terrain> holder{new Terrain()};
  Terrain *t = holder.get();

  GroundRecord(int levels, int method, int page_size = 16, float cell = 1.0f) {
    // Must be set before the page tables are made. It is not put back here, so declare a
    // SavedSettings before the record: it then keeps the old value and restores it after the
    // record is freed.
    g_terrain_no_gl = 1;
    terrain_free(t);
    int p = 1 << levels;
    t->levels = levels;
    // With 2 levels p is 4: 9 x 9 height points, 8 x 8 cells and 4 x 4 tiles, each tile 2 cells
    // wide.
    t->side = 2 * p + 1;
    t->cell_size = cell;
    t->cell_size2 = 2.0f * cell;
    t->extent = (float)(2 * p) * cell;
    t->min_height = t->max_height = 0.0f;
    size_t points = (size_t)t->side * t->side;
    t->heights = alloc_filled<float>(points, 0);
    t->shading = alloc_filled<unsigned char>(points * 3, 128);
    t->shadows = alloc_filled<unsigned char>(points, 0);
    t->tilemap = alloc_filled<unsigned char>((size_t)p * p, 0);
    t->shading_dirty = alloc_filled<unsigned char>((points + 7) / 8, 0);
    t->node_bits = alloc_filled<unsigned char>((size_t)(node_count(levels) + 7) / 8, 0);
    t->lod_values = alloc_filled<float>((size_t)node_count(levels), 0);
    t->lod_values_next = alloc_filled<float>((size_t)node_count(levels), 0);
    t->lod_detail = 0.0025f;
    t->change_counter = 1;
    t->lod_pass_level = levels;
    t->tile_count = 1;
    t->texture_method = method;
    t->page_size = page_size;
    // Whole-number division throughout: levels 9 gives 1024 / 128 = 8, then 10 / 3 = 3 pages a
    // side; below levels 6 the count is 0.
    t->lowdetail_count = ((2 * p / 128) + 2) / 3;
    if (method != 1) {
      int l = t->lowdetail_count;
      t->lowdetail_dirty = alloc_filled<unsigned char>((size_t)(l * l + 7) / 8, 0);
      terrain_make_lowdetail_textures(t);
    }
    terrain_make_lod_textures(t);
  }
  ~GroundRecord() { terrain_free(t); }

  float &height(int x, int z) { return t->heights[x + z * t->side]; }
  unsigned char *shade(int x, int z) { return t->shading + 3 * ((size_t)x + (size_t)z * t->side); }
  // Puts the eye over grid cell (x, z), looking straight down.
  void eye_over(float x, float z, float y = 50.0f) {
    t->eye[0] = x * t->cell_size;
    t->eye[1] = y;
    t->eye[2] = z * t->cell_size;
    t->view_dir[0] = 0.0f;
    t->view_dir[1] = -1.0f;
    t->view_dir[2] = 0.0f;
  }
  // Counts the pages of near level d, out of 16, whose state is exactly 1.
  int usable(int d) const {
    int n = 0;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) n += t->near_page_state[d][r][c] == 1;
    return n;
  }
};

// Settings the renderer reads, put back after each test.
struct SavedSettings {
  int min_level = g_near_page_min_level, mipmaps = g_ground_mipmaps, mmx = g_mmx_available;
  int no_gl = g_terrain_no_gl, arrays = g_no_vertex_arrays, ati = g_terrain_ati_workaround;
  ~SavedSettings() {
    g_near_page_min_level = min_level;
    g_ground_mipmaps = mipmaps;
    g_mmx_available = mmx;
    g_terrain_no_gl = no_gl;
    g_no_vertex_arrays = arrays;
    g_terrain_ati_workaround = ati;
  }
};

}  // namespace groundfix
