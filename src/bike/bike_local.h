// What the bike's own files share beyond the face.
#pragma once
#include "bike/bike.h"

// Sets a body's mass after moving its centre onto the body origin, which
// ODE insists on.
void bike_body_set_mass(dBodyID body, dMass *mass);
// Frame box of (1 - share) x rider mass + frame mass, rider sphere of share x
// rider mass (radius 1).
void bike_set_frame_rider_masses(Bike *bike, double share);

// NaN clamps to the minimum, so no setter stores one.
inline float bike_clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// The texture cache's name for a GL id, or NULL (bike_parts.cpp).
const char *bike_texture_name(unsigned id);

// ODE's double vectors as the floats the contact and crash code works in:
// a body's velocity, the velocity of its world point p, and its body point q
// in world coordinates.
inline void bike_body_velocity(dBodyID body, float out[3]) {
  const dReal *v = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; k++) out[k] = (float)v[k];
}
inline void bike_point_velocity(dBodyID body, const float p[3], float out[3]) {
  dVector3 v;
  dBodyGetPointVel(body, p[0], p[1], p[2], v);
  for (int k = 0; k < 3; k++) out[k] = (float)v[k];
}
inline void bike_world_point(dBodyID body, const float q[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, q[0], q[1], q[2], w);
  for (int k = 0; k < 3; k++) out[k] = (float)w[k];
}
