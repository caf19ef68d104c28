// A driver without fragment shaders (run under xvfb-run, the extension
// hidden by Mesa's override in a fresh process of this test binary): the
// probe sees no fragment shaders, no shader program is built, and a lit,
// textured model still draws through the fixed-function pipeline.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/glext.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

using namespace fixtures;

namespace {

constexpr const char *kChildMark = "QV_TEST_FIXED_FUNCTION_CHILD";
constexpr int kSide = 64;

// The checks, in the process whose driver hides the extension.
void fixed_function_checks(void)
{
  ZaplDisplay *display = zapl_gl_open("Quorvex fixed-function test", kSide, kSide, 32, 8, 24, 0, 0);
  ASSERT_NE(display, nullptr) << SDL_GetError();
  ZaplFrame *f = nullptr;
  for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(display)); i++)
    zapl_sleep(0, 10000);
  ASSERT_NE(f, nullptr);
  glext_probe();
  EXPECT_FALSE(glext_has_extension(g_gl_extensions, "GL_ARB_fragment_shader"));
  EXPECT_EQ(g_gl_has_fragment_shader, 0);
  EXPECT_EQ(shader_init(), 0);
  for (int slot = 0; slot < 8; slot++)
    EXPECT_EQ(shader_get_handle(slot), 0u) << slot;
  g_shaders_on = 0;  // what the front end keeps when the programs did not build

  // A quad over the left half, lit from the viewer, drawn from its list.
  TempDir dir;
  write_file(dir / "quad.rk", "RK1\n10 0 0 0 0 4 2\n"
                              "-1 -1 0 0 0 1 0 0\n0 -1 0 0 0 1 1 0\n0 1 0 0 0 1 1 1\n"
                              "-1 1 0 0 0 1 0 1\n0 1 2\n0 2 3\n");
  ModelPart *quad = model_load((dir / "quad.rk").c_str());
  ASSERT_NE(quad, nullptr);
  EXPECT_NE(quad->display_list, 0u);
  const unsigned char texel[4] = {255, 255, 255, 255};
  const unsigned white = tex_create_nomip(texel, 1, 1, 4);
  glfix::begin_lit_view(kSide);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glBindTexture(GL_TEXTURE_2D, white);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const float origin[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  model_draw_lit_simple(quad, origin, origin, identity);
  std::vector<unsigned char> px(kSide * kSide * 4);
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  const unsigned char *left = &px[(kSide / 2 * kSide + kSide / 4) * 4];
  const unsigned char *right = &px[(kSide / 2 * kSide + 3 * kSide / 4) * 4];
  EXPECT_NEAR(left[0], 191, 3);  // 0.25 ambient + 0.5 diffuse
  EXPECT_EQ(right[0], 0);
  GLint program = -1;
  glGetIntegerv(0x8B8D, &program);  // GL_CURRENT_PROGRAM
  EXPECT_EQ(program, 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  zapl_gl_swap(display);
  model_purge(1);
  GLuint gl = white;
  glDeleteTextures(1, &gl);
  zapl_gl_close(display);
}

TEST(FixedFunctionWindow, WithoutFragmentShadersNoProgramIsBuiltAndModelsStillDraw)
{
  if (!video_available())
    GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
  if (getenv(kChildMark)) {
    fixed_function_checks();
    return;
  }
  // Mesa reads the override once per process, so the checks run in a fresh
  // one; its gtest output comes back through a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    setenv(kChildMark, "1", 1);
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_fragment_shader", 1);
    execl("/proc/self/exe", "/proc/self/exe",
          "--gtest_filter=FixedFunctionWindow.WithoutFragmentShadersNoProgramIsBuiltAndModelsStillDraw",
          (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, (size_t)n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
