// The rider that tests and benchmarks put in the robots' place until the
// robot riders land (set as g_race_hooks.robot_tick): held with feet down
// and both brakes until the gate drops, then throttle 0.6 with the
// steering into the lean.
#pragma once
#include <cmath>

#include "bike/bike.h"

inline void race_standin_rider(Bike *b) {
  if (g_tick <= g_race_start_tick) {
    bike_set_dab(b, 1);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_throttle(b, 0);
    return;
  }
  const float lean = bike_lean_angle(b->bodies[FRAME_BODY]);
  bike_set_dab(b, 0);
  bike_set_front_brake(b, 0);
  bike_set_rear_brake(b, 0);
  bike_set_clutch(b, 1);
  bike_set_throttle(b, 0.6f);
  bike_set_steer(b, std::fmax(-1.0f, std::fmin(1.0f, 2 * lean)));
}
