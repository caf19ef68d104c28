// Wheel dirt: how many particles each emitter throws, from where, in which
// fan, and the fixed order of random draws; the hand-over to the rut sampler.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike_collide.h"
#include "collide_fixture.h"
#include "core/digest.h"
#include "race_fixture.h"

namespace {

using collide_test::TestTerrain;

constexpr float PI = 3.14159265f;

int active_count() {
  int n = 0;
  for (const Particle *p = g_particle_active; p; p = p->next) n++;
  return n;
}

// The active particles, oldest first.
std::vector<const Particle *> spawned() {
  std::vector<const Particle *> out;
  // Inserting at the front reverses the list: the active list starts with the newest particle, and
  // the golden test needs spawn order.
  for (const Particle *p = g_particle_active; p; p = p->next) out.insert(out.begin(), p);
  return out;
}

// One wheel body (ring 0.833, tube 0.333) standing on flat ground at
// (100, 100), touching it 0.05 ft deep, axle along x.
struct Dirt : bike_test::BikeTest {
  TestTerrain ground{7, 2.0f, collide_test::flat};
  dBodyID body = nullptr;
  WheelContact wheel{};
  // Read when the fixture is constructed, before any test changes the global, so TearDown can put
  // the old amount back.
  int saved_amount = g_particle_amount;

  void SetUp() override {
    BikeTest::SetUp();
    body = dBodyCreate((dWorldID)g_ode_world);
    dMass m;
    dMassSetSphereTotal(&m, 0.5, 1.0);
    dBodySetMass(body, &m);
    wheel.body = body;
    wheel.axle[0] = 1;
    wheel.ring_radius = 0.833333f;
    wheel.tube_radius = 0.333333f;
    // The tyre's outer radius is 0.833333 + 0.333333 = 1.166666, so a centre 0.05 lower gives a
    // contact depth of 0.05.
    place(1.166666f - 0.05f);
    particles_reset();
    // A fixed seed makes every test draw the same numbers on each run, so the statistical bounds
    // below cannot pass one time and fail the next.
    mt_seed(1234);
    // Blanking every slot of tile 0 leaves only the emitters a test sets up itself; a leftover one
    // would add particles and random draws.
    for (auto &slot : ground.t->tile_roost[0]) slot = RoostType{};
  }
  void TearDown() override {
    dBodyDestroy(body);
    particles_reset();
    g_particle_amount = saved_amount;
    BikeTest::TearDown();
  }
  // Moves the body and writes the contact report by hand, as if the physics had found flat ground
  // at y = 0. The whole report is reset, velocity included, so a test that needs a sliding contact
  // has to call roll after place. Above 1.166666 the depth is clamped to 0, which means no
  // contact.
  void place(float centre_height) {
    dBodySetPosition(body, 100, centre_height, 100);
    ContactReport &r = wheel.report;
    r = ContactReport{};
    r.point[0] = 100;
    r.point[1] = 0;
    r.point[2] = 100;
    r.normal[1] = 1;
    r.depth = 1.166666f - centre_height;
    if (r.depth < 0) r.depth = 0;
  }
  // Rolling forward (-z) at speed, the tyre spinning at spin times rolling.
  void roll(float speed, float spin) {
    // The contact point moves at -speed from the travel plus the spin's share, which is positive z
    // because the point lies below the axle. With the centre at 1.116666, speed 20 and spin 3 give
    // about -20 + 57.4 = 37.4 ft/s backward. Spin 1 leaves about -0.86 rather than exactly 0,
    // since the arm to the ground is shorter than the 1.166666 used for the spin.
    dBodySetLinearVel(body, 0, 0, -speed);
    dBodySetAngularVel(body, -speed * spin / 1.166666f, 0, 0);
    dVector3 v;
    dBodyGetPointVel(body, 100, 0, 100, v);
    for (int k = 0; k < 3; k++) wheel.report.velocity[k] = (float)v[k];
  }
  // Starts again from the defaults, so nothing a previous case changed in this slot survives. The
  // reference points into the terrain's own table: a test can adjust further fields through it,
  // and the particles' roost pointers can be compared with its address.
  RoostType &emitter(int slot, int kind, float count) {
    RoostType &e = ground.t->tile_roost[0][slot];
    e = ROOST_DEFAULT;
    e.kind = kind;
    e.count = count;
    return e;
  }
};

TEST_F(Dirt, ParticlesPerWheelAndTickFromTheAmount) {
  emitter(0, 1, 100.0f);   // never the limit: each wheel throws n
  roll(20.0f, 3.0f);       // spinning: slides against the way it moves
  Bike *bike = new Bike();
  // The contacts are copies, so this has to follow roll; a later change to wheel would not reach
  // the bike. Both copies still refer to the same body.
  bike->front_contact = wheel;
  bike->rear_contact = wheel;
  struct Case { int amount, lo, hi; };
  // The rows follow amount / 100 particles per wheel, the fraction being the chance of one more:
  // 250 gives 2, or 3 in about half the ticks, and 50 gives 0 or 1.
  const Case cases[] = {{250, 2, 3}, {1000, 10, 10}, {0, 0, 0}, {50, 0, 1}, {100, 1, 1}};
  for (const Case &c : cases) {
    g_particle_amount = c.amount;
    int threes = 0;
    for (int tick = 0; tick < 400; tick++) {
      particles_reset();
      bike_emit_dirt(bike, 1);
      int per_wheel = active_count() / 2;
      // An even total is what one count shared by both wheels gives; separate draws would at times
      // give 2 on one wheel and 3 on the other.
      ASSERT_EQ(active_count() % 2, 0);
      EXPECT_GE(per_wheel, c.lo) << c.amount;
      EXPECT_LE(per_wheel, c.hi) << c.amount;
      if (per_wheel == 3) threes++;
    }
    if (c.amount == 250) {
      // Of 400 ticks 200 are expected with a standard deviation of 10, so the bounds lie four
      // deviations out.
      EXPECT_GT(threes, 160) << "about half the ticks";
      EXPECT_LT(threes, 240) << "about half the ticks";
    }
  }
  delete bike;
}

TEST_F(Dirt, NoAmountDrawsOneNumberAndNoEmitterDraws) {
  emitter(0, 1, 3.5f);
  roll(20.0f, 3.0f);
  Bike *bike = new Bike();
  bike->front_contact = wheel;
  bike->rear_contact = wheel;
  g_particle_amount = 0;
  mt_seed(99);
  bike_emit_dirt(bike, 1);
  uint32_t after = mt_next();
  mt_seed(99);
  // Skips one number after the same seed. The next one matches only if the emit call took exactly
  // one draw, even though it threw nothing.
  mt_next();
  EXPECT_EQ(after, mt_next());
  EXPECT_EQ(active_count(), 0);
  delete bike;
}

TEST_F(Dirt, EmitterCountIsAtMostTheCap) {
  emitter(0, 1, 2.5f);
  roll(20.0f, 3.0f);
  int counts[4] = {};
  for (int i = 0; i < 1000; i++) {
    particles_reset();
    // The arguments after the wheel are: whether the report already holds this tick's contact, the
    // cap on particles per emitter, and the widest fan allowed in radians.
    bike_wheel_emit_dirt(&wheel, 1, 3, 2 * PI);
    int n = active_count();
    ASSERT_GE(n, 2);
    // An ASSERT, because n indexes counts, which ends at 3.
    ASSERT_LE(n, 3);
    counts[n]++;
  }
  EXPECT_GT(counts[3], 420);
  EXPECT_LT(counts[3], 580);
  // A cap of 2 is never exceeded.
  for (int i = 0; i < 100; i++) {
    particles_reset();
    bike_wheel_emit_dirt(&wheel, 1, 2, 2 * PI);
    EXPECT_EQ(active_count(), 2);
  }
}

TEST_F(Dirt, WhenWheelsThrowNothing) {
  struct Case { const char *name; int kind; float height, speed, spin; int expected; };
  // A roost needs the tyre to slip on the ground, while a splash needs only a wheel that touches
  // and moves: rolling without slip gives 0 and 4. The count of 4.0 has no fraction and lies below
  // the cap of 10, so the expected numbers are exact.
  const Case cases[] = {
      {"roost, wheel in the air", 1, 2.0f, 20, 3, 0},
      {"splash, wheel in the air", 2, 2.0f, 20, 3, 0},
      {"roost, rolling without slip", 1, 1.116666f, 20, 1, 0},
      {"splash, rolling without slip", 2, 1.116666f, 20, 1, 4},
      {"splash, standing still", 2, 1.116666f, 0, 0, 0},
      {"roost, spinning", 1, 1.116666f, 20, 3, 4},
  };
  for (const Case &c : cases) {
    place(c.height);
    roll(c.speed, c.spin);
    emitter(0, c.kind, 4.0f);
    particles_reset();
    bike_wheel_emit_dirt(&wheel, 1, 10, 2 * PI);
    EXPECT_EQ(active_count(), c.expected) << c.name;
    for (const Particle *p : spawned()) {
      EXPECT_TRUE(std::isfinite(p->x) && std::isfinite(p->vy)) << c.name;
    }
  }
}

// The fan of the roost: the angle each particle was turned back about the axle.
float fan_angle(const Particle *p, const float centre[3]) {
  // Both angles are taken about the axle in the z-y plane and their difference is wrapped into 0
  // .. 2 PI. The contact under the centre is at -PI/2 and a point level with the axle on the +z
  // side at 0, so that point reads as turned back by PI/2. A point slightly ahead of the contact
  // reads as almost 2 PI, not as a small angle.
  float a = std::atan2(p->y - centre[1], p->z - centre[2]);
  float b = std::atan2(0.0f - centre[1], 100.0f - centre[2]);
  float d = a - b;
  while (d < 0) d += 2 * PI;
  while (d >= 2 * PI) d -= 2 * PI;
  return d;
}

TEST_F(Dirt, RoostFans) {
  struct Case { const char *name; float speed, spin, max_spread, widest; };
  const Case cases[] = {
      {"locked wheel skidding forward", 20, 0, 2 * PI, PI / 64},
      {"spinning rear wheel", 5, 10, 2 * PI, 2 * PI},
      {"spinning front wheel", 5, 10, PI / 8, PI / 8},
  };
  for (const Case &c : cases) {
    RoostType &e = emitter(0, 1, 10.0f);
    // With both angles at a full turn the emitter's own settings never narrow the fan, so what
    // limits it is the wheel's motion or max_spread.
    e.slow_angle = 2 * PI;
    e.fast_angle = 2 * PI;
    particles_reset();
    for (int i = 0; i < 20; i++) {
      roll(c.speed, c.spin);
      // Only the first particle of a tick sits exactly on the turned point.
      bike_wheel_emit_dirt(&wheel, 1, 1, c.max_spread);
    }
    const dReal *cp = dBodyGetPosition(body);
    const float centre[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    float widest = 0;
    for (const Particle *p : spawned()) {
      float d = fan_angle(p, centre);
      widest = std::fmax(widest, d);
      // The radius is the distance from the centre to the contact, 1.116666, not the tyre's
      // 1.166666: the particle starts at the contact point turned about the axle.
      EXPECT_NEAR(std::hypot(p->y - centre[1], p->z - centre[2]), 1.116666f, 1e-3f) << c.name;
    }
    EXPECT_LE(widest, c.widest + 1e-4f) << c.name;
    // The upper bound alone would also pass if every particle left from the contact point; this
    // one shows that the fan is really used.
    EXPECT_GT(widest, c.widest * 0.5f) << c.name;
  }
}

TEST_F(Dirt, EqualSlowAndFastSpeedsUseAStep) {
  RoostType &e = emitter(0, 1, 10.0f);
  // A linear blend between the two speeds would divide by fast - slow = 0 here. Below 30 rad/s the
  // slow angle has to apply and above it the fast one.
  e.slow_speed = e.fast_speed = 30.0f;
  e.slow_angle = 0.0f;
  e.fast_angle = 1.0f;
  struct Case { float spin; bool fanned; };
  const Case cases[] = {{1.5f, false}, {3.0f, true}};   // wheel at 25.7 rad/s, 51 rad/s
  for (const Case &c : cases) {
    particles_reset();
    roll(20.0f, c.spin);
    bike_wheel_emit_dirt(&wheel, 1, 1, 2 * PI);
    ASSERT_EQ(active_count(), 1);
    const Particle *p = g_particle_active;
    const dReal *cp = dBodyGetPosition(body);
    const float centre[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    float d = fan_angle(p, centre);
    EXPECT_TRUE(std::isfinite(d));
    // In the fanned case the angle is a random draw, so only its being finite is checked.
    if (!c.fanned) {
      EXPECT_NEAR(d, 0.0f, 1e-5f) << c.spin;
    }
  }
}

TEST_F(Dirt, AHistoryDrivenWheelFindsItsOwnContact) {
  emitter(0, 2, 3.0f);
  roll(20.0f, 1.0f);
  wheel.report.depth = 0;   // no contact from the tick's physics
  bike_wheel_emit_dirt(&wheel, 0, 10, 2 * PI);
  EXPECT_NEAR(wheel.report.depth, 0.05f, 1e-3f);
  EXPECT_NEAR(wheel.report.point[1], -0.05f, 1e-4f);   // the tyre's deepest point
  EXPECT_EQ(active_count(), 3);
  // In the air the contact is cleared.
  place(3.0f);
  // Plants a stale depth, so the check passes only if the call itself clears the contact.
  wheel.report.depth = 0.5f;
  particles_reset();
  bike_wheel_emit_dirt(&wheel, 0, 10, 2 * PI);
  EXPECT_EQ(wheel.report.depth, 0.0f);
  EXPECT_EQ(active_count(), 0);
}

// The draw order pinned against a reference built here from the rules: per
// emitter the count draw; per splash particle three jitters then the speed
// factor; per roost particle the angle then three jitters.
TEST_F(Dirt, GoldenSequence) {
  RoostType &splash = emitter(0, 2, 2.5f);
  splash.randomize = 4.0f;
  splash.vscale = 0.5f;
  RoostType &roost = emitter(1, 1, 1.5f);
  roost.randomize = 2.0f;
  roost.vscale = 1.25f;
  // Equal angles make the fan 1 rad at whatever speed the wheel turns, which lets the reference
  // scale its draw by a plain 1.0.
  roost.slow_angle = 1.0f;
  roost.fast_angle = 1.0f;
  roll(10.0f, 4.0f);
  // The tick's parity picks the side of the first splash particle: 7 ^ 0 is odd and gives N - S, 7
  // ^ 1 is even and gives N + S, and so on in turn.
  g_tick = 7;
  mt_seed(2024);
  bike_wheel_emit_dirt(&wheel, 1, 3, 2 * PI);

  // Seeding again replays the same numbers, so the reference has to draw in the very order of the
  // code under test; one swapped draw shifts all that follow.
  mt_seed(2024);
  auto u31 = [] { return (double)(mt_next() & 0x7fffffffu) / 2147483648.0; };
  // 24 bits fit a float exactly, so the result stays below 1 and a jitter of 4 x (u24 - 0.5) lies
  // in -2 .. 2.
  auto u24 = [] { return (float)(mt_next() & 0xffffffu) / 16777216.0f; };
  std::vector<std::array<float, 6>> expected;
  const float dt = 1.0f / 128;
  // Splash: ground speed 10 along -z, N = y, S = N x u = (-1, 0, 0) * ...
  int m = 2 + (u31() < 0.5 ? 1 : 0);
  const float s = 10.0f, k = 0.70710677f;
  const float u[3] = {0, 0, -1}, N[3] = {0, 1, 0};
  float S[3];
  v3_cross(S, N, u);
  for (int i = 0; i < m; i++) {
    float d[3];
    // N and S are perpendicular unit vectors, so k = 1 / sqrt 2 keeps the speed at s. The first
    // particle has S = (-1, 0, 0) and N - S = (1, 1, 0), hence d = (7.07, 7.07, 0).
    for (int q = 0; q < 3; q++) d[q] = (((7 ^ i) & 1) ? N[q] - S[q] : N[q] + S[q]) * s * k;
    float j[3];
    for (float &c : j) c = 4.0f * (u24() - 0.5f);
    float f = (float)u31();
    // Spreads the particles over one tick: with m = 3 they start 0, 1/384 and 2/384 s along their
    // path. The offset uses d before jitter and scaling.
    float along = (float)i * dt / (float)m;
    expected.push_back({100 + d[0] * along, 0 + d[1] * along, 100 + d[2] * along,
                        (d[0] + j[0]) * 0.5f * f, (d[1] + j[1]) * 0.5f * f, (d[2] + j[2]) * 0.5f * f});
  }
  int m2 = 1 + (u31() < 0.5 ? 1 : 0);
  const dReal *cp = dBodyGetPosition(body);
  const float C[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
  for (int i = 0; i < m2; i++) {
    float theta = u24() * 1.0f;
    // Turning back by theta about +x: (y, z) of the arm rotated by -theta.
    float ay = 0 - C[1], az = 100 - C[2];
    float p[3] = {100, C[1] + ay * std::cos(theta) + az * std::sin(theta),
                  C[2] - ay * std::sin(theta) + az * std::cos(theta)};
    // A roost particle leaves with the velocity the wheel has at the turned point, travel and spin
    // together, so this is taken at p and not at the contact.
    dVector3 w;
    dBodyGetPointVel(body, p[0], p[1], p[2], w);
    float j[3];
    for (float &c : j) c = 2.0f * (u24() - 0.5f);
    float along = (float)i * dt / (float)m2;
    expected.push_back({p[0] + (float)w[0] * along, p[1] + (float)w[1] * along,
                        p[2] + (float)w[2] * along, ((float)w[0] + j[0]) * 1.25f,
                        ((float)w[1] + j[1]) * 1.25f, ((float)w[2] + j[2]) * 1.25f});
  }
  std::vector<const Particle *> got = spawned();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    const Particle *p = got[i];
    const float have[6] = {p->x, p->y, p->z, p->vx, p->vy, p->vz};
    for (int q = 0; q < 6; q++) EXPECT_NEAR(have[q], expected[i][q], 1e-4f) << "particle " << i << " field " << q;
    EXPECT_EQ(p->roost, i < (size_t)m ? &splash : &roost);
  }
  // Both emitters drew exactly what the reference drew.
  uint32_t next_after_emit = mt_next();
  mt_seed(2024);
  // One count draw for each of the two emitters and four draws per particle of either kind; with m
  // = 3 and m2 = 2 that is 22.
  for (size_t i = 0; i < 2 + (size_t)m * 4 + (size_t)m2 * 4; i++) mt_next();
  EXPECT_EQ(next_after_emit, mt_next());
}

TEST_F(Dirt, RutSamplesTakeTheContactAndItsPush) {
  Bike *bike = new Bike();
  bike->front_contact = wheel;
  bike->rear_contact = wheel;
  bike->rear_contact.report.depth = 0;   // rear in the air
  bike->front_contact.report.feedback.f1[0] = 120;
  bike->front_contact.report.feedback.f1[2] = -160;   // 200 of push
  dBodySetLinearVel(body, 0, 0, -30);
  ground.t->tile_erode[0] = TILE_ERODE_DEFAULT;
  int saved_tick = g_tick;
  g_tick = 10;
  bike_sample_ruts(bike);
  EXPECT_EQ(bike->front_ruts.count, 1);
  EXPECT_EQ(bike->rear_ruts.count, 0);
  EXPECT_EQ(bike->front_ruts.samples[0][0], 100.0f);
  // The sample keeps the direction of the push, not its size: 120 / 200 = 0.6 along x and -160 /
  // 200 = -0.8 along z.
  EXPECT_NEAR(bike->front_ruts.samples[0][2], 0.6f, 1e-5f);
  EXPECT_NEAR(bike->front_ruts.samples[0][3], -0.8f, 1e-5f);
  g_tick = saved_tick;
  delete bike;
}

}  // namespace

// ---- Ruts through the whole race step ----------------------------------------------

namespace {

struct RiddenRuts : race_test::RaceTest {
  struct Run {
    // One entry per grid point, row by row in z, followed by one extra value that ride appends:
    // the largest height change under the paths.
    std::vector<float> heights;
    std::vector<double> state;
    std::vector<std::array<float, 2>> path;
  };
  // 20 bikes in four columns riding toward -z over bumpy ground for 3 s.
  Run ride(int erode_strength) {
    Run run;
    make_driver(SIMDRV_BUMPY, 8, 2.0f);
    drv->terrain->tile_erode[0] = TILE_ERODE_DEFAULT;
    g_erode_strength = erode_strength;
    for (int i = 0; i < 20; i++) {
      Bike *b = add(200.0f + 14.0f * (i % 4), 700.0f - 16.0f * (i / 4));
      simdrv_set_speed(b, 30.0f);
      bike_set_throttle(b, 0.5f);
    }
    const int side = drv->terrain->side;
    // A copy, because erosion changes the terrain's heights in place.
    std::vector<float> before(drv->terrain->heights, drv->terrain->heights + side * side);
    for (int tick = 0; tick < 384; tick++) {
      simdrv_tick(drv);
      for (int i = 0; i < drv->bike_count; i++) {
        const dReal *p = dBodyGetPosition(drv->bikes[i]->bodies[REAR_WHEEL_BODY]);
        run.path.push_back({(float)p[0], (float)p[2]});
      }
    }
    run.heights.assign(drv->terrain->heights, drv->terrain->heights + side * side);
    for (int i = 0; i < drv->bike_count; i++)
      for (dBodyID body : drv->bikes[i]->bodies) {
        const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
        const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
        run.state.insert(run.state.end(), {p[0], p[1], p[2], q[0], q[1], q[2], q[3], v[0], v[1],
                                           v[2], w[0], w[1], w[2]});
      }
    // How much of the ground under the paths moved.
    float moved = 0;
    for (const auto &pt : run.path) {
      // The grid spacing is the 2 ft given to make_driver, so this finds the nearest grid point: x
      // = 214 gives i = 107. Points off the grid are skipped to keep the index in range.
      int i = (int)std::lround(pt[0] / 2.0f), j = (int)std::lround(pt[1] / 2.0f);
      if (i < 0 || j < 0 || i >= side || j >= side) continue;
      moved = std::fmax(moved, std::fabs(run.heights[(size_t)j * side + i] - before[(size_t)j * side + i]));
    }
    run.heights.push_back(moved);
    // Each ride builds and destroys its own driver, so the next run starts on newly made ground;
    // everything the caller needs has been copied into run by now.
    simdrv_destroy(drv);
    drv = nullptr;
    return run;
  }
};

TEST_F(RiddenRuts, RidingBikesDigRutsAndTwoRunsAgreeBitForBit) {
  Run a = ride(1024 * 16);
  float moved = a.heights.back();
  EXPECT_GT(moved, 0.005f) << "the ground under the paths did not change";
  Run b = ride(1024 * 16);
  ASSERT_EQ(a.heights.size(), b.heights.size());
  // Comparing bytes is stricter than comparing values: even 0 against -0 would count as a
  // difference between the runs.
  EXPECT_EQ(0, std::memcmp(a.heights.data(), b.heights.data(), a.heights.size() * sizeof(float)));
  ASSERT_EQ(a.state.size(), b.state.size());
  EXPECT_EQ(0, std::memcmp(a.state.data(), b.state.data(), a.state.size() * sizeof(double)));
  // Without erosion nothing digs.
  Run c = ride(0);
  // An exact comparison is right here, since an untouched height minus its own copy is exactly 0.
  EXPECT_EQ(c.heights.back(), 0.0f);
}

}  // namespace
