// The loading screen, redrawn synchronously whenever the loading code
// reports a step, and the longest-step record race control logs.
#include "core/loadscreen.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "core/font.h"
#include "core/ui.h"
#include "globals/globals.h"
#include "platform/zapl.h"

// Turns a progress report into a complete frame, drawn and swapped before the call returns.
// loadscreen_show does that work, and the progress, done and logged variants are built on it. The
// globals carry state from one show to the next: the time since the previous show is charged to
// the caption stored then, so the record has to be updated before the new caption replaces it.
char g_loadscreen_message[LOADSCREEN_TEXT] = "";
double g_loadscreen_last_time = 0.0;
double g_loadscreen_max_delay = 0.0;
char g_loadscreen_slowest[LOADSCREEN_TEXT] = "";
int g_loadscreen_dots = 0;
double g_loadscreen_progress_time = 0.0;

namespace {

const char kBuildLabel[] = "2017-08-02-1358 snapshot";

double platform_seconds(void)
{
  int sec, usec;
  zapl_time_now(&sec, &usec);
  return sec + usec * 1e-6;
}

void copy_caption(char *to, const char *from)
{
  snprintf(to, LOADSCREEN_TEXT, "%s", from ? from : "");
}

}  // namespace

double (*g_loadscreen_clock)(void) = platform_seconds;

// Both cases cover the whole view and let the excess run off it. Half extents 2 and 0.75 give (-2,
// 1, 2, -1), cut at top and bottom; 1.2 and 0.75 give (-1.5, 0.75, 1.5, -0.75), cut at the sides.
void loadscreen_title_rect(float hw, float hh, float out[4])
{
  if (hw > 2.0f * hh) {
    out[0] = -hw;
    out[1] = hw / 2.0f;
    out[2] = hw;
    out[3] = -hw / 2.0f;
  } else {
    out[0] = -2.0f * hh;
    out[1] = hh;
    out[2] = 2.0f * hh;
    out[3] = -hh;
  }
}

void loadscreen_draw_quad(unsigned texture, float x0, float y0, float x1, float y1)
{
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, y0);
  glTexCoord2f(0, 1);
  glVertex2f(x0, y1);
  glTexCoord2f(1, 1);
  glVertex2f(x1, y1);
  glTexCoord2f(1, 0);
  glVertex2f(x1, y0);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void loadscreen_draw(const char *caption)
{
  const float hw = g_view_half_width, hh = g_view_half_height;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glTranslatef(0.0f, 0.0f, -1.0f);
  ui_fill_rect(0, 0, 0, 1, -hw, hh, hw, -hh);
  // Without a title image the quad would come out as a white slab.
  if (g_title_texture) {
    float r[4];
    loadscreen_title_rect(hw, hh, r);
    loadscreen_draw_quad(g_title_texture, r[0], r[1], r[2], r[3]);
  }
  if (caption && caption[0]) {
    ui_begin_2d(25.0f);
    text_draw_colour(1, 1, 1, 1, caption);
    ui_end_2d();
  }
  // Starts again from the lower right corner, with the view's height equal to 32 text units.
  glLoadIdentity();
  glTranslatef(hw, -hh, -1.0f);
  glScalef(hh / 16.0f, hh / 16.0f, 1.0f);
  text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, kBuildLabel);
}

void loadscreen_show(const char *caption)
{
  uint32_t code;
  int pressed;
  while (zapl_next_event(g_display, &code, &pressed)) {
  }
  // The events dropped above may include releases, so the controls are zeroed here or one could
  // stay held.
  for (ControlBinding *row = g_control_table; row && row->binding; row++)
    row->value = 0.0f;
  g_mouse_button_down = 0;

  ZaplFrame *frame = zapl_gl_begin_frame(g_display);
  if (!frame)
    return;
  scene_set_projection(frame->width, frame->height, (float)fov.value);
  loadscreen_draw(caption);
  zapl_gl_swap(g_display);

  // The message still names the previous caption here. If that went up at 10.0 s and this reading
  // is 12.5, it is charged 2.5 s, which includes drawing the present frame.
  const double now = g_loadscreen_clock();
  if (now - g_loadscreen_last_time > g_loadscreen_max_delay) {
    g_loadscreen_max_delay = now - g_loadscreen_last_time;
    copy_caption(g_loadscreen_slowest, g_loadscreen_message);
  }
  g_loadscreen_last_time = g_loadscreen_clock();
  copy_caption(g_loadscreen_message, caption);
}

void loadscreen_show_logged(const char *caption)
{
  loadscreen_show(caption);
  if (caption && caption[0])
    zapl_log("%s\n", caption);
}

void loadscreen_show_logged_reset(const char *caption)
{
  loadscreen_show_logged(caption);
  g_loadscreen_dots = 0;
}

void loadscreen_progress(const char *caption)
{
  const double now = g_loadscreen_clock();
  if (g_loadscreen_progress_time != 0.0 && now - g_loadscreen_progress_time <= 0.125)
    return;
  char text[64 + 4];
  // The suffix is the tail of the three dots, so 2 dots start at index 1. The range check keeps
  // that index in 0..3, and 64 + 3 characters and the NUL fill the buffer exactly.
  const int dots = g_loadscreen_dots >= 0 && g_loadscreen_dots <= 3 ? g_loadscreen_dots : 0;
  snprintf(text, sizeof text, "%.64s%s", caption ? caption : "", &"..."[3 - dots]);
  loadscreen_show(text);
  g_loadscreen_dots = (g_loadscreen_dots + 1) % 4;
  g_loadscreen_progress_time = now;
}

void loadscreen_done(const char *caption)
{
  char text[64 + 8];
  snprintf(text, sizeof text, "%.64s...done", caption ? caption : "");
  loadscreen_show(text);
}
