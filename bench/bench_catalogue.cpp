// Catalogue speed: the track scan over 10, 100 and 1000 track folders, each
// with a terrain file and a "desc" line (the file index built beforehand).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/vfs.h"
#include "frontend/catalogue.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path &path, const std::string &text)
{
  fs::create_directories(path.parent_path());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// A game folder of n tracks whose display names come in no sorted order.
std::string make_tracks(int n)
{
  fs::path base = fs::temp_directory_path() /
                  ("qv_bench_tracks_" + std::to_string(n) + "_" + std::to_string(getpid()));
  for (int i = 0; i < n; i++) {
    fs::path dir = base / "game" / ("track" + std::to_string(i));
    put(dir / "terrain.hf", "h");
    put(dir / "desc", "Track " + std::to_string((i * 7919) % n) + "\n");
  }
  return base.string();
}

void BM_ScanTracks(benchmark::State &state)
{
  const int n = (int)state.range(0);
  const std::string base = make_tracks(n);
  // Other benchmarks may have pointed the file system elsewhere: put it back.
  const char *old_home = getenv("QV_HOME"), *old_data = getenv("XDG_DATA_HOME");
  const std::string saved_home = old_home ? old_home : "", saved_data = old_data ? old_data : "";
  setenv("XDG_DATA_HOME", (base + "/home").c_str(), 1);
  setenv("QV_HOME", (base + "/game").c_str(), 1);
  vfs_shutdown();
  vfs_list_names();
  for (auto _ : state) {
    if (!catalogue_scan_tracks())
      state.SkipWithError("no tracks");
    benchmark::DoNotOptimize(g_track_display_names);
  }
  catalogue_free_tracks();
  vfs_shutdown();
  if (old_home)
    setenv("QV_HOME", saved_home.c_str(), 1);
  else
    unsetenv("QV_HOME");
  if (old_data)
    setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  fs::remove_all(base);
}
BENCHMARK(BM_ScanTracks)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
