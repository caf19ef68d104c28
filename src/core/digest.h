// RIPEMD-160 digests (game data, track and shape files, online checks),
// AES-256 on single blocks (the scrambled-file layer of streams) and the
// MT19937 random numbers of a race, seeded with g_tick at each restart.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- RIPEMD-160 ----------------------------------------------------------------

struct Rmd160Context {
  uint32_t state[5];   // chaining values h0..h4
  uint8_t digest[20];  // written by rmd160_final
  uint32_t bytes_lo;   // message length in bytes, low word
  uint32_t bytes_hi;   // carry of bytes_lo
  uint8_t block[64];   // the partial input block
  int fill;            // bytes in block, 0..63
};

void rmd160_init(Rmd160Context *ctx);
void rmd160_update(Rmd160Context *ctx, const void *bytes, size_t n);
// Pads and writes the 20-byte result into ctx->digest.
void rmd160_final(Rmd160Context *ctx);
// 1 when the text starts with 40 hexadecimal digits (either case) that spell
// the digest, else 0 (also for a shorter text or any other character).
int rmd160_equals_hex(const char *hex, const uint8_t digest[20]);
// One compression of a 64-byte block read as 16 little-endian words.
void rmd160_compress(Rmd160Context *ctx, const uint32_t words[16]);

// ---- AES-256 -------------------------------------------------------------------

struct AesContext {
  uint8_t key[32];     // working round keys during one block operation
  uint8_t enckey[32];  // the cipher key
  uint8_t deckey[32];  // the last round keys, where decryption starts
};

void aes_init(AesContext *ctx, const uint8_t key[32]);
// Both work in place on one 16-byte block (ECB).
void aes_decrypt_block(AesContext *ctx, uint8_t block[16]);
void aes_encrypt_block(AesContext *ctx, uint8_t block[16]);
// Wipes all key material of the context.
void aes_done(AesContext *ctx);

// ---- MT19937 -------------------------------------------------------------------

void mt_seed(uint32_t seed);
// The reference generator's next output, one state word regenerated per call.
uint32_t mt_next(void);
