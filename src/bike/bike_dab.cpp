// Dabbing: a foot down keeps a slow or leaning bike up, and a rider who has
// come to a stop after a fall turns the bike back toward the course.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_sim.h"
#include "terrain/terrain.h"

// Returns nonzero and fills the outputs when the line exists. While it is null, targets come from
// the gates or a robot's own line.
int (*g_bike_line_hook)(int section, int line, const LinePoint **points, int *count,
                        int *best_time) = nullptr;
int (*g_bike_gate_post_hook)(int gate, float out[3]) = nullptr;

namespace {

constexpr float PI_F = 3.14159265f;
constexpr int LINES_PER_SECTION = 45;
// Added to a gate number as a mark; gate_target takes it off again, so 100012 means gate 12.
constexpr int UNCOUNTED_GATE = 100000;
constexpr float SLOW2 = 25.0f;     // (5 ft/s)^2
constexpr float BLEND2 = 225.0f;   // (15 ft/s)^2

int touching(const WheelContact &w) { return w.report.depth > 0.0f; }

// Section s on the course: the first lap's sections, then the lap's repeating.
int wrap_index(int s, int first, int lap) {
  // With first = 10 and lap = 8, 9 stays 9, 18 becomes 10 and 27 becomes 11. A negative s passes
  // through, and a missing lap gives -1, so callers test for values below 0.
  if (s < first) return s;
  if (lap <= 0) return -1;
  return first + (s - first) % lap;
}

// The best learnt line of a section: the first with points and the
// smallest best time.
int best_line(int section, const LinePoint **points, int *count) {
  // On failure the outputs are left untouched. Of equally fast lines the one with the lower number
  // wins.
  if (!g_bike_line_hook || section < 0) return 0;
  int found = 0, best = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    const LinePoint *p = nullptr;
    int n = 0, t = 0;
    if (!g_bike_line_hook(section, i, &p, &n, &t) || !p || n < 1) continue;
    if (!found || t < best) {
      found = 1;
      best = t;
      *points = p;
      *count = n;
    }
  }
  return found;
}

// Gives the next gate's post; returns 0 when there is no hook, no gate list or no valid gate
// number.
int gate_target(const Bike *b, float out[3]) {
  if (!g_bike_gate_post_hook || !g_lap_gates) return 0;
  int g = wrap_index(b->gate_index, g_firstlap_len, g_normallap_len);
  if (g < 0 || g >= g_firstlap_len + g_normallap_len) return 0;
  int e = g_lap_gates[g];
  if (e >= UNCOUNTED_GATE) e -= UNCOUNTED_GATE;
  if (e < 0 || e >= g_gate_count) return 0;
  return g_bike_gate_post_hook(e, out);
}

void copy_point(const LinePoint &p, float out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

// The lean in radians up to which the foot gives no help, by squared speed.
float lean_allowed(const Bike *b, float v2) {
  float m = b->max_dab_speed, r = b->roll_limit_angle;
  // At a standstill any lean needs the foot.
  if (v2 == 0.0f) return 0.0f;
  // More than any real lean, so from max_dab_speed on the lean brings no support.
  if (v2 >= m * m) return 2.0f * PI_F;
  if (v2 <= BLEND2) {
    float q = v2 / (m * m);
    q = q > 1.0f ? 1.0f : q;
    // Rises steeply at first: with a top speed of 30 and a limit of 45 degrees, 5 ft/s already
    // allows about 27 degrees, and 15 ft/s nearly all 45.
    return (1.0f - std::pow(1.0f - q, 32.0f)) * r;
  }
  // Reached just when m is above 15, so the divisor is positive.
  float q = (v2 - BLEND2) / (m * m - BLEND2);
  q = !(q > 0.0f) ? 0.0f : (q < 1.0f ? q : 1.0f);
  return r + (2.0f * PI_F - r) * q;
}

// Pushes the frame back toward upright until it rolls at a wanted rate K.
void support_force(Bike *b, float lean, float v2) {
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *w = dBodyGetAngularVel(frame);
  double z[3];
  sim_body_axis(frame, 2, z);
  float roll_rate = (float)(w[0] * z[0] + w[1] * z[1] + w[2] * z[2]);
  float abs_lean = std::fabs(lean);

  // K is a roll rate against the lean, 22.5 degrees per second, and fades to 0 within 11.25
  // degrees of upright.
  float K = lean >= 0.0f ? -PI_F / 8.0f : PI_F / 8.0f;
  if ((b->options & BIKE_OPT_AUTO_DAB) && b->contact_timer < 0.0f) K *= 3.0f;
  if (abs_lean < PI_F / 16.0f) K = abs_lean * K * 16.0f / PI_F;
  float F = 0.0f;
  if (K > 0.0f && roll_rate < K) F = -400.0f;
  else if (K < 0.0f && roll_rate > K) F = 400.0f;
  // A second fade within 5.6 degrees, so the push does not flip from side to side around upright.
  if (abs_lean < PI_F / 32.0f) F = abs_lean * F * 32.0f / PI_F;

  if (b->back_up < 0.125f || v2 > SLOW2) {
    float l = lean_allowed(b, v2) * 1.25f;
    // st counts steering toward the side of the lean, from 0 at half lock to 1 at full.
    float st = K >= 0.0f ? -b->steer : b->steer;
    st = 2.0f * (st - 0.5f);
    st = !(st > 0.0f) ? 0.0f : (st < 1.0f ? st : 1.0f);
    float o = (abs_lean - l) * 4.0f;
    o = !(o > 0.0f) ? 0.0f : (o < 1.0f ? o : 1.0f);
    // Either cause brings in the force: o grows over the 0.25 rad beyond the allowed lean, st with
    // the steering. With o = 0.2 and st = 0.5 the factor is 0.6.
    F *= o + st * (1.0f - o);
    if (v2 > SLOW2) F *= b->rider_control_out;
  }
  if (F == 0.0f) return;
  double up[3];
  sim_body_axis(frame, 1, up);
  // Within 45 degrees of upright a sideways push with a little lift rights the bike; lying
  // flatter, it is lifted straight up at a point 4 ft above the frame's centre.
  if (up[1] >= 0.707) {
    dBodyAddForceAtRelPos(frame, 0, std::fabs(F) / 8.0f, 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(frame, F, 0, 0, 0, 4, 0);
  } else {
    dBodyAddForceAtRelPos(frame, 0, std::fabs(F), 0, 0, 4, 0);
  }
}

// Turns a stopped, fallen bike toward the course. 1 when the turn ends the
// dab step for this tick.
int realign(Bike *b, float turn_rate) {
  float T[3];
  if (!bike_realign_target(b, 0, T)) return 0;
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *p = dBodyGetPosition(frame);
  float dx = T[0] - (float)p[0], dz = T[2] - (float)p[2];
  double z[3];
  sim_body_axis(frame, 2, z);
  float hx = (float)z[0], hz = (float)z[2];
  float h2 = hx * hx + hz * hz;
  // The bike stands nearly on end and its heading means nothing.
  if (h2 <= 1.0f / 1024.0f) return 0;
  float h = std::sqrt(h2);
  hx /= h;
  hz /= h;
  float a = dx * hx + dz * hz;   // positive: the target lies behind
  float side = dx * hz - dz * hx;
  const double y_axis[3] = {0, 1, 0};
  // The sign of side picks the shorter way round to the target.
  double velocity = side >= 0.0f ? -turn_rate : turn_rate;
  double full = b->total_mass * 320.0;
  // Full torque when the target is behind or more than about 14 degrees off the heading.
  if (a >= 0.0f || std::fabs(side) >= -0.25f * a) {
    sim_angular_motor(frame, y_axis, velocity, full);
    // The grounded wheels are relieved of the bike's weight while it turns.
    const float lift = b->total_mass * 32.0f;
    if (touching(b->front_contact)) dBodyAddForce(b->bodies[FRONT_WHEEL_BODY], 0, lift, 0);
    if (touching(b->rear_contact)) dBodyAddForce(b->bodies[REAR_WHEEL_BODY], 0, lift, 0);
    return 1;
  }
  // Nearly ahead: weaker the straighter the heading.
  sim_angular_motor(frame, y_axis, velocity, std::fabs(side / (0.25f * a)) * full);
  // The caller goes on to support_force, so the bike is held up during the last small correction.
  return 0;
}

}  // namespace

// Finds a point to turn toward: a robot's own line, else the best learnt line k sections ahead,
// else the next gate.
int bike_realign_target(const Bike *b, int k, float out[3]) {
  if (b->robot_personality != 0) {
    const GrowArray &line = b->robot_line;
    int i = b->robot_cursor < 0 ? 0 : b->robot_cursor;
    if (line.count > 0 && b->robot_cursor < line.count) {
      copy_point(((const LinePoint *)line.items)[i], out);
      return 1;
    }
    return gate_target(b, out);
  }
  int s = wrap_index(bike_gate_real_count(b->gate_index) + k, g_firstlap_counted, g_normallap_counted);
  const LinePoint *points = nullptr;
  int count = 0;
  // k above 1 ends the recursion below, so it looks at most one section further before falling
  // back to the gate.
  if (k > 1 || s < 0 || !best_line(s, &points, &count) || count < 2) return gate_target(b, out);

  const dReal *fp = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const float f[3] = {(float)fp[0], (float)fp[1], (float)fp[2]};
  int nearest = 0;
  float best = 0.0f;
  for (int i = 0; i < count; i++) {
    float d[3] = {points[i].x - f[0], points[i].y - f[1], points[i].z - f[2]};
    float d2 = v3_dot(d, d);
    if (i == 0 || d2 < best) {
      best = d2;
      nearest = i;
    }
  }
  if (nearest == count - 1) return bike_realign_target(b, k + 1, out);
  // Four points past the nearest one, so the target lies ahead of the bike. With 20 points and
  // nearest 18, j is 22 and point 2 of the next section is taken.
  int j = nearest + 4;
  if (j < count) {
    copy_point(points[j], out);
    return 1;
  }
  int next = wrap_index(s + 1, g_firstlap_counted, g_normallap_counted);
  const LinePoint *np = nullptr;
  int nn = 0;
  if (next >= 0 && best_line(next, &np, &nn)) {
    int i = j - count < nn - 1 ? j - count : nn - 1;
    copy_point(np[i], out);
  } else {
    copy_point(points[nearest], out);
  }
  return 1;
}

namespace {
float frame_speed2(const Bike *b) {
  const dReal *fv = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  const float v[3] = {(float)fv[0], (float)fv[1], (float)fv[2]};
  return v3_dot(v, v);
}
// Slow and leaning over, on the course: when the dab turns a rider back.
bool realign_lean(float v2, float abs_lean) {
  // Between 22.5 and 63 degrees of lean and under 5 ft/s.
  return v2 < SLOW2 && abs_lean > PI_F / 8.0f && abs_lean < 1.0995574f;
}
}  // namespace

// Repeats the conditions under which bike_dab_step calls bike_check_finished; the two must change
// together. It ignores the dab input, so it can return 1 without the call taking place.
int bike_dab_may_read_standings(const Bike *b) {
  return realign_lean(frame_speed2(b), std::fabs(bike_lean_angle(b->bodies[FRAME_BODY]))) &&
         g_gate_count != 0 && b->gate_index > 0 && b->finished == 0;
}

void bike_dab_step(Bike *b) {
  const float dt = SIM_DT;
  if (b->crash_timer > 0) {
    // During a crash the level rises without any dab input, and no force is applied.
    b->dab_level = std::fmin(b->dab_level + 8.0f * dt, 1.0f);
    return;
  }
  if (b->dab == 0.0f) return;
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  if (!touching(b->front_contact)) {
    // Only a rider close enough to the ground to reach it.
    const dReal *rp = dBodyGetPosition(rider);
    const float s[3] = {(float)rp[0], (float)rp[1], (float)rp[2]};
    float point[3], normal[3], depth = 0.0f;
    if (!g_terrain || !g_terrain->heights ||
        !collide_sphere_terrain(g_terrain, s, b->info.rider_pos[1] + 1.0f, point, normal, &depth))
      return;
  }
  const float v2 = frame_speed2(b);
  float m = b->max_dab_speed;
  // A long negative contact_timer raises the speed limit to at least 75 ft/s.
  if (b->contact_timer <= -512.0f) m = std::fmax(m, 75.0f);
  if (v2 > m * m) return;
  const float lean = bike_lean_angle(frame);
  const float abs_lean = std::fabs(lean);
  // Above 15 ft/s the foot comes down just with both wheels on the ground and a lean of at least
  // 33.75 degrees.
  if (v2 > BLEND2 &&
      !(touching(b->front_contact) && touching(b->rear_contact) && abs_lean >= 0.5890486f))
    return;
  b->dab_level = std::fmin(b->dab_level + 8.0f * dt, 1.0f);
  // After the level is raised, so arcade mode still puts the foot down but adds no force.
  if (b->options2 & BIKE_OPT2_ARCADE) return;
  if (v2 >= SLOW2) {
    if (b->contact_timer > 0.0f) return;
  } else if (realign_lean(v2, abs_lean) && g_gate_count != 0 && b->gate_index > 0 && b->finished == 0) {
    // 180 degrees per second with a negative contact_timer, else 90.
    float turn_rate = b->contact_timer < 0.0f ? PI_F : PI_F / 2.0f;
    if (!bike_check_finished(b) && (b->options & BIKE_OPT_AUTO_ALIGN) && b->back_up <= 0.125f &&
        realign(b, turn_rate))
      return;
  }
  support_force(b, lean, v2);
}
