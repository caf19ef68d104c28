// The program's only loop: draw a frame, pace real time, then run as many
// fixed ticks of 1/128 s as the frame step covers, each fed by the input
// events stamped up to its own moment. State is one record so tests can
// drive it frame by frame with their own clock and sleep.
#pragma once
#include <cstdint>
#include <cstdio>

#include "globals/globals.h"

struct Bike;
struct Stream;
struct ZaplAxis;

// Views: what the frame draws.
enum {
  VIEW_ONBIKE = 0,
  VIEW_EDITOR = 2,
  VIEW_CHASE = 3,
  VIEW_TV = 4,
  VIEW_NO_TRACK = 5,
};

// The calls the loop makes into subsystems that land later or sit higher.
// A null hook does nothing (a null scene view clears to the clear colour).
struct FrameLoopHooks {
  // Race control.
  void (*race_step)(void);
  void (*race_apply_controls)(Bike *bike, const RiderControls *controls);
  void (*race_reset_to_track)(void);
  void (*race_restart)(const int *lineup, int load_demo, int record, int duration_ticks,
                       int laps, int skill);
  int (*race_rider_hidden)(int slot);   // null: nobody is hidden
  void (*demo_seek)(double seconds);
  void (*net_update)(void);
  // Views and overlays.
  void (*scene_view_onbike)(Bike *bike, int slot);
  void (*scene_view_chase)(void);       // the chase camera's view (view 3)
  void (*scene_view_tv)(void);
  void (*editor_draw)(void);
  void (*hud_draw_gauges)(int slot);
  void (*hud_draw_status)(int slot);
  // The rider name of a followed replayed rider in view 4; null or "" none.
  const char *(*tv_rider_name)(int slot);
  // Camera control: the tick's controls steer view 3's or view 4's camera.
  void (*camera_control)(int view, const RiderControls *controls);
  // Menus, binding capture and editor.
  void (*menu_draw)(void);
  void (*menu_handle_key)(uint32_t code);
  void (*menu_mouse_hover)(void);
  // 1 while a binding is being captured; the key goes to capture_key.
  int (*capture_active)(void);
  void (*capture_key)(uint32_t code);
  void (*menu_binding_capture_poll)(void);
  int (*editor_key)(uint32_t code, int pressed);   // non-zero consumes
  void (*editor_tick)(void);
  // Lays the editor's panel out for its current mode before each of its
  // events and ticks: several ticks may run between two drawings.
  void (*editor_layout)(void);
  // Sound: one call per rider slot with a bike and an engine voice.
  int (*engine_sound_voiced)(int slot);  // null: every bike has a voice
  void (*engine_sound_update)(int slot, float gain);
};
extern FrameLoopHooks g_frame_hooks;

// The frame loop's one record.
struct FrameLoop {
  // Options from the command line (start-up fills them).
  int warp;                 // "--warp": 100 ticks a frame without waiting
  double lock_fps;          // "--lock-fps": 0 off
  int record_video;         // "--record-video": P6 frames on video_out
  FILE *video_out;          // stdout unless a test points it elsewhere
  Stream *audio_out;        // "--record-audio" file, NULL none
  int draw_hud;             // 0 with "--hidden-hud"
  int draw_paused;          // 0 with "--hidden-pause"
  int glfinish;             // "--glfinish"
  int editor_enabled;       // "--editor": Tab reaches view 2
  int windowed;             // opened "Windowed": xres/yres follow the frame

  // Views and pause.
  int view;
  int paused;
  Bike *viewed_bike;
  int viewed_local;         // the viewed rider is the local human

  // Clocks, seconds.
  double sim_time, target_time;
  double prev_time;         // last time read in the previous frame
  double now;               // this frame's last time reading
  double (*clock)(void);    // seam: real time
  void (*sleep)(double seconds);   // seam: sleep (pumps the display)

  // Input.
  ZaplAxis *cursor_x, *cursor_y;
  int menu_seen;            // g_menu_id remembered for change detection
  int last_mouse_x, last_mouse_y;
  RiderControls controls;   // the last tick's controls

  // Capture.
  int video_stopped, audio_stopped;
  int screenshot_count;     // -1 until the index is scanned
  unsigned presented_texture;   // GL copy of the frame last presented, 0 none
  int texture_width, texture_height;
  int tv_cameras;           // trackside cameras for the digit keys; -1: g_cameras.count

  // Test seams and counters.
  long ticks_run;           // ticks since the loop started
  long quit_after_ticks;    // QV_QUIT_AFTER_TICKS, 0 off
  struct ScriptEvent *script;   // QV_KEY_SCRIPT, sorted by tick
  int script_mouse;         // a script placed the pointer: the mouse axes are not read
  int script_mouse_x, script_mouse_y;
  int script_count, script_next;
  int seams_read;           // frame_loop_read_seams has run
};

extern FrameLoop g_loop;
extern int g_quit_requested;
extern int g_menu_changed;
extern int g_menu_selected;

// Defaults: view 0, clocks 0, stdout for video, HUD and "Paused" on.
void frame_loop_init(FrameLoop *loop);
// Reads QV_QUIT_AFTER_TICKS and QV_KEY_SCRIPT; key names need the display.
void frame_loop_read_seams(FrameLoop *loop);
// Points the race hooks that are still null at race control's functions
// (the trackside name line at the slot's rider name).
void frame_hooks_connect_race(FrameLoopHooks *hooks);
// Points the view hooks that are still null at the scene's views and hands
// the scene the hidden-rider rule, "--fugly" and where orientation lines go.
void frame_hooks_connect_scene(FrameLoopHooks *hooks, FrameLoop *loop);
// Both of the above, the camera control and the HUD: every hook still null.
void frame_hooks_connect(FrameLoopHooks *hooks, FrameLoop *loop);
// Runs frames until quit (reading the seams unless start-up did); flushes
// the video stream and frees the script.
void frame_loop_run(FrameLoop *loop);
// One frame; 0 when the program should shut down.
int frame_loop_frame(FrameLoop *loop);
// Frees what the loop allocated (script, the presented frame's copy) and
// flushes the video stream.
void frame_loop_end(FrameLoop *loop);

// Frame pieces, exposed for tests.
void frame_view_fixup(FrameLoop *loop);
double frame_pacing(FrameLoop *loop);   // the frame step, seconds
void frame_tick(FrameLoop *loop);
void frame_engine_sounds(FrameLoop *loop);
void frame_warp_restart(FrameLoop *loop);
void frame_previous_next(FrameLoop *loop, int direction);   // -1 previous, +1 next
void frame_leave_editor(FrameLoop *loop);

// Pure helpers.
// Bucket of g_fps_histogram for an elapsed time in seconds.
int frame_fps_bucket(double elapsed);
// Factor on the frame step that brings the local clock to the server's:
// d = seconds the server is ahead (negative: we are ahead).
double frame_clock_factor(double d, int before_start);
double frame_online_factor(int server_tick, int tick, int race_start_tick);
// A binding's axis value 0..1; equal ends or NaN give 0.
float frame_axis_value(int raw, float at_zero, float at_one);
// Leader's lap for the warp restart; -1 when the lap holds no gates.
int frame_leader_lap(int gates, int firstlap_len, int normallap_len);

// Screenshots "@screenshot%03d.png" of the frame last presented; 1 saved.
int screenshot_save(FrameLoop *loop);
// The largest N of index names "screenshot" + digits (+ anything), 0 none.
int screenshot_highest(const char *const *names);
// Copies the finished back buffer before the swap (what screenshots save).
void capture_keep_presented(FrameLoop *loop, int width, int height);
// Deletes the copy (needs the GL context).
void capture_free(FrameLoop *loop);
// Video: one P6 frame of the current read buffer (before the swap).
void capture_video_frame(FrameLoop *loop, int width, int height);
// Audio: one 1380-byte block of the readback driver after a race step.
void capture_audio_block(FrameLoop *loop);

// Key script: "T:name:1;T:name:0;T:shot;T:mouse:X,Y" (T from 1); name a
// binding's key name or "#" and a code; mouse puts the pointer at window
// pixel (X, Y) from that tick on. Returns entries parsed (bad ones are skipped).
struct ScriptEvent {
  long tick;
  uint32_t code;
  int pressed;
  int shot;                 // 1: save a screenshot in that tick
  int mouse;                // 1: move the pointer to (x, y)
  int x, y;
};
// Key names resolve on the display; *out is malloc'd (free it), NULL for none.
int frame_parse_key_script(ZaplDisplay *display, const char *text, ScriptEvent **out);
