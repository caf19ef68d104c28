// Writes the HUD images (tachometer dial, 3 x 3 solid gear cells, light pit board) and
// the alternative rider kits the robot roster names, with one normal map the
// texture lists must skip.
#include <cmath>
#include <string>
#include <vector>

#include "mkdata/mkdata.h"

namespace {

struct Rgba {
  int w, h;
  std::vector<unsigned char> px;
  Rgba(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0) {}
  void set(int x, int y, int r, int g, int b, int a = 255)
  {
    if (x < 0 || y < 0 || x >= w || y >= h)
      return;
    unsigned char *p = &px[((size_t)y * w + x) * 4];
    p[0] = (unsigned char)r;
    p[1] = (unsigned char)g;
    p[2] = (unsigned char)b;
    p[3] = (unsigned char)a;
  }
  int write(const std::string &path, const char *text) const
  {
    return mkdata_write_png_rgba(path, px.data(), w, h, text);
  }
};

// A round dial: dark face, a white rim, ticks over 270 degrees with the
// last quarter red; transparent outside the circle.
Rgba tach_image(void)
{
  const int n = 128;
  Rgba img(n, n);
  const double c = (n - 1) / 2.0, pi = 3.14159265358979323846;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      double dx = x - c, dy = c - y, r = std::sqrt(dx * dx + dy * dy);
      if (r > 63.5)
        continue;
      if (r > 60.0) {
        img.set(x, y, 230, 230, 230);
        continue;
      }
      img.set(x, y, 20, 22, 26);
      // Angle from the lower left, clockwise over the top: 0 .. 1.5 pi.
      double a = std::atan2(dy, dx);
      double sweep = 1.25 * pi - a;
      if (sweep < 0)
        sweep += 2 * pi;
      if (sweep > 1.5 * pi || r < 44.0 || r > 56.0)
        continue;
      double step = 1.5 * pi / 12.0, at = std::fmod(sweep, step);
      bool tick = at < 0.06 || step - at < 0.06;
      bool red = sweep > 1.5 * pi * 0.75;
      if (tick)
        img.set(x, y, 245, 245, 245);
      else if (red && r > 52.0)
        img.set(x, y, 200, 30, 30);
    }
  return img;
}

// Nine solid gear cells in thirds of a 128 x 128 image: gear g in column
// g mod 3, row g / 3 from the top, each its own colour so a reading tells
// the gear.
Rgba shifter_image(void)
{
  const int n = 128;
  static const unsigned char kCells[9][3] = {
      {40, 40, 200},  {230, 230, 230}, {240, 200, 40}, {40, 200, 200},  {200, 40, 200},
      {240, 140, 40}, {120, 120, 120}, {60, 110, 60},  {150, 90, 140},
  };
  Rgba img(n, n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const unsigned char *c = kCells[(y * 3 / n) * 3 + x * 3 / n];
      img.set(x, y, c[0], c[1], c[2]);
    }
  return img;
}

// The board the HUD maps from rows 24 to 112: light, so black writing
// reads, with a grey rim and a grey handle below.
Rgba pitboard_image(void)
{
  const int n = 128;
  Rgba img(n, n);
  for (int y = 24; y < 112; y++)
    for (int x = 0; x < n; x++) {
      bool rim = x < 3 || x >= n - 3 || y < 27 || y >= 109;
      if (rim)
        img.set(x, y, 190, 190, 190);
      else
        img.set(x, y, 238, 236, 226);
    }
  for (int y = 112; y < n; y++)
    for (int x = 56; x < 72; x++)
      img.set(x, y, 120, 120, 120);
  return img;
}

// A 32 x 32 kit: main colour with a trim band and a white number panel.
Rgba kit_image(int r, int g, int b, int tr, int tg, int tb)
{
  Rgba img(32, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      bool band = y >= 12 && y < 18, panel = x >= 4 && x < 14 && y >= 22 && y < 30;
      if (panel)
        img.set(x, y, 250, 250, 250);
      else if (band)
        img.set(x, y, tr, tg, tb);
      else
        img.set(x, y, r, g, b);
    }
  return img;
}

// A flat normal map (every normal straight out of the surface).
Rgba flat_normal_map(void)
{
  Rgba img(32, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++)
      img.set(x, y, 128, 128, 255);
  return img;
}

} // namespace

int mkdata_write_hud(const std::string &dir)
{
  struct Kit {
    const char *name;
    int r, g, b, tr, tg, tb;
  };
  const Kit kits[] = {
      {"rider_body-alt1.png", 20, 90, 200, 250, 250, 250},
      {"rider_body-alt2.png", 240, 200, 20, 20, 20, 20},
      {"rider_body-alt3.png", 30, 30, 30, 230, 90, 20},
      {"rider_head-alt1.png", 200, 30, 30, 20, 20, 20},
      {"rider_head-alt2.png", 240, 200, 20, 200, 30, 30},
      {"rider_head-alt3.png", 30, 30, 30, 240, 240, 240},
      {"wheels-alt1.png", 30, 30, 30, 200, 160, 40},
      {"wheels-alt2.png", 30, 30, 30, 180, 180, 190},
      {"yz250fv2014-alt1.png", 20, 40, 180, 250, 250, 250},
      {"yz250f-alt1.png", 240, 240, 240, 20, 40, 180},
  };
  if (!tach_image().write(dir + "/tach.png", "Quorvex sample tachometer\n") ||
      !shifter_image().write(dir + "/shifter.png", "Quorvex sample gear cells\n") ||
      !pitboard_image().write(dir + "/pitboard.png", "Quorvex sample pit board\n"))
    return 0;
  for (const Kit &k : kits)
    if (!kit_image(k.r, k.g, k.b, k.tr, k.tg, k.tb).write(dir + "/" + k.name, "Quorvex sample kit\n"))
      return 0;
  return flat_normal_map().write(dir + "/rider_body-alt1_norm.png", "Quorvex sample normal map\n");
}
