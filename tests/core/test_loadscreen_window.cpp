// The loading screen read back from a real driver (run under xvfb-run) in a
// 4:3 and a 21:9 window: the title image covers the view as a 2:1 rectangle,
// full height and cut at the sides at 4:3, full width and cut above and
// below at 21:9, so the horizon of the sample title lands on the rows its
// rectangle puts it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/loadscreen.h"
#include "core/texture.h"
#include "core/ui.h"
#include "globals/globals.h"
#include "mkdata/mkdata_fonts.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

using namespace fixtures;

namespace {

struct Rgb {
  int r, g, b;
};

// The back buffer of the frame, rows top to bottom.
std::vector<Rgb> read_frame(int w, int h)
{
  std::vector<unsigned char> px((size_t)w * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<Rgb> out((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const unsigned char *p = &px[((size_t)(h - 1 - y) * w + x) * 4];
      out[(size_t)y * w + x] = {p[0], p[1], p[2]};
    }
  return out;
}

TEST(LoadscreenWindow, TitleCoversTheViewAt4To3AndAt21To9)
{
  if (!video_available())
    GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
  TempDir game_dir;
  ASSERT_TRUE(run_mkdata(game_dir.path));
  GameFolder game(game_dir.path);
  struct Case {
    const char *name;
    int w, h;
  };
  const Case cases[] = {{"4:3", 256, 192}, {"21:9", 336, 144}};
  for (const Case &c : cases) {
    ZaplDisplay *display = zapl_gl_open("Quorvex loading screen test", c.w, c.h, 32, 8, 24, 0, 0);
    ASSERT_NE(display, nullptr) << c.name;
    ZaplFrame *f = nullptr;
    for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(display)); i++)
      zapl_sleep(0, 10000);
    ASSERT_NE(f, nullptr) << c.name;
    ASSERT_EQ(f->width, c.w) << c.name;
    ASSERT_EQ(f->height, c.h) << c.name;
    g_title_texture = tex_load("!@title.png");
    ASSERT_NE(g_title_texture, 0u) << c.name;
    scene_set_projection(f->width, f->height, 110);
    loadscreen_draw("");  // no caption over the sky
    const std::vector<Rgb> px = read_frame(c.w, c.h);
    zapl_gl_swap(display);

    float r[4];
    loadscreen_title_rect(g_view_half_width, g_view_half_height, r);
    const float hw = g_view_half_width, hh = g_view_half_height;
    if (c.w * 3 == c.h * 4) {
      EXPECT_FLOAT_EQ(r[1], hh) << "full height";
      EXPECT_LT(r[0], -hw) << "cut at the sides";
    } else {
      EXPECT_FLOAT_EQ(r[0], -hw) << "full width";
      EXPECT_GT(r[1], hh) << "cut above and below";
    }
    // No black: the image covers every edge of the view.
    for (int x : {0, c.w / 2, c.w - 1})
      for (int y : {0, c.h / 2}) {
        const Rgb p = px[(size_t)y * c.w + x];
        EXPECT_GT(p.r + p.g + p.b, 60) << c.name << " at " << x << "," << y;
      }
    // Columns across the view, scanned up from above the build label: the
    // first sky pixel is the horizon, at the image row the rectangle maps.
    for (int i = 1; i < 8; i++) {
      const int x = c.w * i / 8;
      const float vx = ((x + 0.5f) / c.w * 2 - 1) * hw;
      const int image_x = (int)((vx - r[0]) / (r[2] - r[0]) * MKDATA_TITLE_W);
      int horizon = -1;
      for (int y = c.h * 9 / 10; y >= 0 && horizon < 0; y--) {
        const Rgb p = px[(size_t)y * c.w + x];
        if (p.b > 60)  // sky keeps its blue above 80, the dirt below 40
          horizon = y;
      }
      ASSERT_GE(horizon, 0) << c.name << " column " << x;
      const float vy = (1 - (horizon + 0.5f) / c.h * 2) * hh;
      const float image_y = (r[1] - vy) / (r[1] - r[3]) * MKDATA_TITLE_H;
      // The horizon is a few image pixels soft in the reduced mip levels.
      EXPECT_NEAR(image_y, mkdata_title_hill(image_x), 6.0f) << c.name << " column " << x;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.name;
    tex_purge(1);
    g_title_texture = 0;
    zapl_gl_close(display);
  }
}

}  // namespace
