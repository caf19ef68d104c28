// A digest of the whole race state, so runs that must replay bit for bit
// can be compared by one line of the log.
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/digest.h"
#include "race/race.h"
#include "terrain/terrain.h"

void race_state_digest(char out[41]) {
  Rmd160Context ctx;
  rmd160_init(&ctx);
  auto add_int = [&](int v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    rmd160_update(&ctx, b, 4);
  };
  auto add_doubles = [&](const dReal *v, int n) { rmd160_update(&ctx, v, sizeof(dReal) * (size_t)n); };
  add_int(g_tick);
  add_int(g_race_start_tick);
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Bike *b = g_riders[s];
    if (!b) continue;
    add_int(s);
    add_int(g_rider_kind[s]);
    for (dBodyID body : b->bodies) {
      if (!body) continue;   // a record without its bodies (never a real bike)
      add_doubles(dBodyGetPosition(body), 3);
      add_doubles(dBodyGetQuaternion(body), 4);
      add_doubles(dBodyGetLinearVel(body), 3);
      add_doubles(dBodyGetAngularVel(body), 3);
    }
  }
  const Terrain *t = g_terrain;
  if (t && t->heights && t->side > 0)
    rmd160_update(&ctx, t->heights, sizeof(float) * (size_t)t->side * (size_t)t->side);
  rmd160_final(&ctx);
  for (int i = 0; i < 20; i++) std::snprintf(out + 2 * i, 3, "%02x", ctx.digest[i]);
}
