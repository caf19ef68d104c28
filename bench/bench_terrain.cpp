// Ground height queries per second, and loading the level-9 sample track
// "valley" (time, memory kept by the record, peak memory during the load).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/vfs.h"
#include "terrain/terrain.h"

namespace {

// A level-9 grid with rolling relief, built in memory.
struct QueryGrid {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights;
  QueryGrid() {
    int side = 1025;
    heights.resize((size_t)side * side);
    for (int j = 0; j < side; j++)
      for (int i = 0; i < side; i++)
        heights[(size_t)j * side + i] = (float)((i * 37 + j * 91) % 200) * 0.05f;
    t->side = side;
    t->levels = 9;
    t->cell_size = 2.0f;
    t->extent = 2048.0f;
    t->heights = heights.data();
  }
  ~QueryGrid() { t->heights = nullptr; }
};

// Query points spread over the terrain by a fixed linear congruential walk.
std::vector<float> query_points(float extent) {
  std::vector<float> p(2 * 4096);
  unsigned s = 12345;
  for (float &v : p) {
    s = s * 1664525u + 1013904223u;
    v = (float)(s >> 8) / 16777216.0f * extent;
  }
  return p;
}

void BM_TerrainHeightAt(benchmark::State &state) {
  QueryGrid g;
  std::vector<float> p = query_points(g.t->extent);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(terrain_height_at(g.t.get(), p[k], p[k + 1]));
    k = (k + 2) & (p.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeightAt);

void BM_TerrainNormalAt(benchmark::State &state) {
  QueryGrid g;
  std::vector<float> p = query_points(g.t->extent);
  size_t k = 0;
  float n[3];
  for (auto _ : state) {
    terrain_normal_at(g.t.get(), p[k], p[k + 1], n);
    benchmark::DoNotOptimize(n);
    k = (k + 2) & (p.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainNormalAt);

// Removes the sample folder at exit.
struct TempFolder {
  std::string path;
  ~TempFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

// The sample game folder, made once by the mkdata next to this program.
std::string sample_folder() {
  static TempFolder made;
  std::string &folder = made.path;
  if (!folder.empty()) return folder;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return folder;
  exe[n] = 0;
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  char tmpl[] = "/tmp/qv_bench_terrain_XXXXXX";
  if (!mkdtemp(tmpl)) return folder;
  std::string root = tmpl;
  made.path = root;
  std::string cmd = dir + "/mkdata " + root + "/game > /dev/null";
  if (std::system(cmd.c_str()) != 0) return std::string();
  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  setenv("QV_HOME", (root + "/game").c_str(), 1);
  vfs_shutdown();
  g_terrain_no_gl = 1;
  return folder;
}

long rss_peak_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Peak resident growth of one load, measured in a fresh child so earlier
// benchmarks do not hide it.
double child_peak_mib() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    std::unique_ptr<Terrain> t(new Terrain());
    long before = rss_peak_kib();
    int ok = terrain_load(t.get(), "@valley", 1);
    long after = rss_peak_kib();
    double mib = ok ? (double)(after - before) / 1024.0 : -1.0;
    if (write(fds[1], &mib, sizeof mib) != sizeof mib) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double mib = -1;
  if (read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return mib;
}

void BM_TerrainLoadValley(benchmark::State &state) {
  if (sample_folder().empty()) {
    state.SkipWithError("mkdata could not make the sample folder");
    return;
  }
  std::unique_ptr<Terrain> t(new Terrain());
  size_t kept = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    if (!terrain_load(t.get(), "@valley", 1)) {
      state.SkipWithError("the sample track did not load");
      return;
    }
    kept = mallinfo2().uordblks + mallinfo2().hblkhd - before;
    terrain_free(t.get());
  }
  state.counters["kept_MiB"] = (double)kept / 1048576.0;
  state.counters["peak_MiB"] = child_peak_mib();
}
BENCHMARK(BM_TerrainLoadValley)->Unit(benchmark::kMillisecond);

}  // namespace
