// The sample track folders: relief with a flat area, a slope, a jump and a
// step edge (the valley's course packed into it), or the jump track's field
// with its jumps along the course; shading baked by the game's own shading
// rule, tiles and decals.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/png.h"
#include "mkdata/mkdata.h"
#include "mkdata/mkdata_course.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

namespace {

enum Layout {
  LAYOUT_PLAIN,    // the relief below, tiles in a band near the edges
  LAYOUT_COURSE,   // the relief below with the course packed into it, tiles along the course
  LAYOUT_JUMPS,    // the jump track: its own gates, jumps and berm along the course
};

struct SampleTrack {
  const char *folder;
  const char *title;
  int levels;
  float cell_size;
  bool raw_heights;  // ':' section in "terrain.hf", else "terrain.png"
  Layout layout;
  double speed;      // ft/s of the riding lines
};

constexpr SampleTrack kTracks[] = {
    {"testtrack", "Test Track", 7, 2.0f, true, LAYOUT_PLAIN, 20.0},
    {"valley", "Valley", 9, 2.0f, false, LAYOUT_COURSE, 20.0},
    {"woods", "Woods", 7, 2.0f, false, LAYOUT_JUMPS, 32.0},
};

// Ground height in feet at world (x, z) of a terrain of side length e. Plain
// arithmetic only, so every machine makes the same bytes.
double relief(double x, double z, double e) {
  double u = x / e, v = z / e, h = 0.0;
  if (u > 0.6) h += (x - 0.6 * e) * 0.125;  // the slope of the east side
  if (v >= 0.1 && v <= 0.3) {
    if (u >= 0.15 && u < 0.3) h += 6.0 * (u - 0.15) / 0.15;  // kicker with a sharp lip
    if (u >= 0.38 && u < 0.48) h += 4.0 * (0.48 - u) / 0.10;  // landing
  }
  if (u < 0.5 && v >= 0.75) h += 3.0;  // terrace behind a step edge
  // The rest of the west half (u < 0.5, 0.35 <= v < 0.75) is the flat area.
  return h;
}

// Light amount (255 = lit) of grid point (i, j): the terrace's edge shades
// the strip in front of it.
unsigned char light(int i, int j, int side) {
  double u = (double)i / (side - 1), v = (double)j / (side - 1);
  if (u < 0.5 && v >= 0.70 && v < 0.75) return 96;
  return 255;
}

// Tile type of tile-map cell (c, r) of p x p: 0 dirt, 1 grass, 2 mud, 3 the
// dirt-grass transition tile along the inside of the loop.
unsigned char tile(int c, int r, int p) {
  double u = (c + 0.5) / p, v = (r + 0.5) / p;
  if (u >= 0.38 && u < 0.5 && v >= 0.1 && v <= 0.3) return 2;
  double du = u < 0.5 ? u - 0.1 : 0.9 - u, dv = v < 0.5 ? v - 0.1 : 0.9 - v;
  double d = du < dv ? du : dv;  // distance inside the loop's outer edge
  if (d >= 0.0 && d < 0.08) return 0;
  if (d >= 0.08 && d < 0.08 + 1.0 / p) return 3;
  return 1;
}

// `edge_grip`: the dirt-grass tile has its own grip, between the two it
// joins (ridden along a course's edges); without it the tile has none.
std::string tileinfo_text(const char *folder, bool edge_grip) {
  std::string f = std::string("@") + folder + "/tiles/";
  return "texture " + f + "dirt.png\n"
         "friction 1.1 40\n"
         "friction 0.9 5\n"
         "friction 1.0 20\n"
         "roll_resist 6 18 40\n"
         "roll_resist 5 15 10\n"
         "roost texture=@roost.png count=12 dig=1.5 slip_threshold=3 slow_angle=1.4 fast_angle=0.2 "
         "slow_speed=2 fast_speed=60 size=0.3 grow=3 drag=0.6 vscale=1.2 randomize=10 "
         "r=170 g=130 b=90 a=255 fade_r=0 fade_g=0 fade_b=0 fade_a=-256\n"
         "erode_depth 1\n"
         "erode_lower 50\n"
         "erode_upper 150\n"
         "erode_displacement 2\n"
         "erode_radius 4\n"
         "erode_max_slope 0.25\n"
         "erode_off_speed 10\n"
         "erode_on_speed 15\n"
         "addtile\n"
         "texture " + f + "grass.png\n"
         "friction 0.8 30\n"
         "friction 0.7 10\n"
         "roll_resist 8 20 30\n"
         "roll_resist 7 19 10\n"
         "erode_depth 0.5\n"
         "erode_radius 3\n"
         "addtile\n"
         "texture " + f + "mud.png\n"
         "friction 0.6 10\n"
         "friction 0.5 40\n"
         "roll_resist 12 30 5\n"
         "roll_resist 14 34 25\n"
         "roost texture=\"@roost.png\" splash=1 count=6 size=0.4 r=90 g=70 b=50 fade_a=-128\n"
         "erode_depth 2\n"
         "erode_off_speed 5\n"
         "erode_on_speed 12\n"
         "addtile\n"
         "texture " + f + "dirt-grass-0110.png\n" +
         (edge_grip ? "friction 0.9 30\n"
                      "friction 0.8 5\n"
                      "roll_resist 7 19 30\n"
                      "erode_depth 0.75\n"
                      "erode_radius 3\n"
                    : "") +
         "addtile\n";
}

// Decals: one across the decal grid's first line x = extent / 8, one outside
// the terrain, one plain.
std::string decals_text(const char *folder, float extent) {
  std::string d = std::string("@") + folder + "/";
  char text[512];
  std::snprintf(text, sizeof text,
                "[%f %f] %f %f %f %sarrow.png\n"
                "[%f %f] %f %f %f %slogo.png\n"
                "[%f %f] %f %f %f %slogo.png\n",
                extent / 8.0f, extent * 0.2f, 0.785398f, 12.0f, 0.5f, d.c_str(),
                -40.0f, extent * 0.5f, 0.0f, 8.0f, 1.0f, d.c_str(),
                extent * 0.6f, extent * 0.6f, 1.5f, 10.0f, 2.0f, d.c_str());
  return text;
}

// A w x h RGBA image: a base colour with a deterministic speckle, or (with
// alpha set) a soft disc.
std::vector<unsigned char> tile_image(int w, int h, unsigned r, unsigned g, unsigned b, bool disc) {
  std::vector<unsigned char> px((size_t)w * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      unsigned char *p = &px[((size_t)y * w + x) * 4];
      unsigned speck = ((unsigned)(x * 7 + y * 13) ^ (unsigned)(x * y)) & 15;
      p[0] = (unsigned char)(r + speck > 255 ? 255 : r + speck);
      p[1] = (unsigned char)(g + speck > 255 ? 255 : g + speck);
      p[2] = (unsigned char)(b + speck > 255 ? 255 : b + speck);
      p[3] = 255;
      if (disc) {
        int dx = 2 * x - (w - 1), dy = 2 * y - (h - 1);
        int d2 = dx * dx + dy * dy, r2 = w * w;
        p[3] = (unsigned char)(d2 >= r2 ? 0 : 255 - 255 * d2 / r2);
      }
    }
  }
  return px;
}

int write_png(const std::string &path, const std::vector<unsigned char> &px, int w, int h) {
  return mkdata_write_png_rgba(path, px.data(), w, h, "Quorvex sample track image\n");
}

// Heights as the loader will hold them, with the header's range.
struct Heights {
  std::vector<float> values;
  std::vector<uint16_t> samples;
  float lo, hi;
};

Heights make_heights(const SampleTrack &track, const std::vector<MkdataCoursePoint> &course) {
  int side = (2 << track.levels) + 1;
  double e = (double)(side - 1) * track.cell_size;
  std::vector<double> h((size_t)side * side);
  double lo = 1e30, hi = -1e30;
  const MkdataCourseField field = mkdata_course_field(course, side, 0.0, track.cell_size, 26.0);
  for (int j = 0; j < side; j++) {
    for (int i = 0; i < side; i++) {
      const double x = i * (double)track.cell_size, z = j * (double)track.cell_size;
      const size_t at = (size_t)j * side + i;
      const MkdataCoursePoint *c = field.nearest[at] < 0 ? nullptr : &course[(size_t)field.nearest[at]];
      double v = relief(x, z, e);
      if (track.layout == LAYOUT_JUMPS)
        v = mkdata_woods_height(x, z, c, field.offset[at]);
      else if (track.layout == LAYOUT_COURSE && c)
        v -= mkdata_course_carve(field.offset[at]);
      h[(size_t)j * side + i] = v;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  Heights out;
  // The header's text is what the loader reads back.
  char text[64];
  std::snprintf(text, sizeof text, "%f %f", lo, hi);
  std::sscanf(text, "%f %f", &out.lo, &out.hi);
  out.samples.resize(h.size());
  out.values.resize(h.size());
  for (size_t k = 0; k < h.size(); k++) {
    double s = (h[k] - out.lo) / (out.hi - out.lo) * 65535.0 + 0.5;
    unsigned sample = s <= 0.0 ? 0u : (s >= 65535.0 ? 65535u : (unsigned)s);
    out.samples[k] = (uint16_t)sample;
    out.values[k] = terrain_sample_height(sample, out.lo, out.hi);
  }
  return out;
}

// Placed things, all relative to the side length e so both tracks get them:
// a start line of six positions, a first lap of 3 gates plus an uncounted
// one, a lap of five gates (one uncounted), flaggers, billboards, statues
// sharing the start gate's shape (one with its model and the logo), two
// cameras, and lighting with a flare.
std::string fmt(const char *format, double a, double b, double c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

std::string timing_gates_text(float e) {
  std::string t = "startinggate:\n";
  for (int k = 0; k < 6; k++)
    t += fmt("[%.3f %.3f %.3f] 3.141593 @startbar.rk @startgate.ppm @startbar.shp\n", e * 0.30 + 4.0 * k, 0.0, e * 0.40);
  t += "checkpoints:\n";
  // The loop runs 0 1 2 3 4 5 0; gate 5 sits off the jump's landing edge so
  // the back straight and the leg to gate 0 stay clear of the ramps and of
  // the starting gates. Each gate faces the next one of the loop.
  static const double kGates[6][2] = {{0.30, 0.50}, {0.45, 0.65}, {0.65, 0.65},
                                      {0.70, 0.45}, {0.55, 0.30}, {0.22, 0.36}};
  for (int i = 0; i < 6; i++) {
    const double *g = kGates[i], *next = kGates[(i + 1) % 6];
    const double dx = next[0] - g[0], dz = next[1] - g[1], len = std::sqrt(dx * dx + dz * dz);
    t += fmt("20.000 [%.3f %.3f %.3f]", e * g[0], 0.0, e * g[1]);
    t += fmt(" [%.3f %.3f %.3f]\n", dx / len, 0.0, dz / len);
  }
  t += "firstlap:\n0 1 100002 3 \nnormallap:\n4 5 0 100001 2 3 \n";
  return t;
}

std::string flaggers_text(const char *folder, float e) {
  std::string f = "@" + std::string(folder) + "/";
  std::string t = fmt("[ %.3f %.3f %.3f ]", e * 0.28, 0.0, e * 0.38) +
                  fmt(" [ %.3f %.3f %.3f ] 6 0.5 2\n", e * 0.28, 0.0, e * 0.36);
  // Five distinct starter boards, the second animated.
  t += f + "start1.png @samples/wave.seq " + f + "start3.png " + f + "start4.png " + f + "start5.png";
  t += "\n" + fmt("[ %.3f %.3f %.3f ] 6 0.5\n", e * 0.26, 0.0, e * 0.40);
  for (const char *b : {"lap_normal.png ", "lap_half.png ", "lap_last.png ", "lap_finish.png "}) t += f + b;
  t += "\n" + fmt("[ %.3f %.3f %.3f ] 6 0.5 1 2 -1 -1 ", e * 0.50, 0.0, e * 0.68) + f +
       "arrow.png " + f + "logo.png\n";
  return t;
}

std::string billboards_text(const char *folder, float e) {
  std::string f = "@" + std::string(folder) + "/";
  return fmt("[ %.3f %.3f %.3f ] 8 0.5 ", e * 0.40, 0.0, e * 0.55) + f + "arrow.png\n" +
         fmt("[ %.3f %.3f %.3f ] 4 1 #ff8000#", e * 0.60, 1.0, e * 0.55) + f + "logo.png\n";
}

std::string statues_text(const char *folder, float e) {
  std::string f = "@" + std::string(folder) + "/";
  return fmt("[ %.3f %.3f %.3f ] 1.5 @startgate.rk ", e * 0.50, 0.0, e * 0.50) + f +
         "logo.png @startgate.shp\n" +
         fmt("[ %.3f %.3f %.3f ] 5 null null @startgate.shp\n", e * 0.62, 0.0, e * 0.40);
}

std::string cameras_text(float e) {
  return "fov 60\ngate 0 1 2\n" + fmt("addcamera %.3f %.3f %.3f\n", e * 0.35, 12.0, e * 0.55) +
         "autofovsize 30\ngate 3 4 5\n" + fmt("addcamera %.3f %.3f %.3f\n", e * 0.65, 12.0, e * 0.40);
}

std::string lighting_text(const char *folder) {
  (void)folder;
  // Flare elements on the source (b = 1), between it and the centre, and
  // mirrored through the centre (b < 0).
  return "sun_vector [ 0.3 0.45 0.84 ]\nsun_color [ 1 0.95 0.85 ]\nambient [ 0.45 0.45 0.5 ]\n"
         "global_ambient [ 0.2 0.2 0.25 ]\n"
         "flare_element [ 0 1 ] [ 1 1 0.9 ] 0.12 @flare.png\n"
         "flare_element [ 0 0.5 ] [ 0.4 0.5 0.3 ] 0.06 @flare.png\n"
         "flare_element [ 0 -0.5 ] [ 0.3 0.4 0.6 ] 0.08 @flare.png\n"
         "flare_element [ 0 -1 ] [ 0.45 0.4 0.35 ] 0.15 @flare.png\n"
         "flare_vector [ 0.3 0.45 0.84 ]\nfog [ 0.7 0.75 0.8 ] 0.0005\nnear_plane 0.5\n"
         "far_plane 8000\ndynamic_lighting 1\n";
}

// The tile map of a track laid along its course: packed dirt on the course
// from its start gates on (the rows behind them stay on the grass, where
// the robots' launch holds), the dirt-grass tile along its edges, grass off
// it, and a mud puddle beside it.
std::string course_tiles(const std::vector<MkdataCoursePoint> &course, int p, float cell_size) {
  const double size = 2.0 * cell_size;
  const MkdataCourseField field = mkdata_course_field(course, p, 0.5 * size, size, MKDATA_COURSE_EDGE + 4.0);
  std::string tiles((size_t)p * p, '\0');
  for (size_t k = 0; k < tiles.size(); k++)
    tiles[k] = (char)mkdata_course_tile(field.nearest[k] >= 0, field.offset[k]);
  auto paint = [&](double x, double z, unsigned char tile) {
    const int c = (int)std::floor(x / size), r = (int)std::floor(z / size);
    if (c >= 0 && r >= 0 && c < p && r < p) tiles[(size_t)r * p + c] = (char)tile;
  };
  if (!course.empty()) {
    const MkdataCoursePoint &c = course[course.size() / 3];
    const double out = MKDATA_COURSE_EDGE + 8.0;
    for (double dz = -6.0; dz <= 6.0; dz += 1.0)
      for (double dx = -6.0; dx <= 6.0; dx += 1.0)
        if (dx * dx + dz * dz <= 36.0) paint(c.x + c.lx * out + dx, c.z + c.lz * out + dz, 2);
  }
  return tiles;
}

// A trackside advertising board: a white panel, a coloured band and a dark frame.
std::vector<unsigned char> board_image() {
  const int w = 64, h = 32;
  std::vector<unsigned char> px((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char *q = &px[((size_t)y * w + x) * 4];
      const bool frame = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      const bool band = y >= 11 && y < 21;
      q[0] = frame ? 30 : band ? 210 : 240;
      q[1] = frame ? 30 : band ? 60 : 240;
      q[2] = frame ? 40 : band ? 40 : 235;
      q[3] = 255;
    }
  return px;
}

// The jump track's flaggers: the starter beside its gates, the lap board
// across from them, and one flagger at the table-top.
std::string woods_flaggers_text(const char *folder) {
  std::string f = "@" + std::string(folder) + "/";
  std::string t = fmt("[ %.3f %.3f %.3f ]", 384.0, 0.0, 212.0) + fmt(" [ %.3f %.3f %.3f ] 6 0.5 2\n", 384.0, 0.0, 222.0);
  t += f + "start1.png @samples/wave.seq " + f + "start3.png " + f + "start4.png " + f + "start5.png";
  t += "\n" + fmt("[ %.3f %.3f %.3f ] 6 0.5\n", 336.0, 0.0, 190.0);
  for (const char *b : {"lap_normal.png ", "lap_half.png ", "lap_last.png ", "lap_finish.png "}) t += f + b;
  t += "\n" + fmt("[ %.3f %.3f %.3f ] 6 0.5 2 3 -1 -1 ", 126.0, 0.0, 262.0) + f + "arrow.png " + f + "logo.png\n";
  return t;
}

int write_track(const std::string &game, const SampleTrack &track) {
  std::string dir = game + "/" + track.folder;
  if (!mkdata_make_dir(dir) || !mkdata_make_dir(dir + "/tiles"))
    return 0;
  int p = 1 << track.levels, side = 2 * p + 1;
  float extent = (float)(2 * p) * track.cell_size;
  const bool jumps = track.layout == LAYOUT_JUMPS, course_ground = track.layout != LAYOUT_PLAIN;
  const std::string gates = jumps ? mkdata_woods_gates_text() : timing_gates_text(extent);
  const std::vector<MkdataCoursePoint> course =
      course_ground ? mkdata_course(gates, track.speed) : std::vector<MkdataCoursePoint>();
  Heights heights = make_heights(track, course);

  char header[128];
  std::snprintf(header, sizeof header, "%d %f %f %f\n", track.levels, track.cell_size, heights.lo,
                heights.hi);
  std::string hf = header;
  if (track.raw_heights) {
    hf += ":";
    for (uint16_t s : heights.samples) {
      hf += (char)(s & 255);
      hf += (char)(s >> 8);
    }
  } else if (!png_io_write_gray16((dir + "/terrain.png").c_str(), heights.samples.data(), side, side)) {
    std::fprintf(stderr, "mkdata: can't write '%s/terrain.png'\n", dir.c_str());
    return 0;
  }

  std::vector<unsigned char> lit((size_t)side * side), shadows((size_t)side * side);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      lit[(size_t)j * side + i] = jumps ? 255 : light(i, j, side);
      shadows[(size_t)j * side + i] = (unsigned char)(255 - lit[(size_t)j * side + i]);
    }
  // Shade with the game's own rule on the heights as loaded.
  std::unique_ptr<Terrain> t(new Terrain());
  t->levels = track.levels;
  t->side = side;
  t->cell_size = track.cell_size;
  t->heights = heights.values.data();
  t->shadows = shadows.data();
  std::vector<unsigned char> shading((size_t)side * side * 3);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) terrain_shade_point(t.get(), i, j, &shading[((size_t)j * side + i) * 3]);
  t->heights = nullptr;
  t->shadows = nullptr;

  std::string tilemap((size_t)p * p, '\0');
  if (course_ground) {
    tilemap = course_tiles(course, p, track.cell_size);
  } else {
    for (int r = 0; r < p; r++)
      for (int c = 0; c < p; c++) tilemap[(size_t)r * p + c] = (char)tile(c, r, p);
  }

  std::string billboards = billboards_text(track.folder, extent), statues = statues_text(track.folder, extent);
  if (course_ground) {
    billboards += mkdata_course_billboards(course, track.folder);
    statues += mkdata_course_statues(course, track.folder);
  }
  const int n = 32;
  return mkdata_write_file(dir + "/desc", std::string(track.title) + "\n") &&
         mkdata_write_file(dir + "/terrain.hf", hf) &&
         mkdata_write_file(dir + "/shadingx2.ppm", mkdata_encode_netpbm(shading.data(), side, side, 3)) &&
         mkdata_write_file(dir + "/shadows.pgm", mkdata_encode_netpbm(lit.data(), side, side, 1)) &&
         mkdata_write_file(dir + "/tileinfo", tileinfo_text(track.folder, course_ground)) &&
         mkdata_write_file(dir + "/tilemap", tilemap) &&
         mkdata_write_file(dir + "/decals", decals_text(track.folder, extent)) &&
         write_png(dir + "/tiles/dirt.png", tile_image(n, n, 140, 100, 60, false), n, n) &&
         write_png(dir + "/tiles/grass.png", tile_image(n, n, 60, 130, 40, false), n, n) &&
         write_png(dir + "/tiles/mud.png", tile_image(n, n, 90, 70, 50, false), n, n) &&
         write_png(dir + "/tiles/dirt-grass-0110.png", tile_image(n, n, 100, 115, 50, false), n, n) &&
         write_png(dir + "/arrow.png", tile_image(16, 32, 230, 230, 230, true), 16, 32) &&
         write_png(dir + "/logo.png", tile_image(32, 32, 200, 40, 40, true), 32, 32) &&
         (!course_ground || write_png(dir + "/board.png", board_image(), 64, 32)) &&
         mkdata_write_file(dir + "/timing_gates", gates) &&
         mkdata_write_file(dir + "/lighting", lighting_text(track.folder)) &&
         mkdata_write_file(dir + "/flaggers", jumps ? woods_flaggers_text(track.folder)
                                                    : flaggers_text(track.folder, extent)) &&
         mkdata_write_file(dir + "/billboards", billboards) &&
         mkdata_write_file(dir + "/statues", statues) &&
         mkdata_write_file(dir + "/cameras", cameras_text(extent)) &&
         write_png(dir + "/map.png", tile_image(64, 64, 90, 120, 60, false), 64, 64) &&
         mkdata_write_lines(dir, gates, heights.values.data(), track.levels, track.cell_size, track.speed, jumps);
}

}  // namespace

int mkdata_write_tracks(const std::string &dir) {
  for (const SampleTrack &track : kTracks)
    if (!write_track(dir, track)) return 0;
  return write_png(dir + "/roost.png", tile_image(16, 16, 150, 120, 90, true), 16, 16);
}
