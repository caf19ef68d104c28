// Models: triangle meshes of statues, track objects, bike parts and riders,
// read from ".rk" files (and the older header-less text), cached by name with
// the level serial, chained with their "_lod" versions, drawn lit or
// environment-mapped, skinned by the shader programs or on the processor.
// Main thread; loading and drawing want the current GL context (without one
// no display lists are made and nothing is drawn).
#pragma once
#include "core/mem.h"

struct Stream;

// Counts above this are refused as broken data: it keeps every size and
// index computation inside an int.
constexpr int MODEL_MAX_COUNT = 1 << 24;
// Material codes in the shininess field.
constexpr float MODEL_ENVMAP = -1.0f;     // environment-mapped (second pass)
constexpr float MODEL_SELF_LIT = -2.0f;   // emits its colour, unlit

// One part; a model is its first part. Header, arrays and name share one
// heap block. Skinned parts (bone_count > 0) hold 2V positions, normals and
// tangents: the live pose, then the rest pose.
struct ModelPart {
  char *name;              // the file name, in the block
  ModelPart *next;         // next part of the same model
  int use_serial;          // model level serial of the last use (first part)
  int second_pass;         // shininess is -1; the first part ORs all parts
  unsigned display_list;   // 0: drawn from the arrays each time
  int vertex_count;        // V
  int triangle_count;      // T, invalid triangles removed
  int bone_count;          // the skeleton's bones, 0 = rigid
  float specular[4];       // specular colour; tint or emitted colour of the special parts
  float shininess;         // MODEL_ENVMAP, MODEL_SELF_LIT or the specular exponent
  float (*positions)[3];
  float (*normals)[3];
  float (*tangents)[3];
  float (*uvs)[2];         // v already flipped (1 - v of the file)
  float (*bone_weights)[4];  // skinned parts only
  int (*bone_indices)[4];    // skinned parts only
  int (*triangles)[3];
  float uv_density[2];     // largest |du| and |dv| per foot of edge (first part: the model's)
  float lod_distance;      // switch distance of this level, 0 for the model itself
  ModelPart *next_lod;     // next lower-detail level (first part), ascending distances
};

// ---- Cache and loading ---------------------------------------------------------

extern GrowArray g_models;   // ModelPart pointers in load order
// Raised by race control at each level change. Models stamped 0 (loaded
// before the first change and not asked for since) are never purged.
extern int g_model_serial;

// The cached model of a game or path name, loaded on first use with its
// level-of-detail chain ("@" names only); NULL when it can't be read.
ModelPart *model_load(const char *name);
// One file, not cached, no chain; NULL on failure. Prints
// "%d degenerate triangles deleted in %.100s" when it dropped any.
ModelPart *model_read_file(const char *name);
// One part from the stream; bone_count is the skeleton's (0 rigid). NULL on
// a short read or refused counts. Adds removed triangles to *deleted.
ModelPart *model_read_part(Stream *s, const char *name, int bone_count, int *deleted);
const char *model_get_name(const ModelPart *model);
// all = 0 after a level change: deletes what the level did not use; all = 1
// at exit: deletes everything and releases the table.
void model_purge(int all);
// Frees the part and all parts after it, with their display lists.
void model_free_parts(ModelPart *part);
// Frees the model, its parts and every lower level after it.
void model_free_lod_chain(ModelPart *model);
// The model as a POV-Ray mesh2 (a union of them for several parts).
void model_export_pov(const ModelPart *model, Stream *out);
// Per-vertex unit tangents from positions and texture coordinates; a
// skinned part copies them into its rest pose.
void model_compute_tangents(ModelPart *part);
// True when the triangle's area is (next to) zero.
bool model_triangle_degenerate(const ModelPart *part, int triangle);
// Switch range of a level: distance / density, or 8192 when distance / 8192
// exceeds the density.
float model_lod_range(float distance, float density);

// ---- Drawing ---------------------------------------------------------------------
// The caller has set the model-view matrix, bound the textures and chosen the
// shader program. Rotations are 3 x 3, stored column by column:
// x' = r0 x + r3 y + r6 z. Bone arrays: rest centres and translations (3
// floats each), rotations (9 floats each); bone_count 0 draws rigid.

void model_draw_lit(ModelPart *model, const float eye[3], const float position[3],
                    const float rotation[9], const float *bone_centres,
                    const float *bone_translations, const float *bone_rotations, int bone_count);
void model_draw_envmap(ModelPart *model, const float eye[3], const float position[3],
                       const float rotation[9], const float *bone_centres,
                       const float *bone_translations, const float *bone_rotations,
                       int bone_count);
void model_draw_lit_simple(ModelPart *model, const float eye[3], const float position[3],
                           const float rotation[9]);
void model_draw_envmap_simple(ModelPart *model, const float eye[3], const float position[3],
                              const float rotation[9]);
// Reflections are on and the model has environment-mapped parts.
bool model_has_second_pass(const ModelPart *model);
// The level drawn for an object at position: the model or one of its chain.
const ModelPart *model_choose_lod(const ModelPart *model, const float position[3]);
void model_draw_wireframe(const ModelPart *part);
void model_draw_arrays(const ModelPart *part);
void model_draw_immediate(const ModelPart *part);
// Rebuilds the live pose from the rest pose; nothing with shader programs on
// (unless the skeleton has more bones than they hold, SHADER_MAX_BONES), for
// another bone count or for a part without vertices.
void model_skin_cpu(ModelPart *part, const float *bone_centres, const float *bone_translations,
                    const float *bone_rotations, int bone_count);
// Processor environment coordinates of an environment-mapped part.
void model_envmap_uvs(ModelPart *part, const float eye[3], const float position[3],
                      const float rotation[9]);

// The track's lighting colours that the lit draw restores after a self-lit
// part (3 floats each). The lighting reader points them at its own colours;
// until then they read the defaults (0.5 grey ambient, 0.2 global ambient).
extern const float *g_model_ambient;
extern const float *g_model_global_ambient;
