// The collision shape cache: ".shp" files loaded once per name, copied
// privately by every bike part and track object that can be hit.
#include "core/shape.h"

#include "core/mem.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"

#include <cmath>
#include <cstring>

namespace {

GrowArray g_shapes;  // CollisionShape pointers; items NULL until first use

size_t shape_block_size(int sphere_count, const char *name)
{
  return sizeof(CollisionShape) + sizeof(ShapeSphere) * (size_t)sphere_count + strlen(name) + 1;
}

// Points the block's spheres and name at the storage inside the block.
void shape_fix_pointers(CollisionShape *shape)
{
  shape->spheres = reinterpret_cast<ShapeSphere *>(shape + 1);
  shape->name = reinterpret_cast<char *>(shape->spheres + shape->sphere_count);
}

CollisionShape *shape_read(Stream *s, const char *name)
{
  int count;
  if (stream_scanf(s, "%d", &count) != 1 || count < 0 || count > SHAPE_MAX_SPHERES)
    return nullptr;
  // Seven numbers a sphere, each at least a digit and a space: a count the
  // rest of the file cannot hold fails before its block is made.
  const int64_t left = stream_bytes_left(s);
  if (left >= 0 && (int64_t)count * 14 > left + 1)
    return nullptr;
  CollisionShape *shape = static_cast<CollisionShape *>(xmalloc(shape_block_size(count, name)));
  shape->sphere_count = count;
  shape->source = nullptr;
  shape->placed = 0;
  shape_fix_pointers(shape);
  strcpy(shape->name, name);
  float bound = 0.0f;
  for (int i = 0; i < count; i++) {
    ShapeSphere *sp = &shape->spheres[i];
    if (stream_scanf(s, "%f %f %f", &sp->centre[0], &sp->centre[1], &sp->centre[2]) != 3 ||
        stream_scanf(s, "%f %f %f %f", &sp->radius, &sp->friction, &sp->stiffness,
                     &sp->damping) != 4) {
      mem_free(shape);
      return nullptr;
    }
    float reach = sqrtf(sp->centre[0] * sp->centre[0] + sp->centre[1] * sp->centre[1] +
                        sp->centre[2] * sp->centre[2]) + sp->radius;
    if (reach > bound)
      bound = reach;
  }
  shape->bounding_radius = bound;
  return shape;
}

}  // namespace

CollisionShape *shape_load(const char *name)
{
  if (!name)
    return nullptr;
  for (int i = 0; i < g_shapes.count; i++) {
    CollisionShape *cached = *static_cast<CollisionShape **>(grow_at(&g_shapes, i));
    if (strcmp(cached->name, name) == 0)
      return cached;
  }
  Stream *s = vfs_open(name, "rb");
  if (!s)
    return nullptr;
  CollisionShape *shape = shape_read(s, name);
  vfs_close(s);
  if (!shape)
    return nullptr;
  if (!g_shapes.items && !grow_init(&g_shapes, sizeof(CollisionShape *))) {
    mem_free(shape);
    return nullptr;
  }
  if (!grow_append(&g_shapes, &shape)) {
    mem_free(shape);
    return nullptr;
  }
  return shape;
}

CollisionShape *shape_copy(const char *name)
{
  CollisionShape *cached = shape_load(name);
  if (!cached)
    return nullptr;
  size_t size = shape_block_size(cached->sphere_count, cached->name);
  CollisionShape *copy = static_cast<CollisionShape *>(xmalloc(size));
  memcpy(copy, cached, size);
  shape_fix_pointers(copy);
  copy->source = cached;
  copy->placed = 0;
  return copy;
}

const char *shape_get_name(const CollisionShape *shape)
{
  return shape->name;
}

float shape_get_bounding_radius(const CollisionShape *shape)
{
  return shape->bounding_radius;
}

int shape_get_sphere(const CollisionShape *shape, int i, float centre[3], float *radius)
{
  if (!shape || i < 0 || i >= shape->sphere_count)
    return 0;
  const ShapeSphere *sp = &shape->spheres[i];
  centre[0] = sp->centre[0];
  centre[1] = sp->centre[1];
  centre[2] = sp->centre[2];
  *radius = sp->radius;
  return 1;
}

void shape_free_all(void)
{
  for (int i = 0; i < g_shapes.count; i++)
    mem_free(*static_cast<CollisionShape **>(grow_at(&g_shapes, i)));
  grow_free(&g_shapes);
}
