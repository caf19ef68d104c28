// A race benchmark's surroundings on the sample data: the physics world, the
// object lists and blank race hooks choosing one track, torn down with every
// bike and the track when it goes out of scope.
#pragma once
#include <ode/ode.h>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "race/race.h"
#include "terrain/terrain.h"

namespace bench_data {

struct RaceWorld {
  explicit RaceWorld(const char *(*track)()) {
    sample_data();   // the game folder must be known before the file system starts
    g_terrain_no_gl = 1;
    g_terrain = &g_terrain_record;
    bike_world_create();
    bike_object_lists_create();
    g_race_hooks = RaceHooks{};
    g_race_hooks.selected_track = track;
  }
  ~RaceWorld() {
    race_free_all();
    dCloseODE();
    bike_object_lists_free();
    g_race_hooks = RaceHooks{};
  }
  RaceWorld(const RaceWorld &) = delete;
  RaceWorld &operator=(const RaceWorld &) = delete;
};

}  // namespace bench_data
