// The one terrain record and the ground queries every subsystem uses: height
// and face normal on the triangle under a point, and standing objects on it.
#include "terrain/terrain.h"

#include <cmath>

#include "terrain/terrain_local.h"

Terrain g_terrain_record;
Terrain *g_terrain = nullptr;

namespace {

// The triangle of the grid cell under (x, z): corners A = (x0, z0),
// B = (x1, z0), C = (x0, z1) and the weights of B and C.
struct GroundTriangle {
  int x0, x1, z0, z1;
  float s, t;
};

GroundTriangle ground_triangle(const Terrain *t, float x, float z) {
  float inv = 1.0f / t->cell_size;
  float u = terrain_clamp_grid_coord(x * inv, t->side);
  float v = terrain_clamp_grid_coord(z * inv, t->side);
  int i = (int)std::floor(u);
  int j = (int)std::floor(v);
  float fu = u - (float)i;
  float fv = v - (float)j;
  GroundTriangle g;
  g.z0 = j;
  g.z1 = j + 1;
  g.t = fv;
  if ((i + j) & 1) {  // odd cell: diagonal from (i + 1, j) to (i, j + 1)
    g.x0 = i;
    g.x1 = i + 1;
    g.s = fu;
  } else {            // even cell: diagonal from (i, j) to (i + 1, j + 1)
    g.x0 = i + 1;
    g.x1 = i;
    g.s = 1.0f - fu;
  }
  if (g.s + g.t > 1.0f) {
    int k = g.x0; g.x0 = g.x1; g.x1 = k;
    k = g.z0; g.z0 = g.z1; g.z1 = k;
    g.s = 1.0f - g.s;
    g.t = 1.0f - g.t;
  }
  return g;
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

float terrain_height_at(const Terrain *t, float x, float z) {
  GroundTriangle g = ground_triangle(t, x, z);
  float ha = terrain_grid_height(t, g.x0, g.z0);
  float hb = terrain_grid_height(t, g.x1, g.z0);
  float hc = terrain_grid_height(t, g.x0, g.z1);
  return ha + g.s * (hb - ha) + g.t * (hc - ha);
}

void terrain_normal_at(const Terrain *t, float x, float z, float out[3]) {
  GroundTriangle g = ground_triangle(t, x, z);
  float c = t->cell_size;
  float ha = terrain_grid_height(t, g.x0, g.z0);
  float e1[3] = {(float)(g.x1 - g.x0) * c, terrain_grid_height(t, g.x1, g.z0) - ha, 0.0f};
  float e2[3] = {0.0f, terrain_grid_height(t, g.x0, g.z1) - ha, (float)(g.z1 - g.z0) * c};
  cross(e1, e2, out);
  if (out[1] < 0.0f) {
    out[0] = -out[0];
    out[1] = -out[1];
    out[2] = -out[2];
  }
}

void terrain_orientation_at(float out[9], float x, float z, float yaw) {
  if (yaw >= 3.25f) {  // statues that stand upright without ground alignment
    for (int k = 0; k < 9; k++) out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
    return;
  }
  float r0[3] = {std::cos(yaw), 0.0f, -std::sin(yaw)};
  float up[3] = {0.0f, 1.0f, 0.0f};
  if (yaw > -2.0f * (float)M_PI) {
    // Steps of one foot, not one cell.
    float h0 = terrain_height_at(g_terrain, x, z);
    float h1 = terrain_height_at(g_terrain, x + 1.0f, z);
    float h2 = terrain_height_at(g_terrain, x, z + 1.0f);
    up[0] = -(h1 - h0);
    up[2] = -(h2 - h0);
    terrain_normalise(up);
  }
  float r2[3];
  cross(r0, up, r2);
  terrain_normalise(r2);
  cross(up, r2, r0);
  terrain_normalise(up);
  for (int k = 0; k < 3; k++) {
    out[k * 3 + 0] = r0[k];
    out[k * 3 + 1] = up[k];
    out[k * 3 + 2] = r2[k];
  }
}
