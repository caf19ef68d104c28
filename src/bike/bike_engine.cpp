// The engine is one angular speed coupled to the rear wheel through a
// torsion-spring clutch and the gearbox ratio: torque tables, automatic
// shifting and clutch, the engine's integration and the brakes.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_local.h"
#include "bike/bike_sim.h"

namespace {

constexpr float k_rpm_per_rad = 9.549296f;
constexpr float k_two_pi = 6.2831855f;

// Engine radians per rear-wheel radian in the gear.
float overall_ratio(const Bike *b, int gear) {
  return b->info.primary_ratio * b->info.gear_ratios[gear] * b->final_drive;
}

int touching(const WheelContact &w) { return w.report.depth > 0; }

float speed2(const WheelContact &w) {
  const float *v = w.report.velocity;
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

void shift_automatically(Bike *b) {
  const float rpm = overall_ratio(b, b->gear) *
                    (float)dJointGetHingeAngleRate(b->joints[REAR_AXLE_JOINT]) * k_rpm_per_rad;
  int g;
  if (rpm < b->info.shift_down_rpm)
    g = b->gear - 1;
  else if (rpm > b->info.shift_up_rpm)
    g = b->gear + 1;
  else
    return;
  g = g < 0 ? 0 : g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g;
  while (g > 0 && !(b->info.gear_ratios[g] > 0)) g--;
  b->gear = g;
}

float wrap_pi(float a) {
  if (a > (float)SIM_PI) return a - k_two_pi;
  if (a < -(float)SIM_PI) return a + k_two_pi;
  return a;
}

}  // namespace

float bike_get_engine_rpm(const Bike *b) { return b->engine_speed * k_rpm_per_rad; }

float bike_engine_torque(const Bike *b) {
  // The tables are in steps of 500 rpm.
  const float x = bike_clampf(b->engine_speed * 9.549296585513721f * 0.002f, 0, 49);
  int i = (int)std::floor(x);
  const float f = x - (float)i;
  i = i < 0 ? 0 : i > 49 ? 49 : i;
  const int i1 = i + 1 > 49 ? 49 : i + 1;
  const float *ct = b->info.closed_torque, *ot = b->info.open_torque;
  const float closed = ct[i] + (ct[i1] - ct[i]) * f;
  const float open = ot[i] + (ot[i1] - ot[i]) * f;
  float torque = closed + (open - closed) * b->throttle;
  if ((b->options & BIKE_OPT_WHEELIE_DRIVE) && !touching(b->front_contact) && touching(b->rear_contact)) {
    // Drive is cut while the nose is not falling; engine braking stays.
    dVector3 w;
    const dReal *aw = dBodyGetAngularVel(b->bodies[FRAME_BODY]);
    dBodyVectorFromWorld(b->bodies[FRAME_BODY], aw[0], aw[1], aw[2], w);
    if (w[0] > -0.03125) torque = std::fmin(torque, 0.0f);
  }
  return torque;
}

void bike_drivetrain_step(Bike *b) {
  dJointID rear_axle = b->joints[REAR_AXLE_JOINT];
  if ((b->options & BIKE_OPT_AUTO_SHIFT) && dJointGetHingeAngle(b->joints[SWINGARM_JOINT]) < -0.01 &&
      (g_tick & 31) == 0 && (!touching(b->rear_contact) || speed2(b->rear_contact) <= 4))
    shift_automatically(b);

  const float engine_torque = bike_engine_torque(b);
  const float n = overall_ratio(b, b->gear);
  const float a = (float)dJointGetHingeAngle(rear_axle);
  const float wheel_rate = (float)dJointGetHingeAngleRate(rear_axle);
  const float d = wrap_pi(b->clutch_angle - a);

  // The automatic clutch slides over the 2000 rpm above its speed.
  const float rpm = b->engine_speed * k_rpm_per_rad;
  float e = b->clutch;
  if (rpm <= b->auto_clutch_rpm + 2000)
    e = std::fmin(bike_clampf((rpm - b->auto_clutch_rpm) / 2000, 0, 1), b->clutch);
  float t = b->info.clutch_stiffness * d +
            bike_clampf((b->engine_speed - n * wheel_rate) * b->info.clutch_damping, -500, 500);
  if (t < 0) e = b->clutch;  // engine braking ignores the automatic clutch
  t = bike_clampf(t, -1000000, 1000000);

  const float slip = e * (float)(SIM_PI / 4);
  if (d > slip)
    b->clutch_angle = a + slip;
  else if (d < -slip)
    b->clutch_angle = a - slip;

  const float transmitted = e * e * t;
  dBodyAddRelTorque(b->bodies[REAR_WHEEL_BODY], -transmitted, 0, 0);
  dBodyAddRelTorque(b->bodies[FRAME_BODY], transmitted, 0, 0);

  b->engine_speed += SIM_DT * (engine_torque - transmitted / n) / b->engine_inertia;
  // remainder, not a loop of 2 pi steps: an infinite speed must not hang.
  b->clutch_angle = std::remainder(b->clutch_angle + SIM_DT * b->engine_speed / n, k_two_pi);

  float brake = b->front_brake_torque * b->front_brake;
  if ((b->options & BIKE_OPT_FRONT_ANTILOCK) && touching(b->front_contact) && speed2(b->front_contact) > 4)
    brake = 0;
  if ((b->options & BIKE_OPT_STOPPIE_BRAKE) && touching(b->front_contact) && !touching(b->rear_contact))
    brake = 0;
  dJointSetHingeParam(b->joints[FRONT_AXLE_JOINT], dParamVel, 0);
  dJointSetHingeParam(b->joints[FRONT_AXLE_JOINT], dParamFMax, brake);

  brake = b->rear_brake_torque * b->rear_brake;
  if ((b->options & BIKE_OPT_REAR_ANTILOCK) && touching(b->rear_contact) && speed2(b->rear_contact) > 4)
    brake = 0;
  dJointSetHingeParam(rear_axle, dParamVel, 0);
  dJointSetHingeParam(rear_axle, dParamFMax, brake);
}
