// Engine sound synthesis: each frame renders the firings of the next tenth
// of a second from the sound table through the pipe filter into the slot's
// looping voice, then sets its Doppler rate, distance volume and pan.
#include "render/engine_sound.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bike/bike.h"
#include "platform/zapl.h"

int (*g_engine_sound_hidden_hook)(int slot) = nullptr;

namespace {

constexpr int RING_MASK = ENGINE_RING - 1;
constexpr int LOOK_AHEAD = 4410;        // 0.1 s
constexpr int MOST_PER_CALL = 8820;
constexpr int PHASE_ONE = 1 << 24;      // one firing
constexpr float MIN_FIRING_HZ = 5.0f;
// Above the Nyquist rate a firing is inaudible anyway, and the phase step
// would pass 2^24 and overflow.
constexpr float MAX_FIRING_HZ = 22050.0f;

// Clamps that give the lower bound for NaN, so no NaN reaches a conversion.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
double clampd(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

int phase_step(float frequency)
{
  return (int)std::floor((double)frequency / SOUND_RATE * PHASE_ONE + 0.5);
}

// Leading keys not above the value, along one row or column of the table.
int keys_at_or_below(const SoundTable *t, float value, int by_rows)
{
  const int count = by_rows ? t->rows : t->columns;
  int i = 0;
  while (i < count && (by_rows ? t->cells[i * t->columns].rpm_key : t->cells[i].load_key) <= value)
    i++;
  return i;
}

float blend(float value, float key_low, float key_high)
{
  return clampf((value - key_low) / (key_high - key_low), 0.0f, 1.0f);
}

// A firing starts at sample k of the n of this call.
void start_firing(EngineSound *s, int k, int n, float rpm, float load)
{
  EngineProfile &p = s->profile;
  const SoundTable *t = p.table;
  const unsigned c = (unsigned)s->cycle_counter;
  float r = s->previous_rpm + (float)k / (float)n * (rpm - s->previous_rpm);
  r = p.scale[c % (unsigned)p.scale_count] * (r + p.bias[c % (unsigned)p.bias_count]);
  if (!(r >= p.min_rpm))
    r = std::isnan(p.min_rpm) ? 0.0f : p.min_rpm;

  const int i = keys_at_or_below(t, r, 1), j = keys_at_or_below(t, load, 0);
  const int F = i - 1 < 0 ? 0 : i - 1 > t->rows - 1 ? t->rows - 1 : i - 1;
  const int G = i > t->rows - 1 ? t->rows - 1 : i;
  const int I = j - 1 < 0 ? 0 : j - 1 > t->columns - 1 ? t->columns - 1 : j - 1;
  const int J = j > t->columns - 1 ? t->columns - 1 : j;

  s->cycle_phase -= PHASE_ONE;
  s->cycle_counter = (int)(c + 1u);
  const float frequency = clampf(r * p.firings / 60.0f, MIN_FIRING_HZ, MAX_FIRING_HZ);
  s->firing_frequency = frequency;

  const SoundCell *cells = t->cells;
  const int cols = t->columns;
  const float u = F == G ? 1.0f : blend(r, cells[F * cols].rpm_key, cells[G * cols].rpm_key);
  const float w = I == J ? 1.0f : blend(load, cells[I].load_key, cells[J].load_key);
  const SoundCell *pick[ENGINE_TABLE_VOICES] = {&cells[F * cols + I], &cells[G * cols + I],
                                                &cells[F * cols + J], &cells[G * cols + J]};
  const float weight[ENGINE_TABLE_VOICES] = {(1 - u) * (1 - w), u * (1 - w), w * (1 - u), u * w};
  for (int v = 0; v < ENGINE_TABLE_VOICES; v++) {
    const SoundCell *cell = pick[v];
    EngineTableVoice &voice = s->voices[v];
    unsigned L = c + 1u;
    if (cell->remap)
      L = (unsigned)cell->remap[L % (unsigned)cell->remap_count];
    const double q = (double)cell->length / cell->cycles;
    voice.samples = cell->samples;
    voice.length = cell->length;
    voice.weight = weight[v];
    // Below 2^32: lengths stop at 2^22 samples and the rate at half of 44100.
    voice.position = (unsigned)std::trunc((double)(L % (unsigned)cell->cycles) * q) * 1024u;
    voice.step = (unsigned)clampd(std::trunc(frequency / SOUND_RATE * q * 1024.0), 0.0, 4294967295.0);
  }
}

// The pipe taps that sound (a zero coefficient adds nothing to the sum),
// and the shortest of their delays.
struct Taps {
  int count;
  int delay[ENGINE_TAPS];
  float coefficient[ENGINE_TAPS];
  int shortest;
};

void taps_of(const EngineProfile &p, Taps *t)
{
  t->count = 0;
  t->shortest = ENGINE_RING;
  for (int l = 0; l < ENGINE_TAPS; l++)
    if (p.coefficient[l] != 0.0f) {
      t->delay[t->count] = p.delay[l];
      t->coefficient[t->count++] = p.coefficient[l];
      const int d = ENGINE_RING - p.delay[l];
      t->shortest = d < t->shortest ? d : t->shortest;
    }
}

constexpr int ECHO_BLOCK = 256;
typedef float Float4 __attribute__((vector_size(16)));

// The pipe's echoes for `count` samples from ring index w, count being at
// most the shortest delay, so that every tap reads samples made before.
// Summed tap by tap over the block, in the same order for every sample.
void echoes(const float *ring, const Taps &taps, int w, int count, float *acc)
{
  for (int k = 0; k < count; k++)
    acc[k] = 0.0f;
  for (int l = 0; l < taps.count; l++) {
    const float c = taps.coefficient[l];
    const int from = (w + taps.delay[l]) & RING_MASK;
    const int first = count < ENGINE_RING - from ? count : ENGINE_RING - from;
    const float *src = ring + from;
    int k = 0;
    // Four samples at a time; each lane does the same multiply and add.
    for (; k + 4 <= first; k += 4) {
      Float4 a, r;
      std::memcpy(&a, acc + k, sizeof a);
      std::memcpy(&r, src + k, sizeof r);
      a += c * r;
      std::memcpy(acc + k, &a, sizeof a);
    }
    for (; k < first; k++)
      acc[k] += c * src[k];
    for (k = first; k < count; k++)
      acc[k] += c * ring[k - first];
  }
}

// `count` samples from ring index w with the present table voices (no
// firing starts inside): pipe echoes plus the voices, into the ring and as
// unsigned 8-bit into out. Returns the next write index.
int render_run(EngineSound *s, const Taps &taps, int w, int count, uint8_t *out)
{
  EngineTableVoice *heard[ENGINE_TABLE_VOICES];
  int voices = 0;
  for (EngineTableVoice &v : s->voices) {
    if (v.samples && v.weight != 0.0f)
      heard[voices++] = &v;
    else
      v.position += v.step * (unsigned)count;   // silent: only its place moves on
  }
  float *ring = s->ring;
  const int block = taps.shortest < ECHO_BLOCK ? taps.shortest : ECHO_BLOCK;
  float acc[ECHO_BLOCK];
  for (int done = 0; done < count;) {
    const int part = count - done < block ? count - done : block;
    echoes(ring, taps, w, part, acc);
    // Voice by voice over the block: each sample still sums its echoes,
    // then voices 0 to 3, in that order.
    for (int i = 0; i < voices; i++) {
      EngineTableVoice &v = *heard[i];
      const float *samples = v.samples, weight = v.weight;
      const unsigned length = (unsigned)v.length, step = v.step;
      unsigned position = v.position;
      for (int k = 0; k < part; k++) {
        const unsigned at = position >> 10;
        if (at < length)
          acc[k] += weight * samples[at];
        position += step;
      }
      v.position = position;
    }
    for (int k = 0; k < part; k++) {
      // A NaN or infinity kept in the ring would feed back for good.
      float y = acc[k];
      y = std::isfinite(y) ? clampf(y, -16.0f, 16.0f) : 0.0f;
      ring[w] = y;
      // Rounded to nearest: y x 127 + 127.5 stays above -2048.
      const int byte = (int)(y * 127.0f + 127.5f + 2048.0f) - 2048;
      out[done + k] = (uint8_t)(byte < 0 ? 0 : byte > 255 ? 255 : byte);
      w = (w + 1) & RING_MASK;
    }
    done += part;
  }
  return w;
}

// Doppler rate, distance volume and pan of the voice, heard from the camera.
void place_voice(EngineSound *s, const EngineSoundInput *in, float gain)
{
  float d[3], D2 = 0.0f;
  for (int k = 0; k < 3; k++) {
    d[k] = g_camera_eye[k] - in->position[k];
    D2 += d[k] * d[k];
  }
  const float D = std::sqrt(D2);
  float f = 1.0f, pan = 0.0f;
  if (D2 >= 1.0f / 1024.0f) {
    float u[3] = {d[0] / D, d[1] / D, d[2] / D};
    float sv = 1.0f - (in->velocity[0] * u[0] + in->velocity[1] * u[1] + in->velocity[2] * u[2]) / SPEED_OF_SOUND;
    float lv = 1.0f - (g_camera_vel[0] * u[0] + g_camera_vel[1] * u[1] + g_camera_vel[2] * u[2]) / SPEED_OF_SOUND;
    f = 8.0f * sv >= lv ? lv / sv : 0.125f;
    pan = -(u[0] * g_camera_rot[0] + u[1] * g_camera_rot[3] + u[2] * g_camera_rot[6]) * 32767.0f;
    if (std::isnan(pan))
      pan = 0.0f;
  }
  zapl_sound_set_rate(s->voice, (int)clampf(f * (float)SOUND_RATE, 100.0f, 1000000.0f));
  const float a = clampf(1.0f + (D - 1.0f) / 48.0f, 1.0f, INFINITY);
  zapl_sound_set_volume(s->voice, (int)clampf(gain * s->volume_factor * 32767.0f / a, 0.0f, 32767.0f));
  zapl_sound_set_pan(s->voice, (int)clampf(pan, -32767.0f, 32767.0f));
}

} // namespace

int engine_sound_update_input(EngineSound *s, const EngineSoundInput *in, float gain)
{
  if (!s->voice)
    return 0;
  static uint8_t out[ENGINE_RING];
  const float rpm = in->rpm;
  const int p = zapl_sound_get_position(s->voice);
  int n = (p + LOOK_AHEAD - s->write_index) & RING_MASK;
  if (n > MOST_PER_CALL)
    n = MOST_PER_CALL;
  if (n > 0) {
    const EngineProfile &prof = s->profile;
    const float low = prof.low_torque, high = prof.high_torque;
    // Equal torques make a step rather than 0/0.
    const float load = high == low ? (in->torque >= low ? 1.0f : 0.0f)
                                   : clampf((in->torque - low) / (high - low), 0.0f, 1.0f);
    Taps taps;
    taps_of(prof, &taps);
    int A = phase_step(s->firing_frequency);
    int w = s->write_index & RING_MASK;
    for (int k = 0; k < n;) {
      // The samples up to and including the one whose phase passes a firing.
      const int64_t to_firing = ((int64_t)PHASE_ONE - s->cycle_phase + A - 1) / A;
      const int run = to_firing < 1 ? 1 : to_firing < n - k ? (int)to_firing : n - k;
      w = render_run(s, taps, w, run, out + k);
      s->cycle_phase += run * A;
      k += run;
      if (s->cycle_phase > PHASE_ONE - 1) {
        start_firing(s, k - 1, n, rpm, load);
        A = phase_step(s->firing_frequency);
      }
    }
    s->write_index = w;
    s->previous_rpm = rpm;
    zapl_sound_write(s->voice, n, out, (w - n) & RING_MASK);
  }
  place_voice(s, in, gain);
  return n;
}

void engine_sound_update(const Bike *bike, EngineSound *sound, float gain)
{
  if (!bike || !sound->voice)
    return;
  EngineSoundInput in;
  in.rpm = bike_get_engine_rpm(bike);
  in.torque = bike_engine_torque(bike);
  dBodyID body = bike_get_frame_body(bike);
  const dReal *pos = dBodyGetPosition(body);
  const dReal *vel = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; k++) {
    in.position[k] = (float)pos[k];
    in.velocity[k] = (float)vel[k];
  }
  engine_sound_update_input(sound, &in, gain);
}

float engine_sound_rider_gain(const EngineSoundFrame *f, int slot)
{
  if (g_engine_sound_hidden_hook && g_engine_sound_hidden_hook(slot))
    return 0.0f;
  double master = 1.0;
  if (f->paused || f->view == 2)
    master = 0.0;
  else if (f->menu_open)
    master = f->viewed_is_local ? 0.0 : 0.25;
  // In double, as the settings are, rounded to float once.
  const double volume = master * f->volume * 0.1;
  return (float)(slot == f->viewed_slot ? volume : volume * f->comp_volume * 0.1);
}

void engine_sound_update_all(const EngineSoundFrame *frame)
{
  if (!g_audio)
    return;
  for (int slot = 0; slot < MAX_RIDERS; slot++)
    if (g_riders[slot] && g_engine_sounds[slot].voice)
      engine_sound_update(g_riders[slot], &g_engine_sounds[slot], engine_sound_rider_gain(frame, slot));
}
