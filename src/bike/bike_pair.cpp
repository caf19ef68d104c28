// Bike against bike: every part of one bike against the other, and the score
// of who ran into whom that gates knock-offs and dabbing afterwards.
#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "core/pool.h"
#include "core/shape.h"

int g_bike_pair_bounds = 1;
int g_bike_pair_packed = 1;
int g_bike_pair_prefilter = 1;
int g_bike_pair_placed = 1;
int g_bike_pair_sphere_box = 1;
int g_bike_pair_lanes = 1;
void (*g_bike_pair_observer)(const Bike *a, const Bike *b, int bits) = nullptr;

namespace {

constexpr float SLOW2 = 25.0f;     // (5 ft/s)^2
constexpr float FAST2 = 100.0f;    // (10 ft/s)^2
constexpr int FRONT_END = BIKE_PART_FRONT_WHEEL | BIKE_PART_LOWER_FORK;
constexpr float BOUNDS_MARGIN = 0.01f;  // feet, for rounding in the part tests

float frame_speed2(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  float x = (float)v[0], y = (float)v[1], z = (float)v[2];
  return x * x + y * y + z * z;
}

struct Part {
  CollisionShape *shape;
  BikeBody body;
  int online_only_reports;
  int bit;
};

// A's parts in the order they are tested against B.
void parts_of(const Bike *a, int online, Part out[7]) {
  out[0] = {a->front_wheel_shape, FRONT_WHEEL_BODY, 0, BIKE_PART_FRONT_WHEEL};
  out[1] = {a->rear_wheel_shape, REAR_WHEEL_BODY, online, BIKE_PART_REAR_WHEEL};
  out[2] = {a->frame_shape, FRAME_BODY, online, BIKE_PART_FRAME};
  out[3] = {a->upper_fork_shape, STEERING_BODY, 0, BIKE_PART_UPPER_FORK};
  out[4] = {a->lower_fork_shape, LOWER_FORK_BODY, 0, BIKE_PART_LOWER_FORK};
  out[5] = {a->swingarm_shape, SWINGARM_BODY, online, BIKE_PART_SWINGARM};
  out[6] = {a->rider_shape, RIDER_BODY, online, BIKE_PART_RIDER};
}

void body_pos(dBodyID body, float out[3]) {
  const dReal *p = dBodyGetPosition(body);
  out[0] = (float)p[0];
  out[1] = (float)p[1];
  out[2] = (float)p[2];
}

float reach_from(const float c[3], dBodyID body, float radius) {
  float p[3], d[3];
  body_pos(body, p);
  v3_sub(d, p, c);
  return std::sqrt(v3_dot(d, d)) + radius;
}

// A sphere about the frame holding every sphere and tyre torus of the bike.
float bike_reach(const Bike *b, const float c[3]) {
  float r = 0.0f;
  const WheelContact *wheels[2] = {&b->front_contact, &b->rear_contact};
  const CollisionShape *wheel_shapes[2] = {b->front_wheel_shape, b->rear_wheel_shape};
  for (int i = 0; i < 2; i++) {
    float tyre = wheels[i]->ring_radius + wheels[i]->tube_radius;
    if (wheel_shapes[i]) tyre = std::fmax(tyre, wheel_shapes[i]->bounding_radius);
    r = std::fmax(r, reach_from(c, wheels[i]->body, tyre));
  }
  const struct { const CollisionShape *shape; BikeBody body; } shapes[] = {
      {b->frame_shape, FRAME_BODY},       {b->upper_fork_shape, STEERING_BODY},
      {b->lower_fork_shape, LOWER_FORK_BODY}, {b->swingarm_shape, SWINGARM_BODY},
      {b->rider_shape, RIDER_BODY}};
  for (const auto &s : shapes)
    if (s.shape) r = std::fmax(r, reach_from(c, b->bodies[s.body], s.shape->bounding_radius));
  return r;
}

int bikes_apart(const Bike *a, const Bike *b) {
  float ca[3], cb[3], d[3];
  body_pos(a->bodies[FRAME_BODY], ca);
  body_pos(b->bodies[FRAME_BODY], cb);
  v3_sub(d, cb, ca);
  float reach = bike_reach(a, ca) + bike_reach(b, cb) + BOUNDS_MARGIN;
  // Non-finite poses are left to the part tests, which find nothing either.
  return v3_dot(d, d) >= reach * reach;
}

// ---- One tick's places of every bike in the pair loop ----------------------------
// Bodies do not move while the contacts are made, so what the pair tests
// would compute from the poses again for every pair is taken once a tick,
// with the same operations in the same order.

// The box of a shape's placed centres and its largest radius. A sphere that
// clears a face of the box by that radius plus its own, as the overlap test
// rounds them, overlaps none of the shape's spheres: rounding is monotone,
// so each sphere's |dx| (or dy, dz) is at least that clearance, its reach at
// most that sum, and the squared distance (a sum of non-negative terms) at
// least the squared reach. Only for radii of 0 or more (a negative reach
// squares large); NaN coordinates fail every test of their own anyway.
struct SphereBox {
  float lo[3], hi[3], r;
};

bool sphere_box(const CollisionShape *shape, SphereBox *out) {
  const float inf = INFINITY;
  SphereBox b = {{inf, inf, inf}, {-inf, -inf, -inf}, 0.0f};
  for (int j = 0; j < shape->sphere_count; j++) {
    const ShapeSphere &s = shape->spheres[j];
    if (!(s.radius >= 0.0f)) {
      if (s.radius < 0.0f) return false;
      continue;  // a NaN radius overlaps nothing
    }
    for (int k = 0; k < 3; k++) {
      if (s.centre[k] < b.lo[k]) b.lo[k] = s.centre[k];
      if (s.centre[k] > b.hi[k]) b.hi[k] = s.centre[k];
    }
    if (s.radius > b.r) b.r = s.radius;
  }
  *out = b;
  return true;
}

bool box_apart(const SphereBox &b, const ShapeSphere &s) {
  if (!(s.radius >= 0.0f)) return false;
  const float reach = s.radius + b.r;
  for (int k = 0; k < 3; k++)
    if (b.lo[k] - s.centre[k] >= reach || s.centre[k] - b.hi[k] >= reach) return true;
  return false;
}

// Two boxes apart by both radii along an axis: every sphere of the one
// clears the other's box (its centre lies within its own box, its radius is
// at most its box's), so no pair of their spheres overlaps.
bool boxes_apart(const SphereBox &a, const SphereBox &b) {
  const float reach = a.r + b.r;
  for (int k = 0; k < 3; k++)
    if (b.lo[k] - a.hi[k] >= reach || a.lo[k] - b.hi[k] >= reach) return true;
  return false;
}

// Each part as the part tests see it: its body's pose and the shape's
// bounding radius (parts in bike_collide_pair's order, wheels as spheres).
// The wheels as tori: centre, ring plus tube radius, and whether the
// wheel's frame is finite (else its tests find nothing).
struct Place {
  float pos[7][3];
  float rot[7][9];
  float bound[7];
  float wheel[2][3];
  float wheel_reach[2];
  unsigned char has_part[7];
  unsigned char has_wheel[2];
  // Each part's sphere box, made once its spheres are placed at the pose
  // above (0 not yet, 1 made, -1 a negative radius: no box).
  SphereBox box[7];
  signed char box_state[7];
};

// The bike spheres packed apart from the parts, for the all-pairs sweep
// (room for one set of lanes past the last bike).
constexpr int LANES = 4;
typedef float Lanes __attribute__((vector_size(4 * LANES)));
float s_cx[MAX_RIDERS + LANES], s_cy[MAX_RIDERS + LANES], s_cz[MAX_RIDERS + LANES],
    s_reach[MAX_RIDERS + LANES];

Lanes every_lane(float v) { return (Lanes){v, v, v, v}; }

Lanes lanes_at(const float *p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The bikes j > i (below n) whose spheres meet bike i's, ascending, four at
// a time: each lane makes the scalar sweep's operations in its order, so
// each answer is the same.
int near_in_lanes(int i, int n, int *out) {
  const Lanes x = every_lane(s_cx[i]), y = every_lane(s_cy[i]), z = every_lane(s_cz[i]);
  const Lanes r = every_lane(s_reach[i]);
  int m = 0;
  for (int j0 = i + 1; j0 < n; j0 += LANES) {
    const Lanes dx = lanes_at(s_cx + j0) - x, dy = lanes_at(s_cy + j0) - y, dz = lanes_at(s_cz + j0) - z;
    const Lanes reach = r + lanes_at(s_reach + j0) + BOUNDS_MARGIN;
    const auto apart = dx * dx + dy * dy + dz * dz >= reach * reach;
    for (int k = 0; k < LANES && j0 + k < n; k++)
      if (!apart[k]) out[m++] = j0 + k;
  }
  return m;
}
Place s_place[MAX_RIDERS];

void take_place(const Bike *b, Place *out) {
  Part parts[7];
  parts_of(b, 0, parts);
  for (int k = 0; k < 7; k++) {
    out->has_part[k] = parts[k].shape != nullptr;
    out->box_state[k] = 0;
    if (!parts[k].shape) continue;
    collide_body_pose(b->bodies[parts[k].body], out->pos[k], out->rot[k]);
    out->bound[k] = parts[k].shape->bounding_radius;
  }
  const WheelContact *wheels[2] = {&b->front_contact, &b->rear_contact};
  for (int k = 0; k < 2; k++) {
    float a[3];
    out->has_wheel[k] = (unsigned char)collide_wheel_frame(wheels[k], out->wheel[k], a);
    out->wheel_reach[k] = wheels[k]->ring_radius + wheels[k]->tube_radius;
  }
}

// The bounding checks of collide_shape_wheel and collide_shape_shape, on the
// same values: part p of a against wheel w, or against shape q, of b.
bool wheel_in_reach(const Place &a, int p, const Place &b, int w) {
  if (!b.has_wheel[w]) return false;
  float d[3];
  v3_sub(d, b.wheel[w], a.pos[p]);
  const float reach = b.wheel_reach[w] + a.bound[p];
  return reach * reach > v3_dot(d, d);
}
bool shape_in_reach(const Place &a, int p, const Place &b, int q) {
  if (!b.has_part[q]) return false;
  float d[3];
  v3_sub(d, a.pos[p], b.pos[q]);
  const float reach = b.bound[q] + a.bound[p];
  return v3_dot(d, d) < reach * reach;
}

// Whether any part test of a against b would pass its bounding check. When
// none would, the pair touches nothing and changes nothing.
int parts_may_meet(const Place &a, const Place &b) {
  for (int p = 0; p < 7; p++) {
    if (!a.has_part[p]) continue;
    if (wheel_in_reach(a, p, b, 0) || wheel_in_reach(a, p, b, 1)) return 1;
    for (int q = 2; q < 7; q++)   // b's frame, forks, swingarm and rider shapes
      if (shape_in_reach(a, p, b, q)) return 1;
  }
  return 0;
}

// x runs its front end into y.
void front_end_hit(Bike *x, float x2, Bike *y, float y2) {
  if (!(y->crash_timer <= 0 && y2 >= SLOW2)) return;
  if (x2 >= FAST2) x->contact_timer = std::fmax(x->contact_timer, 192.0f);
  if (y->contact_timer < 0.0f) y->contact_timer = std::fmin(y->contact_timer, -640.0f);
}

// The score of a pair once its parts are tested.
int settle(Bike *a, Bike *b, int hit_a, int hit_b) {
  if (!hit_b) return 0;

  float a2 = frame_speed2(a), b2 = frame_speed2(b);
  if (hit_a & hit_b & FRONT_END) {
    if (a2 >= FAST2) a->contact_timer = std::fmax(a->contact_timer, 128.0f);
    if (b2 >= FAST2) b->contact_timer = std::fmax(b->contact_timer, 128.0f);
  } else if (hit_a & FRONT_END) {
    front_end_hit(a, a2, b, b2);
  } else if (hit_b & FRONT_END) {
    front_end_hit(b, b2, a, a2);
  }
  a->pair_tick = b->pair_tick = g_tick;
  for (int i = 0; i < 4; i++) a->robot_counters[i] = b->robot_counters[i] = 0;
  return hit_b;
}

// The part tests of a pair and the score they settle.
int pair_parts(Bike *a, Bike *b, int online) {
  int mode = (a->pair_tick == g_tick || b->pair_tick == g_tick) ? COLLIDE_PENALTY : COLLIDE_JOINT;
  Part parts[7];
  parts_of(a, online, parts);
  int hit_a = 0, hit_b = 0;
  for (const Part &p : parts) {
    if (!p.shape) continue;
    dBodyID body = a->bodies[p.body];
    float pos[3], rot[9];
    collide_body_pose(body, pos, rot);
    int r = bike_collide_parts(b, p.shape, body, pos, rot, mode, p.online_only_reports);
    hit_b |= r;
    if (r) hit_a |= p.bit;
  }
  return settle(a, b, hit_a, hit_b);
}

// collide_shape_shape once the shapes' bounds are known to meet: the sphere
// pairs' own overlap test runs first over sb's spheres packed, so only the
// pairs that pass it are made, in the same order. Shapes too big to pack
// take the plain path.
constexpr int PACKED_SPHERES = 64;


// Part k's box, once its shape is placed at the place's pose (every shape
// is a part's private copy, placed at that one pose all through the loop).
const SphereBox *box_of(Place &pl, int k, const CollisionShape *shape) {
  if (!pl.box_state[k]) pl.box_state[k] = sphere_box(shape, &pl.box[k]) ? 1 : -1;
  return pl.box_state[k] > 0 ? &pl.box[k] : nullptr;
}

// Part qa of pa's bike against part qb of pb's.
int shapes_meet(CollisionShape *sa, dBodyID body_a, Place &pa, int qa, CollisionShape *sb,
                dBodyID body_b, Place &pb, int qb, int mode) {
  const float *pos_a = pa.pos[qa], *rot_a = pa.rot[qa], *pos_b = pb.pos[qb], *rot_b = pb.rot[qb];
  const int m = sb->sphere_count;
  if (m > PACKED_SPHERES)
    return collide_shape_shape(sa, body_a, pos_a, rot_a, sb, body_b, pos_b, rot_b, mode);
  collide_shape_transform(sa, pos_a, rot_a);
  collide_shape_transform(sb, pos_b, rot_b);
  const SphereBox *box = nullptr;
  if (g_bike_pair_sphere_box) {
    box = box_of(pb, qb, sb);
    const SphereBox *box_a = box ? box_of(pa, qa, sa) : nullptr;
    if (box_a && boxes_apart(*box_a, *box)) return 0;
  }
  float x[PACKED_SPHERES], y[PACKED_SPHERES], z[PACKED_SPHERES], r[PACKED_SPHERES];
  for (int j = 0; j < m; j++) {
    x[j] = sb->spheres[j].centre[0];
    y[j] = sb->spheres[j].centre[1];
    z[j] = sb->spheres[j].centre[2];
    r[j] = sb->spheres[j].radius;
  }
  int hit = 0;
  for (int i = 0; i < sa->sphere_count; i++) {
    const ShapeSphere &s = sa->spheres[i];
    if (box && box_apart(*box, s)) continue;
    unsigned char overlap[PACKED_SPHERES];
    for (int j = 0; j < m; j++) {
      const float dx = x[j] - s.centre[0], dy = y[j] - s.centre[1], dz = z[j] - s.centre[2];
      const float reach = s.radius + r[j];
      overlap[j] = dx * dx + dy * dy + dz * dz < reach * reach;
    }
    for (int j = 0; j < m; j++)
      if (overlap[j]) hit |= collide_sphere_sphere(&s, body_a, &sb->spheres[j], body_b, mode, nullptr);
  }
  return hit;
}

// bike_collide_parts of every part of a against b offline, on the tick's
// poses: a test whose bounding check fails returns 0 having changed
// nothing, so only the others are made, in the same order.
int pair_parts_placed(Bike *a, Bike *b, Place &pa, Place &pb) {
  const int mode = (a->pair_tick == g_tick || b->pair_tick == g_tick) ? COLLIDE_PENALTY : COLLIDE_JOINT;
  Part parts[7], targets[7];
  parts_of(a, 0, parts);
  parts_of(b, 0, targets);
  WheelContact *wheels[2] = {&b->front_contact, &b->rear_contact};
  int hit_a = 0, hit_b = 0;
  for (int p = 0; p < 7; p++) {
    if (!pa.has_part[p]) continue;
    CollisionShape *shape = parts[p].shape;
    dBodyID body = a->bodies[parts[p].body];
    const float *pos = pa.pos[p], *rot = pa.rot[p];
    int r = 0;
    for (int w = 0; w < 2; w++)
      if (wheel_in_reach(pa, p, pb, w) && collide_shape_wheel(shape, body, pos, rot, wheels[w], mode))
        r |= targets[w].bit;
    for (int q = 2; q < 7; q++)
      if (shape_in_reach(pa, p, pb, q) &&
          shapes_meet(targets[q].shape, b->bodies[targets[q].body], pb, q, shape, body, pa, p, mode))
        r |= targets[q].bit;
    hit_b |= r;
    if (r) hit_a |= parts[p].bit;
  }
  return settle(a, b, hit_a, hit_b);
}

// Whether pair_parts_placed would touch anything, without touching: the same
// tests on the same values, read only once every part is placed and boxed.
bool pair_touches(Bike *a, Bike *b, Place &pa, Place &pb) {
  Part parts[7], targets[7];
  parts_of(a, 0, parts);
  parts_of(b, 0, targets);
  WheelContact *wheels[2] = {&b->front_contact, &b->rear_contact};
  for (int p = 0; p < 7; p++) {
    if (!pa.has_part[p]) continue;
    CollisionShape *shape = parts[p].shape;
    dBodyID body = a->bodies[parts[p].body];
    const float *pos = pa.pos[p], *rot = pa.rot[p];
    for (int w = 0; w < 2; w++)
      if (wheel_in_reach(pa, p, pb, w) && collide_shape_wheel(shape, body, pos, rot, wheels[w], COLLIDE_PROBE))
        return true;
    for (int q = 2; q < 7; q++)
      if (shape_in_reach(pa, p, pb, q) &&
          shapes_meet(targets[q].shape, b->bodies[targets[q].body], pb, q, shape, body, pa, p, COLLIDE_PROBE))
        return true;
  }
  return false;
}

int observed(const Bike *a, const Bike *b, int bits) {
  if (g_bike_pair_observer) g_bike_pair_observer(a, b, bits);
  return bits;
}

}  // namespace

int bike_collide_pair(Bike *a, Bike *b, int online) {
  if (g_bike_pair_bounds && bikes_apart(a, b)) return 0;
  return observed(a, b, pair_parts(a, b, online));
}

namespace {

// Pair i, j of the list once its bounding spheres meet.
void pair_of(Bike *const *list, int i, int j, bool prefilter, bool placed) {
  if (prefilter && !parts_may_meet(s_place[i], s_place[j])) return;
  if (placed) observed(list[i], list[j], pair_parts_placed(list[i], list[j], s_place[i], s_place[j]));
  else observed(list[i], list[j], pair_parts(list[i], list[j], 0));
}

}  // namespace

// The pool needs every shortcut on: the poses taken once and placed once
// are what lets the jobs only read.
bool bike_pairs_on_pool(void) {
  return g_bike_pair_bounds && g_bike_pair_packed && g_bike_pair_prefilter && g_bike_pair_placed &&
         g_shape_place_reuse && pool_size() > 1;
}

void bike_pairs_place(Bike *const *list, int i) {
  Bike *b = list[i];
  float c[3];
  body_pos(b->bodies[FRAME_BODY], c);
  s_cx[i] = c[0];
  s_cy[i] = c[1];
  s_cz[i] = c[2];
  s_reach[i] = bike_reach(b, c);
  Place &pl = s_place[i];
  take_place(b, &pl);
  Part parts[7];
  parts_of(b, 0, parts);
  for (int k = 0; k < 7; k++) {
    if (!pl.has_part[k]) continue;
    collide_shape_transform(parts[k].shape, pl.pos[k], pl.rot[k]);
    if (g_bike_pair_sphere_box) box_of(pl, k, parts[k].shape);
  }
}

namespace {

// ---- The pair loop on the worker pool --------------------------------------------
// Every bike's place taken, its shapes placed and boxed, one bike per job;
// then every row of pairs swept and probed, one row per job, into the row's
// own list; then, on the calling thread in the one-thread order, the pairs
// that touch get their part tests. Only those change anything, and nothing
// they change is read by the sweep or the probe.

struct Candidate {
  unsigned char j, touches;
};
Candidate s_row[MAX_RIDERS][MAX_RIDERS];
int s_row_len[MAX_RIDERS];
int s_rows_n;

void row_job(void *ctx, int i) {
  Bike *const *list = static_cast<Bike *const *>(ctx);
  const int n = s_rows_n;
  int near_list[MAX_RIDERS];
  int m = 0;
  if (g_bike_pair_lanes) {
    m = near_in_lanes(i, n, near_list);
  } else {
    const float x = s_cx[i], y = s_cy[i], z = s_cz[i], r = s_reach[i];
    for (int j = i + 1; j < n; j++) {
      const float dx = s_cx[j] - x, dy = s_cy[j] - y, dz = s_cz[j] - z;
      const float reach = r + s_reach[j] + BOUNDS_MARGIN;
      if (!(dx * dx + dy * dy + dz * dz >= reach * reach)) near_list[m++] = j;
    }
  }
  int len = 0;
  for (int k = 0; k < m; k++) {
    const int j = near_list[k];
    if (!parts_may_meet(s_place[i], s_place[j])) continue;
    s_row[i][len++] = Candidate{(unsigned char)j, pair_touches(list[i], list[j], s_place[i], s_place[j])};
  }
  s_row_len[i] = len;
}

void place_job(void *ctx, int i) { bike_pairs_place(static_cast<Bike *const *>(ctx), i); }

// The pairs that touch, in the one-thread order, fall into groups of bikes
// touching one another; no two groups share a bike, and a pair's tests
// change only its two bikes (their scores, wheels, forces and knock-offs)
// besides the joints it makes. So each group's pairs run in order on one
// thread, their joints into each pair's own buffer, and the joints are made
// afterwards pair by pair in the one-thread order.
struct Touch {
  unsigned char i, j;
};
Touch s_touch[MAX_RIDERS * (MAX_RIDERS - 1) / 2];
std::vector<BikeContactBuffer> s_touch_joints;
int s_group_of[MAX_RIDERS];
struct Groups {
  int count;
  int first[MAX_RIDERS];   // the group's first touch; each touch links to the group's next
  std::vector<int> next;
  Bike *const *list;
};
Groups s_groups;

int group_root(int k) {
  while (s_group_of[k] != k) k = s_group_of[k] = s_group_of[s_group_of[k]];
  return k;
}

void group_job(void *, int g) {
  for (int t = s_groups.first[g]; t >= 0; t = s_groups.next[t]) {
    const Touch &c = s_touch[t];
    bike_step_buffer_begin(&s_touch_joints[t]);
    pair_parts_placed(s_groups.list[c.i], s_groups.list[c.j], s_place[c.i], s_place[c.j]);
    bike_step_buffer_end();
  }
}

// False when the pairs must run on this thread (a pair observer watches
// each pair as it is tested).
bool touches_on_pool(Bike *const *list, int n) {
  int touches = 0;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < s_row_len[i]; k++)
      if (s_row[i][k].touches) s_touch[touches++] = Touch{(unsigned char)i, s_row[i][k].j};
  if (g_bike_pair_observer || touches < 2) return false;
  for (int k = 0; k < n; k++) s_group_of[k] = k;
  for (int t = 0; t < touches; t++) s_group_of[group_root(s_touch[t].i)] = group_root(s_touch[t].j);
  if ((int)s_touch_joints.size() < touches) s_touch_joints.resize((size_t)touches);
  if ((int)s_groups.next.size() < touches) s_groups.next.resize((size_t)touches);
  int last[MAX_RIDERS], index[MAX_RIDERS];
  for (int k = 0; k < n; k++) index[k] = -1;
  s_groups.count = 0;
  s_groups.list = list;
  for (int t = 0; t < touches; t++) {
    const int root = group_root(s_touch[t].i);
    int &g = index[root];
    if (g < 0) {
      g = s_groups.count++;
      s_groups.first[g] = t;
    } else {
      s_groups.next[(size_t)last[g]] = t;
    }
    last[g] = t;
    s_groups.next[(size_t)t] = -1;
  }
  if (s_groups.count < 2) return false;
  pool_for(s_groups.count, group_job, nullptr);
  for (int t = 0; t < touches; t++) bike_contacts_commit(list[s_touch[t].i], &s_touch_joints[t]);
  return true;
}

}  // namespace

void bike_pairs_finish(Bike *const *list, int n) {
  if (n > MAX_RIDERS) n = MAX_RIDERS;
  s_rows_n = n;
  pool_for(n, row_job, (void *)list);
  if (touches_on_pool(list, n)) return;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < s_row_len[i]; k++) {
      const Candidate c = s_row[i][k];
      Bike *a = list[i], *b = list[c.j];
      observed(a, b, c.touches ? pair_parts_placed(a, b, s_place[i], s_place[c.j]) : 0);
    }
}

void bike_collide_pairs(Bike *const *list, int n) {
  if (n > MAX_RIDERS) n = MAX_RIDERS;
  const bool packed = g_bike_pair_bounds && g_bike_pair_packed;
  const bool prefilter = g_bike_pair_prefilter != 0, placed = g_bike_pair_placed != 0;
  if (bike_pairs_on_pool()) {
    pool_for(n, place_job, (void *)list);
    bike_pairs_finish(list, n);
    return;
  }
  if (!packed && !prefilter && !placed) {
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) bike_collide_pair(list[i], list[j], 0);
    return;
  }
  for (int i = 0; i < n; i++) {
    if (packed) {
      float c[3];
      body_pos(list[i]->bodies[FRAME_BODY], c);
      s_cx[i] = c[0];
      s_cy[i] = c[1];
      s_cz[i] = c[2];
      s_reach[i] = bike_reach(list[i], c);
    }
    if (prefilter || placed) take_place(list[i], &s_place[i]);
  }
  for (int i = 0; i < n; i++) {
    // The sweep over every later bike, branch-free so it vectorises; the
    // same operations as bikes_apart.
    if (packed && g_bike_pair_lanes) {
      int near_list[MAX_RIDERS];
      const int m = near_in_lanes(i, n, near_list);
      for (int k = 0; k < m; k++) pair_of(list, i, near_list[k], prefilter, placed);
      continue;
    }
    unsigned char near[MAX_RIDERS];
    if (packed) {
      const float x = s_cx[i], y = s_cy[i], z = s_cz[i], r = s_reach[i];
      for (int j = i + 1; j < n; j++) {
        const float dx = s_cx[j] - x, dy = s_cy[j] - y, dz = s_cz[j] - z;
        const float reach = r + s_reach[j] + BOUNDS_MARGIN;
        near[j] = !(dx * dx + dy * dy + dz * dz >= reach * reach);
      }
    }
    for (int j = i + 1; j < n; j++) {
      if (packed ? !near[j] : g_bike_pair_bounds && bikes_apart(list[i], list[j])) continue;
      pair_of(list, i, j, prefilter, placed);
    }
  }
}
