// The software mixer and the dsnd driver's mix: 16 looping engine-like
// voices for one second of output.
#include "platform/zapl_audio_local.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Args: output rate, frames per block, blocks per second, voice budget.
void BM_MixSixteenVoicesOneSecond(benchmark::State &state)
{
  const int rate = (int)state.range(0), frames = (int)state.range(1);
  const int blocks = (int)state.range(2), budget = (int)state.range(3);
  ZaplMixer *m = zapl_mixer_create(rate, frames, 1, budget);
  std::vector<uint8_t> ring(32768);
  for (size_t i = 0; i < ring.size(); i++)
    ring[i] = (uint8_t)(128 + ((i * 37) % 97) - 48);
  std::vector<ZaplSound *> voices;
  for (int v = 0; v < 16; v++) {
    ZaplSound *s = zapl_mixer_sound_new(m, (int)ring.size(), ring.data(), 0);
    zapl_mixer_set_loop(s, 1);
    zapl_mixer_set_rate(s, rate / 2 + v * rate / 16);
    zapl_mixer_set_volume(s, 0x7fff - v * 0x600);
    zapl_mixer_set_pan(s, v * 0x1000 - 0x8000);
    zapl_mixer_play(s);
    voices.push_back(s);
  }
  for (auto _ : state) {
    for (int b = 0; b < blocks; b++)
      zapl_mixer_render(m);
    benchmark::DoNotOptimize(m->output[0]);
  }
  for (ZaplSound *s : voices)
    zapl_mixer_sound_free(s);
  zapl_mixer_destroy(m);
}
// The device at 22050 Hz (64 fragments of 344 frames) with the default
// budget of 16 sides and with every side heard; the capture at 88320 Hz
// (128 ticks of 690 frames).
BENCHMARK(BM_MixSixteenVoicesOneSecond)
    ->Args({22050, 344, 64, 16})
    ->Args({22050, 344, 64, 32})
    ->Args({88320, 690, 128, 16})
    ->Unit(benchmark::kMicrosecond);

// Args: output rate. Blocks of 1024 frames, as the device pulls them; every
// sound at its own rate with volume and pan set, as the engine sound does.
void BM_DsndMixSixteenSoundsOneSecond(benchmark::State &state)
{
  const int rate = (int)state.range(0);
  const ZaplAudioDriver &d = zapl_audio_dsnd_driver;
  void *ds = zapl_dsnd_open_headless(rate);
  if (!ds) {
    state.SkipWithError("dsnd already open");
    return;
  }
  std::vector<uint8_t> ring(32768);
  for (size_t i = 0; i < ring.size(); i++)
    ring[i] = (uint8_t)(128 + ((i * 37) % 97) - 48);
  std::vector<ZaplSound *> sounds;
  for (int v = 0; v < 16; v++) {
    ZaplSound *s = d.sound_new(ds, (int)ring.size(), ring.data(), 0);
    d.set_loop(s, 1);
    d.set_rate(s, 11025 + v * 2756);
    d.set_volume(s, 0x7fff - v * 0x600);
    d.set_pan(s, v * 0x1000 - 0x7fff);
    d.play(s);
    sounds.push_back(s);
  }
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < rate; done += 1024)
      zapl_dsnd_mix(ds, out.data(), 1024);
    benchmark::DoNotOptimize(out[0]);
  }
  for (ZaplSound *s : sounds)
    d.sound_free(s);
  d.close(ds);
}
BENCHMARK(BM_DsndMixSixteenSoundsOneSecond)->Arg(22050)->Arg(44100)->Unit(benchmark::kMicrosecond);

} // namespace
