// File-system costs: building the index over 10,000 loose files and a
// 2,000-entry archive, and opening one "@" name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/vfs.h"

namespace {

// A game folder made once per run and removed at exit.
struct BenchFolders {
  std::string base;
  BenchFolders()
  {
    // mkdtemp overwrites the X's in place, so the name must be a writable array.
    char tmpl[] = "/tmp/qv_bench_vfs_XXXXXX";
    if (!mkdtemp(tmpl))
      abort();
    base = tmpl;
    std::string game = base + "/game/";
    for (int d = 0; d < 100; d++) {
      std::string folder = game + "tracks/t" + std::to_string(d) + "/";
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 100; f++) {
        FILE *out = fopen((folder + "file" + std::to_string(f)).c_str(), "wb");
        fputs("x\n", out);
        fclose(out);
      }
    }
    std::string dir, data;
    for (int i = 0; i < 2000; i++) {
      std::string bytes = "entry " + std::to_string(i) + "\n";
      // Sizes and bytes are appended in the same order: entry 1234 gives the line "11
      // models/m1234.rk" and the 11 bytes "entry 1234\n".
      dir += std::to_string(bytes.size()) + " models/m" + std::to_string(i) + ".rk\n";
      data += bytes;
    }
    FILE *out = fopen((game + "data.saf").c_str(), "wb");
    // The "-" line separates the directory from the data.
    std::string all = dir + "-\n" + data;
    fwrite(all.data(), 1, all.size(), out);
    fclose(out);
    setenv("XDG_DATA_HOME", (base + "/home").c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
  }
  ~BenchFolders()
  {
    vfs_shutdown();
    std::filesystem::remove_all(base);
  }
};

BenchFolders &folders()
{
  // Built on the first call, so a run that selects neither benchmark creates no files; the
  // destructor removes them at exit.
  static BenchFolders f;
  return f;
}

void BM_VfsBuildIndex(benchmark::State &state)
{
  folders();
  for (auto _ : state) {
    // Inside the timed loop, so each pass also counts the shutdown before its build.
    vfs_shutdown();
    benchmark::DoNotOptimize(vfs_build_index());
  }
  state.counters["entries"] = g_vfs_index.count;
}
BENCHMARK(BM_VfsBuildIndex)->Unit(benchmark::kMillisecond);

void BM_VfsOpenArchivedName(benchmark::State &state)
{
  folders();
  // The environment may have changed since the last index, so shut down and rebuild before timing
  // opens.
  vfs_shutdown();
  vfs_build_index();
  for (auto _ : state) {
    // The archive spells this entry with a lower-case m, so the open also exercises
    // case-insensitive matching.
    Stream *s = vfs_open("@models/M1234.rk", "rb");
    if (!s)
      state.SkipWithError("open failed");
    vfs_close(s);
  }
}
BENCHMARK(BM_VfsOpenArchivedName)->Unit(benchmark::kMicrosecond);

}  // namespace
