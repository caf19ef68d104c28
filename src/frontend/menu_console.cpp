// The console view (the last 50 messages and the input line over the
// darkened view) and the quit screen with its unsaved-track warning.
#include "frontend/console_commands.h"

#include "core/font.h"
#include "core/mem.h"
#include "core/ui.h"
#include "frontend/menu.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>

#include <cmath>

namespace {

constexpr float kConsoleWidth = 70.667f;   // 53 lines at 4:3
constexpr float kConsoleIndent = 0.67f;
constexpr float kGrey = 0.75f;
constexpr int kTrackEditedSinceSave = 2;   // bit of Terrain::modified

// Lays a 75% black quad over the scene. The modelview matrix is saved, reset and pushed to z = -1,
// so the quad's corners are exactly the view half extents at unit distance. The pop leaves the
// caller's matrix unchanged.
void darken_view(void)
{
  const float w = g_view_half_width, h = g_view_half_height;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -1.0f);
  ui_fill_rect(0.0f, 0.0f, 0.0f, 0.75f, -w, h, w, -h);
  glPopMatrix();
}

} // namespace

// Maps view row i, 0 at the top, to a slot in the message ring. With g_console_next at 10 and no
// scroll, the bottom row gives slot 9, the one just before the next slot.
int menu_console_ring_line(int i)
{
  // While scrolled back, the bottom row gives up its message. The -1 tells menu_draw_console to
  // draw the row of carets there.
  if (g_console_scroll > 0 && i == CONSOLE_VIEW_LINES - 1)
    return -1;
  // The remainder keeps the sign of a negative sum in C++, so early rows can come out below zero.
  // The next line adds CONSOLE_LINES once to bring them back into range.
  int line = (g_console_next + i - g_console_scroll - CONSOLE_VIEW_LINES) % CONSOLE_LINES;
  return line < 0 ? line + CONSOLE_LINES : line;
}

void menu_draw_console(void)
{
  darken_view();
  float pen[2], scale[2];
  ui_begin_2d_aspect(53, kConsoleIndent, -1.0f, pen, scale);
  for (int i = 0; i < CONSOLE_VIEW_LINES; i++) {
    glPushMatrix();
    glTranslatef(0.0f, -(float)i, 0.0f);
    const int line = menu_console_ring_line(i);
    if (line < 0)
      text_draw_centred_shadow(kGrey, kGrey, kGrey, 1.0f, 0.0f, kConsoleWidth, "^    ^    ^    ^    ^");
    else
      text_draw_shadow_colour(kGrey, kGrey, kGrey, 1.0f, g_console_lines[line]);
    glPopMatrix();
  }
  ui_translate_pen(pen, scale, -kConsoleIndent, -(float)(CONSOLE_VIEW_LINES - 1) - 0.375f - 1.0f);
  ui_draw_text_field(&g_console_input, 1, pen, scale, kConsoleWidth, 0.0f, kConsoleIndent / kConsoleWidth);
  ui_end_2d();
}

int menu_quit_warning_shown(double game_time)
{
  if (!g_editor_enabled || !g_terrain || !(g_terrain->modified & kTrackEditedSinceSave))
    return 0;
  // Doubling the time gives a half-second blink, with the text hidden in the first quarter second
  // and shown in the second. At 3.1 s the fraction is 0.2 and it is hidden; at 3.3 s it is 0.6 and
  // it shows.
  const double twice = 2.0 * game_time;
  return twice - std::floor(twice) > 0.5;
}

void menu_draw_quit(void)
{
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(25, 16.667f, -10.0f, pen, scale);
  text_draw_centred_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Quorvex");
  glTranslatef(0.0f, -1.0f, 0.0f);
  text_draw_centred_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
  if (menu_quit_warning_shown(g_game_time)) {
    glTranslatef(0.0f, -1.5f, 0.0f);
    text_draw_centred_shadow(1, 0, 0, 1, -12.5f, 12.5f,
                             "Track has been modified since last save!  Think about it!!!");
  }
  ui_end_2d();
}
