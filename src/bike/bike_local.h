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
