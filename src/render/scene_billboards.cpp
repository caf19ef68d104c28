// Billboards far to near: depth keys along the camera's back axis, a
// four-pass radix sort, a look-ahead that pulls same-texture billboards
// together where nothing between overlaps them, and batched quads.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "render/render_local.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

using namespace rl;

// Draws upright textured quads that turn about the vertical axis to face the camera.
// scene_billboards takes the back axis from the rotation, scene_billboards_order writes a sort key
// into the billboards and an index list into g_billboard_sort, and scene_billboards_draw walks
// that list up to its -1. The list is shared state, so ordering has to run before drawing, with
// the same v. With the hook set, drawing makes no GL calls and only reports texture binds and
// updates the counters.
void (*g_billboard_bind_hook)(unsigned texture) = nullptr;

namespace {

// The first billboards are the dirt particles: their width is added to the
// key so a particle sorts behind a track billboard at the same depth.
constexpr int kWidenedBillboards = 2000;

// floor(depth x 1024 + 2^24) in double, clamped to 0..2^31 - 1; -1 when not finite.
long long depth_key(double depth)
{
  // One key step is 1/1024 ft, and the 2^24 offset keeps depths down to -16384 ft from going
  // negative: depth -2 gives 16777216 - 2048 = 16775168.
  const double k = std::floor(depth * 1024.0 + 16777216.0);
  if (!std::isfinite(k))
    return -1;
  if (k < 0)
    return 0;
  if (k > 2147483647.0)
    return 2147483647;
  return (long long)k;
}

Billboard *bb(int i)
{
  return (Billboard *)grow_at(&g_billboards, i);
}

void right_axis(float r[3], const float v[3])
{
  // v turned a quarter turn in the horizontal plane: (0, 0, 1) gives (1, 0, 0). The length is zero
  // for a vertical v, so that case must be ruled out before the call.
  const float l = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  set3(r, v[2] / l, 0, -v[0] / l);
}

// B (blocker) hides part of C (candidate) as seen from the eye.
bool overlaps(const Billboard *B, const Billboard *C, const float eye[3], const float r[3])
{
  const float hB = B->aspect * B->height * 0.5f, hC = C->aspect * C->height * 0.5f;
  const float bx = B->x - eye[0], bz = B->z - eye[2], cx = C->x - eye[0], cz = C->z - eye[2];
  const float C1x = cx - r[0] * hC, C1z = cz - r[2] * hC, C2x = cx + r[0] * hC, C2z = cz + r[2] * hC;
  const float B1x = bx - r[0] * hB, B1z = bz - r[2] * hB, B2x = bx + r[0] * hB, B2z = bz + r[2] * hB;
  // Cross products in the ground plane, seen from the eye: both are negative when the two
  // horizontal spans share a bearing. Spans that only touch give 0 and do not count, and heights
  // are ignored.
  const float c1 = B2x * C1z - B2z * C1x;
  const float c2 = C2x * B1z - C2z * B1x;
  return c1 < 0 && c2 < 0;
}

void radix_sort(int *a, int *tmp, int n)
{
  // Each pass is a stable counting sort on one key byte, lowest first, so the smallest key, the
  // farthest billboard, ends up first and equal keys keep their index order. Four passes swap the
  // buffers an even number of times, which leaves the result in a without a copy.
  int *src = a, *dst = tmp;
  for (int pass = 0; pass < 4; pass++) {
    // Byte b is tallied at b + 1, so after the running sum counts[b] is the first place for b:
    // bytes 2, 0, 2 give start 0 for 0 and 1 for 2.
    int counts[257] = {};
    const int shift = pass * 8;
    for (int i = 0; i < n; i++)
      counts[(((uint32_t)bb(src[i])->sort_key >> shift) & 255) + 1]++;
    for (int b = 0; b < 256; b++)
      counts[b + 1] += counts[b];
    for (int i = 0; i < n; i++)
      dst[counts[((uint32_t)bb(src[i])->sort_key >> shift) & 255]++] = src[i];
    int *t = src;
    src = dst;
    dst = t;
  }
}

void batch(int *list, int n, const float eye[3], const float r[3], int lookahead)
{
  // Each entry pulls the next one with its texture up behind itself, and the following step
  // continues the run from there: textures A B A become A A B.
  for (int p = 0; p < n; p++) {
    const TexId tex = bb(list[p])->texture;
    int found = -1;
    for (int j = 1; j < lookahead && p + j < n; j++)
      if (bb(list[p + j])->texture == tex) {
        found = j;
        break;
      }
    // -1 means no match within reach, 1 that the match is already the neighbour.
    if (found <= 1)
      continue;
    const Billboard *C = bb(list[p + found]);
    bool blocked = false;
    // C comes later in the far to near order than those it would jump, so where they overlap they
    // would be painted over it.
    for (int q = p + 1; q < p + found && !blocked; q++)
      blocked = overlaps(bb(list[q]), C, eye, r);
    if (blocked)
      continue;
    const int moved = list[p + found];
    for (int q = p + found; q > p + 1; q--)
      list[q] = list[q - 1];
    list[p + 1] = moved;
  }
}

}  // namespace

int scene_billboards_order(const float eye[3], const float v[3], int lookahead)
{
  const int n = g_billboards.count;
  // The first half takes the indices, the rest is scratch space for the sort.
  if (n <= 0 || g_billboard_sort.count < 2 * n)
    return 0;
  int *slots = (int *)g_billboard_sort.items;
  const double vx = v[0], vy = v[1], vz = v[2];
  const long long eye_key = depth_key(vx * eye[0] + vy * eye[1] + vz * eye[2]);
  if (eye_key < 0)
    return 0;
  int l = 0;
  for (int i = 0; i < n; i++) {
    Billboard *b = bb(i);
    if (!b->texture || !b->a)
      continue;
    const double w = i < kWidenedBillboards ? (double)b->aspect * b->height : 0.0;
    const long long key = depth_key(vx * b->x + vy * b->y + vz * b->z + w);
    if (key < 0)
      continue;   // a broken position is never drawn
    b->sort_key = (int)key;
    // Larger keys lie level with the eye or behind it. A particle less than its own width in front
    // drops out too, since the width is in its key.
    if (key < eye_key)
      slots[l++] = i;
  }
  radix_sort(slots, slots + l, l);
  // The end mark reuses the first scratch slot, which is free once the sort is done.
  slots[l] = -1;
  if (lookahead > 1 && l > 1) {
    float r[3];
    right_axis(r, v);
    batch(slots, l, eye, r, lookahead);
  }
  return l;
}

void scene_billboards_draw(const float v[3], int count)
{
  const int *list = (const int *)g_billboard_sort.items;
  const bool gl = !g_billboard_bind_hook;
  float r[3];
  right_axis(r, v);
  if (gl) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Quads do not write depth, so their transparent parts cannot hide what is drawn later.
    glDepthMask(GL_FALSE);
  }
  TexId bound = 0;
  bool open = false;
  int drawn = 0;
  for (int k = 0; k < count && list[k] >= 0; k++) {
    const Billboard *b = bb(list[k]);
    // A texture cannot be bound between glBegin and glEnd, so a change closes the open batch
    // first.
    if (!open || b->texture != bound) {
      if (open && gl)
        glEnd();
      bound = b->texture;
      g_stat_texture_changes++;
      if (gl) {
        glBindTexture(GL_TEXTURE_2D, bound);
        glBegin(GL_QUADS);
      } else {
        g_billboard_bind_hook(bound);
      }
      open = true;
    }
    drawn++;
    if (!gl)
      continue;
    const float h = b->aspect * b->height * 0.5f;
    const float dx = r[0] * h, dz = r[2] * h;
    glColor4ub(b->r, b->g, b->b, b->a);
    glTexCoord2f(0, 1);
    glVertex3f(b->x - dx, b->y, b->z - dz);
    glTexCoord2f(1, 1);
    glVertex3f(b->x + dx, b->y, b->z + dz);
    glTexCoord2f(1, 0);
    glVertex3f(b->x + dx, b->y + b->height, b->z + dz);
    glTexCoord2f(0, 0);
    glVertex3f(b->x - dx, b->y + b->height, b->z - dz);
  }
  g_stat_billboards = drawn;
  if (gl) {
    if (open)
      glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
  }
}

void scene_billboards(const float eye[3], const float rot[9])
{
  if (g_billboards.count <= 0)
    return;
  const float v[3] = {rot[2], rot[5], rot[8]};
  // Looking straight up or down: no upright right axis this frame.
  if (v[0] == 0 && v[2] == 0)
    return;
  const int n = scene_billboards_order(eye, v, billboard_optimize_lookahead);
  scene_billboards_draw(v, n);
}
