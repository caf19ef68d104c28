// The dirt particle pool: list bookkeeping, motion, billboard fading and
// landing, and particles that could never land.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "terrain/terrain.h"

namespace {

// Counting stops at PARTICLE_COUNT + 1, so a list that loops back on itself ends the test with a
// wrong total instead of hanging it.
int list_length(const Particle *p) {
  int n = 0;
  for (; p && n <= PARTICLE_COUNT; p = p->next) n++;
  return n;
}

// Flat ground at height 0 over 64 x 64 ft, the 2000 particle billboards.
struct Particles : ::testing::Test {
  // A grid of 33 points a side with 2 ft cells spans 32 x 2 = 64 ft. The height array belongs to
  // the fixture; the record just points into it.
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights = std::vector<float>(33 * 33, 0.0f);
  Terrain *saved = g_terrain;
  RoostType roost = ROOST_DEFAULT;

  void SetUp() override {
    t->side = 33;
    t->cell_size = 2.0f;
    t->extent = 64.0f;
    t->heights = heights.data();
    g_terrain = t.get();
    // One billboard per particle has to exist before particles_reset(), which hides billboards by
    // clearing their textures.
    ASSERT_TRUE(grow_init(&g_billboards, sizeof(Billboard)));
    Billboard b{};
    for (int i = 0; i < PARTICLE_COUNT; i++) ASSERT_TRUE(grow_append(&g_billboards, &b));
    roost.kind = 1;
    roost.texture = 7;
    roost.drag = 0.0f;
    particles_reset();
  }
  void TearDown() override {
    g_terrain = saved;
    // Drops the borrowed heights pointer before the record is destroyed.
    std::memset(t.get(), 0, sizeof(Terrain));
    grow_free(&g_billboards);
    // Active particles hold the address of this fixture's roost, so the pool is emptied before
    // that member goes away.
    particles_reset();
  }
  Billboard &billboard(const Particle *p) { return *(Billboard *)grow_at(&g_billboards, p->billboard); }
  // A successful spawn puts the new particle at the head of the active list, which is how the
  // helper finds it. Null means the pool was empty.
  Particle *spawn(float x, float y, float z, float vx, float vy, float vz) {
    const float pos[3] = {x, y, z}, vel[3] = {vx, vy, vz};
    return particles_spawn(pos, vel, &roost) ? g_particle_active : nullptr;
  }
  void expect_pool_whole() {
    EXPECT_EQ(list_length(g_particle_free) + list_length(g_particle_active), PARTICLE_COUNT);
  }
};

TEST_F(Particles, ResetPutsThePoolInOrderWithBillboardsHidden) {
  billboard(&g_particles[5]).texture = 3;
  particles_reset();
  EXPECT_EQ(g_particle_active, nullptr);
  EXPECT_EQ(g_particle_free, &g_particles[0]);
  int i = 0;
  for (const Particle *p = g_particle_free; p; p = p->next, i++) {
    ASSERT_EQ(p, &g_particles[i]);
    EXPECT_EQ(p->billboard, i);
  }
  EXPECT_EQ(i, PARTICLE_COUNT);
  EXPECT_EQ(billboard(&g_particles[5]).texture, 0u);
}

TEST_F(Particles, FullPoolSpawnsNothingAndTheCountsAlwaysAddUp) {
  for (int i = 0; i < PARTICLE_COUNT; i++) ASSERT_NE(spawn(10, 5, 10, 0, 0, 0), nullptr) << i;
  EXPECT_EQ(g_particle_free, nullptr);
  Particle *head = g_particle_active;
  EXPECT_EQ(spawn(1, 1, 1, 1, 1, 1), nullptr);
  // The refused spawn must leave the list as it was; x is still 10, not the 1 just asked for.
  EXPECT_EQ(g_particle_active, head);
  EXPECT_EQ(head->x, 10.0f);
  expect_pool_whole();
  // Particles land over the next second; new ones keep being spawned.
  for (int tick = 0; tick < 256; tick++) {
    particles_update();
    // While the pool is still empty this spawn fails, and the counts must hold then too. A
    // particle from 1 ft at 4 ft/s up stays aloft (4 + sqrt(80)) / 32 = 0.40 s, about 52 ticks,
    // which the allowance of 64 below covers.
    spawn(20, 1, 20, 0, 4, 0);
    expect_pool_whole();
  }
  // The first 2000 have landed; about 0.4 s worth of new ones fly.
  EXPECT_GE(list_length(g_particle_free), PARTICLE_COUNT - 64);
}

TEST_F(Particles, SpawnSetsTheBillboardFromTheEmitter) {
  roost.size = 0.75f;
  roost.r = 10, roost.g = 20, roost.b = 30, roost.a = 40;
  Particle *p = spawn(3, 4, 5, 0, 0, 0);
  ASSERT_NE(p, nullptr);
  // The particle refers to the emitter itself, so the emitter must outlive it.
  EXPECT_EQ(p->roost, &roost);
  Billboard &b = billboard(p);
  EXPECT_EQ(b.texture, 7u);
  EXPECT_EQ(b.height, 0.75f);
  EXPECT_EQ(b.x, 3.0f);
  EXPECT_EQ(b.y, 4.0f);
  EXPECT_EQ(b.z, 5.0f);
  EXPECT_EQ(b.r, 10);
  EXPECT_EQ(b.a, 40);
}

TEST_F(Particles, WithoutDragAParticleFollowsTheGravityParabola) {
  Particle *p = spawn(10, 1, 10, 3, 20, -2);
  ASSERT_NE(p, nullptr);
  const double dt = 1.0 / 128.0;
  for (int n = 1; n <= 128; n++) {
    particles_update();
    ASSERT_EQ(g_particle_active, p) << "landed early at tick " << n;
    // Each tick moves by the old velocity and then takes 32 / 128 = 0.25 off vy, hence n(n - 1)
    // rather than n squared. Tick 1 gives y = 1 + 20 / 128 = 1.15625 and vy = 19.75; at tick 128 y
    // is 5.125, still above ground.
    double y = 1.0 + 20.0 * n * dt - 32.0 * dt * dt * n * (n - 1) / 2.0;
    EXPECT_NEAR(p->y, y, 1e-3) << n;
    EXPECT_NEAR(p->x, 10.0 + 3.0 * n * dt, 1e-4) << n;
    EXPECT_NEAR(p->vy, 20.0 - 32.0 * n * dt, 1e-4) << n;
    EXPECT_EQ(billboard(p).y, p->y);
  }
}

TEST_F(Particles, DragIsAFractionOfTheVelocityPerTickAtMostAll) {
  struct Case { float drag, vx_after; };
  const Case cases[] = {
      {64.0f, 5.0f},      // half per tick
      {128.0f, 0.0f},     // all of it
      {1.0e6f, 0.0f},     // clamped: not turned round
      {-50.0f, 10.0f},    // negative drag does not accelerate
  };
  for (const Case &c : cases) {
    particles_reset();
    roost.drag = c.drag;
    Particle *p = spawn(10, 20, 10, 10, 0, 0);
    ASSERT_NE(p, nullptr);
    particles_update();
    EXPECT_FLOAT_EQ(p->vx, c.vx_after) << "drag " << c.drag;
    // The move uses the velocity from before drag, so x is the same in all four cases.
    EXPECT_FLOAT_EQ(p->x, 10.0f + 10.0f / 128.0f) << "drag " << c.drag;
  }
}

// Fades are per tick but grow is per second. Alpha 255 loses 2 x 127 = 254 and leaves 1; the next
// step would give -1 and stops at 0. Starting at 100 ft keeps the particle in the air throughout.
TEST_F(Particles, AlphaFadeOfMinusTwoEmptiesInOneSecond) {
  roost.fade_a = -2;
  roost.fade_r = 100;
  roost.grow = 4.0f;
  roost.size = 0.25f;
  roost.r = 200;
  Particle *p = spawn(10, 100, 10, 0, 0, 0);
  ASSERT_NE(p, nullptr);
  for (int n = 0; n < 127; n++) particles_update();
  EXPECT_EQ(billboard(p).a, 1);
  particles_update();
  EXPECT_EQ(billboard(p).a, 0);
  particles_update();
  EXPECT_EQ(billboard(p).a, 0);  // clamped, not wrapped
  EXPECT_EQ(billboard(p).r, 255);
  EXPECT_NEAR(billboard(p).height, 0.25f + 129.0f * 4.0f / 128.0f, 1e-4f);
}

TEST_F(Particles, BelowTheGroundItEndsOnlyWhileFalling) {
  // The size is unchanged, so the vector keeps its storage and t->heights still points into it.
  heights.assign(heights.size(), 5.0f);
  Particle *p = spawn(10, 2, 10, 0, 8, 0);  // under the ground, rising
  ASSERT_NE(p, nullptr);
  int ticks = 0;
  while (g_particle_active && ticks < 1000) {
    particles_update();
    ticks++;
    if (g_particle_active) {
      // Zero speed still counts as not falling: vy reaches 0 at tick 32 and -0.25 at tick 33. The
      // peak is about 3.03 ft, so the particle stays under the 5 ft ground all along.
      EXPECT_TRUE(p->vy >= 0.0f || p->y >= 5.0f) << "kept while falling under ground";
    }
  }
  // Rises for 32 ticks (8 / 32 s), then falls; it ends on the first falling tick.
  EXPECT_EQ(ticks, 33);
  EXPECT_EQ(billboard(p).texture, 0u);
  EXPECT_EQ(g_particle_free, p);
  expect_pool_whole();
}

// Comparisons with NaN are false and an infinite height is above any ground, so a plain landing
// test would keep such particles forever. The spawn accepts them; the first update must retire
// them.
TEST_F(Particles, NonFiniteParticlesAreRetired) {
  struct Case { const char *name; float pos[3], vel[3]; };
  const Case cases[] = {
      {"NaN position", {NAN, 5, 5}, {0, 1, 0}},
      {"infinite height", {5, INFINITY, 5}, {0, 1, 0}},
      {"NaN rise", {5, 5, 5}, {0, NAN, 0}},
      {"infinite sideways speed", {5, 5, 5}, {INFINITY, 10, 0}},
  };
  for (const Case &c : cases) {
    particles_reset();
    ASSERT_TRUE(particles_spawn(c.pos, c.vel, &roost)) << c.name;
    particles_update();
    EXPECT_EQ(g_particle_active, nullptr) << c.name;
    EXPECT_EQ(list_length(g_particle_free), PARTICLE_COUNT) << c.name;
  }
}

// Spawning prepends, so the active list starts as high2, low2, high, low. The update retires low2
// and then low, each going to the front of the free list, which therefore begins low, low2.
TEST_F(Particles, RemovalInTheMiddleKeepsTheRestInOrder) {
  Particle *low = spawn(10, 0.001f, 10, 0, -1, 0);   // lands this tick
  Particle *high = spawn(10, 50, 10, 0, 0, 0);
  Particle *low2 = spawn(12, 0.001f, 12, 0, -1, 0);
  Particle *high2 = spawn(12, 50, 12, 0, 0, 0);
  ASSERT_TRUE(low && high && low2 && high2);
  particles_update();
  EXPECT_EQ(g_particle_active, high2);
  EXPECT_EQ(high2->next, high);
  EXPECT_EQ(high->next, nullptr);
  EXPECT_EQ(g_particle_free, low);
  EXPECT_EQ(low->next, low2);
}

// With no ground to hit, falling alone ends a particle, even near 50 ft. From 3 ft/s, vy reaches 0
// after 12 ticks and turns negative on the 13th, well within the 21 run here.
TEST_F(Particles, WithoutATerrainFallingParticlesEndAndNoBillboardIsNeeded) {
  g_terrain = nullptr;
  grow_free(&g_billboards);
  Particle *p = spawn(10, 50, 10, 0, 3, 0);
  ASSERT_NE(p, nullptr);
  particles_update();
  EXPECT_EQ(g_particle_active, p);  // still rising
  for (int n = 0; n < 20; n++) particles_update();
  EXPECT_EQ(g_particle_active, nullptr);
}

}  // namespace
