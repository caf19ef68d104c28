// AES-256 (FIPS-197) on single 16-byte blocks with the key schedule worked
// out on the fly, so a context holds 96 bytes rather than 240 of round keys.
#include "core/aes_local.h"
#include "core/digest.h"

#include <cstring>
#include <string.h>

namespace {
constexpr uint8_t xtime_c(uint8_t x)
{
  return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

struct SBoxes {
  uint8_t fwd[256];
  uint8_t inv[256];
};

// The S-box is the multiplicative inverse followed by the affine map; built
// at compile time instead of typing out 512 constants. The powers of the
// generator 3 reach every non-zero byte once and the inverse of 3^k is
// 3^(255 - k), which keeps the work within every compiler's constexpr budget.
constexpr SBoxes make_sboxes()
{
  SBoxes t{};
  uint8_t power[255] = {};
  int log[256] = {};
  uint8_t v = 1;
  for (int k = 0; k < 255; k++) {
    power[k] = v;
    log[v] = k;
    v = (uint8_t)(xtime_c(v) ^ v);
  }
  for (int x = 0; x < 256; x++) {
    const uint8_t inverse = x ? power[(255 - log[x]) % 255] : 0;
    unsigned b = inverse, s = b;
    for (int r = 1; r <= 4; r++)
      s ^= ((b << r) | (b >> (8 - r))) & 0xff;
    s ^= 0x63;
    t.fwd[x] = (uint8_t)s;
    t.inv[s] = (uint8_t)x;
  }
  return t;
}

constexpr SBoxes kBoxes = make_sboxes();
static_assert(kBoxes.fwd[0x00] == 0x63 && kBoxes.fwd[0x53] == 0xed && kBoxes.inv[0x63] == 0x00);
} // namespace

uint8_t aes_xtime(uint8_t x)
{
  return xtime_c(x);
}

void aes_sub_bytes(uint8_t block[16])
{
  for (int i = 0; i < 16; i++)
    block[i] = kBoxes.fwd[block[i]];
}

void aes_inv_sub_bytes(uint8_t block[16])
{
  for (int i = 0; i < 16; i++)
    block[i] = kBoxes.inv[block[i]];
}

void aes_add_round_key(uint8_t block[16], const uint8_t key[16])
{
  for (int i = 0; i < 16; i++)
    block[i] ^= key[i];
}

void aes_add_round_key_copy(uint8_t block[16], const uint8_t from[32], uint8_t to[32])
{
  for (int i = 0; i < 16; i++) {
    to[i] = from[i];
    to[i + 16] = from[i + 16];
    block[i] ^= from[i];
  }
}

// The state is column-major: byte row + 4 * column. Row r turns left by r.
void aes_shift_rows(uint8_t block[16])
{
  uint8_t old[16];
  memcpy(old, block, 16);
  for (int row = 1; row < 4; row++)
    for (int col = 0; col < 4; col++)
      block[row + 4 * col] = old[row + 4 * ((col + row) & 3)];
}

void aes_inv_shift_rows(uint8_t block[16])
{
  uint8_t old[16];
  memcpy(old, block, 16);
  for (int row = 1; row < 4; row++)
    for (int col = 0; col < 4; col++)
      block[row + 4 * col] = old[row + 4 * ((col - row + 4) & 3)];
}

void aes_mix_columns(uint8_t block[16])
{
  for (int col = 0; col < 16; col += 4) {
    uint8_t a0 = block[col], a1 = block[col + 1], a2 = block[col + 2], a3 = block[col + 3];
    uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    block[col] = a0 ^ all ^ xtime_c(a0 ^ a1);
    block[col + 1] = a1 ^ all ^ xtime_c(a1 ^ a2);
    block[col + 2] = a2 ^ all ^ xtime_c(a2 ^ a3);
    block[col + 3] = a3 ^ all ^ xtime_c(a3 ^ a0);
  }
}

void aes_inv_mix_columns(uint8_t block[16])
{
  // The inverse matrix is the forward one times {04}x^2 + {05}: premultiply
  // each column by that, then mix forwards.
  for (int col = 0; col < 16; col += 4) {
    uint8_t u = xtime_c(xtime_c(block[col] ^ block[col + 2]));
    uint8_t v = xtime_c(xtime_c(block[col + 1] ^ block[col + 3]));
    block[col] ^= u;
    block[col + 1] ^= v;
    block[col + 2] ^= u;
    block[col + 3] ^= v;
  }
  aes_mix_columns(block);
}

void aes_expand_enc_key(uint8_t key[32], uint8_t *rcon)
{
  key[0] ^= kBoxes.fwd[key[29]] ^ *rcon;
  key[1] ^= kBoxes.fwd[key[30]];
  key[2] ^= kBoxes.fwd[key[31]];
  key[3] ^= kBoxes.fwd[key[28]];
  *rcon = xtime_c(*rcon);
  for (int i = 4; i < 16; i++)
    key[i] ^= key[i - 4];
  for (int i = 16; i < 20; i++)
    key[i] ^= kBoxes.fwd[key[i - 4]];
  for (int i = 20; i < 32; i++)
    key[i] ^= key[i - 4];
}

void aes_expand_dec_key(uint8_t key[32], uint8_t *rcon)
{
  // Undo the forward step from its last word back to its first.
  for (int i = 31; i >= 20; i--)
    key[i] ^= key[i - 4];
  for (int i = 16; i < 20; i++)
    key[i] ^= kBoxes.fwd[key[i - 4]];
  for (int i = 15; i >= 4; i--)
    key[i] ^= key[i - 4];
  *rcon = (uint8_t)((*rcon >> 1) ^ ((*rcon & 1) ? 0x8d : 0));
  key[0] ^= kBoxes.fwd[key[29]] ^ *rcon;
  key[1] ^= kBoxes.fwd[key[30]];
  key[2] ^= kBoxes.fwd[key[31]];
  key[3] ^= kBoxes.fwd[key[28]];
}

void aes_init(AesContext *ctx, const uint8_t key[32])
{
  memcpy(ctx->enckey, key, 32);
  memcpy(ctx->deckey, key, 32);
  uint8_t rcon = 1;
  for (int i = 0; i < 7; i++)
    aes_expand_enc_key(ctx->deckey, &rcon);
}

void aes_encrypt_block(AesContext *ctx, uint8_t block[16])
{
  uint8_t rcon = 1;
  aes_add_round_key_copy(block, ctx->enckey, ctx->key);
  for (int round = 1; round < 14; round++) {
    aes_sub_bytes(block);
    aes_shift_rows(block);
    aes_mix_columns(block);
    if (round & 1) {
      aes_add_round_key(block, ctx->key + 16);
    } else {
      aes_expand_enc_key(ctx->key, &rcon);
      aes_add_round_key(block, ctx->key);
    }
  }
  aes_sub_bytes(block);
  aes_shift_rows(block);
  aes_expand_enc_key(ctx->key, &rcon);
  aes_add_round_key(block, ctx->key);
}

void aes_decrypt_block(AesContext *ctx, uint8_t block[16])
{
  uint8_t rcon = 0x80;
  aes_add_round_key_copy(block, ctx->deckey, ctx->key);
  aes_inv_shift_rows(block);
  aes_inv_sub_bytes(block);
  for (int round = 13; round >= 1; round--) {
    if (round & 1) {
      aes_expand_dec_key(ctx->key, &rcon);
      aes_add_round_key(block, ctx->key + 16);
    } else {
      aes_add_round_key(block, ctx->key);
    }
    aes_inv_mix_columns(block);
    aes_inv_shift_rows(block);
    aes_inv_sub_bytes(block);
  }
  aes_add_round_key(block, ctx->key);
}

void aes_done(AesContext *ctx)
{
  // Not a plain memset: the compiler may not drop a wipe of dead memory.
  explicit_bzero(ctx, sizeof *ctx);
}
