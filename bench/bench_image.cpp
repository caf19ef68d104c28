// Image decoding at load time: a 1024 x 1024 RGBA PNG texture with its mip
// chain, and a 1024 x 1024 R6 file with its chain; and what hostile headers
// cost: a 20-byte P6 claiming 16384 x 16384 and a 43-byte PNG whose text
// chunk claims 2 GB, both refused before their buffers (the peak resident
// size is reported with them).
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/stream.h"
#include "core/vfs.h"

namespace {

constexpr int SIZE = 1024;

// Texture-like content: smooth gradients with some noise, so the PNG
// compresses about as well as real art.
uint32_t noise(uint32_t &state)
{
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

struct BenchImages {
  std::string base, png_path, r6_path, hostile_p6_path, hostile_png_path;
  BenchImages()
  {
    char tmpl[] = "/tmp/qv_bench_image_XXXXXX";
    if (!mkdtemp(tmpl))
      abort();
    base = tmpl;
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    setenv("QV_HOME", base.c_str(), 1);
    png_path = base + "/texture.png";
    r6_path = base + "/texture.r6";

    uint32_t state = 1;
    std::vector<unsigned char> rgba((size_t)SIZE * SIZE * 4);
    for (int y = 0; y < SIZE; y++)
      for (int x = 0; x < SIZE; x++) {
        unsigned char *p = &rgba[((size_t)y * SIZE + x) * 4];
        p[0] = (unsigned char)(x / 4 + noise(state) / 16);
        p[1] = (unsigned char)(y / 4 + noise(state) / 16);
        p[2] = (unsigned char)((x + y) / 8);
        p[3] = (unsigned char)(((x / 64 + y / 64) % 2) ? 255 : noise(state));
      }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = SIZE;
    image.height = SIZE;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, png_path.c_str(), 0, rgba.data(), 0, nullptr))
      abort();

    // Any residual bytes are a valid R6 file; decoding costs the same.
    std::string r6 = "R6\n" + std::to_string(SIZE) + " " + std::to_string(SIZE) + "\n";
    for (size_t i = 0; i < (size_t)SIZE * SIZE * 3; i++)
      r6.push_back((char)(noise(state) & 7));
    write(r6_path, r6);

    hostile_p6_path = base + "/hostile.ppm";
    write(hostile_p6_path, "P6 16384 16384 255\n");
    // The PNG's signature and a 1 x 1 grey IHDR, then a text chunk claiming
    // 0x7fffffff bytes of which two are there.
    hostile_png_path = base + "/hostile.png";
    const unsigned char head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H',
                                  'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0x3a, 0x7e,
                                  0x9b, 0x55, 0x7f, 0xff, 0xff, 0xff, 't', 'E', 'X', 't', 'a', 'b'};
    write(hostile_png_path, std::string((const char *)head, sizeof head));
  }
  static void write(const std::string &path, const std::string &bytes)
  {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
      abort();
  }
  ~BenchImages()
  {
    vfs_shutdown();
    std::filesystem::remove_all(base);
  }
};

BenchImages &images()
{
  static BenchImages made;
  return made;
}

void BM_PngTextureWithMips(benchmark::State &state)
{
  const std::string &path = images().png_path;
  for (auto _ : state) {
    unsigned char *p;
    int w, h, channels;
    char *text;
    if (!png_io_read_texture(path.c_str(), &p, &w, &h, &channels, &text)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(p);
    mem_free(p);
    mem_free(text);
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(BM_PngTextureWithMips)->Unit(benchmark::kMillisecond);

void BM_R6WithMips(benchmark::State &state)
{
  const std::string &path = images().r6_path;
  for (auto _ : state) {
    Stream *s = vfs_open(path.c_str(), "rb");
    unsigned char *p = nullptr;
    int w, h;
    int ok = s && image_read_rgb(s, &p, &w, &h);
    vfs_close(s);
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(p);
    mem_free(p);
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(BM_R6WithMips)->Unit(benchmark::kMillisecond);

double peak_rss_mb(void)
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_HostileP6Header(benchmark::State &state)
{
  const std::string &path = images().hostile_p6_path;
  for (auto _ : state) {
    Stream *s = vfs_open(path.c_str(), "rb");
    unsigned char *p = nullptr;
    int w, h;
    if (s && image_read_rgb(s, &p, &w, &h)) {
      state.SkipWithError("a header the file cannot hold was read");
      mem_free(p);
    }
    vfs_close(s);
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_HostileP6Header)->Unit(benchmark::kMicrosecond);

void BM_HostilePngTextChunk(benchmark::State &state)
{
  const std::string &path = images().hostile_png_path;
  for (auto _ : state) {
    unsigned char *p = nullptr;
    int w, h, channels;
    char *text = nullptr;
    if (png_io_read_texture(path.c_str(), &p, &w, &h, &channels, &text)) {
      state.SkipWithError("a chunk the file cannot hold was read");
      mem_free(p);
      mem_free(text);
    }
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_HostilePngTextChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
