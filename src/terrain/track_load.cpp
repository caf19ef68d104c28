// Loading a whole track folder in its fixed order, with the loading
// captions and the track hash over the files that decide the physics, and
// freeing all of it again.
#include <cstring>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/mem.h"
#include "core/scan.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain_local.h"
#include "terrain/track_local.h"

// Fills the global tables from a track folder and empties them again. track_load resets the
// tables, then reads lighting, ground, gates, flaggers, billboards and statues in that order,
// because placed things take their height from the ground and the save marks depend on what was
// added before them. Along the way it feeds selected files to one running hash, whose digest is
// stored only when the load succeeds. track_unload releases what the load built and should come
// before loading another track.
GrowArray g_track_names = {};
// An owned heap copy, replaced by track_load and freed by track_unload.
char *g_loaded_track_name = nullptr;
uint8_t g_track_hash[20];
TexId g_map_texture = 0;
int g_editor_enabled = 0;
// Called only while g_editor_enabled is set: the first after the statues are in the grid, the
// second before anything is freed.
void (*g_editor_init_hook)(Terrain *terrain) = nullptr;
void (*g_editor_free_hook)(void) = nullptr;
int g_render_texture_method = 2;

namespace {

// Feeds the whole file into the hash; a missing file adds nothing.
void hash_file(Rmd160Context *ctx, const std::string &name) {
  Stream *s = vfs_open(name.c_str(), "rb");
  if (!s) return;
  unsigned char buf[8192];
  int n;
  while ((n = stream_read(s, buf, (int)sizeof buf)) > 0) rmd160_update(ctx, buf, (size_t)n);
  vfs_close(s);
}

// A table of the right element size keeps its memory and only drops its count. Nothing the
// elements own is freed here, so shape copies in g_objects have to be released through
// track_free_objects beforehand.
void init_table(GrowArray *t, int elem_size) {
  if (t->items && t->elem_size == elem_size) {
    t->count = 0;
    return;
  }
  if (!grow_init(t, elem_size)) mem_out_of_memory();
}

// The reverse of track_name_or_null: the word in the file becomes a null pointer, which object_add
// takes as no model, texture or shape.
const char *null_name(const char *name) { return std::strcmp(name, "null") ? name : nullptr; }

void log_texture_memory(const char *after) {
  if (g_debug_level) zapl_log("%lu bytes texture memory used after %s\n", (unsigned long)g_tex_memory, after);
}

}  // namespace

void track_load_billboards(const char *dir) {
  const std::string folder = dir;
  Stream *s = vfs_open((folder + "/billboards").c_str(), "rb");
  if (!s) return;
  terrain_caption_show("Loading billboards");
  float x, y, z, h, a;
  char name[1024];
  // Reading stops at the first record that does not give all six values. A complete record with a
  // non-finite number is only left out, and the next one is still read.
  while (stream_scanf(s, " [ %f %f %f ] %f %f %1023s", &x, &y, &z, &h, &a, name) == 6) {
    terrain_caption_progress("Loading billboards");
    const float numbers[5] = {x, y, z, h, a};
    if (track_all_finite(numbers, 5)) billboard_add(x, y, z, h, a, name);
  }
  vfs_close(s);
  terrain_caption_done("Loading billboards");
}

namespace {

// One name of a statue line: 1 read whole, 0 read but holding a NUL byte
// (it would be kept and saved cut short, and the saved line would lose a
// name), -1 none.
int read_statue_name(Stream *s, char name[1024]) {
  int start = 0, end = 0;
  // The two %n store stream positions and do not count in the return value. If nine bytes were
  // read and the fourth is NUL, strlen gives 3 against 9 and the result is 0.
  if (stream_scanf(s, " %n%1023s%n", &start, name, &end) != 1) return -1;
  return std::strlen(name) == (size_t)(end - start);
}

}  // namespace

void track_load_statues(const char *dir) {
  const std::string folder = dir;
  Stream *s = vfs_open((folder + "/statues").c_str(), "rb");
  if (!s) return;
  terrain_caption_show("Loading statues");
  float x, y, z, a;
  char model[1024], tex[1024], shape[1024];
  while (stream_scanf(s, " [ %f %f %f ] %f", &x, &y, &z, &a) == 4) {
    int whole = 1, got = 1;
    // All three names are read even after one turns out bad, so the stream stands at the next
    // statue when this one is left out.
    for (char *name : {model, tex, shape}) {
      got = read_statue_name(s, name);
      if (got < 0) break;
      whole &= got;
    }
    if (got < 0) break;
    terrain_caption_progress("Loading statues");
    if (!whole) {
      terrain_console_printf("Warning: statue at [%f %f] has a name with a NUL byte; left out", x, z);
      continue;
    }
    const float numbers[4] = {x, y, z, a};
    if (track_all_finite(numbers, 4)) object_add(x, y, z, a, null_name(model), null_name(tex), null_name(shape));
  }
  vfs_close(s);
  terrain_caption_done("Loading statues");
}

namespace {

// Every distinct shape file of the objects, in object order.
void hash_shapes(Rmd160Context *ctx) {
  // Names are compared as text, so ten statues sharing one shape file add it once, at the place of
  // the first.
  std::vector<std::string> seen;
  for (int i = 0; i < g_objects.count; i++) {
    const TrackObject *o = (const TrackObject *)grow_at(&g_objects, i);
    if (!o->shape) continue;
    std::string name = shape_get_name(o->shape);
    bool dup = false;
    for (const std::string &n : seen) dup |= n == name;
    if (dup) continue;
    seen.push_back(name);
    hash_file(ctx, name);
  }
}

}  // namespace

// Maps a setting of 0 to 4 to a method of 1 to 3; the default setting 2 gives 3, as does anything
// out of range.
int track_texture_method(int choice) {
  static const int kMethods[5] = {1, 2, 3, 2, 3};
  return choice >= 0 && choice < 5 ? kMethods[choice] : 3;
}

int track_load(void) {
  if (!g_track_dir) return 0;
  mem_free(g_loaded_track_name);
  // The folder name serves as display name when the table has no entry for it.
  const char *display = g_track_dir;
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = (const TrackName *)grow_at(&g_track_names, i);
    if (t->dir && t->name && !std::strcmp(t->dir, g_track_dir)) {
      display = t->name;
      break;
    }
  }
  g_loaded_track_name = (char *)xmalloc(std::strlen(display) + 1);
  std::strcpy(g_loaded_track_name, display);
  const std::string dir = std::string("@") + g_track_dir;

  Rmd160Context hash;
  rmd160_init(&hash);
  init_table(&g_billboard_sort, 4);
  init_table(&g_billboards, (int)sizeof(Billboard));
  init_table(&g_objects, (int)sizeof(TrackObject));
  init_table(&g_flaggers, (int)sizeof(Flagger));
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) init_table(&cell, (int)sizeof(int));

  terrain_caption_show("Scanning");
  // Flaggers, billboards, lighting, cameras and the map image are left out of the hash, so
  // changing them keeps the track's digest.
  for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"}) {
    terrain_caption_progress("Scanning");
    hash_file(&hash, dir + "/" + name);
  }
  terrain_caption_done("Scanning");
  if (g_debug_level) zapl_log("Loading '%s'\n", dir.c_str());

  track_load_lighting((dir + "/lighting").c_str());
  if (!terrain_load(g_terrain, dir.c_str(), track_texture_method(g_render_texture_method))) {
    // Clearing g_track_dir makes further calls return 0 until a folder is chosen again.
    // g_track_hash keeps its previous value.
    g_track_dir = nullptr;
    g_loaded_track_dir = nullptr;
    mem_free(g_loaded_track_name);
    g_loaded_track_name = nullptr;
    return 0;
  }
  log_texture_memory("hf creation");

  // Gates come before the flaggers, whose gate numbers are clamped against g_gate_count.
  hash_file(&hash, dir + "/timing_gates");
  track_load_timing_gates((dir + "/timing_gates").c_str());

  for (int i = 0; i < PARTICLE_COUNT; i++)
    g_particles[i].billboard = billboard_add(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);

  terrain_caption_show("Loading flaggers");
  track_load_flaggers((dir + "/flaggers").c_str());
  terrain_caption_done("Loading flaggers");
  log_texture_memory("flagger creation");

  // Everything already in the two tables, such as the particle and flagger billboards, lies below
  // these marks and is not written by the savers.
  g_first_file_billboard = g_billboards.count;
  g_first_statue = g_objects.count;
  track_load_billboards(dir.c_str());
  log_texture_memory("billboard creation");

  hash_file(&hash, dir + "/statues");
  track_load_statues(dir.c_str());

  terrain_caption_show("Loading map");
  log_texture_memory("statue creation");
  g_map_texture = track_tex((dir + "/map.png").c_str());
  terrain_caption_done("Loading map");

  // Cells depend on the extent of the loaded ground, so filing waits until here. object_add does
  // not touch the grid; an object added later needs its own object_grid_insert.
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) cell.count = 0;
  for (int i = 0; i < g_objects.count; i++) object_grid_insert(i);

  if (g_editor_enabled && g_editor_init_hook) g_editor_init_hook(g_terrain);

  hash_shapes(&hash);
  rmd160_final(&hash);
  track_load_cameras((dir + "/cameras").c_str());
  std::memcpy(g_track_hash, hash.digest, sizeof g_track_hash);
  // The same pointer, not a copy, so the string has to stay alive while the track is loaded.
  g_loaded_track_dir = g_track_dir;
  return 1;
}

// g_track_dir is left alone, so a following track_load reads the same folder again.
void track_unload(void) {
  zapl_log("Deallocating track\n");
  if (g_editor_enabled && g_editor_free_hook) g_editor_free_hook();
  track_free_timing_gates();
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) {
      grow_free(&cell);
      // A zeroed cell has no element size, which tells object_grid_insert and init_table to set it
      // up afresh.
      cell = GrowArray{};
    }
  track_free_objects();
  grow_free(&g_flares);
  g_flares = GrowArray{};
  g_map_texture = 0;
  // Queued ruts belong to the old ground.
  erode_queue_reset();
  terrain_free(g_terrain);
  mem_free(g_loaded_track_name);
  g_loaded_track_name = nullptr;
  g_loaded_track_dir = nullptr;
  zapl_log("Finished deallocating track\n");
}
