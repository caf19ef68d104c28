// The editor's state record and its lifetime: started by the track loader
// once a track's tables are complete, freed when the track is unloaded.
#include "editor/editor.h"
#include "editor/editor_draw.h"

#include "core/mem.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cmath>
#include <cstring>

namespace {

// No widget under the pointer and nothing selected until the first track.
EditorState initial_state(void)
{
  EditorState e = {};
  // Zero is a valid index, so these fields need -1 to mean none; the braces above zeroed the rest.
  e.hover_widget = -1;
  e.last_apply_x = e.last_apply_z = -1.0f;
  e.selected_gate = e.selected_point = e.selected_gradient = -1;
  e.last_billboard = e.selected_object = e.selected_decal = -1;
  return e;
}

}  // namespace

EditorState g_editor = initial_state();

// Indexed by EditorMode, so a change of order there must be matched here. A label left out still
// compiles and leaves a null pointer at the end.
const char *const g_editor_mode_labels[EDITOR_MODE_COUNT] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};

NumberSetting editor_zoom = {"Zoom", 1, 0.125, -3, 8, {}, 0, 0};
NumberSetting editor_granularity = {"Granularity", 0, 0.0625, 0, 1, {}, 0, 0};
// The 255 holds only until a track loads; editor_init then sets the limit to that track's last
// plain tile.
NumberSetting editor_tile = {"Tile", 0, 1, 0, 255, {}, 0, 0};
// An exponent of two: 3 gives the brushes 8 ft, and the ends of the range give 1/32 ft and 32 ft.
NumberSetting editor_strength = {"Strength", 3, 0.25, -5, 5, {}, 0, 0};
NumberSetting editor_focus = {"Focus", 0.5, 0.03125, 0, 1, {}, 0, 0};
NumberSetting editor_radius = {"Radius", 64, 1, 1, 128, {}, 0, 0};
NumberSetting editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, {}, 0, 0};

namespace {
// The order must follow the EDITOR_ASSIGN enum, because the brush compares the selected index with
// those names.
const char *const k_submodes[] = {"Assign", "Raise Only", "Lower Only"};
}  // namespace
ChoiceSetting editor_submode = {"SubMode", k_submodes, 3, EDITOR_ASSIGN, {}};
NumberSetting editor_billboard_height = {"Height", 0, 0.25, -50, 50, {}, 0, 0};
NumberSetting editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, {}, 0, 0};

namespace {
const char *const k_segment_types[] = {"Line", "Curve"};
const char *const k_no_yes[] = {"No", "Yes"};  // shared by two lists
const char *const k_orientations[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char *const k_levels[] = {"Top", "Under Current", "Over Current", "Bottom"};
}  // namespace
ChoiceSetting editor_segment_type = {"Segment Type", k_segment_types, 2, GRADIENT_LINE, {}};
ChoiceSetting editor_show_collidable = {"Show Collidable", k_no_yes, 2, 0, {}};
ChoiceSetting editor_decal_orientation = {"Orientation", k_orientations, 5, EDITOR_ORIENT_FLOW,
                                          {}};
ChoiceSetting editor_hide_different = {"Hide different", k_no_yes, 2, 0, {}};
ChoiceSetting editor_decal_level = {"Level", k_levels, 4, EDITOR_LEVEL_OVER_CURRENT, {}};

namespace {

void init_from_track_loader(Terrain *terrain)
{
  editor_init(g_display, terrain);
}

// The leading tile types that are not transitions: each names itself as
// both of its sides.
int plain_tile_count(const Terrain *t)
{
  // The two sides sit in bits 16-23 and 8-15. Tile 2 with code 0x020200 counts; tile 3 with
  // 0x020100 ends the run, and later tiles are not looked at.
  int count = 0;
  while (count < t->tile_count && count < MAX_TILE_TYPES) {
    const int code = t->transition_code[count];
    if (((code >> 16) & 0xff) != count || ((code >> 8) & 0xff) != count)
      break;
    count++;
  }
  return count;
}

}  // namespace

void editor_connect_track_hooks(void)
{
  g_editor_init_hook = init_from_track_loader;
  g_editor_free_hook = editor_free;
}

void editor_init(ZaplDisplay *display, Terrain *terrain)
{
  (void)display;
  EditorState &e = g_editor;
  if (!terrain || !terrain->heights || terrain->side <= 0)
    return;
  if (e.terrain)
    editor_free();   // a load without the unload before it must not leak the ring
  e.terrain = terrain;
  e.track_dir = g_track_dir ? strpool_intern(g_track_dir) : nullptr;

  e.button_state = 0;
  e.panning = 0;
  e.stroke_ticks = 0;
  e.last_apply_x = e.last_apply_z = -1.0f;
  e.view_x = e.view_z = terrain->extent * 0.5f;
  e.mode = EDITOR_RAISE;

  grow_init(&e.gradients, (int)sizeof(Gradient));
  e.selected_gradient = -1;
  e.selected_point = -1;
  e.selected_gate = -1;
  e.last_billboard = -1;
  e.source_billboard = 0;
  // Entry 0 need not exist on this track, so a reader of the decal selection checks it against the
  // table, as editor_decal_passes_filter does.
  e.selected_object = 0;
  e.selected_decal = 0;
  grow_init(&e.decal_group, (int)sizeof(int));

  // Widened before multiplying so a large side can't overflow int. With side 1024 and a normal map
  // a slot takes 3 + 3 + 4 MiB, so the ring holds 80 MiB and the snapshot heights another 4.
  const size_t points = (size_t)terrain->side * (size_t)terrain->side;
  for (UndoSlot &slot : e.undo_slots) {
    slot.normals = terrain->normal_map ? (unsigned char *)xmalloc(points * 3) : nullptr;
    slot.shading = (unsigned char *)xmalloc(points * 3);
    slot.heights = (float *)xmalloc(points * sizeof(float));
  }
  e.undo_next = 0;
  e.undo_levels = 0;
  e.snapshot_heights = (float *)xmalloc(points * sizeof(float));

  // editor_snapshot does nothing while modified is 0, so it is set here to make the loaded ground
  // the first undo level and the brushes' base heights.
  e.modified = 1;
  editor_snapshot();
  e.status_text = "OK";

  const int plain = plain_tile_count(terrain);
  // Tile keeps its value across tracks: with 6 plain tiles the limit is 5, and a 9 left from the
  // last track becomes 5.
  editor_tile.max = plain > 0 ? plain - 1 : 0;
  if (editor_tile.value > editor_tile.max)
    editor_tile.value = editor_tile.max;

  // Needs track_dir and the initialised gradient table from above, since it appends what it finds
  // in that folder.
  editor_read_edinfo();

  e.status_text = "OK";
  // Cleared last, so nothing marked during the setup makes a freshly loaded track count as
  // changed.
  terrain->change_flags = 0;
}

void editor_free(void)
{
  // Touches only the editor's own buffers and never reads through the terrain pointer, whose
  // tables are already freed by now.
  EditorState &e = g_editor;
  mem_free(e.snapshot_heights);
  e.snapshot_heights = nullptr;
  for (UndoSlot &slot : e.undo_slots) {
    mem_free(slot.normals);
    mem_free(slot.shading);
    mem_free(slot.heights);
    slot = UndoSlot{};
  }
  e.undo_next = 0;
  e.undo_levels = 0;
  // Each gradient owns two arrays of its own, so they must go before the table that holds the
  // gradients.
  for (int i = 0; i < e.gradients.count; i++)
    editor_gradient_free(editor_gradient_at(i));
  grow_free(&e.gradients);
  grow_free(&e.decal_group);
  e.selected_gradient = -1;
  e.selected_point = -1;
  e.modified = 0;
  e.terrain = nullptr;
  e.track_dir = nullptr;
}

void editor_mark_changed(void)
{
  if (g_editor.terrain)
    g_editor.terrain->change_flags = 3;
}

float editor_pick_radius(void)
{
  return 0.5f * editor_handle_unit();
}

int editor_decal_same_kind(const Decal *a, const Decal *b)
{
  return a->texture == b->texture && a->pixels == b->pixels;
}

int editor_decal_passes_filter(int decal)
{
  const Terrain *t = g_editor.terrain;
  if (!t || !t->decals.items || decal < 0 || decal >= t->decals.count)
    return 0;
  // Tested before the selection, so with the filter off decals pass even when none is selected.
  // With it on and no valid selection, nothing passes.
  if (editor_hide_different.selected == 0)
    return 1;
  const int sel = g_editor.selected_decal;
  if (sel < 0 || sel >= t->decals.count)
    return 0;
  const Decal *d = (const Decal *)t->decals.items;
  return editor_decal_same_kind(&d[decal], &d[sel]);
}
