// A bike's contact phase: ground contacts, the arcade friction factor, the
// rider knock-offs, the object query, settling, and a bike dropped onto
// flat ground.
#include <gtest/gtest.h>

#include <cmath>

#include "collide_fixture.h"
#include "object_fixture.h"
#include "step_fixture.h"

namespace {

using namespace collide_test;

// Every test starts with a bike on flat ground whose only part shape is the rider's sphere of
// radius 0.5, centred on the rider body. The frame, fork and swingarm shapes are null, so contacts
// come from the wheels and that sphere alone, and overlaps can be worked out by hand. frame_sphere
// stays unused until a test copies it into the bike.
struct BikeContactTest : bike_test::BikeTest {
  TestTerrain ground{7, 2.0f, flat};
  TestShape rider_sphere{{ShapeSphere{{0, 0, 0}, 0.5f, 1.0f, 5000, 500}}};
  TestShape frame_sphere{{ShapeSphere{{0, -1.2f, 0}, 0.5f, 1.0f, 5000, 500}}};
  Bike *b = nullptr;

  void SetUp() override {
    BikeTest::SetUp();
    b = make();
    // The move is added to the rest pose, so y = 0 keeps the rest height, at which both wheels
    // already dip into the ground.
    bike_translate(b, 100, 0, 100);
    // Shapes of our own, whatever the data folder holds.
    mem_free(b->rider_shape);
    // The bike gets its own copy, because its shape pointers refer to blocks that are released
    // with mem_free, while rider_sphere belongs to the fixture.
    b->rider_shape = rider_sphere.copy();
    mem_free(b->frame_shape);
    b->frame_shape = nullptr;
    mem_free(b->upper_fork_shape);
    mem_free(b->lower_fork_shape);
    mem_free(b->swingarm_shape);
    b->upper_fork_shape = b->lower_fork_shape = b->swingarm_shape = nullptr;
  }
  // The rider body with its shape's sphere 0.1 ft into the ground, moving
  // at speed along x, upright or upside down.
  void rider_into_ground(float speed, bool upside_down) {
    dBodyID rider = b->bodies[RIDER_BODY];
    dMatrix3 R;
    // Half a turn about z points the body's up axis at the ground; an angle of 0 gives the upright
    // case.
    dRFromAxisAndAngle(R, 0, 0, 1, upside_down ? M_PI : 0);
    dBodySetRotation(rider, R);
    const dReal *p = dBodyGetPosition(rider);
    // Only the height changes: the sphere's centre at 0.4 less its radius 0.5 puts the lowest
    // point at -0.1. The other bodies stay where they are, so the wheels keep touching too.
    dBodySetPosition(rider, p[0], 0.4, p[2]);
    dBodySetLinearVel(rider, speed, 0, 0);
    dBodySetAngularVel(rider, 0, 0, 0);
  }
  // A knock-off detaches the joint from both bodies, and ODE then reports a null body. While the
  // rider is on the bike, body 0 of this joint is the rider.
  bool rider_attached() const { return dJointGetBody(b->joints[RIDER_JOINT], 0) != nullptr; }
};

// Fixes the order of the ground joints, one per wheel with the front first, which other tests rely
// on when they index the recorder. The gate hint must stay 0 because it takes the rider touching
// the ground to set it.
TEST_F(BikeContactTest, WheelsTouchAtRestAndSetNoGateHint) {
  JointRecorder joints;
  int hit = bike_collide_ground(b);
  EXPECT_NE(hit, 0);
  EXPECT_GT(b->front_contact.report.depth, 0.0f);
  EXPECT_GT(b->rear_contact.report.depth, 0.0f);
  EXPECT_EQ(b->gate_hint, 0) << "wheels alone never set it";
  ASSERT_EQ(joints.count(), 2u);
  EXPECT_EQ(joints[0].b1, b->bodies[FRONT_WHEEL_BODY]) << "front first";
  EXPECT_EQ(joints[1].b1, b->bodies[REAR_WHEEL_BODY]);
}

// The expected factor is 1 - 0.375 * min(|lean| / (pi/4), 1). A lean of 0.1 gives 0.1 * 4 / pi =
// 0.127 and a factor of about 0.952; a lean of -1 is past pi/4, so it is capped at 1 - 0.375 =
// 0.625. The sign of the lean does not matter, and without the arcade option the factor stays 1.
TEST_F(BikeContactTest, ArcadeFrictionFallsWithLean) {
  struct Row { const char *name; int arcade; double lean; float factor; };
  const Row rows[] = {{"plain", 0, 0.1, 1.0f},
                      {"arcade upright", 1, 0.0, 1.0f},
                      {"arcade at 0.1 rad", 1, 0.1, 1.0f - 0.375f * 0.4f / (float)M_PI},
                      {"arcade past pi/4", 1, -1.0, 0.625f}};
  for (const Row &row : rows) {
    b->options2 = row.arcade ? BIKE_OPT2_ARCADE : 0;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, row.lean);
    // Only the frame is turned. The wheels keep their place, so both still touch and the lean is
    // read from the frame alone.
    dBodySetRotation(b->bodies[FRAME_BODY], R);
    JointRecorder joints;
    bike_collide_ground(b);
    // Contact joints live in the group until it is emptied. Left there, they would pile up in the
    // world from row to row.
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    ASSERT_EQ(joints.count(), 2u) << row.name;
    EXPECT_NEAR(joints[0].contact.surface.mu, row.factor, 1e-5) << row.name;
    EXPECT_NEAR(joints[1].contact.surface.mu, row.factor, 1e-5) << row.name;
  }
}

// A knock-off needs all of these at once: the rider upside down, a speed strictly above 5 ft/s, no
// crash running, and a contact timer that is not negative. Each failing row breaks one of them,
// while the gate hint is set in every row because the rider touches the ground each time.
TEST_F(BikeContactTest, HeadFirstIntoTheGroundKnocksTheRiderOff) {
  struct Row {
    const char *name;
    float speed;
    bool upside_down;
    int crash_timer, contact_timer;
    bool crash;
  };
  const Row rows[] = {
      {"upside down at 10 ft/s", 10, true, 0, 0, true},
      {"upside down at 4 ft/s", 4, true, 0, 0, false},
      {"upside down at 5 ft/s exactly", 5, true, 0, 0, false},
      {"upright at 10 ft/s", 10, false, 0, 0, false},
      {"already crashed", 10, true, 7, 0, false},
      {"just hit by a bike", 10, true, 0, -1, false},
  };
  for (const Row &row : rows) {
    // The reset puts a thrown rider back on the bike, clears the crash count and returns the bike
    // to its rest pose, which is why the move to (100, 0, 100) has to be repeated.
    bike_reset(b);
    bike_translate(b, 100, 0, 100);
    b->crash_timer = row.crash_timer;
    b->contact_timer = (float)row.contact_timer;
    b->gate_hint = 0;
    rider_into_ground(row.speed, row.upside_down);
    EXPECT_NE(bike_collide_ground(b), 0) << row.name;
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    EXPECT_EQ(b->gate_hint, 1) << row.name;
    if (row.crash) {
      // The timer is 512 plus the delay table's entry for the crash count, and that entry adds
      // nothing here.
      EXPECT_EQ(b->crash_timer, 512) << row.name;
      EXPECT_EQ(b->crash_count, 1) << row.name;
      EXPECT_FALSE(rider_attached()) << row.name;
      // The crash points start at the feet, moving with the rider.
      EXPECT_NEAR(b->crash_point_a_vel[0], 10.0f, 1e-3) << row.name;
    } else {
      // A timer that is already running keeps its value, 7 in that row: the contact phase neither
      // restarts it nor counts it down.
      EXPECT_EQ(b->crash_timer, row.crash_timer) << row.name;
      EXPECT_EQ(b->crash_count, 0) << row.name;
      EXPECT_TRUE(rider_attached()) << row.name;
    }
  }
}

// The timer is 512 plus g_crash_delay at the crash count held within 0 to 15. Count 20 reads entry
// 15 and gives 512 + 300 = 812; count -3 reads entry 0 and gives 612. The count itself is not
// clamped, so 20 becomes 21 and -3 becomes -2.
TEST_F(BikeContactTest, KnockOffDelayByCrashCount) {
  int saved[16];
  // The table is global, so it is saved here and put back at the end to keep the changed delays
  // out of other tests.
  std::copy(g_crash_delay, g_crash_delay + 16, saved);
  g_crash_delay[0] = 100;
  g_crash_delay[15] = 300;
  struct Row { int count, timer; };
  for (Row row : {Row{0, 612}, Row{15, 812}, Row{20, 812}, Row{-3, 612}}) {
    bike_reset(b);
    b->crash_count = row.count;
    bike_knock_off(b);
    EXPECT_EQ(b->crash_timer, row.timer) << "count " << row.count;
    EXPECT_EQ(b->crash_count, row.count + 1);
  }
  std::copy(saved, saved + 16, g_crash_delay);
}

TEST_F(BikeContactTest, FrameOnTheGroundLeavesTheGateHint) {
  b->frame_shape = frame_sphere.copy();
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *p = dBodyGetPosition(frame);
  // The frame sphere's centre is 1.5 - 1.2 = 0.3 above the ground, and its radius of 0.5 takes the
  // bottom to -0.2.
  dBodySetPosition(frame, p[0], 1.5, p[2]);  // sphere bottom 0.2 ft under
  // With the wheels and the rider lifted to 50 ft, a nonzero result can only come from the frame,
  // and the front contact must report a depth of 0.
  dBodySetPosition(b->bodies[FRONT_WHEEL_BODY], 0, 50, 0);
  dBodySetPosition(b->bodies[REAR_WHEEL_BODY], 0, 50, 0);
  dBodySetPosition(b->bodies[RIDER_BODY], 0, 50, 0);
  EXPECT_NE(bike_collide_ground(b), 0);
  EXPECT_EQ(b->gate_hint, 0);
  EXPECT_EQ(b->front_contact.report.depth, 0.0f);
}

// For objects the knock-off limit is strictly above 20 ft/s, measured against the object's own
// velocity, and a running crash or a negative contact timer blocks it. The contact joints and the
// rider bit are expected either way.
TEST_F(BikeContactTest, RiderHitByAnObject) {
  TestShape post({ShapeSphere{{0, 0, 0}, 0.5f, 1.0f, 5000, 500}});
  CollisionShape *obj = post.copy();
  const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Row { const char *name; float speed; int crash_timer; float contact_timer; bool crash; };
  const Row rows[] = {{"at 20 ft/s", 20.0f, 0, 0, false},
                      {"at 20.1 ft/s", 20.1f, 0, 0, true},
                      {"at 20.1 ft/s, contact timer negative", 20.1f, 0, -1, false},
                      {"at 30 ft/s, crashed", 30.0f, 9, 0, false}};
  for (const Row &row : rows) {
    bike_reset(b);
    bike_translate(b, 100, 20, 100);   // in the air: only the object touches
    b->crash_timer = row.crash_timer;
    b->contact_timer = row.contact_timer;
    dBodyID rider = b->bodies[RIDER_BODY];
    dBodySetLinearVel(rider, 0, 0, -row.speed);
    const dReal *rp = dBodyGetPosition(rider);
    // Two spheres of radius 0.5 with centres 0.8 apart overlap by 0.2, and the rider's velocity
    // along -z points straight at the object.
    const float at[3] = {(float)rp[0], (float)rp[1], (float)rp[2] - 0.8f};
    JointRecorder joints;
    int bits = bike_rider_hit_check(b, obj, nullptr, at, ident);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    EXPECT_EQ(bits & BIKE_PART_RIDER, BIKE_PART_RIDER) << row.name;
    EXPECT_GE(joints.count(), 1u) << row.name << ": contact joints";
    // Both parts are needed: in the row that starts crashed the timer is above 0 anyway, and only
    // the count of 0 shows that no new crash began.
    EXPECT_EQ(b->crash_timer > 0 && b->crash_count == 1, row.crash) << row.name;
  }
  // A moving body's own velocity is taken off.
  bike_reset(b);
  bike_translate(b, 100, 20, 100);
  dBodyID rider = b->bodies[RIDER_BODY];
  dBodySetLinearVel(rider, 0, 0, -25);
  const dReal *rp = dBodyGetPosition(rider);
  const float at[3] = {(float)rp[0], (float)rp[1], (float)rp[2] - 0.8f};
  const float pos[3] = {at[0], at[1], at[2]};
  dBodyID other = make_body(pos);
  // The rider at 25 and the body at 10 in the same direction close at 15 ft/s, below the limit,
  // although 25 alone would be enough.
  dBodySetLinearVel(other, 0, 0, -10);
  bike_rider_hit_check(b, obj, other, at, ident);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_EQ(b->crash_count, 0) << "15 ft/s relative";
  dBodyDestroy(other);
  mem_free(obj);
}

// A position maps to a cell by (v - 64) / 48: 230 gives 3.46, cell 3, and 256 gives exactly 4, the
// edge between cells 3 and 4. Rows follow z and columns follow x, so (256, 230) joins grid[3][3]
// and grid[3][4]. A joined list is in ascending order without duplicates.
TEST_F(BikeContactTest, ObjectQueryUnitesTheCellsAround) {
  GrowArray grid[8][8];
  for (auto &row : grid)
    for (GrowArray &cell : row) grow_init(&cell, sizeof(int));
  auto put = [&](int r, int c, std::initializer_list<int> ids) {
    for (int id : ids) grow_append(&grid[r][c], &id);
  };
  const float E = 512;   // cells of 48 ft from 64 to 448
  put(3, 3, {1, 4, 9});
  put(3, 4, {2, 4});
  put(4, 3, {9, 12});
  put(4, 4, {4});
  bike_object_lists_create();
  struct Row { const char *name; float x, z; std::vector<int> ids; };
  const Row rows[] = {
      {"one cell: its own list", 230, 230, {1, 4, 9}},
      {"four cells, shared entries once", 256, 256, {1, 2, 4, 9, 12}},
      {"two cells", 256, 230, {1, 2, 4, 9}},
      {"far outside: the clamped corner cell", -1000, -1000, {}},
  };
  for (const Row &row : rows) {
    const GrowArray *list = collide_object_query(grid, E, row.x, row.z);
    std::vector<int> got(static_cast<int *>(list->items), static_cast<int *>(list->items) + list->count);
    EXPECT_EQ(got, row.ids) << row.name;
  }
  // When one cell covers the query, the result is that cell's own list and not a copy, so changing
  // it would change the grid.
  EXPECT_EQ(collide_object_query(grid, E, 230, 230), &grid[3][3]) << "used in place";
  EXPECT_EQ(collide_object_cell(-1e6f, E), 0);
  EXPECT_EQ(collide_object_cell(1e6f, E), 7);
  EXPECT_EQ(collide_object_cell(E / 2, E), 4) << "a boundary falls into the cell above";
  // Not-a-number must still give a valid index, since the result is used to index the grid.
  EXPECT_EQ(collide_object_cell(NAN, E), 0);
  bike_object_lists_free();
  for (auto &row : grid)
    for (GrowArray &cell : row) grow_free(&cell);
}

TEST_F(BikeContactTest, ObjectsAfterTheGround) {
  // An object at the rider: its joints come after the wheels' ground joints.
  TestObjects objects;
  TestShape ball{{ShapeSphere{{0, 0, 0}, 0.5f, 0.5f, 20000, 2000}}};
  const dReal *r = dBodyGetPosition(b->bodies[RIDER_BODY]);
  objects.add(ball, (float)r[0], (float)r[1], (float)r[2] - 0.8f);
  JointRecorder joints;
  collide_bike_objects(b);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  // Two wheel joints and at least one from the object. The two kinds can be told apart by their
  // bodies: a ground joint has the bike's body first and no second body, an object joint has no
  // first body.
  ASSERT_GE(joints.count(), 3u);
  EXPECT_NE(joints[0].b1, nullptr) << "the ground contacts come first";
  EXPECT_EQ(joints[0].b2, nullptr);
  EXPECT_EQ(joints[joints.count() - 1].b1, nullptr) << "then the object's";
  EXPECT_EQ(bike_tick_noop(), 0);
}

TEST_F(BikeContactTest, SettlingRaisesABikeUntilItIsClear) {
  bike_translate(b, 0, -1.0f, 0);
  double y0 = dBodyGetPosition(b->bodies[FRAME_BODY])[1];
  bike_settle_on_ground(b);
  double y1 = dBodyGetPosition(b->bodies[FRAME_BODY])[1];
  double raised = y1 - y0;
  // The bike is lifted in steps of 0.25 ft. The first 1.0 ft undoes the drop above, and at most
  // two more steps are allowed to get the wheels clear.
  EXPECT_NEAR(std::fmod(raised, 0.25), 0.0, 1e-9);
  EXPECT_GE(raised, 1.0);
  EXPECT_EQ(bike_collide_ground(b), 0) << "clear of the ground";
  EXPECT_LE(raised, 1.0 + 0.25 + 0.25) << "no higher than needed";
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

// Ticks of contacts and world steps only, no bike step: after 1 s both
// wheels touch (depth between 0 and r), and for 60 s every body stays finite
// and above the ground.
void drop_and_watch(Bike *b) {
  dWorldID world = (dWorldID)g_ode_world;
  // The order matters: the contacts must exist before the step that uses them, and they must be
  // emptied afterwards so the next step does not also act on old ones.
  auto tick = [&] {
    bike_collide_ground(b);
    dWorldStep(world, 1.0 / 128);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  };
  for (int i = 0; i < 128; i++) tick();
  // The last tick moved the bodies after its contacts were found, so the contacts are computed
  // again to make the depths match the current pose.
  bike_collide_ground(b);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  for (const WheelContact *w : {&b->front_contact, &b->rear_contact}) {
    EXPECT_GT(w->report.depth, 0.0f);
    EXPECT_LT(w->report.depth, w->tube_radius);
  }
  for (int i = 128; i < 60 * 128; i++) {
    tick();
    // The bodies are checked once per 128 ticks, which is once per simulated second.
    if (i % 128) continue;
    for (dBodyID body : b->bodies) {
      const dReal *p = dBodyGetPosition(body);
      // The finite check comes first because a height of plus infinity would pass the height check
      // below.
      ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "tick " << i;
      ASSERT_GT(p[1], -2.0) << "tick " << i << ": fell through the ground";
    }
  }
}

TEST_F(BikeContactTest, AcceptanceDroppedOntoFlatGround) {
  // A yz250f(2017) dropped 1 ft onto flat ground, no forces but gravity and
  // the contacts.
  ASSERT_STREQ(bike_get_model_name(b), "yz250f(2017)");
  // Without the reset the new move would add to the fixture's (100, 0, 100). From the rest pose, y
  // = 1 is exactly the drop height.
  bike_reset(b);
  bike_translate(b, 100, 1.0f, 100);
  drop_and_watch(b);
}

TEST(BikeContactAcceptance, DroppedWithTheSampleShapes) {
  // As above, with the part shapes of the sample data and the bike placed
  // by the settling loop on generated ground, then dropped 1 ft.
  SimDriver *drv = simdrv_create(SIMDRV_FLAT, 7, 2.0f);
  ASSERT_TRUE(drv);
  step_test::warm_shape_cache();
  Bike *b = simdrv_add_bike(drv, "yz250f(2017)", 256, 256, 0, 1.0f);
  ASSERT_TRUE(b);
  // Missing shapes would leave the frame and rider without contacts, and the run would no longer
  // test the sample data.
  ASSERT_TRUE(b->frame_shape && b->rider_shape);
  drop_and_watch(b);
  simdrv_destroy(drv);
}

}  // namespace
