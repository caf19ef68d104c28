// The rider's two feet: on the footpegs while riding, reaching for the
// ground while dabbing, and following the crash points while crashed. The
// drawing aims the legs at them and the crash code seeds its points from them.
#include <cmath>

#include "bike/bike.h"
#include "terrain/terrain.h"

namespace {

// A NaN fails the first comparison and comes out as 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void body_point(dBodyID body, const float p[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  out[0] = (float)w[0];
  out[1] = (float)w[1];
  out[2] = (float)w[2];
}

// k = 0 leaves the point where it is, k = 1 puts it on the target.
void move_towards(float p[3], const float target[3], float k) {
  for (int i = 0; i < 3; i++) p[i] += (target[i] - p[i]) * k;
}

float ground_height(float x, float z) {
  return g_terrain && g_terrain->heights ? terrain_height_at(g_terrain, x, z) : 0.0f;
}

}  // namespace

// Starts from the pegs, blends toward the ground by dab_level, then toward the crash points. The
// weights tell how far each foot has left its peg; w1 and w2 may be null.
void bike_rider_points(const Bike *b, float p1[3], float *w1, float p2[3], float *w2) {
  const BikeInfo &in = b->info;
  const int t = b->crash_timer;
  float peg1[3] = {in.peg_points[0][0], in.peg_points[0][1], in.peg_points[0][2]};
  float peg2[3] = {in.peg_points[1][0], in.peg_points[1][1], in.peg_points[1][2]};
  if (t > 0) {
    // Thrown off: the feet spread, rise and trail behind the pegs.
    float f = (float)(t < 128 ? t : 128) / 128.0f;
    // The offsets grow with the timer at different rates: the rise is full at 64, the trailing at
    // 96 and the spread at 128. At t = 64 the feet are 1.75 up and 0.67 back, with no spread yet.
    float a = clamp01(2.0f * f - 1.0f) * 0.5f;
    float up = clamp01(2.0f * f) * 1.75f;
    float back = clamp01(f * 4.0f / 3.0f);
    peg1[0] -= a;
    peg2[0] += a;
    peg1[1] += up;
    peg2[1] += up;
    peg1[2] += back;
    peg2[2] += back;
  }
  dBodyID frame = b->bodies[FRAME_BODY];
  float W1[3], W2[3];
  body_point(frame, peg1, W1);
  body_point(frame, peg2, W2);
  float weight1 = 0.0f, weight2 = 0.0f;

  // From 128 on, the crash blend below replaces the feet entirely, so the dab work would be lost.
  if (b->dab_level != 0.0f && t <= 127) {
    dBodyID rider = b->bodies[RIDER_BODY];
    float H1[3], H2[3];
    body_point(rider, in.hip_points[0], H1);
    body_point(rider, in.hip_points[1], H2);
    float D[3] = {H2[0] - H1[0], H2[1] - H1[1], H2[2] - H1[2]};
    const dReal *rot = dBodyGetRotation(frame);
    float fwd[3] = {-(float)rot[2], -(float)rot[6], -(float)rot[10]};
    const dReal *v = dBodyGetLinearVel(frame);
    float ahead = fwd[0] * (float)v[0] + fwd[1] * (float)v[1] + fwd[2] * (float)v[2];
    float s = clamp01(ahead / 15.0f);
    float lean = bike_lean_angle(frame);
    float L = clamp01(std::fabs(lean) * 4.0f / (float)M_PI);
    // Full lean effect comes at 45 degrees. The foot then lands 0.625 behind the hip at standstill
    // and 2.5 ahead from 15 ft/s up.
    float reach = (s * 1.25f - 0.25f) * L * 2.5f;
    float o[3] = {fwd[0] * reach, fwd[1] * reach, fwd[2] * reach};
    float keep = 1.0f - b->dab_level;
    // Between -0.1 and 0.1 both feet go down; beyond that, just the one on the leaning side.
    if (lean > -0.1f) {
      float F[3];
      // Upright, the foot stands half a hip width outside its hip; at full lean, directly below
      // it.
      for (int i = 0; i < 3; i++) F[i] = H1[i] + D[i] * (0.5f * L - 0.5f) + o[i];
      float target[3] = {F[0], ground_height(F[0], F[2]) + 0.125f, F[2]};
      // With lean above -0.1 the clamp stays at 1, so the weight equals dab_level.
      weight1 = 1.0f - clamp01((lean + 0.5f) * 2.5f) * keep;
      move_towards(W1, target, weight1);
    }
    if (lean < 0.1f) {
      float F[3];
      for (int i = 0; i < 3; i++) F[i] = H2[i] + D[i] * (0.5f - 0.5f * L) + o[i];
      float target[3] = {F[0], ground_height(F[0], F[2]) + 0.125f, F[2]};
      weight2 = 1.0f - clamp01((lean - 0.5f) * -2.5f) * keep;
      move_towards(W2, target, weight2);
    }
  }

  if (t > 0) {
    float tt = 2.0f * (float)t - 128.0f;
    // Up to t = 64 the pull is 1/128, at 96 it is a half and at 128 the foot sits on the crash
    // point.
    float k = (tt < 1.0f ? 1.0f : (tt > 128.0f ? 128.0f : tt)) / 128.0f;
    move_towards(W1, b->crash_point_a, k);
    move_towards(W2, b->crash_point_b, k);
    weight1 = 1.0f;
    weight2 = 1.0f;
  }
  for (int i = 0; i < 3; i++) {
    p1[i] = W1[i];
    p2[i] = W2[i];
  }
  if (w1) *w1 = weight1;
  if (w2) *w2 = weight2;
}
