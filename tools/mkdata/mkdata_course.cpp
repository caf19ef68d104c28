// The course laid into a sample track's ground: the nearest centre-line
// point of every grid point, the packed surface a little below the grass,
// the jump track's table-top, rhythm bumps and berm, and the billboards and
// statues a track maker puts along the edges.
#include "mkdata/mkdata_course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string fmt3(const char *format, double a, double b, double c) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// 1 up to `full`, a cosine down to 0 at `none`.
double fade(double a, double full, double none) {
  if (a <= full) return 1.0;
  if (a >= none) return 0.0;
  return 0.5 + 0.5 * std::cos(kPi * (a - full) / (none - full));
}

// Nothing stands within this of the centre line or this near the start,
// where the riders line up behind the gates.
constexpr double kClear = MKDATA_COURSE_EDGE + 2.0, kStartClear = 90.0;

// Whether (x, z) keeps clear of every part of the course.
bool off_course(const std::vector<MkdataCoursePoint> &course, double x, double z) {
  if (!course.empty() && std::hypot(x - course[0].x, z - course[0].z) < kStartClear) return false;
  for (const MkdataCoursePoint &c : course)
    if (std::hypot(x - c.x, z - c.z) < kClear) return false;
  return true;
}

// Course points at least `gap` ft from every point taken so far: the
// course list runs through the first lap and the lap, which overlap.
std::vector<const MkdataCoursePoint *> spaced(const std::vector<MkdataCoursePoint> &course, double gap) {
  std::vector<const MkdataCoursePoint *> out;
  for (const MkdataCoursePoint &c : course) {
    bool clear = true;
    for (const MkdataCoursePoint *o : out)
      if (std::hypot(o->x - c.x, o->z - c.z) < gap) {
        clear = false;
        break;
      }
    if (clear) out.push_back(&c);
  }
  return out;
}

// The jump track, 512 ft square: two straights joined by two hairpins.
constexpr double kWest = 150.0, kEast = 360.0;
// The table-top on the west straight, ridden towards -z: kicker, top, landing.
constexpr double kKickerFrom = 290.0, kLip = 276.0, kTableEnd = 260.0, kLandingEnd = 230.0;
constexpr double kTableHeight = 4.5;
// Five rollers of 12 ft on the east straight, ridden towards +z.
constexpr double kRollersFrom = 240.0, kRoller = 12.0, kRollerHeight = 0.6;
constexpr int kRollers = 5;
// The berm of the south hairpin starts to bank here.
constexpr double kBermFrom = 335.0, kBermRamp = 25.0, kBermSlope = 0.2;

}  // namespace

MkdataCourseField mkdata_course_field(const std::vector<MkdataCoursePoint> &course, int n,
                                      double origin, double spacing, double reach) {
  MkdataCourseField f;
  f.n = n;
  f.nearest.assign((size_t)n * n, -1);
  f.offset.assign((size_t)n * n, 0.0f);
  std::vector<double> best((size_t)n * n, reach * reach);
  const int span = (int)std::ceil(reach / spacing);
  for (size_t k = 0; k < course.size(); k += 2) {   // every half foot
    const MkdataCoursePoint &c = course[k];
    const int ci = (int)std::floor((c.x - origin) / spacing), cj = (int)std::floor((c.z - origin) / spacing);
    for (int j = std::max(cj - span, 0); j <= std::min(cj + span + 1, n - 1); j++)
      for (int i = std::max(ci - span, 0); i <= std::min(ci + span + 1, n - 1); i++) {
        const double x = origin + i * spacing, z = origin + j * spacing;
        const double d2 = (x - c.x) * (x - c.x) + (z - c.z) * (z - c.z);
        const size_t at = (size_t)j * n + i;
        if (d2 < best[at]) {
          best[at] = d2;
          f.nearest[at] = (int)k;
          f.offset[at] = (float)((x - c.x) * c.lx + (z - c.z) * c.lz);
        }
      }
  }
  return f;
}

double mkdata_course_carve(double d) {
  return 0.4 * fade(std::fabs(d), MKDATA_COURSE_HALF - 1.0, MKDATA_COURSE_HALF + 3.0);
}

unsigned char mkdata_course_tile(bool near, double d) {
  if (!near) return 1;
  const double a = std::fabs(d);
  return a < MKDATA_COURSE_HALF ? 0 : a < MKDATA_COURSE_EDGE ? 3 : 1;
}

std::string mkdata_woods_gates_text() {
  std::string t = "startinggate:\n";
  for (int k = 0; k < 6; k++)
    t += fmt3("[%.3f %.3f %.3f] 3.141593 @startbar.rk @startgate.ppm @startbar.shp\n", kEast - 10.0 + 4.0 * k, 0.0,
              215.0);
  t += "checkpoints:\n";
  // After the rollers, the south hairpin's apex, before the table-top,
  // after it, the north hairpin's apex, and the finish line.
  static const double kGates[6][4] = {{kEast, 330, 0, 1},  {255, 475, -1, 0}, {kWest, 330, 0, -1},
                                      {kWest, 180, 0, -1}, {255, 35, 1, 0},   {kEast, 180, 0, 1}};
  for (const auto &g : kGates) {
    t += fmt3("20.000 [%.3f %.3f %.3f]", g[0], 0.0, g[1]);
    t += fmt3(" [%.3f %.3f %.3f]\n", g[2], 0.0, g[3]);
  }
  t += "firstlap:\n0 1 2 3 4 5 \nnormallap:\n0 1 2 3 4 5 \n";
  return t;
}

double mkdata_woods_height(double x, double z, const MkdataCoursePoint *c, double d) {
  // A mound in the infield.
  const double r = std::hypot(x - 255.0, z - 255.0);
  double h = 8.0 * fade(r, 0.0, 60.0);
  if (!c) return h;
  const double across = fade(std::fabs(d), MKDATA_COURSE_HALF + 2.0, MKDATA_COURSE_HALF + 8.0);
  double feature = 0.0;
  if (std::fabs(c->x - kWest) < 1.0 && c->z > kLandingEnd && c->z < kKickerFrom) {
    if (c->z > kLip)
      feature = kTableHeight * (kKickerFrom - c->z) / (kKickerFrom - kLip);
    else if (c->z >= kTableEnd)
      feature = kTableHeight;
    else
      feature = kTableHeight * (c->z - kLandingEnd) / (kTableEnd - kLandingEnd);
  }
  const double rollers_end = kRollersFrom + kRollers * kRoller;
  if (std::fabs(c->x - kEast) < 1.0 && c->z > kRollersFrom && c->z < rollers_end)
    feature = kRollerHeight * 0.5 * (1.0 - std::cos(2.0 * kPi * (c->z - kRollersFrom) / kRoller));
  if (c->z > kBermFrom) {
    // Banked up towards the outside of the turn (the left of a right turn).
    const double outside = c->curvature < 0 ? d : -d;
    const double w = std::min((c->z - kBermFrom) / kBermRamp, 1.0);
    const double half = MKDATA_COURSE_HALF + 2.0;
    const double bank = kBermSlope * (std::clamp(outside, -half, half) + half);
    feature = w * (outside > half ? bank * fade(outside, half, half + 8.0) : bank);
    return h + feature - mkdata_course_carve(d);
  }
  return h + feature * across - mkdata_course_carve(d);
}

std::string mkdata_course_billboards(const std::vector<MkdataCoursePoint> &course, const char *folder) {
  const std::string f = "@" + std::string(folder) + "/";
  std::string t;
  int k = 0;
  for (const MkdataCoursePoint *c : spaced(course, 90.0)) {
    const double side = (k % 2 ? -1.0 : 1.0) * (MKDATA_COURSE_EDGE + 3.0);
    if (!off_course(course, c->x + c->lx * side, c->z + c->lz * side)) continue;
    t += fmt3("[ %.3f %.3f %.3f ] 4 2 ", c->x + c->lx * side, 0.0, c->z + c->lz * side) + f +
         (k % 3 == 2 ? "logo.png\n" : "board.png\n");
    k++;
  }
  return t;
}

std::string mkdata_course_statues(const std::vector<MkdataCoursePoint> &course, const char *folder) {
  const std::string f = "@" + std::string(folder) + "/";
  std::string t;
  // On the outside of the turns, where a rider running wide would look.
  std::vector<MkdataCoursePoint> turns;
  for (const MkdataCoursePoint &c : course)
    if (std::fabs(c.curvature) > 1.0 / 150.0) turns.push_back(c);
  for (const MkdataCoursePoint *c : spaced(turns, 120.0)) {
    const double side = (c->curvature < 0 ? 1.0 : -1.0) * (MKDATA_COURSE_EDGE + 6.0);
    const double x = c->x + c->lx * side, z = c->z + c->lz * side;
    if (!off_course(course, x, z)) continue;
    t += fmt3("[ %.3f %.3f %.3f ] ", x, 0.0, z) + fmt3("%.3f", std::atan2(-c->lz, c->lx), 0, 0) +
         " @startgate.rk " + f + "logo.png @startgate.shp\n";
  }
  return t;
}
