// The frame loop: one frame's drawing, sound and pacing, then the fixed
// ticks with the event rule chain, views, pause and the warp restart.
#include "frontend/frame_loop.h"
#include "frontend/frame_loop_local.h"

#include "bike/bike.h"
#include "core/font.h"
#include "core/loadscreen.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/ui.h"
#include "platform/zapl.h"
#include "race/net.h"
#include "frontend/camera_control.h"
#include "frontend/options.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Each call made here through these hooks tests the pointer first, so an unset hook just skips its
// step. Code that adds a call has to keep that test.
FrameLoopHooks g_frame_hooks = {};
FrameLoop g_loop;
// Looked at only at the start of a frame: a frame that sets it still finishes, and the next call
// of frame_loop_frame returns 0.
int g_quit_requested = 0;
// Cleared before the ticks of each frame, and set when an event finds another menu open than the
// event before it did.
int g_menu_changed = 0;
int g_menu_selected = 0;

namespace {
// 1/128 is exact in binary floating point, so adding it over and over gathers no rounding error.
constexpr double kTick = 1.0 / 128.0;
constexpr double kMaxStep = 0.125;     // offline: at most 16 ticks a frame
constexpr int kMenuMain = 0;
constexpr int kMenuConsole = 16;
constexpr uint32_t kMouseDrag = 16;    // menu code of a drag with the left button
constexpr uint32_t kTab = 9;
// Raising a sunk bike gives up after this many quarter-feet (a bike that
// always reports contact would otherwise hang the editor exit).
constexpr int kMaxLiftSteps = 4096;

double platform_clock(void)
{
  int sec, usec;
  zapl_time_now(&sec, &usec);
  return sec + usec * 1e-6;
}

void platform_sleep(double seconds)
{
  // Written as a negated test so that NaN is turned away along with zero and negative times.
  if (!(seconds > 0))
    return;
  // The cut to whole microseconds can make the sleep slightly short: 0.0078125 s becomes 0 s and
  // 7812 us. The waiting loop in frame_pacing reads the clock again for that reason.
  double whole = std::floor(seconds);
  zapl_sleep_pumping(g_display, (int)whole, (int)((seconds - whole) * 1e6));
}

// Seconds to the (sec, usec) the event queue compares stamps with.
void split_time(double t, int *sec, int *usec)
{
  // floor keeps the fraction positive for negative times too: -0.25 gives second -1 and 750000
  // microseconds.
  double whole = std::floor(t);
  *sec = (int)whole;
  *usec = (int)((t - whole) * 1e6);
  // For a tiny negative t the subtraction rounds to exactly 1.0, which would give 1000000
  // microseconds, a full second.
  if (*usec > 999999)
    *usec = 999999;
}

int viewed_slot_valid(void)
{
  return g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS;
}

// The name the server (or the demo) gave the slot; "" none.
const char *slot_rider_name(int slot)
{
  return slot >= 0 && slot < MAX_RIDERS ? g_slot_rider_info[slot].name : "";
}

// Refreshes the cached view of g_viewed_slot; call it again after anything that may change the
// slot or its rider. viewed_local looks at the rider kind alone, so it can be 1 while viewed_bike
// is null.
void look_up_viewed(FrameLoop *loop)
{
  int ok = viewed_slot_valid();
  loop->viewed_bike = ok ? g_riders[g_viewed_slot] : nullptr;
  loop->viewed_local = ok && g_rider_kind[g_viewed_slot] == 0;
}

float *control_slot(RiderControls *c, int index)
{
  // The struct is indexed as a plain float array from steer on, so steer must stay its first
  // member and the others must stay floats. The assert catches a changed size, not a changed
  // order. An index out of range gives null, and the caller then drops that row.
  static_assert(sizeof(RiderControls) == RIDER_CONTROL_COUNT * sizeof(float));
  return index >= 0 && index < RIDER_CONTROL_COUNT ? &c->steer + index : nullptr;
}

// Width of the 2D overlay of `lines` lines, in its own units.
float overlay_width(float lines)
{
  // Scales the line count by the window's aspect: 30 lines with half sizes 16 by 9 are about 53.3
  // units wide. Before a height is known the overlay counts as square, which avoids dividing by
  // zero.
  return g_view_half_height > 0 ? g_view_half_width * lines / g_view_half_height : lines;
}

void overlay_line(float lines, float down, const char *text)
{
  ui_begin_2d(lines);
  glTranslatef(0.0f, -down, 0.0f);
  text_draw_centred(1, 1, 1, 1, 0.0f, overlay_width(lines), text);
  ui_end_2d();
}

// A view whose hook is unset, or the on-bike view without a bike, falls through to the plain clear
// at the end, so the frame never shows what was left in the buffer.
void draw_view(FrameLoop *loop)
{
  const FrameLoopHooks &h = g_frame_hooks;
  void (*draw)(void) = nullptr;
  switch (loop->view) {
  case VIEW_ONBIKE:
    if (h.scene_view_onbike && loop->viewed_bike) {
      h.scene_view_onbike(loop->viewed_bike, g_viewed_slot);
      return;
    }
    break;
  case VIEW_CHASE:
    draw = h.scene_view_chase;
    break;
  case VIEW_TV:
    draw = h.scene_view_tv;
    break;
  case VIEW_EDITOR:
    draw = h.editor_draw;
    break;
  case VIEW_NO_TRACK:
    loadscreen_draw("");
    return;
  }
  if (draw) {
    draw();
    return;
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Only while the trackside camera follows a replayed rider: a fixed
// camera shows no one in particular.
void draw_tv_rider_name(void)
{
  if (!g_tv_follow || !g_frame_hooks.tv_rider_name || !viewed_slot_valid() ||
      g_rider_kind[g_viewed_slot] != RIDER_REPLAYED)
    return;
  const char *name = g_frame_hooks.tv_rider_name(g_viewed_slot);
  if (!name || !name[0])
    return;
  ui_begin_2d(30);
  glTranslatef(0.0f, -28.0f, 0.0f);
  text_draw_centred_shadow(1, 1, 1, 1, 0.0f, overlay_width(30), name);
  ui_end_2d();
}

// Steps 4 to 10 of a frame, with the window drawable. 0 when the swap failed.
int draw_frame(FrameLoop *loop, const ZaplFrame *frame)
{
  g_window_width = frame->width;
  g_window_height = frame->height;
  // Only in windowed mode do the resolution settings follow the size the window really has.
  if (loop->windowed) {
    xres = frame->width;
    yres = frame->height;
  }
  scene_set_projection(frame->width, frame->height, (float)fov.value);
  draw_view(loop);
  camera_view_log(loop->view, loop->paused);
  if (loop->view == VIEW_TV && loop->draw_hud)
    draw_tv_rider_name();
  if (loop->draw_hud) {
    if ((loop->view == VIEW_ONBIKE || loop->view == VIEW_CHASE) && g_frame_hooks.hud_draw_gauges)
      g_frame_hooks.hud_draw_gauges(g_viewed_slot);
    if (g_frame_hooks.hud_draw_status)
      g_frame_hooks.hud_draw_status(g_viewed_slot);
  }
  // Taken after the gauges but before the pause text, the warmup line and the menu, so those do
  // not get into the video.
  if (loop->record_video && !loop->paused && loop->view != VIEW_NO_TRACK)
    capture_video_frame(loop, frame->width, frame->height);
  glDisable(GL_DEPTH_TEST);
  if (loop->paused && loop->draw_paused)
    overlay_line(30, 1, "Paused");
  if (loop->viewed_local && g_net_socket != -1 && g_net_start_gate == MAX_RIDERS)
    overlay_line(30, 28, "Warmup mode - collisions disabled");
  if (g_frame_hooks.menu_draw)
    g_frame_hooks.menu_draw();
  if (loop->glfinish)
    glFinish();
  // Has to come before the swap, because the back buffer's contents are undefined after it.
  capture_keep_presented(loop, frame->width, frame->height);
  return zapl_gl_swap(g_display);
}

void mouse_step(FrameLoop *loop)
{
  if (loop->script_mouse) {
    g_mouse_x = loop->script_mouse_x;
    g_mouse_y = loop->script_mouse_y;
  } else {
    g_mouse_x = loop->cursor_x ? zapl_axis_read(loop->cursor_x) : 0;
    g_mouse_y = loop->cursor_y ? zapl_axis_read(loop->cursor_y) : 0;
  }
  int moved = g_mouse_x != loop->last_mouse_x || g_mouse_y != loop->last_mouse_y;
  loop->last_mouse_x = g_mouse_x;
  loop->last_mouse_y = g_mouse_y;
  if (g_menu_id == -1)
    return;
  // A drag is reported only when the pointer has moved, while hovering is reported on each frame
  // with a menu open and the button up.
  if (g_mouse_button_down) {
    if (moved && g_frame_hooks.menu_handle_key)
      g_frame_hooks.menu_handle_key(kMouseDrag);
  } else if (g_frame_hooks.menu_mouse_hover) {
    g_frame_hooks.menu_mouse_hover();
  }
}

int editor_event(uint32_t code, int pressed)
{
  const FrameLoopHooks &h = g_frame_hooks;
  if (!h.editor_key)
    return 0;
  if (h.editor_layout)
    h.editor_layout();
  return h.editor_key(code, pressed);
}

void console_fade(void)
{
  // Hides one console line at a time: the first once the deadline has passed, each further one
  // more than 5 seconds of game time later.
  if (g_game_time > g_console_until && g_console_shown > 0) {
    g_console_shown--;
    g_console_until = g_game_time + 5;
  }
}

void run_race_step(FrameLoop *loop)
{
  if (g_frame_hooks.race_step)
    g_frame_hooks.race_step();
  capture_audio_block(loop);
}

// The round is on-bike, chase, TV and back; with the editor enabled it is on-bike, editor, chase,
// TV. For a local rider frame_view_fixup turns TV back into on-bike at the next frame, so that
// stop is skipped in practice.
void cycle_view(FrameLoop *loop)
{
  switch (loop->view) {
  case VIEW_ONBIKE:
    loop->view = loop->editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
    break;
  case VIEW_EDITOR:
    frame_leave_editor(loop);
    break;
  case VIEW_CHASE:
    loop->view = VIEW_TV;
    break;
  case VIEW_TV:
    loop->view = VIEW_ONBIKE;
    break;
  default:
    break;
  }
}

// Rule 8: keys for the game itself, with no menu open.
void game_key(FrameLoop *loop, uint32_t code, int pressed)
{
  const FrameLoopHooks &h = g_frame_hooks;
  if (loop->view != VIEW_EDITOR && pressed && binding_has_code(&console_key, code)) {
    g_menu_id = kMenuConsole;
    g_menu_selected = 0;
    return;
  }
  if (loop->view == VIEW_NO_TRACK)
    return;
  // The editor gets releases as well as presses, so this stands before the test for pressed. An
  // event it reports as used goes no further.
  if (loop->view == VIEW_EDITOR && editor_event(code, pressed))
    return;
  if (!pressed)
    return;
  // There is no pausing online; frame_tick also clears the flag on its way to the network update.
  if (binding_has_code(&pause_key, code) && !g_net_target)
    loop->paused = !loop->paused;
  if (binding_has_code(&step_key, code) && loop->paused)
    run_race_step(loop);
  if (code == kTab)
    cycle_view(loop);
  if (binding_has_code(&rewind_key, code) && h.demo_seek)
    h.demo_seek(-1.0);
  if (binding_has_code(&skip_key, code) && h.demo_seek)
    h.demo_seek(1.0);
  if (binding_has_code(&prev_key, code))
    frame_previous_next(loop, -1);
  if (binding_has_code(&next_key, code))
    frame_previous_next(loop, 1);
  if (binding_has_code(&screenshot_key, code) && loop->view != VIEW_EDITOR)
    screenshot_save(loop);
  // Digit n picks camera n - 1, limited to the last one: with 5 cameras, 3 gives index 2, 9 gives
  // 4 and 0 gives -1. A tv_cameras of 0 or more replaces the track's own count.
  if (code >= '0' && code <= '9') {
    int digit = (int)(code - '0');
    int cameras = loop->tv_cameras >= 0 ? loop->tv_cameras : g_cameras.count;
    g_tv_camera = (digit < cameras ? digit : cameras) - 1;
  }
}

void handle_event(FrameLoop *loop, uint32_t code, int pressed)
{
  if (code == (uint32_t)g_key_codes[KC_CLOSE]) {
    g_quit_requested = 1;
    return;
  }
  if (g_menu_id != loop->menu_seen) {
    g_menu_changed = 1;
    loop->menu_seen = g_menu_id;
  }
  // Key state is stored before the capture and menu rules can end the chain, so a key let go while
  // a menu is open does not stay held. A row with a null binding ends the table.
  for (ControlBinding *row = g_control_table; row && row->binding; row++)
    if (binding_has_code(row->binding, code))
      row->value = pressed ? 1.0f : 0.0f;
  if (code == (uint32_t)g_key_codes[KC_CURSOR_LEFT])
    g_mouse_button_down = pressed;
  // Only presses are swallowed by a running capture; releases carry on down the chain.
  if (pressed && g_frame_hooks.capture_active && g_frame_hooks.capture_active()) {
    if (g_frame_hooks.capture_key)
      g_frame_hooks.capture_key(code);
    return;
  }
  // Toggles: closes whichever menu is open, or opens the main one. There is no return here, so the
  // same press goes on to the menu just opened, or to game_key after a close.
  if (pressed && code == (uint32_t)g_key_codes[KC_ESC]) {
    g_menu_id = g_menu_id != -1 ? -1 : kMenuMain;
    g_menu_selected = 0;
  }
  if (g_menu_id != -1) {
    if (pressed && g_frame_hooks.menu_handle_key)
      g_frame_hooks.menu_handle_key(code);
    // A mouse button let go over a menu still ends the editor's stroke.
    if (!pressed && loop->view == VIEW_EDITOR &&
        (code == (uint32_t)g_key_codes[KC_CURSOR_LEFT] ||
         code == (uint32_t)g_key_codes[KC_CURSOR_RIGHT]))
      editor_event(code, 0);
    // The menu key may have changed the viewed slot or dropped the track, and later events of this
    // tick rely on both.
    look_up_viewed(loop);
    if (!g_track_dir)
      loop->view = VIEW_NO_TRACK;
    return;
  }
  game_key(loop, code, pressed);
}

// Scripted events due in this tick go in with the tick's own stamp.
void push_script_events(FrameLoop *loop, double t)
{
  int sec, usec;
  split_time(t, &sec, &usec);
  // The script must be sorted by tick. With ticks 7 then 4, the entry for 4 waits behind the one
  // for 7 and is then dropped as late by the test below.
  while (loop->script_next < loop->script_count &&
         loop->script[loop->script_next].tick <= loop->ticks_run) {
    const ScriptEvent &e = loop->script[loop->script_next++];
    if (e.tick != loop->ticks_run)
      continue;
    if (e.shot) {
      screenshot_save(loop);
    } else if (e.mouse) {
      // At once, so that the tick's own events and tools see the new place.
      loop->script_mouse = 1;
      g_mouse_x = loop->script_mouse_x = e.x;
      g_mouse_y = loop->script_mouse_y = e.y;
    } else {
      zapl_display_push_event(g_display, e.code, e.pressed, sec, usec);
    }
  }
}
} // namespace

// ---- Pure helpers -----------------------------------------------------------

int frame_fps_bucket(double elapsed)
{
  // Bucket b takes frames shorter than 2^b ticks, and 7 takes half a second or more. For example
  // 0.02 s is over 2 ticks (0.0156) and under 4 (0.03125), so it lands in bucket 2.
  for (int b = 0; b < 7; b++)
    if (elapsed < (double)(1 << b) * kTick)
      return b;
  return 7;
}

// d is how many seconds the server is ahead. Behind us, time slows to half speed at the least:
// -0.5 gives 0.75, -1 or less gives 0.5. Ahead, it may run up to 4 times as fast before the start
// (0.5 gives 2.5) but at most 1.125 times during the race, so that riders barely notice.
double frame_clock_factor(double d, int before_start)
{
  if (d < 0) {
    double c = d + 1.0;
    return 0.5 + 0.5 * (c < 0 ? 0 : c > 1 ? 1 : c);
  }
  if (before_start)
    return 1.0 + 3.0 * (d < 1 ? d : 1);
  return 1.0 + (d < 0.125 ? d : 0.125);
}

// The extra 1 makes the factor exactly 1.0 when our tick is one behind the server's. With server
// tick 165 and ours 100, d is 0.5: factor 2.5 before the start, 1.125 after it.
double frame_online_factor(int server_tick, int tick, int race_start_tick)
{
  // Signed and in double: a server behind us gives a negative difference.
  double d = ((double)server_tick - (double)tick - 1.0) / 128.0;
  return frame_clock_factor(d, tick < race_start_tick);
}

// Works for reversed axes too: raw -16384 with ends 0 and -1 gives -0.5 / -1 = 0.5. With equal
// ends the division yields infinity or NaN, which the test after it turns into 0.
float frame_axis_value(int raw, float at_zero, float at_one)
{
  float span = at_one - at_zero;
  float v = ((float)raw / 32768.0f - at_zero) / span;
  if (!(span != 0) || std::isnan(v))
    return 0.0f;
  return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
}

// The first lap may have a different number of gates. With 10 for the first and 8 for the others,
// 9 gates give lap 0, 10 to 17 give 1 and 18 gives 2. -1 means there is no usable lap length.
int frame_leader_lap(int gates, int firstlap_len, int normallap_len)
{
  if (gates < firstlap_len)
    return 0;
  if (normallap_len <= 0)
    return -1;
  return (gates - firstlap_len) / normallap_len + 1;
}

// ---- Frame pieces -------------------------------------------------------------

void frame_loop_init(FrameLoop *loop)
{
  *loop = FrameLoop{};
  loop->video_out = stdout;
  loop->draw_hud = 1;
  loop->draw_paused = 1;
  loop->clock = platform_clock;
  loop->sleep = platform_sleep;
  loop->menu_seen = g_menu_id;
  loop->screenshot_count = -1;
  loop->tv_cameras = -1;
}

// Later rules win over earlier ones. A local rider may only have the editor, on-bike or chase
// view; a slot without a bike forces TV, even out of the editor; and a missing track overrides
// them all.
void frame_view_fixup(FrameLoop *loop)
{
  look_up_viewed(loop);
  if (g_track_dir && loop->view == VIEW_NO_TRACK)
    loop->view = VIEW_ONBIKE;
  if (loop->viewed_local && loop->view != VIEW_EDITOR && loop->view != VIEW_ONBIKE &&
      loop->view != VIEW_CHASE)
    loop->view = VIEW_ONBIKE;
  if (!loop->viewed_bike)
    loop->view = VIEW_TV;
  if (!g_track_dir)
    loop->view = VIEW_NO_TRACK;
}

// Waits as needed and returns the game time this frame adds. It reads time only through the loop's
// clock and sleep pointers.
double frame_pacing(FrameLoop *loop)
{
  double t = loop->clock();
  double elapsed = t - loop->prev_time;
  // Counted before any waiting, and prev_time is taken after the last wait, so the histogram shows
  // the work of a frame and not its sleep.
  g_fps_histogram[frame_fps_bucket(elapsed)]++;
  const int offline = g_net_socket == -1;
  double step;
  // The step is fixed whatever the frame really took: at 50 fps it is 0.02 s, and a frame needing
  // 0.03 s makes the game run slower rather than take a bigger step.
  if (offline && loop->lock_fps > 0) {
    double want = 1.0 / loop->lock_fps;
    if (want > elapsed)
      loop->sleep(want - elapsed);
    t = loop->clock();
    step = want;
  } else if (offline && loop->warp) {
    step = 100 * kTick;
  } else {
    // Waits until at least one tick has passed, looping because a sleep can end early.
    while (elapsed < kTick) {
      loop->sleep(kTick - elapsed);
      t = loop->clock();
      elapsed = t - loop->prev_time;
    }
    // After a stall of 1 s only 0.125 s is played and the rest is lost. The cap holds online too,
    // but there the factor below can still stretch the step.
    step = elapsed < kMaxStep ? elapsed : kMaxStep;
  }
  if (step < g_frame_step_min)
    g_frame_step_min = step;
  if (step > g_frame_step_max)
    g_frame_step_max = step;
  if (!offline)
    step *= frame_online_factor(g_net_server_tick, g_tick, g_race_start_tick);
  loop->prev_time = t;
  loop->now = t;
  return step;
}

static_assert(VIEW_EDITOR == 2, "the engine sound's frame takes 2 for the editor view");

void frame_engine_sounds(FrameLoop *loop)
{
  const FrameLoopHooks &h = g_frame_hooks;
  if (!h.engine_sound_update)
    return;
  const EngineSoundFrame frame = {loop->paused, loop->view, g_menu_id != -1, g_viewed_slot,
                                  loop->viewed_local, volume.value, comp_volume.value};
  for (int slot = 0; slot < MAX_RIDERS; slot++)
    if (g_riders[slot] && (!h.engine_sound_voiced || h.engine_sound_voiced(slot)))
      h.engine_sound_update(slot, engine_sound_rider_gain(&frame, slot));
}

// Runs one tick: gathers its events and axes into controls, hands those to the bike, camera or
// editor, then updates the network and steps the race. The early returns are what freeze the race.
void frame_tick(FrameLoop *loop)
{
  loop->sim_time += kTick;
  // The real time this tick stands for. With now at 10.0 and 4 ticks left after this one, t is
  // 9.96875, so a key pressed during a long frame lands in the tick of its moment instead of all
  // keys landing in the first.
  const double t = loop->now - (loop->target_time - loop->sim_time);
  loop->controls = RiderControls{};
  push_script_events(loop, t);

  int sec, usec;
  split_time(t, &sec, &usec);
  uint32_t code;
  int pressed;
  for (;;) {
    // The frame's last tick reaches or passes now and takes whatever is queued, so nothing waits
    // for the next frame.
    int got = t < loop->now ? zapl_next_event_until(g_display, &code, &pressed, sec, usec)
                            : zapl_next_event(g_display, &code, &pressed);
    if (!got)
      break;
    handle_event(loop, code, pressed);
  }

  const FrameLoopHooks &h = g_frame_hooks;
  if (h.capture_active && h.capture_active() && h.menu_binding_capture_poll)
    h.menu_binding_capture_poll();
  for (ControlBinding *row = g_control_table; row && row->binding; row++) {
    float zero, one;
    if (ZaplAxis *axis = binding_axis(row->binding, &zero, &one))
      row->value = frame_axis_value(zapl_axis_read(axis), zero, one);
  }
  // Rows for the same control add up, so two held keys with scales of 1 and -1 cancel out. The
  // sums start from zero each tick; a held key keeps counting because its row keeps the value.
  for (ControlBinding *row = g_control_table; row && row->binding; row++)
    if (float *c = control_slot(&loop->controls, row->control))
      *c += row->scale * row->value;

  // Offline, an open menu stops the race of a local rider. Online, or when watching another rider,
  // it goes on behind the menu.
  if (!g_net_target && g_menu_id != -1 && loop->viewed_local)
    return;
  if (loop->view == VIEW_EDITOR) {
    if (h.editor_tick) {
      if (h.editor_layout)
        h.editor_layout();
      h.editor_tick();
    }
    // Offline the editor freezes the race. Online the tick must carry on to the network update and
    // the race step.
    if (!g_net_target)
      return;
  } else if (g_menu_id == -1 && loop->view != VIEW_NO_TRACK) {
    if (loop->viewed_local) {
      if (g_time_trial && loop->controls.back_up > 0.5f && time_trial_abort.selected == 1 &&
          h.race_reset_to_track)
        h.race_reset_to_track();
      Bike *bike = viewed_slot_valid() ? g_riders[g_viewed_slot] : nullptr;
      if (bike && g_rider_kind[g_viewed_slot] == 0 && h.race_apply_controls)
        h.race_apply_controls(bike, &loop->controls);
    } else if ((loop->view == VIEW_CHASE || loop->view == VIEW_TV) && h.camera_control) {
      h.camera_control(loop->view, &loop->controls);
    }
  }
  if (g_net_target)
    loop->paused = 0;
  if (h.net_update)
    h.net_update();
  // The network update may have changed riders or track, so both are checked again before the race
  // step.
  look_up_viewed(loop);
  if (!g_track_dir)
    loop->view = VIEW_NO_TRACK;
  // Online, the race holds still until the server has sent a tick above 0.
  if (!loop->paused && loop->view != VIEW_NO_TRACK && (g_net_socket == -1 || g_net_server_tick > 0))
    run_race_step(loop);
}

void frame_previous_next(FrameLoop *loop, int direction)
{
  const int count = g_standings_count;
  if (count <= 0 || count > MAX_RIDERS)
    return;
  look_up_viewed(loop);
  // A local rider can't look away from the own bike, except during online warmup or with spy set.
  if (loop->viewed_local && (g_net_socket == -1 || g_net_start_gate != MAX_RIDERS) && !spy)
    return;
  // A slot missing from the standings counts as one past the end, so either direction leads to the
  // last place. There is no wrapping: the ends hold.
  int place = count;
  for (int i = 0; i < count; i++)
    if (g_standings[i].slot == g_viewed_slot) {
      place = i;
      break;
    }
  int to = direction < 0 ? place - 1 : place + 1;
  if (to < 0)
    to = 0;
  if (to > count - 1)
    to = count - 1;
  g_viewed_slot = g_standings[to].slot;
  look_up_viewed(loop);
}

void frame_leave_editor(FrameLoop *loop)
{
  // Buttons let go outside the editor's view would never reach it: release
  // them now, so that a stroke ends (and is kept) when the view changes.
  editor_event((uint32_t)g_key_codes[KC_CURSOR_LEFT], 0);
  editor_event((uint32_t)g_key_codes[KC_CURSOR_RIGHT], 0);
  // Brings the ground up to date before the bikes are tested against it.
  if (g_terrain)
    terrain_full_update(g_terrain);
  for (int slot = 0; slot < MAX_RIDERS; slot++) {
    Bike *bike = g_riders[slot];
    if (!bike)
      continue;
    // Lifts by a small margin, then by 0.25 until nothing touches, then takes the margin back. A
    // bike that was clear ends where it was; one that needed two steps ends 0.5 higher.
    bike_translate(bike, 0.0f, 0.125f, 0.0f);
    for (int step = 0; step < kMaxLiftSteps && bike_collide_ground(bike); step++) {
      bike_translate(bike, 0.0f, 0.25f, 0.0f);
      // Destroys any contact joints the test made, which would otherwise pile up and act on the
      // bike in the next physics step.
      if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
    }
    if (g_contact_group)
      dJointGroupEmpty(g_contact_group);
    bike_translate(bike, 0.0f, -0.125f, 0.0f);
  }
  if (g_contact_group)
    dJointGroupEmpty(g_contact_group);
  loop->view = VIEW_CHASE;
}

void frame_warp_restart(FrameLoop *loop)
{
  (void)loop;
  if (g_standings_count <= 0 || !g_frame_hooks.race_restart)
    return;
  int lap = frame_leader_lap(g_standings[0].gates, g_firstlap_len, g_normallap_len);
  // -1, for no usable lap length, also stops here, so such a track never restarts by itself.
  if (lap < 0 || lap < g_race_final_lap)
    return;
  // Moves each starter one place on and the last to the front: a, b, c becomes c, a, b. The copy
  // is needed because the source would be overwritten while being read.
  int rotated[MAX_RIDERS];
  for (int i = 0; i < MAX_RIDERS; i++)
    rotated[(i + 1) % MAX_RIDERS] = g_lineup[i];
  memcpy(g_lineup, rotated, sizeof rotated);
  // The time limit goes over in ticks: 5 minutes are 5 * 60 * 128 = 38400.
  g_frame_hooks.race_restart(g_lineup, 0, record.selected,
                             (int)(minutes.value * 60 * 128), (int)laps.value, skill.selected);
}

// Draws first and simulates after, so the picture shows the state left by the previous frame's
// ticks. A frame that can't be drawn still runs its sound and ticks; a failed swap ends the loop.
int frame_loop_frame(FrameLoop *loop)
{
  if (g_quit_requested)
    return 0;
  frame_view_fixup(loop);
  if (ZaplFrame *frame = zapl_gl_begin_frame(g_display))
    if (!draw_frame(loop, frame))
      return 0;
  if (g_audio) {
    frame_engine_sounds(loop);
    zapl_audio_update(g_audio);
  }
  double step = frame_pacing(loop);
  loop->target_time += step;
  g_game_time += step;
  mouse_step(loop);
  g_menu_changed = 0;
  loop->menu_seen = g_menu_id;
  // sim_time may pass target_time by less than a tick, and the surplus carries over. Starting
  // level, steps of 0.02 s (2.56 ticks) run 3, 3 and then 2 ticks.
  while (loop->sim_time < loop->target_time) {
    loop->ticks_run++;
    frame_tick(loop);
    // Tested after each tick and not once a frame, so the run stops at exactly the asked count and
    // the digest can be compared.
    if (loop->quit_after_ticks > 0 && loop->ticks_run >= loop->quit_after_ticks) {
      zapl_log("Quit after %ld ticks\n", loop->ticks_run);
      char digest[41];   // race control: runs that must replay compare this line
      race_state_digest(digest);
      zapl_log("Race digest at tick %d: %s\n", g_tick, digest);
      g_quit_requested = 1;
      break;
    }
  }
  if (loop->warp && g_track_dir)
    frame_warp_restart(loop);
  if (!g_track_dir)
    return 1;
  if (g_terrain)
    terrain_frame_update(g_terrain);
  console_fade();
  return 1;
}

// Fills only the hooks still empty, so one set beforehand keeps its place. The other connect
// functions here follow the same rule.
void frame_hooks_connect_race(FrameLoopHooks *h)
{
  if (!h->race_step)
    h->race_step = race_step;
  if (!h->race_apply_controls)
    h->race_apply_controls = race_apply_controls;
  if (!h->race_reset_to_track)
    h->race_reset_to_track = race_reset_to_track;
  if (!h->race_restart)
    h->race_restart = race_restart;
  if (!h->race_rider_hidden)
    h->race_rider_hidden = race_rider_hidden;
  if (!h->demo_seek)
    h->demo_seek = demo_seek;
  if (!h->net_update)
    h->net_update = net_update;
  if (!h->tv_rider_name)
    h->tv_rider_name = slot_rider_name;
}

namespace {

int scene_rider_hidden(int slot)
{
  // Reads the hook at the time of the call, so a hook replaced after connecting still takes
  // effect.
  return g_frame_hooks.race_rider_hidden ? g_frame_hooks.race_rider_hidden(slot) : 0;
}

}  // namespace

void frame_hooks_connect_scene(FrameLoopHooks *h, FrameLoop *loop)
{
  if (!h->scene_view_onbike)
    h->scene_view_onbike = scene_view_onbike;
  if (!h->scene_view_chase)
    h->scene_view_chase = scene_view_chase_default;
  if (!h->scene_view_tv)
    h->scene_view_tv = scene_view_tv;
  // Unlike the hooks above, these scene globals are overwritten on each call, so record_video and
  // g_flat_shading must be set before connecting.
  g_scene_rider_hidden = scene_rider_hidden;
  g_scene_fugly = g_flat_shading;
  // Video frames go to standard output: the orientation lines must not.
  g_scene_orientation_to_stderr = loop->record_video;
}

void frame_hooks_connect(FrameLoopHooks *h, FrameLoop *loop)
{
  frame_hooks_connect_race(h);
  camera_control_connect(h);
  frame_hooks_connect_scene(h, loop);
  if (!h->hud_draw_gauges)
    h->hud_draw_gauges = hud_draw_gauges;
  if (!h->hud_draw_status)
    h->hud_draw_status = hud_draw_status;
}

void frame_loop_run(FrameLoop *loop)
{
  frame_hooks_connect(&g_frame_hooks, loop);
  // Skipped when the caller has read them already, so its values are not read over.
  if (!loop->seams_read)
    frame_loop_read_seams(loop);
  while (frame_loop_frame(loop)) {
  }
  frame_loop_end(loop);
}
