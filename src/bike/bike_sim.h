// What the per-tick simulation files of the bike share: the stage functions
// of the bike step, the decoded state frame and small ODE helpers.
#pragma once
#include <ode/ode.h>

#include <cmath>
#include <cstdint>

#include "bike/bike.h"

constexpr float SIM_DT = 1.0f / 128.0f;   // one tick, seconds
constexpr double SIM_PI = 3.14159265358979323846;

// ---- Stages of the crash and dab files ----------------------------------------------

void bike_crash_check(Bike *bike);          // may knock the rider off
void bike_crashed_rider_step(Bike *bike);   // tethers, countdown, re-attach
void bike_dab_step(Bike *bike);
void bike_crash_points_update(Bike *bike);  // also the only stage of a frozen bike

// ---- Stages of this folder ------------------------------------------------------

// Damping force for a velocity u (positive = extending): the high-speed
// force shifted by the low-speed term, kept within 1/8..8 times it.
float sim_damping(float u, float hc, float lc, float hr, float lr);
// The steering lock the rider control allows at a wheel speed (ft/s) on the
// ground under the front wheel: full lock slow, the restricted lock fast.
float sim_lock_limit(const Bike *bike, float speed);

void bike_rider_springs(Bike *bike);
void bike_fork_force(Bike *bike);
void bike_shock_force(Bike *bike);
void bike_arcade_control(Bike *bike);
void bike_steering_damper(Bike *bike);

// Puts the rider back on the frame without moving him: the joint takes the
// rest place as its reference. The joint's old feedback is cleared, since
// it describes a world step in which the joint did not act.
void bike_rider_mount(Bike *bike);
void bike_rider_dismount(Bike *bike);

// Both crash points at the rider's limb targets with the crash timer taken
// as 0, moving with the rider body.
void bike_seed_crash_points(Bike *bike);

// ---- Decoded state frame ------------------------------------------------------------

struct FrameFields {
  double pos[3];              // frame body
  double quat[4];             // w, x, y, z; not normalised
  double steer;               // steering hinge angle
  double swingarm;            // swingarm hinge angle
  double fork;                // fork slider position
  double rider_offset[3];     // world axes; the 39-byte form only
  double rider_quat[4];       // the 39-byte form only
  double rider_slide;         // along rider_slide_dir; version 4 only
  double front_angle, rear_angle;
  int control;                // the control byte
  double engine_speed;        // rad/s
};

// Byte offset of the control byte in a frame of the version.
inline int frame_control_offset(int version) { return version == 4 ? 23 : 36; }
void frame_decode(const Bike *bike, const uint8_t *frame, int version, FrameFields *out);
// All seven bodies posed from decoded fields through the rest geometry.
void frame_pose(Bike *bike, const FrameFields &fields, int version);
// The crash timer a crashed control byte stands for (1 to 128).
inline int frame_crash_timer(int control) { return ((control >> 4) * 127) / 15 + 1; }
// The riding gear of a control byte, lowered past gears the model lacks.
int frame_gear(const Bike *bike, int control);
// Crash state, gear and throttle of a control byte: a crashed byte throws
// the rider off, a riding one puts him back on.
void frame_apply_control(Bike *bike, int control);

// ---- ODE helpers -------------------------------------------------------------------

// Column i of a body's rotation: its i axis in world coordinates.
inline void sim_body_axis(dBodyID body, int i, double out[3]) {
  const dReal *r = dBodyGetRotation(body);
  out[0] = r[i];
  out[1] = r[4 + i];
  out[2] = r[8 + i];
}

inline double sim_dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double sim_clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// A force F on a slider or hinge for one world step: pushes toward
// extension when F >= 0, only brakes the joint's motion when F < 0.
void sim_motor_form(dJointID joint, int slider, float force);
// A one-axis angular motor between the body and the static world, living
// for one world step in g_contact_group.
// Inside a rider's buffered step (bike_step_buffer_begin) both only go into
// the buffer.
void sim_angular_motor(dBodyID body, const double axis[3], double velocity, double max_force);
// A soft contact joint in g_contact_group holding body a (first) against b.
void sim_spring_contact(dBodyID a, dBodyID b, const dReal pos[3], const double normal[3],
                        double depth, float k, float c);
