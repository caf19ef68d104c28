// The ground of the loaded track: one Terrain record behind g_terrain, its
// queries, loading and saving, shading, height stamps, tile tables, decal grid
// and the level-of-detail pass. Lengths in feet, x and z along the ground.
#pragma once
#include <cstdint>

#include "core/mem.h"

struct Stream;

typedef unsigned TexId;  // a GL texture name; 0 = none

constexpr int MAX_TILE_TYPES = 256;
constexpr int TILE_CURVE_POINTS = 8;    // points per friction / roll_resist curve
constexpr int TILE_ROOST_SLOTS = 4;     // dirt emitters per tile type
constexpr int DECAL_GRID_SIZE = 8;      // decal grid cells per side
constexpr int NEAR_PAGE_LEVELS = 6;
constexpr int NEAR_PAGE_BLOCK = 4;      // near pages per block side
constexpr int TERRAIN_SCRATCH_BYTES = 4194304;
// Levels a track may have. Below 7 the far page grid (2^(n-6) pages a side)
// and the 4 x 4 near blocks of level 5 do not fit; above 12 the grid is
// 8193 x 8193 points (256 MB of heights alone).
constexpr int TERRAIN_MIN_LEVELS = 7;
constexpr int TERRAIN_MAX_LEVELS = 12;
constexpr int TERRAIN_EYE_CELL_UNSET = -1000000;  // every near block counts as moved

// One dirt emitter of a tile type (a "roost" line of "tileinfo").
struct RoostType {
  int kind;              // 0 empty slot, 1 roost, 2 splash
  TexId texture;         // "@roost.png" by default
  float count;
  float dig;
  float slip_threshold;
  float slow_angle;      // radians
  float fast_angle;
  float slow_speed;      // ft/s
  float fast_speed;
  float size;
  float grow;
  float drag;
  float vscale;
  float randomize;
  uint8_t r, g, b, a;
  int8_t fade_r, fade_g, fade_b, fade_a;  // change per tick
};

// Erosion parameters of a tile type ("erode_" keys).
struct TileErode {
  float depth;
  float lower;
  float upper;
  float displacement;
  float radius;
  float max_slope;
  float off_speed;
  float on_speed;
};

// Defaults of an emitter slot (texture left 0: callers load "@roost.png") and
// of the erosion parameters, shared by "tileinfo" and "texturelist".
constexpr RoostType ROOST_DEFAULT = {
    0, 0, 10.0f, 1.0f, 4.0f, 1.5707964f, 0.19634955f, 0.0f, 64.0f,
    0.25f, 4.0f, 0.5f, 1.0f, 15.0f, 255, 255, 255, 255, 0, 0, 0, -2};
constexpr TileErode TILE_ERODE_DEFAULT = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};
constexpr float TILE_KEY_MIN = 9.5367431640625e-07f;  // 2^-20: smallest stored curve key

// A ground decal (element of Terrain::decals).
struct Decal {
  const unsigned char *pixels;  // CPU RGBA image (software method), else NULL
  int width, height;
  TexId texture;                // hardware methods, else 0
  TexId normal_texture;         // companion maps, 0 when none
  TexId specular_texture;
  float x, z;                   // centre on the ground
  float angle;                  // about the vertical, radians
  float size;                   // length along its own z
  float aspect;                 // width along its own x / size
  float sin_angle, cos_angle;
};

// The ground. Static or heap only: the record holds a 4 MB scratch image.
// Pointer fields are owned (terrain_free releases them) except tile images
// and textures, which belong to the caches. Grid arrays are row-major, x
// fastest (i + j * side); bit arrays are least significant bit first.
// The ground detail value as the "Ground Geometric Detail" range (0..100,
// giving 0.125 / value) allows: at least 0.125 / 100, so a "--detail 0"
// never divides by zero; NaN takes the floor, infinity (value 0) stays.
constexpr float TERRAIN_MIN_LOD_DETAIL = 0.125f / 100.0f;
inline float terrain_clamp_lod_detail(float detail) {
  return detail >= TERRAIN_MIN_LOD_DETAIL ? detail : TERRAIN_MIN_LOD_DETAIL;
}

struct Terrain {
  float *heights;            // side x side
  float *lod_values;         // per quadtree node ((4P^2 - 1) / 3), a squared distance
  float *lod_values_next;    // written by the running pass, then exchanged
  TexId *lowdetail_textures; // L x L
  unsigned char *shading;    // side x side x 3, half intensity (255 = 2.0)
  unsigned char *normal_map; // side x side x 3, only with normal_mapping
  unsigned char *shadows;    // side x side, 0 lit .. 255 shadowed
  unsigned char *tilemap;    // P x P, one byte per 2 x 2 cells
  unsigned char *node_bits;  // per node subdivide bit of the current view
  unsigned char *lowdetail_dirty;  // L x L bits
  unsigned char *shading_dirty;    // side x side bits
  unsigned char *normal_dirty;     // side x side bits, only with normal_mapping
  int *far_page_state;       // (P/64)^2: -1 never rendered, 0 clean, else flag serial
  GrowArray decals;          // of Decal; items NULL when the track has no decal list
  GrowArray decal_grid[DECAL_GRID_SIZE][DECAL_GRID_SIZE];  // [row z][column x] of int
  GrowArray decal_query_a, decal_query_b;                  // query scratch lists
  TexId near_page_texture[NEAR_PAGE_LEVELS][NEAR_PAGE_BLOCK][NEAR_PAGE_BLOCK];
  TexId near_page_normal[NEAR_PAGE_LEVELS][NEAR_PAGE_BLOCK][NEAR_PAGE_BLOCK];
  TexId near_page_specular[NEAR_PAGE_LEVELS][NEAR_PAGE_BLOCK][NEAR_PAGE_BLOCK];
  TexId *far_page_texture;   // (P/64)^2; the next two share its allocation
  TexId *far_page_normal;    // NULL without normal mapping
  TexId *far_page_specular;
  int near_page_state[NEAR_PAGE_LEVELS][NEAR_PAGE_BLOCK][NEAR_PAGE_BLOCK];  // 1 usable
  int near_page_dirty[NEAR_PAGE_LEVELS][NEAR_PAGE_BLOCK][NEAR_PAGE_BLOCK];  // 0 or flag serial
  int page_size;             // texels per page side; 128 when empty
  int texture_method;        // 0 none, 1 software, 2 copy, 3 framebuffer object
  unsigned framebuffer;      // method 3's framebuffer object, 0 when none
  int normal_mapping;
  float extent;              // side length, 2P x cell_size
  float cell_size;
  float cell_size2;          // 2 x cell_size, one tile-map cell
  float eye[3];              // written by the scene renderer each frame
  float view_dir[3];
  float lod_detail;          // copied from g_ground_lod_detail at load
  float max_height;
  float min_height;
  float tile_friction[MAX_TILE_TYPES][TILE_CURVE_POINTS];
  float tile_friction_speed[MAX_TILE_TYPES][TILE_CURVE_POINTS];   // ascending; 0 ends
  float tile_roll_resist[MAX_TILE_TYPES][TILE_CURVE_POINTS][2];
  float tile_roll_resist_speed[MAX_TILE_TYPES][TILE_CURVE_POINTS];
  RoostType tile_roost[MAX_TILE_TYPES][TILE_ROOST_SLOTS];
  TileErode tile_erode[MAX_TILE_TYPES];
  float lowdetail_tex_scale;
  union {
    int levels;              // n: P = 2^n tile-map cells per side
    int level_count;         // the same, by the name the race and editor code use
  };
  int side;                  // 2^(n+1) + 1 grid points per side
  int eye_cell_x, eye_cell_z;  // TERRAIN_EYE_CELL_UNSET forces a full page move
  TexId tile_texture[MAX_TILE_TYPES];           // methods 2 and 3
  const unsigned char *tile_pixels[MAX_TILE_TYPES];  // method 1, RGBA from the image cache
  int tile_width[MAX_TILE_TYPES];
  int tile_height[MAX_TILE_TYPES];
  union {
    int tile_code[MAX_TILE_TYPES];        // (a << 16) | (b << 8) | corner mask
    int transition_code[MAX_TILE_TYPES];  // the same, the editor's name
  };
  int tile_count;            // 0..256
  int ground_vertices_drawn; // statistics of the last draw
  int decals_drawn;
  int view_octant;           // bit 0 view x >= 0, bit 1 y >= 0, bit 2 z >= 0
  int lowdetail_count;       // L = ((2P / 128) + 2) / 3
  int change_counter;        // +1 per height change; 1 after load
  float lod_pass_max_error;
  int lod_pass_stamp;        // change_counter of the last pass; negative while running
  int lod_pass_budget;
  int lod_pass_level;
  int lod_pass_column, lod_pass_row;
  int lod_pass_phase;
  int lod_pass_line;
  unsigned char scratch_image[TERRAIN_SCRATCH_BYTES];  // page and low-detail images
  int lowdetail_cursor;
  int draw_serial;           // +1 per terrain draw, wraps from INT_MAX to 1
  union {
    int modified;            // bit 0 changed since load, bit 1 since the editor's save
    int change_flags;        // the same, the editor's name
  };
  int height_lock;           // non-zero: height stamps and edits refused
};

// The one record of the program and the pointer every subsystem uses; the
// front end sets g_terrain = &g_terrain_record at start-up.
extern Terrain g_terrain_record;
extern Terrain *g_terrain;

// ---- Lighting of the track (filled by the "lighting" reader) -----------------
extern float g_sun_vector[3];    // unit vector towards the sun
extern float g_sun_color[3];
extern float g_ambient[3];
extern int g_dynamic_lighting;

// ---- Ground queries (terrain.cpp) ---------------------------------------------
// Any x, z is accepted; outside the grid the border heights continue.
float terrain_height_at(const Terrain *terrain, float x, float z);
// Upward face normal of the triangle under (x, z), not normalised: y = cell_size^2.
void terrain_normal_at(const Terrain *terrain, float x, float z, float out[3]);
// Row-major 3 x 3 orientation standing on g_terrain at (x, z), turned by yaw.
// yaw >= 3.25: identity; yaw <= -2 pi: yaw only, no tilt.
void terrain_orientation_at(float out[9], float x, float z, float yaw);

// ---- Shading and normal map (terrain_shade.cpp) --------------------------------
// Grid point indices are clamped to the grid.
void terrain_grid_normal(const Terrain *terrain, int x, int z, float out[3]);
void terrain_shade_point(const Terrain *terrain, int x, int z, unsigned char out[3]);
// The normal-map texel (nx, light byte, nz) of a grid point.
void terrain_normal_texel(const Terrain *terrain, int x, int z, unsigned char out[3]);
// Recomputes the points flagged in shading_dirty / normal_dirty.
void terrain_update_shading(Terrain *terrain);

// ---- Loading and saving (terrain_load.cpp) ----------------------------------------
// Opens dir + "/" + name; on failure with report set prints "Can't open '...'".
Stream *track_open_file(const char *dir, const char *name, const char *mode, int report);
// A track-folder file written safely: begin opens name + ".tmp" in the
// track folder (NULL after "Can't open 'name'"); end flushes, syncs and
// closes it and renames it over name, 1 on success. On any failure, or when
// ok is 0 (the caller's own write failed), the old file stays, the
// temporary file is removed and "Error writing 'name'" is printed.
Stream *track_save_begin(const char *name);
int track_save_end(Stream *s, const char *name, int ok = 1);
// dir is "@" + folder name; method 1 software, 2 copy, 3 framebuffer object.
// 1 on success; 0 with the record empty again.
int terrain_load(Terrain *terrain, const char *dir, int method);
// Writes the editable files into "@" + g_track_dir. 1 when every file was written.
int terrain_save(Terrain *terrain);
void terrain_free(Terrain *terrain);

// Test seam: non-zero skips every GL call of loading and freeing (no context
// needed); texture loads still go through the hooks below.
extern int g_terrain_no_gl;

// ---- Hooks until the texture cache and the loading screen land -------------------
// tex_load: a texture by game name, 0 when it cannot be loaded.
extern TexId (*g_terrain_tex_load)(const char *name);
// tex_load_image: a cached CPU RGBA image and its size, NULL when it cannot be loaded.
extern const unsigned char *(*g_terrain_tex_load_image)(const char *name, int *width, int *height);
// The name the caches know a decal's texture or image by, NULL when unknown.
extern const char *(*g_terrain_tex_name)(TexId texture, const unsigned char *pixels);
// Loading-screen captions: show logs the caption, progress cycles the dots,
// done shows it finished. NULL hooks do nothing.
extern void (*g_terrain_caption_show)(const char *caption);
extern void (*g_terrain_caption_progress)(const char *caption);
extern void (*g_terrain_caption_done)(const char *caption);
void terrain_caption_show(const char *caption);
void terrain_caption_progress(const char *caption);
void terrain_caption_done(const char *caption);

// ---- Height stamps and dirty flagging (terrain_stamp.cpp) -------------------------
// Raises (amount > 0) or digs the ground around (x, z) with a smooth falloff
// to 0 at radius (feet). Refused heights still flag and count as a change.
void terrain_stamp(Terrain *terrain, float x, float z, float radius, float amount);
// Flags the textures over grid points x0..x1, z0..z1 (both ends included).
void terrain_mark_dirty(Terrain *terrain, int x0, int z0, int x1, int z1);
void terrain_mark_dirty_clamped(Terrain *terrain, int x0, int z0, int x1, int z1);
// Flags far and near pages over grid columns x0..x1, rows z0..z1 (shared by
// the software dirty flagging and the decal grid).
void terrain_flag_pages(Terrain *terrain, int x0, int z0, int x1, int z1);

// ---- Tile information (tileinfo.cpp) -------------------------------------------
// The tile being built by a "tileinfo" file, before "addtile" stores it.
struct PendingTile {
  TexId texture;
  const unsigned char *pixels;
  int width, height;
  char *name;                          // xmalloc'd, NULL when none
  float friction[TILE_CURVE_POINTS];
  float friction_speed[TILE_CURVE_POINTS];
  int friction_count;
  float roll_resist[TILE_CURVE_POINTS][2];
  float roll_resist_speed[TILE_CURVE_POINTS];
  int roll_resist_count;
  RoostType roost[TILE_ROOST_SLOTS];
  int roost_count;
  TileErode erode;
};
// Parses the whole stream into the tile tables; the stream stays open.
int tileinfo_load(Terrain *terrain, Stream *stream);
// Fills the pending tile's next emitter slot from a "roost" value (modified in place).
int tileinfo_parse_roost(PendingTile *tile, char *value);
// Transition code of a tile name among the listed names, or -1.
int tileinfo_match_tile_name(const char *name, const char *const *names, int count);
// The legacy "texturelist" (used when a track has no "tileinfo"); the stream
// stays open. 0 with a console message when it defines no tile, as does
// tileinfo_load.
int tileinfo_load_texturelist(Terrain *terrain, Stream *stream);
// Texture names in track files must be game names: "@" + a relative path
// without ".." parts (tracks are downloaded data), optionally after the
// caches' full-detail mark "!".
int tileinfo_name_is_safe(const char *name);
// The erosion ratios of a tile, clamped to 0..1 and finite also when its two
// bounds are equal (then a step: 1 above the lower bound, else 0).
float tile_erode_speed_factor(const TileErode *erode, float speed);
float tile_erode_push_factor(const TileErode *erode, float push);

// ---- Decal grid (decal.cpp) --------------------------------------------------------
void terrain_decal_grid_add(Terrain *terrain, int decal);
void terrain_decal_grid_remove(Terrain *terrain, int decal);
void terrain_decal_grid_renumber(Terrain *terrain, int first, int delta);
// Ascending decal indices of the cells the world rectangle touches; valid
// until the next query or grid change.
const GrowArray *terrain_decal_grid_query(Terrain *terrain, float x0, float z0, float x1, float z1);
void terrain_decal_mark_dirty(Terrain *terrain, int decal);
void terrain_decal_grid_rebuild(Terrain *terrain);

// ---- Level-of-detail pass (terrain_lod.cpp) ------------------------------------------
// At most about budget units of work; 1 when the values are complete.
int terrain_lod_update(Terrain *terrain, int budget);
void terrain_frame_update(Terrain *terrain);  // once per frame while a track is loaded
void terrain_full_update(Terrain *terrain);   // after leaving the editor's view

// ---- Ground texture pages and low-detail textures ------------------------------------
// Called by terrain_load; with g_terrain_no_gl they fill the tables without
// touching GL. terrain_free deletes the textures and frees the tables.
int terrain_make_lod_textures(Terrain *terrain);        // far page tables, page textures
void terrain_make_lowdetail_textures(Terrain *terrain); // lowdetail_textures (methods 2, 3)
// A page_size placeholder texture: a checker of cell texels, scaled by
// brightness / 255. 0 when none could be made (or without GL).
TexId terrain_make_checker_texture(Terrain *terrain, int cell, int brightness);
// Refreshes up to count flagged low-detail textures (all with 0), passing
// the change on to the pages over them; nothing with the software method.
void terrain_refresh_lowdetail(Terrain *terrain, int count);
// width x height RGB texels of the grid from (x0, z0) on, clamped to the
// grid: shading bytes, or normal-map bytes with normal mapping; points
// flagged dirty are brought up to date first.
void terrain_build_lowdetail(Terrain *terrain, unsigned char *image, int x0, int z0, int width, int height);
// Once per view, after the scene has written eye and view_dir: moves the
// near page blocks with the eye and renders at most one page (all far
// pages on the first call after loading). Needs the GL context unless
// g_terrain_no_gl.
void terrain_update_pages(Terrain *terrain);
// Draws the ground for eye and view_dir (after terrain_update_pages).
void terrain_draw(Terrain *terrain);

// ---- Software composition (terrain_sw.cpp, terrain_mmx.cpp) ------------------------
// 1 when the processor has MMX (CPUID 1, EDX bit 23); the front end calls
// terrain_mmx_detect once at start-up and clears it for "--nommx". It picks
// the 16-bit row routines over the plain ones.
extern int g_mmx_available;
void terrain_mmx_detect(void);
// Composes the page of area (x, z, size node units) in scratch_image and
// uploads it into the texture.
void terrain_sw_compose_page(Terrain *terrain, TexId texture, int x, int z, int size);
// The 16-bit row routines: one decal span by nearest or bilinear sampling
// (RGBA image of width x height, 16.16 texel coordinates and steps), and
// one row of the page times the bilinear shading (16.16 grid coordinates).
void terrain_mmx_blend_nearest_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                   int height, int u, int v, int du, int dv);
void terrain_mmx_blend_bilinear_row(unsigned char *dst, int count, const unsigned char *image, int width,
                                    int height, int u, int v, int du, int dv);
void terrain_mmx_modulate_bilinear_row(unsigned char *dst, int count, const unsigned char *shading, int side,
                                       int u, int v, int du);

// ---- Erosion (erode.cpp) ---------------------------------------------------------------
// Wheels dig ruts: samples collect per wheel, travel as erode packets (the
// same bytes offline, online and in demos), are decoded into one queue and
// stamped into g_terrain by every participant in the same order.

constexpr int ERODE_BUFFER_SAMPLES = 64;
constexpr int ERODE_PACKET_MAX = 16 + 4 * (ERODE_BUFFER_SAMPLES - 1);  // 268 bytes
constexpr int ERODE_QUEUE_SIZE = 131072;

// Rut samples of one wheel, two per bike; cleared at bike reset.
struct ErodeSampleBuffer {
  float samples[ERODE_BUFFER_SAMPLES][4];   // x, z, dx, dz (direction length 0.125..1)
  float delta_min[2];               // smallest x and z step between samples
  float delta_max[2];
  int last_tick;                    // race tick of the newest sample
  int count;                        // 0..64
};

// One queued stamp: a world position and a direction whose length is the strength.
struct ErodeEntry {
  float x, z;
  float dx, dz;
};

extern ErodeEntry g_erode_queue[ERODE_QUEUE_SIZE];   // a ring
extern int g_erode_read;            // index of the head entry
extern int g_erode_count;           // entries queued
extern int g_erode_full_reported;   // "Erode queue full!" was printed (once per run)
extern int g_erode_defer_until;     // race tick the head may wait until; INT_MAX = none

void erode_wheel_reset(ErodeSampleBuffer *buffer);
// One sample of one wheel after the world step: the contact point (x, z)
// and depth (0 = no contact), the wheel body's speed (ft/s) and the x and z
// of the force its ground contact applied to it. Flushes the buffer first
// when it is full or its newest sample is more than 64 ticks old.
void erode_wheel_sample(ErodeSampleBuffer *buffer, float x, float z, float depth, float speed,
                        float push_x, float push_z);
// Writes the buffer as an erode packet into out (ERODE_PACKET_MAX bytes);
// the length, 0 for an empty buffer.
int erode_pack(unsigned char *out, const ErodeSampleBuffer *buffer);
// Decodes at most 64 samples into the tail of the queue; shorter than 16
// bytes, or with no terrain loaded, nothing.
void erode_unpack(const unsigned char *packet, int length);
// Applies at most count / 64 + 32 entries to g_terrain. position: the local
// rider's (x at 0, z at 2) or NULL; strength: the erosion setting / 1024.
void erode_apply_queue(const float *position, float strength);
// Empties the queue and clears the deadline. track_unload calls it: queued
// positions belong to the old terrain.
void erode_queue_reset(void);

// Where a full packet goes. The network client sets it to its sender; the
// default (no race server) decodes the packet straight into the queue.
extern void (*g_erode_send_hook)(const unsigned char *packet, int length);
void erode_send_offline(const unsigned char *packet, int length);

// ---- Billboards (track_objects.cpp; the particles drive 0..1999) --------------------

struct Billboard {
  float x, y, z;                    // foot of the quad
  float height;
  float offset;                     // height above the ground at creation
  float aspect;                     // width / height
  int sort_key;                     // written by the renderer each frame
  TexId texture;                    // 0 hides it
  uint8_t r, g, b, a;
  const char *texture_name;         // as read, tint removed (pooled); NULL for none
};
extern GrowArray g_billboards;      // of Billboard; empty while no track is loaded

// ---- Dirt particles (particles.cpp) ----------------------------------------------------

constexpr int PARTICLE_COUNT = 2000;

struct Particle {
  float x, y, z;
  float vx, vy, vz;                 // ft/s
  int billboard;                    // index in g_billboards
  const RoostType *roost;           // the emitter it was spawned by
  Particle *next;
};

extern Particle g_particles[PARTICLE_COUNT];
extern Particle *g_particle_free;   // available, a list through next
extern Particle *g_particle_active; // in flight

// Race reset: the whole pool free in pool order, none active, particle
// billboards hidden. Particle i drives billboard i.
void particles_reset(void);
// 1 when a particle was started, 0 (nothing changes) when the pool is used up.
int particles_spawn(const float position[3], const float velocity[3], const RoostType *roost);
// One tick of every active particle; landed and non-finite ones return to the pool.
void particles_update(void);
