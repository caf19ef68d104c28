// Models: reading the sample bike's part and rider models, and drawing a
// model 1000 times through each path (display list, vertex arrays,
// immediate mode, and the rider skinned on the processor). The draws need a
// window; without video they are skipped.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "core/glext.h"
#include "core/model.h"
#include "globals/globals.h"
#include "platform/zapl.h"

namespace {

// The array is filled once, on the first call, from the first bike in the catalogue, so that entry
// must be set up by then. The closing nullptr is what ends the caller's loop.
const char *const *bike_part_names(void)
{
  const BikeInfo &b = *g_bike_catalogue[0];
  static const char *names[] = {b.frame_model,       b.side_plates_model, b.upper_fork_model,
                                b.front_plate_model, b.lower_fork_model,  b.swingarm_model,
                                b.front_wheel_model, b.rear_wheel_model,  b.rider_head_model,
                                b.rider_body_model,  b.rider_body_fp_model, b.rider_plate_model,
                                nullptr};
  return names;
}

void BM_ModelLoadBikeParts(benchmark::State &state)
{
  if (!bench_data::sample_data().ok) {
    state.SkipWithError("mkdata could not make the sample folder");
    return;
  }
  int triangles = 0;
  for (auto _ : state) {
    // Purged inside the timed loop, so the cost of the purge is part of each pass's time.
    model_purge(1);
    // Zeroed each pass, so the counter holds the sum over one full set of parts and their chained
    // pieces, however many passes run.
    triangles = 0;
    for (const char *const *n = bike_part_names(); *n; n++) {
      const ModelPart *m = model_load(*n);
      if (!m) {
        state.SkipWithError("a part model is missing");
        return;
      }
      for (const ModelPart *p = m; p; p = p->next)
        triangles += p->triangle_count;
    }
  }
  model_purge(1);
  state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ModelLoadBikeParts)->Unit(benchmark::kMillisecond);

// The static initialiser runs once, so all draw paths share one window; a failed open is
// remembered as null and not tried again.
ZaplDisplay *bench_window(void)
{
  static ZaplDisplay *display = [] {
    ZaplDisplay *d = zapl_gl_open("Quorvex model benchmark", 128, 128, 32, 8, 24, 0, 0);
    if (d && zapl_gl_begin_frame(d))
      glext_probe();
    return d;
  }();
  return display;
}

enum DrawPath { LIST, ARRAYS, IMMEDIATE, RIDER_CPU };

// The rider's nine bones at rest: every vertex goes through the skinning sum.
void rest_bones(float centres[27], float translations[27], float rotations[81])
{
  const float (*skeleton)[3] = g_bike_catalogue[0]->skeleton;
  for (int b = 0; b < 9; b++) {
    for (int k = 0; k < 3; k++)
      centres[b * 3 + k] = translations[b * 3 + k] = skeleton ? skeleton[b][k] : 0;
    // k % 4 == 0 picks elements 0, 4 and 8, the diagonal of a 3x3 matrix, so each bone gets the
    // identity rotation.
    for (int k = 0; k < 9; k++)
      rotations[b * 9 + k] = k % 4 == 0 ? 1.0f : 0.0f;
  }
}

void BM_ModelDraw1000(benchmark::State &state)
{
  const int path = (int)state.range(0);
  if (!bench_data::sample_data().ok) {
    state.SkipWithError("mkdata could not make the sample folder");
    return;
  }
  ZaplDisplay *display = bench_window();
  if (!display) {
    state.SkipWithError("no video: drawing not measured");
    return;
  }
  g_shaders_on = 0;
  model_purge(1);
  const BikeInfo &b = *g_bike_catalogue[0];
  // RIDER_CPU draws the rider's body and the other paths the frame, so compare its time with
  // theirs only alongside triangles_per_draw.
  ModelPart *m = model_load(path == RIDER_CPU ? b.rider_body_model : b.frame_model);
  if (!m) {
    state.SkipWithError("model missing");
    return;
  }
  // For the other paths, lists made at load are deleted, and the name is zeroed so that nothing
  // later takes it for a live list.
  if (path != LIST)
    for (ModelPart *p = m; p; p = p->next)
      if (p->display_list) {
        glDeleteLists(p->display_list, 1);
        p->display_list = 0;
      }
  g_no_vertex_arrays = path == IMMEDIATE;
  float centres[27], translations[27], rotations[81];
  rest_bones(centres, translations, rotations);
  const float origin[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-4, 4, -4, 4, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Restarted each pass, so after the loop the count covers just the last 1000 draws, and
    // dividing by 1000.0 gives the triangles of one.
    g_model_vertices = g_model_triangles = 0;
    for (int i = 0; i < 1000; i++) {
      if (path == RIDER_CPU)
        model_draw_lit(m, origin, origin, identity, centres, translations, rotations, 9);
      else
        model_draw_lit_simple(m, origin, origin, identity);
    }
    // Waits until GL has carried out the queued commands; without it the time could cover little
    // more than submitting them.
    glFinish();
  }
  state.counters["triangles_per_draw"] = g_model_triangles / 1000.0;
  // The flag is global, so it is cleared here to keep the immediate-mode setting from reaching
  // later benchmarks.
  g_no_vertex_arrays = 0;
  model_purge(1);
}
BENCHMARK(BM_ModelDraw1000)
    ->ArgName("path")
    ->Arg(LIST)
    ->Arg(ARRAYS)
    ->Arg(IMMEDIATE)
    ->Arg(RIDER_CPU)
    ->Unit(benchmark::kMillisecond);

}  // namespace
