// World view costs on the valley in a hidden 1280 x 720 window: one view
// (glFinish included) with 1, 20 and 160 riders, shader programs off and
// on; the view's processor set-up with GL stubbed (20 riders, 7000
// billboards); one bike drawn with processor or shader skinning; and the
// lens flare's read-backs (0 against 1 flare); the on-bike view with 20
// riders on the valley and, when QV_BENCH_OLD_VALLEY names another valley
// folder (say one that an older mkdata made), on that one in the same run.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "core/glext.h"
#include "core/mem.h"
#include "core/shader.h"
#include "core/ui.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

constexpr int W = 1280, H = 720;

// The track the next restart loads.
const char *&bench_track()
{
  static const char *track = "valley";
  return track;
}

struct Scene {
  ZaplDisplay *display = nullptr;
  int shaders_built = 0;
  int riders = 0;
  std::string track = "valley";
  bool old_valley = false;
  Scene()
  {
    bench_data::SampleData &data = bench_data::sample_data();
    // The other valley beside the sample one; its files name the sample
    // valley's images, which keep their names.
    if (const char *old = std::getenv("QV_BENCH_OLD_VALLEY")) {
      std::error_code e;
      std::filesystem::copy(old, data.base + "/game/valley_old", std::filesystem::copy_options::recursive, e);
      old_valley = !e;
    }
    display = zapl_gl_open("Quorvex render benchmark", W, H, 32, 8, 24, 0, 0);
    if (!display)
      return;
    zapl_gl_begin_frame(display);
    glext_probe();
    shaders_built = shader_init();
    glEnable(GL_CULL_FACE);
    g_window_width = W;
    g_window_height = H;
    g_terrain = &g_terrain_record;
    bike_world_create();
    bike_object_lists_create();
    g_race_hooks = RaceHooks{};
    g_race_hooks.selected_track = [] { return bench_track(); };
  }
  ~Scene()
  {
    if (!display)
      return;
    race_free_all();
    dCloseODE();
    bike_object_lists_free();
    shader_release_all();
    zapl_gl_close(display);
  }
  void ride(int n, const char *on = "valley")
  {
    if (riders == n && track == on)
      return;
    bench_track() = on;
    track = on;
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < n; i++)
      lineup[i] = i == 0 ? LINEUP_HUMAN : LINEUP_ROBOT;
    g_tick = 0;
    race_restart(lineup, 0, 0, 0, 5, 0);
    g_viewed_slot = 0;
    riders = n;
  }
};

Scene &scene()
{
  static Scene s;
  return s;
}

// The chase camera a little higher, so the field behind the first rider shows.
void chase_view(void)
{
  scene_view_chase_default();
}

void BM_WorldView(benchmark::State &state)
{
  Scene &s = scene();
  if (!s.display) {
    state.SkipWithError("no GL window");
    return;
  }
  const int shaders = (int)state.range(1);
  if (shaders && !s.shaders_built) {
    state.SkipWithError("no shader programs");
    return;
  }
  s.ride((int)state.range(0));
  g_shaders_on = shaders;
  for (auto _ : state) {
    chase_view();
    glFinish();
  }
  g_shaders_on = 0;
  state.counters["billboards"] = g_stat_billboards;
  state.counters["vertices"] = g_model_vertices;
}
BENCHMARK(BM_WorldView)
    ->ArgsProduct({{1, 20, 160}, {0, 1}})
    ->ArgNames({"riders", "shaders"})
    ->Unit(benchmark::kMillisecond);

// One on-bike frame of the first rider among 20 at the start, on the sample
// valley (arg 1) and on QV_BENCH_OLD_VALLEY's (arg 0).
void BM_OnBikeValley(benchmark::State &state)
{
  Scene &s = scene();
  if (!s.display) {
    state.SkipWithError("no GL window");
    return;
  }
  if (state.range(0) == 0 && !s.old_valley) {
    state.SkipWithError("QV_BENCH_OLD_VALLEY names no valley folder");
    return;
  }
  s.ride(20, state.range(0) ? "valley" : "valley_old");
  for (auto _ : state) {
    scene_view_onbike(g_riders[0], 0);
    glFinish();
  }
  state.counters["billboards"] = g_stat_billboards;
}
BENCHMARK(BM_OnBikeValley)->Arg(0)->Arg(1)->ArgName("new")->Unit(benchmark::kMillisecond);

void record_nothing(const void *, int, int, int) {}
void bind_nothing(unsigned) {}

// What a view computes on the processor: race animations, 20 bikes' poses
// and passes, and 7000 billboards keyed, sorted and batched (GL stubbed).
void BM_ViewSetupCpu(benchmark::State &state)
{
  Scene &s = scene();
  if (!s.display) {
    state.SkipWithError("no GL window");
    return;
  }
  s.ride(20);
  const int kept = g_billboards.count;
  Billboard proto = {};
  proto.height = 4;
  proto.aspect = 1;
  proto.a = 255;
  proto.r = proto.g = proto.b = 255;
  const int zero = 0;
  for (int i = g_billboards.count; i < 7000; i++) {
    Billboard b = proto;
    b.x = (float)(i * 37 % 1000);
    b.z = (float)(i * 91 % 1000);
    b.texture = 1 + i % 5;
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboards, &b);
  }
  const float eye[3] = {500, 40, -20}, back[3] = {0, 0, -1};
  g_bikedraw_record = record_nothing;
  g_billboard_bind_hook = bind_nothing;
  for (auto _ : state) {
    scene_track_animations();
    for (Bike *b : g_riders)
      if (b)
        bikedraw_bike(b, 0, eye);
    const int n = scene_billboards_order(eye, back, 8);
    scene_billboards_draw(back, n);
    benchmark::DoNotOptimize(n);
  }
  g_bikedraw_record = nullptr;
  g_billboard_bind_hook = nullptr;
  g_billboards.count = kept;
  g_billboard_sort.count = 2 * kept;
  state.counters["sorted"] = g_stat_billboards;
}
BENCHMARK(BM_ViewSetupCpu)->Unit(benchmark::kMicrosecond);

// One bike and rider, skinned on the processor (0) or by the programs (1).
void BM_BikeDraw(benchmark::State &state)
{
  Scene &s = scene();
  const int shaders = (int)state.range(0);
  if (!s.display || (shaders && !s.shaders_built)) {
    state.SkipWithError("no GL window or programs");
    return;
  }
  s.ride(1);
  g_shaders_on = shaders;
  chase_view();   // camera, lights and matrices of a real view
  glMatrixMode(GL_MODELVIEW);
  for (auto _ : state)
    bikedraw_bike(g_riders[0], 0, g_camera_eye);
  glFinish();
  if (shaders)
    shader_use(SHADER_FIXED);
  g_shaders_on = 0;
}
BENCHMARK(BM_BikeDraw)->Arg(0)->Arg(1)->ArgName("shaders")->Unit(benchmark::kMicrosecond);

// A view toward the sun without (0) and with (1) the track's flare.
void BM_Flares(benchmark::State &state)
{
  Scene &s = scene();
  if (s.display)
    s.ride(1);
  if (!s.display || g_flares.count == 0) {
    state.SkipWithError("no GL window or no flare");
    return;
  }
  const int kept = g_flares.count;
  const Flare *f = (const Flare *)grow_at(&g_flares, 0);
  g_flares.count = (int)state.range(0);
  const float eye[3] = {g_terrain->extent / 2, 60, g_terrain->extent / 2};
  const float target[3] = {eye[0] + f->pos[0], eye[1] + f->pos[1], eye[2] + f->pos[2]};
  for (auto _ : state) {
    scene_view_lookat(eye, target);
    glFinish();
  }
  state.counters["visibility"] = state.range(0) ? f->visibility : 0;
  g_flares.count = kept;
}
BENCHMARK(BM_Flares)->Arg(0)->Arg(1)->ArgName("flares")->Unit(benchmark::kMillisecond);

}  // namespace
