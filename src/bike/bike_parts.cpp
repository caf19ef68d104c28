// What a bike gathers at creation besides its bodies: private copies of the
// part collision shapes, the four textures (the rider's or the model's
// stock ones), the part models that match them (a graphics kit may bring its
// own plastics by name), the companion normal and specular maps, and the
// number plate in the colours the bike texture's side text asks for.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "bike/bike_local.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "globals/globals.h"

// Builds the parts of a bike that come from files and takes them down again. Loading copies the
// collision shapes, loads the four textures, then picks each texture's models by a name derived
// from the texture's own name. A texture group that lacks its texture or a required model is
// redone with the stock names, and the names finally in use choose the normal and specular maps.
// The number plate is drawn after that fallback, because its colours come from the bike texture
// that was kept. Freeing releases just the plate and the shape copies.
unsigned (*g_bike_plate_texture_hook)(const char *number) = nullptr;
// When set, bike_parts_free calls this for the plate in place of both the test GL's destroy and
// glDeleteTextures.
void (*g_bike_delete_texture_hook)(unsigned id) = nullptr;

namespace {

constexpr int k_plate_side = 128;

CollisionShape *copy_shape(const char *name) { return name ? shape_copy(name) : nullptr; }

const char *after_last_slash(const char *name)
{
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// The formats passed in cap each name (%.900s, or %.450s twice) so the whole line fits the buffer.
// One-name formats simply leave b unused, since printf ignores surplus arguments.
void warn(const char *format, const char *a, const char *b = nullptr)
{
  char line[1024];
  snprintf(line, sizeof line, format, a, b);
  console_print(line);
}

// A null name gives 0, the same as a failed load, so a texture nobody asked for also sends its
// group to the stock set.
unsigned load_texture(const char *name) { return name ? tex_load(name) : 0; }

// One texture group: its texture, the name in use and the models it chooses.
struct Group {
  // Points at the bike's own field, so the fallback can replace the id in place.
  unsigned *texture;
  const char *stock_texture;
  struct Slot {
    ModelPart **model;
    const char *name;
    // 0 for models a bike can do without, which then stay null with no console message.
    int warn;
  } slots[6];
  // Unused slots hold a null model pointer, so loops must stop here rather than run over all six.
  int slot_count;
};

void load_group_models(const Group &g, const char *texture_name)
{
  for (int i = 0; i < g.slot_count; i++)
    *g.slots[i].model = bike_load_model(g.slots[i].name, texture_name, g.slots[i].warn);
}

// A tag "[key%f,%f,%f" in the side text; each value clamped to 0..1 times
// 255, the fraction cut. Leaves rgb alone unless all three parse.
void plate_colour(const char *info, const char *tag, unsigned char rgb[3])
{
  const char *at = info ? strstr(info, tag) : nullptr;
  float v[3];
  if (!at || sscanf(at + strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
    return;
  // For example 0.5 gives 127.5, stored as 127; a value of 7 clamps to 1 and gives 255.
  for (int k = 0; k < 3; k++)
    rgb[k] = (unsigned char)(bike_clampf(v[k], 0, 1) * 255);
}

// The name with its extension (from the last '.') replaced, tried as each
// suffix in turn; the first that loads, or 0.
unsigned load_companion(const char *name, const char *const suffixes[3])
{
  // Only the part before the dot is kept, so "t/bike-kit.foo" is tried as "t/bike-kit_norm.seq"
  // first and its made-up extension never matters.
  const char *dot = name ? strrchr(name, '.') : nullptr;
  if (!dot)
    return 0;
  for (int i = 0; i < 3; i++) {
    const std::string candidate = std::string(name, (size_t)(dot - name)) + suffixes[i];
    if (unsigned id = tex_load(candidate.c_str()))
      return id;
  }
  return 0;
}

}  // namespace

// Puts the texture's kit tag, the piece from its first '-' up to its second, onto the model's base
// name. Model "m/frame-std.rk" or "m/frame.rk" with texture "t/bike-kit-red.png" and suffix ".rk"
// gives "m/frame-kit.rk". Returns null if the texture's file name has fewer than two dashes, or
// the model's has neither dash nor extension. The caller owns the result and releases it with
// mem_free.
char *bike_model_variant_name(const char *model, const char *texture, const char *suffix)
{
  if (!model || !texture || !suffix)
    return nullptr;
  // Only the file name is searched, so a dash in a directory name is not taken for the tag.
  const char *cut = strchr(after_last_slash(model), '-');
  if (!cut) {
    cut = strrchr(model, '.');
    // A slash after the last dot means the dot belongs to a directory, and the file itself has no
    // extension.
    if (!cut || strchr(cut, '/'))
      return nullptr;
  }
  const char *first = strchr(after_last_slash(texture), '-');
  const char *second = first ? strchr(first + 1, '-') : nullptr;
  if (!second)
    return nullptr;
  const size_t head = (size_t)(cut - model), mid = (size_t)(second - first), tail = strlen(suffix);
  char *out = static_cast<char *>(xmalloc(head + mid + tail + 1));
  memcpy(out, model, head);
  memcpy(out + head, first, mid);
  // tail + 1 copies the terminator as well.
  memcpy(out + head + mid, suffix, tail + 1);
  return out;
}

// Tries the variant for the texture's kit, then the same file name in the texture's own directory.
// Once a variant name exists the plain model is not tried: null comes back, and bike_parts_load
// decides whether the group goes to stock.
ModelPart *bike_load_model(const char *model, const char *texture, int warn_missing)
{
  if (!model)
    return nullptr;
  char *variant = texture ? bike_model_variant_name(model, texture, ".rk") : nullptr;
  if (!variant) {
    ModelPart *m = model_load(model);
    if (!m && warn_missing)
      warn("Warning: Can't load %.900s", model);
    return m;
  }
  ModelPart *m = model_load(variant);
  if (!m) {
    const char *slash = strrchr(texture, '/');
    if (slash) {
      const char *own = strrchr(variant, '/');
      // Without a slash to cut at, a leading '@' is still dropped, so it does not end up in the
      // middle of the joined path.
      own = own ? own + 1 : variant[0] == '@' ? variant + 1 : variant;
      const std::string beside = std::string(texture, (size_t)(slash + 1 - texture)) + own;
      m = model_load(beside.c_str());
      if (!m && warn_missing)
        warn("Warning: Can't load %.450s or %.450s", variant, beside.c_str());
    } else if (warn_missing) {
      warn("Warning: Can't load %.900s", variant);
    }
  }
  mem_free(variant);
  return m;
}

// Looks next to the texture itself, then under its kit name, then under the stock name with the
// same kit tag. The two maps are searched separately, so they may come from different candidates;
// either stays 0 if nothing loads.
void bike_load_norm_spec(unsigned *normal_map, unsigned *specular_map, const char *texture,
                         const char *stock_texture)
{
  *normal_map = *specular_map = 0;
  if (!g_shaders_on || !texture)
    return;
  static const char *const normal_suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
  static const char *const specular_suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
  char *kit = bike_model_variant_name(texture, texture, ".foo");
  char *stock = bike_model_variant_name(stock_texture, texture, ".foo");
  const char *candidates[3] = {texture, kit, stock};
  for (const char *name : candidates) {
    if (!name)
      continue;
    if (!*normal_map)
      *normal_map = load_companion(name, normal_suffixes);
    if (!*specular_map)
      *specular_map = load_companion(name, specular_suffixes);
  }
  mem_free(kit);
  mem_free(stock);
}

void bike_parts_load(Bike *b, const char *number, const char *body_texture,
                     const char *helmet_texture, const char *bike_texture,
                     const char *wheels_texture)
{
  // Each bike needs its own copies, because the collision code places a shape's spheres at the
  // pose of the body that carries it.
  const BikeInfo &in = b->info;
  b->frame_shape = copy_shape(in.frame_shape);
  b->upper_fork_shape = copy_shape(in.upper_fork_shape);
  b->lower_fork_shape = copy_shape(in.lower_fork_shape);
  b->swingarm_shape = copy_shape(in.swingarm_shape);
  b->rider_shape = copy_shape(in.rider_shape);
  b->front_wheel_shape = copy_shape(in.front_wheel_shape);
  b->rear_wheel_shape = copy_shape(in.rear_wheel_shape);

  b->bike_texture = load_texture(bike_texture);
  b->wheels_texture = load_texture(wheels_texture);
  b->body_texture = load_texture(body_texture);
  b->helmet_texture = load_texture(helmet_texture);

  const Group groups[4] = {
      {&b->bike_texture, in.bike_texture,
       {{&b->frame_model, in.frame_model, 1}, {&b->side_plates_model, in.side_plates_model, 1},
        {&b->upper_fork_model, in.upper_fork_model, 1}, {&b->front_plate_model, in.front_plate_model, 1},
        {&b->lower_fork_model, in.lower_fork_model, 1}, {&b->swingarm_model, in.swingarm_model, 1}},
       6},
      {&b->wheels_texture, in.wheels_texture,
       {{&b->front_wheel_model, in.front_wheel_model, 1}, {&b->rear_wheel_model, in.rear_wheel_model, 1}},
       2},
      {&b->body_texture, in.rider_body_texture,
       {{&b->rider_plate_model, in.rider_plate_model, 0}, {&b->rider_body_model, in.rider_body_model, 1},
        {&b->rider_body_fp_model, in.rider_body_fp_model, 0}},
       3},
      {&b->helmet_texture, in.helmet_texture, {{&b->rider_head_model, in.rider_head_model, 1}}, 1},
  };
  // Same order as groups; missing and in_use are indexed the same way.
  const char *requested[4] = {bike_texture, wheels_texture, body_texture, helmet_texture};
  for (int g = 0; g < 4; g++)
    load_group_models(groups[g], requested[g]);

  // Each group falls back to the stock texture and models as a whole.
  const bool missing[4] = {!b->frame_model, !b->front_wheel_model || !b->rear_wheel_model,
                           !b->rider_body_model, !b->rider_head_model};
  const char *in_use[4];
  for (int g = 0; g < 4; g++) {
    in_use[g] = requested[g];
    // Only the models listed in missing count here. A kit without side plates, for instance, keeps
    // its texture and its other models.
    if (*groups[g].texture && !missing[g])
      continue;
    in_use[g] = groups[g].stock_texture;
    *groups[g].texture = load_texture(in_use[g]);
    // Overwrites every slot of the group, including models that did load, so kit and stock parts
    // are not mixed.
    load_group_models(groups[g], in_use[g]);
  }

  unsigned char background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
  const char *info = b->bike_texture ? tex_get_info(b->bike_texture) : nullptr;
  plate_colour(info, "[numberbackground:", background);
  plate_colour(info, "[numberforeground:", foreground);

  strncpy(b->number, number ? number : "", BIKE_NUMBER_SIZE - 1);
  // strncpy writes no terminator when the number fills the space it was given.
  b->number[BIKE_NUMBER_SIZE - 1] = 0;
  // Must be read before the plate is made, since the plate's size is taken as the growth of this
  // counter.
  const unsigned before = g_tex_memory;
  b->plate_texture = g_bike_plate_texture_hook
                         ? g_bike_plate_texture_hook(b->number)
                         : tex_create_text(b->number, k_plate_side, k_plate_side, background,
                                           foreground);
  // Only what this upload added, so destroying the bike gives back exactly that.
  b->plate_texture_bytes = b->plate_texture && g_tex_memory > before ? g_tex_memory - before : 0;

  bike_load_norm_spec(&b->bike_normal_map, &b->bike_specular_map, in_use[0], in.bike_texture);
  bike_load_norm_spec(&b->wheels_normal_map, &b->wheels_specular_map, in_use[1], in.wheels_texture);
  bike_load_norm_spec(&b->body_normal_map, &b->body_specular_map, in_use[2], in.rider_body_texture);
  bike_load_norm_spec(&b->helmet_normal_map, &b->helmet_specular_map, in_use[3], in.helmet_texture);
}

void bike_parts_free(Bike *b)
{
  if (b->plate_texture) {
    // The plate is the bike's own; textures and models belong to their caches.
    if (g_bike_delete_texture_hook) {
      g_bike_delete_texture_hook(b->plate_texture);
    } else if (g_tex_gl_for_test) {
      g_tex_gl_for_test->destroy(b->plate_texture);
    } else {
      const GLuint id = b->plate_texture;
      glDeleteTextures(1, &id);
    }
    // The counter may have been zeroed by a level change since; never wrap.
    g_tex_memory -= b->plate_texture_bytes < g_tex_memory ? b->plate_texture_bytes : g_tex_memory;
    b->plate_texture = 0;
    // Cleared along with the id, so the same bytes cannot be subtracted twice.
    b->plate_texture_bytes = 0;
  }
  CollisionShape **shapes[] = {&b->frame_shape, &b->upper_fork_shape, &b->lower_fork_shape,
                               &b->swingarm_shape, &b->rider_shape, &b->front_wheel_shape,
                               &b->rear_wheel_shape};
  for (CollisionShape **s : shapes) {
    mem_free(*s);
    *s = nullptr;
  }
}

const char *bike_texture_name(unsigned id) { return id ? tex_get_name(id) : nullptr; }
