// The Customize Controls screen and the binding capture: a row's activation
// watches every absolute joystick axis and the next nameable key, binds
// whichever has settled for a quarter second first, and esc cancels.
#include "frontend/menu.h"
#include "frontend/menu_local.h"

#include "core/mem.h"
#include "platform/zapl.h"

#include <cmath>

// Null until a nameable key is pressed. Once set it blocks later keys, so the first such key is
// the one that gets bound.
const char *g_capture_key_name = nullptr;
int g_capture_key_code = 0;
// Game time of the start, the accepted key or the latest new axis extreme. Each of these restarts
// the settle delay for keys and axes alike.
double g_capture_time = 0.0;
const char *const *g_capture_axis_names = nullptr;
// Runs parallel to g_capture_axis_names, one entry per name, and is owned by the capture until
// menu_binding_capture_end frees it.
AxisWatch *g_capture_watch = nullptr;

namespace {

MenuButton g_controls_back = {"Back to Main Menu", {-1, -1, -1, -1}};

constexpr double kSettle = 0.25;   // seconds without a new event before binding

// Counts up to the list's null terminator. The length is not stored anywhere, so the name list
// must stay set for as long as the watch array is walked.
int watch_count(void)
{
  int n = 0;
  for (const char *const *p = g_capture_axis_names; p && *p; p++)
    n++;
  return n;
}

// Scales a reading by 1/32768, so 16384 becomes 0.5. The movement threshold in
// menu_binding_capture_poll is in these units.
float axis_units(ZaplAxis *axis) { return (float)zapl_axis_read(axis) / 32768.0f; }

void hook_capture_key(uint32_t code) { menu_binding_capture_key((int)code); }
int hook_capture_active(void) { return g_capture_binding != nullptr; }

} // namespace

// Item 0 is the back button and item n belongs to g_config_bindings[n - 1], which the key handler
// and the drawing both assume. A new binding must go into both arrays at the same place.
const MenuHitEntry g_menu_controls_hits[MENU_CONTROLS_ITEMS + 1] = {
    g_controls_back.rect,
    throttle_key.rect, front_brake_key.rect, rear_brake_key.rect, left_key.rect,
    right_key.rect, clutch_key.rect, upshift_key.rect, downshift_key.rect, dab_key.rect,
    back_up_key.rect, lean_forward_key.rect, lean_backward_key.rect, pause_key.rect,
    step_key.rect, rewind_key.rect, skip_key.rect, prev_key.rect, next_key.rect,
    console_key.rect, screenshot_key.rect,
    nullptr};

void menu_binding_capture_start(KeyBinding *binding)
{
  // A second start during a capture is ignored. Otherwise the watch array and its open axes would
  // be overwritten and leaked.
  if (!binding || g_capture_binding)
    return;
  g_capture_binding = binding;
  g_capture_key_code = 0;
  g_capture_key_name = nullptr;
  g_capture_time = g_game_time;
  g_capture_axis_names = g_display ? zapl_axis_names(g_display) : nullptr;
  if (g_debug_level)
    zapl_log("Watching pots\n");
  const int n = watch_count();
  if (n == 0) {
    g_capture_watch = nullptr;
    return;
  }
  g_capture_watch = (AxisWatch *)xmalloc(sizeof(AxisWatch) * (size_t)n);
  for (int i = 0; i < n; i++) {
    AxisWatch &w = g_capture_watch[i];
    // An axis that fails to open keeps its entry with a null handle, so entry i still matches name
    // i. The other loops skip it.
    w.axis = zapl_axis_open(g_display, g_capture_axis_names[i]);
    // The position at the start counts as rest, and movement is measured from there. A trigger or
    // throttle that does not rest at zero therefore works too.
    w.start = w.extreme = w.axis ? axis_units(w.axis) : 0.0f;
    if (g_debug_level)
      zapl_log("\t%s %s\n", g_capture_axis_names[i], w.axis ? "Ok" : "Failed");
  }
}

void menu_binding_capture_end(void)
{
  if (!g_capture_binding)
    return;
  g_capture_binding = nullptr;
  const int n = watch_count();
  // Closes the axes still held by the watch list. One handed over to a binding has been set to
  // null there and stays open. The name list is cleared only after this loop, because the count
  // comes from it.
  for (int i = 0; g_capture_watch && i < n; i++)
    if (g_capture_watch[i].axis)
      zapl_axis_close(g_capture_watch[i].axis);
  mem_free(g_capture_watch);
  g_capture_watch = nullptr;
  g_capture_axis_names = nullptr;
  if (g_debug_level)
    zapl_log("Done watching pots\n");
}

void menu_binding_capture_key(int code)
{
  if (!g_capture_binding)
    return;
  // Esc ends the capture before anything is written to the binding, so the old assignment
  // survives. It also means that esc itself cannot be bound here.
  if (code == g_key_codes[KC_ESC]) {
    menu_binding_capture_end();
    return;
  }
  if (g_capture_key_name)
    return;
  // Keys without a name are ignored and the capture goes on waiting, since the binding is stored
  // by name as well as by code.
  const char *key_name = g_display ? zapl_key_name(g_display, (uint32_t)code) : nullptr;
  if (!key_name || !key_name[0])
    return;
  g_capture_key_name = strpool_intern(key_name);
  g_capture_key_code = code;
  g_capture_time = g_game_time;
}

// Advances a running capture, once per call. Axes are checked before the key, so if both have
// settled by the same poll the axis wins.
void menu_binding_capture_poll(void)
{
  KeyBinding *b = g_capture_binding;
  if (!b)
    return;
  const int n = watch_count();
  for (int i = 0; g_capture_watch && i < n; i++) {
    AxisWatch &w = g_capture_watch[i];
    if (!w.axis)
      continue;
    const float v = axis_units(w.axis);
    // The largest distance from rest seen so far, taken before this poll's reading is considered.
    // A move from 0.1 to 0.9 records the new extreme now, and the 0.8 counts from the next poll
    // on.
    const float d = std::fabs(w.start - w.extreme);
    if (std::fabs(w.start - v) > d) {
      w.extreme = v;
      g_capture_time = g_game_time;
    }
    // Needs a quarter second without a new extreme or key, and a travel of more than 0.5. Small
    // jitter thus cannot bind an axis, though a new extreme on any axis does restart the wait.
    if (g_game_time > g_capture_time + kSettle && d > 0.5f) {
      b->key_name = nullptr;
      b->key_code = 0;
      b->axis_name = strpool_intern(g_capture_axis_names[i]);
      if (b->axis)
        zapl_axis_close(b->axis);
      // The open handle passes to the binding, after its previous one was closed. Clearing the
      // watch entry keeps menu_binding_capture_end from closing it.
      b->axis = w.axis;
      w.axis = nullptr;
      // Trims a sixteenth of the travel at each end, so that both ends can be reached reliably.
      // With rest at 0 and the extreme at 0.8, zero lies at 0.05 and one at 0.75. A negative
      // travel works the same way.
      b->axis_at_zero = w.start + (w.extreme - w.start) * 0.0625f;
      b->axis_at_one = w.start + (w.extreme - w.start) * 0.9375f;
      menu_binding_capture_end();
      // The watch array has just been freed, so w must not be used again and the loop cannot
      // continue.
      return;
    }
  }
  // The key waits out the same delay, which gives an axis moved at the same time the chance to
  // win. Binding it drops the axis, so a binding holds one or the other.
  if (g_capture_key_name && g_game_time > g_capture_time + kSettle) {
    b->key_name = g_capture_key_name;
    b->key_code = g_capture_key_code;
    b->axis_name = nullptr;
    if (b->axis)
      zapl_axis_close(b->axis);
    b->axis = nullptr;
    menu_binding_capture_end();
  }
}

// Fills only the hooks that are still empty, so a hook set earlier by the caller is kept.
void menu_connect_capture_hooks(FrameLoopHooks *hooks)
{
  if (!hooks->capture_active)
    hooks->capture_active = hook_capture_active;
  if (!hooks->capture_key)
    hooks->capture_key = hook_capture_key;
  if (!hooks->menu_binding_capture_poll)
    hooks->menu_binding_capture_poll = menu_binding_capture_poll;
}

int menu_keys_controls(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_CONTROLS_ITEMS - 1);
  g_menu_selected = sel;
  if (sel == 0) {
    if (ui_is_activate(&g_controls_back, code))
      menu_open(MENU_MAIN);
    return 0;
  }
  KeyBinding *b = g_config_bindings[sel - 1];
  // Space does not start a capture; a click only inside the row.
  const bool click = code == g_key_codes[KC_CURSOR_LEFT] && ui_mouse_in_rect(b->rect);
  if (code == g_key_codes[KC_ENTER] || code == g_key_codes[KC_KEYPAD_ENTER] || click)
    menu_binding_capture_start(b);
  return 0;
}

void menu_draw_controls(void)
{
  float pen[2], scale[2];
  menu_begin_screen("Customize Controls", &g_controls_back, pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -1.875f);
  for (int i = 0; i < CONFIG_BINDING_COUNT; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    // Row i is menu item i + 1, because item 0 is the back button drawn by menu_begin_screen.
    menu_draw_binding_item(g_config_bindings[i], g_menu_selected == i + 1, pen, scale, 41.997f,
                           0.0f, 0.25f);
  }
  ui_end_2d();
}
