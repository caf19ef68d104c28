// Whole bikes through the test driver on generated ground: coming to rest,
// top speed in first gear, braking, steering, replay through state frames
// and determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/step_fixture.h"

namespace {

using step_test::read_fields;

// Each test puts a bike on generated ground, writes its control fields directly, ticks the driver
// and checks speed, pose or contact. start keeps its driver in the fixture, so TearDown destroys
// it; run_minute builds and destroys its own. The race start tick is a global, held at 0 during a
// test and put back afterwards. Time runs at 128 ticks a second, and riding forward at heading 0
// means falling z.
struct AcceptTest : ::testing::Test {
  SimDriver *drv = nullptr;
  int saved_start = 0;
  void SetUp() override {
    saved_start = g_race_start_tick;
    g_race_start_tick = 0;
  }
  void TearDown() override {
    simdrv_destroy(drv);
    g_race_start_tick = saved_start;
  }
  // A long flat run: 2048 ft a side.
  Bike *start(int ground, const char *model = "yz250f(2017)", float lift = 0) {
    drv = simdrv_create(ground, 9, 2.0f);
    if (!drv) return nullptr;
    step_test::warm_shape_cache();
    return simdrv_add_bike(drv, model, 1024, 2000, 0, lift);
  }
};

double heading_right(const Bike *b) {  // the forward axis' x component
  double z[3];
  sim_body_axis(b->bodies[FRAME_BODY], 2, z);
  // Body axis 2 points backwards, so its negated x is the rightward share of the heading. Level
  // and yawed right by 0.05 rad, the result is about 0.05.
  return -z[0];
}

TEST_F(AcceptTest, DroppedOnFlatGroundWithDabItComesToRest) {
  Bike *b = start(SIMDRV_FLAT, "yz250f(2017)", 1.0f);
  ASSERT_TRUE(b);
  b->dab = 1;
  int rest_tick = -1;
  for (int t = 0; t < 3 * 128; t++) {
    simdrv_tick(drv);
    // A bike in the air or at the top of a bounce can be slow too, so rest needs both tyres
    // touching, and the first 65 ticks don't count. The first match is kept; the checks after the
    // loop look at the final state.
    if (rest_tick < 0 && simdrv_frame_speed(b) < 0.1f && b->front_contact.report.depth > 0 &&
        b->rear_contact.report.depth > 0 && t > 64)
      rest_tick = t;
  }
  EXPECT_GE(rest_tick, 0);
  EXPECT_LT(simdrv_frame_speed(b), 0.1f);
  EXPECT_NEAR(b->front_contact.report.depth, 0.11f, 0.02f);
  EXPECT_NEAR(b->rear_contact.report.depth, 0.11f, 0.02f);
  EXPECT_EQ(drv->solver_failures, 0);
  RecordProperty("rest_tick", rest_tick);
}

TEST_F(AcceptTest, FullThrottleInFirstGearSettlesAtTheTorqueCurvesEnd) {
  Bike *b = start(SIMDRV_FLAT);
  ASSERT_TRUE(b);
  bike_set_stop_wheelies(b, 3);
  b->clutch = 1;
  b->throttle = 1;
  simdrv_run(drv, 10 * 128);
  const float rpm = bike_get_engine_rpm(b), speed = simdrv_forward_speed(b);
  EXPECT_GE(rpm, 13500);
  EXPECT_LE(rpm, 14000);
  // In a fixed gear speed follows rpm, so this band belongs with the one above, at about 0.0041
  // ft/s per rpm. Other gearing or tyre sizes would move it.
  EXPECT_GE(speed, 54.5f);
  EXPECT_LE(speed, 57.5f);
  EXPECT_LT(std::fabs(bike_lean_angle(b->bodies[FRAME_BODY])), 0.05f);
  EXPECT_EQ(b->gear, 0);
  std::printf("first gear, full throttle: %.0f rpm, %.2f ft/s\n", rpm, speed);
}

TEST_F(AcceptTest, BothBrakesStopItFrom30FeetPerSecond) {
  Bike *b = start(SIMDRV_FLAT);
  ASSERT_TRUE(b);
  simdrv_set_speed(b, 30);
  b->clutch = 0;
  b->front_brake = b->rear_brake = 1;
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  // ODE hands out a pointer to the body's live position, so the start has to be copied before the
  // ticks move it.
  const double z0 = p[2];
  int stop_tick = -1;
  for (int t = 0; t < 2 * 128 && stop_tick < 0; t++) {
    simdrv_tick(drv);
    if (simdrv_frame_speed(b) < 0.5f) stop_tick = t + 1;
  }
  ASSERT_GT(stop_tick, 0) << "still moving after 2 s";
  const double distance = z0 - dBodyGetPosition(b->bodies[FRAME_BODY])[2];
  EXPECT_LT(distance, 30);
  std::printf("stopped from 30 ft/s in %.2f s over %.1f ft\n", stop_tick / 128.0, distance);
}

// Holds about 30 ft/s with the throttle.
void ride_at_30(SimDriver *drv, Bike *b, int ticks) {
  for (int t = 0; t < ticks; t++) {
    const float v = simdrv_forward_speed(b);
    // A proportional governor: 0.3 throttle at 30 ft/s, closed from 31.5 up and wide open from
    // 26.5 down.
    b->throttle = std::fmin(1.0f, std::fmax(0.0f, (30 - v) * 0.2f + 0.3f));
    simdrv_tick(drv);
  }
}

TEST_F(AcceptTest, AtThirtyFeetPerSecondSteeringRightTurnsRight) {
  Bike *b = start(SIMDRV_FLAT);
  ASSERT_TRUE(b);
  simdrv_set_speed(b, 30);
  b->clutch = 1;
  ride_at_30(drv, b, 64);
  const double x0 = dBodyGetPosition(b->bodies[FRAME_BODY])[0];
  b->steer = 1;
  ride_at_30(drv, b, 96);
  EXPECT_GT(heading_right(b), 0.05);
  EXPECT_GT(dBodyGetPosition(b->bodies[FRAME_BODY])[0] - x0, 0.5);
}

TEST_F(AcceptTest, WithTheSteeringLeftAloneItStaysUpright) {
  Bike *b = start(SIMDRV_FLAT);
  ASSERT_TRUE(b);
  simdrv_set_speed(b, 30);
  b->clutch = 1;
  // A small knock sideways to start with.
  for (dBodyID body : b->bodies) {
    // The knock is added to each body's present rate, equally for the whole bike, so it brings no
    // relative spin between parts. ODE takes world axes here, and +z tips a bike facing -z to its
    // left.
    const dReal *w = dBodyGetAngularVel(body);
    dBodySetAngularVel(body, w[0], w[1], w[2] + 0.05);
  }
  float worst = 0;
  for (int s = 0; s < 10 * 8; s++) {
    ride_at_30(drv, b, 16);
    worst = std::fmax(worst, std::fabs(bike_lean_angle(b->bodies[FRAME_BODY])));
  }
  EXPECT_LT(worst, 0.1f);
  EXPECT_GT(simdrv_forward_speed(b), 25);
  std::printf("steer 0 at 30 ft/s for 10 s: largest lean %.3f rad\n", worst);
}

// A scripted rider who wants to weave a little and steers against his lean.
float rider_steer(const Bike *b, float weave) {
  // Lean is positive to the left and steer positive to the right: 0.1 rad of left lean adds 0.2 of
  // right steer.
  return std::fmax(-1.0f, std::fmin(1.0f, weave + 2.0f * bike_lean_angle(b->bodies[FRAME_BODY])));
}

// 20 s of riding on bumpy ground, packed every 4 ticks, replayed into a
// frozen second bike through frame_apply_remote.
TEST_F(AcceptTest, ReplayedFramesMatchTheRiddenPoses) {
  Bike *b = start(SIMDRV_BUMPY);
  ASSERT_TRUE(b);
  b->clutch = 1;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<FrameFields> truth;
  for (int t = 0; t < 20 * 128; t++) {
    b->throttle = 0.45f + 0.3f * (float)std::sin(t * 0.01);
    b->steer = rider_steer(b, 0.1f * (float)std::sin(t * 0.013));
    simdrv_tick(drv);
    // Frame and truth are taken from the same state after the tick, so index k means the same
    // moment in both. 2560 ticks give 640 pairs.
    if (t % 4 == 0) {
      std::vector<uint8_t> f(FRAME_SIZE);
      frame_pack(b, f.data());
      frames.push_back(f);
      truth.push_back(read_fields(b));
    }
  }
  EXPECT_GT(simdrv_frame_speed(b), 5);
  EXPECT_EQ(b->crash_count, 0);

  Bike *ghost = bike_create("yz250f(2017)", 1, "2", nullptr, nullptr, nullptr, nullptr);
  bike_disable(ghost);
  const double S = drv->terrain->extent;
  const double A = b->info.linkage[2], T = b->info.fork_travel;
  double worst_pos = 0, worst_quat = 0, worst_steer = 0;
  // Starts at 1 because each step also needs the frame before it, 4 ticks earlier.
  for (size_t k = 1; k < frames.size(); k++) {
    frame_apply_remote(ghost, frames[k].data(), frames[k - 1].data(), frames[k].data(), 4, FRAME_VERSION);
    const FrameFields got = read_fields(ghost), &want = truth[k];
    for (int i = 0; i < 3; i++) {
      worst_pos = std::fmax(worst_pos, std::fabs(got.pos[i] - want.pos[i]));
      ASSERT_NEAR(got.rider_offset[i], want.rider_offset[i], 16.0 / 65535 * 1.0001) << "frame " << k;
    }
    for (int i = 0; i < 4; i++) {
      worst_quat = std::fmax(worst_quat, std::fabs(got.quat[i] - want.quat[i]));
      ASSERT_NEAR(got.rider_quat[i], want.rider_quat[i], 3.06e-5) << "frame " << k;
    }
    worst_steer = std::fmax(worst_steer, std::fabs(got.steer - sim_clamp(want.steer, -step_test::kPi / 4, step_test::kPi / 4)));
    // Past a soft stop the coder holds the stop.
    ASSERT_NEAR(got.swingarm, sim_clamp(want.swingarm, -A, 0), 1.5 * A / 255 + 1e-9) << "frame " << k;
    ASSERT_NEAR(got.fork, sim_clamp(want.fork, -T, 0), 1.5 * T / 255 + 1e-9) << "frame " << k;
    ASSERT_NEAR(got.engine_speed, want.engine_speed, 0.03) << "frame " << k;
  }
  // 33554430 is twice 2^24 - 1, so the bound is half a step of a 24-bit grid over the terrain's
  // extent.
  EXPECT_LE(worst_pos, S / 33554430 * 1.0000001);
  EXPECT_LE(worst_quat, 3.06e-5);
  // Half a step when pi/2 is cut into 255 parts: 1.5708 / 510 = 0.00308.
  EXPECT_LE(worst_steer, 3.08e-3);
  // The velocities the frames imply: the ghost moves with the rider.
  const dReal *gv = dBodyGetLinearVel(ghost->bodies[FRAME_BODY]);
  const dReal *bv = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  // The last frame dates from tick 2556 and the bike rode on to 2559, hence the wide margin.
  // Vertical speed is not compared.
  EXPECT_NEAR(gv[0], bv[0], 3);
  EXPECT_NEAR(gv[2], bv[2], 3);
  bike_destroy(ghost);
  EXPECT_EQ(drv->solver_failures, 0);
}

// Every body's pose and velocity and the drivetrain after 60 s of riding.
std::vector<double> run_minute() {
  SimDriver *drv = simdrv_create(SIMDRV_BUMPY, 9, 2.0f);
  step_test::warm_shape_cache();
  Bike *b = simdrv_add_bike(drv, "yz250f(2017)", 1024, 1500, 0.3f, 0);
  bike_set_auto_shift(b, 1);
  b->clutch = 1;
  for (int t = 0; t < 60 * 128; t++) {
    b->throttle = 0.5f + 0.4f * (float)std::sin(t * 0.004);
    b->steer = rider_steer(b, 0.15f * (float)std::sin(t * 0.007));
    simdrv_tick(drv);
  }
  std::vector<double> out;
  for (dBodyID body : b->bodies) {
    // ODE vectors carry a fourth, unused element; copying three keeps it out of the bitwise
    // comparison.
    for (const dReal *v : {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
      out.insert(out.end(), v, v + 3);
    const dReal *q = dBodyGetQuaternion(body);
    out.insert(out.end(), q, q + 4);
  }
  out.push_back(b->engine_speed);
  out.push_back(b->clutch_angle);
  out.push_back(b->gear);
  simdrv_destroy(drv);
  return out;
}

TEST_F(AcceptTest, TwoRunsFromTheSameStartAreBitIdentical) {
  // Both runs share one process, so global state left over from the first would show up as a
  // difference in the second.
  const std::vector<double> a = run_minute(), b = run_minute();
  ASSERT_EQ(a.size(), b.size());
  // memcmp passes NaNs with equal bits, so the finite check below is needed as well.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
  for (double v : a) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
