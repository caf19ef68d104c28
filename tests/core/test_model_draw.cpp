// Model drawing against a real driver (run under xvfb-run): lit parts read
// back lit through every path, the self-lit part's light put back, the
// environment pass drawing only its parts, and a bent two-bone model skinned
// on the processor covering what the shader program's skinning covers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/glext.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/texture.h"
#include "globals/globals.h"

using namespace fixtures;
using namespace glfix;

namespace {

// The side of the square that is drawn and read back. Pixels 16 and 48 in row 32 are the middles
// of the left and right halves, clip x -0.5 and 0.5.
constexpr int kSide = 64;

// A quad in clip space from x0 to x1 across the window's height, facing +z.
std::string quad_part(const char *material, float x0, float x1)
{
  char text[512];
  // `material` must hold the five leading numbers of a part header; the 4 vertices and 2 triangles
  // are added here. The corners run anticlockwise from the lower left, so x takes the order x0,
  // x1, x1, x0.
  snprintf(text, sizeof text,
           "%s 4 2\n"
           "%g -1 0 0 0 1 0 0\n%g -1 0 0 0 1 1 0\n%g 1 0 0 0 1 1 1\n%g 1 0 0 0 1 0 1\n"
           "0 1 2\n0 2 3\n",
           material, x0, x1, x1, x0);
  return text;
}

// `glReadPixels` writes straight into this, so the four bytes must stay in RGBA order with nothing
// between them.
struct Pixel {
  unsigned char r, g, b, a;
};

Pixel pixel_at(int x, int y)
{
  Pixel p;
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
  return p;
}

// Lit or not, for every pixel of the window.
std::vector<bool> lit_mask(void)
{
  // A row is 64 * 4 = 256 bytes, a multiple of GL's default pack alignment of 4, so the rows
  // follow each other without padding. Row 0 is the bottom of the window.
  std::vector<unsigned char> rgba(kSide * kSide * 4);
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<bool> mask(kSide * kSide);
  for (int i = 0; i < kSide * kSide; i++)
    mask[i] = rgba[i * 4] > 64;
  return mask;
}

// Maps clip coordinates to a pixel: 0 gives 32 and 0.5 gives 48. Both must be at least -1 and
// below 1, as 1 itself would give 64, past the last row or column.
int lit_at(const std::vector<bool> &mask, float x, float y)
{
  const int px = (int)((x + 1) * 0.5f * kSide), py = (int)((y + 1) * 0.5f * kSide);
  return mask[py * kSide + px];
}

// Brings up a window with a clean model cache and shader state for each test. Everything made in
// GL has to be released in `TearDown` before the base class takes the window down.
struct ModelWindow : GlWindow {
  TempDir dir;
  unsigned white = 0;
  const float *saved_ambient = nullptr, *saved_global = nullptr;
  void SetUp() override
  {
    GlWindow::SetUp();
    // The base class can skip the test; without this return the GL calls below would run with no
    // window behind them.
    if (IsSkipped())
      return;
    // Must precede `have_shaders`, which only reads the flags for the extensions.
    glext_probe();
    shader_reset_for_test();
    model_purge(1);
    g_shaders_on = 0;
    g_no_vertex_arrays = 0;
    g_reflections = 1;
    // The light globals are pointers, and one test aims them at arrays on its own stack. Restoring
    // them in `TearDown` keeps them from pointing at dead memory.
    saved_ambient = g_model_ambient;
    saved_global = g_model_global_ambient;
    ASSERT_TRUE(zapl_gl_begin_frame(display));
    const unsigned char texel[4] = {255, 255, 255, 255};
    // White multiplied with the lit colour changes nothing, so the pixels read back show the
    // lighting alone.
    white = tex_create_nomip(texel, 1, 1, 4);
  }
  void TearDown() override
  {
    // googletest calls `TearDown` after a skipped `SetUp` too, so the GL clean-up depends on there
    // being a display.
    if (display) {
      // Goes back to the fixed pipeline first, so that no program is in use when all of them are
      // released.
      shader_use(SHADER_FIXED);
      shader_release_all();
      shader_reset_for_test();
      model_purge(1);
      GLuint gl = white;
      glDeleteTextures(1, &gl);
      zapl_gl_swap(display);
      g_model_ambient = saved_ambient;
      g_model_global_ambient = saved_global;
    }
    g_shaders_on = 0;
    g_no_vertex_arrays = 0;
    GlWindow::TearDown();
  }
  // The cache owns the result and `TearDown` purges it. Names must differ within a test: a second
  // load under the same name would return the first model, whatever the new text says.
  ModelPart *load(const std::string &name, const std::string &text)
  {
    write_file(dir / name, text);
    return model_load((dir / name).c_str());
  }
  // Light 0 from the viewer: ambient 0.25 + diffuse 0.5 on a facing part.
  void begin_scene(bool lighting)
  {
    // Each draw starts from the same state, so emission, fog or blending left by an earlier draw
    // cannot colour the next result.
    begin_lit_view(kSide);
    glDisable(GL_CULL_FACE);
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    if (lighting) {
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
    } else {
      glDisable(GL_LIGHTING);
    }
    glBindTexture(GL_TEXTURE_2D, white);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The counters add up over draws; zeroing them here makes a later check cover this scene only.
    g_model_vertices = g_model_triangles = 0;
  }
  bool have_shaders() const { return g_gl_has_vertex_shader && g_gl_has_fragment_shader; }
};

const float kOrigin[3] = {0, 0, 0};
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ModelWindow, LitModelWindowReadsBackLitThroughEveryPath)
{
  // Black specular so only ambient and diffuse light it.
  ModelPart *m = load("quad.rk", "RK1\n" + quad_part("10 0 0 0 0", -1, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->display_list, 0u) << "rigid parts get a display list";
  struct Path {
    const char *what;
    void (*draw)(ModelPart *);
  };
  // Lambdas without captures convert to plain function pointers; they can still name the constants
  // because those have namespace scope.
  const Path paths[] = {
      {"display list", [](ModelPart *p) { model_draw_lit_simple(p, kOrigin, kOrigin, kIdentity); }},
      {"vertex arrays", [](ModelPart *p) { model_draw_arrays(p); }},
      {"immediate mode", [](ModelPart *p) { model_draw_immediate(p); }},
  };
  for (const Path &path : paths) {
    begin_scene(true);
    path.draw(m);
    const Pixel left = pixel_at(16, 32), right = pixel_at(48, 32);
    // 0.25 ambient + 0.5 diffuse = 0.75, and 0.75 * 255 = 191.25.
    EXPECT_NEAR(left.r, 191, 2) << path.what;
    EXPECT_NEAR(left.g, 191, 2) << path.what;
    EXPECT_EQ(right.r, 0) << path.what;
  }
  // Drawn afresh because the loop's last path was immediate mode; the counts of one quad, 4 and 2,
  // are checked for the display list path.
  begin_scene(true);
  model_draw_lit_simple(m, kOrigin, kOrigin, kIdentity);
  EXPECT_EQ(g_model_vertices, 4);
  EXPECT_EQ(g_model_triangles, 2);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ModelWindow, SelfLitPartWindowPutsTheTracksLightBack)
{
  const float ambient[3] = {0.1f, 0.1f, 0.1f}, global[3] = {0.05f, 0.05f, 0.05f};
  g_model_ambient = ambient;
  g_model_global_ambient = global;
  // The self-lit part comes first, so any light or material it leaves changed would show in the
  // ordinary part drawn right after it.
  ModelPart *m = load("glow.rk", "RK1\n" + quad_part("-2 1 1 0 0", -1, 0) +
                                     quad_part("0.01 0 0 0 0", 0, 1));
  ASSERT_NE(m, nullptr);
  begin_scene(true);
  model_draw_lit_simple(m, kOrigin, kOrigin, kIdentity);
  const Pixel glow = pixel_at(16, 32), plain = pixel_at(48, 32);
  EXPECT_EQ(glow.r, 255) << "the self-lit part shows its own colour";
  EXPECT_EQ(glow.g, 0);
  // 0.1 ambient + 0.05 global ambient + 0.5 diffuse.
  EXPECT_NEAR(plain.r, 166, 2);
  EXPECT_NEAR(plain.b, 166, 2);
  float got[4];
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, got);
  EXPECT_FLOAT_EQ(got[0], 0.1f);
  // The track's ambient has three floats, so the fourth component has to be filled in as 1 when
  // the light is put back.
  EXPECT_FLOAT_EQ(got[3], 1);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, got);
  EXPECT_FLOAT_EQ(got[1], 0.05f);
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, got);
  EXPECT_FLOAT_EQ(got[2], 1);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, got);
  // The last part drawn has 0.01 in the file; the material state holds the raised value.
  EXPECT_FLOAT_EQ(got[0], 0.125f) << "a tiny exponent is raised";

  // The other end of the range: GL rejects an exponent above 128, so 1000 must be cut before it is
  // set.
  ModelPart *sharp = load("sharp.rk", "RK1\n" + quad_part("1000 0 0 0 0", -1, 0));
  ASSERT_NE(sharp, nullptr);
  model_draw_lit_simple(sharp, kOrigin, kOrigin, kIdentity);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, got);
  EXPECT_FLOAT_EQ(got[0], 128) << "GL's largest exponent";
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ModelWindow, SelfLitPartWindowKeepsAFadedMaterial)
{
  ModelPart *m = load("fadeglow.rk", "RK1\n" + quad_part("-2 1 1 0 0", -1, 0) +
                                         quad_part("10 0 0 0 0", 0, 1));
  ASSERT_NE(m, nullptr);
  begin_scene(true);
  // Set after `begin_scene` and before the draw, as a caller that fades a model would do it.
  const float faded[4] = {1, 1, 1, 0.5f};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, faded);
  model_draw_lit_simple(m, kOrigin, kOrigin, kIdentity);
  float got[4];
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, got);
  // The self-lit part must put back the diffuse colour it found. Restoring a fixed opaque white
  // would pass the check on red and fail this one.
  EXPECT_FLOAT_EQ(got[3], 0.5f) << "a faded rider stays faded after its self-lit part";
  EXPECT_FLOAT_EQ(got[0], 1);
}

TEST_F(ModelWindow, EnvironmentPassWindowDrawsOnlyItsParts)
{
  ModelPart *m = load("chrome.rk", "RK1\n" + quad_part("10 0 0 0 0", -1, 0) +
                                       quad_part("-1 0.5 1 0.5 0", 0, 1));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(model_has_second_pass(m));
  // With reflections switched off the same model reports no second pass, so the answer depends on
  // the setting as well as on the parts.
  g_reflections = 0;
  EXPECT_FALSE(model_has_second_pass(m));
  g_reflections = 1;

  begin_scene(true);
  model_draw_lit_simple(m, kOrigin, kOrigin, kIdentity);
  EXPECT_GT(pixel_at(16, 32).r, 100);
  EXPECT_EQ(pixel_at(48, 32).r, 0) << "the lit draw stops at the environment part";
  // Only the quad of the ordinary part is counted, so the environment part was left out rather
  // than drawn black.
  EXPECT_EQ(g_model_vertices, 4);

  // Without lighting the pixel is the part's colour times its strength times the white texture:
  // red 1 * 0.5 * 255 = 127.5, green 0.5 * 0.5 * 255 = 63.75, blue 0.
  begin_scene(false);
  const float eye[3] = {0, 0, 5};
  model_draw_envmap_simple(m, eye, kOrigin, kIdentity);
  const Pixel tint = pixel_at(48, 32);
  EXPECT_NEAR(tint.r, 128, 2) << "tint times reflection strength";
  EXPECT_NEAR(tint.g, 64, 2);
  EXPECT_EQ(tint.b, 0);
  EXPECT_EQ(pixel_at(16, 32).r, 0);
  // The second pass in turn skips the ordinary part, so again one quad is counted.
  EXPECT_EQ(g_model_vertices, 4);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A strip along x from -0.75 to 0.75, bone 0 holding the left half, the
// last bone (centre at the origin) the right half; the middle column is
// shared. Bones in between hold nothing.
std::string strip_model(int bones = 2)
{
  // Five columns of two vertices make 10, and the four cells between them make 8 triangles.
  std::string text = "RK2 " + std::to_string(bones) + " strip\n10 0 0 0 0 10 8\n";
  const float xs[5] = {-0.75f, -0.375f, 0, 0.375f, 0.75f};
  // The share of bone 0 in each column; the last bone gets 1 minus it, so the weights always sum
  // to 1.
  const float left[5] = {1, 1, 0.5f, 0, 0};
  char line[128];
  for (int i = 0; i < 5; i++)
    for (float y : {-0.15f, 0.15f}) {
      snprintf(line, sizeof line, "%g %g 0 0 0 1 0.5 0.5", xs[i], y);
      text += line;
      // Needs at least two bones: with one, the branch for bone 0 wins and the remaining share is
      // written nowhere.
      for (int b = 0; b < bones; b++)
        text += b == 0 ? " " + std::to_string(left[i])
                       : b == bones - 1 ? " " + std::to_string(1 - left[i]) : std::string(" 0");
      text += "\n";
    }
  for (int i = 0; i < 4; i++) {
    // Column i holds vertices 2i (lower) and 2i + 1 (upper), so the first cell is 0, 2, 3 and 0,
    // 3, 1.
    const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", a, c, d, a, d, b);
    text += line;
  }
  return text;
}

// Bone 1 turned a quarter about z: the right half points up.
const float kCentres[6] = {-0.75f, 0, 0, 0, 0, 0};
// Equal to the centres, so the bones stay at their rest places and only the rotation moves
// vertices.
const float kTranslations[6] = {-0.75f, 0, 0, 0, 0, 0};
// Nine floats per bone, starting with where the x axis goes. Bone 1 takes (x, y) to (-y, x), so
// (0.75, 0.15) ends at (-0.15, 0.75).
const float kRotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};

// The bent strip drawn another way: the same pixels but for its edges.
void expect_same_pose(const std::vector<bool> &drawn, const std::vector<bool> &reference)
{
  int differ = 0, lit = 0;
  for (int i = 0; i < kSide * kSide; i++) {
    differ += drawn[i] != reference[i];
    lit += reference[i];
  }
  // Two empty masks would agree perfectly, so the reference must first show a strip of some size.
  EXPECT_GT(lit, 200);
  // Two ways of skinning may round an edge differently; up to a twentieth of the lit pixels may
  // differ, for example 15 of 300.
  EXPECT_LE(differ, lit / 20) << "edge pixels only";
  EXPECT_TRUE(lit_at(drawn, 0, 0.5f)) << "right half bent up";
  EXPECT_FALSE(lit_at(drawn, 0.5f, 0)) << "nothing left where the right half rested";
}

TEST_F(ModelWindow, BentTwoBoneModelWindowSkinsAlikeOnProcessorAndShader)
{
  const std::string text = strip_model();
  // Loaded while shaders are off, which decides that the part gets no display list. The shader
  // half below therefore loads the same text again under another name.
  ModelPart *cpu = load("cpu_strip.rk", text);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->display_list, 0u) << "skinned parts without shaders are drawn from arrays";

  begin_scene(true);
  model_draw_lit(cpu, kOrigin, kOrigin, kIdentity, kCentres, kTranslations, kRotations, 2);
  const std::vector<bool> on_cpu = lit_mask();
  EXPECT_TRUE(lit_at(on_cpu, -0.5f, 0)) << "left half stays";
  EXPECT_TRUE(lit_at(on_cpu, 0, 0.5f)) << "right half bent up";
  EXPECT_FALSE(lit_at(on_cpu, 0.5f, 0)) << "nothing left where the right half rested";

  g_no_vertex_arrays = 1;
  begin_scene(true);
  model_draw_lit(cpu, kOrigin, kOrigin, kIdentity, kCentres, kTranslations, kRotations, 2);
  // Both paths draw the same posed arrays, so the masks must match exactly, without the allowance
  // made for the shader.
  EXPECT_EQ(lit_mask(), on_cpu) << "immediate mode draws the same pose";
  g_no_vertex_arrays = 0;

  if (!have_shaders())
    GTEST_SKIP() << "no shader objects: processor skinning checked alone";
  ASSERT_EQ(shader_init(), 1);
  // Has to be set before the load, since the display list is made then.
  g_shaders_on = 1;
  ModelPart *gpu = load("gpu_strip.rk", text);
  ASSERT_NE(gpu, nullptr);
  EXPECT_NE(gpu->display_list, 0u) << "with shaders every part has a list";
  begin_scene(true);
  // The draw call does not choose the lit program here; the caller selects it before and returns
  // to the fixed pipeline after.
  shader_use(SHADER_LIT);
  model_draw_lit(gpu, kOrigin, kOrigin, kIdentity, kCentres, kTranslations, kRotations, 2);
  shader_use(SHADER_FIXED);
  const std::vector<bool> on_gpu = lit_mask();
  expect_same_pose(on_gpu, on_cpu);
  // The card skinned it: the part's arrays still hold the rest pose.
  EXPECT_EQ(gpu->positions[9][0], 0.75f);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Twelve bones are more than the programs hold: with shaders on, the model
// is skinned on the processor (no display list, the live arrays posed) and
// still bends where the last bone turns, rather than drawing with a cut
// palette.
TEST_F(ModelWindow, TwelveBoneModelWindowIsSkinnedOnTheProcessorUnderShaders)
{
  // The two-bone strip, drawn with shaders off, is the reference pose that the twelve-bone one has
  // to reproduce.
  ModelPart *two = load("two.rk", strip_model(2));
  ASSERT_NE(two, nullptr);
  begin_scene(true);
  model_draw_lit(two, kOrigin, kOrigin, kIdentity, kCentres, kTranslations, kRotations, 2);
  const std::vector<bool> bent = lit_mask();
  if (!have_shaders())
    GTEST_SKIP() << "no shader objects";
  ASSERT_EQ(shader_init(), 1);
  g_shaders_on = 1;
  ModelPart *twelve = load("twelve.rk", strip_model(12));
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(twelve->bone_count, 12);
  EXPECT_EQ(twelve->display_list, 0u) << "posed on the processor at every draw";
  // Twelve bones at 3, 3 and 9 floats each.
  float centres[36] = {}, translations[36] = {}, rotations[108] = {};
  for (int b = 0; b < 12; b++) {
    // Bones 1 to 10 hold no vertices, so they can repeat bone 0; only bone 11 must carry the turn.
    // If the palette were cut short, the right half would miss its bone and the masks would
    // differ.
    const int from = b == 11 ? 1 : 0;  // bone 11 turns as bone 1 of the two-bone strip
    std::copy(kCentres + 3 * from, kCentres + 3 * from + 3, centres + 3 * b);
    std::copy(kTranslations + 3 * from, kTranslations + 3 * from + 3, translations + 3 * b);
    std::copy(kRotations + 9 * from, kRotations + 9 * from + 9, rotations + 9 * b);
  }
  begin_scene(true);
  // The lit program is in use although the vertices are posed on the processor, so it must not
  // bend them a second time.
  shader_use(SHADER_LIT);
  model_draw_lit(twelve, kOrigin, kOrigin, kIdentity, centres, translations, rotations, 12);
  shader_use(SHADER_FIXED);
  expect_same_pose(lit_mask(), bent);
  // The right end (0.75, 0.15) turned a quarter: the live arrays hold the pose.
  EXPECT_NEAR(twelve->positions[9][0], -0.15f, 1e-6f);
  EXPECT_NEAR(twelve->positions[9][1], 0.75f, 1e-6f);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
