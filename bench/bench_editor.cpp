// The editor on the level-9 sample track "valley" (1025 x 1025 points): an
// undo snapshot after a brush stroke, a snapshot with the undo straight
// after it, and evaluating a curved gradient over a brush's box of points.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench_sample_data.h"
#include "editor/editor.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// "valley" without GL, with the editor's state started on it (no edinfo).
Terrain *valley_editor() {
  static std::unique_ptr<Terrain> t;
  if (!t) {
    bench_data::sample_data();
    g_terrain_no_gl = 1;
    t.reset(new Terrain());
    if (!terrain_load(t.get(), "@valley", 1)) {
      t.reset();
      return nullptr;
    }
    g_track_dir = nullptr;
    editor_init(nullptr, t.get());
  }
  return t.get();
}

// What a brush stroke leaves: a changed 128 x 128 block flagged for shading.
void fake_stroke(Terrain *t, float amount) {
  for (int z = 400; z < 528; z++)
    for (int x = 400; x < 528; x++) {
      const int k = x + z * t->side;
      t->heights[k] += amount;
      t->shading_dirty[k >> 3] |= (unsigned char)(1u << (k & 7));
    }
  g_editor.modified = 1;
}

void BM_EditorSnapshotAfterStroke(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  float amount = 0.25f;
  for (auto _ : state) {
    fake_stroke(t, amount);
    amount = -amount;
    editor_snapshot();
    benchmark::DoNotOptimize(g_editor.undo_next);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)t->side * t->side * 10);
}
BENCHMARK(BM_EditorSnapshotAfterStroke)->Unit(benchmark::kMillisecond);

void BM_EditorSnapshotThenUndo(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  for (auto _ : state) {
    fake_stroke(t, 0.5f);
    editor_undo();
    benchmark::DoNotOptimize(t->heights[0]);
  }
}
BENCHMARK(BM_EditorSnapshotThenUndo)->Unit(benchmark::kMillisecond);

// Arg: 0 linear, 1 radial. One brush box: 102 ft around the point, 2 ft cells.
void BM_GradientOverBrushBox(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  g->points.count = g->segment_types.count = 0;
  const float profile[][3] = {{0, 0, 0}, {10, 4, 1}, {20, 9, 1}, {35, 9, 0}, {45, 3, 1}, {60, 0, 0}};
  for (const auto &p : profile) editor_gradient_append_point(g, p[0], p[1], (int)p[2]);
  const bool radial = state.range(0) != 0;
  const float cx = g->start_x, cz = g->start_z;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int j = -51; j <= 51; j++)
      for (int i = -51; i <= 51; i++) {
        const float x = cx + 2.0f * (float)i, z = cz + 2.0f * (float)j;
        sum += radial ? editor_gradient_radial(x, z) : editor_gradient_linear(x, z);
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 103 * 103);
}
BENCHMARK(BM_GradientOverBrushBox)->Arg(0)->Arg(1);

}  // namespace
