// The extra samples of mkdata_extras.h.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mkdata/mkdata.h"
#include "mkdata/mkdata_extras.h"

namespace {

// Builds small sample assets in memory, as RGBA pixels or model text, and hands them to the shared
// mkdata writers. mkdata_write_extras runs three steps: textures, the cone with its lower-detail
// levels, then the kit. The textures come first because that step makes the samples folder the
// cone is written into; the kit step makes its own folder. The first failure ends the run with 0
// and leaves earlier files in place.
std::vector<unsigned char> flat_rgba(int side, const unsigned char rgb[3], unsigned char alpha)
{
  std::vector<unsigned char> px((size_t)side * side * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = rgb[0], px[i + 1] = rgb[1], px[i + 2] = rgb[2];
    px[i + 3] = alpha;
  }
  return px;
}

// A cone standing on the origin, 2 ft across and 3 ft high, one triangle
// per side (the base is left open). Text of a version 1 model.
std::string cone_text(int sides)
{
  // The header's last two numbers are the vertex and triangle counts: the apex plus one rim vertex
  // per side, so 6 sides give 7 vertices and 6 triangles. They must match the lines that follow.
  std::string out = "RK1\n24 0 0.3 0.3 0.3 " + std::to_string(sides + 1) + " " +
                    std::to_string(sides) + "\n";
  char line[160];
  out += "0 3 0 0 1 0 0.5 0\n";
  for (int i = 0; i < sides; i++) {
    const double a = 2 * M_PI * i / sides;
    const float x = (float)std::cos(a), z = (float)std::sin(a);
    // The side rises 3 ft over a radius of 1 ft, so its normal is (3, 1) / sqrt(10): 0.948683
    // outwards and 0.316228 up. A change of the cone's shape changes both numbers.
    snprintf(line, sizeof line, "%.6g 0 %.6g %.6g 0.316228 %.6g %.6g 1\n", x, z, x * 0.948683f,
             z * 0.948683f, (float)i / sides);
    out += line;
  }
  // The modulo joins the last side to the first rim vertex: with 6 sides, i = 5 gives "0 1 6".
  // Naming the later rim vertex first makes the triangle counter-clockwise seen from outside.
  for (int i = 0; i < sides; i++)
    out += "0 " + std::to_string(1 + (i + 1) % sides) + " " + std::to_string(1 + i) + "\n";
  return out;
}

// A kit's part: one box with the kit's glossy paint.
std::string kit_box_text(float cx, float cy, float cz, float hx, float hy, float hz)
{
  // Corner numbers are bit sets: 4 picks +x, 2 picks +y and 1 picks +z, so corner 6 is (+hx, +hy,
  // -hz). The order within a face is counter-clockwise seen from outside, and the rows match those
  // of normals.
  static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  static const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                      {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  // Corners are repeated per face, 6 x 4 = 24 vertices, because a corner needs a different normal
  // on each of its three faces.
  std::string out = "RK1\n32 0 0.5 0.5 0.5 24 12\n";
  char line[160];
  for (int f = 0; f < 6; f++)
    for (int k = 0; k < 4; k++) {
      const int c = faces[f][k];
      snprintf(line, sizeof line, "%.6g %.6g %.6g %g %g %g %d %d\n", cx + (c & 4 ? hx : -hx),
               cy + (c & 2 ? hy : -hy), cz + (c & 1 ? hz : -hz), normals[f][0], normals[f][1],
               normals[f][2], k == 1 || k == 2, k >= 2);
      out += line;
    }
  for (int f = 0; f < 6; f++) {
    const int a = 4 * f;
    out += std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 2) + "\n" +
           std::to_string(a) + " " + std::to_string(a + 2) + " " + std::to_string(a + 3) + "\n";
  }
  return out;
}

int write_textures(const std::string &dir)
{
  std::vector<unsigned char> tiles((size_t)MKDATA_TILES_SIDE * MKDATA_TILES_SIDE * 4);
  for (int y = 0; y < MKDATA_TILES_SIDE; y++)
    for (int x = 0; x < MKDATA_TILES_SIDE; x++) {
      unsigned char *p = &tiles[(size_t)(y * MKDATA_TILES_SIDE + x) * 4];
      // Integer division groups pixels into 4 x 4 squares: (5, 2) falls in square (1, 0), an odd
      // sum, so it is dark.
      const bool light = ((x / MKDATA_TILES_CHECK) + (y / MKDATA_TILES_CHECK)) % 2 == 0;
      p[0] = light ? 200 : 90, p[1] = light ? 170 : 70, p[2] = light ? 120 : 40, p[3] = 255;
    }
  const unsigned char dust[3] = {160, 130, 90};
  const std::vector<unsigned char> dust_px = flat_rgba(MKDATA_DUST_SIDE, dust, 200);
  // Adding 1 to a texture name skips its leading '@', which belongs to the game name and not to
  // the path on disk.
  return mkdata_make_dir(dir + "/samples") &&
         mkdata_write_png_rgba(dir + "/" + (MKDATA_TILES_TEXTURE + 1), tiles.data(),
                               MKDATA_TILES_SIDE, MKDATA_TILES_SIDE, "Quorvex sample tiles\n") &&
         mkdata_write_png_rgba(dir + "/" + (MKDATA_DUST_TEXTURE + 1), dust_px.data(),
                               MKDATA_DUST_SIDE, MKDATA_DUST_SIDE, "Quorvex sample dust\n") &&
         mkdata_write_file(dir + "/" + (MKDATA_DUST_TEXTURE + 1) + ".info", MKDATA_DUST_INFO);
}

int write_lod_chain(const std::string &dir)
{
  const std::string base = dir + "/samples/cone";
  // mkdata_gzip_file replaces the plain file, so the middle level ends up as cone_lod5.rk.gz while
  // its neighbours stay plain.
  return mkdata_write_file(base + ".rk", cone_text(MKDATA_CONE_SIDES[0])) &&
         mkdata_write_file(base + "_lod5.rk", cone_text(MKDATA_CONE_SIDES[1])) &&
         mkdata_gzip_file(base + "_lod5.rk") &&
         mkdata_write_file(base + "_lod6.rk", cone_text(MKDATA_CONE_SIDES[2]));
}

int write_kit(const std::string &dir)
{
  const std::string kits = dir + "/kits/";
  // The six bike parts of the stock set, each a box where the part sits.
  const struct {
    const char *name;
    // Centre and half-size in x, y, z: a box reaches from c - h to c + h, so the frame spans 1.53
    // to 2.43 in y.
    float c[3], h[3];
  } parts[] = {
      {"yz250fv2014_frame-red.rk", {0, 1.98f, 3.6f}, {0.35f, 0.45f, 1.1f}},
      {"yz250fv2014_side_plates-red.rk", {0, 2.2f, 4.4f}, {0.4f, 0.25f, 0.35f}},
      {"yz250fv2014_fork_upper-red.rk", {0, 2.6f, 2.4f}, {0.25f, 0.4f, 0.15f}},
      {"yz250fv2014_front_plate-red.rk", {0, 2.9f, 2.2f}, {0.3f, 0.25f, 0.05f}},
      {"yz250fv2014_fork_lower-red.rk", {0, 1.6f, 2.1f}, {0.2f, 0.5f, 0.1f}},
      {"yz250fv2014_swingarm-red.rk", {0, 1.3f, 4.4f}, {0.25f, 0.12f, 0.8f}},
  };
  if (!mkdata_make_dir(dir + "/kits"))
    return 0;
  for (const auto &p : parts)
    if (!mkdata_write_file(kits + p.name, kit_box_text(p.c[0], p.c[1], p.c[2], p.h[0], p.h[1],
                                                       p.h[2])))
      return 0;
  // Normal map: straight out of the surface; specular: a dull grey gloss.
  const unsigned char up[3] = {128, 128, 255}, gloss[3] = {90, 90, 90};
  const std::vector<unsigned char> paint = flat_rgba(MKDATA_KIT_SIDE, MKDATA_KIT_RGB, 255);
  const std::vector<unsigned char> normal = flat_rgba(MKDATA_KIT_SIDE, up, 255);
  const std::vector<unsigned char> specular = flat_rgba(MKDATA_KIT_SIDE, gloss, 40);
  return mkdata_write_png_rgba(dir + "/" + (MKDATA_KIT_TEXTURE + 1), paint.data(),
                               MKDATA_KIT_SIDE, MKDATA_KIT_SIDE, "Quorvex sample red kit\n") &&
         mkdata_write_png_rgba(dir + "/" + (MKDATA_KIT_NORMAL_MAP + 1), normal.data(),
                               MKDATA_KIT_SIDE, MKDATA_KIT_SIDE, "Quorvex sample kit normals\n") &&
         mkdata_write_png_rgba(dir + "/" + (MKDATA_KIT_SPECULAR_MAP + 1), specular.data(),
                               MKDATA_KIT_SIDE, MKDATA_KIT_SIDE, "Quorvex sample kit gloss\n");
}

}  // namespace

int mkdata_write_extras(const std::string &dir)
{
  return write_textures(dir) && write_lod_chain(dir) && write_kit(dir);
}
