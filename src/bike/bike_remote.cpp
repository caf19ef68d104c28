// Bikes of remote riders, demo playback and the ghost follow received state
// frames: a frozen bike is placed on them with the velocities they imply, a
// live one (woken by a contact) is simulated and pulled toward them.
#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

namespace {

// Bounds the length of the pulling force and, separately, of the torque. At 0.5 of live_level kp
// is 5000, so a position error of 1 ft would ask for 5000 and is cut to half of that with its
// direction kept.
constexpr double k_pull_cap = 2500;

// Holds copies, because ODE's getters return pointers into the body, and the next unpack
// overwrites what they point to.
struct Pose {
  dVector3 pos;
  dQuaternion q;
};

void read_poses(const Bike *b, Pose out[BIKE_BODY_COUNT]) {
  for (int i = 0; i < BIKE_BODY_COUNT; i++) {
    std::memcpy(out[i].pos, dBodyGetPosition(b->bodies[i]), sizeof out[i].pos);
    std::memcpy(out[i].q, dBodyGetQuaternion(b->bodies[i]), sizeof out[i].q);
  }
}

// Scales v in place, keeping its direction. A zero vector fails the test, so there is no division
// by zero.
void cap_length(double v[3], double cap) {
  const double len = std::sqrt(sim_dot(v, v));
  if (len > cap)
    for (int i = 0; i < 3; i++) v[i] *= cap / len;
}

// The frame's rear rim must not sink into the ground (the tyre's tube may).
void keep_above_ground(Bike *b) {
  if (!g_terrain || !g_terrain->heights) return;
  dVector3 down;
  // The rim point lies one ring radius below the rear wheel's centre along the frame's own down
  // axis, so it swings sideways as the bike leans.
  dBodyVectorToWorld(b->bodies[FRAME_BODY], 0, -b->info.rear_ring_radius, 0, down);
  const dReal *c = dBodyGetPosition(b->bodies[REAR_WHEEL_BODY]);
  const double x = c[0] + down[0], y = c[1] + down[1], z = c[2] + down[2];
  const double h = terrain_height_at(g_terrain, (float)x, (float)z);
  if (!(h > y)) return;
  // Each body rises by the same h - y, so the bodies keep their places relative to one another and
  // the joints are not strained. With the ground at 2.0 and the rim at 1.75, the whole bike goes
  // up 0.25.
  for (dBodyID body : b->bodies) {
    const dReal *p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0], p[1] + (h - y), p[2]);
  }
}

}  // namespace

void bike_seed_crash_points(Bike *b) {
  // A running timer would make bike_rider_points spread the feet and blend them toward the old
  // crash points, which are the very values being replaced here.
  const int keep = b->crash_timer;
  b->crash_timer = 0;
  bike_rider_points(b, b->crash_point_a, nullptr, b->crash_point_b, nullptr);
  b->crash_timer = keep;
  dBodyID rider = b->bodies[RIDER_BODY];
  dVector3 v;
  // Velocity of the rider body at that point, including the part from its rotation, so the point
  // starts out moving with him.
  dBodyGetPointVel(rider, b->crash_point_a[0], b->crash_point_a[1], b->crash_point_a[2], v);
  for (int i = 0; i < 3; i++) b->crash_point_a_vel[i] = (float)v[i];
  dBodyGetPointVel(rider, b->crash_point_b[0], b->crash_point_b[1], b->crash_point_b[2], v);
  for (int i = 0; i < 3; i++) b->crash_point_b_vel[i] = (float)v[i];
}

void frame_apply_remote(Bike *b, const uint8_t *current, const uint8_t *fa, const uint8_t *fb,
                        int n, int version) {
  // A woken bike is left to the simulation and gets forces instead of a new pose.
  if (b->live_level > BIKE_FROZEN_LEVEL) {
    frame_pull_toward(b, current, fa, fb, n, version);
    return;
  }
  // Read before any unpack, so the test near the end can tell a crash that starts with this call
  // from one already running.
  const int was_crashed = b->crash_timer > 0;
  frame_unpack(b, fa, version);
  Pose before[BIKE_BODY_COUNT];
  read_poses(b, before);

  frame_unpack(b, fb, version);
  // A span below one tick counts as one, which avoids dividing by zero.
  const double m = n > 1 ? n : 1;
  for (int i = 0; i < BIKE_BODY_COUNT; i++) {
    dBodyID body = b->bodies[i];
    const dReal *p = dBodyGetPosition(body);
    // The bodies now hold fb and before holds fa, so the difference covers n ticks of 1/128 s.
    // Moving 0.5 ft over 4 ticks gives 0.5 * 128 / 4 = 16 ft/s.
    dBodySetLinearVel(body, (p[0] - before[i].pos[0]) * 128 / m, (p[1] - before[i].pos[1]) * 128 / m,
                      (p[2] - before[i].pos[2]) * 128 / m);
    double qa[4], qb[4], w[3];
    const dReal *q = dBodyGetQuaternion(body);
    for (int k = 0; k < 4; k++) {
      qa[k] = before[i].q[k];
      qb[k] = q[k];
    }
    frame_quat_delta_to_angvel(qa, qb, w);
    dBodySetAngularVel(body, w[0] / m, w[1] / m, w[2] / m);
  }

  // Unpacked last because this pose has to remain; fa and fb were posed just to measure the motion
  // between them.
  frame_unpack(b, current, version);
  // Lifting comes before seeding, so that crash points start from the corrected pose.
  keep_above_ground(b);
  if (!was_crashed && b->crash_timer > 0) bike_seed_crash_points(b);
  const int c = current[frame_control_offset(version)];
  // A crashed byte (low three bits set) or the dab bit raises the level by 1/16 per call, so it
  // takes 16 calls to go from 0 to 1.
  if ((c & 7) == 7 || (c & 8)) b->dab_level = std::fmin(1.0f, b->dab_level + 8.0f / 128.0f);
}

void frame_pull_toward(Bike *b, const uint8_t *current, const uint8_t *fa, const uint8_t *fb,
                       int n, int version) {
  const double level = b->live_level;
  double kp = 0, kd = 0;
  // The gains fade as live_level rises: none above 0.75, kp up to 5000 at 0.5, and 50000 at 0. A
  // level of 0.625 gives q = 0.5, so kp = 2500 and kd = -250. Both formulas meet at 0.5, so the
  // pull does not jump there.
  if (level > 0.75) {
    kp = kd = 0;
  } else if (level > 0.5) {
    const double q = sim_clamp((level - 0.75) * -4, 0, 1);
    kp = 5000 * q;
    kd = -500 * q;
  } else {
    const double q = sim_clamp((level - 0.5) * -2, 0, 1);
    kp = 45000 * q + 5000;
    kd = -500;
  }

  FrameFields cur, a, bb;
  frame_decode(b, current, version, &cur);
  frame_decode(b, fa, version, &a);
  frame_decode(b, fb, version, &bb);
  const double steps = n > 1 ? n : 1;
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *p = dBodyGetPosition(frame);
  const dReal *v = dBodyGetLinearVel(frame);
  double force[3];
  for (int i = 0; i < 3; i++) {
    const double target_v = (bb.pos[i] - a.pos[i]) * 128 / steps;
    // kd is negative, so its term works against the difference from the frames' velocity. Just the
    // frame body is pulled; the others follow through the joints.
    force[i] = kp * (cur.pos[i] - p[i]) + kd * (v[i] - target_v);
  }
  cap_length(force, k_pull_cap);
  dBodyAddForce(frame, force[0], force[1], force[2]);

  const dReal *w = dBodyGetAngularVel(frame);
  const dReal *q = dBodyGetQuaternion(frame);
  double now[4] = {q[0], q[1], q[2], q[3]}, turn[3], torque[3];
  frame_quat_delta_to_angvel(now, cur.quat, turn);
  // The factor 1/128 turns the one-tick rate back into an angle. The damping acts on the whole
  // angular velocity, with no target rate.
  for (int i = 0; i < 3; i++) torque[i] = kd * w[i] + kp * (1.0 / 128) * turn[i];
  cap_length(torque, k_pull_cap);
  dBodyAddTorque(frame, torque[0], torque[1], torque[2]);

  dJointID steering = b->joints[STEERING_JOINT];
  // The hinge is not set directly: a quarter of the angle error less the hinge rate becomes the
  // steering input. An error of 0.4 at rest gives 0.1.
  b->steer = (float)sim_clamp(
      (cur.steer - dJointGetHingeAngle(steering) - dJointGetHingeAngleRate(steering)) * 0.25, -1, 1);

  const int c = cur.control;
  const int crashed = (c & 7) == 7;
  // Must run before frame_apply_control throws the rider off, and just at timer 0, or each crashed
  // frame would restart the points.
  if (crashed && b->crash_timer == 0) bike_seed_crash_points(b);
  frame_apply_control(b, c);
  const int dab_flag = crashed ? 1 : (c >> 3) & 1;
  // Read after the control byte was applied, so it reflects the new crash state.
  const int riding = b->crash_timer < 1;
  b->dab = riding ? (float)dab_flag : 0.0f;

  b->lean = 0;
  if (riding) {
    // The received rider offset; the oldest frames give it as a slide.
    double d[3];
    double m[9];
    const double qn = std::sqrt(cur.quat[0] * cur.quat[0] + cur.quat[1] * cur.quat[1] +
                                cur.quat[2] * cur.quat[2] + cur.quat[3] * cur.quat[3]);
    const double s = qn > 0 ? 1 / qn : 0;
    frame_quat_to_matrix(cur.quat[0] * s, cur.quat[1] * s, cur.quat[2] * s, cur.quat[3] * s, m);
    const BikeInfo &in = b->info;
    // Version 4 gives a distance along the slide direction, which is added to the rest offset and
    // turned into world axes. Other versions already hold a world offset.
    if (version == 4) {
      double local[3];
      const double dl = std::sqrt((double)in.rider_slide_dir[0] * in.rider_slide_dir[0] +
                                  (double)in.rider_slide_dir[1] * in.rider_slide_dir[1] +
                                  (double)in.rider_slide_dir[2] * in.rider_slide_dir[2]);
      for (int i = 0; i < 3; i++)
        local[i] = (dl > 0 ? cur.rider_slide * in.rider_slide_dir[i] / dl : 0) +
                   ((double)in.rider_pos[i] - in.frame_pos[i]);
      for (int i = 0; i < 3; i++) d[i] = m[i * 3] * local[0] + m[i * 3 + 1] * local[1] + m[i * 3 + 2] * local[2];
    } else {
      for (int i = 0; i < 3; i++) d[i] = cur.rider_offset[i];
    }
    const double j[3] = {m[1], m[4], m[7]}, k[3] = {m[2], m[5], m[8]};
    const double ry = (double)in.rider_pos[1] - in.frame_pos[1];
    const double rz = (double)in.rider_pos[2] - in.frame_pos[2];
    // Inverts the offset into a lean input, 0 at the rest place. A rider 0.2 lower and 0.1 further
    // back gives 0.2 * 0.5 + 0.1 = 0.2, or 0.3 with dab at 1.
    b->lean = (float)sim_clamp((ry - sim_dot(d, j)) * (0.5 + 0.5 * b->dab) - (rz - sim_dot(d, k)), -1, 1);
  }
  b->engine_speed = (float)cur.engine_speed;
}
