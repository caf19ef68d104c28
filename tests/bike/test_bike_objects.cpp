// Bikes against the track objects near them: which objects are tested, the
// joints they give, the rider hit check and hit_tick, and bikes ridden into
// a wall and the sample start gate.
#include <gtest/gtest.h>

#include <cmath>

#include "object_fixture.h"
#include "race_fixture.h"
#include "step_fixture.h"

namespace {

using namespace collide_test;

// A bike with only its rider sphere and wheels, at rest on flat ground at
// (100, 100), and g_tick set to a known value.
struct BikeObjectTest : bike_test::BikeTest {
  TestTerrain ground{7, 2.0f, flat};
  TestShape rider_sphere{{ShapeSphere{{0, 0, 0}, 0.5f, 1.0f, 5000, 500}}};
  TestShape ball{{ShapeSphere{{0, 0, 0}, 0.5f, 0.5f, 20000, 2000}}};
  TestShape ball_ahead{{ShapeSphere{{0, 0, -3}, 0.5f, 0.5f, 20000, 2000}}};
  int saved_tick = g_tick;
  Bike *b = nullptr;

  void SetUp() override {
    BikeTest::SetUp();
    g_tick = 4321;
    b = rider_only_bike();
  }
  void TearDown() override {
    g_tick = saved_tick;
    BikeTest::TearDown();
  }
  Bike *rider_only_bike() {
    Bike *bike = make();
    bike_translate(bike, 100, 0, 100);
    mem_free(bike->rider_shape);
    bike->rider_shape = rider_sphere.copy();
    for (CollisionShape **s : {&bike->frame_shape, &bike->upper_fork_shape, &bike->lower_fork_shape,
                               &bike->swingarm_shape}) {
      mem_free(*s);
      *s = nullptr;
    }
    return bike;
  }
  static void body_pos(dBodyID body, float out[3]) {
    const dReal *p = dBodyGetPosition(body);
    for (int k = 0; k < 3; k++) out[k] = (float)p[k];
  }
};

TEST_F(BikeObjectTest, ObjectsNearTheBikeAreTestedAndMarked) {
  enum Anchor { RIDER, FRONT_WHEEL, WORLD };
  struct Row {
    const char *name;
    Anchor anchor;
    float off[3];
    bool ahead;            // the ball_ahead shape (sphere 3 ft along -z of its origin)
    float yaw, face_distance;
    int touched_body;      // body index the joints push, -1 for no contact
  };
  const float wheel_reach = b->front_contact.ring_radius + b->front_contact.tube_radius + 0.3f;
  const Row rows[] = {
      {"touching the rider", RIDER, {0, 0, -0.8f}, false, 0, 0, RIDER_BODY},
      {"just clear of the rider", RIDER, {0, 1.05f, 0}, false, 0, 0, -1},
      {"in front of the front wheel", FRONT_WHEEL, {0, 0, -wheel_reach}, false, 0, 0, FRONT_WHEEL_BODY},
      {"far away in another cell", WORLD, {400, 1, 400}, false, 0, 0, -1},
      {"turned away: its sphere is behind", RIDER, {0, 0, 2.2f}, true, (float)M_PI, 0, -1},
      {"facing the camera: upright whatever its turn", RIDER, {0, 0, 2.2f}, true, (float)M_PI, 32, RIDER_BODY},
  };
  for (const Row &row : rows) {
    TestObjects objects;
    float at[3] = {0, 0, 0};
    if (row.anchor == RIDER) body_pos(b->bodies[RIDER_BODY], at);
    if (row.anchor == FRONT_WHEEL) body_pos(b->bodies[FRONT_WHEEL_BODY], at);
    const float pos[3] = {at[0] + row.off[0], at[1] + row.off[1], at[2] + row.off[2]};
    int i = objects.add(row.ahead ? ball_ahead : ball, pos[0], pos[1], pos[2], row.yaw, row.face_distance);
    ASSERT_GE(i, 0) << row.name;
    JointRecorder joints;
    collide_bike_objects(b);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    const int n = object_joint_count(joints);
    if (row.touched_body < 0) {
      EXPECT_EQ(n, 0) << row.name;
      EXPECT_EQ(TestObjects::at(i)->hit_tick, 0) << row.name;
      continue;
    }
    EXPECT_GT(n, 0) << row.name;
    EXPECT_EQ(TestObjects::at(i)->hit_tick, 4321) << row.name;
    float part[3];
    body_pos(b->bodies[row.touched_body], part);
    for (size_t k = 0; k < joints.count(); k++) {
      if (joints[k].b1) continue;
      EXPECT_EQ(joints[k].b2, b->bodies[row.touched_body]) << row.name;
      // The normal points from the part towards the object, so the
      // (none, part) joint pushes the part away from it.
      const dContactGeom &g = joints[k].contact.geom;
      float toward = 0.0f;
      for (int c = 0; c < 3; c++) toward += (float)g.normal[c] * ((float)g.pos[c] - part[c]);
      EXPECT_GT(toward, 0.0f) << row.name;
      EXPECT_GT(g.depth, 0.0f) << row.name;
    }
  }
}

TEST_F(BikeObjectTest, StaleGridEntriesAndNoTrackAreHarmless) {
  TestObjects objects;
  float r[3];
  body_pos(b->bodies[RIDER_BODY], r);
  objects.add(ball, r[0], r[1], r[2] - 0.8f);
  // A cell naming objects past the end of the table (left from another track).
  const int stale[] = {7, -3};
  for (int id : stale) grow_append(&g_object_grid[0][0], &id);
  JointRecorder joints;
  collide_bike_objects(b);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_GT(object_joint_count(joints), 0) << "the real object is still tested";
  // Without a terrain there is neither ground nor grid.
  Terrain *saved = g_terrain;
  g_terrain = nullptr;
  JointRecorder none;
  collide_bike_objects(b);
  g_terrain = saved;
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_EQ(object_joint_count(none), 0);
}

TEST_F(BikeObjectTest, RiderHitAgainstAnObjectAboveItsSpeedLimit) {
  struct Row {
    const char *name;
    float speed;          // of the rider body toward the object, ft/s
    int crash_timer;
    float contact_timer;
    bool knocked_off;
  };
  const Row rows[] = {
      {"at rest", 0, 0, 0, false},
      {"below 20 ft/s", 19.5f, 0, 0, false},
      {"above 20 ft/s", 20.5f, 0, 0, true},
      {"already crashed", 30, 100, 0, false},
      {"negative contact_timer", 30, 0, -1, false},
  };
  for (const Row &row : rows) {
    Bike *bike = rider_only_bike();
    TestObjects objects;
    float r[3];
    body_pos(bike->bodies[RIDER_BODY], r);
    int i = objects.add(ball, r[0], r[1], r[2] - 0.8f);
    dBodySetLinearVel(bike->bodies[RIDER_BODY], 0, 0, -row.speed);
    bike->crash_timer = row.crash_timer;
    bike->contact_timer = row.contact_timer;
    const int expected_timer = g_crash_delay[0] + 512;
    collide_bike_objects(bike);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    EXPECT_EQ(TestObjects::at(i)->hit_tick, 4321) << row.name;
    const bool attached = dJointGetBody(bike->joints[RIDER_JOINT], 0) != nullptr;
    EXPECT_EQ(!attached, row.knocked_off) << row.name;
    if (row.knocked_off) {
      EXPECT_EQ(bike->crash_timer, expected_timer) << row.name;
      EXPECT_EQ(bike->crash_count, 1) << row.name;
    } else {
      EXPECT_EQ(bike->crash_timer, row.crash_timer) << row.name;
    }
  }
}

// Bikes with the sample part shapes run by the headless driver.
struct BikeObjectRide : race_test::RaceTest {
  int saved_tick = g_tick;
  void TearDown() override {
    RaceTest::TearDown();
    g_tick = saved_tick;
  }
  // Rolls the bike forward (-z) at speed into an object whose face is at
  // face_z; returns the largest distance any body got past that plane.
  static float ride_into(SimDriver *drv, Bike *b, float speed, float face_z, int ticks) {
    simdrv_set_speed(b, speed);
    float past = -1e9f;
    for (int t = 0; t < ticks; t++) {
      simdrv_tick(drv);
      for (dBodyID body : b->bodies) past = std::fmax(past, face_z - (float)dBodyGetPosition(body)[2]);
    }
    return past;
  }
};

TEST_F(BikeObjectRide, AcceptanceRiddenIntoAWallIsStoppedAndPushedBack) {
  make_driver();
  // A wall 8 ft wide and 7 ft high of 1 ft spheres, its face at z = 299.
  std::vector<ShapeSphere> wall;
  for (float x = -4; x <= 4; x += 0.5f)
    for (float y = 0.5f; y <= 7; y += 0.75f) wall.push_back(ShapeSphere{{x, y, 0}, 1.0f, 0.3f, 50000, 5000});
  TestShape wall_shape{wall};
  TestShape far_ball{{ShapeSphere{{0, 1, 0}, 1.0f, 0.3f, 50000, 5000}}};
  TestObjects objects;
  const int w = objects.add(wall_shape, 256, 0, 298);
  const int far = objects.add(far_ball, 100, 0, 100);
  Bike *b = add(256, 312);
  ASSERT_TRUE(b);
  JointRecorder joints;
  float past = ride_into(drv, b, 15.0f, 299.0f, 3 * 128);
  EXPECT_LT(past, 0.0f) << "no body passed the wall's face";
  EXPECT_GT(TestObjects::at(w)->hit_tick, 0);
  EXPECT_EQ(TestObjects::at(far)->hit_tick, 0) << "an object far away is never touched";
  EXPECT_GT(object_joint_count(joints), 0);
  EXPECT_LT(simdrv_forward_speed(b), 1.0f) << "stopped or pushed back";
}

TEST_F(BikeObjectRide, AcceptanceRolledIntoTheSampleStartGate) {
  make_driver();
  TestObjects objects;
  const int gate = object_add(256, 0, 300, 0, nullptr, nullptr, "@startgate.shp");
  ASSERT_GE(gate, 0);
  ASSERT_TRUE(TestObjects::at(gate)->shape) << "the sample start gate's shape";
  object_grid_insert(gate);
  Bike *b = add(256, 304);
  ASSERT_TRUE(b);
  g_tick = 1;
  float past = ride_into(drv, b, 5.0f, 299.7f, 3 * 128);
  EXPECT_LT(past, 0.0f) << "the front wheel stays behind the bar";
  EXPECT_GT(TestObjects::at(gate)->hit_tick, 1);
  EXPECT_LT(simdrv_forward_speed(b), 1.0f);
  EXPECT_TRUE(race_test::rider_attached(b)) << "a slow touch does not knock the rider off";
}

}  // namespace
