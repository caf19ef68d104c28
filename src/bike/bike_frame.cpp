// The 39-byte bike state frame of histories, demos and the network: packing
// a bike, decoding and posing all seven bodies from the rest geometry, and
// the quaternion helpers that turn two poses into an angular velocity.
#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

namespace {

constexpr double k_rpm_per_rad = 9.549296;
constexpr double k_rad_per_rpm = 0.10471975511965977;
// Top of the coded engine speed range: 65535 codes over 32768 rpm make steps of about half an rpm.
constexpr double k_max_rpm = 32768.0;

// Side length and lowest height of the ground positions are coded over; an
// empty extent (no track) codes every position as 0.
void terrain_range(double *side, double *low) {
  const Terrain *t = g_terrain;
  *side = t && t->extent > 0 && std::isfinite(t->extent) ? t->extent : 0.0;
  *low = t && std::isfinite(t->min_height) ? t->min_height : 0.0;
}

// floor(fraction x max + 0.5) of v over lo..lo + span, clamped first. NaN
// codes as 0.
unsigned code(double v, double lo, double span, unsigned max) {
  // Also taken for a NaN span, so the division below sees a positive span.
  if (!(span > 0)) return 0;
  double f = (sim_clamp(v, lo, lo + span) - lo) / span;
  // Written as a negated test so that NaN lands here too; converting NaN to unsigned is undefined.
  if (!(f >= 0)) f = 0;
  return (unsigned)std::floor(f * max + 0.5);
}

// Low byte first, whatever the machine's byte order; get24 reads it back the same way and divides
// by 2^24 - 1, so the top code returns exactly 1.
void put24(uint8_t *p, unsigned v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
}
void put16(uint8_t *p, unsigned v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
double get24(const uint8_t *p) { return (p[0] | p[1] << 8 | p[2] << 16) / 16777215.0; }
double get16(const uint8_t *p) { return (p[0] | p[1] << 8) / 65535.0; }
double get8(const uint8_t *p) { return p[0] / 255.0; }

void put_quat(uint8_t *p, const dReal *q) {
  // Components lie in -1..1. A 0 codes as 32768 and comes back as about 0.000015, so a decoded
  // quaternion is only nearly unit length.
  for (int i = 0; i < 4; i++) put16(p + 2 * i, code(q[i], -1, 2, 65535));
}
void get_quat(const uint8_t *p, double q[4]) {
  for (int i = 0; i < 4; i++) q[i] = 2 * get16(p + 2 * i) - 1;
}

// -pi codes as 0 and pi as 255, two codes for one direction; a step is about 1.4 degrees.
unsigned code_angle(double a) { return code(a, -SIM_PI, 2 * SIM_PI, 255); }

// Low three bits hold the gear, 0 to 6, with 7 reserved to mark a crashed rider. Bit 3 flags a
// dab, and the high four bits carry the throttle, or the crash timer's level after a crash.
int control_byte(const Bike *b) {
  if (b->crash_timer < 1) {
    int gear = b->gear < 0 ? 0 : b->gear > 6 ? 6 : b->gear;
    // Truncates, so half throttle gives 7, which frame_apply_control turns back into 7/15, about
    // 0.47.
    int t = (int)(b->throttle * 15);
    t = t < 0 ? 0 : t > 15 ? 15 : t;
    return gear | (b->dab_level > 0 ? 8 : 0) | t << 4;
  }
  // Timer 1 gives level 0 and timer 128 gives (1920 - 15) / 127 = 15; longer timers stay at 15.
  int level = (b->crash_timer * 15 - 15) / 127;
  return 7 | (level > 15 ? 15 : level) << 4;
}

// The world point of a body at an offset in its own frame.
void body_point(dBodyID body, double x, double y, double z, dVector3 out) {
  dBodyGetRelPointPos(body, x, y, z, out);
}

void diff(const float a[3], const float b[3], double out[3]) {
  for (int i = 0; i < 3; i++) out[i] = (double)a[i] - b[i];
}

// The child's rotation: the parent's turned about a body axis by an angle.
void set_turned(dBodyID child, dBodyID parent, const double axis[3], double angle) {
  dQuaternion turn, q;
  dQFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
  // Parent times turn applies the turn in the parent's own axes; the other order would turn about
  // a world axis. Only the orientation is set here, the callers place the body.
  dQMultiply0(q, dBodyGetQuaternion(parent), turn);
  dBodySetQuaternion(child, q);
}

void cross(const double a[3], const double b[3], double out[3]) {
  // Held in locals until all three are known, so out may be the same array as a or b.
  double x = a[1] * b[2] - a[2] * b[1];
  double y = a[2] * b[0] - a[0] * b[2];
  double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

}  // namespace

// Poses the bodies from parent to child: frame, then steering and swingarm, then the fork on the
// steering, and last the wheels on the fork and swingarm. Each step reads the pose just given to
// its parent, so the order must stay. Velocities are not touched.
void frame_pose(Bike *b, const FrameFields &f, int version) {
  const BikeInfo &in = b->info;
  dBodyID frame = b->bodies[FRAME_BODY], steer = b->bodies[STEERING_BODY];
  dBodyID swing = b->bodies[SWINGARM_BODY], fork = b->bodies[LOWER_FORK_BODY];
  dBodyID rider = b->bodies[RIDER_BODY];
  dVector3 p;
  double v[3];

  dBodySetPosition(frame, f.pos[0], f.pos[1], f.pos[2]);
  dQuaternion q = {f.quat[0], f.quat[1], f.quat[2], f.quat[3]};
  dBodySetQuaternion(frame, q);

  double axis[3];
  // The steering axis runs along the fork, from the lower fork's rest position to the steering
  // body's. It need not be unit length, since ODE normalises the axis.
  diff(in.steering_pos, in.lower_fork_pos, axis);
  diff(in.steering_pos, in.frame_pos, v);
  body_point(frame, v[0], v[1], v[2], p);
  dBodySetPosition(steer, p[0], p[1], p[2]);
  set_turned(steer, frame, axis, f.steer);

  // The swingarm's rest offset from the pivot, turned about x.
  double r[3];
  diff(in.swingarm_pos, in.swingarm_pivot, r);
  // Decoded swingarm angles run from -arm to 0, which lifts whatever lies behind the pivot (+z): r
  // = (0, 0, 2) at -0.1 gives ry = 0.2 and rz = 1.99.
  const double c = std::cos(f.swingarm), s = std::sin(f.swingarm);
  const double ry = r[1] * c - r[2] * s, rz = r[1] * s + r[2] * c;
  diff(in.swingarm_pivot, in.frame_pos, v);
  body_point(frame, v[0] + r[0], v[1] + ry, v[2] + rz, p);
  dBodySetPosition(swing, p[0], p[1], p[2]);
  const double x_axis[3] = {1, 0, 0};
  set_turned(swing, frame, x_axis, f.swingarm);

  double u[3];
  diff(in.lower_fork_pos, in.steering_pos, u);
  const double len = std::sqrt(sim_dot(u, u));
  // Slides along the line from steering to fork. A negative f.fork shortens it: at a rest length
  // of 2, -0.5 puts the fork 1.5 from the steering body.
  body_point(steer, u[0] + f.fork * u[0] / len, u[1] + f.fork * u[1] / len,
             u[2] + f.fork * u[2] / len, p);
  dBodySetPosition(fork, p[0], p[1], p[2]);
  dBodySetQuaternion(fork, dBodyGetQuaternion(steer));

  // Version 4 stores just a distance along the slide direction, and the rider keeps the frame's
  // orientation. The direction is normalised so that rider_slide is a true length; a zero
  // direction leaves the rider at rest position.
  if (version == 4) {
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = in.rider_slide_dir[i];
    const double dl = std::sqrt(sim_dot(d, d));
    const double k = dl > 0 ? f.rider_slide / dl : 0;
    diff(in.rider_pos, in.frame_pos, v);
    body_point(frame, k * d[0] + v[0], k * d[1] + v[1], k * d[2] + v[2], p);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetQuaternion(rider, dBodyGetQuaternion(frame));
  } else {
    // The offset is in world axes, as frame_pack took it, so it is added without turning it by the
    // frame.
    const dReal *fp = dBodyGetPosition(frame);
    dBodySetPosition(rider, fp[0] + f.rider_offset[0], fp[1] + f.rider_offset[1],
                     fp[2] + f.rider_offset[2]);
    dQuaternion rq = {f.rider_quat[0], f.rider_quat[1], f.rider_quat[2], f.rider_quat[3]};
    dBodySetQuaternion(rider, rq);
  }

  // Axle angles count about -x, the opposite sense to the swingarm's angle.
  const double minus_x[3] = {-1, 0, 0};
  diff(in.front_wheel_pos, in.lower_fork_pos, v);
  body_point(fork, v[0], v[1], v[2], p);
  dBodySetPosition(b->bodies[FRONT_WHEEL_BODY], p[0], p[1], p[2]);
  set_turned(b->bodies[FRONT_WHEEL_BODY], fork, minus_x, f.front_angle);

  diff(in.rear_wheel_pos, in.swingarm_pos, v);
  body_point(swing, v[0], v[1], v[2], p);
  dBodySetPosition(b->bodies[REAR_WHEEL_BODY], p[0], p[1], p[2]);
  set_turned(b->bodies[REAR_WHEEL_BODY], swing, minus_x, f.rear_angle);
}


int frame_gear(const Bike *b, int control) {
  int gear = control & 7;
  // Codes 6 and 7 are held to 5, then gears without a ratio are stepped over downward: if gear 5
  // has none, a 5 becomes 4. Gear 0 is accepted whatever its ratio.
  if (gear > 5) gear = 5;
  while (gear > 0 && !(b->info.gear_ratios[gear] > 0)) gear--;
  return gear;
}

void frame_apply_control(Bike *b, int c) {
  if ((c & 7) == 7) {
    bike_rider_dismount(b);
    b->throttle = 0;
    b->crash_timer = frame_crash_timer(c);
  } else {
    // A non-zero timer means the rider was off, so the joint is attached again just on that change
    // and not for each riding frame.
    if (b->crash_timer != 0) bike_rider_mount(b);
    b->crash_timer = 0;
    b->gear = frame_gear(b, c);
    b->throttle = (float)sim_clamp((c >> 4) / 15.0, 0, 1);
  }
}

void bike_rider_mount(Bike *b) {
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  dVector3 keep_pos;
  dQuaternion keep_q;
  // ODE returns pointers into the body, so the pose must be copied before the body is moved.
  std::memcpy(keep_pos, dBodyGetPosition(rider), sizeof keep_pos);
  std::memcpy(keep_q, dBodyGetQuaternion(rider), sizeof keep_q);
  double v[3];
  diff(b->info.rider_pos, b->info.frame_pos, v);
  dVector3 p;
  body_point(frame, v[0], v[1], v[2], p);
  dBodySetPosition(rider, p[0], p[1], p[2]);
  dBodySetQuaternion(rider, dBodyGetQuaternion(frame));
  // Attached while the rider sits in the rest pose relative to the frame; the saved pose goes back
  // afterwards, so mounting does not make the rider jump.
  dJointAttach(b->joints[RIDER_JOINT], rider, frame);
  dBodySetPosition(rider, keep_pos[0], keep_pos[1], keep_pos[2]);
  dBodySetQuaternion(rider, keep_q);
  b->joint_feedback[RIDER_JOINT] = dJointFeedback{};
}

void bike_rider_dismount(Bike *b) {
  // With no bodies the joint stays allocated but has no effect, ready for bike_rider_mount. ODE no
  // longer writes its feedback, so the last forces would linger without the reset below.
  dJointAttach(b->joints[RIDER_JOINT], nullptr, nullptr);
  b->joint_feedback[RIDER_JOINT] = dJointFeedback{};
}

void frame_pack(const Bike *b, uint8_t out[FRAME_SIZE]) {
  double side, low;
  terrain_range(&side, &low);
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  const dReal *p = dBodyGetPosition(frame);
  put24(out + 0, code(p[0], 0, side, 16777215));
  // Height uses the ground's side length as its span too, starting from the lowest point; anything
  // beyond is clamped.
  put24(out + 3, code(p[1], low, side, 16777215));
  put24(out + 6, code(p[2], 0, side, 16777215));
  put_quat(out + 9, dBodyGetQuaternion(frame));

  out[17] = (uint8_t)code(dJointGetHingeAngle(b->joints[STEERING_JOINT]), -SIM_PI / 4, SIM_PI / 2, 255);
  const double arm = b->info.linkage[2];
  // The low bit is forced on here and off for the fork below, so one byte is always odd and the
  // other always even. Decoding reads the bit as part of the value: a slider at 0 codes 255, is
  // stored as 254 and returns as -travel / 255.
  out[18] = (uint8_t)(code(dJointGetHingeAngle(b->joints[SWINGARM_JOINT]), -arm, arm, 255) | 1);
  const double travel = b->info.fork_travel;
  out[19] = (uint8_t)(code(dJointGetSliderPosition(b->joints[FORK_JOINT]), -travel, travel, 255) & ~1u);

  const dReal *rp = dBodyGetPosition(rider);
  // World-axis offset from the frame, clamped to 16 either way in steps of about 0.0005.
  for (int i = 0; i < 3; i++) put16(out + 20 + 2 * i, code(rp[i] - p[i], -16, 32, 65535));
  put_quat(out + 26, dBodyGetQuaternion(rider));

  out[34] = (uint8_t)code_angle(dJointGetHingeAngle(b->joints[FRONT_AXLE_JOINT]));
  out[35] = (uint8_t)code_angle(dJointGetHingeAngle(b->joints[REAR_AXLE_JOINT]));
  out[36] = (uint8_t)control_byte(b);
  put16(out + 37, code(b->engine_speed * k_rpm_per_rad, 0, k_max_rpm, 65535));
}

// Changes nothing on the bike, but takes its scales from b->info and g_terrain, so both must match
// those used for packing. Version 4 frames are 26 bytes, the others 39.
void frame_decode(const Bike *b, const uint8_t *fr, int version, FrameFields *f) {
  double side, low;
  terrain_range(&side, &low);
  *f = FrameFields{};
  f->pos[0] = side * get24(fr + 0);
  f->pos[1] = low + side * get24(fr + 3);
  f->pos[2] = side * get24(fr + 6);
  get_quat(fr + 9, f->quat);
  f->steer = get8(fr + 17) * (SIM_PI / 2) - SIM_PI / 4;
  const double arm = b->info.linkage[2], travel = b->info.fork_travel;
  f->swingarm = arm * get8(fr + 18) - arm;
  f->fork = travel * get8(fr + 19) - travel;
  const uint8_t *tail;  // wheel angles, control byte, engine speed
  if (version == 4) {
    const float *range = b->info.rider_slide_range;
    f->rider_slide = range[0] + ((double)range[1] - range[0]) * get8(fr + 20);
    tail = fr + 21;
  } else {
    for (int i = 0; i < 3; i++) f->rider_offset[i] = 32 * get16(fr + 20 + 2 * i) - 16;
    get_quat(fr + 26, f->rider_quat);
    tail = fr + 34;
  }
  f->front_angle = get8(tail) * (2 * SIM_PI) - SIM_PI;
  f->rear_angle = get8(tail + 1) * (2 * SIM_PI) - SIM_PI;
  f->control = tail[2];
  // Engine speed travels as rpm: 1000 rad/s packs as 19098 and returns as about 999.98. Negative
  // speeds were clamped to 0.
  f->engine_speed = get16(tail + 3) * k_max_rpm * k_rad_per_rpm;
}

void frame_unpack(Bike *b, const uint8_t *frame, int version) {
  FrameFields f;
  frame_decode(b, frame, version, &f);
  // Posed before the control byte is applied, so that a mount works from the decoded frame and
  // keeps the decoded rider pose.
  frame_pose(b, f, version);
  frame_apply_control(b, f.control);
  b->engine_speed = (float)f.engine_speed;
}

// Row by row, body to world, so the columns are the body's axes in world space. The quaternion, w
// first, is taken as unit length and not normalised.
void frame_quat_to_matrix(double w, double x, double y, double z, double m[9]) {
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);
  m[7] = 2 * (y * z + w * x);
  m[8] = 1 - 2 * (x * x + y * y);
}

// The angle between v's part perpendicular to n and that part moved by d:
// both are the same circle's radius, so this is the true turn even when v
// leans toward the axis (normalising v first would understate it).
void frame_angle_about_axis(const double n_in[3], const double v_in[3], const double d_in[3],
                            double out[3]) {
  // Zero is the answer for a zero axis and for an angle that is not finite.
  out[0] = out[1] = out[2] = 0;
  const double nn = sim_dot(n_in, n_in);
  if (!(nn > 0)) return;
  double n[3], v[3], d[3];
  const double vn = sim_dot(v_in, n_in) / nn, dn = sim_dot(d_in, n_in) / nn;
  for (int i = 0; i < 3; i++) {
    v[i] = v_in[i] - n_in[i] * vn;
    d[i] = d_in[i] - n_in[i] * dn;
    n[i] = n_in[i] / std::sqrt(nn);
  }
  double vd[3];
  cross(v, d, vd);
  // The axis comes from a cross product whose sign is arbitrary; v x d shows which way the turn
  // really went.
  if (sim_dot(n, vd) < 0)
    for (double &c : n) c = -c;
  double w[3] = {v[0] + d[0], v[1] + d[1], v[2] + d[2]};
  double vw[3];
  cross(v, w, vw);
  // With v = (1, 0, 0) and d = (-1, 1, 0), w is (0, 1, 0) and the angle pi/2. atan2 stays accurate
  // for tiny turns and reaches pi for a half turn.
  const double angle = std::atan2(std::sqrt(sim_dot(vw, vw)), sim_dot(v, w));
  if (!std::isfinite(angle)) return;
  for (int i = 0; i < 3; i++) out[i] = n[i] * angle;
}

void frame_quat_delta_to_angvel(const double a[4], const double b[4], double out[3]) {
  double ma[9], mb[9];
  // Matrices avoid a sign check, as q and -q give the same one.
  frame_quat_to_matrix(a[0], a[1], a[2], a[3], ma);
  frame_quat_to_matrix(b[0], b[1], b[2], b[3], mb);
  double c[3][3], d[3][3];
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) {
      c[i][k] = ma[k * 3 + i];
      d[i][k] = mb[k * 3 + i] - ma[k * 3 + i];
    }
  double P[3], Q[3], R[3];
  // A rotation moves each body axis at right angles to the turn axis, so the cross product of two
  // such movements lies along it.
  cross(d[0], d[1], P);
  cross(d[1], d[2], Q);
  cross(d[2], d[0], R);
  const double p2 = sim_dot(P, P), q2 = sim_dot(Q, Q), r2 = sim_dot(R, R);
  out[0] = out[1] = out[2] = 0;
  if (p2 == 0 && q2 == 0 && r2 == 0) return;
  double turn[3];
  // The largest product gives the best-conditioned axis and avoids a body axis lying on it. In a
  // turn about z, d[2] is 0, so Q and R vanish and P is used.
  if (p2 >= q2 && p2 >= r2)
    frame_angle_about_axis(P, c[0], d[0], turn);
  else if (p2 <= q2 && q2 >= r2)
    frame_angle_about_axis(Q, c[1], d[1], turn);
  else
    frame_angle_about_axis(R, c[2], d[2], turn);
  // Turn per tick of 1/128 s to radians per second: 0.01 becomes 1.28. The turn is at most pi, so
  // results end near 402.
  for (int i = 0; i < 3; i++) out[i] = turn[i] * 128;
}
