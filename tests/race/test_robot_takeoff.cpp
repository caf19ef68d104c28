// Line following toward a jump: airborne path points ahead make the robot
// hold its speed and open the throttle, more the nearer the take-off, keep
// its lean small and aim along the ramp.
#include "race/robot_bike_fixture.h"

namespace {

using namespace race_test;

struct Takeoff : RobotBike {
  void SetUp() override {
    RobotBike::SetUp();
    // The other robot out of the way.
    bike_translate(g_riders[1], 100, 0, 0);
    g_tick = g_race_start_tick + 20 * 128;
  }
  // The bike's heading in x/z, of unit length.
  void heading(float &fx, float &fz) const {
    const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
    const float x = -(float)r[2], z = -(float)r[10], n = std::hypot(x, z);
    fx = x / n;
    fz = z / n;
  }
  // 30 points 5 ft apart along the heading from 2.5 ft behind the bike, all
  // of |speed| `speed`; negative (airborne) from index air on, or only at
  // index air when lone. The bike then sits halfway between points 0 and 1.
  void path(float speed, int air, bool lone = false) {
    std::vector<float> ahead, side;
    for (int k = 0; k < 30; k++) {
      ahead.push_back(5.0f * (float)k - 2.5f);
      side.push_back(0);
    }
    path(ahead, side, speed, air, lone);
  }
  // The same with each point placed by hand: ft ahead of the bike and
  // across its heading (toward (-heading z, heading x)).
  void path(const std::vector<float> &ahead, const std::vector<float> &side, float speed, int air,
            bool lone = false) {
    float P[3], fx, fz;
    frame_position(b, P);
    heading(fx, fz);
    b->robot_line.count = 0;
    for (size_t k = 0; k < ahead.size(); k++) {
      const bool up = air >= 0 && (lone ? (int)k == air : (int)k >= air);
      const float a = ahead[k], s = side[k];
      LinePoint p = {P[0] + fx * a - fz * s, P[1], P[2] + fz * a + fx * s, up ? -speed : speed, 0};
      grow_append(&b->robot_line, &p);
    }
  }
  // At 20 ft/s along the heading on both wheels, the front wheel's contact
  // point moving at 8 ft/s (a throttle factor of 1/2 on the ground).
  void ride() {
    float fx, fz;
    heading(fx, fz);
    set_velocity(fx * 20, fz * 20);
    for (WheelContact *w : {&b->front_contact, &b->rear_contact}) {
      w->report.depth = 0.1f;
      std::memset(&w->report.feedback, 0, sizeof w->report.feedback);
    }
    b->front_contact.report.velocity[0] = 8;
    b->front_contact.report.velocity[1] = b->front_contact.report.velocity[2] = 0;
    b->robot_cursor = 5;
    b->gate_index = 1;
    b->robot_advance_tick = g_tick;
    b->robot_throttle = 0;
    b->robot_limit_tick = -1000000;
    robot_follow_line(b);
  }
};

// Progress 1.5, so the next point is 2.5 ft (1/8 s) ahead and a take-off at
// point a is (a - 1) / 4 + 1/8 s away; within 3 s it weighs in with
// f = (3 - that) / 2, at most 1. Slower path than bike (19 against 20 ft/s):
// the target speed rises by 2f toward 21, so the brakes ease from 1 to
// 1 - 2f. Faster path (40 ft/s): full throttle times a factor rising from
// 1/2 to 1/2 + f/2.
TEST_F(Takeoff, TheTargetSpeedAndThrottleRiseTowardATakeoff) {
  struct Case {
    const char *name;
    int air;
    bool lone;
    float f;
  } cases[] = {
      {"no airborne point", -1, false, 0},
      {"a lone airborne point is no take-off", 5, true, 0},
      {"3.125 s away", 13, false, 0},
      {"2.625 s away", 11, false, 0.1875f},
      {"2.125 s away", 9, false, 0.4375f},
      {"1.125 s away", 5, false, 0.9375f},
      {"0.375 s away", 2, false, 1},
      {"the next point takes off", 1, false, 1},
  };
  for (const Case &c : cases) {
    path(19, c.air, c.lone);
    ride();
    const float brake = std::fmax(1 - 2 * c.f, 0.0f);
    EXPECT_NEAR(b->front_brake, brake, 1e-4) << c.name;
    EXPECT_NEAR(b->rear_brake, brake, 1e-4) << c.name;
    if (c.f <= 0.5f) {
      EXPECT_EQ(b->throttle, 0.0f) << c.name;
    }

    path(40, c.air, c.lone);
    ride();
    EXPECT_NEAR(b->throttle, 0.5f + 0.5f * c.f, 1e-4) << c.name;
    EXPECT_EQ(b->front_brake, 0.0f) << c.name;
  }
}

}  // namespace


namespace {

using namespace race_test;

// Upright, with no straight stretch ahead (steering gain 4, lean rate
// limit pi), the lean rate command c is 4 x the lean target, shown in the
// steering lock of (1 + 4 |c| / pi) degrees. A take-off at point a, (a - 1)
// / 4 + 1/8 s away, holds the lean target within pi/16 and cuts the rate
// limit by (3 - that) / 3 of the way to pi/8; within 1.5 s the robot aims
// from itself along the ramp (point a to point a + 3).
TEST_F(Takeoff, TheLeanIsHeldAndTheAimRunsAlongTheRamp) {
  const float kRad = 3.14159265f / 180;
  // Straight up to point a, from there turning off by 60 degrees.
  auto turning_at = [this](int a, int air) {
    std::vector<float> ahead, side;
    for (int k = 0; k < 30; k++) {
      ahead.push_back(k <= a ? 5.0f * (float)k - 2.5f : 5.0f * (float)a - 2.5f + 2.5f * (float)(k - a));
      side.push_back(k <= a ? 0.0f : 4.330127f * (float)(k - a));
    }
    path(ahead, side, 19, air);
    ride();
    return b->restricted_lock_angle;
  };
  struct Case {
    const char *name;
    int a;
    float degrees;
  } cases[] = {
      // Rate limit 0.97: the lean target pi/16 gives c = pi/4.
      {"5/8 s away", 3, 2},
      // Rate limit pi x (1 - 7/8 x 7/8) = 0.74 below pi/4.
      {"3/8 s away", 2, 1 + 4 * (1 - 0.875f * 0.875f)},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(turning_at(c.a, c.a), c.degrees * kRad, 1e-5) << c.name;
    EXPECT_GT(turning_at(c.a, -1), 3 * kRad) << c.name << ", no jump: the turn is leaned into";
  }

  // Bending 3 ft to the side before a take-off at point 3, then straight
  // on: the aim runs along the ramp, the lean target and c are 0.
  std::vector<float> straight_on, bent;
  for (int k = 0; k < 30; k++) {
    straight_on.push_back(5.0f * (float)k - 2.5f);
    bent.push_back(k < 2 ? 0.0f : k == 2 ? 1.0f : 3.0f);
  }
  path(straight_on, bent, 19, 3);
  ride();
  EXPECT_NEAR(b->restricted_lock_angle, 1 * kRad, 1e-5) << "aimed straight along the ramp";
}

}  // namespace
