// Building a bike in the physics world: seven bodies with their masses, six
// joints, the default tuning; the rest pose, spawn placement, the live level
// and freeing it again.
#include <cmath>
#include <cstring>
#include <new>

#include "bike/bike.h"
#include "bike/bike_local.h"

namespace {

// In the order the rest pose is set.
constexpr int k_pose_order[BIKE_BODY_COUNT] = {
    STEERING_BODY, LOWER_FORK_BODY, SWINGARM_BODY, FRAME_BODY,
    FRONT_WHEEL_BODY, REAR_WHEEL_BODY, RIDER_BODY,
};

// The rider has no case of his own; he is the default.
const float *rest_position(const BikeInfo &info, int body) {
  switch (body) {
    case FRAME_BODY: return info.frame_pos;
    case FRONT_WHEEL_BODY: return info.front_wheel_pos;
    case REAR_WHEEL_BODY: return info.rear_wheel_pos;
    case STEERING_BODY: return info.steering_pos;
    case LOWER_FORK_BODY: return info.lower_fork_pos;
    case SWINGARM_BODY: return info.swingarm_pos;
    default: return info.rider_pos;
  }
}

// Puts one body at its model position, unrotated and at rest.
void body_to_rest(Bike *b, int body) {
  dBodyID id = b->bodies[body];
  const float *p = rest_position(b->info, body);
  dMatrix3 identity;
  dRSetIdentity(identity);
  dBodySetPosition(id, p[0], p[1], p[2]);
  dBodySetRotation(id, identity);
  dBodySetLinearVel(id, 0, 0, 0);
  dBodySetAngularVel(id, 0, 0, 0);
  // Forces gathered but not yet used by a step would otherwise push the body on the next one.
  dBodySetForce(id, 0, 0, 0);
  dBodySetTorque(id, 0, 0, 0);
}

void bodies_to_rest(Bike *b) {
  for (int body : k_pose_order) body_to_rest(b, body);
}

// Two fork legs along y at x = +-spacing/2, tilted onto the fork axis.
void fork_leg_mass(const BikeInfo &info, dMass *out) {
  dMass leg;
  dMassSetZero(out);
  const double spacing = info.fork_leg_spacing;
  for (int side = 0; side < 2; side++) {
    // Direction 2 is the y axis in ODE. Each leg gets half the mass, a radius of an eighth of the
    // spacing and two thirds of the leg length.
    dMassSetCylinderTotal(&leg, info.lower_fork_mass / 2.0, 2, spacing / 8.0,
                          info.fork_leg_length * 2.0 / 3.0);
    dMassTranslate(&leg, side ? -spacing / 2.0 : spacing / 2.0, 0, 0);
    dMassAdd(out, &leg);
  }
  const double dy = (double)info.lower_fork_pos[1] - info.steering_pos[1];
  const double dz = (double)info.lower_fork_pos[2] - info.steering_pos[2];
  dMatrix3 r;
  dRFromAxisAndAngle(r, 1, 0, 0, atan(dz / dy));
  // Turning about x by atan(dz / dy) lays y along the line between steering and lower fork. With
  // dy = -2 and dz = -1 that is about 26.6 degrees. dy must not be 0.
  dMassRotate(out, r);
}

// Two arm boxes at x = +-w/2 running from the pivot to the rear axle.
void swingarm_mass(const BikeInfo &info, dMass *out) {
  const double w = info.frame_size[0];
  const double dy = (double)info.rear_wheel_pos[1] - info.swingarm_pivot[1];
  const double dz = (double)info.rear_wheel_pos[2] - info.swingarm_pivot[2];
  const double dx = (double)info.rear_wheel_pos[0] - info.swingarm_pivot[0];
  const double length = sqrt(dx * dx + dy * dy + dz * dz);
  dMass arm;
  dMassSetZero(out);
  for (int side = 0; side < 2; side++) {
    // Each side gets the full swingarm_arm_mass, so the whole swingarm weighs twice that value.
    dMassSetBoxTotal(&arm, info.swingarm_arm_mass, w / 4.0, w / 4.0, length);
    dMassTranslate(&arm, side ? -w / 2.0 : w / 2.0, 0, 0);
    dMassAdd(out, &arm);
  }
  dMatrix3 r;
  // The boxes are long in z, so the angle is measured from z here, and dz must not be 0.
  dRFromAxisAndAngle(r, 1, 0, 0, -atan(dy / dz));
  dMassRotate(out, r);
}

// Reads the mass back from ODE, so it includes whatever the mass builders summed up.
float body_mass(dBodyID body) {
  dMass m;
  dBodyGetMass(body, &m);
  return (float)m.mass;
}

void vec_sub(const float a[3], const float b[3], double out[3]) {
  for (int i = 0; i < 3; i++) out[i] = (double)a[i] - b[i];
}

// Links the bodies. They must be in the rest pose: anchors and axes are given in world space,
// which matches model space just there, and ODE takes the present pose as the zero of the angles
// and the slider.
void make_joints(Bike *b) {
  const BikeInfo &in = b->info;
  dBodyID *bd = b->bodies;
  double fork_axis[3];
  // Points from the lower fork up to the steering body and serves as both the steering axis and
  // the fork's sliding axis.
  vec_sub(in.steering_pos, in.lower_fork_pos, fork_axis);

  dJointID j = dJointCreateHinge((dWorldID)g_ode_world, nullptr);
  // The order of the two bodies sets the sign of the joint's angle and rate, so swapping them
  // would reverse both.
  dJointAttach(j, bd[LOWER_FORK_BODY], bd[FRONT_WHEEL_BODY]);
  dJointSetHingeAnchor(j, in.front_wheel_pos[0], in.front_wheel_pos[1], in.front_wheel_pos[2]);
  dJointSetHingeAxis(j, 1, 0, 0);
  b->joints[FRONT_AXLE_JOINT] = j;

  j = dJointCreateHinge((dWorldID)g_ode_world, nullptr);
  dJointAttach(j, bd[SWINGARM_BODY], bd[REAR_WHEEL_BODY]);
  dJointSetHingeAnchor(j, in.rear_wheel_pos[0], in.rear_wheel_pos[1], in.rear_wheel_pos[2]);
  dJointSetHingeAxis(j, 1, 0, 0);
  b->joints[REAR_AXLE_JOINT] = j;

  j = dJointCreateHinge((dWorldID)g_ode_world, nullptr);
  dJointAttach(j, bd[STEERING_BODY], bd[FRAME_BODY]);
  dJointSetHingeAnchor(j, in.steering_pos[0], in.steering_pos[1], in.steering_pos[2]);
  dJointSetHingeAxis(j, fork_axis[0], fork_axis[1], fork_axis[2]);
  // The bars turn up to 45 degrees to each side.
  dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
  dJointSetHingeParam(j, dParamHiStop, M_PI / 4);
  b->joints[STEERING_JOINT] = j;

  j = dJointCreateSlider((dWorldID)g_ode_world, nullptr);
  dJointAttach(j, bd[STEERING_BODY], bd[LOWER_FORK_BODY]);
  dJointSetSliderParam(j, dParamBounce, 0);
  // The rest pose is the fully extended fork, at 0. Compression brings the steering body down
  // toward the lower fork, which counts as negative travel.
  dJointSetSliderParam(j, dParamLoStop, -in.fork_travel);
  dJointSetSliderParam(j, dParamHiStop, 0);
  dJointSetSliderAxis(j, fork_axis[0], fork_axis[1], fork_axis[2]);
  b->joints[FORK_JOINT] = j;

  j = dJointCreateHinge((dWorldID)g_ode_world, nullptr);
  dJointAttach(j, bd[SWINGARM_BODY], bd[FRAME_BODY]);
  dJointSetHingeAnchor(j, in.swingarm_pivot[0], in.swingarm_pivot[1], in.swingarm_pivot[2]);
  dJointSetHingeParam(j, dParamBounce, 0);
  dJointSetHingeAxis(j, 1, 0, 0);
  // The rest pose is one end of the swingarm's movement, at angle 0; linkage[2] is the angle to
  // the other end.
  dJointSetHingeParam(j, dParamLoStop, -in.linkage[2]);
  dJointSetHingeParam(j, dParamHiStop, 0);
  b->joints[SWINGARM_JOINT] = j;

  // The anchor 50 ft ahead at the rider's height: turning about axis 2
  // through it moves the rider almost straight up and down.
  j = dJointCreateHinge2((dWorldID)g_ode_world, nullptr);
  dJointAttach(j, bd[RIDER_BODY], bd[FRAME_BODY]);
  dJointSetHinge2Anchor(j, 0, in.rider_pos[1], -50);
  const dReal axis1[3] = {0, 1, 1};
  const dReal axis2[3] = {1, 0, 0};
  dJointSetHinge2Axes(j, axis1, axis2);
  // Equal stops of 0 lock the turn about axis 1, which leaves the rider the turn about axis 2.
  dJointSetHinge2Param(j, dParamLoStop, 0);
  dJointSetHinge2Param(j, dParamHiStop, 0);
  b->joints[RIDER_JOINT] = j;

  // ODE keeps these pointers and writes to them during steps, so the Bike must not move in memory
  // while its joints exist.
  for (int i = 0; i < BIKE_JOINT_COUNT; i++) dJointSetFeedback(b->joints[i], &b->joint_feedback[i]);
}

void wheel_contact_init(WheelContact *w, dBodyID body, float ring, float tube) {
  w->body = body;
  // The axle is the body's x axis, the same as the hinge axis of both wheels.
  w->axle[0] = 1;
  w->axle[1] = 0;
  w->axle[2] = 0;
  w->ring_radius = ring;
  w->tube_radius = tube;
}

// Switches all bodies on or off after a level change. old_level is the level before the change, so
// callers must save it first.
void set_live_bodies(Bike *b, float old_level, int enabled) {
  for (dBodyID id : b->bodies) {
    // Forces added while the bodies were frozen would pile up and all act in the first step after
    // waking.
    if (old_level <= BIKE_FROZEN_LEVEL) {
      dBodySetForce(id, 0, 0, 0);
      dBodySetTorque(id, 0, 0, 0);
    }
    if (enabled)
      dBodyEnable(id);
    else
      dBodyDisable(id);
  }
}

}  // namespace

// Shifts the mass to its own centre and changes the caller's dMass in doing so.
void bike_body_set_mass(dBodyID body, dMass *mass) {
  // ODE refuses a mass whose centre is off the body origin; the sums built
  // here are centred up to rounding, so shift away the rounding.
  dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
  dBodySetMass(body, mass);
}

// Builds a wheel from a hub sphere and 16 small spheres around the rim.
void bike_wheel_set_mass(dBodyID wheel, float ring_radius, float tube_radius, float tyre_mass,
                         float hub_radius, float hub_mass) {
  dMass sum, tyre;
  dMassSetSphereTotal(&sum, hub_mass, hub_radius);
  dMatrix3 step;
  // 22.5 degrees, so 16 steps make one full turn.
  dRFromAxisAndAngle(step, 1, 0, 0, M_PI / 8);
  for (int i = 0; i < 16; i++) {
    dMassSetSphereTotal(&tyre, tyre_mass / 16.0, tube_radius);
    dMassTranslate(&tyre, 0, ring_radius, 0);
    dMassAdd(&sum, &tyre);
    // Each new sphere is added at the top and then the whole sum turns, which spreads them evenly
    // and brings the centre back to the axle.
    dMassRotate(&sum, step);
  }
  bike_body_set_mass(wheel, &sum);
}

// Moves rider mass between the frame and the rider body without changing the total. With a rider
// mass of 150, a share of 1/3 puts 100 on the frame and 50 on the rider, the split bike_create
// starts with. The share must stay above 0, since ODE needs a positive mass.
void bike_set_frame_rider_masses(Bike *b, double share) {
  const BikeInfo &in = b->info;
  dMass m;
  dMassSetBoxTotal(&m, (1.0 - share) * in.rider_mass + in.frame_mass, in.frame_size[0],
                   in.frame_size[1], in.frame_size[2]);
  bike_body_set_mass(b->bodies[FRAME_BODY], &m);
  dMassSetSphereTotal(&m, share * in.rider_mass, 1.0);
  bike_body_set_mass(b->bodies[RIDER_BODY], &m);
}

// Builds the bike in a fixed order: rest pose before the joints, masses before the total, and
// bike_reset last, because it needs the joints and the line buffers.
Bike *bike_create(const char *model, int slot, const char *number, const char *body_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheels_texture) {
  const BikeInfo *info = bikeinfo_choose(model);
  // Constructed in place in memory from xmalloc, so bike_destroy calls the destructor by hand and
  // then frees the block.
  Bike *b = new (xmalloc(sizeof(Bike))) Bike();
  // The bike has its own copy of the model data, and later changes to it stay with this bike.
  b->info = *info;
  bike_parts_load(b, number, body_texture, helmet_texture, bike_texture, wheels_texture);
  b->engine_inertia = b->info.engine_inertia;

  for (dBodyID &id : b->bodies) id = dBodyCreate((dWorldID)g_ode_world);
  // Finite rotation follows fast spinning more exactly than ODE's default update, which matters
  // for wheels.
  dBodySetFiniteRotationMode(b->bodies[FRONT_WHEEL_BODY], 1);
  dBodySetFiniteRotationMode(b->bodies[REAR_WHEEL_BODY], 1);
  bodies_to_rest(b);

  const BikeInfo &in = b->info;
  dMass m;
  dMassSetBoxTotal(&m, in.frame_mass + in.rider_mass * 2.0 / 3.0, in.frame_size[0],
                   in.frame_size[1], in.frame_size[2]);
  bike_body_set_mass(b->bodies[FRAME_BODY], &m);
  dMassSetSphereTotal(&m, in.rider_mass / 3.0, 1.0);
  bike_body_set_mass(b->bodies[RIDER_BODY], &m);
  bike_wheel_set_mass(b->bodies[FRONT_WHEEL_BODY], in.front_ring_radius, in.front_tube_radius,
                      in.front_tyre_mass, in.front_hub_radius, in.front_hub_mass);
  bike_wheel_set_mass(b->bodies[REAR_WHEEL_BODY], in.rear_ring_radius, in.rear_tube_radius,
                      in.rear_tyre_mass, in.rear_hub_radius, in.rear_hub_mass);
  // The steering body gets the same mass as the lower fork, built from lower_fork_mass.
  fork_leg_mass(in, &m);
  bike_body_set_mass(b->bodies[STEERING_BODY], &m);
  fork_leg_mass(in, &m);
  bike_body_set_mass(b->bodies[LOWER_FORK_BODY], &m);
  swingarm_mass(in, &m);
  bike_body_set_mass(b->bodies[SWINGARM_BODY], &m);

  make_joints(b);
  wheel_contact_init(&b->front_contact, b->bodies[FRONT_WHEEL_BODY], in.front_ring_radius,
                     in.front_tube_radius);
  wheel_contact_init(&b->rear_contact, b->bodies[REAR_WHEEL_BODY], in.rear_ring_radius,
                     in.rear_tube_radius);

  // The element sizes have to be known before anything is appended; bike_reset only sets the
  // counts to 0.
  grow_init(&b->gate_ticks, sizeof(int));
  grow_init(&b->line_buffers[0], sizeof(LinePoint));
  grow_init(&b->line_buffers[1], sizeof(LinePoint));
  grow_init(&b->robot_line, sizeof(LinePoint));

  bike_setup_defaults(b);
  float total = 0;
  for (dBodyID id : b->bodies) total += body_mass(id);
  // The rider's share is included, and bike_set_frame_rider_masses keeps the sum the same.
  b->total_mass = total;
  bike_reset(b);
  b->slot = slot;
  return b;
}

// Sets the tuning, not the ride state, which belongs to bike_reset.
void bike_setup_defaults(Bike *b) {
  const BikeInfo &in = b->info;
  // Sprockets count whole teeth and have at least 3, which also keeps the divisor above 0: 51.9
  // over 12.4 becomes 51 / 12 = 4.25.
  b->final_drive = fmaxf(floorf(in.rear_sprocket), 3) / fmaxf(floorf(in.front_sprocket), 3);
  bike_set_fork(b, 1, 0, 1, 0, 0.5f, 0.5f, 0);
  b->shock_hs_compression = 2 * in.shock_damping[0];
  b->shock_ls_compression = 0;
  b->shock_hs_rebound = 2 * in.shock_damping[2];
  b->shock_ls_rebound = 1 * in.shock_damping[3];
  // Spring rate and preload start in the middle of the model's range.
  b->shock_spring_rate = (in.shock_spring_range[0] + in.shock_spring_range[1]) / 2;
  b->shock_preload = (in.shock_preload_range[0] + in.shock_preload_range[1]) / 2;
  b->rider_yspring = 0.5f;
  b->rider_zspring = 0.5f;
  b->rider_ydamping = 0.75f;
  b->rider_zdamping = 0.75f;
  b->leveling = 20;
  b->roll_damping = 60;
  b->roll_limit_factor = 10;
  // 45 degrees; lean_allowed in the dab code uses it as the lean a rider holds without a foot at
  // about 15 ft/s.
  b->roll_limit_angle = (float)(M_PI / 4);
  b->steering_damping = 45;
  b->steering_strength = 75;
  b->max_steering_force = 400;
  b->direct_steering = 1;
  b->slow_damping_speed = 0;
  b->slow_damping_factor = 1;
  b->land_damping_falloff = 0.25f;
  b->land_damping_factor = 2;
  b->auto_clutch_rpm = 5000;
  b->front_brake_torque = 250;
  b->rear_brake_torque = 250;
  b->max_dab_speed = 30;
  b->full_lock_speed = 10;
  b->restricted_lock_speed = 50;
  // 5 degrees in radians.
  b->restricted_lock_angle = 0.0872665f;
  // A plain assignment that clears the options not listed, such as auto shift and auto dab;
  // options2 loses just its arcade bit.
  b->options = BIKE_OPT_AIR_STEER | BIKE_OPT_STOPPIE_BRAKE | BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_AUTO_ALIGN;
  b->options2 &= (uint8_t)~BIKE_OPT2_ARCADE;
}

// Starts a ride afresh at the model's rest pose near the world origin. Tuning and textures are
// kept, and the caller places the bike afterwards.
void bike_reset(Bike *b) {
  bodies_to_rest(b);

  b->gear = 0;
  b->shift_input = 0;
  b->gate_index = 0;
  // Just the count is cleared; the buffers stay allocated for the next ride.
  b->gate_ticks.count = 0;
  b->line_buffers[0].count = 0;
  b->line_buffers[1].count = 0;
  b->robot_line.count = 0;
  b->throttle = b->clutch = b->front_brake = b->rear_brake = 0;
  b->steer = b->dab = b->dab_level = b->back_up = b->lean = 0;
  b->clutch_angle = 0;
  b->engine_speed = 0;
  b->line_cancel = 0;
  b->robot_cursor = b->robot_advance_tick = b->robot_chase = b->robot_next_section = 0;
  b->robot_personality = 0;
  b->robot_react = b->robot_throttle = 0;
  // A tick far in the past, so it does not look recent at the start.
  b->robot_limit_tick = -1000000;
  memset(b->robot_counters, 0, sizeof b->robot_counters);
  b->gate_hint = 0;
  b->finished = 0;
  // Equal ticks count as landed after a fall of 0 s, which gives landing_factor its full 1.5.
  b->takeoff_tick = b->landing_tick = 0;
  b->crash_timer = 0;
  b->crash_count = 0;
  memset(b->crash_point_a, 0, sizeof b->crash_point_a);
  memset(b->crash_point_a_vel, 0, sizeof b->crash_point_a_vel);
  memset(b->crash_point_b, 0, sizeof b->crash_point_b);
  memset(b->crash_point_b_vel, 0, sizeof b->crash_point_b_vel);
  // Without this the first jolt tests would compare the resting rider with speeds from the ride
  // before.
  memset(b->rider_vel_ring, 0, sizeof b->rider_vel_ring);
  b->contact_timer = 0;
  b->rider_control_out = 0;
  b->pair_tick = -1;
  b->land_damping = 1;
  b->live_level = 1;

  // The rider at its rest place on the frame, then the joint again: a crash
  // leaves it detached, and attaching takes the current poses as rest.
  dBodyID frame = b->bodies[FRAME_BODY], rider = b->bodies[RIDER_BODY];
  dVector3 p;
  dBodyGetRelPointPos(frame, (dReal)b->info.rider_pos[0] - b->info.frame_pos[0],
                      (dReal)b->info.rider_pos[1] - b->info.frame_pos[1],
                      (dReal)b->info.rider_pos[2] - b->info.frame_pos[2], p);
  dBodySetPosition(rider, p[0], p[1], p[2]);
  dBodySetRotation(rider, dBodyGetRotation(frame));
  dJointAttach(b->joints[RIDER_JOINT], rider, frame);

  // The records are cleared in place because the joints still point to them.
  for (dJointFeedback &f : b->joint_feedback) f = dJointFeedback{};
  b->front_ruts = ErodeSampleBuffer{};
  b->rear_ruts = ErodeSampleBuffer{};
}

// Moving every body by the same amount keeps their relative poses, so no joint is strained.
void bike_translate(Bike *b, float dx, float dy, float dz) {
  for (dBodyID id : b->bodies) {
    const dReal *p = dBodyGetPosition(id);
    dBodySetPosition(id, p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

// Turns the bike about the world origin and replaces each body's rotation by r. It therefore
// expects the rest pose and belongs after bike_reset and before bike_translate.
void bike_rotate(Bike *b, float ax, float ay, float az, float angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, ax, ay, az, angle);
  for (dBodyID id : b->bodies) {
    const dReal *p = dBodyGetPosition(id);
    // p points into the body's own state, so the result needs separate storage.
    dVector3 q;
    dMultiply0_331(q, r, p);
    dBodySetRotation(id, r);
    dBodySetPosition(id, q[0], q[1], q[2]);
  }
}

void bike_enable(Bike *b) {
  const float old = b->live_level;
  b->live_level = 1;
  set_live_bodies(b, old, 1);
}

void bike_disable(Bike *b) {
  const float old = b->live_level;
  b->live_level = 0;
  set_live_bodies(b, old, 0);
}

// A bike at level 0 comes fully alive. One partly faded below the frozen level is set to that
// level and stays switched off. One above it is left alone.
void bike_wake_on_contact(Bike *b) {
  const float old = b->live_level;
  if (old > BIKE_FROZEN_LEVEL) return;
  if (old == 0) {
    b->live_level = 1;
    set_live_bodies(b, old, 1);
  } else {
    b->live_level = BIKE_FROZEN_LEVEL;
    set_live_bodies(b, old, 0);
  }
}

// Lowers the level by 1/128 per call, so 128 calls take it from 1 to 0. The bodies stop moving
// earlier, once it reaches BIKE_FROZEN_LEVEL.
void bike_fade_out(Bike *b) {
  const float old = b->live_level;
  if (old <= 0) return;
  float level = old - 1.0f / 128.0f;
  level = level < 0 ? 0 : level > 1 ? 1 : level;
  b->live_level = level;
  set_live_bodies(b, old, level > BIKE_FROZEN_LEVEL);
}

int bike_is_live(const Bike *b) { return b->live_level > BIKE_FROZEN_LEVEL; }

// Joints go before the bodies they link, and both before the Bike, which holds the feedback
// records the joints point to.
void bike_destroy(Bike *b) {
  if (!b) return;
  for (dJointID &j : b->joints) {
    dJointDestroy(j);
    j = nullptr;
  }
  for (dBodyID &id : b->bodies) {
    dBodyDestroy(id);
    id = nullptr;
  }
  grow_free(&b->gate_ticks);
  grow_free(&b->line_buffers[0]);
  grow_free(&b->line_buffers[1]);
  grow_free(&b->robot_line);
  bike_parts_free(b);
  b->~Bike();
  mem_free(b);
}
