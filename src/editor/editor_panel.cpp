// The editor's side panel: its 40 widgets in index order, what each does
// with a key, a button or the held-button drag event, and its drawing in a
// frame of window height / 64 pixels a unit, down the left of the view.
#include "editor/editor.h"
#include "editor/editor_draw.h"

#include "core/texture.h"
#include "core/ui.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// At a window height of 768 a unit is 12 pixels, so a widget of 20 units spans 240 pixels whatever
// the window's width.
constexpr float kUnitsHigh = 64.0f;   // the window's height in panel units
constexpr float kLineStep = 1.5f;     // the pen moves down this much before each line
constexpr float kWidth = 20.0f;       // every widget and information line
constexpr float kPenX = 0.5f;
constexpr float kSplit = 0.5f;        // label's share of a list or slider

// Panel widget indices.
enum {
  // The mode buttons hold the indices below 16, and the order here must match the rows of the
  // table in widget(). Two loops rely on it too: panel_lines() walks from 0 to W_RADIUS and
  // mode_lines() from W_DECAL_SPACING to W_LEVEL.
  W_SUBMODE = 16, W_SAVE, W_ZOOM, W_STRENGTH, W_FOCUS, W_RADIUS, W_BILLBOARD_SPACING, W_HEIGHT,
  W_NEW_GRADIENT, W_COPY_GRADIENT, W_SEGMENT_TYPE, W_GRANULARITY, W_FROM_TERRAIN, W_FLATTEN,
  W_SET_SWITCH, W_CLEAR_SWITCH, W_TILE, W_SHOW_COLLIDABLE, W_SNAP_TO_GRADIENT, W_DECAL_SPACING,
  W_ORIENTATION, W_HIDE_DIFFERENT, W_LEVEL, W_DUMMY
};
static_assert(W_DUMMY == EDITOR_PANEL_WIDGETS - 1, "the background is the last widget");

MenuButton g_mode_buttons[EDITOR_MODE_COUNT];   // labels from g_editor_mode_labels
MenuButton g_save = {"Save", {}};
MenuButton g_new_gradient = {"New Gradient", {}};
MenuButton g_copy_gradient = {"Copy Gradient", {}};
MenuButton g_from_terrain = {"Set From Terrain", {}};
MenuButton g_flatten = {"Flatten", {}};
MenuButton g_set_switch = {"Set AI Switch Point", {}};
MenuButton g_clear_switch = {"Clear AI Switch Point", {}};
MenuButton g_snap_to_gradient = {"Snap to Gradient", {}};
MenuButton g_dummy = {"dummy", {}};

// No mode has this value, so shown_in can hold either it or a mode.
constexpr int kEveryMode = -1;

// One widget: exactly one of the three records, and the mode showing it.
struct PanelWidget {
  MenuButton *button;
  ChoiceSetting *list;
  NumberSetting *slider;
  // Must agree with the mode in which mode_lines() draws the widget: layout clears the rectangle
  // in other modes, and only a drawn line fills it again.
  int shown_in;
};

// The record is a copy, but it points at the shared settings, so writes through it reach the real
// widget. The index is not checked here. Example: W_HEIGHT is 23, which takes row 23 - 16 = 7, the
// billboard height slider.
PanelWidget widget(int i)
{
  static const PanelWidget rest[EDITOR_PANEL_WIDGETS - EDITOR_MODE_COUNT] = {
      {nullptr, &editor_submode, nullptr, kEveryMode},
      {&g_save, nullptr, nullptr, kEveryMode},
      {nullptr, nullptr, &editor_zoom, kEveryMode},
      {nullptr, nullptr, &editor_strength, kEveryMode},
      {nullptr, nullptr, &editor_focus, kEveryMode},
      {nullptr, nullptr, &editor_radius, kEveryMode},
      {nullptr, nullptr, &editor_billboard_spacing, EDITOR_BILLBOARDS},
      {nullptr, nullptr, &editor_billboard_height, EDITOR_BILLBOARDS},
      {&g_new_gradient, nullptr, nullptr, EDITOR_GRADIENT_PLACEMENT},
      {&g_copy_gradient, nullptr, nullptr, EDITOR_GRADIENT_PLACEMENT},
      {nullptr, &editor_segment_type, nullptr, EDITOR_GRADIENT_EDIT},
      {nullptr, nullptr, &editor_granularity, EDITOR_GRADIENT_EDIT},
      {&g_from_terrain, nullptr, nullptr, EDITOR_GRADIENT_EDIT},
      {&g_flatten, nullptr, nullptr, EDITOR_GRADIENT_EDIT},
      {&g_set_switch, nullptr, nullptr, EDITOR_TIMING_GATE},
      {&g_clear_switch, nullptr, nullptr, EDITOR_TIMING_GATE},
      {nullptr, nullptr, &editor_tile, EDITOR_TILEMAP_EDIT},
      {nullptr, &editor_show_collidable, nullptr, EDITOR_STATUES},
      {&g_snap_to_gradient, nullptr, nullptr, EDITOR_STATUES},
      {nullptr, nullptr, &editor_decal_spacing, EDITOR_DECALS},
      {nullptr, &editor_decal_orientation, nullptr, EDITOR_DECALS},
      {nullptr, &editor_hide_different, nullptr, EDITOR_DECALS},
      {nullptr, &editor_decal_level, nullptr, EDITOR_DECALS},
      {&g_dummy, nullptr, nullptr, kEveryMode},   // its rectangle is the panel's background
  };
  if (i < EDITOR_MODE_COUNT)
    return {&g_mode_buttons[i], nullptr, nullptr, kEveryMode};
  return rest[i - EDITOR_MODE_COUNT];
}

// Hands out the widget's own rectangle, not a copy: layout writes through it and the hit list
// keeps the pointer.
int *rect_of(const PanelWidget &w)
{
  return w.button ? w.button->rect : w.list ? w.list->rect : w.slider->rect;
}

bool activated(MenuButton *button, uint32_t code)
{
  return ui_is_activate(button, (int)code) != 0;
}

void switch_mode(int mode)
{
  // Snapshots only on a real change and before the mode is set, so pressing the current mode's
  // button leaves the old snapshot in place.
  if (mode != g_editor.mode)
    editor_snapshot();
  g_editor.mode = mode;
}

// The Height slider moves the selected billboard with it.
void billboard_height_input(uint32_t code)
{
  // The slider takes the key first, so the code below reads its new value. Without a selected
  // billboard or a terrain only the slider changes.
  ui_slider_key(&editor_billboard_height, (int)code);
  Billboard *b = (Billboard *)grow_at(&g_billboards, g_editor.source_billboard);
  const Terrain *t = g_editor.terrain;
  if (!b || !t)
    return;
  b->offset = (float)editor_billboard_height.value;
  // The offset counts from the ground: over ground at 3.0, an offset of 1.5 puts the billboard at
  // 4.5.
  b->y = terrain_height_at(t, b->x, b->z) + b->offset;
  editor_mark_changed();
}

// Points and segment types are parallel tables, so one index serves both, and the result is null
// unless both entries exist. With no gradient selected *type is not written, so callers set it to
// null first and test the returned point.
GradientPoint *selected_point(unsigned char **type)
{
  const EditorState &e = g_editor;
  Gradient *g = editor_gradient_at(e.selected_gradient);
  if (!g)
    return nullptr;
  *type = (unsigned char *)grow_at(&g->segment_types, e.selected_point);
  return *type ? (GradientPoint *)grow_at(&g->points, e.selected_point) : nullptr;
}

void segment_type_input(uint32_t code)
{
  ui_list_key(&editor_segment_type, (int)code);
  unsigned char *type = nullptr;
  // With no point selected the list keeps its new choice, but no segment is altered or marked as
  // changed.
  if (!selected_point(&type))
    return;
  *type = editor_segment_type.selected == GRADIENT_CURVE ? GRADIENT_CURVE : GRADIENT_LINE;
  editor_mark_changed();
}

}  // namespace

const int *const *editor_panel_hit_list(void)
{
  // Built once, on the first call. It stays valid because it holds the addresses of rectangles
  // that layout rewrites in place.
  static const std::array<const int *, EDITOR_PANEL_WIDGETS + 1> list = [] {
    // One element more than there are widgets: a{} leaves the last pointer null, after the 40
    // rectangles.
    std::array<const int *, EDITOR_PANEL_WIDGETS + 1> a{};
    for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
      a[i] = rect_of(widget(i));
    return a;
  }();
  return list.data();
}

// Settles the cases from special to general: mode buttons, then widgets with side effects, then
// plain lists and sliders, and last the action buttons. The code may be a key, a mouse button or
// EDITOR_DRAG_EVENT, which the tick sends while a widget is held.
void editor_panel_input(uint32_t code)
{
  EditorState &e = g_editor;
  const int i = e.hover_widget;
  // The hovered index is negative while the pointer is off the panel.
  if (i < 0 || i >= EDITOR_PANEL_WIDGETS)
    return;
  const PanelWidget w = widget(i);
  if (i < EDITOR_MODE_COUNT) {
    if (activated(w.button, code))
      switch_mode(i);
    return;
  }
  switch (i) {
  // These two also edit the selected billboard or segment, so they must be caught before the
  // general list and slider handling, which changes only the setting.
  case W_HEIGHT:
    billboard_height_input(code);
    return;
  case W_SEGMENT_TYPE:
    segment_type_input(code);
    return;
  // The background takes the input and does nothing with it.
  case W_DUMMY:
    return;
  default:
    break;
  }
  if (w.list) {
    ui_list_key(w.list, (int)code);
    return;
  }
  if (w.slider) {
    ui_slider_key(w.slider, (int)code);
    return;
  }
  // Only buttons get this far, so w.button is not null here.
  if (!activated(w.button, code))
    return;
  switch (i) {
  case W_SAVE:
    editor_save();
    break;
  case W_NEW_GRADIENT:
    editor_gradient_new();
    break;
  case W_COPY_GRADIENT:
    if (editor_gradient_at(e.selected_gradient))
      editor_gradient_copy();
    else
      e.status_text = "No gradient selected";
    break;
  case W_FROM_TERRAIN:
    editor_mark_changed();
    if (editor_gradient_at(e.selected_gradient))
      editor_gradient_from_terrain();
    break;
  case W_FLATTEN:
    editor_gradient_flatten();
    break;
  case W_SET_SWITCH:
  case W_CLEAR_SWITCH:
    editor_mark_changed();
    // Set passes 1, turning the gate's uncounted lap entries into counted ones; Clear passes 0 and
    // does the reverse.
    editor_set_switch_point(i == W_SET_SWITCH);
    break;
  case W_SNAP_TO_GRADIENT:
    // The height lock blocks this as it blocks the other statue edits.
    if (e.terrain && !e.terrain->height_lock)
      editor_snap_object_to_gradient();
    break;
  default:
    break;
  }
}

// ---- Drawing ----------------------------------------------------------------------------

void editor_draw_tile_swatch(unsigned texture)
{
  // Texture 0 stands for no texture, and nothing is drawn.
  if (!texture)
    return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Modulating by the white set below shows the texture in its own colours.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  // A unit square; the caller's matrix gives it its place and size.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(1, 0);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(0, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

namespace {

const UiColour kInfoText = {0.9f, 0.9f, 0.9f, 1.0f};
const UiColour kInfoBox = {0.0f, 0.0f, 0.0f, 0.25f};

// The panel is walked twice a frame: once without GL to lay the widgets'
// rectangles out (also before every editor event and tick, so that a click
// meets the widgets of the mode it is made in), then to draw.
struct Pen {
  // In panel units from the top-left corner; y goes negative down the panel.
  float at[2];
  // Pixels per unit, with y negated: at 12 pixels a unit, a pen at -1.5 is 18 pixels below the
  // top.
  float scale[2];
  bool draw;
};

// Both passes must make the same moves, or the widgets would be drawn away from the rectangles
// that clicks are tested against.
void move_pen(Pen &p, float dy)
{
  if (p.draw)
    ui_translate_pen(p.at, p.scale, 0.0f, dy);
  else
    p.at[1] += dy;
}

void next_line(Pen &p)
{
  move_pen(p, -kLineStep);
}

void draw_widget(Pen &p, int i)
{
  const EditorState &e = g_editor;
  next_line(p);
  const PanelWidget w = widget(i);
  // The layout pass ends here, having stored the rectangle without drawing.
  if (!p.draw) {
    ui_widget_rect(p.at, p.scale, kWidth, rect_of(w));
    return;
  }
  // Lights the hovered widget and also the current mode's button.
  const int lit = e.hover_widget == i || (i < EDITOR_MODE_COUNT && e.mode == i);
  if (w.list)
    ui_draw_list(w.list, lit, p.at, p.scale, kWidth, 0.0f, kSplit);
  else if (w.slider)
    ui_draw_slider(w.slider, lit, p.at, p.scale, kWidth, 0.0f, kSplit);
  else
    ui_draw_menu_item(w.button, lit, p.at, p.scale, kWidth, 0.0f);
}

void info_line(Pen &p, const char *text)
{
  // The pen moves in both passes, even for a null text, so the lines below keep their places.
  next_line(p);
  if (p.draw)
    ui_draw_button(text ? text : "", &kInfoText, &kInfoBox, kWidth, 0.0f);
}

// All three numbers are passed whatever the format uses; printf ignores the surplus ones. They are
// doubles, so a format may hold only floating-point conversions.
void info_printf(Pen &p, const char *format, double a, double b = 0.0, double c = 0.0)
{
  char text[128] = "";
  if (p.draw)
    std::snprintf(text, sizeof text, format, a, b, c);
  info_line(p, text);
}

void background(void)
{
  // The 21 units are the pen's 0.5 on the left, the widgets' 20 and 0.5 more on the right.
  ui_fill_rect(0, 0, 0, 0.5f, 0.0f, 0.0f, 21.0f, -kUnitsHigh);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);   // a soft right edge
  glColor4f(0, 0, 0, 0.5f);
  glVertex2f(21.0f, 0.0f);
  glVertex2f(21.0f, -kUnitsHigh);
  // Alpha falls from 0.5 to 0 across the last quarter unit, which is why blending must be on.
  glColor4f(0, 0, 0, 0.0f);
  glVertex2f(21.25f, -kUnitsHigh);
  glVertex2f(21.25f, 0.0f);
  glEnd();
  glDisable(GL_BLEND);
}

void billboard_lines(Pen &p)
{
  draw_widget(p, W_BILLBOARD_SPACING);
  draw_widget(p, W_HEIGHT);
  const Billboard *b = (const Billboard *)grow_at(&g_billboards, g_editor.source_billboard);
  // The texture cache's name comes first, then the name the track file gave, then "[none]".
  const char *name = b ? tex_get_name(b->texture) : nullptr;
  if (b && !name)
    name = b->texture_name;
  info_line(p, name ? name : "[none]");
}

void gradient_placement_lines(Pen &p)
{
  draw_widget(p, W_NEW_GRADIENT);
  draw_widget(p, W_COPY_GRADIENT);
  // Measured along the ground, without heights: ends 3 apart in x and 4 in z give 5.00.
  if (const Gradient *g = editor_gradient_at(g_editor.selected_gradient))
    info_printf(p, "Length: %.2f", std::hypot(g->end_x - g->start_x, g->end_z - g->start_z));
}

void gradient_edit_lines(Pen &p)
{
  draw_widget(p, W_SEGMENT_TYPE);
  draw_widget(p, W_GRANULARITY);
  move_pen(p, -0.5f * kLineStep);   // an empty half line
  draw_widget(p, W_FROM_TERRAIN);
  draw_widget(p, W_FLATTEN);
  unsigned char *type = nullptr;
  const int i = g_editor.selected_point;
  if (const GradientPoint *point = selected_point(&type)) {
    // A curve asks for the slope at the point's own index, a line at the next: point 2 asks for 2
    // as a curve and 3 as a line.
    info_printf(p, "Slope: %.3f", editor_gradient_slope(*type == GRADIENT_CURVE ? i : i + 1));
    info_printf(p, "Height: %.2f", point->height);
  }
}

void timing_gate_lines(Pen &p)
{
  // The count covers the first lap's list and the normal lap's, which lie one after the other in
  // g_lap_gates.
  info_line(p, editor_switch_point_text(g_editor.selected_gate, g_lap_gates,
                                        g_firstlap_len + g_normallap_len));
  draw_widget(p, W_SET_SWITCH);
  draw_widget(p, W_CLEAR_SWITCH);
}

void tilemap_lines(Pen &p)
{
  draw_widget(p, W_TILE);
  int tile = (int)editor_tile.value;
  // Keeps the index within 0 to 255 before it reaches tile_texture: 300 becomes 255.
  tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
  if (p.draw) {
    // The matrix is restored afterwards, so the swatch's move and scale don't affect the lines
    // below.
    glPushMatrix();
    glTranslatef(0.5f, -4.5f, 0.0f);   // 0.5 to 4.5 units below the Tile line
    glScalef(4.0f, 4.0f, 1.0f);
    editor_draw_tile_swatch(g_editor.terrain ? g_editor.terrain->tile_texture[tile] : 0);
    glPopMatrix();
  }
  // Outside the drawing test, so layout leaves the same room for the swatch.
  move_pen(p, -4.5f);
}

void mode_lines(Pen &p)
{
  // Modes without a case add no lines of their own.
  switch (g_editor.mode) {
  case EDITOR_BILLBOARDS:
    billboard_lines(p);
    break;
  case EDITOR_GRADIENT_PLACEMENT:
    gradient_placement_lines(p);
    break;
  case EDITOR_GRADIENT_EDIT:
    gradient_edit_lines(p);
    break;
  case EDITOR_TIMING_GATE:
    timing_gate_lines(p);
    break;
  case EDITOR_TILEMAP_EDIT:
    tilemap_lines(p);
    break;
  case EDITOR_STATUES:
    draw_widget(p, W_SHOW_COLLIDABLE);
    draw_widget(p, W_SNAP_TO_GRADIENT);
    break;
  case EDITOR_DECALS:
    for (int i = W_DECAL_SPACING; i <= W_LEVEL; i++)
      draw_widget(p, i);
    break;
  default:
    break;
  }
}

// The lines of every mode, from the top; the pen draws or only lays out.
void panel_lines(Pen &p)
{
  // These 22 lines are the same in every mode and take the pen down to -33 units, so changing mode
  // never moves them.
  for (int i = 0; i <= W_RADIUS; i++)
    draw_widget(p, i);
  const float pixel = editor_pixel_size();
  // From screen pixels to world units: a radius of 40 at 0.5 units a pixel is 20.00, and a focus
  // of 0.25 shows 5.00 in the brackets.
  const double radius = editor_radius.value * pixel;
  info_printf(p, "Actual Radius: %.2f (%.2f)", radius, radius * editor_focus.value);
  // The slider holds a power of two: 3 gives 8.000 and -2 gives 0.250.
  info_printf(p, "Actual Strength: %.3f", std::exp2(editor_strength.value));
  mode_lines(p);
  const EditorState &e = g_editor;
  float wx = 0, wz = 0;
  // Layout needs only the line's place, so the pointer's world position and the ground height are
  // looked up when drawing alone.
  if (p.draw)
    editor_screen_to_world(g_mouse_x, g_mouse_y, &wx, &wz);
  const float height = p.draw && e.terrain ? terrain_height_at(e.terrain, wx, wz) : 0.0f;
  info_printf(p, "%.2f %.2f %.2f", wx, height, wz);
  info_line(p, e.status_text);
}

}  // namespace

// Clears the rectangles of other modes, walks the lines without drawing to fill the current ones,
// then compares old with new. The clearing has to come before the walk.
void editor_panel_layout(void)
{
  EditorState &e = g_editor;
  if (g_window_height <= 0)
    return;
  int before[EDITOR_PANEL_WIDGETS][4];
  // Old rectangles are kept to tell at the end whether anything moved.
  for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
    std::copy_n(rect_of(widget(i)), 4, before[i]);
  // Widgets of the other modes can be neither seen nor clicked.
  for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++) {
    const PanelWidget w = widget(i);
    if (w.shown_in != kEveryMode && w.shown_in != e.mode)
      ui_rect_reset(rect_of(w));
  }
  const float u = (float)g_window_height / kUnitsHigh;
  // Between widgets the pointer is still over the panel.
  g_dummy.rect[0] = 0;
  g_dummy.rect[1] = 0;
  g_dummy.rect[2] = (int)(20.0f * u);
  g_dummy.rect[3] = (int)(kUnitsHigh * u);
  // Starts where editor_panel_draw() starts its own pen, so both walks reach the same places.
  Pen p = {{kPenX, 0.0f}, {u, -u}, false};
  panel_lines(p);
  // A pointer standing still is over another widget now.
  for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
    if (!std::equal(before[i], before[i] + 4, rect_of(widget(i)))) {
      // update_hover() skips a pointer that has not moved, so the hit test is repeated here and
      // its position recorded.
      e.hover_mouse_x = g_mouse_x;
      e.hover_mouse_y = g_mouse_y;
      e.hover_widget = ui_hit_index(editor_panel_hit_list());
      break;
    }
}

void editor_panel_draw(void)
{
  if (g_window_height <= 0)
    return;
  for (int i = 0; i < EDITOR_MODE_COUNT; i++)
    g_mode_buttons[i].label = g_editor_mode_labels[i];
  // Laid out before drawing, so the highlight follows the current mode and window size.
  editor_panel_layout();
  const float u = (float)g_window_height / kUnitsHigh;
  glDisable(GL_LIGHTING);
  ui_begin_2d(kUnitsHigh);
  glTranslatef(0.0f, 1.0f, 0.0f);   // origin at the top-left corner
  background();
  Pen p = {{kPenX, 0.0f}, {u, -u}, true};
  // Moves the matrix to the x that the pen already holds.
  glTranslatef(kPenX, 0.0f, 0.0f);
  panel_lines(p);
  ui_end_2d();
}
