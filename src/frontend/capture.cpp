// Screenshots of the presented frame, P6 video frames on standard output and
// the readback audio blocks; a capture that cannot write stops, logged once.
#include "frontend/frame_loop.h"

#include "core/font.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/zapl.h"

#include <GL/gl.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int kAudioBlockBytes = 690 * 2;   // one tick of 88320 Hz 8-bit stereo

// width x height x 3 bytes, or NULL when the size is silly or memory is short.
unsigned char *alloc_rgb(int width, int height)
{
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return nullptr;
  return (unsigned char *)malloc((size_t)width * (size_t)height * 3);
}

void read_rgb(unsigned char *pixels, int width, int height)
{
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

// A failed write may leave part of a file in whichever root took it; the
// number is above every name of the index, so no older file is touched.
void remove_partial(const char *file)
{
  for (int r = 0; const char *root = vfs_get_root(r); r++)
    if (char *path = vfs_path_join(root, file)) {
      unlink(path);
      mem_free(path);
    }
}

void video_stop(FrameLoop *loop)
{
  if (!loop->video_stopped)
    zapl_log("Video capture stopped\n");
  loop->video_stopped = 1;
}
} // namespace

int screenshot_highest(const char *const *names)
{
  int best = 0;
  for (; names && *names; names++) {
    const char *n = *names;
    if (strncmp(n, "screenshot", 10) != 0 || !isdigit((unsigned char)n[10]))
      continue;
    long long v = 0;
    for (const char *p = n + 10; isdigit((unsigned char)*p) && v <= INT_MAX; p++)
      v = v * 10 + (*p - '0');
    int capped = v > INT_MAX - 1 ? INT_MAX - 1 : (int)v;
    if (capped > best)
      best = capped;
  }
  return best;
}

// The presented frame is kept in a texture copied from the back buffer just
// before each swap: after the swap the back buffer is undefined, and the
// front buffer of a composited or software window may not be readable.
void capture_keep_presented(FrameLoop *loop, int width, int height)
{
  text_record_frame_end(g_tick);
  if (width <= 0 || height <= 0)
    return;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (!loop->presented_texture) {
    GLuint id = 0;
    glGenTextures(1, &id);
    loop->presented_texture = id;
    loop->texture_width = loop->texture_height = 0;
  }
  glBindTexture(GL_TEXTURE_2D, loop->presented_texture);
  if (loop->texture_width != width || loop->texture_height != height) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    loop->texture_width = width;
    loop->texture_height = height;
  }
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

void capture_free(FrameLoop *loop)
{
  if (loop->presented_texture) {
    GLuint id = loop->presented_texture;
    glDeleteTextures(1, &id);
  }
  loop->presented_texture = 0;
  loop->texture_width = loop->texture_height = 0;
}

int screenshot_save(FrameLoop *loop)
{
  if (loop->screenshot_count < 0)
    loop->screenshot_count = screenshot_highest(vfs_list_names());
  if (loop->screenshot_count >= INT_MAX - 1)
    return 0;
  int number = ++loop->screenshot_count;
  char file[32], message[64];
  snprintf(file, sizeof file, "screenshot%03d.png", number);
  const int w = loop->texture_width, h = loop->texture_height;
  unsigned char *pixels = loop->presented_texture ? alloc_rgb(w, h) : nullptr;
  int ok = 0;
  if (pixels) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, loop->presented_texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    char name[40];
    snprintf(name, sizeof name, "@%s", file);
    ok = png_io_write_rgb(name, pixels, w, h) == 1;
    free(pixels);
    if (!ok)
      remove_partial(file);
  }
  if (ok && text_record_enabled()) {
    char record[40];
    snprintf(record, sizeof record, "@screenshot%03d.txt", number);
    if (!text_record_save(record))
      zapl_log("Can't write \"%s\"\n", record + 1);
  }
  snprintf(message, sizeof message, ok ? "Saved \"%s\"" : "Can't save \"%s\"", file);
  console_print(message);
  return ok;
}

void capture_video_frame(FrameLoop *loop, int width, int height)
{
  if (loop->video_stopped)
    return;
  if (!loop->video_out) {
    video_stop(loop);
    return;
  }
  unsigned char *pixels = alloc_rgb(width, height);
  if (!pixels)
    return;   // this frame is skipped
  read_rgb(pixels, width, height);
  const size_t row = (size_t)width * 3;
  int ok = fprintf(loop->video_out, "P6\n%d %d\n255\n", width, height) > 0;
  for (int y = height - 1; ok && y >= 0; y--)
    ok = fwrite(pixels + (size_t)y * row, 1, row, loop->video_out) == row;
  free(pixels);
  if (!ok)
    video_stop(loop);
}

void capture_audio_block(FrameLoop *loop)
{
  if (!loop->audio_out || loop->audio_stopped || !g_audio)
    return;
  const uint8_t *block = zapl_audio_render(g_audio);
  if (block && stream_write(loop->audio_out, block, kAudioBlockBytes) == kAudioBlockBytes)
    return;
  zapl_log("Audio capture stopped\n");
  loop->audio_stopped = 1;
}
