// Building bikes in the physics world: masses, inertia, the rest pose and
// joint stops, reset after a crash, spawn placement, the live level, the
// plate texture's accounting and freeing without leaks.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "bike_fixture.h"
#include "core/file_fixtures.h"
#include "core/shape.h"

using bike_test::BikeTest;
using bike_test::body_mass;
using bike_test::group_total_mass;
using bike_test::model_group;

namespace {

// Centre of mass of the seven bodies, world frame.
void centre_of_mass(const Bike *b, double out[3]) {
  // Sums mass times position over the bodies and divides by the total mass.
  double total = 0;
  out[0] = out[1] = out[2] = 0;
  for (dBodyID id : b->bodies) {
    const double m = body_mass(id);
    const dReal *p = dBodyGetPosition(id);
    for (int i = 0; i < 3; i++) out[i] += m * p[i];
    total += m;
  }
  for (int i = 0; i < 3; i++) out[i] /= total;
}

// Every joint reading (hinge angles, slider position, rider hinge-2 angle 1).
std::vector<double> joint_readings(const Bike *b) {
  // ODE measures these readings from the pose in which each joint was set up, so all of them are 0
  // at rest, and moving or turning the bike as a whole does not change them. The order matters to
  // callers: entry 5 is the rider joint.
  return {
      dJointGetHingeAngle(b->joints[FRONT_AXLE_JOINT]),
      dJointGetHingeAngle(b->joints[REAR_AXLE_JOINT]),
      dJointGetHingeAngle(b->joints[STEERING_JOINT]),
      dJointGetSliderPosition(b->joints[FORK_JOINT]),
      dJointGetHingeAngle(b->joints[SWINGARM_JOINT]),
      dJointGetHinge2Angle1(b->joints[RIDER_JOINT]),
  };
}

void expect_at_rest(const Bike *b, const std::string &label) {
  const std::vector<double> r = joint_readings(b);
  for (size_t i = 0; i < r.size(); i++) EXPECT_NEAR(r[i], 0, 1e-9) << label << " joint " << i;
}

// Compares world positions, so unlike expect_at_rest it only holds for a bike that has not been
// moved from where it was created.
void expect_rest_positions(const Bike *b, const std::string &label) {
  const BikeInfo &in = b->info;
  // This list must stay in the order of the body indices, because the loop pairs rest[i] with
  // bodies[i].
  const float *rest[BIKE_BODY_COUNT] = {in.frame_pos, in.front_wheel_pos, in.rear_wheel_pos,
                                        in.steering_pos, in.lower_fork_pos, in.swingarm_pos,
                                        in.rider_pos};
  for (int i = 0; i < BIKE_BODY_COUNT; i++) {
    const dReal *p = dBodyGetPosition(b->bodies[i]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], rest[i][k], 1e-6) << label << " body " << i;
  }
}

}  // namespace

// The total is checked twice, once as stored in the bike and once as the sum over the ODE bodies,
// so the stored value cannot drift from what the physics uses.
TEST_F(BikeTest, TotalMassPerGroup) {
  struct Case {
    const char *model;
    double total;
  };
  const Case cases[] = {
      {"450sxf(2017)", 13.95875}, {"350sxf(2013)", 13.95875}, {"cr250(2007)", 13.864375},
      {"yz250f(2017)", 12.68625}, {"kx125", 12.248125},     {"rs50yz", 11.935625},
  };
  for (const Case &c : cases) {
    Bike *b = make(c.model);
    EXPECT_NEAR(b->total_mass, c.total, 1e-5) << c.model;
    double sum = 0;
    for (dBodyID id : b->bodies) sum += body_mass(id);
    EXPECT_NEAR(sum, c.total, 1e-5) << c.model;
  }
}

TEST_F(BikeTest, Yz250fBodyMassesAndRestCentreOfMass) {
  Bike *b = make();
  // Each entry adds up the parts that share one body, and the swingarm is two equal halves.
  // Together they make 7.365 + 0.5625 + 0.78125 + 0.703125 + 0.703125 + 1.00875 + 1.5625 =
  // 12.68625, the total expected for this model above.
  const double masses[BIKE_BODY_COUNT] = {4.24 + 3.125, 0.40625 + 0.15625, 0.46875 + 0.3125,
                                          0.703125, 0.703125, 2 * 0.504375, 1.5625};
  for (int i = 0; i < BIKE_BODY_COUNT; i++) EXPECT_NEAR(body_mass(b->bodies[i]), masses[i], 1e-6) << "body " << i;
  double com[3];
  centre_of_mass(b, com);
  EXPECT_NEAR(com[0], 0, 1e-9);
  EXPECT_NEAR(com[1], 2.1814873, 1e-5);
  EXPECT_NEAR(com[2], 3.6207513, 1e-5);
}

TEST_F(BikeTest, FrontWheelInertia) {
  Bike *b = make();
  dMass m;
  dBodyGetMass(b->bodies[FRONT_WHEEL_BODY], &m);
  EXPECT_NEAR(m.mass, 0.5625, 1e-7);
  // Hub sphere 2/5 m r^2, plus 16 tyre spheres on the ring of radius R.
  EXPECT_NEAR(m.I[0], 0.3157983, 1e-6);    // about the axle
  // ODE stores the tensor as three rows of four, so the diagonal is at 0, 5 and 10. The wheel is
  // symmetric about its axle along x, which makes the other two diagonal terms equal.
  EXPECT_NEAR(m.I[5], 0.1747394, 1e-6);
  EXPECT_NEAR(m.I[10], 0.1747394, 1e-6);
  // These are the off-diagonal terms; 3, 7 and 11 are padding and are not looked at. They vanish
  // only if the tyre spheres are spread evenly around the ring.
  for (int off : {1, 2, 4, 6, 8, 9}) EXPECT_NEAR(m.I[off], 0, 1e-9) << off;
  for (int i = 0; i < 3; i++) EXPECT_NEAR(m.c[i], 0, 1e-12);
  // The same routine builds the rear wheel from its own values.
  dBodyGetMass(b->bodies[REAR_WHEEL_BODY], &m);
  // The hub gives 0.3125 * 0.4 * 0.5^2 = 0.03125. The tyre gives 0.46875 * (0.0444 + 0.5625) =
  // 0.2845, where the first term is each sphere about its own centre and the second moves it out
  // to the ring radius of 0.75. The sum is about 0.31576.
  EXPECT_NEAR(m.I[0], 0.3125 * 0.4 * 0.25 + 0.46875 * (0.4 * 0.333333 * 0.333333 + 0.75 * 0.75), 1e-6);
}

TEST_F(BikeTest, ForkLegsAndSwingarmMassesFollowTheirAxes) {
  Bike *b = make();
  dMass m;
  // Fork legs tilt back with the fork axis: the inertia's yz term is negative
  // (mass runs along (0, cos, sin) of the tilt).
  dBodyGetMass(b->bodies[STEERING_BODY], &m);
  // Index 6 is the yz term, minus the sum of m * y * z. Mass along (0, cos, sin) has y and z of
  // the same sign, which makes it negative; the swingarm's (0, -sin, cos) has opposite signs,
  // which makes it positive.
  EXPECT_LT(m.I[6], 0);
  dMass lower;
  dBodyGetMass(b->bodies[LOWER_FORK_BODY], &lower);
  // The legs are split evenly between the steering body and the lower fork body, so their tensors
  // must match exactly.
  for (int i = 0; i < 12; i++) EXPECT_EQ(m.I[i], lower.I[i]) << i;
  // The swingarm falls towards the rear axle: mass along (0, -sin, cos).
  dBodyGetMass(b->bodies[SWINGARM_BODY], &m);
  EXPECT_GT(m.I[6], 0);
  EXPECT_NEAR(m.mass, 2 * 0.504375, 1e-7);
}

TEST_F(BikeTest, FreshBikeAtRest) {
  Bike *b = make();
  expect_at_rest(b, "fresh");
  expect_rest_positions(b, "fresh");
  EXPECT_EQ(b->live_level, 1);
  for (dBodyID id : b->bodies) EXPECT_TRUE(dBodyIsEnabled(id));
  // Body 0 is the rider and body 1 the frame. The order matters because other tests look at body 0
  // to see whether the rider is still attached.
  EXPECT_EQ(dJointGetBody(b->joints[RIDER_JOINT], 0), b->bodies[RIDER_BODY]);
  EXPECT_EQ(dJointGetBody(b->joints[RIDER_JOINT], 1), b->bodies[FRAME_BODY]);
  // ODE keeps only the pointer it is given and writes the joint forces there at each step, so the
  // storage has to be the bike's own and live as long as the joints.
  for (int i = 0; i < BIKE_JOINT_COUNT; i++) EXPECT_EQ(dJointGetFeedback(b->joints[i]), &b->joint_feedback[i]) << i;
  const float controls[] = {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer,
                            b->dab, b->dab_level, b->back_up, b->lean};
  for (float c : controls) EXPECT_EQ(c, 0);
  EXPECT_EQ(b->gear, 0);
  EXPECT_EQ(b->gate_ticks.count, 0);
  EXPECT_GE(b->gate_ticks.capacity, 16);
  EXPECT_GE(b->robot_line.capacity, 16);
  EXPECT_EQ(b->robot_line.elem_size, (int)sizeof(LinePoint));
  EXPECT_EQ(b->pair_tick, -1);
  EXPECT_EQ(b->robot_limit_tick, -1000000);
  EXPECT_EQ(b->land_damping, 1);
  EXPECT_EQ(b->options, 141);
  EXPECT_EQ(b->options2, 0);
  // The ratio is kept as a fraction of tooth counts: 50 / 13 is about 3.846.
  EXPECT_FLOAT_EQ(b->final_drive, 50.0f / 13.0f);
  EXPECT_EQ(b->engine_inertia, b->info.engine_inertia);
  EXPECT_EQ(b->front_contact.body, b->bodies[FRONT_WHEEL_BODY]);
  EXPECT_EQ(b->rear_contact.ring_radius, 0.75f);
  EXPECT_EQ(b->front_contact.axle[0], 1);
}

// Some defaults are the middle of a range: the fork spring rate is (335.9845 + 873.5597) / 2 =
// 604.772 and the shock spring rate is (2217.498 + 4905.374) / 2 = 3561.436. The angles are in
// radians, so 0.7853982 is 45 degrees and 0.0872665 is 5 degrees.
TEST_F(BikeTest, SetupDefaults) {
  Bike *b = make();
  struct Case {
    const char *field;
    float value, expected;
  };
  const Case cases[] = {
      {"fork_hs_compression", b->fork_hs_compression, 60}, {"fork_ls_compression", b->fork_ls_compression, 0},
      {"fork_hs_rebound", b->fork_hs_rebound, 30},         {"fork_ls_rebound", b->fork_ls_rebound, 0},
      {"fork_spring_rate", b->fork_spring_rate, (335.9845f + 873.5597f) / 2},
      {"fork_preload", b->fork_preload, 0.0416665f},       {"fork_oil_level", b->fork_oil_level, 0.416667f},
      {"shock_hs_compression", b->shock_hs_compression, 1600}, {"shock_ls_compression", b->shock_ls_compression, 0},
      {"shock_hs_rebound", b->shock_hs_rebound, 1200},     {"shock_ls_rebound", b->shock_ls_rebound, 150},
      {"shock_spring_rate", b->shock_spring_rate, (2217.498f + 4905.374f) / 2},
      {"shock_preload", b->shock_preload, 0.1666665f},
      {"rider_yspring", b->rider_yspring, 0.5f},           {"rider_ydamping", b->rider_ydamping, 0.75f},
      {"leveling", b->leveling, 20},                       {"roll_damping", b->roll_damping, 60},
      {"roll_limit_factor", b->roll_limit_factor, 10},     {"roll_limit_angle", b->roll_limit_angle, 0.7853982f},
      {"steering_damping", b->steering_damping, 45},       {"steering_strength", b->steering_strength, 75},
      {"max_steering_force", b->max_steering_force, 400},  {"direct_steering", b->direct_steering, 1},
      {"slow_damping_speed", b->slow_damping_speed, 0},    {"slow_damping_factor", b->slow_damping_factor, 1},
      {"land_damping_falloff", b->land_damping_falloff, 0.25f}, {"land_damping_factor", b->land_damping_factor, 2},
      {"auto_clutch_rpm", b->auto_clutch_rpm, 5000},       {"front_brake_torque", b->front_brake_torque, 250},
      {"rear_brake_torque", b->rear_brake_torque, 250},    {"max_dab_speed", b->max_dab_speed, 30},
      {"full_lock_speed", b->full_lock_speed, 10},         {"restricted_lock_speed", b->restricted_lock_speed, 50},
      {"restricted_lock_angle", b->restricted_lock_angle, 0.0872665f},
  };
  // Floats near 3561 are about 0.00024 apart, so for the shock spring rate this tolerance accepts
  // only the very same float.
  for (const Case &c : cases) EXPECT_NEAR(c.value, c.expected, 1e-4) << c.field;
}

// Fork and swingarm rest at their high stop of 0, so they can only move towards negative readings:
// up to 1 ft for the fork and 0.530304 rad for the swingarm. Equal stops of 0 lock the rider
// joint's first axis.
TEST_F(BikeTest, RestStops) {
  Bike *b = make();
  struct Case {
    const char *what;
    double value, expected;
  };
  const Case cases[] = {
      {"steering low", dJointGetHingeParam(b->joints[STEERING_JOINT], dParamLoStop), -M_PI / 4},
      {"steering high", dJointGetHingeParam(b->joints[STEERING_JOINT], dParamHiStop), M_PI / 4},
      {"fork low", dJointGetSliderParam(b->joints[FORK_JOINT], dParamLoStop), -1.0},
      {"fork high", dJointGetSliderParam(b->joints[FORK_JOINT], dParamHiStop), 0},
      {"fork bounce", dJointGetSliderParam(b->joints[FORK_JOINT], dParamBounce), 0},
      {"swingarm low", dJointGetHingeParam(b->joints[SWINGARM_JOINT], dParamLoStop), -0.530304},
      {"swingarm high", dJointGetHingeParam(b->joints[SWINGARM_JOINT], dParamHiStop), 0},
      {"swingarm bounce", dJointGetHingeParam(b->joints[SWINGARM_JOINT], dParamBounce), 0},
      {"rider axis-1 low", dJointGetHinge2Param(b->joints[RIDER_JOINT], dParamLoStop), 0},
      {"rider axis-1 high", dJointGetHinge2Param(b->joints[RIDER_JOINT], dParamHiStop), 0},
  };
  for (const Case &c : cases) EXPECT_NEAR(c.value, c.expected, 1e-6) << c.what;

  // Axes and anchors in the world, at rest.
  dVector3 v;
  dJointGetHingeAxis(b->joints[STEERING_JOINT], v);
  // The steering and fork axes both run along (0, 1.13, 0.57). Its length is about 1.2656, so the
  // unit axis is about (0, 0.893, 0.450).
  const double len = sqrt(1.13 * 1.13 + 0.57 * 0.57);
  EXPECT_NEAR(v[1], 1.13 / len, 1e-6);
  EXPECT_NEAR(v[2], 0.57 / len, 1e-6);
  dJointGetSliderAxis(b->joints[FORK_JOINT], v);
  EXPECT_NEAR(v[1], 1.13 / len, 1e-6);
  dJointGetHinge2Anchor(b->joints[RIDER_JOINT], v);
  // The anchor is at the rider's rest height but 50 ft out along -z, the forward direction, far
  // from both bodies it joins.
  EXPECT_NEAR(v[1], 4.5, 1e-6);
  EXPECT_NEAR(v[2], -50, 1e-6);
  dJointGetHinge2Axis1(b->joints[RIDER_JOINT], v);
  EXPECT_NEAR(v[1], M_SQRT1_2, 1e-9);
  EXPECT_NEAR(v[2], M_SQRT1_2, 1e-9);
  dJointGetHingeAnchor(b->joints[SWINGARM_JOINT], v);
  EXPECT_NEAR(v[2], 4.08, 1e-6);
  // The fork compresses downward only: pushing the lower fork up reads negative.
  const dReal *p = dBodyGetPosition(b->bodies[LOWER_FORK_BODY]);
  // The shift is a tenth of (1.13, 0.57), so it runs exactly along the fork axis, with a length of
  // about 0.1266, and shows up fully in the slider reading.
  dBodySetPosition(b->bodies[LOWER_FORK_BODY], p[0], p[1] + 0.113, p[2] + 0.057);
  EXPECT_NEAR(dJointGetSliderPosition(b->joints[FORK_JOINT]), -0.1265, 1e-3);
}

// Gives the bike a thrown rider and a set of values that differ from a fresh bike's, so that each
// check after the reset fails if the reset skips that field. Setup such as leveling is the
// exception and must survive.
TEST_F(BikeTest, ResetAfterDetachReattachesTheRider) {
  Bike *b = make();
  // A crash: the rider thrown off, everything moving.
  dJointAttach(b->joints[RIDER_JOINT], nullptr, nullptr);
  dMatrix3 r;
  dRFromAxisAndAngle(r, 0.3, 1, 0.2, 1.1);
  dBodySetRotation(b->bodies[RIDER_BODY], r);
  dBodySetPosition(b->bodies[RIDER_BODY], 7, 1, -3);
  dBodySetLinearVel(b->bodies[RIDER_BODY], 4, 5, 6);
  dBodySetPosition(b->bodies[FRAME_BODY], 20, 3, 1);
  dBodySetAngularVel(b->bodies[FRAME_BODY], 1, 2, 3);
  b->crash_timer = 400;
  b->crash_count = 2;
  b->gear = 3;
  b->throttle = 1;
  b->gate_index = 9;
  b->finished = 1;
  b->gate_hint = 1;
  b->pair_tick = 55;
  b->robot_counters[2] = 7;
  b->live_level = 0.1f;
  b->front_ruts.count = 12;
  b->rear_ruts.samples[3][1] = 5;
  b->joint_feedback[2].f1[0] = 9;
  b->leveling = 33;   // setup stays
  bike_reset(b);

  EXPECT_EQ(dJointGetBody(b->joints[RIDER_JOINT], 0), b->bodies[RIDER_BODY]);
  EXPECT_EQ(dJointGetBody(b->joints[RIDER_JOINT], 1), b->bodies[FRAME_BODY]);
  expect_at_rest(b, "after reset");
  expect_rest_positions(b, "after reset");
  const dReal *v = dBodyGetLinearVel(b->bodies[RIDER_BODY]);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_EQ(b->crash_count, 0);
  EXPECT_EQ(b->gear, 0);
  EXPECT_EQ(b->throttle, 0);
  EXPECT_EQ(b->gate_index, 0);
  EXPECT_EQ(b->finished, 0);
  EXPECT_EQ(b->gate_hint, 0);
  EXPECT_EQ(b->pair_tick, -1);
  EXPECT_EQ(b->robot_counters[2], 0);
  EXPECT_EQ(b->live_level, 1);
  EXPECT_EQ(b->front_ruts.count, 0);
  EXPECT_EQ(b->rear_ruts.samples[3][1], 0);
  EXPECT_EQ(b->joint_feedback[2].f1[0], 0);
  EXPECT_EQ(b->leveling, 33);

  // The re-attached joint holds the rider at rest: a free fall keeps the pose.
  dBodySetLinearVel(b->bodies[FRAME_BODY], 0, 0, 0);
  dBodySetAngularVel(b->bodies[FRAME_BODY], 0, 0, 0);
  // 32 steps of 1/128 s are a quarter of a second. Gravity pulls on all bodies alike, so a
  // correctly attached rider falls along without the joint having to move.
  for (int i = 0; i < 32; i++) dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
  const std::vector<double> r2 = joint_readings(b);
  EXPECT_NEAR(r2[5], 0, 1e-6);
  const dReal *fp = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const dReal *rp = dBodyGetPosition(b->bodies[RIDER_BODY]);
  // The offsets are the differences of the rest positions: the rider is 4.5 - 1.98 = 2.52 above
  // the frame and 4.12 - 3.6 = 0.52 behind it.
  EXPECT_NEAR(rp[1] - fp[1], 4.5 - 1.98, 1e-4);
  EXPECT_NEAR(rp[2] - fp[2], 4.12 - 3.6, 1e-4);
}

TEST_F(BikeTest, ResetAfterATurnedCrashIsAtRest) {
  Bike *b = make();
  // The bike is turned and moved before the rider comes off, so the frame and the loose rider are
  // both far from their rest poses. Since ODE takes a joint's zero from the poses at setup,
  // re-attaching in that state would leave a wrong zero.
  bike_rotate(b, 0, 1, 0, 2.0f);
  bike_translate(b, 40, 2, -10);
  dJointAttach(b->joints[RIDER_JOINT], nullptr, nullptr);
  dBodySetPosition(b->bodies[RIDER_BODY], 0, 0, 0);
  // The rest of a reset only runs at the rest pose; the re-attach itself
  // must still come out at rest relative to the frame.
  bike_reset(b);
  expect_at_rest(b, "reset");
}

TEST_F(BikeTest, RotateAndTranslateKeepTheJointReadings) {
  Bike *b = make();
  const float angle = 1.2f;
  bike_rotate(b, 0, 1, 0, angle);
  bike_translate(b, 100, 5, -30);
  expect_at_rest(b, "rotated");
  dMatrix3 r;
  // The matrix is built from the same float angle that was passed to bike_rotate. With 1.2 written
  // as a double here, the rounding difference would exceed the 1e-12 tolerance.
  dRFromAxisAndAngle(r, 0, 1, 0, angle);
  for (int i = 0; i < BIKE_BODY_COUNT; i++) {
    const dReal *rot = dBodyGetRotation(b->bodies[i]);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(rot[k], r[k], 1e-12) << "body " << i << " element " << k;
  }
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  // The turn is about the world origin, so the frame's rest position (0, 1.98, 3.6) swings to x =
  // 3.6 * sin(1.2) = 3.355 and z = 3.6 * cos(1.2) = 1.304 before the move is added.
  const double x = 3.6 * sin(angle), z = 3.6 * cos(angle);
  EXPECT_NEAR(p[0], x + 100, 1e-5);
  EXPECT_NEAR(p[1], 1.98 + 5, 1e-5);
  EXPECT_NEAR(p[2], z - 30, 1e-5);

  // A second turn replaces the rotation instead of composing with it.
  bike_rotate(b, 0, 1, 0, 0.5f);
  dRFromAxisAndAngle(r, 0, 1, 0, 0.5);
  const dReal *rot = dBodyGetRotation(b->bodies[RIDER_BODY]);
  // The orientation must be that of a 0.5 rad turn; composing would give 1.2 + 0.5 = 1.7.
  for (int k = 0; k < 12; k++) EXPECT_NEAR(rot[k], r[k], 1e-12) << k;
}

TEST_F(BikeTest, LiveLevelTable) {
  enum Op { ENABLE, DISABLE, WAKE, FADE };
  struct Case {
    const char *what;
    float start;
    int start_enabled;
    Op op;
    float level;
    int enabled;
    // Tells whether the force and torque put on the bodies before the operation are gone
    // afterwards.
    int forces_cleared;
  };
  // Waking restores a bike at 0 fully, but lifts one between 0 and 0.25, or below 0, only to 0.25,
  // where it stays frozen. Fading takes off 1/128 and caps the result at 1, so 1.5 ends at 1; it
  // stops at 0 and leaves levels of 0 or less alone. The step from 0.2578125 to 0.25 disables the
  // bodies but keeps their forces, while later steps clear them.
  const Case cases[] = {
      {"enable from 0", 0, 0, ENABLE, 1, 1, 1},
      {"enable from live", 0.6f, 1, ENABLE, 1, 1, 0},
      {"disable from live", 1, 1, DISABLE, 0, 0, 0},
      {"disable from frozen", 0.2f, 0, DISABLE, 0, 0, 1},
      {"wake at 0", 0, 0, WAKE, 1, 1, 1},
      {"wake at 0.1", 0.1f, 0, WAKE, 0.25f, 0, 1},
      {"wake at 0.25", 0.25f, 0, WAKE, 0.25f, 0, 1},
      {"wake at -0.5", -0.5f, 0, WAKE, 0.25f, 0, 1},
      {"wake at 0.6", 0.6f, 1, WAKE, 0.6f, 1, 0},
      {"fade at 0", 0, 0, FADE, 0, 0, 0},
      {"fade at -1", -1, 0, FADE, -1, 0, 0},
      {"fade at 1", 1, 1, FADE, 1 - 1.0f / 128, 1, 0},
      {"fade to just above 0.25", 0.2578125f, 1, FADE, 0.25f, 0, 0},
      {"fade below 0.25", 0.1f, 0, FADE, 0.1f - 1.0f / 128, 0, 1},
      {"fade to 0", 0.005f, 0, FADE, 0, 0, 1},
      {"fade from above 1", 1.5f, 1, FADE, 1, 1, 0},
  };
  Bike *b = make();
  for (const Case &c : cases) {
    // Level and body state are written directly, without the functions under test, so that each
    // row starts from its own state whatever the row before left behind.
    b->live_level = c.start;
    for (dBodyID id : b->bodies) {
      if (c.start_enabled)
        dBodyEnable(id);
      else
        dBodyDisable(id);
      dBodySetForce(id, 1, 2, 3);
      dBodySetTorque(id, 4, 5, 6);
    }
    switch (c.op) {
      case ENABLE: bike_enable(b); break;
      case DISABLE: bike_disable(b); break;
      case WAKE: bike_wake_on_contact(b); break;
      case FADE: bike_fade_out(b); break;
    }
    EXPECT_FLOAT_EQ(b->live_level, c.level) << c.what;
    EXPECT_EQ(bike_is_live(b), c.level > 0.25f) << c.what;
    for (dBodyID id : b->bodies) {
      EXPECT_EQ(dBodyIsEnabled(id) != 0, c.enabled != 0) << c.what;
      EXPECT_EQ(dBodyGetForce(id)[0], c.forces_cleared ? 0 : 1) << c.what;
      EXPECT_EQ(dBodyGetTorque(id)[2], c.forces_cleared ? 0 : 6) << c.what;
    }
  }
}

// 96 ticks of 1/128 take off 0.75, which leaves exactly 0.25, the first level that counts as
// frozen; after 128 ticks the level is 0. Steps of 1/128 have no rounding error in a float, which
// is why exact comparison works here.
TEST_F(BikeTest, FadeOutFreezesAfter96Ticks) {
  Bike *b = make();
  for (int tick = 1; tick <= 128; tick++) {
    bike_fade_out(b);
    if (tick < 96) {
      ASSERT_TRUE(bike_is_live(b)) << tick;
      ASSERT_TRUE(dBodyIsEnabled(b->bodies[FRAME_BODY])) << tick;
    } else if (tick == 96) {
      EXPECT_EQ(b->live_level, 0.25f);
      EXPECT_FALSE(dBodyIsEnabled(b->bodies[FRAME_BODY]));
      EXPECT_FALSE(dBodyIsEnabled(b->bodies[RIDER_BODY]));
    }
  }
  EXPECT_EQ(b->live_level, 0);
  bike_fade_out(b);
  EXPECT_EQ(b->live_level, 0);
}

TEST_F(BikeTest, FrozenBikeStaysPutInAWorldStep) {
  Bike *live = make(), *frozen = make("kx125");
  bike_translate(frozen, 50, 0, 0);
  bike_disable(frozen);
  for (int i = 0; i < 16; i++) dWorldStep((dWorldID)g_ode_world, 1.0 / 128);
  // Exact equality is right because ODE does not integrate a disabled body, so its position is
  // never written during the steps.
  EXPECT_EQ(dBodyGetPosition(frozen->bodies[FRAME_BODY])[1], 1.98f);
  // 16 steps are 1/8 s, and at 32 ft/s^2 the free fall is about 0.25 ft, well past the 0.1 asked
  // for.
  EXPECT_LT(dBodyGetPosition(live->bodies[FRAME_BODY])[1], 1.98f - 0.1);
  expect_at_rest(live, "falling freely");
}

TEST_F(BikeTest, AllModelsBuildWithTheirMassesAndRestPose) {
  // The catalogue ends with a null pointer, and the index doubles as the slot given to the bike.
  for (int i = 0; g_bike_catalogue[i]; i++) {
    const char *name = g_bike_catalogue[i]->name;
    Bike *b = bike_create(name, i, "7", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(b->info.name, name);
    EXPECT_EQ(b->slot, i);
    EXPECT_NEAR(b->total_mass, group_total_mass(model_group(name)), 1e-5) << name;
    for (dBodyID id : b->bodies) {
      dMass m;
      dBodyGetMass(id, &m);
      // dMassCheck fails for a mass that is not positive or an inertia that is not positive
      // definite, either of which would make the world step unstable.
      EXPECT_TRUE(dMassCheck(&m)) << name;
      EXPECT_GT(m.I[0], 0) << name;
    }
    expect_at_rest(b, name);
    expect_rest_positions(b, name);
    double com[3];
    centre_of_mass(b, com);
    EXPECT_GT(com[1], 1.5) << name;
    EXPECT_LT(com[1], 3) << name;
    bike_destroy(b);
  }
}

// The number keeps its first 7 characters and a null number reads as an empty string. A null model
// name falls back to the kx250f(2017), which is checked on the bike made last, so the order of
// these lines matters.
TEST_F(BikeTest, NumberTextIsCutAndNullReadsAsEmpty) {
  EXPECT_STREQ(make("cr125", "123456789")->number, "1234567");
  EXPECT_STREQ(make("cr125", nullptr)->number, "");
  EXPECT_STREQ(bike_get_number(make(nullptr, "5")), "5");
  EXPECT_STREQ(bikes.back()->info.name, "kx250f(2017)");
}

namespace {

unsigned g_plate_bytes = 87381;
unsigned g_plate_id = 77;
int g_deleted = 0;
// Stands in for the upload by raising the texture memory counter. fake_delete only counts its
// calls, so any drop in the counter has to come from bike_destroy itself.
unsigned fake_plate(const char *) {
  g_tex_memory += g_plate_bytes;
  return g_plate_id;
}
void fake_delete(unsigned) { g_deleted++; }

}  // namespace

// Destroying the bike must take off what its plate added: 1000 + 87381 = 88381, then back to 1000.
// If the counter was zeroed in between, subtracting 87381 from an unsigned 0 would wrap to a huge
// number, so it must stay at 0. With a plate id of 0 nothing is deleted.
TEST_F(BikeTest, PlateTextureAccounting) {
  struct Case {
    const char *what;
    unsigned id, bytes;
    unsigned start;
    int level_change;     // the counter is zeroed while the bike lives
    unsigned after_create, after_destroy;
    int deleted;
  };
  const Case cases[] = {
      {"plate of 87381 bytes", 77, 87381, 1000, 0, 88381, 1000, 1},
      {"smaller upload", 77, 65536, 1000, 0, 66536, 1000, 1},
      {"counter reset in between", 77, 87381, 1000, 1, 88381, 0, 1},
      {"no plate made", 0, 0, 500, 0, 500, 500, 0},
  };
  // The hooks have to be set before the bike is created, since the plate is made then, and they
  // are cleared at the end so that later tests do not call the fakes.
  g_bike_plate_texture_hook = fake_plate;
  g_bike_delete_texture_hook = fake_delete;
  for (const Case &c : cases) {
    g_plate_bytes = c.bytes;
    g_plate_id = c.id;
    g_deleted = 0;
    g_tex_memory = c.start;
    Bike *b = bike_create("yz125", 1, "42", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_tex_memory, c.after_create) << c.what;
    EXPECT_EQ(b->plate_texture, c.id) << c.what;
    if (c.level_change) g_tex_memory = 0;
    bike_destroy(b);
    EXPECT_EQ(g_tex_memory, c.after_destroy) << c.what;
    EXPECT_EQ(g_deleted, c.deleted) << c.what;
  }
  g_bike_plate_texture_hook = nullptr;
  g_bike_delete_texture_hook = nullptr;
  g_tex_memory = 0;
}

// With the sample data, every part shape is a private copy of the cached one.
TEST_F(BikeTest, ShapesAreCopiedFromTheSampleData) {
  fixtures::TempDir game;
  ASSERT_TRUE(fixtures::run_mkdata(game.path));
  // The folder must be in place before the bikes are made, because the shapes are taken at
  // creation.
  fixtures::GameFolder folder(game.path);
  Bike *a = make(), *b = make("rs50cr");
  CollisionShape *const *shapes_a[] = {&a->frame_shape, &a->upper_fork_shape, &a->lower_fork_shape,
                                       &a->swingarm_shape, &a->rider_shape, &a->front_wheel_shape,
                                       &a->rear_wheel_shape};
  // The names are in the same order as shapes_a, as the loop compares them by index.
  const char *names[] = {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
                         "@generic_swingarm.shp", "@generic_rider.shp", "@front_wheel.shp",
                         "@rear_wheel.shp"};
  for (int i = 0; i < 7; i++) {
    const CollisionShape *s = *shapes_a[i];
    ASSERT_TRUE(s) << names[i];
    ASSERT_TRUE(s->source) << names[i];
    EXPECT_STREQ(shape_get_name(s->source), names[i]);
    EXPECT_GT(s->sphere_count, 0) << names[i];
    EXPECT_EQ(s->sphere_count, s->source->sphere_count) << names[i];
  }
  // Two bikes must not share a shape block, or destroying one would free the other's. Their common
  // source shows that both were copied from the same cached shape.
  EXPECT_NE(a->frame_shape, b->frame_shape);
  EXPECT_EQ(a->frame_shape->source, b->frame_shape->source);
}

// 160 bikes built and freed, all at once and one at a time, leave no tracked
// block behind. Tracking is decided once per process, hence the child.
TEST_F(BikeTest, CreateDestroyCyclesLeakNothing) {
  fixtures::TempDir game;
  ASSERT_TRUE(fixtures::run_mkdata(game.path));
  fixtures::GameFolder folder(game.path);
  // Buffered output is flushed before the fork; otherwise parent and child would each hold a copy
  // and could print it twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The variable has to be set before the allocator decides on tracking, so it comes ahead of
    // the reset and of the first bike.
    setenv("QV_CHECK_ALLOC", "1", 1);
    mem_reset_for_test();
    // Warm the shape and model caches, which outlive the bikes.
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
      bike_destroy(bike_create(g_bike_catalogue[i]->name, 0, "1", nullptr, nullptr, nullptr, nullptr));
    // The baseline is taken after the warm-up, since cached shapes and models stay allocated and
    // would otherwise look like leaks.
    const int before = mem_live_count();
    Bike *all[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++)
      all[i] = bike_create(g_bike_catalogue[i % BIKE_MODEL_COUNT]->name, i, "99", nullptr, nullptr,
                           nullptr, nullptr);
    // If the count does not rise with the bikes alive, tracking is off and the later comparisons
    // would prove nothing. Each exit code names the check that failed.
    if (mem_live_count() <= before) _exit(3);
    for (Bike *b : all) bike_destroy(b);
    if (mem_live_count() != before) _exit(4);
    for (int i = 0; i < MAX_RIDERS; i++) {
      Bike *b = bike_create(g_bike_catalogue[i % BIKE_MODEL_COUNT]->name, i, "99", nullptr, nullptr,
                            nullptr, nullptr);
      bike_gate_set_tick(b, 40, i);   // grows the tick array past its first storage
      bike_destroy(b);
    }
    // _exit ends the child without running the exit handlers and test framework code it inherited
    // from the parent.
    _exit(mem_live_count() == before ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // False if the child was killed by a signal, so a crash inside it is reported here and not read
  // as an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs in a child because the world is held in globals shared with the other tests, and taking it
// down in this process would pull it from under them. The exit codes 2 to 7 tell which step
// failed.
TEST(BikeWorld, CreateAndDestroyTheWorld) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    bike_world_destroy();   // whatever the parent made
    if (g_ode_world) _exit(2);
    if (bike_world_create() != 1 || !g_ode_world || !g_contact_group) _exit(3);
    dVector3 g;
    dWorldGetGravity((dWorldID)g_ode_world, g);
    if (g[0] != 0 || g[1] != -32 || g[2] != 0) _exit(4);
    // The tight tolerances of the pose checks, down to 1e-12, need ODE built with double
    // precision.
    if (!dCheckConfiguration("ODE_double_precision")) _exit(5);
    bike_destroy(bike_create("cr125", 0, "1", nullptr, nullptr, nullptr, nullptr));
    bike_world_destroy();
    if (g_ode_world || g_contact_group) _exit(6);
    bike_world_destroy();   // twice is harmless
    // A second creation after the destroy shows that the teardown leaves ODE in a state from which
    // it can start again.
    if (bike_world_create() != 1) _exit(7);
    bike_world_destroy();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
