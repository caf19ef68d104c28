// How every contact joint of the bike is built: soft contacts from a
// stiffness and a damping over one tick, in the one contact joint group.
#include <cmath>

#include "bike/bike_collide.h"

void (*g_contact_joint_observer)(const dContact *contact, dBodyID b1, dBodyID b2) = nullptr;
thread_local BikeContactBuffer *t_contact_buffer = nullptr;

namespace {

int finite_all(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return 0;
  return 1;
}

}  // namespace

void contact_softness(float k, float c, float *erp, float *cfm) {
  float hk = CONTACT_H * k;
  *erp = hk / (hk + c);
  *cfm = 1.0f / (hk + c);
}

int contact_mode(int fdir) {
  // Friction scaled by the normal force on both directions, soft in both senses.
  int mode = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
  if (fdir) mode |= dContactFDir1;
  return mode;
}

dJointID contact_joint(dBodyID b1, dBodyID b2, const float pos[3], const float normal[3],
                       float depth, float mu, float k, float c, const float *fdir1,
                       dJointFeedback *feedback) {
  if (!g_ode_world || !g_contact_group || (!b1 && !b2)) return nullptr;
  float erp, cfm;
  contact_softness(k, c, &erp, &cfm);
  float nums[4] = {depth, mu, erp, cfm};
  if (!finite_all(pos, 3) || !finite_all(normal, 3) || !finite_all(nums, 4)) return nullptr;
  // A shape file's negative stiffness or damping gives a negative CFM or an
  // ERP outside 0..1, which the solver cannot take; negative friction is none.
  if (!(cfm > 0.0f) || !(erp >= 0.0f && erp <= 1.0f)) return nullptr;
  if (mu < 0.0f) mu = 0.0f;
  if (fdir1 && !finite_all(fdir1, 3)) fdir1 = nullptr;
  dContact contact{};
  contact.surface.mode = contact_mode(fdir1 != nullptr);
  contact.surface.mu = mu;
  contact.surface.soft_erp = erp;
  contact.surface.soft_cfm = cfm;
  for (int i = 0; i < 3; i++) {
    contact.geom.pos[i] = pos[i];
    contact.geom.normal[i] = normal[i];
    if (fdir1) contact.fdir1[i] = fdir1[i];
  }
  contact.geom.depth = depth;
  if (t_contact_buffer) {
    t_contact_buffer->joints.push_back(BikeContactJoint{contact, b1, b2, feedback, BIKE_JOINT_CONTACT, {}, 0, 0});
    return nullptr;
  }
  dJointID j = dJointCreateContact((dWorldID)g_ode_world, (dJointGroupID)g_contact_group, &contact);
  dJointAttach(j, b1, b2);
  if (feedback) dJointSetFeedback(j, feedback);
  if (g_contact_joint_observer) g_contact_joint_observer(&contact, b1, b2);
  return j;
}

void contact_joint_make(const BikeContactJoint &k) {
  if (k.kind == BIKE_JOINT_MOTOR) {
    dJointID j = dJointCreateAMotor((dWorldID)g_ode_world, (dJointGroupID)g_contact_group);
    dJointAttach(j, k.b1, nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, k.axis[0], k.axis[1], k.axis[2]);
    dJointSetAMotorParam(j, dParamVel, k.velocity);
    dJointSetAMotorParam(j, dParamFMax, k.max_force);
    return;
  }
  dJointID j = dJointCreateContact((dWorldID)g_ode_world, (dJointGroupID)g_contact_group, &k.contact);
  dJointAttach(j, k.b1, k.b2);
  if (k.feedback) dJointSetFeedback(j, k.feedback);
  if (k.kind == BIKE_JOINT_CONTACT && g_contact_joint_observer) g_contact_joint_observer(&k.contact, k.b1, k.b2);
}

void contact_joint_place(const BikeContactJoint &k) {
  if (t_contact_buffer) t_contact_buffer->joints.push_back(k);
  else contact_joint_make(k);
}
