// The player's bike setup: setup_apply pushes the front end's setup settings
// into the local bike through one clamping setter per value.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_local.h"

namespace {

// Game time of the last refused apply; the first refusal is silent.
double s_last_refusal = -20.0;

float setting(const NumberSetting &s) { return (float)s.value; }

// Just the lowest bit of on counts, so 2 clears the option and 3 sets it. Other bits in the byte
// are kept.
void set_option(uint8_t *bits, uint8_t mask, int on) {
  if (on & 1)
    *bits |= mask;
  else
    *bits &= (uint8_t)~mask;
}

}  // namespace

// The time of the last refusal outlives a bike, so it has to be put back for the next refusal to
// be silent again.
void setup_reset_for_test(void) { s_last_refusal = -20.0; }

// Returns 1 when the settings went in. On a refusal it returns 0 before any setter has run, so the
// bike keeps its whole previous setup.
int setup_apply(Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  // Compares squares to spare the root: the frame must move no faster than 0.125 ft/s in any
  // direction, falling included.
  if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0.125 * 0.125) {
    // The message needs an earlier refusal less than 10 s ago, and each refusal moves that time
    // forward. A first refusal at 0 s is 20 s after the start value and stays silent; another at 4
    // s prints.
    if (g_game_time - s_last_refusal < 10.0)
      console_print("Settings not applied.  Mechanic can't keep up error.");
    s_last_refusal = g_game_time;
    return 0;
  }
  const float to_rad = (float)(M_PI / 180.0);
  bike_set_leveling(b, setting(leveling));
  bike_set_roll_damping(b, setting(roll_damping));
  // The setting is in degrees while the setter and the control code work in radians.
  bike_set_roll_limit_angle(b, setting(roll_limit_angle) * to_rad);
  bike_set_roll_limit_factor(b, setting(roll_limit_factor));
  bike_set_steering_damping(b, setting(steering_damping));
  bike_set_steering_strength(b, setting(steering_strength));
  bike_set_max_steering_force(b, setting(max_steering_force));
  // The network flag overrides the player's choice.
  bike_set_arcade(b, g_net_no_arcade ? 0 : arcade.selected);
  bike_set_front_antilock(b, front_brake.selected);
  bike_set_rear_antilock(b, rear_brake.selected);
  static constexpr int k_wheelie_values[3] = {0, 3, 2};   // "No", "Yes", "Front Only"
  const int wheelies = stop_wheelies.selected;
  // The menu order differs from the bit pattern the setter takes, hence the table. An index
  // outside it counts as "No".
  bike_set_stop_wheelies(b, wheelies >= 0 && wheelies < 3 ? k_wheelie_values[wheelies] : 0);
  bike_set_auto_shift(b, auto_shift.selected);
  bike_set_auto_dab(b, auto_dab.selected);
  bike_set_auto_align(b, auto_align.selected);
  bike_set_direct_steering(b, setting(direct_steering));
  bike_set_slow_damping_speed(b, setting(slow_damping_speed));
  bike_set_slow_damping_factor(b, setting(slow_damping_factor));
  bike_set_land_damping_falloff(b, setting(land_damping_falloff));
  bike_set_land_damping_factor(b, setting(land_damping_factor));
  bike_set_full_lock_speed(b, setting(full_lock_speed));
  bike_set_restricted_lock_speed(b, setting(restricted_lock_speed));
  bike_set_restricted_lock_angle(b, setting(restricted_lock) * to_rad);
  bike_set_auto_clutch_rpm(b, setting(auto_clutch_rpms));
  bike_set_front_brake_torque(b, setting(brake_torque));
  bike_set_rear_brake_torque(b, setting(rear_brake_torque));
  // Miles per hour to feet per second: 15 becomes 22. The setter's limits of 7 to 100 apply after
  // the conversion.
  bike_set_max_dab_speed(b, setting(max_dab_speed) * 22.0f / 15.0f);
  bike_set_sprockets(b, setting(front_sprocket_adjustment), setting(rear_sprocket_adjustment));
  // High-speed settings are exponential around the base damping, low-speed
  // ones add a signed term; 50 is the base.
  auto hs = [](const NumberSetting &s) { return powf(2.0f, setting(s) * 0.04f - 2.0f); };
  // 0 gives -1, 50 gives 0 and 100 gives 1. The high-speed formula above gives 0.25, 1 and 4 for
  // the same settings, so both fill exactly the range their setters allow.
  auto ls = [](const NumberSetting &s) { return setting(s) * 0.02f - 1.0f; };
  auto frac = [](const NumberSetting &s) { return setting(s) * 0.01f; };
  // These numbers are relative: the setter multiplies damping by the model's own values and places
  // spring, preload and oil level inside the model's ranges.
  bike_set_fork(b, hs(fork_compression_adjustment), ls(fork_slow_compression_adjustment),
                hs(fork_rebound_adjustment), ls(fork_slow_rebound_adjustment),
                frac(fork_spring_rate_adjustment), frac(fork_preload_adjustment),
                frac(fork_oil_level_adjustment));
  bike_set_shock(b, hs(shock_compression_adjustment), ls(shock_slow_compression_adjustment),
                 hs(shock_rebound_adjustment), ls(shock_slow_rebound_adjustment),
                 frac(shock_spring_rate_adjustment), frac(shock_preload_adjustment));
  bike_set_rider_springs(b, frac(rider_yspring), frac(rider_zspring));
  bike_set_rider_damping(b, frac(rider_ydamping), frac(rider_zdamping));
  bike_set_rider_mass_split(b, setting(rider_mass_distribution));
  return 1;
}

void bike_set_leveling(Bike *b, float v) { b->leveling = bike_clampf(v, 0, 100); }
void bike_set_roll_damping(Bike *b, float v) { b->roll_damping = bike_clampf(v, 0, 100); }
void bike_set_roll_limit_angle(Bike *b, float v) { b->roll_limit_angle = bike_clampf(v, 0, (float)M_PI); }
void bike_set_roll_limit_factor(Bike *b, float v) { b->roll_limit_factor = bike_clampf(v, 0, 64); }
void bike_set_steering_damping(Bike *b, float v) { b->steering_damping = bike_clampf(v, 0, 100); }
void bike_set_steering_strength(Bike *b, float v) { b->steering_strength = bike_clampf(v, 0, 100); }
void bike_set_max_steering_force(Bike *b, float v) { b->max_steering_force = bike_clampf(v, 0, 1000); }
// Weighs the steering input as a plain torque against the lean-seeking control in
// bike_rider_control; at 1 the latter is skipped.
void bike_set_direct_steering(Bike *b, float v) { b->direct_steering = bike_clampf(v, 0, 1); }
void bike_set_slow_damping_speed(Bike *b, float v) { b->slow_damping_speed = bike_clampf(v, 0, 100); }
// At 1 the factor changes nothing, so with this lower bound slow riding can just strengthen the
// damping.
void bike_set_slow_damping_factor(Bike *b, float v) { b->slow_damping_factor = bike_clampf(v, 1, 10); }
// Seconds for the extra landing damping to fade. Zero is allowed, since bike_rider_control handles
// it apart instead of dividing by it.
void bike_set_land_damping_falloff(Bike *b, float v) { b->land_damping_falloff = bike_clampf(v, 0, 0.5f); }
void bike_set_land_damping_factor(Bike *b, float v) { b->land_damping_factor = bike_clampf(v, 1, 3); }
// sim_lock_limit divides by this speed, so the lower bound must stay above zero.
void bike_set_full_lock_speed(Bike *b, float v) { b->full_lock_speed = bike_clampf(v, 1, 100); }
void bike_set_restricted_lock_speed(Bike *b, float v) { b->restricted_lock_speed = bike_clampf(v, 1, 100); }
void bike_set_restricted_lock_angle(Bike *b, float v) {
  // The upper bound equals the full lock, so the restricted lock cannot exceed it.
  b->restricted_lock_angle = bike_clampf(v, 0, (float)(M_PI / 4));
}
void bike_set_auto_clutch_rpm(Bike *b, float v) { b->auto_clutch_rpm = bike_clampf(v, 0, 5000); }
void bike_set_front_brake_torque(Bike *b, float v) { b->front_brake_torque = bike_clampf(v, 0, 500); }
void bike_set_rear_brake_torque(Bike *b, float v) { b->rear_brake_torque = bike_clampf(v, 0, 500); }
void bike_set_max_dab_speed(Bike *b, float v) { b->max_dab_speed = bike_clampf(v, 7, 100); }

void bike_set_sprockets(Bike *b, float front, float rear) {
  // Teeth are whole, so the sum is rounded down: 13 with -0.5 becomes 12. The minimum of 3 also
  // keeps the division below away from zero.
  const float f = fmaxf(floorf(b->info.front_sprocket + bike_clampf(front, -2, 2)), 3);
  const float r = fmaxf(floorf(b->info.rear_sprocket + bike_clampf(rear, -2, 2)), 3);
  // Driven over driving teeth: 50 at the rear and 12 in front give about 4.17, so a larger rear
  // sprocket gears the bike down.
  b->final_drive = r / f;
}

// t = 0 gives the first end and t = 1 the second; callers clamp t, so the result stays inside the
// range.
static float lerp_range(const float range[2], float t) { return range[0] + t * (range[1] - range[0]); }

// Damping in the model data is ordered high and low speed for compression, then the same for
// rebound. High-speed factors run from a quarter to four times; low-speed ones carry a sign, and 0
// removes that term.
void bike_set_fork(Bike *b, float hs_compression, float ls_compression, float hs_rebound,
                   float ls_rebound, float spring, float preload, float oil_level) {
  const BikeInfo &in = b->info;
  b->fork_hs_compression = bike_clampf(hs_compression, 0.25f, 4) * in.fork_damping[0];
  b->fork_ls_compression = bike_clampf(ls_compression, -1, 1) * in.fork_damping[1];
  b->fork_hs_rebound = bike_clampf(hs_rebound, 0.25f, 4) * in.fork_damping[2];
  b->fork_ls_rebound = bike_clampf(ls_rebound, -1, 1) * in.fork_damping[3];
  b->fork_spring_rate = lerp_range(in.fork_spring_range, bike_clampf(spring, 0, 1));
  b->fork_preload = lerp_range(in.fork_preload_range, bike_clampf(preload, 0, 1));
  b->fork_oil_level = lerp_range(in.fork_oil_range, bike_clampf(oil_level, 0, 1));
}

// Same scheme as the fork with the shock's own data, but without an oil level.
void bike_set_shock(Bike *b, float hs_compression, float ls_compression, float hs_rebound,
                    float ls_rebound, float spring, float preload) {
  const BikeInfo &in = b->info;
  b->shock_hs_compression = bike_clampf(hs_compression, 0.25f, 4) * in.shock_damping[0];
  b->shock_ls_compression = bike_clampf(ls_compression, -1, 1) * in.shock_damping[1];
  b->shock_hs_rebound = bike_clampf(hs_rebound, 0.25f, 4) * in.shock_damping[2];
  b->shock_ls_rebound = bike_clampf(ls_rebound, -1, 1) * in.shock_damping[3];
  b->shock_spring_rate = lerp_range(in.shock_spring_range, bike_clampf(spring, 0, 1));
  b->shock_preload = lerp_range(in.shock_preload_range, bike_clampf(preload, 0, 1));
}

// Stored as plain fractions of 0 to 1, without scaling by model data.
void bike_set_rider_springs(Bike *b, float y, float z) {
  b->rider_yspring = bike_clampf(y, 0, 1);
  b->rider_zspring = bike_clampf(z, 0, 1);
}

void bike_set_rider_damping(Bike *b, float y, float z) {
  b->rider_ydamping = bike_clampf(y, 0, 1);
  b->rider_zdamping = bike_clampf(z, 0, 1);
}

// The share is not stored here but handed on to set the masses of frame and rider, after limiting
// it to between 0.33 and 0.5.
void bike_set_rider_mass_split(Bike *b, float share) {
  bike_set_frame_rider_masses(b, bike_clampf(share, 0.33f, 0.5f));
}

// setup_apply does not touch this bit. The steering code reads it to decide whether the rider's
// input still acts with the front wheel off the ground.
void bike_set_option0(Bike *b, int on) { set_option(&b->options, BIKE_OPT_AIR_STEER, on); }
void bike_set_stop_wheelies(Bike *b, int mode) {
  // The two low bits of mode replace the two wheelie options together, and the rest of the byte is
  // kept. Mode 3 becomes 6 and mode 2 becomes 4, so the shift must match the positions of both
  // masks.
  b->options = (uint8_t)((b->options & ~(BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE)) | ((mode & 3) << 1));
}
void bike_set_front_antilock(Bike *b, int on) { set_option(&b->options, BIKE_OPT_FRONT_ANTILOCK, on); }
void bike_set_rear_antilock(Bike *b, int on) { set_option(&b->options, BIKE_OPT_REAR_ANTILOCK, on); }
void bike_set_auto_shift(Bike *b, int on) { set_option(&b->options, BIKE_OPT_AUTO_SHIFT, on); }
void bike_set_auto_dab(Bike *b, int on) { set_option(&b->options, BIKE_OPT_AUTO_DAB, on); }
void bike_set_auto_align(Bike *b, int on) { set_option(&b->options, BIKE_OPT_AUTO_ALIGN, on); }
// Arcade lives in the second option byte, unlike the switches above.
void bike_set_arcade(Bike *b, int on) { set_option(&b->options2, BIKE_OPT2_ARCADE, on); }
