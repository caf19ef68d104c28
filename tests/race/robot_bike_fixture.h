// Two robots on the test track, the first one driven by hand: a path laid
// out ahead of it and its body velocities set directly.
#pragma once
#include <cmath>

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
  // One robot tick from an empty path with the next section's line still to
  // pick and no line picked lately.
  void tick_to_pick(int section) {
    b->robot_line.count = 0;
    b->robot_cursor = 0;
    b->robot_next_section = section;
    for (int &r : b->robot_counters) r = 0;
    lines_reset_picks();
    robot_tick(b);
  }
  // Slot i of section d: four points on an arc 40 ft from the bike at 20
  // ft/s, with the counters given and a new serial, which it returns. Lines
  // on the one arc may follow each other, so the planner closes a lap.
  int put_arc_line(int d, int i, int runs, int failures, int sum) {
    float P[3];
    frame_position(b, P);
    RidingLine *l = lines_slot(d, i);
    l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 4);
    for (int k = 0; k < 4; k++) {
      const float a = 0.1f * (float)k;
      l->points[k] = {P[0] + 40 * std::cos(a), P[1], P[2] + 40 * std::sin(a), 20, 0};
    }
    l->point_count = 4;
    l->runs = runs;
    l->failures = failures;
    l->time_sum = sum;
    l->time_sum2 = 2 * sum;
    l->serial = ++g_line_serial;
    return l->serial;
  }
};

}  // namespace race_test
