// What the frame loop's own files share: access to a binding's key code
// and axis.
#pragma once
#include <cstdint>

#include "frontend/config.h"
#include "globals/globals.h"
#include "race/race.h"

struct ZaplAxis;

// 1 when the binding has a key and the event code is that key's.
inline int binding_has_code(const KeyBinding *b, uint32_t code)
{
  return b && b->key_name && (uint32_t)b->key_code == code;
}
// The binding's open axis and its two ends, NULL when it has none.
inline ZaplAxis *binding_axis(const KeyBinding *b, float *at_zero, float *at_one)
{
  if (!b || !b->axis)
    return nullptr;
  *at_zero = b->axis_at_zero;
  *at_one = b->axis_at_one;
  return b->axis;
}
