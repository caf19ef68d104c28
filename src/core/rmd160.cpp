// RIPEMD-160: the published 160-bit digest, two parallel lines of 80 steps.
#include "core/digest.h"

#include <cstring>

namespace {
// Message word chosen by each step, left and right line.
constexpr uint8_t kWordL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
    3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12,
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t kWordR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Rotation of each step.
constexpr uint8_t kRotL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kRotR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kAddL[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t kAddR[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// The count must stay within 1..31, because a shift by 32 is undefined; the rotation tables hold
// 5..15 and the other calls pass 10.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions; the right line takes them in reverse order.
template <int R> inline uint32_t mix(uint32_t x, uint32_t y, uint32_t z)
{
  if constexpr (R == 0)
    return x ^ y ^ z;
  else if constexpr (R == 1)
    return (x & y) | (~x & z);
  else if constexpr (R == 2)
    return (x | ~y) ^ z;
  else if constexpr (R == 3)
    return (x & z) | (y & ~z);
  else
    return x ^ (y | ~z);
}

// Working registers of the two lines. Both start from the same chaining state and do not read each
// other until rmd160_compress adds them together.
struct Lines {
  uint32_t al, bl, cl, dl, el;
  uint32_t ar, br, cr, dr, er;
};

// Sixteen steps of both lines; one instance per round so the functions and
// constants are fixed at compile time.
template <int R> inline void run_round(Lines &v, const uint32_t *words)
{
  // The word and rotation tables are indexed by the step over all 80 (round 2 covers 32..47), the
  // added constants by the round.
  for (int j = R * 16; j < R * 16 + 16; j++) {
    // The new value is finished before the registers shift, since it reads the old contents of all
    // five.
    uint32_t t = rol(v.al + mix<R>(v.bl, v.cl, v.dl) + words[kWordL[j]] + kAddL[R], kRotL[j]) + v.el;
    v.al = v.el;
    v.el = v.dl;
    v.dl = rol(v.cl, 10);
    v.cl = v.bl;
    v.bl = t;
    // The right line takes the functions from the other end: round 0 uses mix<4>, round 4 uses
    // mix<0>.
    t = rol(v.ar + mix<4 - R>(v.br, v.cr, v.dr) + words[kWordR[j]] + kAddR[R], kRotR[j]) + v.er;
    v.ar = v.er;
    v.er = v.dr;
    v.dr = rol(v.cr, 10);
    v.cr = v.br;
    v.br = t;
  }
}

inline uint32_t load_le(const uint8_t *p)
{
  // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
  // would reach the sign bit. Bytes 01 02 03 04 give 0x04030201.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void store_le(uint8_t *p, uint32_t v)
{
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Loading byte by byte lets the block have any alignment and keeps the digest independent of the
// host's byte order.
void compress_block(Rmd160Context *ctx, const uint8_t *block)
{
  uint32_t words[16];
  for (int i = 0; i < 16; i++)
    words[i] = load_le(block + 4 * i);
  rmd160_compress(ctx, words);
}

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

// Must run before the first update and again before another message, because rmd160_final leaves
// the chaining state and byte count as they are.
void rmd160_init(Rmd160Context *ctx)
{
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  memset(ctx->digest, 0, sizeof ctx->digest);
  ctx->bytes_lo = 0;
  ctx->bytes_hi = 0;
  ctx->fill = 0;
}

void rmd160_compress(Rmd160Context *ctx, const uint32_t words[16])
{
  uint32_t *h = ctx->state;
  Lines v{h[0], h[1], h[2], h[3], h[4], h[0], h[1], h[2], h[3], h[4]};
  run_round<0>(v, words);
  run_round<1>(v, words);
  run_round<2>(v, words);
  run_round<3>(v, words);
  run_round<4>(v, words);
  // The new h[0] waits in t because h[4] still needs the old one. The other words each read their
  // right-hand neighbour before it is overwritten.
  uint32_t t = h[1] + v.cl + v.dr;
  h[1] = h[2] + v.dl + v.er;
  h[2] = h[3] + v.el + v.ar;
  h[3] = h[4] + v.al + v.br;
  h[4] = h[0] + v.bl + v.cr;
  h[0] = t;
}

// Between calls fill stays in 0..63: a block is compressed as soon as it is full, so rmd160_final
// has room for its marker byte.
void rmd160_update(Rmd160Context *ctx, const void *bytes, size_t n)
{
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  size_t left = n;
  // Callers mostly feed one byte at a time; the common case stays short.
  if (n == 1) {
    ctx->block[ctx->fill++] = *in;
    if (ctx->fill == 64) {
      compress_block(ctx, ctx->block);
      ctx->fill = 0;
    }
    if (++ctx->bytes_lo == 0)
      ctx->bytes_hi++;
    return;
  }
  while (left > 0) {
    // Whole blocks are hashed straight from the input only when nothing is buffered; otherwise
    // they would overtake the earlier bytes.
    if (ctx->fill == 0 && left >= 64) {
      compress_block(ctx, in);
      in += 64;
      left -= 64;
      continue;
    }
    // With 10 bytes buffered and 100 arriving, the first pass takes 54 and compresses, and the
    // next buffers the remaining 46.
    size_t take = (size_t)(64 - ctx->fill) < left ? (size_t)(64 - ctx->fill) : left;
    memcpy(ctx->block + ctx->fill, in, take);
    ctx->fill += (int)take;
    in += take;
    left -= take;
    if (ctx->fill == 64) {
      compress_block(ctx, ctx->block);
      ctx->fill = 0;
    }
  }
  uint32_t before = ctx->bytes_lo;
  ctx->bytes_lo += (uint32_t)n;
  // The low half wrapped exactly when the sum is smaller than before. Widening n first keeps the
  // shift by 32 defined where size_t has 32 bits.
  ctx->bytes_hi += (uint32_t)((uint64_t)n >> 32) + (ctx->bytes_lo < before ? 1 : 0);
}

void rmd160_final(Rmd160Context *ctx)
{
  uint8_t *block = ctx->block;
  int fill = ctx->fill;
  block[fill++] = 0x80;
  // The last 8 bytes belong to the length. With 55 buffered bytes the marker makes 56 and one
  // block is enough; with 56 it makes 57, so this block is padded out and a second one carries the
  // length.
  if (fill > 56) {
    memset(block + fill, 0, (size_t)(64 - fill));
    compress_block(ctx, block);
    fill = 0;
  }
  memset(block + fill, 0, (size_t)(56 - fill));
  store_le(block + 56, ctx->bytes_lo << 3);
  // The count goes from bytes to bits, so the top three bits of the low half move into the high
  // word: 0x20000000 bytes store low 0, high 1.
  store_le(block + 60, ctx->bytes_lo >> 29 | ctx->bytes_hi << 3);
  compress_block(ctx, block);
  ctx->fill = 0;
  for (int i = 0; i < 5; i++)
    store_le(ctx->digest + 4 * i, ctx->state[i]);
}

// Compares pair by pair, high digit first, in either letter case. It returns after the twentieth
// equal pair without looking at what follows.
int rmd160_equals_hex(const char *hex, const uint8_t digest[20])
{
  // Strict digits: a short text stops at its end instead of being read past.
  for (int i = 0; i < 20; i++) {
    int hi = hex_value(hex[2 * i]);
    if (hi < 0)
      return 0;
    int lo = hex_value(hex[2 * i + 1]);
    if (lo < 0 || (hi << 4 | lo) != digest[i])
      return 0;
  }
  return 1;
}
