// Dirt from the wheels (splash and roost emitters of the tile under each
// wheel) and the hand-over of the wheel contacts to the rut sampler. The
// random draws keep a fixed order: the race's generator is shared.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_local.h"
#include "core/digest.h"
#include "terrain/terrain.h"

namespace {

constexpr float DIRT_DT = 1.0f / 128.0f;
constexpr float NARROW_FAN = 0.049087387f;   // pi / 64: a locked wheel skidding forward

double u31(void) { return (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0); }
float u24(void) { return (float)(mt_next() & 0xffffffu) * (1.0f / 16777216.0f); }

// Three jitter values in x, y, z order.
void jitter(float out[3], float randomize) {
  for (int k = 0; k < 3; k++) out[k] = randomize * (u24() - 0.5f);
}

void splash(const WheelContact *w, const RoostType *e, int m) {
  const ContactReport &c = w->report;
  float v[3];
  bike_body_velocity(w->body, v);
  const float *N = c.normal;
  float nv = v3_dot(N, v);
  float t[3] = {v[0] - N[0] * nv, v[1] - N[1] * nv, v[2] - N[2] * nv};
  float s = std::sqrt(v3_dot(t, t));
  // No ground speed gives no spray direction.
  if (!(s > 0.0f) || !std::isfinite(s)) return;
  float u[3] = {t[0] / s, t[1] / s, t[2] / s}, S[3];
  v3_cross(S, N, u);
  float d1[3], d2[3];
  for (int k = 0; k < 3; k++) {
    d1[k] = (N[k] + S[k]) * s * 0.70710677f;
    d2[k] = (N[k] - S[k]) * s * 0.70710677f;
  }
  for (int i = 0; i < m; i++) {
    const float *d = ((g_tick ^ i) & 1) ? d2 : d1;
    float along = (float)i * DIRT_DT / (float)m;
    float pos[3], vel[3], j[3];
    for (int k = 0; k < 3; k++) pos[k] = c.point[k] + d[k] * along;
    jitter(j, e->randomize);
    float speed = (float)u31();
    for (int k = 0; k < 3; k++) vel[k] = (d[k] + j[k]) * e->vscale * speed;
    particles_spawn(pos, vel, e);
  }
}

// q of the spinning wheel between the emitter's slow and fast speeds; a step
// when the two are equal.
float spin_factor(float w2, const RoostType *e) {
  float lo = e->slow_speed * e->slow_speed, hi = e->fast_speed * e->fast_speed;
  if (hi == lo) return w2 > lo ? 1.0f : 0.0f;
  float q = (w2 - lo) / (hi - lo);
  return !(q > 0.0f) ? 0.0f : (q < 1.0f ? q : 1.0f);
}

void roost(const WheelContact *w, const RoostType *e, int m, float max_spread) {
  const ContactReport &c = w->report;
  if (v3_dot(c.velocity, c.velocity) < e->slip_threshold * e->slip_threshold) return;
  float v[3];
  bike_body_velocity(w->body, v);
  float spread = NARROW_FAN;
  if (v3_dot(v, c.velocity) < 0.0f) {
    const dReal *av = dBodyGetAngularVel(w->body);
    float a[3] = {(float)av[0], (float)av[1], (float)av[2]};
    float q = spin_factor(v3_dot(a, a), e);
    spread = std::fmin(e->slow_angle + (e->fast_angle - e->slow_angle) * q, max_spread);
  }
  const dReal *cp = dBodyGetPosition(w->body);
  const dReal *r = dBodyGetRotation(w->body);
  float C[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
  float axis[3] = {(float)r[0], (float)r[4], (float)r[8]};
  float arm[3];
  v3_sub(arm, c.point, C);
  for (int i = 0; i < m; i++) {
    // The contact point turned back by theta about the axle.
    float theta = u24() * spread;
    float cs = std::cos(-theta), sn = std::sin(-theta);
    float ax[3];
    v3_cross(ax, axis, arm);
    float along_axis = v3_dot(axis, arm) * (1.0f - cs);
    float p[3];
    for (int k = 0; k < 3; k++) p[k] = C[k] + arm[k] * cs + ax[k] * sn + axis[k] * along_axis;
    float wp[3], pos[3], vel[3], j[3];
    bike_point_velocity(w->body, p, wp);
    float along = (float)i * DIRT_DT / (float)m;
    for (int k = 0; k < 3; k++) pos[k] = p[k] + wp[k] * along;
    jitter(j, e->randomize);
    for (int k = 0; k < 3; k++) vel[k] = (wp[k] + j[k]) * e->vscale;
    particles_spawn(pos, vel, e);
  }
}

}  // namespace

void bike_wheel_emit_dirt(WheelContact *w, int have_contact, int n, float max_spread) {
  const Terrain *t = g_terrain;
  if (!t || !t->heights || !t->tilemap) return;
  ContactReport &c = w->report;
  if (!have_contact) {
    // A wheel driven from the state history took no part in the contacts.
    float point[3], normal[3], depth = 0.0f;
    if (collide_wheel_terrain_point(t, w, point, normal, &depth)) {
      v3_copy(c.point, point);
      v3_copy(c.normal, normal);
      c.depth = depth;
      bike_point_velocity(w->body, c.point, c.velocity);
    } else {
      c.depth = 0.0f;
    }
  }
  if (!(c.depth > 0.0f)) return;
  int tile = collide_tile_at(t, c.point[0], c.point[2]);
  for (int k = 0; k < TILE_ROOST_SLOTS; k++) {
    const RoostType *e = &t->tile_roost[tile][k];
    if (e->kind == 0) break;
    float whole = std::floor(e->count);
    int m = (int)whole;
    if (u31() < (double)(e->count - whole)) m++;
    if (m > n) m = n;
    if (m <= 0) continue;
    if (e->kind == 2)
      splash(w, e, m);
    else
      roost(w, e, m, max_spread);
  }
}

void bike_emit_dirt(Bike *b, int have_contact) {
  int amount = g_particle_amount;
  int n = amount / 100;
  if ((int)(mt_next() % 100u) < amount % 100) n++;
  if (n <= 0) return;
  bike_wheel_emit_dirt(&b->front_contact, have_contact, n, 0.39269909f);   // pi / 8
  bike_wheel_emit_dirt(&b->rear_contact, have_contact, n, 6.2831855f);     // 2 pi
}

void bike_sample_ruts(Bike *b) {
  WheelContact *wheels[2] = {&b->front_contact, &b->rear_contact};
  ErodeSampleBuffer *ruts[2] = {&b->front_ruts, &b->rear_ruts};
  for (int i = 0; i < 2; i++) {
    const WheelContact *w = wheels[i];
    float v[3];
    bike_body_velocity(w->body, v);
    float speed = std::sqrt(v3_dot(v, v));
    const ContactReport &c = w->report;
    erode_wheel_sample(ruts[i], c.point[0], c.point[2], c.depth, speed, (float)c.feedback.f1[0],
                       (float)c.feedback.f1[2]);
  }
}
