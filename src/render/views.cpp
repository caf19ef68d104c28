// The three views that build a camera for the world view: look-at, the
// trackside TV view (keyframed path, trackside or free camera, with the
// running-order ticker and lap box) and the on-bike view.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "core/font.h"
#include "core/ui.h"
#include "race/race.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "terrain/track.h"

using namespace rl;

// Works out an eye, a rotation and a field of view and hands them to scene_draw_world. The chase
// view goes through the look-at view, the TV view takes a keyframed pose or a camera's angles, and
// the on-bike view reads the rider's ODE body. g_camera_vel is set before each draw: zero, or the
// rider body's velocity on the bike. Only the on-bike view passes a slot, the others pass -1.
int g_scene_orientation_to_stderr = 0;

namespace {

constexpr float kCellWidth = 21.5f;

// Cubic Hermite between P and S with neighbours U and V (ticks tU..tV).
float hermite(float U, float P, float S, float V, double d0, double d1, double d2, float x)
{
  // The slope at a key averages the steps on both sides, the outer one rescaled to this span: d0 =
  // 10 and d1 = 20 double P - U. A neighbour at the same tick leaves the slope 0, so the motion
  // starts or ends at rest. x = 0 gives P and x = 1 gives S.
  float mP = 0, mS = 0;
  if (d0 > 0 && d1 > 0)
    mP = (float)(((S - P) + (P - U) * (d1 / d0)) / 2);
  if (d2 > 0 && d1 > 0)
    mS = (float)(((S - P) + (V - S) * (d1 / d2)) / 2);
  return P + mP * x + (3 * (S - P) - 2 * mP - mS) * x * x + (2 * (P - S) + mP + mS) * x * x * x;
}

void key_rotation(float rot[9], const float q[4])
{
  // Key quaternions hold x, y, z, w, while the function takes w first. Negating the first and
  // third rows then adds half a turn about the world's vertical axis; negating just one would
  // mirror the view.
  scene_matrix_from_quat(rot, q[3], q[0], q[1], q[2]);
  for (int c = 0; c < 3; c++) {
    rot[c] = -rot[c];
    rot[6 + c] = -rot[6 + c];
  }
}

struct Listed {
  const StandingsEntry *entries;
  int count;
};

Listed listed_riders(StandingsEntry *buffer)
{
  int n = 0;
  // A spectator has a socket and MAX_RIDERS as start gate; the local rider is then left out of the
  // list.
  const int spectating = g_net_socket != -1 && g_net_start_gate == MAX_RIDERS;
  for (int i = 0; i < g_standings_count && i < MAX_RIDERS; i++) {
    const int slot = g_standings[i].slot;
    if (slot < 0 || slot >= MAX_RIDERS)
      continue;
    if (spectating && g_rider_kind[slot] == RIDER_LOCAL)
      continue;
    buffer[n++] = g_standings[i];
  }
  // The result points into the caller's buffer, which must have room for MAX_RIDERS entries and
  // outlive it.
  return {buffer, n};
}

// The gap of the rider at `e` to the leader, ticks (negative: behind); 0 unknown.
int gap_ticks(const StandingsEntry &leader, const StandingsEntry &e)
{
  // With equal gate counts the standings' own ticks are compared. Otherwise both riders are timed
  // at the last gate the one with fewer has passed: 12 and 10 gates compare at index 9. Ticks 1000
  // for the leader and 1250 for the rider give -250.
  int a, b;
  if (leader.gates == e.gates) {
    a = leader.tick;
    b = e.tick;
  } else {
    const Bike *lb = g_riders[leader.slot], *rb = g_riders[e.slot];
    const int g = std::min(leader.gates, e.gates) - 1;
    if (!lb || !rb || g < 0)
      return 0;
    a = bike_gate_get_tick(lb, g);
    b = bike_gate_get_tick(rb, g);
  }
  return a > 0 && b > 0 ? a - b : 0;
}

void rider_cell(const Listed &list, int index)
{
  const StandingsEntry &e = list.entries[index];
  char text[32];
  ui_fill_rect(0, 0, 0, 1, 0, -1, kCellWidth, 2);
  // The position counts listed riders, so a skipped slot leaves no hole in the numbering.
  std::snprintf(text, sizeof text, "%d", index + 1);
  text_draw_centred(1, 1, 1, 1, 0, 3, text);
  ui_fill_rect(1, 1, 1, 1, 3, 0, 6, 1);
  const Bike *bike = g_riders[e.slot];
  std::snprintf(text, sizeof text, "%3s", bike ? bike_get_number(bike) : "");
  text_draw_centred(0, 0, 0, 1, 3, 6, text);
  ui_fill_rect(0, 0, 0, 1, 6, 0, 6.5f, 1);
  ui_fill_rect(1, 1, 1, 1, 6.5f, 0, kCellWidth, 1);
  const char *name = g_slot_rider_info[e.slot].name;
  if (name[0]) {
    char shown[sizeof g_slot_rider_info[0].name + 1];
    std::snprintf(shown, sizeof shown, "%s", name);
    glPushMatrix();
    glTranslatef(6.5f, 0, 0);
    text_draw_colour(0, 0, 0, 1, shown);
    glPopMatrix();
  }
  // The second row stays black for the first rider and for an unknown gap, which comes back as 0.
  if (index > 0 && g_standings_count > 1) {
    const int d = gap_ticks(list.entries[0], e);
    if (d < 0) {
      std::snprintf(text, sizeof text, "%7.3f", -d * g_tick_seconds);
      glPushMatrix();
      glTranslatef(6.5f, -1, 0);
      text_draw_colour(1, 1, 1, 1, text);
      glPopMatrix();
    }
  }
}

void lap_box(const Listed &list, float W)
{
  const int e = list.count > 0 ? scene_laps_done(list.entries[0].gates) : 0;
  const float x0 = W - 5, y0 = -1.25f, y1 = -0.25f;
  char text[32];
  // The leader has finished: a white box with four black blocks, alternately in its upper and
  // lower half, makes the chequered pattern.
  if (e >= g_race_final_lap) {
    ui_fill_rect(1, 1, 1, 1, x0, y0, W, y1);
    const float ym = (y0 + y1) / 2;
    ui_fill_rect(0, 0, 0, 1, x0, ym, x0 + 1.25f, y1);
    ui_fill_rect(0, 0, 0, 1, x0 + 1.25f, y0, x0 + 2.5f, ym);
    ui_fill_rect(0, 0, 0, 1, x0 + 2.5f, ym, x0 + 3.75f, y1);
    ui_fill_rect(0, 0, 0, 1, x0 + 3.75f, y0, W, ym);
    return;
  }
  // With a final lap of 5, four laps done give a white box reading "Lap 5"; earlier laps are
  // green.
  if (e == g_race_final_lap - 1)
    ui_fill_rect(1, 1, 1, 1, x0, y0, W, y1);
  else
    ui_fill_rect(0, 1, 0, 1, x0, y0, W, y1);
  std::snprintf(text, sizeof text, "Lap %d", e + 1);
  glPushMatrix();
  glTranslatef(0, y0, 0);
  text_draw_centred(0, 0, 0, 1, x0, W, text);
  glPopMatrix();
}

void tv_overlay(void)
{
  static StandingsEntry buffer[MAX_RIDERS];
  const Listed list = listed_riders(buffer);
  ui_begin_2d(40);
  glDisable(GL_DEPTH_TEST);
  const float W = g_view_half_height > 0 ? 40 * g_view_half_width / g_view_half_height : 40;
  // One unit of g_game_time scrolls half a cell. The whole part picks the first cell and the
  // fraction slides the row left: at 5 with three riders, t = 2.5 starts with the third rider,
  // shifted by 10.75.
  const double t = g_game_time * 0.5;
  const double c = std::floor(t);
  glPushMatrix();
  glTranslatef(-(float)(t - c) * kCellWidth, -0.25f, 0);
  // The extra cell is a blank between the last rider and the first, and keeps the divisor above
  // zero when nobody is listed.
  const int cycle = list.count + 1;
  long cell = (long)std::fmod(c, (double)cycle);
  // fmod keeps the sign of c, so a negative time would give a negative index.
  if (cell < 0)
    cell += cycle;
  for (float left = 0; left - (float)(t - c) * kCellWidth <= W; left += kCellWidth) {
    glPushMatrix();
    glTranslatef(left, 0, 0);
    if (cell < list.count)
      rider_cell(list, (int)cell);
    else
      ui_fill_rect(0, 0, 0, 1, 0, -1, kCellWidth, 2);
    glPopMatrix();
    cell = (cell + 1) % cycle;
  }
  glPopMatrix();
  lap_box(list, W);
  ui_end_2d();
}

}  // namespace

void scene_matrix_from_angles(float out[9], float a, float b)
{
  // With both angles 0 the camera looks along +z. A positive a raises the view, and b turns it
  // towards +x: b = 90 degrees looks along (1, 0, 0).
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const float right[3] = {-cb, 0, sb};
  const float up[3] = {-sa * sb, ca, -sa * cb};
  const float back[3] = {-ca * sb, -sa, -ca * cb};
  set_column(out, 0, right);
  set_column(out, 1, up);
  set_column(out, 2, back);
}

void scene_matrix_from_quat(float out[9], float w, float x, float y, float z)
{
  // The quaternion must have unit length, as nothing here normalises it. Negating all four parts
  // gives the same matrix.
  out[0] = 1 - 2 * (y * y + z * z);
  out[1] = 2 * (x * y - w * z);
  out[2] = 2 * (x * z + w * y);
  out[3] = 2 * (x * y + w * z);
  out[4] = 1 - 2 * (x * x + z * z);
  out[5] = 2 * (y * z - w * x);
  out[6] = 2 * (x * z - w * y);
  out[7] = 2 * (y * z + w * x);
  out[8] = 1 - 2 * (x * x + y * y);
}

void scene_view_lookat(const float eye[3], const float target[3])
{
  float back[3];
  sub3(back, eye, target);
  const float bx = back[0], by = back[1], bz = back[2];
  float r[3], u[3], b[3], t[3];
  // Straight above or below: any horizontal right axis will do.
  const float kRight[3] = {1, 0, 0}, kUp[3] = {0, 1, 0}, kBack[3] = {0, 0, 1};
  // World up crossed with back, which is horizontal and so keeps the camera from rolling.
  set3(t, bz, 0, -bx);
  norm3(r, t, kRight);
  // Back crossed with that right axis. Its middle part is the squared horizontal distance between
  // eye and target, which the test below relies on.
  set3(t, -bx * by, bx * bx + bz * bz, -bz * by);
  if (!(t[1] > 0)) {
    // No horizontal part: up is the horizontal axis across right.
    cross3(t, back, r);
  }
  norm3(u, t, kUp);
  norm3(b, back, kBack);
  float rot[9];
  set_column(rot, 0, r);
  set_column(rot, 1, u);
  set_column(rot, 2, b);
  set3(g_camera_vel, 0, 0, 0);
  scene_draw_world(eye, rot, (float)fov.value, -1);
}

int scene_keycam_at(int tick, float pos[3], float rot[9], float *out_fov)
{
  const int n = g_camera_key_count;
  const CameraKeyframe *k = g_camera_keys;
  if (!k || n <= 0)
    return 0;
  // Finds the first key later than tick, so the keys must be in tick order. Before the first key,
  // or from the last one on, that end key's pose is held.
  int i = 0;
  while (i < n && k[i].tick <= tick)
    i++;
  if (i == 0 || i == n) {
    const CameraKeyframe &h = k[i == 0 ? 0 : n - 1];
    copy3(pos, h.pos);
    key_rotation(rot, h.quat);
    *out_fov = h.fov;
    return 1;
  }
  // At either end of the path the missing neighbour is replaced by the end key itself; its span
  // becomes 0 and hermite uses a zero slope there.
  const CameraKeyframe &U = k[std::max(i - 2, 0)], &P = k[i - 1], &S = k[i],
                       &V = k[std::min(i + 1, n - 1)];
  const double d0 = (double)P.tick - U.tick, d1 = (double)S.tick - P.tick,
               d2 = (double)V.tick - S.tick;
  // Keys at 100 and 300 with tick 150 give x = 0.25.
  const float x = (float)(d1 > 0 ? std::min(std::max((tick - (double)P.tick) / d1, 0.0), 1.0) : 1.0);
  for (int c = 0; c < 3; c++)
    pos[c] = hermite(U.pos[c], P.pos[c], S.pos[c], V.pos[c], d0, d1, d2, x);
  // Every quaternion on S's side, so the path takes the shorter arc.
  float qu[4], qp[4], qv[4];
  const float *qs = S.quat;
  const CameraKeyframe *src[3] = {&U, &P, &V};
  float *dst[3] = {qu, qp, qv};
  for (int j = 0; j < 3; j++) {
    const float *q = src[j]->quat;
    const float sign = q[0] * qs[0] + q[1] * qs[1] + q[2] * qs[2] + q[3] * qs[3] < 0 ? -1.0f : 1.0f;
    for (int c = 0; c < 4; c++)
      dst[j][c] = q[c] * sign;
  }
  float q[4];
  for (int c = 0; c < 4; c++)
    q[c] = hermite(qu[c], qp[c], qs[c], qv[c], d0, d1, d2, x);
  // Blending part by part does not keep unit length, which scene_matrix_from_quat needs. If the
  // blend has no usable length, S's rotation is taken.
  const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (l > 0 && std::isfinite(l))
    for (int c = 0; c < 4; c++)
      q[c] /= l;
  else
    for (int c = 0; c < 4; c++)
      q[c] = qs[c];
  key_rotation(rot, q);
  *out_fov = P.fov + (S.fov - P.fov) * x;
  return 1;
}

void scene_view_tv(void)
{
  float pos[3], rot[9], f;
  // Keyframes win over the chosen camera and return without the overlay; with no keys the code
  // falls through to the cameras.
  if (g_keycam_mode && scene_keycam_at(g_tick, pos, rot, &f)) {
    set3(g_camera_vel, 0, 0, 0);
    scene_draw_world(pos, rot, f, -1);
    return;
  }
  const bool valid = g_tv_camera >= 0 && g_tv_camera < g_cameras.count;
  const TrackCamera *cam = valid ? (const TrackCamera *)grow_at(&g_cameras, g_tv_camera) : &g_free_camera;
  scene_matrix_from_angles(rot, cam->pitch, cam->yaw);
  set3(g_camera_vel, 0, 0, 0);
  const float eye[3] = {cam->x, cam->y, cam->z};
  scene_draw_world(eye, rot, cam->fov, -1);
  // A negative index selects the free camera and leaves the overlay out.
  if (g_tv_camera >= 0)
    tv_overlay();
}

void scene_view_onbike(Bike *bike, int slot)
{
  if (!bike)
    return;
  dBodyID body = bike_get_rider_body(bike);
  if (!body)
    return;
  const float A[3] = {0, 0.5f, -0.4f}, B[3] = {0, 1.0583829879760742f, -1.1933695077896118f};
  // Slides the eye from A at 0 to B at 1 in the rider body's own axes: 0.5 gives a height of about
  // 0.779.
  const float h = (float)first_person_height.value;
  float p[3];
  for (int k = 0; k < 3; k++)
    p[k] = A[k] + h * (B[k] - A[k]);
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  const float eye[3] = {(float)w[0], (float)w[1], (float)w[2]};
  // ODE pads each rotation row to four values, hence the stride of 4.
  const dReal *R = dBodyGetRotation(body);
  float rot[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      rot[i * 3 + j] = (float)R[i * 4 + j];
  // Printed before the tilt below, so the axes are the rider body's own and do not depend on
  // first_person_angle.
  if (g_print_orientation)
    std::fprintf(g_scene_orientation_to_stderr ? stderr : stdout,
                 "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
                 g_tick * g_tick_seconds, eye[0], eye[1], eye[2], rot[0], rot[3], rot[6], rot[2],
                 rot[5], rot[8]);
  // Turns up and back about the right axis, which stays as it is. A positive angle looks down: at
  // 90 degrees the back axis becomes the old up axis.
  const double th = first_person_angle.value * M_PI / 180.0;
  const float c = (float)std::cos(th), s = (float)std::sin(th);
  for (int r = 0; r < 3; r++) {
    const float up = rot[r * 3 + 1], back = rot[r * 3 + 2];
    rot[r * 3 + 1] = c * up - s * back;
    rot[r * 3 + 2] = s * up + c * back;
  }
  const dReal *v = dBodyGetLinearVel(body);
  set3(g_camera_vel, (float)v[0], (float)v[1], (float)v[2]);
  scene_draw_world(eye, rot, (float)fov.value, slot);
}

void scene_view_chase_default(void)
{
  if (g_viewed_slot < 0 || g_viewed_slot >= MAX_RIDERS || !g_riders[g_viewed_slot])
    return;
  dBodyID frame = bike_get_frame_body(g_riders[g_viewed_slot]);
  dVector3 target, back;
  dBodyGetRelPointPos(frame, 0, 2.52, 0.52, target);
  // The frame's rear axis laid flat: the camera stays upright on a leaning bike.
  dBodyVectorToWorld(frame, 0, 0, 1, back);
  float h[3] = {(float)back[0], 0, (float)back[2]}, hb[3];
  const float kBack[3] = {0, 0, 1};
  // Normalised after flattening, so the eye stays 10 ft behind the target horizontally however
  // steeply the bike pitches.
  norm3(hb, h, kBack);
  const float t[3] = {(float)target[0], (float)target[1], (float)target[2]};
  const float eye[3] = {t[0] + hb[0] * 10, t[1] + 5, t[2] + hb[2] * 10};
  scene_view_lookat(eye, t);
}
