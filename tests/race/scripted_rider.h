// A test rider that rides the laps of a track by itself: it aims 10 ft
// past the centre of its next gate along the gate's direction (or past the
// gate after it, for passings in its skip list), holds still until the gate
// drops, launches, holds a target speed and steers by the robots' lean law
// of point chasing.
//
// It slows while its point lies off the heading, and a finished rider rides
// to a parking place and stops.
//
// Use: set scripted_rider(slot).speed, .skip and .lane (keep riders that
// start side by side in lanes that do not cross: on the test track the
// slowest in slot 0 with the widest lane), then either
//   - the local rider: race_apply_controls(bike, &c) with
//     c = scripted_controls(bike) before each race_step, or
//   - robot slots: g_race_hooks.robot_tick = scripted_robot_tick, which
//     sets the bike's inputs itself each tick (automatic gearbox, no
//     wheelies).
// scripted_race_step(slot) drives the local rider of that slot (automatic
// gearbox, arcade physics off, as the robots ride) and runs one race_step.
// scripted_reset_all() puts every slot back to the defaults.
#pragma once
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace race_test {

struct ScriptedRider {
  float speed = 20.0f;          // target ft/s
  std::vector<int> skip;        // passings (gate index of the sequence) ridden past
  // Feet across the gate direction, to the right of it (the outside of the
  // sample loop), so riders side by side keep apart; keep it within 12.
  float lane = 0.0f;
  // Where a finished rider rides to and stops, as fractions of the terrain's
  // side, 8 ft further along x per slot: the sample loop's infield, clear
  // of the track and the statues.
  float park[2] = {0.40f, 0.42f};
  // The most brake it uses to slow down; below 1 the rear wheel seldom
  // locks, so the engine speed sweeps less at the gates.
  float max_brake = 1.0f;
};

inline ScriptedRider &scripted_rider(int slot) {
  static ScriptedRider riders[MAX_RIDERS];
  return riders[slot < 0 || slot >= MAX_RIDERS ? 0 : slot];
}

inline void scripted_reset_all() {
  for (int s = 0; s < MAX_RIDERS; s++) scripted_rider(s) = ScriptedRider{};
}

// The timing gate of passing g of the sequence, or null.
inline const TimingGate *scripted_gate_of(int g) {
  if (g < 0 || g_gate_count <= 0 || !g_gates || !g_lap_gates || g_firstlap_len <= 0 || g_normallap_len <= 0)
    return nullptr;
  const int f = g_firstlap_len;
  int e = g_lap_gates[g < f ? g : f + (g - f) % g_normallap_len];
  if (e >= 100000) e -= 100000;
  return e >= 0 && e < g_gate_count ? &g_gates[e] : nullptr;
}

// The point the rider heads for: 10 ft past its target gate's centre (and
// its lane across), or its parking place once finished.
inline bool scripted_aim(const Bike *b, float out[2]) {
  const ScriptedRider &r = scripted_rider(b->slot);
  if (b->finished) {
    out[0] = r.park[0] * g_terrain->extent + 8.0f * (float)(b->slot % 8);
    out[1] = r.park[1] * g_terrain->extent;
    return true;
  }
  int g = bike_gate_get_index(b);
  while (std::find(r.skip.begin(), r.skip.end(), g) != r.skip.end()) g++;
  const TimingGate *t = scripted_gate_of(g);
  if (!t) return false;
  float dx = t->dir_x, dz = t->dir_z;
  const float len = std::sqrt(dx * dx + dz * dz);
  if (len > 0) dx /= len, dz /= len;
  out[0] = t->x + 10.0f * dx - r.lane * dz;
  out[1] = t->z + 10.0f * dz + r.lane * dx;
  return true;
}

// What the bike itself should get this tick: steer as the bike takes it
// (not reversed), throttle, brakes, dab and clutch engagement (1 = in).
struct ScriptedInputs {
  float steer, throttle, brake, dab, engaged;
};

inline ScriptedInputs scripted_inputs(const Bike *b) {
  if (g_tick <= g_race_start_tick) return {0, 0, 1, 1, 0};   // held at the gate
  const double since = (double)(g_tick - g_race_start_tick) * g_tick_seconds;
  const float engaged = (float)std::min(1.0, 4.0 * since);    // a quarter-second launch
  dBodyID frame = b->bodies[FRAME_BODY];
  const dReal *v = dBodyGetLinearVel(frame);
  const float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
  float aim[2];
  if (!scripted_aim(b, aim)) return {0, 0, 1, 1, 0};
  dVector3 local, w;
  dBodyGetPosRelPoint(frame, aim[0], dBodyGetPosition(frame)[1], aim[1], local);
  const float x = (float)local[0], z = (float)local[2];
  const float distance = std::sqrt(x * x + z * z);
  if (b->finished && distance < 15.0f) return {0, 0, 1, 1, 1};   // parked
  // Slower while the point lies off the heading, so that it never sits
  // inside the turning circle (the rider would circle it for ever).
  const ScriptedRider &r = scripted_rider(b->slot);
  const float ahead = distance > 0 ? -z / distance : 1.0f;
  const float target = std::clamp(r.speed * ahead, 8.0f, r.speed);
  const float err = target - speed;
  const float throttle = std::clamp(0.25f + 0.25f * err, 0.0f, 1.0f);
  const float brake = err < -3.0f ? std::min(r.max_brake, -0.2f * (err + 3.0f)) : 0.0f;
  // The lean law: the lean wanted toward the point, limited by speed, and
  // steering that drives the roll rate toward it.
  const float lean = bike_lean_angle(frame);
  dBodyVectorFromWorld(frame, dBodyGetAngularVel(frame)[0], dBodyGetAngularVel(frame)[1],
                       dBodyGetAngularVel(frame)[2], w);
  float g = 0.5f;
  if (speed < 10.0f) {
    g = 1.0f / 6.0f;
  } else if (speed < 20.0f) {
    g = ((speed - 10.0f) * 0.1f * (2.0f / 3.0f) + 1.0f / 3.0f) * 0.5f;
  }
  float s;
  if (std::fabs(x) <= -z) s = std::clamp(0.5f * x / z, -g, g);
  else s = x >= 0 ? -g : g;
  const float c = std::clamp(4.0f * (s - lean), -4.0f, 4.0f);
  const float steer = std::clamp(2.0f * ((float)w[2] - c), -1.0f, 1.0f);
  return {steer, brake > 0 ? 0.0f : throttle, brake, 0.0f, engaged};
}

// The local rider's controls (through race_apply_controls and its settings).
inline RiderControls scripted_controls(const Bike *b) {
  const ScriptedInputs in = scripted_inputs(b);
  RiderControls c = {};
  c.steer = reverse_steering.selected == 1 ? -in.steer : in.steer;
  c.throttle = in.throttle;
  c.front_brake = c.rear_brake = in.brake;
  c.dab = in.dab;
  c.clutch = (1.0f - in.engaged) * 0.875f;   // the lever: 7/8 and more is fully pulled
  return c;
}

// The robot hook: sets a robot slot's inputs directly.
inline void scripted_robot_tick(Bike *b) {
  const ScriptedInputs in = scripted_inputs(b);
  bike_set_auto_shift(b, 1);
  bike_set_stop_wheelies(b, 3);   // as a local rider's default setup: no looping out
  bike_set_steer(b, in.steer);
  bike_set_throttle(b, in.throttle);
  bike_set_front_brake(b, in.brake);
  bike_set_rear_brake(b, in.brake);
  bike_set_dab(b, in.dab);
  bike_set_clutch(b, in.engaged);
}

// One race step with the local rider of `slot` (if it holds a bike) driven.
inline void scripted_race_step(int local_slot = 0) {
  Bike *local = local_slot >= 0 && local_slot < MAX_RIDERS ? g_riders[local_slot] : nullptr;
  if (local && g_rider_kind[local_slot] == RIDER_LOCAL) {
    bike_set_auto_shift(local, 1);
    bike_set_arcade(local, 0);
    const RiderControls c = scripted_controls(local);
    race_apply_controls(local, &c);
  }
  race_step();
}

// The usual three: slots 0..2 at 18, 21 and 24 ft/s, the slowest outside so
// nobody crosses at the start, robots driven by the script.
inline void scripted_three_riders() {
  scripted_reset_all();
  const float speeds[3] = {18, 21, 24}, lanes[3] = {10, 5, 0};
  for (int s = 0; s < 3; s++) {
    scripted_rider(s).speed = speeds[s];
    scripted_rider(s).lane = lanes[s];
  }
  g_race_hooks.robot_tick = scripted_robot_tick;
}

}  // namespace race_test
