// The rider's two foot points: footpegs while riding, the ground while
// dabbing, the crash points while crashed.
#include <gtest/gtest.h>

#include <cmath>

#include "collide_fixture.h"

namespace {

using namespace collide_test;

// Turns a point in the body's own frame into world space. ODE writes its own dReal type, so the
// result goes through w and is narrowed to float.
void world_point(dBodyID body, const float p[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  for (int k = 0; k < 3; k++) out[k] = (float)w[k];
}

struct RiderPointsTest : bike_test::BikeTest {
  // The slope gives 0.1 * 40 - 0.05 * 40 = 2 at (40, 40), which is the height SetUp moves the bike
  // to.
  TestTerrain ground{6, 2.0f, [](float x, float z) { return 0.1f * x - 0.05f * z; }};
  Bike *b = nullptr;
  void SetUp() override {
    BikeTest::SetUp();
    b = make();
    bike_translate(b, 40, 2, 40);  // standing on the ground there
  }
  void pegs(float p1[3], float p2[3]) {
    world_point(b->bodies[FRAME_BODY], b->info.peg_points[0], p1);
    world_point(b->bodies[FRAME_BODY], b->info.peg_points[1], p2);
  }
};

TEST_F(RiderPointsTest, RidingGivesTheFootpegs) {
  // The weights start at 9, so the zeros checked below must have been written by the call.
  float p1[3], p2[3], w1 = 9, w2 = 9, e1[3], e2[3];
  bike_rider_points(b, p1, &w1, p2, &w2);
  pegs(e1, e2);
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(p1[k], e1[k]);
    EXPECT_FLOAT_EQ(p2[k], e2[k]);
  }
  EXPECT_EQ(w1, 0.0f);
  EXPECT_EQ(w2, 0.0f);
  EXPECT_LT(p1[0], p2[0]) << "point 1 is the left peg";
  bike_rider_points(b, p1, nullptr, p2, nullptr);  // weights are optional
}

TEST_F(RiderPointsTest, FullDabAtRestPutsBothFeetOnTheGround) {
  b->dab_level = 1.0f;
  float p1[3], p2[3], w1, w2, h1[3], h2[3];
  bike_rider_points(b, p1, &w1, p2, &w2);
  world_point(b->bodies[RIDER_BODY], b->info.hip_points[0], h1);
  world_point(b->bodies[RIDER_BODY], b->info.hip_points[1], h2);
  EXPECT_FLOAT_EQ(w1, 1.0f);
  EXPECT_FLOAT_EQ(w2, 1.0f);
  // The ground slopes, so each foot is checked against the height under its own x and z, plus
  // 0.125.
  EXPECT_NEAR(p1[1], terrain_height_at(g_terrain, p1[0], p1[2]) + 0.125f, 1e-5);
  EXPECT_NEAR(p2[1], terrain_height_at(g_terrain, p2[0], p2[2]) + 0.125f, 1e-5);
  // Each foot half the hip spacing outside its hip.
  EXPECT_NEAR(p1[0], h1[0] - 0.5f * (h2[0] - h1[0]), 1e-5);
  EXPECT_NEAR(p2[0], h2[0] + 0.5f * (h2[0] - h1[0]), 1e-5);
  EXPECT_NEAR(p1[2], h1[2], 1e-5);
}

TEST_F(RiderPointsTest, LeaningReachesWithOneFoot) {
  // Leaning left by 0.3 rad: only the left foot goes down, by the dab level.
  dMatrix3 R;
  // The bike faces -z, so a positive turn about +z tips it to its left. Only the frame is turned,
  // which is the body the lean is read from.
  dRFromAxisAndAngle(R, 0, 0, 1, 0.3);
  dBodySetRotation(b->bodies[FRAME_BODY], R);
  ASSERT_GT(bike_lean_angle(b->bodies[FRAME_BODY]), 0.1f);
  b->dab_level = 0.5f;
  float p1[3], p2[3], w1, w2, e1[3], e2[3];
  bike_rider_points(b, p1, &w1, p2, &w2);
  pegs(e1, e2);
  EXPECT_FLOAT_EQ(w1, 0.5f);
  EXPECT_EQ(w2, 0.0f);
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(p2[k], e2[k]) << "the right foot stays";
  EXPECT_LT(p1[1], e1[1]);
}

TEST_F(RiderPointsTest, CrashedFollowsTheCrashPoints) {
  const float a[3] = {41, 0.5f, 39}, c[3] = {38, 0.7f, 42};
  for (int k = 0; k < 3; k++) {
    b->crash_point_a[k] = a[k];
    b->crash_point_b[k] = c[k];
  }
  struct Row { int timer; float k; };
  // k follows (timer - 64) / 64, held between 1/128 and 1: 96 gives 0.5, while 64 and 10 both sit
  // at the lower limit.
  const Row rows[] = {{1000, 1.0f}, {128, 1.0f}, {96, 0.5f}, {64, 1.0f / 128}, {10, 1.0f / 128}};
  for (const Row &row : rows) {
    b->crash_timer = row.timer;
    // A full dab from 128 on must change nothing; below that it is 0, so the expected points need
    // no dab term.
    b->dab_level = row.timer >= 128 ? 1.0f : 0.0f;   // skipped from 128 on
    float p1[3], p2[3], w1, w2;
    bike_rider_points(b, p1, &w1, p2, &w2);
    EXPECT_EQ(w1, 1.0f) << row.timer;
    EXPECT_EQ(w2, 1.0f) << row.timer;
    // The lifted pegs, moved towards the crash points by k.
    float f = (row.timer < 128 ? row.timer : 128) / 128.0f;
    // At timer 96, f is 0.75, so spread is 0.25, up is the full 1.75 and back is 1. At 64, f is
    // 0.5: spread is 0, up is still 1.75 and back is about 0.67.
    float spread = std::fmin(std::fmax(2 * f - 1, 0.0f), 1.0f) * 0.5f;
    float up = std::fmin(2 * f, 1.0f) * 1.75f, back = std::fmin(f * 4 / 3, 1.0f);
    float l[3] = {b->info.peg_points[0][0] - spread, b->info.peg_points[0][1] + up,
                  b->info.peg_points[0][2] + back};
    float lw[3];
    world_point(b->bodies[FRAME_BODY], l, lw);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(p1[k], lw[k] + (a[k] - lw[k]) * row.k, 1e-4) << "timer " << row.timer << " [" << k << "]";
    // From 128 on k is 1, so the foot lands exactly on its crash point.
    if (row.timer >= 128) {
      for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(p2[k], c[k]) << row.timer;
    }
  }
}

// Within each compared pair only dab_level differs, so the crash points need not be set. r1 is
// used twice: first without a dab at 128, then without one at 127.
TEST_F(RiderPointsTest, DabSkippedFromCrashTimer128) {
  b->dab_level = 1.0f;
  b->crash_timer = 127;
  float p1[3], p2[3], q1[3], q2[3];
  bike_rider_points(b, p1, nullptr, p2, nullptr);
  b->crash_timer = 128;
  bike_rider_points(b, q1, nullptr, q2, nullptr);
  b->dab_level = 0.0f;
  float r1[3], r2[3];
  bike_rider_points(b, r1, nullptr, r2, nullptr);
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(q1[k], r1[k]) << "no dab at 128";
  b->crash_timer = 127;
  bike_rider_points(b, r1, nullptr, r2, nullptr);
  EXPECT_NE(p1[1], r1[1]) << "the dab still acts at 127";
}

}  // namespace
