// The player's controls of one tick pushed into the local rider's bike:
// reversed steering, sticky dab, the gradual clutch and edge-triggered shifts.
#include "bike/bike.h"
#include "race/race.h"

int g_sticky_dab_state = 0;

namespace {
float s_previous_dab = 0.0f;   // the last sit/dab input, for the sticky toggle
}

void race_controls_reset(void) {
  g_sticky_dab_state = 0;
  s_previous_dab = 0.0f;
}

void race_apply_controls(Bike *bike, const RiderControls *c) {
  if (!bike || !c) return;
  bike_set_steer(bike, reverse_steering.selected == 1 ? -c->steer : c->steer);
  bike_set_front_brake(bike, c->front_brake);
  bike_set_rear_brake(bike, c->rear_brake);
  bike_set_throttle(bike, c->throttle);
  if (sticky_dab.selected == 1) {
    if (s_previous_dab < 0.5f && c->dab >= 0.5f) g_sticky_dab_state ^= 1;
    s_previous_dab = c->dab;
    bike_set_dab(bike, g_sticky_dab_state ? 1.0f : 0.0f);
  } else {
    bike_set_dab(bike, c->dab);
  }
  bike_set_back_up(bike, c->back_up);
  bike_set_lean(bike, c->lean);
  // The lever disengages fully from 7/8 on; engaging takes a quarter second.
  float target = 1.0f - (float)(1.1428571428571428 * c->clutch);
  target = target > 1.0f ? 1.0f : target > 0.0f ? target : 0.0f;   // NaN: pulled
  const float engaged = bike_get_clutch(bike);
  if (target > engaged) bike_set_clutch(bike, engaged + (float)(4.0 * g_tick_seconds));
  else bike_set_clutch(bike, target);
  bike_shift(bike, c->shift > 0.5f ? 1 : c->shift < -0.5f ? -1 : 0);
}
