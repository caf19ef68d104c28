// "@config" speed: reading and writing a whole file through a file stream
// (the write without the fsync and rename, which the disk decides).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/stream.h"
#include "frontend/config.h"

namespace {

std::string temp_path(const char *tag)
{
  return std::string("/tmp/qv_bench_config_") + tag + "_" + std::to_string(getpid());
}

// The written file plus 57 lines shaped like the bike setup keys, which the
// reader checks against every key when no setup reader takes them.
std::string full_file(void)
{
  const std::string path = temp_path("full");
  Stream s;
  if (!stream_open_file(&s, path.c_str(), "wb", 0, 0))
    return "";
  config_write_stream(&s);
  for (int i = 0; i < 57; i++)
    stream_printf(&s, "setup_key_%02d=%f\n", i, i * 1.5);
  stream_close(&s);
  return path;
}

void BM_ConfigRead(benchmark::State &state)
{
  const std::string path = full_file();
  for (auto _ : state) {
    Stream s;
    if (!stream_open_file(&s, path.c_str(), "rb", 0, 0)) {
      state.SkipWithError("can't open");
      break;
    }
    config_read_stream(&s);
    stream_close(&s);
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ConfigRead)->Unit(benchmark::kMicrosecond);

void BM_ConfigWrite(benchmark::State &state)
{
  const std::string path = temp_path("write");
  for (auto _ : state) {
    Stream s;
    if (!stream_open_file(&s, path.c_str(), "wb", 0, 0)) {
      state.SkipWithError("can't open");
      break;
    }
    benchmark::DoNotOptimize(config_write_stream(&s));
    stream_close(&s);
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ConfigWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
