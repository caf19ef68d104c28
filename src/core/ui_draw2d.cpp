// The projection and the 2D spaces on the plane at depth -1: a centred 4:3
// area for menus and panels, the full window for the HUD and captions, and
// the filled rectangles and frames everything 2D is built from.
#include "core/ui.h"

#include <GL/gl.h>

#include <cmath>

#include "globals/globals.h"

float g_view_half_width = 1.0f, g_view_half_height = 0.75f;

void scene_projection_extents(int width, int height, float fov, float *half_w, float *half_h)
{
  const float w = (float)(width > 0 ? width : 1), h = (float)(height > 0 ? height : 1);
  const float t = tanf(fov * (float)M_PI / 360.0f);
  if (w / h > 4.0f / 3.0f) {
    *half_h = 0.75f * t;
    *half_w = *half_h * w / h;
  } else {
    *half_w = t;
    *half_h = *half_w * h / w;
  }
}

void scene_projection_matrix(float half_w, float half_h, float near_plane, float far_plane,
                             float out[16])
{
  // A frustum with no depth range is refused by GL and would leave the last one.
  const float n = near_plane > 0.0f ? near_plane : 1.0f / 1024.0f;
  const float f = far_plane > n ? far_plane : 2.0f * n;
  for (int i = 0; i < 16; i++)
    out[i] = 0.0f;
  out[0] = 1.0f / half_w;
  out[5] = 1.0f / half_h;
  out[10] = -(f + n) / (f - n);
  out[11] = -1.0f;
  out[14] = -2.0f * f * n / (f - n);
}

void scene_set_projection(int width, int height, float fov)
{
  glViewport(0, 0, width, height);
  scene_projection_extents(width, height, fov, &g_view_half_width, &g_view_half_height);
  float m[16];
  scene_projection_matrix(g_view_half_width, g_view_half_height, g_near_plane, g_far_plane, m);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

Ui2dSpace ui_aspect_space(float lines, float x, float y, float hw, float hh, int win_w, int win_h)
{
  Ui2dSpace s = {};
  if (hw / hh > 4.0f / 3.0f) {
    s.origin[0] = -hh * 4.0f / 3.0f;
    s.origin[1] = hh;
    s.unit = 2.0f * hh / lines;
    s.pen[0] = x + (hw - hh * 4.0f / 3.0f) * lines / (2.0f * hh);
    s.pen[1] = y;
    s.scale[0] = (float)win_h / lines;
  } else {
    s.origin[0] = -hw;
    s.origin[1] = 0.75f * hw;
    s.unit = 2.0f * hw * 0.75f / lines;
    s.pen[0] = x;
    s.pen[1] = y - (hh - 0.75f * hw) * (lines * 4.0f / 3.0f) / (2.0f * hw);
    s.scale[0] = (float)win_w / (lines * 4.0f / 3.0f);
  }
  s.origin[2] = -1.0f;
  s.scale[1] = -s.scale[0];
  return s;
}

void ui_begin_2d_aspect(float lines, float x, float y, float pen[2], float scale[2])
{
  const Ui2dSpace s = ui_aspect_space(lines, x, y, g_view_half_width, g_view_half_height,
                                      g_window_width, g_window_height);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(s.origin[0], s.origin[1], s.origin[2]);
  glScalef(s.unit, s.unit, 1.0f);
  glTranslatef(x, y, 0.0f);
  pen[0] = s.pen[0];
  pen[1] = s.pen[1];
  scale[0] = s.scale[0];
  scale[1] = s.scale[1];
}

void ui_begin_2d(float lines)
{
  const float s = 2.0f * g_view_half_height / lines;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-g_view_half_width, g_view_half_height - s, -1.0f);
  glScalef(s, s, 1.0f);
}

void ui_end_2d(void)
{
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void ui_translate_pen(float pen[2], const float scale[2], float dx, float dy)
{
  (void)scale;
  glTranslatef(dx, dy, 0.0f);
  pen[0] += dx;
  pen[1] += dy;
}

void ui_rect_reset(int rect[4])
{
  for (int i = 0; i < 4; i++)
    rect[i] = -1;
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(r, g, b, a);
  // Always counter-clockwise on screen, whichever corners the caller names
  // first: with back faces culled a clockwise quad would not show at all.
  const float left = std::fmin(x0, x1), right = std::fmax(x0, x1);
  const float bottom = std::fmin(y0, y1), top = std::fmax(y0, y1);
  glBegin(GL_QUADS);
  glVertex2f(left, top);
  glVertex2f(left, bottom);
  glVertex2f(right, bottom);
  glVertex2f(right, top);
  glEnd();
  glDisable(GL_BLEND);
}

void ui_fill_rect_colour(const UiColour *c, float x0, float y0, float x1, float y1)
{
  ui_fill_rect(c->r, c->g, c->b, c->a, x0, y0, x1, y1);
}

void ui_frame_rects(float x0, float y0, float x1, float y1, float out[5][4])
{
  const float t = UI_FRAME;
  const float rects[5][4] = {
      {x0 - t, y0 + t, x1 + t, y0},   // top band
      {x0 - t, y1, x1 + t, y1 - t},   // bottom band
      {x0 - t, y0, x0, y1},           // left band
      {x1, y0, x1 + t, y1},           // right band
      {x0 - t, y0 + t, x1 + t, y1 - t},  // the whole area: bands show darker
  };
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++)
      out[i][k] = rects[i][k];
}

void ui_draw_frame(const UiColour *c, float x0, float y0, float x1, float y1)
{
  float r[5][4];
  ui_frame_rects(x0, y0, x1, y1, r);
  for (const auto &q : r)
    ui_fill_rect_colour(c, q[0], q[1], q[2], q[3]);
}
