// Collision shapes (".shp"): loaded, copied and freed.
#include "core/mem.h"
#include "core/shape.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(shape) {
  fuzz_put("in.shp", data, size);
  if (CollisionShape *copy = shape_copy("@in.shp")) mem_free(copy);
  shape_free_all();
  return 0;
}
