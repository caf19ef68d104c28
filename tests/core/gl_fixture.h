// Fixtures of the GL-layer tests: console lines since a mark, the texture
// cache emptied between tests, and one shared window with a current GL
// context for the tests with "Window" in their names.
#pragma once
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "core/file_fixtures.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

namespace glfix {

// Console lines printed since the mark, oldest first.
struct ConsoleMark {
  int start = g_console_next;
  std::string text() const
  {
    std::string out;
    for (int i = start; i != g_console_next; i = (i + 1) % CONSOLE_LINES)
      out += std::string(g_console_lines[i]) + "\n";
    return out;
  }
  bool has(const std::string &what) const { return text().find(what) != std::string::npos; }
  int count(const std::string &what) const
  {
    int n = 0;
    const std::string all = text();
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
      n++;
    return n;
  }
};

// Empties the cache and puts its settings back to their defaults.
inline void reset_texture_state()
{
  tex_purge(1);
  g_tex_serial = 0;
  g_tex_memory = 0;
  g_texture_reduction = 0;
  g_texture_compress = 1;
  g_debug_level = 0;
}

// A side x side view with identity matrices, cleared to black, lit by light
// 0 from the viewer (ambient 0.25, diffuse 0.5, no specular, no light-model
// ambient) on a white material: a facing lit part reads 0.75.
inline void begin_lit_view(int side)
{
  glViewport(0, 0, side, side);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const float light_pos[4] = {0, 0, 1, 0}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
  const float ambient[4] = {0.25f, 0.25f, 0.25f, 1}, black[4] = {0, 0, 0, 1};
  const float one[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
}

// One window for the whole suite: its context stays current between tests.
struct GlWindow : ::testing::Test {
  static ZaplDisplay *display;
  static void SetUpTestSuite()
  {
    // A software driver's worker threads outlive the context; forked tests
    // later in the run would report them as running threads.
    setenv("LP_NUM_THREADS", "0", 0);
    if (video_available())
      display = zapl_gl_open("Quorvex GL test", 64, 64, 32, 8, 24, 0, 0);
  }
  static void TearDownTestSuite()
  {
    reset_texture_state();
    zapl_gl_close(display);
    display = nullptr;
  }
  void SetUp() override
  {
    if (!display)
      GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    reset_texture_state();
  }
  void TearDown() override
  {
    if (display)
      reset_texture_state();
  }
};
inline ZaplDisplay *GlWindow::display = nullptr;

}  // namespace glfix
