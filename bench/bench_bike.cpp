// Bike lifecycle and world-step costs with a full grid of 160 riders.
// Run with QV_HOME at a game folder from tools/mkdata so the part shapes load.
#include <benchmark/benchmark.h>

#include "bike/bike.h"

namespace {

void ensure_world() {
  static const int made = bike_world_create();
  (void)made;
}

struct Grid {
  Bike *bikes[MAX_RIDERS];
  Grid() {
    ensure_world();
    for (int i = 0; i < MAX_RIDERS; i++)
      bikes[i] = bike_create(g_bike_catalogue[i % BIKE_MODEL_COUNT]->name, i, "1", nullptr, nullptr,
                             nullptr, nullptr);
  }
  ~Grid() {
    for (Bike *b : bikes) bike_destroy(b);
  }
  // Every bike at rest on its own spot of a 16 x 10 grid.
  void place(int live) {
    for (int i = 0; i < MAX_RIDERS; i++) {
      bike_reset(bikes[i]);
      bike_translate(bikes[i], (float)(i % 16) * 10, 0, (float)(i / 16) * 12);
      if (live)
        bike_enable(bikes[i]);
      else
        bike_disable(bikes[i]);
    }
  }
};

void BM_BikeCreateDestroy160(benchmark::State &state) {
  ensure_world();
  for (auto _ : state) {
    Grid grid;
    benchmark::DoNotOptimize(grid.bikes[MAX_RIDERS - 1]);
  }
  state.SetItemsProcessed(state.iterations() * MAX_RIDERS);
}
BENCHMARK(BM_BikeCreateDestroy160)->Unit(benchmark::kMillisecond);

// One world step of 160 bikes at rest; arg 1 live, 0 frozen.
void BM_WorldStep160Resting(benchmark::State &state) {
  Grid grid;
  const int live = (int)state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    grid.place(live);
    state.ResumeTiming();
    dWorldStep((dWorldID)g_ode_world, g_tick_seconds);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  state.SetItemsProcessed(state.iterations() * MAX_RIDERS);
}
BENCHMARK(BM_WorldStep160Resting)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
