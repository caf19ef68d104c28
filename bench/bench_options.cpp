// Command-line speed: one parse of all 45 options, each with a value where
// it takes one ("--open-home" last, as it ends the parse).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frontend/options.h"

namespace {

void BM_ParseAllOptions(benchmark::State &state)
{
  // Held as std::string because argv needs writable char pointers, which string literals can't
  // give.
  std::vector<std::string> words = {
      "--fugly", "--nosound", "--novertexarrays", "--learn", "--nolearn", "--nommx", "--debug",
      "--super-debug", "--practice", "--warp", "--texture-detail", "2",
      "--ground-texture-detail=3", "--roostfrequency", "500", "--erode", "1.5", "--detail", "0.02",
      "--max-detail-distance", "700", "--lod-scale", "1.5", "--lod-bias", "2", "--lock-fps", "60",
      "--fake-lag", "100", "--fake-loss", "5", "--record-audio", "out.raw", "--record-video",
      "--rotate-lineup", "3", "--editor", "--hidden-pause", "--hidden-hud", "--bikes", "2",
      "--width", "800", "--height", "600", "--depth", "24", "--zdepth", "24", "--draw-fps", "1",
      "--draw-time", "1", "--draw-ping", "1", "--draw-speed", "1", "--draw-render-stats", "1",
      "--accurate-skip", "--track", "valley", "--connect", "quorvex:host.example",
      "--password", "sesame", "--chase-center", "1,2,3", "--glfinish", "--print-orientation",
      "--open-home"};
  // These pointers lead into the strings' own buffers, so words must not be changed or resized
  // from here on.
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  for (auto _ : state) {
    // Cursor, options and message strings are made anew each pass, so every parse starts at index
    // 0 from the defaults; their setup is therefore timed too.
    OptionCursor cursor = {(int)argv.size(), argv.data(), 0};
    GameOptions options;
    options_defaults(&options);
    std::string error, notes;
    int r = options_parse(&cursor, &options, &error, &notes);
    // Since "--open-home" is the last word, this result shows that the parse got through the whole
    // list; any other marks the run as failed with the parser's message.
    if (r != OPTIONS_OPEN_HOME)
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(options);
  }
}
BENCHMARK(BM_ParseAllOptions);

} // namespace
