// Fork, shock and the rider's seat are not springs inside the physics
// engine: every tick their forces are worked out from the joint state and
// handed over as one-tick motors and soft contacts.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_local.h"
#include "bike/bike_sim.h"

namespace {

// Telemetry: how much of the low-speed term shows at this velocity.
float damping_factor(const float base[4], float velocity) {
  // Gives base[1] / (base[1] + base[0] * speed): 1 at rest, one half where the two terms are
  // equal.
  if (velocity < 0) return base[1] / (-velocity * base[0] + base[1]);
  return base[3] / (velocity * base[2] + base[3]);
}

// Force builds up over the first 1/32 of the travel.
float fade_in(float compressed, float travel) { return bike_clampf(32 * compressed / travel, 0, 1); }

}  // namespace

// Negative u is compression, and the result has the opposite sign to u, so it resists the motion.
// The low-speed term is an offset held between 1/8 and 8 times the high-speed term b. With u = -2,
// hc = 10 and lc = 300, b is 20 and the sum 320 is cut to 160. At u = 0 both limits are 0, so a
// still damper gives no force.
float sim_damping(float u, float hc, float lc, float hr, float lr) {
  if (u < 0) {
    const float b = -u * hc;
    return bike_clampf(b + lc, b / 8, 8 * b);
  }
  const float b = -u * hr;
  // b is zero or negative here, so 8 * b is the lower limit.
  return bike_clampf(b - lr, 8 * b, b / 8);
}

// Two cubic Hermite pieces meet at x = k with height yk and the shared slope l[5], so travel and
// ratio have no jump there. ratio is the slope of travel over x.
void bike_linkage_curve(const Bike *b, float x, float *travel, float *ratio) {
  const float *l = b->info.linkage;
  const float yk = l[0], y1 = l[1], k = l[3];
  float h, t, p0, p1, m0, m1;
  if (x <= k) {
    h = k;
    // t runs 0 to 1 within a piece, so slopes per unit of x are multiplied by h; the final
    // division by h undoes this for ratio.
    t = x / k;
    p0 = 0;
    p1 = yk;
    m0 = l[4] * h;
    m1 = l[5] * h;
  } else {
    h = 1 - k;
    t = (x - k) / h;
    p0 = yk;
    p1 = y1;
    m0 = l[5] * h;
    m1 = l[6] * h;
  }
  const float c2 = 3 * (p1 - p0) - 2 * m0 - m1;
  const float c3 = 2 * (p0 - p1) + m0 + m1;
  *travel = p0 + m0 * t + c2 * t * t + c3 * t * t * t;
  *ratio = (m0 + 2 * c2 * t + 3 * c3 * t * t) / h;
}

void bike_sample_fork(const Bike *b, float *position, float *rate, float *factor) {
  dJointID j = b->joints[FORK_JOINT];
  const float p = (float)dJointGetSliderPosition(j);
  const float u = (float)dJointGetSliderPositionRate(j);
  *position = -p / b->info.fork_travel;
  *rate = u;
  *factor = damping_factor(b->info.fork_damping, u);
}

void bike_sample_shock(const Bike *b, float *position, float *velocity, float *factor) {
  dJointID j = b->joints[SWINGARM_JOINT];
  const float x = bike_clampf(-(float)dJointGetHingeAngle(j) / b->info.linkage[2], 0, 1);
  float travel, ratio;
  bike_linkage_curve(b, x, &travel, &ratio);
  const float v = (float)dJointGetHingeAngleRate(j) * ratio;
  *position = x;
  *velocity = v;
  *factor = damping_factor(b->info.shock_damping, v);
}

void bike_fork_force(Bike *b) {
  dJointID j = b->joints[FORK_JOINT];
  const float travel = b->info.fork_travel;
  const float p = (float)dJointGetSliderPosition(j);
  const float u = (float)dJointGetSliderPositionRate(j);
  // The clamp keeps volume - c from falling below fork_oil_level, which must be above 0 for the
  // division in the air term.
  const float c = bike_clampf(-p, 0, travel);
  const float d = sim_damping(u, b->fork_hs_compression, b->fork_ls_compression, b->fork_hs_rebound,
                          b->fork_ls_rebound);
  // Adiabatic compression of the air above the oil.
  const float volume = travel + b->fork_oil_level;
  const float air = (float)(82.4616928100586 * (std::pow((double)(volume / (volume - c)), (double)1.4f) - 1));
  const float coil = (b->fork_preload - p) * b->fork_spring_rate;
  // A negative sum reaches sim_motor_form as a brake with target speed 0, not as a pull. At full
  // extension the fade gives 0, which becomes its token push.
  sim_motor_form(j, 1, (air + coil + d) * fade_in(-p, travel));
}

void bike_shock_force(Bike *b) {
  dJointID j = b->joints[SWINGARM_JOINT];
  const float arm = b->info.linkage[2];
  const float a = (float)dJointGetHingeAngle(j);
  const float w = (float)dJointGetHingeAngleRate(j);
  float travel, ratio;
  bike_linkage_curve(b, bike_clampf(-a / arm, 0, 1), &travel, &ratio);
  const float d = sim_damping(w * ratio, b->shock_hs_compression, b->shock_ls_compression,
                          b->shock_hs_rebound, b->shock_ls_rebound);
  // ratio is used twice: it turned the hinge rate into the damper's speed, and here it turns the
  // shock's force back into hinge torque.
  const float torque = ((travel + b->shock_preload) * b->shock_spring_rate + d) * ratio;
  sim_motor_form(j, 0, torque * fade_in(-a, arm));
}

void bike_rider_springs(Bike *b) {
  const BikeInfo &in = b->info;
  const float r = in.rider_mass / 4.6875f;
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  // Only a rider on the bike is held at his seat; a thrown rider is left to
  // the crash tethers.
  if (b->crash_timer < 1) {
    double Y[3], Z[3];
    sim_body_axis(frame, 1, Y);
    sim_body_axis(frame, 2, Z);
    dVector3 W;
    dBodyGetRelPointPos(frame, (dReal)in.rider_pos[0] - in.frame_pos[0],
                        (dReal)in.rider_pos[1] - in.frame_pos[1],
                        (dReal)in.rider_pos[2] - in.frame_pos[2], W);
    const dReal *rp = dBodyGetPosition(rider);
    const double d[3] = {W[0] - rp[0], W[1] - rp[1], W[2] - rp[2]};
    const float dz = (float)sim_dot(d, Z), dy = (float)sim_dot(d, Y);

    // The fore-aft rest point shifts with height: dab = 1, dy = 0.25 and lean = 0.1 put it at dz =
    // 0.15.
    const float e = dz - bike_clampf((0.5f + 0.5f * b->dab) * dy - b->lean, -0.75f, 0.75f);
    float k, c;
    if (dz < -0.75f || dz > 0.75f) {
      k = c = 2500;
    } else {
      k = 100 * std::fabs(e) + 600 * b->rider_zspring;
      c = 0;
    }
    k *= r;
    c *= r;
    if (k > 0) {
      // The normal flips with the sign of e because a contact only pushes and its depth must be
      // positive.
      const double n[3] = {e >= 0 ? Z[0] : -Z[0], e >= 0 ? Z[1] : -Z[1], e >= 0 ? Z[2] : -Z[2]};
      sim_spring_contact(rider, frame, rp, n, std::fabs(e), k, c);
    }

    // Standing 0.125 ft above the rest place, sitting 0.5 ft lower.
    const float g = dy + 0.125f - 0.5f * b->dab;
    // The stops test dy, not g: the rest place is dy = -0.125 at dab 0 and 0.375 at dab 1, both
    // inside them.
    if (dy > 0.5f || dy < -0.75f) {
      k = c = 2500;
    } else {
      k = 400 * b->rider_yspring;
      c = 100 * b->rider_ydamping;
    }
    k *= r;
    c *= r;
    // k can be 0 with damping left, so the sum is tested.
    if (k + c > 0) {
      const double n[3] = {g >= 0 ? Y[0] : -Y[0], g >= 0 ? Y[1] : -Y[1], g >= 0 ? Y[2] : -Y[2]};
      sim_spring_contact(rider, frame, rp, n, std::fabs(g), k, c);
    }
  }
  dJointID joint = b->joints[RIDER_JOINT];
  dJointSetHinge2Param(joint, dParamSuspensionERP, 0);
  // With ERP 0 the suspension row has no spring, and CFM is the inverse of its damping. The 5
  // keeps the divisor above 0 when rider_zdamping is 0.
  dJointSetHinge2Param(joint, dParamSuspensionCFM, 1.0 / ((30 * b->rider_zdamping + 5) * r));
}
