// HUD cost per frame: the gauges and the status layer drawn together at
// 1280 x 720 through the GL driver (each frame ends with glFinish), with 20
// and 160 riders all finished (the full results table), every rider ahead
// about to lap the watched one (the band) and all of them on the map.
// Camera control per call: one aim in follow mode, one mean ground height,
// one chase direction. "share" is the part of a 16 ms frame.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <ode/ode.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "core/font.h"
#include "core/texture.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/camera_control.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "render/hud.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

void set_share(benchmark::State &state)
{
  state.counters["share"] =
      benchmark::Counter(0.016 * (double)state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A flat 5 x 5 grid of 128 ft cells: a 512 ft terrain.
struct FlatTerrain {
  std::unique_ptr<Terrain> t{new Terrain()};
  float heights[25] = {};
  FlatTerrain()
  {
    t->heights = heights;
    t->side = 5;
    t->cell_size = 128;
    t->extent = 512;
  }
};

void BM_HudDrawFrame(benchmark::State &state)
{
  const int riders = (int)state.range(0);
  const bench_data::SampleData &data = bench_data::sample_data();
  (void)data;
  vfs_shutdown();
  ZaplFrame *frame = nullptr;
  ZaplDisplay *display = bench_data::open_drawing_window(state, "Quorvex HUD benchmark", 1280, 720, &frame);
  if (!display)
    return;
  font_load_all();
  g_tex_tach = tex_load("!@tach.png");
  g_tex_shifter = tex_load("!@shifter.png");
  g_tex_pitboard = tex_load("!@pitboard.png");
  g_map_texture = tex_load("!@testtrack/map.png");
  g_window_width = frame->width;
  g_window_height = frame->height;
  bike_world_create();
  FlatTerrain flat;
  Terrain *saved_terrain = g_terrain;
  g_terrain = flat.t.get();
  static int lap[5] = {0, 1, 2, 3, 4};
  g_gate_count = 5;
  g_lap_gates = lap;
  g_firstlap_len = 2;
  g_normallap_len = 3;
  g_race_final_lap = 2;
  draw_fps = draw_time = draw_speed = 1;
  g_tick = 100000;
  // Everyone ahead of the last rider by a lap, reaching its gate 1 s later.
  const int last = riders - 1;
  for (int s = 0; s < riders; s++) {
    Bike *b = bike_create("yz250f(2017)", s, "123", nullptr, nullptr, nullptr, nullptr);
    g_riders[s] = b;
    dBodySetPosition(bike_get_frame_body(b), 20 + 3 * s, 1, 40 + 2 * s);
    b->finished = 1;
    const int gates = s == last ? 5 : 8;
    bike_gate_set_index(b, gates);
    for (int g = 0; g < gates; g++)
      bike_gate_set_tick(b, g, 1000 + g * 400 + s);
    g_standings[s] = {s, gates, s == last ? 1000 + 4 * 400 + s : 1000 + 4 * 400 + last + 128};
  }
  g_standings_count = riders;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_set_projection(frame->width, frame->height, 90);
    g_frame_step_max = 1.0 / 60;
    hud_draw_gauges(last);
    hud_draw_status(last);
    glFinish();
  }
  zapl_gl_swap(display);
  char band[1024];
  state.counters["band_chars"] = hud_lapping_text(last, band, sizeof band);
  for (int s = 0; s < riders; s++) {
    bike_destroy(g_riders[s]);
    g_riders[s] = nullptr;
  }
  g_standings_count = 0;
  g_terrain = saved_terrain;
  g_lap_gates = nullptr;
  g_gate_count = g_firstlap_len = g_normallap_len = 0;
  g_tex_tach = g_tex_shifter = g_tex_pitboard = 0;
  g_map_texture = 0;
  tex_purge(1);
  font_free_all();
  zapl_gl_close(display);
  set_share(state);
}
BENCHMARK(BM_HudDrawFrame)->Arg(20)->Arg(160)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CameraAimFollow(benchmark::State &state)
{
  TrackCamera c = {};
  c.autofov_size = 30;
  RiderControls none = {};
  float target[3] = {100, 5, 80};
  const float velocity[3] = {30, 0, 10};
  for (auto _ : state) {
    game_camera_aim_mode(&c, &none, target, velocity, 0, 1);
    target[0] += 0.25f;
    benchmark::DoNotOptimize(c.yaw);
  }
}
BENCHMARK(BM_CameraAimFollow);

void BM_CameraGroundHeight(benchmark::State &state)
{
  FlatTerrain flat;
  flat.t->cell_size = 2;   // a radius of 10 ft spans 13 x 13 points
  float x = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game_average_ground_height(flat.t.get(), x, 4.5f, 10));
    x = x > 6 ? 3 : x + 0.01f;
  }
}
BENCHMARK(BM_CameraGroundHeight);

void BM_CameraChaseDirection(benchmark::State &state)
{
  const float back[3] = {0.2f, 0.1f, 0.97f};
  float velocity[3] = {12, 0, -5}, dir[2] = {0, 1};
  for (auto _ : state) {
    game_chase_direction(1, 0, back, velocity, 0, dir);
    velocity[0] = velocity[0] > 40 ? 0 : velocity[0] + 0.1f;
    benchmark::DoNotOptimize(dir[0]);
  }
}
BENCHMARK(BM_CameraChaseDirection);

}  // namespace
