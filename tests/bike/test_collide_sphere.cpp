// Shape spheres against the terrain, against each other and against a
// wheel torus; the ground spring check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "bike/bike_collide.h"
#include "collide_fixture.h"

namespace {

using namespace collide_test;

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

ShapeSphere sphere(float x, float y, float z, float r, float mu = 0.8f, float k = 5000,
                   float c = 400) {
  return ShapeSphere{{x, y, z}, r, mu, k, c};
}

using SphereTest = ContactTest;

// ---- Sphere against the terrain -------------------------------------------------------

TEST_F(SphereTest, RestingOnAFlatCell) {
  TestTerrain ground(6, 2.0f, flat);
  const float s[3] = {31.3f, 0.4f, 40.7f};
  float p[3], n[3], d;
  ASSERT_EQ(collide_sphere_terrain(ground.t.get(), s, 0.5f, p, n, &d), 1);
  EXPECT_NEAR(d, 0.1f, 1e-6);
  EXPECT_NEAR(n[1], 1.0f, 1e-6);
  EXPECT_NEAR(p[1], s[1] - 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(p[0], s[0]);
  const float high[3] = {31.3f, 0.6f, 40.7f};
  float keep[3] = {7, 7, 7};
  EXPECT_EQ(collide_sphere_terrain(ground.t.get(), high, 0.5f, keep, n, &d), 0);
  EXPECT_EQ(keep[0], 7.0f) << "outputs untouched";
  const float bad[3] = {NAN, 0.0f, 3.0f};
  EXPECT_EQ(collide_sphere_terrain(ground.t.get(), bad, 0.5f, p, n, &d), 0);
}

TEST_F(SphereTest, TriangleCases) {
  const float tri[9] = {0, 0, 0, 0, 0, 2, 2, 0, 0};  // up, over x, z >= 0, x + z <= 2
  struct Row {
    const char *name;
    float s[3];
    float r;
    float depth;
    float normal[3];
  };
  const float q = std::sqrt(0.5f);
  const Row rows[] = {
      {"over the face", {0.5f, 0.3f, 0.5f}, 0.5f, 0.2f, {0, 1, 0}},
      {"beyond an edge", {-0.3f, 0.4f, 1.0f}, 0.6f, 0.1f, {-0.6f, 0.8f, 0}},
      // The first edge whose segment the centre projects onto decides, even
      // when another edge is nearer.
      {"beyond the hypotenuse", {1.5f, 0.0f, 1.5f}, 0.8f, 0.8f - 1.5f, {1, 0, 0}},
      {"deep under the face", {0.5f, -0.8f, 0.5f}, 0.3f, 1.1f, {0, 1, 0}},
  };
  (void)q;
  for (const Row &row : rows) {
    float p[3], n[3];
    float d = collide_sphere_triangle(p, n, row.s, row.r, tri);
    EXPECT_NEAR(d, row.depth, 1e-5) << row.name;
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(n[k], row.normal[k], 1e-5) << row.name << " normal " << k;
      EXPECT_NEAR(p[k], row.s[k] - row.r * row.normal[k], 1e-5) << row.name << " point " << k;
    }
  }
  // Beyond a corner whose opposite edges it projects onto nowhere: the vertex.
  const float thin[9] = {0, 0, 0, 0, 0, 1, 3, 0, 0};
  const float corner[3] = {3.3f, 0.0f, -0.4f};
  float p[3], n[3];
  EXPECT_NEAR(collide_sphere_triangle(p, n, corner, 0.6f, thin), 0.1f, 1e-5);
  EXPECT_NEAR(n[0], 0.6f, 1e-5);
  EXPECT_NEAR(n[2], -0.8f, 1e-5);

  // Deep under a sloped face, below it along the normal but outside its
  // vertical prism: nothing.
  const float sloped[9] = {0, 0, 0, 0, 2, 2, 2, 0, 0};
  const float h = std::sqrt(2.0f);
  const float out[3] = {0.2f, 1.6f - h, 1.6f + h};
  EXPECT_EQ(collide_sphere_triangle(p, n, out, 0.3f, sloped), 0.0f);
  const float in[3] = {0.1f, 0.2f - h, 0.2f + h};
  EXPECT_NEAR(collide_sphere_triangle(p, n, in, 0.3f, sloped), 2.3f, 1e-5) << "inside the prism";
  EXPECT_NEAR(n[2], -h / 2, 1e-5) << "the face normal";
}

TEST_F(SphereTest, CentresOnEdgesGiveFiniteNormals) {
  // Centres rounded onto edges and corners: no direction of their own,
  // the face normal stands in; never a NaN.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 2000; i++) {
    float tri[9] = {u(rng), u(rng) * 0.3f, u(rng), 3 + u(rng), u(rng), 0.3f * u(rng),
                    u(rng), u(rng), 3 + u(rng)};
    // Keep the face up.
    float e1[3], e2[3], n[3];
    v3_sub(e1, tri + 3, tri);
    v3_sub(e2, tri + 6, tri);
    v3_cross(n, e1, e2);
    if (n[1] < 0)
      for (int k = 0; k < 3; k++) std::swap(tri[3 + k], tri[6 + k]);
    int e = i % 3;
    float t = (i % 7 == 0) ? 0.0f : u(rng);
    float s[3];
    for (int k = 0; k < 3; k++) s[k] = tri[3 * e + k] + (tri[3 * ((e + 1) % 3) + k] - tri[3 * e + k]) * t;
    float p[3], m[3];
    float d = collide_sphere_triangle(p, m, s, 0.5f, tri);
    ASSERT_TRUE(std::isfinite(d)) << i;
    for (int k = 0; k < 3; k++) ASSERT_TRUE(std::isfinite(m[k])) << i;
    EXPECT_NEAR(v3_dot(m, m), 1.0f, 1e-4) << i;
    EXPECT_LE(d, 0.5f + 1e-4f) << i;
  }
}

TEST_F(SphereTest, EqualDepthKeepsTheFirstTriangle) {
  TestTerrain ground(6, 2.0f, flat);
  // On the diagonal of an even cell, over both of its triangles.
  const float s[3] = {21.0f, 0.3f, 21.0f};
  float p[3], n[3], d;
  ASSERT_EQ(collide_sphere_terrain(ground.t.get(), s, 0.5f, p, n, &d), 1);
  EXPECT_NEAR(d, 0.2f, 1e-6);
  float tri[9], q[3], m[3];
  collide_cell_triangle(ground.t.get(), 10, 10, 0, tri);
  EXPECT_NEAR(collide_sphere_triangle(q, m, s, 0.5f, tri), 0.2f, 1e-6) << "the first triangle touches";
}

TEST_F(SphereTest, ShapeOnTheGroundMakesJointsOnlyWithABody) {
  TestTerrain ground(6, 2.0f, flat);
  TestShape cached({sphere(0, 0, 0, 0.5f, 0.3f), sphere(0, 2, 0, 0.5f), sphere(1, 0, 0, 0.5f, 0.9f)});
  CollisionShape *copy = cached.copy();
  const float pos[3] = {30, 0.4f, 30};
  JointRecorder joints;
  EXPECT_EQ(collide_shape_terrain(copy, nullptr, pos, IDENTITY, ground.t.get()), 1);
  EXPECT_EQ(joints.count(), 0u);
  EXPECT_FLOAT_EQ(copy->spheres[1].centre[1], 2.4f) << "world copy rewritten";
  EXPECT_FLOAT_EQ(cached.cached->spheres[1].centre[1], 2.0f) << "cached shape untouched";

  dBodyID b = body_at(30, 0.4f, 30);
  // Turned a quarter about y: the third sphere moves to -z.
  const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  EXPECT_EQ(collide_shape_terrain(copy, b, pos, quarter, ground.t.get()), 1);
  ASSERT_EQ(joints.count(), 2u);
  EXPECT_NEAR(copy->spheres[2].centre[2], 29.0f, 1e-6);
  float erp, cfm;
  contact_softness(2500, 250, &erp, &cfm);
  for (size_t i = 0; i < 2; i++) {
    const dContact &c = joints[i].contact;
    EXPECT_EQ(joints[i].b1, b);
    EXPECT_EQ(joints[i].b2, nullptr);
    EXPECT_EQ(c.surface.mode, dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM);
    EXPECT_FLOAT_EQ((float)c.surface.soft_erp, erp) << "ground stiffness, not the sphere's";
    EXPECT_FLOAT_EQ((float)c.surface.soft_cfm, cfm);
    EXPECT_NEAR(c.geom.depth, 0.1, 1e-6);
  }
  EXPECT_NEAR(joints[0].contact.surface.mu, 0.3, 1e-6);
  EXPECT_NEAR(joints[1].contact.surface.mu, 0.9, 1e-6);
  mem_free(copy);
}

TEST_F(SphereTest, UnitMassRestsAtWeightOverStiffness) {
  // k = 2500 with c = 250 holds a weight of 32 at 32 / 2500 = 0.0128 ft.
  TestTerrain ground(6, 2.0f, flat);
  TestShape cached({sphere(0, 0, 0, 0.5f, 1.0f)});
  CollisionShape *copy = cached.copy();
  dBodyID b = body_at(30.3f, 0.5f, 30.3f);
  for (int tick = 0; tick < 512; tick++) {
    float pos[3], rot[9];
    collide_body_pose(b, pos, rot);
    collide_shape_terrain(copy, b, pos, rot, ground.t.get());
    dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  EXPECT_NEAR(0.5 - dBodyGetPosition(b)[1], 0.0128, 2e-4);
  EXPECT_NEAR(dBodyGetLinearVel(b)[1], 0.0, 1e-3);
  mem_free(copy);
}

// ---- Sphere sets ----------------------------------------------------------------------

TEST_F(SphereTest, SpherePairs) {
  ShapeSphere a = sphere(1, 2, 3, 1.0f, 0.4f, 6000, 300);
  ShapeSphere b = sphere(1, 2, 4.5f, 1.0f, 0.7f, 3000, 500);
  dBodyID ba = body_at(1, 2, 3), bb = body_at(1, 2, 4.5f);
  dBodySetLinearVel(ba, 0, 0, 2);
  ContactReport rep{};
  rep.feedback.f1[0] = 5;
  ASSERT_EQ(collide_sphere_sphere(&a, ba, &b, bb, COLLIDE_REPORT_ONLY, &rep), 1);
  EXPECT_FLOAT_EQ(rep.depth, 0.5f);
  EXPECT_FLOAT_EQ(rep.point[2], 3.75f) << "0.75 from A";
  EXPECT_FLOAT_EQ(rep.normal[2], 1.0f) << "towards B";
  EXPECT_FLOAT_EQ(rep.velocity[2], 2.0f) << "A's body at the point";
  EXPECT_EQ(rep.feedback.f1[0], 0.0);

  JointRecorder joints;
  ASSERT_EQ(collide_sphere_sphere(&a, ba, &b, bb, COLLIDE_JOINT, nullptr), 1);
  ASSERT_EQ(joints.count(), 1u);
  EXPECT_EQ(joints[0].b1, bb);
  EXPECT_EQ(joints[0].b2, ba);
  EXPECT_NEAR(joints[0].contact.surface.mu, 0.4, 1e-6);
  float erp, cfm;
  contact_softness(3000, 300, &erp, &cfm);
  EXPECT_FLOAT_EQ((float)joints[0].contact.surface.soft_cfm, cfm) << "the smaller k and c";

  // Merely touching: no overlap. Static pair: overlap, nothing else.
  ShapeSphere c = sphere(1, 2, 5, 1.0f);
  EXPECT_EQ(collide_sphere_sphere(&a, ba, &c, bb, COLLIDE_JOINT, nullptr), 0);
  EXPECT_EQ(collide_sphere_sphere(&a, nullptr, &b, nullptr, COLLIDE_JOINT, nullptr), 1);
  EXPECT_EQ(joints.count(), 1u);
  ShapeSphere bad = sphere(NAN, 2, 3, 1.0f);
  EXPECT_EQ(collide_sphere_sphere(&a, ba, &bad, bb, COLLIDE_JOINT, nullptr), 0);
}

TEST_F(SphereTest, HostileSphereValuesMakeNoUnsoundJoint) {
  // Shape files are read as they are: a negative stiffness or damping must
  // not reach the solver as a negative CFM, nor a negative friction as mu.
  dBodyID ba = body_at(0, 0, 0), bb = body_at(1.5f, 0, 0);
  struct Row { const char *name; float mu, k, c; bool joint; float want_mu; };
  const Row rows[] = {{"sound", 0.6f, 5000, 400, true, 0.6f},
                      {"stiffness far below zero", 0.6f, -1e6f, 400, false, 0},
                      {"damping below zero", 0.6f, 5000, -300, false, 0},
                      {"friction below zero", -2.0f, 5000, 400, true, 0.0f}};
  for (const Row &row : rows) {
    ShapeSphere a = sphere(0, 0, 0, 1.0f, row.mu, row.k, row.c);
    ShapeSphere b = sphere(1.5f, 0, 0, 1.0f, 1.0f, 60000, 6000);
    JointRecorder joints;
    EXPECT_EQ(collide_sphere_sphere(&a, ba, &b, bb, COLLIDE_JOINT, nullptr), 1) << row.name;
    ASSERT_EQ(joints.count(), row.joint ? 1u : 0u) << row.name;
    if (!row.joint) continue;
    const dContact &c = joints[0].contact;
    EXPECT_GT(c.surface.soft_cfm, 0.0) << row.name;
    EXPECT_NEAR(c.surface.mu, row.want_mu, 1e-6) << row.name;
  }
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

TEST_F(SphereTest, PenaltyForcesAreBoundedAndSkipDisabledBodies) {
  ShapeSphere a = sphere(0, 0, 0, 1.0f, 1, 6000, 300);
  ShapeSphere b = sphere(1.5f, 0, 0, 1.0f, 1, 1000, 100);
  dBodyID ba = body_at(0, 0, 0), bb = body_at(1.5f, 0, 0);
  ASSERT_EQ(collide_sphere_sphere(&a, ba, &b, bb, COLLIDE_PENALTY, nullptr), 1);
  EXPECT_NEAR(dBodyGetForce(bb)[0], 500.0, 1e-3) << "depth x the smaller stiffness";
  EXPECT_NEAR(dBodyGetForce(ba)[0], -500.0, 1e-3);
  dBodySetForce(ba, 0, 0, 0);
  dBodySetForce(bb, 0, 0, 0);

  ShapeSphere hard = sphere(1.5f, 0, 0, 1.0f, 1, 60000, 100);
  dBodyDisable(bb);
  ASSERT_EQ(collide_sphere_sphere(&a, ba, &hard, bb, COLLIDE_PENALTY, nullptr), 1);
  EXPECT_NEAR(dBodyGetForce(ba)[0], -1000.0, 1e-3) << "capped";
  EXPECT_EQ(dBodyGetForce(bb)[0], 0.0) << "disabled";
  dBodyEnable(bb);
}

// At rest the speed term vanishes, so its sign and which body it reads do
// not show: the pair closing (or opening) at 2 ft/s, k = 1000, c = 100 and
// depth 0.5 push with depth k + closing speed c on B and its negative on A.
TEST_F(SphereTest, PenaltyForceTakesTheClosingSpeed) {
  struct Case { const char *what; float va, vb, push; };
  const Case cases[] = {
      {"A runs into B", 2.0f, 0.0f, 700.0f},
      {"B runs into A", 0.0f, -2.0f, 700.0f},
      {"both close by 1", 1.0f, -1.0f, 700.0f},
      {"A moves away", -2.0f, 0.0f, 300.0f},
      {"both move on together", 2.0f, 2.0f, 500.0f},
  };
  for (const Case &k : cases) {
    ShapeSphere a = sphere(0, 0, 0, 1.0f, 1, 6000, 300);
    ShapeSphere b = sphere(1.5f, 0, 0, 1.0f, 1, 1000, 100);
    dBodyID ba = body_at(0, 0, 0), bb = body_at(1.5f, 0, 0);
    dBodySetLinearVel(ba, k.va, 0, 0);
    dBodySetLinearVel(bb, k.vb, 0, 0);
    ASSERT_EQ(collide_sphere_sphere(&a, ba, &b, bb, COLLIDE_PENALTY, nullptr), 1) << k.what;
    EXPECT_NEAR(dBodyGetForce(bb)[0], k.push, 1e-3) << k.what;
    EXPECT_NEAR(dBodyGetForce(ba)[0], -k.push, 1e-3) << k.what;
    EXPECT_EQ(dBodyGetForce(bb)[1], 0.0) << k.what << ": along the line of centres only";
  }
}

TEST_F(SphereTest, CoincidentCentresMakeNoJointAndNoForce) {
  ShapeSphere a = sphere(0, 1, 0, 0.5f), b = sphere(0, 1, 0, 0.3f);
  dBodyID ba = body_at(0, 1, 0), bb = body_at(0, 1, 0);
  JointRecorder joints;
  ContactReport rep{};
  for (int mode : {COLLIDE_REPORT_ONLY, COLLIDE_JOINT, COLLIDE_PENALTY})
    EXPECT_EQ(collide_sphere_sphere(&a, ba, &b, bb, mode, &rep), 1) << "mode " << mode;
  EXPECT_EQ(joints.count(), 0u);
  EXPECT_EQ(rep.depth, 0.0f);
  EXPECT_EQ(dBodyGetForce(ba)[1], 0.0);
  EXPECT_EQ(dBodyGetForce(bb)[1], 0.0);
}

TEST_F(SphereTest, ShapeAgainstShape) {
  TestShape sa({sphere(0, 0, 0, 0.5f), sphere(0, 1, 0, 0.5f)});
  TestShape sb({sphere(0, 0, 0, 0.5f)});
  CollisionShape *a = sa.copy(), *b = sb.copy();
  const float pa[3] = {0, 0, 0}, near[3] = {0.8f, 0.9f, 0}, far[3] = {5, 0, 0};
  JointRecorder joints;
  EXPECT_EQ(collide_shape_shape(a, nullptr, pa, IDENTITY, b, nullptr, near, IDENTITY, 0), 1);
  EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 0.8f);
  // Apart by more than the bounding radii: not even transformed.
  EXPECT_EQ(collide_shape_shape(a, nullptr, pa, IDENTITY, b, nullptr, far, IDENTITY, 0), 0);
  EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 0.8f) << "keeps the last placement";
  dBodyID bb = body_at(0.8f, 0.9f, 0);
  EXPECT_EQ(collide_shape_shape(a, nullptr, pa, IDENTITY, b, bb, near, IDENTITY, 0), 1);
  EXPECT_EQ(joints.count(), 1u) << "only the upper sphere reaches";
  mem_free(a);
  mem_free(b);
}

TEST_F(SphereTest, StaticObjectPushesPartsAndWheelsAway) {
  // A track object has no body: its joints are attached as (none, body),
  // and ODE turns the normal round for them. Either way the moving part
  // must come away from the object after one world step.
  TestShape post({sphere(0, 0, 0, 0.5f, 1.0f, 20000, 500)});
  TestShape part({sphere(0, 0, 0, 0.5f, 1.0f, 20000, 500)});
  CollisionShape *obj = post.copy(), *mine = part.copy();
  const float at[3] = {10, 5, 10}, beside[3] = {10.8f, 5, 10};   // 0.2 ft overlap along +x
  struct Row { const char *name; bool object_first; };
  for (Row row : {Row{"part first", false}, Row{"object first", true}}) {
    dBodyID body = body_at(beside[0], beside[1], beside[2]);
    dBodySetGravityMode(body, 0);
    int hit = row.object_first
                  ? collide_shape_shape(obj, nullptr, at, IDENTITY, mine, body, beside, IDENTITY, 0)
                  : collide_shape_shape(mine, body, beside, IDENTITY, obj, nullptr, at, IDENTITY, 0);
    ASSERT_EQ(hit, 1) << row.name;
    dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    EXPECT_GT(dBodyGetLinearVel(body)[0], 0.1) << row.name << ": pushed along +x, away";
  }
  // A wheel beside the object: the torus's sphere is the first of the pair.
  dBodyID wb = body_at(10, 5, 11.2f);
  dBodySetGravityMode(wb, 0);
  WheelContact w = make_wheel(wb, 0.8f, 0.3f);
  ASSERT_EQ(collide_shape_wheel(obj, nullptr, at, IDENTITY, &w, COLLIDE_JOINT), 1);
  dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_GT(dBodyGetLinearVel(wb)[2], 0.1) << "the wheel is pushed along +z, away";
  mem_free(obj);
  mem_free(mine);
}

TEST_F(SphereTest, ShapeAgainstWheel) {
  const float R = 0.8f, r = 0.3f;
  dBodyID wb = body_at(0, 1, 0);
  WheelContact w = make_wheel(wb, R, r);
  // A sphere on the axle line: the wheel sphere sits on the rim point along
  // (0, R, 0), the first fallback not along the axle.
  TestShape on_axle({sphere(0, 0, 0, 0.6f)});
  CollisionShape *s = on_axle.copy();
  const float axle_pos[3] = {0.3f, 1.0f, 0.0f};
  ContactReport keep = w.report;
  ASSERT_EQ(collide_shape_wheel(s, nullptr, axle_pos, IDENTITY, &w, COLLIDE_REPORT_ONLY), 1);
  EXPECT_GT(w.report.depth, 0.0f) << "no ground contact: the report is taken";
  float dist = std::hypot(0.3f, 0.8f), depth = 0.9f - dist;
  EXPECT_NEAR(w.report.depth, depth, 1e-5);
  EXPECT_NEAR(w.report.point[1], 1.8f - 0.8f * (0.3f - depth / 2) / dist, 1e-5);

  // A wheel with a ground contact keeps it, however deep the touch.
  w.report = keep;
  w.report.depth = 0.01f;
  w.report.normal[1] = 1.0f;
  TestShape deep({sphere(0, 0, 0, 0.5f)});
  CollisionShape *d = deep.copy();
  const float under[3] = {0, -0.2f, 0};
  ASSERT_EQ(collide_shape_wheel(d, nullptr, under, IDENTITY, &w, COLLIDE_REPORT_ONLY), 1);
  EXPECT_FLOAT_EQ(w.report.depth, 0.01f);
  EXPECT_FLOAT_EQ(w.report.normal[1], 1.0f);

  // Beyond reach: nothing.
  const float away[3] = {0, 1, 3};
  EXPECT_EQ(collide_shape_wheel(d, nullptr, away, IDENTITY, &w, COLLIDE_JOINT), 0);

  // Joints: wheel sphere first in the pair, the shape's body second.
  w.report.depth = 0;
  dBodyID sb = body_at(0, -0.2f, 0);
  JointRecorder joints;
  ASSERT_EQ(collide_shape_wheel(d, sb, under, IDENTITY, &w, COLLIDE_JOINT), 1);
  ASSERT_EQ(joints.count(), 1u);
  EXPECT_EQ(joints[0].b1, sb);
  EXPECT_EQ(joints[0].b2, wb);
  EXPECT_NEAR(joints[0].contact.geom.normal[1], -1.0, 1e-6) << "from the wheel to the sphere";
  mem_free(s);
  mem_free(d);
}

// Spheres about a turned wheel at track-sized coordinates, most just beyond
// or just inside the tube where the rim reaches furthest along an axis (the
// face of its box): every call makes the same contacts and the same report
// with the rim-box skip on as off. A clearance 0.01 ft short fails it.
TEST_F(SphereTest, TheRimBoxSkipsNoSphereThatTouches) {
  const float R = 0.833333f, r = 0.333333f;
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  dBodyID sb = body_at(0, 0, 0);
  int touched = 0, skipped_near = 0;
  for (int n = 0; n < 4000; n++) {
    const float c[3] = {300.0f + u(rng), 20.0f + u(rng), -200.0f + u(rng)};
    dBodyID wb = body_at(c[0], c[1], c[2]);
    dMatrix3 turn;
    dRFromEulerAngles(turn, 3.2f * u(rng), 3.2f * u(rng), 3.2f * u(rng));
    dBodySetRotation(wb, turn);
    WheelContact w = make_wheel(wb, R, r);
    float wc[3], a[3];
    ASSERT_TRUE(collide_wheel_frame(&w, wc, a));
    // The rim point furthest along axis k, one way or the other.
    const int k = n % 3;
    const float sign = (n / 3) % 2 ? 1.0f : -1.0f;
    const float a2 = v3_dot(a, a);
    float e[3] = {0, 0, 0}, q[3];
    e[k] = sign;
    for (int m = 0; m < 3; m++) q[m] = e[m] - a[m] * (a[k] * sign) / a2;
    const float ql = std::sqrt(v3_dot(q, q));
    const float rho = n % 5 == 0 ? 0.0f : 0.2f + 0.3f * (u(rng) + 1.0f);
    // Beyond the tube along the axis by about the clearance, give or take.
    const float gap = r + rho + 0.03f * u(rng);
    TestShape one({sphere(0, 0, 0, rho), sphere(0.3f * u(rng), 0.3f * u(rng), 0.3f * u(rng), 0.25f)});
    CollisionShape *shape = one.copy();
    float pos[3];
    for (int m = 0; m < 3; m++) pos[m] = wc[m] + q[m] * (R / ql) + e[m] * gap;
    std::vector<JointRecorder::Joint> made[2];
    ContactReport report[2];
    int hit[2];
    for (int box = 0; box < 2; box++) {
      g_shape_wheel_box = box;
      w.report = ContactReport{};
      JointRecorder joints;
      hit[box] = collide_shape_wheel(shape, sb, pos, IDENTITY, &w, COLLIDE_JOINT);
      for (size_t j = 0; j < joints.count(); j++) made[box].push_back(joints[j]);
      report[box] = w.report;
      dJointGroupEmpty((dJointGroupID)g_contact_group);
    }
    g_shape_wheel_box = 1;
    touched += hit[0];
    skipped_near += !hit[0] && std::fabs(gap - r - rho) < 0.005f;
    ASSERT_EQ(hit[1], hit[0]) << "pose " << n;
    ASSERT_EQ(made[1].size(), made[0].size()) << "pose " << n;
    for (size_t j = 0; j < made[0].size(); j++)
      EXPECT_EQ(std::memcmp(&made[1][j].contact, &made[0][j].contact, sizeof(dContact)), 0) << "pose " << n;
    EXPECT_EQ(std::memcmp(&report[1], &report[0], sizeof(ContactReport)), 0) << "pose " << n;
    mem_free(shape);
    dBodyDestroy(wb);
    bodies.pop_back();
  }
  EXPECT_GT(touched, 1000);
  EXPECT_GT(skipped_near, 50);
}

// The whole-shape skip above the ground and the placing kept for the same
// pose: the same contacts as the sphere by sphere path, with the shape
// lowered through the margin over bumps and a cliff edge, turned and moved.
TEST_F(SphereTest, ShapeShortcutsMakeTheSameContacts) {
  TestTerrain ground(6, 2.0f, [](float x, float z) {
    return (x > 60.0f ? 12.0f : 0.0f) + 0.6f * std::sin(x * 0.31f) * std::cos(z * 0.23f);
  });
  TestShape cached({sphere(0, 0, 0, 0.5f), sphere(0, 2, 0, 0.4f), sphere(1.5f, 0.2f, 0, 0.3f)});
  CollisionShape *copy = cached.copy();
  const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  struct Row {
    const char *name;
    float x, z;
    const float *rot;
  };
  const Row rows[] = {{"mid cell", 41.3f, 52.7f, IDENTITY},
                      {"turned on a grid corner", 40.0f, 52.0f, quarter},
                      {"on the cliff edge", 60.6f, 40.1f, IDENTITY},
                      {"off the grid", -7.0f, 300.0f, quarter}};
  dBodyID b = body_at(30, 0, 30);
  for (const Row &row : rows) {
    int i0, i1, j0, j1;
    collide_cell_range(ground.t.get(), row.x, row.z, 2.5f, &i0, &i1, &j0, &j1);
    const float top = collide_cells_top(ground.t.get(), i0, i1, j0, j1);
    int touched = 0, clear = 0;
    // From touching to well clear, in steps finer than the margin.
    for (float lift = -1.5f; lift < 0.1f; lift += 0.003f) {
      const float pos[3] = {row.x, top + 0.5f + lift, row.z};
      std::vector<JointRecorder::Joint> made[3];
      int hit[3];
      const int settings[3][2] = {{0, 0}, {1, 0}, {1, 1}};   // shape skip, reuse
      for (int k = 0; k < 3; k++) {
        g_ground_shape_skip = settings[k][0];
        g_shape_place_reuse = settings[k][1];
        JointRecorder joints;
        hit[k] = collide_shape_terrain(copy, b, pos, row.rot, ground.t.get());
        for (size_t n = 0; n < joints.count(); n++) made[k].push_back(joints[n]);
      }
      (hit[0] ? touched : clear)++;
      for (int k = 1; k < 3; k++) {
        EXPECT_EQ(hit[k], hit[0]) << row.name << " lift " << lift << " setting " << k;
        ASSERT_EQ(made[k].size(), made[0].size()) << row.name << " lift " << lift << " setting " << k;
        for (size_t n = 0; n < made[0].size(); n++) {
          const dContactGeom &g = made[k][n].contact.geom, &g0 = made[0][n].contact.geom;
          bool same = g.depth == g0.depth;
          for (int m = 0; m < 3; m++) same = same && g.pos[m] == g0.pos[m] && g.normal[m] == g0.normal[m];
          EXPECT_TRUE(same) << row.name << " lift " << lift << " setting " << k;
        }
      }
    }
    EXPECT_GT(touched, 0) << row.name;
    EXPECT_GT(clear, 0) << row.name;
  }
  g_ground_shape_skip = g_shape_place_reuse = 1;
  // A new pose is placed even right after the same shape was placed.
  const float a[3] = {10, 5, 10}, c[3] = {11, 5, 10};
  collide_shape_transform(copy, a, IDENTITY);
  collide_shape_transform(copy, c, IDENTITY);
  EXPECT_FLOAT_EQ(copy->spheres[2].centre[0], 12.5f) << "placed at the new pose";
  collide_shape_transform(copy, c, quarter);
  EXPECT_FLOAT_EQ(copy->spheres[2].centre[2], 8.5f) << "placed at the new rotation";
  mem_free(copy);
}

}  // namespace
