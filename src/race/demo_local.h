// What the demo writer and reader share: which riders a demo records and
// little-endian integers written and read byte by byte.
#pragma once
#include <cstdint>

#include "race/race.h"

// Offline: local and robot riders; online racing: everyone; spectating:
// remote and robot riders.
bool demo_slot_recorded(int slot);

inline void demo_put_u32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}
inline uint32_t demo_get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
