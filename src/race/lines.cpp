// The riding-line database: points sampled from human riders, learning a
// section at each switch point, robot runs and failures, scoring and the
// choice of the slot to evict.
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/mem.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "race/robot_local.h"

namespace {

// Stores up to LINES_PER_SECTION riding lines for each track section and ranks them by how they
// perform. lines_record_point fills two alternating buffers per bike, and lines_learn_section, run
// at a switch point, judges the earlier buffer and may copy it into a slot. lines_credit_run and
// lines_charge_failure then update the stored lines, which they find through the serials in the
// bike's robot_counters. lines_score turns those results into the number that decides which line
// gives way.
constexpr float kTick = 1.0f / 128.0f;

float frame_speed(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool is_switch_point(int k) {
  const int e = lines_gate_entry(k);
  return e >= 0 && e < GATE_UNCOUNTED;
}

// The switch point of the sequence before gate k, -1 when none.
int previous_switch_point(int k) {
  for (int j = k - 1; j >= 0; j--)
    if (is_switch_point(j)) return j;
  return -1;
}

// A tick of -1 means the gate has no time. A start of -1, for no earlier switch point, begins at
// gate 0.
bool ticks_recorded(const Bike *b, int from, int to) {
  for (int k = from < 0 ? 0 : from; k <= to; k++)
    if (bike_gate_get_tick(b, k) == -1) return false;
  return true;
}

// Drops the cancel bit along with the points, so the next section recorded here can be learned
// again.
void empty_buffer(Bike *b, int buffer) {
  b->line_buffers[buffer].count = 0;
  b->line_cancel &= ~(1 << buffer);
}

bool verbose() { return g_debug_level != 0; }

}  // namespace

int lines_section_count(void) {
  return g_lines ? g_firstlap_counted + g_normallap_counted : 0;
}

// Laps after the first share their sections. With 3 first-lap and 5 normal-lap sections, s = 9
// maps to 3 + 6 % 5 = 4.
int lines_db_section(int s) {
  if (!g_lines || s < 0 || g_normallap_counted <= 0) return -1;
  if (s < g_firstlap_counted) return s;
  return g_firstlap_counted + (s - g_firstlap_counted) % g_normallap_counted;
}

// Checks nothing: g_lines must exist, d must be a valid database section and i must be below
// LINES_PER_SECTION.
RidingLine *lines_slot(int d, int i) { return &g_lines[d * LINES_PER_SECTION + i]; }

// Wraps gate indices the way lines_db_section wraps sections, but over the lap lengths that
// include uncounted gates.
int lines_gate_entry(int k) {
  if (!g_lap_gates || k < 0 || g_normallap_len <= 0) return -1;
  if (k < g_firstlap_len) return g_lap_gates[k];
  return g_lap_gates[g_firstlap_len + (k - g_firstlap_len) % g_normallap_len];
}

// Leaves last_picked as it was. Serial 0 afterwards means the slot matches no ridden line.
void lines_clear_slot(RidingLine *l) {
  mem_free(l->points);
  l->points = nullptr;
  l->point_count = 0;
  l->rec_time = l->rec_time2 = LINE_EMPTY_TIME;
  l->runs = 0;
  l->best_time = l->best_time2 = LINE_EMPTY_TIME;
  l->time_sum = l->time_sum2 = 0;
  l->failures = 0;
  l->serial = 0;
}

void lines_record_point(Bike *b) {
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  // The sign of the stored speed carries this flag: 20 in the air is saved as -20, so comparisons
  // of pace need the absolute value.
  const bool airborne = b->front_contact.report.depth <= 0 && b->rear_contact.report.depth <= 0;
  const float v = frame_speed(b);
  LinePoint point = {(float)p[0], (float)p[1], (float)p[2], airborne ? -v : v,
                     bike_lean_angle(b->bodies[FRAME_BODY])};
  const int c = bike_gate_real_count(b->gate_index);
  grow_append(&b->line_buffers[(c % 2 + 2) % 2], &point);   // a failed growth drops it
}

// Judges section s - 1 once section s is finished too, so a line is also measured by what it does
// to the section after it. With g0, g1 and G at ticks 500, 700 and 900, T1 is 200 and T2 is 400.
void lines_learn_section(Bike *b, int G) {
  const int s = bike_gate_real_count(G);
  const int next = ((s + 1) % 2 + 2) % 2;
  if (s > 0 && g_lines) {
    const int g1 = previous_switch_point(G);
    const int g0 = g1 >= 0 ? previous_switch_point(g1) : -1;
    if (g1 >= 0 && ticks_recorded(b, g0, G)) {
      const int t0 = g0 < 0 ? 0 : bike_gate_get_tick(b, g0);
      const int T1 = bike_gate_get_tick(b, g1) - t0, T2 = bike_gate_get_tick(b, G) - t0;
      const int buffer = (s - 1) % 2;
      const GrowArray &cand = b->line_buffers[buffer];
      const LinePoint *cp = (const LinePoint *)cand.items;
      const int d = lines_db_section(s - 1);
      if (cand.count <= 0 || (b->line_cancel & (1 << buffer)) || d < 0) {
        if (verbose()) zapl_log("auto pilot: %d canceled\n", d);
      } else {
        // A duplicate has the same number of points, each within 1/16 in speed and 1/16 in
        // distance (0.00390625 is 1/16 squared).
        bool duplicate = false;
        for (int i = 0; i < LINES_PER_SECTION && !duplicate; i++) {
          const RidingLine *l = lines_slot(d, i);
          if (l->point_count != cand.count || !l->points) continue;
          duplicate = true;
          for (int k = 0; k < cand.count && duplicate; k++) {
            const LinePoint &a = l->points[k], &c = cp[k];
            const float dx = a.x - c.x, dy = a.y - c.y, dz = a.z - c.z;
            if (std::fabs(a.speed - c.speed) > 0.0625f ||
                dx * dx + dy * dy + dz * dz > 0.00390625f)
              duplicate = false;
          }
        }
        int target = -1;
        for (int i = 0; i < LINES_PER_SECTION && target < 0; i++)
          if (lines_slot(d, i)->point_count == 0) target = i;
        // The candidate then competes with the score of an untested line, 5 * T2 / 4: a T2 of 400
        // replaces a line scoring 500 or more.
        if (target < 0) target = lines_pick_evict(d);
        if (duplicate) {
          if (verbose()) zapl_log("auto pilot: %d rejected (duplicate)\n", d);
        } else if (target < 0 || lines_score(lines_slot(d, target)) < (5 * T2) / 4) {
          if (verbose()) zapl_log("auto pilot: %d rejected (too slow)\n", d);
        } else {
          RidingLine *l = lines_slot(d, target);
          if (verbose()) {
            const float r = (float)(l->runs ? l->runs : 1);
            zapl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: "
                     "%f %f)\n",
                     d, l->rec_time * kTick, l->rec_time2 * kTick, l->runs, l->failures,
                     l->runs ? l->time_sum / r * kTick : 0.0f,
                     l->runs ? l->time_sum2 / r * kTick : 0.0f, T1 * kTick, T2 * kTick);
          }
          // The slot needs its own copy because the bike's buffer is emptied and refilled.
          LinePoint *copy = (LinePoint *)xmalloc(sizeof(LinePoint) * (size_t)cand.count);
          std::memcpy(copy, cp, sizeof(LinePoint) * (size_t)cand.count);
          const int keep_pick = l->last_picked;
          lines_clear_slot(l);
          l->points = copy;
          l->point_count = cand.count;
          l->rec_time = T1;
          l->rec_time2 = T2;
          l->last_picked = keep_pick;
          // A new serial cuts the slot off from bikes still holding the old one, so their results
          // do not land on this line.
          l->serial = ++g_line_serial;
        }
      }
    }
  }
  // Done on each path, learned or not. The buffer just judged is the one section s + 1 will use:
  // at s = 4, buffer 1 is emptied while buffer 0 keeps section 4 for the next call.
  empty_buffer(b, next);
}

// Takes the serial noted for section s and zeroes it, so one ride is charged once. If that line
// has since been replaced, nothing matches and nothing is charged.
void lines_charge_failure(Bike *b, int s) {
  int &ridden = b->robot_counters[((s % 4) + 4) % 4];   // the robot's picked serials
  const int serial = ridden;
  ridden = 0;
  const int d = lines_db_section(s);
  if (serial == 0 || d < 0) return;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    RidingLine *l = lines_slot(d, i);
    if (l->serial == serial) {
      l->failures++;
      return;
    }
  }
}

namespace {

// Forgets all noted serials, so the sections of a broken run can be neither credited nor charged
// later.
void clear_ridden(Bike *b) {
  for (int &r : b->robot_counters) r = 0;
}

// Distance of p from the line through a and b (3-D).
float line_distance(const float p[3], const LinePoint &a, const LinePoint &b) {
  const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float w[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
  // When a and b coincide this is 0, and the result becomes the distance to a.
  const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  const float t = uu > 0 ? (w[0] * u[0] + w[1] * u[1] + w[2] * u[2]) / uu : 0.0f;
  const float d[3] = {w[0] - t * u[0], w[1] - t * u[1], w[2] - t * u[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

}  // namespace

// Checks that the robot is still on its line at switch point G, then credits the line of section s
// - 1, whose two-section time is now complete.
void lines_credit_run(Bike *b, int G) {
  const int s = bike_gate_real_count(G);
  if (s <= 0 || !g_lines) return;
  const float v = frame_speed(b);
  bool on_line = false;
  if (b->robot_line.count > 0) {
    const float pr = robot_line_progress(b);
    const int p = pr > 0 ? (int)pr : 0;
    const LinePoint &A = *robot_path_point(b, p - 1 > 0 ? p - 1 : 0);
    const LinePoint &B = *robot_path_point(b, p);
    const dReal *fp = dBodyGetPosition(b->bodies[FRAME_BODY]);
    const float P[3] = {(float)fp[0], (float)fp[1], (float)fp[2]};
    // On the line means within 4 units of it, with one of the two points at 15/16 of the bike's
    // speed or more: at 16, a point needs at least 15.
    on_line = line_distance(P, A, B) <= 4.0f &&
              (std::fabs(A.speed) >= 0.9375f * v || std::fabs(B.speed) >= 0.9375f * v);
  }
  if (!on_line) {
    lines_charge_failure(b, s);
    clear_ridden(b);
    return;
  }
  const int g1 = previous_switch_point(G);
  const int g0 = g1 >= 0 ? previous_switch_point(g1) : -1;
  // A gate without a time between the two switch points counts against the section that gate
  // belongs to.
  for (int k = g0 + 1; k <= g1; k++)
    if (bike_gate_get_tick(b, k) == -1) {
      lines_charge_failure(b, bike_gate_real_count(k));
      clear_ridden(b);
      return;
    }
  if (g1 < 0 || !ticks_recorded(b, g0, G)) return;
  const int t0 = g0 < 0 ? 0 : bike_gate_get_tick(b, g0);
  const int T1 = bike_gate_get_tick(b, g1) - t0, T2 = bike_gate_get_tick(b, G) - t0;
  const int serial = b->robot_counters[(s - 1) % 4];
  const int d = lines_db_section(s - 1);
  if (serial == 0 || d < 0) return;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    RidingLine *l = lines_slot(d, i);
    if (l->serial != serial) continue;
    l->runs++;
    if (T1 < l->best_time) l->best_time = T1;
    if (T2 < l->best_time2) l->best_time2 = T2;
    l->time_sum += T1;
    l->time_sum2 += T2;
    return;
  }
}

// Lower is better. With 3 runs summing to 1200 and 1 failure, the score is 400 plus a quarter of
// LINE_SCORE_FAIL. An untested line recorded at 400 scores 500, and a first failure adds the full
// penalty.
int lines_score(const RidingLine *l) {
  if (l->runs > 0)
    return l->time_sum2 / l->runs + (LINE_SCORE_FAIL * l->failures) / (l->runs + l->failures);
  return (5 * l->rec_time2) / 4 + (l->failures >= 1 ? LINE_SCORE_FAIL : 0);
}

// Returns the filled slot with the highest score, or -1 when none may go.
int lines_pick_evict(int section) {
  if (!g_lines || section < 0 || section >= lines_section_count()) return -1;
  int score[LINES_PER_SECTION];
  int good = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    const RidingLine *l = lines_slot(section, i);
    score[i] = lines_score(l);
    if (l->runs > l->failures) good++;
    bool alike = false;
    for (int j = 0; j < LINES_PER_SECTION && !alike; j++) {
      const RidingLine *o = lines_slot(section, j);
      if (j == i || o->point_count <= 0 || l->point_count <= 0) continue;
      const float dx = o->points[0].x - l->points[0].x, dy = o->points[0].y - l->points[0].y,
                  dz = o->points[0].z - l->points[0].z;
      // Two lines are alike when their first points lie less than 2 units apart.
      alike = dx * dx + dy * dy + dz * dz < 4.0f;
    }
    if (!alike) score[i] = (3 * score[i]) / 4;   // a line unlike the others stays longer
  }
  int best = -1;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    const RidingLine *l = lines_slot(section, i);
    if (l->point_count <= 0) continue;
    // While 22 or fewer lines have more runs than failures, those lines are protected; from 23 on
    // they compete with the rest.
    if (good <= 22 && l->runs > l->failures) continue;
    if (best < 0 || score[i] > score[best]) best = i;
  }
  return best;
}

// Works in the x-z plane and ignores height. It asks whether c and d fall on different sides of
// the endless line through a and b; a point exactly on it counts with the non-negative side.
bool lines_segments_cross(const float *a, const float *b, const float *c, const float *d) {
  const float ux = b[0] - a[0], uz = b[2] - a[2];
  const bool sc = ux * (c[2] - a[2]) - uz * (c[0] - a[0]) >= 0;
  const bool sd = ux * (d[2] - a[2]) - uz * (d[0] - a[0]) >= 0;
  return sc != sd;
}

void lines_clear_all(void) {
  const int n = lines_section_count() * LINES_PER_SECTION;
  for (int i = 0; i < n; i++) lines_clear_slot(&g_lines[i]);
}

void lines_reset_picks(void) {
  const int n = lines_section_count() * LINES_PER_SECTION;
  for (int i = 0; i < n; i++) g_lines[i].last_picked = LINE_NEVER_PICKED;
}

// Hands out the slot's own points, which stay valid until the slot is cleared. On 0 the outputs
// are left untouched.
int lines_line_hook(int section, int line, const LinePoint **points, int *count, int *best) {
  if (section < 0 || section >= lines_section_count() || line < 0 || line >= LINES_PER_SECTION)
    return 0;
  const RidingLine *l = lines_slot(section, line);
  *points = l->points;
  *count = l->point_count;
  *best = l->rec_time;
  return 1;
}
