// Dirt thrown by the wheels: a fixed pool of 2000 particles in two lists,
// each moving its own billboard; nothing is allocated while riding.
#include <cmath>

#include "terrain/terrain.h"

Particle g_particles[PARTICLE_COUNT];
Particle *g_particle_free = nullptr;
Particle *g_particle_active = nullptr;

namespace {

constexpr float PARTICLE_DT = 1.0f / 128.0f;

Billboard *particle_billboard(const Particle *p) {
  return (Billboard *)grow_at(&g_billboards, p->billboard);
}

uint8_t fade_byte(uint8_t value, int8_t fade) {
  int v = (int)value + (int)fade;
  return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void particles_reset(void) {
  g_particle_free = nullptr;
  for (int i = PARTICLE_COUNT - 1; i >= 0; i--) {
    Particle &p = g_particles[i];
    p = Particle{};
    p.billboard = i;
    p.next = g_particle_free;
    g_particle_free = &p;
    if (Billboard *b = particle_billboard(&p)) b->texture = 0;
  }
  g_particle_active = nullptr;
}

int particles_spawn(const float position[3], const float velocity[3], const RoostType *roost) {
  Particle *p = g_particle_free;
  if (!p || !roost) return 0;
  g_particle_free = p->next;
  p->roost = roost;
  p->x = position[0];
  p->y = position[1];
  p->z = position[2];
  p->vx = velocity[0];
  p->vy = velocity[1];
  p->vz = velocity[2];
  if (Billboard *b = particle_billboard(p)) {
    b->height = roost->size;
    b->texture = roost->texture;
    b->x = p->x;
    b->y = p->y;
    b->z = p->z;
    b->r = roost->r;
    b->g = roost->g;
    b->b = roost->b;
    b->a = roost->a;
  }
  p->next = g_particle_active;
  g_particle_active = p;
  return 1;
}

void particles_update(void) {
  const float dt = PARTICLE_DT;
  const Terrain *t = g_terrain && g_terrain->heights ? g_terrain : nullptr;
  Particle **link = &g_particle_active;
  while (Particle *p = *link) {
    const RoostType *e = p->roost;
    p->x += p->vx * dt;
    p->y += p->vy * dt;
    p->z += p->vz * dt;
    // A drag above 128 per second would turn the velocity round each tick.
    float k = dt * e->drag;
    k = !(k > 0.0f) ? 0.0f : (k > 1.0f ? 1.0f : k);
    p->vx -= p->vx * k;
    p->vy -= p->vy * k;
    p->vz -= p->vz * k;
    p->vy -= 32.0f * dt;
    Billboard *b = particle_billboard(p);
    if (b) {
      b->x = p->x;
      b->y = p->y;
      b->z = p->z;
      b->height += dt * e->grow;
      b->r = fade_byte(b->r, e->fade_r);
      b->g = fade_byte(b->g, e->fade_g);
      b->b = fade_byte(b->b, e->fade_b);
      b->a = fade_byte(b->a, e->fade_a);
    }
    // A particle that can never land (non-finite, or no ground to land on)
    // would keep its pool slot for ever.
    bool lost = !std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z) ||
                !std::isfinite(p->vy);
    bool landed = !lost && p->vy < 0.0f && (!t || p->y < terrain_height_at(t, p->x, p->z));
    if (lost || landed) {
      if (b) b->texture = 0;
      *link = p->next;
      p->next = g_particle_free;
      g_particle_free = p;
    } else {
      link = &p->next;
    }
  }
}
