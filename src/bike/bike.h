// The bike and rider simulation's face: the catalogue of 68 models, the Bike
// record (seven ODE bodies, six joints, inputs, setup, race bookkeeping) and
// the operations race control, the renderer and the front end call.
// Units: feet, seconds, the mass unit that weighs 32 per unit under gravity,
// radians; engine speeds in rpm in the catalogue and rad/s in the bike.
// Model axes: x to the rider's right, y up, z to the rear (forward is -z).
#pragma once
#include <ode/ode.h>

#include <cstdint>
#include <vector>

#include "core/mem.h"
#include "globals/globals.h"
#include "terrain/terrain.h"   // ErodeSampleBuffer

struct CollisionShape;
struct ModelPart;

// ---- Catalogue ----------------------------------------------------------------

constexpr int BIKE_MODEL_COUNT = 68;
constexpr int BIKE_TORQUE_STEPS = 50;     // 0, 500, ... 24500 rpm
constexpr int BIKE_GEARS = 6;             // a ratio <= 0 is a gear the model lacks
constexpr int BIKE_SKELETON_POINTS = 9;

// One model, in the order of its fields. Rest positions are in the model
// frame every model shares.
struct BikeInfo {
  const char *name;                 // unique, e.g. "yz250f(2017)"
  const char *engine_class;         // "450f", "250f", "250", "125" or "50"
  float front_wheel_pos[3];
  float front_ring_radius;          // axle to tyre tube centre (torus major radius)
  float front_tube_radius;          // tyre tube radius (torus minor radius)
  float front_tyre_mass;            // spread over 16 spheres round the axle
  float front_hub_radius;
  float front_hub_mass;
  float rear_wheel_pos[3];
  float rear_ring_radius;
  float rear_tube_radius;
  float rear_tyre_mass;
  float rear_hub_radius;
  float rear_hub_mass;
  float frame_pos[3];
  float frame_mass;                 // without the rider
  float frame_size[3];              // mass box edges; x is also the swingarm arm spacing
  float steering_pos[3];            // also the steering head's anchor
  float swingarm_pos[3];
  float swingarm_pivot[3];
  float lower_fork_pos[3];          // lower fork to steering_pos is the fork axis
  float fork_leg_spacing;
  float fork_leg_length;
  float lower_fork_mass;            // both legs together
  float fork_spring_range[2];       // at setting 0 and 1, lbf per foot
  float fork_preload_range[2];      // feet
  float fork_oil_range[2];          // air gap above the oil, feet
  float fork_damping[4];            // hs compression, ls compression, hs rebound, ls rebound
  float fork_travel;
  float swingarm_arm_mass;          // each of the two arms
  float shock_spring_range[2];
  float shock_preload_range[2];
  float shock_damping[4];
  // Shock travel at the knot and at full travel, swingarm travel angle,
  // knot position as a fraction of the travel, slopes at 0, knot and full.
  float linkage[7];
  float primary_ratio;
  float front_sprocket;             // stock teeth
  float rear_sprocket;
  float gear_ratios[BIKE_GEARS];
  float engine_inertia;
  float clutch_stiffness;           // torque per radian of twist
  float clutch_damping;             // torque per rad/s across the clutch
  float closed_torque[BIKE_TORQUE_STEPS];
  float open_torque[BIKE_TORQUE_STEPS];
  float shift_down_rpm;
  float shift_up_rpm;
  float max_rpm;
  float rider_slide_dir[3];         // not normalised; along the rider joint's axis 1
  float rider_pos[3];
  float rider_slide_range[2];
  float rider_mass;                 // split between rider body and frame
  const char *frame_model, *frame_shape, *bike_texture;
  const char *upper_fork_model, *upper_fork_shape;
  const char *lower_fork_model, *lower_fork_shape;
  const char *swingarm_model, *swingarm_shape;
  const char *front_wheel_model, *front_wheel_shape;
  const char *rear_wheel_model, *rear_wheel_shape;
  const char *wheels_texture;
  const char *rider_head_model, *helmet_texture;
  const char *rider_body_model, *rider_body_fp_model, *rider_shape, *rider_body_texture;
  const char *side_plates_model, *front_plate_model, *rider_plate_model;
  float head_point[3];              // rider-body coordinates
  float shoulder_points[2][3];      // left, right; rider-body coordinates
  float hip_points[2][3];           // rider-body coordinates
  float grip_points[2][3];          // steering-body coordinates
  float peg_points[2][3];           // frame-body coordinates
  float limb_lengths[4];            // upper arm, forearm, thigh, shin
  const float (*skeleton)[3];       // BIKE_SKELETON_POINTS rest points, shared
};

// The 68 models in catalogue order, then NULL.
extern const BikeInfo *const g_bike_catalogue[BIKE_MODEL_COUNT + 1];

// The entry whose name equals the text exactly (NULL reads as ""), or NULL.
const BikeInfo *bikeinfo_find(const char *name);
// The entry bike_create uses: the exact match, else the first entry whose
// name contains "125" (when the request does) or "250f", else the first
// entry; the fallback is announced on the console.
const BikeInfo *bikeinfo_choose(const char *name);
float bikeinfo_get_front_sprocket(const BikeInfo *info);
float bikeinfo_get_rear_sprocket(const BikeInfo *info);

// Menu conversions of a setting 0..1 (clamped) to the value shown.
float bikeinfo_fork_spring_kgmm(const BikeInfo *info, float setting);   // per leg
float bikeinfo_fork_preload_mm(const BikeInfo *info, float setting);
float bikeinfo_fork_oil_level_mm(const BikeInfo *info, float setting);
float bikeinfo_shock_spring_kgmm(const BikeInfo *info, float setting);
float bikeinfo_shock_preload_mm(const BikeInfo *info, float setting);

// ---- Records inside the Bike ---------------------------------------------------

// The block a sphere contact report overwrites in one assignment.
struct ContactReport {
  float point[3];                   // world contact point
  float velocity[3];                // wheel body's velocity at the point
  float normal[3];                  // unit; ground to wheel
  float depth;                      // 0 = no contact this tick
  dJointFeedback feedback;          // this tick's contact joint on the wheel (f1, t1)
};

// Contact state of one wheel, written by the contact phase, read after the
// world step by the bike step, drivetrain, robots, ruts, dirt and drawing.
struct WheelContact {
  dBodyID body;
  float axle[3];                    // in the body frame: (1, 0, 0)
  float ring_radius;
  float tube_radius;
  ContactReport report;
};

enum BikeBody {
  FRAME_BODY, FRONT_WHEEL_BODY, REAR_WHEEL_BODY, STEERING_BODY,
  LOWER_FORK_BODY, SWINGARM_BODY, RIDER_BODY, BIKE_BODY_COUNT
};
enum BikeJoint {
  FRONT_AXLE_JOINT,   // hinge lower fork - front wheel
  REAR_AXLE_JOINT,    // hinge swingarm - rear wheel
  STEERING_JOINT,     // hinge steering - frame
  FORK_JOINT,         // slider steering - lower fork
  SWINGARM_JOINT,     // hinge swingarm - frame
  RIDER_JOINT,        // hinge-2 rider - frame; detached only while crashed
  BIKE_JOINT_COUNT
};

// options bits
constexpr uint8_t BIKE_OPT_AIR_STEER = 1 << 0;        // direct steering term in the air
constexpr uint8_t BIKE_OPT_WHEELIE_DRIVE = 1 << 1;    // cut drive torque on a wheelie
constexpr uint8_t BIKE_OPT_STOPPIE_BRAKE = 1 << 2;    // release the front brake on a stoppie
constexpr uint8_t BIKE_OPT_FRONT_ANTILOCK = 1 << 3;
constexpr uint8_t BIKE_OPT_REAR_ANTILOCK = 1 << 4;
constexpr uint8_t BIKE_OPT_AUTO_SHIFT = 1 << 5;
constexpr uint8_t BIKE_OPT_AUTO_DAB = 1 << 6;
constexpr uint8_t BIKE_OPT_AUTO_ALIGN = 1 << 7;
// options2 bits
constexpr uint8_t BIKE_OPT2_ARCADE = 1 << 0;

constexpr float BIKE_FROZEN_LEVEL = 0.25f;   // live_level at or below: frozen
constexpr int BIKE_NUMBER_SIZE = 8;          // 7 characters and the NUL

// One bike and its rider in one rider slot, on the heap. ODE keeps pointers
// to the feedback records inside it, so a Bike is never moved or copied.
struct Bike {
  Bike() = default;
  Bike(const Bike &) = delete;
  Bike &operator=(const Bike &) = delete;

  BikeInfo info;                    // private copy of the catalogue entry
  dBodyID bodies[BIKE_BODY_COUNT];  // indexed by BikeBody
  dJointID joints[BIKE_JOINT_COUNT];
  dJointFeedback joint_feedback[BIKE_JOINT_COUNT];
  WheelContact front_contact, rear_contact;

  // Inputs
  float throttle;                   // 0..1
  float clutch;                     // 1 engaged (lever out), 0 pulled in
  float front_brake, rear_brake;    // 0..1
  float steer;                      // -1..1
  float dab;                        // 0..1
  float dab_level;                  // how far the feet are down, 0..1
  float back_up;                    // 0..1
  float lean;                       // +1 back, -1 forward

  // Drivetrain
  int gear;                         // 0 = first .. 5
  int shift_input;                  // last shift input; a shift acts on a change
  float clutch_angle;               // engine angle in rear-wheel radians, -pi..pi
  float engine_speed;               // rad/s
  float engine_inertia;
  float final_drive;                // rear teeth / countershaft teeth

  // Suspension in use
  float fork_hs_compression, fork_ls_compression, fork_hs_rebound, fork_ls_rebound;
  float fork_spring_rate, fork_preload, fork_oil_level;
  float shock_hs_compression, shock_ls_compression, shock_hs_rebound, shock_ls_rebound;
  float shock_spring_rate, shock_preload;
  float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;   // 0..1

  // Gates: passings so far and the tick of each (-1 = none recorded)
  int gate_index;
  GrowArray gate_ticks;             // of int

  // Race control's robot working state (its layout is race control's)
  GrowArray line_buffers[2];        // of LinePoint
  int line_cancel;                  // bit b: buffer b was spoiled
  GrowArray robot_line;             // of LinePoint: the robot's path
  int robot_cursor, robot_advance_tick, robot_chase, robot_next_section;
  int robot_personality;            // 0 for human riders
  float robot_react, robot_throttle;
  int robot_limit_tick;             // -1000000 after reset
  int robot_counters[4];            // cleared on both bikes when two bikes touch

  float total_mass;                 // the seven bodies

  // Handling and aid setup, in this order
  float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
  float steering_damping, steering_strength, max_steering_force, direct_steering;
  float slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
  float auto_clutch_rpm, front_brake_torque, rear_brake_torque, max_dab_speed;
  float full_lock_speed, restricted_lock_speed, restricted_lock_angle;

  // Part resources: models and private shape copies may be NULL, texture
  // ids 0 when absent.
  ModelPart *frame_model;
  CollisionShape *frame_shape;
  unsigned bike_texture, bike_normal_map, bike_specular_map;
  ModelPart *upper_fork_model;
  CollisionShape *upper_fork_shape;
  ModelPart *lower_fork_model;
  CollisionShape *lower_fork_shape;
  ModelPart *swingarm_model;
  CollisionShape *swingarm_shape;
  ModelPart *front_wheel_model;
  CollisionShape *front_wheel_shape;
  ModelPart *rear_wheel_model;
  CollisionShape *rear_wheel_shape;
  unsigned wheels_texture, wheels_normal_map, wheels_specular_map;
  ModelPart *rider_head_model, *rider_body_model, *rider_body_fp_model;
  CollisionShape *rider_shape;
  unsigned helmet_texture, helmet_normal_map, helmet_specular_map;
  unsigned body_texture, body_normal_map, body_specular_map;
  ModelPart *side_plates_model, *front_plate_model, *rider_plate_model;
  unsigned plate_texture;
  unsigned plate_texture_bytes;     // what the plate added to g_tex_memory

  char number[BIKE_NUMBER_SIZE];
  int slot;
  int pair_tick;                    // last contact with another bike, -1 = none
  int gate_hint;                    // 0, 1 or 2 (line recorder); highlights the next gate
  float land_damping;               // multiplier, decays to 1 after landing
  int takeoff_tick, landing_tick;

  // Crash state
  int crash_timer;                  // ticks until recovery; > 0 = crashed
  int crash_count;
  float crash_point_a[3], crash_point_a_vel[3];
  float crash_point_b[3], crash_point_b_vel[3];
  float rider_vel_ring[4][3];       // rider velocity, indexed by tick & 3

  int finished;
  float contact_timer;              // bike contact value, moves to 0 by 1 per tick
  float rider_control_out;          // slide level 0..1, 0 while crashed
  float live_level;                 // > 0.25 simulated, <= 0.25 frozen
  ErodeSampleBuffer front_ruts, rear_ruts;
  uint8_t options;                  // BIKE_OPT_*
  uint8_t options2;                 // BIKE_OPT2_*
};

// ---- Physics world (front end: start-up and shutdown) --------------------------

// Initialises ODE and creates g_ode_world (gravity (0, -32, 0)) and
// g_contact_group. Returns 0 when ODE is not the double-precision build.
int bike_world_create(void);
// Destroys the group and the world and closes ODE; safe when not created.
void bike_world_destroy(void);
// One world step of the given length: on the worker pool when it has more
// than one thread, the plain one-thread step otherwise; the bodies end the
// same either way.
void bike_world_step(double seconds);
// The world is gone: the next one is handed to the pool afresh.
void bike_world_threads_forget(void);

// ---- Assembly and lifecycle ----------------------------------------------------

// Builds a bike at its rest pose in g_ode_world. NULL names read as "";
// NULL texture names select the model's own. Never NULL (out of memory ends
// the program).
Bike *bike_create(const char *model, int slot, const char *number, const char *body_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheels_texture);
void bike_destroy(Bike *bike);
void bike_setup_defaults(Bike *bike);
// Rest pose, rider re-attached, state cleared; setup and resources kept.
void bike_reset(Bike *bike);
void bike_translate(Bike *bike, float dx, float dy, float dz);
// Sets every body's rotation to the axis-angle rotation R (not composed)
// and moves each position p to R p: a turn about the world origin.
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);
void bike_wheel_set_mass(dBodyID wheel, float ring_radius, float tube_radius, float tyre_mass,
                         float hub_radius, float hub_mass);

// Live level: above 0.25 simulated, at or below frozen (bodies disabled).
void bike_enable(Bike *bike);          // level 1
void bike_disable(Bike *bike);         // level 0
// A remote bike the local one touched: 0 wakes to 1, other frozen levels
// become 0.25, live levels stay. (Race control's bike_toggle_frozen.)
void bike_wake_on_contact(Bike *bike);
// Once per tick for remote riders online: level falls by 1/128 down to 0.
void bike_fade_out(Bike *bike);
int bike_is_live(const Bike *bike);

// Part models and textures; shape copies and the number text. Called by
// bike_create and bike_destroy.
void bike_parts_load(Bike *bike, const char *number, const char *body_texture,
                     const char *helmet_texture, const char *bike_texture,
                     const char *wheels_texture);
void bike_parts_free(Bike *bike);
// Test seams: when set, the plate texture comes from the first (a GL id that
// adds its upload to g_tex_memory) instead of the text texture, and the
// second deletes it.
extern unsigned (*g_bike_plate_texture_hook)(const char *number);
extern void (*g_bike_delete_texture_hook)(unsigned id);
// A graphics kit's model: the model name up to its first '-' after the last
// '/' (else its last '.'), then the texture name's text from its first '-' to
// its second, then the suffix ("@yz250fv2014_frame.rk" with
// "@yz250fv2014-red-2017.png" and ".rk": "@yz250fv2014_frame-red.rk"). A new
// heap text (mem_free), or NULL when the names give no variant.
char *bike_model_variant_name(const char *model, const char *texture, const char *suffix);
// The variant for the texture (also looked for in the texture's folder), or
// the model itself when the texture gives no variant; NULL when missing, with
// "Warning: Can't load ..." on the console when warn_missing is set.
ModelPart *bike_load_model(const char *model, const char *texture, int warn_missing);
// The "_norm" and "_spec" companions of a texture in use (or of its kit's
// variant name), 0 when absent; both 0 without shader programs.
void bike_load_norm_spec(unsigned *normal_map, unsigned *specular_map, const char *texture,
                         const char *stock_texture);

// ---- Setup values ------------------------------------------------------------------

// Pushes the setup settings into the bike; refused (with a console message
// from the second refusal within 10 s of game time) while it moves faster
// than 0.125 ft/s. Returns 1 when applied.
int setup_apply(Bike *bike);
// Test hook: forget the last refusal time.
void setup_reset_for_test(void);

void bike_set_leveling(Bike *bike, float v);                // 0..100
void bike_set_roll_damping(Bike *bike, float v);            // 0..100
void bike_set_roll_limit_angle(Bike *bike, float v);        // 0..pi
void bike_set_roll_limit_factor(Bike *bike, float v);       // 0..64
void bike_set_steering_damping(Bike *bike, float v);        // 0..100
void bike_set_steering_strength(Bike *bike, float v);       // 0..100
void bike_set_max_steering_force(Bike *bike, float v);      // 0..1000
void bike_set_direct_steering(Bike *bike, float v);         // 0..1
void bike_set_slow_damping_speed(Bike *bike, float v);      // 0..100
void bike_set_slow_damping_factor(Bike *bike, float v);     // 1..10
void bike_set_land_damping_falloff(Bike *bike, float v);    // 0..0.5
void bike_set_land_damping_factor(Bike *bike, float v);     // 1..3
void bike_set_full_lock_speed(Bike *bike, float v);         // 1..100
void bike_set_restricted_lock_speed(Bike *bike, float v);   // 1..100
void bike_set_restricted_lock_angle(Bike *bike, float v);   // 0..pi/4
void bike_set_auto_clutch_rpm(Bike *bike, float v);         // 0..5000
void bike_set_front_brake_torque(Bike *bike, float v);      // 0..500
void bike_set_rear_brake_torque(Bike *bike, float v);       // 0..500
void bike_set_max_dab_speed(Bike *bike, float v);           // 7..100 ft/s
// Tooth adjustments -2..2 each; final_drive = rear / front teeth (each >= 3).
void bike_set_sprockets(Bike *bike, float front, float rear);
// High-speed multipliers 0.25..4, low-speed terms -1..1, the rest 0..1.
void bike_set_fork(Bike *bike, float hs_compression, float ls_compression, float hs_rebound,
                   float ls_rebound, float spring, float preload, float oil_level);
void bike_set_shock(Bike *bike, float hs_compression, float ls_compression, float hs_rebound,
                    float ls_rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float y, float z);  // 0..1 each
void bike_set_rider_damping(Bike *bike, float y, float z);  // 0..1 each
// Rider share 0.33..0.5 of rider_mass on the rider body, the rest on the frame.
void bike_set_rider_mass_split(Bike *bike, float share);

// Option bits; each takes bit 0 of its argument (stop wheelies: value & 3).
void bike_set_option0(Bike *bike, int on);
void bike_set_stop_wheelies(Bike *bike, int mode);          // 0 off, 2 front only, 3 both
void bike_set_front_antilock(Bike *bike, int on);
void bike_set_rear_antilock(Bike *bike, int on);
void bike_set_auto_shift(Bike *bike, int on);
void bike_set_auto_dab(Bike *bike, int on);
void bike_set_auto_align(Bike *bike, int on);
void bike_set_arcade(Bike *bike, int on);

// ---- Control inputs and accessors ----------------------------------------------------

// Clamped to their ranges; throttle, dab, back-up and lean store 0 while crashed.
void bike_set_throttle(Bike *bike, float v);
void bike_set_clutch(Bike *bike, float v);
void bike_set_front_brake(Bike *bike, float v);
void bike_set_rear_brake(Bike *bike, float v);
void bike_set_steer(Bike *bike, float v);
void bike_set_dab(Bike *bike, float v);
void bike_set_back_up(Bike *bike, float v);
void bike_set_lean(Bike *bike, float v);
// Edge-triggered, called every tick with -1, 0 or 1: a change shifts one gear.
void bike_shift(Bike *bike, int s);
void bike_set_gear(Bike *bike, int gear);

int bike_get_gate_hint(const Bike *bike);
int bike_get_option0(const Bike *bike);
int bike_get_stop_wheelies(const Bike *bike);
int bike_get_front_antilock(const Bike *bike);
int bike_get_rear_antilock(const Bike *bike);
int bike_get_auto_shift(const Bike *bike);
int bike_get_auto_dab(const Bike *bike);
int bike_get_arcade(const Bike *bike);
float bike_get_direct_steering(const Bike *bike);
float bike_get_slow_damping_speed(const Bike *bike);
float bike_get_slow_damping_factor(const Bike *bike);
float bike_get_leveling(const Bike *bike);
float bike_get_max_steering_force(const Bike *bike);
float bike_get_roll_damping(const Bike *bike);
float bike_get_roll_limit_angle(const Bike *bike);
float bike_get_roll_limit_factor(const Bike *bike);
float bike_get_steering_damping(const Bike *bike);
float bike_get_steering_strength(const Bike *bike);
float bike_get_clutch(const Bike *bike);
float bike_get_throttle(const Bike *bike);
int bike_get_gear(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
float bike_get_speed_mph(const Bike *bike);     // along the frame's -z axis
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_class(const Bike *bike);
float bike_get_max_rpm(const Bike *bike);
const char *bike_get_number(const Bike *bike);
// Names of the textures in use from the texture cache; NULL when unknown.
const char *bike_get_gear_texture_name(const Bike *bike);
const char *bike_get_helmet_texture_name(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheels_texture_name(const Bike *bike);

// ---- Contacts (once per tick, before the world step) ---------------------------------
// The program finds every contact itself and hands it to ODE as a contact
// joint in g_contact_group, which the race step empties after the world step.

// Part bits of the contact results: which of the bike's parts touched.
constexpr int BIKE_PART_FRAME = 0x01;
constexpr int BIKE_PART_FRONT_WHEEL = 0x02;
constexpr int BIKE_PART_REAR_WHEEL = 0x04;
constexpr int BIKE_PART_UPPER_FORK = 0x08;
constexpr int BIKE_PART_LOWER_FORK = 0x10;
constexpr int BIKE_PART_SWINGARM = 0x20;
constexpr int BIKE_PART_RIDER = 0x40;

// Wheels and part shapes against g_terrain; nonzero when anything touches.
// Sets gate_hint when a part other than the wheels and frame touches, and
// knocks an upside-down rider off when his shape hits the ground hard.
int bike_collide_ground(Bike *bike);
// The ground, then every track object in the grid cells near the bike (parts
// and wheels against its shape, the rider hit check); an object touched gets
// hit_tick = g_tick.
void collide_bike_objects(Bike *bike);
// The second half of collide_bike_objects: the track objects only.
void bike_collide_track_objects(Bike *bike);

// A bike's ground contacts made on a worker thread: the contact joints it
// would have made and a knock-off it would have started, kept in order, to
// be made on the main thread where the one-thread phase makes them. A
// rider's controller and bike step buffer their one-tick springs and motors
// the same way.
enum { BIKE_JOINT_CONTACT, BIKE_JOINT_SPRING, BIKE_JOINT_MOTOR };
struct BikeContactJoint {
  dContact contact;
  dBodyID b1, b2;
  dJointFeedback *feedback;   // set on the joint when not null
  int kind;                   // BIKE_JOINT_*: only contacts are shown to the observer
  double axis[3], velocity, max_force;   // a motor's, on b1 alone
};
struct BikeContactBuffer {
  std::vector<BikeContactJoint> joints;
  int knock_off;
  int in_step;   // a bike step's: its knock-off happens at once, the step goes on from it
  // 1 when the track objects were tested here too: their joints follow the
  // ground's and hit_objects holds the objects touched, in test order. 0
  // leaves the objects to the main thread after the commit.
  int objects_done;
  std::vector<int> hit_objects;
  std::vector<int> query[2];   // the job's own object query lists
};
// bike_collide_ground on any thread, one bike per thread at a time: what it
// changes in the physics world goes into the buffer (emptied first).
int bike_collide_ground_deferred(Bike *bike, BikeContactBuffer *buffer);
// Places every track object's shape at its pose, on the main thread before
// the jobs, so that the jobs' object tests only read the shared shapes; 0
// when they cannot (placing again on every test), and the objects stay on
// the main thread.
int bike_track_objects_prepare(void);
// After bike_collide_ground_deferred into the same buffer, on any thread:
// bike_collide_track_objects into the buffer, when it can be done exactly
// there. A knock-off (from the ground or an object) changes what the tests
// after it do, so then nothing is kept and objects_done stays 0.
void bike_collide_track_objects_deferred(Bike *bike, BikeContactBuffer *buffer);
// The buffer's joints made and attached in order, then the knock-off, then
// the hit ticks of the objects touched (main thread).
void bike_contacts_commit(Bike *bike, const BikeContactBuffer *buffer);
// Between these two, on one thread, the joints that one rider's controller
// and bike step (or one touching pair's tests) make go into the buffer
// (emptied first); everything else they do to their own bikes happens at
// once as on the main thread, a knock-off too.
void bike_step_buffer_begin(BikeContactBuffer *buffer);
void bike_step_buffer_end(void);
// Non-zero (the default): a part sphere clear above every grid corner under
// it skips its triangle tests. Never changes a contact; tests compare both.
extern int g_ground_sphere_skip;
// Non-zero (the default): the ground tests take their fast forms (each edge,
// normal and grid corner formed once, lengths only where used). The same
// operations on the same values: never changes a contact.
extern int g_ground_fast_path;
// Non-zero (the default): a part shape whose every sphere would be skipped
// above the ground (judged on the cells under all of them at once) makes no
// sphere tests. Never changes a contact; tests compare both.
extern int g_ground_shape_skip;
// Non-zero (the default): a part shape placed again at the pose it was last
// placed at keeps the centres it holds. Never changes a contact.
extern int g_shape_place_reuse;
// Non-zero (the default), with the fast paths: a wheel's torus test over the
// cells under it does not search the edges of a triangle that can only give
// a depth no deeper than the deepest found so far. Never changes a contact.
extern int g_ground_torus_cut;
// Non-zero (the default): a part sphere beside the box of a wheel's rim by
// more than both radii (and a margin for rounding) skips its test against
// that wheel. Never changes a contact.
extern int g_shape_wheel_box;
// The contact phase of a rider driven from the state history: nothing.
int bike_tick_noop(void);
// Raises a freshly placed bike by 0.25 ft until it touches nothing, then
// empties g_contact_group so none of the trial contacts acts.
void bike_settle_on_ground(Bike *bike);
// Every part of the bike against one foreign shape (on body, or static when
// body is 0) at pos with row-major rotation rot. Mode -1 reports only, 0
// makes contact joints, 1 penalty forces; online makes the front wheel and
// both fork shapes only report. Returns the BIKE_PART_ bits that touched.
int bike_collide_parts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int online);
// bike_collide_parts with joints; a rider hit above 20 ft/s of relative
// speed knocks the rider off.
int bike_rider_hit_check(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                         const float rot[9]);
// The start of a crash: rider joint detached, crash points seeded from the
// rider's points, crash_timer = g_crash_delay[min(count, 15)] + 512, count + 1.
void bike_knock_off(Bike *bike);

// The rider's two feet in world coordinates: point 1 at the left footpeg,
// point 2 at the right, each with a weight 0..1 of how far it has left the
// peg (either weight may be NULL). Reads g_terrain while dabbing.
void bike_rider_points(const Bike *bike, float p1[3], float *w1, float p2[3], float *w2);

// Track objects near a bike, found in the 8 x 8 object grid over the middle
// three quarters of the terrain (extent feet a side). The two scratch lists
// are made at start-up (room for 16 each) and freed at shutdown.
extern GrowArray g_object_query_lists[2];
void bike_object_lists_create(void);
void bike_object_lists_free(void);
// The grid column or row of a coordinate, clamped to 0..7.
int collide_object_cell(float v, float extent);
// Ascending, duplicate-free object indices of the cells within 6 ft of
// (x, z); valid until the next query.
const GrowArray *collide_object_query(const GrowArray grid[8][8], float extent, float x,
                                      float z);

// ---- Gates and laps ----------------------------------------------------------------

// Gate indexes from outside (network lap packets) above this are refused.
constexpr int BIKE_MAX_GATE_INDEX = 65535;

int bike_gate_get_index(const Bike *bike);
// Negative i acts as 0; above BIKE_MAX_GATE_INDEX nothing changes. Cuts
// gate_ticks to i entries, clears gate_hint, and finished when going back.
void bike_gate_set_index(Bike *bike, int i);
// -1 when i is negative or not recorded.
int bike_gate_get_tick(const Bike *bike, int i);
// Grows gate_ticks (new entries -1) to hold i; refused for i outside
// 0..BIKE_MAX_GATE_INDEX.
void bike_gate_set_tick(Bike *bike, int i, int tick);
int bike_lap_get(const Bike *bike);                 // completed laps
int bike_lap_gate_in_lap(const Bike *bike);
float bike_lap_time(const Bike *bike, int lap);     // seconds; lap < 0: the latest
int bike_gate_real_count(int k);                    // counted gates among the first k passings
int bike_check_finished(Bike *bike);
// Whether this tick's bike_dab_step may ask bike_check_finished, which reads
// the standings: true whenever it will (the frame's speed and lean are
// those of the whole rider phase).
int bike_dab_may_read_standings(const Bike *bike);

// ---- Bike step (after the world step of each tick) -------------------------------

// One tick of controls, assists, suspension, steering and drivetrain; what
// it sets acts in the next world step.
void bike_step(Bike *bike);
// A horizontal force of up to max_force pulling the body's velocity toward
// target (ft/s); nothing within 0.25 ft/s. Also used by the robot riders.
void bike_push_to_velocity(dBodyID body, float max_force, const float target[3]);
// Cancels the net force and torque the six joints put on the bike as a whole.
void bike_cancel_joint_drift(Bike *bike);

// Suspension: the linkage curve (shock travel in ft and its ratio per unit
// of normalised swingarm travel x) and the telemetry samplers.
void bike_linkage_curve(const Bike *bike, float x, float *travel, float *ratio);
void bike_sample_fork(const Bike *bike, float *position, float *rate, float *factor);
void bike_sample_shock(const Bike *bike, float *position, float *velocity, float *factor);

// Engine and drivetrain.
float bike_get_engine_rpm(const Bike *bike);
float bike_engine_torque(const Bike *bike);     // at the present speed and throttle
void bike_drivetrain_step(Bike *bike);

// Steering. The lean is negative leaning right, 0 upright or upside down.
float bike_lean_angle(dBodyID body);
float bike_front_slip_angle(const Bike *bike);
float bike_steering_response(const Bike *bike, float target);  // -2/3..2/3
void bike_steer_torque(Bike *bike, float torque);               // about the steering axis
void bike_rider_control(Bike *bike);

// ---- State frames -------------------------------------------------------------------

constexpr int FRAME_SIZE = 39;
constexpr int FRAME_SIZE_V4 = 26;     // the oldest demos (format version 4)
constexpr int FRAME_VERSION = 5;

// Positions are coded over the terrain's extent (no track: everything at 0).
void frame_pack(const Bike *bike, uint8_t out[FRAME_SIZE]);
// Poses all seven bodies and sets the controls; version 4 reads FRAME_SIZE_V4
// bytes, any other FRAME_SIZE. Velocities are left alone.
void frame_unpack(Bike *bike, const uint8_t *frame, int version);
// Row-major 3 x 3 rotation of a unit quaternion.
void frame_quat_to_matrix(double w, double x, double y, double z, double m[9]);
// The rotation vector about n that turns v by the change d.
void frame_angle_about_axis(const double n[3], const double v[3], const double d[3], double out[3]);
// The angular velocity (rad/s) turning orientation a into b in one tick.
void frame_quat_delta_to_angvel(const double a[4], const double b[4], double out[3]);
// Moves a remote bike to the current frame; a and b are frames n ticks apart
// that give the velocities. Frozen bikes are placed, live ones pulled.
void frame_apply_remote(Bike *bike, const uint8_t *current, const uint8_t *a, const uint8_t *b,
                        int n, int version);
void frame_pull_toward(Bike *bike, const uint8_t *current, const uint8_t *a, const uint8_t *b,
                       int n, int version);

// ---- Bike against bike -------------------------------------------------------------

// Every part of a against b (a's wheels as their sphere shapes, b's as tori):
// joints for each bike's first pair of the tick, penalty forces after, so
// ODE's islands stay small. Keeps the score of who ran into whom in the
// contact timers. Returns which of b's parts were touched.
int bike_collide_pair(Bike *a, Bike *b, int online);
// Non-zero (the default): skip a pair whose bounding spheres are apart before
// any part test. Never changes a result; the benchmark compares both.
extern int g_bike_pair_bounds;
// bike_collide_pair (offline) for every pair i < j of the list, in that order.
void bike_collide_pairs(Bike *const *list, int n);
// The same in two parts on the worker pool, when bike_pairs_on_pool says it
// applies: bike_pairs_place for every index of the list (any thread, one
// index per job, none while that bike's contacts are made elsewhere), then
// bike_pairs_finish (the rows of pairs on the pool, the touching pairs'
// part tests in pair order on the calling thread).
bool bike_pairs_on_pool(void);
void bike_pairs_place(Bike *const *list, int i);
void bike_pairs_finish(Bike *const *list, int n);
// Switches of bike_collide_pairs, each non-zero by default and never changing
// a result: every bike's bounding sphere taken once for all its pairs and
// packed for the sweep; a pair whose spheres meet still skipped when no
// part of one comes within the bounds of a part of the other; and the part
// tests of a near pair made on poses taken once a tick, only those whose
// bounds meet, the sphere pairs' overlap test run first over packed spheres.
extern int g_bike_pair_packed;
extern int g_bike_pair_prefilter;
extern int g_bike_pair_placed;
// Also exact, within the part tests on the tick's poses: a sphere of one
// shape that clears the box of the other shape's spheres skips its overlap
// tests against them.
extern int g_bike_pair_sphere_box;
// Also exact, with the packed bounds: the sweep made four bikes at a time,
// each lane the same operations as the one-by-one sweep.
extern int g_bike_pair_lanes;
// Test seam: sees every pair that reached the part tests and the bits of b
// it touched (0 for none).
extern void (*g_bike_pair_observer)(const Bike *a, const Bike *b, int bits);

// ---- Dirt and ruts (race step, after the contacts / after the world step) ----------

// have_contact 0 for riders driven from the state history: their wheel
// contacts are found afresh. Draws on the race's random generator.
void bike_emit_dirt(Bike *bike, int have_contact);
// One wheel: n particles at most per emitter, roost fanned up to max_spread.
void bike_wheel_emit_dirt(WheelContact *wheel, int have_contact, int n, float max_spread);
// Both wheels into their rut buffers (local and robot riders, erosion on).
void bike_sample_ruts(Bike *bike);

// ---- Crashes, dabbing and realignment ------------------------------------------------

// A spring of 5000 with damping 500 in g_contact_group pulling point a of
// body a toward point b of body b (body coordinates) once they are more than
// length apart.
void bike_soft_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length);
// A thrown rider's foot p moving at v: kept within length of the anchor h
// on body (bike_crash_point_limit), or on the positive side of the plane
// through c with unit normal n (bike_crash_point_constrain); the velocity
// along the line or normal is replaced by the body's there.
void bike_crash_point_limit(dBodyID body, const float h[3], float length, float p[3], float v[3]);
void bike_crash_point_constrain(dBodyID body, const float c[3], const float n[3], float p[3],
                                float v[3]);
// Where a realigning bike should head, k track sections ahead: the learnt
// line of the section, a robot's own line, or the next gate. 0 when there
// is nothing to head for.
int bike_realign_target(const Bike *bike, int k, float out[3]);
// The learnt lines and gates until race control and the gate reader land.
// Line hook: line (0..44) of section s: 1 and its points, count and best
// time (1000000 while none). Gate hook: 1 and the first post of gate e.
extern int (*g_bike_line_hook)(int section, int line, const LinePoint **points, int *count,
                               int *best_time);
extern int (*g_bike_gate_post_hook)(int gate, float out[3]);
