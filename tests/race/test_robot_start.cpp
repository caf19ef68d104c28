// Twenty robots leaving the start on mkdata's lines. Each takes the line
// from its own place: one from another place sent it across the gate to
// that place's wait, its cursor held by the backward step, braking for the
// wait's zero speed and steering round at full lock until it fell. Now a
// robot falls only after touching another bike (rows 10 ft apart launch at
// full throttle for 2 s whatever is ahead), and most of the others ride clear.
#include "race/race_fixture.h"
#include "race/robot_local.h"

namespace {

using namespace race_test;

struct RobotStart : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
  }
};

TEST_F(RobotStart, TwentyRobotsRideFromTheirOwnPlacesAndFallOnlyAfterAContact) {
  struct Case {
    const char *track;
    int min_clear;   // riders 100 ft past their place 10 s after the drop
  };
  // Measured: 9 of 20 on both; 6 of the 9 that fall do so while launching
  // into a slower bike ahead.
  const Case cases[] = {{"valley", 8}, {"testtrack", 8}};
  for (const Case &c : cases) {
    track_name() = c.track;
    g_tick = 0;
    restart(std::vector<int>(20, LINEUP_ROBOT));
    ASSERT_EQ(occupied(), 20) << c.track;
    float start[20][3];
    for (int s = 0; s < 20; s++) frame_position(g_riders[s], start[s]);
    run(1);
    for (int s = 0; s < 20; s++) {
      const Bike *b = g_riders[s];
      ASSERT_GT(b->robot_line.count, 0) << c.track << " slot " << s;
      // The path opens with copies of the picked line's first point.
      const LinePoint &p = *robot_path_point(b, 0);
      EXPECT_LT(std::hypot(p.x - start[s][0], p.z - start[s][2]), 1.0f)
          << c.track << " slot " << s << " picked a line from another place";
    }
    const int drop = g_race_start_tick;
    bool fell[20] = {};
    while (g_tick <= drop + 10 * 128) {
      race_step();
      for (int s = 0; s < 20; s++) {
        const Bike *b = g_riders[s];
        if (fell[s] || std::fabs(bike_lean_angle(b->bodies[FRAME_BODY])) <= 1.0f) continue;
        fell[s] = true;
        EXPECT_GE(b->pair_tick, drop) << c.track << " slot " << s << " fell without a contact at "
                                      << (g_tick - drop) / 128.0 << " s";
      }
    }
    int clear = 0;
    for (int s = 0; s < 20; s++) {
      float at[3];
      frame_position(g_riders[s], at);
      clear += std::hypot(at[0] - start[s][0], at[2] - start[s][2]) >= 100.0f;
    }
    EXPECT_GE(clear, c.min_clear) << c.track;
  }
}

}  // namespace
