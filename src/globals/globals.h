// Globals that a lower subsystem reads but a higher one owns: race control's
// clock, the front end's handles and settings. Kept at the bottom so every
// library can link them without calling upwards.
#pragma once

struct ZaplDisplay;
struct Bike;
struct dxWorld;       // ODE's dWorldID and dJointGroupID point at these
struct dxJointGroup;

constexpr int MAX_RIDERS = 160;  // slot 160 means no rider

// ---- Front end ----
extern ZaplDisplay *g_display;   // the game's one window, NULL until opened
extern int g_audio;              // audio handle, 0 while audio is off
extern double g_game_time;       // seconds of game time, advanced per frame
extern int g_debug_level;        // 0, 1 with --debug, 2 with --super-debug
// Track and ground settings the terrain reads.
extern const char *g_track_dir;      // current track folder name, NULL = none
extern float g_ground_lod_detail;    // ground detail: divides the mesh error (0.02 before start-up)
extern int g_ground_texture_size;    // ground page texels per side, 32 << resolution index
extern int g_ground_mipmaps;         // "Enable Ground Mipmaps"
extern int g_near_page_min_level;    // lowest near page level used; above 5 only far pages
extern int g_terrain_normal_maps;    // shader terrain method with shaders on
extern int g_shaders_on;             // shader programs in use
extern int g_fbo_available;          // framebuffer objects usable
extern int g_particle_amount;        // dirt particles per wheel and tick x 100 ("roost_density")
// Texture settings the texture cache reads.
extern int g_texture_reduction;      // top mip levels dropped from every texture, 0..4
extern int g_texture_compress;       // "texture_compress": 0 never, 1 when the texture asks, 2 always
// Model drawing settings.
extern int g_no_vertex_arrays;       // "--novertexarrays": parts without a list drawn in immediate mode
extern int g_reflections;            // "Enable Reflections": the environment-mapped second pass
extern float g_model_lod_scale;      // multiplies the camera distance of the level choice
extern float g_model_lod_bias;       // subtracted from each level's switch distance (feet)

// ---- Scene rendering ----
extern float g_camera_eye[3];        // eye of the view being drawn, feet
// Row-major rotation of the last drawn view: its columns are the camera's
// right, up and back axes in world coordinates (it looks along -back).
extern float g_camera_rot[9];
extern float g_camera_vel[3];        // listener velocity, ft/s (0 off the bike)
extern int g_stat_billboards;        // billboards drawn by the last world view
// A trackside camera of the track's "cameras" file (also the free camera).
struct TrackCamera {
  float x, y, z;
  float yaw, pitch;            // radians; yaw 0 looks along +z, positive pitch up
  float yaw_rate, pitch_rate;  // radians per second, for the camera control
  float fov;                   // degrees
  float autofov_size;          // 0 = off
};
extern TrackCamera g_free_camera;
// One key of a keyframed camera path, sorted by tick.
struct CameraKeyframe {
  float pos[3];
  float quat[4];               // x, y, z, w
  float fov;                   // degrees
  int tick;
};
static_assert(sizeof(CameraKeyframe) == 36, "camera keyframes are 36 bytes");
extern CameraKeyframe *g_camera_keys;    // g_camera_key_count of them, NULL none
extern int g_camera_key_count;
extern int g_keycam_mode;            // 1 while the keyframed path plays
extern int g_model_vertices;         // model vertices drawn this frame
extern int g_model_triangles;        // model triangles drawn this frame

// ---- Race control ----
extern int g_tick;               // race clock in ticks of 1/128 s
constexpr double g_tick_seconds = 1.0 / 128.0;
extern int g_race_start_tick;    // tick at which the start gate drops
extern int g_race_final_lap;     // lap that ends the race; 1000000 while undecided
extern Bike *g_riders[MAX_RIDERS];   // by rider slot, NULL = empty
struct StandingsEntry {
  int slot;                      // MAX_RIDERS = none
  int gates;                     // gates passed
  int tick;                      // tick of the last gate passed
};
extern StandingsEntry g_standings[MAX_RIDERS];   // leader first
extern int g_standings_count;
extern int g_crash_delay[16];    // extra crash ticks by min(crash count, 15)
extern int g_net_no_arcade;      // the race server turned arcade physics off
extern int g_erode_strength;     // erosion on while above 0 ("--erode", the server's "erode")

// One point of a learnt riding line (20 bytes).
struct LinePoint {
  float x, y, z;                 // frame position, feet
  float speed;                   // ft/s, negative while airborne
  float lean;                    // rad
};

// ---- Track lap lists (filled by the timing-gate reader) ----
// The first-lap list followed by one normal lap; an entry of 100000 or more
// is a gate that does not count. With no gates every length is 0.
extern int g_gate_count;
extern int *g_lap_gates;
extern int g_firstlap_len, g_normallap_len;          // at most 256 each
extern int g_firstlap_counted, g_normallap_counted;  // entries below 100000

// ---- Physics world (created by the front end at start-up) ----
extern dxWorld *g_ode_world;         // gravity (0, -32, 0)
extern dxJointGroup *g_contact_group;    // motor and contact joints of one world step

// ---- Texture accounting ----
extern unsigned g_tex_memory;    // bytes uploaded since the last level change

// ---- Setting records ----
struct ChoiceSetting {
  const char *label;
  const char *const *options;
  int count;
  int selected;
  int rect[4];                   // x0 y0 x1 y1, written by the widget kit
};
struct NumberSetting {
  const char *label;
  double value;
  double step;
  double min;
  double max;
  int rect[4];
  int track_left, track_right;
};

// Bike setup settings, named after their configuration keys; setup_apply
// reads them.
extern NumberSetting leveling, roll_damping, roll_limit_angle, roll_limit_factor;
extern NumberSetting steering_damping, steering_strength, max_steering_force, direct_steering;
extern NumberSetting slow_damping_speed, slow_damping_factor;
extern NumberSetting land_damping_falloff, land_damping_factor;
extern NumberSetting full_lock_speed, restricted_lock_speed, restricted_lock;
extern NumberSetting auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
extern NumberSetting front_sprocket_adjustment, rear_sprocket_adjustment;
extern NumberSetting fork_compression_adjustment, fork_slow_compression_adjustment;
extern NumberSetting fork_rebound_adjustment, fork_slow_rebound_adjustment;
extern NumberSetting fork_spring_rate_adjustment, fork_preload_adjustment, fork_oil_level_adjustment;
extern NumberSetting shock_compression_adjustment, shock_slow_compression_adjustment;
extern NumberSetting shock_rebound_adjustment, shock_slow_rebound_adjustment;
extern NumberSetting shock_spring_rate_adjustment, shock_preload_adjustment;
extern NumberSetting rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
extern NumberSetting rider_mass_distribution;
extern ChoiceSetting arcade, front_brake, rear_brake, stop_wheelies;
extern ChoiceSetting auto_shift, auto_dab, auto_align;
// "Use Shader Programs" ("No"/"Yes") and "Compress Textures" ("No"/"Yes"/"Always").
extern ChoiceSetting use_shader, texture_compress;

// A text field: the buffer holds max_length + 1 bytes.
struct TextSetting {
  const char *label;
  int max_length;
  char *text;
  int caret;                     // 0..strlen(text)
  int insert;                    // 1 insert, otherwise overwrite
  int rect[4];
};
// "Field Of View": degrees across a 4:3 picture.
extern NumberSetting fov;

// ---- Settings the configuration owns and lower subsystems read ----
// Defined in globals.cpp, written only by the front end (frontend/config.h).
extern int draw_fps, draw_time, draw_ping, draw_speed;   // HUD status lines
extern int billboard_optimize_lookahead;
extern float map_scale;              // HUD track map, 0.125..8
extern int g_demo_backups;           // "demo_backups": kept rotated demos, used within 0..100
extern NumberSetting ghost_fade_distance;
extern NumberSetting first_person_height, first_person_angle;
extern NumberSetting third_person_height, third_person_distance;   // feet
extern NumberSetting volume, comp_volume;                          // 0..10
extern ChoiceSetting lens_flare, hide_rider, rigid_camera;
// The rider: model, graphics ("default" first; options built at start-up),
// name (63 characters) and number (3).
extern ChoiceSetting bike, rider_texture, head_texture, bike_texture, wheel_texture;
extern TextSetting name, number;
extern NumberSetting stability;      // 0..100: the preset over the fifteen stability settings
extern ChoiceSetting sticky_dab, reverse_steering, lean_indicator;   // "No"/"Yes"
extern ChoiceSetting record;   // "Record Demo" No/Yes: online races are recorded too
// ---- end of the configuration's settings ----

// ---- Front end input state the menus and the loading screen share ----
struct KeyBinding;               // the front end's binding record
// One row of the control table: the binding it reads, the RiderControls
// index it feeds, the sign and the current value (0..1).
struct ControlBinding {
  KeyBinding *binding;           // NULL ends the table
  int control;
  float scale;
  float value;
};
extern ControlBinding *g_control_table;   // never NULL: at least the end row
// One tick of player inputs, built by the frame loop from g_control_table
// and applied to the local rider's bike by race control.
struct RiderControls {
  float steer;        // +1 left .. -1 right
  float throttle;     // 0..1
  float front_brake;  // 0..1
  float rear_brake;   // 0..1
  float shift;        // +1 up, -1 down
  float clutch;       // 0..1
  float dab;          // sit/dab 0..1
  float back_up;      // 0..1
  float lean;         // +1 backward, -1 forward
};
constexpr int RIDER_CONTROL_COUNT = 9;   // ControlBinding::control indexes the floats above
// Event codes of the named keys, looked up by the front end at start; the
// initial values are the codes the lookup gives for the standard names.
enum {
  KC_UP, KC_DOWN, KC_LEFT, KC_RIGHT, KC_ENTER, KC_KEYPAD_ENTER, KC_ESC, KC_PAUSE,
  KC_CURSOR_LEFT, KC_CURSOR_RIGHT, KC_PAGE_UP, KC_PAGE_DOWN, KC_CLOSE, KC_CODE_COUNT
};
extern int g_key_codes[KC_CODE_COUNT];
extern int g_mouse_button_down;  // left-button drag state of the menus
extern int g_mouse_x, g_mouse_y; // window pixels, y downward
extern int g_window_width, g_window_height;   // client size of the current frame
extern unsigned g_title_texture; // GL id of "!@title.png", 0 until loaded

// ---- Track lighting the projection reads ----
extern float g_near_plane, g_far_plane;   // clip distances, feet (0.25 and 5000 by default)

// ---- Frame loop state that lower subsystems read ----
extern int g_fps_histogram[8];       // frames by elapsed time: bucket b < 2^b ticks, 7 longer
extern double g_frame_step_min;      // smallest unscaled frame step since the HUD reset it (s)
extern double g_frame_step_max;      // largest, likewise
extern int g_menu_id;                // open menu screen, -1 none
extern int g_tv_camera;              // trackside camera of view 4, -1 the free camera
// Network client state read before the client exists: offline values.
extern int g_net_socket;             // -1 offline; anything else is online
extern const char *g_net_target;     // server address, NULL none
extern int g_net_server_tick;        // server's race clock, 0 until known
extern int g_net_start_gate;         // our gate in the current race, 160 watching

// ---- Race control: the loaded track ----
extern const char *g_loaded_track_dir;   // folder of the loaded track, NULL none

// ---- Command-line values that lower subsystems read (frontend/options.cpp sets them) ----
extern int g_learn_lines;            // "--learn": riding lines are learnt and saved
extern double g_fake_lag;            // "--fake-lag": seconds of added network delay, 0..1
extern int g_fake_loss;              // "--fake-loss": percent of packets dropped, 0..100
extern int g_accurate_skip;          // "--accurate-skip": demo skips replay every tick
extern int g_draw_render_stats;      // "--draw-render-stats"
extern int g_print_orientation;      // "--print-orientation"
extern const char *g_server_password;    // "--password", NULL none
extern const char *g_demo_path_arg;      // demo file named on the command line, NULL none
// Set by start-up after the GL probe.
extern int g_shader_capable;         // fragment shaders and more than 3 texture units
extern unsigned g_tex_tach, g_tex_shifter, g_tex_pitboard;   // HUD images, 0 until loaded
// ---- end of the command-line values ----
