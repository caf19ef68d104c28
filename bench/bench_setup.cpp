// Bike setup speed: the 57 lines taken one by one, written into memory, and
// a setup file read and pushed into a standing local bike (which has to fit
// well inside one 1/128 s tick).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_sample_data.h"
#include "bike/bike.h"
#include "core/stream.h"
#include "frontend/config.h"
#include "race/race.h"

namespace {

// The settings as start-up leaves them, on the sample data's kits.
void start_up_settings(void)
{
  // The initializer runs on the first call only, so every later call returns at once.
  // sample_data() has to come first, because it points QV_HOME at the generated folder before the
  // config calls look for kits there.
  static const bool done = [] {
    bench_data::sample_data();
    config_setup_bike_choice();
    config_apply_stability_preset(100);
    config_build_texture_choices();
    return true;
  }();
  (void)done;
}

// The 57 lines config_write_setup writes now.
std::string setup_text(void)
{
  static char buffer[16384];
  FILE *f = fmemopen(buffer, sizeof buffer, "w");
  Stream s;
  if (!f || !stream_attach(&s, f, 0, STREAM_WHOLE_FILE, 0, 0))
    return "";
  config_write_setup(&s);
  // Flush before measuring: ftell counts only the bytes that have reached f, and that count
  // decides how much of buffer is copied.
  stream_flush(&s);
  const std::string text(buffer, (size_t)ftell(f));
  stream_close(&s);
  return text;
}

void BM_SetupReadKeys(benchmark::State &state)
{
  start_up_settings();
  const std::string text = setup_text();
  std::vector<std::pair<std::string, std::string>> pairs;
  // Cuts the text into key and value at the first '='. For "a=12\n", eq is 1 and end is 4, giving
  // "a" and the two characters "12", and the next line starts at 5. Each line must hold a '=' and
  // end in a newline.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at), eq = text.find('=', at);
    pairs.push_back({text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1)});
    at = end + 1;
  }
  // One iteration reads all the pairs, so the reported time is for a whole setup, not for one key.
  for (auto _ : state)
    for (const auto &p : pairs)
      benchmark::DoNotOptimize(config_read_setup_key(p.first.c_str(), p.second.c_str()));
  state.counters["lines"] = (double)pairs.size();
}
BENCHMARK(BM_SetupReadKeys)->Unit(benchmark::kMicrosecond);

void BM_SetupWriteToMemory(benchmark::State &state)
{
  start_up_settings();
  static char buffer[16384];
  for (auto _ : state) {
    // Opening and closing the memory stream is part of the timed work; each pass writes from the
    // start of the same buffer.
    FILE *f = fmemopen(buffer, sizeof buffer, "w");
    Stream s;
    if (!f || !stream_attach(&s, f, 0, STREAM_WHOLE_FILE, 0, 0)) {
      state.SkipWithError("no memory stream");
      break;
    }
    benchmark::DoNotOptimize(config_write_setup(&s));
    stream_close(&s);
  }
}
BENCHMARK(BM_SetupWriteToMemory)->Unit(benchmark::kMicrosecond);

void BM_SetupFileReadAndApply(benchmark::State &state)
{
  start_up_settings();
  // The benchmark library may call this function several times, and the static keeps it to one
  // world.
  static const int world = bike_world_create();
  (void)world;
  Bike *b = bike_create("yz250f(2017)", 0, "999", nullptr, nullptr, nullptr, nullptr);
  if (!b || !setup_file_write("bench")) {
    state.SkipWithError("no bike or no home folder");
    bike_destroy(b);
    return;
  }
  bike_reset(b);
  // Entered as the local rider in the viewed slot, the bike receives the settings that each read
  // pushes.
  g_riders[0] = b;
  g_rider_kind[0] = RIDER_LOCAL;
  g_viewed_slot = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(setup_file_read("bench"));
  // Empty the slot before the bike is destroyed, so g_riders keeps no pointer to freed memory.
  g_riders[0] = nullptr;
  g_rider_kind[0] = RIDER_REPLAYED;
  bike_destroy(b);
}
BENCHMARK(BM_SetupFileReadAndApply)->Unit(benchmark::kMicrosecond);

}  // namespace
