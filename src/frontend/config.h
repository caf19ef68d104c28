// The front end's setting records and the configuration file "@config":
// reading it at start-up, writing it at exit, key bindings, the stability
// and graphics presets, the render parameters derived from the settings and
// the video-mode list. Records read by lower subsystems live in
// globals/globals.h; the rest are here. Main thread only.
#pragma once
#include <cstdint>

#include "bike/bike.h"
#include "globals/globals.h"

struct RiderInfo;
struct Stream;
struct ZaplAxis;
struct ZaplVideoMode;

// ---- Key bindings --------------------------------------------------------------

// A key or an analog axis; either name set, or neither (unbound). Codes and
// axis handles are resolved at start-up or by the controls screen.
struct KeyBinding {
  const char *label;
  const char *key_name;          // pooled, NULL = no key
  int key_code;                  // zapl_key_lookup of key_name
  const char *axis_name;         // pooled, NULL = no axis
  ZaplAxis *axis;                // NULL until opened
  float axis_at_zero;            // raw axis value that maps to 0
  float axis_at_one;             // raw axis value that maps to 1
  int rect[4];
};

// The twelve bindings of the control table, in table order, then the eight
// that act on presses only.
extern KeyBinding left_key, right_key, throttle_key, front_brake_key, rear_brake_key;
extern KeyBinding upshift_key, downshift_key, clutch_key, dab_key, back_up_key;
extern KeyBinding lean_forward_key, lean_backward_key;
extern KeyBinding pause_key, step_key, rewind_key, skip_key, prev_key, next_key;
extern KeyBinding console_key, screenshot_key;
constexpr int CONFIG_BINDING_COUNT = 20;
// The 20 bindings in "@config" order (throttle_key first).
extern KeyBinding *const g_config_bindings[CONFIG_BINDING_COUNT];
// The 12 rows of the control table and the end row (binding NULL); start-up
// points g_control_table here.
constexpr int CONTROL_ROW_COUNT = 12;
extern ControlBinding g_control_rows[CONTROL_ROW_COUNT + 1];

// Parses "(k)name", a bare "name" or "(at_zero,at_one)axis" into the binding,
// clearing it first. Always 1.
int config_parse_binding(KeyBinding *binding, const char *text);

// ---- Plain settings -----------------------------------------------------------

extern int xres, yres;               // "Windowed" window size, 1..16384
extern int spy;                      // Previous/Next Bike may leave the local rider
extern const char *track;            // start track folder (pooled), "rabbithill"
// "message_lines" is g_console_max_lines (core), kept within 0..1000;
// "demo_backups" is g_demo_backups (globals).

// ---- Race settings ----------------------------------------------------------

extern ChoiceSetting skill, time_trial_abort, playback_mode;   // record: globals.h
extern NumberSetting minutes, laps;
constexpr int GATE_SLOT_COUNT = 40;
// "slot00".."slot39": "Empty", "Human", "Robot", "Robot (2 stroke)",
// "Robot (4 stroke)"; the index is the lineup code.
extern ChoiceSetting gate_slots[GATE_SLOT_COUNT];
// "Track": options are the track display names (the catalogue sets options
// and count); "@config" stores the selected track's folder name.
extern ChoiceSetting track_choice;

// ---- Graphics settings ---------------------------------------------------------
// (use_shader and texture_compress are in globals.h.)

extern ChoiceSetting video_mode;     // built by game_build_video_modes
extern NumberSetting ground_detail, ground_texture_detail;
extern ChoiceSetting ground_texture_dim, ground_mipmaps, render_texture;
extern NumberSetting model_detail, model_texture_detail, roost_density;
extern ChoiceSetting reflections;
extern ChoiceSetting use_fbo;        // read from old files only, never written

// ---- Network settings ------------------------------------------------------------

extern TextSetting server_name;      // at most 127 characters
constexpr int SERVER_HISTORY_SIZE = 16;
constexpr int SERVER_TEXT_SIZE = 128;
extern char g_server_history[SERVER_HISTORY_SIZE][SERVER_TEXT_SIZE];   // 0 = most recent
extern int g_server_history_pos;     // Multiplayer screen's position, -1 none

// ---- Bike models and their graphics ------------------------------------------------

// The 68 "Bike" options (catalogue order) and the bike-graphics texture
// prefix of each.
extern const char *const g_bike_model_names[BIKE_MODEL_COUNT];
extern const char *const g_bike_graphics_prefix[BIKE_MODEL_COUNT];
// Gives "Bike" its 68 options and selects "yz250f(2017)".
void config_setup_bike_choice(void);
// The prefix of the selected "Bike" option ("yz250fv2014-" outside the list).
const char *config_bike_graphics_prefix(void);
// Fills the four texture choices from the texture index ("default" first):
// rider_texture "rider_body-", head_texture "rider_head-", bike_texture the
// selected bike's prefix, wheel_texture "wheels-".
void config_build_texture_choices(void);
// Rebuilds bike_texture's list for the selected bike; selection 0.
void config_rebuild_bike_textures(void);
// The texture file of the choice's selected option (one of the four), or
// NULL for "default" or a selection outside the list.
const char *config_texture_file(const ChoiceSetting *choice);
// Race control's local rider: the files of the four texture choices into
// body, helmet, bike and wheels ("" for "default").
void config_local_rider_textures(RiderInfo *info);
// Frees the eight texture lists; the choices are empty afterwards.
void config_free_texture_choices(void);

// ---- Presets ----------------------------------------------------------------------

// Sets the fifteen stability settings from a stability of 0..100; returns
// the segment used (0..4).
int config_apply_stability_preset(int stability);

// One graphics setting's value in each of the four presets: a number
// setting takes values[], a choice the option named by options[].
struct GraphicsPreset {
  NumberSetting *number;
  ChoiceSetting *choice;
  double values[4];
  const char *options[4];
};
constexpr int GRAPHICS_PRESET_ROWS = 12;
extern const GraphicsPreset g_graphics_presets[GRAPHICS_PRESET_ROWS];
// Button texts of the four columns ("Use Compatibility Settings" first).
extern const char *const g_graphics_preset_buttons[4];
// Copies column 0..3 into the twelve settings (others ignored).
void config_apply_graphics_preset(int column);

// Derived render parameters (g_ground_lod_detail, g_near_page_min_level,
// g_ground_texture_size, g_model_lod_scale, g_model_lod_bias, g_model_detail,
// g_texture_reduction, g_texture_compress, g_particle_amount, g_reflections,
// g_render_texture_method) from the settings as they stand.
void config_derive_render_parameters(void);

// ---- Video modes --------------------------------------------------------------------

// "Default Fullscreen", "Windowed", then "%dx%d" of every platform mode with
// the desktop's bits per pixel; sizes 0 x 0 for the first two.
void game_build_video_modes(void);
// The same from a list ending with an all-zero entry, desktop first.
void game_build_video_modes_from(const ZaplVideoMode *modes);
void game_free_video_modes(void);
struct VideoModeSize {
  int width, height;
};
extern VideoModeSize *g_video_mode_sizes;   // video_mode.count entries

// ---- The configuration file ------------------------------------------------------

// Reads "@config" (home folder first); a missing file changes nothing.
void config_read(void);
// Writes "@config" through a temporary file renamed over it; on any failure
// the old file stays and the log says why. 1 when written.
int config_write(void);
// The line loop and the writer on an open stream (tests, benchmarks).
void config_read_stream(Stream *s);
// 1 when every write succeeded.
int config_write_stream(Stream *s);
// The selected option's text, "" when nothing valid is selected.
const char *config_choice_text(const ChoiceSetting *c);
// One "key=value" line (no line end): what config_read does with it.
void config_read_line(const char *line);
// A text setting from a file's value, cut to the field's length. The cut
// text loses its trailing CRs and LFs as the file's value did, so it reads
// back the same once written.
void config_text_set(TextSetting *field, const char *value);
// The line loop of both readers: lines of at most 1023 characters split at
// the first '=' (the value without trailing CR and LF) handed to take;
// lines without '=' are skipped.
void config_read_pairs(Stream *s, int (*take)(const char *key, const char *value));

// Writes the game file name through the game file temp: renamed over name
// only when every write, the flush, the fsync and the close succeeded, so a
// failure keeps the old file whole (the temporary file is removed). 1
// written, 0 a write failed, -1 temp could not be opened.
int config_write_file(const char *name, const char *temp, int (*writer)(Stream *s));

// Bike setup keys: the setup reader (1 when it took the key) and writer (1
// when every write succeeded); config_read_setup_key and config_write_setup
// unless a test sets others. NULL: no setup keys are read or written.
extern int (*g_config_read_setup_key_hook)(const char *key, const char *value);
extern int (*g_config_write_setup_hook)(Stream *s);

// ---- Bike setup (setup_keys.cpp) ---------------------------------------------------

constexpr int SETUP_KEY_COUNT = 57;
// One setup line: 1 when the key is a setup key, whether or not the value
// was taken; 0 otherwise (the key is compared exactly).
int config_read_setup_key(const char *key, const char *value);
// The 57 "key=value" lines in file order; 1 when every write succeeded.
int config_write_setup(Stream *s);

// Longest setup name; a name is one path component of letters, digits, '-',
// '_' and '.', not starting with '.'.
constexpr int SETUP_NAME_MAX = 127;
int setup_name_valid(const char *name);
// "@setups/" + name read line by line into config_read_setup_key, then the
// settings pushed into the viewed bike when it is the local human's. 1 when
// the file was read; 0 for a refused name or a file that can't be opened
// (nothing changes then).
int setup_file_read(const char *name);
// "@setups/" + name written from the settings through a temporary file; 1
// when written, 0 (and the old file whole) otherwise.
int setup_file_write(const char *name);
// Called after a setup file was read: the rider info must be sent again.
// NULL until the network client sets it.
extern void (*g_setup_rider_info_changed_hook)(void);
