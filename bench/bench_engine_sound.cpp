// Engine sound: a frame of synthesis for 1, 20 and 160 riders, the start
// of a race (every voice filled round its ring), loading the sample tables,
// and the capture mixer's block with 160 engine voices.
#include <benchmark/benchmark.h>

#include "bench_sample_data.h"
#include "platform/zapl_audio_local.h"
#include "render/engine_sound.h"

namespace {

constexpr int SAMPLES_PER_FRAME = 735;   // 44100 Hz at 60 frames a second

// The sample data, with the file system's roots made afresh over it.
void use_sample_data()
{
  bench_data::sample_data();
  vfs_shutdown();
}

// The first `voices` slots on the readback mixer, taking turns with the
// sample yz250f table (no pipe) and the 450f default (built-in table and
// pipe); everything is released on the way out.
struct Riders {
  int voices;
  Riders(int count) : voices(count)
  {
    use_sample_data();
    g_audio = zapl_audio_open_readback(nullptr, 88320, 690);
    for (int s = 0; s < voices; s++)
      if (s % 2)
        engine_sound_load_class(&g_engine_sounds[s], "450f", nullptr);   // built in, 16 pipe taps
      else
        engine_sound_load_class(&g_engine_sounds[s], "250f", "@yz250fv2014.png");
    zapl_audio_render(g_audio);   // the voices start playing
  }
  ~Riders()
  {
    for (int s = 0; s < voices; s++)
      engine_sound_release(&g_engine_sounds[s]);
    zapl_audio_close(g_audio);
    g_audio = 0;
    engine_sound_free_samples();
  }
  // Rider s at its own place, speed and rpm, 30 ft or more from the camera.
  static EngineSoundInput input(int s)
  {
    EngineSoundInput in{};
    in.rpm = 2500.0f + (float)(s * 61 % 9000);
    in.torque = (float)(s % 5) - 2.0f;
    in.position[0] = 30.0f + (float)(s % 13) * 7.0f;
    in.position[2] = -40.0f - (float)(s / 13) * 9.0f;
    in.velocity[2] = 20.0f + (float)(s % 7) * 5.0f;
    return in;
  }
};

// The frame loop's work per frame once running: each voice has played one
// frame's samples since the last call. The counter is the processor
// seconds spent per second of play at 60 frames a second (0.1 = 10 %).
void BM_EngineSoundFrame(benchmark::State &state)
{
  Riders riders((int)state.range(0));
  for (int s = 0; s < riders.voices; s++) {
    EngineSoundInput in = Riders::input(s);
    while (engine_sound_update_input(&g_engine_sounds[s], &in, 1.0f) > 0) {
    }
  }
  for (auto _ : state) {
    for (int s = 0; s < riders.voices; s++) {
      ZaplSound *v = g_engine_sounds[s].voice;
      v->left_side.position = (v->left_side.position + SAMPLES_PER_FRAME) & (ENGINE_RING - 1);
      EngineSoundInput in = Riders::input(s);
      benchmark::DoNotOptimize(engine_sound_update_input(&g_engine_sounds[s], &in, 1.0f));
    }
  }
  state.SetItemsProcessed(state.iterations() * riders.voices * SAMPLES_PER_FRAME);
  state.counters["cpu_per_second_at_60fps"] =
      benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineSoundFrame)->Arg(1)->Arg(20)->Arg(160)->Unit(benchmark::kMicrosecond);

// The first frames after every bike is made: the ring is filled from a
// quarter second ahead round to 0.1 s past the play position.
void BM_EngineSoundRaceStart(benchmark::State &state)
{
  Riders riders(MAX_RIDERS);
  int64_t samples = 0;
  for (auto _ : state) {
    for (int s = 0; s < riders.voices; s++) {
      EngineSound &e = g_engine_sounds[s];
      e.voice->left_side.position = 0;
      e.write_index = 11025;
      EngineSoundInput in = Riders::input(s);
      int made;
      while ((made = engine_sound_update_input(&e, &in, 1.0f)) > 0)
        samples += made;
    }
  }
  state.SetItemsProcessed(samples);
}
BENCHMARK(BM_EngineSoundRaceStart)->Unit(benchmark::kMillisecond);

// Reading the sample yz250f table and its six sample files afresh.
void BM_SoundTableLoad(benchmark::State &state)
{
  use_sample_data();
  for (auto _ : state) {
    if (!sound_table_get("@sounds/yz250fv2014.table")) {
      state.SkipWithError("no sample table");
      break;
    }
    engine_sound_free_samples();
  }
}
BENCHMARK(BM_SoundTableLoad)->Unit(benchmark::kMicrosecond);

// One capture block (690 frames at 88320 Hz) with 160 engine voices at
// their distance gains.
void BM_MixerBlockWith160EngineVoices(benchmark::State &state)
{
  Riders riders(MAX_RIDERS);
  for (int s = 0; s < riders.voices; s++) {
    EngineSoundInput in = Riders::input(s);
    engine_sound_update_input(&g_engine_sounds[s], &in, 1.0f);
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(zapl_audio_render(g_audio));
}
BENCHMARK(BM_MixerBlockWith160EngineVoices)->Unit(benchmark::kMicrosecond);

} // namespace
