// Demo costs on the test track: playback race steps as a multiple of real
// time with 3 and 20 recorded riders, the recorder's share of a 20-rider
// race step, a 10 s backward seek in a 10-minute 20-rider demo, and forward
// seeking in ticks per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include <string>

#include "bench_sample_data.h"
#include "race/race_standin.h"
#include "bike/bike.h"
#include "core/mem.h"
#include "core/stream.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *test_track() { return "testtrack"; }

// Joins the name to the sample data's base folder, so demos made here sit beside that data.
std::string demo_path(const std::string &name) { return bench_data::sample_data().base + "/" + name; }

// Copies in 64 KiB blocks until a read returns 0. If either file can't be opened nothing is
// copied, no error is reported, and whichever one did open is closed.
void copy_file(const std::string &from, const std::string &to) {
  FILE *in = std::fopen(from.c_str(), "rb"), *out = std::fopen(to.c_str(), "wb");
  char block[65536];
  size_t n;
  while (in && out && (n = std::fread(block, 1, sizeof block, in)) > 0) std::fwrite(block, 1, n, out);
  if (in) std::fclose(in);
  if (out) std::fclose(out);
}

// Sets up the global race, track and terrain state for one benchmark and takes it down again. As
// that state is global, only one of these may live at a time.
struct DemoBench {
  std::string path_arg;
  DemoBench() {
    bench_data::sample_data();
    g_terrain_no_gl = 1;
    g_terrain = &g_terrain_record;
    bike_world_create();
    bike_object_lists_create();
    // Cleared before the demo code installs its hooks, since clearing later would wipe them.
    g_race_hooks = RaceHooks{};
    demo_hooks_install();
    g_race_hooks.selected_track = test_track;
    g_race_hooks.robot_tick = race_standin_rider;
    grow_init(&g_track_names, (int)sizeof(TrackName));
    TrackName t = {"testtrack", "Test Track"};
    grow_append(&g_track_names, &t);
  }
  // The race is freed while ODE is still open, before the world its bikes live in goes away.
  ~DemoBench() {
    race_free_all();
    dCloseODE();
    bike_object_lists_free();
    grow_free(&g_track_names);
    g_race_hooks = RaceHooks{};
    g_demo_path_arg = nullptr;
  }
  // Starts a live race: the first `riders` slots are robots, the rest stay 0. `riders` must not
  // exceed MAX_RIDERS.
  void robots(int riders, int record) {
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < riders; i++) lineup[i] = LINEUP_ROBOT;
    g_tick = 0;
    race_restart(lineup, 0, record, 0, 100, 0);
  }
  // A recorded race of robots, made once per rider count.
  std::string recorded(int riders, int ticks) {
    // The name and the `made` map depend on the rider count alone, so a later call with other
    // `ticks` gets the first call's file.
    const std::string path = demo_path("robots" + std::to_string(riders) + ".qvdemo");
    static std::map<int, bool> made;
    if (!made[riders]) {
      made[riders] = true;
      robots(riders, 1);
      for (int i = 0; i < ticks; i++) race_step();
      // Stopped before the copy, so the copied file is complete. The copy then survives later
      // recordings under the default name.
      demo_record_stop();
      copy_file(bench_data::sample_data().base + "/home/Quorvex/demos/default.qvdemo", path);
    }
    return path;
  }
  // Restarts the race in playback mode. path_arg owns the text that g_demo_path_arg points to, and
  // the pointer is set only around the restart.
  void play(const std::string &path) {
    path_arg = path;
    g_demo_path_arg = path_arg.c_str();
    int zeros[MAX_RIDERS] = {};
    race_restart(zeros, 1, 0, 0, 100, 0);
    g_demo_path_arg = nullptr;
  }
};

constexpr int kRecordedTicks = 2560;   // 20 s

void BM_PlaybackRealTime(benchmark::State &state) {
  DemoBench b;
  const std::string file = b.recorded((int)state.range(0), kRecordedTicks);
  b.play(file);
  for (auto _ : state) {
    if (g_tick >= kRecordedTicks) {
      state.PauseTiming();
      b.play(file);
      state.ResumeTiming();
    }
    race_step();
  }
  // 128 ticks make one second of riding, so 2560 steps done in 0.1 s count as 20 s, or 200 times
  // real time.
  state.counters["x_real_time"] =
      benchmark::Counter((double)state.iterations() / 128.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaybackRealTime)->Arg(3)->Arg(20)->Unit(benchmark::kMicrosecond);

// Time spent in the recorder, as a share of whole race steps with it.
double g_record_seconds = 0;
// Stands in for the recorder's hook: it passes the call on and adds the time taken to
// g_record_seconds.
void timed_record_tick(int force) {
  const auto t0 = std::chrono::steady_clock::now();
  demo_record_tick(force);
  g_record_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RecordShareOfRaceStep(benchmark::State &state) {
  DemoBench b;
  b.robots((int)state.range(0), 1);
  for (int i = 0; i < 2000; i++) race_step();   // past the gate drop
  // Swapped in after the warm-up steps, so the sum covers the same steps as `total`.
  g_race_hooks.demo_record_tick = timed_record_tick;
  g_record_seconds = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    race_step();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["record_share_pct"] = total > 0 ? 100.0 * g_record_seconds / total : 0;
  demo_record_stop();
}
BENCHMARK(BM_RecordShareOfRaceStep)->Arg(20)->Unit(benchmark::kMicrosecond);

// A 10-minute demo of 20 riders written directly: one states packet every
// 16 ticks with four states a rider, frames of bikes standing at the start.
std::string ten_minute_demo(DemoBench &b) {
  const std::string path = demo_path("tenminutes.qvdemo");
  static bool made = false;
  if (made) return path;
  made = true;
  // This race isn't recorded; it only puts 20 bikes at the start to pack frames from.
  b.robots(20, 0);
  uint8_t frames[20][FRAME_SIZE];
  for (int s = 0; s < 20; s++) frame_pack(g_riders[s], frames[s]);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  std::fprintf(f, "QV06 20 76800 0 1792\ntesttrack\n");
  for (int s = 0; s < 20; s++) std::fprintf(f, "yz250f(2017)||||\n%d\nRider\n\n", s + 1);
  // Writes the low byte first: 0x12345678 becomes 78 56 34 12.
  auto u32 = [](uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
  };
  const int length = 20 * 4 * DEMO_ENTRY_BYTES;
  std::vector<uint8_t> packet((size_t)(DEMO_PACKET_HEAD + length));
  int prev = 0;
  for (int t = 16; t <= 76800; t += 16) {
    // The length is XORed with the previous packet's, so knowing one gives the other in either
    // direction. Here the first packet holds `length` and later ones 0, as all are equally long.
    u32(packet.data(), (uint32_t)(length ^ prev));
    u32(packet.data() + 4, (uint32_t)t);
    packet[8] = DEMO_PACKET_STATES;
    uint8_t *p = packet.data() + DEMO_PACKET_HEAD;
    for (int s = 0; s < 20; s++)
      for (int k = 3; k >= 0; k--, p += DEMO_ENTRY_BYTES) {
        p[0] = (uint8_t)s;
        // Oldest state first: the packet at tick 16 holds ticks 4, 8, 12 and 16 for each rider.
        u32(p + 1, (uint32_t)(t - 4 * k));
        std::memcpy(p + 5, frames[s], FRAME_SIZE);
      }
    std::fwrite(packet.data(), 1, packet.size(), f);
    prev = length;
  }
  std::fclose(f);
  return path;
}

void BM_SeekBackTenSecondsIn10MinDemo(benchmark::State &state) {
  DemoBench b;
  const std::string file = ten_minute_demo(b);
  b.play(file);
  // Read the whole file as playback would by the end, without race steps.
  while (!g_demo_data_ended) {
    g_tick += 16;
    demo_play_tick();
  }
  // The reader's state at the end of the file. Seeking moves it, so each pass puts it back
  // untimed, with the file offset matching g_demo_pos.
  const int tick = g_tick, read = g_demo_read_tick, prev = g_demo_prev_len;
  const int64_t pos = g_demo_pos;
  for (auto _ : state) {
    state.PauseTiming();
    g_tick = tick;
    g_demo_read_tick = read;
    g_demo_prev_len = prev;
    g_demo_pos = pos;
    g_demo_data_ended = 0;
    stream_seek(g_demo_play_file, (int)pos);
    state.ResumeTiming();
    demo_seek(-10.0);
  }
}
BENCHMARK(BM_SeekBackTenSecondsIn10MinDemo)->Unit(benchmark::kMillisecond);

void BM_ForwardSeekTicks(benchmark::State &state) {
  DemoBench b;
  const std::string file = b.recorded(3, kRecordedTicks);
  b.play(file);
  for (auto _ : state) {
    // A seek covers 128 ticks and must stop short of the end: from tick 2431 it reaches 2559, but
    // at 2432 the demo is restarted first.
    if (g_tick + 128 >= kRecordedTicks) {
      state.PauseTiming();
      b.play(file);
      state.ResumeTiming();
    }
    demo_seek(1.0);
  }
  state.counters["ticks_per_s"] =
      benchmark::Counter((double)state.iterations() * 128.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ForwardSeekTicks)->Unit(benchmark::kMillisecond);

}  // namespace
