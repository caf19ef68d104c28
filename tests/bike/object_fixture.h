// Track objects placed straight into g_objects and the object grid for the
// contact tests; the table, the grid and the query lists are freed after.
#pragma once
#include <cmath>

#include "bike/bike.h"
#include "collide_fixture.h"
#include "core/mem.h"
#include "terrain/track.h"

namespace collide_test {

struct TestObjects {
  TestObjects() { bike_object_lists_create(); }
  ~TestObjects() {
    track_free_objects();
    for (auto &row : g_object_grid)
      for (GrowArray &cell : row) grow_free(&cell);
    bike_object_lists_free();
  }
  TestObjects(const TestObjects &) = delete;
  TestObjects &operator=(const TestObjects &) = delete;

  // An object with a copy of shape at (x, y, z) turned by yaw, entered into
  // the grid (g_terrain must be set); face_distance nonzero faces the camera.
  int add(const TestShape &shape, float x, float y, float z, float yaw = 0.0f,
          float face_distance = 0.0f) {
    TrackObject o = {};
    o.shape = shape.copy();
    o.x = x;
    o.y = y;
    o.z = z;
    o.offset = y;
    o.angle = yaw;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float rot[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int k = 0; k < 9; k++) o.orientation[k] = rot[k];
    o.face_distance = face_distance;
    if (!g_objects.elem_size) grow_init(&g_objects, (int)sizeof(TrackObject));
    if (!grow_append(&g_objects, &o)) {
      mem_free(o.shape);
      return -1;
    }
    object_grid_insert(g_objects.count - 1);
    return g_objects.count - 1;
  }
  static TrackObject *at(int i) { return static_cast<TrackObject *>(grow_at(&g_objects, i)); }
};

// Joints against a static object are attached to (none, part); the ground's
// to (part, none).
inline int object_joint_count(const JointRecorder &joints) {
  int n = 0;
  for (size_t i = 0; i < joints.count(); i++) n += joints[i].b1 == nullptr;
  return n;
}

}  // namespace collide_test
