// State frames: the coder's bounds over random poses, the control byte, the
// oldest 26-byte form, the quaternion helpers and remote following.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bike/step_fixture.h"

namespace {

using step_test::kPi;

// Each test gets its own driver and bike, with the shape cache warmed before the bike is added.
// ASSERT_TRUE in SetUp keeps the test body from running when either is missing, so the tests use
// both pointers unchecked.
struct FrameTest : ::testing::Test {
  SimDriver *drv = nullptr;
  Bike *bike = nullptr;
  void SetUp() override {
    drv = simdrv_create(SIMDRV_BUMPY, 7, 2.0f);
    ASSERT_TRUE(drv);
    step_test::warm_shape_cache();
    bike = simdrv_add_bike(drv, "yz250f(2017)", 200, 200, 0, 0);
    ASSERT_TRUE(bike);
  }
  void TearDown() override { simdrv_destroy(drv); }
  // The extent serves twice: x and z are coded over 0 to side(), and height over low() to low() +
  // side(). Position tests must draw from those ranges or expect clamping.
  double side() const { return drv->terrain->extent; }
  double low() const { return drv->terrain->min_height; }
};

using step_test::read_fields;

// Normalising four normal deviates spreads the rotations evenly over the sphere, both signs of
// each component included. Normalising uniform deviates would favour the corners of the cube.
void random_unit_quat(std::mt19937 &rng, double q[4]) {
  std::normal_distribution<double> n(0, 1);
  double len = 0;
  for (int i = 0; i < 4; i++) {
    q[i] = n(rng);
    len += q[i] * q[i];
  }
  len = std::sqrt(len);
  for (int i = 0; i < 4; i++) q[i] /= len;
}

// Quaternion codes sit in bytes 9-16 and 26-33.
bool is_quat_byte(int k) { return (k >= 9 && k <= 16) || (k >= 26 && k <= 33); }
// Codes are stored low byte first, so k names the low byte and k + 1 must still lie inside the
// frame.
unsigned code16(const uint8_t *f, int k) { return f[k] | f[k + 1] << 8; }

// Each trial poses the bike, reads it back as `before`, packs it, then follows the bytes two ways:
// frame_decode gives the bare numbers in `dec`, frame_unpack sets the bodies, which are read as
// `after`. A failure in `dec` points at the coder, one in `after` alone at the posing.
TEST_F(FrameTest, RandomPosesStayWithinTheFieldBoundsAndRepackAlike) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0, 1);
  const double S = side(), H = low();
  const double arm = bike->info.linkage[2], travel = bike->info.fork_travel;
  for (int trial = 0; trial < 300; trial++) {
    FrameFields f{};
    f.pos[0] = S * u(rng);
    f.pos[1] = H + S * u(rng);
    f.pos[2] = S * u(rng);
    random_unit_quat(rng, f.quat);
    // Steering spans -pi/4 to pi/4, the whole range of its byte. The draws below likewise stay
    // inside what their fields can hold, so that no error comes from clamping.
    f.steer = (u(rng) - 0.5) * kPi / 2;
    f.swingarm = -arm * u(rng);
    f.fork = -travel * u(rng);
    for (double &d : f.rider_offset) d = (u(rng) - 0.5) * 6;
    random_unit_quat(rng, f.rider_quat);
    // Wheel angles stop at 3.1 either way, just short of pi. An angle at the seam could come back
    // as its opposite, a full turn away, and fail the plain difference below.
    f.front_angle = (u(rng) - 0.5) * 6.2;
    f.rear_angle = (u(rng) - 0.5) * 6.2;
    frame_pose(bike, f, FRAME_VERSION);
    // The top code stands for 32768 * 0.10472, about 3431, so speeds up to 3000 never saturate.
    bike->engine_speed = (float)(u(rng) * 3000);
    // The reference is read back from the posed bodies, not taken from f, so that whatever posing
    // itself changes is not charged to the coder.
    const FrameFields before = read_fields(bike);

    uint8_t packed[FRAME_SIZE];
    frame_pack(bike, packed);
    // Bit 0 of the two suspension bytes is fixed, 1 in byte 18 and 0 in byte 19, which leaves
    // seven bits for each travel.
    EXPECT_EQ(packed[18] & 1, 1);
    EXPECT_EQ(packed[19] & 1, 0);
    FrameFields dec;
    frame_decode(bike, packed, FRAME_VERSION, &dec);
    frame_unpack(bike, packed, FRAME_VERSION);
    const FrameFields after = read_fields(bike);

    // Half a step of a 24-bit code: the step is S / 16777215, and rounding to the nearest is off
    // by at most half of it. The last factor leaves room for floating-point rounding.
    const double pos_bound = S / 33554430 * 1.0000001;
    for (int i = 0; i < 3; i++) {
      EXPECT_LE(std::fabs(dec.pos[i] - before.pos[i]), pos_bound) << "trial " << trial << " axis " << i;
      EXPECT_NEAR(after.pos[i], dec.pos[i], 1e-9) << "trial " << trial;
      EXPECT_LE(std::fabs(dec.rider_offset[i] - before.rider_offset[i]), 16.0 / 65535 * 1.0001);
      EXPECT_LE(std::fabs(after.rider_offset[i] - before.rider_offset[i]), 16.0 / 65535 * 1.0001);
    }
    // A component from -1 to 1 in 16 bits has a step of 2 / 65535, so half a step is 1 / 65535,
    // about 1.526e-5.
    for (int i = 0; i < 4; i++) {
      EXPECT_LE(std::fabs(dec.quat[i] - before.quat[i]), 1.53e-5) << "trial " << trial;
      EXPECT_LE(std::fabs(dec.rider_quat[i] - before.rider_quat[i]), 1.53e-5) << "trial " << trial;
      // Setting a decoded quaternion normalises it, which can add as much again.
      EXPECT_LE(std::fabs(after.quat[i] - before.quat[i]), 3.06e-5) << "trial " << trial;
    }
    // One byte over a range of pi/2 has steps of 0.00616 rad, and half of that is 0.00308.
    EXPECT_LE(std::fabs(after.steer - before.steer), 3.08e-3) << "trial " << trial;
    EXPECT_NEAR(after.steer, dec.steer, 1e-9);
    // Bit 0 of the suspension bytes carries no data: up to 1.5 steps.
    EXPECT_LE(std::fabs(after.swingarm - before.swingarm), 1.5 * arm / 255 + 1e-9) << "trial " << trial;
    EXPECT_LE(std::fabs(after.fork - before.fork), 1.5 * travel / 255 + 1e-9) << "trial " << trial;
    // Half a step again: a full turn in one byte gives steps of 2 pi / 255.
    EXPECT_LE(std::fabs(after.front_angle - before.front_angle), kPi / 255 + 1e-9) << "trial " << trial;
    EXPECT_LE(std::fabs(after.rear_angle - before.rear_angle), kPi / 255 + 1e-9) << "trial " << trial;
    EXPECT_LE(std::fabs(after.engine_speed - before.engine_speed), 0.5 * 32768 / 65535 * 0.10472 + 1e-4);

    // Packing the unpacked bike must reproduce the bytes, or a state passed on repeatedly would
    // drift. Quaternions are exempt because normalising them can tip a code to its neighbour.
    uint8_t again[FRAME_SIZE];
    frame_pack(bike, again);
    for (int k = 0; k < FRAME_SIZE; k++) {
      if (is_quat_byte(k)) continue;
      EXPECT_EQ(again[k], packed[k]) << "trial " << trial << " byte " << k;
    }
    // Quaternion codes are compared as whole 16-bit numbers, since one step can change both bytes:
    // 0x00FF and 0x0100 are neighbours.
    for (int k : {9, 11, 13, 15, 26, 28, 30, 32})
      EXPECT_LE(std::abs((int)code16(again, k) - (int)code16(packed, k)), 1) << "trial " << trial << " byte " << k;
  }
}

TEST_F(FrameTest, PositionsOutsideTheTerrainClampToItsEdge) {
  const double S = side();
  struct Case { const char *name; double x; unsigned code; double decoded; };
  // 16777215 is the largest 24-bit code. An x of -3 must pack as 0 and S + 5 as that top code, not
  // wrap round to the opposite edge.
  const Case cases[] = {{"before the edge", -3, 0, 0}, {"past the far edge", S + 5, 16777215, S}};
  for (const Case &c : cases) {
    FrameFields f{};
    f.pos[0] = c.x;
    f.pos[1] = low() + 10;
    f.pos[2] = 100;
    // The fields start at zero, and a zero quaternion is no rotation, so both need a w of 1 to
    // pose the bodies upright.
    f.quat[0] = 1;
    f.rider_quat[0] = 1;
    f.rider_offset[1] = 2.5;
    frame_pose(bike, f, FRAME_VERSION);
    uint8_t p[FRAME_SIZE];
    frame_pack(bike, p);
    EXPECT_EQ((unsigned)(p[0] | p[1] << 8 | p[2] << 16), c.code) << c.name;
    frame_unpack(bike, p, FRAME_VERSION);
    EXPECT_NEAR(dBodyGetPosition(bike->bodies[FRAME_BODY])[0], c.decoded, 1e-9) << c.name;
  }
}

TEST_F(FrameTest, ControlByteCases) {
  struct Case { const char *name; int crash_timer, gear; float throttle, dab_level; int byte; };
  // While riding, the high four bits hold the throttle in fifteenths, bit 3 the dab and the low
  // three bits the gear: 0.99 * 15 = 14.85 is cut to 14, which with gear 2 gives 0xE2. Low bits of
  // 7 mean crashed, and the high bits then hold a coarse timer that stops at 15: 64 ticks give
  // 0x77, 128 and 1000 both 0xF7.
  const Case cases[] = {
      {"fifth gear full throttle", 0, 5, 1.0f, 0, 0xF5},
      {"dabbing closed throttle first gear", 0, 0, 0, 0.5f, 0x08},
      {"throttle fraction cut off", 0, 2, 0.99f, 0, 0xE2},
      {"crashed one tick left", 1, 3, 0, 0, 0x07},
      {"crashed 128 ticks", 128, 3, 0, 0, 0xF7},
      {"crashed 1000 ticks", 1000, 0, 0, 0, 0xF7},
      {"crashed 64 ticks", 64, 0, 0, 0, 0x77},
  };
  for (const Case &c : cases) {
    bike->crash_timer = c.crash_timer;
    bike->gear = c.gear;
    bike->throttle = c.throttle;
    bike->dab_level = c.dab_level;
    uint8_t p[FRAME_SIZE];
    frame_pack(bike, p);
    EXPECT_EQ(p[36], c.byte) << c.name;
  }
  // The table above leaves the bike with a crash timer of 64. Clearing it makes the decoding cases
  // start from a riding bike.
  bike->crash_timer = 0;

  struct Back { const char *name; int byte; int crash_timer; int gear; float throttle; };
  // A gear of -1 means the gear is not checked, since a crashed byte has no room for one. In 0xF5
  // the gear bits say 5, but this bike must end in 4, its highest index.
  const Back backs[] = {
      {"crashed 0xF7", 0xF7, 128, -1, 0},
      {"crashed 0x07", 0x07, 1, -1, 0},
      {"six-speed sender in sixth", 0xF5, 0, 4, 1},
      {"riding half throttle", 0x72, 0, 2, 7 / 15.0f},
      {"riding with the dab bit", 0x0B, 0, 3, 0},
  };
  for (const Back &c : backs) {
    uint8_t p[FRAME_SIZE];
    // No row expects gear 1, so a decoder that left the gear alone would be caught.
    bike->gear = 1;
    frame_pack(bike, p);
    p[36] = (uint8_t)c.byte;
    frame_unpack(bike, p, FRAME_VERSION);
    EXPECT_EQ(bike->crash_timer, c.crash_timer) << c.name;
    if (c.gear >= 0) {
      EXPECT_EQ(bike->gear, c.gear) << c.name;
    }
    EXPECT_FLOAT_EQ(bike->throttle, c.throttle) << c.name;
    // The rider's joint must have a body exactly when the timer is zero. The rows go from crashed
    // to riding, so both letting go and reattaching are covered.
    const int attached = dJointGetBody(bike->joints[RIDER_JOINT], 0) != nullptr;
    EXPECT_EQ(attached, c.crash_timer == 0) << c.name;
  }
}

TEST_F(FrameTest, RemountKeepsTheRiderWhereTheFrameSaysAndClearsStaleFeedback) {
  uint8_t p[FRAME_SIZE];
  frame_pack(bike, p);
  p[36] = 0xF7;
  frame_unpack(bike, p, FRAME_VERSION);
  ASSERT_EQ(bike->crash_timer, 128);
  // A planted force stands in for a reading from before the crash. Left in place after the
  // remount, it would look like a load on the new joint.
  bike->joint_feedback[RIDER_JOINT].f1[1] = 999;
  // The rider lies 3 ft to the side of the bike.
  const int offset_byte = 20;
  // Offsets from -16 to 16 ft map to 0 to 65535, rounded to the nearest: 19 / 32 * 65535 + 0.5
  // floors to 38911, or 0x97FF, which decodes to 2.9998. That is why the check below allows 1e-3.
  const unsigned moved = (unsigned)std::floor((3.0 + 16) / 32 * 65535 + 0.5);
  p[offset_byte] = (uint8_t)moved;
  p[offset_byte + 1] = (uint8_t)(moved >> 8);
  p[36] = 0x00;
  frame_unpack(bike, p, FRAME_VERSION);
  EXPECT_EQ(bike->crash_timer, 0);
  EXPECT_TRUE(dJointGetBody(bike->joints[RIDER_JOINT], 0));
  EXPECT_EQ(bike->joint_feedback[RIDER_JOINT].f1[1], 0);
  const dReal *fp = dBodyGetPosition(bike->bodies[FRAME_BODY]);
  const dReal *rp = dBodyGetPosition(bike->bodies[RIDER_BODY]);
  EXPECT_NEAR(rp[0] - fp[0], 3.0, 1e-3);
}

TEST_F(FrameTest, VersionFourDecodesItsOwnLayout) {
  uint8_t full[FRAME_SIZE];
  frame_pack(bike, full);
  uint8_t v4[FRAME_SIZE_V4];
  // The first 20 bytes, position to suspension, are laid out alike in both forms. From byte 20 on
  // they differ, so the rest is written by hand.
  std::memcpy(v4, full, 20);
  v4[20] = 255;  // the rider at the far end of his slide
  v4[21] = 128;
  v4[22] = 0;
  v4[23] = 0x93;  // gear index 3, throttle 9/15
  v4[24] = 0xFF;
  v4[25] = 0x7F;
  std::vector<uint8_t> heap(v4, v4 + FRAME_SIZE_V4);  // exactly 26 bytes: overreads show
  frame_unpack(bike, heap.data(), 4);
  EXPECT_EQ(bike->gear, 3);
  EXPECT_FLOAT_EQ(bike->throttle, 9 / 15.0f);
  // Bytes 24 and 25 read 0x7FFF low byte first, 32767, just under half of the full range.
  EXPECT_NEAR(bike->engine_speed, 32767.0 / 65535 * 32768 * 0.10471975511965977, 1e-2);
  // Byte 22 is 0, the bottom of the range from -pi to pi.
  EXPECT_NEAR(dJointGetHingeAngle(bike->joints[REAR_AXLE_JOINT]), -kPi, 1e-6);

  const BikeInfo &in = bike->info;
  double dir[3] = {in.rider_slide_dir[0], in.rider_slide_dir[1], in.rider_slide_dir[2]};
  const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  const double s = in.rider_slide_range[1];
  dVector3 expect;
  // This form stores only how far the rider has slid. His place is that distance along the unit
  // slide direction plus his rest offset from the frame, turned into the world by the frame body
  // as just unpacked.
  dBodyGetRelPointPos(bike->bodies[FRAME_BODY], s * dir[0] / len + in.rider_pos[0] - in.frame_pos[0],
                      s * dir[1] / len + in.rider_pos[1] - in.frame_pos[1],
                      s * dir[2] / len + in.rider_pos[2] - in.frame_pos[2], expect);
  const dReal *rp = dBodyGetPosition(bike->bodies[RIDER_BODY]);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(rp[i], expect[i], 1e-9);
  const dReal *rq = dBodyGetQuaternion(bike->bodies[RIDER_BODY]);
  const dReal *fq = dBodyGetQuaternion(bike->bodies[FRAME_BODY]);
  // No rider rotation is stored in this form, so he must take the frame's quaternion exactly.
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(rq[i], fq[i]);
  EXPECT_EQ(frame_control_offset(4), 23);
}

// The two rotations are one tick apart at 128 ticks a second, so a turn of 0.01 rad must come out
// as 1.28 rad/s along the unit axis.
TEST(FrameAngles, QuaternionDeltaGivesTheAngularVelocity) {
  struct Case { const char *name; double axis[3]; double angle; };
  const Case cases[] = {
      {"about y", {0, 1, 0}, 0.01},
      {"about -x", {-1, 0, 0}, 0.01},
      {"about (1,1,0), axes not perpendicular", {1, 1, 0}, 0.01},
      {"about (1,2,3)", {1, 2, 3}, 0.02},
      {"none", {0, 0, 1}, 0},
  };
  for (const Case &c : cases) {
    double a[4] = {1, 0, 0, 0};
    const double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
    // A quaternion holds the sine of half the angle. Dividing by len here also makes the table's
    // axes unit length, so they can be written as whole numbers.
    const double s = std::sin(c.angle / 2) / len;
    double b[4] = {std::cos(c.angle / 2), c.axis[0] * s, c.axis[1] * s, c.axis[2] * s};
    double w[3];
    frame_quat_delta_to_angvel(a, b, w);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(w[i], c.axis[i] / len * c.angle * 128, 1e-6) << c.name << " component " << i;
  }
}

TEST(FrameAngles, AngleAboutAxisIsTheTrueTurn) {
  // The body axis leans 45 degrees toward the rotation axis.
  const double n[3] = {0, 0, 1}, v[3] = {1, 0, 1};
  const double t = 0.3;
  // The movement of v's tip when v turns by t about n. Only the part of v across n, of length 1,
  // sweeps the circle; measuring against the full length of 1.414 would give about 0.21 instead of
  // 0.3.
  const double d[3] = {std::cos(t) - 1, std::sin(t), 0};
  double out[3];
  frame_angle_about_axis(n, v, d, out);
  EXPECT_NEAR(out[2], t, 1e-12);
  const double back[3] = {std::cos(t) - 1, -std::sin(t), 0};
  frame_angle_about_axis(n, v, back, out);
  EXPECT_NEAR(out[2], -t, 1e-12);
  // A zero axis defines no turn, and the answer must be zero rather than the result of a division
  // by zero.
  const double zero[3] = {0, 0, 0};
  frame_angle_about_axis(zero, v, d, out);
  EXPECT_EQ(out[0] + out[1] + out[2], 0);
}

// Coding a position divides by the extent, so an extent of zero, and then no terrain at all, must
// give zeros and finite positions rather than NaN in the bodies. The checks are EXPECTs so that
// the globals are put back even when one fails.
TEST_F(FrameTest, AnEmptyTerrainExtentCodesPositionsAsZero) {
  const float keep = drv->terrain->extent;
  drv->terrain->extent = 0;
  uint8_t p[FRAME_SIZE];
  frame_pack(bike, p);
  for (int k = 0; k < 9; k++) EXPECT_EQ(p[k], 0) << "byte " << k;
  frame_unpack(bike, p, FRAME_VERSION);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(dBodyGetPosition(bike->bodies[FRAME_BODY])[i]));
  Terrain *t = g_terrain;
  g_terrain = nullptr;
  frame_pack(bike, p);
  frame_unpack(bike, p, FRAME_VERSION);
  EXPECT_EQ(dBodyGetPosition(bike->bodies[FRAME_BODY])[0], 0);
  g_terrain = t;
  drv->terrain->extent = keep;
}

// ---- Remote following ------------------------------------------------------------------

struct RemoteTest : FrameTest {
  // A frame of the bike moved by (dx, dy, dz) from where it is.
  void moved_frame(double dx, double dy, double dz, uint8_t out[FRAME_SIZE]) {
    FrameFields f = read_fields(bike);
    f.pos[0] += dx;
    f.pos[1] += dy;
    f.pos[2] += dz;
    // frame_pack reads the live bodies, so the bike itself has to be moved to make the frame and
    // then put back. Only positions and rotations are restored, not velocities or forces.
    Pose keep = save();
    frame_pose(bike, f, FRAME_VERSION);
    frame_pack(bike, out);
    restore(keep);
  }
  struct Pose {
    dVector3 pos[BIKE_BODY_COUNT];
    dQuaternion q[BIKE_BODY_COUNT];
  };
  Pose save() {
    Pose p;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
      // ODE returns pointers into the body, which would follow it when it moves, so the values
      // must be copied out.
      std::memcpy(p.pos[i], dBodyGetPosition(bike->bodies[i]), sizeof(dVector3));
      std::memcpy(p.q[i], dBodyGetQuaternion(bike->bodies[i]), sizeof(dQuaternion));
    }
    return p;
  }
  void restore(const Pose &p) {
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
      dBodySetPosition(bike->bodies[i], p.pos[i][0], p.pos[i][1], p.pos[i][2]);
      dBodySetQuaternion(bike->bodies[i], p.q[i]);
    }
  }
};

TEST_F(RemoteTest, FrozenBikesMoveWithTheFramesVelocity) {
  bike_disable(bike);
  uint8_t a[FRAME_SIZE], b[FRAME_SIZE];
  // Both frames are raised by the same 5 ft and differ only along x, so the expected velocity has
  // no vertical part.
  moved_frame(0, 5, 0, a);
  moved_frame(1, 5, 0, b);
  frame_apply_remote(bike, b, a, b, 4, FRAME_VERSION);
  FrameFields fa, fb;
  frame_decode(bike, a, FRAME_VERSION, &fa);
  frame_decode(bike, b, FRAME_VERSION, &fb);
  // The frames are 4 ticks apart and 128 / 4 = 32, so 1 ft between them means 32 ft/s. The decoded
  // positions are used because rounding in the code is multiplied by 32 as well.
  const double expect = (fb.pos[0] - fa.pos[0]) * 32;
  EXPECT_NEAR(expect, 32, 0.01);
  for (int i = 0; i < BIKE_BODY_COUNT; i++) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
    EXPECT_NEAR(v[0], expect, 1e-3) << "body " << i;
    EXPECT_NEAR(v[1], 0, 1e-3) << "body " << i;
    EXPECT_NEAR(v[2], 0, 1e-3) << "body " << i;
  }
}

TEST_F(RemoteTest, FrozenBikesAreLiftedOutOfTheGroundButNeverLowered) {
  bike_disable(bike);
  const dReal *p0 = dBodyGetPosition(bike->bodies[FRAME_BODY]);
  const double ground = simdrv_ground_height(drv, (float)p0[0], (float)p0[2]);
  struct Case { const char *name; double dy; bool lifted; };
  const Case cases[] = {{"sunk 2 ft", -2.0, true}, {"floating 3 ft", 3.0, false}};
  for (const Case &c : cases) {
    uint8_t f[FRAME_SIZE];
    moved_frame(0, c.dy, 0, f);
    frame_apply_remote(bike, f, f, f, 1, FRAME_VERSION);
    dVector3 down;
    // The rim point is one ring radius from the wheel's centre along the frame's own down, not the
    // world's, so it tilts with the bike. The ground height is then taken under that point.
    dBodyVectorToWorld(bike->bodies[FRAME_BODY], 0, -bike->info.rear_ring_radius, 0, down);
    const dReal *w = dBodyGetPosition(bike->bodies[REAR_WHEEL_BODY]);
    const double rim = w[1] + down[1];
    const double h = simdrv_ground_height(drv, (float)(w[0] + down[0]), (float)(w[2] + down[2]));
    if (c.lifted)
      EXPECT_NEAR(rim, h, 1e-4) << c.name;
    else
      EXPECT_GT(rim, h + 1) << c.name;
    (void)ground;
    // back to where it was for the next case
    uint8_t home[FRAME_SIZE];
    moved_frame(0, -c.dy, 0, home);
    frame_unpack(bike, home, FRAME_VERSION);
  }
}

TEST_F(RemoteTest, FrozenBikeSeedsItsCrashPointsOnce) {
  bike_disable(bike);
  uint8_t f[FRAME_SIZE];
  frame_pack(bike, f);
  f[36] = 0xF7;
  frame_apply_remote(bike, f, f, f, 1, FRAME_VERSION);
  EXPECT_GT(bike->crash_timer, 0);
  float peg[3];
  bike_rider_points(bike, peg, nullptr, peg, nullptr);
  const float seeded = bike->crash_point_a[1];
  EXPECT_NE(seeded, 0.0f);
  // An impossible height marks the point. The second frame finds the bike already crashed and must
  // not overwrite it, or the crash points would jump back with every frame.
  bike->crash_point_a[1] = -77;
  frame_apply_remote(bike, f, f, f, 1, FRAME_VERSION);
  EXPECT_EQ(bike->crash_point_a[1], -77) << "seeded a second time";
  // Two frames were applied, each adding 8 / 128 to the level, which gives 0.125.
  EXPECT_FLOAT_EQ(bike->dab_level, 2 * 8.0f / 128);
}

TEST_F(RemoteTest, PullGainsFollowTheLiveLevel) {
  struct Case { const char *name; float level; double kp, kd; };
  const Case cases[] = {
      {"fully live", 1.0f, 0, 0},
      {"0.6", 0.6f, 3000, -300},
      {"0.3", 0.3f, 23000, -500},
  };
  for (const Case &c : cases) {
    bike->live_level = c.level;
    // ODE adds up forces until the next step, and none is taken here, so what the last case left
    // must be cleared before reading the pull.
    dBodySetForce(bike->bodies[FRAME_BODY], 0, 0, 0);
    dBodySetLinearVel(bike->bodies[FRAME_BODY], 0, 0, 0);
    uint8_t target[FRAME_SIZE];
    // The offset is small enough to stay under the pull's cap of 2500: at the stiffest gain, 23000
    // * 0.05 is 1150.
    moved_frame(0.05, 0, 0, target);
    FrameFields t;
    frame_decode(bike, target, FRAME_VERSION, &t);
    const double dx = t.pos[0] - dBodyGetPosition(bike->bodies[FRAME_BODY])[0];
    frame_apply_remote(bike, target, target, target, 1, FRAME_VERSION);
    EXPECT_NEAR(dBodyGetForce(bike->bodies[FRAME_BODY])[0], c.kp * dx, 1e-6 + 1e-6 * c.kp) << c.name << " kp";

    // Damping: moving at 1 ft/s along z toward a target standing still.
    uint8_t here[FRAME_SIZE];
    moved_frame(0, 0, 0, here);
    frame_decode(bike, here, FRAME_VERSION, &t);
    dBodySetForce(bike->bodies[FRAME_BODY], 0, 0, 0);
    dBodySetLinearVel(bike->bodies[FRAME_BODY], 0, 0, 1);
    // The target is not exactly where the bike is, because its position was rounded when packed.
    // With a gain of 23000 that remainder shows in the force, so it is part of the expected value.
    const double dz = t.pos[2] - dBodyGetPosition(bike->bodies[FRAME_BODY])[2];
    frame_apply_remote(bike, here, here, here, 1, FRAME_VERSION);
    EXPECT_NEAR(dBodyGetForce(bike->bodies[FRAME_BODY])[2], c.kd * 1 + c.kp * dz, 1e-6 + 1e-6 * c.kp)
        << c.name << " kd";
  }
}

TEST_F(RemoteTest, ATeleportPullsWithAtMost2500) {
  bike->live_level = 0.3f;
  uint8_t far[FRAME_SIZE];
  // Uncapped, 60 ft at a gain of 23000 would pull with 1,380,000. The cap must hold for the length
  // of the force, not for each axis.
  moved_frame(60, 0, 0, far);
  dBodySetForce(bike->bodies[FRAME_BODY], 0, 0, 0);
  dBodySetTorque(bike->bodies[FRAME_BODY], 0, 0, 0);
  frame_apply_remote(bike, far, far, far, 1, FRAME_VERSION);
  const dReal *f = dBodyGetForce(bike->bodies[FRAME_BODY]);
  EXPECT_NEAR(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), 2500, 1e-6);
  // Upside down in the frame: the torque is capped too.
  FrameFields t = read_fields(bike);
  t.quat[0] = 0;
  t.quat[3] = 1;
  uint8_t flipped[FRAME_SIZE];
  // moved_frame only shifts the bike, so this turned frame is made by hand with the same save,
  // pose, pack and restore.
  RemoteTest::Pose keep = save();
  frame_pose(bike, t, FRAME_VERSION);
  frame_pack(bike, flipped);
  restore(keep);
  dBodySetTorque(bike->bodies[FRAME_BODY], 0, 0, 0);
  frame_apply_remote(bike, flipped, flipped, flipped, 1, FRAME_VERSION);
  const dReal *q = dBodyGetTorque(bike->bodies[FRAME_BODY]);
  EXPECT_LE(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 2500 + 1e-6);
}

TEST_F(RemoteTest, LiveBikesTakeTheirInputsFromTheFrame) {
  bike->live_level = 1;
  uint8_t f[FRAME_SIZE];
  frame_pack(bike, f);
  f[17] = 255;   // steering at the right stop
  f[36] = 0xF9;  // gear index 1, dab bit, full throttle
  frame_apply_remote(bike, f, f, f, 1, FRAME_VERSION);
  EXPECT_FLOAT_EQ(bike->throttle, 1);
  EXPECT_EQ(bike->gear, 1);
  EXPECT_EQ(bike->dab, 1);
  // One frame moves the steering a quarter of the way from centre to the stop at pi/4, about 0.196
  // rad, so a live bike eases toward the sender's steering.
  EXPECT_NEAR(bike->steer, (kPi / 4) * 0.25, 1e-3);
  // A crash frame must drop every input the previous frame set and detach the rider, or the bike
  // would keep its full throttle.
  f[36] = 0xF7;
  frame_apply_remote(bike, f, f, f, 1, FRAME_VERSION);
  EXPECT_EQ(bike->crash_timer, 128);
  EXPECT_EQ(bike->throttle, 0);
  EXPECT_EQ(bike->dab, 0);
  EXPECT_EQ(bike->lean, 0);
  EXPECT_FALSE(dJointGetBody(bike->joints[RIDER_JOINT], 0));
  // A live bike fed the oldest 26-byte frames reads only those bytes.
  std::vector<uint8_t> v4(f, f + FRAME_SIZE_V4);
  // Byte 23 is the control byte in this form but part of the rider's offset in the current one, so
  // it is set to 0x10: first gear index, throttle 1/15, not crashed. The timer can only clear if
  // the byte is read from here.
  v4[23] = 0x10;
  frame_apply_remote(bike, v4.data(), v4.data(), v4.data(), 1, 4);
  EXPECT_EQ(bike->crash_timer, 0);
  EXPECT_TRUE(std::isfinite(bike->lean));
}

}  // namespace
