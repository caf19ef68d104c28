// The ground renderer: composing one page in software with the plain and
// the SIMD row routines, the rows alone, and one terrain_draw of the level-9
// sample track "valley" from a rider's eye (without GL: selection and fans;
// with GL under a display: also the driver's work up to glFinish).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_sample_data.h"
#include "core/glext.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

namespace {

// "valley" loaded once for the software method without GL: tiles and decals
// as CPU images.
Terrain *valley_software() {
  static std::unique_ptr<Terrain> t;
  if (!t) {
    bench_data::sample_data();
    g_terrain_no_gl = 1;
    t.reset(new Terrain());
    if (!terrain_load(t.get(), "@valley", 1)) t.reset();
  }
  return t.get();
}

// A rider's eye on the track: 6 ft up, looking along it and a little down.
void rider_eye(Terrain *t) {
  float e = t->extent, x = 0.3f * e, z = 0.2f * e, yaw = 0.9f, pitch = 0.1f;
  t->eye[0] = x;
  t->eye[1] = terrain_height_at(t, x, z) + 6.0f;
  t->eye[2] = z;
  t->view_dir[0] = std::sin(yaw) * std::cos(pitch);
  t->view_dir[1] = -std::sin(pitch);
  t->view_dir[2] = std::cos(yaw) * std::cos(pitch);
}

// Args: routines (0 plain, 1 SIMD), page level (0 a near page of one tile,
// 6 a far page of 64 x 64 tiles with the decals of (0.6 e, 0.6 e)).
void BM_ComposePage(benchmark::State &state) {
  Terrain *t = valley_software();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  int saved = g_mmx_available;
  g_mmx_available = (int)state.range(0);
  int level = (int)state.range(1);
  int size = level >= 6 ? 64 : 1 << level;
  int x = level >= 6 ? 256 : 150, z = level >= 6 ? 256 : 150;
  for (auto _ : state) {
    terrain_sw_build_page(t, x, z, size);
    benchmark::DoNotOptimize(t->scratch_image[0]);
  }
  g_mmx_available = saved;
  state.SetItemsProcessed(state.iterations() * t->page_size * t->page_size);
  state.SetLabel(g_ground_mipmaps ? "texels, with mip chain" : "texels");
}
BENCHMARK(BM_ComposePage)->ArgsProduct({{0, 1}, {0, 3, 6}})->ArgNames({"simd", "level"});

// One 256-texel shading row: 0 plain, 1 SIMD, 2 the 16-bit routine in C++.
void BM_ModulateRow(benchmark::State &state) {
  int side = 257;
  std::vector<unsigned char> shading(3 * (size_t)side * side), row(3 * 256);
  for (size_t k = 0; k < shading.size(); k++) shading[k] = (unsigned char)(100 + k % 60);
  for (size_t k = 0; k < row.size(); k++) row[k] = (unsigned char)(k * 7);
  int kind = (int)state.range(0);
  for (auto _ : state) {
    if (kind == 0)
      terrain_sw_modulate_row(row.data(), 256, shading.data(), side, 3 << 16, 5 << 16, 40000);
    else if (kind == 1)
      terrain_mmx_modulate_bilinear_row(row.data(), 256, shading.data(), side, 3 << 16, 5 << 16, 40000);
    else
      terrain_mmx_modulate_bilinear_row_c(row.data(), 256, shading.data(), side, 3 << 16, 5 << 16, 40000);
    benchmark::DoNotOptimize(row[0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ModulateRow)->DenseRange(0, 2)->ArgName("kind");

// One decal span of 256 texels, bilinear: 0 plain, 1 SIMD, 2 the 16-bit C++.
void BM_BlendBilinearRow(benchmark::State &state) {
  int w = 64, h = 64;
  std::vector<unsigned char> image(4 * (size_t)w * h), row(3 * 256);
  for (size_t k = 0; k < image.size(); k++) image[k] = (unsigned char)(k % 4 == 3 ? 40 + k % 200 : k * 13);
  int kind = (int)state.range(0);
  for (auto _ : state) {
    if (kind == 0)
      terrain_sw_blend_bilinear_row(row.data(), 256, image.data(), w, h, 1 << 16, 2 << 16, 12000, 5000);
    else if (kind == 1)
      terrain_mmx_blend_bilinear_row(row.data(), 256, image.data(), w, h, 1 << 16, 2 << 16, 12000, 5000);
    else
      terrain_mmx_blend_bilinear_row_c(row.data(), 256, image.data(), w, h, 1 << 16, 2 << 16, 12000, 5000);
    benchmark::DoNotOptimize(row[0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BlendBilinearRow)->DenseRange(0, 2)->ArgName("kind");

// The mesh of one view without GL: node bits, the walk and every fan built.
void BM_TerrainDrawNoGl(benchmark::State &state) {
  Terrain *t = valley_software();
  if (!t) {
    state.SkipWithError("no sample track");
    return;
  }
  rider_eye(t);
  g_terrain_no_gl = 1;
  for (int k = 0; k < 120; k++) terrain_update_pages(t);
  for (auto _ : state) terrain_draw(t);
  state.counters["fan_vertices"] = t->ground_vertices_drawn;
}
BENCHMARK(BM_TerrainDrawNoGl)->Unit(benchmark::kMicrosecond);

// The same view drawn into a window with the framebuffer-object method, the
// pages all rendered first; glFinish makes the driver's work count.
void BM_TerrainDrawGl(benchmark::State &state) {
  bench_data::sample_data();
  ZaplDisplay *display = zapl_gl_open("Quorvex ground benchmark", 640, 480, 32, 0, 24, 0, 0);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  glext_probe();
  g_terrain_no_gl = 0;
  g_fbo_available = g_gl_has_framebuffer_object;
  std::unique_ptr<Terrain> t(new Terrain());
  if (!terrain_load(t.get(), "@valley", 3)) {
    zapl_gl_close(display);
    state.SkipWithError("valley did not load");
    return;
  }
  rider_eye(t.get());
  for (int k = 0; k < 120; k++) terrain_update_pages(t.get());
  glViewport(0, 0, 640, 480);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.133, 0.133, -0.1, 0.1, 0.1, 8000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(-std::asin(t->view_dir[1]) * 57.29578f, 1.0f, 0.0f, 0.0f);
  glRotatef(180.0f - std::atan2(t->view_dir[0], t->view_dir[2]) * 57.29578f, 0.0f, 1.0f, 0.0f);
  glTranslatef(-t->eye[0], -t->eye[1], -t->eye[2]);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    terrain_draw(t.get());
    glFinish();
  }
  state.counters["fan_vertices"] = t->ground_vertices_drawn;
  state.SetLabel(t->texture_method == 3 ? "framebuffer object pages" : "fallback method");
  terrain_free(t.get());
  tex_purge(1);
  zapl_gl_close(display);
  g_terrain_no_gl = 1;
}
BENCHMARK(BM_TerrainDrawGl)->Unit(benchmark::kMicrosecond);

}  // namespace
