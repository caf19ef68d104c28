// The contact phase of one bike: its ground contacts, its parts against a
// foreign shape, the track objects near it, the rider knock-off and the
// settling of a placed bike.
#include <cmath>
#include <vector>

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
void append_index(std::vector<int> *list, int index) { list->push_back(index); }
void clear_list(GrowArray *list) { list->count = 0; }
void clear_list(std::vector<int> *list) { list->clear(); }
int list_count(const GrowArray *list) { return list->count; }
int list_count(const std::vector<int> *list) { return (int)list->size(); }

const int *ints(const GrowArray *list) { return static_cast<const int *>(list->items); }
const int *ints(const std::vector<int> *list) { return list->data(); }

// out = a united with b, both ascending.
template <class List>
void merge_lists(List *out, const int *a, int na, const int *b, int nb) {
  clear_list(out);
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

// The cells within 6 ft of (x, z) united into one of the two lists; null
// when they are one cell, which then is the answer.
template <class List>
const List *query_into(const GrowArray grid[8][8], float extent, float x, float z, List *a,
                       List *b, const GrowArray **cell_only) {
  int x0 = collide_object_cell(x - 6.0f, extent), x1 = collide_object_cell(x + 6.0f, extent);
  int z0 = collide_object_cell(z - 6.0f, extent), z1 = collide_object_cell(z + 6.0f, extent);
  *cell_only = nullptr;
  if (x0 == x1 && z0 == z1) {
    *cell_only = &grid[z0][x0];
    return nullptr;
  }
  clear_list(a);
  clear_list(b);
  List *built = a;
  for (int row = z0; row <= z1; row++) {
    for (int col = x0; col <= x1; col++) {
      const GrowArray &cell = grid[row][col];
      List *out = built == a ? b : a;
      const int n = list_count(built);
      merge_lists(out, n ? ints(built) : nullptr, n, cell.count ? ints(&cell) : nullptr, cell.count);
      built = out;
    }
  }
  return built;
}

bool objects_testable(const Terrain *t) {
  return t && g_objects.count > 0 && t->extent > 0.0f;
}

// Objects facing the camera have no fixed turn: their shape stays upright.
const float *object_turn(const TrackObject *o) {
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return o->face_distance != 0.0f ? identity : o->orientation;
}

// The objects named by the list against the bike, in list order; hit(k)
// for every object k touched.
template <class Hit>
void test_objects(Bike *b, const int *list, int n, Hit hit) {
  for (int k = 0; k < n; k++) {
    // A cell left over from an unloaded track may name objects that are gone.
    auto *o = static_cast<TrackObject *>(grow_at(&g_objects, list[k]));
    if (!o || !o->shape) continue;
    const float pos[3] = {o->x, o->y, o->z};
    if (bike_rider_hit_check(b, o->shape, nullptr, pos, object_turn(o))) hit(list[k]);
  }
}

// The objects near the bike's frame against the bike.
template <class List, class Hit>
void bike_objects(Bike *b, List *a, List *scratch, Hit hit) {
  const Terrain *t = g_terrain;
  if (!objects_testable(t)) return;
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const GrowArray *cell = nullptr;
  const List *list = query_into(g_object_grid, t->extent, (float)p[0], (float)p[2], a, scratch, &cell);
  if (cell) test_objects(b, cell->count ? ints(cell) : nullptr, cell->count, hit);
  else test_objects(b, ints(list), list_count(list), hit);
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
  const GrowArray *cell = nullptr;
  const GrowArray *built =
      query_into(grid, extent, x, z, &g_object_query_lists[0], &g_object_query_lists[1], &cell);
  return cell ? cell : built;
}

namespace {
// Empties the buffer and sends this thread's joints into it.
void buffer_begin(BikeContactBuffer *buffer, int in_step) {
  buffer->joints.clear();
  buffer->knock_off = 0;
  buffer->in_step = in_step;
  buffer->objects_done = 0;
  buffer->hit_objects.clear();
  t_contact_buffer = buffer;
}
}  // namespace

int bike_collide_ground_deferred(Bike *b, BikeContactBuffer *buffer) {
  buffer_begin(buffer, 0);
  const int touched = bike_collide_ground(b);
  t_contact_buffer = nullptr;
  return touched;
}

int bike_track_objects_prepare(void) {
  // Without reuse every test places the shape again: the jobs would write it.
  if (!g_shape_place_reuse) return 0;
  if (!objects_testable(g_terrain)) return 1;
  for (int k = 0; k < g_objects.count; k++) {
    auto *o = static_cast<TrackObject *>(grow_at(&g_objects, k));
    if (!o || !o->shape) continue;
    const float pos[3] = {o->x, o->y, o->z};
    collide_shape_transform(o->shape, pos, object_turn(o));
  }
  return 1;
}

void bike_collide_track_objects_deferred(Bike *b, BikeContactBuffer *buffer) {
  buffer->objects_done = 0;
  buffer->hit_objects.clear();
  // The tests after a knock-off see the crash started: left to the main thread.
  if (buffer->knock_off) return;
  const size_t ground = buffer->joints.size();
  // The only state of the bike the tests change, kept for a test again.
  const ContactReport front = b->front_contact.report, rear = b->rear_contact.report;
  t_contact_buffer = buffer;
  bike_objects(b, &buffer->query[0], &buffer->query[1],
               [buffer](int k) { buffer->hit_objects.push_back(k); });
  t_contact_buffer = nullptr;
  if (buffer->knock_off) {
    buffer->joints.resize(ground);
    buffer->hit_objects.clear();
    buffer->knock_off = 0;
    b->front_contact.report = front;
    b->rear_contact.report = rear;
    return;
  }
  buffer->objects_done = 1;
}

void bike_contacts_commit(Bike *b, const BikeContactBuffer *buffer) {
  for (const BikeContactJoint &j : buffer->joints) contact_joint_make(j);
  if (buffer->knock_off) bike_knock_off(b);
  for (int k : buffer->hit_objects) {
    auto *o = static_cast<TrackObject *>(grow_at(&g_objects, k));
    if (o) o->hit_tick = g_tick;
  }
}

void bike_step_buffer_begin(BikeContactBuffer *buffer) { buffer_begin(buffer, 1); }

void bike_step_buffer_end(void) { t_contact_buffer = nullptr; }

void collide_bike_objects(Bike *b) {
  bike_collide_ground(b);
  bike_collide_track_objects(b);
}

void bike_collide_track_objects(Bike *b) {
  bike_objects(b, &g_object_query_lists[0], &g_object_query_lists[1], [](int k) {
    static_cast<TrackObject *>(grow_at(&g_objects, k))->hit_tick = g_tick;
  });
}
