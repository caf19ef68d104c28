// A yz250f(2017) built from the sample data and drawn with its rider through
// the model drawing, each part model at its body's transform (run under
// xvfb-run): the bike and rider cover the screen box their bodies project
// to, wheels and rider included, and nothing is drawn far outside it.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_fixture.h"
#include "core/file_fixtures.h"
#include "core/model.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

using namespace bike_test;

namespace {

constexpr int kW = 192, kH = 144;
const float kClear[3] = {0.2f, 0.4f, 0.6f};

struct Screen {
  int x, y;  // pixels, rows from the top
};

// The body's pose as a GL matrix (ODE rotations are 3 x 4, row major).
void body_matrix(dBodyID body, float m[16])
{
  const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      m[col * 4 + row] = (float)r[row * 4 + col];
  m[3] = m[7] = m[11] = 0;
  m[12] = (float)p[0], m[13] = (float)p[1], m[14] = (float)p[2], m[15] = 1;
}

// The camera's projection of a world point, with the matrices now set.
Screen project(const dReal *p)
{
  float mv[16], pr[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  glGetFloatv(GL_PROJECTION_MATRIX, pr);
  float e[4], c[4];
  for (int i = 0; i < 4; i++)
    e[i] = mv[i] * (float)p[0] + mv[4 + i] * (float)p[1] + mv[8 + i] * (float)p[2] + mv[12 + i];
  for (int i = 0; i < 4; i++)
    c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
  return {(int)((c[0] / c[3] + 1) * 0.5f * kW), (int)((1 - c[1] / c[3]) * 0.5f * kH)};
}

struct BikeDrawWindow : BikeTest {
  fixtures::TempDir game_dir;
  std::unique_ptr<fixtures::GameFolder> game;
  ZaplDisplay *display = nullptr;
  void SetUp() override
  {
    if (!video_available())
      GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    BikeTest::SetUp();
    ASSERT_TRUE(fixtures::run_mkdata(game_dir.path));
    game.reset(new fixtures::GameFolder(game_dir.path));
    display = zapl_gl_open("Quorvex bike drawing test", kW, kH, 32, 8, 24, 0, 0);
    ASSERT_NE(display, nullptr) << SDL_GetError();
    g_shaders_on = 0;
  }
  void TearDown() override
  {
    BikeTest::TearDown();  // the bikes give back their textures first
    tex_purge(1);
    model_purge(1);
    zapl_gl_close(display);
    game.reset();
  }
};

TEST_F(BikeDrawWindow, TheSampleYz250fAndItsRiderCoverTheirScreenBox)
{
  ZaplFrame *f = nullptr;
  for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(display)); i++)
    zapl_sleep(0, 10000);
  ASSERT_NE(f, nullptr);
  Bike *b = make("yz250f(2017)");
  ASSERT_NE(b->frame_model, nullptr);
  ASSERT_NE(b->rider_body_model, nullptr);
  ASSERT_NE(b->front_wheel_model, nullptr);
  ASSERT_NE(b->bike_texture, 0u);

  // From the rider's right, level with the frame, 12 ft away.
  const dReal *frame = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const float eye[3] = {(float)frame[0] + 12, (float)frame[1] + 0.5f, (float)frame[2]};
  for (int k = 0; k < 3; k++)
    g_camera_eye[k] = eye[k];
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.375, 0.375, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(-90, 0, 1, 0);  // looking along -x
  glTranslatef(-eye[0], -eye[1], -eye[2]);
  glClearColor(kClear[0], kClear[1], kClear[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

  const struct {
    ModelPart *model;
    int body;
    unsigned texture;
  } parts[] = {
      {b->frame_model, FRAME_BODY, b->bike_texture},
      {b->side_plates_model, FRAME_BODY, b->bike_texture},
      {b->upper_fork_model, STEERING_BODY, b->bike_texture},
      {b->front_plate_model, STEERING_BODY, b->bike_texture},
      {b->lower_fork_model, LOWER_FORK_BODY, b->bike_texture},
      {b->swingarm_model, SWINGARM_BODY, b->bike_texture},
      {b->front_wheel_model, FRONT_WHEEL_BODY, b->wheels_texture},
      {b->rear_wheel_model, REAR_WHEEL_BODY, b->wheels_texture},
      {b->rider_body_model, RIDER_BODY, b->body_texture},
      {b->rider_head_model, RIDER_BODY, b->helmet_texture},
      {b->rider_plate_model, RIDER_BODY, b->plate_texture},
  };
  g_model_vertices = g_model_triangles = 0;
  for (const auto &p : parts) {
    if (!p.model)
      continue;
    float m[16];
    body_matrix(b->bodies[p.body], m);
    const float rotation[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glPushMatrix();
    glMultMatrixf(m);
    model_draw_lit_simple(p.model, eye, m + 12, rotation);
    glPopMatrix();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_GT(g_model_triangles, 100);

  std::vector<unsigned char> px((size_t)kW * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  auto drawn = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kW || y >= kH)
      return false;
    const unsigned char *p = &px[((size_t)(kH - 1 - y) * kW + x) * 4];
    int d = 0;
    for (int k = 0; k < 3; k++)
      d += std::abs(p[k] - (int)(kClear[k] * 255 + 0.5f));
    return d > 12;
  };
  auto drawn_near = [&](Screen s, int r) {
    int n = 0;
    for (int y = s.y - r; y <= s.y + r; y++)
      for (int x = s.x - r; x <= s.x + r; x++)
        n += drawn(x, y);
    return n;
  };

  // The box of the seven bodies' centres, a foot wider each way.
  int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
  for (int body = 0; body < BIKE_BODY_COUNT; body++) {
    const Screen s = project(dBodyGetPosition(b->bodies[body]));
    x0 = std::min(x0, s.x), x1 = std::max(x1, s.x);
    y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
  }
  const int foot = kW / 12;  // 1 ft at 12 ft across a view 12 ft wide
  x0 -= foot, y0 -= foot, x1 += foot, y1 += foot;
  ASSERT_GT(x0, 0);
  ASSERT_GT(y0, 0);
  ASSERT_LT(x1, kW);
  ASSERT_LT(y1, kH);
  int inside = 0, outside = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      (in ? inside : outside) += drawn(x, y);
    }
  const int box = (x1 - x0 + 1) * (y1 - y0 + 1);
  EXPECT_GT(inside, box / 5) << "bike and rider fill their box";
  EXPECT_LT(outside, inside / 4) << "little beyond it";
  // The wheels' hubs and the rider's body (the frame's centre lies in the
  // gap between tank and engine).
  for (int body : {FRONT_WHEEL_BODY, REAR_WHEEL_BODY, RIDER_BODY}) {
    const Screen s = project(dBodyGetPosition(b->bodies[body]));
    EXPECT_GT(drawn_near(s, 3), 10) << "body " << body << " at " << s.x << "," << s.y;
  }
  // The corners are sky.
  EXPECT_FALSE(drawn(0, 0));
  EXPECT_FALSE(drawn(kW - 1, kH - 1));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  zapl_gl_swap(display);
}

}  // namespace
