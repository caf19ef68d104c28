// The contact phase of one bike: its ground contacts, its parts against a
// foreign shape, the track objects near it, the rider knock-off and the
// settling of a placed bike.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_sim.h"
#include "core/shape.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

GrowArray g_object_query_lists[2];

namespace {

constexpr float KNOCK_OFF_GROUND_SPEED2 = 25.0f;    // (5 ft/s)^2
constexpr float KNOCK_OFF_HIT_SPEED2 = 400.0f;      // (20 ft/s)^2
constexpr int CRASH_TICKS = 512;
constexpr int SETTLE_MAX_STEPS = 4096;              // 1024 ft of raising

// A part shape on its body against the ground; 0 for a part without a shape.
int part_on_ground(CollisionShape *shape, dBodyID body, const Terrain *t) {
  if (!shape) return 0;
  float pos[3], rot[9];
  collide_body_pose(body, pos, rot);
  return collide_shape_terrain(shape, body, pos, rot, t);
}

int part_against(CollisionShape *part, dBodyID part_body, CollisionShape *shape, dBodyID body,
                 const float pos[3], const float rot[9], int mode) {
  if (!part) return 0;
  float ppos[3], prot[9];
  collide_body_pose(part_body, ppos, prot);
  return collide_shape_shape(part, part_body, ppos, prot, shape, body, pos, rot, mode);
}

float speed2(dBodyID body) {
  const dReal *v = dBodyGetLinearVel(body);
  float x = (float)v[0], y = (float)v[1], z = (float)v[2];
  return x * x + y * y + z * z;
}

// Appends without failing the query: a lost index is an object not tested
// this tick.
void append_index(GrowArray *list, int index) {
  if (list->elem_size != (int)sizeof(int)) {
    list->elem_size = (int)sizeof(int);
    list->count = 0;
  }
  grow_append(list, &index);
}

const int *ints(const GrowArray *list) { return static_cast<const int *>(list->items); }

// out = a united with b, both ascending.
void merge_lists(GrowArray *out, const int *a, int na, const int *b, int nb) {
  out->count = 0;
  int i = 0, j = 0;
  while (i < na && j < nb) {
    if (a[i] < b[j]) {
      append_index(out, a[i++]);
    } else if (b[j] < a[i]) {
      append_index(out, b[j++]);
    } else {
      append_index(out, a[i++]);
      j++;
    }
  }
  while (i < na) append_index(out, a[i++]);
  while (j < nb) append_index(out, b[j++]);
}

}  // namespace

// ---- One bike ------------------------------------------------------------------------

void bike_knock_off(Bike *b) {
  // On a ground job the rider joint stays put: the main thread lets go of it.
  if (t_contact_buffer && !t_contact_buffer->in_step) {
    t_contact_buffer->knock_off = 1;
    return;
  }
  bike_rider_dismount(b);
  bike_seed_crash_points(b);
  int n = b->crash_count < 0 ? 0 : (b->crash_count > 15 ? 15 : b->crash_count);
  b->crash_timer = g_crash_delay[n] + CRASH_TICKS;
  b->crash_count++;
}

int bike_collide_ground(Bike *b) {
  const Terrain *t = g_terrain;
  float f = 1.0f;
  if (b->options2 & BIKE_OPT2_ARCADE) {
    float lean = bike_lean_angle(b->bodies[FRAME_BODY]);
    float s = 4.0f * std::fabs(lean / (float)M_PI);
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    f = 1.0f - 0.375f * s;
  }
  int w = collide_wheel_contact(t, &b->front_contact, f);
  w |= collide_wheel_contact(t, &b->rear_contact, f);
  w |= part_on_ground(b->frame_shape, b->bodies[FRAME_BODY], t);

  int p = 0;
  p |= part_on_ground(b->upper_fork_shape, b->bodies[STEERING_BODY], t);
  p |= part_on_ground(b->lower_fork_shape, b->bodies[LOWER_FORK_BODY], t);
  p |= part_on_ground(b->swingarm_shape, b->bodies[SWINGARM_BODY], t);

  dBodyID rider = b->bodies[RIDER_BODY];
  if (part_on_ground(b->rider_shape, rider, t)) {
    p |= 1;
    const dReal *rot = dBodyGetRotation(rider);
    int upside_down = rot[4 * 1 + 1] < 0;
    if (upside_down && speed2(rider) > KNOCK_OFF_GROUND_SPEED2 && b->crash_timer <= 0 &&
        b->contact_timer >= 0)
      bike_knock_off(b);
  }
  if (p && b->gate_hint == 0) b->gate_hint = 1;
  return w | p;
}

int bike_collide_parts(Bike *b, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int online) {
  if (!shape) return 0;
  int front_mode = online ? COLLIDE_REPORT_ONLY : mode;
  int bits = 0;
  if (collide_shape_wheel(shape, body, pos, rot, &b->front_contact, front_mode))
    bits |= BIKE_PART_FRONT_WHEEL;
  if (collide_shape_wheel(shape, body, pos, rot, &b->rear_contact, mode))
    bits |= BIKE_PART_REAR_WHEEL;
  if (part_against(b->frame_shape, b->bodies[FRAME_BODY], shape, body, pos, rot, mode))
    bits |= BIKE_PART_FRAME;
  if (part_against(b->upper_fork_shape, b->bodies[STEERING_BODY], shape, body, pos, rot, front_mode))
    bits |= BIKE_PART_UPPER_FORK;
  if (part_against(b->lower_fork_shape, b->bodies[LOWER_FORK_BODY], shape, body, pos, rot,
                   front_mode))
    bits |= BIKE_PART_LOWER_FORK;
  if (part_against(b->swingarm_shape, b->bodies[SWINGARM_BODY], shape, body, pos, rot, mode))
    bits |= BIKE_PART_SWINGARM;
  if (part_against(b->rider_shape, b->bodies[RIDER_BODY], shape, body, pos, rot, mode))
    bits |= BIKE_PART_RIDER;
  return bits;
}

int bike_rider_hit_check(Bike *b, CollisionShape *shape, dBodyID body, const float pos[3],
                         const float rot[9]) {
  int bits = bike_collide_parts(b, shape, body, pos, rot, COLLIDE_JOINT, 0);
  if ((bits & BIKE_PART_RIDER) && b->crash_timer == 0) {
    const dReal *rv = dBodyGetLinearVel(b->bodies[RIDER_BODY]);
    float v[3] = {(float)rv[0], (float)rv[1], (float)rv[2]};
    if (body) {
      const dReal *ov = dBodyGetLinearVel(body);
      for (int i = 0; i < 3; i++) v[i] -= (float)ov[i];
    }
    if (v3_dot(v, v) > KNOCK_OFF_HIT_SPEED2 && b->crash_timer < 1 && b->contact_timer >= 0)
      bike_knock_off(b);
  }
  return bits;
}

int bike_tick_noop(void) { return 0; }

void bike_settle_on_ground(Bike *b) {
  for (int n = 0; n < SETTLE_MAX_STEPS && bike_collide_ground(b); n++)
    bike_translate(b, 0.0f, 0.25f, 0.0f);
  if (g_contact_group) dJointGroupEmpty((dJointGroupID)g_contact_group);
}

// ---- Track objects -------------------------------------------------------------------

void bike_object_lists_create(void) {
  for (GrowArray &list : g_object_query_lists) grow_init(&list, (int)sizeof(int));
}

void bike_object_lists_free(void) {
  for (GrowArray &list : g_object_query_lists) grow_free(&list);
}

// The grid's own cell rule, so the search and the fill agree on every boundary.
int collide_object_cell(float v, float extent) { return object_grid_cell(v, extent); }

const GrowArray *collide_object_query(const GrowArray grid[8][8], float extent, float x,
                                      float z) {
  int x0 = collide_object_cell(x - 6.0f, extent), x1 = collide_object_cell(x + 6.0f, extent);
  int z0 = collide_object_cell(z - 6.0f, extent), z1 = collide_object_cell(z + 6.0f, extent);
  if (x0 == x1 && z0 == z1) return &grid[z0][x0];
  GrowArray *a = &g_object_query_lists[0], *b = &g_object_query_lists[1];
  a->count = 0;
  b->count = 0;
  GrowArray *built = a;
  for (int row = z0; row <= z1; row++) {
    for (int col = x0; col <= x1; col++) {
      const GrowArray &cell = grid[row][col];
      GrowArray *out = built == a ? b : a;
      merge_lists(out, built->count ? ints(built) : nullptr, built->count,
                  cell.count ? ints(&cell) : nullptr, cell.count);
      built = out;
    }
  }
  return built;
}

int bike_collide_ground_deferred(Bike *b, BikeContactBuffer *buffer) {
  buffer->joints.clear();
  buffer->knock_off = 0;
  buffer->in_step = 0;
  t_contact_buffer = buffer;
  const int touched = bike_collide_ground(b);
  t_contact_buffer = nullptr;
  return touched;
}

void bike_contacts_commit(Bike *b, const BikeContactBuffer *buffer) {
  for (const BikeContactJoint &j : buffer->joints) contact_joint_make(j);
  if (buffer->knock_off) bike_knock_off(b);
}

void bike_step_buffer_begin(BikeContactBuffer *buffer) {
  buffer->joints.clear();
  buffer->knock_off = 0;
  buffer->in_step = 1;
  t_contact_buffer = buffer;
}

void bike_step_buffer_end(void) { t_contact_buffer = nullptr; }

void collide_bike_objects(Bike *b) {
  bike_collide_ground(b);
  bike_collide_track_objects(b);
}

void bike_collide_track_objects(Bike *b) {
  const Terrain *t = g_terrain;
  if (!t || g_objects.count <= 0 || !(t->extent > 0.0f)) return;
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const GrowArray *list = collide_object_query(g_object_grid, t->extent, (float)p[0], (float)p[2]);
  // Objects facing the camera have no fixed turn: their shape stays upright.
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < list->count; k++) {
    // A cell left over from an unloaded track may name objects that are gone.
    auto *o = static_cast<TrackObject *>(grow_at(&g_objects, ints(list)[k]));
    if (!o || !o->shape) continue;
    const float pos[3] = {o->x, o->y, o->z};
    const float *rot = o->face_distance != 0.0f ? identity : o->orientation;
    if (bike_rider_hit_check(b, o->shape, nullptr, pos, rot)) o->hit_tick = g_tick;
  }
}
