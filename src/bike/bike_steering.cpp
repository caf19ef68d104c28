// The rider steers with a torque about the steering axis: lean and slip
// measures, the rider and arcade control laws and the steering damper.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_local.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

namespace {

// The full steering lock of 45 degrees, also used as a wheel spin threshold and as the arcade lean
// at full input.
constexpr float k_quarter_pi = (float)(SIM_PI / 4);
constexpr float k_low_speed = 5;     // ft/s
constexpr float k_blend_speed = 15;  // ft/s

// The steering axis in frame coordinates (every body starts unrotated).
void steering_axis(const Bike *b, double s[3]) {
  // The axis runs from the lower fork up to the steering head and is scaled to length 1. The two
  // points must differ, or the length is zero.
  const BikeInfo &in = b->info;
  for (int i = 0; i < 3; i++) s[i] = (double)in.steering_pos[i] - in.lower_fork_pos[i];
  const double len = std::sqrt(sim_dot(s, s));
  for (int i = 0; i < 3; i++) s[i] /= len;
}

int front_touching(const Bike *b) { return b->front_contact.report.depth > 0; }

// Angular velocity of a body in its own axes.
void body_angular_velocity(dBodyID body, dVector3 out) {
  const dReal *w = dBodyGetAngularVel(body);
  dBodyVectorFromWorld(body, w[0], w[1], w[2], out);
}

float frame_speed(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// First friction value of the tile under the front wheel, at least 0.125.
float ground_grip(const Bike *b) {
  const Terrain *t = g_terrain;
  // Without a tile map the grip counts as 1, which leaves the restricted lock unscaled.
  if (!t || !t->tilemap) return 1;
  const dReal *p = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
  const int tile = collide_tile_at(t, (float)p[0], (float)p[2]);
  // The caller divides by this value, so the floor keeps a tile of zero friction from making the
  // lock infinite.
  return std::fmax(t->tile_friction[tile][0], 0.125f);
}

float ground_height(float x, float z) { return g_terrain ? terrain_height_at(g_terrain, x, z) : 0.0f; }

// Where x lies from a to b, 0..1. An empty band (a lock of 0) is a step.
float band_factor(float x, float a, float b) {
  if (!(b > a)) return x > a ? 1.0f : 0.0f;
  return bike_clampf((x - a) / (b - a), 0, 1);
}

}  // namespace

float sim_lock_limit(const Bike *b, float speed) {
  // Full lock at or below full_lock_speed, the restricted lock from R up,
  // blended in 1/speed.
  const float s1 = std::fmax(speed, 1.0f);
  // At least 1 above full_lock_speed, so the divisor below cannot be zero. With speeds of 10 and
  // 30, riding at 15 gives (1/15 - 1/30) / (1/10 - 1/30) = 0.5, halfway between the locks.
  const float far_speed = std::fmax(b->full_lock_speed + 1, b->restricted_lock_speed);
  const float q = bike_clampf((1 / s1 - 1 / far_speed) / (1 / b->full_lock_speed - 1 / far_speed), 0, 1);
  // Less grip permits more lock: 0.2 rad on a friction of 0.5 becomes 0.4, up to the full lock.
  const float lock0 = std::fmin(b->restricted_lock_angle / ground_grip(b), k_quarter_pi);
  return lock0 + (k_quarter_pi - lock0) * q;
}

// Measures the angle between the body's up axis and the horizontal direction to its right, less a
// quarter turn. Upright gives 0, a lean to the left is positive, and 30 degrees to the right gives
// 60 - 90 = -30.
float bike_lean_angle(dBodyID body) {
  double u[3], z[3];
  sim_body_axis(body, 1, u);
  sim_body_axis(body, 2, z);
  const double fx = -z[0], fz = -z[2];
  const double h = std::sqrt(fx * fx + fz * fz);
  if (!(h > 1e-6)) return 0;  // facing straight up or down: no side to lean to
  const double n[3] = {-fz / h, 0, fx / h};
  // Rounding can push the product just past 1, where acos returns NaN.
  return (float)(std::acos(sim_clamp(sim_dot(u, n), -1, 1)) - SIM_PI / 2);
}

// Angle between the way the front wheel points and the way it travels, in the plane square to the
// steering axis. Moving 10 ahead and 1 to the right gives about -0.1.
float bike_front_slip_angle(const Bike *b) {
  const dReal *vw = dBodyGetLinearVel(b->bodies[FRONT_WHEEL_BODY]);
  dVector3 v;
  dBodyVectorFromWorld(b->bodies[STEERING_BODY], vw[0], vw[1], vw[2], v);
  double s[3];
  steering_axis(b, s);
  const double back = v[1] * -s[2] + v[2] * s[1];  // v . (x cross s)
  // At 1 ft/s or less the direction of travel means little, so no slip is reported.
  if (v[0] * v[0] + back * back <= 1) return 0;
  return (float)-std::atan2(v[0], -back);
}

// Turns an angle error into a factor within 2/3 either way, damped by the hinge rate; both dead
// bands stop jitter near the target. An error of 0.1 at rest leaves 0.069, times 8 is 0.55, and
// half of that gives about 0.27.
float bike_steering_response(const Bike *b, float target) {
  dJointID j = b->joints[STEERING_JOINT];
  float e = bike_clampf(target - (float)dJointGetHingeAngle(j), -0.25f, 0.25f);
  const float dead = 1.0f / 32;
  e = e > dead ? e - dead : e < -dead ? e + dead : 0;
  float r = 8 * e - (float)dJointGetHingeAngleRate(j);
  const float dead_rate = 0.00041666668f;
  r = r > dead_rate ? r - dead_rate : r < -dead_rate ? r + dead_rate : 0;
  return bike_clampf(r / 2, -0.6666667f, 0.6666667f);
}

// The frame takes the opposite torque, so steering adds no net torque to the bike as a whole.
void bike_steer_torque(Bike *b, float torque) {
  double s[3];
  steering_axis(b, s);
  dVector3 w;
  dBodyVectorToWorld(b->bodies[FRAME_BODY], s[0], s[1], s[2], w);
  dBodyAddTorque(b->bodies[FRONT_WHEEL_BODY], torque * w[0], torque * w[1], torque * w[2]);
  dBodyAddTorque(b->bodies[FRAME_BODY], -torque * w[0], -torque * w[1], -torque * w[2]);
}

// Sums a balancing torque and the rider's input, then limits the result to lo and hi. A crashed
// rider applies nothing and reports 0.
void bike_rider_control(Bike *b) {
  b->rider_control_out = 0;
  if (b->crash_timer > 0) return;
  const BikeInfo &in = b->info;
  dBodyID frame = b->bodies[FRAME_BODY];
  const float max_force = b->max_steering_force;
  float hi = max_force, lo = -hi;
  float direct = b->steering_strength * b->steer * b->direct_steering;

  const float w = (float)dJointGetHingeAngleRate(b->joints[FRONT_AXLE_JOINT]);
  // Taken from the wheel's spin, not the bike's motion, so a locked wheel reads as standing still.
  const float speed = w * (in.front_ring_radius + in.front_tube_radius);
  const float lean = bike_lean_angle(frame);
  const float theta = (float)dJointGetHingeAngle(b->joints[STEERING_JOINT]);
  const float slip = bike_front_slip_angle(b);

  const float lock = sim_lock_limit(b, speed);

  const dReal *fw = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
  const float height = ((float)fw[1] - ground_height((float)fw[0], (float)fw[2])) - in.front_ring_radius -
                       in.front_tube_radius;
  if (speed > 1 && height < 0.5f) {
    // Past the slide limit the bound on the slide's side shrinks to -1/4.
    const float limit = lock + (k_quarter_pi - lock) * bike_clampf(2 * height, 0, 1);
    const float t = 1.125f * limit + 0.015f;
    if (slip > limit) {
      const float r = bike_clampf((slip - t) / (limit - t), 0, 1);
      // With a limit of 0.4, t is 0.465. A slip of 0.4325 gives r = 0.5 and lo = -0.375 of the
      // maximum; from t on, lo is +0.25, which forces a torque back out of the slide.
      lo = -max_force * (1.25f * r - 0.25f);
    } else if (slip < -limit) {
      const float r = bike_clampf((slip + t) / (t - limit), 0, 1);
      hi = max_force * (1.25f * r - 0.25f);
    }
  }

  float damp;
  if (!front_touching(b) || w <= k_quarter_pi) {
    // Off the ground or barely rolling, the bars are just sprung to the centre, and the extra
    // landing damping is armed for the next touchdown.
    b->land_damping = b->land_damping_factor;
    damp = -50 * theta;
    if (!(b->options & BIKE_OPT_AIR_STEER)) direct = 0;
  } else {
    dVector3 omega;
    body_angular_velocity(frame, omega);
    const float roll_rate = (float)omega[2];
    damp = roll_rate * b->roll_damping * b->land_damping;
    if (b->land_damping > 1) {
      if (b->land_damping_falloff == 0)
        b->land_damping = 1;
      else
        b->land_damping = std::fmax(
            1.0f, b->land_damping - (b->land_damping_factor - 1) * SIM_DT / b->land_damping_falloff);
    }
    float level = lean * b->leveling;
    const float v = frame_speed(b);
    if (v < b->slow_damping_speed) {
      // Fades from the full factor at standstill to 1 at the threshold; a factor of 3 at half that
      // speed gives 2. A threshold of 0 cannot get here, so it is not divided by.
      const float m = b->slow_damping_factor +
                      (1 - b->slow_damping_factor) * bike_clampf(v / b->slow_damping_speed, 0, 1);
      damp *= m;
      level *= m;
    }
    // Applies just while the bike falls further past the limit, not while it comes back up. The
    // leveling term is added afterwards and stays unscaled.
    if ((roll_rate >= 0) == (lean >= 0) && std::fabs(lean) > b->roll_limit_angle)
      damp *= (std::fabs(lean) - b->roll_limit_angle) * b->roll_limit_factor + 1;
    damp += level;

    if (b->direct_steering < 1) {
      // The wanted roll rate, from the distance to the lean the rider asks for. The cap is lower
      // when that rate would deepen the lean than when it rights the bike.
      float rho = (-b->steer * b->roll_limit_angle - lean) * 2.5f;
      const float cap = (rho >= 0) == (lean >= 0) ? 3.926991f : 9.817477f;
      rho = bike_clampf(rho, -cap, cap);
      const float e = rho - roll_rate;
      // The minus sign countersteers: turning the bars one way rolls the bike the other. An error
      // of 0.25 leaves 0.125 past the dead band and gives -0.5.
      const float x = bike_clampf(-4 * (e - bike_clampf(e, -0.125f, 0.125f)), -1, 1);
      const float c = b->steering_strength * x;
      direct = (direct - c) * b->direct_steering + c;
    }
  }

  if (b->contact_timer > 0) {
    // Limits the balancing part while contact_timer runs, down to nothing at 128 or more; the
    // rider's own input is not reduced.
    const float cap = 200 * bike_clampf((128 - b->contact_timer) / 128, 0, 1);
    damp = bike_clampf(damp, -cap, cap);
  }
  // Clamped last, so the slide bounds win over both parts.
  const float torque = bike_clampf((damp + direct) * 1.5f, lo, hi);

  const float blend = bike_clampf((speed - k_low_speed) / (k_blend_speed - k_low_speed), 0, 1);
  // Below 5 ft/s the band runs from 0 to 0.125 of the lock, from 15 ft/s up from 0.25 to 0.75.
  const float a = blend * 0.25f * lock;
  const float bb = (blend * 0.625f + 0.125f) * lock;
  float p, k;
  if (lean >= 0) {
    p = band_factor(-slip, a, bb);
    // Grows from 0 at 15 degrees of steering to 1 at 30. The stronger of this and the slip factor
    // becomes rider_control_out.
    k = (theta - (float)(SIM_PI / 12)) * (float)(12 / SIM_PI);
  } else {
    p = band_factor(slip, a, bb);
    k = (theta + (float)(SIM_PI / 12)) * (float)(-12 / SIM_PI);
  }
  b->rider_control_out = std::fmax(bike_clampf(k, 0, 1), p);
  bike_steer_torque(b, torque);
}

void bike_arcade_control(Bike *b) {
  dBodyID frame = b->bodies[FRAME_BODY];
  const float theta = (float)dJointGetHingeAngle(b->joints[STEERING_JOINT]);
  if (!front_touching(b)) {
    // Where the frame will be in one second.
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    const float qx = (float)(p[0] + v[0]), qy = (float)(p[1] + v[1] - 16), qz = (float)(p[2] + v[2]);
    // If the frame will still be at its rest height or more above the ground in a second, the bars
    // are just centred. Otherwise control goes on below, so the bike is already balancing when it
    // lands.
    if (qy - ground_height(qx, qz) >= b->info.frame_pos[1]) {
      float t = -50 * theta;
      if (b->options & BIKE_OPT_AIR_STEER) t += b->steering_strength * b->steer * b->direct_steering;
      bike_steer_torque(b, 1.5f * t);
      return;
    }
  }

  const float lean = bike_lean_angle(frame);
  const float k = bike_clampf((b->roll_damping - 40) * 0.025f, 0, 1);
  const float e = lean + b->steer * k_quarter_pi;
  // Speed of the roll toward the wanted lean, easing off within 0.0625 rad of it. With
  // roll_damping at 60, k is 0.5 and the rate is at most 1.25 rad/s.
  float rate = (1.5f - 0.5f * k) * std::fmin(std::fabs(e), 0.0625f) * 16;
  if (lean >= -b->steer * k_quarter_pi) rate = -rate;
  double axis[3];
  sim_body_axis(frame, 2, axis);
  sim_angular_motor(frame, axis, rate, 1000);

  // Aims the front wheel along its direction of travel, shifted by up to half a radian of rider
  // input.
  bike_steer_torque(b, bike_steering_response(b, -0.5f * b->steer + bike_front_slip_angle(b)) *
                           b->steering_strength);

  // Drag on a point 20 ft behind the frame keeps the tail in line.
  dVector3 u;
  dBodyGetRelPointVel(frame, 0, 0, 20, u);
  dBodyAddForceAtRelPos(frame, -0.25 * u[0], -0.25 * u[1], -0.25 * u[2], 0, 0, 20);
}

void bike_steering_damper(Bike *b) {
  dBodyID wheel = b->bodies[FRONT_WHEEL_BODY];
  double a[3];
  sim_body_axis(wheel, 0, a);
  const dReal *w = dBodyGetAngularVel(wheel);
  const double omega[3] = {w[0], w[1], w[2]};
  const double spin = sim_dot(omega, a);
  const double k = b->steering_damping;
  // Removes the spin about the axle from the damped motion, so wheel speed is not braked; just
  // turning across the axle is opposed, with the counter torque on the frame.
  const double t[3] = {k * (a[0] * spin - w[0]), k * (a[1] * spin - w[1]), k * (a[2] * spin - w[2])};
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  dBodyAddTorque(b->bodies[FRAME_BODY], -t[0], -t[1], -t[2]);
}
