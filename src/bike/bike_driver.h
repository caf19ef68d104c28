// A headless driver for tests and benchmarks: generated ground, bikes in the
// rider slots (robots, or the local rider), each tick the real race step.
// A thin wrapper over race control, which defines it (src/race/race_driver.cpp).
#pragma once
#include "bike/bike.h"

struct Terrain;

enum SimGround {
  SIMDRV_FLAT,    // level ground at height 0
  SIMDRV_BUMPY,   // rolling bumps of about a foot over a gentle swell
};

struct SimDriver {
  Terrain *terrain;           // owned; g_terrain points at it while the driver lives
  Terrain *saved_terrain;     // g_terrain before the driver
  int made_world;             // the driver created the physics world
  Bike *bikes[MAX_RIDERS];
  int bike_count;
  int timing;                 // non-zero: measure the world steps
  double world_step_seconds;  // spent in dWorldStep while timing
  int solver_failures;        // ODE messages of a failed constraint solve
  dMessageFunction *saved_message_handler;
  int local;                  // index of the local rider (the erosion hold), -1 none
  double phase_seconds[7];    // while timing, by SimPhase
};

// The race step's phases, as timed.
enum SimPhase {
  SIMDRV_PHASE_GROUND,     // wheels and parts against the ground and objects
  SIMDRV_PHASE_PAIRS,      // bike against bike, fastest first
  SIMDRV_PHASE_DIRT,
  SIMDRV_PHASE_WORLD,      // dWorldStep and emptying the group
  SIMDRV_PHASE_ERODE,      // rut sampling and the erosion queue (g_erode_strength > 0)
  SIMDRV_PHASE_STEPS,      // bike steps
  SIMDRV_PHASE_PARTICLES,
};

// A ground of 2^(levels+1) cells of cell_size feet a side (one tile type with
// the tile defaults: friction 1, rolling resistance 5..15). Creates the
// physics world when there is none. NULL when levels is outside 1..12.
SimDriver *simdrv_create(int ground, int levels, float cell_size);
// Frees the bikes, the ground and a world it made; resets g_tick to 0.
void simdrv_destroy(SimDriver *drv);
// A bike at rest facing yaw (0 = toward -z), settled onto the ground at
// (x, z) and then raised by lift feet, in the next rider slot: RIDER_LOCAL
// when that slot is `local`, else RIDER_ROBOT. NULL when the driver is full.
Bike *simdrv_add_bike(SimDriver *drv, const char *model, float x, float z, float yaw, float lift);
// Every body moving forward at speed ft/s, the wheels rolling with it and the
// engine turning with the rear wheel in its gear.
void simdrv_set_speed(Bike *bike, float speed);
float simdrv_ground_height(const SimDriver *drv, float x, float z);
// One race step (race_step): ground and object contacts, pairs sorted by
// frame speed, dirt (starting one bike further each tick), the world step,
// ruts and the erosion queue while g_erode_strength is above 0, bike steps,
// particles, the clock; its phases timed while `timing` is set.
void simdrv_tick(SimDriver *drv);
void simdrv_run(SimDriver *drv, int ticks);
// Speed of the frame body (ft/s) and the forward speed along its -z axis.
float simdrv_frame_speed(const Bike *bike);
float simdrv_forward_speed(const Bike *bike);
