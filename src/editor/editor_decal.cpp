// Decals in the editor: copies of the selected decal placed at the pointer or
// one spacing step towards it, their place in the drawing order, the group
// carried along with the selected decal, the held-button drags, picking,
// grouping and deleting. Every table change keeps selected_decal,
// decal_group and the decal grid naming the same decals as before.
#include "editor/editor.h"
#include "editor/editor_draw.h"

#include "core/mem.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kMinChange = 0.001f;   // smaller drags leave the decal alone
constexpr int kRandomMax = 32767;

// Deterministic, so a scripted session lays the same random angles every run.
uint32_t g_decal_random = 1;

int next_random(void)
{
  g_decal_random = g_decal_random * 1103515245u + 12345u;
  return (int)((g_decal_random >> 16) & kRandomMax);
}

float random_angle(void)
{
  return (float)next_random() / (float)kRandomMax * kTwoPi - kPi;
}

// The terrain when it has a decal table, else NULL.
Terrain *decal_terrain(void)
{
  Terrain *t = g_editor.terrain;
  return t && t->decals.items ? t : nullptr;
}

Decal *decal_at(Terrain *t, int index)
{
  return static_cast<Decal *>(grow_at(&t->decals, index));
}

int *group_items(void)
{
  return static_cast<int *>(g_editor.decal_group.items);
}

void set_angle(Decal *d, float angle)
{
  d->angle = angle;
  d->sin_angle = std::sin(angle);
  d->cos_angle = std::cos(angle);
}

// Into [-pi, pi] when outside it.
float wrap_angle(float a)
{
  if (a >= -kPi && a <= kPi)
    return a;
  const float f = (a + kPi) / kTwoPi;
  return (f - std::floor(f)) * kTwoPi - kPi;
}

float distance2(float ax, float az, float bx, float bz)
{
  return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

// Where the turn handle lies: 4 handle units behind the centre.
void heading_handle(const Decal *d, float *x, float *z)
{
  const float s = 4.0f * editor_handle_unit();
  *x = d->x - d->sin_angle * s;
  *z = d->z - d->cos_angle * s;
}

bool centre_or_handle_within(const Decal *d, float x, float z, float r2)
{
  float hx, hz;
  heading_handle(d, &hx, &hz);
  return distance2(d->x, d->z, x, z) < r2 || distance2(hx, hz, x, z) < r2;
}

// Position of group entry `decal`, -1 when it is not in the group.
int group_find(int decal)
{
  const GrowArray &g = g_editor.decal_group;
  for (int k = 0; k < g.count; ++k)
    if (group_items()[k] == decal)
      return k;
  return -1;
}

// Inserts d at index i (0..count): later decals, the selection, the group and
// the grid all move up by one. -1, with nothing changed, when the table
// cannot grow. d must not point into the table.
int insert_decal(Terrain *t, const Decal &d, int i)
{
  if (!grow_append(&t->decals, &d))
    return -1;
  Decal *items = static_cast<Decal *>(t->decals.items);
  const int last = t->decals.count - 1;
  memmove(items + i + 1, items + i, sizeof(Decal) * (size_t)(last - i));
  items[i] = d;
  EditorState &e = g_editor;
  if (e.selected_decal >= i)
    e.selected_decal++;
  for (int k = 0; k < e.decal_group.count; ++k)
    if (group_items()[k] >= i)
      group_items()[k]++;
  terrain_decal_grid_renumber(t, i, 1);
  terrain_decal_grid_add(t, i);
  return i;
}

// Removes decal i from the table, the grid and the group; later decals and
// the selection move down by one; the selection is -1 when it was i.
void remove_decal(Terrain *t, int i)
{
  EditorState &e = g_editor;
  const int k = group_find(i);
  if (k >= 0)
    grow_remove(&g_editor.decal_group, k);
  terrain_decal_grid_remove(t, i);
  grow_remove(&t->decals, i);
  for (int j = 0; j < e.decal_group.count; ++j)
    if (group_items()[j] >= i)
      group_items()[j]--;
  terrain_decal_grid_renumber(t, i + 1, -1);
  if (i < e.selected_decal)
    e.selected_decal--;
  else if (i == e.selected_decal)
    e.selected_decal = -1;
}

// Point half a spacing step behind the decal's centre.
void back_point(const Decal &d, float step, float *x, float *z)
{
  *x = d.x - 0.5f * step * d.sin_angle;
  *z = d.z - 0.5f * step * d.cos_angle;
}

}  // namespace

void editor_decal_place(int mode, float world_x, float world_z)
{
  EditorState &e = g_editor;
  Terrain *t = decal_terrain();
  if (!t || !decal_at(t, e.selected_decal))
    return;
  const Decal r = *decal_at(t, e.selected_decal);
  const float step = (float)editor_decal_spacing.value * r.size;
  Decal n = r;
  if (mode == 0) {
    n.x = world_x;
    n.z = world_z;
  } else {
    const float dx = world_x - r.x, dz = world_z - r.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (!(length > 0.0f))
      return;   // pointer on the centre: no direction to step in
    n.x = r.x + dx / length * step;
    n.z = r.z + dz / length * step;
  }

  switch (editor_decal_orientation.selected) {
  case EDITOR_ORIENT_COPY:
    break;
  case EDITOR_ORIENT_RANDOM:
    set_angle(&n, random_angle());
    break;
  case EDITOR_ORIENT_FLOW:
    set_angle(&n, std::atan2(r.x - world_x, r.z - world_z));
    break;
  case EDITOR_ORIENT_FLOW2: {
    // End to end: the new decal's back half reaches towards the pointer.
    float bx, bz;
    back_point(r, step, &bx, &bz);
    set_angle(&n, std::atan2(bx - world_x, bz - world_z));
    const float half = 0.5f * step;
    if (mode == 0) {
      n.x = world_x + half * n.sin_angle;
      n.z = world_z + half * n.cos_angle;
    } else {
      n.x = bx - half * n.sin_angle;
      n.z = bz - half * n.cos_angle;
    }
    break;
  }
  case EDITOR_ORIENT_UPHILL: {
    float normal[3];
    terrain_normal_at(t, n.x, n.z, normal);
    const float length2 = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
    const float flat2 = length2 > 0.0f ? (normal[0] * normal[0] + normal[2] * normal[2]) / length2 : 0.0f;
    set_angle(&n, flat2 >= 1.0f / 1024.0f ? std::atan2(normal[0], normal[2]) : random_angle());
    break;
  }
  default:
    break;
  }

  const int at = insert_decal(t, n, editor_decal_insert_index(e.selected_decal));
  if (at < 0)
    return;
  e.selected_decal = at;

  // The group becomes copies of itself; a member whose copy finds no room
  // leaves the group, so the carry below never moves an original away.
  for (int k = 0; k < e.decal_group.count; ++k) {
    const int g = group_items()[k];
    const Decal *member = decal_at(t, g);
    if (!member)
      continue;
    const Decal copy = *member;
    const int copied = insert_decal(t, copy, editor_decal_insert_index(g));
    if (copied < 0) {
      grow_remove(&g_editor.decal_group, k--);
      continue;
    }
    group_items()[k] = copied;
  }
  editor_decal_group_transform(&r, &n, 1.0f);
}

int editor_decal_insert_index(int reference)
{
  const Terrain *t = g_editor.terrain;
  if (!t || !t->decals.items)
    return 0;
  const int count = t->decals.count;
  const int level = editor_decal_level.selected;
  if (level == EDITOR_LEVEL_BOTTOM)
    return 0;
  if (reference < 0 || reference >= count ||
      (level != EDITOR_LEVEL_UNDER_CURRENT && level != EDITOR_LEVEL_OVER_CURRENT))
    return count;
  const Decal *d = static_cast<const Decal *>(t->decals.items);
  int i = reference;
  if (level == EDITOR_LEVEL_UNDER_CURRENT) {
    while (i > 0 && editor_decal_same_kind(&d[i - 1], &d[reference]))
      i--;
    return i;
  }
  i++;
  while (i < count && editor_decal_same_kind(&d[i], &d[reference]))
    i++;
  return i;
}

void editor_decal_group_transform(const Decal *old_anchor, const Decal *new_anchor, float scale)
{
  Terrain *t = g_editor.terrain;
  if (!t)
    return;
  t->change_flags = 3;
  if (!t->decals.items)
    return;
  const Decal from = *old_anchor, to = *new_anchor;   // either may be a group member's slot
  const float turn = to.angle - from.angle;
  const float c = scale * std::cos(turn), s = scale * std::sin(turn);
  for (int k = 0; k < g_editor.decal_group.count; ++k) {
    const int g = group_items()[k];
    Decal *d = decal_at(t, g);
    if (!d)
      continue;
    terrain_decal_grid_remove(t, g);
    const float dx = d->x - from.x, dz = d->z - from.z;
    d->x = to.x + c * dx + s * dz;
    d->z = to.z + c * dz - s * dx;
    set_angle(d, wrap_angle(to.angle + (d->angle - from.angle)));
    terrain_decal_grid_add(t, g);
  }
}

void editor_decal_drag(float world_x, float world_z)
{
  EditorState &e = g_editor;
  Terrain *t = decal_terrain();
  if (!t)
    return;
  Decal *d = decal_at(t, e.selected_decal);
  if (!d)
    return;
  if (e.drag_kind == 1 || e.drag_kind == 2) {
    const float angle = std::atan2(d->x - world_x, d->z - world_z);
    const bool moves = e.drag_kind == 1 ? std::fabs(d->x - world_x) >= kMinChange ||
                                              std::fabs(d->z - world_z) >= kMinChange
                                        : std::fabs(d->angle - angle) >= kMinChange;
    if (!moves)
      return;
    terrain_decal_grid_remove(t, e.selected_decal);
    const Decal before = *d;
    if (e.drag_kind == 1) {
      d->x = world_x;
      d->z = world_z;
    } else {
      set_angle(d, angle);   // pointing from the pointer towards the decal
    }
    const Decal after = *d;
    terrain_decal_grid_add(t, e.selected_decal);
    editor_decal_group_transform(&before, &after, 1.0f);
    return;
  }
  if (e.drag_kind != 0)
    return;
  // A trail: the next copy once the pointer is a spacing step away.
  const float step = (float)editor_decal_spacing.value * d->size;
  float reach = std::sqrt(distance2(world_x, world_z, d->x, d->z));
  if (editor_decal_orientation.selected == EDITOR_ORIENT_FLOW2) {
    float bx, bz;
    back_point(*d, step, &bx, &bz);
    reach = std::fmin(reach, std::sqrt(distance2(world_x, world_z, bx, bz)));
  }
  if (reach > step)
    editor_decal_place(0, world_x, world_z);
}

void editor_pick_decal(float world_x, float world_z)
{
  EditorState &e = g_editor;
  Terrain *t = decal_terrain();
  if (!t)
    return;
  const float p = editor_pick_radius(), p2 = p * p;
  int hit = -1, kind = 0;
  for (int i = 0; i < t->decals.count && hit < 0; ++i) {
    const Decal *d = decal_at(t, i);
    if (editor_decal_passes_filter(i) && distance2(d->x, d->z, world_x, world_z) < p2) {
      hit = i;
      kind = 1;
    }
  }
  for (int i = 0; i < t->decals.count && hit < 0; ++i) {
    float hx, hz;
    heading_handle(decal_at(t, i), &hx, &hz);
    if (editor_decal_passes_filter(i) && distance2(hx, hz, world_x, world_z) < p2) {
      hit = i;
      kind = 2;
    }
  }
  if (hit < 0) {
    e.drag_kind = 0;
    editor_decal_place(0, world_x, world_z);
    return;
  }
  if (hit != e.selected_decal)
    e.decal_group.count = 0;
  e.selected_decal = hit;
  e.drag_kind = kind;
}

void editor_group_decals(float world_x, float world_z, int toggle, float radius)
{
  EditorState &e = g_editor;
  Terrain *t = decal_terrain();
  if (!t)
    return;
  const float r = std::fmax(editor_pick_radius(), radius), r2 = r * r;
  for (int i = 0; i < t->decals.count; ++i) {
    if (i == e.selected_decal || !editor_decal_passes_filter(i) ||
        !centre_or_handle_within(decal_at(t, i), world_x, world_z, r2))
      continue;
    const int k = group_find(i);
    if (k < 0)
      grow_append(&e.decal_group, &i);   // no room: the decal just stays out
    else if (toggle)
      grow_remove(&g_editor.decal_group, k);
  }
}

void editor_delete_decals(float world_x, float world_z, float radius)
{
  EditorState &e = g_editor;
  Terrain *t = decal_terrain();
  if (!t)
    return;
  t->change_flags = 3;
  const float r = radius > 0.0f ? radius : editor_pick_radius(), r2 = r * r;
  // The kind to keep to, remembered: the selected decal itself may go.
  const Decal *selected = decal_at(t, e.selected_decal);
  const bool have_kind = selected != nullptr;
  const Decal kind = have_kind ? *selected : Decal{};
  const bool hide = editor_hide_different.selected != 0;
  for (int i = 0; i < t->decals.count;) {
    const Decal *d = decal_at(t, i);
    const bool passes = !hide || (have_kind && editor_decal_same_kind(d, &kind));
    if (passes && distance2(d->x, d->z, world_x, world_z) < r2)
      remove_decal(t, i);   // index i now holds the next decal
    else
      i++;
  }
  if (e.selected_decal != -1)
    return;
  e.decal_group.count = 0;
  for (int i = t->decals.count - 1; have_kind && i >= 0; --i) {
    if (editor_decal_same_kind(decal_at(t, i), &kind)) {
      e.selected_decal = i;
      break;
    }
  }
}
