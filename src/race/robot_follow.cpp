// Riding a robot along its path: progress along it, the turn radius to the
// aim point and the lean that radius needs, limited by the ground's grip and
// coming jumps, turned into steering through the roll rate; the speed from
// the recorded points, cut for riders in the way, metered by the throttle,
// brakes and clutch. No allocation: this runs every tick for every robot.
#include <cmath>

#include <ode/ode.h>

#include "bike/bike.h"
#include "race/race.h"
#include "race/robot_local.h"
#include "terrain/terrain.h"

namespace {

constexpr float kPi = 3.14159265f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void body_pos(dBodyID body, float out[3]) {
  const dReal *p = dBodyGetPosition(body);
  for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}
void body_vel(dBodyID body, float out[3]) {
  const dReal *p = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}
// The frame's forward axis: minus the third column of its rotation.
void forward_axis(dBodyID body, float out[3]) {
  const dReal *r = dBodyGetRotation(body);
  out[0] = -(float)r[2];
  out[1] = -(float)r[6];
  out[2] = -(float)r[10];
}
// Turns the world rate into the frame's own axes: element 0 is then the pitch rate, positive with
// the nose rising, and element 2 the roll rate.
void body_angular(dBodyID body, float out[3]) {
  const dReal *w = dBodyGetAngularVel(body);
  dVector3 b;
  dBodyVectorFromWorld(body, w[0], w[1], w[2], b);
  for (int k = 0; k < 3; k++) out[k] = (float)b[k];
}
float length3(const float *v) { return std::sqrt(dot3(v, v)); }

// The path at fractional index q.
void path_at(const Bike *b, float q, float out[3]) {
  const int i = (int)std::floor(q);
  const LinePoint &a = *robot_path_point(b, i), &c = *robot_path_point(b, i + 1);
  const float f = q - (float)i;
  out[0] = a.x + (c.x - a.x) * f;
  out[1] = a.y + (c.y - a.y) * f;
  out[2] = a.z + (c.z - a.z) * f;
}

bool crashed(const Bike *b) { return b->crash_timer > 0; }

// Ground friction of the tile under (x, z).
float tile_mu(float x, float z) {
  const Terrain *t = g_terrain;
  // Without usable terrain data the friction counts as 1, and the limit on levels keeps the shift
  // below in range.
  if (!t || !t->tilemap || t->cell_size <= 0 || t->levels < 0 || t->levels > 20) return 1.0f;
  const int P = 1 << t->levels;
  // A tile is two cells wide: with cells of 1 unit, x = 7 falls in column 3. The clamp comes
  // before the cast, so positions off the map use the border tiles.
  const float s = 0.5f / t->cell_size;
  const int col = (int)clampf(x * s, 0, (float)(P - 1)), row = (int)clampf(z * s, 0, (float)(P - 1));
  return t->tile_friction[t->tilemap[row * P + col]][0];
}

}  // namespace

// Indexes off either end give the end points, so callers may look ahead freely, but the path must
// hold at least one point.
const LinePoint *robot_path_point(const Bike *b, int i) {
  const int n = b->robot_line.count;
  if (i >= n) i = n - 1;
  if (i < 0) i = 0;
  return (const LinePoint *)b->robot_line.items + i;
}

void robot_velocity_frame(const float v[3], RobotFrame *m) {
  const float len = length3(v);
  m->up[0] = 0;
  m->up[1] = 1;
  m->up[2] = 0;
  if (len > 0) {
    const float u[3] = {v[0] / len, v[1] / len, v[2] / len};
    m->back[0] = -u[0];
    m->back[1] = -u[1];
    m->back[2] = -u[2];
    // The side axis is level and points to the right of the motion. It isn't scaled back to length
    // 1, so it gets shorter when the bike climbs or falls steeply.
    m->side[0] = -u[2];
    m->side[1] = 0;
    m->side[2] = u[0];
  } else {
    m->back[0] = 0;
    m->back[1] = 0;
    m->back[2] = 1;
    m->side[0] = 1;
    m->side[1] = 0;
    m->side[2] = 0;
  }
}

// Walks back from the point before the cursor to the first one behind the bike, measured along its
// forward axis. With point 10 at -1 and point 11 at +3 the result is 11 + 1/4 = 11.25. If the
// first point tested is already behind, the cursor itself is returned.
float robot_line_progress(const Bike *b) {
  if (b->robot_line.count <= 0) return 0.0f;
  float F[3], P[3];
  forward_axis(b->bodies[FRAME_BODY], F);
  body_pos(b->bodies[FRAME_BODY], P);
  auto along = [&](int i) {
    const LinePoint &p = *robot_path_point(b, i);
    const float d[3] = {p.x - P[0], p.y - P[1], p.z - P[2]};
    return dot3(d, F);
  };
  float d_prev = -1.0f;
  int i = b->robot_cursor - 1;
  for (; i >= 0; i--) {
    const float d = along(i);
    if (d < 0) break;
    d_prev = d;
  }
  float d_i;
  if (i >= 0) {
    d_i = along(i);
  } else {
    // Past point 0 without a point behind: point 0 stands in.
    i = -1;
    d_i = along(0);
  }
  if (d_prev > 0 && d_prev - d_i > 0)
    return (float)(i + 1) + clampf(-d_i / (d_prev - d_i), 0, 1);
  return (float)(i + 1);
}

float robot_steer_radius(float R, const RobotFrame *m, const float P[3], const float T[3]) {
  const float d[3] = {T[0] - P[0], T[1] - P[1], T[2] - P[2]};
  const float x = dot3(d, m->side), y = -dot3(d, m->back);
  // A target level with the bike or behind it has no usable circle, so the answer is a tight turn
  // of radius 10 to its side.
  if (y <= 0) return x >= 0 ? 10.0f : -10.0f;
  const float dx = x - R, len = std::sqrt(dx * dx + y * y), r = std::fabs(R);
  float nx = R + r, ny = 0.0f;
  if (len > 0) {
    nx = R + dx / len * r;
    ny = y / len * r;
  }
  // (nx, ny) is the point of the present circle nearest to the target. Aiming past the target by
  // twice the miss corrects harder: going nearly straight with the target at (1, 10), the aim is
  // (3, 10) and the radius 109 / 6 = 18.2 instead of 50.5.
  float xp = 3 * x - 2 * nx;
  const float yp = 3 * y - 2 * ny;
  // Keeps the division finite while preserving the side; the result is a very large radius, in
  // effect straight on.
  if (std::fabs(xp) < 1e-6f) xp = xp < 0 ? -1e-6f : 1e-6f;
  return (xp * xp + yp * yp) / (2 * xp);
}

void robot_quad_corners(float out[4][3], const float c[3], const RobotFrame *m, float e0, float e1,
                        float e2, float e3) {
  for (int k = 0; k < 4; k++) {
    // The corners go round the quad, so corners g and (g + 1) % 4 share an edge, which the
    // crossing test in robot_follow_line relies on.
    const float a = k <= 1 ? e0 : e2, b = (k == 0 || k == 3) ? e1 : e3;
    for (int j = 0; j < 3; j++) out[k][j] = c[j] + m->side[j] * a + m->back[j] * b;
  }
}

float robot_traffic_limit(Bike *b, float R, const RobotFrame *m, float v, float V,
                          const Bike *other) {
  float k = (float)((g_tick - g_race_start_tick) * g_tick_seconds);
  if (k > 100) k = 100;
  // Caution is 0 for the first 3 seconds of the race, full from 5 to 20, and fades to 0.2 at 100.
  // The gap below therefore lies between 12 and 20 units.
  const float w = clampf((k - 3) / 2, 0, 1) * clampf((120 - k) / 100, 0, 1);
  float P[3], Q[3], ov[3];
  body_pos(b->bodies[FRAME_BODY], P);
  body_pos(other->bodies[FRAME_BODY], Q);
  body_vel(other->bodies[FRAME_BODY], ov);
  const float dd[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
  const float dist = length3(dd);
  const float rel[3] = {Q[0] - (P[0] + m->side[0] * R), Q[1] - (P[1] + m->side[1] * R),
                        Q[2] - (P[2] + m->side[2] * R)};
  const float rr = dot3(rel, rel);
  float t[3] = {ov[0], ov[1], ov[2]};
  if (rr > 0) {   // a zero rel has no radial part to take away
    // Taking away the part of the other rider's velocity that points to or from the centre of this
    // bike's turn leaves its speed along the turn. A rider who isn't moving the same way counts as
    // standing still.
    const float a = dot3(ov, rel) / rr;
    for (int j = 0; j < 3; j++) t[j] -= rel[j] * a;
  }
  const float s = dot3(t, m->back) < 0 ? length3(t) : 0.0f;
  const float gap = 8 * w + 12;
  if (dist < gap) return std::fmin((1 - 0.25f * w) * s, V);
  if (s < V) {
    // Compares the two riders' travel while this one brakes from v to s at 5 units per second
    // squared. With v = 20, s = 10, dist = 29 and a gap of 20, e is 2 and f = 30 - 49 = -19, so V
    // moves a third of the way to s.
    const float e = (v - s) / 5;
    const float f = (v * e - 2.5f * e * e) - (s * e + dist);
    if (f > -gap) {
      V = V + (s - V) * clampf((f + gap) / 3, 0, 1);
      for (int &r : b->robot_counters) r = 0;   // this section is not the line's credit
    }
  }
  return V;
}

void robot_drive_to_speed(Bike *b, float v, float V) {
  const bool down = crashed(b);
  // With the rear wheel off the ground the throttle and rear brake can't change the speed; they
  // are used to trim the pitch instead. Throttle is for a nose that is dropping, the brake for one
  // standing too high.
  if (b->rear_contact.report.depth <= 0) {
    float wb[3], fp[3], rp[3];
    body_angular(b->bodies[FRAME_BODY], wb);
    body_pos(b->bodies[FRONT_WHEEL_BODY], fp);
    body_pos(b->bodies[REAR_WHEEL_BODY], rp);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    const float yF = fp[1], yR = rp[1];
    if ((yR <= yF || wb[0] >= 0) && wb[0] >= -kPi / 4) {
      bike_set_throttle(b, 0);
      if (yR + 1 < yF && wb[0] >= -kPi / 8) {
        bike_set_clutch(b, 0);
        bike_set_rear_brake(b, 1);
      } else {
        bike_set_clutch(b, 0.125f);
      }
    } else {
      bike_set_throttle(b, down ? 0.0f : 1.0f);
      bike_set_clutch(b, 0.125f);
    }
    return;
  }
  if (v < V - 1) {
    bike_set_throttle(b, down ? 0.0f : 1.0f);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
  } else {
    // The throttle fades out over the last unit below V and the brakes come in over the first unit
    // above it. For V = 20, a speed of 19.5 gives half throttle and 20.5 gives half brakes.
    const float e = v - (V - 1);
    if (e >= 1) {
      bike_set_throttle(b, 0);
      bike_set_front_brake(b, clampf(e - 1, 0, 1));
      bike_set_rear_brake(b, clampf(e - 1, 0, 1));
    } else {
      bike_set_throttle(b, down ? 0.0f : 1 - e);
      bike_set_front_brake(b, 0);
      bike_set_rear_brake(b, 0);
    }
  }
  if (b->gear > 0) {
    bike_set_clutch(b, 1);
  } else {
    // 9.549296 turns radians per second into revolutions per minute. In gear 0 the clutch closes
    // over the last 1000 rpm: with a maximum of 8000 it is half in at 7500.
    const float rpm = b->engine_speed * 9.549296f, X = b->info.max_rpm;
    bike_set_clutch(b, clampf((rpm - (X - 1000)) / 1000, 0, 1));
  }
}

void robot_follow_line(Bike *b) {
  if ((double)(g_tick - b->robot_advance_tick) / 128.0 > 3.0) {
    b->robot_chase = 3;
    return;
  }
  dBodyID frame = b->bodies[FRAME_BODY];
  float P[3], vel[3], wb[3];
  body_pos(frame, P);
  body_vel(frame, vel);
  body_angular(frame, wb);
  const float v = length3(vel);
  const float lean = bike_lean_angle(frame);
  RobotFrame M;
  robot_velocity_frame(vel, &M);
  const int count = b->robot_line.count;

  bike_set_dab(b, 0);
  const float p = robot_line_progress(b);
  const int i = (int)p;
  const LinePoint &Pi = *robot_path_point(b, i);
  const float si = std::fabs(Pi.speed);
  // The sign of a recorded speed marks flight, so the absolute value is used for the speed itself.
  float V = si + (std::fabs(robot_path_point(b, i + 1)->speed) - si) * (p - (float)i);

  // Seconds until the bike leaves the ground.
  int k = -1;
  const int kend = i + 20 < count ? i + 20 : count;
  for (int j = i; j < kend && k < 0; j++)
    if (robot_path_point(b, j)->speed < 0 && robot_path_point(b, j + 1)->speed < 0) k = j;
  float tAir = 1000000.0f;
  if (k >= 0 && i >= 0) {
    const float d[3] = {P[0] - Pi.x, P[1] - Pi.y, P[2] - Pi.z};
    // Counts a quarter of a second for each path point up to the take-off, plus the time to cover
    // the distance from point i. The large default stands for no jump ahead.
    tAir = (float)(k - i) * 0.25f + length3(d) / std::fmax(v, 0.01f);
  }

  const WheelContact &fc = b->front_contact, &rc = b->rear_contact;
  const float force = (fc.report.depth > 0 ? (float)fc.report.feedback.f1[1] : 0.0f) +
                      (rc.report.depth > 0 ? (float)rc.report.feedback.f1[1] : 0.0f);
  const float n = b->total_mass > 0 ? force / (32 * b->total_mass) : 1.0f;
  // n is the wheel load in units of the bike's weight. A load of 3 gives e = 2, which halves the
  // allowed roll rate q; e does not fall below 1, even in the air.
  const float e = std::fmax(n - 1, 1.0f);
  float q = kPi / e;
  const float tl = std::tan(lean);
  // The radius the present lean would hold. With v = 16, e = 1 and tan(lean) = -0.5 it is 16. An
  // upright bike gets a huge radius rather than a division by zero.
  const float R = std::fabs(tl) < 1e-6f ? (tl > 0 ? -1e6f : 1e6f) : -v * v / (32 * e * tl);

  // The nearest rider in the way.
  float mine[4][3];
  const float c0[3] = {P[0], 0, P[2]};
  // A flat box 2 units to each side, 4 behind, and 4 plus one second of travel ahead.
  robot_quad_corners(mine, c0, &M, -2, -4 - v, 2, 4);
  const Bike *block = nullptr;
  float block_d2 = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Bike *o = g_riders[s];
    if (!o || o == b) continue;
    float Q[3], ov[3];
    body_pos(o->bodies[FRAME_BODY], Q);
    body_vel(o->bodies[FRAME_BODY], ov);
    RobotFrame Mo;
    robot_velocity_frame(ov, &Mo);
    float theirs[4][3];
    const float c1[3] = {Q[0], 0, Q[2]};
    robot_quad_corners(theirs, c1, &Mo, -2, -4 - length3(ov), 2, 4);
    for (int g = 0; g < 4; g++) {
      const float *a0 = theirs[g], *a1 = theirs[(g + 1) % 4];
      const float *b0 = mine[g], *b1 = mine[(g + 1) % 4];
      if (!lines_segments_cross(a0, a1, b0, b1) || !lines_segments_cross(b0, b1, a0, a1)) continue;
      const float dx = Q[0] - P[0], dz = Q[2] - P[2], d2 = dx * dx + dz * dz;
      const float qp[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
      // u = -back for both riders.
      const float ahead = -dot3(qp, M.back), behind = dot3(qp, Mo.back);
      // Swapping the two riders swaps ahead and behind, so at most one of a pair gives way to the
      // other.
      if ((!block || d2 < block_d2) && ahead > behind) {
        block = o;
        block_d2 = d2;
      }
      break;
    }
  }
  if (block) V = robot_traffic_limit(b, R, &M, v, V, block);

  // The aim point.
  float T[3];
  float G = 4.0f;
  if (b->gate_index == 0) {
    path_at(b, p + 4, T);
  } else {
    int straight = 0;
    const int end = i + 7 < count ? i + 7 : count;
    for (int j = i + 1; j < end; j++) {
      const LinePoint &pj = *robot_path_point(b, j);
      const float d[3] = {pj.x - P[0], pj.y - P[1], pj.z - P[2]};
      const float ahead = -dot3(d, M.back), across = std::fabs(dot3(d, M.side));
      if (!(ahead > 0 && across <= 0.125f * ahead)) break;
      straight++;
    }
    // Up to three points close to straight ahead leave f at 1; six lower it to 14 / 17, which
    // softens both the correction and the roll rate on a straight.
    const float f = clampf((20.0f - (float)straight) / 17.0f, 0, 1);
    G = 4 * f;
    q *= f;
    if (tAir >= 2) {
      path_at(b, p + (straight > 4 && std::fabs(lean) < kPi / 8 ? 3.0f : 2.0f), T);
    } else {
      // In the last 2 seconds before a take-off the aim shifts from the path to a point offset
      // from the bike along the ramp's direction, fully so from 1.5 seconds, so that the bike
      // leaves the ground in line with the jump.
      const float a = clampf((2 - tAir) * 2, 0, 1);
      const LinePoint &p3 = *robot_path_point(b, i + 3), &k3 = *robot_path_point(b, k + 3),
                      &kk = *robot_path_point(b, k);
      const float ramp[3] = {P[0] + k3.x - kk.x, P[1] + k3.y - kk.y, P[2] + k3.z - kk.z};
      T[0] = p3.x + (ramp[0] - p3.x) * a;
      T[1] = p3.y + (ramp[1] - p3.y) * a;
      T[2] = p3.z + (ramp[2] - p3.z) * a;
    }
  }

  const float rho = robot_steer_radius(R, &M, P, T);
  // The inverse of the formula for R: the lean that holds radius rho at this speed.
  float theta = std::atan2(-v * v / rho, 32 * e);
  const float theta0 = theta;

  // Grip of the ground ahead and under the front wheel in 0.25 s.
  for (int j = 4; j >= -1; j--) {
    float x, z;
    if (j >= 0) {
      const LinePoint &pj = *robot_path_point(b, i + j);
      x = pj.x;
      z = pj.z;
    } else {
      float fp[3], fv[3];
      body_pos(b->bodies[FRONT_WHEEL_BODY], fp);
      body_vel(b->bodies[FRONT_WHEEL_BODY], fv);
      x = fp[0] + 0.25f * fv[0];
      z = fp[2] + 0.25f * fv[2];
    }
    if (!g_terrain || !g_terrain->heights) continue;
    float nw[3];
    terrain_normal_at(g_terrain, x, z, nw);
    dVector3 nb;
    dBodyVectorFromWorld(frame, nw[0], nw[1], nw[2], nb);
    const float beta = std::atan2((float)nb[0], (float)nb[1]);
    // The lean may differ from the ground's own slope by no more than the friction angle, 45
    // degrees for a friction of 1, capped at 67.5.
    const float sigma = std::fmin(std::atan(tile_mu(x, z)), 3 * kPi / 8);
    theta = clampf(theta, lean - beta - sigma, lean - beta + sigma);
  }
  if (theta != theta0) {
    // The lean formula solved for speed: with tan(theta) = 0.5, e = 1 and rho = 50 it gives the
    // root of 800, about 28.3. The noted tick makes the throttle metering below more careful.
    V = std::fmin(V, std::sqrt(std::tan(std::fabs(theta)) * e * std::fabs(rho) * 32));
    b->robot_limit_tick = g_tick;
  }

  float sf = 0.0f, phi = 1.0f;
  if (fc.report.depth > 0) {
    sf = length3(fc.report.velocity);
    phi = clampf((16 - sf) / 16, 0, 1);
  }
  // Below 7.5 the bike is kept upright with full throttle allowed; between 7.5 and 10 the computed
  // lean and slip limit come in gradually.
  if (v < 7.5f) {
    theta = 0;
    phi = 1;
  } else if (v < 10.0f) {
    const float f = clampf((v - 7.5f) * 0.4f, 0, 1);
    theta *= f;
    phi = 1 - (1 - phi) * f;
  }
  if (tAir < 3) {
    const float f = clampf((3 - tAir) * 0.5f, 0, 1);
    phi = phi + (1 - phi) * f;
    V = V + (std::fmax(v, si + 2) - V) * f;
    // From 1 second before take-off f is 1, which leaves about 0.196 radians of lean to either
    // side, so the bike jumps nearly upright and at speed.
    const float lim = kPi / 2 - 1.3744469f * f;
    theta = clampf(theta, -lim, lim);
    q = q + (kPi / 8 - q) * clampf((3 - tAir) / 3, 0, 1);
  }

  float c = (theta - lean) * G;
  if ((c > 0 && lean < 0) || (c < 0 && lean > 0)) q *= 2;   // straightening up
  c = clampf(c, -q, q);

  bike_set_full_lock_speed(b, 1);
  bike_set_restricted_lock_speed(b, 50);
  bike_set_restricted_lock_angle(b, clampf((1 + 4 * clampf(std::fabs(c) / kPi, 0, 1)) * kPi / 180, 0, kPi / 4));

  const float base = bike_steering_response(b, bike_front_slip_angle(b));
  float steer = base;
  if (fc.report.depth > 0) {
    // d cancels the first 0.125 of the roll rate error as a dead band: an error of 0.325 leaves
    // 0.2 and kk = 0.8, while smaller ones than 0.125 leave 0.
    const float r = wb[2] - c, d = clampf(c - wb[2], -0.125f, 0.125f);
    const float kk = 4 * (r + d);
    // The more the front tyre slides, the less the roll correction counts; from a slip of 4 on,
    // the base steering is used alone.
    const float w = clampf((4 - sf) / 4, 0, 1);
    steer = base + (kk - base) * w;
  }
  bike_set_steer(b, clampf(steer, -1, 1));

  robot_drive_to_speed(b, v, V);

  // Reads the throttle that robot_drive_to_speed has just set, so the order of the two matters.
  float th = phi * b->throttle;
  // For an eighth of a second after a grip limit the throttle may rise by only 1/32 per tick but
  // drop at once. Otherwise it may rise at once and drop by 1/32 per tick.
  if ((double)b->robot_limit_tick / 128.0 + 0.125 <= (double)g_tick / 128.0)
    th = clampf(th, b->robot_throttle - 1.0f / 32, 1);
  else
    th = clampf(th, 0, b->robot_throttle + 1.0f / 32);
  b->robot_throttle = th;
  bike_set_throttle(b, crashed(b) ? 0.0f : th);
}
