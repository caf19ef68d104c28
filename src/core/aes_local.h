// The single steps of AES-256 that aes.cpp composes; exposed for its tests.
#pragma once
#include <cstdint>

uint8_t aes_xtime(uint8_t x);
void aes_sub_bytes(uint8_t block[16]);
void aes_inv_sub_bytes(uint8_t block[16]);
void aes_add_round_key(uint8_t block[16], const uint8_t key[16]);
// The same while copying the 32-byte key `from` into the working key `to`.
void aes_add_round_key_copy(uint8_t block[16], const uint8_t from[32], uint8_t to[32]);
void aes_shift_rows(uint8_t block[16]);
void aes_inv_shift_rows(uint8_t block[16]);
void aes_mix_columns(uint8_t block[16]);
void aes_inv_mix_columns(uint8_t block[16]);
// One step of the 256-bit key schedule forwards (uses, then doubles *rcon)
// or backwards (halves *rcon, then uses it).
void aes_expand_enc_key(uint8_t key[32], uint8_t *rcon);
void aes_expand_dec_key(uint8_t key[32], uint8_t *rcon);
