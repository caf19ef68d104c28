/*
 * Tests the digest, cipher and random number code against known answers and against itself. The
 * RIPEMD-160 tests take messages through init, update and final, fed whole, byte by byte or in
 * pieces, and compare the 20 digest bytes as hex text. The AES-256 tests check whole blocks with
 * known answers, the wiping of the context, and the single round and key steps paired with their
 * inverses. The generator tests compare a Mersenne Twister whose state is global, so it is seeded
 * before numbers are drawn, with reference outputs and with std::mt19937.
 */
#include "core/aes_local.h"
#include "core/digest.h"

#include "globals/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The high four bits come first, so byte 0x9c gives "9c". The letters are lowercase because the
// tests compare the result character for character with lowercase constants.
std::string to_hex(const uint8_t *bytes, int n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; i++) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// Takes two characters at a time and drops a lone last digit: "abc" gives the single byte 0xab.
// hex[i] is tested before hex[i + 1], so the loop does not read past the terminator.
std::vector<uint8_t> from_hex(const char *hex)
{
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back((uint8_t)std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

// A single update call takes the message, so update itself has to walk over the blocks of a long
// one.
std::string rmd_bulk(const std::string &data)
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  rmd160_update(&ctx, data.data(), data.size());
  rmd160_final(&ctx);
  return to_hex(ctx.digest, 20);
}

// Each call adds one byte, so the context has to carry a partly filled block from call to call. An
// empty message makes no update call here, while rmd_bulk makes one of size 0.
std::string rmd_bytewise(const std::string &data)
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  for (char c : data)
    rmd160_update(&ctx, &c, 1);
  rmd160_final(&ctx);
  return to_hex(ctx.digest, 20);
}

// The longest message is 1000000 / 64 = 15625 whole blocks, so its padding falls in a block of its
// own.
TEST(Rmd160, PublishedVectors)
{
  struct Case {
    std::string message;
    const char *digest;
  };
  const Case cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {std::string(80, ' ').replace(0, 80, "1234567890123456789012345678901234567890"
                                           "1234567890123456789012345678901234567890"),
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const Case &c : cases) {
    // Just the first 20 characters and the size go into the failure text; the million byte message
    // would flood it.
    std::string name = c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + ")";
    EXPECT_EQ(rmd_bulk(c.message), c.digest) << name;
    EXPECT_EQ(rmd_bytewise(c.message), c.digest) << name;
  }
}

// Messages around the padding edges: up to 55 bytes pad within the last
// block, 56 to 63 need a further block, 64 starts one; the same one block on.
// Byte i of each message is i * 31 + 7; the digests come from another
// implementation.
TEST(Rmd160, PaddingEdgesMatchAnIndependentImplementation)
{
  struct Case {
    int length;
    const char *digest;
  };
  const Case cases[] = {
      {55, "b0b8230474939917ecb5359dd78d492965729965"},
      {56, "d627d48d28fd05a3954f02580221823e667c5c37"},
      {57, "c5cae390453f1da04a643f0af6595092aa5b6af6"},
      {58, "e3d90489e3d135b8dfc9f023f96dacd593403547"},
      {59, "ae88d1685437ac797516dc3410c51dd3f8d46dc8"},
      {60, "3e45a179b515fc7941c07214b5e143e15d133367"},
      {61, "ef7a7480a43acd6e04a4214754167997ce264c0e"},
      {62, "4f35560a645c481726eab1e9e476a7cf68ce9338"},
      {63, "1306221f1f3d8955b0d87af45ebc21798ae1ba51"},
      {64, "13aaed2eefca44031dfcb63eca3f3bad8eebad46"},
      {119, "01079cde6f10b4033dd236021b66485d407ca9ae"},
      {120, "a5d7cdd22b25330474dd13dacc9f50d3c4ad2fa0"},
      {121, "60409ac836792f6f3c26c3013a530cb0c5e0d64e"},
      {122, "ac227f3dc64769290e2c94b75688c14703e4087e"},
      {123, "3df3c5fd6d82322c676c774145f8a970109c14a1"},
      {124, "8d246b29cbca7089050635210bd7c623d028bcb2"},
      {125, "67521a26bd8a844ca77fe1fb50597e9a3e54e53f"},
      {126, "d1f0f97db77f562a0ea55e740b873d552155aadb"},
      {127, "d9a25588d774cd79506c4b7a379771189ad24c18"},
      {128, "1305c367f78ac6a31efeafff434034ea427f452b"},
  };
  for (const Case &c : cases) {
    std::string data;
    // The cast keeps the low eight bits: i = 9 gives 286, stored as byte 30.
    for (int i = 0; i < c.length; i++)
      data += (char)(i * 31 + 7);
    EXPECT_EQ(rmd_bulk(data), c.digest) << c.length << " bytes";
  }
}

// The byte by byte digest is the reference for each length, and the other ways of feeding the same
// bytes must agree with it.
TEST(Rmd160, SplitFeedingMatchesByteByByte)
{
  const int lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
  for (int n : lengths) {
    std::string data;
    for (int i = 0; i < n; i++)
      data += (char)(i * 31 + 7);
    std::string want = rmd_bytewise(data);
    EXPECT_EQ(rmd_bulk(data), want) << n;
    // Every split into two pieces, and pieces of 3 then the rest.
    for (int cut = 0; cut <= n; cut += (n > 130 ? 37 : 1)) {
      // Up to n = 129 the cut takes each value from 0 to n, so an empty first piece and an empty
      // second piece both occur. For n = 1000 it moves in steps of 37, which gives 28 cuts from 0
      // to 999.
      Rmd160Context ctx;
      rmd160_init(&ctx);
      rmd160_update(&ctx, data.data(), (size_t)cut);
      rmd160_update(&ctx, data.data() + cut, (size_t)(n - cut));
      rmd160_final(&ctx);
      EXPECT_EQ(to_hex(ctx.digest, 20), want) << n << " cut at " << cut;
    }
    // 64 is not a multiple of 3, so pieces straddle block edges: bytes 63 to 65 arrive in one
    // call. std::min shortens the last piece, to one byte when n is 64.
    Rmd160Context ctx;
    rmd160_init(&ctx);
    for (int i = 0; i < n; i += 3)
      rmd160_update(&ctx, data.data() + i, (size_t)std::min(3, n - i));
    rmd160_final(&ctx);
    EXPECT_EQ(to_hex(ctx.digest, 20), want) << n << " in threes";
  }
}

TEST(Rmd160, LengthCarriesIntoHighWord)
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  // Setting the count by hand avoids feeding 4 GiB: 0xfffffff0 + 40 = 0x100000018, so the low word
  // becomes 0x18 and 1 carries into the high word.
  ctx.bytes_lo = 0xfffffff0u;
  uint8_t data[40] = {};
  rmd160_update(&ctx, data, sizeof data);
  EXPECT_EQ(ctx.bytes_lo, 0x18u);
  EXPECT_EQ(ctx.bytes_hi, 1u);
}

// Upper and lower case must both match, and a shorter text must not. The rows with a leading blank
// or plus sign are 40 characters long, so a length check alone would not reject them.
TEST(Rmd160, EqualsHex)
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  rmd160_update(&ctx, "abc", 3);
  rmd160_final(&ctx);
  struct Case {
    const char *hex;
    int equal;
  };
  const Case cases[] = {
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
      {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
      {"8Eb208f7E05d987a9B044a8e98c6b087f15a0BfC", 1},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0},
      {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},
      {"8eb2", 0},
      {"", 0},
      {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", 0},
      {" 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},
      {"+8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rmd160_equals_hex(c.hex, ctx.digest), c.equal) << '"' << c.hex << '"';
}

// The fields are hex text: 64 digits for the 32 byte key, 32 digits for each 16 byte block.
struct AesCase {
  const char *name, *key, *plain, *cipher;
};
const AesCase kAesCases[] = {
    {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"ECB-AES256 block 1", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
};

TEST(Aes256, KnownAnswersBothWays)
{
  for (const AesCase &c : kAesCases) {
    AesContext ctx;
    // The vector from from_hex dies at the end of this statement, so aes_init has to take what it
    // needs from the key during the call.
    aes_init(&ctx, from_hex(c.key).data());
    std::vector<uint8_t> block = from_hex(c.plain);
    aes_encrypt_block(&ctx, block.data());
    EXPECT_EQ(to_hex(block.data(), 16), c.cipher) << c.name;
    aes_decrypt_block(&ctx, block.data());
    EXPECT_EQ(to_hex(block.data(), 16), c.plain) << c.name;
    // Decrypting the published ciphertext with a fresh context.
    AesContext fresh;
    aes_init(&fresh, from_hex(c.key).data());
    block = from_hex(c.cipher);
    aes_decrypt_block(&fresh, block.data());
    EXPECT_EQ(to_hex(block.data(), 16), c.plain) << c.name;
    aes_done(&fresh);
    aes_done(&ctx);
  }
}

TEST(Aes256, DoneWipesEveryByte)
{
  AesContext ctx;
  aes_init(&ctx, from_hex(kAesCases[0].key).data());
  uint8_t block[16] = {1, 2, 3};
  aes_decrypt_block(&ctx, block);
  aes_done(&ctx);
  const uint8_t *raw = reinterpret_cast<const uint8_t *>(&ctx);
  // The fixed size makes a change of the context's layout show up here. The loop below then looks
  // at the raw bytes, whichever field they belong to.
  EXPECT_EQ(sizeof ctx, 96u);
  for (size_t i = 0; i < sizeof ctx; i++)
    EXPECT_EQ(raw[i], 0) << i;
}

TEST(Aes256, StepsAndTheirInverses)
{
  // Doubling in the AES field: a top bit shifted out is folded back with 0x1b. 0x57 gives 0xae
  // with no folding; 0xae gives 0x15c, and 0x5c ^ 0x1b = 0x47.
  EXPECT_EQ(aes_xtime(0x57), 0xae);
  EXPECT_EQ(aes_xtime(0xae), 0x47);
  EXPECT_EQ(aes_xtime(0x47), 0x8e);
  EXPECT_EQ(aes_xtime(0x8e), 0x07);

  // MixColumns of the FIPS-197 round 1 state of appendix C.1.
  std::vector<uint8_t> state = from_hex("6353e08c0960e104cd70b751bacad0e7");
  aes_mix_columns(state.data());
  EXPECT_EQ(to_hex(state.data(), 16), "5f72641557f5bc92f7be3b291db9f91a");
  std::vector<uint8_t> shifted = from_hex("63cab7040953d051cd60e0e7ba70e18c");
  aes_shift_rows(shifted.data());
  EXPECT_EQ(to_hex(shifted.data(), 16), "6353e08c0960e104cd70b751bacad0e7");

  // A fixed seed gives the same blocks and keys in each run, so a failing trial can be repeated.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 50; trial++) {
    uint8_t block[16], copy[16];
    for (auto &b : block)
      b = (uint8_t)rng();
    memcpy(copy, block, 16);
    // Each step is undone by its inverse at once, so the block must end as it began.
    aes_sub_bytes(block);
    aes_inv_sub_bytes(block);
    aes_shift_rows(block);
    aes_inv_shift_rows(block);
    aes_mix_columns(block);
    aes_inv_mix_columns(block);
    EXPECT_EQ(memcmp(block, copy, 16), 0) << trial;

    uint8_t key[32], start[32];
    for (auto &b : key)
      b = (uint8_t)rng();
    memcpy(start, key, 32);
    // Seven doublings take rcon from 1 to 0x80, and the seven steps back must return both it and
    // the key to their starting values.
    uint8_t rcon = 1;
    for (int i = 0; i < 7; i++)
      aes_expand_enc_key(key, &rcon);
    EXPECT_EQ(rcon, 0x80);
    for (int i = 0; i < 7; i++)
      aes_expand_dec_key(key, &rcon);
    EXPECT_EQ(rcon, 0x01);
    EXPECT_EQ(memcmp(key, start, 32), 0) << trial;

    AesContext ctx;
    aes_init(&ctx, start);
    memcpy(block, copy, 16);
    aes_encrypt_block(&ctx, block);
    // Without this check a cipher that left the block alone would pass the round trip below.
    EXPECT_NE(memcmp(block, copy, 16), 0) << trial;
    aes_decrypt_block(&ctx, block);
    EXPECT_EQ(memcmp(block, copy, 16), 0) << trial;
    aes_done(&ctx);
  }
}

TEST(Mt19937, ReferenceOutputsForSeed5489)
{
  mt_seed(5489);
  EXPECT_EQ(mt_next(), 3499211612u);
  // Draw 1 is checked above and this loop discards draws 2 to 9999, so the last check is on draw
  // 10000.
  for (int i = 2; i < 10000; i++)
    mt_next();
  EXPECT_EQ(mt_next(), 4123659995u);
}

TEST(Mt19937, MatchesStdMt19937)
{
  const uint32_t seeds[] = {0u, 1u, 42u, 5489u, 123456789u, 0x7fffffffu, 0xffffffffu};
  for (uint32_t seed : seeds) {
    std::mt19937 oracle(seed);
    mt_seed(seed);
    // 2000 draws go past the generator's 624 word state several times, so its refill is tested
    // too.
    for (int i = 0; i < 2000; i++) {
      uint32_t want = oracle();
      uint32_t got = mt_next();
      ASSERT_EQ(got, want) << "seed " << seed << " draw " << i;
    }
  }
}

TEST(Mt19937, RacesStartedAtTheSameTickDrawTheSame)
{
  g_tick = 98765;
  mt_seed((uint32_t)g_tick);
  std::vector<uint32_t> first;
  for (int i = 0; i < 700; i++)
    first.push_back(mt_next());
  mt_seed((uint32_t)g_tick);
  for (int i = 0; i < 700; i++)
    EXPECT_EQ(mt_next(), first[(size_t)i]) << i;
  // g_tick is global, so it goes back to 0 for the tests that run after this one.
  g_tick = 0;
}

} // namespace
