// The one physics world and its contact joint group, made at start-up and
// freed at shutdown by the front end.
#include <cstdio>

#include "bike/bike.h"
#include "platform/zapl.h"

// Demos and online races replay bit for bit only with ODE's doubles.
static_assert(sizeof(dReal) == sizeof(double), "ODE must be the double-precision build");

int bike_world_create(void) {
  if (g_ode_world) return 1;
  dInitODE2(0);
  if (!dCheckConfiguration("ODE_double_precision")) {
    zapl_log("ODE library is not the double-precision build\n");
    dCloseODE();
    return 0;
  }
  dWorldID world = dWorldCreate();
  dWorldSetGravity(world, 0, -32, 0);
  g_ode_world = world;
  g_contact_group = dJointGroupCreate(0);
  return 1;
}

void bike_world_destroy(void) {
  if (!g_ode_world) return;
  dJointGroupDestroy((dJointGroupID)g_contact_group);
  dWorldDestroy((dWorldID)g_ode_world);
  bike_world_threads_forget();
  g_contact_group = nullptr;
  g_ode_world = nullptr;
  dCloseODE();
}
