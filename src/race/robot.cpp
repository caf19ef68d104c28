// The robot rider around its line follower: personalities, the start at the
// gate, the cursor running ahead along the robot's own path, picking and
// appending the next section's line with a smooth seam, point chasing when
// the line is lost, getting unstuck, and stopping when the path runs out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/digest.h"
#include "core/mem.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "race/robot_local.h"

// Entry 0 makes robot_tick return at once. robot_set_personality searches from entry 1, so "empty"
// can't be chosen by name, and an unknown name falls back to entry 1.
const RobotPersonality g_robot_personalities[ROBOT_PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"dovo", 0, 0, 1.0f, 0.2f, 0.4f},
    {"keplan", 2, 1, 10.0f, 0.2f, 0.4f},
    {"sume", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

constexpr int L = LINES_PER_SECTION;
constexpr float kPi = 3.14159265f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
bool crashed(const Bike *b) { return b->crash_timer > 0; }

void frame_pos(const Bike *b, float out[3]) {
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}
float frame_speed(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// ODE stores the rotation as rows of four, so elements 2, 6 and 10 are the third column: the bike
// faces along its own negative z axis.
void forward_axis(const Bike *b, float out[3]) {
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  out[0] = -(float)r[2];
  out[1] = -(float)r[6];
  out[2] = -(float)r[10];
}
// Fetch this pointer again after append_point, since growing the path may move its points.
LinePoint *path(Bike *b) { return (LinePoint *)b->robot_line.items; }

float horizontal(const float *a, const float *b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Holds the bike at the gate on both brakes with the clutch at 0, the value robot_launch ramps up
// from, so a throttle of 1 revs the engine without a start.
void hold(Bike *b, float throttle) {
  bike_set_dab(b, crashed(b) ? 0.0f : 1.0f);
  bike_set_auto_shift(b, 0);
  bike_set_clutch(b, 0);
  bike_set_front_brake(b, 1);
  bike_set_rear_brake(b, 1);
  bike_set_steer(b, 0);
  b->gear = b->info.gear_ratios[1] > 0 ? 1 : 0;
  bike_set_throttle(b, crashed(b) ? 0.0f : throttle);
}

void stop(Bike *b) {
  bike_set_throttle(b, 0);
  bike_set_clutch(b, 0);
  bike_set_front_brake(b, 1);
  bike_set_rear_brake(b, 1);
  bike_set_steer(b, 0);
  bike_set_dab(b, 1);
}

// Lead over the second rider in ticks, 0 when not leading.
int lead_ticks(const Bike *b) {
  if (g_standings_count < 2 || g_standings[0].slot != b->slot) return 0;
  const int s2 = g_standings[1].slot;
  if (s2 < 0 || s2 >= MAX_RIDERS || !g_riders[s2]) return 0;
  // Both times are taken at the last gate the second rider has passed. If the leader was there at
  // tick 1000 and the second at 1256, the lead is 256 ticks, or 2 seconds.
  const int k = g_standings[1].gates - 1;
  const int t1 = bike_gate_get_tick(b, k), t2 = bike_gate_get_tick(g_riders[s2], k);
  return t1 >= 1 && t2 >= 1 && t2 > t1 ? t2 - t1 : 0;
}

void append_point(Bike *b, const LinePoint &p) { grow_append(&b->robot_line, &p); }

// Hermite seam from point a to point c of the path.
void blend_seam(Bike *b, int a, int c) {
  LinePoint *pts = path(b);
  const int n = b->robot_line.count;
  // Point c + 1 is needed for the tangent at c. Points a and c stay as they are; the ones strictly
  // between them are rewritten.
  if (c + 1 >= n || a >= c) return;
  // A negative speed marks a point ridden in the air, and a seam that starts or ends in flight is
  // left unblended.
  if (pts[a].speed < 0 || pts[c].speed < 0) return;
  const float span = (float)(c - a);
  float S0[3], T0[3];
  // Point 0 has no point before it to give a direction, so the curve starts at the bike itself and
  // leaves along its forward axis, 7.5 units for each point up to c.
  if (a == 0) {
    frame_pos(b, S0);
    float F[3];
    forward_axis(b, F);
    for (int k = 0; k < 3; k++) T0[k] = F[k] * 7.5f * (float)c;
  } else {
    const float *pa = &pts[a].x, *pp = &pts[a - 1].x;
    for (int k = 0; k < 3; k++) {
      S0[k] = pa[k];
      // u runs from 0 to 1 over the whole seam, so a step between neighbouring points is scaled by
      // the number of points: a step of 2 over 5 points gives a tangent of 10.
      T0[k] = (pa[k] - pp[k]) * span;
    }
  }
  float S1[3], T1[3], A[3], B[3];
  for (int k = 0; k < 3; k++) {
    S1[k] = (&pts[c].x)[k];
    T1[k] = ((&pts[c + 1].x)[k] - S1[k]) * span;
    // Coefficients of S0 + T0 u + B u^2 + A u^3. At u = 1 the terms add up to S1 and the slope to
    // T1, so the seam meets the new line without a kink.
    B[k] = 3 * (S1[k] - S0[k]) - 2 * T0[k] - T1[k];
    A[k] = 2 * (S0[k] - S1[k]) + T0[k] + T1[k];
  }
  const float sa = pts[a].speed, sc = pts[c].speed, la = pts[a].lean, lc = pts[c].lean;
  for (int k = a + 1; k < c; k++) {
    const float u = (float)(k - a) / span;
    float *q = &pts[k].x;
    for (int j = 0; j < 3; j++) q[j] = S0[j] + T0[j] * u + B[j] * u * u + A[j] * u * u * u;
    // The minimum can lower a recorded speed but not raise it. It also keeps the negative sign of
    // points in the air, as sa and sc are not negative here.
    pts[k].speed = std::fmin(pts[k].speed, sa + (sc - sa) * u);
    pts[k].lean = la + (lc - la) * u;
  }
}

void pick_line(Bike *b) {
  // N is the robot's own running count, while D is where that section lies in the database. When D
  // is negative nothing is appended, and robot_tick stops the bike once the path runs out.
  const int N = b->robot_next_section;
  const int D = lines_db_section(N);
  if (D < 0) return;
  bool any = false;
  for (int i = 0; i < L && !any; i++) any = lines_slot(D, i)->point_count > 0;
  // robot_next_section is unchanged on this return, so the same section is tried again on the next
  // tick.
  if (!any) return;

  const RobotPersonality &pers = g_robot_personalities[b->robot_personality];
  // With lead_seconds at 10, a lead of 1280 ticks still uses level, and 1281 switches to
  // level_when_leading.
  const int level = lead_ticks(b) / 128.0f <= pers.lead_seconds ? pers.level : pers.level_when_leading;

  // These tables are static and shared by all robots, so two picks must not run at the same time.
  // robot_tick_keeps_to_its_bike reports the ticks that may get here.
  static int cost[L][L];
  static uint8_t back[7 * L * L];
  robot_plan_dp(back, cost, D, 8, level);
  int m[L];
  int M = PLAN_NONE;
  for (int i = 0; i < L; i++) {
    m[i] = PLAN_NONE;
    for (int j = 0; j < L; j++)
      if (cost[i][j] < m[i]) m[i] = cost[i][j];
    if (m[i] < M) M = m[i];
  }
  const float t = (float)(g_tick * g_tick_seconds);
  const int sections = lines_section_count();
  float w[L];
  for (int i = 0; i < L; i++) {
    // The cheapest line weighs 1 and the others less: with M = 100 a line costing 125 gets 0.8. A
    // cost of 0 or below gets 1, which also avoids dividing by zero.
    w[i] = m[i] <= 0 ? 1.0f : (float)M / (float)m[i];
    // The planned line's weight is pulled towards 1 between 40 and 60 seconds: at 50 seconds 0.8
    // becomes 0.9. Serial 0 is excluded, so it can't match an entry of 0 in the plan.
    if (level < 3 && g_plan && lines_slot(D, i)->serial != 0 &&
        lines_slot(D, i)->serial == g_plan[level * sections + D])
      w[i] += (1 - w[i]) * clampf((t - 40) * 0.05f, 0, 1);
    // Squeezes the weights into the range from 0.8 up, so 0.5 becomes 0.9 and the match with the
    // bike's position counts for more in section 0.
    if (D == 0) w[i] = 0.8f + (1 - 0.8f) * w[i];
  }

  float P[3];
  frame_pos(b, P);
  float match[L];
  const int pc = b->robot_line.count;
  if (pc < 3) {
    for (int i = 0; i < L; i++) {
      const RidingLine *l = lines_slot(D, i);
      // An empty slot matches nothing; at distance 0 it would beat every line.
      match[i] = 0;
      if (l->point_count <= 0) continue;
      const float dx = l->points[0].x - P[0], dy = l->points[0].y - P[1], dz = l->points[0].z - P[2];
      // Within 4 units of the bike f is 1 and the match 10; at 52 units f is 0.5 and the match
      // 1.25; from 100 units on it is 0.
      const float f = clampf((100 - std::sqrt(dx * dx + dy * dy + dz * dz)) / 96, 0, 1);
      match[i] = 10 * f * f * f;
    }
  } else {
    // The last three points of the path give a turning circle with centre C and radius R. A line
    // matches well when its first two points lie near that circle, so that it carries on the same
    // curve.
    const LinePoint *e = path(b) + pc - 3;
    float C[3];
    robot_bisector_point(C, &e[0].x, &e[1].x, &e[2].x);
    const float R = horizontal(C, &e[2].x), S = std::fabs(e[2].speed);
    for (int i = 0; i < L; i++) {
      const RidingLine *l = lines_slot(D, i);
      if (l->point_count < 2) {
        match[i] = 0;
        continue;
      }
      const float d0 = horizontal(C, &l->points[0].x), d1 = horizontal(C, &l->points[1].x);
      // A line starting up to 10 slower than the path's end speed gets the full 1, and one 15 or
      // more slower gets 0. A faster start is not punished.
      const float a = clampf((15 + std::fabs(l->points[0].speed) - S) * 0.2f, 0, 1);
      const float bb = clampf((5 - std::fabs(R - d0)) / 3.5f, 0, 1);
      const float c = clampf((3 - std::fabs(d1 - d0)) * 0.5f, 0, 1);
      const float bc = bb * c;
      // Cubing makes a poor fit drop quickly: bc = 0.5 leaves an eighth.
      match[i] = a * bc * bc * bc;
    }
  }
  int picked = 0;
  float best = 0;
  for (int i = 0; i < L; i++) {
    float age = (float)((g_tick - lines_slot(D, i)->last_picked) / 128.0);
    // A last_picked later than the current tick counts as just picked.
    if (age < 0) age = 0;
    // A line just picked loses its weight and regains it over 3 seconds, half of it after 1.5,
    // which spreads riders over the lines. The match is added in full whatever the age.
    const float score = w[i] * clampf(age / 3, 0, 1) + match[i];
    if (g_debug_level)
      zapl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", i, w[i],
               match[i], age);
    if (score > best) {
      best = score;
      picked = i;
    }
  }
  RidingLine *line = lines_slot(D, picked);
  line->last_picked = g_tick;
  // Lines ending within 3 units of the picked one are marked as picked too, so the next robot
  // isn't drawn to a line that leads to the same place.
  if (line->point_count > 0) {
    const LinePoint &end = line->points[line->point_count - 1];
    for (int i = 0; i < L; i++) {
      RidingLine *o = lines_slot(D, i);
      if (o->point_count <= 0) continue;
      const LinePoint &oe = o->points[o->point_count - 1];
      const float dx = oe.x - end.x, dy = oe.y - end.y, dz = oe.z - end.z;
      if (dx * dx + dy * dy + dz * dz < 9) o->last_picked = g_tick;
    }
  }
  // When no score is above 0, picked is still 0, and that slot may be empty. The section is then
  // left for a later tick.
  if (line->point_count <= 0) return;
  b->robot_counters[N % 4] = line->serial;   // the serial ridden for section N
  b->robot_next_section = N + 1;

  // Drops old points but keeps 30 behind the cursor, which robot_line_progress walks back over. A
  // cursor at 42 cuts 12 points, and the cursor moves to 30 to stay on the same point.
  if (b->robot_cursor > 30) {
    const int cut = b->robot_cursor - 30;
    if (cut >= b->robot_line.count) {
      b->robot_line.count = 0;
    } else {
      std::memmove(path(b), path(b) + cut, sizeof(LinePoint) * (size_t)(b->robot_line.count - cut));
      b->robot_line.count -= cut;
    }
    b->robot_cursor = 30;
  }
  // The five copies are filler for the seam to overwrite. With the cursor at 0 this gives a = 0
  // and c = 5, so the curve runs from the bike to the line's first point.
  if (b->robot_line.count == 0)
    for (int k = 0; k < 5; k++) append_point(b, line->points[0]);
  const int c = b->robot_line.count;
  // The seam covers the last five points but doesn't reach back past the cursor: with 60 points it
  // starts at 55 for a cursor of 52, and at 58 for a cursor of 58.
  const int a = c - 5 > b->robot_cursor ? c - 5 : b->robot_cursor;
  for (int k = 0; k < line->point_count; k++) append_point(b, line->points[k]);
  // A picked line of one point has no tangent to blend into.
  if (line->point_count >= 2 && a >= 0 && a < c) blend_seam(b, a, c);

  if (N == 0) {
    const LinePoint *pts = path(b);
    int k = 1;
    for (; k < b->robot_line.count; k++) {
      const float dx = pts[k].x - pts[0].x, dy = pts[k].y - pts[0].y, dz = pts[k].z - pts[0].z;
      if (dx * dx + dy * dy + dz * dz > 100) break;
    }
    // At the start the cursor goes to the first point more than 10 units from point 0, so the
    // robot isn't sent after points at or behind the gate.
    b->robot_cursor = k;
    b->robot_advance_tick = 3840;   // the stuck timers wait out the start
  }
}

void unstick(Bike *b, const float P[3]) {
  const dReal *fw = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
  const float d[3] = {P[0] - (float)fw[0], P[1] - (float)fw[1], P[2] - (float)fw[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len > 0.01f) {   // no direction to tow along when already there
    const float target[3] = {d[0] / len * 5, d[1] / len * 5, d[2] / len * 5};
    bike_push_to_velocity(b->bodies[FRONT_WHEEL_BODY], 2000, target);
  }
  // Half of the 32 per unit of mass that robot_follow_line takes as the bike's weight, so the bike
  // is lightened but not lifted off.
  dBodyAddForce(b->bodies[FRAME_BODY], 0, 16 * b->total_mass, 0);
  const dJointID hinge = b->joints[STEERING_JOINT];
  const float steer = -((float)dJointGetHingeAngle(hinge) + (float)dJointGetHingeAngleRate(hinge)) * 0.25f;
  bike_set_steer(b, clampf(steer, -1, 1));
  bike_set_dab(b, crashed(b) ? 0.0f : 1.0f);
  bike_set_clutch(b, 0);
  bike_set_throttle(b, 0);
  bike_set_front_brake(b, 0);
  bike_set_rear_brake(b, 0);
}

void chase_point(Bike *b, float v) {
  float g = 0.5f, V = 15.0f;
  const int count = b->robot_line.count;
  // Towing by unstick begins after 19 seconds without progress. If the cursor still hasn't moved
  // after 40, it jumps to a point chosen by the tick count and the timer starts again.
  if ((double)(g_tick - b->robot_advance_tick) / 128.0 > 40.0) {
    b->robot_chase = 3;
    b->robot_cursor = count > 0 ? g_tick % count : 0;
    b->robot_advance_tick = g_tick;
  }
  const LinePoint &Pt = *robot_path_point(b, b->robot_cursor);
  const float P[3] = {Pt.x, Pt.y, Pt.z};
  const int p = (int)robot_line_progress(b);
  int a = -1;
  const int end = p + 20 < count ? p + 20 : count;
  // Looks up to 20 points ahead for two airborne points in a row, which mark a take-off.
  for (int k = p; k < end && a < 0; k++)
    if (robot_path_point(b, k)->speed < 0 && robot_path_point(b, k + 1)->speed < 0) a = k;
  if ((double)(g_tick - b->robot_advance_tick) / 128.0 > 19.0) {
    unstick(b, P);
    return;
  }
  bike_set_dab(b, 0);
  dBodyID frame = b->bodies[FRAME_BODY];
  const float lean = bike_lean_angle(frame);
  const dReal *wv = dBodyGetAngularVel(frame);
  dVector3 w;
  dBodyVectorFromWorld(frame, wv[0], wv[1], wv[2], w);
  dVector3 rel;
  dBodyGetPosRelPoint(frame, P[0], P[1], P[2], rel);
  const float x = (float)rel[0], z = (float)rel[2];
  if (v < 10) {
    bike_set_dab(b, 1);
    g = 1.0f / 6;
    if (std::fabs(lean) > 1.0f / 6) V = 5;
  } else if (v < 20) {
    // The lean limit grows with speed, from 1/6 at v = 10 through 1/3 at 15 to 1/2 at 20, where it
    // meets the default.
    g = (std::fmax(v - 10, 0.0f) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
  }
  float s;
  // In the frame's axes the target lies ahead when z is negative. Within 45 degrees of straight
  // ahead the lean follows the angle; further round it is the full limit, with the same sign for
  // the same side.
  if (std::fabs(x) <= -z) s = clampf(0.5f * (z != 0 ? x / z : 0.0f), -g, g);
  else s = x >= 0 ? -g : g;
  // robot_tick lowers robot_chase by one for each point the cursor passes. Holding it at 3 while
  // the target is off to the side or a jump is near delays the return to line following.
  if (-z < 4 * std::fabs(x) || (a >= 0 && p <= a && a <= p + 8)) b->robot_chase = 3;
  // The lean error becomes a wanted roll rate, and the steering works on the difference between
  // that and the actual rate.
  const float c = clampf(4 * (s - lean), -4, 4);
  bike_set_steer(b, clampf(2 * ((float)w[2] - c), -1, 1));
  robot_drive_to_speed(b, v, V);
}

}  // namespace

// The cast to float can round the largest draws up to 1, so the result ranges from 0 to 1
// inclusive.
float robot_random(void) { return (float)((double)(mt_next() & 0x7fffffffu) / 2147483648.0); }

// A pick keeps at most 40 points of the old path, then adds the line's (5
// more on an empty path): room for the longest line of the database now, so
// riding never grows the path in a tick.
namespace {
void reserve_path(Bike *b) {
  int longest = 0;
  for (int s = 0; s < lines_section_count(); s++) {
    const int d = lines_db_section(s);
    if (d < 0) continue;
    for (int i = 0; i < L; i++) longest = std::max(longest, lines_slot(d, i)->point_count);
  }
  // The 40 is made of the 30 points kept behind the cursor and the at most 10 left ahead of it
  // when robot_tick calls for a pick.
  grow_reserve(&b->robot_line, 45 + longest);   // a failure only leaves the growing to the tick
}
}  // namespace

void robot_set_personality(Bike *b, const char *name) {
  reserve_path(b);
  for (int i = 1; i < ROBOT_PERSONALITY_COUNT; i++)
    if (name && !std::strcmp(name, g_robot_personalities[i].name)) {
      b->robot_personality = i;
      return;
    }
  zapl_log("auto pilot personality '%s' not found\n", name ? name : "");
  b->robot_personality = 1;
}

void robot_launch(Bike *b, float s) {
  // The clutch is fully in after a quarter of a second while the dab fades out. Automatic shifting
  // waits until a = 0.75, so that first gear is held while the clutch takes up.
  const float a = clampf(4 * s, 0, 1);
  if (a >= 0.75f) {
    bike_set_auto_shift(b, 1);
  } else {
    bike_set_auto_shift(b, 0);
    b->gear = b->info.gear_ratios[1] > 0 ? 1 : 0;
  }
  bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
  bike_set_dab(b, crashed(b) ? 0.0f : 1 - a);
  bike_set_clutch(b, a);
  bike_set_front_brake(b, 0);
  bike_set_rear_brake(b, 0);
  bike_set_steer(b, 0);
}

namespace {
// Whether the start below may draw a random number this tick: the same
// tests on the reaction time, up to the first draw.
bool start_draws(const Bike *b) {
  // A change to the start sequence in robot_tick must be mirrored here, including the strict
  // comparisons.
  const float t = (float)(g_tick * g_tick_seconds);
  const float drop = (float)(g_race_start_tick * g_tick_seconds);
  const float ready = (float)(g_race_ready_tick * g_tick_seconds);
  if (!(t < drop + 5)) return false;
  const float react = b->robot_react;
  if (react == 0) return true;
  if (t < ready) return react < 0 ? t > -react : t > react;
  if (react <= ready) return true;
  return react < drop && !(t < react);
}
}  // namespace

// Answers 0 when the tick may pick a line, which writes the shared line slots and static tables,
// or may draw from the common random generator.
int robot_tick_keeps_to_its_bike(const Bike *b) {
  if (!b || b->robot_personality <= 0 || b->robot_personality >= ROBOT_PERSONALITY_COUNT) return 1;
  // robot_tick's cursor moves at most one point before it looks.
  if (g_lines && !b->finished && b->robot_cursor + 1 >= b->robot_line.count - 10) return 0;
  return !start_draws(b);
}

void robot_tick(Bike *b) {
  if (!b || b->robot_personality <= 0 || b->robot_personality >= ROBOT_PERSONALITY_COUNT) return;
  bike_set_stop_wheelies(b, 3);
  bike_set_front_antilock(b, 1);
  bike_set_rear_antilock(b, 1);
  bike_set_auto_shift(b, 1);
  const float t = (float)(g_tick * g_tick_seconds);
  const float v = frame_speed(b);

  if (b->robot_cursor >= 0 && b->robot_cursor < b->robot_line.count) {
    const LinePoint &Pt = path(b)[b->robot_cursor];
    float F[3], P[3];
    frame_pos(b, P);
    forward_axis(b, F);
    // The reach is halved after the line is lost, so that the bike must really come back to it.
    // One tick passes at most one point.
    const float r = b->robot_chase == 3 ? 30.0f : 60.0f;
    const float dx = Pt.x - P[0], dz = Pt.z - P[2], d2 = dx * dx + dz * dz;
    if (d2 < r * r) {
      bool advance = true;
      if (d2 > 16 && b->robot_cursor > 0) {
        const LinePoint &Q = path(b)[b->robot_cursor - 1];
        const float sx = Pt.x - Q.x, sz = Pt.z - Q.z;
        // A backward step of the path is not taken until the bike is close.
        if (sx * sx + sz * sz > 1 && sx * F[0] + sz * F[2] < 0) advance = false;
      }
      if (advance) {
        b->robot_cursor++;
        b->robot_advance_tick = g_tick;
        // The emptied path makes the test below pick at once, and that pick starts a new path from
        // the bike's position.
        if (b->robot_cursor >= b->robot_line.count) {
          b->robot_line.count = 0;
          b->robot_cursor = 0;
        }
        if (b->robot_chase > 0) b->robot_chase--;
      }
    }
  }

  if (b->robot_cursor >= b->robot_line.count - 10 && g_lines && !b->finished) pick_line(b);

  if (b->robot_cursor >= b->robot_line.count) {
    stop(b);
    return;
  }

  const float drop = (float)(g_race_start_tick * g_tick_seconds);
  const float ready = (float)(g_race_ready_tick * g_tick_seconds);
  if (t < drop + 5) {
    // Before the start robot_react holds a time whose sign is a state: 0 is not drawn yet,
    // positive means throttle off until then, negative means throttle open until its absolute
    // value. The two alternate, so the robot blips its engine.
    if (b->robot_react == 0) b->robot_react = 2 * robot_random();
    if (t < ready) {
      if (b->robot_react < 0) {
        hold(b, 1);
        if (t > -b->robot_react) b->robot_react = std::fmin(t + 2 + 0.5f * robot_random(), ready);
      } else {
        hold(b, 0);
        if (t > b->robot_react) b->robot_react = -(t + 0.25f + 0.5f * robot_random());
      }
      return;
    }
    // Replaces whatever the blipping left, negative values included, with a moment 0.125 to 0.5
    // seconds after ready.
    if (b->robot_react <= ready) b->robot_react = ready + 0.125f + 0.375f * robot_random();
    if (b->robot_react < drop) {
      if (t < b->robot_react) {
        hold(b, 0);
        return;
      }
      const RobotPersonality &p = g_robot_personalities[b->robot_personality];
      // The final reaction time is not before the drop as long as react_min is not negative, so
      // this branch is entered once and the throttle then stays open until the launch.
      b->robot_react = drop + p.react_min + (p.react_max - p.react_min) * robot_random();
    }
    if (t < b->robot_react) {
      hold(b, 1);
      return;
    }
    if (t < b->robot_react + 2) {
      robot_launch(b, t - b->robot_react);
      return;
    }
  }

  // robot_follow_line sets robot_chase to 3 itself when the cursor stalls, so chase_point takes
  // over on the next tick.
  if (b->robot_chase == 0) {
    robot_follow_line(b);
    return;
  }
  chase_point(b, v);
}

namespace {
int load_lines_level(int level) {
  g_lines_file_current = level;
  lines_load_file();
  return 1;
}
float line_progress(Bike *b) { return robot_line_progress(b); }
void write_lines_level(int level) {
  if (level >= 0 && level < 3) lines_write_file(g_lines_file_names[level]);
}
}  // namespace

void robot_install_hooks(void) {
  g_race_hooks.robot_tick = robot_tick;
  g_race_hooks.robot_set_personality = robot_set_personality;
  g_race_hooks.robot_plan_all = robot_plan_all;
  g_race_hooks.lines_load_file = load_lines_level;
  g_race_hooks.lines_write_file = write_lines_level;
  g_race_hooks.lines_clear_all = lines_clear_all;
  g_race_hooks.lines_prune_crowded = lines_prune_crowded;
  g_race_hooks.lines_reset_picks = lines_reset_picks;
  g_race_hooks.lines_record_point = lines_record_point;
  g_race_hooks.lines_charge_failure = lines_charge_failure;
  g_race_hooks.lines_learn_section = lines_learn_section;
  g_race_hooks.lines_credit_run = lines_credit_run;
  g_race_hooks.robot_line_progress = line_progress;
  g_bike_line_hook = lines_line_hook;
}
