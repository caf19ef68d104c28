// The device driver: the mixer played through SDL audio. SDL's audio thread
// pulls fragments of 1/64 s, each mixed under the audio mutex that every
// sound call also takes; the device buffer holds the mix-ahead.
#include "platform/zapl_audio_local.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int FRAGMENTS_PER_SECOND = 64;
constexpr int MIN_RATE = 4000, MAX_RATE = 192000;

struct DeviceAudio {
  SDL_AudioDeviceID device;   // 0 while closed
  uint32_t fragments_written; // since open, under the mutex
  int mixahead;               // fragments kept queued
  int fragment_bytes;
  int fragment_used;          // bytes of the current fragment handed out
  int thread_begun;           // the audio thread has called back
  ZaplMixer *mixer;           // its output is the fragment being handed out
};

DeviceAudio g_device;

using Lock = std::lock_guard<std::recursive_mutex>;

// SDL's audio thread: hands out fragments, mixing a new one when the last
// is used up, so the mixer sees whole blocks whatever the device asks for.
void SDLCALL device_fill(void *, Uint8 *stream, int len)
{
  DeviceAudio &a = g_device;
  if (!a.thread_begun) {
    a.thread_begun = 1;
    zapl_log("Audio thread begin\n");
  }
  while (len > 0) {
    if (a.fragment_used >= a.fragment_bytes) {
      Lock lock(zapl_audio_mutex);
      zapl_mixer_render(a.mixer);
      a.fragments_written++;
      a.fragment_used = 0;
    }
    int n = a.fragment_bytes - a.fragment_used;
    if (n > len)
      n = len;
    memcpy(stream, a.mixer->output + a.fragment_used, (size_t)n);
    a.fragment_used += n;
    stream += n;
    len -= n;
  }
}

void device_close(void *);

void *device_open(ZaplDisplay *)
{
  zapl_log("Opening waveOut audio...\n");
  DeviceAudio &a = g_device;
  if (a.device) {
    zapl_log("Audio already open\n");
    return nullptr;
  }
  a = DeviceAudio{};

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours turn into 0xDEAD
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    zapl_log("No audio device\n");
    return nullptr;
  }
  char *name = nullptr;
  SDL_AudioSpec preferred;
  SDL_zero(preferred);
  int stereo = 1;
  if (SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0) {
    stereo = preferred.channels != 1;
    zapl_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());
    SDL_free(name);
  } else {
    const char *listed = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    const char *driver = SDL_GetCurrentAudioDriver();
    zapl_log("Found a %s\n", listed ? listed : driver ? driver : "sound device");
  }

  int budget = zapl_option_int("sound-channels", 16);
  int rate = zapl_option_int("sound-rate", 22050);
  if (rate < MIN_RATE || rate > MAX_RATE) {
    zapl_log("unrecognized setting for %s\n", "sound-rate");
    rate = 22050;
  }
  int frames = zapl_audio_fragment_frames(rate);
  a.mixahead = zapl_audio_mixahead_fragments(zapl_option_int("sound-mixahead", 125));
  int channels = stereo ? 2 : 1;

  zapl_log("Waveout rate: %d\n", rate);
  zapl_log("Waveout channels: %d\n", budget);
  zapl_log("Waveout mixahead: %d\n", a.mixahead * 1000 / FRAGMENTS_PER_SECOND);

  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = (Uint8)channels;
  want.samples = (Uint16)zapl_audio_device_buffer_frames(frames, a.mixahead);
  want.callback = device_fill;
  // No changes allowed: SDL converts to whatever the device plays.
  a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!a.device) {
    zapl_log("Can't open waveOut\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }

  a.mixer = zapl_mixer_create(rate, frames, stereo, budget);
  if (!a.mixer) {
    zapl_log("malloc() failed\n");
    device_close(&a);
    return nullptr;
  }
  a.fragment_bytes = frames * channels;
  a.fragment_used = a.fragment_bytes;  // the first callback mixes one
  SDL_PauseAudioDevice(a.device, 0);
  zapl_log("Audio opened!\n");
  return &a;
}

void device_close(void *state)
{
  DeviceAudio &a = g_device;
  if (state != &a || !a.device) {
    zapl_log("Can't close audio, not open\n");
    return;
  }
  zapl_log("Closing audio\n");
  // Never under the audio mutex: closing waits for the audio thread, which
  // may be waiting for the mutex.
  SDL_CloseAudioDevice(a.device);
  if (a.thread_begun)
    zapl_log("Audio thread end\n");
  {
    Lock lock(zapl_audio_mutex);
    zapl_mixer_destroy(a.mixer);
    a.mixer = nullptr;
    a.device = 0;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void *device_open_readback(ZaplDisplay *, int, int) { return nullptr; }
int device_update(void *) { return 1; }
const uint8_t *device_render(void *) { return nullptr; }

ZaplSound *device_sound_new(void *, int length, const uint8_t *data, int rate)
{
  Lock lock(zapl_audio_mutex);
  return zapl_mixer_sound_new(g_device.mixer, length, data, rate);
}

} // namespace

int zapl_audio_mixahead_fragments(int ms)
{
  long long n = (long long)ms * FRAGMENTS_PER_SECOND / 1000;
  return n < 1 ? 1 : n > 32 ? 32 : (int)n;
}

int zapl_audio_fragment_frames(int rate) { return rate / FRAGMENTS_PER_SECOND; }

int zapl_audio_device_buffer_frames(int frames, int mixahead)
{
  long long queued = (long long)frames * mixahead;
  int n = 64;
  while (n < 32768 && (long long)n * 2 <= queued)
    n *= 2;
  return n;
}

uint32_t zapl_audio_device_fragments_written(void)
{
  Lock lock(zapl_audio_mutex);
  return g_device.fragments_written;
}

const ZaplAudioDriver zapl_audio_device_driver = {
    device_open,
    device_open_readback,
    device_close,
    device_update,
    device_render,
    device_sound_new,
    ZaplLocked<zapl_mixer_sound_clone>::call,
    ZaplLocked<zapl_mixer_sound_free>::call,
    ZaplLocked<zapl_mixer_play>::call,
    ZaplLocked<zapl_mixer_stop>::call,
    ZaplLocked<zapl_mixer_set_rate>::call,
    ZaplLocked<zapl_mixer_set_volume>::call,
    ZaplLocked<zapl_mixer_set_pan>::call,
    ZaplLocked<zapl_mixer_set_loop>::call,
    ZaplLocked<zapl_mixer_get_position>::call,
    ZaplLocked<zapl_mixer_write>::call,
};
