// The sample riding lines of a track folder: one scripted lap along the gate
// centres and directions of its "timing_gates", sampled every 32 ticks at
// the track's speed as the game's recorder would (airborne where the ground
// drops away under a thrown bike), cut at the switch points, with three
// variants a section that share their ends so every chain hands over. The
// first section, ridden only from the start, has one line from each place
// of the first rows instead, as riders learning from every place would
// leave: a robot picks the line starting where it stands (one sent across
// the gate to another place's line turned back against its path and fell).
// Those lines keep the start columns apart in lanes 5 ft apart through the
// first gate, and the next section's lane lines merge them into the lap.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "mkdata/mkdata.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

constexpr double kFine = 0.25;           // ft between the centre line's points
constexpr double kLeadIn = 2.5;          // samples straight before a switch point where needed
constexpr double kLeadOut = 2.0;         // and after it
constexpr double kLift = 0.25;           // ft of clearance that counts as off the ground
constexpr int kWaitSamples = 56;         // 14 s at the gate before the drop
constexpr int kRuns = 5;
constexpr int kStartRows = 7;            // 7 rows of 6 places: 42 of a section's 45 lines
constexpr double kRowSpacing = 10.0;     // ft between rows, as race restart lines them up
constexpr double kLaneSpread = 1.25;     // places 4 ft apart become lanes 5 ft apart
constexpr double kLaneLimit = 15.0;      // ft: lanes pass well within a gate's 20 ft
constexpr double kLaunchSpeed = 30.0;    // ft/s a robot has 2 s after its launch
constexpr double kPi = 3.14159265358979323846;

struct Waypoint {
  double x, z, dx, dz;
  int switch_point;   // a section ends here
};

struct Sample {
  double x, z, lx, lz;   // position and the unit left of the heading
  float y, lean;
  double speed;          // negative in the air
};

struct Place {
  double x, z, angle;
};

struct Gates {
  double start[2] = {0, 0}, start_angle = 0;
  std::vector<Place> places;   // the starting gates' positions
  std::vector<Waypoint> gates;
  std::vector<int> first, lap;
};

Gates parse_gates(const std::string &text) {
  Gates g;
  const char *p = std::strstr(text.c_str(), "startinggate:");
  if (p) {
    std::sscanf(p, "startinggate: [%lf %*f %lf] %lf", &g.start[0], &g.start[1], &g.start_angle);
    const char *end = std::strstr(p, "checkpoints:");
    for (const char *q = std::strchr(p, '['); q && (!end || q < end); q = std::strchr(q + 1, '[')) {
      Place pl{};
      if (std::sscanf(q, "[%lf %*f %lf] %lf", &pl.x, &pl.z, &pl.angle) == 3) g.places.push_back(pl);
    }
  }
  p = std::strstr(text.c_str(), "checkpoints:");
  if (p) {
    p += std::strlen("checkpoints:");
    Waypoint w{};
    int used = 0;
    while (std::sscanf(p, " %*f [%lf %*f %lf] [%lf %*f %lf]%n", &w.x, &w.z, &w.dx, &w.dz, &used) == 4) {
      const double len = std::sqrt(w.dx * w.dx + w.dz * w.dz);
      if (len > 0) {
        w.dx /= len;
        w.dz /= len;
      }
      g.gates.push_back(w);
      p += used;
    }
  }
  auto list = [&](const char *key, std::vector<int> &out) {
    const char *q = std::strstr(text.c_str(), key);
    if (!q) return;
    q += std::strlen(key);
    int v = 0, used = 0;
    while (std::sscanf(q, " %d%n", &v, &used) == 1) {
      out.push_back(v);
      q += used;
    }
  };
  list("firstlap:", g.first);
  list("normallap:", g.lap);
  return g;
}

// The gates a rider passes from the start until `sections` switch points
// are behind, with one more for the last tangent.
std::vector<Waypoint> sequence(const Gates &g, int sections) {
  std::vector<Waypoint> out;
  const double a = g.start_angle;
  out.push_back({g.start[0], g.start[1], -std::sin(a), -std::cos(a), 0});
  int passed = 0;
  for (int k = 0; passed < sections; k++) {
    const int e = k < (int)g.first.size() ? g.first[k]
                                          : g.lap[(k - g.first.size()) % g.lap.size()];
    Waypoint w = g.gates[(size_t)(e % 100000) % g.gates.size()];
    w.switch_point = e < 100000;
    passed += w.switch_point;
    out.push_back(w);
  }
  return out;
}

// The lap's centre line in steps of kFine feet: a cubic through each pair
// of gates along their directions, straight for a few samples through the
// switch points marked in `straight`. ends[s] = the first point of section
// s + 1.
void centre_line(const std::vector<Waypoint> &gates, const std::vector<char> &straight, double step,
                 std::vector<MkdataCoursePoint> &out, std::vector<int> &ends) {
  std::vector<Waypoint> way;
  for (size_t k = 0; k < gates.size(); k++) {
    Waypoint w = gates[k];
    if (straight[k]) {
      const double in = kLeadIn * step, after = kLeadOut * step;
      way.push_back({w.x - w.dx * in, w.z - w.dz * in, w.dx, w.dz, 0});
      way.push_back(w);
      way.push_back({w.x + w.dx * after, w.z + w.dz * after, w.dx, w.dz, 0});
    } else {
      way.push_back(w);
    }
  }
  double carried = 0.0, along = 0.0;   // path length since the last point, and in all
  double px = way[0].x, pz = way[0].z;
  for (size_t k = 0; k + 1 < way.size(); k++) {
    const Waypoint &a = way[k], &b = way[k + 1];
    const double chord = std::hypot(b.x - a.x, b.z - a.z);
    const double m0x = a.dx * chord, m0z = a.dz * chord, m1x = b.dx * chord, m1z = b.dz * chord;
    const int steps = std::max(400, (int)(chord * 8));
    for (int i = 1; i <= steps; i++) {
      const double u = (double)i / steps, u2 = u * u, u3 = u2 * u;
      const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                   h11 = u3 - u2;
      const double x = h00 * a.x + h10 * m0x + h01 * b.x + h11 * m1x;
      const double z = h00 * a.z + h10 * m0z + h01 * b.z + h11 * m1z;
      const double ds = std::hypot(x - px, z - pz);
      carried += ds;
      along += ds;
      px = x;
      pz = z;
      if (carried < kFine) continue;
      carried -= kFine;
      // Heading and curvature from the curve's derivatives.
      const double d1x = (6 * u2 - 6 * u) * a.x + (3 * u2 - 4 * u + 1) * m0x + (-6 * u2 + 6 * u) * b.x + (3 * u2 - 2 * u) * m1x;
      const double d1z = (6 * u2 - 6 * u) * a.z + (3 * u2 - 4 * u + 1) * m0z + (-6 * u2 + 6 * u) * b.z + (3 * u2 - 2 * u) * m1z;
      const double d2x = (12 * u - 6) * a.x + (6 * u - 4) * m0x + (-12 * u + 6) * b.x + (6 * u - 2) * m1x;
      const double d2z = (12 * u - 6) * a.z + (6 * u - 4) * m0z + (-12 * u + 6) * b.z + (6 * u - 2) * m1z;
      const double sp = std::hypot(d1x, d1z);
      MkdataCoursePoint c{};
      c.x = x;
      c.z = z;
      c.lx = sp > 0 ? d1z / sp : 0.0;   // left of heading (fx, fz) is (fz, -fx)
      c.lz = sp > 0 ? -d1x / sp : 0.0;
      c.curvature = sp > 0 ? (d2x * c.lx + d2z * c.lz) / (sp * sp) : 0.0;
      c.along = along;
      out.push_back(c);
    }
    if (b.switch_point) ends.push_back((int)out.size());
  }
}

// The circle through the last three samples of a section: the next
// section's first two samples lie on it and run along it (the hand-over a
// robot's planner allows, with room to spare).
bool seam_flows(const std::vector<MkdataCoursePoint> &pts, size_t next) {
  if (next < 3 || next + 2 > pts.size()) return true;
  const MkdataCoursePoint &p0 = pts[next - 3], &p1 = pts[next - 2], &p2 = pts[next - 1];
  const double ax = p1.x - p0.x, az = p1.z - p0.z, mx = (p0.x + p1.x) / 2, mz = (p0.z + p1.z) / 2;
  const double bx = (p2.x - p1.x) / 2, bz = (p2.z - p1.z) / 2, det = az * bx - ax * bz;
  double t = 1000000.0;
  if (std::fabs(det) > 1e-6) t = ((p1.x + bx) * bx + (p1.z + bz) * bz - (mx * bx + mz * bz)) / det;
  const double cx = mx + az * t, cz = mz - ax * t;
  const double r = std::hypot(cx - p2.x, cz - p2.z), d0 = std::hypot(cx - pts[next].x, cz - pts[next].z),
               d1 = std::hypot(cx - pts[next + 1].x, cz - pts[next + 1].z);
  return std::fabs(d0 - r) <= 2.25 && std::fabs(d1 - d0) <= 1.75;
}

// The centre line of the lap ridden at `speed`: where a section would end
// on another curve than the next starts on, the line runs straight through
// that switch point.
void plan_centre(const std::vector<Waypoint> &way, double speed, std::vector<MkdataCoursePoint> &line,
                 std::vector<int> &ends) {
  const double step = speed * 32.0 / 128.0;
  std::vector<char> straight(way.size(), 0);
  std::vector<size_t> switches;
  for (size_t k = 1; k < way.size(); k++)
    if (way[k].switch_point) switches.push_back(k);
  for (int pass = 0; pass < 4; pass++) {
    line.clear();
    ends.clear();
    centre_line(way, straight, step, line, ends);
    // The samples a ride would take, and the first of each section.
    std::vector<MkdataCoursePoint> pts;
    std::vector<size_t> firsts;
    double carried = 0.0;
    size_t e = 0;
    for (size_t k = 0; k < line.size(); k++) {
      carried += kFine;
      if (carried >= step) {
        carried -= step;
        pts.push_back(line[k]);
      }
      while (e < ends.size() && (size_t)ends[e] == k + 1) {
        firsts.push_back(pts.size());
        e++;
      }
    }
    bool changed = false;
    for (size_t s = 0; s < firsts.size() && s < switches.size(); s++)
      if (!straight[switches[s]] && !seam_flows(pts, firsts[s])) {
        straight[switches[s]] = 1;
        changed = true;
      }
    if (!changed) return;
  }
}

// The lap ridden at `speed`, sampled every 32 ticks; ends[s] = the first
// sample of section s + 1. The frame follows the ground until the ground
// falls away faster than a thrown body would (a lip, a crest): from there it
// flies, and samples taken in the air carry a negative speed (only with
// `flights`: a track without jumps keeps its riders on the ground).
void ride(const std::vector<MkdataCoursePoint> &line, const std::vector<int> &line_ends, const Terrain *t,
          float rest_height, double speed, bool flights, std::vector<Sample> &samples, std::vector<int> &ends) {
  const double dt = kFine / speed, sample_step = speed * 32.0 / 128.0;
  auto ground = [&](size_t k) { return (double)terrain_height_at(t, (float)line[k].x, (float)line[k].z) + rest_height; };
  double y = line.empty() ? 0.0 : ground(0), vy = 0.0, carried = 0.0;
  bool air = false;
  size_t next_end = 0;
  for (size_t k = 0; k < line.size(); k++) {
    const double g = ground(k);
    if (k > 0) {
      const double fly = y + vy * dt - 16.0 * dt * dt;
      air = flights && fly > g;
      // A step steeper than 1 in 2 is taken by the suspension, not thrown.
      vy = air ? vy - 32.0 * dt : std::clamp((g - y) / dt, -0.5 * speed, 0.5 * speed);
      y = air ? fly : g;
    }
    carried += kFine;
    if (carried >= sample_step) {
      carried -= sample_step;
      const MkdataCoursePoint &c = line[k];
      Sample s{};
      s.x = c.x;
      s.z = c.z;
      s.lx = c.lx;
      s.lz = c.lz;
      s.lean = (float)std::atan(speed * speed * c.curvature / 32.0);
      s.y = (float)y;
      s.speed = air && y > g + kLift ? -speed : speed;
      samples.push_back(s);
    }
    while (next_end < line_ends.size() && (size_t)line_ends[next_end] == k + 1) {
      ends.push_back((int)samples.size());
      next_end++;
    }
  }
}

// Sideways offset of the start places and lanes: left of the lap's heading
// at its first sample.
double across_start(const std::vector<Sample> &samples, double x, double z) {
  return (x - samples[0].x) * samples[0].lx + (z - samples[0].z) * samples[0].lz;
}

// A line of samples [from, to), shifted left by `offset` fading in and out
// (so the ends meet the neighbours' lines) plus `lane` fading out (a start
// lane merging into the lap).
void line_text(std::string &out, const std::vector<Sample> &samples, int from, int to, int wait,
               double offset, double lane, int ticks, int ticks2, const Terrain *t, float rest_height) {
  char buf[160];
  const int n = to - from + wait;
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d\n", n, ticks, ticks2, kRuns, ticks,
                ticks2, ticks * kRuns, ticks2 * kRuns, 0);
  out += buf;
  const Sample &first = samples[(size_t)from];
  for (int i = 0; i < wait; i++) {
    std::snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", first.x, first.y, first.z, 0.0, 0.0);
    out += buf;
  }
  for (int i = from; i < to; i++) {
    const Sample &s = samples[(size_t)i];
    const double u = kPi * (double)(i - from) / (double)(to - from), w = std::sin(u);
    const double shift = offset * w * w + lane * (0.5 + 0.5 * std::cos(u));
    const double x = s.x + s.lx * shift, z = s.z + s.lz * shift;
    const float y = shift != 0 && s.speed > 0 ? terrain_height_at(t, (float)x, (float)z) + rest_height : s.y;
    std::snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", x, y, z, s.speed, s.lean);
    out += buf;
  }
}

// Where the frame of a bike at start place `pl` in row `row` stands.
void start_spot(const Place &pl, int row, float frame_back, double *x, double *z) {
  const double fx = -std::sin(pl.angle), fz = -std::cos(pl.angle);   // yaw 0 faces -z
  const double back = kRowSpacing * (row + 1.0 / 16.0) + frame_back;
  *x = pl.x - fx * back;
  *z = pl.z - fz * back;
}

// A first-section line from where a bike stands at start place `pl` in row
// `row`: the wait there, straight ahead to level with the lap's first sample,
// then the lap, its sideways offset moving from the place's to `lane` by the
// section's end, where the next section's line of that lane goes on.
void start_line_text(std::string &out, const std::vector<Sample> &samples, int to, const Place &pl,
                     int row, double lane, int wait, int ticks2_next, const Terrain *t,
                     float rest_height, float frame_back, double speed) {
  const double fx = -std::sin(pl.angle), fz = -std::cos(pl.angle);
  double sx, sz;
  start_spot(pl, row, frame_back, &sx, &sz);
  const double along = (sx - samples[0].x) * fx + (sz - samples[0].z) * fz;   // < 0: behind
  const double side = across_start(samples, sx, sz);
  std::vector<Sample> pts;
  const double step = speed / 4.0;   // feet between samples: 32 ticks of 1/128 s
  for (int j = 0; (double)j * step < -along; j++) {
    Sample s{};
    s.x = sx + fx * step * j;
    s.z = sz + fz * step * j;
    s.speed = speed;
    pts.push_back(s);
  }
  for (int i = 0; i < to; i++) {
    Sample s = samples[(size_t)i];
    const double w = 0.5 + 0.5 * std::cos(kPi * (double)i / (double)to);
    const double shift = side * w + lane * (1 - w);
    s.x += s.lx * shift;
    s.z += s.lz * shift;
    pts.push_back(s);
  }
  char buf[160];
  const int n = (int)pts.size() + wait, ticks = n * 32;
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d\n", n, ticks, ticks + ticks2_next, kRuns,
                ticks, ticks + ticks2_next, ticks * kRuns, (ticks + ticks2_next) * kRuns, 0);
  out += buf;
  for (int i = 0; i < wait + (int)pts.size(); i++) {
    const Sample &s = pts[(size_t)(i < wait ? 0 : i - wait)];
    const bool air = i >= wait && s.speed < 0;
    const float y = air ? s.y : terrain_height_at(t, (float)s.x, (float)s.z) + rest_height;
    // From the launch's speed down to the lap's by the section's end: at
    // the lap's speed a launched robot would brake hard as it takes over.
    const double u = (double)(i - wait) / (double)pts.size();
    double sp = i < wait ? 0.0 : speed + (kLaunchSpeed - speed) * (0.5 + 0.5 * std::cos(kPi * u));
    if (air) sp = -sp;
    std::snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", s.x, y, s.z, sp, i < wait ? 0.0 : (double)s.lean);
    out += buf;
  }
}

}  // namespace

std::vector<MkdataCoursePoint> mkdata_course(const std::string &gates_text, double speed) {
  const Gates g = parse_gates(gates_text);
  std::vector<MkdataCoursePoint> out;
  std::vector<int> ends;
  int first = 0, lap = 0;
  for (int e : g.first) first += e < 100000;
  for (int e : g.lap) lap += e < 100000;
  if (!g.gates.empty() && first > 0 && lap > 0) plan_centre(sequence(g, first + lap), speed, out, ends);
  return out;
}

int mkdata_write_lines(const std::string &dir, const std::string &gates_text, const float *heights,
                       int levels, float cell_size, double speed, bool flights) {
  const Gates g = parse_gates(gates_text);
  int first = 0, lap = 0;
  for (int e : g.first) first += e < 100000;
  for (int e : g.lap) lap += e < 100000;
  if (g.gates.empty() || first == 0 || lap == 0) return 1;   // no database: no lines
  const int sections = first + lap;

  Terrain t{};
  t.levels = levels;
  t.side = (2 << levels) + 1;
  t.cell_size = cell_size;
  t.heights = const_cast<float *>(heights);
  const BikeInfo *info = bikeinfo_find("yz250f(2017)");
  const float rest = info ? info->frame_pos[1] : 2.5f;
  const float frame_back = info ? info->frame_pos[2] : 3.6f;   // frame behind the placed point

  std::vector<Sample> samples;
  std::vector<int> ends;
  std::vector<MkdataCoursePoint> line;
  std::vector<int> line_ends;
  plan_centre(sequence(g, sections), speed, line, line_ends);
  ride(line, line_ends, &t, rest, speed, flights, samples, ends);
  if ((int)ends.size() < sections) {
    std::fprintf(stderr, "mkdata: the lap of '%s' is too short for its lines\n", dir.c_str());
    return 0;
  }
  // Section s runs from sample begin(s) to ends[s]; section 0 waits first.
  auto begin = [&](int s) { return s == 0 ? 0 : ends[(size_t)s - 1]; };
  auto ticks = [&](int s) { return (ends[(size_t)s] - begin(s) + (s == 0 ? kWaitSamples : 0)) * 32; };
  // One lane per start column, spread from the places' offsets to 5 ft apart
  // (a robot's traffic box is 4 ft wide) and kept within the first gate.
  const int cols = std::min((int)g.places.size(), LINES_PER_SECTION);
  const int rows = cols > 0 ? std::min(kStartRows, LINES_PER_SECTION / cols) : 0;
  std::vector<double> lanes((size_t)cols);
  double mean = 0;
  for (int c = 0; c < cols; c++) {
    double x, z;
    start_spot(g.places[(size_t)c], 0, frame_back, &x, &z);
    lanes[(size_t)c] = across_start(samples, x, z);
    mean += lanes[(size_t)c] / cols;
  }
  for (double &lane : lanes) lane = std::clamp((lane - mean) * kLaneSpread, -kLaneLimit, kLaneLimit);
  const int lane_lines = cols > 0 && sections > 1 ? cols : 0;

  std::string text = "ct03 " + std::to_string(sections) + "\n";
  for (int s = 0; s < sections; s++) {
    const int next = s + 1 < sections ? s + 1 : first;   // the lap wraps to its first section
    if (s == 0 && cols > 0) {
      text += std::to_string(rows * cols) + "\n";
      for (int row = 0; row < rows; row++)
        for (int col = 0; col < cols; col++)
          start_line_text(text, samples, ends[0], g.places[(size_t)col], row,
                          lane_lines ? lanes[(size_t)col] : 0.0, kWaitSamples, ticks(next), &t,
                          rest, frame_back, speed);
      continue;
    }
    const int lane_count = s == 1 ? lane_lines : 0;
    text += std::to_string(3 + lane_count) + "\n";
    for (double offset : {0.0, 2.0, -2.0})
      line_text(text, samples, begin(s), ends[(size_t)s], s == 0 ? kWaitSamples : 0, offset, 0.0,
                ticks(s), ticks(s) + ticks(next), &t, rest);
    for (int c = 0; c < lane_count; c++)
      line_text(text, samples, begin(s), ends[(size_t)s], 0, 0.0, lanes[(size_t)c], ticks(s),
                ticks(s) + ticks(next), &t, rest);
  }
  t.heights = nullptr;
  for (const char *name : {"lines_novice", "lines_amateur", "lines_expert"})
    if (!mkdata_write_file(dir + "/" + name, text)) return 0;
  return 1;
}
