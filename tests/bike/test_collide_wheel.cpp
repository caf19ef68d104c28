// The wheel's ground contact: the deepest torus contact over the cells, the
// effects path, normal fix-up, tile curves, softness, friction direction and
// rolling resistance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bike/bike_collide.h"
#include "collide_fixture.h"

namespace {

using namespace collide_test;

// Ring radius plus tube radius gives the wheel's outer radius, 1.166666 ft. An upright wheel whose
// axle is RING + TUBE - d above flat ground therefore overlaps it by d.
constexpr float RING = 0.833333f;
constexpr float TUBE = 0.333333f;

// The body comes from the fixture and starts unrotated, which leaves the axle along world x. Tests
// that need another axle rotate w.body after wheel_at returns.
struct WheelTest : ContactTest {
  WheelContact wheel_at(float x, float y, float z) { return make_wheel(body_at(x, y, z), RING, TUBE); }
};

// Checks the terrain search against a plain loop that calls collide_torus_triangle on every
// triangle of a much wider block, so a cell range that is too narrow shows up as a smaller depth.
TEST_F(WheelTest, DeepestContactOnFlatAndBumpyGround) {
  struct Row {
    const char *name;
    float (*ground)(float, float);
    float x, z, lift;   // centre at ground(x, z) + R + r - 0.1 + lift
  };
  const Row rows[] = {
      {"flat, mid cell", flat, 31.3f, 47.9f, 0.0f},
      {"flat, on a grid point", flat, 32.0f, 48.0f, 0.0f},
      {"bumpy", bumpy, 41.7f, 52.2f, 0.0f},
      {"bumpy, higher", bumpy, 60.1f, 70.4f, 0.05f},
  };
  for (const Row &row : rows) {
    TestTerrain ground(6, 2.0f, row.ground);
    // With no lift the wheel's lowest point is 0.1 ft below the ground height under its centre. On
    // flat ground that is exactly the depth; on bumpy ground a neighbouring slope may give a
    // deeper contact.
    float y = row.ground(row.x, row.z) + RING + TUBE - 0.1f + row.lift;
    WheelContact w = wheel_at(row.x, y, row.z);
    float point[3], normal[3], depth;
    ASSERT_EQ(collide_wheel_terrain(ground.t.get(), &w, point, normal, &depth), 1) << row.name;

    // The same search by hand: every triangle of a wide block of cells.
    float c[3] = {row.x, y, row.z}, a[3] = {1, 0, 0};
    // Starting at 0 with a strict comparison means triangles that miss, which return 0 or less,
    // never count.
    float best = 0;
    // Cells 10 to 49 at 2 ft each span 20 to 100 ft, which holds every row's wheel with room to
    // spare.
    for (int j = 10; j < 50; j++)
      for (int i = 10; i < 50; i++)
        for (int k = 0; k < 2; k++) {
          float tri[9], p[3], n[3];
          collide_cell_triangle(ground.t.get(), i, j, k, tri);
          float d = collide_torus_triangle(p, n, c, a, RING, TUBE, tri);
          if (d > best) best = d;
        }
    EXPECT_FLOAT_EQ(depth, best) << row.name;
    EXPECT_NEAR(v3_dot(normal, normal), 1.0f, 1e-5) << row.name;
    EXPECT_GT(normal[1], 0.5f) << row.name;
    if (row.ground == flat) {
      EXPECT_NEAR(depth, 0.1f, 1e-5) << row.name;
      EXPECT_NEAR(point[1], -0.1f, 1e-5) << row.name;
    }
  }
}

TEST_F(WheelTest, SkippingFarTrianglesChangesNothing) {
  // Random poses, tilted and sunk ones too, against every triangle of the
  // cells in reach without the far-triangle skip: the same contact, bit for bit.
  TestTerrain ground(6, 2.0f, bumpy);
  // A fixed seed makes the pose number in a failure message enough to reproduce that pose.
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int contacts = 0;
  for (int n = 0; n < 3000; n++) {
    float x = 20 + 80 * u(rng), z = 20 + 80 * u(rng);
    // The offset runs from -0.6 to 1.6 outer radii, about -0.7 to 1.87 ft above the ground at the
    // centre, so the poses range from deeply sunk to clear.
    float y = bumpy(x, z) + (RING + TUBE) * (2.2f * u(rng) - 0.6f);
    WheelContact w = wheel_at(x, y, z);
    dMatrix3 R;
    dRFromEulerAngles(R, 1.2f * (u(rng) - 0.5f), 6.3f * u(rng), 0.4f * (u(rng) - 0.5f));
    dBodySetRotation(w.body, R);
    float c[3], a[3];
    // The frame is read back after the rotation is set, so the unskipped search works from the
    // body's actual pose. Rebuilding it from the Euler angles could round differently and spoil
    // the exact comparison below.
    ASSERT_TRUE(collide_wheel_frame(&w, c, a));
    auto every = [&](const float tri[9], float p[3], float nn[3]) {
      return collide_torus_triangle(p, nn, c, a, RING, TUBE, tri);
    };
    // Both sets of outputs start at zero, so a pose without contact also compares equal when
    // neither search writes anything.
    float p0[3] = {}, n0[3] = {}, d0 = 0, p1[3] = {}, n1[3] = {}, d1 = 0;
    int h0 = collide_deepest_in_cells(ground.t.get(), c[0], c[2], RING + TUBE, every, p0, n0, &d0);
    int h1 = collide_wheel_terrain(ground.t.get(), &w, p1, n1, &d1);
    ASSERT_EQ(h0, h1) << "pose " << n;
    contacts += h1;
    // Exact equality is intended: a skip may drop only triangles that could not have won, so the
    // winning triangle and its arithmetic stay the same.
    EXPECT_EQ(d0, d1) << "pose " << n;
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(p0[k], p1[k]) << "pose " << n;
      EXPECT_EQ(n0[k], n1[k]) << "pose " << n;
    }
    // The body is destroyed here to keep 3000 of them from piling up in the world, and its entry,
    // the last one added, must go too or the fixture's list would hold a dangling pointer.
    dBodyDestroy(w.body);
    bodies.pop_back();
  }
  // Without a minimum count the test could pass on poses that all miss.
  EXPECT_GT(contacts, 1000);
}

TEST_F(WheelTest, CellTrianglesFollowTheTerrainSplit) {
  // The two triangles of a cell share the diagonal the height query uses.
  TestTerrain ground(6, 2.0f, bumpy);
  for (int j = 3; j < 6; j++)
    for (int i = 3; i < 6; i++)
      for (int k = 0; k < 2; k++) {
        float tri[9];
        collide_cell_triangle(ground.t.get(), i, j, k, tri);
        float e1[3], e2[3], n[3];
        v3_sub(e1, tri + 3, tri);
        v3_sub(e2, tri + 6, tri);
        v3_cross(n, e1, e2);
        // The y part of the cross product depends only on x and z, so it is 2 * 2 = 4 however
        // steep the cell is. Its positive sign also fixes the winding: the normal points up.
        EXPECT_NEAR(n[1], 4.0f, 1e-5) << "cell " << i << "," << j << " up, y = cell^2";
        // The centroid's height lies on the terrain's own surface.
        float cx = (tri[0] + tri[3] + tri[6]) / 3, cz = (tri[2] + tri[5] + tri[8]) / 3;
        float cy = (tri[1] + tri[4] + tri[7]) / 3;
        // The centroid is strictly inside its triangle, so the height query cannot land on the
        // shared diagonal. A split along the other diagonal would give different heights on bumpy
        // ground.
        EXPECT_NEAR(terrain_height_at(ground.t.get(), cx, cz), cy, 1e-4) << i << "," << j << "," << k;
      }
}

TEST_F(WheelTest, WheelInTheAirOrNotFiniteMakesNoContact) {
  TestTerrain ground(6, 2.0f, flat);
  JointRecorder joints;
  WheelContact high = wheel_at(30, RING + TUBE + 0.01f, 30);
  // A stale depth is planted so the test can see that a call without contact resets the report.
  high.report.depth = 0.5f;
  EXPECT_EQ(collide_wheel_contact(ground.t.get(), &high, 1.0f), 0);
  EXPECT_EQ(high.report.depth, 0.0f);

  WheelContact bad = wheel_at(30, 0.5f, 30);
  dBodySetPosition(bad.body, NAN, 0.5, 30);
  bad.report.depth = 0.5f;
  EXPECT_EQ(collide_wheel_contact(ground.t.get(), &bad, 1.0f), 0);
  EXPECT_EQ(bad.report.depth, 0.0f);
  float p[3], n[3], d;
  EXPECT_EQ(collide_wheel_terrain_point(ground.t.get(), &bad, p, n, &d), 0);
  // These coordinates are finite but far beyond any cell index an int can hold. The height alone
  // would touch the flat ground, so it is the position that must be turned down.
  dBodySetPosition(bad.body, 1e30, 0.5, -1e30);
  EXPECT_EQ(collide_wheel_contact(ground.t.get(), &bad, 1.0f), 0);
  EXPECT_EQ(joints.count(), 0u);
}

TEST_F(WheelTest, CellRangeStaysBoundedForHostileSizes) {
  // A shape file's huge sphere or a track's tiny cell size must not turn one
  // contact query into millions of cells.
  struct Row { const char *name; float cell, x, z, reach; };
  // Uncapped, the first row would span about a million cells a side (1e6 / 2 each way) and the
  // second about 2.4 million.
  const Row rows[] = {{"huge sphere", 2.0f, 40.0f, 40.0f, 1e6f},
                      {"tiny cells", 1e-6f, 4.0f, 4.0f, 1.2f},
                      {"huge sphere far off the grid", 2.0f, -1e5f, 3e5f, 1e7f}};
  for (const Row &row : rows) {
    TestTerrain ground(6, row.cell, flat);
    int i0, i1, j0, j1;
    collide_cell_range(ground.t.get(), row.x, row.z, row.reach, &i0, &i1, &j0, &j1);
    EXPECT_LE(i1 - i0 + 1, 64) << row.name;
    EXPECT_LE(j1 - j0 + 1, 64) << row.name;
    // At least one cell must remain even when the centre is far off the grid, so callers never get
    // an inverted range.
    EXPECT_GE(i1 - i0 + 1, 1) << row.name;
    EXPECT_GE(j1 - j0 + 1, 1) << row.name;
  }
  // An ordinary reach keeps its exact range.
  TestTerrain ground(6, 2.0f, flat);
  int i0, i1, j0, j1;
  // In x, (31 - 1.1667) / 2 = 14.9 and (31 + 1.1667) / 2 = 16.1, giving cells 14 to 16; in z, 22.9
  // and 24.1 give 22 to 24.
  collide_cell_range(ground.t.get(), 31.0f, 47.0f, RING + TUBE, &i0, &i1, &j0, &j1);
  EXPECT_EQ(i0, 14);
  EXPECT_EQ(i1, 16);
  EXPECT_EQ(j0, 22);
  EXPECT_EQ(j1, 24);
  const float s[3] = {40.0f, 0.0f, 40.0f};
  float p[3], n[3], d;
  // Capping the range must not lose the contact: the huge sphere still finds the ground among the
  // cells that are left.
  EXPECT_EQ(collide_sphere_terrain(ground.t.get(), s, 1e6f, p, n, &d), 1);
}

TEST_F(WheelTest, EffectsPathSkipsEdgesAndFindsFaces) {
  // A step: height 0 up to x = 20, a steep slope, 3 ft from x = 22 on.
  TestTerrain ground(6, 2.0f, [](float x, float) { return x > 21.0f ? 3.0f : 0.0f; });
  float p[3], n[3], d;
  WheelContact face = wheel_at(10, RING + TUBE - 0.05f, 10);
  ASSERT_EQ(collide_wheel_terrain_point(ground.t.get(), &face, p, n, &d), 1);
  EXPECT_NEAR(d, 0.05f, 1e-5);
  EXPECT_NEAR(n[1], 1.0f, 1e-6);
  float q[3], m[3], e;
  ASSERT_EQ(collide_wheel_terrain(ground.t.get(), &face, q, m, &e), 1);
  EXPECT_FLOAT_EQ(e, d) << "the same face contact";

  // Just short of the step's upper edge, rolling along it: the tube reaches
  // over the edge, which only the physics path sees.
  WheelContact edge = wheel_at(21.9f, 3.0f + RING + TUBE - 0.05f, 30);
  ASSERT_EQ(collide_wheel_terrain(ground.t.get(), &edge, q, m, &e), 1);
  // The lowest rim point is 0.1 ft short of the edge and 0.2833 ft above it, so the gap is about
  // 0.3005 and the depth about 0.033.
  float gap = std::hypot(0.1f, RING + TUBE - 0.05f - RING);
  EXPECT_NEAR(e, TUBE - gap, 2e-3);
  // The rim point's foot misses both faces: x = 21.9 lies outside the upper flat, and along the
  // slope it falls 3.79 ft up a face only 3.61 ft long.
  EXPECT_EQ(collide_wheel_terrain_point(ground.t.get(), &edge, p, n, &d), 0);
}

// A downward normal loses its y part and is normalised again, unless hardly anything horizontal is
// left, in which case it becomes straight up. In the short row, (0.003, 0, 0.004) / 0.005 gives
// (0.6, 0, 0.8), although its raw horizontal part is smaller than that of the nearly vertical row.
TEST_F(WheelTest, NormalFixUp) {
  struct Row {
    const char *name;
    float in[3];
    float out[3];
  };
  const float h = std::sqrt(0.5f);
  const Row rows[] = {
      {"up stays", {0, 2, 0}, {0, 1, 0}},
      {"straight down becomes up", {0, -1, 0}, {0, 1, 0}},
      {"45 degrees down keeps its horizontal part", {h, -h, 0}, {1, 0, 0}},
      {"nearly straight down becomes up", {0.01f, -1, 0.02f}, {0, 1, 0}},
      // Judged once normalised, whatever the length handed in.
      {"short, down and sideways, becomes horizontal", {0.003f, -0.003f, 0.004f}, {0.6f, 0, 0.8f}},
      {"sideways stays", {0, 0, -5}, {0, 0, -1}},
  };
  for (const Row &row : rows) {
    float n[3] = {row.in[0], row.in[1], row.in[2]};
    collide_ground_normal_fix(n);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(n[k], row.out[k], 1e-5) << row.name << " [" << k << "]";
  }
}

TEST_F(WheelTest, FrictionAndRollResistCurves) {
  TestTerrain ground(6, 2.0f, flat);
  Terrain *t = ground.t.get();
  // Tile 1: 0.5 below 10 ft/s rising to 1.5 at 20 ft/s (in the squared speed).
  const float fs[8] = {10, 20, 0}, fc[8] = {0.5f, 1.5f};
  // Tile 2: first speed point 0: its coefficient at every speed.
  const float zs[8] = {0, 10}, zc[8] = {0.7f, 2.0f};
  // All eight slots are written. The zero speed after the last real point ends the curve, which is
  // why 40 ft/s yields 1.5 and not the zero coefficients behind it.
  for (int k = 0; k < 8; k++) {
    t->tile_friction_speed[1][k] = fs[k];
    t->tile_friction[1][k] = fc[k];
    t->tile_friction_speed[2][k] = zs[k];
    t->tile_friction[2][k] = zc[k];
  }
  struct Row { const char *name; int tile; float speed, mu; };
  const Row rows[] = {
      {"below the first point", 1, 5, 0.5f},
      {"half way in squared speed", 1, std::sqrt(250.0f), 1.0f},
      {"beyond the last point", 1, 40, 1.5f},
      {"first point 0", 2, 0, 0.7f},
      {"first point 0, fast", 2, 50, 0.7f},
      {"default tile", 0, 25, 1.0f},
  };
  // The function takes the squared speed. Between 100 and 400, 250 is half way and gives 1.0;
  // interpolating in plain speed would give about 1.08.
  for (const Row &row : rows)
    EXPECT_NEAR(collide_tile_friction(t, row.tile, row.speed * row.speed), row.mu, 1e-5) << row.name;

  // Rolling resistance: pairs interpolated in the plain speed.
  const float rs[8] = {2, 4, 0};
  const float rp[8][2] = {{1, 3}, {5, 11}};
  for (int k = 0; k < 8; k++) {
    t->tile_roll_resist_speed[1][k] = rs[k];
    t->tile_roll_resist[1][k][0] = rp[k][0];
    t->tile_roll_resist[1][k][1] = rp[k][1];
  }
  float lo, hi;
  // 3 ft/s is half way from 2 to 4, so each half of the pair is averaged: (1 + 5) / 2 = 3 and (3 +
  // 11) / 2 = 7. Outside the points the end pairs hold.
  collide_tile_roll_resist(t, 1, 3, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 3);
  EXPECT_FLOAT_EQ(hi, 7);
  collide_tile_roll_resist(t, 1, 1, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 1);
  collide_tile_roll_resist(t, 1, 9, &lo, &hi);
  EXPECT_FLOAT_EQ(hi, 11);

  // Tile lookup: one tile per 2 x 2 cells, clamped to the map.
  ground.tiles[3 * 64 + 5] = 7;
  // Tiles are 4 ft wide and stored 64 to a row, with z choosing the row. z = 15.9 is still in row
  // 3, just short of the next tile.
  EXPECT_EQ(collide_tile_at(t, 5 * 4 + 1.0f, 3 * 4 + 3.9f), 7);
  ground.tiles[63] = 9;
  EXPECT_EQ(collide_tile_at(t, 1e6f, -50.0f), 9) << "outside: the border tile";
}

TEST_F(WheelTest, SoftnessGrowsWithDepth) {
  struct Row { float depth, k, c; };
  // Stiffness and damping grow with the cube of depth / TUBE, capped at 1. At half depth the cube
  // is 1/8, so k = 1000 + 24000 / 8 = 4000 and c = 200 + 2300 / 8 = 487.5.
  const Row rows[] = {{TUBE, 25000, 2500}, {TUBE / 2, 4000, 487.5f}, {2 * TUBE, 25000, 2500},
                      {0, 1000, 200}};
  for (const Row &row : rows) {
    float m, k, c;
    collide_wheel_softness(row.depth, TUBE, &m, &k, &c);
    EXPECT_NEAR(k, row.k, 0.01f) << "depth " << row.depth;
    EXPECT_NEAR(c, row.c, 0.01f) << "depth " << row.depth;
  }
  float erp, cfm;
  contact_softness(25000, 2500, &erp, &cfm);
  // Stiffness times the 1/128 s step, about 195.3. With damping 2500 that makes erp about 0.072
  // and cfm about 0.00037, so both values hold only for that step length.
  float hk = 25000.0f / 128.0f;
  EXPECT_FLOAT_EQ(erp, hk / (hk + 2500));
  EXPECT_FLOAT_EQ(cfm, 1 / (hk + 2500));
}

TEST_F(WheelTest, ContactJointAndRecord) {
  TestTerrain ground(6, 2.0f, flat);
  JointRecorder joints;
  // At this depth the softness is at its cap, so the joint is expected to carry the values for
  // 25000 and 2500.
  WheelContact w = wheel_at(30.5f, RING, 30.5f);  // as deep as the tube
  dBodySetLinearVel(w.body, 0, 0, -10);
  ASSERT_EQ(collide_wheel_contact(ground.t.get(), &w, 0.5f), 1);
  ASSERT_EQ(joints.count(), 1u);
  const dContact &c = joints[0].contact;
  EXPECT_EQ(joints[0].b1, w.body);
  // A null second body makes ODE attach the contact to the static world.
  EXPECT_EQ(joints[0].b2, nullptr);
  EXPECT_EQ(c.surface.mode,
            dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM | dContactFDir1);
  EXPECT_NEAR(c.surface.mu, 0.5, 1e-6) << "tile friction 1 times the factor";
  float erp, cfm;
  contact_softness(25000, 2500, &erp, &cfm);
  EXPECT_FLOAT_EQ((float)c.surface.soft_erp, erp);
  EXPECT_FLOAT_EQ((float)c.surface.soft_cfm, cfm);
  EXPECT_NEAR(c.geom.depth, TUBE, 1e-5);
  EXPECT_NEAR(c.geom.normal[1], 1.0, 1e-6);
  // Sliding along -z: the first friction direction is normal x velocity.
  EXPECT_NEAR(c.fdir1[0], -1.0, 1e-6);
  EXPECT_NEAR(w.report.velocity[2], -10.0f, 1e-5);
  EXPECT_NEAR(w.report.depth, TUBE, 1e-5);
  EXPECT_NEAR(w.report.point[1], -TUBE, 1e-5) << "the tube's bottom";

  // The world step fills the feedback.
  dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
  // Emptying the group destroys the joints, so it has to follow the step. The feedback is stored
  // in w.report and can still be read afterwards.
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_GT(w.report.feedback.f1[1], 0.0);
}

TEST_F(WheelTest, FrictionDirectionAtRestFollowsTheAxle) {
  TestTerrain ground(6, 2.0f, flat);
  JointRecorder joints;
  struct Row { const char *name; float v[3]; };
  // In both rows normal x velocity is zero and gives no direction, so the axle has to stand in for
  // the velocity.
  const Row rows[] = {{"at rest", {0, 0, 0}}, {"moving along the normal", {0, -3, 0}}};
  for (const Row &row : rows) {
    // Clears the previous row's joint, so that joints[0] and the count belong to this row.
    joints.joints().clear();
    WheelContact w = wheel_at(30.5f, RING + TUBE - 0.1f, 30.5f);
    // Axle turned to (0, 0, 1) in the world.
    dMatrix3 R;
    // Turning by -90 degrees about y takes the body's x axis to +z.
    dRFromAxisAndAngle(R, 0, 1, 0, -M_PI / 2);
    dBodySetRotation(w.body, R);
    dBodySetLinearVel(w.body, row.v[0], row.v[1], row.v[2]);
    ASSERT_EQ(collide_wheel_contact(ground.t.get(), &w, 1.0f), 1) << row.name;
    ASSERT_EQ(joints.count(), 1u);
    const dContact &c = joints[0].contact;
    EXPECT_TRUE(c.surface.mode & dContactFDir1) << row.name;
    // (0, 1, 0) x (0, 0, 1) = (1, 0, 0)
    EXPECT_NEAR(c.fdir1[0], 1.0, 1e-5) << row.name;
  }
}

TEST_F(WheelTest, RollingResistanceFadesBelowOneFootPerSecond) {
  TestTerrain ground(6, 2.0f, flat);
  Terrain *t = ground.t.get();
  for (int k = 0; k < MAX_TILE_TYPES; k++) t->tile_roll_resist_speed[k][0] = 3.0f;
  // Returns the z force for a wheel moving along -z, so a positive result opposes the motion. It
  // is read before any world step, which would clear the accumulated force; the contact joint adds
  // nothing to it until then.
  auto force_at = [&](float speed) {
    WheelContact w = wheel_at(30.5f, RING + TUBE - 0.1f, 30.5f);
    dBodySetLinearVel(w.body, 0, 0, -speed);
    EXPECT_EQ(collide_wheel_contact(t, &w, 1.0f), 1);
    const dReal *f = dBodyGetForce(w.body);
    // The joint's feedback points into w, which is local to this lambda, so the joint must be gone
    // before w is.
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    return f[2];
  };
  double f1 = force_at(1.0f), fh = force_at(0.5f), f8 = force_at(8.0f);
  // Pair (5, 15) at m = 0.3: F = 8; against the motion.
  EXPECT_NEAR(f1, 5 + 10 * 0.1f / TUBE, 1e-3);
  // Below 1 ft/s the force scales with speed, here 4 instead of 8, so it falls smoothly to zero at
  // rest instead of switching sign at full strength.
  EXPECT_NEAR(fh, f1 / 2, 1e-4);
  EXPECT_NEAR(f8, f1, 1e-4) << "above 1 ft/s the direction is a unit vector";
}

}  // namespace
