// Model drawing: the level-of-detail choice, the lit pass with its material
// codes, the environment-mapped second pass, processor skinning and the
// three ways of sending a part to GL (display list, vertex arrays, immediate).
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "core/glext.h"
#include "core/model.h"
#include "core/shader.h"
#include "globals/globals.h"

namespace {

// Until the lighting reader repoints g_model_ambient and g_model_global_ambient, they aim at these
// two arrays, so a self-lit part always has something to restore from.
const float k_default_ambient[3] = {0.5f, 0.5f, 0.5f};
const float k_default_global_ambient[3] = {0.2f, 0.2f, 0.2f};
const float k_identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float k_two_pi = 6.283185307179586f;
// GL refuses specular exponents outside 0..128 and would keep the last one.
constexpr float k_min_shininess = 0.125f, k_max_shininess = 128.0f;

// R x for a rotation stored column by column.
void rotate(float out[3], const float r[9], const float x[3])
{
  // out must not be the same array as x, because x[0] is read again after out[0] is written. A
  // quarter turn about z, r = {0,1,0, -1,0,0, 0,0,1}, takes (1,0,0) to (0,1,0).
  out[0] = r[0] * x[0] + r[3] * x[1] + r[6] * x[2];
  out[1] = r[1] * x[0] + r[4] * x[1] + r[7] * x[2];
  out[2] = r[2] * x[0] + r[5] * x[1] + r[8] * x[2];
}

// R^T x.
void rotate_back(float out[3], const float r[9], const float x[3])
{
  // The transpose undoes rotate only for a pure rotation; with scale in r the two would not
  // cancel. The quarter turn above brings (0,1,0) back to (1,0,0).
  out[0] = r[0] * x[0] + r[1] * x[1] + r[2] * x[2];
  out[1] = r[3] * x[0] + r[4] * x[1] + r[5] * x[2];
  out[2] = r[6] * x[0] + r[7] * x[1] + r[8] * x[2];
}

// A zero vector stays zero instead of being divided by zero, so callers must still expect a result
// without unit length.
void normalise(float v[3])
{
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0)
    for (int k = 0; k < 3; k++)
      v[k] /= length;
}

void draw_part(const ModelPart *p)
{
  // Counted per draw call and whichever path is taken below, so a model drawn in two passes adds
  // the parts of both.
  g_model_vertices += p->vertex_count;
  g_model_triangles += p->triangle_count;
  // A display list replays the data it was compiled from. Poses or coordinates rewritten on the
  // processor therefore show only on parts whose display_list is 0.
  if (p->display_list)
    glCallList(p->display_list);
  else if (g_no_vertex_arrays)
    model_draw_immediate(p);
  else
    model_draw_arrays(p);
}

void client_unit(GLenum unit)
{
  if (qv_glClientActiveTextureARB)
    qv_glClientActiveTextureARB(unit);
}

// The extra per-vertex streams of the shader programs: tangents on unit 1,
// bone weights and numbers on units 2 and 3.
bool shader_streams(void) { return g_shaders_on && qv_glClientActiveTextureARB; }

// The shader programs hold SHADER_MAX_BONES bones; a bigger skeleton is
// skinned on the processor and reaches the program as rigid.
int gpu_bones(int bone_count) { return bone_count <= SHADER_MAX_BONES ? bone_count : 0; }

void set_rgba(float out[4], const float rgb[3], float a)
{
  out[0] = rgb[0];
  out[1] = rgb[1];
  out[2] = rgb[2];
  out[3] = a;
}

}  // namespace

const float *g_model_ambient = k_default_ambient;
const float *g_model_global_ambient = k_default_global_ambient;

// Walks the chain from near to far and keeps the last level whose switch distance has been
// reached; this relies on the ascending order. With scale 1, bias 0 and levels at 50 and 100, an
// object 70 away passes 50 (2500 against 4900) and stops at 100 (10000), so the 50 level is drawn.
// A null position counts as distance 0.
const ModelPart *model_choose_lod(const ModelPart *model, const float position[3])
{
  if (!model)
    return nullptr;
  float d2 = 0;
  if (position)
    for (int k = 0; k < 3; k++) {
      const float d = position[k] - g_camera_eye[k];
      d2 += d * d;
    }
  const float scale2 = g_model_lod_scale * g_model_lod_scale;
  const ModelPart *chosen = model;
  for (const ModelPart *level = model->next_lod; level; level = level->next_lod) {
    const float s = level->lod_distance - g_model_lod_bias;
    // Squares are compared to save a square root. The s > 0 test is needed because squaring drops
    // the sign: a bias that pushes s to -30 would otherwise act like a distance of 30.
    if (s > 0 && s * s > d2 * scale2)
      break;
    chosen = level;
  }
  return chosen;
}

void model_draw_lit(ModelPart *model, const float eye[3], const float position[3],
                    const float rotation[9], const float *bone_centres,
                    const float *bone_translations, const float *bone_rotations, int bone_count)
{
  (void)eye;
  (void)rotation;
  // The const is cast away because skinning writes the new pose into the chosen level's own
  // arrays.
  ModelPart *level = const_cast<ModelPart *>(model_choose_lod(model, position));
  if (!level)
    return;
  // Passing 0 bones for a rigid model or an oversized skeleton matters too: it replaces the count
  // set by the model drawn before.
  shader_set_bones(gpu_bones(bone_count), bone_centres, bone_translations, bone_rotations);
  static const float black[4] = {0, 0, 0, 1};
  // A self-lit part restores the caller's diffuse (a faded rider keeps its alpha).
  float diffuse[4] = {1, 1, 1, 1};
  bool diffuse_read = false;
  for (ModelPart *p = level; p; p = p->next) {
    if (p->shininess == MODEL_ENVMAP)
      break;  // environment-mapped parts come last
    const bool self_lit = p->shininess == MODEL_SELF_LIT;
    // Must be read before black overwrites the diffuse below. Reading once is enough, since each
    // self-lit part puts the value back after drawing.
    if (self_lit && !diffuse_read) {
      glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
      diffuse_read = true;
    }
    if (self_lit) {
      // Black global ambient, diffuse and specular remove the scene's own contribution, and the
      // part's colour comes in through the ambient term of light 0 instead.
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, p->specular);
      glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
      glMaterialfv(GL_FRONT, GL_SPECULAR, black);
      glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
    } else {
      float shininess = p->shininess;
      // Written as a negated test so that a NaN is caught as well. An exponent of 0 becomes 0.125
      // and 200 becomes 128.
      if (!(shininess >= k_min_shininess))
        shininess = k_min_shininess;
      if (shininess > k_max_shininess)
        shininess = k_max_shininess;
      glMaterialfv(GL_FRONT, GL_SPECULAR, p->specular);
      glMaterialf(GL_FRONT, GL_SHININESS, shininess);
    }
    // Gets the full bone count, not the reduced one: model_skin_cpu decides for itself whether the
    // shader programs already do the work.
    if (bone_count > 0)
      model_skin_cpu(p, bone_centres, bone_translations, bone_rotations, bone_count);
    draw_part(p);
    // Light and diffuse state would leak into the following parts if left as set. Specular and
    // shininess are not restored here because every part sets both before it is drawn.
    if (self_lit) {
      float c[4];
      set_rgba(c, g_model_global_ambient, 1);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
      set_rgba(c, g_model_ambient, 1);
      glLightfv(GL_LIGHT0, GL_AMBIENT, c);
      glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    }
  }
}

void model_draw_envmap(ModelPart *model, const float eye[3], const float position[3],
                       const float rotation[9], const float *bone_centres,
                       const float *bone_translations, const float *bone_rotations,
                       int bone_count)
{
  ModelPart *level = const_cast<ModelPart *>(model_choose_lod(model, position));
  if (!level)
    return;
  shader_set_bones(gpu_bones(bone_count), bone_centres, bone_translations, bone_rotations);
  for (ModelPart *p = level; p; p = p->next) {
    // Skips the lit parts at the front of the list; model_draw_lit stops where these begin, so
    // each part is drawn in just one of the two passes.
    if (p->shininess != MODEL_ENVMAP)
      continue;
    // Skinned first, so the reflection follows the pose being drawn.
    if (bone_count > 0)
      model_skin_cpu(p, bone_centres, bone_translations, bone_rotations, bone_count);
    // Overwrites the part's stored texture coordinates on every draw, as they depend on the eye
    // and the pose.
    if (!g_shaders_on)
      model_envmap_uvs(p, eye, position, rotation);
    const float strength = p->specular[3];
    // The tint is scaled by its fourth component and alpha stays 1: a specular of (1, 0.5, 0.5,
    // 0.4) gives the colour (0.4, 0.2, 0.2).
    glColor4f(p->specular[0] * strength, p->specular[1] * strength, p->specular[2] * strength, 1);
    draw_part(p);
  }
}

void model_draw_lit_simple(ModelPart *model, const float eye[3], const float position[3],
                           const float rotation[9])
{
  model_draw_lit(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_envmap_simple(ModelPart *model, const float eye[3], const float position[3],
                              const float rotation[9])
{
  model_draw_envmap(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

bool model_has_second_pass(const ModelPart *model)
{
  // Answers for the model passed in, not for the level that model_choose_lod will pick. A level
  // without such parts simply draws nothing in the second pass.
  return g_reflections && model && model->second_pass;
}

// Takes the ray from the eye to each vertex, mirrors it at the normal and turns the mirrored
// direction into a point on a round map. The rotation brings the eye offset into the space of the
// positions, and its transpose takes the reflection back out.
void model_envmap_uvs(ModelPart *p, const float eye[3], const float position[3],
                      const float rotation[9])
{
  const float *r = rotation ? rotation : k_identity;
  float d[3] = {0, 0, 0};
  if (position && eye)
    for (int k = 0; k < 3; k++)
      d[k] = position[k] - eye[k];
  float rd[3];
  rotate(rd, r, d);
  for (int i = 0; i < p->vertex_count; i++) {
    const float *n = p->normals[i];
    float v[3];
    for (int k = 0; k < 3; k++)
      v[k] = p->positions[i][k] + rd[k];
    // v - 2(n.v)n is a true mirror image only for unit normals, which is why model_skin_cpu
    // normalises the blended ones.
    const float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    for (int k = 0; k < 3; k++)
      v[k] -= 2 * nv * n[k];
    float w[3];
    rotate_back(w, r, v);
    normalise(w);
    const float horizontal = std::sqrt(w[0] * w[0] + w[2] * w[2]);
    // Straight up or down (or no direction at all): the centre of the map.
    if (!(horizontal > 0)) {
      p->uvs[i][0] = p->uvs[i][1] = 0.5f;
      continue;
    }
    // Rounding can leave a component slightly beyond 1, where acos would return NaN.
    const float y = w[1] < -1 ? -1 : w[1] > 1 ? 1 : w[1];
    const float a = std::acos(y) / k_two_pi;
    // The angle from straight up, as a fraction of a full turn, is the distance from the centre.
    // It is at most 0.5, so the result stays within 0 to 1. For w = (1,0,0) the angle is a quarter
    // turn, a = 0.25, giving (0.75, 0.5).
    p->uvs[i][0] = 0.5f + a * w[0] / horizontal;
    p->uvs[i][1] = 0.5f + a * w[2] / horizontal;
  }
}

// Blends up to four bones per vertex from the rest pose into the live pose. The arrays belong to
// the part, so when several objects share a model the pose is that of the last call; skin right
// before drawing.
void model_skin_cpu(ModelPart *p, const float *centres, const float *translations,
                    const float *rotations, int bone_count)
{
  if ((g_shaders_on && gpu_bones(bone_count)) || bone_count <= 0 || bone_count != p->bone_count ||
      p->vertex_count <= 0 || !centres || !translations || !rotations)
    return;
  const int v = p->vertex_count;
  for (int i = 0; i < v; i++) {
    // The rest pose starts at index V and is only read here, so errors don't build up from frame
    // to frame.
    const float *rest_p = p->positions[v + i], *rest_n = p->normals[v + i];
    const float *rest_t = p->tangents[v + i];
    float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
    for (int k = 0; k < 4; k++) {
      const float w = p->bone_weights[i][k];
      const int b = p->bone_indices[i][k];
      // Weights are not rescaled for skipped bones. A vertex with no usable bone ends up at the
      // origin with a zero normal.
      if (!(w > 0) || b < 0 || b >= bone_count)
        continue;
      const float *r = rotations + 9 * b, *c = centres + 3 * b, *t = translations + 3 * b;
      // The translation is where the bone's centre ends up, not an offset from its rest place.
      // With centre (1,0,0), translation (1,0,2) and the quarter turn about z, the rest point
      // (2,0,0) becomes (0,1,0) + (1,0,2) = (1,1,2).
      const float q[3] = {rest_p[0] - c[0], rest_p[1] - c[1], rest_p[2] - c[2]};
      float out[3];
      rotate(out, r, q);
      for (int j = 0; j < 3; j++)
        pos[j] += w * (out[j] + t[j]);
      // Directions are only rotated; the centre and translation would distort them.
      rotate(out, r, rest_n);
      for (int j = 0; j < 3; j++)
        nrm[j] += w * out[j];
      rotate(out, r, rest_t);
      for (int j = 0; j < 3; j++)
        tan[j] += w * out[j];
    }
    // A weighted sum of differently rotated unit vectors is shorter than 1, so the length is
    // restored.
    normalise(nrm);
    normalise(tan);
    for (int j = 0; j < 3; j++) {
      p->positions[i][j] = pos[j];
      p->normals[i][j] = nrm[j];
      p->tangents[i][j] = tan[j];
    }
  }
}

void model_draw_wireframe(const ModelPart *p)
{
  // Uses the live pose, one closed loop per triangle, so an edge shared by two triangles is sent
  // twice.
  for (int t = 0; t < p->triangle_count; t++) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 3; k++)
      glVertex3fv(p->positions[p->triangles[t][k]]);
    glEnd();
  }
}

void model_draw_arrays(const ModelPart *p)
{
  if (p->triangle_count <= 0 || p->vertex_count <= 0)
    return;
  const bool extra = shader_streams();
  const bool skinned = extra && p->bone_count > 0;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, p->positions);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, p->uvs);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, p->normals);
  // Each texture unit has its own coordinate array and enable flag, so the unit has to be selected
  // before each pair of calls.
  if (extra) {
    client_unit(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
    if (skinned) {
      client_unit(GL_TEXTURE2_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, p->bone_weights);
      client_unit(GL_TEXTURE3_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_INT, 0, p->bone_indices);
    }
    client_unit(GL_TEXTURE0_ARB);
  }
  // The count is in indices, not triangles. GL reads the arrays during this call, so the part may
  // be posed anew once it returns.
  glDrawElements(GL_TRIANGLES, 3 * p->triangle_count, GL_UNSIGNED_INT, p->triangles);
  // Arrays left enabled would make later draws read this part's memory. Unit 0 must be selected
  // again at the end, or the texture coordinate disable below would hit the wrong unit.
  if (extra) {
    if (skinned) {
      client_unit(GL_TEXTURE3_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      client_unit(GL_TEXTURE2_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    client_unit(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    client_unit(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void model_draw_immediate(const ModelPart *p)
{
  // Tests the per-vertex entry points rather than shader_streams, since this path never selects a
  // client unit.
  const bool extra = g_shaders_on && qv_glMultiTexCoord3fvARB && qv_glMultiTexCoord4fvARB &&
                     qv_glMultiTexCoord4ivARB;
  const bool skinned = extra && p->bone_count > 0;
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < p->triangle_count; t++) {
    for (int k = 0; k < 3; k++) {
      const int i = p->triangles[t][k];
      if (extra)
        qv_glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, p->tangents[i]);
      if (skinned) {
        qv_glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, p->bone_weights[i]);
        qv_glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, p->bone_indices[i]);
      }
      glNormal3fv(p->normals[i]);
      glTexCoord2fv(p->uvs[i]);
      // The position goes last: glVertex emits the vertex with whatever normal and coordinates are
      // current at that moment.
      glVertex3fv(p->positions[i]);
    }
  }
  glEnd();
}
