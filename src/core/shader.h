// The seven GLSL programs that draw models and the terrain when the driver
// has shader objects, built once at start-up, and the one-call switch
// between them. Slot 0 is the fixed-function pipeline. Main thread only.
#pragma once

constexpr int SHADER_SLOTS = 8;
constexpr int SHADER_MAX_BONES = 10;  // MAX_BONE of every program

enum ShaderSlot {
  SHADER_FIXED = 0,
  SHADER_LIT = 1,              // "lit": lit, textured models, optionally skinned
  SHADER_ENV = 2,              // "env": environment-mapped models, optionally skinned
  SHADER_NORM_LIT = 3,         // "norm_lit": lit models with a normal map
  SHADER_NORM_ENV = 4,         // "norm_env": environment-mapped models with a normal map
  SHADER_NORM_SPEC_LIT = 5,    // "norm_spec_lit": normal and specular maps
  SHADER_TERRAIN_NORMALS = 6,  // "terrain_normals": ground normal-map pages from tile maps
  SHADER_TERRAIN = 7,          // "terrain": the ground with normal and specular pages
};

// Program object handles by slot (slot 0 stays 0), their shader objects, and
// the cached uniform locations (-1 until looked up).
extern unsigned g_shader_programs[SHADER_SLOTS];
extern unsigned g_shader_vertex[SHADER_SLOTS];
extern unsigned g_shader_fragment[SHADER_SLOTS];
extern int g_shader_current;  // slot in use, 0 at start
extern int g_shader_changes;  // real program switches ("Shader Changes"); the scene resets it

// 1 when all seven programs were built; 0 at once without vertex and fragment
// shaders, or after the first failure, with everything made so far released.
int shader_init(void);
// Makes a slot 0..7 current when it is not already, counting one change.
void shader_use(int slot);
// The program of slot 1..7, else 0.
unsigned shader_get_handle(int slot);
// Uploads the transpose of the 3 x 3 rotation (9 floats, rows) to "envmat"
// of slots 2 and 4, then returns to slot 0.
void shader_set_envmat(const float matrix[9]);
// Only while slot 1..7 is current: "nbones" = count (0, the rigid path, for
// a count outside 0..10, which the model draw skins on the processor), and
// with count > 0 the centres and translations (count x 3 floats) and the
// rotations (count x 9 floats, not transposed).
void shader_set_bones(int count, const float *centres, const float *translations,
                      const float *rotations);
// Compiles and links one program; logs each non-empty info log as
// "%s for %s:\n%s\n". On failure releases every slot's objects and returns 0.
int shader_build_program(unsigned *program, unsigned *vertex, unsigned *fragment,
                         const char *vertex_source, const char *fragment_source,
                         const char *name);
// Detaches and deletes every shader object and program of the eight slots.
void shader_release_all(void);

// The program sources by slot 1..7 (index 0 is NULL), each beginning with
// "#define MAX_BONE 10".
struct ShaderSource {
  const char *name;
  const char *vertex;
  const char *fragment;
};
extern const ShaderSource g_shader_sources[SHADER_SLOTS];

// Forgets handles, locations and the current slot (no GL calls).
void shader_reset_for_test(void);
