// Building the shader programs, switching between them and feeding them the
// environment rotation and the bone palette.
#include "core/shader.h"

#include <initializer_list>

#include "core/glext.h"
#include "core/mem.h"
#include "platform/zapl.h"

// Slot 0 keeps handle 0, and binding program 0 is how GL returns to the fixed-function pipeline.
unsigned g_shader_programs[SHADER_SLOTS];
unsigned g_shader_vertex[SHADER_SLOTS];
unsigned g_shader_fragment[SHADER_SLOTS];
int g_shader_current = 0;
int g_shader_changes = 0;

namespace {

// Index into both k_bone_uniforms and the cached locations, so the order here must match the names
// below.
enum { BONE_COUNT, BONE_CENTRES, BONE_TRANSLATIONS, BONE_ROTATIONS, BONE_UNIFORMS };
const char *const k_bone_uniforms[BONE_UNIFORMS] = {"nbones", "bone_c", "bone_t", "bone_r"};

// Locations belong to one linked program, so they must be forgotten whenever the programs are
// released. The flags are separate because -1 is also the answer for a uniform the program does
// not have; without them such a lookup would be repeated on each call.
struct ShaderLocations {
  int bones[SHADER_SLOTS][BONE_UNIFORMS];  // -1 until looked up
  bool bones_looked_up[SHADER_SLOTS];
  int envmat[2];                           // slots 2 and 4
  bool envmat_looked_up;
};
ShaderLocations g_locations;

// Zeroed memory would not do as the empty state, since 0 is a valid uniform location.
void clear_locations(void)
{
  for (int s = 0; s < SHADER_SLOTS; s++) {
    for (int u = 0; u < BONE_UNIFORMS; u++)
      g_locations.bones[s][u] = -1;
    g_locations.bones_looked_up[s] = false;
  }
  g_locations.envmat[0] = g_locations.envmat[1] = -1;
  g_locations.envmat_looked_up = false;
}

int uniform_location(unsigned program, const char *name)
{
  if (!program || !qv_glGetUniformLocationARB)
    return -1;
  return qv_glGetUniformLocationARB(program, name);
}

// Logs the object's info log when the driver wrote one (warnings included).
void log_info(unsigned object, const char *what, const char *name)
{
  GLint length = 0;
  qv_glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length < 1)
    return;
  char *text = (char *)xmalloc((size_t)length + 1);
  GLsizei got = 0;
  qv_glGetInfoLogARB(object, length, &got, text);
  // The terminator goes at the reported length, held within 0..length. The buffer has length + 1
  // bytes, so the last index is still inside it.
  text[got < length ? (got > 0 ? got : 0) : length] = 0;
  zapl_log("%s for %s:\n%s\n", what, name, text);
  mem_free(text);
}

int object_status(unsigned object, GLenum which)
{
  GLint status = 0;
  qv_glGetObjectParameterivARB(object, which, &status);
  return status;
}

// Checked once before a build, so compile, log_info, object_status and fail_build can call these
// without testing them. The vector and matrix uploads are not in the list; their callers test for
// them.
bool building_calls_present(void)
{
  return qv_glCreateShaderObjectARB && qv_glShaderSourceARB && qv_glCompileShaderARB &&
         qv_glCreateProgramObjectARB && qv_glAttachObjectARB && qv_glLinkProgramARB &&
         qv_glGetObjectParameterivARB && qv_glGetInfoLogARB && qv_glDeleteObjectARB &&
         qv_glDetachObjectARB && qv_glUseProgramObjectARB && qv_glGetUniformLocationARB &&
         qv_glUniform1iARB;
}

int compile(unsigned shader, const char *source, const char *what, const char *name)
{
  // With no length array GL reads the source up to its terminating zero.
  qv_glShaderSourceARB(shader, 1, &source, nullptr);
  qv_glCompileShaderARB(shader);
  // Logged before the status is read, so warnings from a successful compile show up as well.
  log_info(shader, what, name);
  return object_status(shader, GL_OBJECT_COMPILE_STATUS_ARB);
}

// glUniform acts on the program in use, so the slot is made current first and the fixed pipeline
// restored after. These switches count in g_shader_changes too.
void set_sampler(int slot, const char *name, int unit)
{
  shader_use(slot);
  int location = uniform_location(g_shader_programs[slot], name);
  if (location >= 0)
    qv_glUniform1iARB(location, unit);
  shader_use(SHADER_FIXED);
}

// A failed build releases every slot, and also the caller's own objects
// when they were not slot handles (the slot handles are zero by then).
int fail_build(unsigned *program, unsigned *vertex, unsigned *fragment)
{
  // Must come first. When shader_init passes slot handles, this deletes them and sets them to
  // zero, so the code below finds nothing to delete twice. Handles held in the caller's own
  // variables survive it and are deleted below.
  shader_release_all();
  if (*program && *vertex)
    qv_glDetachObjectARB(*program, *vertex);
  if (*program && *fragment)
    qv_glDetachObjectARB(*program, *fragment);
  for (unsigned *object : {vertex, fragment, program}) {
    if (*object)
      qv_glDeleteObjectARB(*object);
    *object = 0;
  }
  return 0;
}

}  // namespace

void shader_release_all(void)
{
  if (!qv_glDeleteObjectARB || !qv_glDetachObjectARB)
    return;
  // GL puts off deleting a program while it is in use, so it is unbound before the loop.
  if (g_shader_current != SHADER_FIXED && qv_glUseProgramObjectARB) {
    qv_glUseProgramObjectARB(0);
    g_shader_current = SHADER_FIXED;
  }
  for (int s = 0; s < SHADER_SLOTS; s++) {
    unsigned shaders[2] = {g_shader_vertex[s], g_shader_fragment[s]};
    for (unsigned shader : shaders) {
      if (!shader)
        continue;
      if (g_shader_programs[s])
        qv_glDetachObjectARB(g_shader_programs[s], shader);
      qv_glDeleteObjectARB(shader);
    }
    if (g_shader_programs[s])
      qv_glDeleteObjectARB(g_shader_programs[s]);
    // Nothing may switch to a deleted program afterwards.
    g_shader_programs[s] = g_shader_vertex[s] = g_shader_fragment[s] = 0;
  }
  clear_locations();
}

// Handles already in the three outputs are overwritten, not deleted, so the caller releases them
// beforehand. On success the caller owns all three objects, and the shaders stay attached to the
// program.
int shader_build_program(unsigned *program, unsigned *vertex, unsigned *fragment,
                         const char *vertex_source, const char *fragment_source,
                         const char *name)
{
  *program = *vertex = *fragment = 0;
  if (!building_calls_present())
    return 0;
  *vertex = qv_glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  *fragment = qv_glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // Evaluated left to right: nothing is compiled unless both objects exist, and the fragment
  // shader is not tried after the vertex shader failed.
  if (!*vertex || !*fragment ||
      !compile(*vertex, vertex_source, "vertex shader status", name) ||
      !compile(*fragment, fragment_source, "fragment shader status", name))
    return fail_build(program, vertex, fragment);
  *program = qv_glCreateProgramObjectARB();
  if (!*program)
    return fail_build(program, vertex, fragment);
  qv_glAttachObjectARB(*program, *vertex);
  qv_glAttachObjectARB(*program, *fragment);
  qv_glLinkProgramARB(*program);
  log_info(*program, "link status", name);
  if (!object_status(*program, GL_OBJECT_LINK_STATUS_ARB))
    return fail_build(program, vertex, fragment);
  return 1;
}

// All or nothing: when one slot fails, fail_build has already released the slots built before it,
// so this only has to return.
int shader_init(void)
{
  if (!g_gl_has_vertex_shader || !g_gl_has_fragment_shader)
    return 0;
  for (int s = 0; s < SHADER_SLOTS; s++)
    g_shader_programs[s] = g_shader_vertex[s] = g_shader_fragment[s] = 0;
  clear_locations();
  for (int s = 1; s < SHADER_SLOTS; s++) {
    const ShaderSource &src = g_shader_sources[s];
    if (!shader_build_program(&g_shader_programs[s], &g_shader_vertex[s], &g_shader_fragment[s],
                              src.vertex, src.fragment, src.name))
      return 0;
  }
  // A program keeps its sampler units until it is linked again, so setting them once here is
  // enough. Texture unit 0 is "tex", unit 1 "nmap" or "base", unit 2 "smap".
  for (int s = 1; s < SHADER_SLOTS; s++)
    set_sampler(s, "tex", 0);
  const int nmap_slots[] = {SHADER_NORM_LIT, SHADER_NORM_ENV, SHADER_NORM_SPEC_LIT, SHADER_TERRAIN};
  for (int s : nmap_slots)
    set_sampler(s, "nmap", 1);
  set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
  set_sampler(SHADER_TERRAIN, "smap", 2);
  set_sampler(SHADER_TERRAIN_NORMALS, "base", 1);
  return 1;
}

// The early return depends on g_shader_current matching what GL has bound, so program switches
// must go through here. An invalid slot leaves the current program in place.
void shader_use(int slot)
{
  if (slot < 0 || slot >= SHADER_SLOTS || slot == g_shader_current || !qv_glUseProgramObjectARB)
    return;
  qv_glUseProgramObjectARB(g_shader_programs[slot]);
  g_shader_current = slot;
  g_shader_changes++;
}

unsigned shader_get_handle(int slot)
{
  return slot >= 1 && slot < SHADER_SLOTS ? g_shader_programs[slot] : 0;
}

// Leaves the fixed pipeline current whatever was in use before, so a caller must select its own
// slot afterwards.
void shader_set_envmat(const float matrix[9])
{
  if (!matrix || !qv_glUniformMatrix3fvARB)
    return;
  const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
  if (!g_locations.envmat_looked_up) {
    for (int k = 0; k < 2; k++)
      g_locations.envmat[k] = uniform_location(g_shader_programs[slots[k]], "envmat");
    g_locations.envmat_looked_up = true;
  }
  // Read as rows, the nine floats become the columns: GL takes them as they are.
  for (int k = 0; k < 2; k++) {
    shader_use(slots[k]);
    if (g_locations.envmat[k] >= 0)
      qv_glUniformMatrix3fvARB(g_locations.envmat[k], 1, GL_FALSE, matrix);
  }
  shader_use(SHADER_FIXED);
}

// Writes to whichever program is current, so shader_use must select the model's slot first; with
// the fixed pipeline in use it does nothing.
void shader_set_bones(int count, const float *centres, const float *translations,
                      const float *rotations)
{
  const int s = g_shader_current;
  if (s < 1 || s >= SHADER_SLOTS || !qv_glUniform1iARB || !qv_glUniform3fvARB ||
      !qv_glUniformMatrix3fvARB)
    return;
  // Looked up on first use and separately for each slot, as the same name can have a different
  // location in each program.
  if (!g_locations.bones_looked_up[s]) {
    for (int u = 0; u < BONE_UNIFORMS; u++)
      g_locations.bones[s][u] = uniform_location(g_shader_programs[s], k_bone_uniforms[u]);
    g_locations.bones_looked_up[s] = true;
  }
  // The palette holds MAX_BONE entries. A cut palette would pose the model
  // wrongly, so a bigger skeleton takes the rigid path and the model draw
  // skins it on the processor.
  if (count < 0 || count > SHADER_MAX_BONES)
    count = 0;
  const int *loc = g_locations.bones[s];
  // Sent even when it is 0, because the program keeps its uniforms between draws and would
  // otherwise go on using the last model's count. A skeleton of 12 bones arrives here as 0.
  qv_glUniform1iARB(loc[BONE_COUNT], count);
  if (count == 0 || !centres || !translations || !rotations)
    return;
  qv_glUniform3fvARB(loc[BONE_CENTRES], count, centres);
  qv_glUniform3fvARB(loc[BONE_TRANSLATIONS], count, translations);
  qv_glUniformMatrix3fvARB(loc[BONE_ROTATIONS], count, GL_FALSE, rotations);
}

// The handles are dropped without being deleted, so objects that still exist can no longer be
// released through shader_release_all.
void shader_reset_for_test(void)
{
  for (int s = 0; s < SHADER_SLOTS; s++)
    g_shader_programs[s] = g_shader_vertex[s] = g_shader_fragment[s] = 0;
  clear_locations();
  g_shader_current = 0;
  g_shader_changes = 0;
}
