// The track editor: its one state record, which lives from a track load to
// its unload when "--editor" is on, the undo ring of height grids, and the
// gradients that shape the ground. World lengths in feet, x and z along the
// ground; screen positions in client pixels.
#pragma once
#include <cstdint>

#include "core/mem.h"
#include "globals/globals.h"

struct Stream;
struct Terrain;
struct ZaplDisplay;

// ---- Tools ---------------------------------------------------------------------

enum EditorMode {
  EDITOR_RAISE = 0,
  EDITOR_LOWER,
  EDITOR_SMOOTH,
  EDITOR_SMUDGE,
  EDITOR_SNAP,
  EDITOR_GRADIENT_LINEAR_PAINT,
  EDITOR_GRADIENT_LINEAR_ADD,
  EDITOR_GRADIENT_RADIAL_PAINT,
  EDITOR_GRADIENT_RADIAL_ADD,
  EDITOR_GRADIENT_PLACEMENT,
  EDITOR_GRADIENT_EDIT,
  EDITOR_TIMING_GATE,
  EDITOR_BILLBOARDS,
  EDITOR_STATUES,
  EDITOR_TILEMAP_EDIT,
  EDITOR_DECALS,
  EDITOR_MODE_COUNT
};
// The panel's mode-button labels, in EditorMode order.
extern const char *const g_editor_mode_labels[EDITOR_MODE_COUNT];

// ---- Gradients -------------------------------------------------------------------

constexpr int GRADIENT_LINE = 0;   // segment types: straight
constexpr int GRADIENT_CURVE = 1;  // cubic through the neighbouring slopes

struct GradientPoint {
  float distance;  // from the start along the gradient
  float height;
};

// A height profile laid along the line from start to end.
struct Gradient {
  float start_x, start_z;  // where distance 0 lies
  float end_x, end_z;      // fixes the direction
  GrowArray points;        // of GradientPoint, ascending distance
  GrowArray segment_types; // of unsigned char, one per point (type of the
                           // segment starting there)
};

// ---- The state record --------------------------------------------------------------

constexpr int EDITOR_UNDO_LEVELS = 8;
constexpr int EDITOR_KEY_ECHO_SIZE = 64;

// One undo level; the buffers are allocated once by editor_init.
struct UndoSlot {
  unsigned char *shading;  // side x side x 3
  unsigned char *normals;  // side x side x 3; NULL without a normal map
  float *heights;          // side x side
};

struct EditorState {
  int hover_widget;                      // panel widget under the pointer, -1 none
  char key_echo[EDITOR_KEY_ECHO_SIZE];   // text of the last key press
  int hover_mouse_x, hover_mouse_y;      // pointer at the last widget hit test
  Terrain *terrain;                      // the ground being edited; NULL when none
  float *snapshot_heights;               // heights at the last undo snapshot
  int modified;                          // heights changed since that snapshot
  float view_x, view_z;                  // world point at the view's centre
  int button_state;                      // 0, 1 stroke, 0x10000 + widget held
  int panning;
  int stroke_ticks;
  float pan_anchor_x, pan_anchor_y;
  float last_apply_x, last_apply_z;      // negative x: none
  int mode;                              // EditorMode
  int selected_gate;
  int drag_kind;                         // 0 nothing, 1 first handle, 2 second
  float smudge_x, smudge_z;
  GrowArray gradients;                   // of Gradient
  int selected_point;
  int selected_gradient;
  int source_billboard;
  int last_billboard;
  int selected_object;
  int selected_decal;
  GrowArray decal_group;                 // of int
  UndoSlot undo_slots[EDITOR_UNDO_LEVELS];
  int undo_next;                         // slot the next snapshot writes
  int undo_levels;                       // valid snapshots, 0..8
  const char *status_text;               // the status line
  const char *track_dir;                 // folder the state belongs to ("edinfo")
};

extern EditorState g_editor;

// Panel values these operations read; they keep their values across tracks.
extern NumberSetting editor_zoom;         // the view shows extent / 2^Zoom
extern NumberSetting editor_granularity;  // grid of dragged profile points, 0 off
extern NumberSetting editor_tile;         // tile type the tile brush paints
extern NumberSetting editor_strength;     // brush amount 2^Strength feet
extern NumberSetting editor_focus;        // share of the radius at full effect
extern NumberSetting editor_radius;       // brush radius in view pixels
extern NumberSetting editor_billboard_spacing;  // dragged copies, in billboard widths
extern ChoiceSetting editor_submode;      // "Assign", "Raise Only", "Lower Only"
enum { EDITOR_ASSIGN = 0, EDITOR_RAISE_ONLY, EDITOR_LOWER_ONLY };
extern NumberSetting editor_billboard_height;  // height offset of the source billboard
extern ChoiceSetting editor_segment_type;  // "Line", "Curve": the selected profile point's
extern ChoiceSetting editor_show_collidable;  // "No", "Yes": statues' collision spheres drawn
extern NumberSetting editor_decal_spacing;  // decal placement step, in decal sizes
extern ChoiceSetting editor_decal_orientation;
enum { EDITOR_ORIENT_COPY = 0, EDITOR_ORIENT_RANDOM, EDITOR_ORIENT_FLOW, EDITOR_ORIENT_FLOW2,
       EDITOR_ORIENT_UPHILL };
extern ChoiceSetting editor_hide_different;  // "No", "Yes": only the selected decal's kind
extern ChoiceSetting editor_decal_level;     // where placed decals go in the drawing order
enum { EDITOR_LEVEL_TOP = 0, EDITOR_LEVEL_UNDER_CURRENT, EDITOR_LEVEL_OVER_CURRENT,
       EDITOR_LEVEL_BOTTOM };

constexpr int EDITOR_PANEL_WIDGETS = 40;
constexpr int EDITOR_WIDGET_HELD = 0x10000;   // button_state: + index of the held widget
constexpr uint32_t EDITOR_DRAG_EVENT = 16;    // panel input while a widget stays held

// ---- Start and end (editor.cpp) -------------------------------------------------------

// Sets the track loader's hooks so that loading and unloading start and free
// the state (only while g_editor_enabled is set).
void editor_connect_track_hooks(void);
// After the track's tables are complete. display is not used.
void editor_init(ZaplDisplay *display, Terrain *terrain);
// After the track's tables are freed; the state holds no buffers afterwards.
void editor_free(void);

// ---- Undo ring (editor_undo.cpp) -----------------------------------------------------

// Takes pending height changes as the newest level (nothing when unmodified).
void editor_snapshot(void);
// Steps back one level: heights, shading and normal map.
void editor_undo(void);

// ---- "edinfo" (editor_edinfo.cpp) ------------------------------------------------------

// Appends the gradients listed in the track folder's "edinfo"; a missing file
// is no error. Lines that do not parse are skipped.
void editor_read_edinfo(void);
// Writes every gradient into "edinfo" through a temporary file; 1 on success,
// 0 with a console line when the file cannot be opened or written.
int editor_write_edinfo(void);

// ---- Gradients (editor_gradient.cpp) ------------------------------------------------------

// The world point under a client pixel of the top-down view.
void editor_screen_to_world(int x, int y, float *world_x, float *world_z);
// The gradient at index, NULL when the index is outside the table.
Gradient *editor_gradient_at(int index);
// Appends a flat gradient 50 ft long under the window's centre and selects it.
void editor_gradient_new(void);
// Appends one profile point with its segment type; 0 (nothing added) when
// either table cannot grow.
int editor_gradient_append_point(Gradient *gradient, float distance, float height, int type);
void editor_gradient_free(Gradient *gradient);

// The selected gradient's profile; every one gives 0 when none is selected.
float editor_gradient_profile(float t);          // height at distance t
float editor_gradient_slope(int i);              // height per distance at point i
float editor_gradient_curve(int i, float u);     // segment i at u in [0, 1]
float editor_gradient_linear(float x, float z);  // profile along the axis
float editor_gradient_radial(float x, float z);  // profile revolved about the start
// Resets the selected profile to (0, 0) and (length, 0), both Line.
void editor_gradient_flatten(void);
// The held-button drags of the tick, with the world point under the mouse:
// Gradient Placement moves the handle drag_kind picked, Gradient Edit the
// point selected_point.
void editor_gradient_drag_placement(float world_x, float world_z);
void editor_gradient_drag_edit(float world_x, float world_z);

// ---- Tick and mouse buttons (editor_tick.cpp) ------------------------------------------

// One simulation tick in the editor's view: hover, panning, the held widget
// and the current tool under the held left button.
void editor_tick(void);
// The frame loop's input handler in the editor's view; 1 when the editor
// used the event, 0 when the frame loop should handle it (Tab, a left
// click on the panel, keys that are no shortcut).
int editor_key(uint32_t code, int pressed);
// World length of one pixel of the view; 0 before the first frame.
float editor_pixel_size(void);
// The held-button drags, with the world point under the pointer.
void editor_drag_gate(float world_x, float world_z);
void editor_drag_billboard(float world_x, float world_z);
void editor_drag_statue(float world_x, float world_z);
// QV_EDITOR_LOG=1: each brush and Snap application logs its point's heights.
void editor_log_read_seam(void);

// ---- Height brushes (editor_brush.cpp) ---------------------------------------------------

// Sets one grid height and flags its 3 x 3 block for shading; nothing outside
// the grid or while the terrain's height_lock is set.
void editor_set_vertex_height(Terrain *terrain, int x, int z, float height);
// Height of grid point (x, z), or of world point (x, z), on the mesh of quadtree
// level `level`, from the heights of the last snapshot.
float editor_lod_vertex_height(const Terrain *terrain, int level, int x, int z);
float editor_lod_height_at(const Terrain *terrain, int level, float x, float z);
// One application of the current height brush (Raise, Lower, Smooth, Smudge
// or a gradient brush) at the world point, along the stroke from the
// previous application.
void editor_brush_apply(float world_x, float world_z);
// Flattens the coarse cell of the Strength's size under the world point.
void editor_snap_apply(float world_x, float world_z);

// ---- Saving and export (editor_save.cpp) -------------------------------------------------

// Writes every file of the track folder the editor changes, each saver in
// turn even after one fails. 1 and "Saved!" (unsaved-changes flag cleared)
// when all were written; 0 and "Save failed!" (flag kept) otherwise.
int editor_save(void);
// "@" + track folder + "/track.pov": the objects, billboards and ground as a
// scene to include; a folder that can't be written is skipped silently.
void editor_export_pov(void);
// The name's last path part without its extension, every character but
// letters and digits as "_", and "_" ahead of a leading digit.
void editor_pov_identifier(Stream *s, const char *name);

// ---- Shared by the tools (editor.cpp) ---------------------------------------------------

// The track's tables differ from its files: the quit screen warns, saving clears it.
void editor_mark_changed(void);

// ---- View scales and the decal filter (editor.cpp) ---------------------------------------

// max(1, extent / 2^Zoom x 0.01), the handle unit, is editor_handle_unit (editor_draw.h).
// Half the handle unit: a thing is under the pointer within this distance.
float editor_pick_radius(void);
// Same texture and same image pixels.
int editor_decal_same_kind(const struct Decal *a, const struct Decal *b);
// The "Hide different" filter: every decal with "No"; with "Yes" only those of
// the valid selected decal's kind. 0 for an index outside the table.
int editor_decal_passes_filter(int decal);

// ---- Object picking and edits (editor_pick.cpp) --------------------------------------------
// World points are the pointer's (editor_screen_to_world).

void editor_pick_gate(float world_x, float world_z);
// Next billboard under the point, cycling on from source_billboard; -1 none.
int editor_pick_billboard(float world_x, float world_z);
void editor_billboard_press(float world_x, float world_z);
void editor_delete_billboard(float world_x, float world_z);
void editor_pick_object(float world_x, float world_z);
void editor_delete_object(float world_x, float world_z);
void editor_copy_object(float world_x, float world_z);
void editor_interpolate_statues(void);
void editor_pick_decal(float world_x, float world_z);
// radius 0 means the pick radius.
void editor_group_decals(float world_x, float world_z, int toggle, float radius);
void editor_delete_decals(float world_x, float world_z, float radius);
// counting 1: the selected gate's lap entries count; 0: riders pass it uncounted.
void editor_set_switch_point(int counting);

// ---- Tiles and decals (editor_tile.cpp, editor_decal.cpp) -----------------------------------

void editor_tilemap_paint(float prev_x, float prev_z, float x, float z, float radius);
void editor_tile_fit_corners(Terrain *terrain, int tx, int tz, int tile, int sides);
// mode 0: a copy of the selected decal at the point; else one Spacing step
// from the selected decal towards it.
void editor_decal_place(int mode, float world_x, float world_z);
int editor_decal_insert_index(int reference);
void editor_decal_group_transform(const struct Decal *old_anchor,
                                  const struct Decal *new_anchor, float scale);
// One tick of the held left button in Decals mode.
void editor_decal_drag(float world_x, float world_z);

// ---- Gradient operations (editor_gradient_ops.cpp) -----------------------------------------

// Gradient Placement press: grab an end of the selected gradient or pick another.
void editor_gradient_placement_press(float world_x, float world_z);
void editor_pick_gradient(float world_x, float world_z);
void editor_pick_gradient_point(float world_x, float world_z);
void editor_gradient_copy(void);
void editor_gradient_from_terrain(void);
void editor_snap_object_to_gradient(void);

// ---- Panel (editor_panel.cpp) -----------------------------------------------------------------

// The 40 widgets' rectangles in index order, then NULL, as the last layout
// (or drawing) of the panel left them.
const int *const *editor_panel_hit_list(void);
// Sets every widget's rectangle as the drawing will for the current mode and
// window height (nothing while the height is 0); when a rectangle changed,
// the widget under the pointer is found again.
void editor_panel_layout(void);
// Acts on hover_widget with a key or button press, or EDITOR_DRAG_EVENT.
void editor_panel_input(uint32_t code);
// Draws the panel's lines for the current mode and stores the shown widgets'
// rectangles (the others are reset).
void editor_panel_draw(void);
// The texture on the unit square (0, 0)-(1, 1), white, modulated; nothing for 0.
void editor_draw_tile_swatch(unsigned texture);
