// The software mixer: 8-bit mono voices resampled once at creation, 32 gain
// steps per side by table, the loudest sides heard first, gain changes held
// to the next midpoint crossing so they do not click.
#include "platform/zapl_audio_local.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Adds the playing voices into 32-bit sums per channel and turns those into unsigned 8-bit output,
// interleaved for stereo. Playing a voice links its sides into lists by channel and gain, which
// zapl_mixer_render walks once per block. Play and stop mostly set flags; mix_side acts on them,
// and the end of the render clears them and unlinks finished voices. Nothing here takes a lock, so
// calls on one mixer must not overlap.
constexpr int MAX_RATE = 1 << 20;
constexpr int MAX_FRAMES = 1 << 20;
constexpr int64_t MAX_SAMPLE = 0x7fffffff;

// Row g, entry u: sign(u - 128) * floor((|u - 128| - 1) * g / 32); 128 is 0.
struct GainTable {
  int8_t rows[ZAPL_GAINS][256];
};
constexpr GainTable make_gain_table()
{
  GainTable t{};
  for (int g = 0; g < ZAPL_GAINS; g++)
    for (int u = 0; u < 256; u++) {
      int d = u < 128 ? 128 - u : u - 128;
      // Gain 16 turns byte 200 into 71 * 16 / 32 = 35 and byte 56 into -35. Taking 1 off the
      // distance keeps byte 0, which is 128 away, within int8_t.
      int v = d == 0 ? 0 : (d - 1) * g / 32;
      t.rows[g][u] = (int8_t)(u < 128 ? -v : v);
    }
  return t;
}
// Built at compile time: two mixers on two threads never race to build it.
constexpr GainTable kGainTable = make_gain_table();

// With volume 0x7fff, pan 0 gives 15 on both sides and pan -0x8000 gives 31 left and 0 right. The
// largest product at that volume still fits a signed int.
int side_gain_left(int volume, int pan) { return ((0x7fff - pan) * volume) >> 26; }
int side_gain_right(int volume, int pan) { return (volume * (pan + 0x8000)) >> 26; }

// Per output frame: `whole` bytes plus the carry of `fraction` += `step`.
struct Stepping {
  uint32_t whole;
  uint32_t step;
};
// 33075 over 22050 gives whole 1 and step 0x80000000, so the position moves by 1 and 2 bytes in
// turn.
Stepping stepping(int rate, int output_rate)
{
  Stepping s;
  s.whole = (uint32_t)(rate / output_rate);
  // Rounded up so that rate / output_rate = 1/2 or 1/3 repeats each byte
  // exactly 2 or 3 times; a truncated step misses the first carry.
  uint64_t rest = (uint64_t)(rate % output_rate) << 32;
  s.step = (uint32_t)((rest + (uint64_t)output_rate - 1) / (uint64_t)output_rate);
  return s;
}
inline void advance(uint32_t &position, uint32_t &fraction, const Stepping &s)
{
  // The unsigned sum wraps at 2^32, and a result below the old fraction is the carry of one more
  // byte.
  uint32_t f = fraction + s.step;
  position += s.whole + (f < fraction ? 1u : 0u);
  fraction = f;
}

// The side's gain selects the list, so it must not change while the side is linked.
void list_link(ZaplMixer *m, int channel, ZaplVoiceSide *side)
{
  ZaplVoiceSide *&head = m->lists[channel][side->gain];
  side->prev = nullptr;
  side->next = head;
  if (head)
    head->prev = side;
  head = side;
}

void list_unlink(ZaplMixer *m, int channel, ZaplVoiceSide *side)
{
  // A side without a predecessor is the head of its list, which is found again through its gain.
  if (side->prev)
    side->prev->next = side->next;
  else
    m->lists[channel][side->gain] = side->next;
  if (side->next)
    side->next->prev = side->prev;
  side->next = side->prev = nullptr;
}

void voice_link(ZaplSound *v)
{
  list_link(v->mixer, 0, &v->left_side);
  if (v->flags & ZAPL_VOICE_STEREO)
    list_link(v->mixer, 1, &v->right_side);
}

void voice_unlink(ZaplSound *v)
{
  list_unlink(v->mixer, 0, &v->left_side);
  if (v->flags & ZAPL_VOICE_STEREO)
    list_unlink(v->mixer, 1, &v->right_side);
}

void voice_track(ZaplMixer *m, ZaplSound *v)
{
  v->mixer = m;
  v->all_prev = nullptr;
  v->all_next = m->voices;
  if (m->voices)
    m->voices->all_prev = v;
  m->voices = v;
}

void voice_untrack(ZaplSound *v)
{
  // The mixer is null once zapl_mixer_destroy has let the voice go; there is no list left to leave
  // then.
  if (!v->mixer)
    return;
  if (v->all_prev)
    v->all_prev->all_next = v->all_next;
  else
    v->mixer->voices = v->all_next;
  if (v->all_next)
    v->all_next->all_prev = v->all_prev;
  v->all_next = v->all_prev = nullptr;
}

// New gains from volume and pan; a playing voice moves to its new lists.
void voice_regain(ZaplSound *v)
{
  // The unlinking must come before the gains change, because list_unlink finds the list head by
  // the old gain.
  int playing = v->mixer && (v->flags & ZAPL_VOICE_PLAYING);
  if (playing)
    voice_unlink(v);
  v->left_side.gain = (uint8_t)side_gain_left(v->volume, v->pan);
  v->right_side.gain = (uint8_t)side_gain_right(v->volume, v->pan);
  if (playing)
    voice_link(v);
}

void side_init(ZaplVoiceSide *side, ZaplSound *v)
{
  side->voice = v;
  side->next = side->prev = nullptr;
  // Zero means no earlier sound to finish, so mix_side skips its old-gain run.
  side->previous_gain = 0;
}

// Mixes (audible) or only advances (silent) one side for a whole block.
void mix_side(ZaplMixer *m, ZaplVoiceSide *side, int32_t *acc, int audible)
{
  ZaplSound *v = side->voice;
  const uint8_t *data = v->sample->bytes();
  const uint32_t length = (uint32_t)v->sample->length;
  const int ended = v->flags & ZAPL_VOICE_ENDED;
  const int restart = v->flags & ZAPL_VOICE_RESTART;
  const int loop = v->flags & ZAPL_VOICE_LOOP;
  const int frames = m->frames;
  const Stepping st = stepping(v->rate, v->output_rate);
  uint32_t pos = side->position, frac = side->fraction;
  // a is the gain to reach, 0 for a stopped or inaudible side; b is the gain the last block ended
  // with.
  int a = audible && !ended ? side->gain : 0;
  int b = side->previous_gain;
  int n = 0;
  int ran_out = 0;

  // The old gain lasts until the waveform leaves its current half.
  if (b && (a != b || restart)) {
    const int8_t *row = kGainTable.rows[b];
    // The top bit tells which side of the midpoint 128 a byte lies on, so a run that starts at
    // byte 200 lasts until a byte below 128.
    const uint8_t half = data[pos] & 0x80;
    while (n < frames && (data[pos] & 0x80) == half) {
      acc[n++] += row[data[pos]];
      advance(pos, frac, st);
      if (pos >= length) {
        pos = 0;
        frac = 0;
        // A pending restart plays it again; the end doesn't stop it.
        ran_out = !loop && !restart;
        break;
      }
    }
  }
  // Stored even if no crossing came in this block, so the old gain is held for one block at most.
  side->previous_gain = (uint8_t)a;
  // Rewinds only now, after the old run has played out to its crossing.
  if (restart) {
    pos = 0;
    frac = 0;
  }
  if (!ended && !ran_out && n < frames) {
    if (a) {
      const int8_t *row = kGainTable.rows[a];
      while (n < frames) {
        acc[n++] += row[data[pos]];
        advance(pos, frac, st);
        if (pos >= length) {
          if (loop) {
            // A modulo, not a subtraction, since one step can pass the end of a short sample more
            // than once.
            pos %= length;  // the fraction carries over
          } else {
            pos = 0;
            frac = 0;
            ran_out = 1;
            break;
          }
        }
      }
    } else {
      // A silent side jumps in one go: 512 frames at rate 11025 into 22050 move it 256 bytes. The
      // product needs 64 bits.
      uint64_t to = pos + (uint64_t)(frames - n) * (uint64_t)v->rate / (uint64_t)v->output_rate;
      if (to >= length) {
        if (loop) {
          to %= length;
        } else {
          to = 0;
          ran_out = 1;
        }
      }
      pos = (uint32_t)to;
      frac = 0;
    }
  }
  side->position = pos;
  side->fraction = frac;
  // The flag belongs to the voice, but mix_side doesn't test it, so the other side still mixes its
  // part of this block.
  if (ran_out)
    v->flags |= ZAPL_VOICE_RAN_OUT;
}

uint8_t to_byte(int32_t v)
{
  // Clamps before shifting to unsigned: a sum of 300 becomes 255, -200 becomes 0 and silence
  // becomes 128.
  return (uint8_t)((v < -128 ? -128 : v > 127 ? 127 : v) + 128);
}

} // namespace

ZaplSample *zapl_sample_new(int length)
{
  if (length <= 0)
    return nullptr;
  // Header and sample bytes share one block, so a single free releases both. The bytes are left
  // unset for the caller to fill.
  ZaplSample *s = (ZaplSample *)malloc(sizeof(ZaplSample) + (size_t)length);
  if (!s)
    return nullptr;
  s->refcount = 1;
  s->length = length;
  return s;
}

void zapl_sample_release(ZaplSample *s)
{
  if (s && --s->refcount <= 0)
    free(s);
}

int zapl_sample_write(ZaplSample *s, int length, const uint8_t *data, int offset)
{
  if (!s || length < 0 || (length && !data))
    return 0;
  if (!length)
    return 1;
  int64_t size = s->length;
  int64_t n = length < size ? length : size;
  // The sample acts as a ring, and only the last n bytes of a long write matter. 250 bytes at
  // offset 0 into a size of 100 start at 50: bytes 150..199 go to 50..99, then 200..249 to 0..49.
  int64_t at = ((int64_t)offset + length - n) % size;
  // The remainder of a negative offset is negative; -10 in a size of 100 becomes 90.
  if (at < 0)
    at += size;
  const uint8_t *from = data + (length - n);
  uint8_t *bytes = s->bytes();
  int64_t first = n < size - at ? n : size - at;
  memcpy(bytes + at, from, (size_t)first);
  memcpy(bytes, from + first, (size_t)(n - first));
  return 1;
}

const int8_t *zapl_mixer_gain_row(int gain)
{
  return gain >= 1 && gain < ZAPL_GAINS ? kGainTable.rows[gain] : nullptr;
}

ZaplMixer *zapl_mixer_create(int rate, int frames, int stereo, int voice_budget)
{
  if (rate <= 0 || rate > MAX_RATE || frames <= 0 || frames > MAX_FRAMES)
    return nullptr;
  int channels = stereo ? 2 : 1;
  // One block holds the mixer, then 4 bytes per frame and channel for the sums, then the output
  // bytes. calloc also leaves all lists empty.
  size_t bytes = sizeof(ZaplMixer) + (size_t)frames * (4 * channels + channels);
  ZaplMixer *m = (ZaplMixer *)calloc(1, bytes);
  if (!m)
    return nullptr;
  int32_t *acc = reinterpret_cast<int32_t *>(m + 1);
  m->left = acc;
  m->right = stereo ? acc + frames : nullptr;
  m->output = reinterpret_cast<uint8_t *>(acc + (size_t)frames * channels);
  m->voice_budget = voice_budget;
  m->stereo = stereo ? 1 : 0;
  m->rate = rate;
  m->frames = frames;
  return m;
}

void zapl_mixer_destroy(ZaplMixer *m)
{
  if (!m)
    return;
  // Sounds the game forgot to free stay valid to free, but belong to no one.
  for (ZaplSound *v = m->voices, *next; v; v = next) {
    next = v->all_next;
    if (v->flags & ZAPL_VOICE_PLAYING)
      voice_unlink(v);
    v->flags &= (uint8_t) ~(ZAPL_VOICE_PLAYING | ZAPL_VOICE_RESTART | ZAPL_VOICE_ENDED |
                            ZAPL_VOICE_RAN_OUT);
    v->mixer = nullptr;
    v->all_next = v->all_prev = nullptr;
  }
  free(m);
}

ZaplSound *zapl_mixer_sound_new(ZaplMixer *m, int length, const uint8_t *data, int rate)
{
  if (!m || length <= 0 || rate < 0)
    return nullptr;
  // 1000 bytes at 11025 for a 22050 mixer become 2000. A rate of 0 takes the data as it is.
  int64_t new_length = rate ? (int64_t)length * m->rate / rate : length;
  if (new_length > MAX_SAMPLE)
    return nullptr;
  // The mixing code takes positions modulo the length, so a sample needs at least one byte.
  if (new_length < 1)
    new_length = 1;
  ZaplSample *s = zapl_sample_new((int)new_length);
  ZaplSound *v = (ZaplSound *)calloc(1, sizeof(ZaplSound));
  if (!s || !v) {
    zapl_sample_release(s);
    free(v);
    return nullptr;
  }
  uint8_t *out = s->bytes();
  if (!data)
    memset(out, 128, (size_t)new_length);  // silence, to be written later
  else if (new_length == length)
    memcpy(out, data, (size_t)length);
  else
    for (int64_t i = 0; i < new_length; i++)
      out[i] = data[i * length / new_length];

  side_init(&v->left_side, v);
  side_init(&v->right_side, v);
  // The sample already has the mixer's rate, so equal values here step one byte per frame.
  v->output_rate = v->rate = m->rate;
  v->volume = ZAPL_VOLUME_MAX;
  v->flags = m->stereo ? ZAPL_VOICE_STEREO : 0;
  v->pan = m->stereo ? 0 : ZAPL_PAN_MONO;
  v->sample = s;
  voice_track(m, v);
  voice_regain(v);
  return v;
}

ZaplSound *zapl_mixer_sound_clone(ZaplSound *voice)
{
  if (!voice || !voice->mixer)
    return nullptr;
  ZaplSound *v = (ZaplSound *)malloc(sizeof(ZaplSound));
  if (!v)
    return nullptr;
  *v = *voice;
  v->flags &= (uint8_t) ~(ZAPL_VOICE_PLAYING | ZAPL_VOICE_RESTART | ZAPL_VOICE_ENDED |
                          ZAPL_VOICE_RAN_OUT);
  // The struct copy brought over links and voice pointers that belong to the original; these must
  // be reset before the clone can be linked.
  side_init(&v->left_side, v);
  side_init(&v->right_side, v);
  // Both voices share the bytes, so a write through one is heard in the other.
  v->sample->refcount++;
  voice_track(voice->mixer, v);
  return v;
}

void zapl_mixer_sound_free(ZaplSound *v)
{
  if (!v)
    return;
  // The lists go first, while v and its mixer pointer are intact; the sample survives if a clone
  // still holds it.
  if (v->mixer && (v->flags & ZAPL_VOICE_PLAYING))
    voice_unlink(v);
  voice_untrack(v);
  zapl_sample_release(v->sample);
  free(v);
}

int zapl_mixer_play(ZaplSound *v)
{
  if (!v || !v->mixer)
    return 0;
  v->flags &= (uint8_t)~ZAPL_VOICE_ENDED;
  v->flags |= ZAPL_VOICE_RESTART;
  // A playing voice is already linked, and linking it twice would corrupt the lists; the restart
  // flag alone replays it.
  if (!(v->flags & ZAPL_VOICE_PLAYING)) {
    v->flags |= ZAPL_VOICE_PLAYING;
    voice_link(v);
  }
  return 1;
}

int zapl_mixer_stop(ZaplSound *v)
{
  if (!v)
    return 0;
  // Only marks the voice: the next render finishes its old-gain run and unlinks it. A play before
  // that render cancels the stop.
  v->flags |= ZAPL_VOICE_ENDED;
  return 1;
}

int zapl_mixer_set_rate(ZaplSound *v, int rate)
{
  // The stepping runs forwards only; a rate of 0 or less is refused.
  if (!v || rate <= 0)
    return 0;
  v->rate = rate;
  return 1;
}

int zapl_mixer_set_volume(ZaplSound *v, int volume)
{
  if (!v)
    return 0;
  v->volume = volume < 0 ? 0 : volume > ZAPL_VOLUME_MAX ? ZAPL_VOLUME_MAX : volume;
  voice_regain(v);
  return 1;
}

int zapl_mixer_set_pan(ZaplSound *v, int pan)
{
  if (!v)
    return 0;
  if (!(v->flags & ZAPL_VOICE_STEREO) || pan < ZAPL_PAN_MONO)
    v->pan = ZAPL_PAN_MONO;
  else
    v->pan = pan > 0x7fff ? 0x7fff : pan;
  voice_regain(v);
  return 1;
}

int zapl_mixer_set_loop(ZaplSound *v, int flag)
{
  if (!v)
    return 0;
  // Only the low bit of flag counts, so 2 turns looping off.
  v->flags = (uint8_t)((v->flags & ~ZAPL_VOICE_LOOP) | (flag & 1));
  return 1;
}

int zapl_mixer_get_position(ZaplSound *v)
{
  // Until a render carries out a pending restart, the stored position belongs to the old run, so 0
  // is reported.
  if (!v || (v->flags & (ZAPL_VOICE_PLAYING | ZAPL_VOICE_RESTART)) != ZAPL_VOICE_PLAYING)
    return 0;
  // Counts bytes of the resampled sample, not of the data first passed in.
  return (int)v->left_side.position;
}

int zapl_mixer_write(ZaplSound *v, int length, const uint8_t *data, int offset)
{
  return v ? zapl_sample_write(v->sample, length, data, offset) : 0;
}

void zapl_mixer_render(ZaplMixer *m)
{
  const int frames = m->frames;
  memset(m->left, 0, sizeof(int32_t) * (size_t)frames);
  if (m->stereo)
    memset(m->right, 0, sizeof(int32_t) * (size_t)frames);

  // Loudest first, left and right sides taken in turn.
  int budget = m->voice_budget;
  for (int g = ZAPL_GAINS - 1; g >= 0; g--) {
    ZaplVoiceSide *l = m->lists[0][g], *r = m->lists[1][g];
    while (l || r) {
      if (l) {
        // The budget counts sides, not voices, so a stereo voice can use two. Sides past it, or at
        // gain 0, still advance and stay in time.
        int audible = budget > 0 && g > 0;
        budget -= audible;
        mix_side(m, l, m->left, audible);
        l = l->next;
      }
      if (r) {
        int audible = budget > 0 && g > 0;
        budget -= audible;
        mix_side(m, r, m->right, audible);
        r = r->next;
      }
    }
  }

  // Both sides go on from the left side's place; ended voices leave.
  for (int g = ZAPL_GAINS - 1; g >= 0; g--) {
    for (ZaplVoiceSide *s = m->lists[0][g], *next; s; s = next) {
      // Read before voice_unlink clears the side's links.
      next = s->next;
      ZaplSound *v = s->voice;
      // Cleared only here, because both sides must see the flag while they are mixed.
      v->flags &= (uint8_t)~ZAPL_VOICE_RESTART;
      // The sides can drift apart within a block, since a silent one jumps by whole bytes while an
      // audible one steps by fractions.
      v->right_side.position = s->position;
      v->right_side.fraction = s->fraction;
      if (v->flags & (ZAPL_VOICE_ENDED | ZAPL_VOICE_RAN_OUT)) {
        v->flags &= (uint8_t) ~(ZAPL_VOICE_ENDED | ZAPL_VOICE_RAN_OUT | ZAPL_VOICE_PLAYING);
        voice_unlink(v);
        // Nothing sounds any more: a later play starts clean, without an
        // old run to finish first.
        v->left_side.previous_gain = 0;
        v->right_side.previous_gain = 0;
      }
    }
  }

  uint8_t *out = m->output;
  if (m->stereo) {
    for (int i = 0; i < frames; i++) {
      out[2 * i] = to_byte(m->left[i]);
      out[2 * i + 1] = to_byte(m->right[i]);
    }
  } else {
    for (int i = 0; i < frames; i++)
      out[i] = to_byte(m->left[i]);
  }
}
