// Ruts: wheel samples packed into erode packets, decoded into one queue and
// stamped into the ground. Single precision throughout: every participant
// decodes the same packets and must dig the same ruts.
#include <climits>
#include <cmath>

#include "globals/globals.h"
#include "terrain/terrain.h"

ErodeEntry g_erode_queue[ERODE_QUEUE_SIZE];
int g_erode_read = 0;
int g_erode_count = 0;
int g_erode_full_reported = 0;
int g_erode_defer_until = INT_MAX;

void (*g_erode_send_hook)(const unsigned char *packet, int length) = erode_send_offline;

namespace {

constexpr float ERODE_SPREAD_MAX = 64.0f;   // feet of step range per packet
constexpr float ERODE_BOUND_MARGIN = 0.0625f;
constexpr int ERODE_FLUSH_AGE = 64;         // ticks
constexpr int ERODE_HOLD_TICKS = 256;
constexpr float ERODE_HOLD_RADIUS2 = 100.0f;  // 10 ft around the local rider

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// floor(v + 0.5) as a code in 0..max. The top code can round up past max
// in single precision (16777215 + 0.5 rounds to 2^24), which would wrap
// into a neighbouring byte.
unsigned near_code(float v, unsigned max) {
  float q = std::floor(v + 0.5f);
  if (!(q > 0.0f)) return 0;
  if (q >= (float)max) return max;
  return (unsigned)q;
}

unsigned range_code(float r) {
  return near_code((clampf(r, -1024.0f, 1024.0f) + 1024.0f) / 2048.0f * 65535.0f, 65535);
}
float range_value(unsigned q) { return (float)q / 65535.0f * 2048.0f - 1024.0f; }

unsigned position_code(float p, float extent) {
  if (!(extent > 0.0f)) return 0;
  return near_code(clampf(p, 0.0f, extent) / extent * 16777215.0f, 16777215);
}
float position_value(unsigned q, float extent) { return (float)q / 16777215.0f * extent; }

unsigned direction_code(float d) {
  return near_code((clampf(d, -1.0f, 1.0f) + 1.0f) * 0.5f * 255.0f, 255);
}
float direction_value(unsigned q) { return (float)q / 255.0f * 2.0f - 1.0f; }

// The step from the decoded previous position within the decoded bounds.
unsigned step_code(float p, float previous, float lo, float hi) {
  float range = hi - lo;
  if (!(range > 0.0f)) return 0;
  return near_code((clampf(p - previous, lo, hi) - lo) / range * 255.0f, 255);
}
float step_value(unsigned q, float previous, float lo, float hi) {
  return previous + (float)q / 255.0f * (hi - lo) + lo;
}

void put16(unsigned char *out, unsigned v) {
  out[0] = (unsigned char)(v & 255);
  out[1] = (unsigned char)(v >> 8);
}
void put24(unsigned char *out, unsigned v) {
  out[0] = (unsigned char)(v & 255);
  out[1] = (unsigned char)((v >> 8) & 255);
  out[2] = (unsigned char)(v >> 16);
}
unsigned get16(const unsigned char *in) { return (unsigned)in[0] | ((unsigned)in[1] << 8); }
unsigned get24(const unsigned char *in) {
  return (unsigned)in[0] | ((unsigned)in[1] << 8) | ((unsigned)in[2] << 16);
}

float terrain_extent(void) {
  return g_terrain && g_terrain->heights ? g_terrain->extent : 0.0f;
}

// x * 0.5 / cell_size in this order, as the wheel contact finds its tile: a
// rounded 0.5 / cell_size can put a point just short of a tile edge into the
// next tile.
const TileErode &tile_erode_at(const Terrain *t, float x, float z) {
  int last = (1 << t->levels) - 1;
  int tx = (int)clampf(x * 0.5f / t->cell_size, 0.0f, (float)last);
  int tz = (int)clampf(z * 0.5f / t->cell_size, 0.0f, (float)last);
  return t->tile_erode[t->tilemap[tz * (last + 1) + tx]];
}

void queue_push(const ErodeEntry &entry) {
  if (g_erode_count >= ERODE_QUEUE_SIZE) {
    if (!g_erode_full_reported) {
      g_erode_full_reported = 1;
      console_print("Erode queue full!");
    }
    return;
  }
  g_erode_queue[(g_erode_read + g_erode_count) % ERODE_QUEUE_SIZE] = entry;
  g_erode_count++;
}

void flush(ErodeSampleBuffer *b, int count) {
  int saved = b->count;
  b->count = count;
  unsigned char packet[ERODE_PACKET_MAX];
  int length = erode_pack(packet, b);
  b->count = saved;
  if (length > 0) g_erode_send_hook(packet, length);
}

}  // namespace

void erode_send_offline(const unsigned char *packet, int length) { erode_unpack(packet, length); }

void erode_wheel_reset(ErodeSampleBuffer *b) {
  b->count = 0;
  b->last_tick = 0;
  b->delta_min[0] = b->delta_min[1] = 0.0f;
  b->delta_max[0] = b->delta_max[1] = 0.0f;
}

void erode_wheel_sample(ErodeSampleBuffer *b, float x, float z, float depth, float speed,
                        float push_x, float push_z) {
  if (b->count >= ERODE_BUFFER_SAMPLES ||
      (b->count > 0 && g_tick - b->last_tick > ERODE_FLUSH_AGE)) {
    flush(b, b->count);
    erode_wheel_reset(b);
  }
  if (!(depth > 0.0f)) return;
  const Terrain *t = g_terrain;
  if (!t || !t->tilemap || !(t->cell_size > 0.0f)) return;
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  const TileErode &e = tile_erode_at(t, x, z);

  float s = tile_erode_speed_factor(&e, speed);
  float fx = s * push_x, fz = s * push_z;
  float m2 = fx * fx + fz * fz;
  // Squared pushes are compared as floats; a non-finite push is no sample.
  if (!std::isfinite(m2) || m2 <= e.lower * e.lower || m2 <= 1.0f / 1024.0f) return;
  float m = std::sqrt(m2);
  float g = tile_erode_push_factor(&e, m);
  float k = (0.875f * g + 0.125f) / m;

  int n = b->count;
  float *sample = b->samples[n];
  sample[0] = x;
  sample[1] = z;
  sample[2] = fx * k;
  sample[3] = fz * k;
  if (n == 0) {
    b->count = 1;
  } else {
    float step[2] = {x - b->samples[n - 1][0], z - b->samples[n - 1][1]};
    float lo[2], hi[2];
    for (int a = 0; a < 2; a++) {
      lo[a] = n == 1 ? step[a] : std::fmin(b->delta_min[a], step[a]);
      hi[a] = n == 1 ? step[a] : std::fmax(b->delta_max[a], step[a]);
    }
    // From the second sample on the range must also reach back to a zero
    // step, so a single long jump (a reset bike) starts a new packet too
    // instead of being clamped by the range code.
    float spread = 0.0f;
    for (int a = 0; a < 2; a++) {
      float w = n == 1 ? std::fabs(step[a]) : hi[a] - lo[a];
      if (w > spread) spread = w;
    }
    if (spread > ERODE_SPREAD_MAX) {
      flush(b, n);
      float moved[4] = {sample[0], sample[1], sample[2], sample[3]};
      erode_wheel_reset(b);
      for (int i = 0; i < 4; i++) b->samples[0][i] = moved[i];
      b->count = 1;
    } else {
      for (int a = 0; a < 2; a++) {
        b->delta_min[a] = lo[a];
        b->delta_max[a] = hi[a];
      }
      b->count = n + 1;
    }
  }
  b->last_tick = g_tick;
}

int erode_pack(unsigned char *out, const ErodeSampleBuffer *b) {
  int count = b->count < ERODE_BUFFER_SAMPLES ? b->count : ERODE_BUFFER_SAMPLES;
  if (count <= 0) return 0;
  float extent = terrain_extent();
  unsigned lo_code[2], hi_code[2];
  float lo[2], hi[2];
  for (int a = 0; a < 2; a++) {
    lo_code[a] = range_code(b->delta_min[a] - ERODE_BOUND_MARGIN);
    hi_code[a] = range_code(b->delta_max[a] + ERODE_BOUND_MARGIN);
    lo[a] = range_value(lo_code[a]);
    hi[a] = range_value(hi_code[a]);
  }
  put16(out + 0, lo_code[0]);
  put16(out + 2, lo_code[1]);
  put16(out + 4, hi_code[0]);
  put16(out + 6, hi_code[1]);
  unsigned px = position_code(b->samples[0][0], extent);
  unsigned pz = position_code(b->samples[0][1], extent);
  put24(out + 8, px);
  put24(out + 11, pz);
  out[14] = (unsigned char)direction_code(b->samples[0][2]);
  out[15] = (unsigned char)direction_code(b->samples[0][3]);
  float previous[2] = {position_value(px, extent), position_value(pz, extent)};
  for (int i = 1; i < count; i++) {
    unsigned char *o = out + 16 + 4 * (i - 1);
    for (int a = 0; a < 2; a++) {
      unsigned q = step_code(b->samples[i][a], previous[a], lo[a], hi[a]);
      o[a] = (unsigned char)q;
      previous[a] = step_value(q, previous[a], lo[a], hi[a]);
    }
    o[2] = (unsigned char)direction_code(b->samples[i][2]);
    o[3] = (unsigned char)direction_code(b->samples[i][3]);
  }
  return 16 + 4 * (count - 1);
}

void erode_unpack(const unsigned char *packet, int length) {
  if (!packet || length < 16) return;
  // Positions are fractions of the terrain: without one they mean nothing.
  float extent = terrain_extent();
  if (!(extent > 0.0f) || !std::isfinite(extent)) return;
  int count = (length - 16) / 4 + 1;
  if (count > ERODE_BUFFER_SAMPLES) count = ERODE_BUFFER_SAMPLES;
  float lo[2] = {range_value(get16(packet + 0)), range_value(get16(packet + 2))};
  float hi[2] = {range_value(get16(packet + 4)), range_value(get16(packet + 6))};
  ErodeEntry e;
  e.x = position_value(get24(packet + 8), extent);
  e.z = position_value(get24(packet + 11), extent);
  e.dx = direction_value(packet[14]);
  e.dz = direction_value(packet[15]);
  queue_push(e);
  for (int i = 1; i < count; i++) {
    const unsigned char *in = packet + 16 + 4 * (i - 1);
    e.x = step_value(in[0], e.x, lo[0], hi[0]);
    e.z = step_value(in[1], e.z, lo[1], hi[1]);
    e.dx = direction_value(in[2]);
    e.dz = direction_value(in[3]);
    queue_push(e);
  }
}

void erode_apply_queue(const float *position, float strength) {
  Terrain *t = g_terrain;
  if (!t || !t->heights || !t->tilemap || !(t->cell_size > 0.0f)) return;
  if (g_erode_defer_until < g_tick) {
    g_erode_defer_until = INT_MAX;
    position = nullptr;
  }
  int budget = g_erode_count / 64 + 32;
  for (; budget > 0; budget--) {
    if (g_erode_count == 0) return;
    const ErodeEntry e = g_erode_queue[g_erode_read];
    if (position) {
      float ox = e.x - position[0], oz = e.z - position[2];
      if (ox * ox + oz * oz < ERODE_HOLD_RADIUS2) {
        // The head waits for the local rider to move on, but not for ever;
        // later entries wait behind it so every participant keeps one order.
        if (g_tick <= INT_MAX - ERODE_HOLD_TICKS && g_tick + ERODE_HOLD_TICKS < g_erode_defer_until)
          g_erode_defer_until = g_tick + ERODE_HOLD_TICKS;
        return;
      }
    }
    g_erode_read = (g_erode_read + 1) % ERODE_QUEUE_SIZE;
    g_erode_count--;
    const TileErode &te = tile_erode_at(t, e.x, e.z);
    float len = std::sqrt(e.dx * e.dx + e.dz * e.dz);
    if (len > 0.0f && std::isfinite(len)) {
      float f = clampf((len - 0.125f) * 1.1428572f, 0.0f, 1.0f);
      float d = f * te.displacement;
      float x2 = e.x - d * e.dx / len, z2 = e.z - d * e.dz / len;
      float h1 = terrain_height_at(t, e.x, e.z), h2 = terrain_height_at(t, x2, z2);
      if (h2 - h1 <= d * te.max_slope) {
        float amount = strength / 2048.0f * te.depth;
        terrain_stamp(t, e.x, e.z, te.radius, -amount);
        terrain_stamp(t, x2, z2, te.radius, amount);
      }
    }
    g_erode_defer_until = INT_MAX;
  }
}

void erode_queue_reset(void) {
  g_erode_read = 0;
  g_erode_count = 0;
  g_erode_defer_until = INT_MAX;
}
