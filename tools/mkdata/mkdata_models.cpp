// The sample models: every part model and texture the bike catalogue names
// (frame, side plates, forks, swingarm, wheels, the skinned rider, back
// number and helmet) and the start gate, built from boxes and cylinders in
// feet in each part's body frame. Plain arithmetic and fixed tables only, so
// every run writes the same bytes.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "mkdata/mkdata.h"

namespace {

constexpr int kRiderBones = 9;  // the rider skeleton of the renderer
enum {
  L_FOREARM, R_FOREARM, L_UPPER_ARM, R_UPPER_ARM, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO,
};

struct Vertex {
  float p[3], n[3], uv[2];
  int bone;  // -1 for rigid models
};

struct Part {
  const char *material;  // m1..m5: shininess code, strength, specular or tint
  std::vector<Vertex> v;
  std::vector<int> t;
};

// cos(2 pi i / 16), so the wheels need no libm.
constexpr float kCos16[16] = {1,          0.9238795f,  0.7071068f,  0.3826834f,
                              0,          -0.3826834f, -0.7071068f, -0.9238795f,
                              -1,         -0.9238795f, -0.7071068f, -0.3826834f,
                              0,          0.3826834f,  0.7071068f,  0.9238795f};
float sin16(int i) { return kCos16[(i + 12) % 16]; }

void quad(Part &part, int a, int b, int c, int d)
{
  part.t.insert(part.t.end(), {a, b, c, a, c, d});
}

// An axis-aligned box around centre with half sizes h; faces wound
// counter-clockwise seen from outside, each face mapped over the whole texture.
void box(Part &part, float cx, float cy, float cz, float hx, float hy, float hz, int bone = -1)
{
  const float c[3] = {cx, cy, cz}, h[3] = {hx, hy, hz};
  for (int axis = 0; axis < 3; axis++) {
    for (int sign = -1; sign <= 1; sign += 2) {
      int u = (axis + 1) % 3, w = (axis + 2) % 3;
      if (sign < 0) {
        const int swap = u;
        u = w;
        w = swap;
      }
      const int base = (int)part.v.size();
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto &k : corners) {
        Vertex vx = {};
        for (int i = 0; i < 3; i++)
          vx.p[i] = c[i];
        vx.p[axis] += sign * h[axis];
        vx.p[u] += k[0] * h[u];
        vx.p[w] += k[1] * h[w];
        vx.n[axis] = (float)sign;
        vx.uv[0] = (k[0] + 1) * 0.5f;
        vx.uv[1] = (k[1] + 1) * 0.5f;
        vx.bone = bone;
        part.v.push_back(vx);
      }
      quad(part, base, base + 1, base + 2, base + 3);
    }
  }
}

// A 16-sided cylinder along x from x0 to x1 around (cy, cz), with caps.
void cylinder_x(Part &part, float x0, float x1, float cy, float cz, float r)
{
  const int side = (int)part.v.size();
  for (int i = 0; i <= 16; i++) {
    const float c = kCos16[i % 16], s = sin16(i % 16);
    for (float x : {x0, x1}) {
      Vertex vx = {{x, cy + r * c, cz + r * s}, {0, c, s}, {i / 16.0f, x == x0 ? 0.0f : 1.0f}, -1};
      part.v.push_back(vx);
    }
  }
  for (int i = 0; i < 16; i++) {
    const int a0 = side + 2 * i, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
    quad(part, a0, a1, b1, b0);
  }
  for (float x : {x0, x1}) {
    const float nx = x == x0 ? -1.0f : 1.0f;
    const int centre = (int)part.v.size();
    part.v.push_back({{x, cy, cz}, {nx, 0, 0}, {0.5f, 0.5f}, -1});
    for (int i = 0; i < 16; i++) {
      const float c = kCos16[i], s = sin16(i);
      part.v.push_back({{x, cy + r * c, cz + r * s}, {nx, 0, 0}, {0.5f + 0.5f * c, 0.5f + 0.5f * s}, -1});
    }
    for (int i = 0; i < 16; i++) {
      const int a = centre + 1 + i, b = centre + 1 + (i + 1) % 16;
      if (nx > 0)
        part.t.insert(part.t.end(), {centre, a, b});
      else
        part.t.insert(part.t.end(), {centre, b, a});
    }
  }
}

std::string model_text(const std::vector<Part> &parts, int bones)
{
  std::string out = bones ? "RK2 " + std::to_string(bones) + " rider_skeleton\n" : "RK1\n";
  char line[256];
  for (const Part &part : parts) {
    out += std::string(part.material) + " " + std::to_string(part.v.size()) + " " +
           std::to_string(part.t.size() / 3) + "\n";
    for (const Vertex &v : part.v) {
      snprintf(line, sizeof line, "%.6g %.6g %.6g %.6g %.6g %.6g %.6g %.6g", v.p[0], v.p[1], v.p[2],
               v.n[0], v.n[1], v.n[2], v.uv[0], v.uv[1]);
      out += line;
      for (int b = 0; b < bones; b++)
        out += b == v.bone ? " 1" : " 0";
      out += "\n";
    }
    for (size_t i = 0; i < part.t.size(); i += 3)
      out += std::to_string(part.t[i]) + " " + std::to_string(part.t[i + 1]) + " " +
             std::to_string(part.t[i + 2]) + "\n";
  }
  return out;
}

// Plastics and metal: a glossy painted part and dull grey one.
constexpr const char *kPaint = "24 0 0.4 0.4 0.4";
constexpr const char *kMetal = "8 0 0.2 0.2 0.2";
constexpr const char *kRubber = "2 0 0.05 0.05 0.05";
constexpr const char *kChrome = "-1 0.35 1 1 1";       // reflection strength, white tint
constexpr const char *kPlate = "4 0 0.1 0.1 0.1";

// Frame body at (0, 1.98, 3.6): engine, tank, seat, rear fender; the silencer
// is chrome and drawn in the reflection pass.
std::vector<Part> frame_model()
{
  Part paint = {kPaint, {}, {}}, metal = {kMetal, {}, {}}, chrome = {kChrome, {}, {}};
  box(paint, 0, 1.1f, -0.6f, 0.45f, 0.25f, 0.5f);    // tank
  box(paint, 0, 1.22f, 0.7f, 0.35f, 0.1f, 0.9f);     // seat
  box(paint, 0, 1.05f, 2.1f, 0.25f, 0.05f, 0.55f);   // rear fender
  box(metal, 0, -0.7f, -0.3f, 0.35f, 0.45f, 0.6f);   // engine
  box(metal, 0, 0.2f, -0.9f, 0.12f, 0.7f, 0.12f);    // down tube
  for (float x : {-0.6f, 0.6f})
    box(metal, x, -0.557f, 0.584f, 0.15f, 0.04f, 0.08f);  // footpegs
  box(chrome, 0.45f, 0.62f, 1.4f, 0.1f, 0.1f, 0.6f);  // silencer
  return {paint, metal, chrome};
}

std::vector<Part> side_plates_model()
{
  Part plate = {kPlate, {}, {}};
  for (float x : {-0.42f, 0.42f})
    box(plate, x, 0.85f, 1.3f, 0.02f, 0.3f, 0.45f);
  return {plate};
}

// Steering head at (0, 2.9, 2.16): handlebar, top clamp, fork tube tops.
std::vector<Part> fork_upper_model()
{
  Part metal = {kMetal, {}, {}}, grips = {kRubber, {}, {}};
  cylinder_x(metal, -0.95f, 0.95f, 1.12f, 0.75f, 0.05f);
  cylinder_x(grips, -1.2f, -0.95f, 1.15f, 0.75f, 0.07f);
  cylinder_x(grips, 0.95f, 1.2f, 1.15f, 0.75f, 0.07f);
  box(metal, 0, 0.05f, -0.1f, 0.55f, 0.08f, 0.2f);  // top clamp
  for (float x : {-0.42f, 0.42f})
    box(metal, x, -0.3f, 0.05f, 0.1f, 0.4f, 0.1f);  // tube tops
  return {metal, grips};
}

std::vector<Part> front_plate_model()
{
  Part plate = {kPlate, {}, {}};
  box(plate, 0, 0.45f, -0.42f, 0.4f, 0.3f, 0.02f);
  return {plate};
}

// Lower fork at (0, 1.77, 1.59): the two legs along the rake and the fender.
std::vector<Part> fork_lower_model()
{
  Part legs = {kMetal, {}, {}}, fender = {kPaint, {}, {}};
  for (float x : {-0.42f, 0.42f}) {
    box(legs, x, -0.6f, -0.44f, 0.09f, 0.25f, 0.09f);
    box(legs, x, -0.1f, -0.19f, 0.09f, 0.25f, 0.09f);
    box(legs, x, 0.4f, 0.06f, 0.09f, 0.25f, 0.09f);
  }
  box(fender, 0, 0.6f, -0.8f, 0.25f, 0.04f, 0.55f);
  return {legs, fender};
}

// Swingarm at (0, 1.34, 4.99): both arms from the pivot to the axle.
std::vector<Part> swingarm_model()
{
  Part metal = {kMetal, {}, {}};
  for (float x : {-0.45f, 0.45f})
    box(metal, x, -0.02f, 0.05f, 0.06f, 0.1f, 0.7f);
  box(metal, 0, 0.18f, -0.62f, 0.45f, 0.08f, 0.08f);  // cross brace at the pivot
  return {metal};
}

// A wheel about its axle (x): the tyre and the hub.
std::vector<Part> wheel_model(float radius)
{
  Part tyre = {kRubber, {}, {}}, hub = {kMetal, {}, {}};
  cylinder_x(tyre, -0.3f, 0.3f, 0, 0, radius);
  cylinder_x(hub, -0.35f, 0.35f, 0, 0, 0.2f);
  return {tyre, hub};
}

// The rider in the skeleton's T-pose, rider-body coordinates: arms straight
// out along x at shoulder height 0.875, legs straight down from the hips.
void rider_limbs(Part &gear)
{
  for (int side = -1; side <= 1; side += 2) {
    const bool left = side < 0;
    box(gear, side * 1.006f, 0.875f, 0.01f, 0.45f, 0.16f, 0.16f, left ? L_UPPER_ARM : R_UPPER_ARM);
    box(gear, side * 2.031f, 0.875f, 0.01f, 0.575f, 0.13f, 0.13f, left ? L_FOREARM : R_FOREARM);
    box(gear, side * 0.269f, -1.544f, 0.01f, 0.2f, 0.664f, 0.22f, left ? L_THIGH : R_THIGH);
    box(gear, side * 0.269f, -3.0585f, 0.01f, 0.17f, 0.8505f, 0.18f, left ? L_SHIN : R_SHIN);
    box(gear, side * 0.269f, -3.8f, -0.15f, 0.18f, 0.12f, 0.32f, left ? L_SHIN : R_SHIN);  // boot
  }
}

std::vector<Part> rider_body_model()
{
  Part gear = {"6 0 0.15 0.15 0.15", {}, {}};
  box(gear, 0, 0, 0.01f, 0.45f, 0.875f, 0.3f, TORSO);
  rider_limbs(gear);
  return {gear};
}

// What the on-bike camera sees of the rider: arms and legs, no torso.
std::vector<Part> rider_body_fp_model()
{
  Part gear = {"6 0 0.15 0.15 0.15", {}, {}};
  rider_limbs(gear);
  return {gear};
}

// The back number on the torso.
std::vector<Part> rider_plate_model()
{
  Part plate = {kPlate, {}, {}};
  box(plate, 0, 0.3f, 0.33f, 0.3f, 0.3f, 0.02f, TORSO);
  return {plate};
}

// The helmet about the head point, with a visor over the face (-z).
std::vector<Part> rider_head_model()
{
  Part shell = {"32 0 0.6 0.6 0.6", {}, {}}, visor = {kChrome, {}, {}};
  box(shell, 0, 0, 0, 0.42f, 0.45f, 0.48f);
  box(shell, 0, -0.15f, -0.6f, 0.2f, 0.1f, 0.15f);  // chin bar
  box(visor, 0, 0.05f, -0.5f, 0.3f, 0.12f, 0.02f);
  return {shell, visor};
}

// Start gate, origin on the ground: the bar across the lane at wheel height
// and a post at each end (the same places as its collision shape).
std::vector<Part> start_gate_model()
{
  Part gate = {kMetal, {}, {}};
  box(gate, 0, 0.9f, 0, 1.9f, 0.1f, 0.1f);
  for (float x : {-2.1f, 2.1f})
    box(gate, x, 0.75f, 0, 0.15f, 0.75f, 0.15f);
  return {gate};
}

// A lane's start bar: a plate from the hinge at z = 0 toward the rider.
std::vector<Part> start_bar_model()
{
  Part bar = {kMetal, {}, {}};
  box(bar, 0, 0.15f, 1.2f, 1.65f, 0.1f, 1.1f);
  return {bar};
}

// Base colour of a bike's plastics by the maker's prefix of its texture name.
void bike_colour(const std::string &name, unsigned char rgb[3])
{
  struct Maker {
    const char *prefix;
    unsigned char r, g, b;
  };
  static const Maker makers[] = {
      {"crf", 200, 20, 20}, {"cr", 200, 20, 20},   {"kx", 20, 30, 140},  {"rm", 230, 210, 20},
      {"yz", 30, 60, 200},  {"fc", 235, 235, 240},
  };
  rgb[0] = 240, rgb[1] = 110, rgb[2] = 10;  // everything else: orange
  for (const Maker &m : makers)
    if (name.compare(1, std::string(m.prefix).size(), m.prefix) == 0) {
      rgb[0] = m.r, rgb[1] = m.g, rgb[2] = m.b;
      return;
    }
}

// A 32 x 32 texture: the base colour with a dark stripe and a light panel.
std::vector<unsigned char> pattern(const unsigned char rgb[3], int stripe)
{
  std::vector<unsigned char> px(32 * 32 * 4);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      unsigned char *p = &px[(y * 32 + x) * 4];
      const bool dark = (y / stripe) % 4 == 1, light = x >= 20 && x < 28 && y >= 4 && y < 12;
      for (int c = 0; c < 3; c++)
        p[c] = dark ? (unsigned char)(rgb[c] / 3) : light ? (unsigned char)(255 - (255 - rgb[c]) / 4)
                                                          : rgb[c];
      p[3] = 255;
    }
  return px;
}

int write_model(const std::string &dir, const char *name, const std::vector<Part> &parts,
                int bones = 0)
{
  return mkdata_write_file(dir + "/" + (name[0] == '@' ? name + 1 : name), model_text(parts, bones));
}

int write_texture(const std::string &dir, const std::string &name, const unsigned char rgb[3],
                  int stripe, const char *text)
{
  const std::vector<unsigned char> px = pattern(rgb, stripe);
  return mkdata_write_png_rgba(dir + "/" + name.substr(1), px.data(), 32, 32, text);
}

}  // namespace

int mkdata_write_models(const std::string &dir)
{
  // The part kinds every catalogue model shares, written once per name.
  const std::string frame = model_text(frame_model(), 0);
  const std::string plates = model_text(side_plates_model(), 0);
  const std::string upper = model_text(fork_upper_model(), 0);
  const std::string front_plate = model_text(front_plate_model(), 0);
  const std::string lower = model_text(fork_lower_model(), 0);
  const std::string swingarm = model_text(swingarm_model(), 0);
  std::set<std::string> written, textures;
  for (int i = 0; g_bike_catalogue[i]; i++) {
    const BikeInfo &b = *g_bike_catalogue[i];
    const struct {
      const char *name;
      const std::string *text;
    } parts[] = {{b.frame_model, &frame},    {b.side_plates_model, &plates},
                 {b.upper_fork_model, &upper}, {b.front_plate_model, &front_plate},
                 {b.lower_fork_model, &lower}, {b.swingarm_model, &swingarm}};
    for (const auto &p : parts) {
      if (!p.name || !written.insert(p.name).second)
        continue;
      if (!mkdata_write_file(dir + "/" + (p.name + 1), *p.text))
        return 0;
    }
    if (b.bike_texture)
      textures.insert(b.bike_texture);
  }
  for (const std::string &name : textures) {
    unsigned char rgb[3];
    bike_colour(name, rgb);
    // Blue bikes carry blue number plates with white numbers.
    const char *text = rgb[2] == 200 ? "Quorvex sample bike graphics\n"
                                       "[numberbackground:0.1,0.2,0.8][numberforeground:1,1,1]\n"
                                     : "Quorvex sample bike graphics\n";
    if (!write_texture(dir, name, rgb, 4, text))
      return 0;
  }
  const BikeInfo &b = *g_bike_catalogue[0];
  const unsigned char tyre[3] = {40, 40, 40}, gear[3] = {50, 70, 160}, helmet[3] = {230, 230, 230};
  const unsigned char kit_green[3] = {40, 170, 60};
  return write_model(dir, b.front_wheel_model, wheel_model(1.1667f)) &&
         write_model(dir, b.rear_wheel_model, wheel_model(1.0833f)) &&
         write_model(dir, b.rider_body_model, rider_body_model(), kRiderBones) &&
         write_model(dir, b.rider_body_fp_model, rider_body_fp_model(), kRiderBones) &&
         write_model(dir, b.rider_plate_model, rider_plate_model(), kRiderBones) &&
         write_model(dir, b.rider_head_model, rider_head_model()) &&
         write_model(dir, "startgate.rk", start_gate_model()) &&
         write_model(dir, "startbar.rk", start_bar_model()) &&
         write_texture(dir, b.wheels_texture, tyre, 2, "Quorvex sample wheels\n") &&
         write_texture(dir, b.rider_body_texture, gear, 8, "Quorvex sample riding gear\n") &&
         write_texture(dir, b.helmet_texture, helmet, 16, "Quorvex sample helmet\n") &&
         // Race control: the robot roster's alternative kx125 graphics.
         write_texture(dir, "@kx125-alt1.png", kit_green, 4, "Quorvex sample bike graphics\n");
}
