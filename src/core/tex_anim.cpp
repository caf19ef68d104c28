// Animated textures (".seq" files): a sequence of steps over a few images,
// shown by swapping the image of one GL texture as the race clock runs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/glext.h"
#include "core/image.h"
#include "core/png.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/tex_local.h"

namespace {

constexpr int ANIM_PIXEL_LIMIT = 65536;  // animation images are reduced to this
// Bounds that keep a damaged header from asking for absurd records.
constexpr int ANIM_MAX_STEPS = 1 << 20;
constexpr int ANIM_MAX_IMAGES = 1024;

void anim_message(const char *format, int value)
{
  char text[128];
  snprintf(text, sizeof text, format, value);
  console_print(text);
}

// One image of the file: an inline R7 or a PNG named on the rest of the
// line. 1 and the image, or 0 after the message.
int read_frame(Stream *s, int index, AnimFrame *frame)
{
  char token[16];
  if (stream_scanf(s, "%15s", token) != 1) {
    console_print("EOF while reading .seq");
    return 0;
  }
  if (strcmp(token, "R7") == 0) {
    frame->channels = 4;
    return image_read_residual("R7", s, &frame->pixels, &frame->width, &frame->height, 4);
  }
  if (strcmp(token, "PNG") != 0) {
    anim_message("Error reading .seq frame %d", index);
    return 0;
  }
  char line[1024];
  if (!stream_gets(s, line, sizeof line)) {
    console_print("EOF while reading .seq");
    return 0;
  }
  const char *name = tex_trim(line);
  char *info = nullptr;
  if (!tex_data_name_ok(name, 0) ||
      !png_io_read_texture(name, &frame->pixels, &frame->width, &frame->height, &frame->channels,
                           &info)) {
    char text[1024];
    snprintf(text, sizeof text, "Can't read %.900s", name);
    console_print(text);
    return 0;
  }
  mem_free(info);
  return 1;
}

}  // namespace

void tex_anim_free(AnimTexture *anim)
{
  if (!anim)
    return;
  for (int i = 0; i < anim->image_count; i++)
    mem_free(anim->images[i].pixels);
  mem_free(anim);
}

void tex_anim_forget(unsigned id)
{
  for (int i = g_tex_anims.count - 1; i >= 0; i--) {
    AnimTexture *a = tex_table_at<AnimTexture>(&g_tex_anims, i);
    if (a->gl_id == id) {
      grow_remove(&g_tex_anims, i);
      tex_anim_free(a);
    }
  }
}

unsigned tex_anim_load(Stream *s, int flags)
{
  int seq_length, image_count, ticks_per_frame, loop;
  if (stream_scanf(s, "%d %d %d %d", &seq_length, &image_count, &ticks_per_frame, &loop) != 4 ||
      seq_length <= 0 || image_count <= 0)
    return 0;
  // A step of no time would divide by zero in the tick.
  if (ticks_per_frame <= 0 || seq_length > ANIM_MAX_STEPS || image_count > ANIM_MAX_IMAGES)
    return 0;
  // The steps are read before the record is made: the header's count is
  // only believed once the file has held that many.
  std::vector<int> steps;
  for (int i = 0; i < seq_length; i++) {
    int v;
    // Every step must name one of the images.
    if (stream_scanf(s, "%d ", &v) != 1 || v < 0 || v >= image_count)
      return 0;
    steps.push_back(v);
  }
  const size_t bytes = sizeof(AnimTexture) + sizeof(AnimFrame) * (size_t)image_count +
                       sizeof(int) * (size_t)seq_length;
  AnimTexture *a = (AnimTexture *)xmalloc(bytes);
  memset(a, 0, bytes);
  a->seq_length = seq_length;
  a->ticks_per_frame = ticks_per_frame;
  a->loop = loop;
  a->images = (AnimFrame *)(a + 1);
  a->sequence = (int *)(a->images + image_count);
  memcpy(a->sequence, steps.data(), sizeof(int) * steps.size());

  bool ok = true;
  for (int i = 0; ok && i < image_count; i++) {
    AnimFrame *f = &a->images[i];
    ok = read_frame(s, i, f) != 0;
    a->image_count = i + (ok ? 1 : 0);
    if (!ok)
      break;
    tex_prepare_image(&f->pixels, &f->width, &f->height, f->channels, ANIM_PIXEL_LIMIT, 0);
    if (i > 0 && (f->width != a->images[0].width || f->height != a->images[0].height)) {
      console_print("Width/height mismatch reading .seq");
      ok = false;
    } else if (i > 0 && f->channels != a->images[0].channels) {
      console_print("Depth mismatch reading .seq");
      ok = false;
    }
  }
  if (ok) {
    a->current = a->sequence[0];
    const AnimFrame &f = a->images[a->current];
    a->gl_id = tex_create_gl(f.pixels, f.width, f.height, f.channels, flags);
    ok = a->gl_id != 0;
  }
  if (!ok) {
    tex_anim_free(a);
    return 0;
  }
  const unsigned id = a->gl_id;
  tex_table_ensure(&g_tex_anims);
  if (!grow_append(&g_tex_anims, &a))
    tex_anim_free(a);  // the texture still shows its first image
  return id;
}

int tex_anim_step(const AnimTexture *anim, int time)
{
  int64_t since = (int64_t)time - anim->start;
  if (since < 0)
    since = 0;
  int64_t step = since / anim->ticks_per_frame;
  if (anim->loop)
    step %= anim->seq_length;
  else if (step > anim->seq_length - 1)
    step = anim->seq_length - 1;
  return (int)step;
}

void tex_anim_tick(int time)
{
  if (time < 0)
    return;
  for (int i = 0; i < g_tex_anims.count; i++) {
    AnimTexture *a = tex_table_at<AnimTexture>(&g_tex_anims, i);
    if (a->stopped)
      continue;
    const int image = a->sequence[tex_anim_step(a, time)];
    if (image == a->current)
      continue;
    const AnimFrame &f = a->images[image];
    tex_gl_replace(a->gl_id, f.pixels, f.width, f.height, f.channels);
    a->current = image;
  }
}

namespace {
AnimTexture *find_anim(unsigned id)
{
  for (int i = 0; i < g_tex_anims.count; i++) {
    AnimTexture *a = tex_table_at<AnimTexture>(&g_tex_anims, i);
    if (a->gl_id == id)
      return a;
  }
  return nullptr;
}
}  // namespace

void tex_anim_restart(unsigned id, int time)
{
  if (AnimTexture *a = find_anim(id)) {
    a->stopped = 0;
    a->start = time;
  }
}

void tex_anim_stop(unsigned id)
{
  if (AnimTexture *a = find_anim(id))
    a->stopped = 1;
}

void tex_gl_replace(unsigned id, const unsigned char *pixels, int w, int h, int channels)
{
  if (g_tex_gl_for_test) {
    g_tex_gl_for_test->replace(id, pixels, w, h, channels);
    return;
  }
  const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int level = 0;; level++) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
    if (w == 1 && h == 1)
      break;
    pixels += tex_level_bytes(w, h, channels);
    w = w / 2 > 1 ? w / 2 : 1;
    h = h / 2 > 1 ? h / 2 : 1;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}
