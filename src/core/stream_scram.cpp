// The scrambled layer: AES-256-CBC files with a small header (see stream.h).
// The key comes only from the environment and is wiped after use.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/digest.h"
#include "core/mem.h"
#include "core/stream.h"

// Delivers the plain bytes of an AES-256-CBC file in pieces of any size, and makes such files.
// scram_open reads the 32 clear header bytes, loads the key and decrypts the check block;
// scram_read then decrypts block by block on demand, carrying chain and the unused part of plain
// from call to call. The file position, chain and plain move together, so nothing else may read or
// seek the FILE while a reader uses it. The reader only borrows the FILE: neither a failed open
// nor scram_close closes it.
struct ScramReader {
  FILE *file;
  AesContext aes;
  uint8_t chain[16];   // previous ciphertext block (CBC)
  uint8_t plain[16];   // the current decrypted block
  int plain_next;      // next undelivered byte of plain; 16 when used up
  int64_t remaining;   // plain bytes not yet delivered
};

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'S', 'C', 'R', 'A', 'M', '1'};
constexpr char kCheck[17] = "QVSCRAM key ok!\n";

void wipe(void *p, size_t n) { explicit_bzero(p, n); }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Exactly 64 hex digits, optionally surrounded by blanks.
bool parse_key(const char *text, size_t n, uint8_t key[32]) {
  size_t i = 0;
  while (i < n && is_blank((unsigned char)text[i])) i++;
  // Two digits make one byte, high half first: "a7" gives 10 << 4 | 7 = 167. A bad digit leaves
  // key partly filled, so scram_load_key wipes it on failure.
  for (int b = 0; b < 32; b++) {
    if (i + 2 > n) return false;
    int hi = hex_value((unsigned char)text[i]);
    int lo = hex_value((unsigned char)text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    key[b] = (uint8_t)(hi << 4 | lo);
    i += 2;
  }
  while (i < n && is_blank((unsigned char)text[i])) i++;
  return i == n;
}

uint32_t get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
         (uint32_t)p[3] << 24;
}

// Rounds up to whole 16-byte blocks: 20 becomes 32, 32 stays 32 and 0 stays 0.
int64_t padded(int64_t length) { return (length + 15) / 16 * 16; }

// Decrypts the next ciphertext block into r->plain; false when it is missing.
bool next_block(ScramReader *r) {
  uint8_t cipher[16];
  if (fread(cipher, 1, 16, r->file) != 16) return false;
  // Decryption overwrites its block, so the ciphertext stays in cipher: it is the chain value for
  // the next block.
  memcpy(r->plain, cipher, 16);
  aes_decrypt_block(&r->aes, r->plain);
  for (int i = 0; i < 16; i++) r->plain[i] ^= r->chain[i];
  memcpy(r->chain, cipher, 16);
  r->plain_next = 0;
  return true;
}

// Bytes from the file's current position to its end, or -1.
int64_t bytes_to_end(FILE *f) {
  long here = ftell(f);
  if (here < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
  long end = ftell(f);
  if (fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

}  // namespace

int scram_load_key(unsigned char key[32]) {
  memset(key, 0, 32);
  bool ok = false;
  // When QV_SCRAM_KEY is set, even to a malformed value, the key file is not tried.
  if (const char *text = getenv("QV_SCRAM_KEY")) {
    ok = parse_key(text, strlen(text), key);
  } else if (const char *path = getenv("QV_SCRAM_KEY_FILE")) {
    if (FILE *f = fopen(path, "rb")) {
      char buffer[256];
      size_t n = fread(buffer, 1, sizeof buffer, f);
      // A longer file is not a key file.
      ok = n < sizeof buffer && !ferror(f) && parse_key(buffer, n, key);
      wipe(buffer, sizeof buffer);
      fclose(f);
    }
  }
  if (!ok) wipe(key, 32);
  return ok ? 1 : 0;
}

ScramReader *scram_open(FILE *file, int window_length) {
  if (!file || window_length < SCRAM_HEADER_SIZE) return nullptr;
  uint8_t head[32];
  if (fread(head, 1, 32, file) != 32) return nullptr;
  if (memcmp(head, kMagic, 8) != 0 || get_u32(head + 12) != 0) return nullptr;
  int64_t length = get_u32(head + 8);
  // Worked out in 64 bits, as a damaged length can reach 4294967295. A length of 20 needs 48 + 32
  // = 80 bytes; 32 are already read, so at least 48 must be left in the file.
  int64_t total = SCRAM_HEADER_SIZE + padded(length);
  int64_t left = bytes_to_end(file);
  if (total > window_length || left < 0 || total - 32 > left) return nullptr;

  uint8_t key[32];
  if (!scram_load_key(key)) return nullptr;
  ScramReader *r = (ScramReader *)mem_alloc(sizeof(ScramReader));
  if (!r) {
    wipe(key, sizeof key);
    return nullptr;
  }
  r->file = file;
  aes_init(&r->aes, key);
  wipe(key, sizeof key);
  memcpy(r->chain, head + 16, 16);
  r->remaining = length;
  if (!next_block(r) || memcmp(r->plain, kCheck, 16) != 0) {
    scram_close(r);
    return nullptr;
  }
  // Marks the check block as used up, so the first scram_read goes on to the first data block.
  r->plain_next = 16;
  return r;
}

int scram_read(ScramReader *r, void *buffer, int n) {
  if (!r || n <= 0) return 0;
  uint8_t *out = (uint8_t *)buffer;
  int got = 0;
  while (got < n && r->remaining > 0) {
    if (r->plain_next == 16 && !next_block(r)) {
      r->remaining = 0;  // the file was cut short after the open
      break;
    }
    int64_t take = 16 - r->plain_next;
    if (take > n - got) take = n - got;
    // Holds back the zero padding: with 20 plain bytes the second block gives 4 and its other 12
    // are not delivered.
    if (take > r->remaining) take = r->remaining;
    memcpy(out + got, r->plain + r->plain_next, (size_t)take);
    r->plain_next += (int)take;
    r->remaining -= take;
    got += (int)take;
  }
  return got;
}

int64_t scram_bytes_left(const ScramReader *r) { return r ? r->remaining : 0; }

void scram_close(ScramReader *r) {
  if (!r) return;
  aes_done(&r->aes);
  // Comes after aes_done because it clears the context too, along with the last decrypted block.
  wipe(r, sizeof *r);
  mem_free(r);
}

std::vector<unsigned char> scram_encode(const unsigned char key[32],
                                        const unsigned char iv[16],
                                        const void *plain, int length) {
  std::vector<unsigned char> out;
  // The extra 15 keeps the padded file size within an int.
  if (length < 0 || length > STREAM_WHOLE_FILE - SCRAM_HEADER_SIZE - 15)
    return out;
  out.resize((size_t)(SCRAM_HEADER_SIZE + padded(length)), 0);
  memcpy(out.data(), kMagic, 8);
  for (int i = 0; i < 4; i++) out[8 + i] = (unsigned char)(length >> (8 * i));
  memcpy(out.data() + 16, iv, 16);
  memcpy(out.data() + 32, kCheck, 16);
  if (length > 0) memcpy(out.data() + 48, plain, (size_t)length);
  AesContext aes;
  aes_init(&aes, key);
  const unsigned char *chain = iv;
  // Starts at the check block; the first 32 bytes stay clear. chain points into out, so out must
  // not be resized in this loop.
  for (size_t at = 32; at < out.size(); at += 16) {
    for (int i = 0; i < 16; i++) out[at + i] ^= chain[i];
    aes_encrypt_block(&aes, out.data() + at);
    chain = out.data() + at;
  }
  aes_done(&aes);
  return out;
}
