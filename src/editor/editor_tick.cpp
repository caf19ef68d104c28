// The editor's tick and its input: a left press starts a stroke (or holds
// a panel widget), the tick applies the current tool while it is held, at
// a fixed rate for the brushes, the right button pans the view, and the
// keys go to the hovered widget or to the editor's shortcuts.
#include "editor/editor.h"
#include "editor/editor_pick.h"

#include "core/texture.h"
#include "core/ui.h"
#include "platform/zapl.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBrushTicks = 32;   // 4 applications a second
constexpr int kSnapTicks = 16;    // 8 a second
constexpr uint32_t kTab = 9;
constexpr int kBackspace = 8, kDelete = 127;

int g_log_brushes = 0;   // QV_EDITOR_LOG

float pointer_world(float *wz)
{
  float wx;
  editor_screen_to_world(g_mouse_x, g_mouse_y, &wx, wz);
  return wx;
}

void update_hover(void)
{
  EditorState &e = g_editor;
  if (g_mouse_x == e.hover_mouse_x && g_mouse_y == e.hover_mouse_y)
    return;
  e.hover_mouse_x = g_mouse_x;
  e.hover_mouse_y = g_mouse_y;
  e.hover_widget = ui_hit_index(editor_panel_hit_list());
}

bool height_locked(void)
{
  return g_editor.terrain && g_editor.terrain->height_lock;
}

// The live and snapshot heights of the grid point nearest the world point.
void log_application(float wx, float wz)
{
  const EditorState &e = g_editor;
  const Terrain *t = e.terrain;
  if (!g_log_brushes || !t || !t->heights || !e.snapshot_heights || !(t->cell_size > 0))
    return;
  const float gx = std::round(wx / t->cell_size), gz = std::round(wz / t->cell_size);
  if (!(gx >= 0 && gz >= 0 && gx < (float)t->side && gz < (float)t->side))
    return;
  const size_t k = (size_t)gx + (size_t)gz * (size_t)t->side;
  zapl_log("Editor: %s at %.2f %.2f, ground %.3f -> %.3f\n", g_editor_mode_labels[e.mode], wx, wz,
           e.snapshot_heights[k], t->heights[k]);
}

// A tool that runs every `every` ticks of the stroke, from its first tick.
bool rate_due(int every)
{
  EditorState &e = g_editor;
  const bool due = e.stroke_ticks % every == 0;
  e.stroke_ticks++;
  return due;
}

void tilemap_stroke(float wx, float wz)
{
  EditorState &e = g_editor;
  const bool has_previous = !(e.last_apply_x < 0);
  const float px = has_previous ? e.last_apply_x : wx;
  const float pz = has_previous ? e.last_apply_z : wz;
  e.last_apply_x = wx;
  e.last_apply_z = wz;
  editor_tilemap_paint(px, pz, wx, wz, (float)editor_radius.value * editor_pixel_size());
}

void apply_tool(void)
{
  EditorState &e = g_editor;
  float wz;
  const float wx = pointer_world(&wz);
  switch (e.mode) {
  case EDITOR_RAISE:
  case EDITOR_LOWER:
  case EDITOR_SMOOTH:
  case EDITOR_SMUDGE:
  case EDITOR_GRADIENT_LINEAR_PAINT:
  case EDITOR_GRADIENT_LINEAR_ADD:
  case EDITOR_GRADIENT_RADIAL_PAINT:
  case EDITOR_GRADIENT_RADIAL_ADD:
    if (rate_due(kBrushTicks)) {
      editor_brush_apply(wx, wz);
      log_application(wx, wz);
    }
    break;
  case EDITOR_SNAP:
    if (rate_due(kSnapTicks)) {
      editor_snap_apply(wx, wz);
      log_application(wx, wz);
    }
    break;
  case EDITOR_GRADIENT_PLACEMENT:
    editor_gradient_drag_placement(wx, wz);
    break;
  case EDITOR_GRADIENT_EDIT:
    editor_gradient_drag_edit(wx, wz);
    break;
  case EDITOR_TIMING_GATE:
    editor_drag_gate(wx, wz);
    break;
  case EDITOR_BILLBOARDS:
    editor_drag_billboard(wx, wz);
    break;
  case EDITOR_STATUES:
    editor_drag_statue(wx, wz);
    break;
  case EDITOR_TILEMAP_EDIT:
    if (rate_due(kBrushTicks))
      tilemap_stroke(wx, wz);
    break;
  case EDITOR_DECALS:
    editor_decal_drag(wx, wz);
    break;
  default:
    break;
  }
}

// Modes whose stroke draws from the previous application.
bool strokes_from_previous(int mode)
{
  return (mode >= EDITOR_RAISE && mode <= EDITOR_SMUDGE) ||
         (mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_EDIT) ||
         mode == EDITOR_TILEMAP_EDIT;
}

bool gradient_still_flat(const Gradient *g)
{
  if (!g || g->points.count >= 3)
    return false;
  const GradientPoint *p = (const GradientPoint *)g->points.items;
  for (int i = 0; i < g->points.count; i++)
    if (p[i].height != 0.0f)
      return false;
  return true;
}

void left_release(void)
{
  EditorState &e = g_editor;
  if (e.button_state == 1) {
    if (strokes_from_previous(e.mode))
      e.last_apply_x = e.last_apply_z = -1.0f;
    if (e.mode >= EDITOR_RAISE && e.mode <= EDITOR_SNAP)
      editor_snapshot();
    // A flat profile keeps spanning the gradient's new length.
    if (e.mode == EDITOR_GRADIENT_PLACEMENT && e.drag_kind != 0 &&
        gradient_still_flat(editor_gradient_at(e.selected_gradient)))
      editor_gradient_flatten();
  }
  e.button_state = 0;
}

void left_press(void)
{
  EditorState &e = g_editor;
  e.button_state = 1;
  float wz;
  const float wx = pointer_world(&wz);
  switch (e.mode) {
  case EDITOR_RAISE:
  case EDITOR_LOWER:
  case EDITOR_SMOOTH:
  case EDITOR_SNAP:
    editor_snapshot();
    break;
  case EDITOR_SMUDGE:
    e.smudge_x = wx;
    e.smudge_z = wz;
    editor_snapshot();
    break;
  case EDITOR_TIMING_GATE:
    editor_pick_gate(wx, wz);
    break;
  case EDITOR_BILLBOARDS:
    editor_billboard_press(wx, wz);
    break;
  case EDITOR_STATUES:
    editor_pick_object(wx, wz);
    break;
  // These leave drag_kind alone when there is nothing to pick from.
  case EDITOR_GRADIENT_PLACEMENT:
    e.drag_kind = 0;
    editor_gradient_placement_press(wx, wz);
    break;
  case EDITOR_GRADIENT_EDIT:
    e.drag_kind = 0;
    editor_pick_gradient_point(wx, wz);
    break;
  case EDITOR_DECALS:
    e.drag_kind = 0;
    editor_pick_decal(wx, wz);
    break;
  default:   // the gradient brushes and tiles paint in the tick
    break;
  }
}

// The arrows move the view by a quarter of its height.
bool arrow_key(uint32_t code)
{
  EditorState &e = g_editor;
  const Terrain *t = e.terrain;
  const float step = t ? t->extent / (float)std::exp2(editor_zoom.value) * 0.25f : 0.0f;
  if (code == (uint32_t)g_key_codes[KC_LEFT])
    e.view_x -= step;
  else if (code == (uint32_t)g_key_codes[KC_RIGHT])
    e.view_x += step;
  else if (code == (uint32_t)g_key_codes[KC_UP])
    e.view_z -= step;
  else if (code == (uint32_t)g_key_codes[KC_DOWN])
    e.view_z += step;
  else
    return false;
  return true;
}

// The digit keys' modes, "1" to "9".
constexpr int kDigitModes[9] = {
    EDITOR_SMOOTH, EDITOR_SNAP, EDITOR_GRADIENT_LINEAR_PAINT, EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT, EDITOR_GRADIENT_RADIAL_ADD, EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT, EDITOR_TIMING_GATE};

// The keys of every mode; false for any other.
bool shortcut_key(int c)
{
  EditorState &e = g_editor;
  switch (c) {
  case '=':   // beyond the slider's maximum: only the slider stops at it
    editor_zoom.value += 0.5;
    break;
  case '-':
    editor_zoom.value = std::fmax(editor_zoom.value - 0.5, editor_zoom.min);
    break;
  case ']':
    editor_strength.value = std::fmin(editor_strength.value + editor_strength.step, editor_strength.max);
    break;
  case '[':
    editor_strength.value = std::fmax(editor_strength.value - editor_strength.step, editor_strength.min);
    break;
  case 'i':
    if (e.mode == EDITOR_STATUES)
      editor_interpolate_statues();
    break;
  case 'l':
    // The next application draws a straight stroke from here.
    if (strokes_from_previous(e.mode)) {
      if (e.last_apply_x < 0)
        e.last_apply_x = pointer_world(&e.last_apply_z);
      else
        e.last_apply_x = e.last_apply_z = -1.0f;
    }
    break;
  case 's':
    editor_save();
    break;
  case 'p':
    editor_export_pov();
    e.status_text = "Pov!";
    break;
  case 'u':
    editor_snapshot();
    break;
  case kBackspace:
    editor_undo();
    break;
  case 'f':
    editor_gradient_flatten();
    break;
  default:
    if (c < '1' || c > '9')
      return false;
    if (kDigitModes[c - '1'] != e.mode)
      editor_snapshot();
    e.mode = kDigitModes[c - '1'];
    break;
  }
  return true;
}

// Brush radius in world units.
float brush_radius(void)
{
  return (float)editor_radius.value * editor_pixel_size();
}

// The group drawn together (scale below 1) or spread out around the
// selected decal, which stays where it is.
void scale_decal_group(float scale)
{
  editor_mark_changed();
  const Terrain *t = g_editor.terrain;
  const Decal *d = t ? (const Decal *)grow_at(&t->decals, g_editor.selected_decal) : nullptr;
  if (!d)
    return;
  const Decal anchor = *d;   // the transform moves decals of the table
  editor_decal_group_transform(&anchor, &anchor, scale);
}

// The keys of the object modes; false for any other.
bool mode_key(int c)
{
  const bool del = c == kDelete || c == 'x';
  float wz;
  const float wx = pointer_world(&wz);
  switch (g_editor.mode) {
  case EDITOR_BILLBOARDS:
    if (!del)
      return false;
    editor_delete_billboard(wx, wz);
    return true;
  case EDITOR_STATUES:
    if (del)
      editor_delete_object(wx, wz);
    else if (c == 'd')
      editor_copy_object(wx, wz);
    else
      return false;
    return true;
  case EDITOR_DECALS:
    if (del || c == 'X') {
      editor_delete_decals(wx, wz, del ? 0.0f : brush_radius());
    } else if (c == 'd') {
      editor_decal_place(1, wx, wz);
    } else if (c == 'm' || c == 'M') {
      editor_group_decals(wx, wz, c == 'm', c == 'm' ? 0.0f : brush_radius());
    } else if (c == '{') {
      scale_decal_group(0.9375f);
    } else if (c == '}') {
      scale_decal_group(1.0666667f);
    } else {
      return false;
    }
    return true;
  default:
    return false;
  }
}

}  // namespace

void editor_log_read_seam(void)
{
  const char *v = std::getenv("QV_EDITOR_LOG");
  g_log_brushes = v && std::atoi(v) == 1;
}

float editor_pixel_size(void)
{
  const Terrain *t = g_editor.terrain;
  if (!t || g_window_height <= 0)
    return 0.0f;
  return t->extent / ((float)g_window_height * (float)std::exp2(editor_zoom.value));
}

void editor_tick(void)
{
  EditorState &e = g_editor;
  update_hover();
  if (e.panning) {
    const float pixel = editor_pixel_size();
    e.view_x += (e.pan_anchor_x - (float)g_mouse_x) * pixel;
    e.view_z += (e.pan_anchor_y - (float)g_mouse_y) * pixel;
    e.pan_anchor_x = (float)g_mouse_x;
    e.pan_anchor_y = (float)g_mouse_y;
  }
  if (e.button_state == 0)
    return;
  if (e.button_state & EDITOR_WIDGET_HELD) {
    // A held widget repeats only while the pointer stays on it.
    if ((e.button_state & (EDITOR_WIDGET_HELD - 1)) == e.hover_widget)
      editor_panel_input(EDITOR_DRAG_EVENT);
    return;
  }
  if (e.terrain)
    apply_tool();
}

int editor_key(uint32_t code, int pressed)
{
  EditorState &e = g_editor;
  if (code == kTab)
    return 0;
  if (pressed && code < 256) {
    const int c = (int)code;
    if (std::isalnum(c) || std::ispunct(c) || c == ' ')
      std::snprintf(e.key_echo, sizeof e.key_echo, "Pressed 0x%02x ('%c')", c, c);
    else
      std::snprintf(e.key_echo, sizeof e.key_echo, "Pressed 0x%02x", c);
    e.status_text = e.key_echo;
  }
  update_hover();
  if (code == (uint32_t)g_key_codes[KC_CURSOR_LEFT]) {
    if (!pressed) {
      left_release();
      return 1;
    }
    e.stroke_ticks = 0;
    if (e.hover_widget >= 0) {
      e.button_state = EDITOR_WIDGET_HELD + e.hover_widget;
      editor_panel_input(code);
      return 0;
    }
    left_press();
    return 1;
  }
  if (code == (uint32_t)g_key_codes[KC_CURSOR_RIGHT]) {
    e.panning = pressed;
    if (pressed) {
      e.pan_anchor_x = (float)g_mouse_x;
      e.pan_anchor_y = (float)g_mouse_y;
    }
    return 1;
  }
  // Over the panel every key is the hovered widget's.
  if (e.hover_widget >= 0) {
    if (pressed)
      editor_panel_input(code);
    return 1;
  }
  if (!pressed || !e.terrain)   // no track: nothing to edit, save or export
    return 0;
  if (arrow_key(code))
    return 1;
  if (code >= 256)
    return 0;
  return shortcut_key((int)code) || mode_key((int)code);
}

// ---- Drags of the track's objects -------------------------------------------------------

void editor_drag_gate(float wx, float wz)
{
  const EditorState &e = g_editor;
  if (height_locked() || !g_gates || e.selected_gate < 0 || e.selected_gate >= g_gate_count)
    return;
  TimingGate &g = g_gates[e.selected_gate];
  if (e.drag_kind == 1) {   // the whole gate: its second post keeps its offset
    g.x = wx;
    g.y = 0.0f;
    g.z = wz;
  } else if (e.drag_kind == 2) {
    g.dir_x = wx - g.x;
    g.dir_y = 0.0f;
    g.dir_z = wz - g.z;
    g.radius = std::sqrt(g.dir_x * g.dir_x + g.dir_z * g.dir_z);
  } else {
    return;
  }
  editor_mark_changed();
}

void editor_drag_billboard(float wx, float wz)
{
  EditorState &e = g_editor;
  const int count = g_billboards.count;
  if (e.source_billboard < 0 || e.source_billboard >= count || e.last_billboard < 0 ||
      e.last_billboard >= count)
    return;
  const Billboard &last = *(const Billboard *)grow_at(&g_billboards, e.last_billboard);
  const float reach = last.height * last.aspect * (float)editor_billboard_spacing.value;
  const float r2 = reach * reach;
  auto near = [&](const Billboard &b) {
    const float dx = wx - b.x, dz = wz - b.z;
    return dx * dx + dz * dz < r2;
  };
  if (near(last))
    return;
  for (int k = 1; k <= count; k++)
    if (near(*(const Billboard *)grow_at(&g_billboards, (e.source_billboard + k) % count)))
      return;
  editor_copy_source_billboard(wx, wz);
}

void editor_drag_statue(float wx, float wz)
{
  const EditorState &e = g_editor;
  TrackObject *o = (TrackObject *)grow_at(&g_objects, e.selected_object);
  if (height_locked() || !o)
    return;
  if (e.drag_kind == 1) {
    o->x = wx;
    o->y = 0.0f;
    o->z = wz;
    object_drop_to_ground(o);
    editor_mark_changed();
    object_grid_rebuild();
  } else if (e.drag_kind == 2) {
    if (o->angle >= 3.25f)   // spinning objects face the camera: no heading to set
      return;
    const float pi = (float)M_PI;
    float a = std::atan2(o->x - wx, o->z - wz);
    const float f = (a + pi) / (2.0f * pi);
    a = (f - std::floor(f)) * 2.0f * pi - pi;
    // Below -2 pi the angle marks an upright object: keep that encoding.
    o->angle = o->angle > -2.0f * pi ? a : a - 4.0f * pi;
    object_drop_to_ground(o);
    editor_mark_changed();
  }
}
