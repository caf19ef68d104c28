// The ground drawn with a real GL context (run under xvfb-run): the sample
// track loads with each texture method the driver allows, the pages refresh
// one per update, and the drawn frame shows the ground's colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/glext.h"
#include "core/mem.h"
#include "core/shader.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "terrain/gl_frame.h"
#include "terrain/ground_fixture.h"
#include "terrain/terrain_test_files.h"

using namespace groundfix;

namespace {

constexpr int kWindow = 256;
std::string g_game;

struct GroundWindow : ::testing::Test {
  static ZaplDisplay *display;
  static void SetUpTestSuite() {
    g_game = terrain_test_make_game("ground_window");
    ASSERT_FALSE(g_game.empty());
    if (!video_available()) return;
    display = zapl_gl_open("Quorvex ground test", kWindow, kWindow, 32, 0, 24, 0, 0);
    if (display) glext_probe();
  }
  static void TearDownTestSuite() {
    tex_purge(1);
    shader_release_all();
    zapl_gl_close(display);
    display = nullptr;
    ASSERT_EQ(terrain_test_remove_game(g_game), 0);
  }

  SavedSettings saved;
  int saved_fbo = g_fbo_available, saved_maps = g_terrain_normal_maps, saved_light = g_dynamic_lighting;
  int saved_size = g_ground_texture_size, saved_w = g_window_width, saved_h = g_window_height;
  std::unique_ptr<Terrain> t{new Terrain()};
  void SetUp() override {
    if (!display) GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    g_terrain_no_gl = 0;
    g_fbo_available = g_gl_has_framebuffer_object;
    g_near_page_min_level = 1;
    g_ground_mipmaps = 1;
    g_window_width = g_window_height = kWindow;
    terrain_free(t.get());
  }
  void TearDown() override {
    if (display) terrain_free(t.get());
    g_fbo_available = saved_fbo;
    g_terrain_normal_maps = saved_maps;
    g_dynamic_lighting = saved_light;
    g_ground_texture_size = saved_size;
    g_window_width = saved_w;
    g_window_height = saved_h;
  }

  // Eye h feet above world (x, z), looking straight down.
  void look_down(float x, float z, float h) {
    t->eye[0] = x;
    t->eye[1] = terrain_height_at(t.get(), x, z) + h;
    t->eye[2] = z;
    t->view_dir[0] = t->view_dir[2] = 0.0f;
    t->view_dir[1] = -1.0f;
  }
  // The frame as the scene would draw it: pages first, then the ground.
  std::vector<unsigned char> draw_frame(int updates) {
    for (int k = 0; k < updates; k++) terrain_update_pages(t.get());
    gl_test_begin_frame(kWindow);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);  // the camera's -z along world -y
    glTranslatef(-t->eye[0], -t->eye[1], -t->eye[2]);
    terrain_draw(t.get());
    return gl_test_read_frame(kWindow);
  }
  static const unsigned char *centre(const std::vector<unsigned char> &px) {
    return &px[3 * ((size_t)(kWindow / 2) * kWindow + kWindow / 2)];
  }
  // The colour the ground should have under world (x, z): the tile's mean
  // colour times the light there (half intensity bytes).
  std::vector<int> expected(float x, float z) {
    static const int kTile[4][3] = {{140, 100, 60}, {60, 130, 40}, {90, 70, 50}, {100, 115, 50}};
    int type = t->tilemap[(int)(x / t->cell_size2) + ((int)(z / t->cell_size2) << t->levels)];
    const unsigned char *s = t->shading + 3 * ((size_t)std::lround(x / t->cell_size) +
                                               (size_t)std::lround(z / t->cell_size) * t->side);
    std::vector<int> out(3);
    for (int c = 0; c < 3; c++) out[c] = (int)((kTile[type][c] + 7.5) * s[c] * 2 / 255.0);
    return out;
  }
  int usable() const {
    int n = 0;
    for (int d = 0; d < NEAR_PAGE_LEVELS; d++)
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) n += t->near_page_state[d][r][c] == 1;
    return n;
  }
};
ZaplDisplay *GroundWindow::display = nullptr;

TEST_F(GroundWindow, EveryMethodDrawsTheGroundsColours) {
  struct Case {
    int method;
    int arrays_off;
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {2, 1}};
  for (const Case &k : cases) {
    g_no_vertex_arrays = k.arrays_off;
    ASSERT_EQ(terrain_load(t.get(), "@testtrack", k.method), 1) << k.method;
    int want_method = k.method == 3 && !g_gl_has_framebuffer_object ? 1 : k.method;
    EXPECT_EQ(t->texture_method, want_method) << k.method;
    float e = t->extent;
    // Flat ground away from the decals: dirt inside the loop, grass beside it.
    const float probes[][2] = {{0.12f * e, 0.5f * e}, {0.3f * e, 0.5f * e}, {0.5f * e, 0.45f * e}};
    for (const auto &p : probes) {
      look_down(p[0], p[1], 12.0f);
      std::vector<unsigned char> px = draw_frame(100);
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << k.method;
      std::vector<int> want = expected(p[0], p[1]);
      const unsigned char *got = centre(px);
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(got[c], want[c], 24) << "method " << k.method << " at " << p[0] << ", " << p[1] << " channel " << c;
      // The whole view is ground: no clear colour anywhere.
      int magenta = 0;
      for (size_t i = 0; i < px.size(); i += 3) magenta += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255;
      EXPECT_EQ(magenta, 0) << k.method;
    }
    EXPECT_GT(t->ground_vertices_drawn, 0);
    terrain_free(t.get());
  }
}

TEST_F(GroundWindow, PagesRefreshOnePerUpdate) {
  for (int method : {1, 2, 3}) {
    if (method == 3 && !g_gl_has_framebuffer_object) continue;
    ASSERT_EQ(terrain_load(t.get(), "@testtrack", method), 1);
    look_down(0.3f * t->extent, 0.5f * t->extent, 12.0f);
    terrain_update_pages(t.get());
    for (int k = 0; k < 4; k++) EXPECT_EQ(t->far_page_state[k], 0) << method;
    EXPECT_EQ(usable(), 1) << method;
    // The first near page is the level-5 page (0, 0): no checker any more.
    TexId page = t->near_page_texture[5][0][0];
    int p = t->page_size;
    std::vector<unsigned char> texels((size_t)p * p * 3);
    glBindTexture(GL_TEXTURE_2D, page);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    if (method == 1) {
      // Uploaded as composed, level 0 and the first mip level.
      EXPECT_EQ(std::memcmp(texels.data(), t->scratch_image, texels.size()), 0);
      std::vector<unsigned char> level1((size_t)p * p * 3 / 4);
      glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
      EXPECT_EQ(std::memcmp(level1.data(), t->scratch_image + texels.size(), level1.size()), 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    double green = 0;
    for (size_t i = 1; i < texels.size(); i += 3) green += texels[i];
    green /= (double)p * p;
    EXPECT_GT(green, 60.0) << method;  // the checker of level 5 is 0 or 42
    for (int update = 2; update <= 10; update++) {
      terrain_update_pages(t.get());
      EXPECT_EQ(usable(), update) << method;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << method;
    terrain_free(t.get());
  }
}

TEST_F(GroundWindow, LowDetailTexturesCoverTheGridWithTheirBorder) {
  struct Case {
    const char *track;
    int count, last_width;
  };
  const Case cases[] = {{"@testtrack", 1, 512}, {"@valley", 3, 512}};
  for (const Case &k : cases) {
    ASSERT_EQ(terrain_load(t.get(), k.track, 2), 1);
    ASSERT_EQ(t->lowdetail_count, k.count);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[k.count - 1]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, k.last_width) << k.track;
    EXPECT_EQ(h, 512) << k.track;
    // Texel (64 + 3, 64 + 5) of the first texture is grid point (3, 5).
    std::vector<unsigned char> texels((size_t)w * h * 3);
    glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels[3 * (69 * 512 + 67)], t->shading[3 * (3 + 5 * t->side)]) << k.track;
    EXPECT_EQ(texels[0], t->shading[0]) << k.track;  // before the grid: its edge
    terrain_free(t.get());
  }
}

TEST_F(GroundWindow, NormalMappedGroundDrawsWithTheShaders) {
  if (!glext_shaders_possible() || !shader_init()) GTEST_SKIP() << "no shader programs on this driver";
  g_terrain_normal_maps = 1;
  g_dynamic_lighting = 1;
  int method = g_gl_has_framebuffer_object ? 3 : 2;
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", method), 1);
  ASSERT_EQ(t->normal_mapping, 1);
  look_down(0.3f * t->extent, 0.5f * t->extent, 12.0f);
  // The program fogs by the fog state: none here (the default density is 1).
  glFogf(GL_FOG_DENSITY, 0.0f);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  std::vector<unsigned char> px = draw_frame(100);
  glDisable(GL_LIGHTING);
  glFogf(GL_FOG_DENSITY, 1.0f);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(g_shader_current, SHADER_FIXED);
  const unsigned char *got = centre(px);
  EXPECT_FALSE(got[0] == 255 && got[1] == 0 && got[2] == 255);
  EXPECT_GT(got[1], got[2]);  // grass: more green than blue, lit or not
}


// Console lines since a mark that start with a text.
struct Lines {
  int first = g_console_next;
  int count(const char *prefix) const {
    int n = 0;
    for (int k = first; k != g_console_next; k = (k + 1) % CONSOLE_LINES)
      n += std::strncmp(g_console_lines[k], prefix, std::strlen(prefix)) == 0;
    return n;
  }
};

// A framebuffer object that cannot take a page of the asked size (beyond
// the driver's largest texture) is found at load: said once, and the copy
// method draws the ground instead of leaving placeholder pages.
TEST_F(GroundWindow, RefusingFramebufferFallsBackToCopyAtLoad) {
  if (!g_gl_has_framebuffer_object) GTEST_SKIP() << "no framebuffer objects on this driver";
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  g_ground_texture_size = 2 * max;
  Lines lines;
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", 3), 1);
  EXPECT_EQ(t->texture_method, 2);
  EXPECT_EQ(t->page_size, 256);
  EXPECT_EQ(t->framebuffer, 0u);
  EXPECT_EQ(lines.count("Framebuffer error "), 1);
  EXPECT_EQ(lines.count("Terrain texture rendering with CopyTexSubImage"), 1);
  float x = 0.3f * t->extent, z = 0.5f * t->extent;
  look_down(x, z, 12.0f);
  std::vector<unsigned char> px = draw_frame(100);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  std::vector<int> want = expected(x, z);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(centre(px)[c], want[c], 24) << "channel " << c;
  EXPECT_EQ(lines.count("Framebuffer error "), 1);
}

// A page the framebuffer object refuses later (here one with no image) is
// said once; the terrain goes over to copying and keeps drawing pages.
TEST_F(GroundWindow, PageRefusedByTheFramebufferIsSaidOnceAndCopied) {
  if (!g_gl_has_framebuffer_object) GTEST_SKIP() << "no framebuffer objects on this driver";
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", 3), 1);
  ASSERT_EQ(t->texture_method, 3);
  GLuint empty = 0;
  glGenTextures(1, &empty);
  glBindTexture(GL_TEXTURE_2D, empty);  // a 2D texture without a level 0
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &t->near_page_texture[5][0][0]);
  t->near_page_texture[5][0][0] = empty;
  look_down(0.3f * t->extent, 0.5f * t->extent, 12.0f);
  Lines lines;
  for (int update = 1; update <= 6; update++) {
    terrain_update_pages(t.get());
    EXPECT_EQ(usable(), update);
    while (glGetError() != GL_NO_ERROR) {  // copying into the empty texture itself fails
    }
  }
  EXPECT_EQ(lines.count("Framebuffer error "), 1);
  EXPECT_EQ(t->texture_method, 2);
  for (int k = 0; k < 4; k++) EXPECT_EQ(t->far_page_state[k], 0) << k;
}

// The copy method reads the back buffer's lower left page: a window smaller
// than a page leaves every page waiting (not ready, no GL error) until the
// window holds one again.
TEST_F(GroundWindow, CopyPagesWaitForAWindowThatHoldsThem) {
  g_ground_texture_size = 256;
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", 2), 1);
  ASSERT_EQ(t->texture_method, 2);
  ASSERT_EQ(t->page_size, 256);
  look_down(0.3f * t->extent, 0.5f * t->extent, 12.0f);
  g_window_width = 200;
  for (int k = 0; k < 3; k++) terrain_update_pages(t.get());
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(usable(), 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(t->far_page_state[k], -1) << k;
  g_window_width = kWindow;
  terrain_update_pages(t.get());
  EXPECT_EQ(usable(), 1);
  for (int k = 0; k < 4; k++) EXPECT_EQ(t->far_page_state[k], 0) << k;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
