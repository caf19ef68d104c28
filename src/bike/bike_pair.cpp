// Bike against bike: every part of one bike against the other, and the score
// of who ran into whom that gates knock-offs and dabbing afterwards.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "core/shape.h"

int g_bike_pair_bounds = 1;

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

// x runs its front end into y.
void front_end_hit(Bike *x, float x2, Bike *y, float y2) {
  if (!(y->crash_timer <= 0 && y2 >= SLOW2)) return;
  if (x2 >= FAST2) x->contact_timer = std::fmax(x->contact_timer, 192.0f);
  if (y->contact_timer < 0.0f) y->contact_timer = std::fmin(y->contact_timer, -640.0f);
}

}  // namespace

int bike_collide_pair(Bike *a, Bike *b, int online) {
  if (g_bike_pair_bounds && bikes_apart(a, b)) return 0;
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
