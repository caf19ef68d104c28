// What the audio files share: the driver table, the software mixer and its
// voices. The game sees ZaplSound opaque and the audio handle as an int.
#pragma once
#include "platform/zapl.h"

#include <cstdint>
#include <mutex>

// ---- Software mixer -------------------------------------------------------

constexpr int ZAPL_GAINS = 32;          // gain steps per side, 0 silent
constexpr int ZAPL_VOLUME_MAX = 0x7fff;
constexpr int ZAPL_PAN_MONO = -0x8000;  // the pan of every voice of a mono mixer

// Voice flags.
constexpr uint8_t ZAPL_VOICE_LOOP = 0x01;
constexpr uint8_t ZAPL_VOICE_PLAYING = 0x02;   // linked into the gain lists
constexpr uint8_t ZAPL_VOICE_STEREO = 0x04;
constexpr uint8_t ZAPL_VOICE_RESTART = 0x08;   // the next render starts it over
constexpr uint8_t ZAPL_VOICE_ENDED = 0x10;     // stopped, or ran out last block
constexpr uint8_t ZAPL_VOICE_RAN_OUT = 0x20;   // a side reached the end this block

// Unsigned 8-bit mono PCM shared by a voice and its clones; the bytes follow.
struct ZaplSample {
  int refcount;
  int length;
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(this + 1); }
};

// A sample of `length` bytes (above 0) with one reference; NULL without memory.
ZaplSample *zapl_sample_new(int length);
// Drops one reference, freeing the sample with the last.
void zapl_sample_release(ZaplSample *sample);
// Writes the last min(length, sample length) bytes of data into the sample
// as a ring from (offset + the bytes skipped), wrapping at its end.
int zapl_sample_write(ZaplSample *sample, int length, const uint8_t *data, int offset);

struct ZaplMixer;

// The voice as it feeds one output channel.
struct ZaplVoiceSide {
  ZaplSound *voice;
  ZaplVoiceSide *next, *prev;  // the gain list of its channel
  uint32_t position;           // byte offset into the sample, below its length
  uint32_t fraction;           // fractional byte, units of 2^-32
  uint8_t gain;                // 0..31
  uint8_t previous_gain;       // the gain it was last mixed with
};

// A mixer voice is the sound of the mixer drivers.
struct ZaplSound {
  ZaplVoiceSide left_side;   // left, or the one channel of a mono mixer
  ZaplVoiceSide right_side;  // used only on a stereo mixer
  int output_rate;           // the mixer's rate when the voice was made
  int rate;                  // playback rate; the data counts as output_rate
  int volume;                // 0..0x7fff
  int pan;                   // -0x8000..0x7fff
  uint8_t flags;
  ZaplSample *sample;
  ZaplMixer *mixer;          // NULL once its mixer has closed
  ZaplSound *all_next, *all_prev;  // every voice of the mixer, for its close
};

struct ZaplMixer {
  uint8_t *output;  // frames x channels bytes, the block of the last render
  int32_t *left;    // left (or mono) accumulator
  int32_t *right;   // NULL on a mono mixer
  int voice_budget; // voice sides mixed audibly per block
  int stereo;
  int rate;         // output rate in Hz
  int frames;       // frames per block
  ZaplVoiceSide *lists[2][ZAPL_GAINS];  // per channel and gain, newest first
  ZaplSound *voices;                    // every voice made on this mixer
};

// One allocation holding the record and its arrays; NULL when rate or
// frames are out of range or memory is short.
ZaplMixer *zapl_mixer_create(int rate, int frames, int stereo, int voice_budget);
// Detaches every voice still alive (they stay valid to free) and frees it.
void zapl_mixer_destroy(ZaplMixer *mixer);

ZaplSound *zapl_mixer_sound_new(ZaplMixer *mixer, int length, const uint8_t *data, int rate);
ZaplSound *zapl_mixer_sound_clone(ZaplSound *voice);
void zapl_mixer_sound_free(ZaplSound *voice);
int zapl_mixer_play(ZaplSound *voice);
int zapl_mixer_stop(ZaplSound *voice);
int zapl_mixer_set_rate(ZaplSound *voice, int rate);
int zapl_mixer_set_volume(ZaplSound *voice, int volume);
int zapl_mixer_set_pan(ZaplSound *voice, int pan);
int zapl_mixer_set_loop(ZaplSound *voice, int flag);
int zapl_mixer_get_position(ZaplSound *voice);
int zapl_mixer_write(ZaplSound *voice, int length, const uint8_t *data, int offset);
// Mixes one block of `frames` frames into `output`.
void zapl_mixer_render(ZaplMixer *mixer);

// Row g (1..31) of the gain table: 256 signed values indexed by the byte.
const int8_t *zapl_mixer_gain_row(int gain);

// ---- Driver table ---------------------------------------------------------

// Slots in the fixed order; `state` is the driver's own record.
struct ZaplAudioDriver {
  void *(*open)(ZaplDisplay *display);
  void *(*open_readback)(ZaplDisplay *display, int rate, int frames);
  void (*close)(void *state);
  int (*update)(void *state);
  const uint8_t *(*render)(void *state);
  ZaplSound *(*sound_new)(void *state, int length, const uint8_t *data, int rate);
  ZaplSound *(*sound_clone)(ZaplSound *sound);
  void (*sound_free)(ZaplSound *sound);
  int (*play)(ZaplSound *sound);
  int (*stop)(ZaplSound *sound);
  int (*set_rate)(ZaplSound *sound, int rate);
  int (*set_volume)(ZaplSound *sound, int volume);
  int (*set_pan)(ZaplSound *sound, int pan);
  int (*set_loop)(ZaplSound *sound, int flag);
  int (*get_position)(ZaplSound *sound);
  int (*write)(ZaplSound *sound, int length, const uint8_t *data, int offset);
};

extern const ZaplAudioDriver zapl_audio_dsnd_driver;      // 16-bit SDL device, its own mix
extern const ZaplAudioDriver zapl_audio_device_driver;    // SDL device, audio thread
extern const ZaplAudioDriver zapl_audio_readback_driver;  // no device, pulled by the game

// Taken around every mix of a device's audio thread and every sound call of
// the device drivers. Recursive: a sound call made while the same thread
// holds it must not hang.
extern std::recursive_mutex zapl_audio_mutex;

// A sound operation called under the audio mutex.
template <auto F> struct ZaplLocked;
template <typename R, typename... A, R (*F)(A...)> struct ZaplLocked<F> {
  static R call(A... args)
  {
    std::lock_guard<std::recursive_mutex> lock(zapl_audio_mutex);
    return F(args...);
  }
};

// ---- The dsnd driver's core, for tests and benchmarks ----------------------

// Volume and pan attenuation in hundredths of a decibel: entry i is
// 2000 log10(i / 1024) truncated toward zero, entry 0 is -10000.
constexpr int ZAPL_DSND_TABLE = 1025;
constexpr int ZAPL_DSND_SILENT = -10000;
const int16_t *zapl_dsnd_table(void);
// Amplitude 0..0x7fff to attenuation, interpolated between table entries.
int zapl_dsnd_attenuation(int amplitude);
// The pair sent to the buffer for a volume and pan: volume attenuation and
// pan (negative lowers the right channel, positive the left).
void zapl_dsnd_volume_pan(int volume, int pan, int *volume_db, int *pan_db);
// Linear gain of an attenuation, 32768 = unity; 0 at -10000 and below.
int zapl_dsnd_gain(int attenuation);
// True when the sound was made by the dsnd driver.
bool zapl_dsnd_is_sound(const ZaplSound *sound);
// Opens the driver's mixing core at `rate` Hz without a device: nothing
// pulls it but zapl_dsnd_mix. Closed by the driver's close slot.
void *zapl_dsnd_open_headless(int rate);
// Mixes `frames` interleaved 16-bit stereo frames of every playing sound,
// under the audio mutex, as the device's audio thread does.
void zapl_dsnd_mix(void *state, int16_t *out, int frames);
// Frames the driver has mixed since open.
uint64_t zapl_dsnd_frames_mixed(void);

// ---- Device driver helpers, pure for tests --------------------------------

// Fragments kept queued for a "sound-mixahead" in milliseconds: ms x 64 /
// 1000, clamped to 1..32.
int zapl_audio_mixahead_fragments(int ms);
// Frames per fragment of 1/64 s at the rate.
int zapl_audio_fragment_frames(int rate);
// The device buffer in frames: the largest power of two not above the
// queued frames, at least 64.
int zapl_audio_device_buffer_frames(int frames, int mixahead);
// Fragments the device driver's audio thread has mixed since open.
uint32_t zapl_audio_device_fragments_written(void);
