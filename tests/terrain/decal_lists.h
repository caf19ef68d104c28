// Decal records and the empty decal table, grid and query lists that the
// track loader makes for a track with "decals", for terrains built by hand.
#pragma once
#include <cmath>

#include "core/mem.h"
#include "terrain/terrain.h"

namespace decalfix {

inline Decal make(float x, float z, float size, float aspect, float angle, TexId texture) {
  Decal d = {};
  d.x = x;
  d.z = z;
  d.size = size;
  d.aspect = aspect;
  d.angle = angle;
  d.sin_angle = std::sin(angle);
  d.cos_angle = std::cos(angle);
  d.texture = texture;
  return d;
}

// 1 when every list has its first storage.
inline int init_lists(Terrain *t) {
  int ok = grow_init(&t->decals, (int)sizeof(Decal));
  for (auto &row : t->decal_grid)
    for (GrowArray &cell : row)
      ok &= grow_init(&cell, (int)sizeof(int));
  ok &= grow_init(&t->decal_query_a, (int)sizeof(int));
  ok &= grow_init(&t->decal_query_b, (int)sizeof(int));
  return ok;
}

}  // namespace decalfix
