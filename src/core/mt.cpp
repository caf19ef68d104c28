// MT19937, the random numbers of a race. One word is regenerated per draw,
// which yields exactly the reference sequence of the block-wise generator.
#include "core/digest.h"

constexpr int MT_WORDS = 624;

static uint32_t g_mt_state[MT_WORDS];  // all zero before the first seed
static int g_mt_index = 0;             // next word, MT_WORDS after seeding

void mt_seed(uint32_t seed)
{
  g_mt_state[0] = seed;
  for (int i = 1; i < MT_WORDS; i++) {
    uint32_t prev = g_mt_state[i - 1];
    g_mt_state[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
  }
  g_mt_index = MT_WORDS;
}

uint32_t mt_next(void)
{
  if (g_mt_index == MT_WORDS)
    g_mt_index = 0;
  int i = g_mt_index;
  uint32_t y = (g_mt_state[i] & 0x80000000u) | (g_mt_state[(i + 1) % MT_WORDS] & 0x7fffffffu);
  g_mt_state[i] = g_mt_state[(i + 397) % MT_WORDS] ^ (y >> 1) ^ ((y & 1) ? 0x9908b0dfu : 0u);
  g_mt_index = i + 1;
  y = g_mt_state[i];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}
