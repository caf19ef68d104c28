// Terrain mesh selection and drawing: the subdivision bits of the restricted
// quadtree for the view, then one triangle fan per drawn node, textured with
// the most detailed ready page that covers it.
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/glext.h"
#include "core/shader.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_render.h"

// Called once for each fan built, even with GL switched off. `points` holds `count` (x, z) grid
// pairs, the centre first, and lives on the stack, so a hook must copy what it keeps.
void (*g_terrain_fan_hook)(const Terrain *terrain, int level, int x, int z, const int *points, int count,
                           int page_level) = nullptr;

namespace {

// Even directions are edge midpoints and odd ones corners; terrain_fan_build relies on that
// parity, and on neighbouring entries being adjacent on the boundary.
constexpr int kFanDir[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Children nearest first for each eye quadrant, and the sector rotation.
constexpr int kNearOrder[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// kSteps is written for quadrant 0, and an even rotation keeps edges on edges. For quadrant 3,
// corner 1 (-1, -1) becomes 1 + 4 = 5, (1, 1).
constexpr int kRotation[4] = {0, 6, 2, 4};

// One step of a partly subdivided node: a child by its near-to-far position,
// or a fan of `count` boundary points from direction `first` (relative to
// the quadrant's rotation).
struct DrawStep {
  int8_t child;  // -1: a fan
  int8_t first, count;
};
constexpr DrawStep C(int i) { return {(int8_t)i, 0, 0}; }
constexpr DrawStep F(int first, int count) { return {-1, (int8_t)first, (int8_t)count}; }
constexpr DrawStep E = {-2, 0, 0};  // end of a row
// Bit i of the row number means the i-th nearest child is subdivided. Fans cover the remaining
// quarters, the farthest quarter first and the nearest last. Row 1 fans directions 2 to 8 (that
// is, 0), leaving out the nearest corner, 1, which C(0) then fills.
constexpr DrawStep kSteps[16][4] = {
    {E, E, E, E},                           // 0: whole fan, drawn apart
    {F(2, 7), C(0), E, E},                  // 1
    {F(3, 4), C(1), F(0, 4), E},            // 2
    {F(2, 5), C(1), C(0), E},               // 3
    {F(4, 4), C(2), F(7, 4), E},            // 4
    {F(4, 5), C(2), C(0), E},               // 5
    {F(4, 3), C(1), C(2), F(0, 3)},         // 6
    {F(4, 3), C(2), C(1), C(0)},            // 7
    {C(3), F(6, 7), E, E},                  // 8
    {C(3), F(6, 3), F(2, 3), C(0)},         // 9
    {C(3), C(1), F(0, 5), E},               // 10
    {C(3), C(1), F(2, 3), C(0)},            // 11
    {C(3), C(2), F(6, 5), E},               // 12
    {C(3), C(2), F(6, 3), C(0)},            // 13
    {C(3), C(2), C(1), F(0, 3)},            // 14
    {C(3), C(2), C(1), C(0)},               // 15
};

// Fan buffers of the vertex-array path and the bind cache.
float g_fan_xyz[30];
// Ten vertices at most: the centre and nine boundary points.
float g_fan_st[20];
unsigned char g_fan_rgba[40];
TexId g_last_texture = 0;
// -1 matches no page level, so the first bind after a reset always goes through.
int g_last_page_level = -1;

// Counts the nodes of all coarser levels: level 3 starts at 63 / 3 = 21 = 1 + 4 + 16.
int level_offset(int level) { return ((1 << (2 * level)) - 1) / 3; }
int node_index(int level, int x, int z) { return level_offset(level) + x + (z << level); }

// Sets bits first .. first + count - 1.
void set_bit_range(unsigned char *bits, int first, int count) {
  int k = first, end = first + count;
  // Single bits up to a byte boundary, whole bytes, then the rest. For first 5 and count 20: bits
  // 5 to 7, two bytes for 8 to 23, then bit 24.
  for (; k < end && (k & 7); k++) terrain_bit_set(bits, k);
  if (end - k >= 8) {
    std::memset(bits + (k >> 3), 0xFF, (size_t)((end - k) >> 3));
    k += (end - k) & ~7;
  }
  for (; k < end; k++) terrain_bit_set(bits, k);
}

// The eye's forced blocks, finest level first: each coarser block grows by a
// node where its edge meets the finer block's, so forced nodes border only
// nodes one level apart.
void force_eye_blocks(Terrain *t) {
  int levels = t->levels;
  // -1 is odd, so it never equals a doubled bound and the finest block does not grow.
  int fine_x0 = -1, fine_x1 = -1, fine_z0 = -1, fine_z1 = -1;
  for (int l = levels; l >= 1; l--) {
    int s = levels - l, count = 1 << l;
    int x0 = terrain_near_block(t, t->eye_cell_x, s), z0 = terrain_near_block(t, t->eye_cell_z, s);
    // With a finer block of 8 to 12 and x0 = 4, 2 * 4 meets the edge at 8, so xs becomes 3; the
    // far end, 2 * 8 = 16, misses 12 and stays at 8.
    int xs = 2 * x0 == fine_x0 ? x0 - 1 : x0, xe = 2 * (x0 + 4) == fine_x1 ? x0 + 5 : x0 + 4;
    int zs = 2 * z0 == fine_z0 ? z0 - 1 : z0, ze = 2 * (z0 + 4) == fine_z1 ? z0 + 5 : z0 + 4;
    // Coarse levels have fewer than 4 nodes a side: the block is the level.
    xs = terrain_clamp_int(xs, 0, count);
    zs = terrain_clamp_int(zs, 0, count);
    xe = terrain_clamp_int(xe, 0, count);
    ze = terrain_clamp_int(ze, 0, count);
    for (int z = zs; z < ze; z++)
      if (xe > xs) set_bit_range(t->node_bits, node_index(l, xs, z), xe - xs);
    // The grown and clamped bounds are kept, so the next coarser level is compared with what was
    // really forced.
    fine_x0 = xs;
    fine_x1 = xe;
    fine_z0 = zs;
    fine_z1 = ze;
  }
}

// No bounds check: x and z must lie inside the level, and the level must not exceed t->levels.
bool node_bit(const Terrain *t, int level, int x, int z) {
  return terrain_bit_get(t->node_bits, node_index(level, x, z));
}

// The textures are bound first, because GL does not allow a bind between glBegin and glEnd.
void emit_fan(Terrain *t, int level, int x, int z, int first, int count, int page_level) {
  terrain_bind_block_textures(t, level, x, z, page_level);
  if (g_no_vertex_arrays)
    terrain_draw_fan_immediate(t, level, x, z, first, count, page_level);
  else
    terrain_draw_fan_arrays(t, level, x, z, first, count, page_level);
}

}  // namespace

// Marks nodes from the top down. lod_values is compared with the squared horizontal distance from
// eye to node centre, so no root is taken. A node that fails ends its branch, but bits already
// forced below it stay set.
void terrain_refine(Terrain *t, int level, int x, int z) {
  int f = (t->side - 1) >> (level + 1);
  float dx = (float)((2 * x + 1) * f) * t->cell_size - t->eye[0];
  float dz = (float)((2 * z + 1) * f) * t->cell_size - t->eye[2];
  int node = node_index(level, x, z);
  if (!(t->lod_values[node] > dx * dx + dz * dz)) return;
  terrain_bit_set(t->node_bits, node);
  if (level >= t->levels) return;
  terrain_refine(t, level + 1, 2 * x, 2 * z);
  terrain_refine(t, level + 1, 2 * x + 1, 2 * z);
  terrain_refine(t, level + 1, 2 * x, 2 * z + 1);
  terrain_refine(t, level + 1, 2 * x + 1, 2 * z + 1);
}

// The eye cell must be set and the bits cleared before the forced blocks are marked; refinement
// then only adds bits.
void terrain_select_nodes(Terrain *t) {
  t->eye_cell_x = terrain_eye_cell(t->eye[0], t->cell_size);
  t->eye_cell_z = terrain_eye_cell(t->eye[2], t->cell_size);
  t->ground_vertices_drawn = 0;
  // Bits 0, 1 and 2 stand for non-negative x, y and z view components; terrain_draw_block uses
  // them to pick a box corner.
  t->view_octant = (t->view_dir[0] >= 0.0f) | (t->view_dir[1] >= 0.0f) << 1 | (t->view_dir[2] >= 0.0f) << 2;
  int levels = t->levels;
  int nodes = level_offset(levels + 1);
  std::memset(t->node_bits, 0, (size_t)terrain_bit_bytes(nodes));
  // Coarser levels come first in the bit array, so one run from bit 0 covers them. With 8 levels
  // it is 22 bits long, which includes all of levels 0 to 2.
  set_bit_range(t->node_bits, 0, levels >= 5 ? level_offset(levels - 5) + 1 : 1);
  force_eye_blocks(t);
  terrain_refine(t, 0, 0, 0);
}

// Works in finest-level node units. The search starts no finer than the node itself, since a
// smaller page could not cover it, and moves to coarser pages until one is ready; otherwise the
// far page serves.
int terrain_node_page_level(const Terrain *t, int level, int x, int z) {
  int shift = t->levels - level;
  int d = shift > terrain_near_min_level() ? shift : terrain_near_min_level();
  int nx = x << shift, nz = z << shift;
  for (; d < NEAR_PAGE_LEVELS; d++) {
    int bx = terrain_near_block(t, t->eye_cell_x, d), bz = terrain_near_block(t, t->eye_cell_z, d);
    if (nx < bx << d || nx >= (bx + NEAR_PAGE_BLOCK) << d || nz < bz << d || nz >= (bz + NEAR_PAGE_BLOCK) << d)
      continue;
    if (t->near_page_state[d][(nz >> d) - bz][(nx >> d) - bx] == 1) return d;
  }
  return FAR_PAGE_LEVEL;
}

void terrain_bind_block_textures(Terrain *t, int level, int x, int z, int d) {
  int shift = t->levels - level;
  int nx = x << shift, nz = z << shift;
  TexId colour, normal = 0, specular = 0;
  if (d < FAR_PAGE_LEVEL) {
    int r = ((nz >> d) - terrain_near_block(t, t->eye_cell_z, d)) & 3;
    int c = ((nx >> d) - terrain_near_block(t, t->eye_cell_x, d)) & 3;
    colour = t->near_page_texture[d][r][c];
    normal = t->near_page_normal[d][r][c];
    specular = t->near_page_specular[d][r][c];
  } else {
    // Far pages are 64 finest nodes wide and stored by rows: with 4 pages a side, node (130, 70)
    // gives 1 * 4 + 2 = 6.
    int k = (nz >> 6) * terrain_far_side(t) + (nx >> 6);
    colour = t->far_page_texture[k];
    if (t->normal_mapping) {
      normal = t->far_page_normal[k];
      specular = t->far_page_specular[k];
    }
  }
  // A hit skips the normal and specular binds too, so the colour texture and page level stand for
  // the whole set.
  if (colour == g_last_texture && d == g_last_page_level) return;
  g_last_texture = colour;
  g_last_page_level = d;
  if (g_terrain_no_gl) return;
  glBindTexture(GL_TEXTURE_2D, colour);
  if (t->normal_mapping && qv_glActiveTextureARB) {
    qv_glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, normal);
    qv_glActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, specular);
    // Unit 0 must be active again, because the next colour bind goes to the active unit.
    qv_glActiveTextureARB(GL_TEXTURE0_ARB);
  }
}

// Writes the centre and then the boundary points, and returns the vertex count, or 0 for an empty
// fan. Reads the subdivision bits, so terrain_select_nodes must have run.
int terrain_fan_build(Terrain *t, int level, int x, int z, int first, int count, int d, float xyz[30],
                      float st[20]) {
  if (count < 1) return 0;
  int f = (t->side - 1) >> (level + 1);
  int gx = (2 * x + 1) * f, gz = (2 * z + 1) * f;
  int span = 2 << d;  // cells of the page
  // Rounds the centre, not each vertex, down to the page corner. With d = 3, span is 16 and centre
  // 40 gives 32, so a vertex at 48 gets coordinate 1 instead of wrapping to 0.
  int ox = gx & -span, oz = gz & -span;
  int nodes = 1 << level;
  int points[20];
  int n = 0;
  auto put = [&](int i, int k) {
    xyz[3 * n] = (float)i * t->cell_size;
    xyz[3 * n + 1] = t->heights[i + k * t->side];
    xyz[3 * n + 2] = (float)k * t->cell_size;
    st[2 * n] = (float)(i - ox) / (float)span;
    st[2 * n + 1] = (float)(k - oz) / (float)span;
    points[2 * n] = i;
    points[2 * n + 1] = k;
    n++;
  };
  put(gx, gz);
  // The cap of 9 keeps within the ten-vertex buffers. A whole fan starts at direction 1 and takes
  // 9 points, repeating the first corner to close itself.
  for (int s = 0; s < count && s < 9; s++) {
    int dir = (first + s) & 7;
    int dx = kFanDir[dir][0], dz = kFanDir[dir][1];
    if (!(dir & 1)) {
      // An edge midpoint only where the node across the edge is subdivided
      // or the edge is the terrain's border.
      int ax = x + dx, az = z + dz;
      bool border = ax < 0 || az < 0 || ax >= nodes || az >= nodes;
      // Leaving the midpoint out avoids a crack against a coarser neighbour. The border test must
      // come first, as node_bit would read a wrong index.
      if (!border && !node_bit(t, level, ax, az)) continue;
    }
    put(gx + dx * f, gz + dz * f);
    t->ground_vertices_drawn++;
  }
  if (g_terrain_fan_hook) g_terrain_fan_hook(t, level, x, z, points, n, d);
  return n;
}

void terrain_draw_fan_immediate(Terrain *t, int level, int x, int z, int first, int count, int d) {
  float xyz[30], st[20];
  int n = terrain_fan_build(t, level, x, z, first, count, d, xyz, st);
  if (n == 0 || g_terrain_no_gl) return;
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GL_TRIANGLE_FAN);
  for (int k = 0; k < n; k++) {
    glTexCoord2f(st[2 * k], st[2 * k + 1]);
    glVertex3f(xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]);
  }
  glEnd();
}

// Refills the shared arrays in place; terrain_draw has already pointed GL at them, so this works
// only during its pass.
void terrain_draw_fan_arrays(Terrain *t, int level, int x, int z, int first, int count, int d) {
  int n = terrain_fan_build(t, level, x, z, first, count, d, g_fan_xyz, g_fan_st);
  if (n == 0 || g_terrain_no_gl) return;
  glDisableClientState(GL_COLOR_ARRAY);
  glColor3f(1.0f, 1.0f, 1.0f);
  glDrawArrays(GL_TRIANGLE_FAN, 0, n);
}

// Culls the node, then draws it whole or splits it by the subdivided children, recursing into
// those.
void terrain_draw_block(Terrain *t, int level, int x, int z) {
  int f = (t->side - 1) >> (level + 1);
  int oct = t->view_octant;
  // Takes the box corner farthest along the view direction. If even that lies behind the eye, the
  // node and its children are skipped. The heights are the terrain's own extremes, so the test
  // errs towards drawing.
  float cx = (float)((oct & 1) ? (2 * x + 2) * f : 2 * x * f) * t->cell_size;
  float cz = (float)((oct & 4) ? (2 * z + 2) * f : 2 * z * f) * t->cell_size;
  float cy = (oct & 2) ? t->max_height : t->min_height;
  if ((cx - t->eye[0]) * t->view_dir[0] + (cy - t->eye[1]) * t->view_dir[1] + (cz - t->eye[2]) * t->view_dir[2] <
      0.0f)
    return;
  int d = terrain_node_page_level(t, level, x, z);
  // The finest level has no child bits to read.
  if (level >= t->levels) {
    emit_fan(t, level, x, z, 1, 9, d);
    return;
  }
  // Bit 0 is set when the eye is at or past the centre in x, bit 1 likewise in z, which matches
  // the child numbering.
  int q = ((2 * x + 1) * f <= t->eye_cell_x ? 1 : 0) | ((2 * z + 1) * f <= t->eye_cell_z ? 2 : 0);
  const int *order = kNearOrder[q];
  int pattern = 0;
  for (int i = 0; i < 4; i++)
    if (node_bit(t, level + 1, 2 * x + (order[i] & 1), 2 * z + (order[i] >> 1))) pattern |= 1 << i;
  if (pattern == 0) {
    emit_fan(t, level, x, z, 1, 9, d);
    return;
  }
  for (const DrawStep &step : kSteps[pattern]) {
    if (step.child == -2) break;
    if (step.child >= 0) {
      int c = order[step.child];
      terrain_draw_block(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
    } else {
      // For pattern 1 in quadrant 3, first is 2 + 4 = 6: the fan runs 6, 7, 0 to 4 and leaves
      // corner 5 to the child.
      emit_fan(t, level, x, z, (step.first + kRotation[q]) & 7, step.count, d);
    }
  }
}

void terrain_draw(Terrain *t) {
  if (!t->heights || !t->lod_values || !t->node_bits || !t->far_page_texture || t->levels < TERRAIN_MIN_LEVELS ||
      t->levels > TERRAIN_MAX_LEVELS)
    return;
  bool gl = !g_terrain_no_gl, arrays = !g_no_vertex_arrays;
  // The previous pass ended by binding texture 0, so the cache no longer holds.
  g_last_texture = 0;
  g_last_page_level = -1;
  if (gl && arrays) {
    if (qv_glClientActiveTextureARB) qv_glClientActiveTextureARB(GL_TEXTURE0_ARB);
    // GL reads these arrays at each glDrawArrays, so setting the pointers once is enough.
    glVertexPointer(3, GL_FLOAT, 0, g_fan_xyz);
    glTexCoordPointer(2, GL_FLOAT, 0, g_fan_st);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, g_fan_rgba);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  terrain_select_nodes(t);
  bool normals = t->normal_mapping && qv_glActiveTextureARB;
  if (gl) {
    glDisable(GL_BLEND);
    if (normals) {
      shader_use(SHADER_TERRAIN);
      qv_glActiveTextureARB(GL_TEXTURE1_ARB);
      glEnable(GL_TEXTURE_2D);
      qv_glActiveTextureARB(GL_TEXTURE2_ARB);
      glEnable(GL_TEXTURE_2D);
      qv_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  }
  terrain_draw_block(t, 0, 0, 0);
  if (gl) {
    if (normals) {
      shader_use(SHADER_FIXED);
      // Units 2 and 1 are cleaned up before unit 0 is made active, so the unbinding below and
      // later code work on unit 0.
      qv_glActiveTextureARB(GL_TEXTURE2_ARB);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
      qv_glActiveTextureARB(GL_TEXTURE1_ARB);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
      qv_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (arrays) {
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_COLOR_ARRAY);
    }
  }
  // Stays within 1 to INT_MAX and restarts at 1 instead of overflowing; a draw refused at the top
  // leaves it unchanged.
  t->draw_serial = t->draw_serial >= INT_MAX || t->draw_serial < 1 ? 1 : t->draw_serial + 1;
}
