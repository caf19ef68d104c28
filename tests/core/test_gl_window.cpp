// The GL layer against a real driver (run under xvfb-run): the capability
// probe, the seven shader programs, texture creation and the cache's
// textures read back pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/glext.h"
#include "core/image.h"
#include "core/shader.h"
#include "core/texture.h"
#include "core/model.h"
#include "mkdata/mkdata_extras.h"
#include "mkdata/mkdata_images.h"
#include "mkdata/mkdata_textures.h"

using namespace fixtures;
using namespace glfix;

namespace {

typedef std::vector<unsigned char> Bytes;

// The sample game folder, made once for the whole binary.
const std::string &sample_game()
{
  // Both statics are set up on the first call, in this order, because run_mkdata needs the
  // folder's path. Later calls reuse the result, and the check below runs on each call, so a
  // failed run is reported in each test that asks for the folder.
  static TempDir dir;
  static bool made = run_mkdata(dir.path);
  EXPECT_TRUE(made);
  return dir.path;
}

// A level that the texture does not have is 0 x 0 with no pixels.
struct Level {
  int w, h;
  Bytes pixels;
};

// Reads one mipmap level back from the driver, as RGBA for 4 channels and as RGB otherwise. It
// leaves no texture bound, so a caller that wants to query further has to bind its texture again.
Level read_level(unsigned id, int level, int channels)
{
  Level out = {0, 0, {}};
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.h);
  // The driver reports size 0 for a level that was never uploaded; reading its pixels is skipped
  // then.
  if (out.w > 0 && out.h > 0) {
    out.pixels.resize((size_t)out.w * out.h * channels);
    // The default alignment of 4 would pad RGB rows: a row of 2 pixels is 6 bytes but would take
    // 8, which shifts the rows and runs past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                  out.pixels.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// Like read_level, this ends with texture 0 bound.
GLint tex_param(unsigned id, GLenum which)
{
  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

// The sample image as the game should hold it: level 0 of the file, sampled
// down to power-of-two sides as texture creation does.
Bytes expected_sample(int format, int w, int h, int tw, int th)
{
  const int n = mkdata_image_channels(format);
  Bytes out((size_t)tw * th * n);
  // Integer division picks the source pixel without blending. Going from 48 to 32 columns, x = 1
  // reads column 1, x = 2 reads column 3 and x = 3 reads column 4.
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++)
      for (int c = 0; c < n; c++)
        out[((size_t)y * tw + x) * n + c] = mkdata_image_byte(format, x * w / tw, y * h / th, c);
  return out;
}

// ---- Probe ---------------------------------------------------------------------

TEST_F(GlWindow, ProbeReportsAndLogsSaneValues)
{
  // The capture has to start before the probe, since the line with the texture units is looked for
  // in it further down.
  LogCapture log("glwindow");
  glext_reset_for_test();
  glext_probe();
  ASSERT_NE(g_gl_vendor, nullptr);
  EXPECT_STRNE(g_gl_vendor, "NULL");
  EXPECT_STRNE(g_gl_renderer, "NULL");
  EXPECT_STRNE(g_gl_version, "NULL");
  EXPECT_GE(g_gl_version_major, 1) << g_gl_version;
  // atoi stops at the first character that is not a digit, so a version text starting "4.5" gives
  // 4.
  EXPECT_EQ(g_gl_version_major, atoi(g_gl_version)) << g_gl_version;
  // Adding a function to the table or removing one means changing this number too.
  EXPECT_EQ(GLEXT_FUNC_COUNT, 136);
  // The flags agree with the list, and a present extension has its calls.
  EXPECT_EQ(g_gl_has_multitexture, glext_has_extension(g_gl_extensions, "GL_ARB_multitexture"));
  if (g_gl_has_multitexture) {
    EXPECT_GE(g_gl_texture_units, 2);
    EXPECT_TRUE(log.has("] " + std::to_string(g_gl_texture_units) + " texture units\n"))
        << log.text();
    EXPECT_NE(qv_glActiveTextureARB, nullptr);
    EXPECT_NE(qv_glMultiTexCoord4svARB, nullptr);
  } else {
    EXPECT_EQ(g_gl_texture_units, 1);
  }
  if (g_gl_has_framebuffer_object) {
    EXPECT_NE(qv_glGenFramebuffersEXT, nullptr);
    EXPECT_NE(qv_glGenerateMipmapEXT, nullptr);
  }
  if (g_gl_has_fragment_shader && g_gl_has_vertex_shader) {
    EXPECT_NE(qv_glCreateShaderObjectARB, nullptr);
    EXPECT_NE(qv_glGetShaderSourceARB, nullptr);
    EXPECT_NE(qv_glGetVertexAttribPointervARB, nullptr);
  }
  // GL keeps an error until it is asked for, so this check covers the calls made earlier in the
  // test as well.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- Shader programs --------------------------------------------------------------------

struct ShaderWindow : GlWindow {
  void SetUp() override
  {
    GlWindow::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function alone. Without this test the code
    // below would call GL with no window open.
    if (IsSkipped())
      return;
    glext_probe();
    shader_reset_for_test();
  }
  void TearDown() override
  {
    // TearDown runs after a skipped SetUp too, hence the test of display. The fixed pipeline is
    // chosen first because GL keeps a deleted program alive for as long as it is in use.
    if (display) {
      shader_use(SHADER_FIXED);
      shader_release_all();
      shader_reset_for_test();
    }
    GlWindow::TearDown();
  }
  // Reads the flags of the last probe, so it means something once SetUp has called glext_probe.
  bool have_shaders() const { return g_gl_has_vertex_shader && g_gl_has_fragment_shader; }
  // Returns the texture unit that a sampler uniform is set to, or -1 when the linked program has
  // no active uniform of that name. An expected unit of 0 or more therefore also proves that the
  // sampler exists.
  GLint sampler(int slot, const char *name)
  {
    GLint location = qv_glGetUniformLocationARB(g_shader_programs[slot], name);
    GLint unit = -1;
    if (location >= 0)
      qv_glGetUniformivARB(g_shader_programs[slot], location, &unit);
    return unit;
  }
};

TEST_F(ShaderWindow, EveryProgramCompilesAndLinksWithItsSamplers)
{
  LogCapture log("glwindow");
  // A driver without shader objects still has something to check: shader_init must report 0 and
  // leave the whole table at 0.
  if (!have_shaders()) {
    EXPECT_EQ(shader_init(), 0);
    for (int s = 0; s < SHADER_SLOTS; s++)
      EXPECT_EQ(g_shader_programs[s], 0u);
    return;
  }
  ASSERT_EQ(shader_init(), 1) << log.text();
  EXPECT_EQ(g_shader_current, SHADER_FIXED);
  EXPECT_EQ(shader_get_handle(0), 0u);
  // Slot 0 stands for the fixed pipeline and keeps handle 0 even after a successful shader_init,
  // so the loop starts at 1.
  for (int s = 1; s < SHADER_SLOTS; s++) {
    SCOPED_TRACE(g_shader_sources[s].name);
    ASSERT_NE(shader_get_handle(s), 0u);
    GLint linked = 0;
    qv_glGetObjectParameterivARB(g_shader_programs[s], GL_OBJECT_LINK_STATUS_ARB, &linked);
    EXPECT_EQ(linked, 1);
    // The 20 characters include the line break, so a value such as 100 would not match.
    EXPECT_EQ(strncmp(g_shader_sources[s].vertex, "#define MAX_BONE 10\n", 20), 0);
    EXPECT_EQ(strncmp(g_shader_sources[s].fragment, "#define MAX_BONE 10\n", 20), 0);
    EXPECT_EQ(sampler(s, "tex"), 0);
  }
  struct Row {
    int slot;
    const char *name;
    int unit;
  };
  // A sampler is 0 after linking until it is set, so units 1 and 2 here show that shader_init
  // assigned them.
  const Row rows[] = {
      {SHADER_NORM_LIT, "nmap", 1},        {SHADER_NORM_ENV, "nmap", 1},
      {SHADER_NORM_SPEC_LIT, "nmap", 1},   {SHADER_TERRAIN, "nmap", 1},
      {SHADER_NORM_SPEC_LIT, "smap", 2},   {SHADER_TERRAIN, "smap", 2},
      {SHADER_TERRAIN_NORMALS, "base", 1},
  };
  for (const Row &r : rows)
    EXPECT_EQ(sampler(r.slot, r.name), r.unit) << g_shader_sources[r.slot].name << " " << r.name;
  // SHADER_SLOTS is one past the last slot; asking for it must give 0.
  EXPECT_EQ(shader_get_handle(SHADER_SLOTS), 0u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderWindow, ABrokenProgramIsLoggedAndEverythingReleased)
{
  if (!have_shaders())
    GTEST_SKIP() << "no shader objects";
  ASSERT_EQ(shader_init(), 1);
  // The handle is saved now because the failed build below sets the table back to 0.
  const unsigned lit = g_shader_programs[SHADER_LIT];
  LogCapture log("glwindow");
  // Starting at 1 makes the zeros checked below prove that the failed build wrote to all three.
  unsigned program = 1, vertex = 1, fragment = 1;
  // The vertex source is a good one, so the failure must come from the undeclared name in the
  // fragment source. One failed build also releases the programs that shader_init had built.
  EXPECT_EQ(shader_build_program(&program, &vertex, &fragment, g_shader_sources[1].vertex,
                                 "void main() { gl_FragColor = undeclared; }", "broken"),
            0);
  EXPECT_TRUE(log.has("] fragment shader status for broken:\n")) << log.text();
  EXPECT_EQ(program, 0u);
  EXPECT_EQ(vertex, 0u);
  EXPECT_EQ(fragment, 0u);
  for (int s = 0; s < SHADER_SLOTS; s++)
    EXPECT_EQ(g_shader_programs[s], 0u) << s;
  // The released program is gone from the driver too.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The error queue was emptied just above, so an error found after this query comes from the
  // query itself: the saved handle no longer names an object.
  GLint status = 0;
  qv_glGetObjectParameterivARB(lit, GL_OBJECT_LINK_STATUS_ARB, &status);
  EXPECT_NE(glGetError(), (GLenum)GL_NO_ERROR);
}

// Draws a quad over the left half of the window (clip space) with the lit
// program, one bone of weight 1 shifting it by dx, and reads two pixels.
struct LitScene {
  unsigned char left[4], right[4];
};

LitScene draw_lit_quad(float dx, int bones)
{
  const unsigned char white[4] = {255, 255, 255, 255};
  unsigned tex = tex_create_nomip(white, 1, 1, 4);
  begin_lit_view(64);
  const float black[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glFogf(GL_FOG_DENSITY, 0.0f);
  glBindTexture(GL_TEXTURE_2D, tex);
  shader_use(SHADER_LIT);
  // The matrices are identity, so dx is in clip space, where the window spans -1 to 1: a shift of
  // 1 moves the quad by 32 of the 64 pixels.
  const float centre[3] = {0, 0, 0}, shift[3] = {dx, 0, 0};
  const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_bones(bones, centre, shift, rotation);
  glBegin(GL_QUADS);
  const float corners[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
  for (const auto &c : corners) {
    // glVertex3f sends the vertex with whatever normal and texture coordinates are current, so
    // these have to be set before it.
    glNormal3f(0, 0, 1);
    qv_glMultiTexCoord4fARB(GL_TEXTURE2_ARB, 1, 0, 0, 0);
    qv_glMultiTexCoord4fARB(GL_TEXTURE3_ARB, 0, 0, 0, 0);
    glTexCoord2f(0.5f, 0.5f);
    glVertex3f(c[0], c[1], 0);
  }
  glEnd();
  shader_use(SHADER_FIXED);
  LitScene out;
  // Columns 16 and 48 are the middles of the left and right halves, well away from the edge of the
  // quad.
  glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.left);
  glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.right);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint gl = tex;
  glDeleteTextures(1, &gl);
  return out;
}

TEST_F(ShaderWindow, LitProgramLightsTexturesAndSkins)
{
  if (!have_shaders())
    GTEST_SKIP() << "no shader objects";
  ASSERT_EQ(shader_init(), 1);
  ASSERT_TRUE(zapl_gl_begin_frame(display));
  // ambient 0.25 + diffuse 0.5 x (n . l = 1), times the white texel.
  LitScene plain = draw_lit_quad(0, 0);
  // 0.75 x 255 is 191.25; the tolerance leaves room for the driver's rounding.
  EXPECT_NEAR(plain.left[0], 191, 2);
  EXPECT_NEAR(plain.left[1], 191, 2);
  EXPECT_EQ(plain.right[0], 0);
  // One bone moving every vertex a half window to the right.
  LitScene skinned = draw_lit_quad(1.0f, 1);
  // The moved quad covers clip x from 0 to 1, so the left pixel shows the black clear colour.
  // begin_lit_view clears on each draw, so nothing of the first quad is left there.
  EXPECT_EQ(skinned.left[0], 0);
  EXPECT_NEAR(skinned.right[0], 191, 2);
  // Count 0 sets only "nbones": the plain transform again.
  LitScene none = draw_lit_quad(1.0f, 0);
  EXPECT_NEAR(none.left[0], 191, 2);
  zapl_gl_swap(display);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderWindow, EnvmatGoesToBothEnvironmentProgramsAndEndsOnSlotZero)
{
  if (!have_shaders())
    GTEST_SKIP() << "no shader objects";
  ASSERT_EQ(shader_init(), 1);
  // Starting from another program makes the check for SHADER_FIXED below show that
  // shader_set_envmat itself ends there.
  shader_use(SHADER_LIT);
  // Nine different values, so swapped rows and columns would be noticed.
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  shader_set_envmat(m);
  EXPECT_EQ(g_shader_current, SHADER_FIXED);
  for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
    const unsigned program = g_shader_programs[slot];
    GLint location = qv_glGetUniformLocationARB(program, "envmat");
    ASSERT_GE(location, 0) << slot;
    float got[9] = {};
    qv_glGetUniformfvARB(program, location, got);
    // GL hands back columns; the rows given became them.
    for (int i = 0; i < 9; i++)
      EXPECT_EQ(got[i], m[i]) << slot << " element " << i;
  }
}

// ---- Texture creation --------------------------------------------------------------------------

TEST_F(GlWindow, CreationSetsWrapFiltersLevelsAndCountsMemory)
{
  // A 4 x 1 RGBA chain: levels 4 x 1, 2 x 1, 1 x 1.
  const unsigned char chain[4 * 4 + 2 * 4 + 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
                                                  100, 110, 120, 255, 25, 35, 45, 255, 85, 95, 105, 255,
                                                  55, 65, 75, 255};
  struct Case {
    const char *what;
    int flags;
    GLint wrap_s, wrap_t, min_filter;
    int levels;
  };
  const Case cases[] = {
      {"clamped", 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, 3},
      {"repeat s", TEX_REPEAT_S, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, 3},
      {"repeat t", TEX_REPEAT_T, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, 3},
      {"repeat both", TEX_REPEAT_S | TEX_REPEAT_T, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, 3},
      {"level 0 only", TEX_LEVEL0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, 1},
  };
  for (const Case &c : cases) {
    // Starting from 0 makes the count that of this texture alone: 16 + 8 + 4 = 28 bytes for the
    // three levels, or 16 with TEX_LEVEL0. Deleting the texture through GL at the end of the loop
    // does not lower the count.
    g_tex_memory = 0;
    unsigned id = tex_create_gl(chain, 4, 1, 4, c.flags);
    ASSERT_NE(id, 0u) << c.what;
    EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_S), c.wrap_s) << c.what;
    EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_T), c.wrap_t) << c.what;
    EXPECT_EQ(tex_param(id, GL_TEXTURE_MIN_FILTER), c.min_filter) << c.what;
    EXPECT_EQ(tex_param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.what;
    const int sides[3] = {4, 2, 1};
    const unsigned char *p = chain;
    unsigned bytes = 0;
    // All three levels are read even when fewer are expected, so a level uploaded by mistake shows
    // up as a width other than 0.
    for (int level = 0; level < 3; level++) {
      Level got = read_level(id, level, 4);
      if (level < c.levels) {
        EXPECT_EQ(got.w, sides[level]) << c.what << " level " << level;
        EXPECT_EQ(got.h, 1) << c.what << " level " << level;
        EXPECT_EQ(got.pixels, Bytes(p, p + sides[level] * 4)) << c.what << " level " << level;
        bytes += sides[level] * 4;
      } else {
        EXPECT_EQ(got.w, 0) << c.what << " level " << level;
      }
      p += sides[level] * 4;
    }
    EXPECT_EQ(g_tex_memory, bytes) << c.what;
    GLuint gl = id;
    glDeleteTextures(1, &gl);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlWindow, RgbBorderTakesTheCommonestEdgeColour)
{
  // 4 x 4 RGB: edge mostly (255, 0, 0), one blue edge pixel, a green middle.
  Bytes px(4 * 4 * 3 + 2 * 2 * 3 + 3, 0);
  // All 16 pixels turn red first. Pixel 5 is then made green and pixel 3 blue, which leaves 11 red
  // and 1 blue among the 12 on the edge.
  for (int i = 0; i < 16; i++)
    px[3 * i] = 255;
  px[3 * 5] = 0, px[3 * 5 + 1] = 255;  // (1, 1) inside
  px[3 * 3] = 0, px[3 * 3 + 2] = 255;  // (3, 0) on the edge
  // The smaller levels are built into the same buffer, which has room for 48 + 12 + 3 bytes,
  // before the texture is created from it.
  image_build_mips(px.data(), 4, 4, 3, 0);
  unsigned rgb = tex_create(px.data(), 4, 4, 3);
  // GL never hands back -1 for these colours, so a value left unwritten would be seen.
  float border[4] = {-1, -1, -1, -1};
  glBindTexture(GL_TEXTURE_2D, rgb);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_FLOAT_EQ(border[0], 1.0f);
  EXPECT_FLOAT_EQ(border[1], 0.0f);
  EXPECT_FLOAT_EQ(border[2], 0.0f);
  EXPECT_FLOAT_EQ(border[3], 0.0f);
  // With four channels the border must stay at GL's default of all zeros, although the one pixel
  // is 9, 9, 9, 9.
  const unsigned char rgba[4] = {9, 9, 9, 9};
  unsigned four = tex_create(rgba, 1, 1, 4);
  glBindTexture(GL_TEXTURE_2D, four);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  for (float v : border)
    EXPECT_FLOAT_EQ(v, 0.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint ids[2] = {rgb, four};
  glDeleteTextures(2, ids);
}

// ---- The cache with the sample data ---------------------------------------------------------------

TEST_F(GlWindow, SampleTexturesReadBackAsTheirFiles)
{
  GameFolder game(sample_game());
  struct Case {
    const char *name;
    int format, w, h;  // the file
    int tw, th;        // the texture
  };
  const Case cases[] = {
      {"@startgate.ppm", MKDATA_P6, 64, 32, 64, 32},       // loose and in the archive
      {"@samples/glass.r7", MKDATA_R7, 32, 32, 32, 32},    // gzipped in the archive
      {"@samples/stripes.r6", MKDATA_R6, 40, 24, 32, 16},  // sides below 40 and 24
      {"@samples/badge.png", MKDATA_PNG_RGBA, 64, 64, 64, 64},
      {"@samples/photo.png", MKDATA_PNG_RGB, 48, 32, 32, 16},
  };
  for (const Case &c : cases) {
    // Taken before the load, so the warning looked for below can come from this texture alone.
    ConsoleMark mark;
    const unsigned before = g_tex_memory;
    unsigned id = tex_load(c.name);
    ASSERT_NE(id, 0u) << c.name;
    const int n = mkdata_image_channels(c.format);
    Level got = read_level(id, 0, n);
    EXPECT_EQ(got.w, c.tw) << c.name;
    EXPECT_EQ(got.h, c.th) << c.name;
    EXPECT_EQ(got.pixels, expected_sample(c.format, c.w, c.h, c.tw, c.th)) << c.name;
    // Every level down to 1 x 1 was uploaded and counted.
    EXPECT_EQ(g_tex_memory - before, (unsigned)image_chain_bytes(c.tw, c.th, n)) << c.name;
    // n & (n - 1) clears the lowest set bit, which leaves 0 for a power of two: 64 & 63 is 0, but
    // 40 & 39 is 32. One such side is enough for the warning.
    const bool npot = (c.w & (c.w - 1)) || (c.h & (c.h - 1));
    EXPECT_EQ(mark.has(std::string("Warning: Non power of 2 texture '") + c.name + "'"), npot)
        << c.name << mark.text();
    EXPECT_STREQ(tex_get_name(id), c.name);
    // A second load of the same name must return the cached texture, not a new one.
    EXPECT_EQ(tex_load(c.name), id) << c.name;
  }
  // The badge keeps its text, and its smaller levels take the largest alpha.
  unsigned badge = tex_load("@samples/badge.png");
  ASSERT_NE(tex_get_info(badge), nullptr);
  EXPECT_STREQ(tex_get_info(badge), "Quorvex sample badge\n[mip_max_alpha]\n");
  Level level1 = read_level(badge, 1, 4);
  ASSERT_EQ(level1.w, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      int m = 0;
      // k runs over the 2 x 2 source pixels behind (x, y): k % 2 is the column and k / 2 the row,
      // so k = 3 reads (2x + 1, 2y + 1).
      for (int k = 0; k < 4; k++)
        m = std::max(m, (int)mkdata_image_byte(MKDATA_PNG_RGBA, 2 * x + k % 2, 2 * y + k / 2, 3));
      ASSERT_EQ(level1.pixels[((size_t)y * 32 + x) * 4 + 3], m) << x << "," << y;
    }
  // A texture without text gives a null pointer, not an empty string.
  EXPECT_EQ(tex_get_info(tex_load("@startgate.ppm")), nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlWindow, AliasAndAnimationOfTheSampleData)
{
  GameFolder game(sample_game());
  unsigned badge = tex_load("@samples/badge.png");
  // The link gives the id of the texture already loaded, which keeps its own name.
  EXPECT_EQ(tex_load("@samples/badge.link"), badge);
  EXPECT_EQ(tex_get_name(badge), std::string("@samples/badge.png"));

  unsigned wave = tex_load("@samples/wave.seq");
  ASSERT_NE(wave, 0u);
  // Rebuilds the chain of one frame on the CPU and compares the texture with it level by level. A
  // failed ASSERT leaves just this lambda, and the test goes on to its next step.
  auto expect_frame = [&](int frame, const char *when) {
    int w = MKDATA_WAVE_W, h = MKDATA_WAVE_H;
    Bytes chain(image_chain_bytes(w, h, 4));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 4; c++)
          chain[((size_t)y * w + x) * 4 + c] = mkdata_wave_byte(frame, x, y, c);
    image_build_mips(chain.data(), w, h, 4, 0);
    // Every level follows the frame, the 2 x 1 and 1 x 1 ones included.
    const unsigned char *p = chain.data();
    // The loop ends at the 1 x 1 level. std::max holds the shorter side at 1 while the longer one
    // is still being halved.
    for (int level = 0;; level++) {
      Level got = read_level(wave, level, 4);
      ASSERT_EQ(got.w, w) << when << " level " << level;
      ASSERT_EQ(got.h, h) << when << " level " << level;
      EXPECT_EQ(got.pixels, Bytes(p, p + (size_t)w * h * 4)) << when << " level " << level;
      if (w == 1 && h == 1)
        break;
      p += (size_t)w * h * 4;
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
  };
  expect_frame(MKDATA_WAVE_SEQUENCE[0], "at the start");
  tex_anim_tick(2 * MKDATA_WAVE_TICKS);  // step 2: the PNG frame
  expect_frame(MKDATA_WAVE_SEQUENCE[2], "step 2");
  // The argument is a point in time, not an amount to add: counted from step 2 this would be step
  // 7. With four steps in the sequence, 5 mod 4 = 1.
  tex_anim_tick(5 * MKDATA_WAVE_TICKS);  // step 5 wraps to 1
  expect_frame(MKDATA_WAVE_SEQUENCE[1], "step 5");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlWindow, CompressedTexturesCountWhatTheDriverStores)
{
  GameFolder game(sample_game());
  glext_probe();
  // At 2 the badge is compressed without asking for it itself. SetUp and TearDown put the setting
  // back to 1.
  g_texture_compress = 2;
  const unsigned before = g_tex_memory;
  unsigned id = tex_load("@samples/badge.png");
  ASSERT_NE(id, 0u);
  // What the driver reports per level, compressed or not, is what was counted.
  unsigned reported = 0;
  GLint any_compressed = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  // Seven levels, from 64 down to 1; halving 1 gives 0, which ends the loop.
  for (int level = 0, side = 64; side >= 1; level++, side /= 2) {
    GLint compressed = 0, size = 0;
    // The compressed size may be asked for just on a compressed level. Elsewhere GL raises an
    // error, which the check at the end of the test would report.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    if (compressed)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
    // An uncompressed level counts four bytes a pixel, so level 0 would be 64 x 64 x 4 = 16384.
    reported += compressed && size > 0 ? (unsigned)size : (unsigned)(side * side * 4);
    any_compressed |= compressed;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(g_tex_memory - before, reported);
  // Below version 2 nothing may be compressed; from 2 on, S3TC support means something must be.
  // With neither condition met, both outcomes are accepted.
  if (g_gl_version_major < 2) {
    EXPECT_EQ(any_compressed, 0);
  } else if (glext_has_extension(g_gl_extensions, "GL_EXT_texture_compression_s3tc")) {
    EXPECT_EQ(any_compressed, 1);
  }
  // Formats other than PNG never ask for compression.
  unsigned ppm = tex_load("@startgate.ppm");
  // Starts at 1 so that the 0 expected below has to come from the driver.
  GLint compressed = 1;
  glBindTexture(GL_TEXTURE_2D, ppm);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(compressed, 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlWindow, PurgeDeletesTheGlTexturesOfUnusedEntries)
{
  GameFolder game(sample_game());
  // SetUp has set g_tex_serial to 0, so this entry belongs to no level, and tex_purge(0) must keep
  // it.
  unsigned menu = tex_load("@samples/glass.r7");  // before the first level change
  g_tex_serial = 1;
  unsigned level1 = tex_load("@startgate.ppm");
  unsigned both = tex_load("@samples/badge.png");
  g_tex_serial = 2;
  // Loading the badge again returns the same id but counts as use in level 2. That is what saves
  // it from the purge, while the gate, last used in level 1, goes.
  EXPECT_EQ(tex_load("@samples/badge.png"), both);
  tex_purge(0);
  EXPECT_TRUE(glIsTexture(menu));
  EXPECT_FALSE(glIsTexture(level1));
  EXPECT_TRUE(glIsTexture(both));
  EXPECT_EQ(tex_get_name(level1), nullptr);
  // A purge with 1 drops the rest whatever its serial, and the list itself is released too.
  tex_purge(1);
  EXPECT_FALSE(glIsTexture(menu));
  EXPECT_FALSE(glIsTexture(both));
  EXPECT_EQ(g_textures.count, 0);
  EXPECT_EQ(g_textures.items, nullptr);
}

// The data maker's samples of the less common paths, loaded as the game
// would: a "-repeat." name repeats both ways, a "[compress]" side file asks
// for compression when the setting leaves it to the texture, and a model
// finds its "_lod" levels (one gzipped) in the file index.
TEST_F(GlWindow, RepeatCompressAndLodSamplesOfTheDataMaker)
{
  GameFolder game(sample_game());
  glext_probe();
  // At 1 the choice is left to the texture, so the compression checked below comes from the side
  // file's text.
  g_texture_compress = 1;
  const unsigned tiles = tex_load(MKDATA_TILES_TEXTURE);
  ASSERT_NE(tiles, 0u);
  GLint wrap_s = 0, wrap_t = 0;
  glBindTexture(GL_TEXTURE_2D, tiles);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
  EXPECT_EQ(wrap_s, GL_REPEAT);
  EXPECT_EQ(wrap_t, GL_REPEAT);

  const unsigned dust = tex_load(MKDATA_DUST_TEXTURE);
  ASSERT_NE(dust, 0u);
  EXPECT_NE(strstr(tex_get_info(dust), MKDATA_DUST_INFO), nullptr);
  GLint compressed = 0;
  glBindTexture(GL_TEXTURE_2D, dust);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Without S3TC or on an older driver the result is left unchecked.
  if (g_gl_version_major >= 2 &&
      glext_has_extension(g_gl_extensions, "GL_EXT_texture_compression_s3tc")) {
    EXPECT_EQ(compressed, 1);
  }

  ModelPart *cone = model_load(MKDATA_CONE_MODEL);
  ASSERT_NE(cone, nullptr);
  std::vector<float> distances;
  // The counts start with the full model, but the distances hold just the levels after it, so the
  // lists have three and two entries.
  std::vector<int> triangles = {cone->triangle_count};
  for (const ModelPart *l = cone->next_lod; l; l = l->next_lod) {
    distances.push_back(l->lod_distance);
    triangles.push_back(l->triangle_count);
  }
  EXPECT_EQ(distances, (std::vector<float>{32, 64}));
  // The two pointers make a vector of the first three entries of MKDATA_CONE_SIDES.
  EXPECT_EQ(triangles, (std::vector<int>(MKDATA_CONE_SIDES, MKDATA_CONE_SIDES + 3)));
  // The fixture's TearDown clears textures but not models, so the test frees them itself while the
  // context is still current.
  model_purge(1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
