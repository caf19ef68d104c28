// What a bike gathers at creation besides its bodies: private copies of the
// part collision shapes, the number text and its plate texture. Part models
// and the textures of the bike, wheels, body and helmet are added here by
// the model step; until then they stay NULL and 0.
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_local.h"
#include "core/shape.h"

unsigned (*g_bike_plate_texture_hook)(const char *number) = nullptr;
void (*g_bike_delete_texture_hook)(unsigned id) = nullptr;

namespace {

CollisionShape *copy_shape(const char *name) { return name ? shape_copy(name) : nullptr; }

}  // namespace

void bike_parts_load(Bike *b, const char *number, const char *body_texture,
                     const char *helmet_texture, const char *bike_texture,
                     const char *wheels_texture) {
  (void)body_texture;
  (void)helmet_texture;
  (void)bike_texture;
  (void)wheels_texture;
  const BikeInfo &in = b->info;
  b->frame_shape = copy_shape(in.frame_shape);
  b->upper_fork_shape = copy_shape(in.upper_fork_shape);
  b->lower_fork_shape = copy_shape(in.lower_fork_shape);
  b->swingarm_shape = copy_shape(in.swingarm_shape);
  b->rider_shape = copy_shape(in.rider_shape);
  b->front_wheel_shape = copy_shape(in.front_wheel_shape);
  b->rear_wheel_shape = copy_shape(in.rear_wheel_shape);

  strncpy(b->number, number ? number : "", BIKE_NUMBER_SIZE - 1);
  b->number[BIKE_NUMBER_SIZE - 1] = 0;
  if (g_bike_plate_texture_hook) {
    const unsigned before = g_tex_memory;
    b->plate_texture = g_bike_plate_texture_hook(b->number);
    // Only what this upload added, so destroying the bike gives back exactly that.
    b->plate_texture_bytes = b->plate_texture && g_tex_memory > before ? g_tex_memory - before : 0;
  }
}

void bike_parts_free(Bike *b) {
  if (b->plate_texture) {
    if (g_bike_delete_texture_hook) g_bike_delete_texture_hook(b->plate_texture);
    // The counter may have been zeroed by a level change since; never wrap.
    g_tex_memory -= b->plate_texture_bytes < g_tex_memory ? b->plate_texture_bytes : g_tex_memory;
    b->plate_texture = 0;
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

const char *bike_texture_name(unsigned id) {
  (void)id;   // the texture cache comes with the model step
  return nullptr;
}
