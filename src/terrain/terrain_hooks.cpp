// Stand-ins for what the terrain needs of the texture cache, the loading
// screen and the ground renderer until those land: CPU images are decoded and
// kept by name, GL textures are not made, captions go to the hooks.
#include <cstring>
#include <string>
#include <vector>

#include "core/png.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

int g_terrain_no_gl = 0;

namespace {

struct CachedImage {
  std::string name;
  unsigned char *pixels;
  int width, height;
};

// Images live until exit, as the image cache keeps them.
struct ImageCache {
  std::vector<CachedImage> images;
  ~ImageCache() {
    for (CachedImage &image : images) mem_free(image.pixels);
  }
};
ImageCache g_images;

TexId no_texture(const char *) { return 0; }

const unsigned char *cached_image(const char *name, int *width, int *height) {
  for (const CachedImage &image : g_images.images) {
    if (image.name == name) {
      *width = image.width;
      *height = image.height;
      return image.pixels;
    }
  }
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  if (!image_read_rgba(name, &pixels, &w, &h)) return nullptr;
  g_images.images.push_back({name, pixels, w, h});
  *width = w;
  *height = h;
  return pixels;
}

const char *image_name(TexId, const unsigned char *pixels) {
  for (const CachedImage &image : g_images.images)
    if (pixels && image.pixels == pixels) return image.name.c_str();
  return nullptr;
}

}  // namespace

TexId (*g_terrain_tex_load)(const char *name) = no_texture;
const char *(*g_terrain_tex_name)(TexId texture, const unsigned char *pixels) = image_name;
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
