// Lens flares: a source in view whose pixel in the finished frame is bright
// and not covered gets its elements drawn along the line through the screen
// centre, fading near the edges.
#include <GL/gl.h>

#include <cmath>

#include "core/ui.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "terrain/track.h"

using namespace rl;

namespace {

// Rates each flare by reading back one pixel of the frame at its source, then adds its elements
// over the picture. scene_draw_flares runs scene_flare_visibility on the whole list before it
// draws anything, so no flare's quads can brighten the pixel another one reads. The visibility and
// screen position stored in the flare carry the result from the first pass to the second.
int read_pixel_gl(int x, int y, unsigned char rgb[3], float *depth)
{
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  return 1;
}

float edge_fade(float s, float half, float m)
{
  // Ramps from 0 at the border to 1 at m inside it: with half 0.8 and m 0.025, s = 0.79 gives 0.01
  // / 0.025 = 0.4.
  float f = 1;
  if (s < m - half)
    f = (s + half) / m;
  else if (s > half - m)
    f = (half - s) / m;
  return clampf(f, 0, 1);
}

}  // namespace

int (*g_flare_read_pixel)(int x, int y, unsigned char rgb[3], float *depth) = read_pixel_gl;

void scene_flare_visibility(Flare *flare, const float eye[3], const float rot[9])
{
  // Each early return below leaves 0, which the drawing pass skips.
  flare->visibility = 0;
  float v[3];
  if (flare->is_direction)
    copy3(v, flare->pos);
  else
    sub3(v, flare->pos, eye);
  float right[3], up[3], back[3];
  column(right, rot, 0);
  column(up, rot, 1);
  column(back, rot, 2);
  const float w0 = dot3(v, right), w1 = dot3(v, up), w2 = dot3(v, back);
  // Half sizes of the view one unit ahead: a source is in view when |w0| <= hw * -w2, and likewise
  // for w1 and hh. The negated tests also turn away NaN.
  const float hw = g_view_half_width, hh = g_view_half_height;
  // In front of the eye only: w2 = 0 (a source on the eye, a zero direction) never is.
  if (!(w2 < 0) || !(w0 - hw * w2 >= 0) || !(-w0 - hw * w2 >= 0) || !(w1 - hh * w2 >= 0) ||
      !(-w1 - hh * w2 >= 0))
    return;
  // Projected onto the plane one unit ahead: w0 = 2 and w2 = -10 give sx = 0.2.
  const float sx = -w0 / w2, sy = -w1 / w2;
  flare->screen[0] = sx;
  flare->screen[1] = sy;
  if (!(hw > 0) || !(hh > 0))
    return;
  // The far edge maps to one past the last pixel (sx = hw gives px = g_window_width), which the
  // range test below drops.
  const int px = (int)(clampf((sx + hw) / (2 * hw), 0, 1) * g_window_width);
  const int py = (int)(clampf((sy + hh) / (2 * hh), 0, 1) * g_window_height);
  if (px < 0 || px >= g_window_width || py < 0 || py >= g_window_height)
    return;
  unsigned char rgb[3] = {0, 0, 0};
  float depth = 0;
  if (!g_flare_read_pixel || !g_flare_read_pixel(px, py, rgb, &depth))
    return;
  if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
    return;
  const float L = scene_depth_to_linear(depth);
  if (flare->is_direction) {
    if (!(L >= 0.4f))
      return;
  } else {
    // The source's own depth, to compare with L: 1000 ft ahead gives 999.75 * 0.00020001 =
    // 0.19996. A smaller L means something nearer covers it.
    const float T = clampf((-w2 - 0.25f) * 0.00020001f, 0, 1);
    if (!(L >= T))
      return;
  }
  const float m = std::min(hw, hh) / 32;
  flare->visibility = std::min(edge_fade(sx, hw, m), edge_fade(sy, hh, m));
}

void scene_draw_flares(const float eye[3], const float rot[9])
{
  if (g_flares.count <= 0 || lens_flare.selected == 0)
    return;
  for (int i = 0; i < g_flares.count; i++)
    scene_flare_visibility((Flare *)grow_at(&g_flares, i), eye, rot);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  for (int i = 0; i < g_flares.count; i++) {
    const Flare *f = (const Flare *)grow_at(&g_flares, i);
    if (f->visibility == 0)
      continue;
    const float sx = f->screen[0], sy = f->screen[1];
    for (int j = 0; j < f->element_count && j < MAX_FLARE_ELEMENTS; j++) {
      const FlareElement &e = f->elements[j];
      glBindTexture(GL_TEXTURE_2D, e.texture);
      const float a = e.place[0], b = e.place[1];
      // b places the element along the line through the centre and a moves it sideways: a = 0 with
      // b = 1 lands on the source, with b = -1 on its mirror point.
      const float X = b * sx + a * sy, Y = b * sy - a * sx, s = e.size;
      glColor4f(f->visibility * e.colour[0], f->visibility * e.colour[1], f->visibility * e.colour[2], 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      // Screen positions belong to the plane one unit ahead, hence z = -1; this needs an identity
      // model-view.
      glVertex3f(X - s, Y + s, -1);
      glTexCoord2f(0, 0);
      glVertex3f(X - s, Y - s, -1);
      glTexCoord2f(1, 0);
      glVertex3f(X + s, Y - s, -1);
      glTexCoord2f(1, 1);
      glVertex3f(X + s, Y + s, -1);
      glEnd();
    }
  }
  // Lighting stays off and texturing on for whatever is drawn next.
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
}
