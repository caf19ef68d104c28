// Bike against bike: which parts touch, joints for a bike's first pair of
// the tick and penalty forces after, the contact-timer score of who ran into
// whom, and a rider hit that knocks him off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike_collide.h"
#include "bike/bike_sim.h"
#include "core/shape.h"
#include "race_fixture.h"

namespace {

using namespace race_test;

// A joint between two bodies of the same bike is counted twice, so the total means something only
// as a before and after comparison on one bike. A contact joint to another bike or the ground adds
// one.
int joints_on(const Bike *b) {
  int n = 0;
  for (dBodyID body : b->bodies) n += dBodyGetNumJoints(body);
  return n;
}

// Adds magnitudes body by body, so that opposite pushes on two bodies don't cancel out to zero.
float force_on(const Bike *b) {
  float sum = 0;
  for (dBodyID body : b->bodies) {
    const dReal *f = dBodyGetForce(body);
    sum += (float)std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  }
  return sum;
}

// ODE adds forces and torques up until the world is stepped. These tests call the collision code
// without a step, so leftovers must be zeroed before a push is measured.
void clear_forces(Bike *b) {
  for (dBodyID body : b->bodies) {
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
  }
}

struct Pair : RaceTest {
  Bike *a = nullptr, *b = nullptr;
  void SetUp() override {
    RaceTest::SetUp();
    make_driver();
    // Any tick other than the -1 that reset_scores() writes into pair_tick will do. An equal value
    // would make a bike look as if it had already touched another this tick.
    g_tick = 500;
  }
  // Moves bike y along (dx, dz) in steps of 1/32 ft until a part shape (on
  // its body) of the other bike touches it.
  void approach(CollisionShape *part, dBodyID body, Bike *y, float dx, float dz) {
    // With a unit direction this covers at most 2000 / 32 = 62.5 ft.
    for (int i = 0; i < 2000; i++) {
      float pos[3], rot[9];
      collide_body_pose(body, pos, rot);
      // The test comes before the move, so the bikes stay in the first touching pose found.
      // Reporting only keeps the search itself from leaving joints or forces behind.
      if (bike_collide_parts(y, part, body, pos, rot, COLLIDE_REPORT_ONLY, 0)) return;
      bike_translate(y, dx / 32, 0, dz / 32);
    }
    ADD_FAILURE() << "never touched";
  }
  // Covers a and b only; a test with a third bike must reset that one itself. The 7 in the
  // counters is a marker: a contact is expected to turn it into 0, and a miss to leave it.
  void reset_scores() {
    for (Bike *k : {a, b}) {
      k->contact_timer = 0;
      k->pair_tick = -1;
      k->crash_timer = 0;
      for (int &c : k->robot_counters) c = 7;
    }
  }
};

TEST_F(Pair, RearWheelAgainstRearWheel) {
  a = add(100, 100, 0);
  b = add(100, 120, (float)M_PI);   // facing +z: its rear toward a's rear
  approach(a->rear_wheel_shape, a->bodies[REAR_WHEEL_BODY], b, 0, -1);
  reset_scores();
  // Starting below zero shows that this contact neither raises the timer nor pushes it down to a
  // victim's -640.
  a->contact_timer = -10;
  set_velocity(a, 0, 0, -12);
  set_velocity(b, 0, 0, 12);
  int before = joints_on(b);
  // The returned bits name parts of the second bike, here b. The mirrored call in the side-on test
  // shows the same: passing a second is what yields the front wheel bit.
  int bits = bike_collide_pair(a, b, 0);
  EXPECT_TRUE(bits & BIKE_PART_REAR_WHEEL) << bits;
  EXPECT_FALSE(bits & (BIKE_PART_FRONT_WHEEL | BIKE_PART_LOWER_FORK)) << bits;
  EXPECT_GT(joints_on(b), before) << "the first pair of the tick makes joints";
  EXPECT_EQ(a->contact_timer, -10.0f);
  EXPECT_EQ(b->contact_timer, 0.0f);
  EXPECT_EQ(a->pair_tick, g_tick);
  EXPECT_EQ(b->pair_tick, g_tick);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(a->robot_counters[i], 0);
    EXPECT_EQ(b->robot_counters[i], 0);
  }
}

TEST_F(Pair, FrontWheelIntoTheSideOfAnother) {
  a = add(100, 100, 0);                   // riding toward -z
  b = add(100, 80, (float)M_PI / 2);      // across a's path
  // b's middle in front of a's front wheel.
  const dReal *fa = dBodyGetPosition(a->bodies[FRONT_WHEEL_BODY]);
  const dReal *fb = dBodyGetPosition(b->bodies[FRAME_BODY]);
  bike_translate(b, (float)(fa[0] - fb[0]), 0, 0);
  approach(a->front_wheel_shape, a->bodies[FRONT_WHEEL_BODY], b, 0, 1);
  // The timers go in as a_timer and b_timer and are expected to come out as a_after and b_after; a
  // is the attacker, b the victim.
  struct Case {
    const char *name;
    float a_speed, b_speed;
    float a_timer, b_timer;
    int b_crash;
    float a_after, b_after;
  };
  // The attacker's timer is raised to at least 192, so 0 becomes 192 but 300 stays. A victim
  // already below zero drops to at most -640: -10 becomes -640, -700 stays, and 0 is left alone.
  // At 9 ft/s the attacker gains nothing though the victim is still marked. A victim at 4 ft/s, or
  // one with his crash timer running, changes neither score.
  const Case cases[] = {
      {"12 into 6, victim at -10", 12, 6, 0, -10, 0, 192, -640},
      {"12 into 6, victim at 0", 12, 6, 0, 0, 0, 192, 0},
      {"12 into 6, attacker already at 300", 12, 6, 300, -700, 0, 300, -700},
      {"9 into 6: the attacker keeps his", 9, 6, 0, -10, 0, 0, -640},
      {"12 into 4: victim too slow", 12, 4, 0, -10, 0, 0, -10},
      {"12 into a crashed victim", 12, 6, 0, -10, 100, 0, -10},
  };
  for (const Case &c : cases) {
    for (int bounds = 0; bounds < 2; bounds++) {
      g_bike_pair_bounds = bounds;
      // Must come before the case's own values, because it zeroes both contact timers and the
      // crash timer.
      reset_scores();
      set_velocity(a, 0, 0, -c.a_speed);
      set_velocity(b, -c.b_speed, 0, 0);
      a->contact_timer = c.a_timer;
      b->contact_timer = c.b_timer;
      b->crash_timer = c.b_crash;
      int bits = bike_collide_pair(a, b, 0);
      EXPECT_NE(bits, 0) << c.name;
      EXPECT_FALSE(bits & (BIKE_PART_FRONT_WHEEL | BIKE_PART_LOWER_FORK)) << c.name << " " << bits;
      EXPECT_EQ(a->contact_timer, c.a_after) << c.name << " bounds " << bounds;
      EXPECT_EQ(b->contact_timer, c.b_after) << c.name << " bounds " << bounds;
      // Nothing steps the world here, so the contact joints of one case would otherwise pile up
      // under the next.
      dJointGroupEmpty((dJointGroupID)g_contact_group);
      g_tick++;
    }
  }
  // Mirrored: b runs into a's front wheel (b as the first bike of the pair).
  reset_scores();
  // The speeds are those of the first case with only the argument order swapped, so the scores
  // must follow who ran into whom and not which bike is passed first.
  set_velocity(a, 0, 0, -12);
  set_velocity(b, -6, 0, 0);
  b->contact_timer = -10;
  int bits = bike_collide_pair(b, a, 0);
  EXPECT_TRUE(bits & BIKE_PART_FRONT_WHEEL) << bits;
  EXPECT_EQ(a->contact_timer, 192.0f);
  EXPECT_EQ(b->contact_timer, -640.0f);
}

TEST_F(Pair, HeadOn) {
  a = add(100, 100, 0);
  b = add(100, 80, (float)M_PI);
  const dReal *fa = dBodyGetPosition(a->bodies[FRONT_WHEEL_BODY]);
  const dReal *fb = dBodyGetPosition(b->bodies[FRONT_WHEEL_BODY]);
  bike_translate(b, (float)(fa[0] - fb[0]), 0, 0);
  approach(a->front_wheel_shape, a->bodies[FRONT_WHEEL_BODY], b, 0, 1);
  struct Case { float speed, timer_before, after; };
  // Both riders count as attackers here: at 12 ft/s each, a timer below 128 is raised to 128, even
  // from -50, while 200 stays. At 8 ft/s each, neither timer moves.
  const Case cases[] = {{12, 0, 128}, {12, -50, 128}, {12, 200, 200}, {8, 0, 0}, {8, -50, -50}};
  for (const Case &c : cases) {
    reset_scores();
    set_velocity(a, 0, 0, -c.speed);
    set_velocity(b, 0, 0, c.speed);
    a->contact_timer = b->contact_timer = c.timer_before;
    int bits = bike_collide_pair(a, b, 0);
    EXPECT_TRUE(bits & BIKE_PART_FRONT_WHEEL) << bits;
    EXPECT_EQ(a->contact_timer, c.after) << c.speed << " ft/s from " << c.timer_before;
    EXPECT_EQ(b->contact_timer, c.after) << c.speed << " ft/s from " << c.timer_before;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    g_tick++;
  }
}

TEST_F(Pair, ASecondPairOfTheTickUsesPenaltyForces) {
  a = add(100, 100, 0);
  b = add(100, 120, (float)M_PI);
  // Stands ahead of a, facing it, so that a can touch b with its rear wheel and c with its front
  // wheel in the same tick.
  Bike *c = add(100, 60, (float)M_PI);
  approach(a->rear_wheel_shape, a->bodies[REAR_WHEEL_BODY], b, 0, -1);
  const dReal *fa = dBodyGetPosition(a->bodies[FRONT_WHEEL_BODY]);
  const dReal *fc = dBodyGetPosition(c->bodies[FRONT_WHEEL_BODY]);
  bike_translate(c, (float)(fa[0] - fc[0]), 0, 0);
  approach(a->front_wheel_shape, a->bodies[FRONT_WHEEL_BODY], c, 0, 1);
  reset_scores();
  c->pair_tick = -1;
  set_velocity(a, 0, 0, -3);
  set_velocity(b, 0, 0, 3);
  set_velocity(c, 0, 0, 3);
  // This call stamps a's pair_tick with the current tick, which is what sends the next pair to
  // penalty forces although c itself has touched nobody.
  ASSERT_NE(bike_collide_pair(a, b, 0), 0);
  // Whatever the first pair left in the accumulators must go, or force_on(c) could not be credited
  // to the second pair.
  clear_forces(a);
  clear_forces(c);
  int before = joints_on(c);
  ASSERT_NE(bike_collide_pair(a, c, 0), 0);
  EXPECT_EQ(joints_on(c), before) << "no joints once a has touched a bike this tick";
  EXPECT_GT(force_on(c), 0.0f);
  // Each sphere pair pushes with at most 1000.
  for (dBodyID body : c->bodies) {
    const dReal *f = dBodyGetForce(body);
    EXPECT_LE(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), 1000.0 * 81);
  }
  // The next tick starts with joints again.
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  g_tick++;
  // Counted again after the joint group was emptied, so that the comparison sees only joints made
  // in the new tick.
  before = joints_on(c);
  bike_collide_pair(a, c, 0);
  EXPECT_GT(joints_on(c), before);
}

TEST_F(Pair, BikesApartTouchNothingWithOrWithoutTheBoundingCheck) {
  a = add(100, 100, 0);
  b = add(100, 80, 0);
  for (int bounds = 0; bounds < 2; bounds++) {
    g_bike_pair_bounds = bounds;
    reset_scores();
    EXPECT_EQ(bike_collide_pair(a, b, 0), 0);
    // The -1 and the 7 from reset_scores() must survive: a miss may not use up the bike's first
    // pair of the tick.
    EXPECT_EQ(a->pair_tick, -1) << "nothing changes without a contact";
    EXPECT_EQ(a->robot_counters[0], 7);
  }
}

TEST_F(Pair, RiderHitSpeed) {
  a = add(100, 100, 0);
  CollisionShape *gate = shape_copy("@startgate.shp");
  ASSERT_TRUE(gate);
  const dReal *rp = dBodyGetPosition(a->bodies[RIDER_BODY]);
  // The middle of the gate's bar at the rider's chest.
  const float pos[3] = {(float)rp[0], (float)rp[1] - 0.9f, (float)rp[2]};
  const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case { const char *name; float speed, contact_timer; int crash_timer; bool knocked; };
  // The limit is strict: 20 ft/s is survived and 20.1 is not. A contact timer below zero, the mark
  // of a rider just run into, spares him, and a rider already crashed isn't counted again.
  const Case cases[] = {
      {"20 ft/s", 20.0f, 0, 0, false},
      {"20.1 ft/s", 20.1f, 0, 0, true},
      {"20.1 ft/s just hit by a bike", 20.1f, -1, 0, false},
      {"20.1 ft/s already crashed", 20.1f, 0, 300, false},
  };
  for (const Case &c : cases) {
    // An earlier case may have knocked the rider off, and the attachment check below needs him
    // seated at the start.
    bike_rider_mount(a);
    a->crash_timer = c.crash_timer;
    a->crash_count = 0;
    a->contact_timer = c.contact_timer;
    // Only the rider's body gets a speed afterwards, so the hit is judged by his own motion and
    // not the frame's.
    set_velocity(a, 0, 0, 0);
    dBodySetLinearVel(a->bodies[RIDER_BODY], 0, 0, -c.speed);
    // A null body stands for a fixed obstacle, so the rider's full speed counts.
    int bits = bike_rider_hit_check(a, gate, nullptr, pos, rot);
    EXPECT_TRUE(bits & BIKE_PART_RIDER) << c.name;
    EXPECT_EQ(a->crash_count, c.knocked ? 1 : 0) << c.name;
    EXPECT_EQ(rider_attached(a), !c.knocked || c.crash_timer) << c.name;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  // Against a moving body the relative speed counts.
  bike_rider_mount(a);
  a->crash_timer = 0;
  a->crash_count = 0;
  a->contact_timer = 0;
  Bike *other = add(140, 140, 0);
  set_velocity(other, 0, 0, -10);
  dBodySetLinearVel(a->bodies[RIDER_BODY], 0, 0, -30);   // 20 relative
  bike_rider_hit_check(a, gate, other->bodies[FRAME_BODY], pos, rot);
  EXPECT_EQ(a->crash_count, 0);
  // 30.2 against 10 leaves 20.2 ft/s, just over the limit.
  dBodySetLinearVel(a->bodies[RIDER_BODY], 0, 0, -30.2f);
  bike_rider_hit_check(a, gate, other->bodies[FRAME_BODY], pos, rot);
  EXPECT_EQ(a->crash_count, 1);
  mem_free(gate);
}

// Bikes ridden side by side close enough to touch: the bounding check before
// the part tests changes nothing, bit for bit.
TEST_F(Pair, TheBoundingCheckChangesNoResult) {
  std::vector<double> states[2];
  int touched[2] = {0, 0};
  for (int bounds = 0; bounds < 2; bounds++) {
    // Each pass gets a fresh world with the same arguments, so the bounding switch is the only
    // setting that differs between them.
    simdrv_destroy(drv);
    make_driver(SIMDRV_BUMPY, 8, 2.0f);
    g_bike_pair_bounds = bounds;
    // Four rows of six, 3.2 ft apart sideways and 9 ft along z; bike 7 starts at x 303.2, z 691.
    for (int i = 0; i < 24; i++) {
      Bike *k = add(300 + 3.2f * (i % 6), 700 - 9.0f * (i / 6));
      k->clutch = 1;
      simdrv_set_speed(k, 20.0f);
    }
    for (int tick = 0; tick < 256; tick++) {
      for (int i = 0; i < drv->bike_count; i++) {
        Bike *k = drv->bikes[i];
        k->throttle = 0.5f;
        // The offset of 37 ticks per bike puts neighbours out of phase, so they steer into each
        // other. The lean term is added to the weave before the sum is clamped to -1 to 1.
        k->steer = std::fmax(-1.0f, std::fmin(1.0f, 0.3f * (float)std::sin((tick + 37 * i) * 0.05) +
                                                       2 * bike_lean_angle(k->bodies[FRAME_BODY])));
      }
      simdrv_tick(drv);
    }
    for (int i = 0; i < drv->bike_count; i++) {
      Bike *k = drv->bikes[i];
      touched[bounds] += k->pair_tick >= 0;
      states[bounds].push_back(k->contact_timer);
      for (dBodyID body : k->bodies) {
        const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
        states[bounds].insert(states[bounds].end(), {p[0], p[1], p[2], v[0], v[1], v[2]});
      }
    }
  }
  // Without real contacts, equal states would prove nothing about the bounding check.
  EXPECT_GT(touched[0], 4) << "the bikes should have touched each other";
  EXPECT_EQ(touched[0], touched[1]);
  // Has to stop the test on a mismatch, since memcmp reads the length of the first vector from
  // both.
  ASSERT_EQ(states[0].size(), states[1].size());
  EXPECT_EQ(0, std::memcmp(states[0].data(), states[1].data(), states[0].size() * sizeof(double)));
}

}  // namespace
