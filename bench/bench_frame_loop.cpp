// The frame loop: what one tick costs with an empty queue and no hooks (its
// share of a race step), video capture throughput at two window sizes, and
// a whole drawn frame with and without capture (under a display).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "frontend/config.h"
#include "frontend/frame_loop.h"
#include "globals/globals.h"
#include "platform/zapl_local.h"

#include <GL/gl.h>

namespace {

double g_fake_now = 100.0;
double fake_clock(void) { return g_fake_now; }
void fake_sleep(double s) { g_fake_now += s; }

// The loop record on a bare display (events but no window), fake clock.
struct BareLoop {
  std::unique_ptr<ZaplDisplay> display{new ZaplDisplay()};
  FrameLoop loop;
  BareLoop()
  {
    g_display = display.get();
    frame_loop_init(&loop);
    loop.clock = fake_clock;
    loop.sleep = fake_sleep;
    g_frame_hooks = FrameLoopHooks{};
    g_control_table = g_control_rows;
    g_track_dir = "bench";
    g_menu_id = -1;
  }
  ~BareLoop()
  {
    g_display = nullptr;
    g_track_dir = nullptr;
  }
};

void BM_LoopTick(benchmark::State &state)
{
  BareLoop b;
  b.loop.now = 1000.0;
  for (auto _ : state) {
    b.loop.target_time = b.loop.sim_time + 1.0 / 128;
    frame_tick(&b.loop);
  }
  benchmark::DoNotOptimize(b.loop.controls);
}
BENCHMARK(BM_LoopTick);

struct Window {
  ZaplDisplay *display = nullptr;
  Window(int w, int h)
  {
    setenv("LP_NUM_THREADS", "0", 0);
    display = zapl_gl_open("Quorvex frame loop benchmark", w, h, 32, 0, 24, 0, 0);
    for (int i = 0; display && i < 50 && !zapl_gl_begin_frame(display); i++) {
      zapl_pump_messages(display);
      zapl_sleep(0, 10000);
    }
  }
  ~Window() { zapl_gl_close(display); }
};

// Args: width, height. Bytes are the RGB frame written to /dev/null.
void BM_CaptureVideo(benchmark::State &state)
{
  const int w = (int)state.range(0), h = (int)state.range(1);
  Window win(w, h);
  FILE *null_out = fopen("/dev/null", "wb");
  if (!win.display || !null_out) {
    state.SkipWithError("no display");
    if (null_out)
      fclose(null_out);
    return;
  }
  FrameLoop loop;
  frame_loop_init(&loop);
  loop.video_out = null_out;
  for (auto _ : state)
    capture_video_frame(&loop, w, h);
  state.SetBytesProcessed(state.iterations() * (int64_t)w * h * 3);
  fclose(null_out);
}
BENCHMARK(BM_CaptureVideo)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

// Args: capture 0/1. One whole frame at 640 x 480: clear, copy of the
// presented frame, swap, pacing, one tick.
void BM_Frame(benchmark::State &state)
{
  Window win(640, 480);
  FILE *null_out = fopen("/dev/null", "wb");
  if (!win.display || !null_out) {
    state.SkipWithError("no display");
    if (null_out)
      fclose(null_out);
    return;
  }
  FrameLoop loop;
  frame_loop_init(&loop);
  loop.clock = fake_clock;
  loop.sleep = fake_sleep;
  loop.prev_time = g_fake_now;
  loop.record_video = (int)state.range(0);
  loop.video_out = null_out;
  g_display = win.display;
  g_frame_hooks = FrameLoopHooks{};
  g_track_dir = "bench";
  g_menu_id = -1;
  for (auto _ : state) {
    g_fake_now += 1.0 / 128;
    frame_loop_frame(&loop);
  }
  glFinish();
  capture_free(&loop);
  g_display = nullptr;
  g_track_dir = nullptr;
  fclose(null_out);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->ArgName("capture")->Unit(benchmark::kMillisecond);

}  // namespace
