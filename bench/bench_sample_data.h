// The sample game data for benchmarks that need the bikes' part shapes: the
// mkdata beside the benchmark program writes it into a temporary folder,
// which QV_HOME points at until the program ends.
#pragma once
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/vfs.h"
#include "platform/zapl.h"

namespace bench_data {

struct SampleData {
  std::string base;
  bool ok = false;
  SampleData() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    const std::string mkdata = std::filesystem::path(exe).parent_path() / "mkdata";
    char tmpl[] = "/tmp/qv_bench_data_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    base = tmpl;
    const std::string cmd = "'" + mkdata + "' '" + base + "/game' > /dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
    setenv("XDG_DATA_HOME", (base + "/home").c_str(), 1);
    setenv("QV_HOME", (base + "/game").c_str(), 1);
    if (!ok) std::fprintf(stderr, "benchmark: no sample data, bikes without part shapes\n");
  }
  ~SampleData() {
    vfs_shutdown();
    if (!base.empty()) std::filesystem::remove_all(base);
  }
};

inline SampleData &sample_data() {
  static SampleData data;
  return data;
}

// A window whose first frame has begun (tried for up to a second), its frame
// in *frame; NULL when none could be drawn, with the benchmark skipped.
inline ZaplDisplay *open_drawing_window(benchmark::State &state, const char *title, int w, int h,
                                        ZaplFrame **frame) {
  ZaplDisplay *display = zapl_gl_open(title, w, h, 32, 0, 24, 0, 0);
  *frame = nullptr;
  for (int i = 0; display && i < 100 && !(*frame = zapl_gl_begin_frame(display)); i++) zapl_sleep(0, 10000);
  if (!*frame) {
    zapl_gl_close(display);
    state.SkipWithError("no window for GL drawing");
    return nullptr;
  }
  return display;
}

}  // namespace bench_data
