// Writes what the world view draws beyond the track: the five sky faces and
// the environment map (a blue gradient with a white 3 degree sun disc in
// the sample lighting's sun direction), the radial lens-flare texture, the
// starter's and lap-board holder's boards, and "_norm"/"_spec" companions
// of the stock bike graphics and riding gear.
#include <cmath>
#include <string>
#include <vector>

#include "mkdata/mkdata.h"

namespace {

constexpr int kSky = 128;
// The sample lighting's sun_vector and flare_vector.
constexpr double kSun[3] = {0.3, 0.45, 0.84};

// Face corners in the order the sky box draws them (north, east, south, west, up).
constexpr float kCorners[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

// Sky colour for a unit direction: deeper blue up, paler at the horizon,
// the sun white within 1.5 degrees with a short bright rim.
void sky_colour(const double d[3], unsigned char out[3])
{
  const double up = d[1] < 0 ? 0 : d[1];
  double r = 175 - 70 * up, g = 205 - 45 * up, b = 240 - 10 * up;
  const double l = std::sqrt(kSun[0] * kSun[0] + kSun[1] * kSun[1] + kSun[2] * kSun[2]);
  const double c = (d[0] * kSun[0] + d[1] * kSun[1] + d[2] * kSun[2]) / l;
  const double angle = std::acos(c > 1 ? 1 : c < -1 ? -1 : c) * 180 / M_PI;
  double w = angle <= 1.5 ? 1 : angle >= 3 ? 0 : (3 - angle) / 1.5;
  r += (255 - r) * w;
  g += (255 - g) * w;
  b += (255 - b) * w;
  out[0] = (unsigned char)r;
  out[1] = (unsigned char)g;
  out[2] = (unsigned char)b;
}

std::string sky_face(int f)
{
  std::vector<unsigned char> px((size_t)kSky * kSky * 3);
  const float(*c)[3] = kCorners[f];
  for (int j = 0; j < kSky; j++)
    for (int i = 0; i < kSky; i++) {
      // Texel centres: the box maps 1/128 .. 127/128 across each face.
      const double u = (i - 0.5) / (kSky - 2.0), v = (j - 0.5) / (kSky - 2.0);
      double d[3], l = 0;
      for (int k = 0; k < 3; k++) {
        d[k] = c[0][k] + u * (c[3][k] - c[0][k]) + v * (c[1][k] - c[0][k]);
        l += d[k] * d[k];
      }
      l = std::sqrt(l);
      for (double &x : d)
        x /= l;
      sky_colour(d, &px[((size_t)j * kSky + i) * 3]);
    }
  return mkdata_encode_netpbm(px.data(), kSky, kSky, 3);
}

std::string sky_env(void)
{
  std::vector<unsigned char> px((size_t)kSky * kSky * 3);
  for (int j = 0; j < kSky; j++)
    for (int i = 0; i < kSky; i++) {
      const double d[3] = {0, 1.0 - (double)j / kSky, 0};
      sky_colour(d, &px[((size_t)j * kSky + i) * 3]);
    }
  return mkdata_encode_netpbm(px.data(), kSky, kSky, 3);
}

// White, fading to black at the edge (the flare adds it on top).
int flare_texture(const std::string &path)
{
  constexpr int n = 32;
  std::vector<unsigned char> px((size_t)n * n * 4);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double v = r >= 1 ? 0 : 1 - r * r;
      unsigned char *p = &px[((size_t)y * n + x) * 4];
      p[0] = p[1] = p[2] = (unsigned char)(255 * v);
      p[3] = 255;
    }
  return mkdata_write_png_rgba(path, px.data(), n, n, "Quorvex sample lens flare\n");
}

// A board: a coloured disc on a transparent square.
int board(const std::string &path, int r, int g, int b)
{
  constexpr int n = 32;
  std::vector<unsigned char> px((size_t)n * n * 4, 0);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
      if (dx * dx + dy * dy > 1)
        continue;
      unsigned char *p = &px[((size_t)y * n + x) * 4];
      p[0] = (unsigned char)r;
      p[1] = (unsigned char)g;
      p[2] = (unsigned char)b;
      p[3] = 255;
    }
  return mkdata_write_png_rgba(path, px.data(), n, n, "Quorvex sample flagger board\n");
}

int flat(const std::string &path, int r, int g, int b)
{
  constexpr int n = 16;
  std::vector<unsigned char> px((size_t)n * n * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = (unsigned char)r;
    px[i + 1] = (unsigned char)g;
    px[i + 2] = (unsigned char)b;
    px[i + 3] = 255;
  }
  return mkdata_write_png_rgba(path, px.data(), n, n, "Quorvex sample map\n");
}

}  // namespace

int mkdata_write_scene(const std::string &dir)
{
  static const char *const kFaces[5] = {"n", "e", "s", "w", "u"};
  for (int f = 0; f < 5; f++)
    if (!mkdata_write_file(dir + "/sky-" + kFaces[f] + ".ppm", sky_face(f)))
      return 0;
  if (!mkdata_write_file(dir + "/sky-env.ppm", sky_env()) || !flare_texture(dir + "/flare.png"))
    return 0;
  for (const char *track : {"testtrack", "valley", "woods"}) {
    const std::string t = dir + "/" + track + "/";
    if (!board(t + "start1.png", 220, 30, 30) || !board(t + "start3.png", 230, 200, 30) ||
        !board(t + "start4.png", 40, 180, 60) || !board(t + "start5.png", 240, 240, 240) ||
        !board(t + "lap_normal.png", 40, 120, 220) || !board(t + "lap_half.png", 200, 120, 40) ||
        !board(t + "lap_last.png", 250, 250, 250) || !board(t + "lap_finish.png", 20, 20, 20))
      return 0;
  }
  // Flat normals and a mid-grey specular map for the stock bike and gear.
  return flat(dir + "/yz250fv2014_norm.png", 128, 128, 255) &&
         flat(dir + "/yz250fv2014_spec.png", 128, 128, 128) &&
         flat(dir + "/rider_body_norm.png", 128, 128, 255) &&
         flat(dir + "/rider_body_spec.png", 96, 96, 96);
}
