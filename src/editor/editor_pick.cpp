// Picking the track's gates, billboards and statues under the pointer, and
// the one-shot edits of the keys and panel on them: copies, deletions,
// interpolated statue rows and the gates the laps count.
#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/editor_pick.h"

#include "core/mem.h"
#include "core/texture.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cmath>
#include <cstring>

namespace {

// Squared pick radius: a thing is under the pointer strictly inside it.
float pick_radius2(void)
{
  const float p = editor_pick_radius();
  return p * p;
}

bool within(float x, float z, float wx, float wz, float r2)
{
  const float dx = x - wx, dz = z - wz;
  return dx * dx + dz * dz < r2;
}

bool statues_locked(void)
{
  return !g_editor.terrain || g_editor.terrain->height_lock;
}

// The second post: the first post plus the direction's ground part scaled to
// the gate's width (straight along +z while the gate has no direction).
void second_post(const TimingGate &g, float *x, float *z)
{
  float dx = g.dir_x, dz = g.dir_z;
  const float n = std::hypot(dx, dz);
  if (n > 0.0f) {
    dx /= n;
    dz /= n;
  } else {
    dx = 0.0f;
    dz = 1.0f;
  }
  *x = g.x + dx * g.radius;
  *z = g.z + dz * g.radius;
}

// The heading handle of a statue: 4 handle units behind it along its heading.
void heading_handle(const TrackObject &o, float *x, float *z)
{
  const float s = editor_handle_unit();
  *x = o.x - std::sin(o.angle) * 4.0f * s;
  *z = o.z - std::cos(o.angle) * 4.0f * s;
}

TrackObject *object_at(int i)
{
  return (TrackObject *)grow_at(&g_objects, i);
}

// Removes element i of a table; later elements move down one place.
bool same_name(const char *a, const char *b)
{
  return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Same model and texture: loaded ones by identity, unloaded ones by the names
// the track file gave.
bool same_look(const TrackObject &a, const TrackObject &b)
{
  return a.model == b.model && a.texture == b.texture && same_name(a.model_name, b.model_name) &&
         same_name(a.texture_name, b.texture_name);
}

}  // namespace

// ---- Timing gates ---------------------------------------------------------------------

void editor_pick_gate(float wx, float wz)
{
  EditorState &e = g_editor;
  e.selected_gate = -1;
  e.drag_kind = 0;
  if (!g_gates)
    return;
  const float r2 = pick_radius2();
  for (int i = 0; i < g_gate_count; i++) {
    const TimingGate &g = g_gates[i];
    float px, pz;
    second_post(g, &px, &pz);
    if (within(g.x, g.z, wx, wz, r2) || within(px, pz, wx, wz, r2)) {
      e.selected_gate = i;
      e.drag_kind = within(g.x, g.z, wx, wz, r2) ? 1 : 2;
      return;
    }
  }
  // Inside a gate's half disc: within its width and ahead of the first post.
  for (int i = 0; i < g_gate_count; i++) {
    const TimingGate &g = g_gates[i];
    const float side = (g.x - wx) * g.dir_x + (g.z - wz) * g.dir_z;
    if (within(g.x, g.z, wx, wz, g.radius * g.radius) && side < 0.0f) {
      e.selected_gate = i;
      return;
    }
  }
}

void editor_set_switch_point(int counting)
{
  const int gate = g_editor.selected_gate;
  if (gate < 0 || gate >= g_gate_count || !g_lap_gates)
    return;
  editor_mark_changed();
  const int from = counting ? gate + GATE_UNCOUNTED : gate;
  const int to = counting ? gate : gate + GATE_UNCOUNTED;
  const int entries = g_firstlap_len + g_normallap_len;   // both lap lists
  for (int i = 0; i < entries; i++)
    if (g_lap_gates[i] == from)
      g_lap_gates[i] = to;
}

// ---- Billboards ------------------------------------------------------------------------

int editor_pick_billboard(float wx, float wz)
{
  const int count = g_billboards.count;
  if (count <= 0)
    return -1;
  int start = g_editor.source_billboard;
  start = start < 0 ? 0 : start >= count ? count - 1 : start;
  // From the one after the source, so presses on a stack take each in turn.
  const float r2 = pick_radius2();
  for (int k = 1; k <= count; k++) {
    const int i = (start + k) % count;
    const Billboard &b = *(const Billboard *)grow_at(&g_billboards, i);
    if (within(b.x, b.z, wx, wz, r2))
      return i;
  }
  return -1;
}

int editor_copy_source_billboard(float wx, float wz)
{
  EditorState &e = g_editor;
  const Billboard *src = (const Billboard *)grow_at(&g_billboards, e.source_billboard);
  if (!src)
    return -1;
  // billboard_add may move the table: copy the source first.
  const Billboard source = *src;
  const char *name = tex_get_name(source.texture);
  if (!name)
    name = source.texture_name;   // as the track file named it when the cache has none
  // The game's own particle billboards (the source 0 after loading) have no
  // image: a copy would be invisible, never saved, and picked by later clicks.
  if (!name)
    return -1;
  editor_mark_changed();
  const int made = billboard_add(wx, source.offset, wz, source.height, source.aspect, name);
  Billboard *copy = (Billboard *)grow_at(&g_billboards, made);
  if (!copy)
    return -1;
  e.last_billboard = made;
  copy->r = source.r;
  copy->g = source.g;
  copy->b = source.b;
  return made;
}

void editor_billboard_press(float wx, float wz)
{
  EditorState &e = g_editor;
  const int hit = editor_pick_billboard(wx, wz);
  if (hit >= 0) {
    editor_billboard_height.value = ((const Billboard *)grow_at(&g_billboards, hit))->offset;
    e.source_billboard = hit;
    e.last_billboard = -1;
    return;
  }
  editor_copy_source_billboard(wx, wz);
}

void editor_delete_billboard(float wx, float wz)
{
  const int hit = editor_pick_billboard(wx, wz);
  if (hit < 0 || hit < g_first_file_billboard)
    return;   // the flaggers' billboards stay
  grow_remove(&g_billboards, hit);
  if (g_billboard_sort.count >= 2)
    g_billboard_sort.count -= 2;   // two sort slots per billboard
  editor_mark_changed();
}

// ---- Statues ---------------------------------------------------------------------------

void editor_pick_object(float wx, float wz)
{
  EditorState &e = g_editor;
  const float r2 = pick_radius2();
  // Every position is tried before any heading handle.
  for (int i = 0; i < g_objects.count; i++) {
    const TrackObject &o = *object_at(i);
    if (within(o.x, o.z, wx, wz, r2)) {
      e.selected_object = i;
      e.drag_kind = 1;
      return;
    }
  }
  for (int i = 0; i < g_objects.count; i++) {
    float hx, hz;
    heading_handle(*object_at(i), &hx, &hz);
    if (within(hx, hz, wx, wz, r2)) {
      e.selected_object = i;
      e.drag_kind = 2;
      return;
    }
  }
  e.selected_object = -1;
  e.drag_kind = 0;
}

void editor_delete_object(float wx, float wz)
{
  if (statues_locked())
    return;
  EditorState &e = g_editor;
  const float r2 = pick_radius2();
  const int first = g_first_statue < 0 ? 0 : g_first_statue;   // starting gates stay
  for (int i = first; i < g_objects.count; i++) {
    TrackObject *o = object_at(i);
    if (!within(o->x, o->z, wx, wz, r2))
      continue;
    mem_free(o->shape);
    grow_remove(&g_objects, i);
    // The selection stays on the same statue.
    if (e.selected_object == i)
      e.selected_object = -1;
    else if (e.selected_object > i)
      e.selected_object--;
    object_grid_rebuild();
    editor_mark_changed();
    return;   // one per key press
  }
}

void editor_copy_object(float wx, float wz)
{
  const TrackObject *o = object_at(g_editor.selected_object);
  if (statues_locked() || !o)
    return;
  // object_add may move the table: take what it needs first.
  const float offset = o->offset, angle = o->angle;
  const char *model = o->model_name, *texture = o->texture_name, *shape = o->shape_name;
  if (object_add(wx, offset, wz, angle, model, texture, shape) < 0)
    return;
  object_grid_rebuild();
  editor_mark_changed();
}

void editor_interpolate_statues(void)
{
  EditorState &e = g_editor;
  const int s = e.selected_object, last = g_objects.count - 1;
  if (statues_locked() || s < 0 || s > g_objects.count - 3)
    return;   // two objects after the selected one at least
  const TrackObject &first = *object_at(s);
  for (int i = s + 1; i <= last; i++)
    if (!same_look(*object_at(i), first)) {
      e.status_text = "Bad match for interpolate!";
      return;
    }
  const TrackObject &end = *object_at(last);
  for (int i = s + 1; i < last; i++) {
    TrackObject *o = object_at(i);
    const float t = (float)(i - s) / (float)(last - s);
    o->x = first.x + (end.x - first.x) * t;
    o->z = first.z + (end.z - first.z) * t;
    o->y = 0.0f;
    object_drop_to_ground(o);
    editor_mark_changed();
  }
  object_grid_rebuild();
}
