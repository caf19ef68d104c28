// The world view in a real GL context: which sky face each look direction
// shows, a near far plane, "--fugly", half-transparent billboards in either
// table order, and the mirrored lens flare with what hides it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "core/ui.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// Draws the sky, billboards and lens flares into the back buffer of a 160 x 120 window and checks
// single pixels read back from it. The window and seven flat-colour textures are made once for the
// suite, while SetUp points the renderer's globals at them and gives each test empty tables. A
// test fills the tables, calls draw and then pixel, in that order, because nothing is swapped to
// the screen. Without a window the tests are skipped.
constexpr int W = 160, H = 120;

struct Rgb {
  int r, g, b;
};

struct SceneWindow : ::testing::Test {
  static ZaplDisplay *display;
  static unsigned textures[7];   // five sky faces, white, dark
  static void SetUpTestSuite()
  {
    // Makes Mesa's software rasteriser draw in the calling thread. It has to be set before the
    // context exists, and the last 0 keeps a value the user has already set.
    setenv("LP_NUM_THREADS", "0", 0);
    if (!video_available())
      return;
    display = zapl_gl_open("Quorvex scene test", W, H, 32, 8, 24, 0, 0);
    if (!display)
      return;
    // The first five go into g_sky_textures in the order north, east, south, west, up; 5 is white
    // and 6 dark, for billboards and flares.
    const unsigned char colours[7][3] = {{200, 0, 0},     {0, 200, 0},   {240, 240, 240}, {200, 200, 0},
                                         {0, 0, 200},     {255, 255, 255}, {20, 20, 20}};
    glGenTextures(7, textures);
    for (int i = 0; i < 7; i++) {
      unsigned char px[4 * 3];
      for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++)
          px[k * 3 + c] = colours[i][c];
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      // A row is 2 texels of 3 bytes, 6 in all. With the default alignment of 4, GL would step 8
      // bytes per row and read past the 12 bytes of px.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
      // The default minifying filter wants mipmaps; with only level 0 loaded the texture would be
      // incomplete and not be sampled.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
  }
  static void TearDownTestSuite()
  {
    if (display) {
      glDeleteTextures(7, textures);
      zapl_gl_close(display);
    }
    display = nullptr;
  }
  void SetUp() override
  {
    if (!display)
      GTEST_SKIP() << "no GL window";
    g_window_width = W;
    g_window_height = H;
    g_near_plane = 0.25f;
    g_far_plane = 5000;
    g_fog_density = 0;
    for (int f = 0; f < 5; f++)
      g_sky_textures[f] = textures[f];
    g_scene_fugly = 0;
    lens_flare.selected = 1;
    // Sky, billboards and flares only: no ground or objects from other tests.
    saved_terrain = g_terrain;
    g_terrain = nullptr;
    saved_objects = g_objects.count;
    // Only the count is hidden; the object storage stays as it is, so putting the count back in
    // TearDown restores the table.
    g_objects.count = 0;
    grow_init(&g_billboards, (int)sizeof(Billboard));
    grow_init(&g_billboard_sort, 4);
    grow_init(&g_flares, (int)sizeof(Flare));
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }
  void TearDown() override
  {
    // TearDown also runs after a skip in SetUp, when no table was made and nothing was saved.
    if (!display)
      return;
    grow_free(&g_billboards);
    grow_free(&g_billboard_sort);
    grow_free(&g_flares);
    g_billboards = g_billboard_sort = g_flares = GrowArray{};
    for (TexId &t : g_sky_textures)
      t = 0;
    g_scene_fugly = 0;
    g_terrain = saved_terrain;
    g_objects.count = saved_objects;
  }
  Terrain *saved_terrain = nullptr;
  int saved_objects = 0;
  // y counts from the bottom row, as GL has it, so H - 2 is near the top of the picture.
  static Rgb pixel(int x, int y)
  {
    unsigned char p[3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  static void draw(float pitch, float yaw)
  {
    float rot[9];
    scene_matrix_from_angles(rot, pitch, yaw);
    const float eye[3] = {0, 10, 0};
    scene_draw_world(eye, rot, 90, -1);
    glFinish();
  }
  // Adds one billboard and two sort slots for it, so the sort table stays twice as long as the
  // billboard table. Callers give y half the height below the point to cover: y 6 with height 8 is
  // centred on the eye height of 10.
  static void billboard(float x, float y, float z, float h, unsigned tex, uint8_t r, uint8_t g, uint8_t b,
                        uint8_t a)
  {
    Billboard bb = {};
    bb.x = x;
    bb.y = y;
    bb.z = z;
    bb.height = h;
    bb.aspect = 1;
    bb.texture = tex;
    bb.r = r;
    bb.g = g;
    bb.b = b;
    bb.a = a;
    const int zero = 0;
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboards, &bb);
  }
};
ZaplDisplay *SceneWindow::display = nullptr;
unsigned SceneWindow::textures[7];

bool near(Rgb a, Rgb b, int tol)
{
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(SceneWindow, EachLookDirectionShowsItsSkyFace)
{
  struct Case {
    const char *name;
    float pitch, yaw;
    Rgb expect;
  };
  const float p = (float)M_PI;
  // Each face has its own colour, so two swapped faces fail by name. Pitch 1.5 is just short of
  // straight up (pi / 2 is about 1.571).
  const Case cases[] = {
      {"yaw 0: south", 0, 0, {240, 240, 240}},      {"yaw pi/2: east", 0, p / 2, {0, 200, 0}},
      {"yaw pi: north", 0, p, {200, 0, 0}},         {"yaw 3pi/2: west", 0, 3 * p / 2, {200, 200, 0}},
      {"pitch 1.5: up", 1.5f, 0, {0, 0, 200}},
  };
  for (const Case &c : cases) {
    draw(c.pitch, c.yaw);
    const Rgb got = pixel(W / 2, H / 2);
    EXPECT_TRUE(near(got, c.expect, 3)) << c.name << ": " << got.r << " " << got.g << " " << got.b;
  }
}

TEST_F(SceneWindow, NearFarPlaneStillShowsTheSkyAndFuglyClears)
{
  // Starts from black so that the 240 grey expected below can't be left over from an earlier
  // picture.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  g_far_plane = 1000;
  draw(0, 0);
  EXPECT_TRUE(near(pixel(W / 2, H / 2), {240, 240, 240}, 3)) << "the cube fits inside the far plane";
  EXPECT_TRUE(near(pixel(2, H - 2), {240, 240, 240}, 3)) << "corner";
  g_scene_fugly = 1;
  glClearColor(50 / 255.0f, 153 / 255.0f, 204 / 255.0f, 1);
  draw(0, 0);
  EXPECT_TRUE(near(pixel(W / 2, H - 2), {50, 153, 204}, 1)) << "no sky, colour cleared";
}

TEST_F(SceneWindow, HalfTransparentBillboardsBlendTheSameInEitherTableOrder)
{
  Rgb got[2];
  for (int order = 0; order < 2; order++) {
    // Gives each order empty tables. TearDown must come first: a second SetUp alone would save the
    // null terrain and zero object count as the values to restore.
    TearDown();
    SetUp();
    // Red 10 ft and blue 20 ft ahead (the camera looks along +z from y 10).
    const float near_z = 10, far_z = 20;
    for (int k = 0; k < 2; k++) {
      // Order 0 adds red then blue, order 1 blue then red; the depths go with the colours, so only
      // the table order changes.
      const bool red = (k == 0) == (order == 0);
      billboard(0, 6, red ? near_z : far_z, 8, textures[5], red ? 255 : 0, 0, red ? 0 : 255, 128);
    }
    draw(0, 0);
    got[order] = pixel(W / 2, H / 2);
    EXPECT_EQ(g_stat_billboards, 2);
  }
  EXPECT_TRUE(near(got[0], got[1], 1)) << got[0].r << " " << got[0].b << " vs " << got[1].r << " " << got[1].b;
  // Ordinary alpha blending over the 240 sky gives about red 188, blue 123 when the far one is
  // drawn first, and the reverse when it is drawn last.
  EXPECT_GT(got[0].r, got[0].b) << "the near red one on top";
}

TEST_F(SceneWindow, MirroredFlareAddsLightUnlessHiddenOrSwitchedOff)
{
  g_sky_textures[2] = textures[5];   // a white south face: the source is bright
  Flare f = {};
  f.pos[0] = 0.3f;
  f.pos[1] = 0.2f;
  f.pos[2] = 1;
  f.is_direction = 1;
  f.element_count = 1;
  // Only the blue part of the element's colour is set, so the checks below compare blue alone.
  f.elements[0] = {{0, -1}, {0, 0, 0.5f}, 0.1f, textures[5]};
  grow_append(&g_flares, &f);
  // The source lies at (-0.3, 0.2) on the unit-distance plane (right is -x
  // for yaw 0), world (3, 12, 10) at 10 ft; its mirror at (0.3, -0.2),
  // world (-3, 8, 10).
  auto mirror = [] {
    const float hw = g_view_half_width, hh = g_view_half_height;
    const float sx = 0.3f, sy = -0.2f;
    return pixel((int)((sx + hw) / (2 * hw) * W), (int)((sy + hh) / (2 * hh) * H));
  };
  // A dark opaque billboard under the mirror point, so the added light shows.
  billboard(-3.0f, 7.5f, 10, 1, textures[6], 255, 255, 255, 255);
  draw(0, 0);
  const Rgb with = mirror();
  lens_flare.selected = 0;
  draw(0, 0);
  const Rgb without = mirror();
  EXPECT_GT(with.b, without.b + 60) << "the b = -1 element lands on the mirror point";
  // A dark billboard over the source hides the flare.
  lens_flare.selected = 1;
  // Spans y 11.5 to 12.5, centred on the source at y 12. The flare is switched on again first, so
  // missing light can only come from the cover.
  billboard(3.0f, 11.5f, 10, 1, textures[6], 255, 255, 255, 255);
  draw(0, 0);
  EXPECT_LE(mirror().b, without.b + 2) << "source covered: no flare";
}

}  // namespace
