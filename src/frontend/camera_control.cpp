// Chase camera placement and the spectator, trackside and free camera
// controls driven by the riding controls when the watched rider is not ours.
#include "frontend/camera_control.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "core/mem.h"
#include "frontend/frame_loop.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

float g_free_camera_speed = 0.0f;
int g_tv_follow = 0;
// Look-at point in the bike frame's own coordinates; game_chase_camera turns it into a world
// position each time.
float g_chase_center[3] = {0.0f, 2.52f, 0.52f};
float g_spectator_yaw = 0.0f, g_spectator_distance = 10.0f, g_spectator_height = 5.0f;
float g_chase_eye[3], g_chase_target[3];

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Length of one control tick in seconds. The rates below are per second and are right only if the
// tick functions run 128 times a second.
constexpr float kDt = 1.0f / 128.0f;

float g_prev_dab = 0.0f;
// Kept between calls because game_chase_direction leaves it alone when it finds no usable
// direction.
float g_chase_dir[2] = {0.0f, 1.0f};   // last good direction, target to eye
int g_view_log = 0;

float clampf(float v, float lo, float hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// Wraps into (-pi, pi] by at most one turn.
float wrap_open(float a)
{
  if (a > kPi)
    return a - 2 * kPi;
  if (a <= -kPi)
    return a + 2 * kPi;
  return a;
}

// A rate moved toward its wanted value by at most pi x dt.
float approach(float rate, float wanted)
{
  // The signed gap to the wanted rate shrinks by one step, about 0.0245, and lands exactly on it
  // once closer than that. From 0 toward 1 the first call returns 0.0245.
  float d = rate - wanted;
  const float step = kPi * kDt;
  d = d > step ? d - step : d < -step ? d + step : 0.0f;
  return wanted + d;
}

// Moves both rates first and then integrates the new ones over one tick. Yaw wraps around, while
// pitch stops at straight up or straight down.
void advance(TrackCamera *c, float wanted_yaw_rate, float wanted_pitch_rate)
{
  c->yaw_rate = approach(c->yaw_rate, wanted_yaw_rate);
  c->pitch_rate = approach(c->pitch_rate, wanted_pitch_rate);
  c->yaw = game_wrap_angle(c->yaw + c->yaw_rate * kDt);
  c->pitch = clampf(c->pitch + c->pitch_rate * kDt, -kPi / 2, kPi / 2);
}

// An index range bound, kept far enough outside the grid to be harmless.
int grid_index(float v, int n)
{
  // NaN fails to equal itself; converting it to int would be undefined, so it becomes index 0.
  if (!(v == v))
    return 0;
  return (int)clampf(v, -2.0f * n, 3.0f * n);
}

// Indices outside the grid take the nearest border height, so the ground continues level past the
// map's edge.
float grid_height(const Terrain *t, int i, int j)
{
  const int n = t->side;
  i = i < 0 ? 0 : i >= n ? n - 1 : i;
  j = j < 0 ? 0 : j >= n ? n - 1 : j;
  return t->heights[(size_t)j * n + i];
}

Bike *viewed_bike(void)
{
  return g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS ? g_riders[g_viewed_slot] : nullptr;
}

// An index outside the loaded cameras, such as -1, selects the free camera, so the result is never
// null for a bad index.
TrackCamera *chosen_camera(void)
{
  if (g_tv_camera >= 0 && g_tv_camera < g_cameras.count)
    return (TrackCamera *)grow_at(&g_cameras, g_tv_camera);
  return &g_free_camera;
}

void free_camera_at(const float p[3])
{
  g_free_camera.x = p[0];
  g_free_camera.y = p[1];
  g_free_camera.z = p[2];
}

void spectator_chase_tick(const RiderControls *c)
{
  // The factor is pi/4 divided by 128: full steer orbits the bike by 45 degrees a second.
  g_spectator_yaw = wrap_open(g_spectator_yaw + c->steer * 0.006135923151542565f);
  if (c->throttle > 0.5f) {
    g_spectator_distance -= 1.0f / 64.0f;
    // The lower limit keeps the eye from reaching or passing through the target; there is no upper
    // limit.
    if (g_spectator_distance < 0.25f)
      g_spectator_distance = 0.25f;
  }
  if (c->front_brake > 0.5f)
    g_spectator_distance += 1.0f / 64.0f;
  g_spectator_height += c->shift * (1.0f / 128.0f);
}

void trackside_tick(const RiderControls *c)
{
  // Toggles only on the tick where dab crosses 0.5 upward, so holding it down does not flip the
  // mode repeatedly.
  if (g_prev_dab < 0.5f && c->dab >= 0.5f)
    g_tv_follow = 1 - g_tv_follow;
  g_prev_dab = c->dab;
  Bike *bike = viewed_bike();
  dBodyID body = bike ? bike_get_frame_body(bike) : nullptr;
  int snap = 0;
  float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
  // Without a rider to watch there is nothing to switch to or follow.
  if (body) {
    if (g_tv_follow) {
      const int cam = game_gate_camera(bike_gate_get_index(bike));
      // Follow mode changes camera only when the rider's gate has one bound and it differs from
      // the present one. A g_tv_camera of -1, the free camera, is left as chosen. The change asks
      // for a snap, since swinging from the new camera's old aim would lose the rider.
      if (cam != -1 && g_tv_camera != -1 && g_tv_camera != cam) {
        g_tv_camera = cam;
        snap = 1;
      }
    }
    const dReal *p = dBodyGetPosition(body);
    for (int k = 0; k < 3; k++)
      target[k] = (float)p[k];
    // While paused the velocity stays zero, so the aim does not lead a bike that is standing
    // still.
    if (!g_loop.paused) {
      const dReal *v = dBodyGetLinearVel(body);
      for (int k = 0; k < 3; k++)
        velocity[k] = (float)v[k];
    }
  }
  const int follow = body ? g_tv_follow : 0;
  TrackCamera *cam = chosen_camera();
  game_camera_aim_mode(cam, c, target, velocity, cam == &g_free_camera ? 0 : snap, follow);
  // Runs whichever camera is in view, so throttle and brake also move the free camera while a
  // trackside one is shown.
  game_free_camera_fly(&g_free_camera, &g_free_camera_speed, c);
}

}  // namespace

// Corrects by at most one turn, so the input must lie within three pi of zero. Unlike wrap_open it
// keeps -pi as it is.
float game_wrap_angle(float a)
{
  if (a > kPi)
    return a - 2 * kPi;
  if (a < -kPi)
    return a + 2 * kPi;
  return a;
}

void game_camera_aim(TrackCamera *camera, const RiderControls *controls, const float target[3],
                     const float velocity[3], int snap)
{
  game_camera_aim_mode(camera, controls, target, velocity, snap, g_tv_follow);
}

// Without follow, steer and shift set the wanted turning rates directly. With follow, the wanted
// rate is a share of the aiming error plus the rate at which the target itself moves across the
// view. Both paths end in advance, which limits how fast the rates may change.
void game_camera_aim_mode(TrackCamera *c, const RiderControls *controls, const float p[3],
                          const float v[3], int snap, int follow)
{
  if (!c || !controls)
    return;
  if (!follow) {
    advance(c, controls->steer * 1.1780972450961724f, controls->shift * (kPi / 4));
    return;
  }
  const float dx = p[0] - c->x, dy = p[1] - c->y, dz = p[2] - c->z;
  const float nx = dx + v[0] * kDt, ny = dy + v[1] * kDt, nz = dz + v[2] * kDt;
  // Yaw is measured from +z toward +x, the same convention game_free_camera_fly moves by. The
  // second angle is where the target will be one tick later.
  const float y0 = std::atan2(dx, dz), y1 = std::atan2(nx, nz);
  // The difference is wrapped before the division. A target passing from 3.13 to -3.13 has moved
  // about 0.02 radians, not almost a full turn.
  float ff_yaw = clampf(wrap_open(y1 - y0) / kDt, -2 * kPi, 2 * kPi);
  const float q0 = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
  const float q1 = std::atan2(ny, std::sqrt(nx * nx + nz * nz));
  float ff_pitch = clampf((q1 - q0) / kDt, -2 * kPi, 2 * kPi);
  // Aiming straight at the target makes both errors zero, so the rates set below are the pure
  // feed-forward ones and advance then carries the aim to the target's next position.
  if (snap) {
    c->yaw = y0;
    c->pitch = q0;
  }
  const float e = wrap_open(y0 - c->yaw), g = q0 - c->pitch;
  // Feed-forward against the error would push the camera away.
  if ((ff_yaw > 0 && e < 0) || (ff_yaw < 0 && e > 0))
    ff_yaw = 0;
  if ((ff_pitch > 0 && g < 0) || (ff_pitch < 0 && g > 0))
    ff_pitch = 0;
  const float wanted_yaw = clampf(e, -kPi / 2, kPi / 2) + ff_yaw;
  const float wanted_pitch = ff_pitch + (kPi / 4) * g;
  if (snap) {
    c->yaw_rate = wanted_yaw;
    c->pitch_rate = wanted_pitch;
  }
  if (c->autofov_size > 0) {
    // Twice the angle whose tangent is size over distance, in degrees: size 10 at distance 10
    // gives 90. A size of zero or less leaves the zoom alone.
    const float wanted = std::atan2(c->autofov_size, std::sqrt(dx * dx + dy * dy + dz * dz)) *
                         114.59155902616465f;
    if (snap) {
      c->fov = wanted;
    } else {
      // The step grows with the gap, so large changes ease out, and the constant 1 lets small ones
      // finish. From 60 toward 40 the step is 41/128, giving about 59.68. The fmax and fmin stop
      // it from overshooting.
      const float diff = c->fov - wanted, step = (2 * std::fabs(diff) + 1) * kDt;
      c->fov = diff >= 0 ? wanted + std::fmax(diff - step, 0.0f)
                         : wanted + std::fmin(diff + step, 0.0f);
    }
  }
  advance(c, wanted_yaw, wanted_pitch);
}

// Weighted mean of the grid heights around a point. Points within r count fully and the weight
// falls linearly to zero over one more cell, so the result changes smoothly as a camera moves.
// With r 10 and cells of 4, a point 12 away weighs 0.5.
float game_average_ground_height(const Terrain *t, float x, float z, float r)
{
  if (!t || !t->heights || t->side <= 0 || !(t->cell_size > 0))
    return 0.0f;
  const float c = t->cell_size;
  const int n = t->side;
  const int i0 = grid_index(std::floor((x - r) / c), n), i1 = grid_index(std::ceil((x + r) / c), n);
  const int j0 = grid_index(std::floor((z - r) / c), n), j1 = grid_index(std::ceil((z + r) / c), n);
  double sum = 0.0, weights = 0.0;
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) {
      const float ex = i * c - x, ez = j * c - z, d2 = ex * ex + ez * ez;
      float w = 0.0f;
      if (d2 < r * r)
        w = 1.0f;
      else if (d2 < (r + c) * (r + c))
        w = ((r + c) - std::sqrt(d2)) / c;
      if (w > 0.0f) {
        sum += (double)w * grid_height(t, i, j);
        weights += w;
      }
    }
  // Reached when no point got any weight, as with a NaN position, whose distances fail both
  // comparisons.
  if (!(weights > 0.0))
    return grid_height(t, i0, j0);
  return (float)(sum / weights);
}

// Writes the unit horizontal direction from target to eye. For the local rider it comes from the
// bike's heading, blended with its motion unless rigid; for others it comes from the spectator
// yaw. When the result has no usable length, dir keeps its former value.
void game_chase_direction(int local, int rigid, const float back[3], const float velocity[3],
                          float yaw, float dir[2])
{
  float d[2];
  if (local) {
    // The bike faces its frame's -z: forward is the negated third column.
    const float f[2] = {-back[0], -back[2]};
    if (rigid) {
      d[0] = f[0];
      d[1] = f[1];
    } else {
      const float v[2] = {velocity[0], velocity[2]};
      const float s2 = v[0] * v[0] + v[1] * v[1];
      if (s2 >= 900.0f) {
        d[0] = v[0];
        d[1] = v[1];
      } else {
        // The blend starts at speed 10 and is complete at 30, where the branch above takes over
        // without a jump; speed 20 gives 0.5. The velocity is not normalised, so it soon outweighs
        // the unit-length heading.
        const float w = clampf((std::sqrt(s2) - 10.0f) * 0.05f, 0.0f, 1.0f);
        d[0] = f[0] + w * (v[0] - f[0]);
        d[1] = f[1] + w * (v[1] - f[1]);
      }
    }
    // The vector so far points where the bike is going; the eye belongs behind it.
    d[0] = -d[0];
    d[1] = -d[1];
  } else {
    d[0] = std::sin(yaw);
    d[1] = std::cos(yaw);
  }
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (!(len > 1e-6f) || !std::isfinite(len))
    return;   // on end or a cancelling blend: keep the last direction
  dir[0] = d[0] / len;
  dir[1] = d[1] / len;
}

// Maps a count of passed gates to the camera bound to that gate, or -1 when there is none. The
// gate list holds the first lap followed by one normal lap, which repeats.
int game_gate_camera(int gates)
{
  const int F = g_firstlap_len, N = g_normallap_len;
  if (!g_lap_gates || F + N <= 0 || gates < 0)
    return -1;
  int pos = gates;
  if (pos >= F) {
    if (N <= 0)
      return -1;
    // With a first lap of 5 and a normal lap of 4, count 11 becomes 5 + 6 % 4 = 7.
    pos = F + (pos - F) % N;
  }
  int gate = g_lap_gates[pos];
  if (gate >= 100000)
    gate -= 100000;
  if (gate < 0 || gate >= MAX_GATES || gate >= g_gate_count)
    return -1;
  const int cam = g_gate_cameras[gate];
  // A binding past the cameras that were read means nothing.
  return cam >= 0 && cam < g_cameras.count ? cam : -1;
}

void game_free_camera_fly(TrackCamera *c, float *speed, const RiderControls *controls)
{
  float s = *speed;
  if (controls->throttle > 0.5f)
    s = std::fmin(s + 80.0f / 128.0f, 100.0f);
  if (controls->front_brake > 0.5f)
    s = std::fmax(s - 80.0f / 128.0f, -100.0f);
  // Decay applies on every tick, also under throttle: 80 gained less 60 lost leaves 20 per second.
  // Released controls bring the speed to exactly zero instead of swinging around it.
  const float decay = 60.0f / 128.0f;
  s = s > decay ? s - decay : s < -decay ? s + decay : 0.0f;
  if (!(s == s))
    s = 0.0f;
  *speed = s;
  if (std::fabs(s) > 0.0001f) {
    const float cp = std::cos(c->pitch), step = s / 128.0f;
    c->x += std::sin(c->yaw) * cp * step;
    c->y += std::sin(c->pitch) * step;
    c->z += std::cos(c->yaw) * cp * step;
    // The limit is checked only while the camera moves, against ground averaged over a radius of
    // 10 so that small bumps do not jolt it.
    const float floor = game_average_ground_height(g_terrain, c->x, c->z, 10.0f) + 2.0f;
    if (c->y < floor)
      c->y = floor;
  }
  // Written on every call, so the setting replaces any field of view the aiming step gave the free
  // camera.
  c->fov = (float)fov.value;
}

void game_chase_camera(void)
{
  Bike *bike = viewed_bike();
  dBodyID body = bike ? bike_get_frame_body(bike) : nullptr;
  if (!body)
    return;
  const int local = g_rider_kind[g_viewed_slot] == RIDER_LOCAL;
  const float h = local ? (float)third_person_height.value : g_spectator_height;
  const float d = local ? (float)third_person_distance.value : g_spectator_distance;
  dVector3 t;
  dBodyGetRelPointPos(body, g_chase_center[0], g_chase_center[1], g_chase_center[2], t);
  const dReal *R = dBodyGetRotation(body);
  const dReal *v = dBodyGetLinearVel(body);
  // ODE stores the rotation as rows of four values, so elements 2, 6 and 10 form the third column,
  // the frame's z axis in world space.
  const float back[3] = {(float)R[2], (float)R[6], (float)R[10]};
  const float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
  game_chase_direction(local, rigid_camera.selected == 1, back, vel, g_spectator_yaw, g_chase_dir);
  const float target[3] = {(float)t[0], (float)t[1], (float)t[2]};
  float eye[3] = {target[0] + g_chase_dir[0] * d, target[1] + h, target[2] + g_chase_dir[1] * d};
  // Raising the eye after it is placed keeps it above hills behind the bike; the target is not
  // moved, so the view tilts down instead.
  const float ground = game_average_ground_height(g_terrain, eye[0], eye[2], 10.0f) + 5.0f;
  if (eye[1] < ground)
    eye[1] = ground;
  std::memcpy(g_chase_eye, eye, sizeof eye);
  std::memcpy(g_chase_target, target, sizeof target);
  scene_view_lookat(eye, target);
  std::memcpy(g_camera_vel, vel, sizeof vel);
}

void game_camera_tick(int view, const RiderControls *controls)
{
  if (!controls)
    return;
  if (view == VIEW_CHASE)
    spectator_chase_tick(controls);
  else if (view == VIEW_TV)
    trackside_tick(controls);
}

// Returns the control state to its starting values. The free camera's position and aim are not
// touched.
void camera_control_reset(void)
{
  g_free_camera_speed = 0.0f;
  g_tv_follow = 0;
  g_prev_dab = 0.0f;
  g_spectator_yaw = 0.0f;
  g_spectator_distance = 10.0f;
  g_spectator_height = 5.0f;
  g_chase_dir[0] = 0.0f;
  g_chase_dir[1] = 1.0f;
}

void camera_control_connect(FrameLoopHooks *hooks)
{
  // Only empty hooks are filled, so a handler installed earlier stays in place.
  if (!hooks->scene_view_chase)
    hooks->scene_view_chase = game_chase_camera;
  if (!hooks->camera_control)
    hooks->camera_control = game_camera_tick;
  if (!g_race_hooks.free_camera_at)
    g_race_hooks.free_camera_at = free_camera_at;
}

void camera_view_log_read_seam(void)
{
  const char *v = std::getenv("QV_VIEW_LOG");
  // Read once and cached, so a later change to the environment has no effect until this runs
  // again.
  g_view_log = v && std::atoi(v) == 1;
}

void camera_view_log(int view, int paused)
{
  if (!g_view_log)
    return;
  Bike *bike = viewed_bike();
  dBodyID body = bike ? bike_get_frame_body(bike) : nullptr;
  float frame[3] = {0, 0, 0}, speed = 0, rpm = 0;
  int gear = 0, gate = 0;
  if (body) {
    const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
      frame[k] = (float)p[k];
    speed = std::sqrt((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) * 0.6818182f;
    rpm = bike_get_engine_rpm(bike);
    gear = bike_get_gear(bike);
    gate = bike_gate_get_index(bike);
  }
  // Yaw, pitch and fov belong to the trackside or free camera even when another view is logged,
  // and the target is the last one stored for the chase view.
  const TrackCamera *cam = chosen_camera();
  const float *eye = g_camera_eye;
  zapl_log("View %d tick %d start %d paused %d eye %.4f %.4f %.4f target %.4f %.4f %.4f "
           "frame %.4f %.4f %.4f speed %.2f rpm %.1f gear %d gate %d tv %d follow %d "
           "yaw %.5f pitch %.5f fov %.4f free %.4f %.4f %.4f\n",
           view, g_tick, g_race_start_tick, paused, eye[0], eye[1], eye[2], g_chase_target[0],
           g_chase_target[1], g_chase_target[2], frame[0], frame[1], frame[2], speed, rpm, gear,
           gate, g_tv_camera, g_tv_follow, cam->yaw, cam->pitch, cam->fov, g_free_camera.x,
           g_free_camera.y, g_free_camera.z);
}
