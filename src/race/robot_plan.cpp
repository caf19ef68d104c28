// Line planning: which line of a section may follow which of the previous
// one, the per-skill line costs, and the cheapest chain over the sections by
// dynamic programming (ties always toward the lowest line index).
#include <cmath>
#include <cstring>

#include "core/mem.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "race/robot_local.h"

namespace {

// Plans one line per section for a skill level and stores the chosen serials in that level's row
// of g_plan. robot_plan_dp combines the line costs with the allowed transitions, and backtrack
// turns its back table into a row. The normal lap is solved first as a closed loop, because the
// line it starts on is the one the first lap must lead into.
constexpr int L = LINES_PER_SECTION;

float horizontal(const float *a, const float *b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

int bit_length(unsigned v) {
  int b = 0;
  while (v) {
    b++;
    v >>= 1;
  }
  return b;
}

// The serial of line m of a section when it has been ridden often enough.
int plan_value(int section, int m) {
  if (m < 0 || m >= L) return 0;
  const RidingLine *l = lines_slot(lines_db_section(section), m);
  // Fewer than five runs gives 0 even when the chain goes through this line, which
  // cheaper-to-enter levels 2 and 3 allow.
  return l->runs > 4 ? l->serial : 0;
}

// The cheapest k (lowest on ties) of cost[k][column].
int cheapest(int cost[L][L], int column, int diagonal) {
  int best = 0;
  for (int k = 1; k < L; k++) {
    const int c = diagonal ? cost[k][k] : cost[k][column];
    const int b = diagonal ? cost[best][best] : cost[best][column];
    if (c < b) best = k;
  }
  return best;
}

// Backtracks count sections from `first` ending on line `end` of the section
// after them, starting with line `start`; a break in the chain zeroes the
// sections before it.
void backtrack(int *row, const uint8_t *back, int first, int count, int start, int end) {
  int prev = end;
  for (int i = count - 1; i >= 1; i--) {
    // Same layout as robot_plan_dp writes: the entry names the line of section first + i that
    // precedes prev when the chain began on start.
    const int m = back[((i - 1) * L + start) * L + prev];
    if (m >= L) {
      for (int j = 0; j <= i; j++) row[first + j] = 0;
      return;
    }
    row[first + i] = plan_value(first + i, m);
    prev = m;
  }
  row[first] = plan_value(first, start);
}

}  // namespace

// Centre of the circle through the three points in x/z: the perpendicular bisector of p0-p1 is
// followed by t until it meets that of p1-p2. Points nearly in a line keep the huge t, so the
// centre lies far to the side.
void robot_bisector_point(float out[3], const float *p0, const float *p1, const float *p2) {
  const float ax = p1[0] - p0[0], az = p1[2] - p0[2];
  const float mx = (p0[0] + p1[0]) / 2, mz = (p0[2] + p1[2]) / 2;
  const float bx = (p2[0] - p1[0]) / 2, bz = (p2[2] - p1[2]) / 2;
  const float det = az * bx - ax * bz;
  float t = 1000000.0f;
  if (std::fabs(det) > 1e-6f) t = (((p1[0] + bx) * bx + (p1[2] + bz) * bz) - (mx * bx + mz * bz)) / det;
  out[0] = mx + az * t;
  out[1] = p0[1];
  out[2] = mz - ax * t;
}

int robot_plan_transition(const RidingLine *i, const RidingLine *j) {
  if (i->point_count < 3 || j->point_count < 2) return 0;
  const LinePoint *e = i->points + i->point_count - 3;
  float C[3];
  robot_bisector_point(C, &e[0].x, &e[1].x, &e[2].x);
  const float R = horizontal(C, &e[2].x);
  const float d0 = horizontal(C, &j->points[0].x), d1 = horizontal(C, &j->points[1].x);
  // The next line must start within 2.5 ft of the circle that the last three points describe: for
  // R = 40, d0 may be 37.5 to 42.5.
  const float lo = R - 2.5f > 0 ? R - 2.5f : 0.0f;
  return std::fabs(e[2].speed) <= std::fabs(j->points[0].speed) + 15.0f && lo <= d0 &&
         d0 <= R + 2.5f && std::fabs(d1 - d0) <= 2.0f;
}

int robot_plan_cost(const RidingLine *l, int level) {
  const int r = l->runs, f = l->failures;
  if (level == 3) {
    if (r + f >= 6 && f > 4 * r) return 100000;
    // Little-tried lines are cheapest here: no attempts cost 0, while 3 runs and 1 failure give 7,
    // three bits, so 7000.
    const int b = bit_length((unsigned)(r + 4 * f));
    return 1000 * (b > 0 ? b + 4 : 0);
  }
  // Also keeps r above zero for the divisions below. The cost stays under PLAN_NONE, so such a
  // line can still complete a chain.
  if (r < (level == 2 ? 1 : 5)) return 1000000;
  const float average = (1.0f / (float)r) * (float)l->time_sum;
  float share = (1.0f / (float)(r + f)) * (float)f;
  if (level == 1) share *= 1.1428572f;
  if (level == 2) share *= 4.0f;
  share = share < 0 ? 0.0f : share > 1 ? 1.0f : share;
  // Level 2 with 9 runs averaging 1280 ticks and 1 failure: share 0.1 becomes 0.4, adding 256 for
  // about 1536.
  return (int)(average + 640.0f * share);
}

void robot_plan_dp(uint8_t *back, int cost[L][L], int first, int count, int level) {
  static uint8_t T[L][L];
  static int next[L][L];
  int c[L];
  for (int N = first; N < first + count; N++) {
    const int a = lines_db_section(N), b = lines_db_section(N + 1);
    for (int i = 0; i < L; i++) {
      const RidingLine *li = lines_slot(a, i);
      c[i] = robot_plan_cost(li, level);
      for (int j = 0; j < L; j++) T[i][j] = robot_plan_transition(li, lines_slot(b, j)) ? 255 : 0;
    }
    if (N == first) {
      // cost[k][j] is the cheapest chain from line k of the first section up to line j of the
      // following one, whose own cost is not yet included.
      for (int k = 0; k < L; k++)
        for (int j = 0; j < L; j++) cost[k][j] = T[k][j] ? c[k] : PLAN_NONE;
      continue;
    }
    uint8_t *bk = back + (size_t)(N - first - 1) * L * L;
    for (int k = 0; k < L; k++)
      for (int j = 0; j < L; j++) {
        int best = PLAN_NONE, at = PLAN_BACK_NONE;
        for (int i = 0; i < L; i++) {
          if (!T[i][j] || cost[k][i] >= PLAN_NONE) continue;
          const int v = cost[k][i] + c[i];
          if (v < best) {
            best = v;
            at = i;
          }
        }
        next[k][j] = best;
        bk[k * L + j] = (uint8_t)at;
      }
    // Copied only once next is complete, since every j reads the whole old row k.
    std::memcpy(cost, next, sizeof next);
  }
}

void robot_plan_level(int *row, int level) {
  const int FS = g_firstlap_counted, LS = g_normallap_counted;
  if (!g_lines || FS <= 0 || LS <= 0) return;
  const int most = FS > LS ? FS : LS;
  uint8_t *back = (uint8_t *)xmalloc((size_t)(most > 1 ? most - 1 : 1) * L * L);
  static int cost[L][L];

  robot_plan_dp(back, cost, FS, LS, level);
  // The diagonal holds chains that end on the line they began with, so the lap can repeat.
  const int f = cheapest(cost, 0, 1);
  const int lap_cost = cost[f][f];
  if (lap_cost >= PLAN_NONE) {
    for (int i = 0; i < FS + LS; i++) row[i] = 0;
  } else {
    backtrack(row, back, FS, LS, f, f);
  }

  // Reuses cost and back, so the lap's result must already be read out.
  robot_plan_dp(back, cost, 0, FS, level);
  const int w = cheapest(cost, f, 0);
  const int first_cost = cost[w][f];
  if (lap_cost >= PLAN_NONE || first_cost >= PLAN_NONE) {
    for (int i = 0; i < FS; i++) row[i] = 0;
  } else {
    backtrack(row, back, 0, FS, w, f);
  }
  if (g_debug_level) {
    zapl_log("First lap: %f\n", first_cost / 128.0);
    zapl_log("Normal lap: %f\n", lap_cost / 128.0);
  }
  mem_free(back);
}

void robot_plan_all(void) {
  if (lines_section_count() <= 0 || !g_plan) return;
  const int n = lines_section_count();
  for (int level = 0; level < PLAN_LEVELS; level++) robot_plan_level(g_plan + level * n, level);
}
