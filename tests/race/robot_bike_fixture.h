// Two robots on the test track, the first one driven by hand: a path laid
// out ahead of it and its body velocities set directly.
#pragma once
#include "race/race_fixture.h"
#include "race/robot_local.h"

namespace race_test {

struct RobotBike : RaceTrack {
  Bike *b = nullptr;
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
    restart({LINEUP_ROBOT, LINEUP_ROBOT});
    b = g_riders[0];
    ASSERT_TRUE(b);
  }
  // Points ahead of the bike along its heading, 5 ft apart.
  void path_ahead(int n, float speed) {
    float P[3];
    frame_position(b, P);
    const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
    b->robot_line.count = 0;
    for (int k = 0; k < n; k++) {
      const float d = 5.0f * (float)k;
      LinePoint p = {P[0] - (float)r[2] * d, P[1], P[2] - (float)r[10] * d, speed, 0};
      grow_append(&b->robot_line, &p);
    }
  }
  void set_velocity(float vx, float vz) {
    for (int k = 0; k < BIKE_BODY_COUNT; k++) dBodySetLinearVel(b->bodies[k], vx, 0, vz);
  }
};

}  // namespace race_test
