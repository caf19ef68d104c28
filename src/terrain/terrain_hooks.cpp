// The terrain's texture calls go to the texture cache and its captions to
// the loading screen; the GL objects of loading and freeing (framebuffer
// object, texture deletion).
#include "core/glext.h"
#include "core/loadscreen.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// Non-zero stops the GL calls of terrain drawing, while node selection, fan building and the fan
// hook still run.
int g_terrain_no_gl = 0;

namespace {

// Folds the loader's success flag into the pointer: null means the load failed.
const unsigned char *cached_image(const char *name, int *width, int *height) {
  unsigned char *pixels = nullptr;
  if (!tex_load_image(name, &pixels, width, height)) return nullptr;
  return pixels;
}

// A non-zero texture decides the name; the pixels are consulted only when it is 0.
const char *cached_name(TexId texture, const unsigned char *pixels) {
  if (texture) return tex_get_name(texture);
  return tex_image_get_name(pixels);
}

}  // namespace

TexId (*g_terrain_tex_load)(const char *name) = tex_load;
const char *(*g_terrain_tex_name)(TexId texture, const unsigned char *pixels) = cached_name;
const unsigned char *(*g_terrain_tex_load_image)(const char *name, int *width, int *height) =
    cached_image;

// The caption pointers may be set to null to silence captions, as the wrappers below test them
// before calling.
void (*g_terrain_caption_show)(const char *caption) = loadscreen_show_logged_reset;
void (*g_terrain_caption_progress)(const char *caption) = loadscreen_progress;
void (*g_terrain_caption_done)(const char *caption) = loadscreen_done;

void terrain_caption_show(const char *caption) {
  if (g_terrain_caption_show) g_terrain_caption_show(caption);
}
void terrain_caption_progress(const char *caption) {
  if (g_terrain_caption_progress) g_terrain_caption_progress(caption);
}
void terrain_caption_done(const char *caption) {
  if (g_terrain_caption_done) g_terrain_caption_done(caption);
}

// ---- GL objects of loading and freeing ----------------------------------------

unsigned terrain_gl_create_framebuffer(void) {
  // All five entry points are required, so a non-zero result also tells the caller that
  // terrain_gl_framebuffer_error can call them unchecked.
  if (!qv_glGenFramebuffersEXT || !qv_glBindFramebufferEXT || !qv_glFramebufferTexture2DEXT ||
      !qv_glCheckFramebufferStatusEXT || !qv_glDeleteFramebuffersEXT)
    return 0;
  GLuint framebuffer = 0;
  qv_glGenFramebuffersEXT(1, &framebuffer);
  return framebuffer;
}

// Tries a size by attaching an empty RGB texture of size by size to the framebuffer. Returns 0 if
// complete, else the GL status. Leaves texture 0 and framebuffer 0 bound, whatever was bound
// before.
unsigned terrain_gl_framebuffer_error(unsigned framebuffer, int size) {
  GLuint page = 0;
  glGenTextures(1, &page);
  glBindTexture(GL_TEXTURE_2D, page);
  // The null pointer allocates storage without uploading pixels.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  // A size the driver refuses is this probe's answer, not the caller's error.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  qv_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, page, 0);
  GLenum status = qv_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  // Detached before deletion, so the caller's framebuffer keeps no reference to the probe texture.
  qv_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
  qv_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glDeleteTextures(1, &page);
  return status == GL_FRAMEBUFFER_COMPLETE_EXT ? 0 : (unsigned)status;
}

// Both sides must fit: an 800 by 600 window holds 512 but not 720.
int terrain_drawable_holds(int size) { return g_window_width >= size && g_window_height >= size; }

void terrain_gl_delete_framebuffer(unsigned framebuffer) {
  if (framebuffer && qv_glDeleteFramebuffersEXT) qv_glDeleteFramebuffersEXT(1, &framebuffer);
}

// A negative count would raise a GL error, so it is dropped here. The caller's array keeps the old
// names.
void terrain_gl_delete_textures(int count, const TexId *textures) {
  if (count > 0 && textures) glDeleteTextures(count, textures);
}
