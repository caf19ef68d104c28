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
// Listener of the engine sounds: the last drawn camera's velocity (ft/s)
// and rotation (row-major; columns are its right, up and back axes).
extern float g_camera_vel[3];
extern float g_camera_rot[9];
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
