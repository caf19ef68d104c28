// The headless driver: generated ground and bikes in the rider slots, ticked
// by the real race step, so the bike simulation can be run and measured
// without a track folder.
#include "bike/bike_driver.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "core/digest.h"
#include "race/race.h"
#include "terrain/terrain.h"

namespace {

// Column i of a body's rotation: its x, y or z axis in world coordinates.
void body_axis(dBodyID body, int i, double out[3]) {
  // ODE keeps a rotation as three rows of four values with the fourth unused, so one column is
  // read 4 apart.
  const dReal *r = dBodyGetRotation(body);
  out[0] = r[i];
  out[1] = r[4 + i];
  out[2] = r[8 + i];
}

// Rolling bumps about a foot high, 24 to 40 ft apart, over a swell of 3 ft.
double bumpy_height(double x, double z) {
  return 0.5 * std::sin(x * 0.157) * std::cos(z * 0.211) + 0.4 * std::sin((x + 2 * z) * 0.095) +
         1.5 * std::sin(x * 0.011) * std::sin(z * 0.013);
}

// Sizes follow from levels: 3 gives p = 8, so 17 by 17 heights and 8 by 8 tiles, and cells of 4
// make an extent of 64. The caller owns the struct and both arrays, which simdrv_destroy frees one
// by one.
Terrain *make_ground(int ground, int levels, float cell_size) {
  Terrain *t = (Terrain *)std::calloc(1, sizeof(Terrain));
  if (!t) return nullptr;
  const int p = 1 << levels, side = 2 * p + 1;
  t->levels = levels;
  t->side = side;
  t->cell_size = cell_size;
  t->cell_size2 = 2 * cell_size;
  t->extent = 2.0f * (float)p * cell_size;
  t->heights = (float *)std::calloc((size_t)side * side, sizeof(float));
  t->tilemap = (unsigned char *)std::calloc((size_t)p * p, 1);
  if (!t->heights || !t->tilemap) {
    std::free(t->heights);
    std::free(t->tilemap);
    std::free(t);
    return nullptr;
  }
  float lo = 0, hi = 0;
  if (ground == SIMDRV_BUMPY) {
    lo = 1e30f;
    hi = -1e30f;
    for (int j = 0; j < side; j++)
      for (int i = 0; i < side; i++) {
        const float h = (float)bumpy_height((double)i * cell_size, (double)j * cell_size);
        t->heights[i + j * side] = h;
        lo = std::fmin(lo, h);
        hi = std::fmax(hi, h);
      }
  }
  t->min_height = lo;
  t->max_height = hi;
  // The values a tile gets when its tileinfo entry says nothing.
  for (int k = 0; k < TILE_CURVE_POINTS; k++) {
    t->tile_friction[0][k] = 1.0f;
    t->tile_roll_resist[0][k][0] = 5.0f;
    t->tile_roll_resist[0][k][1] = 15.0f;
  }
  t->tile_friction_speed[0][0] = 1.0f;
  t->tile_roll_resist_speed[0][0] = 1.0f;
  t->tile_count = 1;
  return t;
}

SimDriver *s_counting = nullptr;   // the driver whose solver messages are counted

// ODE's handler gets no user pointer, hence the global driver. Messages other than LCP errors are
// dropped while it is installed.
void count_message(int errnum, const char *, va_list) {
  if (s_counting && errnum == d_ERR_LCP) s_counting->solver_failures++;
}


}  // namespace

SimDriver *simdrv_create(int ground, int levels, float cell_size) {
  // Written as a negated test so that a NaN cell size is refused along with zero and negative
  // ones.
  if (levels < 1 || levels > 12 || !(cell_size > 0)) return nullptr;
  SimDriver *drv = new (std::nothrow) SimDriver();
  if (!drv) return nullptr;
  drv->terrain = make_ground(ground, levels, cell_size);
  if (!drv->terrain) {
    delete drv;
    return nullptr;
  }
  if (!g_ode_world) {
    if (!bike_world_create()) {
      // The terrain and the message handler have not been swapped yet; the comparisons in
      // simdrv_destroy see that and leave both alone.
      simdrv_destroy(drv);
      return nullptr;
    }
    drv->made_world = 1;
  }
  drv->saved_terrain = g_terrain;
  g_terrain = drv->terrain;
  drv->saved_message_handler = dGetMessageHandler();
  dSetMessageHandler(count_message);
  s_counting = drv;
  g_tick = 0;
  // No slot has index -1, so every bike is a robot until the caller names a local one.
  drv->local = -1;
  // What a race restart resets: the generator, the particles, the ruts queued.
  mt_seed((uint32_t)g_tick);
  particles_reset();
  erode_queue_reset();
  return drv;
}

// Bikes and contacts go before the world they live in, and a world is destroyed only if
// simdrv_create made it.
void simdrv_destroy(SimDriver *drv) {
  if (!drv) return;
  for (int i = 0; i < drv->bike_count; i++) {
    if (g_riders[i] == drv->bikes[i]) {
      g_riders[i] = nullptr;
      g_rider_kind[i] = RIDER_REPLAYED;
    }
    bike_destroy(drv->bikes[i]);
  }
  if (g_contact_group) dJointGroupEmpty((dJointGroupID)g_contact_group);
  if (s_counting == drv) {
    dSetMessageHandler(drv->saved_message_handler);
    s_counting = nullptr;
  }
  if (drv->made_world) bike_world_destroy();
  // g_terrain is turned away before its heights are freed, so it is not left pointing at freed
  // memory.
  if (g_terrain == drv->terrain) g_terrain = drv->saved_terrain;
  std::free(drv->terrain->heights);
  std::free(drv->terrain->tilemap);
  std::free(drv->terrain);
  g_tick = 0;
  delete drv;
}

float simdrv_ground_height(const SimDriver *drv, float x, float z) {
  return terrain_height_at(drv->terrain, x, z);
}

// A bike's slot is its index in drv->bikes, and simdrv_tick relies on that. The bike is first
// settled on the ground and then raised by lift, so a positive lift starts it in the air. A full
// set of slots gives null.
Bike *simdrv_add_bike(SimDriver *drv, const char *model, float x, float z, float yaw, float lift) {
  if (drv->bike_count >= MAX_RIDERS) return nullptr;
  Bike *b = bike_create(model, drv->bike_count, "1", nullptr, nullptr, nullptr, nullptr);
  bike_reset(b);
  bike_rotate(b, 0, 1, 0, yaw);
  bike_translate(b, x, simdrv_ground_height(drv, x, z), z);
  bike_settle_on_ground(b);
  bike_translate(b, 0, lift, 0);
  g_riders[drv->bike_count] = b;
  g_rider_kind[drv->bike_count] = drv->bike_count == drv->local ? RIDER_LOCAL : RIDER_ROBOT;
  drv->bikes[drv->bike_count++] = b;
  return b;
}

// Starts a bike as if it had been riding at this speed: all bodies share the frame's forward
// velocity, -z in its own axes, and wheels and engine turn to match, so nothing has to slip to
// catch up. At 30 with a wheel radius of 1, w is -30 and the engine gets 30 * ratio.
void simdrv_set_speed(Bike *b, float speed) {
  double fwd[3];
  body_axis(b->bodies[FRAME_BODY], 2, fwd);
  for (dBodyID body : b->bodies)
    dBodySetLinearVel(body, -fwd[0] * speed, -fwd[1] * speed, -fwd[2] * speed);
  // Rolling forward turns a wheel about its -x axis.
  const BikeInfo &in = b->info;
  double axle[3];
  body_axis(b->bodies[FRONT_WHEEL_BODY], 0, axle);
  double w = -speed / (in.front_ring_radius + in.front_tube_radius);
  dBodySetAngularVel(b->bodies[FRONT_WHEEL_BODY], axle[0] * w, axle[1] * w, axle[2] * w);
  body_axis(b->bodies[REAR_WHEEL_BODY], 0, axle);
  w = -speed / (in.rear_ring_radius + in.rear_tube_radius);
  dBodySetAngularVel(b->bodies[REAR_WHEEL_BODY], axle[0] * w, axle[1] * w, axle[2] * w);
  const float ratio = in.primary_ratio * in.gear_ratios[b->gear] * b->final_drive;
  b->engine_speed = (float)(-w * ratio);
  b->clutch_angle = (float)dJointGetHingeAngle(b->joints[REAR_AXLE_JOINT]);
}

// The race's phase timers keep adding up, so a tick's share is the difference from the values
// taken beforehand. Slots and kinds are written anew each tick, which lets a changed drv->local
// take effect.
void simdrv_tick(SimDriver *drv) {
  for (int i = 0; i < drv->bike_count; i++) {
    g_riders[i] = drv->bikes[i];
    g_rider_kind[i] = i == drv->local ? RIDER_LOCAL : RIDER_ROBOT;
  }
  const int timing = g_race_timing;
  double before[RACE_PHASE_COUNT];
  for (int k = 0; k < RACE_PHASE_COUNT; k++) before[k] = g_race_phase_seconds[k];
  g_race_timing = drv->timing;
  race_step();
  // Put back before the early return, so the caller's timing flag survives either way.
  g_race_timing = timing;
  if (!drv->timing) return;
  auto spent = [&](int k) { return g_race_phase_seconds[k] - before[k]; };
  drv->phase_seconds[SIMDRV_PHASE_GROUND] += spent(RACE_PHASE_HISTORY) + spent(RACE_PHASE_GROUND);
  drv->phase_seconds[SIMDRV_PHASE_PAIRS] += spent(RACE_PHASE_PAIRS);
  drv->phase_seconds[SIMDRV_PHASE_DIRT] += spent(RACE_PHASE_DIRT);
  drv->phase_seconds[SIMDRV_PHASE_WORLD] += spent(RACE_PHASE_WORLD);
  drv->world_step_seconds += spent(RACE_PHASE_WORLD);
  drv->phase_seconds[SIMDRV_PHASE_ERODE] += spent(RACE_PHASE_ERODE);
  drv->phase_seconds[SIMDRV_PHASE_STEPS] += spent(RACE_PHASE_RIDERS);
  drv->phase_seconds[SIMDRV_PHASE_PARTICLES] += spent(RACE_PHASE_PARTICLES) + spent(RACE_PHASE_REST);
}

void simdrv_run(SimDriver *drv, int ticks) {
  for (int i = 0; i < ticks; i++) simdrv_tick(drv);
}

float simdrv_frame_speed(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// One mph is 22/15 ft/s, so 60 mph gives 88.
float simdrv_forward_speed(const Bike *b) { return bike_get_speed_mph(b) * 22.0f / 15.0f; }
