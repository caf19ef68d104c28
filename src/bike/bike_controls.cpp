// Control inputs (clamped; a crashed rider's throttle, dab, back-up and lean
// read 0), the edge-triggered gearbox and read access for the rest of the game.
#include "bike/bike.h"
#include "bike/bike_local.h"

namespace {

// A positive timer means the rider is off the bike; bike_crashed_rider_step counts it down and
// remounts him when it reaches 0.
int crashed(const Bike *b) { return b->crash_timer > 0; }

// Lowered past gears the model does not have (ratio <= 0).
int usable_gear(const Bike *b, int gear) {
  // The clamp comes before the table is read, so the index stays within gear_ratios whatever the
  // caller passes.
  gear = gear < 0 ? 0 : gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear;
  while (gear > 0 && !(b->info.gear_ratios[gear] > 0)) gear--;
  // Gear 0 is accepted without a look at its ratio, which is what ends the search.
  return gear;
}

int option_bit(uint8_t bits, uint8_t mask) { return (bits & mask) ? 1 : 0; }

}  // namespace

// The crash is tested when the input is set, so the game has to set the throttle again after the
// remount to get more than 0.
void bike_set_throttle(Bike *b, float v) { b->throttle = crashed(b) ? 0 : bike_clampf(v, 0, 1); }
// Clutch, brakes and steering have no crash test and keep following the player while the rider is
// off.
void bike_set_clutch(Bike *b, float v) { b->clutch = bike_clampf(v, 0, 1); }
void bike_set_front_brake(Bike *b, float v) { b->front_brake = bike_clampf(v, 0, 1); }
void bike_set_rear_brake(Bike *b, float v) { b->rear_brake = bike_clampf(v, 0, 1); }
void bike_set_steer(Bike *b, float v) { b->steer = bike_clampf(v, -1, 1); }
void bike_set_dab(Bike *b, float v) { b->dab = crashed(b) ? 0 : bike_clampf(v, 0, 1); }
void bike_set_back_up(Bike *b, float v) { b->back_up = crashed(b) ? 0 : bike_clampf(v, 0, 1); }
void bike_set_lean(Bike *b, float v) { b->lean = crashed(b) ? 0 : bike_clampf(v, -1, 1); }

// s is the lever position, not a count. From gear 1 with higher gears present, the calls 1, 1, 0,
// 1 give gears 2, 2, 2, 3: a repeat is dropped and the 0 arms the lever again.
void bike_shift(Bike *b, int s) {
  if (crashed(b) || s == b->shift_input || s < -1 || s > 1) return;
  b->shift_input = s;
  // Shifting up into a gear without a ratio falls back to the gear the bike was in.
  b->gear = usable_gear(b, b->gear + s);
}

// Sets the gear directly: neither a crash nor the stored lever position matters here.
void bike_set_gear(Bike *b, int gear) { b->gear = usable_gear(b, gear); }

int bike_get_gate_hint(const Bike *b) { return b->gate_hint && !b->finished ? 1 : 0; }
int bike_get_option0(const Bike *b) { return option_bit(b->options, BIKE_OPT_AIR_STEER); }
// A two-bit setting held in bits 1 and 2, so the result runs from 0 to 3.
int bike_get_stop_wheelies(const Bike *b) { return (b->options >> 1) & 3; }
int bike_get_front_antilock(const Bike *b) { return option_bit(b->options, BIKE_OPT_FRONT_ANTILOCK); }
int bike_get_rear_antilock(const Bike *b) { return option_bit(b->options, BIKE_OPT_REAR_ANTILOCK); }
int bike_get_auto_shift(const Bike *b) { return option_bit(b->options, BIKE_OPT_AUTO_SHIFT); }
int bike_get_auto_dab(const Bike *b) { return option_bit(b->options, BIKE_OPT_AUTO_DAB); }
int bike_get_arcade(const Bike *b) { return option_bit(b->options2, BIKE_OPT2_ARCADE); }
float bike_get_direct_steering(const Bike *b) { return b->direct_steering; }
float bike_get_slow_damping_speed(const Bike *b) { return b->slow_damping_speed; }
float bike_get_slow_damping_factor(const Bike *b) { return b->slow_damping_factor; }
float bike_get_leveling(const Bike *b) { return b->leveling; }
float bike_get_max_steering_force(const Bike *b) { return b->max_steering_force; }
float bike_get_roll_damping(const Bike *b) { return b->roll_damping; }
float bike_get_roll_limit_angle(const Bike *b) { return b->roll_limit_angle; }
float bike_get_roll_limit_factor(const Bike *b) { return b->roll_limit_factor; }
float bike_get_steering_damping(const Bike *b) { return b->steering_damping; }
float bike_get_steering_strength(const Bike *b) { return b->steering_strength; }
float bike_get_clutch(const Bike *b) { return b->clutch; }
float bike_get_throttle(const Bike *b) { return b->throttle; }
int bike_get_gear(const Bike *b) { return b->gear; }
dBodyID bike_get_frame_body(const Bike *b) { return b->bodies[FRAME_BODY]; }
dBodyID bike_get_rider_body(const Bike *b) { return b->bodies[RIDER_BODY]; }

float bike_get_speed_mph(const Bike *b) {
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *v = dBodyGetLinearVel(frame);
  const dReal *r = dBodyGetRotation(frame);   // rows of 4; column 2 is the body's z axis
  // Forward is the body's negative z axis. The projection leaves out sideways sliding and turns
  // negative when the bike rolls backward.
  const double forward = -(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
  // Feet per second to miles per hour: 22 ft/s gives 15.
  return (float)(forward * 15.0 / 22.0);
}

const char *bike_get_model_name(const Bike *b) { return b->info.name; }
const char *bike_get_class(const Bike *b) { return b->info.engine_class; }
float bike_get_max_rpm(const Bike *b) { return b->info.max_rpm; }
const char *bike_get_number(const Bike *b) { return b->number; }
// Gear here means the rider's clothing texture on the body, not the gearbox.
const char *bike_get_gear_texture_name(const Bike *b) { return bike_texture_name(b->body_texture); }
const char *bike_get_helmet_texture_name(const Bike *b) { return bike_texture_name(b->helmet_texture); }
const char *bike_get_bike_texture_name(const Bike *b) { return bike_texture_name(b->bike_texture); }
const char *bike_get_wheels_texture_name(const Bike *b) { return bike_texture_name(b->wheels_texture); }
