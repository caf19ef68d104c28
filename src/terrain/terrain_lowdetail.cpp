// Low-detail ground textures: per block of 384 x 384 cells the light (or the
// normal map) of its grid points, which the hardware pages are lit with,
// and their refresh one flagged block at a time.
#include <cstring>

#include "core/glext.h"
#include "core/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace {

// Texels of low-detail column (or row) k: the least power of two covering
// the rest of the grid and the border, at most 512.
int lowdetail_side(const Terrain *t, int k) {
  // Cells left from the start of block k to the far edge of the grid, plus a border on both sides.
  // Creation and refresh both take the size from here, so a refresh writes exactly the area its
  // texture was made with.
  int need = (2 << t->levels) - LOWDETAIL_BLOCK * k + 2 * LOWDETAIL_BORDER;
  int side = 1;
  while (side < need && side < LOWDETAIL_MAX_SIDE) side <<= 1;
  return side;
}

}  // namespace

// Fills image with packed RGB, one texel per grid point from (x0, z0), which may lie outside the
// grid: points beyond an edge repeat the edge point. Points flagged dirty are recomputed into the
// stored map first and their flag is cleared, so an overlapping block built later reads the
// finished value.
void terrain_build_lowdetail(Terrain *t, unsigned char *image, int x0, int z0, int width, int height) {
  int last = t->side - 1;
  bool normals = t->normal_mapping && t->normal_map;
  for (int s = 0; s < height; s++) {
    int gz = terrain_clamp_int(z0 + s, 0, last);
    for (int r = 0; r < width; r++, image += 3) {
      int gx = terrain_clamp_int(x0 + r, 0, last);
      int k = gx + gz * t->side;
      const unsigned char *texel;
      if (normals) {
        if (t->normal_dirty && terrain_bit_get(t->normal_dirty, k)) {
          terrain_normal_texel(t, gx, gz, t->normal_map + 3 * (size_t)k);
          terrain_bit_clear(t->normal_dirty, k);
        }
        texel = t->normal_map + 3 * (size_t)k;
      } else {
        if (t->shading_dirty && terrain_bit_get(t->shading_dirty, k)) {
          terrain_shade_point(t, gx, gz, t->shading + 3 * (size_t)k);
          terrain_bit_clear(t->shading_dirty, k);
        }
        texel = t->shading + 3 * (size_t)k;
      }
      image[0] = texel[0];
      image[1] = texel[1];
      image[2] = texel[2];
    }
  }
}

void terrain_make_lowdetail_textures(Terrain *t) {
  int l = t->lowdetail_count;
  // Zeroed at once because without GL the loop creates nothing and the ids must read as 0.
  t->lowdetail_textures = (TexId *)xmalloc(sizeof(TexId) * (size_t)(l * l));
  std::memset(t->lowdetail_textures, 0, sizeof(TexId) * (size_t)(l * l));
  for (int i = 0; i < l; i++)
    for (int j = 0; j < l; j++) {
      terrain_caption_progress("Creating low detail textures");
      if (g_terrain_no_gl) continue;
      int w = lowdetail_side(t, j), h = lowdetail_side(t, i);
      terrain_build_lowdetail(t, t->scratch_image, LOWDETAIL_BLOCK * j - LOWDETAIL_BORDER,
                              LOWDETAIL_BLOCK * i - LOWDETAIL_BORDER, w, h);
      t->lowdetail_textures[i * l + j] = tex_create_nomip(t->scratch_image, w, h, 3);
    }
}

void terrain_refresh_lowdetail(Terrain *t, int n) {
  int l = t->lowdetail_count;
  // An early return leaves the flags set. The test of l also keeps the cursor's modulo from
  // dividing by zero.
  if (t->texture_method == 1 || !t->lowdetail_dirty || !t->lowdetail_textures || l < 1) return;
  int total = l * l;
  if (n <= 0) n = total;
  if (t->lowdetail_cursor < 0 || t->lowdetail_cursor >= total) t->lowdetail_cursor = 0;
  int done = 0;
  // Goes round the blocks from where the last call stopped, so a small n still reaches each
  // flagged block in turn. With l = 3, cursor 7, flags on 1 and 8 and n = 1, this call passes 7,
  // refreshes 8 (row 2, column 2) and leaves the cursor at 0; the next call finds 1.
  for (int examined = 0; examined < total && done < n; examined++) {
    int k = t->lowdetail_cursor;
    t->lowdetail_cursor = (k + 1) % total;
    if (!terrain_bit_get(t->lowdetail_dirty, k)) continue;
    terrain_bit_clear(t->lowdetail_dirty, k);
    int i = k / l, j = k % l;
    // Pages over this block were lit with the old texels, so they have to be rendered again.
    terrain_flag_pages(t, LOWDETAIL_BLOCK * j, LOWDETAIL_BLOCK * i, LOWDETAIL_BLOCK * j + LOWDETAIL_BLOCK,
                       LOWDETAIL_BLOCK * i + LOWDETAIL_BLOCK);
    int w = lowdetail_side(t, j), h = lowdetail_side(t, i);
    terrain_build_lowdetail(t, t->scratch_image, LOWDETAIL_BLOCK * j - LOWDETAIL_BORDER,
                            LOWDETAIL_BLOCK * i - LOWDETAIL_BORDER, w, h);
    done++;
    if (g_terrain_no_gl) continue;
    glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[k]);
    // Rows are packed: a side of 1 or 2 texels gives rows of 3 or 6 bytes, which GL's default
    // alignment of 4 would misread.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, t->scratch_image);
  }
  if (!g_terrain_no_gl) glBindTexture(GL_TEXTURE_2D, 0);
}
