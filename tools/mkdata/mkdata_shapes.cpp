// The fixed bike and rider collision shapes and the start gate's shapes, as
// ".shp" sphere sets. Centres are in each part's body frame (origin at the
// part's rest position, x right, y up, z to the rear), feet. Changing any
// value changes the fixed-file digest in core/shape_fixed.h.
#include <cstdio>
#include <string>

#include "core/shape_fixed.h"
#include "mkdata/mkdata.h"

namespace {

struct Sphere {
  double x, y, z, radius;
};

struct Contact {
  double friction, stiffness, damping;
};

struct ShapeFile {
  const char *name;  // below the game folder
  Contact contact;
  const Sphere *spheres;
  int count;
};

constexpr Contact BIKE = {0.4, 10000, 1000};
constexpr Contact TYRE = {1, 25000, 2500};   // as the wheel torus itself
constexpr Contact RIDER = {0.8, 2500, 250};
constexpr Contact GATE = {0.3, 50000, 5000};

// Frame at (0, 1.98, 3.6): engine and skid plate, tank, seat, fender,
// shrouds, the footpegs and the silencer.
constexpr Sphere FRAME[] = {
  {0, -0.83, -0.6, 0.45},   {0, -0.78, 0.1, 0.45},    {0, 0.02, -1, 0.4},
  {0, 1.12, -0.6, 0.45},    {0, 1.17, 0.3, 0.4},      {0, 1.22, 1.2, 0.35},
  {0, 1.02, 2.3, 0.3},      {-0.5, 0.72, -0.9, 0.35}, {0.5, 0.72, -0.9, 0.35},
  {-0.6, -0.557, 0.584, 0.15}, {0.6, -0.557, 0.584, 0.15}, {0.45, 0.62, 1.4, 0.3},
};

// Steering head at (0, 2.9, 2.16): handlebar out to the grips, top clamp
// with the number plate, the tops of the fork tubes.
constexpr Sphere FORK_UPPER[] = {
  {0, 1.1, 0.75, 0.2},       {-0.55, 1.12, 0.75, 0.15}, {0.55, 1.12, 0.75, 0.15},
  {-1.1, 1.15, 0.75, 0.15},  {1.1, 1.15, 0.75, 0.15},   {0, 0.45, -0.35, 0.4},
  {-0.42, 0, -0.15, 0.2},    {0.42, 0, -0.15, 0.2},
};

// Lower fork at (0, 1.77, 1.59): both legs along the rake from the axle up,
// and the front fender over the tyre.
constexpr Sphere FORK_LOWER[] = {
  {-0.42, -0.6, -0.44, 0.18}, {0.42, -0.6, -0.44, 0.18}, {-0.42, -0.1, -0.19, 0.18},
  {0.42, -0.1, -0.19, 0.18},  {-0.42, 0.4, 0.06, 0.18},  {0.42, 0.4, 0.06, 0.18},
  {0, 0.63, -0.49, 0.3},      {0, 0.53, -1.09, 0.25},
};

// Swingarm at (0, 1.34, 4.99): both arms from the pivot to the axle and the
// linkage under the pivot.
constexpr Sphere SWINGARM[] = {
  {-0.45, 0.176, -0.622, 0.18}, {0.45, 0.176, -0.622, 0.18}, {-0.45, -0.02, 0.05, 0.18},
  {0.45, -0.02, 0.05, 0.18},    {-0.45, -0.216, 0.722, 0.18}, {0.45, -0.216, 0.722, 0.18},
  {0, -0.15, -0.6, 0.25},
};

// Wheels about their axle (x): the tyre as eight tube-sized spheres on the
// ring, and the hub.
constexpr Sphere FRONT_WHEEL[] = {
  {0, 0, 0.833333, 0.333333},         {0, 0.589256, 0.589256, 0.333333},
  {0, 0.833333, 0, 0.333333},         {0, 0.589256, -0.589256, 0.333333},
  {0, 0, -0.833333, 0.333333},        {0, -0.589256, -0.589256, 0.333333},
  {0, -0.833333, 0, 0.333333},        {0, -0.589256, 0.589256, 0.333333},
  {0, 0, 0, 0.5},
};

constexpr Sphere REAR_WHEEL[] = {
  {0, 0, 0.75, 0.333333},       {0, 0.53033, 0.53033, 0.333333},
  {0, 0.75, 0, 0.333333},       {0, 0.53033, -0.53033, 0.333333},
  {0, 0, -0.75, 0.333333},      {0, -0.53033, -0.53033, 0.333333},
  {0, -0.75, 0, 0.333333},      {0, -0.53033, 0.53033, 0.333333},
  {0, 0, 0, 0.5},
};

// Rider body at (0, 4.5, 4.12): head, chest, hips, then shoulders, elbows,
// knees and boots on both sides.
constexpr Sphere RIDER_BODY[] = {
  {0, 0.81, -0.94, 0.45},     {0, 0.25, -0.45, 0.55},     {0, -0.4, 0.45, 0.55},
  {-0.56, 0.58, -0.65, 0.3},  {0.56, 0.58, -0.65, 0.3},   {-0.95, 0.25, -1.15, 0.22},
  {0.95, 0.25, -1.15, 0.22},  {-0.6, -1.75, -0.55, 0.28}, {0.6, -1.75, -0.55, 0.28},
  {-0.62, -2.9, 0.15, 0.22},  {0.62, -2.9, 0.15, 0.22},
};

// Start gate, origin on the ground at the gate: the bar across the lane at
// wheel height and a post at each end.
constexpr Sphere START_GATE[] = {
  {-1.8, 0.9, 0, 0.3}, {-1.2, 0.9, 0, 0.3},  {-0.6, 0.9, 0, 0.3}, {0, 0.9, 0, 0.3},
  {0.6, 0.9, 0, 0.3},  {1.2, 0.9, 0, 0.3},   {1.8, 0.9, 0, 0.3},  {-2.1, 0.5, 0, 0.3},
  {-2.1, 1.3, 0, 0.3}, {2.1, 0.5, 0, 0.3},   {2.1, 1.3, 0, 0.3},
};

// The bar of a starting gate that opens: it lies flat toward the rider
// when dropped and leans up 34 degrees when raised (about x at the pivot).
constexpr Sphere START_BAR[] = {
  {-1.5, 0.15, 0.3, 0.15}, {-1.5, 0.15, 0.9, 0.15}, {-1.5, 0.15, 1.5, 0.15}, {-1.5, 0.15, 2.1, 0.15},
  {-0.5, 0.15, 0.3, 0.15}, {-0.5, 0.15, 0.9, 0.15}, {-0.5, 0.15, 1.5, 0.15}, {-0.5, 0.15, 2.1, 0.15},
  {0.5, 0.15, 0.3, 0.15},  {0.5, 0.15, 0.9, 0.15},  {0.5, 0.15, 1.5, 0.15},  {0.5, 0.15, 2.1, 0.15},
  {1.5, 0.15, 0.3, 0.15},  {1.5, 0.15, 0.9, 0.15},  {1.5, 0.15, 1.5, 0.15},  {1.5, 0.15, 2.1, 0.15},
};

template <int N>
constexpr ShapeFile shape_file(const char *name, Contact contact, const Sphere (&spheres)[N])
{
  return {name, contact, spheres, N};
}

// In the order of SHAPE_FIXED_FILES, then the start gate and the start bar.
constexpr ShapeFile SHAPE_FILES[] = {
  shape_file("generic_frame.shp", BIKE, FRAME),
  shape_file("generic_fork_upper.shp", BIKE, FORK_UPPER),
  shape_file("generic_fork_lower.shp", BIKE, FORK_LOWER),
  shape_file("generic_swingarm.shp", BIKE, SWINGARM),
  shape_file("front_wheel.shp", TYRE, FRONT_WHEEL),
  shape_file("rear_wheel.shp", TYRE, REAR_WHEEL),
  shape_file("generic_rider.shp", RIDER, RIDER_BODY),
  shape_file("startgate.shp", GATE, START_GATE),
  shape_file("startbar.shp", GATE, START_BAR),
};

static_assert(sizeof SHAPE_FILES / sizeof SHAPE_FILES[0] == SHAPE_FIXED_FILE_COUNT + 2);

constexpr bool same_name(const char *game_name, const char *file)
{
  if (*game_name != '@')
    return false;
  for (game_name++; *game_name || *file; game_name++, file++)
    if (*game_name != *file)
      return false;
  return true;
}

constexpr bool fixed_names_match()
{
  for (int i = 0; i < SHAPE_FIXED_FILE_COUNT; i++)
    if (!same_name(SHAPE_FIXED_FILES[i], SHAPE_FILES[i].name))
      return false;
  return true;
}
static_assert(fixed_names_match(), "shape files out of step with SHAPE_FIXED_FILES");

std::string shape_text(const ShapeFile &file)
{
  std::string text = std::to_string(file.count) + "\n";
  char line[256];
  for (int i = 0; i < file.count; i++) {
    const Sphere &s = file.spheres[i];
    snprintf(line, sizeof line, "%g %g %g  %g %g %g %g\n", s.x, s.y, s.z, s.radius,
             file.contact.friction, file.contact.stiffness, file.contact.damping);
    text += line;
  }
  return text;
}

}  // namespace

int mkdata_write_shapes(const std::string &dir)
{
  for (const ShapeFile &file : SHAPE_FILES) {
    if (!mkdata_write_file(dir + "/" + file.name, shape_text(file)))
      return 0;
  }
  return 1;
}
