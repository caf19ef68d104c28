// Rider state histories: every slot keeps its last 128 packed states by race
// tick, so replayed riders (network, demo, ghost) are set by interpolating
// between the two states around the clock, and the demo writer buffers here.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bike/bike.h"
#include "core/mem.h"
#include "race/race.h"

// Keeps a ring of packed states per slot, sorted by tick, and sets a bike from it at a requested
// tick. add_state_to_history inserts, choose_pair finds the two entries to use, and
// history_apply_at_tick applies one of them or a blend from history_lerp_frames. The head is the
// newest entry and tick -1 marks an empty one. A slot therefore needs history_clear before use,
// since zeroed ticks would pass for states at tick 0.
static_assert(HISTORY_FRAME_BYTES == FRAME_SIZE, "the history holds whole state frames");

uint8_t g_history_states[MAX_RIDERS][HISTORY_SIZE][HISTORY_FRAME_BYTES];
int g_history_ticks[MAX_RIDERS][HISTORY_SIZE];
int g_history_head[MAX_RIDERS];
// States added since the demo writer last emptied the slot, capped at the ring size.
int g_history_pending[MAX_RIDERS];

namespace {

// The mask needs HISTORY_SIZE to be a power of two; it also wraps negatives, so -1 becomes 127.
int ring(int i) { return i & (HISTORY_SIZE - 1); }

unsigned get_u16(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
unsigned get_u24(const uint8_t *p) { return get_u16(p) | (unsigned)p[2] << 16; }
void put_u16(uint8_t *p, unsigned v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put_u24(uint8_t *p, unsigned v) {
  put_u16(p, v);
  p[2] = (uint8_t)(v >> 16);
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Rounds to the nearest code; the clamp keeps the result from overflowing its field.
unsigned code(double v, double scale) { return (unsigned)std::floor(clamp01(v) * scale + 0.5); }

double lerp(double a, double b, double f) { return a + f * (b - a); }

// Four 16-bit codes of (q + 1) / 2; the shorter way round, renormalised.
void lerp_quat(uint8_t *out, const uint8_t *a, const uint8_t *b, double f) {
  double qa[4], qb[4], dot = 0;
  for (int k = 0; k < 4; k++) {
    qa[k] = 2.0 * (get_u16(a + 2 * k) / 65535.0) - 1.0;
    qb[k] = 2.0 * (get_u16(b + 2 * k) / 65535.0) - 1.0;
    dot += qa[k] * qb[k];
  }
  // q and -q are the same orientation, so a negative dot product means the blend would go the long
  // way round.
  if (dot < 0)
    for (double &v : qa) v = -v;
  double q[4], len = 0;
  for (int k = 0; k < 4; k++) {
    q[k] = lerp(qa[k], qb[k], f);
    len += q[k] * q[k];
  }
  len = std::sqrt(len);
  if (!(len > 1e-12)) {   // no direction to keep: a's orientation stays
    std::memcpy(out, a, 8);
    return;
  }
  for (int k = 0; k < 4; k++) {
    const double v = q[k] / len;
    put_u16(out + 2 * k, code(((v < -1 ? -1 : v > 1 ? 1 : v) + 1) / 2, 65535.0));
  }
}

// A wheel turns forward unless it went back by less than 1/8 turn.
uint8_t lerp_wheel(uint8_t a, uint8_t b, double f) {
  // From 250 to 11, a is taken as -5, so halfway gives 3: the wheel rolls on through zero instead
  // of spinning back.
  double va = a / 255.0, vb = b / 255.0;
  if (vb < va - 0.125) va -= 1;
  else if (vb > va + 0.875) vb -= 1;
  double v = lerp(va, vb, f);
  if (v < 0) v += 1;
  return (uint8_t)code(v, 255.0);
}

uint8_t lerp_byte(uint8_t a, uint8_t b, double f) {
  // The two factors multiply to about 1/255, so f = 0 returns byte a unchanged.
  const double va = a * (1.0 / 256) * 1.0039216, vb = b * (1.0 / 256) * 1.0039216;
  return (uint8_t)code(lerp(va, vb, f), 255.0);
}

void lerp_u16(uint8_t *out, const uint8_t *a, const uint8_t *b, double f) {
  put_u16(out, code(lerp(get_u16(a) / 65535.0, get_u16(b) / 65535.0, f), 65535.0));
}

}  // namespace

void history_clear(int slot) {
  if (slot < 0 || slot >= MAX_RIDERS) return;
  g_history_head[slot] = 0;
  g_history_pending[slot] = 0;
  for (int &t : g_history_ticks[slot]) t = -1;
  std::memset(g_history_states[slot], 0, sizeof g_history_states[slot]);
}

void history_clear_all(void) {
  for (int s = 0; s < MAX_RIDERS; s++) history_clear(s);
}

// Inserts in tick order, so late states are accepted. With 8, 12 and 20 stored, adding 16 moves 20
// up one place and puts 16 after 12. The head advances by one, which drops the oldest entry of a
// full ring.
void add_state_to_history(int slot, const uint8_t *frame, int tick) {
  if (slot < 0 || slot >= MAX_RIDERS) {
    console_print("add_state_to_history: slot out of range");
    return;
  }
  if (tick < 0 || !frame) return;   // -1 marks an empty entry
  int *ticks = g_history_ticks[slot];
  const int head = g_history_head[slot];
  int back = 0;   // entries newer than the new tick
  while (back < HISTORY_SIZE && ticks[ring(head - back)] > tick) back++;
  if (back == HISTORY_SIZE) return;   // older than a full ring
  const int found = ring(head - back);
  // The first state stored for a tick stays; a repeat is ignored and does not count as pending.
  if (ticks[found] == tick) return;
  // Moves the newest entry first, so no entry is overwritten before it has been copied.
  for (int j = 0; j < back; j++) {
    const int from = ring(head - j), to = ring(head - j + 1);
    std::memcpy(g_history_states[slot][to], g_history_states[slot][from], HISTORY_FRAME_BYTES);
    ticks[to] = ticks[from];
  }
  g_history_head[slot] = ring(head + 1);
  const int at = ring(found + 1);
  std::memcpy(g_history_states[slot][at], frame, HISTORY_FRAME_BYTES);
  ticks[at] = tick;
  if (g_history_pending[slot] < HISTORY_SIZE) g_history_pending[slot]++;
}

namespace {

// The entries (older a, newer b) the slot is set from at tick t >= 0;
// false for an empty ring.
bool choose_pair(int slot, int t, int *a, int *b) {
  // With ticks 4, 8 and 12 stored, tick 10 gives 8 and 12, tick 8 gives 4 and 8, tick 20 gives 8
  // and 12 to extrapolate from, and tick 2 gives 4 and 8. A single entry serves as both.
  const int *ticks = g_history_ticks[slot];
  const int head = g_history_head[slot];
  int n = 0;
  while (n < HISTORY_SIZE && ticks[ring(head - n)] >= t) n++;
  const int e = ring(head - n);
  if (n == 0) {
    if (ticks[head] < 0) return false;
    *b = head;
    *a = ticks[ring(head - 1)] < 0 ? head : ring(head - 1);
  } else if (n == HISTORY_SIZE || ticks[e] < 0) {
    *a = ring(e + 1);
    *b = n == 1 ? *a : ring(e + 2);
  } else {
    *a = e;
    *b = ring(e + 1);
  }
  return true;
}

}  // namespace

int history_pair_ticks(int slot, int tick, int *tick_a, int *tick_b) {
  int a, b;
  if (slot < 0 || slot >= MAX_RIDERS || !choose_pair(slot, tick > 0 ? tick : 0, &a, &b)) return 0;
  if (tick_a) *tick_a = g_history_ticks[slot][a];
  if (tick_b) *tick_b = g_history_ticks[slot][b];
  return 1;
}

void history_apply_at_tick(int slot, int tick) {
  if (slot < 0 || slot >= MAX_RIDERS || !g_riders[slot]) return;
  const int t = tick > 0 ? tick : 0;
  int a, b;
  if (!choose_pair(slot, t, &a, &b)) return;
  // Without an open demo file, frames are treated as version 5.
  const int version = g_demo_play_file ? g_demo_version : 5;
  const uint8_t *fa = g_history_states[slot][a], *fb = g_history_states[slot][b];
  const int64_t ta = g_history_ticks[slot][a], tb = g_history_ticks[slot][b];
  Bike *bike = g_riders[slot];
  // Equal ticks have to be caught here, or the division below would be by zero.
  if (ta == tb || t <= ta) {
    frame_apply_remote(bike, fa, fa, fa, 1, version);
  } else if (t == tb) {
    frame_apply_remote(bike, fb, fa, fb, (int)(tb - ta), version);
  } else {
    // Past b the fraction exceeds 1, up to HISTORY_EXTRAPOLATE ticks, after which it stops
    // growing. With entries at 8 and 12, tick 10 gives 0.5.
    const int64_t until = t < tb + HISTORY_EXTRAPOLATE ? t : tb + HISTORY_EXTRAPOLATE;
    const float f = (float)(until - ta) / (float)(tb - ta);
    uint8_t c[HISTORY_FRAME_BYTES];
    history_lerp_frames(c, fa, fb, f);
    frame_apply_remote(bike, c, fa, fb, (int)(tb - ta), version);
  }
}

void history_lerp_frames(uint8_t out[HISTORY_FRAME_BYTES], const uint8_t *a, const uint8_t *b, float f) {
  if (f == 0 || (g_demo_play_file && g_demo_version == 4)) {
    std::memmove(out, a, HISTORY_FRAME_BYTES);
    return;
  }
  // Built aside and copied at the end, so out may be the same buffer as a or b.
  uint8_t r[HISTORY_FRAME_BYTES];
  // Positions may run ahead of b; everything else stops at b.
  for (int k = 0; k < 3; k++) {
    const double va = get_u24(a + 3 * k) / 16777215.0, vb = get_u24(b + 3 * k) / 16777215.0;
    put_u24(r + 3 * k, code(lerp(va, vb, f), 16777215.0));
  }
  const double g = f < 1 ? f : 1;
  lerp_quat(r + 9, a + 9, b + 9, g);
  for (int k = 17; k <= 19; k++) r[k] = lerp_byte(a[k], b[k], g);
  for (int k = 0; k < 3; k++) lerp_u16(r + 20 + 2 * k, a + 20 + 2 * k, b + 20 + 2 * k, g);
  lerp_quat(r + 26, a + 26, b + 26, g);
  r[34] = lerp_wheel(a[34], b[34], g);
  r[35] = lerp_wheel(a[35], b[35], g);
  r[36] = a[36];
  lerp_u16(r + 37, a + 37, b + 37, g);
  r[18] &= (uint8_t)~1u;   // an interpolated frame, not a packed one
  std::memcpy(out, r, HISTORY_FRAME_BYTES);
}
