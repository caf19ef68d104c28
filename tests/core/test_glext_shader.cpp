// The capability probe's string rules and the shader module's bookkeeping,
// without a display: the entry points are pointed at a small fake driver
// that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/glext.h"
#include "core/shader.h"
#include "platform/platform_fixture.h"

namespace {

// ---- Probe ---------------------------------------------------------------------------

TEST(Glext, ExtensionsCountOnlyAsWholeWords)
{
  struct Case {
    const char *list, *name;
    int present;
  };
  // A plain substring search would accept the third and fourth rows, where the name is only the
  // start or the tail of a longer word. The fifth row needs the search to go on after such a false
  // hit, since the whole word comes later in the list.
  const Case cases[] = {
      {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture_plus GL_B", "GL_ARB_multitexture", 0},
      {"XGL_ARB_multitexture GL_B", "GL_ARB_multitexture", 0},
      {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_A GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
      {"GL_A\tGL_ARB_multitexture", "GL_ARB_multitexture", 0},  // only blanks separate
      {"GL_A GL_B", "GL_A GL_B", 0},                              // a name with a blank
      {"", "GL_A", 0},
      {"GL_A", "", 0},
      {nullptr, "GL_A", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(glext_has_extension(c.list, c.name), c.present)
        << (c.list ? c.list : "(null)") << " / " << c.name;
}

// The probe writes its results into globals that the whole test program shares. Resetting them on
// both sides keeps one test's strings and flags from deciding what another reads.
struct GlextStrings : ::testing::Test {
  void SetUp() override { glext_reset_for_test(); }
  void TearDown() override { glext_reset_for_test(); }
};

TEST_F(GlextStrings, MissingStringsReadNullAndLeaveTheVersionAlone)
{
  glext_probe_strings(nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(g_gl_vendor, "NULL");
  EXPECT_STREQ(g_gl_renderer, "NULL");
  EXPECT_STREQ(g_gl_version, "NULL");
  EXPECT_STREQ(g_gl_extensions, "NULL");
  EXPECT_EQ(g_gl_version_major, 0);
  EXPECT_EQ(g_gl_version_minor, 0);
  EXPECT_EQ(g_gl_has_multitexture, 0);
  EXPECT_EQ(g_gl_texture_units, 1);
}

TEST_F(GlextStrings, FlagsAndVersionFromTheStrings)
{
  glext_probe_strings("V", "R", "2.1 Mesa 9.0",
                      "GL_SGIS_generate_mipmap GL_EXT_framebuffer_object GL_ARB_fragment_shader");
  EXPECT_STREQ(g_gl_vendor, "V");
  EXPECT_STREQ(g_gl_renderer, "R");
  EXPECT_EQ(g_gl_version_major, 2);
  EXPECT_EQ(g_gl_version_minor, 1);
  EXPECT_EQ(g_gl_has_generate_mipmap, 1);
  EXPECT_EQ(g_gl_has_framebuffer_object, 1);
  EXPECT_EQ(g_gl_has_multitexture, 0);
  EXPECT_EQ(g_gl_has_fragment_shader, 1);
  EXPECT_EQ(g_gl_has_vertex_shader, 0);
  // Without multitexturing the unit count stays 1: no shader programs.
  EXPECT_EQ(glext_shaders_possible(), 0);
  // Setting the count by hand moves the answer: 4 units are enough and 3 are not. The vertex
  // shader flag is still 0 at this point, so a yes here does not mean that shader_init will
  // succeed; that call needs both shader flags.
  g_gl_texture_units = 4;
  EXPECT_EQ(glext_shaders_possible(), 1);
  g_gl_texture_units = 3;
  EXPECT_EQ(glext_shaders_possible(), 0);
  // There is no reset between the two probes. The flags are worked out afresh from the new list,
  // while the version keeps the last numbers that parsed.
  glext_probe_strings("V", "R", "garbage", "");
  EXPECT_EQ(g_gl_version_major, 2);  // unchanged when it does not parse
  EXPECT_EQ(g_gl_has_fragment_shader, 0);
}

TEST(Glext, EntryPointTableHoldsTheFourExtensionSets)
{
  // Stops the test on a mismatch because the lines below index up to 135. The sets hold 34, 17, 39
  // and 46 names, which add up to 136; checking the first and last name of each catches an entry
  // added, lost or moved across a border.
  ASSERT_EQ(GLEXT_FUNC_COUNT, 136);
  EXPECT_STREQ(g_glext_func_names[0], "glActiveTextureARB");
  EXPECT_STREQ(g_glext_func_names[33], "glMultiTexCoord4svARB");
  EXPECT_STREQ(g_glext_func_names[34], "glIsRenderbufferEXT");
  EXPECT_STREQ(g_glext_func_names[50], "glGenerateMipmapEXT");
  EXPECT_STREQ(g_glext_func_names[51], "glDeleteObjectARB");
  EXPECT_STREQ(g_glext_func_names[89], "glGetShaderSourceARB");
  EXPECT_STREQ(g_glext_func_names[90], "glVertexAttrib1dARB");
  EXPECT_STREQ(g_glext_func_names[135], "glGetVertexAttribPointervARB");
}

// ---- A fake driver for the shader calls --------------------------------------------------

struct FakeDriver {
  // Shaders and programs draw handles from one sequence starting at 1, so 0 stays free to mean no
  // program.
  unsigned next = 1;
  std::map<unsigned, std::string> source;
  // Shaders of a program in the order they were attached; fake_link takes the first as the vertex
  // shader.
  std::map<unsigned, std::vector<unsigned>> attached;
  std::vector<unsigned> created, deleted, detached;
  std::vector<unsigned> used;  // programs made current, in order
  int location_lookups = 0;
  struct Uniform {
    int kind;  // 1 int, 3 vec3 array, 9 mat3 array
    int location, count;
    GLboolean transpose;
    std::vector<float> values;
  };
  std::vector<Uniform> uniforms;
  std::string fail_source;   // compiling this text fails
  std::string fail_link;     // a program whose vertex shader is this text fails to link
  std::string warn_source;   // compiling this text succeeds with a warning
  std::map<unsigned, int> status;
  std::map<unsigned, std::string> log;
};
// GL entry points are plain functions with no room for a context pointer, so the fakes share this
// one object. ShaderFake::SetUp replaces it with a fresh one before each test.
FakeDriver g_drv;

GLhandleARB APIENTRY fake_create_shader(GLenum)
{
  g_drv.created.push_back(g_drv.next);
  return g_drv.next++;
}
GLhandleARB APIENTRY fake_create_program(void)
{
  g_drv.created.push_back(g_drv.next);
  return g_drv.next++;
}
void APIENTRY fake_source(GLhandleARB obj, GLsizei, const GLcharARB **text, const GLint *)
{
  // Takes the first string up to its NUL and ignores the count and the lengths, so the module must
  // hand over each source as one terminated string.
  g_drv.source[obj] = text[0];
}
void APIENTRY fake_compile(GLhandleARB obj)
{
  const std::string &s = g_drv.source[obj];
  g_drv.status[obj] = s != g_drv.fail_source;
  g_drv.log[obj] = s == g_drv.fail_source ? "0:1(1): error: no" : s == g_drv.warn_source ? "careful" : "";
}
void APIENTRY fake_attach(GLhandleARB program, GLhandleARB shader) { g_drv.attached[program].push_back(shader); }
void APIENTRY fake_detach(GLhandleARB program, GLhandleARB shader)
{
  (void)program;
  g_drv.detached.push_back(shader);
}
void APIENTRY fake_link(GLhandleARB program)
{
  // The failure is chosen by the source of the first attached shader, so the vertex shader has to
  // be attached first for fail_link to work. The empty check keeps index 0 valid for a program
  // with nothing attached.
  const bool fail = !g_drv.attached[program].empty() &&
                    g_drv.source[g_drv.attached[program][0]] == g_drv.fail_link;
  g_drv.status[program] = !fail;
  g_drv.log[program] = fail ? "link error" : "";
}
void APIENTRY fake_get_param(GLhandleARB obj, GLenum which, GLint *out)
{
  // The length counts the closing NUL, as GL does: "careful" has 7 letters and is reported as 8,
  // while no log is reported as 0. Any other query gets the status, so compile and link status
  // need no separate cases.
  if (which == GL_OBJECT_INFO_LOG_LENGTH_ARB)
    *out = g_drv.log[obj].empty() ? 0 : (GLint)g_drv.log[obj].size() + 1;
  else
    *out = g_drv.status[obj];
}
void APIENTRY fake_info_log(GLhandleARB obj, GLsizei size, GLsizei *length, GLcharARB *out)
{
  const std::string &l = g_drv.log[obj];
  // One byte of the buffer is kept for the NUL, so size has to be at least 1. The length handed
  // back leaves the NUL out, unlike the one fake_get_param reports.
  const size_t n = std::min(l.size(), (size_t)size - 1);
  memcpy(out, l.data(), n);
  out[n] = 0;
  *length = (GLsizei)n;
}
void APIENTRY fake_delete(GLhandleARB obj) { g_drv.deleted.push_back(obj); }
void APIENTRY fake_use(GLhandleARB program) { g_drv.used.push_back(program); }
// The index of a name is part of its location, and both fake_location and ShaderFake::location
// count to 9, so a new name means changing both loops.
const char *const k_uniform_names[] = {"tex",    "nmap",   "smap",   "base",  "nbones",
                                       "bone_c", "bone_t", "bone_r", "envmat"};
GLint APIENTRY fake_location(GLhandleARB program, const GLcharARB *name)
{
  g_drv.location_lookups++;
  // The location carries both the program and the name: "nmap" is index 1, so program 9 gives 901.
  // A test can therefore tell from a location alone which program was meant.
  for (int i = 0; i < 9; i++)
    if (strcmp(name, k_uniform_names[i]) == 0)
      return (GLint)(program * 100 + i);
  return -1;
}
void APIENTRY fake_uniform1i(GLint location, GLint v)
{
  g_drv.uniforms.push_back({1, location, 1, GL_FALSE, {(float)v}});
}
void APIENTRY fake_uniform3fv(GLint location, GLsizei count, const GLfloat *v)
{
  g_drv.uniforms.push_back({3, location, count, GL_FALSE, std::vector<float>(v, v + 3 * count)});
}
void APIENTRY fake_matrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat *v)
{
  g_drv.uniforms.push_back({9, location, count, transpose, std::vector<float>(v, v + 9 * count)});
}

struct ShaderFake : ::testing::Test {
  void SetUp() override
  {
    // The resets run first so that they cannot undo the entry points and flags set below. The new
    // FakeDriver also starts the handles at 1 again.
    glext_reset_for_test();
    shader_reset_for_test();
    g_drv = FakeDriver();
    qv_glCreateShaderObjectARB = fake_create_shader;
    qv_glCreateProgramObjectARB = fake_create_program;
    qv_glShaderSourceARB = fake_source;
    qv_glCompileShaderARB = fake_compile;
    qv_glAttachObjectARB = fake_attach;
    qv_glDetachObjectARB = fake_detach;
    qv_glLinkProgramARB = fake_link;
    qv_glGetObjectParameterivARB = fake_get_param;
    qv_glGetInfoLogARB = fake_info_log;
    qv_glDeleteObjectARB = fake_delete;
    qv_glUseProgramObjectARB = fake_use;
    qv_glGetUniformLocationARB = fake_location;
    qv_glUniform1iARB = fake_uniform1i;
    qv_glUniform3fvARB = fake_uniform3fv;
    qv_glUniformMatrix3fvARB = fake_matrix3fv;
    g_gl_has_vertex_shader = g_gl_has_fragment_shader = 1;
  }
  void TearDown() override
  {
    shader_reset_for_test();
    glext_reset_for_test();
  }
  // The fake driver's location of a uniform of a slot's program.
  static GLint location(int slot, const char *name)
  {
    // Works out what fake_location would answer, without adding to location_lookups. It reads the
    // slot's handle from g_shader_programs, so shader_init must have filled the slot first.
    for (int i = 0; i < 9; i++)
      if (strcmp(name, k_uniform_names[i]) == 0)
        return (GLint)(g_shader_programs[slot] * 100 + i);
    return -1;
  }
};

TEST_F(ShaderFake, InitNeedsVertexAndFragmentShaders)
{
  for (int which = 0; which < 2; which++) {
    g_gl_has_vertex_shader = which;
    g_gl_has_fragment_shader = !which;
    EXPECT_EQ(shader_init(), 0) << which;
  }
  // The refusal has to come before the first object is made, or there would be something to
  // release.
  EXPECT_TRUE(g_drv.created.empty());
}

TEST_F(ShaderFake, InitBuildsSevenProgramsAndSetsTheirSamplers)
{
  ASSERT_EQ(shader_init(), 1);
  for (int s = 1; s < SHADER_SLOTS; s++) {
    // vertex, fragment, program per slot: handles 3s - 2, 3s - 1, 3s
    EXPECT_EQ(g_shader_programs[s], (unsigned)(3 * s)) << s;
    EXPECT_EQ(g_drv.source[g_shader_vertex[s]], g_shader_sources[s].vertex) << s;
    EXPECT_EQ(g_drv.source[g_shader_fragment[s]], g_shader_sources[s].fragment) << s;
  }
  EXPECT_EQ(g_shader_current, SHADER_FIXED);
  // 14 samplers, each set by switching to the slot and back.
  EXPECT_EQ(g_shader_changes, 28);
  // One map serves the slots together because a location names its program. For slot 1 the handle
  // is 3, so "tex" is looked up at 300.
  std::map<GLint, int> units;
  for (const auto &u : g_drv.uniforms)
    units[u.location] = (int)u.values[0];
  struct Row {
    int slot;
    const char *name;
    int unit;  // -1: not set
  };
  const Row rows[] = {
      {1, "tex", 0},  {2, "tex", 0},  {6, "tex", 0},  {7, "tex", 0},  {3, "nmap", 1}, {4, "nmap", 1},
      {5, "nmap", 1}, {7, "nmap", 1}, {5, "smap", 2}, {7, "smap", 2}, {6, "base", 1}, {1, "nmap", -1},
      {6, "nmap", -1}, {4, "smap", -1},
  };
  for (const Row &r : rows) {
    // find keeps "not set" apart from unit 0, which operator[] would mix up by making a zero
    // entry.
    auto it = units.find(location(r.slot, r.name));
    EXPECT_EQ(it == units.end() ? -1 : it->second, r.unit) << r.slot << " " << r.name;
  }
}

TEST_F(ShaderFake, AFailureLogsAndReleasesEverythingMadeSoFar)
{
  struct Case {
    const char *what;
    int failing_slot;
    bool link;
    const char *logged;
  };
  // The rows fail in the middle, at the start and at the very end. Slots are built in order, so
  // when slot 4 fails the nine objects of slots 1 to 3 exist already, and when the link of slot 7
  // fails there are 21. The expected text begins at a closing bracket, so whatever the log writes
  // before it does not matter.
  const Case cases[] = {
      {"fragment of norm_env", 4, false, "] fragment shader status for norm_env:\n0:1(1): error: no\n"},
      {"vertex of lit", 1, false, "] vertex shader status for lit:\n0:1(1): error: no\n"},
      {"link of terrain", 7, true, "] link status for terrain:\nlink error\n"},
  };
  for (const Case &c : cases) {
    // Google Test calls SetUp once for the whole test, so each row calls it again for an empty
    // driver and module; otherwise the failure text of the previous row would still be in force.
    SetUp();
    LogCapture log("shaderfake");
    const ShaderSource &src = g_shader_sources[c.failing_slot];
    if (c.link)
      g_drv.fail_link = src.vertex;
    else if (c.failing_slot == 4)
      g_drv.fail_source = src.fragment;
    else
      g_drv.fail_source = src.vertex;
    EXPECT_EQ(shader_init(), 0) << c.what;
    EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
    // Every object made was deleted once, and the slots are empty.
    std::vector<unsigned> created = g_drv.created, deleted = g_drv.deleted;
    // The order of release is left open, hence the sorting. Equal lists then rule out both a
    // handle left behind and one deleted twice.
    std::sort(created.begin(), created.end());
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, created) << c.what;
    for (int s = 0; s < SHADER_SLOTS; s++)
      EXPECT_EQ(g_shader_programs[s] | g_shader_vertex[s] | g_shader_fragment[s], 0u) << c.what << " slot " << s;
    // Even in the terrain row, where the programs of six slots came before the failure, none was
    // made current: the samplers wait until the last program has linked.
    EXPECT_TRUE(g_drv.used.empty()) << c.what;
  }
}

TEST_F(ShaderFake, WarningsAreLoggedAndTheProgramKept)
{
  LogCapture log("shaderwarn");
  g_drv.warn_source = g_shader_sources[2].vertex;
  ASSERT_EQ(shader_init(), 1);
  EXPECT_TRUE(log.has("] vertex shader status for env:\ncareful\n")) << log.text();
  EXPECT_FALSE(log.has("status for lit")) << "an empty log is not written";
  EXPECT_NE(g_shader_programs[2], 0u);
}

TEST_F(ShaderFake, UseSwitchesOnlyToAnotherValidSlot)
{
  ASSERT_EQ(shader_init(), 1);
  // Drops the switches shader_init made while setting samplers. Then 0 is the slot already current
  // and 8 and -1 lie outside the slots, so the three calls must do nothing.
  g_drv.used.clear();
  g_shader_changes = 0;
  shader_use(0);
  shader_use(8);
  shader_use(-1);
  EXPECT_TRUE(g_drv.used.empty());
  EXPECT_EQ(g_shader_changes, 0);
  shader_use(3);
  shader_use(3);
  shader_use(0);
  EXPECT_EQ(g_drv.used, (std::vector<unsigned>{g_shader_programs[3], 0}));
  EXPECT_EQ(g_shader_changes, 2);
  EXPECT_EQ(shader_get_handle(3), g_shader_programs[3]);
  EXPECT_EQ(shader_get_handle(0), 0u);
  EXPECT_EQ(shader_get_handle(8), 0u);
  EXPECT_EQ(shader_get_handle(-2), 0u);
}

TEST_F(ShaderFake, BonesGoOnlyToACurrentProgramAndTooManyGoRigid)
{
  ASSERT_EQ(shader_init(), 1);
  float centres[36], translations[36], rotations[108];
  for (int i = 0; i < 36; i++)
    centres[i] = (float)i, translations[i] = (float)-i;
  // Eighths are exact in binary floating point, so the comparisons below can ask for equality.
  for (int i = 0; i < 108; i++)
    rotations[i] = (float)i / 8;
  g_drv.uniforms.clear();
  shader_set_bones(3, centres, translations, rotations);  // slot 0: fixed function
  EXPECT_TRUE(g_drv.uniforms.empty());

  shader_use(SHADER_LIT);
  const int lookups = g_drv.location_lookups;
  shader_set_bones(0, centres, translations, rotations);
  // Zero bones still sends the count, so the program does not keep that of an earlier draw. The
  // first call for a slot looks up four locations at once, even though only one is used here.
  ASSERT_EQ(g_drv.uniforms.size(), 1u);
  EXPECT_EQ(g_drv.uniforms[0].location, location(SHADER_LIT, "nbones"));
  EXPECT_EQ(g_drv.uniforms[0].values[0], 0.0f);
  EXPECT_EQ(g_drv.location_lookups, lookups + 4);

  struct Case {
    int given, sent;
  };
  // More than the palette holds is not cut down (a wrong pose): the program
  // draws rigid and the model draw skins on the processor.
  const Case cases[] = {{3, 3}, {10, 10}, {11, 0}, {12, 0}, {-4, 0}};
  for (const Case &c : cases) {
    g_drv.uniforms.clear();
    shader_set_bones(c.given, centres, translations, rotations);
    ASSERT_EQ(g_drv.uniforms.size(), c.sent ? 4u : 1u) << c.given;
    EXPECT_EQ(g_drv.uniforms[0].values[0], (float)c.sent) << c.given;
    if (!c.sent)
      continue;
    EXPECT_EQ(g_drv.uniforms[1].location, location(SHADER_LIT, "bone_c"));
    EXPECT_EQ(g_drv.uniforms[1].values, std::vector<float>(centres, centres + 3 * c.sent));
    EXPECT_EQ(g_drv.uniforms[2].location, location(SHADER_LIT, "bone_t"));
    EXPECT_EQ(g_drv.uniforms[2].values, std::vector<float>(translations, translations + 3 * c.sent));
    EXPECT_EQ(g_drv.uniforms[3].location, location(SHADER_LIT, "bone_r"));
    EXPECT_EQ(g_drv.uniforms[3].transpose, GL_FALSE);
    EXPECT_EQ(g_drv.uniforms[3].values, std::vector<float>(rotations, rotations + 9 * c.sent));
  }
  EXPECT_EQ(g_drv.location_lookups, lookups + 4) << "looked up once per slot";
}

TEST_F(ShaderFake, EnvmatGoesToSlotsTwoAndFourThenSlotZero)
{
  ASSERT_EQ(shader_init(), 1);
  shader_use(SHADER_NORM_SPEC_LIT);
  g_drv.used.clear();
  g_drv.uniforms.clear();
  g_shader_changes = 0;
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  shader_set_envmat(m);
  // The slot that was current before the call is not restored, so a caller that wants to go on
  // drawing with it has to call shader_use again.
  EXPECT_EQ(g_shader_current, SHADER_FIXED);
  EXPECT_EQ(g_drv.used, (std::vector<unsigned>{g_shader_programs[2], g_shader_programs[4], 0}));
  EXPECT_EQ(g_shader_changes, 3);
  ASSERT_EQ(g_drv.uniforms.size(), 2u);
  const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(g_drv.uniforms[k].location, location(slots[k], "envmat"));
    // The rows given become the columns GL reads.
    EXPECT_EQ(g_drv.uniforms[k].transpose, GL_FALSE);
    EXPECT_EQ(g_drv.uniforms[k].values, std::vector<float>(m, m + 9));
  }
  const int lookups = g_drv.location_lookups;
  // The second call must find both locations already stored from the first.
  shader_set_envmat(m);
  EXPECT_EQ(g_drv.location_lookups, lookups);
}

}  // namespace
