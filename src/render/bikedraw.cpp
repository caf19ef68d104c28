// One bike and its rider: rigid part models on their bodies, the skinned
// rider posed by two-bone reaches for grips and feet, the helmet looking
// where the bike goes, in a lit pass and an additive reflection pass.
#include <GL/gl.h>
#include <ode/ode.h>

#include "bike/bike.h"
#include "core/glext.h"
#include "core/model.h"
#include "core/shader.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "terrain/track.h"

using namespace rl;

// Draws one bike per call of bikedraw_bike, which copies poses out of the physics bodies, solves
// the rider's bones and head, then draws the part groups twice through the shared Draw state. The
// lean from bikedraw_rider_pose must come first, because bones and helmet are both placed from
// that adjusted copy. Each group binds its maps before its models, and the second pass adds onto
// the colours of the first. When g_bikedraw_record is set, the GL calls are skipped and each model
// that would be drawn is reported with its pass, shader slot and bone count.
void (*g_bikedraw_record)(const void *model, int pass, int program, int bones) = nullptr;

namespace {

const float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// ODE stores a rotation as three rows of four values, the fourth being padding, hence the stride
// of 4. The copy is a tight 3x3 by rows, so row 1, column 2 moves from r[6] to rot[5].
void body_pose(dBodyID body, BodyPose *out)
{
  const dReal *p = dBodyGetPosition(body);
  const dReal *r = dBodyGetRotation(body);
  for (int i = 0; i < 3; i++) {
    out->pos[i] = (float)p[i];
    for (int j = 0; j < 3; j++)
      out->rot[i * 3 + j] = (float)r[i * 4 + j];
  }
}

// Body point and vector in world coordinates.
void rel(float o[3], const BodyPose *b, const float p[3])
{
  float w[3];
  rotate(w, b->rot, p);
  add3(o, b->pos, w);
}
void rel3(float o[3], const BodyPose *b, float x, float y, float z)
{
  const float p[3] = {x, y, z};
  rel(o, b, p);
}

// ---- Drawing state ------------------------------------------------------------------

struct Draw {
  bool gl;          // false while the recording seam takes the models
  int program;      // shader slot in use (0 without shaders)
  int pass;
  const float *eye;
};

// The slot is noted even while recording, so the hook sees the shader a model would have been
// drawn with.
void use_program(Draw *d, int slot)
{
  d->program = slot;
  if (d->gl)
    shader_use(slot);
}

void active_unit(int unit)
{
  if (qv_glActiveTextureARB)
    qv_glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Leaves `unit` as the active one. Callers must return to unit 0 before they bind a base texture,
// or it lands on the wrong unit.
void unit_texture(Draw *d, int unit, unsigned tex)
{
  if (!d->gl)
    return;
  active_unit(unit);
  if (tex) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

// Base, normal and specular maps of a part group for the lit pass.
void bind_lit_set(Draw *d, unsigned base, unsigned normal, unsigned specular)
{
  // A specular map counts only together with a normal map: with normal 0 and specular 7, spec
  // becomes 0, unit 2 is switched off and SHADER_LIT is chosen. Unit 0 is selected last so that
  // the base texture below binds there.
  if (g_shaders_on) {
    const unsigned spec = normal ? specular : 0;
    unit_texture(d, 2, spec);
    unit_texture(d, 1, normal);
    if (d->gl)
      active_unit(0);
    use_program(d, spec ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT);
  }
  if (d->gl)
    glBindTexture(GL_TEXTURE_2D, base);
}

// Touches unit 1 only and goes back to unit 0, where the sky texture stays bound for the whole
// reflection pass.
void bind_env_normal(Draw *d, unsigned normal)
{
  if (!g_shaders_on)
    return;
  unit_texture(d, 1, normal);
  if (d->gl)
    active_unit(0);
  use_program(d, normal ? SHADER_NORM_ENV : SHADER_ENV);
}

// The rigid drawers take the rotation by columns.
void draw_simple(Draw *d, ModelPart *model, const float pos[3], const float rot[9])
{
  float cols[9];
  transpose(cols, rot);
  if (d->pass == 0)
    model_draw_lit_simple(model, d->eye, pos, cols);
  else
    model_draw_envmap_simple(model, d->eye, pos, cols);
}

void draw_rigid(Draw *d, ModelPart *model, dBodyID body)
{
  // Parts or bodies that are absent are skipped before the hook, so a recording lists just the
  // models that would be drawn.
  if (!model || !body)
    return;
  if (!d->gl) {
    g_bikedraw_record(model, d->pass, d->program, 0);
    return;
  }
  float pos[3], rot[9];
  bikedraw_push_body_transform(body, pos, rot);
  draw_simple(d, model, pos, rot);
  // Balances the glPushMatrix made inside bikedraw_push_body_transform.
  glPopMatrix();
}

// Like draw_rigid, but for a pose that no physics body holds, such as the helmet's computed one.
void draw_at(Draw *d, ModelPart *model, const float pos[3], const float rot[9])
{
  if (!model)
    return;
  if (!d->gl) {
    g_bikedraw_record(model, d->pass, d->program, 0);
    return;
  }
  glPushMatrix();
  glTranslatef(pos[0], pos[1], pos[2]);
  float m[16];
  gl_matrix(m, rot);
  glMultMatrixf(m);
  draw_simple(d, model, pos, rot);
  glPopMatrix();
}

// Pushes no matrix, unlike the rigid drawers: the rider's position and rotation go to the model
// call as arguments, along with the rest centres and the bone transforms. Without a skeleton
// nothing is drawn or recorded.
void draw_skinned(Draw *d, ModelPart *model, const BodyPose *rider, const BikeInfo *info,
                  const RiderBones *bones)
{
  if (!model || !info->skeleton)
    return;
  if (!d->gl) {
    g_bikedraw_record(model, d->pass, d->program, RIDER_BONE_COUNT);
    return;
  }
  float cols[9];
  transpose(cols, rider->rot);
  const float *centres = &info->skeleton[0][0];
  if (d->pass == 0)
    model_draw_lit(model, d->eye, rider->pos, cols, centres, &bones->translation[0][0],
                   &bones->rotation[0][0], RIDER_BONE_COUNT);
  else
    model_draw_envmap(model, d->eye, rider->pos, cols, centres, &bones->translation[0][0],
                      &bones->rotation[0][0], RIDER_BONE_COUNT);
}

bool reflects(const ModelPart *model)
{
  return model && model_has_second_pass(model);
}

// The reflection pass binds a group's normal map once, before its first model.
struct EnvGroup {
  Draw *d;
  unsigned normal;
  bool bound;
  void draw(ModelPart *model, dBodyID body)
  {
    if (!reflects(model))
      return;
    bind();
    draw_rigid(d, model, body);
  }
  void bind()
  {
    if (!bound)
      bind_env_normal(d, normal);
    bound = true;
  }
};

// The three axes are stored one after another, so a bone's rotation lies by columns, while
// BodyPose keeps its rotation by rows.
void store_bone(RiderBones *b, int i, const float t[3], const float x[3], const float y[3],
                const float z[3])
{
  copy3(b->translation[i], t);
  copy3(b->rotation[i], x);
  copy3(b->rotation[i] + 3, y);
  copy3(b->rotation[i] + 6, z);
}

// A bone whose rest axis +y runs along `axis`: z = norm(side x y), x = y x z.
void y_bone(RiderBones *bones, int i, const float at[3], const float axis[3], const float side[3])
{
  float x[3], y[3], z[3], t[3];
  norm3(y, axis, kY);
  cross3(t, side, y);
  norm3(z, t, kZ);
  cross3(x, y, z);
  store_bone(bones, i, at, x, y, z);
}

// A leg: thigh from the hip, shin from the knee (columns per the rest pose's +y).
void pose_leg(RiderBones *bones, int thigh, int shin, const float hip[3], const float knee[3],
              const float foot[3], const float dH[3], float weight)
{
  float a[3], b[3], n[3], s[3];
  // Points up the thigh, from knee to hip, as the rest axis is +y.
  sub3(a, hip, knee);
  y_bone(bones, thigh, hip, a, dH);
  sub3(b, foot, knee);
  // The knee's hinge axis. With hip (0, 1, 0), knee (0, 0.5, -0.5) and foot at the origin, a = (0,
  // 0.5, 0.5), b = (0, -0.5, 0.5) and n = (0.5, 0, 0), the same way as the left-to-right hip line
  // dH.
  cross3(n, a, b);
  copy3(s, dH);
  // A straight leg has a and b in line and n near zero, which gives no hinge, so the hip line
  // alone sets the shin's roll. Otherwise weight 0 keeps the hip line and weight 1 takes the hinge
  // axis.
  if (dot3(n, n) >= 0.001f)
    for (int k = 0; k < 3; k++)
      s[k] = dH[k] + weight * (n[k] - dH[k]);
  float t[3];
  sub3(t, knee, foot);
  y_bone(bones, shin, knee, t, s);
}

// An arm: the rest pose holds the left arm out along -x and the right one
// along +x, so each bone's +x runs toward the right hand: from the elbow to
// the shoulder and from the grip to the elbow on the left, from the shoulder
// to the elbow and from the elbow to the grip on the right.
void pose_arm(RiderBones *bones, int upper, int fore, const float S[3], const float E[3],
              const float G[3], const float other_grip[3], const float U[3], bool left)
{
  float x[3], y[3], z[3], t[3];
  if (left)
    sub3(t, S, E);
  else
    sub3(t, E, S);
  norm3(x, t, kX);
  // The upper arm takes its roll from the spine direction U.
  cross3(t, x, U);
  norm3(z, t, kZ);
  cross3(y, z, x);
  store_bone(bones, upper, S, x, y, z);
  if (left)
    sub3(t, E, G);
  else
    sub3(t, G, E);
  norm3(x, t, kX);
  float across[3];
  // The forearm takes its roll from the handlebar line. The line runs from the other hand to this
  // one, so it flips between the arms just as their +x does: left, -x cross +z, and right, +x
  // cross -z, both give +y.
  sub3(across, G, other_grip);
  cross3(t, across, x);
  norm3(y, t, kY);
  cross3(z, x, y);
  store_bone(bones, fore, E, x, y, z);
}

// Drawn once in each winding, so that one of the two faces the viewer from above or below even
// with back faces culled.
void debug_square(float x, float y, float z, float half)
{
  for (int w = 0; w < 2; w++) {
    glBegin(GL_QUADS);
    if (w == 0) {
      glVertex3f(x - half, y, z - half);
      glVertex3f(x - half, y, z + half);
      glVertex3f(x + half, y, z + half);
      glVertex3f(x + half, y, z - half);
    } else {
      glVertex3f(x - half, y, z - half);
      glVertex3f(x + half, y, z - half);
      glVertex3f(x + half, y, z + half);
      glVertex3f(x - half, y, z + half);
    }
    glEnd();
  }
}

void draw_debug_signs(const Bike *bike)
{
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  const GrowArray &line = bike->robot_line;
  for (int i = 0; i < line.count; i++) {
    // The array is untyped, so items are reached by byte offset, with elem_size as the stride.
    const LinePoint *p = (const LinePoint *)((const char *)line.items + (size_t)i * line.elem_size);
    float offset = 0.125f;
    // Tested before the speed, so the cursor's point is white whatever its speed. The other points
    // are grey, or bluish when the speed is negative.
    if (i == bike->robot_cursor) {
      glColor3f(1, 1, 1);
      offset = 0.25f;
    } else if (p->speed >= 0) {
      glColor3f(0.5f, 0.5f, 0.5f);
    } else {
      glColor3f(0.5f, 0.5f, 1);
    }
    float colour[4];
    // The colour is read back because the black square is drawn first. That one has half size 1.5
    // and lies between two coloured ones of 1.0, which leaves a black rim 0.5 wide from either
    // side.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glColor3f(0, 0, 0);
    debug_square(p->x, p->y, p->z, 1.5f);
    glColor3f(colour[0], colour[1], colour[2]);
    debug_square(p->x, p->y + offset, p->z, 1.0f);
    debug_square(p->x, p->y - offset, p->z, 1.0f);
  }
}

}  // namespace

// Leaves the matrix pushed: the caller must call glPopMatrix after drawing. The rotation is
// returned by rows.
void bikedraw_push_body_transform(dBodyID body, float out_pos[3], float out_rot[9])
{
  BodyPose pose;
  body_pose(body, &pose);
  copy3(out_pos, pose.pos);
  for (int i = 0; i < 9; i++)
    out_rot[i] = pose.rot[i];
  glPushMatrix();
  glTranslatef(pose.pos[0], pose.pos[1], pose.pos[2]);
  float m[16];
  gl_matrix(m, pose.rot);
  glMultMatrixf(m);
}

// Finds the elbow or knee of a limb with root R, target T and bone lengths a and b, bent toward
// the hint point H. With a = b = 0.5 and T at distance 0.8, the joint lies g = 0.4 along the reach
// and 0.3 to the side.
void bikedraw_ik_two_bone(float joint[3], const float R[3], float a, const float T[3], float b,
                          const float H[3])
{
  float d[3], dir[3], h[3], p[3], t[3];
  sub3(d, T, R);
  sub3(h, H, R);
  // A target on the root reaches along the hint (or straight down without one).
  const float down[3] = {0, -1, 0};
  float hint_dir[3];
  norm3(hint_dir, h, down);
  norm3(dir, d, hint_dir);
  float f = len3(d);
  if (!std::isfinite(f))
    f = 0;
  // Capping the reach at 95 percent keeps a slight bend, so the joint does not snap straight. The
  // limb then ends short of a far target.
  if (f > 0.95f * (a + b))
    f = 0.95f * (a + b);
  // Too close for the limb to bend there: the root end of the reach.
  if (f < 1e-6f) {
    madd3(joint, R, dir, a);
    return;
  }
  // Law of cosines: the joint's distance along the reach. The clamp covers targets too near for
  // unequal bones: a = 0.3, b = 0.6, f = 0.1 gives -1.3, held to -0.3, which makes the sideways
  // part 0.
  float g = (a * a + f * f - b * b) / (2 * f);
  g = clampf(g, -a, a);
  // Removes the hint's part along the reach; what remains is the direction in which the joint
  // bends out.
  madd3(t, h, dir, -dot3(h, dir));
  // A hint on the root-target line: any direction across it.
  float across[3];
  // Near the vertical kY would be almost parallel to dir and the cross product would vanish, so kX
  // takes over.
  cross3(across, dir, std::fabs(dir[1]) < 0.9f ? kY : kX);
  float fallback[3];
  norm3(fallback, across, kX);
  norm3(p, t, fallback);
  const float side = std::sqrt(a * a - g * g > 0 ? a * a - g * g : 0);
  for (int k = 0; k < 3; k++)
    joint[k] = R[k] + dir[k] * g + p[k] * side;
}

// Leans the drawn rider back as the shoulders come near the bars, and returns 1 if it did. `rider`
// is filled in either case, so the result may be ignored.
int bikedraw_rider_pose(const Bike *bike, BodyPose *rider)
{
  const BikeInfo *info = &bike->info;
  BodyPose steering;
  body_pose(bike->bodies[RIDER_BODY], rider);
  body_pose(bike->bodies[STEERING_BODY], &steering);
  float c[3], m[3], d[3];
  rel3(c, rider, 0, info->shoulder_points[0][1], info->shoulder_points[0][2]);
  rel3(m, &steering, 0, info->grip_points[0][1], info->grip_points[0][2]);
  sub3(d, c, m);
  // The lean starts at a distance of 1.25 and is full at 0.25 or less. At 0.75, w is 0.5 and Y
  // tilts by 0.1875 toward Z, about 11 degrees; the most is about 21.
  const float w = clampf(1.25f - len3(d), 0, 1);
  if (!(w > 0))
    return 0;
  float X[3], Y[3], Z[3], Y1[3], Z1[3], Y2[3], t[3];
  column(X, rider->rot, 0);
  column(Y, rider->rot, 1);
  column(Z, rider->rot, 2);
  madd3(t, Y, Z, 0.375f * w);
  norm3(Y1, t, Y);
  cross3(Z1, X, Y1);
  cross3(Y2, Z1, X);
  float hip_old[3];
  // Taken before the columns change: the turn is about the rider's own X axis, and the position is
  // then shifted so that this hip point stays where it was.
  rel(hip_old, rider, info->hip_points[0]);
  set_column(rider->rot, 1, Y2);
  set_column(rider->rot, 2, Z1);
  float hip_new[3];
  rel(hip_new, rider, info->hip_points[0]);
  for (int k = 0; k < 3; k++)
    rider->pos[k] += hip_old[k] - hip_new[k];
  return 1;
}

// Fills bone slots by limb: 0 and 1 forearms, 2 and 3 upper arms, 4 and 5 shins, 6 and 7 thighs,
// left before right, and 8 the torso. Shoulders and hips come from the leaned rider, grips from
// the steering body, so the hands follow the bars.
void bikedraw_pose_bones(const Bike *bike, const BodyPose *rider, RiderBones *bones)
{
  const BikeInfo *info = &bike->info;
  const float *sl = info->shoulder_points[0], *sr = info->shoulder_points[1];
  const float *hl = info->hip_points[0], *hr = info->hip_points[1];
  const float upper = info->limb_lengths[0], fore = info->limb_lengths[1];
  const float thigh = info->limb_lengths[2], shin = info->limb_lengths[3];
  BodyPose steering;
  body_pose(bike->bodies[STEERING_BODY], &steering);

  float U[3], t[3];
  const float spine[3] = {0, sl[1] - hl[1], sl[2] - hl[2]};
  rotate(U, rider->rot, spine);
  float SL[3], SR[3], GL[3], GR[3], dS[3], dG[3];
  rel(SL, rider, sl);
  rel(SR, rider, sr);
  rel(GL, &steering, info->grip_points[0]);
  rel(GR, &steering, info->grip_points[1]);
  sub3(dS, SR, SL);
  sub3(dG, GR, GL);

  // Elbow hints lie outward, below and behind the shoulder. The lower shoulder's hint drops
  // further by 1.5 times the height difference: with the right shoulder 0.2 higher, the left drop
  // is 1.3 instead of 1.0.
  float hint[3];
  // Left arm.
  rel3(hint, rider, sl[0] - 0.5f, sl[1] - (std::max(dS[1], 0.0f) * 1.5f + 1.0f), sl[2] + 2.0f);
  // Moves the hint outward by the full grip-to-grip vector, so the elbows swing round with the
  // bars. The right arm adds the same vector.
  sub3(hint, hint, dG);
  float EL[3];
  bikedraw_ik_two_bone(EL, SL, upper, GL, fore, hint);
  pose_arm(bones, 2, 0, SL, EL, GL, GR, U, true);
  // Right arm: the throttle hand's elbow drops as the throttle opens.
  rel3(hint, rider, sr[0] + 0.5f,
       sr[1] - (bike->throttle * 0.125f + std::max(-dS[1], 0.0f) * 1.5f + 0.9f), sr[2] + 2.0f);
  add3(hint, hint, dG);
  float ER[3];
  bikedraw_ik_two_bone(ER, SR, upper, GR, fore, hint);
  pose_arm(bones, 3, 1, SR, ER, GR, GL, U, false);

  // Legs.
  float HL[3], HR[3], dH[3], FL[3], FR[3], wL = 0, wR = 0;
  rel(HL, rider, hl);
  rel(HR, rider, hr);
  sub3(dH, HR, HL);
  bike_rider_points(bike, FL, &wL, FR, &wR);
  float KL[3], KR[3];
  // Knee hints lie 2 units ahead of the hip, since -z is forward, and 0.5 outward, so the knees
  // bend to the front.
  rel3(hint, rider, hl[0] - 0.5f, hl[1], hl[2] - 2.0f);
  bikedraw_ik_two_bone(KL, HL, thigh, FL, shin, hint);
  pose_leg(bones, 6, 4, HL, KL, FL, dH, wL);
  rel3(hint, rider, hr[0] + 0.5f, hr[1], hr[2] - 2.0f);
  bikedraw_ik_two_bone(KR, HR, thigh, FR, shin, hint);
  pose_leg(bones, 7, 5, HR, KR, FR, dH, wR);

  // Torso.
  float h[3], sc[3], x[3], y[3], z[3];
  // The torso bone starts midway between the hips and points to the middle of the shoulders,
  // keeping the rider's own X axis.
  rel3(h, rider, 0, hl[1], hl[2]);
  column(x, rider->rot, 0);
  rel3(sc, rider, 0, sl[1], sl[2]);
  sub3(t, sc, h);
  norm3(y, t, kY);
  cross3(z, x, y);
  store_bone(bones, 8, h, x, y, z);
}

void bikedraw_head_pose(const Bike *bike, const BodyPose *rider, const float velocity[3],
                        float pos[3], float rot[9])
{
  float v[3], X[3], Y[3], Z[3], t[3];
  copy3(v, velocity);
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(v[k]))
      v[k] = 0;
  column(X, rider->rot, 0);
  column(Y, rider->rot, 1);
  column(Z, rider->rot, 2);
  // Z points backward, so a positive vz is backward motion. It is removed, or rolling backward
  // would turn the head round.
  const float vz = dot3(v, Z);
  if (vz >= 0)
    madd3(v, v, Z, -vz);
  float d[3];
  sub3(d, Z, v);
  // Below a length of 32 the velocity counts in proportion, so small jitters at low speed hardly
  // turn the head. For 15 straight ahead d is 16 long, s is 0.5, and the result is 8.5 along Z; at
  // 32 both branches agree.
  if (dot3(d, d) < 1024) {
    const float s = len3(d) / 32;
    d[0] = Z[0] - s * v[0];
    d[2] = Z[2] - s * v[2];
  } else {
    d[0] = Z[0] - v[0];
    d[2] = Z[2] - v[2];
  }
  const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  // Height of the backward direction, so raising it tips the gaze down. The slope e / h falls from
  // about 0.6 at low h to 0.25 from 60 on: at h = 30, e = 5.25 + 7.5 = 12.75, a slope of 0.425.
  const float e = std::max((60 - h) * h * 0.005833333333333333f, 0.0f) + 0.25f * h;
  float n[3];
  set3(t, d[0], e, d[2]);
  norm3(n, t, Z);
  float A[3], B[3];
  for (int k = 0; k < 3; k++) {
    // 0.5547002 is 1 / sqrt(1.5 * 1.5 + 1), which makes A and B unit vectors: A is up tilted
    // forward, B is up tilted back, both in the rider's frame.
    A[k] = (1.5f * Y[k] - Z[k]) * 0.5547002f;
    B[k] = (1.5f * Y[k] + Z[k]) * 0.5547002f;
  }
  float u[3] = {0, 1, 0};
  sub3(t, u, A);
  float l = len3(t);
  // The head's up follows world up, but only to within 0.5 of A, so a strongly tilted rider takes
  // the head along.
  if (l > 0.5f)
    madd3(u, A, t, 0.5f / l);
  float m[3];
  // Triples the part along A before the limit around B, and the step after the limit takes two
  // thirds of it away again. This leaves a third as much room along A as across it. A direction
  // within the limit comes back unchanged: 0.3 becomes 0.9, then 0.3.
  madd3(m, n, A, 2 * dot3(n, A));
  sub3(t, m, B);
  l = len3(t);
  if (l > 0.75f)
    madd3(m, B, t, 0.75f / l);
  madd3(m, m, A, -(2.0f / 3.0f) * dot3(m, A));
  float right[3], up[3], back[3];
  cross3(t, u, m);
  norm3(right, t, X);
  norm3(back, m, Z);
  cross3(t, m, right);
  norm3(up, t, Y);
  set_column(rot, 0, right);
  set_column(rot, 1, up);
  set_column(rot, 2, back);
  (void)bike;
  rel(pos, rider, bike->info.head_point);
}

void bikedraw_bike(Bike *bike, int mode, const float eye[3])
{
  if (!bike)
    return;
  Draw d = {!g_bikedraw_record, g_shaders_on ? g_shader_current : 0, 0, eye};
  dBodyID *b = bike->bodies;
  // The first-person modes drop the rear parts while crash_timer is 0; once it is running, the
  // whole bike is drawn.
  const bool hide = mode != BIKEDRAW_OUTSIDE && bike->crash_timer == 0;
  const bool rider_shown = mode != BIKEDRAW_FIRST_PERSON_HIDDEN && bike->rider_body_model;
  // Falls back to the full body model where there is no first-person one.
  ModelPart *rider_model =
      mode == BIKEDRAW_FIRST_PERSON_SHOWN && bike->rider_body_fp_model ? bike->rider_body_fp_model
                                                                      : bike->rider_body_model;
  const bool helmet = mode == BIKEDRAW_OUTSIDE && bike->rider_head_model;
  // The back number rides on the rider's bones: none without a posed rider.
  const bool back_number = mode == BIKEDRAW_OUTSIDE && bike->rider_body_model && bike->rider_plate_model;

  // The drawn rider body is a copy: the simulated body is never written.
  BodyPose rider;
  bikedraw_rider_pose(bike, &rider);
  RiderBones bones = {};
  if (rider_shown || back_number)
    bikedraw_pose_bones(bike, &rider, &bones);
  float head_pos[3] = {}, head_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (helmet) {
    const dReal *lv = dBodyGetLinearVel(b[RIDER_BODY]);
    const float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    bikedraw_head_pose(bike, &rider, v, head_pos, head_rot);
  }

  if (d.gl) {
    // The fade travels as the material's alpha, which the blend function below uses to mix the
    // bike with the background.
    const GLfloat material[4] = {1, 1, 1, g_draw_fade};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }

  // Lit pass.
  bind_lit_set(&d, bike->bike_texture, bike->bike_normal_map, bike->bike_specular_map);
  draw_rigid(&d, bike->frame_model, b[FRAME_BODY]);
  draw_rigid(&d, bike->upper_fork_model, b[STEERING_BODY]);
  draw_rigid(&d, bike->lower_fork_model, b[LOWER_FORK_BODY]);
  if (!hide)
    draw_rigid(&d, bike->swingarm_model, b[SWINGARM_BODY]);
  bind_lit_set(&d, bike->wheels_texture, bike->wheels_normal_map, bike->wheels_specular_map);
  draw_rigid(&d, bike->front_wheel_model, b[FRONT_WHEEL_BODY]);
  if (!hide)
    draw_rigid(&d, bike->rear_wheel_model, b[REAR_WHEEL_BODY]);
  if (rider_shown) {
    bind_lit_set(&d, bike->body_texture, bike->body_normal_map, bike->body_specular_map);
    draw_skinned(&d, rider_model, &rider, &bike->info, &bones);
  }
  if (helmet) {
    bind_lit_set(&d, bike->helmet_texture, bike->helmet_normal_map, bike->helmet_specular_map);
    draw_at(&d, bike->rider_head_model, head_pos, head_rot);
  }
  bind_lit_set(&d, bike->plate_texture, 0, 0);
  draw_rigid(&d, bike->front_plate_model, b[STEERING_BODY]);
  draw_rigid(&d, bike->side_plates_model, b[FRAME_BODY]);
  if (back_number)
    draw_skinned(&d, bike->rider_plate_model, &rider, &bike->info, &bones);

  // Reflection pass, added on top.
  d.pass = 1;
  if (d.gl) {
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
  }
  // The specular unit is switched off here because bind_env_normal leaves unit 2 alone.
  if (g_shaders_on)
    unit_texture(&d, 2, 0);
  if (d.gl) {
    if (g_shaders_on)
      active_unit(0);
    glBindTexture(GL_TEXTURE_2D, g_sky_env_texture);
  }
  EnvGroup bike_group = {&d, bike->bike_normal_map, false};
  bike_group.draw(bike->frame_model, b[FRAME_BODY]);
  bike_group.draw(bike->upper_fork_model, b[STEERING_BODY]);
  // While hidden, the lower fork and front wheel also go without reflections, though the lit pass
  // still drew them.
  if (!hide) {
    bike_group.draw(bike->lower_fork_model, b[LOWER_FORK_BODY]);
    bike_group.draw(bike->swingarm_model, b[SWINGARM_BODY]);
    EnvGroup wheels = {&d, bike->wheels_normal_map, false};
    wheels.draw(bike->front_wheel_model, b[FRONT_WHEEL_BODY]);
    wheels.draw(bike->rear_wheel_model, b[REAR_WHEEL_BODY]);
  }
  // draw_skinned does not test for reflecting parts itself, so the test and the bind are done
  // here; the same holds for the helmet and the back number.
  if (rider_shown && reflects(rider_model)) {
    EnvGroup gear = {&d, bike->body_normal_map, false};
    gear.bind();
    draw_skinned(&d, rider_model, &rider, &bike->info, &bones);
  }
  if (helmet && reflects(bike->rider_head_model)) {
    EnvGroup head = {&d, bike->helmet_normal_map, false};
    head.bind();
    draw_at(&d, bike->rider_head_model, head_pos, head_rot);
  }
  // Normal map 0 selects SHADER_ENV and switches unit 1 off, so the plates do not pick up the map
  // of the group before.
  EnvGroup plates = {&d, 0, false};
  plates.draw(bike->front_plate_model, b[STEERING_BODY]);
  plates.draw(bike->side_plates_model, b[FRAME_BODY]);
  if (back_number && reflects(bike->rider_plate_model)) {
    plates.bind();
    draw_skinned(&d, bike->rider_plate_model, &rider, &bike->info, &bones);
  }
  // Returns to unit 0 and the fixed pipeline, so later drawing does not inherit the reflection
  // shader or its normal map.
  if (g_shaders_on) {
    unit_texture(&d, 1, 0);
    if (d.gl)
      active_unit(0);
    use_program(&d, SHADER_FIXED);
  }
  if (d.gl && g_debug_level == 2)
    draw_debug_signs(bike);
}
