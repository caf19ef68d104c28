// What the ground renderer's files share: the page layout, the row routines
// of the software composition, the hardware page drawing and the mesh pieces.
// Page areas are in node units (2 x 2 grid cells, one tile-map entry).
#pragma once
#include <cmath>

#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

constexpr int FAR_PAGE_LEVEL = 6;      // the far pages' page level in the mesh
constexpr int FAR_PAGE_UNITS = 64;     // node units per far page side
constexpr int LOWDETAIL_BLOCK = 384;   // cells per low-detail texture block
constexpr int LOWDETAIL_BORDER = 64;   // grid points shown before the block
constexpr int LOWDETAIL_MAX_SIDE = 512;

// First page column (or row) of the near block of page level d for an eye
// cell, in pages of 2^d node units; arithmetic shifts round down.
inline int terrain_near_block(const Terrain *t, int eye_cell, int d) {
  return terrain_clamp_int(((eye_cell - (1 << d)) >> (d + 1)) - 1, 0, (1 << (t->levels - d)) - NEAR_PAGE_BLOCK);
}

// floor(eye / cell) kept within 2^24 cells (NaN goes to the low end, which
// the next page update takes as "moved everywhere").
inline int terrain_eye_cell(float eye, float cell) {
  float c = std::floor(eye / cell);
  if (!(c > -16777216.0f)) return -16777216;
  if (c > 16777216.0f) return 16777216;
  return (int)c;
}

// Far pages per side: 2^(levels - 6).
inline int terrain_far_side(const Terrain *t) { return (1 << t->levels) / FAR_PAGE_UNITS; }

// The lowest near page level in use, clamped to 0..6 (6: far pages only).
int terrain_near_min_level(void);

// 1 when the renderer string names the part that needs large decals split;
// -1 until the first page update looks.
extern int g_terrain_ati_workaround;

// ---- Pages (terrain_pages.cpp) ---------------------------------------------------
// Renders one page by the terrain's method: level 0..5 a near page at block
// position (row, col), level 6 the far page (row, col) of the far grid.
// 1 when the page was drawn; 0 when it could not be, so it is not ready.
int terrain_render_page(Terrain *terrain, int level, int row, int col);

// ---- Software composition (terrain_sw.cpp, terrain_mmx.cpp) -----------------------
// Images are RGBA (4 bytes a texel) of width x height; u, v are 16.16 texel
// coordinates advanced by du, dv after each destination texel (3 bytes).
// The plain routines: 8-bit filter weights, division by 255.
void terrain_sw_blend_nearest_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                  int height, int u, int v, int du, int dv);
void terrain_sw_blend_bilinear_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                   int height, int u, int v, int du, int dv);
// shading: 3 bytes per grid point, side points a row; u, v in 16.16 grid units.
void terrain_sw_modulate_row(unsigned char *dst, int count, const unsigned char *shading, int side, int u,
                             int v, int du);
// The 16-bit routines (the terrain_mmx_* of terrain.h) in plain C++: the
// SIMD versions give the same bytes.
void terrain_mmx_blend_nearest_row_c(unsigned char *dst, int count, const unsigned char *image, int width,
                                     int height, int u, int v, int du, int dv);
void terrain_mmx_blend_bilinear_row_c(unsigned char *dst, int count, const unsigned char *image, int width,
                                      int height, int u, int v, int du, int dv);
void terrain_mmx_modulate_bilinear_row_c(unsigned char *dst, int count, const unsigned char *shading, int side,
                                         int u, int v, int du);
// Composes the colour page of the area into scratch_image (level 0, and the
// mip chain behind it with the ground mipmap flag); no GL.
void terrain_sw_build_page(Terrain *terrain, int x, int z, int size);
// Rasterises one decal into a P x P RGB page: corners (x, z) in page texels,
// the origin corner is texture (0, 0); steps are (du, dv) per page texel
// along page x and along page z.
void terrain_sw_draw_decal(unsigned char *page, int p, const unsigned char *image, int width, int height,
                           const float top[2], const float left[2], const float bottom[2],
                           const float right[2], const float origin[2], const float x_step[2],
                           const float z_step[2]);

// ---- Hardware pages (terrain_hw.cpp) -------------------------------------------------
// 1 when drawing may go on (then end the page below); 0 when the page cannot
// be drawn now, with no GL state changed: the window is too small for the
// copy method. A framebuffer object that refuses the page is reported and
// the terrain goes over to the copy method for good.
int terrain_page_render_begin(Terrain *terrain, TexId page, int x, int z, int size);
// Finishes a page begun above: the framebuffer object's page gets its mip
// levels, or the copy method copies the back buffer's corner into it; the
// GL state of before the begin comes back.
void terrain_page_render_end(Terrain *terrain, TexId page);
void terrain_hw_render_page(Terrain *terrain, int x, int z, int size);
void terrain_hw_render_normal_page(Terrain *terrain, int x, int z, int size);
void terrain_hw_render_specular_page(Terrain *terrain, int x, int z, int size);
void terrain_hw_draw_decals(Terrain *terrain, int x, int z, int size, int kind);
void terrain_hw_set_page_matrix(Terrain *terrain, int x_cells, int z_cells, int size_cells);
// Pieces a decal of `size` feet is drawn in on the affected part: the least
// power of two n >= 2 with size / n <= 256, or 1 when no split is needed.
int terrain_hw_decal_split(float size, int workaround);

// ---- Mesh (terrain_draw.cpp) ---------------------------------------------------------
// Steps 3-7 of the draw without GL: eye cell, view octant, node_bits.
void terrain_select_nodes(Terrain *terrain);
void terrain_refine(Terrain *terrain, int level, int x, int z);
void terrain_draw_block(Terrain *terrain, int level, int x, int z);
// The page level (0..5 near, 6 far) whose texture a node of the level is drawn with.
int terrain_node_page_level(const Terrain *terrain, int level, int x, int z);
void terrain_bind_block_textures(Terrain *terrain, int level, int x, int z, int page_level);
void terrain_draw_fan_immediate(Terrain *terrain, int level, int x, int z, int first, int count,
                                int page_level);
void terrain_draw_fan_arrays(Terrain *terrain, int level, int x, int z, int first, int count,
                             int page_level);
// Fills a fan's vertices (centre first; 3 position and 2 texture floats each,
// at most 10) and returns how many; adds the boundary points to
// ground_vertices_drawn.
int terrain_fan_build(Terrain *terrain, int level, int x, int z, int first, int count, int page_level,
                      float xyz[30], float st[20]);
// Test seam: called with every fan's grid points (x, z pairs, centre first)
// as it is drawn.
extern void (*g_terrain_fan_hook)(const Terrain *terrain, int level, int x, int z, const int *points,
                                  int count, int page_level);
