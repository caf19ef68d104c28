// Start-up brings the subsystems up in their fixed order; shutdown takes
// them down in its own, each step safe when its start-up step never ran.
#include "frontend/startup.h"

#include "bike/bike.h"
#include "core/font.h"
#include "core/glext.h"
#include "core/loadscreen.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "frontend/camera_control.h"
#include "frontend/catalogue.h"
#include "frontend/config.h"
#include "frontend/console_commands.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "race/net.h"
#include "race/race.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstring>
#include <string>

StartupState g_startup = {};
int g_open_video_mode = 0;
ZaplFrame *(*g_startup_begin_frame)(ZaplDisplay *display) = nullptr;
void (*g_startup_sleep)(int sec, int usec) = nullptr;

namespace {

const char kBuildLabel[] = "2017-08-02-1358 snapshot";

// Menu key names of g_key_codes, in KC_* order.
const char *const kMenuKeyNames[KC_CODE_COUNT] = {
    "up",          "down",         "left",    "right",   "enter",     "keypad enter", "esc",
    "pause",       "cursor-left",  "cursor-right",       "page up",   "page down",    "close"};

// The eight bindings outside the control table, in resolving order.
KeyBinding *const kOtherBindings[] = {&pause_key, &step_key, &rewind_key,  &skip_key,
                                      &next_key,  &prev_key, &console_key, &screenshot_key};

// The menus' leave step sends the client's disconnect packet.
void menu_send_disconnect(void)
{
  net_send_disconnect();
}

ZaplFrame *platform_begin_frame(ZaplDisplay *display)
{
  zapl_pump_messages(display);
  return zapl_gl_begin_frame(display);
}

// A line on standard error and in the log.
void report(const char *text)
{
  fputs(text, stderr);
  zapl_log("%s", text);
}

// 1 once the window gives a frame; the frame stays begun until the swap.
int wait_drawable(void)
{
  ZaplFrame *(*begin)(ZaplDisplay *) = g_startup_begin_frame ? g_startup_begin_frame : platform_begin_frame;
  void (*sleep)(int, int) = g_startup_sleep ? g_startup_sleep : zapl_sleep;
  for (int check = 0; check < STARTUP_DRAWABLE_CHECKS; check++) {
    if (begin(g_display))
      return 1;
    sleep(0, STARTUP_DRAWABLE_WAIT_US);
  }
  return 0;
}

void resolve_binding(KeyBinding *b)
{
  b->key_code = 0;
  if (b->key_name) {
    uint32_t code = 0;
    if (zapl_key_lookup(g_display, &code, b->key_name))
      b->key_code = (int)code;
  } else if (b->axis_name && !b->axis) {
    b->axis = zapl_axis_open(g_display, b->axis_name);
  }
}

void close_binding_axis(KeyBinding *b)
{
  if (b && b->axis) {
    zapl_axis_close(b->axis);
    b->axis = nullptr;
  }
}

void resolve_input(void)
{
  g_startup.cursor_x = zapl_axis_open(g_display, "cursor-x");
  g_startup.cursor_y = zapl_axis_open(g_display, "cursor-y");
  g_control_table = g_control_rows;
  for (ControlBinding *row = g_control_table; row->binding; row++) {
    resolve_binding(row->binding);
    row->value = 0.0f;
  }
  for (KeyBinding *b : kOtherBindings)
    resolve_binding(b);
  for (int i = 0; i < KC_CODE_COUNT; i++) {
    uint32_t code = 0;
    if (zapl_key_lookup(g_display, &code, kMenuKeyNames[i]))
      g_key_codes[i] = (int)code;
  }
}

// Window size and flags from the video mode choice.
ZaplDisplay *open_window(void)
{
  const GameOptions &o = g_startup.options;
  // Only the low 8 bits of the flags are the colour depth.
  int depth = o.depth < 0 ? 0 : o.depth > 255 ? 255 : o.depth;
  int width = xres, height = yres, flags = depth;
  int mode = video_mode.selected;
  if (mode != 1) {
    width = height = 0;
    if (g_video_mode_sizes && mode >= 0 && mode < video_mode.count) {
      width = g_video_mode_sizes[mode].width;
      height = g_video_mode_sizes[mode].height;
    }
    flags |= ZAPL_FULLSCREEN;
  }
  g_open_video_mode = mode;
  return zapl_gl_open("Quorvex", width, height, flags, 0, o.zdepth, 0, 0);
}

// 0 when the audio capture file cannot be made.
int open_audio(void)
{
  const GameOptions &o = g_startup.options;
  if (o.record_audio) {
    g_startup.audio_out = vfs_open(o.record_audio, "wb");
    if (!g_startup.audio_out) {
      std::string line = std::string("Can't open '") + o.record_audio + "' for the audio capture\n";
      report(line.c_str());
      return 0;
    }
    g_audio = zapl_audio_open_readback(g_display, 88320, 690);
  } else if (!o.nosound) {
    g_audio = zapl_audio_open(g_display);
  }
  g_mem_audio_close_hook = zapl_audio_close;
  return 1;
}

void set_up_gl(void)
{
  glext_probe();
  zapl_log("GL_VENDOR: %s\n", g_gl_vendor);
  zapl_log("GL_RENDERER: %s\n", g_gl_renderer);
  zapl_log("GL_VERSION: %s\n", g_gl_version);
  zapl_log("GL_EXTENSIONS: %s\n", g_gl_extensions);
  g_fbo_available = g_gl_has_framebuffer_object;
  g_shader_capable = glext_shaders_possible();
  if (ground_mipmaps.selected == 0)
    g_ground_mipmaps = 0;
  g_shaders_on = use_shader.selected == 1 && g_shader_capable;
  if (g_shaders_on)
    g_shaders_on = shader_init();
  g_terrain_normal_maps =
      (render_texture.selected == 3 || render_texture.selected == 4) ? g_shaders_on : 0;

  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(50.0f / 255.0f, 0.6f, 0.8f, 0.0f);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (g_flat_shading)
    glShadeModel(GL_FLAT);
}

// Start track: "--track" or else the "track" setting; a named folder that
// is not catalogued is reported and starts nothing.
void choose_start_track(void)
{
  const char *name = g_track_dir ? g_track_dir : track;
  if (catalogue_select_track(name) || !g_track_dir)
    return;
  std::string line = std::string("No track folder '") + g_track_dir + "'\n";
  report(line.c_str());
  g_track_dir = nullptr;
}

void reset_rider_slots(void)
{
  for (int s = 0; s < MAX_RIDERS; s++) {
    g_riders[s] = nullptr;
    g_rider_kind[s] = RIDER_REPLAYED;
    g_lineup[s] = LINEUP_EMPTY;
  }
  g_standings_count = 0;
  if (!g_demo_path_arg)
    g_lineup[0] = LINEUP_ROBOT;
  g_demo_rider_count = 0;
}

void set_up_loop(void)
{
  const GameOptions &o = g_startup.options;
  frame_loop_init(&g_loop);
  g_loop.warp = o.warp;
  g_loop.lock_fps = o.lock_fps;
  g_loop.record_video = o.record_video;
  g_loop.audio_out = g_startup.audio_out;
  g_loop.draw_hud = o.draw_hud;
  g_loop.draw_paused = o.draw_paused;
  g_loop.glfinish = o.glfinish;
  g_loop.editor_enabled = g_editor_enabled;
  g_loop.windowed = g_open_video_mode == 1;
  g_loop.cursor_x = g_startup.cursor_x;
  g_loop.cursor_y = g_startup.cursor_y;
  g_loop.view = VIEW_ONBIKE;
  if (o.chase_center_set)
    std::memcpy(g_chase_center, o.chase_center, sizeof g_chase_center);
  g_loop.sim_time = g_loop.target_time = 0.0;
  int sec, usec;
  zapl_time_now(&sec, &usec);
  g_loop.prev_time = sec + usec * 1e-6;
  frame_loop_read_seams(&g_loop);
  frame_hooks_connect(&g_frame_hooks, &g_loop);
}

// Steps 1 to 18: no window yet. 1 to go on, else 0 with *status.
int start_without_window(int argc, char **argv, int *status)
{
  if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
    vfs_open_home_folder();
    *status = 0;
    return 0;
  }
  for (int i = 0; i < CONSOLE_LINES; i++)
    g_console_lines[i][0] = 0;
  g_startup.stage = STAGE_FILES;
  if (!vfs_startup()) {
    zapl_message_box("Problem starting Quorvex", "Can't find game data\n");
    *status = 1;
    return 0;
  }
  zapl_log("Quorvex version %s\n", kBuildLabel);
  game_check_fixed_files();
  for (int i = 0; i < SERVER_HISTORY_SIZE; i++)
    g_server_history[i][0] = 0;
  for (int &d : g_crash_delay)
    d = 0;

  g_startup.stage = STAGE_SETTINGS;
  game_build_video_modes();
  terrain_mmx_detect();
  if (!g_mmx_available)
    zapl_log("This CPU does not have MMX!\n");
  config_setup_bike_choice();
  config_apply_stability_preset((int)stability.value);
  config_apply_graphics_preset(0);
  config_build_texture_choices();
  track_reset_lighting();
  config_read();

  OptionCursor cursor = {argc - 1, argv + 1, 0};
  g_loaded_track_dir = nullptr;
  g_track_dir = nullptr;
  for (RiderInfo &r : g_demo_riders)
    r.model[0] = 0;
  config_derive_render_parameters();
  options_defaults(&g_startup.options);
  std::string error, notes;
  int parsed = options_parse(&cursor, &g_startup.options, &error, &notes);
  fputs(notes.c_str(), stderr);
  if (parsed == OPTIONS_OPEN_HOME) {
    vfs_open_home_folder();
    *status = 0;
    return 0;
  }
  if (parsed == OPTIONS_FAIL) {
    fputs(error.c_str(), stderr);
    zapl_log("%s", error.c_str());
    *status = 1;
    return 0;
  }
  if (g_net_target)
    g_track_dir = nullptr;

  g_startup.stage = STAGE_CATALOGUES;
  if (!catalogue_scan_tracks()) {
    report("No tracks found\n");
    *status = 1;
    return 0;
  }
  catalogue_scan_demos();
  g_series_load_hook = series_load_file;
  g_series_free_hook = series_free_all;
  g_race_hooks.series_record_event = series_record_event;
  g_hud_series_title = series_event_title;   // the start title of a series event
  catalogue_scan_series();
  choose_start_track();
  return 1;
}

// Steps 27 to 33, after the first swap.
int start_game(void)
{
  resolve_input();
  bike_object_lists_create();
  if (!g_cameras.items && !grow_init(&g_cameras, (int)sizeof(TrackCamera)))
    mem_out_of_memory();
  g_startup.lists_made = 1;

  g_terrain = &g_terrain_record;
  if (!bike_world_create())
    return 0;
  g_startup.world_made = 1;
  g_bike_gate_post_hook = track_gate_post;
  editor_connect_track_hooks();   // track loads start the editor only with "--editor"
  g_frame_hooks.editor_key = editor_key;     // the editor's view: its mouse buttons and tools
  g_frame_hooks.editor_tick = editor_tick;
  g_frame_hooks.editor_layout = editor_panel_layout;
  g_frame_hooks.editor_draw = editor_draw;   // the top-down view; the panel comes through its own hook
  editor_log_read_seam();
  g_race_hooks.selected_track = catalogue_selected_track_dir;
  g_race_hooks.local_rider = config_local_rider_textures;   // race control: the rider's graphics
  demo_hooks_install();   // race control: histories and demos
  camera_control_connect(&g_frame_hooks);   // before the first restart places the free camera
  robot_install_hooks();   // race control: robots and riding lines
  engine_sound_connect_hooks();   // race control and frame loop: engine voices
  net_install_hooks();   // erosion to the server, the server's track and slots
  g_setup_rider_info_changed_hook = net_rider_info_touched;
  g_menu_hooks.send_disconnect = menu_send_disconnect;
  cmd_connect_menu_hooks();   // the console view and its commands

  // A named file that would not play is not tried again by the race reset:
  // it has said why once.
  const int named_demo = g_demo_path_arg && g_race_hooks.demo_play_open && g_race_hooks.demo_play_open();
  if (named_demo) {
    if (g_race_hooks.demo_track && g_race_hooks.demo_track()) {
      g_track_dir = g_race_hooks.demo_track();
      catalogue_select_track(g_track_dir);
    }
    if (g_race_hooks.demo_play_close)
      g_race_hooks.demo_play_close();   // the race reset opens it again
  }
  reset_rider_slots();
  if (g_track_dir) {
    g_track_dir = nullptr;
    race_restart(g_lineup, named_demo, 0, 0, 1000, skill.selected);
  }
  g_demo_path_arg = nullptr;
  g_window_width = xres;
  g_window_height = yres;
  g_menu_id = g_net_target ? -1 : 0;
  menu_connect_hooks(&g_frame_hooks);
  set_up_loop();
  return 1;
}

void free_input(void)
{
  menu_binding_capture_end();   // a capture left open holds axes of its own
  if (g_startup.cursor_x)
    zapl_axis_close(g_startup.cursor_x);
  if (g_startup.cursor_y)
    zapl_axis_close(g_startup.cursor_y);
  g_startup.cursor_x = g_startup.cursor_y = nullptr;
  for (KeyBinding *b : {&pause_key, &step_key, &rewind_key, &skip_key, &next_key, &prev_key})
    close_binding_axis(b);
  for (ControlBinding *row = g_control_table; row && row->binding; row++)
    close_binding_axis(row->binding);
  // The chat and screenshot keys are presses only, but an axis named in
  // "@config" would still have been opened.
  close_binding_axis(&console_key);
  close_binding_axis(&screenshot_key);
}

// A caption on the loading screen (while there is a window) and in the log.
void caption(const char *text)
{
  if (g_display)
    loadscreen_show_logged(text);
  else
    zapl_log("%s\n", text);
}

} // namespace

int game_startup(int argc, char **argv, int *status)
{
  *status = 0;
  zapl_ignore_write_signals();
  g_startup = StartupState{};
  if (!start_without_window(argc, argv, status))
    return 0;

  g_display = open_window();
  if (!g_display) {
    const char *why = zapl_last_error();
    size_t n = strlen(why);
    fprintf(stderr, "Can't open the window: %s%s", why, n && why[n - 1] == '\n' ? "" : "\n");
    *status = 1;
    return 0;
  }
  g_startup.stage = STAGE_WINDOW;
  if (!open_audio()) {
    *status = 1;
    return 0;
  }
  // A window that never becomes drawable fails the run.
  if (!wait_drawable()) {
    zapl_log("The window never became drawable\n");
    *status = 1;
    return 0;
  }
  set_up_gl();
  font_load_all();
  g_tex_tach = tex_load("!@tach.png");
  g_tex_shifter = tex_load("!@shifter.png");
  g_tex_pitboard = tex_load("!@pitboard.png");
  g_title_texture = tex_load("!@title.png");
  if (!zapl_gl_swap(g_display))
    return 0;
  if (!start_game()) {
    *status = 1;
    return 0;
  }
  return 1;
}

int game_shutdown(int status)
{
  const int stage = g_startup.stage;
  if (stage == STAGE_NONE)
    return status;
  const int full = stage >= STAGE_WINDOW;

  net_leave();   // one disconnect packet when connected, then the offline values
  if (full)
    race_free_all();
  if (g_startup.world_made)
    dCloseODE();
  g_startup.world_made = 0;

  if (full)
    caption("Freeing memory (1)");
  if (g_startup.lists_made) {
    bike_object_lists_free();
    grow_free(&g_cameras);
    g_cameras = GrowArray{};
    g_startup.lists_made = 0;
  }
  // The lighting defaults made the flare list; only a track unload frees it.
  grow_free(&g_flares);
  g_flares = GrowArray{};
  if (full) {
    caption("Closing input devices");
    free_input();
    caption("Closing audio");
  }
  if (g_audio) {
    zapl_audio_close(g_audio);
    g_audio = 0;
  }
  if (g_startup.audio_out) {
    if (!vfs_close(g_startup.audio_out))
      zapl_log("The audio capture could not be written whole\n");
    g_startup.audio_out = nullptr;
    g_loop.audio_out = nullptr;
  }
  engine_sound_free_tables();
  if (full) {
    caption("Writing config files");
    config_write();
    sock_cleanup();
    caption("Freeing memory (2)");
  }
  catalogue_free_tracks();
  if (full)
    caption("Freeing memory (3)");
  config_free_texture_choices();
  catalogue_free_demos();
  game_free_video_modes();
  engine_sound_free_samples();
  if (full)
    caption("Freeing file list");
  vfs_shutdown();
  if (full)
    caption("Freeing memory (4)");
  shape_free_all();
  if (full) {
    caption("Deleting textures");
    tex_purge(1);
    caption("Deleting models");
    model_purge(1);
    font_free_all();
    shader_release_all();
  }
  zapl_gl_close(g_display);
  g_display = nullptr;
  zapl_log(nullptr);
  // Texture aliases and binding names point into the pool until the
  // textures and the window are gone, so the pool goes last.
  strpool_free_all();
  mem_dump_live();
  g_startup.stage = STAGE_NONE;
  if (full)
    zapl_sleep(1, 0);
  return status;
}
