// The 8 x 8 object grid that bikes search for nearby track objects, and the
// two drawing passes of the track objects (lit, then additive environment map).
#include <GL/gl.h>

#include <cmath>

#include "core/glext.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/shape.h"
#include "globals/globals.h"
#include "terrain/track_local.h"

// Files the objects that have a collision shape into a grid of index lists and draws those that
// have a model and a texture. object_grid_cell turns a coordinate into a row or column,
// object_grid_insert adds one index to the cells its bounding radius reaches, and
// object_grid_rebuild starts again from g_objects. object_draw_all runs the lit pass and then the
// additive one, both through object_draw, which works out culling and camera turning from the same
// eye position each time.
GrowArray g_object_grid[OBJECT_GRID_SIZE][OBJECT_GRID_SIZE];
// The default lies above 10, where object_distance_culled drops nothing.
float g_model_detail = 50.0f;
float g_draw_fade = 1.0f;
int g_stat_texture_changes = 0;

namespace {

void draw_model(ModelPart *model, const float eye[3], const float position[3],
                const float rotation[9], int env) {
  if (env)
    model_draw_envmap_simple(model, eye, position, rotation);
  else
    model_draw_lit_simple(model, eye, position, rotation);
}

int second_pass(const ModelPart *model) { return model_has_second_pass(model) ? 1 : 0; }

int grid_cell(float v) { return object_grid_cell(v, g_terrain->extent); }

float distance_to(const TrackObject *o, const float c[3]) {
  float dx = o->x - c[0], dy = o->y - c[1], dz = o->z - c[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Both pointers can be replaced. With a null draw pointer object_draw still sets up the matrix but
// draws no model; with a null second-pass pointer no object gets the environment pass.
void (*g_track_model_draw)(ModelPart *model, const float eye[3], const float position[3],
                           const float rotation[9], int env) = draw_model;
int (*g_track_model_second_pass)(const ModelPart *model) = second_pass;

int object_grid_cell(float v, float extent) {
  // The fraction is rounded to single precision before it is scaled, so a
  // coordinate on a boundary falls into the cell above it.
  float f = (v / extent - 0.125f) * 4.0f / 3.0f;
  // The cells cover the middle three quarters of the extent. With an extent of 1024 a cell is 96
  // wide: 128 gives cell 0, 512 gives f = 0.5 and cell 4, and 1000 is held at 7. Clamping before
  // the cast keeps huge values out of the int conversion, and a NaN ends in cell 0.
  float cell = std::floor(f * 8.0f);
  return cell > 0.0f ? (cell < 7.0f ? (int)cell : 7) : 0;
}

// Rows follow z and columns follow x. An object whose radius crosses a cell border is listed in
// several cells, so a search over neighbouring cells can meet the same index twice. Calling this
// again for an index already filed adds it again.
void object_grid_insert(int index) {
  if (index < 0 || index >= g_objects.count || !g_terrain) return;
  const TrackObject *o = (const TrackObject *)grow_at(&g_objects, index);
  if (!o->shape) return;
  float r = shape_get_bounding_radius(o->shape);
  int x0 = grid_cell(o->x - r), x1 = grid_cell(o->x + r);
  int z0 = grid_cell(o->z - r), z1 = grid_cell(o->z + r);
  for (int row = z0; row <= z1; row++)
    for (int col = x0; col <= x1; col++) {
      GrowArray &cell = g_object_grid[row][col];
      if (!cell.elem_size) grow_init(&cell, (int)sizeof(int));
      grow_append(&cell, &index);
    }
}

// Emptying by count keeps each cell's memory for the refill. Needed after objects move, since
// nothing takes a single index out of its old cells.
void object_grid_rebuild(void) {
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) cell.count = 0;
  for (int i = 0; i < g_objects.count; i++) object_grid_insert(i);
}

// Up to a detail of 10 the limit grows with its square: 5 draws up to 500 units away, 10 up to
// 2000.
int object_distance_culled(float distance) {
  if (g_model_detail > 10.0f) return 0;
  return distance > 20.0f * g_model_detail * g_model_detail;
}

// Squaring both sides compares sizes without regard to sign, so a bias larger than face_distance
// still counts by its magnitude. With bias 0 and scale 1, a face_distance of 16 turns the object
// once the eye is more than 16 away.
int object_faces_camera(const TrackObject *o, const float c[3]) {
  if (o->face_distance == 0.0f) return 0;
  float a = o->face_distance - g_model_lod_bias, b = distance_to(o, c) * g_model_lod_scale;
  return a * a < b * b;
}

void object_draw(TrackObject *o, const float c[3], int env) {
  if (object_distance_culled(distance_to(o, c))) return;
  glPushMatrix();
  glTranslatef(o->x, o->y, o->z);
  // The turn is written into the object itself, so it stays when the camera comes back within
  // range, until object_drop_to_ground computes the orientation anew.
  if (object_faces_camera(o, c)) {
    float dx = c[0] - o->x, dz = c[2] - o->z;
    float len = std::sqrt(dx * dx + dz * dz);
    // With the eye straight above or below there is no horizontal direction to divide by, so the
    // last orientation is kept.
    if (len > 0.0f) {
      dx /= len;
      dz /= len;
      // Columns: normalise(dz, 0, -dx), (0, 1, 0), normalise(dx, 0, dz).
      const float m[9] = {dz, 0.0f, dx, 0.0f, 1.0f, 0.0f, -dx, 0.0f, dz};
      for (int k = 0; k < 9; k++) o->orientation[k] = m[k];
    }
  }
  const float *r = o->orientation;
  // Row-major 3 x 3 into GL's column-major 4 x 4.
  const GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
  glMultMatrixf(m);
  glColor4f(1, 1, 1, 1);
  if (g_track_model_draw) {
    const float pos[3] = {o->x, o->y, o->z};
    // The model draw takes rotations column by column.
    const float cols[9] = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
    g_track_model_draw(o->model, c, pos, cols, env);
  }
  glPopMatrix();
}

namespace {

// Keeps a texture unit bound to tex, binding only on change.
void bind_unit(int unit, TexId tex, TexId *bound) {
  // The remembered id has to match the real state of the unit, with 0 meaning texturing is
  // disabled there. Unit 0 is made active again afterwards because the plain glBindTexture calls
  // in object_draw_all rely on it.
  if (*bound == tex) return;
  qv_glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  if (tex) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  g_stat_texture_changes++;
  qv_glActiveTextureARB(GL_TEXTURE0_ARB);
  *bound = tex;
}

}  // namespace

void object_draw_all(const float c[3]) {
  if (g_shaders_on) shader_use(SHADER_LIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLfloat material[4] = {1, 1, 1, g_draw_fade};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  // Objects without a texture are skipped, so 0 can stand for nothing bound yet and the first
  // drawn object always binds.
  TexId bound = 0, normal = 0, specular = 0;
  for (int i = 0; i < g_objects.count; i++) {
    TrackObject *o = (TrackObject *)grow_at(&g_objects, i);
    if (!o->model || !o->texture) continue;
    if (o->texture != bound) {
      glBindTexture(GL_TEXTURE_2D, o->texture);
      bound = o->texture;
      g_stat_texture_changes++;
    }
    if (g_shaders_on) {
      bind_unit(1, o->normal_texture, &normal);
      bind_unit(2, o->specular_texture, &specular);
      shader_use(specular ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT);
    }
    object_draw(o, c, 0);
  }
  // Units 1 and 2 are switched off so that maps of the last lit object do not carry over into the
  // environment pass.
  if (g_shaders_on) {
    if (specular) bind_unit(2, 0, &specular);
    if (normal) bind_unit(1, 0, &normal);
    shader_use(SHADER_ENV);
  }

  glDisable(GL_LIGHTING);
  // Adds the reflection to the colour already drawn; one environment texture serves every object,
  // so unit 0 is bound once.
  glBlendFunc(GL_ONE, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, g_sky_env_texture);
  for (int i = 0; i < g_objects.count; i++) {
    TrackObject *o = (TrackObject *)grow_at(&g_objects, i);
    if (!o->model || !o->texture) continue;
    if (!g_track_model_second_pass || !g_track_model_second_pass(o->model)) continue;
    if (g_shaders_on) {
      bind_unit(1, o->normal_texture, &normal);
      shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
    }
    object_draw(o, c, 1);
  }
  if (normal) bind_unit(1, 0, &normal);
  glDisable(GL_BLEND);
  if (g_shaders_on) shader_use(SHADER_FIXED);
}
