// Ground texture pages: the near blocks that follow the eye, the fixed far
// grid, their placeholder textures, and the per-frame update that moves the
// blocks and renders at most one page, the one flagged longest ago first.
#include <cstring>

#include "core/glext.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

// -1 until the first full run of terrain_update_pages sets it to 0 or 1 from the renderer's name.
int g_terrain_ati_workaround = -1;

namespace {

// Square of ground that one page covers, from its lowest corner.
struct PageArea {
  int x, z, size;  // node units
};

// Far pages lie on a fixed grid, while near ones count from the block around the current eye cell,
// so the same row and column mean other ground once the eye cell changes. At level 2 with the
// block at 5, column 3 starts at (5 + 3) << 2 = 32 and is 4 units wide.
PageArea page_area(const Terrain *t, int level, int row, int col) {
  if (level >= FAR_PAGE_LEVEL) return {col * FAR_PAGE_UNITS, row * FAR_PAGE_UNITS, FAR_PAGE_UNITS};
  int bx = terrain_near_block(t, t->eye_cell_x, level), bz = terrain_near_block(t, t->eye_cell_z, level);
  return {(bx + col) << level, (bz + row) << level, 1 << level};
}

// Kind 0 draws colour, 1 normals, anything else specular. Returns 0 if the target could not be set
// up, in which case the end call is skipped too.
int render_hw(Terrain *t, TexId texture, const PageArea &a, int kind) {
  if (!terrain_page_render_begin(t, texture, a.x, a.z, a.size)) return 0;
  if (kind == 0)
    terrain_hw_render_page(t, a.x, a.z, a.size);
  else if (kind == 1)
    terrain_hw_render_normal_page(t, a.x, a.z, a.size);
  else
    terrain_hw_render_specular_page(t, a.x, a.z, a.size);
  terrain_page_render_end(t, texture);
  return 1;
}

// The page textures of one near level turned with a block move of (dx, dz)
// pages, so every texture stays with the ground it shows; pages that come
// into the block must be rendered.
void move_near_block(Terrain *t, int d, int dx, int dz) {
  // Copies are needed because the shifted entries overwrite places that are still to be read.
  TexId tex[4][4], normal[4][4], specular[4][4];
  int state[4][4], dirty[4][4];
  std::memcpy(tex, t->near_page_texture[d], sizeof tex);
  std::memcpy(normal, t->near_page_normal[d], sizeof normal);
  std::memcpy(specular, t->near_page_specular[d], sizeof specular);
  std::memcpy(state, t->near_page_state[d], sizeof state);
  std::memcpy(dirty, t->near_page_dirty[d], sizeof dirty);
  for (int r = 0; r < NEAR_PAGE_BLOCK; r++)
    for (int c = 0; c < NEAR_PAGE_BLOCK; c++) {
      // The wrap keeps every texture in use exactly once, also for negative moves (-1 & 3 is 3).
      // With dx = 1, column 0 takes over old column 1, and column 3 reuses the texture of old
      // column 0, which has left the block; its state becomes 0 because it still shows the old
      // ground.
      int sr = (r + dz) & 3, sc = (c + dx) & 3;
      t->near_page_texture[d][r][c] = tex[sr][sc];
      t->near_page_normal[d][r][c] = normal[sr][sc];
      t->near_page_specular[d][r][c] = specular[sr][sc];
      bool inside = r + dz >= 0 && r + dz < NEAR_PAGE_BLOCK && c + dx >= 0 && c + dx < NEAR_PAGE_BLOCK;
      t->near_page_state[d][r][c] = inside ? state[r + dz][c + dx] : 0;
      t->near_page_dirty[d][r][c] = inside ? dirty[r + dz][c + dx] : 0;
    }
}

}  // namespace

// Near levels below this still move with the eye but are neither rendered nor searched for flagged
// pages.
int terrain_near_min_level(void) { return terrain_clamp_int(g_near_page_min_level, 0, FAR_PAGE_LEVEL); }

// Returns 0 without GL or when the image or texture cannot be made. The minifying filter uses
// mipmaps only where the smaller levels will exist; otherwise it stays at GL_NEAREST.
TexId terrain_make_checker_texture(Terrain *t, int cell, int brightness) {
  if (g_terrain_no_gl) return 0;
  int p = t->page_size;
  if (cell < 1) cell = 1;
  unsigned char *image = image_alloc_chain(p, p, 3, "ground page");
  if (!image) return 0;
  for (int y = 0; y < p; y++)
    for (int x = 0; x < p; x++) {
      // Squares alternate by the parity of their column and row: with cell 64, texel (70, 10) is
      // in square (1, 0) and gets the full brightness.
      int v = (((x / cell) ^ (y / cell)) & 1) ? 255 : 0;
      std::memset(image + 3 * ((size_t)y * p + x), v * brightness / 255, 3);
    }
  image_build_mips(image, p, p, 3, 0);
  TexId id = tex_create(image, p, p, 3);
  mem_free(image);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  if (t->texture_method == 3) {
    if (g_ground_mipmaps && qv_glGenerateMipmapEXT) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      qv_glGenerateMipmapEXT(GL_TEXTURE_2D);
    }
  } else if (t->texture_method == 2) {
    if (g_ground_mipmaps && g_gl_has_generate_mipmap) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      // GL now rebuilds the smaller levels itself whenever level 0 changes.
      glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    }
  } else if (g_ground_mipmaps) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

int terrain_make_lod_textures(Terrain *t) {
  std::memset(t->near_page_state, 0, sizeof t->near_page_state);
  std::memset(t->near_page_dirty, 0, sizeof t->near_page_dirty);
  // Flags store draw_serial, and 0 reads as clean: a change flagged before
  // the first draw must not be lost.
  if (t->draw_serial < 1) t->draw_serial = 1;
  for (int d = 0; d < NEAR_PAGE_LEVELS; d++) {
    // Coarser levels get darker: 255, 212, 170 for d = 0, 1, 2. The squares shrink to 64 >> d
    // texels while the page's ground doubles, so they keep their size on the ground.
    int brightness = (1530 - 255 * d) / 6;
    for (int r = 0; r < NEAR_PAGE_BLOCK; r++)
      for (int c = 0; c < NEAR_PAGE_BLOCK; c++) {
        t->near_page_texture[d][r][c] = terrain_make_checker_texture(t, 64 >> d, brightness);
        terrain_caption_progress("Creating LOD textures");
        TexId normal = 0, specular = 0;
        if (t->normal_mapping) {
          normal = terrain_make_checker_texture(t, 64 >> d, brightness);
          terrain_caption_progress("Creating LOD textures");
          specular = terrain_make_checker_texture(t, 64 >> d, brightness);
          terrain_caption_progress("Creating LOD textures");
        }
        t->near_page_normal[d][r][c] = normal;
        t->near_page_specular[d][r][c] = specular;
      }
  }
  int side = terrain_far_side(t);
  int count = side * side, kinds = t->normal_mapping ? 3 : 1;
  // One allocation holds the colour ids, then the normal and specular ids; the other two pointers
  // point into it and must not be freed on their own. With 16 far pages the specular ids start at
  // 32.
  t->far_page_texture = (TexId *)xmalloc(sizeof(TexId) * (size_t)count * (size_t)kinds);
  t->far_page_normal = t->normal_mapping ? t->far_page_texture + count : nullptr;
  t->far_page_specular = t->normal_mapping ? t->far_page_texture + 2 * count : nullptr;
  for (int k = 0; k < count * kinds; k++) {
    t->far_page_texture[k] = terrain_make_checker_texture(t, 16, 0);
    terrain_caption_progress("Creating LOD textures");
  }
  t->far_page_state = (int *)xmalloc(sizeof(int) * (size_t)count);
  // A far page keeps everything in one number: -1 is never rendered, 0 is up to date, and a
  // positive value is the draw_serial at which it was flagged.
  for (int k = 0; k < count; k++) t->far_page_state[k] = -1;
  terrain_caption_done("Creating LOD textures");
  return 1;
}

// Returns 0 if any of the page's textures could not be drawn. Callers then leave its state and
// flag alone, so the whole page is tried again, including textures that did succeed.
int terrain_render_page(Terrain *t, int level, int row, int col) {
  PageArea a = page_area(t, level, row, col);
  TexId colour, normal = 0, specular = 0;
  if (level >= FAR_PAGE_LEVEL) {
    int k = row * terrain_far_side(t) + col;
    colour = t->far_page_texture[k];
    if (t->normal_mapping) {
      normal = t->far_page_normal[k];
      specular = t->far_page_specular[k];
    }
  } else {
    colour = t->near_page_texture[level][row][col];
    normal = t->near_page_normal[level][row][col];
    specular = t->near_page_specular[level][row][col];
  }
  if (t->texture_method == 1) {
    terrain_sw_compose_page(t, colour, a.x, a.z, a.size);
    return 1;
  }
  if (g_terrain_no_gl) return 1;  // nothing to draw into: taken as drawn
  if (!render_hw(t, colour, a, 0)) return 0;
  if (t->normal_mapping && !(render_hw(t, normal, a, 1) && render_hw(t, specular, a, 2))) return 0;
  return 1;
}

// Each call first renders far pages that were never drawn, then moves the near blocks to the new
// eye cell, and then spends its one page on a near page without content or, if there is none, on
// the oldest flagged page.
void terrain_update_pages(Terrain *t) {
  if (!t->far_page_state || !t->tilemap || t->texture_method < 1 || t->levels < TERRAIN_MIN_LEVELS ||
      t->levels > TERRAIN_MAX_LEVELS)
    return;
  if (g_terrain_ati_workaround < 0)
    g_terrain_ati_workaround = g_gl_renderer && std::strstr(g_gl_renderer, "ATI Radeon X1270") ? 1 : 0;

  int old_bx[NEAR_PAGE_LEVELS], old_bz[NEAR_PAGE_LEVELS];
  // The old blocks have to be worked out before the eye cell is overwritten below. An unset eye
  // cell, as terrain_full_update leaves it, yields a move far larger than a block, so all near
  // pages lose their state and are rendered anew.
  for (int d = 0; d < NEAR_PAGE_LEVELS; d++) {
    bool unset = t->eye_cell_x < -999999;
    old_bx[d] = unset ? TERRAIN_EYE_CELL_UNSET : terrain_near_block(t, t->eye_cell_x, d);
    old_bz[d] = unset ? TERRAIN_EYE_CELL_UNSET : terrain_near_block(t, t->eye_cell_z, d);
  }

  int side = terrain_far_side(t);
  // These do not count towards the one page per call. One that fails stays at -1, which the search
  // for flagged pages ignores.
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++)
      if (t->far_page_state[r * side + c] == -1 && terrain_render_page(t, FAR_PAGE_LEVEL, r, c))
        t->far_page_state[r * side + c] = 0;

  t->decals_drawn = 0;
  t->eye_cell_x = terrain_eye_cell(t->eye[0], t->cell_size);
  t->eye_cell_z = terrain_eye_cell(t->eye[2], t->cell_size);
  for (int d = NEAR_PAGE_LEVELS - 1; d >= 0; d--) {
    int dx = terrain_near_block(t, t->eye_cell_x, d) - old_bx[d];
    int dz = terrain_near_block(t, t->eye_cell_z, d) - old_bz[d];
    if (dx || dz) move_near_block(t, d, dx, dz);
  }

  int lowest = terrain_near_min_level();
  // Coarse levels go first, as their few pages cover the most ground.
  for (int d = NEAR_PAGE_LEVELS - 1; d >= lowest; d--)
    for (int r = 0; r < NEAR_PAGE_BLOCK; r++)
      for (int c = 0; c < NEAR_PAGE_BLOCK; c++)
        if (t->near_page_state[d][r][c] == 0) {
          // Ready only once drawn; a page that could not be is tried again.
          if (terrain_render_page(t, d, r, c)) {
            t->near_page_dirty[d][r][c] = 0;
            t->near_page_state[d][r][c] = 1;
          }
          return;
        }

  // The page flagged longest ago: near levels from the lowest, then far pages,
  // a later one winning only with a strictly older flag.
  int best = 0, level = -1, row = 0, col = 0;
  // All pages searched here have been drawn before, since an undrawn one would have ended the call
  // above. Flags are draw serials, so the smallest is the oldest: a near page flagged at 12 loses
  // to a far page flagged at 9.
  for (int d = lowest; d < NEAR_PAGE_LEVELS; d++)
    for (int r = 0; r < NEAR_PAGE_BLOCK; r++)
      for (int c = 0; c < NEAR_PAGE_BLOCK; c++) {
        int v = t->near_page_dirty[d][r][c];
        if (v > 0 && (best == 0 || v < best)) {
          best = v;
          level = d;
          row = r;
          col = c;
        }
      }
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++) {
      int v = t->far_page_state[r * side + c];
      if (v > 0 && (best == 0 || v < best)) {
        best = v;
        level = FAR_PAGE_LEVEL;
        row = r;
        col = c;
      }
    }
  // A failed page keeps its flag and thus its age, so it stays ahead of pages flagged later.
  if (level < 0 || !terrain_render_page(t, level, row, col)) return;
  if (level == FAR_PAGE_LEVEL) {
    t->far_page_state[row * side + col] = 0;
  } else {
    t->near_page_dirty[level][row][col] = 0;
    t->near_page_state[level][row][col] = 1;
  }
}
