// The dsnd driver, tried first: every sound is one whole buffer played at its
// own rate, mixed here into 16-bit stereo on SDL's audio thread, with volume
// and pan turned into hundredths of a decibel and a -6 dB centre.
#include "platform/zapl_audio_local.h"

#include <SDL.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int NATURAL_RATE = 22050;  // a rate-0 sound's buffer rate
// The rates a buffer may play at, and the longest buffer.
constexpr int MIN_BUFFER_RATE = 100, MAX_BUFFER_RATE = 200000;
constexpr int MAX_BUFFER_BYTES = 0x0fffffff;
// What the device is asked for; SDL may give another rate, which is used.
constexpr int DEVICE_RATE = 44100, DEVICE_FRAMES = 1024;
constexpr int MIN_OUTPUT_RATE = 1000, MAX_OUTPUT_RATE = 384000;
constexpr int UNITY = 32768;  // a gain of 1
constexpr int CHUNK = 256;    // frames per pass over the accumulators

constexpr uint8_t SOUND_LOOP = 0x01;

struct DsDevice;

// The secondary buffer: the whole sample, its rate, cursor and gains.
struct DsBuffer {
  int rate;                   // Hz
  int rate_control;           // made with rate 0: only such buffers change rate
  int playing;
  int looping;                // the loop flag as it was at play
  uint32_t position;          // play cursor in bytes, below the length
  uint32_t fraction;          // fractional byte, units of 2^-32
  int gain_left, gain_right;  // UNITY = no attenuation
};

struct ZaplDsSound {
  const void *tag;      // &kSoundTag; a mixer voice starts with its own address
  DsDevice *device;     // NULL once its device has closed
  DsBuffer buffer;
  ZaplSample *sample;   // the buffer's bytes: the private copy, shared by clones
  int volume;           // as set, unclamped
  int pan;              // -0x7fff .. 0x7fff
  uint8_t flags;        // SOUND_LOOP
  ZaplDsSound *next, *prev;  // the device's sounds, so its close can detach them
};

struct DsDevice {
  int open;
  SDL_AudioDeviceID device;  // 0 when opened without a device
  int rate;                  // output frames per second
  uint64_t frames_mixed;
  ZaplDsSound *sounds;
};

const char kSoundTag = 0;
// At most one open at a time; every field is changed under the audio mutex.
DsDevice g_ds;

// The first word of a mixer voice is a pointer into the heap, never the tag.
static_assert(offsetof(ZaplSound, left_side) == 0 && offsetof(ZaplVoiceSide, voice) == 0);
static_assert(offsetof(ZaplDsSound, tag) == 0);

using Lock = std::lock_guard<std::recursive_mutex>;

ZaplDsSound *ds(ZaplSound *s) { return reinterpret_cast<ZaplDsSound *>(s); }
ZaplSound *as_sound(ZaplDsSound *s) { return reinterpret_cast<ZaplSound *>(s); }

// The sound, when it belongs to the open device.
ZaplDsSound *live(ZaplSound *s)
{
  ZaplDsSound *d = ds(s);
  return d && d->device == &g_ds && g_ds.open ? d : nullptr;
}

void sound_link(ZaplDsSound *s)
{
  s->device = &g_ds;
  s->prev = nullptr;
  s->next = g_ds.sounds;
  if (g_ds.sounds)
    g_ds.sounds->prev = s;
  g_ds.sounds = s;
}

void sound_unlink(ZaplDsSound *s)
{
  if (!s->device)
    return;
  if (s->prev)
    s->prev->next = s->next;
  else
    g_ds.sounds = s->next;
  if (s->next)
    s->next->prev = s->prev;
  s->next = s->prev = nullptr;
  s->device = nullptr;
}

// Sends volume and pan to the buffer as the two attenuations.
int apply_volume_pan(ZaplDsSound *s)
{
  int volume_db, pan_db;
  zapl_dsnd_volume_pan(s->volume, s->pan, &volume_db, &pan_db);
  // A positive pan lowers the left channel, a negative one the right.
  s->buffer.gain_left = zapl_dsnd_gain(volume_db - (pan_db > 0 ? pan_db : 0));
  s->buffer.gain_right = zapl_dsnd_gain(volume_db + (pan_db < 0 ? pan_db : 0));
  return 1;
}

// Mixes `frames` frames of one playing buffer into interleaved accumulators,
// interpolating between neighbouring bytes at the buffer's rate.
void mix_buffer(ZaplDsSound *s, int32_t *acc, int frames)
{
  DsBuffer &b = s->buffer;
  const uint8_t *data = s->sample->bytes();
  const uint32_t length = (uint32_t)s->sample->length;
  const uint64_t step = ((uint64_t)b.rate << 32) / (uint64_t)g_ds.rate;
  const uint32_t whole = (uint32_t)(step >> 32), fstep = (uint32_t)step;
  const int gl = b.gain_left, gr = b.gain_right;
  uint32_t pos = b.position, frac = b.fraction;
  for (int i = 0; i < frames; i++) {
    int b0 = data[pos];
    int b1 = pos + 1 < length ? data[pos + 1] : b.looping ? data[0] : b0;
    int v = (b0 - 128) * 256 + (b1 - b0) * (int)(frac >> 24);
    acc[2 * i] += (v * gl) >> 15;
    acc[2 * i + 1] += (v * gr) >> 15;
    uint32_t f = frac + fstep;
    pos += whole + (f < frac ? 1u : 0u);
    frac = f;
    if (pos >= length) {
      if (b.looping) {
        pos %= length;
      } else {
        // A one-shot buffer stops at its end with the cursor back at 0.
        b.playing = 0;
        pos = 0;
        frac = 0;
        break;
      }
    }
  }
  b.position = pos;
  b.fraction = frac;
}

int16_t to_s16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Under the audio mutex.
void mix_locked(int16_t *out, int frames)
{
  int32_t acc[2 * CHUNK];
  g_ds.frames_mixed += (uint64_t)frames;
  while (frames > 0) {
    int n = frames < CHUNK ? frames : CHUNK;
    memset(acc, 0, sizeof(int32_t) * 2 * (size_t)n);
    for (ZaplDsSound *s = g_ds.sounds; s; s = s->next)
      if (s->buffer.playing)
        mix_buffer(s, acc, n);
    for (int i = 0; i < 2 * n; i++)
      out[i] = to_s16(acc[i]);
    out += 2 * n;
    frames -= n;
  }
}

// SDL's audio thread.
void SDLCALL dsnd_fill(void *, Uint8 *stream, int len)
{
  int frames = len / 4;
  zapl_dsnd_mix(&g_ds, reinterpret_cast<int16_t *>(stream), frames);
  if (len > frames * 4)
    memset(stream + frames * 4, 0, (size_t)(len - frames * 4));
}

// No log lines: a refusal only means the mixer driver is tried next.
void *dsnd_open(ZaplDisplay *)
{
  if (g_ds.open)
    return nullptr;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours turn into 0xDEAD
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return nullptr;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = DEVICE_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = DEVICE_FRAMES;
  want.callback = dsnd_fill;
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device && (have.freq < MIN_OUTPUT_RATE || have.freq > MAX_OUTPUT_RATE)) {
    SDL_CloseAudioDevice(device);
    device = 0;
  }
  if (!device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  {
    Lock lock(zapl_audio_mutex);
    g_ds = DsDevice{1, device, have.freq, 0, nullptr};
  }
  SDL_PauseAudioDevice(device, 0);
  return &g_ds;
}

void dsnd_close(void *state)
{
  if (state != &g_ds || !g_ds.open)
    return;
  // Never under the audio mutex: closing waits for the audio thread, which
  // may be waiting for the mutex.
  if (g_ds.device) {
    SDL_CloseAudioDevice(g_ds.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  Lock lock(zapl_audio_mutex);
  // Sounds the game forgot to free stay valid to free, but belong to no one.
  while (g_ds.sounds) {
    g_ds.sounds->buffer.playing = 0;
    sound_unlink(g_ds.sounds);
  }
  g_ds = DsDevice{};
}

void *dsnd_open_readback(ZaplDisplay *, int, int) { return nullptr; }
int dsnd_update(void *) { return 1; }
const uint8_t *dsnd_render(void *) { return nullptr; }

ZaplSound *dsnd_sound_new(void *state, int length, const uint8_t *data, int rate)
{
  if (length <= 0 || length > MAX_BUFFER_BYTES || rate < 0 ||
      (rate && (rate < MIN_BUFFER_RATE || rate > MAX_BUFFER_RATE)))
    return nullptr;
  ZaplSample *sample = zapl_sample_new(length);
  ZaplDsSound *s = (ZaplDsSound *)calloc(1, sizeof(ZaplDsSound));
  if (!sample || !s) {
    zapl_sample_release(sample);
    free(s);
    return nullptr;
  }
  if (data)
    memcpy(sample->bytes(), data, (size_t)length);
  else
    memset(sample->bytes(), 128, (size_t)length);  // silence, to be written later
  s->tag = &kSoundTag;
  s->sample = sample;
  s->volume = ZAPL_VOLUME_MAX;
  s->pan = 0;
  s->buffer.rate = rate ? rate : NATURAL_RATE;
  s->buffer.rate_control = rate == 0;
  // Volume and pan reach the buffer only when they are set: until then it
  // plays unattenuated.
  s->buffer.gain_left = s->buffer.gain_right = UNITY;

  Lock lock(zapl_audio_mutex);
  if (state != &g_ds || !g_ds.open) {
    zapl_sample_release(sample);
    free(s);
    return nullptr;
  }
  sound_link(s);
  return as_sound(s);
}

ZaplSound *dsnd_sound_clone(ZaplSound *sound)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *from = live(sound);
  if (!from)
    return nullptr;
  ZaplDsSound *s = (ZaplDsSound *)malloc(sizeof(ZaplDsSound));
  if (!s)
    return nullptr;
  *s = *from;
  // The duplicate buffer keeps the rate and gains but starts stopped; the
  // record keeps the volume and pan those gains came from.
  s->buffer.playing = 0;
  s->buffer.position = 0;
  s->buffer.fraction = 0;
  s->sample->refcount++;
  sound_link(s);
  return as_sound(s);
}

void dsnd_sound_free(ZaplSound *sound)
{
  if (!sound)
    return;
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = ds(sound);
  sound_unlink(s);
  zapl_sample_release(s->sample);
  free(s);
}

int dsnd_play(ZaplSound *sound)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  if (!s)
    return 0;
  s->buffer.position = 0;
  s->buffer.fraction = 0;
  s->buffer.looping = s->flags & SOUND_LOOP;
  s->buffer.playing = 1;
  return 1;
}

int dsnd_stop(ZaplSound *sound)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  if (!s)
    return 0;
  s->buffer.playing = 0;
  return 1;
}

int dsnd_set_rate(ZaplSound *sound, int rate)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  if (!s || !s->buffer.rate_control || rate < MIN_BUFFER_RATE || rate > MAX_BUFFER_RATE)
    return 0;
  s->buffer.rate = rate;
  return 1;
}

int dsnd_set_volume(ZaplSound *sound, int volume)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  if (!s)
    return 0;
  s->volume = volume;
  return apply_volume_pan(s);
}

int dsnd_set_pan(ZaplSound *sound, int pan)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  if (!s)
    return 0;
  s->pan = pan < -ZAPL_VOLUME_MAX ? -ZAPL_VOLUME_MAX : pan > ZAPL_VOLUME_MAX ? ZAPL_VOLUME_MAX : pan;
  return apply_volume_pan(s);
}

int dsnd_set_loop(ZaplSound *sound, int flag)
{
  if (!sound)
    return 0;
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = ds(sound);
  s->flags = (uint8_t)((s->flags & ~SOUND_LOOP) | (flag & 1));
  return 1;
}

int dsnd_get_position(ZaplSound *sound)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  return s ? (int)s->buffer.position : 0;
}

int dsnd_write(ZaplSound *sound, int length, const uint8_t *data, int offset)
{
  Lock lock(zapl_audio_mutex);
  ZaplDsSound *s = live(sound);
  return s ? zapl_sample_write(s->sample, length, data, offset) : 0;
}

} // namespace

const int16_t *zapl_dsnd_table(void)
{
  // Built once, on first use, by whichever thread comes first.
  static const std::array<int16_t, ZAPL_DSND_TABLE> table = [] {
    std::array<int16_t, ZAPL_DSND_TABLE> t{};
    t[0] = ZAPL_DSND_SILENT;
    for (int i = 1; i < ZAPL_DSND_TABLE - 1; i++)
      t[i] = (int16_t)(2000.0 * std::log10(i / 1024.0));  // truncated toward zero
    t[ZAPL_DSND_TABLE - 1] = 0;
    return t;
  }();
  return table.data();
}

int zapl_dsnd_attenuation(int a)
{
  if (a < 0)
    return ZAPL_DSND_SILENT;
  if (a > ZAPL_VOLUME_MAX)
    return 0;
  const int16_t *t = zapl_dsnd_table();
  int i = a >> 5, f = a & 31;
  return t[i] + (((t[i + 1] - t[i]) * f) >> 5);
}

void zapl_dsnd_volume_pan(int volume, int pan, int *volume_db, int *pan_db)
{
  if (pan < -ZAPL_VOLUME_MAX)
    pan = -ZAPL_VOLUME_MAX;
  if (pan > ZAPL_VOLUME_MAX)
    pan = ZAPL_VOLUME_MAX;
  *pan_db = pan < 0 ? zapl_dsnd_attenuation(pan + ZAPL_VOLUME_MAX)
                    : -zapl_dsnd_attenuation(ZAPL_VOLUME_MAX - pan);
  // Half the volume at the centre, all of it at either side. 64 bits: the
  // volume is stored unclamped.
  int magnitude = pan < 0 ? -pan : pan;
  int64_t a = (int64_t)(magnitude / 2 + 0x4000) * volume / 0x8000;
  *volume_db = zapl_dsnd_attenuation(a < -1 ? -1 : a > 0x8000 ? 0x8000 : (int)a);
}

int zapl_dsnd_gain(int attenuation)
{
  if (attenuation <= ZAPL_DSND_SILENT)
    return 0;
  if (attenuation >= 0)
    return UNITY;
  return (int)std::lround(UNITY * std::pow(10.0, attenuation / 2000.0));
}

bool zapl_dsnd_is_sound(const ZaplSound *sound)
{
  if (!sound)
    return false;
  const void *first;
  memcpy(&first, sound, sizeof first);
  return first == &kSoundTag;
}

void *zapl_dsnd_open_headless(int rate)
{
  if (rate < MIN_OUTPUT_RATE || rate > MAX_OUTPUT_RATE)
    return nullptr;
  Lock lock(zapl_audio_mutex);
  if (g_ds.open)
    return nullptr;
  g_ds = DsDevice{1, 0, rate, 0, nullptr};
  return &g_ds;
}

void zapl_dsnd_mix(void *state, int16_t *out, int frames)
{
  if (!out || frames <= 0)
    return;
  Lock lock(zapl_audio_mutex);
  if (state == &g_ds && g_ds.open)
    mix_locked(out, frames);
  else
    memset(out, 0, sizeof(int16_t) * 2 * (size_t)frames);
}

uint64_t zapl_dsnd_frames_mixed(void)
{
  Lock lock(zapl_audio_mutex);
  return g_ds.frames_mixed;
}

// Every sound slot takes the audio mutex: SDL's audio thread mixes.
const ZaplAudioDriver zapl_audio_dsnd_driver = {
    dsnd_open,        dsnd_open_readback, dsnd_close,      dsnd_update,
    dsnd_render,      dsnd_sound_new,     dsnd_sound_clone, dsnd_sound_free,
    dsnd_play,        dsnd_stop,          dsnd_set_rate,   dsnd_set_volume,
    dsnd_set_pan,     dsnd_set_loop,      dsnd_get_position, dsnd_write,
};
