// The track folder beyond its ground: timing gates and lap lists, track
// objects and billboards, flaggers, lighting, cameras, the object grid, and
// loading and unloading the whole folder with its track hash.
#pragma once
#include <cstdint>

#include "core/mem.h"
#include "globals/globals.h"
#include "terrain/terrain.h"

struct CollisionShape;
struct ModelPart;

constexpr int MAX_START_POSITIONS = 160;
constexpr int MAX_GATES = 256;
constexpr int MAX_LAP_ENTRIES = 256;
constexpr int GATE_UNCOUNTED = 100000;     // lap entries from here on do not count
constexpr int LINES_PER_SECTION = 45;
constexpr int PLAN_LEVELS = 3;
constexpr int OBJECT_GRID_SIZE = 8;
constexpr int MAX_FLARE_ELEMENTS = 8;

// ---- Timing gates (track_gates.cpp) ------------------------------------------------

// A checkpoint disc: its centre, the direction riders pass it, its radius.
struct TimingGate {
  float x, y, z;
  float dir_x, dir_y, dir_z;
  float radius;
  int next_flag;      // set by the renderer: a rider with a mishap since its last gate heads here
};

extern float g_start_positions[MAX_START_POSITIONS][3];
extern float g_start_angles[MAX_START_POSITIONS];
extern int g_start_objects[MAX_START_POSITIONS];
extern int g_start_count;
extern TimingGate *g_gates;   // g_gate_count of them (globals), NULL when none
// g_lap_gates, g_gate_count and the list lengths are in globals/globals.h.

// A learnt riding line of the robots (race control keeps them); the gate
// reader makes LINES_PER_SECTION of them per counted track section, first
// the first lap's sections, then a normal lap's.
struct RidingLine {
  LinePoint *points;           // mem_alloc'd, NULL for none
  int point_count;
  int rec_time, rec_time2;     // ticks of its section, and with the next, when learnt
  int runs;                    // completed robot rides
  int best_time, best_time2;   // best of those rides, 1000000 while none
  int time_sum, time_sum2;     // sums of those rides' times
  int failures;                // failed robot rides
  int last_picked;             // tick of the last robot pick; run-time only
  int serial;                  // identity while it lives, 0 when empty
};
extern RidingLine *g_lines;
// Planned line serials: three skill rows of one int per section.
extern int *g_plan;
extern int g_line_serial;

// Reads "@dir/timing_gates" (dir: the track folder without "@"); a missing
// file leaves every table empty. Starting gates become track objects.
void track_load_timing_gates(const char *path);
// Writes "@" + g_track_dir + "/timing_gates"; 0 after "Can't open 'timing_gates'".
int track_save_timing_gates(void);
// Frees the gates, lap lists and riding-line tables (track_unload).
void track_free_timing_gates(void);
// 1 and the centre of the gate; the bike's realign target uses it.
int track_gate_post(int gate, float out[3]);

// ---- Track objects and billboards (track_objects.cpp) ---------------------------------

struct TrackObject {
  ModelPart *model;            // NULL for none
  CollisionShape *shape;       // private copy, owned; NULL for none
  TexId texture;
  TexId normal_texture;
  TexId specular_texture;
  float x, y, z;
  float offset;                // height above the ground
  float angle;                 // yaw; 3.25 and more turns it toward the camera
  float orientation[9];        // row-major, columns = the object's axes
  float face_distance;         // 0, or 2^angle for angle >= 3.25
  int hit_tick;                // tick of the last bike contact
  // The names as the track file gave them (pooled, NULL for none), written
  // back whether or not they loaded, so a save keeps the dressing.
  const char *model_name;
  const char *texture_name;
  const char *shape_name;
};

extern GrowArray g_objects;          // of TrackObject
extern GrowArray g_billboard_sort;   // two 4-byte slots per billboard
// g_billboards (of Billboard) is declared in terrain/terrain.h.
extern int g_first_file_billboard;   // billboards before the "billboards" file
extern int g_first_statue;           // objects before the "statues" file (starting gates)

// Names may be NULL. Returns the new index, -1 when the table can't grow.
int object_add(float x, float offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name);
// name may start with the tint "#rrggbb#". Returns the new index, -1 when
// the tables can't grow.
int billboard_add(float x, float offset, float z, float height, float aspect, const char *name);
void object_drop_to_ground(TrackObject *object);
int track_save_statues(void);
// The folder's (dir: "@" and the folder) "billboards" and "statues" files
// appended to g_billboards and g_objects; steps of track_load.
void track_load_billboards(const char *dir);
void track_load_statues(const char *dir);
int track_save_billboards(void);
// The texture of name with its suffix replaced, or 0.
TexId track_load_texture_variant(const char *name, const char *suffix, const char *replacement);
// Frees the objects' shapes and empties the four tables.
void track_free_objects(void);

// The cached model of a name and its name (the model cache by default; NULL
// hooks give no model).
extern ModelPart *(*g_track_model_load)(const char *name);
extern const char *(*g_track_model_name)(const ModelPart *model);

// ---- Flaggers, lighting and cameras (track_scene.cpp) -----------------------------

struct Flagger {
  int billboard;
  TexId idle;
  TexId waving;
  int gates[4];                // -1 = none
};

extern float starter_from[3], starter_to[3];
extern float starter_height, starter_aspect, starter_duration;
extern int starter_billboard;
extern TexId starter_boards[5];
extern int lap_flagger_billboard;
extern TexId lap_flagger_boards[4];
extern GrowArray g_flaggers;         // of Flagger

struct FlareElement {
  float place[2];
  float colour[3];
  float size;
  TexId texture;
};
struct Flare {
  float pos[3];
  float screen[2];             // written by the renderer
  FlareElement elements[MAX_FLARE_ELEMENTS];
  int element_count;
  int is_direction;
  float visibility;            // written by the renderer
};

// g_sun_vector, g_sun_color, g_ambient and g_dynamic_lighting: terrain/terrain.h.
extern float g_global_ambient[3];
extern float g_near_plane, g_far_plane;
extern TexId g_sky_textures[5];      // north, east, south, west, up
extern TexId g_sky_env_texture;
extern float g_fog_density;
extern float g_fog_color[4];
extern GrowArray g_flares;           // of Flare

// TrackCamera is in globals/globals.h (the free camera shares its layout).
static_assert(sizeof(TrackCamera) == 36, "the front end creates g_cameras with 36-byte elements");
extern GrowArray g_cameras;          // of TrackCamera, made by the front end at start-up
extern int g_gate_cameras[MAX_GATES];

void track_load_flaggers(const char *path);
void track_load_lighting(const char *path);
void track_load_cameras(const char *path);
// The lighting defaults (also before every read); the flare list is emptied.
void track_reset_lighting(void);
// Sets GL fog from the lighting (exponential; nothing with g_terrain_no_gl).
extern void (*g_track_fog_hook)(float density, const float colour[4]);

// ---- Object grid and drawing (track_grid.cpp) ------------------------------------------

extern GrowArray g_object_grid[OBJECT_GRID_SIZE][OBJECT_GRID_SIZE];   // [row z][column x] of int
// The column or row of a coordinate, clamped to 0..7 (the bikes' search uses it too).
int object_grid_cell(float v, float extent);
void object_grid_insert(int index);
void object_grid_rebuild(void);
// Draws with the current GL context; none drawn without models.
void object_draw(TrackObject *object, const float camera[3], int env);
void object_draw_all(const float camera[3]);
// Object turns to face the camera at this distance (the model level rule).
int object_faces_camera(const TrackObject *object, const float camera[3]);
// 1 when the model detail setting culls an object at this distance.
int object_distance_culled(float distance);
extern float g_model_detail;         // "model_detail" setting, default 50
extern float g_draw_fade;            // material alpha of the lit pass
extern int g_stat_texture_changes;   // binds this frame
// Draws the model (env: the second pass); the model drawing by default, NULL draws nothing.
extern void (*g_track_model_draw)(ModelPart *model, const float eye[3], const float position[3],
                                  const float rotation[9], int env);
extern int (*g_track_model_second_pass)(const ModelPart *model);

// ---- Loading and unloading (track_load.cpp) --------------------------------------------

struct TrackName {
  const char *dir;
  const char *name;
};
extern GrowArray g_track_names;      // of TrackName, built by the front end
extern char *g_loaded_track_name;    // display name of the loaded track, NULL when none
extern uint8_t g_track_hash[20];
extern TexId g_map_texture;
extern int g_editor_enabled;         // "--editor"
// The editor's state for the loaded track; NULL hooks do nothing.
extern void (*g_editor_init_hook)(Terrain *terrain);
extern void (*g_editor_free_hook)(void);
// "Terrain Rendering Method" index 0..4 (default 2, "Hardware/Direct").
extern int g_render_texture_method;

int track_load(void);
void track_unload(void);
// The texture method terrain_load gets for a "Terrain Rendering Method" index.
int track_texture_method(int choice);
