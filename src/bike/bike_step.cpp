// One tick of a bike after the world step: the stages in their order, the
// assists (walking backwards, automatic dab and stop hold), the joint-drift
// canceller and the one-tick motors and springs every stage hands to ODE.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_local.h"
#include "bike/bike_sim.h"

namespace {

constexpr float k_low_speed2 = 25;    // (5 ft/s)^2
constexpr float k_blend_speed = 15;   // ft/s

int touching(const WheelContact &w) { return w.report.depth > 0; }

void body_velocity(dBodyID body, double v[3]) {
  const dReal *p = dBodyGetLinearVel(body);
  v[0] = p[0];
  v[1] = p[1];
  v[2] = p[2];
}

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void walk_backwards(Bike *b) {
  const int phase = g_tick - floor_div(g_tick, 128) * 128;
  float s = (float)((1 - std::cos(phase * (2 * SIM_PI / 127))) / 2);
  // Until the first whole second after the gate drop the bike moves only in
  // one second of every four.
  const int settle = floor_div(g_race_start_tick + 128, 128) * 128;
  if (g_tick < settle && floor_div(g_tick, 128) % 4 != 0) s = 0;
  b->dab = b->crash_timer > 0 ? 0 : 1;
  dBodyID frame = b->bodies[FRAME_BODY];
  double z[3];
  sim_body_axis(frame, 2, z);
  const float target[3] = {(float)(4 * s * z[0]), (float)(4 * s * z[1]), (float)(4 * s * z[2])};
  bike_push_to_velocity(frame, 2000, target);
  const double up[3] = {0, 1, 0};
  sim_angular_motor(frame, up, -b->steer * s * (SIM_PI / 2), 2000);
}

void auto_dab(Bike *b, double speed2) {
  float m = b->max_dab_speed;
  if (b->contact_timer <= -512) m = std::fmax(m, 75.0f);
  if (speed2 > (double)m * m) return;
  const float speed = (float)std::sqrt(speed2);
  const float lean = std::fabs(bike_lean_angle(b->bodies[FRAME_BODY]));
  if (speed2 > k_blend_speed * k_blend_speed) {
    // A fast rider must lean further before the dab acts.
    const float q = bike_clampf((speed - k_blend_speed) / k_blend_speed, 0, 1);
    if (lean < q * (float)(SIM_PI / 4)) return;
  }
  if (!(b->throttle == 0 || b->clutch == 0 || speed2 < k_low_speed2 || lean > 0.19634954f)) return;
  const float dab = bike_clampf(std::fmax(bike_clampf(1 - speed / m, 0, 1), b->dab), 0, 1);
  b->dab = b->crash_timer > 0 ? 0 : dab;
  if (speed2 < k_low_speed2 && (b->throttle == 0 || b->clutch == 0) && touching(b->front_contact) &&
      touching(b->rear_contact)) {
    b->front_brake = b->rear_brake = 1;
    const float zero[3] = {0, 0, 0};
    bike_push_to_velocity(b->bodies[FRAME_BODY], 1000, zero);
  }
}

void assists(Bike *b) {
  double v[3];
  body_velocity(b->bodies[FRAME_BODY], v);
  const double speed2 = sim_dot(v, v);
  if (b->back_up > 0 && speed2 < k_low_speed2)
    walk_backwards(b);
  else if (b->options & BIKE_OPT_AUTO_DAB)
    auto_dab(b, speed2);
}

void fall_and_landing(Bike *b) {
  if (touching(b->front_contact) || touching(b->rear_contact)) {
    if (b->landing_tick < b->takeoff_tick) b->landing_tick = g_tick;
  } else if (dBodyGetLinearVel(b->bodies[FRAME_BODY])[1] < 0 && b->takeoff_tick <= b->landing_tick) {
    b->takeoff_tick = g_tick;
  }
}

void contact_timer_step(Bike *b) {
  if (b->contact_timer < -1)
    b->contact_timer += 1;
  else if (b->contact_timer > 1)
    b->contact_timer -= 1;
  else
    b->contact_timer = 0;
}

void stop_flag(Bike *b) {
  if (b->gate_hint != 0) return;
  const double dt = 1.0 / 128;
  if (!(g_tick * dt > g_race_start_tick * dt + 2)) return;
  double v[3];
  body_velocity(b->bodies[FRAME_BODY], v);
  if (sim_dot(v, v) < k_low_speed2) b->gate_hint = 1;
}

}  // namespace

// ---- One-tick motors and springs -------------------------------------------------

void sim_motor_form(dJointID joint, int slider, float force) {
  const double velocity = force >= 0 ? 100 : 0;
  // A joint resting exactly on its extension stop (a bike just placed) gets
  // a token push into the stop: ODE's solver otherwise meets a zero-length
  // pivot when something pulls the frame up, gives up on the island's
  // remaining rows and the bike falls through the ground.
  const double max_force = force == 0 ? 1e-6 : std::fabs(force);
  if (slider) {
    dJointSetSliderParam(joint, dParamVel, velocity);
    dJointSetSliderParam(joint, dParamFMax, max_force);
  } else {
    dJointSetHingeParam(joint, dParamVel, velocity);
    dJointSetHingeParam(joint, dParamFMax, max_force);
  }
}

void sim_angular_motor(dBodyID body, const double axis[3], double velocity, double max_force) {
  BikeContactJoint k{};
  k.kind = BIKE_JOINT_MOTOR;
  k.b1 = body;
  for (int i = 0; i < 3; i++) k.axis[i] = axis[i];
  k.velocity = velocity;
  k.max_force = max_force;
  contact_joint_place(k);
}

void sim_spring_contact(dBodyID a, dBodyID b, const dReal pos[3], const double normal[3],
                        double depth, float k, float c) {
  dContact con{};
  con.surface.mode = dContactSoftERP | dContactSoftCFM;
  con.surface.mu = 0;
  float erp, cfm;
  contact_softness(k, c, &erp, &cfm);
  con.surface.soft_erp = erp;
  con.surface.soft_cfm = cfm;
  for (int i = 0; i < 3; i++) {
    con.geom.pos[i] = pos[i];
    con.geom.normal[i] = normal[i];
  }
  con.geom.depth = depth;
  contact_joint_place(BikeContactJoint{con, a, b, nullptr, BIKE_JOINT_SPRING, {}, 0, 0});
}

// ---- The step ------------------------------------------------------------------------

void bike_push_to_velocity(dBodyID body, float max_force, const float target[3]) {
  const dReal *v = dBodyGetLinearVel(body);
  const double d[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
  const double len2 = sim_dot(d, d);
  if (len2 < 0.0625) return;
  const double len = std::sqrt(len2);
  const double k = -max_force * sim_clamp((len - 0.25) * 0.8, 0, 1) / len;
  dBodyAddForce(body, k * d[0], 0, k * d[2]);
}

void bike_cancel_joint_drift(Bike *b) {
  if (!(g_tick > 1 && b->crash_timer < 1)) return;
  const dReal *pf = dBodyGetPosition(b->bodies[FRAME_BODY]);
  double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
  for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
    dJointID j = b->joints[i];
    dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
    if (!b1 || !b2) return;
    const dJointFeedback &fb = b->joint_feedback[i];
    const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
    const double r1[3] = {p1[0] - pf[0], p1[1] - pf[1], p1[2] - pf[2]};
    const double r2[3] = {p2[0] - pf[0], p2[1] - pf[1], p2[2] - pf[2]};
    for (int k = 0; k < 3; k++) {
      const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      F[k] += fb.f1[k] + fb.f2[k];
      T[k] += fb.t1[k] + fb.t2[k] + (r1[k1] * fb.f1[k2] - r1[k2] * fb.f1[k1]) +
              (r2[k1] * fb.f2[k2] - r2[k2] * fb.f2[k1]);
    }
  }
  dBodyAddForce(b->bodies[FRAME_BODY], -F[0], -F[1], -F[2]);
  dBodyAddTorque(b->bodies[FRAME_BODY], -T[0], -T[1], -T[2]);
}

void bike_step(Bike *b) {
  if (b->live_level <= BIKE_FROZEN_LEVEL) {
    bike_crash_points_update(b);
    return;
  }
  stop_flag(b);
  contact_timer_step(b);
  fall_and_landing(b);
  bike_crash_check(b);
  const int was_crashed = b->crash_timer > 0;
  if (b->crash_timer > 0) bike_crashed_rider_step(b);
  // Re-attached this tick: the rider joint's feedback is from before the
  // crash and must not count in the drift sums.
  if (was_crashed && b->crash_timer < 1) b->joint_feedback[RIDER_JOINT] = dJointFeedback{};

  const float dab = b->dab, front_brake = b->front_brake, rear_brake = b->rear_brake;
  assists(b);
  bike_rider_springs(b);
  bike_fork_force(b);
  bike_shock_force(b);
  if (!(b->options2 & BIKE_OPT2_ARCADE))
    bike_rider_control(b);
  else if (b->crash_timer < 1)
    bike_arcade_control(b);
  bike_drivetrain_step(b);
  bike_steering_damper(b);
  bike_cancel_joint_drift(b);
  bike_dab_step(b);
  b->dab = dab;
  b->front_brake = front_brake;
  b->rear_brake = rear_brake;
  bike_crash_points_update(b);

  const dReal *v = dBodyGetLinearVel(b->bodies[RIDER_BODY]);
  float *ring = b->rider_vel_ring[g_tick & 3];
  for (int i = 0; i < 3; i++) ring[i] = (float)v[i];
}
