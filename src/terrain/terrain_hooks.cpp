// The terrain's texture calls go to the texture cache; the loading screen
// and the ground renderer are stand-ins until they land: captions go to the
// hooks, no GL objects are made for pages.
#include <cstring>

#include "core/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

int g_terrain_no_gl = 0;

namespace {

const unsigned char *cached_image(const char *name, int *width, int *height) {
  unsigned char *pixels = nullptr;
  if (!tex_load_image(name, &pixels, width, height)) return nullptr;
  return pixels;
}

const char *cached_name(TexId texture, const unsigned char *pixels) {
  if (texture) return tex_get_name(texture);
  return tex_image_get_name(pixels);
}

}  // namespace

TexId (*g_terrain_tex_load)(const char *name) = tex_load;
const char *(*g_terrain_tex_name)(TexId texture, const unsigned char *pixels) = cached_name;
const unsigned char *(*g_terrain_tex_load_image)(const char *name, int *width, int *height) =
    cached_image;

void (*g_terrain_caption_show)(const char *caption) = nullptr;
void (*g_terrain_caption_progress)(const char *caption) = nullptr;
void (*g_terrain_caption_done)(const char *caption) = nullptr;

void terrain_caption_show(const char *caption) {
  if (g_terrain_caption_show) g_terrain_caption_show(caption);
}
void terrain_caption_progress(const char *caption) {
  if (g_terrain_caption_progress) g_terrain_caption_progress(caption);
}
void terrain_caption_done(const char *caption) {
  if (g_terrain_caption_done) g_terrain_caption_done(caption);
}

// ---- Ground renderer stand-ins: no GL objects exist yet ----------------------

unsigned terrain_gl_create_framebuffer(void) { return 0; }
void terrain_gl_delete_framebuffer(unsigned) {}
void terrain_gl_delete_textures(int, const TexId *) {}

int terrain_make_lod_textures(Terrain *t) {
  // The far page states exist without textures so dirty flagging has its table.
  int far = (1 << t->levels) / 64;
  int count = far * far;
  t->far_page_texture = (TexId *)xmalloc(sizeof(TexId) * (size_t)count * (t->normal_mapping ? 3 : 1));
  std::memset(t->far_page_texture, 0, sizeof(TexId) * (size_t)count * (t->normal_mapping ? 3 : 1));
  if (t->normal_mapping) {
    t->far_page_normal = t->far_page_texture + count;
    t->far_page_specular = t->far_page_texture + 2 * count;
  }
  t->far_page_state = (int *)xmalloc(sizeof(int) * (size_t)count);
  for (int k = 0; k < count; k++) t->far_page_state[k] = -1;
  terrain_caption_done("Creating LOD textures");
  return 1;
}

void terrain_make_lowdetail_textures(Terrain *t) {
  int l = t->lowdetail_count;
  t->lowdetail_textures = (TexId *)xmalloc(sizeof(TexId) * (size_t)(l * l));
  std::memset(t->lowdetail_textures, 0, sizeof(TexId) * (size_t)(l * l));
}

void terrain_refresh_lowdetail(Terrain *, int) {}
