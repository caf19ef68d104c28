// Crashes: when a hard landing or jolt throws the rider off, how the
// thrown rider is held near the bike, how his feet move, and how he is
// pulled back on once he lies still. Nothing ever moves the bike itself.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_local.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

namespace {

// With k between 1 and 1.5 the limit lies between 31 and 46.5 ft/s.
constexpr float CRASH_SPEED = 31.0f;          // relative rider speed, ft/s, times k
// 43 times the 32 ft/s^2 of gravity used here, and up to 2064 ft/s^2 at k = 1.5.
constexpr float CRASH_JOLT = 1376.0f;         // rider acceleration, ft/s^2, times k
constexpr int RETURN_TICKS = 512;             // below this the rider is pulled back
constexpr int FOOT_TICKS = 320;               // below this one foot reaches for its peg
constexpr float TETHER_K = 5000.0f, TETHER_C = 500.0f;

// Written as !(v > 0) so that a NaN also ends up as 0.
float clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v < 1.0f ? v : 1.0f); }

// The landing factor of the thresholds: 1.5, down to 1 for 0.125 s after
// touching down from a fall of 0.685 s or more.
float landing_factor(const Bike *b) {
  // The last takeoff is newer than the last landing, so the bike is in the air and gets the full
  // tolerance.
  if (b->takeoff_tick > b->landing_tick) return 1.5f;
  const float dt = SIM_DT;
  float fall = (float)(b->landing_tick - b->takeoff_tick) * dt;
  float since = (float)(g_tick - b->landing_tick) * dt;
  // 0 for falls up to 0.559 s, 1 from 0.685 s. A fall of 0.622 s gives 0.5, which right after
  // landing makes the factor 1.25.
  float a = clamp01((fall - 0.559f) * 7.9365087f);
  // Stays 1 until 0.125 s after landing, then fades to 0 at 0.25 s, when the factor is back at
  // 1.5.
  float c = clamp01((since - 0.25f) * -8.0f);
  return 1.5f - 0.5f * a * c;
}

// Keeps the moving rider near the handlebars with slack tethers and stops him from passing through
// the frame and fork.
void hold_tethers(Bike *b) {
  const BikeInfo &in = b->info;
  dBodyID rider = b->bodies[RIDER_BODY], steering = b->bodies[STEERING_BODY];
  // Seven eighths of the full arm length, so the tether tightens before the arm is quite straight.
  float arm = 0.875f * (in.limb_lengths[0] + in.limb_lengths[1]);
  bike_soft_tether(rider, in.shoulder_points[0], steering, in.grip_points[0], arm);
  bike_soft_tether(rider, in.shoulder_points[1], steering, in.grip_points[1], arm);
  // Holds for timers of 512 and more; below that pull_back takes over, and the two would pull
  // toward different places.
  if (b->crash_timer > RETURN_TICKS - 1) {
    // Within 8 ft of a point 10 ft behind the handlebars.
    const float hip[3] = {0.0f, in.hip_points[1][1], in.hip_points[1][2]};
    const float behind[3] = {0.0f, in.grip_points[1][1], in.grip_points[1][2] + 10.0f};
    bike_soft_tether(rider, hip, steering, behind, 8.0f);
  }
  // The rider's pose is read once and serves both tests; fp and fr are refilled for the steering
  // body.
  if (b->rider_shape) {
    float fp[3], fr[9], rp[3], rr[9];
    collide_body_pose(rider, rp, rr);
    if (b->frame_shape) {
      collide_body_pose(b->bodies[FRAME_BODY], fp, fr);
      collide_shape_shape(b->frame_shape, b->bodies[FRAME_BODY], fp, fr, b->rider_shape, rider, rp,
                          rr, COLLIDE_JOINT);
    }
    if (b->upper_fork_shape) {
      collide_body_pose(steering, fp, fr);
      collide_shape_shape(b->upper_fork_shape, steering, fp, fr, b->rider_shape, rider, rp, rr,
                          COLLIDE_JOINT);
    }
  }
}

// Draws the rider to his seat with three tethers whose shared length shrinks as the timer runs
// down.
void pull_back(Bike *b) {
  const BikeInfo &in = b->info;
  // 5 ft at timer 512, 2.5 ft at 320 and 0 from 128 down, which leaves the last 128 ticks to
  // settle him in place.
  float limit = 5.0f * clamp01((float)(b->crash_timer - 128) / 384.0f);
  float A[3];
  for (int i = 0; i < 3; i++) A[i] = in.rider_pos[i] - in.frame_pos[i];
  // Three points that are not in one line: when all three pairs meet, the rider's position and his
  // orientation both match the frame.
  const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
  for (const float *o : offsets) {
    const float on_frame[3] = {A[0] + o[0], A[1] + o[1], A[2] + o[2]};
    bike_soft_tether(b->bodies[FRAME_BODY], on_frame, b->bodies[RIDER_BODY], o, limit);
  }
}

// One foot rises toward a point above its peg, the one on the side the
// bike leans away from.
void foot_to_peg(Bike *b) {
  dBodyID frame = b->bodies[FRAME_BODY];
  int left = bike_lean_angle(frame) < 0.0f;
  const float *peg = b->info.peg_points[left ? 0 : 1];
  float *point = left ? b->crash_point_a : b->crash_point_b;
  float *vel = left ? b->crash_point_a_vel : b->crash_point_b_vel;
  const float above[3] = {peg[0], peg[1] + 3.0f, peg[2] + 1.0f};
  float target[3], d[3];
  bike_world_point(frame, above, target);
  v3_sub(d, target, point);
  // The foot is already at the target; its velocity is left as it is.
  if (!(v3_dot(d, d) > 0.0f)) return;
  float q[3] = {32.0f * d[0], 32.0f * d[1], 32.0f * d[2]};
  float len = std::sqrt(v3_dot(q, q));
  if (len > 1.0f)
    for (float &c : q) c /= len;
  // Far away the foot moves at 4 ft/s. Within 1/32 ft the speed falls with the distance, 2 ft/s at
  // 1/64 ft, so it does not overshoot back and forth.
  for (int i = 0; i < 3; i++) vel[i] = 4.0f * q[i];
}

void remount(Bike *b) {
  const BikeInfo &in = b->info;
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  // Both rest positions are in model space with unrotated bodies, so their difference is the
  // seat's place in the frame's own axes.
  const float A[3] = {in.rider_pos[0] - in.frame_pos[0], in.rider_pos[1] - in.frame_pos[1],
                      in.rider_pos[2] - in.frame_pos[2]};
  dVector3 p;
  dBodyGetRelPointPos(frame, A[0], A[1], A[2], p);
  dBodySetPosition(rider, p[0], p[1], p[2]);
  // Position and orientation are set before mounting because an ODE joint takes the relative pose
  // at attachment as its zero.
  dBodySetQuaternion(rider, dBodyGetQuaternion(frame));
  bike_rider_mount(b);
}

// Runs after the position was advanced: gravity, ground and drag first, then the leg length and
// the hip plane, which may move the foot again.
void crash_point_step(Bike *b, float p[3], float v[3], const float hip[3], float leg,
                      const float plane[3], const float down[3]) {
  const float dt = SIM_DT;
  dBodyID rider = b->bodies[RIDER_BODY];
  v[1] -= 32.0f * dt;
  if (g_terrain && g_terrain->heights) {
    // The foot rests 0.25 ft above the terrain and loses all its velocity there, so it sticks
    // instead of sliding.
    float ground = terrain_height_at(g_terrain, p[0], p[2]) + 0.25f;
    if (p[1] < ground) {
      p[1] = ground;
      v[0] = v[1] = v[2] = 0.0f;
    }
  }
  // Drag per tick; with gravity above it levels the falling speed off at 480 * dt ft/s.
  for (int i = 0; i < 3; i++) v[i] *= 0.9375f;
  bike_crash_point_limit(rider, hip, leg, p, v);
  bike_crash_point_constrain(rider, plane, down, p, v);
}

}  // namespace

// Acts like a rope between two body points: slack up to length, a damped spring beyond it.
void bike_soft_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length) {
  float wa[3], wb[3], d[3];
  bike_world_point(a, pa, wa);
  bike_world_point(b, pb, wb);
  v3_sub(d, wb, wa);
  float d2 = v3_dot(d, d);
  // Also covers coinciding points with a length of 0, so the normal below is not a zero vector.
  if (d2 <= length * length) return;
  // The normal is d itself: its length is the present distance.
  const dReal pos[3] = {wa[0], wa[1], wa[2]};
  const double normal[3] = {d[0], d[1], d[2]};
  sim_spring_contact(a, b, pos, normal, std::sqrt(d2) - length, TETHER_K, TETHER_C);
}

// Keeps a foot within leg length of the hip. Beyond it the foot goes back onto the sphere, and its
// velocity along the leg becomes the hip's own; the sideways part stays.
void bike_crash_point_limit(dBodyID body, const float h[3], float length, float p[3], float v[3]) {
  float d[3];
  v3_sub(d, p, h);
  float len = std::sqrt(v3_dot(d, d));
  // The second test prevents a division by 0 when length is 0 and the foot sits on the hip.
  if (!(len >= length) || !(len > 0.0f)) return;
  float u[3] = {d[0] / len, d[1] / len, d[2] / len}, w[3];
  bike_point_velocity(body, h, w);
  float uv = v3_dot(u, v), uw = v3_dot(u, w);
  for (int i = 0; i < 3; i++) {
    p[i] = h[i] + length * u[i];
    v[i] = v[i] - u[i] * uv + u[i] * uw;
  }
}

// Keeps the foot on the side of the plane that n points to. n must have length 1, or the shift by
// s would miss the plane.
void bike_crash_point_constrain(dBodyID body, const float c[3], const float n[3], float p[3],
                                float v[3]) {
  float d[3];
  v3_sub(d, p, c);
  float s = v3_dot(d, n);
  if (!(s < 0.0f)) return;
  for (int i = 0; i < 3; i++) p[i] -= s * n[i];
  float w[3];
  bike_point_velocity(body, p, w);
  float nv = v3_dot(n, v), nw = v3_dot(n, w);
  for (int i = 0; i < 3; i++) v[i] = v[i] - n[i] * nv + n[i] * nw;
}

void bike_crash_check(Bike *b) {
  // Arcade mode has no crashes, and a rider already off cannot be thrown again.
  if (b->crash_timer != 0 || (b->options2 & BIKE_OPT2_ARCADE)) return;
  float k = landing_factor(b);
  dBodyID rider = b->bodies[RIDER_BODY];
  float rv[3], R[3], fv[3], dv[3];
  bike_body_velocity(rider, rv);
  const dReal *rp = dBodyGetPosition(rider);
  for (int i = 0; i < 3; i++) R[i] = (float)rp[i];
  // The frame's velocity is taken at the rider's position, so the swing of a pitching or rolling
  // bike does not count as the rider leaving it.
  bike_point_velocity(b->bodies[FRAME_BODY], R, fv);
  v3_sub(dv, rv, fv);
  float speed_limit = CRASH_SPEED * k;
  if (v3_dot(dv, dv) > speed_limit * speed_limit && b->crash_timer < 1 && b->contact_timer >= 0)
    bike_knock_off(b);
  // The ring has four slots, and the 0.25 in scale spreads the velocity change over four ticks,
  // which smooths single-tick spikes.
  const float *old = b->rider_vel_ring[g_tick & 3];
  const float scale = 0.25f / SIM_DT;
  // Adding gravity gives the load the rider feels: 32 ft/s^2 at rest and 0 in free fall.
  float acc[3] = {(rv[0] - old[0]) * scale, (rv[1] - old[1]) * scale + 32.0f,
                  (rv[2] - old[2]) * scale};
  float jolt_limit = CRASH_JOLT * k;
  if (v3_dot(acc, acc) > jolt_limit * jolt_limit && b->crash_timer < 1 && b->contact_timer >= 0)
    bike_knock_off(b);
}

// Runs the stages of the return by the timer: tethered, pulled back below 512, a foot rising as
// well below 320, remounted at 0.
void bike_crashed_rider_step(Bike *b) {
  if (b->crash_timer <= 0) return;
  float rv[3];
  bike_body_velocity(b->bodies[RIDER_BODY], rv);
  // The timer runs only while the rider lies (nearly) still.
  if (v3_dot(rv, rv) >= 4.0f)
    hold_tethers(b);
  else
    b->crash_timer -= 1;
  if (b->crash_timer < RETURN_TICKS) pull_back(b);
  if (b->crash_timer < FOOT_TICKS) foot_to_peg(b);
  // The check at the top lets a timer of 0 go no further, so this runs just on the tick that
  // reaches it.
  if (b->crash_timer == 0) remount(b);
}

// Moves the rider's two feet while he is off the bike; while he rides they are seeded anew on each
// call.
void bike_crash_points_update(Bike *b) {
  const float dt = SIM_DT;
  // Takes back 4 per second of the 8 that bike_dab_step adds, so the level needs 0.25 s to go from
  // 0 to 1 or back.
  b->dab_level = std::fmax(b->dab_level - 4.0f * dt, 0.0f);
  if (b->crash_timer < 1) {
    bike_seed_crash_points(b);
    return;
  }
  for (int i = 0; i < 3; i++) {
    b->crash_point_a[i] += b->crash_point_a_vel[i] * dt;
    b->crash_point_b[i] += b->crash_point_b_vel[i] * dt;
  }
  const BikeInfo &in = b->info;
  dBodyID rider = b->bodies[RIDER_BODY];
  float ha[3], hb[3], down[3], plane[3];
  bike_world_point(rider, in.hip_points[0], ha);
  bike_world_point(rider, in.hip_points[1], hb);
  dVector3 d;
  dBodyVectorToWorld(rider, 0, -1, 0, d);
  for (int i = 0; i < 3; i++) {
    down[i] = (float)d[i];
    // The plane lies 1 ft below the first hip and serves both feet, so neither can rise up to or
    // over the hips.
    plane[i] = ha[i] + down[i];
  }
  float leg = in.limb_lengths[2] + in.limb_lengths[3];
  crash_point_step(b, b->crash_point_a, b->crash_point_a_vel, ha, leg, plane, down);
  crash_point_step(b, b->crash_point_b, b->crash_point_b_vel, hb, leg, plane, down);
}
