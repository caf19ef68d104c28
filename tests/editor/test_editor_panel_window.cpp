// The panel drawn in a real window in every mode, at two window sizes: the
// shown widgets' rectangles stand on the panel's rows (1.5 units apart, a
// unit being 1/64 of the window height) and the hit test finds each at its
// centre; the other modes' widgets are never hit; the information lines of
// each mode; the translucent background and the highlighted hovered button.
#include "core/font_window_fixture.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "editor/editor_tick_fixture.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kDummy = 39;

// The mode's own widgets, in the order they are drawn (after the first 22).
std::vector<int> mode_widgets(int mode)
{
  switch (mode) {
  case EDITOR_BILLBOARDS: return {22, 23};
  case EDITOR_GRADIENT_PLACEMENT: return {24, 25};
  case EDITOR_GRADIENT_EDIT: return {26, 27, 28, 29};
  case EDITOR_TIMING_GATE: return {30, 31};
  case EDITOR_TILEMAP_EDIT: return {32};
  case EDITOR_STATUES: return {33, 34};
  case EDITOR_DECALS: return {35, 36, 37, 38};
  default: return {};
  }
}

struct EditorPanelWindow : EditorGround {
  fixtures::GameFolder *folder = nullptr;
  ZaplDisplay *window = nullptr;
  int w = 0, h = 0;
  std::vector<unsigned char> pixels;   // RGB rows from the bottom

  static void SetUpTestSuite() { fixtures::SampleGame::make(); }
  static void TearDownTestSuite() { fixtures::SampleGame::free(); }
  void SetUp() override
  {
    EditorGround::SetUp();
    if (!video_available())
      GTEST_SKIP() << "no display";
    ASSERT_TRUE(fixtures::SampleGame::made);
    folder = new fixtures::GameFolder(fixtures::SampleGame::data->path);
  }
  void TearDown() override
  {
    close_window();
    delete folder;
    folder = nullptr;
    text_record_enable(0);
    EditorGround::TearDown();
  }
  void open_window(int width, int height)
  {
    close_window();
    window = fixtures::open_font_window("Quorvex editor panel test", width, height);
    ASSERT_TRUE(window);
    text_record_enable(1);
  }
  void close_window()
  {
    if (window)
      fixtures::close_font_window(window);
    window = nullptr;
  }
  // One frame: a grey clear, then the panel in the editor view's projection.
  void draw()
  {
    ZaplFrame *f = nullptr;
    for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(window)); i++)
      zapl_sleep(0, 10000);
    ASSERT_TRUE(f);
    w = g_window_width = f->width;
    h = g_window_height = f->height;
    scene_set_projection(w, h, 90);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-g_view_half_width, g_view_half_width, -g_view_half_height, g_view_half_height, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0.8f, 0.8f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    editor_panel_draw();
    pixels.assign((size_t)w * h * 3, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    text_record_frame_end(0);
    zapl_gl_swap(window);
  }
  // Window pixel (x, y), y down.
  const unsigned char *at(int x, int y) const { return &pixels[((size_t)(h - 1 - y) * w + x) * 3]; }
  static bool drawn(const std::string &text) { return fixtures::recorded_text(text) != nullptr; }
  static int hit_at(int x, int y)
  {
    g_mouse_x = x;
    g_mouse_y = y;
    return ui_hit_index(editor_panel_hit_list());
  }
};

TEST_F(EditorPanelWindow, EveryModeShowsItsWidgetsOnThePanelsRows)
{
  const struct { int w, h; } sizes[] = {{640, 480}, {1280, 720}};
  for (const auto &s : sizes) {
    open_window(s.w, s.h);
    for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++) {
      g_editor.mode = mode;
      g_mouse_x = w - 10;   // over the map
      g_mouse_y = h - 10;
      // The layout the ticks use between drawings is the one drawn.
      g_window_height = s.h;
      editor_panel_layout();
      std::vector<std::vector<int>> laid_out;
      for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
        laid_out.emplace_back(editor_panel_hit_list()[i], editor_panel_hit_list()[i] + 4);
      draw();
      for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
        EXPECT_EQ(laid_out[i], std::vector<int>(editor_panel_hit_list()[i], editor_panel_hit_list()[i] + 4))
            << g_editor_mode_labels[mode] << " widget " << i;
      const float u = h / 64.0f;
      const std::string where = std::to_string(w) + "x" + std::to_string(h) + " " + g_editor_mode_labels[mode];
      const std::vector<int> own = mode_widgets(mode);
      const int *const *list = editor_panel_hit_list();
      // The first 22 widgets on rows 0 to 21, then two information lines.
      for (int i = 0; i < 22; i++) {
        const int *r = list[i];
        EXPECT_EQ(r[0], (int)(0.5f * u)) << where << " widget " << i;
        EXPECT_EQ(r[2], (int)(20.5f * u)) << where << " widget " << i;
        EXPECT_EQ(r[1], (int)((-1.5f * (i + 1) + 1) * -u)) << where << " widget " << i;
        EXPECT_EQ(r[3], (int)(-1.5f * (i + 1) * -u)) << where << " widget " << i;
      }
      int below = list[21][3];
      for (const int i : own) {
        EXPECT_GT(list[i][1], below) << where << " widget " << i << " after the one before";
        EXPECT_NEAR(list[i][3] - list[i][1], u, 1) << where << " widget " << i;
        below = list[i][3];
      }
      EXPECT_LT(below, h) << where;
      for (int i = 0; i < kDummy; i++) {
        const bool shown = i < 22 || std::count(own.begin(), own.end(), i);
        const int *r = list[i];
        if (!shown) {
          EXPECT_TRUE(r[0] == -1 && r[1] == -1 && r[2] == -1 && r[3] == -1) << where << " widget " << i;
          continue;
        }
        EXPECT_EQ(hit_at((r[0] + r[2]) / 2, (r[1] + r[3]) / 2), i) << where;
      }
      // Down the panel: only shown widgets or the background.
      for (int y = 1; y < h; y++) {
        const int hit = hit_at((int)(10 * u), y);
        EXPECT_TRUE(hit == kDummy || hit < 22 || std::count(own.begin(), own.end(), hit))
            << where << " row " << y << " hits " << hit;
        EXPECT_EQ(hit_at((int)(20.5f * u) + 2, y), -1) << where << " right of the panel, row " << y;
      }
      EXPECT_TRUE(drawn("Actual Strength: 8.000")) << where;
      EXPECT_TRUE(drawn("OK")) << where << ": the status line";
    }
  }
}

TEST_F(EditorPanelWindow, InformationLinesOfTheModes)
{
  open_window(640, 480);
  g_mouse_x = 600;
  g_mouse_y = 400;
  struct Case {
    int mode;
    const char *text;
  };
  editor_zoom.value = 1;
  // Radius 64 x 1024 / (480 x 2): 68.27 ft, half of it inside the focus.
  const Case always[] = {{EDITOR_RAISE, "Actual Radius: 68.27 (34.13)"},
                         {EDITOR_BILLBOARDS, "[none]"},
                         {EDITOR_TIMING_GATE, "Gate not referenced"},
                         {EDITOR_GRADIENT_PLACEMENT, "New Gradient"}};
  for (const Case &c : always) {
    g_editor.mode = c.mode;
    draw();
    EXPECT_TRUE(drawn(c.text)) << g_editor_mode_labels[c.mode] << ": " << c.text;
  }
  float wx, wz;
  editor_screen_to_world(600, 400, &wx, &wz);
  char mouse[64];
  std::snprintf(mouse, sizeof mouse, "%.2f %.2f %.2f", wx, terrain_height_at(t, wx, wz), wz);
  EXPECT_TRUE(drawn(mouse)) << mouse;
  EXPECT_FALSE(drawn("Length: 50.00")) << "no gradient selected";

  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  ASSERT_NE(g, nullptr);
  ((GradientPoint *)g->points.items)[1].height = 5;   // 5 ft over 50
  g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
  draw();
  EXPECT_TRUE(drawn("Length: 50.00"));
  g_editor.mode = EDITOR_GRADIENT_EDIT;
  g_editor.selected_point = 1;
  draw();
  EXPECT_TRUE(drawn("Slope: 0.100"));
  EXPECT_TRUE(drawn("Height: 5.00"));
  g_editor.status_text = "Update needed!";
  g_editor.selected_point = -1;
  draw();
  EXPECT_FALSE(drawn("Height: 5.00"));
  EXPECT_TRUE(drawn("Update needed!"));
}

TEST_F(EditorPanelWindow, TranslucentBackgroundAndTheHoveredButton)
{
  open_window(640, 480);
  g_editor.mode = EDITOR_RAISE;
  g_mouse_x = 600;
  g_mouse_y = 400;
  editor_tick();
  draw();
  const int *lower = editor_panel_hit_list()[1], *smooth = editor_panel_hit_list()[2];
  // Left of the widgets: the grey clear at half.
  const unsigned char *gap = at(2, (lower[1] + lower[3]) / 2);
  EXPECT_NEAR(gap[0], 102, 3);
  EXPECT_NEAR(at(300, 200)[0], 204, 1) << "the map beside the panel";
  const int x = lower[2] - 4;   // right end of the box, past its label
  const int plain = at(x, (lower[1] + lower[3]) / 2)[0];

  g_mouse_x = (lower[0] + lower[2]) / 2;
  g_mouse_y = (lower[1] + lower[3]) / 2;
  editor_tick();
  EXPECT_EQ(g_editor.hover_widget, 1);
  draw();
  const int lit = at(x, (lower[1] + lower[3]) / 2)[0];
  EXPECT_GT(lit, plain + 60) << "the hovered button is highlighted";
  EXPECT_NEAR(at(x, (smooth[1] + smooth[3]) / 2)[0], plain, 2) << "its neighbour is not";
  const int *raise = editor_panel_hit_list()[0];
  EXPECT_NEAR(at(x, (raise[1] + raise[3]) / 2)[0], lit, 2) << "the current mode's button is lit";
}

}  // namespace

namespace {

TEST_F(EditorPanelWindow, TilemapModeShowsTheTilesTextureUnderItsSlider)
{
  open_window(640, 480);
  // Tile 1 a solid red texture; the swatch is 4 units square, from 0.5 to
  // 4.5 units below the Tile line and 0.5 units in from the widgets' edge.
  unsigned red = 0;
  const unsigned char px[4 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  glGenTextures(1, &red);
  glBindTexture(GL_TEXTURE_2D, red);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  t->tile_texture[1] = red;
  editor_tile.max = 1;
  editor_tile.value = 1;
  g_editor.mode = EDITOR_TILEMAP_EDIT;
  g_mouse_x = 600;
  g_mouse_y = 400;
  draw();
  const int *tile = editor_panel_hit_list()[32];
  const float u = 480 / 64.0f;
  const int top = tile[3] + (int)(0.5f * u), bottom = tile[3] + (int)(4.5f * u);
  for (const int y : {top + 2, (top + bottom) / 2, bottom - 2})
    for (const int x : {(int)(1.0f * u) + 2, (int)(3.0f * u), (int)(5.0f * u) - 2}) {
      const unsigned char *p = at(x, y);
      EXPECT_TRUE(p[0] > 240 && p[1] < 16 && p[2] < 16) << x << "," << y;
    }
  EXPECT_FALSE(at((int)(3.0f * u), bottom + 3)[1] < 16 && at((int)(3.0f * u), bottom + 3)[0] > 240)
      << "not beyond its square";
  t->tile_texture[1] = 0;
  glDeleteTextures(1, &red);
  editor_tile.value = 0;
}

}  // namespace
