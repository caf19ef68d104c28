// Program start-up, frame loop and shutdown.
#include "bike/bike.h"
#include "core/font.h"
#include "core/glext.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/shape.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
const char kVersion[] = "0.1";
const double kTickSeconds = 1.0 / 128.0;
const double kMaxFrameStep = 0.125;

double seconds_now(void)
{
  int sec, usec;
  zapl_time_now(&sec, &usec);
  return sec + usec * 1e-6;
}

// Drains the queue; returns 1 when the window's close (or a signal) asked
// the program to end.
int quit_requested(void)
{
  uint32_t code;
  int pressed, quit = 0;
  while (zapl_next_event(g_display, &code, &pressed))
    if (code == ZAPL_EVENT_CLOSE && pressed)
      quit = 1;
  return quit;
}

// Waits for the window to become drawable: 162 checks, 1/16 s apart.
int wait_drawable(void)
{
  for (int check = 0; check < 162; check++) {
    zapl_pump_messages(g_display);
    if (zapl_gl_begin_frame(g_display)) {
      zapl_gl_swap(g_display);
      return 1;
    }
    zapl_sleep(0, 62500);
  }
  return 0;
}

void draw_frame(const ZaplFrame *frame)
{
  g_window_width = frame->width;
  g_window_height = frame->height;
  glViewport(0, 0, frame->width, frame->height);
  glClearColor(0.1f, 0.12f, 0.16f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void frame_loop(void)
{
  double last = seconds_now();
  for (;;) {
    if (quit_requested())
      return;
    ZaplFrame *frame = zapl_gl_begin_frame(g_display);
    if (frame) {
      draw_frame(frame);
      zapl_gl_swap(g_display);
    }
    if (g_audio)
      zapl_audio_update(g_audio);
    // A frame's step is at least one tick: sleep until one is due.
    double now = seconds_now();
    double wait = kTickSeconds - (now - last);
    if (wait > 0) {
      zapl_sleep(0, (int)(wait * 1e6));
      now = seconds_now();
    }
    double step = now - last;
    g_game_time += step > kMaxFrameStep ? kMaxFrameStep : step;
    last = now;
  }
}
} // namespace

int main(int argc, char **argv)
{
  for (int i = 0; i < CONSOLE_LINES; i++)
    g_console_lines[i][0] = 0;
  if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
    vfs_open_home_folder();
    return 0;
  }
  if (!vfs_startup()) {
    zapl_message_box("Problem starting Quorvex", "Can't find game data\n");
    vfs_shutdown();
    zapl_log(nullptr);
    return 1;
  }
  zapl_log("Quorvex version %s\n", kVersion);
  game_check_fixed_files();
  terrain_mmx_detect();
  bike_object_lists_create();

  int status = 0;
  g_display = zapl_gl_open("Quorvex", 640, 480, 32, 0, 24, 0, 0);
  if (!g_display) {
    const char *why = zapl_last_error();
    size_t n = strlen(why);
    fprintf(stderr, "Can't open the window: %s%s", why, n && why[n - 1] == '\n' ? "" : "\n");
    status = 1;
  } else {
    g_audio = zapl_audio_open(g_display);
    g_mem_audio_close_hook = zapl_audio_close;
  }
  if (g_display && wait_drawable()) {
    glext_probe();
    zapl_log("GL_VENDOR: %s\n", g_gl_vendor);
    zapl_log("GL_RENDERER: %s\n", g_gl_renderer);
    zapl_log("GL_VERSION: %s\n", g_gl_version);
    zapl_log("GL_EXTENSIONS: %s\n", g_gl_extensions);
    g_fbo_available = g_gl_has_framebuffer_object;
    g_texture_compress = texture_compress.selected;
    if (use_shader.selected == 1 && glext_shaders_possible() && shader_init())
      g_shaders_on = 1;
    font_load_all();
    g_title_texture = tex_load("!@title.png");
    if (bike_world_create())
      frame_loop();
    else
      status = 1;
  }

  bike_world_destroy();
  bike_object_lists_free();
  if (g_audio) {
    zapl_audio_close(g_audio);
    g_audio = 0;
  }
  zapl_log("Freeing file list\n");
  vfs_shutdown();
  zapl_log("Freeing memory (4)\n");
  shape_free_all();
  if (g_display) {
    tex_purge(1);
    model_purge(1);
    font_free_all();
    shader_release_all();
  }
  zapl_gl_close(g_display);
  g_display = nullptr;
  zapl_log(nullptr);
  strpool_free_all();
  mem_dump_live();
  return status;
}
