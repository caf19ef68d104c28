/*
 * Gives storage and starting values to the state that start-up, the menus, race control, rendering
 * and networking share. The initialisers hold first; start-up then overwrites some of them from
 * the configuration, the command line, the OpenGL probe and the opened window. Settings are
 * records that pair a current value with its label and its limits or option list, so the value
 * given here is also the default. Null pointers, zero counts and -1 mark things not yet made, and
 * start-up and shutdown test several of these before acting.
 */
#include "globals/globals.h"

ZaplDisplay *g_display = nullptr;
// Zero means no audio is open. It stays so when the nosound option is set without audio capture,
// and game_shutdown closes only a nonzero handle.
int g_audio = 0;
double g_game_time = 0.0;
int g_debug_level = 0;
// Null means no track was named. start_game uses a non-null value as the sign to start a race,
// then clears it before race_restart, which can reach the choice through the selected_track hook.
const char *g_track_dir = nullptr;
float g_ground_lod_detail = 0.02f;
int g_ground_texture_size = 128;
// set_up_gl only ever lowers this to 0, when the ground_mipmaps choice is 0, so the 1 here is what
// leaves mipmaps on otherwise.
int g_ground_mipmaps = 1;
int g_near_page_min_level = 0;
// Follows g_shaders_on when render_texture is 3 or 4 and is 0 otherwise, so it has to be set after
// shader_init has given its result.
int g_terrain_normal_maps = 0;
// Ends up nonzero only if the use_shader choice is 1, the driver is capable and shader_init
// succeeds. A failure in any of the three leaves it 0.
int g_shaders_on = 0;
int g_fbo_available = 0;
int g_particle_amount = 250;
int g_texture_reduction = 0;
int g_texture_compress = 1;
int g_no_vertex_arrays = 0;
int g_reflections = 1;
float g_model_lod_scale = 1.0f;
float g_model_lod_bias = 0.0f;
float g_camera_eye[3] = {0, 0, 0};
// Identity matrix, so the camera starts unrotated.
float g_camera_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float g_camera_vel[3] = {0, 0, 0};
int g_stat_billboards = 0;
TrackCamera g_free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
CameraKeyframe *g_camera_keys = nullptr;
int g_camera_key_count = 0;
int g_keycam_mode = 0;
int g_model_vertices = 0;
int g_model_triangles = 0;

int g_tick = 0;
int g_race_start_tick = 0;
int g_race_final_lap = 1000000;
// A null entry is an empty slot. reset_rider_slots clears the pointers without freeing any bike,
// so it must not run while they still own one.
Bike *g_riders[MAX_RIDERS] = {};
StandingsEntry g_standings[MAX_RIDERS] = {};
int g_standings_count = 0;
int g_crash_delay[16] = {};
int g_net_no_arcade = 0;
int g_erode_strength = 0;

int g_gate_count = 0;
int *g_lap_gates = nullptr;
int g_firstlap_len = 0, g_normallap_len = 0;
int g_firstlap_counted = 0, g_normallap_counted = 0;

// Shutdown decides whether to call dCloseODE from g_startup.world_made, not from this pointer, and
// calls race_free_all first.
dxWorld *g_ode_world = nullptr;
dxJointGroup *g_contact_group = nullptr;

unsigned g_tex_memory = 0;

// label, value (the default), step, min, max
NumberSetting leveling = {"Leveling", 20, 1, 0, 100, {}, 0, 0};
NumberSetting roll_damping = {"Roll Damping", 60, 1, 0, 100, {}, 0, 0};
NumberSetting roll_limit_angle = {"Roll Limit Angle", 45, 1, 0, 180, {}, 0, 0};
NumberSetting roll_limit_factor = {"Roll Limit Factor", 10, 1, 0, 64, {}, 0, 0};
NumberSetting steering_damping = {"Steering Damping", 45, 1, 0, 100, {}, 0, 0};
NumberSetting steering_strength = {"Steering Strength", 75, 1, 0, 100, {}, 0, 0};
NumberSetting max_steering_force = {"Max Steering Force", 400, 5, 0, 1000, {}, 0, 0};
NumberSetting direct_steering = {"Direct Steering", 1, 0.125, 0, 1, {}, 0, 0};
NumberSetting slow_damping_speed = {"Slow Damping Speed", 40, 1, 0, 100, {}, 0, 0};
NumberSetting slow_damping_factor = {"Slow Damping Factor", 2, 0.25, 1, 10, {}, 0, 0};
NumberSetting land_damping_falloff = {"Landing Damping Falloff", 0.25, 0.0625, 0, 0.5, {}, 0, 0};
NumberSetting land_damping_factor = {"Landing Damping Factor", 2, 0.25, 1, 3, {}, 0, 0};
NumberSetting full_lock_speed = {"Full Lock Speed", 10, 1, 1, 100, {}, 0, 0};
NumberSetting restricted_lock_speed = {"Restricted Lock Speed", 50, 1, 1, 100, {}, 0, 0};
// The default lies on the step grid: 7.5 is 60 steps of 0.125 above the minimum. Steps that are
// powers of two, such as 0.125, add up without rounding error in binary floating point.
NumberSetting restricted_lock = {"Restricted Lock Angle", 7.5, 0.125, 0, 45, {}, 0, 0};
NumberSetting auto_clutch_rpms = {"Auto Clutch RPMs", 5000, 100, 0, 5000, {}, 0, 0};
NumberSetting brake_torque = {"Braking Torque (Front)", 500, 10, 0, 500, {}, 0, 0};
NumberSetting rear_brake_torque = {"Braking Torque (Rear)", 250, 10, 0, 500, {}, 0, 0};
NumberSetting max_dab_speed = {"Max Dab Speed (MPH)", 60, 1, 5, 60, {}, 0, 0};
NumberSetting front_sprocket_adjustment = {"Countershaft Sprocket", 0, 1, -2, 2, {}, 0, 0};
NumberSetting rear_sprocket_adjustment = {"Rear Sprocket", 0, 1, -2, 2, {}, 0, 0};
NumberSetting fork_compression_adjustment = {"Fork High Speed Compression Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_slow_compression_adjustment = {"Fork Low Speed Compression Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_rebound_adjustment = {"Fork High Speed Rebound Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_slow_rebound_adjustment = {"Fork Low Speed Rebound Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_spring_rate_adjustment = {"Fork Spring Rate", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_preload_adjustment = {"Fork Preload", 50, 1, 0, 100, {}, 0, 0};
NumberSetting fork_oil_level_adjustment = {"Fork Oil Level", 50, 1, 0, 100, {}, 0, 0};
NumberSetting shock_compression_adjustment = {"Shock High Speed Compression Damping", 75, 1, 0, 100, {}, 0, 0};
NumberSetting shock_slow_compression_adjustment = {"Shock Low Speed Compression Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting shock_rebound_adjustment = {"Shock High Speed Rebound Damping", 75, 1, 0, 100, {}, 0, 0};
NumberSetting shock_slow_rebound_adjustment = {"Shock Low Speed Rebound Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting shock_spring_rate_adjustment = {"Shock Spring Rate", 50, 1, 0, 100, {}, 0, 0};
NumberSetting shock_preload_adjustment = {"Shock Preload", 50, 1, 0, 100, {}, 0, 0};
NumberSetting rider_yspring = {"Rider Vertical Spring", 50, 1, 0, 100, {}, 0, 0};
NumberSetting rider_ydamping = {"Rider Vertical Damping", 50, 1, 0, 100, {}, 0, 0};
NumberSetting rider_zspring = {"Rider Forward Spring", 50, 1, 0, 100, {}, 0, 0};
NumberSetting rider_zdamping = {"Rider Forward Damping", 50, 1, 0, 100, {}, 0, 0};
// The default is also the minimum, so this can only be raised: 17 steps of 0.01 lead from 0.33 to
// 0.5.
NumberSetting rider_mass_distribution = {"Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5, {}, 0, 0};

// The order matters because code compares the selected index, not the text: set_up_gl takes
// use_shader.selected == 1 as "Yes". The count in each setting must also match its list's length.
static const char *const k_no_yes[] = {"No", "Yes"};
static const char *const k_brake_modes[] = {"Normal", "Antilock"};
static const char *const k_wheelie_modes[] = {"No", "Yes", "Front Only"};
// label, options, count, selected (the default)
ChoiceSetting arcade = {"Arcade Physics", k_no_yes, 2, 1, {}};
ChoiceSetting front_brake = {"Front Brake", k_brake_modes, 2, 1, {}};
ChoiceSetting rear_brake = {"Rear Brake", k_brake_modes, 2, 0, {}};
ChoiceSetting stop_wheelies = {"Stop Wheelies", k_wheelie_modes, 3, 1, {}};
ChoiceSetting auto_shift = {"Automatic Shifting", k_no_yes, 2, 1, {}};
ChoiceSetting auto_dab = {"Dab When Stopped", k_no_yes, 2, 1, {}};
ChoiceSetting auto_align = {"Realign After Fall", k_no_yes, 2, 1, {}};
static const char *const k_compress_modes[] = {"No", "Yes", "Always"};
ChoiceSetting use_shader = {"Use Shader Programs", k_no_yes, 2, 1, {}};
ChoiceSetting texture_compress = {"Compress Textures", k_compress_modes, 3, 1, {}};
NumberSetting fov = {"Field Of View", 110, 1, 10, 170, {}, 0, 0};

// ---- Settings the configuration owns and lower subsystems read ----
int draw_fps = 0, draw_time = 0, draw_ping = 1, draw_speed = 0;
int billboard_optimize_lookahead = 8;
float map_scale = 1.0f;
int g_demo_backups = 0;
NumberSetting ghost_fade_distance = {"Ghost Fade Distance", 10, 1, 0, 40, {}, 0, 0};
NumberSetting first_person_height = {"1st Person Height", 0, 0.03125, 0, 1, {}, 0, 0};
NumberSetting first_person_angle = {"1st Person Angle", 0, 1, 0, 40, {}, 0, 0};
NumberSetting third_person_height = {"3rd Person Height", 5, 1, 0, 20, {}, 0, 0};
NumberSetting third_person_distance = {"3rd Person Distance", 10, 1, 5, 40, {}, 0, 0};
NumberSetting volume = {"Volume", 10, 1, 0, 10, {}, 0, 0};
NumberSetting comp_volume = {"Competitor Volume", 8, 1, 0, 10, {}, 0, 0};
ChoiceSetting lens_flare = {"Enable Lens Flares", k_no_yes, 2, 1, {}};
ChoiceSetting hide_rider = {"Hide 1st Person Rider", k_no_yes, 2, 0, {}};
ChoiceSetting rigid_camera = {"Rigid 3rd person camera", k_no_yes, 2, 0, {}};
// Options of these five are filled at start-up (the bike list by the
// configuration, the textures from the texture index).
ChoiceSetting bike = {"Bike", nullptr, 0, 0, {}};
// With a count of 0, the selected index 0 names no option yet, so the list must be filled before
// it is used to look one up.
ChoiceSetting rider_texture = {"Riding Gear", nullptr, 0, 0, {}};
ChoiceSetting head_texture = {"Helmet", nullptr, 0, 0, {}};
ChoiceSetting bike_texture = {"Bike Graphics", nullptr, 0, 0, {}};
ChoiceSetting wheel_texture = {"Wheel Graphics", nullptr, 0, 0, {}};
// Writable storage for the edited text. The limit of 63 in the setting leaves one byte of the 64
// for the terminator, so change both together.
static char s_name_text[64] = "Joe Motocross";
static char s_number_text[4] = "999";
TextSetting name = {"Name", 63, s_name_text, 0, 1, {}};
TextSetting number = {"Number", 3, s_number_text, 0, 0, {}};   // overwrites
// start_without_window applies the stability preset from this value before config_read, so the
// preset does not wait for a saved value.
NumberSetting stability = {"Stability", 100, 1, 0, 100, {}, 0, 0};
ChoiceSetting sticky_dab = {"Sticky Sit/Dab", k_no_yes, 2, 0, {}};
ChoiceSetting record = {"Record Demo", k_no_yes, 2, 0, {}};   // the network client records online races
ChoiceSetting reverse_steering = {"Reversed Steering", k_no_yes, 2, 1, {}};
ChoiceSetting lean_indicator = {"Lean Indicator", k_no_yes, 2, 1, {}};
// ---- end of the configuration's settings ----

static ControlBinding k_no_controls[1] = {};
// The single zeroed row has a null binding, which ends the table. Loops over the rows therefore
// stop at once until resolve_input points this at g_control_rows.
ControlBinding *g_control_table = k_no_controls;
// Entries follow the KC_* order, the same as kMenuKeyNames, from "up" to "close". resolve_input
// replaces a code only when its name lookup succeeds, so these values remain as fallbacks.
int g_key_codes[KC_CODE_COUNT] = {0x1148, 0x1150, 0x114b, 0x114d, 0x101c, 0x111c, 0x1001,
                                   0x1045, 0x2000, 0x2002, 0x1149, 0x1151, 0xDEAD};
int g_mouse_button_down = 0;
int g_mouse_x = 0, g_mouse_y = 0;
int g_window_width = 640, g_window_height = 480;
unsigned g_title_texture = 0;
// Depth precision depends on the ratio of far to near, here 5000 / 0.25 = 20000. Halving the near
// plane costs about as much precision as doubling the far one.
float g_near_plane = 0.25f, g_far_plane = 5000.0f;

// ---- Frame loop state that lower subsystems read ----
int g_fps_histogram[8] = {};
// The minimum starts above the maximum, so the pair describes no real range until a frame step has
// been recorded.
double g_frame_step_min = 1.0;
double g_frame_step_max = 0.0;
int g_menu_id = -1;
int g_tv_camera = 0;
// -1 rather than 0 marks no socket, since 0 can be a valid descriptor.
int g_net_socket = -1;
// When set, start-up drops any track named on the command line and start_game sets g_menu_id to -1
// instead of 0.
const char *g_net_target = nullptr;
int g_net_server_tick = 0;
// One past the last rider slot, so the starting value matches no index into g_riders.
int g_net_start_gate = MAX_RIDERS;

// ---- Race control: the loaded track ----
const char *g_loaded_track_dir = nullptr;

// ---- Command-line values that lower subsystems read ----
int g_learn_lines = 0;
double g_fake_lag = 0.0;
int g_fake_loss = 0;
int g_accurate_skip = 0;
int g_draw_render_stats = 0;
int g_print_orientation = 0;
const char *g_server_password = nullptr;
// Must stay set until race_restart returns, because the race reset opens the demo again;
// start_game clears it afterwards. While it is set, reset_rider_slots leaves slot 0 without the
// robot.
const char *g_demo_path_arg = nullptr;
// Filled from the driver in set_up_gl, so it means nothing until the window is open.
int g_shader_capable = 0;
unsigned g_tex_tach = 0, g_tex_shifter = 0, g_tex_pitboard = 0;
// ---- end of the command-line values ----
