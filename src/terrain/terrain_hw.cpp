// Hardware ground texture rendering: a page drawn with OpenGL as tile quads,
// decals and the low-detail light on top, into a framebuffer object's
// texture or the back buffer's corner.
#include <cmath>

#include "core/glext.h"
#include "core/shader.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace {

constexpr float TILE_T0 = 0.0625f;  // the tile texture's outer sixteenth is not shown
// On a tile texture 64 texels wide this cuts 4 texels from each edge and shows the middle 56.
constexpr float TILE_T1 = 0.9375f;
constexpr int DECAL_MAX_PIECES = 256;  // per side; a hostile size must not stall the page

void active_unit(GLenum unit) {
  if (qv_glActiveTextureARB) qv_glActiveTextureARB(unit);
}

// Works on the matrix of the active texture unit and leaves modelview mode selected, which the
// drawing code here counts on.
void reset_texture_matrix(void) {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// The unit square at depth -1 with texture coordinates -1..1.
void unit_quad(void) {
  // With the frustum set by terrain_page_render_begin, depth -1 shows exactly -1..1, so this quad
  // fills the page. The texture coordinates are meant for the matrix of
  // terrain_hw_set_page_matrix.
  glBegin(GL_QUADS);
  glTexCoord2f(-1.0f, -1.0f);
  glVertex3f(-1.0f, -1.0f, -1.0f);
  glTexCoord2f(1.0f, -1.0f);
  glVertex3f(1.0f, -1.0f, -1.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(1.0f, 1.0f, -1.0f);
  glTexCoord2f(-1.0f, 1.0f);
  glVertex3f(-1.0f, 1.0f, -1.0f);
  glEnd();
}

// Quads go on in one batch until the texture changes.
void quads_with(TexId tex, bool *open, TexId *bound) {
  // OpenGL does not allow a texture bind between glBegin and glEnd, so a change of texture has to
  // close the batch first. The last batch stays open, and the caller ends it.
  if (*open && tex == *bound) return;
  if (*open) glEnd();
  glBindTexture(GL_TEXTURE_2D, tex);
  *bound = tex;
  glBegin(GL_QUADS);
  *open = true;
}

TexId decal_texture(const Decal *d, int kind) {
  return kind == 0 ? d->texture : kind == 1 ? d->normal_texture : d->specular_texture;
}

}  // namespace

// Gives the pieces per side for a decal. Size 256 stays whole, 600 gives 4 (300 is still too
// large, 150 fits), and the count stops at 256 even for an infinite size. Written as !(size >
// 256), the test also returns 1 for NaN.
int terrain_hw_decal_split(float size, int workaround) {
  if (!workaround || !(size > 256.0f)) return 1;
  int n = 2;
  while (size / (float)n > 256.0f && n < DECAL_MAX_PIECES) n *= 2;
  return n;
}

// Returns 0 before any state is pushed, so terrain_page_render_end may follow only when this
// returned 1. A failed framebuffer switches the record to method 2, and the same call goes on with
// the window check for that method.
int terrain_page_render_begin(Terrain *t, TexId page, int, int, int) {
  if (t->texture_method == 3) {
    if (!qv_glBindFramebufferEXT || !qv_glFramebufferTexture2DEXT || !qv_glCheckFramebufferStatusEXT) return 0;
    qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
    qv_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, page, 0);
    GLenum status = qv_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // Bound again below, after the pushed state: that must be the window's.
    qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      // Said once: from here on the terrain copies its pages instead.
      terrain_console_printf("Framebuffer error %x", (unsigned)status);
      t->texture_method = 2;
    }
  }
  // The copy reads the back buffer's corner: a smaller window has no page
  // to give, and the page waits for a window that holds it.
  if (t->texture_method == 2 && !terrain_drawable_holds(t->page_size)) return 0;
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT |
               GL_TRANSFORM_BIT);
  // Matrices are not part of the attribute stack, so they are pushed one by one. GL_TRANSFORM_BIT
  // above brings back the matrix mode.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  // The scene's own state must not tint the page.
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glViewport(0, 0, t->page_size, t->page_size);
  if (t->texture_method == 3) qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The near plane at 0.5 has half-width 0.5, so at depth 1 the view is 1 to each side: x and y of
  // -1..1 cover the page.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return 1;
}

// Tests the method again instead of remembering it, since begin may have changed it from 3 to 2.
// The page's pixels are taken before the viewport and matrices go back.
void terrain_page_render_end(Terrain *t, TexId page) {
  if (t->texture_method == 3) {
    if (qv_glBindFramebufferEXT) qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, page);
    if (g_ground_mipmaps && qv_glGenerateMipmapEXT) qv_glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, page);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->page_size, t->page_size);
    // Pages made for the framebuffer method have no automatic mip levels.
    if (t->framebuffer && g_ground_mipmaps && qv_glGenerateMipmapEXT) qv_glGenerateMipmapEXT(GL_TEXTURE_2D);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
  // Depth writing is on after a page, whatever mask the pop brought back.
  glDepthMask(GL_TRUE);
}

// Binds the low-detail texture that holds the page's corner and maps quad coordinates -1..1 onto
// the page's part of it. The corner (a, b) and the width c count height field points, which is why
// callers double their tile numbers.
void terrain_hw_set_page_matrix(Terrain *t, int a, int b, int c) {
  int l = t->lowdetail_count;
  if (!t->lowdetail_textures || l < 1) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  int column = terrain_clamp_int(a / LOWDETAIL_BLOCK, 0, l - 1), row = terrain_clamp_int(b / LOWDETAIL_BLOCK, 0, l - 1);
  // The last column and row may use a smaller texture than the others, so they have their own
  // texel scale.
  float ks = column + 1 == l ? t->lowdetail_tex_scale : 1.0f / (float)LOWDETAIL_MAX_SIDE;
  float kt = row + 1 == l ? t->lowdetail_tex_scale : 1.0f / (float)LOWDETAIL_MAX_SIDE;
  // The half texel aims at texel centres, and the border skips the texels kept around each block.
  float s0 = ((float)(a - column * LOWDETAIL_BLOCK) + LOWDETAIL_BORDER + 0.5f) * ks;
  float s1 = ((float)(c + a - column * LOWDETAIL_BLOCK) + LOWDETAIL_BORDER + 0.5f) * ks;
  float t0 = ((float)(b - row * LOWDETAIL_BLOCK) + LOWDETAIL_BORDER + 0.5f) * kt;
  float t1 = ((float)(c + b - row * LOWDETAIL_BLOCK) + LOWDETAIL_BORDER + 0.5f) * kt;
  glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[column + row * l]);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // Centre plus half-width: for s0 = 0.2 and s1 = 0.6 this moves by 0.4 and scales by 0.2, so -1
  // lands on 0.2 and 1 on 0.6.
  glTranslatef((s0 + s1) / 2.0f, (t0 + t1) / 2.0f, 0.0f);
  glScalef((s1 - s0) / 2.0f, (t1 - t0) / 2.0f, 1.0f);
  glMatrixMode(GL_MODELVIEW);
}

// Here x, z and size count tiles. The order matters: opaque tiles, then decals blended over them,
// then the light multiplied over both.
void terrain_hw_render_page(Terrain *t, int x, int z, int size) {
  float span = 2.0f / (float)size;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor3f(1.0f, 1.0f, 1.0f);
  bool open = false;
  TexId bound = 0;
  for (int r = 0; r < size; r++) {
    float y0 = -1.0f + (float)r * span, y1 = y0 + span;
    for (int c = 0; c < size; c++) {
      // The map has 2^levels tiles per row, hence the shift. Nothing is clamped here, so the page
      // must lie inside the map.
      TexId tex = t->tile_texture[t->tilemap[((size_t)(z + r) << t->levels) + (size_t)(x + c)]];
      quads_with(tex, &open, &bound);
      float x0 = -1.0f + (float)c * span, x1 = x0 + span;
      glTexCoord2f(TILE_T0, TILE_T0);
      glVertex3f(x0, y0, -1.0f);
      glTexCoord2f(TILE_T1, TILE_T0);
      glVertex3f(x1, y0, -1.0f);
      glTexCoord2f(TILE_T1, TILE_T1);
      glVertex3f(x1, y1, -1.0f);
      glTexCoord2f(TILE_T0, TILE_T1);
      glVertex3f(x0, y1, -1.0f);
    }
  }
  if (open) glEnd();
  t->decals_drawn += size * size;
  terrain_hw_draw_decals(t, x, z, size, 0);
  if (t->normal_mapping) return;  // lit when drawn
  // Twice source times destination: the light at half intensity.
  glEnable(GL_BLEND);
  // Source times destination is added twice, so a light texel of one half leaves the ground as it
  // is and a full one doubles it.
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  glEnable(GL_TEXTURE_2D);
  terrain_hw_set_page_matrix(t, 2 * x, 2 * z, 2 * size);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  unit_quad();
  reset_texture_matrix();
}

void terrain_hw_render_normal_page(Terrain *t, int x, int z, int size) {
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  terrain_hw_set_page_matrix(t, 2 * x, 2 * z, 2 * size);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  unit_quad();
  // Decal coordinates run 0..1 and must reach unit 0 unchanged, so the page matrix goes before the
  // decals are drawn.
  reset_texture_matrix();
  shader_use(SHADER_TERRAIN_NORMALS);
  active_unit(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  // Texture matrices belong to a unit, so unit 1 needs the page matrix set for itself. It keeps
  // the low-detail texture bound while unit 0 changes from decal to decal.
  terrain_hw_set_page_matrix(t, 2 * x, 2 * z, 2 * size);
  active_unit(GL_TEXTURE0_ARB);
  terrain_hw_draw_decals(t, x, z, size, 1);
  active_unit(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  reset_texture_matrix();
  active_unit(GL_TEXTURE0_ARB);
  shader_use(SHADER_FIXED);
}

void terrain_hw_render_specular_page(Terrain *t, int x, int z, int size) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // Untextured base colour for the page. The decal pass turns texturing and blending on again and
  // sets its own colour.
  glColor3f(0.0f, 1.0f, 1.0f);
  unit_quad();
  terrain_hw_draw_decals(t, x, z, size, 2);
}

void terrain_hw_draw_decals(Terrain *t, int x, int z, int size, int kind) {
  if (!t->decals.items || t->decals.count == 0) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  // A tile is two cells wide, so tile 3 with cell size 5 starts at 30 in world units.
  float x0 = 2.0f * (float)x * t->cell_size, z0 = 2.0f * (float)z * t->cell_size;
  float x1 = 2.0f * (float)(x + size) * t->cell_size, z1 = 2.0f * (float)(z + size) * t->cell_size;
  const GrowArray *list = terrain_decal_grid_query(t, x0, z0, x1, z1);
  if (list->count == 0) return;
  t->decals_drawn += list->count;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor3f(1.0f, 1.0f, 1.0f);
  // World units to page units: on a page 64 wide the scale is 1/32, and a decal 16 from the left
  // edge gets its centre at -0.5.
  float scale = 2.0f / (x1 - x0);
  bool open = false;
  TexId bound = 0;
  for (int i = 0; i < list->count; i++) {
    const Decal *d = static_cast<const Decal *>(grow_at(&t->decals, *static_cast<const int *>(grow_at(list, i))));
    if (!d) continue;
    TexId tex = decal_texture(d, kind);
    if (!tex) continue;
    quads_with(tex, &open, &bound);
    float cx = (d->x - x0) * scale - 1.0f, cz = (d->z - z0) * scale - 1.0f;
    float half = d->size / 2.0f * scale;
    // The two half-axes of the turned decal. Aspect stretches the s axis alone, and at angle 0
    // they are (aspect * half, 0) and (0, half).
    float ax = d->cos_angle * d->aspect * half, az = -d->sin_angle * d->aspect * half;
    float bx = d->sin_angle * half, bz = d->cos_angle * half;
    int n = terrain_hw_decal_split(d->size, g_terrain_ati_workaround > 0);
    for (int pj = 0; pj < n; pj++) {
      float t0 = (float)pj / (float)n, t1 = (float)(pj + 1) / (float)n;
      for (int pi = 0; pi < n; pi++) {
        // Neighbouring pieces compute a shared edge from the same fraction, so the split leaves no
        // gaps.
        float s0 = (float)pi / (float)n, s1 = (float)(pi + 1) / (float)n;
        const float corner[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
        for (const auto &st : corner) {
          float fa = 2.0f * st[0] - 1.0f, fb = 2.0f * st[1] - 1.0f;
          glTexCoord2f(st[0], st[1]);
          glVertex3f(cx + fa * ax + fb * bx, cz + fa * az + fb * bz, -1.0f);
        }
      }
    }
  }
  if (open) glEnd();
}
