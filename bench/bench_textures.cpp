// Texture creation's automatic reduction on detailed and smooth 1024 x 1024
// images (the GL upload replaced by a stand-in, so only our work is timed),
// and cache hits among a few hundred names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/mem.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "globals/globals.h"

namespace {

unsigned g_last_w = 0;
unsigned bench_create(const unsigned char *, int w, int, int, int) { return g_last_w = (unsigned)w; }
void bench_replace(unsigned, const unsigned char *, int, int, int) {}
void bench_destroy(unsigned) {}
const TexGlForTest k_bench_gl = {bench_create, bench_replace, bench_destroy};

std::vector<unsigned char> make_chain(int side, bool detailed)
{
  std::vector<unsigned char> p(image_chain_bytes(side, side, 4));
  unsigned seed = 7;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      for (int c = 0; c < 4; c++) {
        seed = seed * 1103515245u + 12345u;
        p[((size_t)y * side + x) * 4 + c] =
            detailed ? (unsigned char)(seed >> 16) : (unsigned char)((x + y + c * 40) / 16);
      }
  image_build_mips(p.data(), side, side, 4, 0);
  return p;
}

// Detailed art stops at its first pixel; smooth art is examined level after
// level down to the size that carries its detail.
void BM_TexFromImage(benchmark::State &state)
{
  const bool detailed = state.range(0) != 0;
  const std::vector<unsigned char> chain = make_chain(1024, detailed);
  g_tex_gl_for_test = &k_bench_gl;
  for (auto _ : state)
    benchmark::DoNotOptimize(tex_from_image(chain.data(), 1024, 1024, 4, 0, 0, nullptr));
  g_tex_gl_for_test = nullptr;
  state.SetLabel(std::string(detailed ? "detailed" : "smooth") + ", kept " +
                 std::to_string(g_last_w) + " wide");
  state.SetBytesProcessed(state.iterations() * (int64_t)1024 * 1024 * 4);
}
BENCHMARK(BM_TexFromImage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The last of 300 cached names: the longest walk of the table.
void BM_TexLoadCacheHit(benchmark::State &state)
{
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/qv_bench_tex_XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string root = tmpl;
  fs::create_directories(root + "/game/t");
  fs::create_directories(root + "/home");
  const int count = 300;
  for (int i = 0; i < count; i++) {
    FILE *f = fopen((root + "/game/t/tex" + std::to_string(i) + ".ppm").c_str(), "wb");
    if (!f)
      continue;
    fprintf(f, "P6\n2 2\n255\n");
    for (int k = 0; k < 12; k++)
      fputc((i * 7 + k * 13) & 255, f);
    fclose(f);
  }
  setenv("QV_HOME", (root + "/game").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  vfs_shutdown();
  g_tex_gl_for_test = &k_bench_gl;
  for (int i = 0; i < count; i++)
    tex_load(("@t/tex" + std::to_string(i) + ".ppm").c_str());
  const std::string last = "@t/tex" + std::to_string(count - 1) + ".ppm";
  for (auto _ : state)
    benchmark::DoNotOptimize(tex_load(last.c_str()));
  state.SetLabel(std::to_string(g_textures.count) + " entries");
  tex_purge(1);
  g_tex_gl_for_test = nullptr;
  vfs_shutdown();
  fs::remove_all(root);
}
BENCHMARK(BM_TexLoadCacheHit);

}  // namespace
