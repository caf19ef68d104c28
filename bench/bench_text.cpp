// Text throughput: laying out 1000 console-like lines (escapes, tabs) into
// glyph batches, measuring them, and drawing them through the GL driver
// into a window (skipped when no display can be opened).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_sample_data.h"
#include "core/font.h"
#include "core/mem.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"

namespace {

// 1000 lines of about 60 characters, some coloured, some with tabs.
const std::vector<std::string> &lines()
{
  static std::vector<std::string> out;
  if (out.empty()) {
    for (int i = 0; i < 1000; i++) {
      char line[128];
      if (i % 3 == 0)
        snprintf(line, sizeof line, "\033[1;33mRider %03d\033[0m: lap %d\t%d.%03d s\tgap +%d.%02d", i,
                 i % 20, 60 + i % 40, i * 7 % 1000, i % 9, i * 3 % 100);
      else
        snprintf(line, sizeof line, "Loading track object %d of 1000 (billboards, statues, gates)", i);
      out.push_back(line);
    }
  }
  return out;
}

// Other benchmarks point the file system elsewhere: back at the sample data.
void use_sample_data()
{
  const bench_data::SampleData &data = bench_data::sample_data();
  setenv("XDG_DATA_HOME", (data.base + "/home").c_str(), 1);
  setenv("QV_HOME", (data.base + "/game").c_str(), 1);
  vfs_shutdown();
}

// The sample main font as CPU cells (the layout needs only its table).
const Font &sample_font()
{
  static Font font;
  static bool loaded = false;
  if (!loaded) {
    use_sample_data();
    char chars[95];
    for (int c = '!'; c <= '~'; c++)
      chars[c - '!'] = (char)c;
    chars[94] = 0;
    if (!font_load(&font, "@font.png", chars))
      fprintf(stderr, "benchmark: no sample font, glyphs have no cells\n");
    loaded = true;
  }
  return font;
}

void count_quads(const TextBatch *batch, void *context) { *(int *)context += batch->quads; }

void BM_TextLayout1000Lines(benchmark::State &state)
{
  const Font &font = sample_font();
  static TextBatch batch;
  int quads = 0;
  for (auto _ : state) {
    for (const std::string &line : lines())
      text_emit(&font, 0.9f, 0.9f, 0.9f, 1.0f, line.c_str(), TEXT_PLAIN, &batch, count_quads, &quads);
    benchmark::DoNotOptimize(quads);
  }
  state.counters["lines/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLayout1000Lines);

void BM_TextWidth1000Lines(benchmark::State &state)
{
  const Font &font = sample_font();
  for (auto _ : state) {
    float sum = 0.0f;
    for (const std::string &line : lines())
      sum += text_width_font(&font, line.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextWidth1000Lines);

// 1000 lines with their shadows, 25 lines to the window height, then a
// glFinish so the driver's work is counted.
void BM_TextDraw1000LinesWindow(benchmark::State &state)
{
  use_sample_data();
  ZaplFrame *frame = nullptr;
  ZaplDisplay *display = bench_data::open_drawing_window(state, "Quorvex text benchmark", 640, 480, &frame);
  if (!display)
    return;
  font_load_all();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    scene_set_projection(frame->width, frame->height, 90);
    ui_begin_2d(25);
    for (const std::string &line : lines()) {
      text_draw_shadow(line.c_str());
      glTranslatef(0, -1.0f / 40.0f, 0);
    }
    ui_end_2d();
    glFinish();
  }
  zapl_gl_swap(display);
  font_free_all();
  zapl_gl_close(display);
  state.counters["lines/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextDraw1000LinesWindow)->Unit(benchmark::kMillisecond);

}  // namespace
