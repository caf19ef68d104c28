// Track objects drawn with a real GL context (run under xvfb-run): a
// statue of the sample data stands where it was placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/glext.h"
#include "core/model.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "terrain/gl_frame.h"
#include "terrain/terrain.h"
#include "terrain/terrain_test_files.h"
#include "terrain/track.h"

namespace {

constexpr int kWindow = 256;

struct ObjectsWindow : ::testing::Test {
  static ZaplDisplay *display;
  static std::string &game() {
    static std::string g;
    return g;
  }
  static void SetUpTestSuite() {
    game() = terrain_test_make_game("objects_window");
    ASSERT_FALSE(game().empty());
    if (!video_available()) return;
    display = zapl_gl_open("Quorvex objects test", kWindow, kWindow, 32, 0, 24, 0, 0);
    if (display) glext_probe();
  }
  static void TearDownTestSuite() {
    model_purge(1);
    tex_purge(1);
    zapl_gl_close(display);
    display = nullptr;
    ASSERT_EQ(terrain_test_remove_game(game()), 0);
  }
  Terrain *saved_terrain = g_terrain;
  int saved_no_gl = g_terrain_no_gl, saved_shaders = g_shaders_on;
  void SetUp() override {
    if (!display) GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    g_terrain_no_gl = 0;
    g_shaders_on = 0;
    g_terrain = nullptr;  // no ground: the statue stands at height 0
  }
  void TearDown() override {
    track_free_objects();
    g_terrain = saved_terrain;
    g_terrain_no_gl = saved_no_gl;
    g_shaders_on = saved_shaders;
  }
};
ZaplDisplay *ObjectsWindow::display = nullptr;

// The start gate (a bar 3.8 ft wide at 0.9 ft, on two posts) seen from 3 ft
// in front at the bar's height, cleared to magenta first.
TEST_F(ObjectsWindow, DrawAllShowsAStatueWhereItStands) {
  int i = object_add(0, 0, 0, 0, "@startgate.rk", "@startgate.ppm", nullptr);
  ASSERT_GE(i, 0);
  const TrackObject *o = (const TrackObject *)grow_at(&g_objects, i);
  ASSERT_NE(o->model, nullptr);
  ASSERT_NE(o->texture, 0u);
  // A second statue without a model is passed over.
  object_add(0, 0, 1, 0, nullptr, "@startgate.ppm", nullptr);

  const float camera[3] = {0.0f, 0.9f, 3.0f};
  gl_test_begin_frame(kWindow);
  glTranslatef(-camera[0], -camera[1], -camera[2]);
  int changes = g_stat_texture_changes;
  object_draw_all(camera);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(g_stat_texture_changes, changes + 1);
  std::vector<unsigned char> px = gl_test_read_frame(kWindow);
  auto clear_at = [&](int x, int y) {
    const unsigned char *p = &px[3 * ((size_t)y * kWindow + x)];
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
  };
  // About 2.9 ft from the front faces the view is 5.8 ft across: the middle
  // row crosses the bar and both posts (4.5 ft, about 200 pixels), the post
  // fronts lie 88 to 101 pixels either side of the middle.
  EXPECT_FALSE(clear_at(kWindow / 2, kWindow / 2)) << "the bar in the middle";
  int bar = 0;
  for (int x = 0; x < kWindow; x++) bar += !clear_at(x, kWindow / 2);
  EXPECT_GT(bar, 185);
  EXPECT_LT(bar, 220);
  EXPECT_FALSE(clear_at(kWindow / 2 + 95, kWindow / 2 - 25)) << "the right post below the bar";
  EXPECT_FALSE(clear_at(kWindow / 2 - 95, kWindow / 2 - 25)) << "the left post below the bar";
  EXPECT_TRUE(clear_at(kWindow / 2, kWindow / 2 - 25)) << "nothing between the posts";
  EXPECT_TRUE(clear_at(kWindow / 2, kWindow - 10)) << "nothing above the gate";
}

}  // namespace
