// Shared by the contact tests and benchmarks: a terrain filled directly in
// memory (flat, stepped or bumpy), shapes built in memory, and a recorder of
// the contact joints made.
#pragma once
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike_fixture.h"
#include "core/mem.h"
#include "core/shape.h"
#include "terrain/terrain.h"

namespace collide_test {

// A terrain of 2^levels tile cells a side; heights from h(x, z) in world
// feet. Every tile type gets the default curves of "tileinfo" (friction 1,
// rolling resistance 5..15). g_terrain points at it while it lives.
struct TestTerrain {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights;
  std::vector<unsigned char> tiles;
  Terrain *saved = g_terrain;

  TestTerrain(int levels, float cell, const std::function<float(float, float)> &h) {
    int p = 1 << levels;
    t->levels = levels;
    t->side = 2 * p + 1;
    t->cell_size = cell;
    t->cell_size2 = 2 * cell;
    t->extent = 2 * p * cell;
    heights.resize((size_t)t->side * t->side);
    for (int j = 0; j < t->side; j++)
      for (int i = 0; i < t->side; i++) heights[(size_t)j * t->side + i] = h(i * cell, j * cell);
    tiles.assign((size_t)p * p, 0);
    t->heights = heights.data();
    t->tilemap = tiles.data();
    for (int k = 0; k < MAX_TILE_TYPES; k++) {
      t->tile_friction[k][0] = 1.0f;
      t->tile_friction_speed[k][0] = 1.0f;
      t->tile_roll_resist[k][0][0] = 5.0f;
      t->tile_roll_resist[k][0][1] = 15.0f;
      t->tile_roll_resist_speed[k][0] = 1.0f;
    }
    g_terrain = t.get();
  }
  ~TestTerrain() { g_terrain = saved; }
  TestTerrain(const TestTerrain &) = delete;
  TestTerrain &operator=(const TestTerrain &) = delete;
};

inline float flat(float, float) { return 0.0f; }

// Rolling ground: bumps of about a foot over some twenty feet.
inline float bumpy(float x, float z) {
  return 0.6f * std::sin(x * 0.31f) * std::cos(z * 0.23f) + 0.25f * std::sin(x * 0.9f + z * 0.7f);
}

// A cached shape and private copies of it, as shape_copy makes them: one
// block each (header, spheres, name), copies released with mem_free.
struct TestShape {
  CollisionShape *cached = nullptr;

  explicit TestShape(const std::vector<ShapeSphere> &spheres) { cached = make(spheres, nullptr); }
  ~TestShape() { mem_free(cached); }
  TestShape(const TestShape &) = delete;
  TestShape &operator=(const TestShape &) = delete;

  CollisionShape *copy() const {
    std::vector<ShapeSphere> s(cached->spheres, cached->spheres + cached->sphere_count);
    return make(s, cached);
  }

  static CollisionShape *make(const std::vector<ShapeSphere> &spheres, CollisionShape *source) {
    size_t size = sizeof(CollisionShape) + spheres.size() * sizeof(ShapeSphere) + 8;
    char *block = static_cast<char *>(xmalloc(size));
    auto *shape = reinterpret_cast<CollisionShape *>(block);
    shape->spheres = reinterpret_cast<ShapeSphere *>(block + sizeof(CollisionShape));
    shape->sphere_count = (int)spheres.size();
    shape->name = block + sizeof(CollisionShape) + spheres.size() * sizeof(ShapeSphere);
    std::strcpy(shape->name, "test");
    shape->source = source;
    shape->placed = 0;
    float bound = 0.0f;
    for (size_t i = 0; i < spheres.size(); i++) {
      shape->spheres[i] = spheres[i];
      const float *c = spheres[i].centre;
      float b = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + spheres[i].radius;
      if (b > bound) bound = b;
    }
    shape->bounding_radius = bound;
    return shape;
  }
};

// Every contact joint made while it lives.
struct JointRecorder {
  struct Joint {
    dContact contact;
    dBodyID b1, b2;
  };
  static std::vector<Joint> &joints() {
    static std::vector<Joint> list;
    return list;
  }
  JointRecorder() {
    joints().clear();
    g_contact_joint_observer = [](const dContact *c, dBodyID b1, dBodyID b2) {
      joints().push_back({*c, b1, b2});
    };
  }
  ~JointRecorder() { g_contact_joint_observer = nullptr; }
  size_t count() const { return joints().size(); }
  const Joint &operator[](size_t i) const { return joints()[i]; }
};

// A free body with a unit-mass sphere's inertia at pos.
inline dBodyID make_body(const float pos[3], double mass = 1.0) {
  dBodyID b = dBodyCreate((dWorldID)g_ode_world);
  dMass m;
  dMassSetSphereTotal(&m, mass, 0.5);
  dBodySetMass(b, &m);
  dBodySetPosition(b, pos[0], pos[1], pos[2]);
  return b;
}

// A wheel contact on a fresh body (axle along the body's x).
inline WheelContact make_wheel(dBodyID body, float ring, float tube) {
  WheelContact w{};
  w.body = body;
  w.axle[0] = 1.0f;
  w.ring_radius = ring;
  w.tube_radius = tube;
  return w;
}

// The physics world, with free bodies destroyed after each test.
struct ContactTest : bike_test::BikeTest {
  std::vector<dBodyID> bodies;
  void TearDown() override {
    for (dBodyID b : bodies) dBodyDestroy(b);
    bodies.clear();
    BikeTest::TearDown();
  }
  dBodyID body_at(float x, float y, float z) {
    const float pos[3] = {x, y, z};
    dBodyID b = make_body(pos);
    bodies.push_back(b);
    return b;
  }
};

}  // namespace collide_test
