// Cost of the level-of-detail pass: one frame's slice of 8000 units, and the
// frames a whole pass takes, on synthetic terrains of level 9 and 10.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "terrain/terrain.h"

namespace {

constexpr int FRAME_BUDGET = 8000;  // what terrain_frame_update spends

// Rolling relief with noise, as the loader leaves a terrain before its pass.
struct SyntheticTerrain {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights, a, b;

  explicit SyntheticTerrain(int levels) {
    t->levels = levels;
    t->side = (2 << levels) + 1;
    t->cell_size = 2.0f;
    t->extent = (float)(2 << levels) * t->cell_size;
    t->lod_detail = 0.0025f;
    int side = t->side;
    heights.resize((size_t)side * side);
    unsigned seed = 7;
    for (int z = 0; z < side; z++)
      for (int x = 0; x < side; x++) {
        seed = seed * 1103515245u + 12345u;
        heights[(size_t)x + (size_t)z * side] =
            20.0f * std::sin((float)x * 0.013f) * std::cos((float)z * 0.017f) +
            (float)((seed >> 16) & 255) / 256.0f;
      }
    size_t nodes = (size_t)((4 << (2 * levels)) - 1) / 3;
    a.assign(nodes, 0.0f);
    b.assign(nodes, 0.0f);
    t->heights = heights.data();
    t->lod_values = a.data();
    t->lod_values_next = b.data();
    t->change_counter = 1;
    t->lod_pass_level = levels;
  }
};

// One frame's slice; a finished pass is followed by a height change so the
// slices keep working.
void BM_LodSlice(benchmark::State &state) {
  SyntheticTerrain s((int)state.range(0));
  for (auto _ : state) {
    if (terrain_lod_update(s.t.get(), FRAME_BUDGET))
      s.t->change_counter++;
  }
  state.SetItemsProcessed(state.iterations() * FRAME_BUDGET);
  state.counters["s_per_unit"] = benchmark::Counter(
      FRAME_BUDGET, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A whole pass in frame slices: the frames it takes.
void BM_LodFramesPerPass(benchmark::State &state) {
  SyntheticTerrain s((int)state.range(0));
  long long frames = 0;
  for (auto _ : state) {
    s.t->change_counter++;
    frames = 1;
    while (!terrain_lod_update(s.t.get(), FRAME_BUDGET))
      frames++;
  }
  state.counters["frames"] = (double)frames;
}

// The loader's unlimited pass.
void BM_LodFullPass(benchmark::State &state) {
  SyntheticTerrain s((int)state.range(0));
  for (auto _ : state) {
    s.t->change_counter++;
    terrain_lod_update(s.t.get(), INT_MAX);
  }
}

}  // namespace

BENCHMARK(BM_LodSlice)->Arg(9)->Arg(10);
BENCHMARK(BM_LodFramesPerPass)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LodFullPass)->Arg(9)->Arg(10)->Unit(benchmark::kMillisecond);
