// The editor on the level-9 sample track "valley" (1025 x 1025 points): an
// undo snapshot after a brush stroke, a snapshot with the undo straight
// after it, evaluating a curved gradient over a brush's box of points, one
// application of the height brushes, and decals laid, deleted and badged in
// a crowded decal table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench_sample_data.h"
#include "editor/editor.h"
#include "editor/editor_draw.h"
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

// Args: mode (Raise, Smooth, Smudge), then 0 for the default brush (Zoom 1,
// Radius 64, Strength 3 in a window 640 high: 102 ft, about 103 x 103
// points) or 1 for the largest (Zoom -3, Radius 128, Strength 5: the whole
// grid, Smooth's kernel 32 steps in radius).
void BM_EditorBrushApply(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  const int largest = (int)state.range(1);
  g_window_width = 800;
  g_window_height = 640;
  editor_zoom.value = largest ? -3 : 1;
  editor_radius.value = largest ? 128 : 64;
  editor_strength.value = largest ? 5 : 3;
  EditorState &e = g_editor;
  e.mode = (int)state.range(0);
  const float cx = t->extent * 0.5f, cz = t->extent * 0.5f;
  for (auto _ : state) {
    e.last_apply_x = e.last_apply_z = -1.0f;
    e.smudge_x = cx + 8.0f;   // Smudge applies only away from its point
    e.smudge_z = cz;
    editor_brush_apply(cx, cz);
    benchmark::DoNotOptimize(t->heights[0]);
  }
  editor_undo();   // back to the loaded ground for the other benchmarks
  e.mode = EDITOR_RAISE;
  editor_zoom.value = 1;
  editor_radius.value = 64;
  editor_strength.value = 3;
}
BENCHMARK(BM_EditorBrushApply)
    ->ArgsProduct({{EDITOR_RAISE, EDITOR_SMOOTH, EDITOR_SMUDGE}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The valley's decals plus `count` copies of its first one, spread over the
// ground by a fixed sequence; removed again by the returned guard.
struct CrowdedDecals {
  Terrain *t;
  int base;
  CrowdedDecals(Terrain *terrain, int count) : t(terrain), base(terrain->decals.count) {
    const Decal first = *static_cast<const Decal *>(grow_at(&t->decals, 0));
    uint32_t seed = 7;
    for (int i = 0; i < count; i++) {
      Decal d = first;
      seed = seed * 1103515245u + 12345u;
      d.x = (float)(seed >> 8 & 0xffff) / 65536.0f * t->extent;
      seed = seed * 1103515245u + 12345u;
      d.z = (float)(seed >> 8 & 0xffff) / 65536.0f * t->extent;
      if (grow_append(&t->decals, &d))
        terrain_decal_grid_add(t, t->decals.count - 1);
    }
  }
  ~CrowdedDecals() {
    t->decals.count = base;
    terrain_decal_grid_rebuild(t);
    g_editor.selected_decal = 0;
    g_editor.decal_group.count = 0;
  }
};

// One decal of a trail laid over the middle of the table and deleted with
// "x" again: the table and grid shift both ways. Arg: decals in the table.
void BM_EditorDecalPlaceAndDelete(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t || !t->decals.items || t->decals.count == 0) {
    state.SkipWithError("no sample track with decals");
    return;
  }
  CrowdedDecals crowd(t, (int)state.range(0));
  editor_decal_level.selected = EDITOR_LEVEL_BOTTOM;   // the longest shift
  const float x = -100.0f, z = -100.0f;                // off the ground, alone there
  for (auto _ : state) {
    g_editor.selected_decal = 0;
    editor_decal_place(0, x, z);
    editor_delete_decals(x, z, 0);
    benchmark::DoNotOptimize(t->decals.count);
  }
  editor_decal_level.selected = EDITOR_LEVEL_OVER_CURRENT;
}
BENCHMARK(BM_EditorDecalPlaceAndDelete)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The Decals overlay's choice of badges around the middle of the ground,
// once a frame. Arg: decals in the table.
void BM_EditorDecalBadges(benchmark::State &state) {
  Terrain *t = valley_editor();
  if (!t || !t->decals.items || t->decals.count == 0) {
    state.SkipWithError("no sample track with decals");
    return;
  }
  CrowdedDecals crowd(t, (int)state.range(0));
  size_t badges = 0;
  for (auto _ : state) {
    badges = editor_decal_badges(t->extent * 0.5f, t->extent * 0.5f).size();
    benchmark::DoNotOptimize(badges);
  }
  state.counters["badges"] = (double)badges;
}
BENCHMARK(BM_EditorDecalBadges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
