// Things placed on a track: track objects (a model with a texture and an
// optional collision shape) and billboards (camera-facing quads), with the
// editor's writers of "statues" and "billboards".
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "terrain/terrain_local.h"
#include "terrain/track_local.h"

// Keeps the placed objects and billboards in two growable tables and writes them back to their
// files. Adding looks up the textures, sets the height to ground plus offset and returns the new
// index, or -1 when the table cannot grow. The savers write offsets instead of final heights and
// start at the marks set by track_load. An object owns its shape copy, which track_free_objects
// releases, while names come from the string pool and are not freed here.
GrowArray g_objects = {};
GrowArray g_billboards = {};
GrowArray g_billboard_sort = {};
int g_first_file_billboard = 0;
int g_first_statue = 0;
// With a null loader, objects are added without a model and both drawing passes skip them.
ModelPart *(*g_track_model_load)(const char *name) = model_load;
const char *(*g_track_model_name)(const ModelPart *model) = model_get_name;

namespace {

// The length test comes first because text + n - m would otherwise point before the string.
int ends_with(const char *text, const char *suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && !std::strcmp(text + n - m, suffix);
}

// name with its part from the last c replaced by replacement, then loaded.
TexId load_replacing_from(const char *name, char c, const char *replacement) {
  const char *cut = std::strrchr(name, c);
  if (!cut) return 0;
  std::string variant(name, (size_t)(cut - name));
  variant += replacement;
  return track_tex(variant.c_str());
}

// The normal ("_norm") or specular ("_spec") companion of a texture, else of the model.
TexId companion_map(const char *texture_name, const char *model_name, const char *kind) {
  static const char *const kExt[3] = {".seq", ".png", ".ppm"};
  TexId t = 0;
  if (ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
      ends_with(texture_name, "-repeat.seq")) {
    for (int i = 0; i < 3 && !t; i++)
      t = load_replacing_from(texture_name, '-', (std::string(kind) + "-repeat" + kExt[i]).c_str());
  } else {
    for (int i = 0; i < 3 && !t; i++)
      t = load_replacing_from(texture_name, '.', (std::string(kind) + kExt[i]).c_str());
  }
  for (int i = 0; i < 3 && !t; i++)
    t = load_replacing_from(model_name, '.', (std::string(kind) + kExt[i]).c_str());
  return t;
}

// isxdigit may return any non-zero value, so it is reduced to 0 or 1 for the &= in billboard_add.
// The cast keeps negative chars out of the call.
int hex_digit(char c) { return std::isxdigit((unsigned char)c) != 0; }

const char *pooled_name(const char *name) { return name ? strpool_intern(name) : nullptr; }

}  // namespace

int object_add(float x, float offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name) {
  TrackObject o = {};
  o.model_name = pooled_name(model_name);
  o.texture_name = pooled_name(texture_name);
  o.shape_name = pooled_name(shape_name);
  // From 3.25 up the angle also encodes the distance at which the object starts to face the
  // camera: 4 gives 16, 8 gives 256. Below that the 0 switches facing off.
  o.face_distance = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;
  // A name that fails the check is not loaded but stays in model_name, so saving writes it back
  // unchanged.
  if (model_name && g_track_model_load && tileinfo_name_is_safe(model_name))
    o.model = g_track_model_load(model_name);
  // A texture is looked up only together with a model. The companion maps are fetched only if
  // shaders are on at this moment.
  if (model_name && texture_name) {
    o.texture = track_tex(texture_name);
    if (g_shaders_on) {
      o.normal_texture = companion_map(texture_name, model_name, "_norm");
      o.specular_texture = companion_map(texture_name, model_name, "_spec");
    }
  }
  if (shape_name) {
    o.shape = tileinfo_name_is_safe(shape_name) ? shape_copy(shape_name) : nullptr;
    // The object is still added without its shape; it can be drawn, but object_grid_insert leaves
    // it out of the grid.
    if (!o.shape) terrain_console_printf("Warning: missing shape file %.900s", shape_name);
  }
  o.x = x;
  o.z = z;
  o.offset = offset;
  o.angle = angle;
  o.y = track_ground_height(x, z) + offset;
  track_orientation(o.orientation, x, z, angle);
  o.hit_tick = 0;
  if (!g_objects.elem_size) grow_init(&g_objects, (int)sizeof(TrackObject));
  if (!grow_append(&g_objects, &o)) {
    mem_free(o.shape);  // not added: nobody else would free it
    return -1;
  }
  return g_objects.count - 1;
}

int billboard_add(float x, float offset, float z, float height, float aspect, const char *name) {
  Billboard b = {};
  b.r = b.g = b.b = b.a = 255;
  // An optional colour in front of the name: "#ff8000#flag.png" gives r 255, g 128, b 0 and the
  // name "flag.png". If one of the six characters is not a hex digit, the whole text is kept as
  // the file name and the colour stays white.
  if (name && std::strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
    int ok = 1;
    for (int i = 1; i < 7; i++) ok &= hex_digit(name[i]);
    if (ok) {
      unsigned long v = std::strtoul(std::string(name + 1, 6).c_str(), nullptr, 16);
      b.r = (uint8_t)(v >> 16);
      b.g = (uint8_t)(v >> 8);
      b.b = (uint8_t)v;
      name += 8;
    }
  }
  // A colour with nothing behind it leaves an empty name, stored as null, and
  // track_save_billboards skips such an entry.
  b.texture_name = name && *name ? strpool_intern(name) : nullptr;
  b.texture = track_tex(name);
  b.x = x;
  b.z = z;
  b.height = height;
  b.offset = offset;
  b.aspect = aspect;
  b.y = track_ground_height(x, z) + offset;
  if (!g_billboards.elem_size) grow_init(&g_billboards, (int)sizeof(Billboard));
  if (!g_billboard_sort.elem_size) grow_init(&g_billboard_sort, 4);
  // The sort table keeps two slots per billboard, so both grow or neither.
  const uint32_t zero = 0;
  // Remembered because the first append may succeed and a later one fail; putting the count back
  // takes out the slots already added.
  int sort_count = g_billboard_sort.count;
  if (!grow_append(&g_billboard_sort, &zero) || !grow_append(&g_billboard_sort, &zero) ||
      !grow_append(&g_billboards, &b)) {
    g_billboard_sort.count = sort_count;
    return -1;
  }
  return g_billboards.count - 1;
}

// For use after the ground or the object's position has changed. The grid is not updated, so a
// change of x or z also needs object_grid_rebuild.
void object_drop_to_ground(TrackObject *o) {
  o->y = track_ground_height(o->x, o->z) + o->offset;
  track_orientation(o->orientation, o->x, o->z, o->angle);
}

TexId track_load_texture_variant(const char *name, const char *suffix, const char *replacement) {
  // The returned string belongs to this function and is freed once the texture has been looked up.
  char *variant = str_replace_suffix(name, suffix, replacement);
  if (!variant) return 0;
  TexId t = track_tex(variant);
  mem_free(variant);
  return t;
}

int track_save_statues(void) {
  Stream *s = track_save_begin("statues");
  if (!s) return 0;
  for (int i = g_first_statue; i < g_objects.count; i++) {
    const TrackObject *o = (const TrackObject *)grow_at(&g_objects, i);
    // Same field order as track_load_statues reads. Missing names are written as a word because
    // the loader expects three on each line.
    stream_printf(s, "[%f %f %f] %f %s %s %s\n", o->x, o->offset, o->z, o->angle,
                  track_name_or_null(o->model_name), track_name_or_null(o->texture_name),
                  track_name_or_null(o->shape_name));
  }
  return track_save_end(s, "statues");
}

int track_save_billboards(void) {
  Stream *s = track_save_begin("billboards");
  if (!s) return 0;
  for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_at(&g_billboards, i);
    // Named in the file but not loaded is still the track maker's billboard.
    const char *name = b->texture_name;
    if (!name) continue;
    stream_printf(s, "[%f %f %f] %f %f ", b->x, b->offset, b->z, b->height, b->aspect);
    // White is what billboard_add assumes without a prefix, so it is left out; other colours are
    // written in the form that function parses.
    if (b->r == 255 && b->g == 255 && b->b == 255)
      stream_printf(s, "%s\n", name);
    else
      stream_printf(s, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, name);
  }
  return track_save_end(s, "billboards");
}

void track_free_objects(void) {
  for (int i = 0; i < g_objects.count; i++) {
    TrackObject *o = (TrackObject *)grow_at(&g_objects, i);
    mem_free(o->shape);
    o->shape = nullptr;
  }
  grow_free(&g_objects);
  grow_free(&g_billboards);
  grow_free(&g_billboard_sort);
  // Flaggers refer to billboards by index, so they cannot outlive that table.
  grow_free(&g_flaggers);
  g_objects = GrowArray{};
  g_billboards = GrowArray{};
  g_billboard_sort = GrowArray{};
  g_flaggers = GrowArray{};
  g_first_file_billboard = g_first_statue = 0;
}
