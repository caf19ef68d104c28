// The undo ring: eight full copies of the height grid with its shading and
// normal map. A level is taken only when heights changed since the last one.
#include "editor/editor.h"

#include "terrain/terrain.h"

#include <cstring>

namespace {

// Point count of the square grid, widened to size_t before the multiply so that a large side
// cannot overflow int. Callers scale it by the size of a float for heights and by 3 bytes for
// shading and normals.
size_t grid_points(const Terrain *t)
{
  return (size_t)t->side * (size_t)t->side;
}

bool ring_ready(const EditorState &e)
{
  return e.terrain && e.terrain->heights && e.snapshot_heights && e.undo_slots[0].heights;
}

}  // namespace

void editor_snapshot(void)
{
  EditorState &e = g_editor;
  e.status_text = "OK";
  if (!e.modified || !ring_ready(e))
    return;
  // Cleared as soon as a level is certain to be taken, so a second call without new edits adds no
  // duplicate to the ring.
  e.modified = 0;
  Terrain *t = e.terrain;
  const size_t points = grid_points(t);
  UndoSlot &slot = e.undo_slots[e.undo_next];
  std::memcpy(e.snapshot_heights, t->heights, points * sizeof(float));
  std::memcpy(slot.heights, t->heights, points * sizeof(float));
  // Shading must be brought up to date before it is copied, or the slot would pair new heights
  // with old shading.
  terrain_update_shading(t);
  if (t->shading)
    std::memcpy(slot.shading, t->shading, points * 3);
  if (t->normal_map && slot.normals)
    std::memcpy(slot.normals, t->normal_map, points * 3);
  e.undo_next = (e.undo_next + 1) % EDITOR_UNDO_LEVELS;
  if (e.undo_levels < EDITOR_UNDO_LEVELS)
    e.undo_levels++;
}

void editor_undo(void)
{
  EditorState &e = g_editor;
  // Unsaved edits become the newest level first. That level equals the present terrain, so going
  // back needs at least two.
  editor_snapshot();
  if (e.undo_levels < 2) {
    e.status_text = "No more undo levels!";
    return;
  }
  if (!ring_ready(e))
    return;
  e.undo_levels--;
  // With levels in slots 0, 1 and 2, undo_next goes from 3 to 2 and slot 1 is restored. Slot 1
  // stays the newest level, and the next snapshot overwrites slot 2.
  e.undo_next = (e.undo_next + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS;
  const UndoSlot &slot = e.undo_slots[(e.undo_next + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS];

  e.modified = 0;
  Terrain *t = e.terrain;
  const size_t points = grid_points(t);
  const size_t dirty_bytes = (points + 7) / 8;
  std::memcpy(e.snapshot_heights, slot.heights, points * sizeof(float));
  std::memcpy(t->heights, slot.heights, points * sizeof(float));
  if (t->shading)
    std::memcpy(t->shading, slot.shading, points * 3);
  if (t->shading_dirty)
    std::memset(t->shading_dirty, 0, dirty_bytes);
  if (t->normal_map && slot.normals) {
    std::memcpy(t->normal_map, slot.normals, points * 3);
    if (t->normal_dirty)
      std::memset(t->normal_dirty, 0, dirty_bytes);
  }
  t->change_counter++;
  terrain_mark_dirty_clamped(t, 0, 0, t->side, t->side);
  e.status_text = "Undo!";
}
