// Text, 2D drawing and the loading screen against a real driver (run under
// xvfb-run): glyph pixels reach the frame, the projection reaches GL, and
// the loading screen draws its caption, swaps, drains input and keeps its
// slowest-step record.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/font.h"
#include "core/loadscreen.h"
#include "core/texture.h"
#include "core/ui.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

using namespace fixtures;

namespace {

// The window is 4:3, so the 4:3 area the widgets use fills it and pixel positions come out whole:
// with 10 lines, 240 / 10 = 24 pixels a line.
constexpr int kW = 320, kH = 240;

// A hand-driven clock. Tests move g_now themselves, so elapsed times are exact and do not depend
// on how fast the machine is.
double g_now = 0.0;
double test_clock(void) { return g_now; }

struct Rgb {
  int r, g, b;
};

// One window with the sample fonts and title for the whole suite.
struct TextWindow : ::testing::Test {
  // Shared by the whole suite. A null display means no window could be opened, and SetUp then
  // skips the test.
  static ZaplDisplay *display;
  static TempDir *game_dir;
  static GameFolder *game;
  static void SetUpTestSuite()
  {
    if (!video_available())
      return;
    display = zapl_gl_open("Quorvex text test", kW, kH, 32, 8, 24, 0, 0);
    if (!display)
      return;
    // The folder has to exist and hold the generated data before GameFolder is built on its path.
    // TearDownTestSuite deletes the two in the opposite order.
    game_dir = new TempDir;
    EXPECT_TRUE(run_mkdata(game_dir->path));
    game = new GameFolder(game_dir->path);
    // A new window may not give a frame at once, so this tries up to 100 times with a short sleep
    // between tries. The swap below ends the frame that the loop began.
    for (int i = 0; i < 100 && !zapl_gl_begin_frame(display); i++)
      zapl_sleep(0, 10000);
    zapl_gl_swap(display);
    font_load_all();
    g_title_texture = tex_load("!@title.png");
  }
  static void TearDownTestSuite()
  {
    // Fonts and textures live in the GL context, so they go before the window is closed.
    font_free_all();
    tex_purge(1);
    g_title_texture = 0;
    delete game;
    delete game_dir;
    game = nullptr;
    game_dir = nullptr;
    zapl_gl_close(display);
    display = nullptr;
  }
  void SetUp() override
  {
    if (!display)
      GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
    // The loading-screen calls take no display, size or clock as arguments, so these globals are
    // set again for each test. g_now returns to 10 here, which may be earlier than where the
    // previous test left it.
    g_display = display;
    g_window_width = kW;
    g_window_height = kH;
    g_loadscreen_clock = test_clock;
    g_now = 10.0;
  }
  void TearDown() override { g_display = nullptr; }

  // A frame cleared to black with the projection set.
  ZaplFrame *begin()
  {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. The caller gets
    // the null frame and has to stop with its own ASSERT_TRUE.
    ZaplFrame *f = zapl_gl_begin_frame(display);
    EXPECT_NE(f, nullptr);
    if (f) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      scene_set_projection(f->width, f->height, 90);
    }
    return f;
  }
  // The back buffer, rows top to bottom.
  std::vector<unsigned char> read(const ZaplFrame *f)
  {
    // Four bytes a pixel, read from the back buffer. Call this before zapl_gl_swap, since GL
    // leaves the back buffer's contents undefined after a swap.
    std::vector<unsigned char> px((size_t)f->width * f->height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, f->width, f->height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> flipped(px.size());
    const size_t row = (size_t)f->width * 4;
    // GL returns the bottom row first. Turning the rows over puts y = 0 at the top, the way the
    // tests count lines and the widgets count pixels.
    for (int y = 0; y < f->height; y++)
      memcpy(&flipped[(size_t)y * row], &px[(size_t)(f->height - 1 - y) * row], row);
    return flipped;
  }
  static Rgb at(const ZaplFrame *f, const std::vector<unsigned char> &px, int x, int y)
  {
    // No bounds check: x and y must lie inside the frame. At a width of 320, pixel (10, 2) starts
    // at byte (2 * 320 + 10) * 4 = 2600.
    const unsigned char *p = &px[((size_t)y * f->width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels in the box whose colour passes the test.
  template <typename Pred>
  static int count(const ZaplFrame *f, const std::vector<unsigned char> &px, int x0, int y0, int x1,
                   int y1, Pred pred)
  {
    // x1 and y1 are excluded, so neighbouring boxes such as two text lines share no pixel.
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        n += pred(at(f, px, x, y)) ? 1 : 0;
    return n;
  }
};
ZaplDisplay *TextWindow::display = nullptr;
TempDir *TextWindow::game_dir = nullptr;
GameFolder *TextWindow::game = nullptr;

// The thresholds leave room for blended glyph edges. A pixel cannot be both whitish and reddish,
// as the first needs green above 200 and the second needs it below 60.
bool whitish(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool reddish(Rgb c) { return c.r > 120 && c.g < 60 && c.b < 60; }
bool lit(Rgb c) { return c.r + c.g + c.b > 60; }

TEST_F(TextWindow, FontsLoadAndTheMainOneIsATexture)
{
  EXPECT_NE(g_font_main.gl_id, 0u);
  // The main font has its glyphs in a GL texture and keeps no pixels in memory, while the numbers
  // font still has its pixels after loading.
  EXPECT_EQ(g_font_main.pixels, nullptr);
  EXPECT_NE(g_font_numbers.pixels, nullptr);
  EXPECT_NE(g_title_texture, 0u);
  // text_width counts in line heights, not pixels, which is why the drawing test multiplies it by
  // the line's height.
  EXPECT_GT(text_width("Hello"), 1.0f);
  EXPECT_LT(text_width("Hello"), 5.0f);
}

TEST_F(TextWindow, GlyphsDrawOnTheirLineInTheirColour)
{
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  ui_begin_2d(10);  // 24 pixels a line
  text_draw_white("HWM");
  glTranslatef(0, -2, 0);
  text_draw_white("\033[31mHWM");
  ui_end_2d();
  const std::vector<unsigned char> px = read(f);
  // The cast cuts off the fraction, and the 2 extra pixels make up for it. The check for empty
  // space after the text starts 4 pixels further on, clear of soft glyph edges.
  const int line = f->height / 10, width = (int)(text_width("HWM") * line) + 2;
  // Only a lower bound, because the exact number of white pixels depends on the font and on how
  // the driver filters it.
  EXPECT_GT(count(f, px, 0, 0, width, line, whitish), 40) << "white glyphs on line 0";
  EXPECT_EQ(count(f, px, width + 4, 0, f->width, line, lit), 0) << "nothing after the text";
  EXPECT_EQ(count(f, px, 0, line, f->width, 2 * line, lit), 0) << "line 1 stays empty";
  EXPECT_GT(count(f, px, 0, 2 * line, width, 3 * line, reddish), 40) << "red glyphs on line 2";
  EXPECT_EQ(count(f, px, 0, 2 * line, width, 3 * line, whitish), 0);
  zapl_gl_swap(display);
}

TEST_F(TextWindow, ShadowTextDrawsTheShadowBelowRight)
{
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  // begin() cleared to black, where a dark shadow would be lost. On white the white letter
  // vanishes instead, so the dark pixels counted come from the shadow.
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ui_begin_2d(5);  // 48 pixels a line: the shadow is 3 pixels off
  text_draw_shadow_colour(1, 1, 1, 1, "I");
  ui_end_2d();
  const std::vector<unsigned char> px = read(f);
  auto dark = [](Rgb c) { return c.r < 200; };
  EXPECT_GT(count(f, px, 0, 0, 48, 48, dark), 10) << "the shadow shows on white";
  zapl_gl_swap(display);
}

TEST_F(TextWindow, BlankTextChangesNoState)
{
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  // Both states are turned off first, because an earlier draw in the shared context may have left
  // them on and would hide a change made by blank text.
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  text_draw_white("  \t\r\n ");
  text_draw_white("");
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // The counter-check: visible text does turn blending on, so the two checks above could have
  // failed.
  text_draw_white("x");
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "drawing leaves its state on";
  zapl_gl_swap(display);
}

TEST_F(TextWindow, ProjectionReachesGl)
{
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  // Replaces the projection begin() set. At 2:1 and 90 degrees the half height stays 0.75 and the
  // half width is 0.75 * 2 = 1.5.
  scene_set_projection(200, 100, 90);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{0, 0, 200, 100}));
  float want[16], got[16], modelview[16];
  // The wanted matrix is built from the globals the call just set, so this compares what GL holds
  // with what the game believes it set.
  scene_projection_matrix(g_view_half_width, g_view_half_height, g_near_plane, g_far_plane, want);
  glGetFloatv(GL_PROJECTION_MATRIX, got);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  for (int i = 0; i < 16; i++) {
    EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this asks for the identity.
    EXPECT_FLOAT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  }
  EXPECT_FLOAT_EQ(g_view_half_width, 1.5f);
  EXPECT_FLOAT_EQ(g_view_half_height, 0.75f);
  zapl_gl_swap(display);
}

TEST_F(TextWindow, WidgetsRecordRectanglesAndDrawTheirBoxes)
{
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  float pen[2], scale[2];
  ui_begin_2d_aspect(10, 1, -2, pen, scale);  // 4:3: 24 pixels a unit
  MenuButton item = {"Go", {}};
  ui_draw_menu_item(&item, 1, pen, scale, 4, 0);
  int want[4];
  ui_widget_rect(pen, scale, 4, want);
  EXPECT_EQ(std::vector<int>(item.rect, item.rect + 4), std::vector<int>(want, want + 4));
  // The pen is at (1, -2) and a unit is 24 pixels. The box runs from x = 24 to 24 + 4 * 24 = 120,
  // and its one line lies above the pen, from row 24 to 48.
  EXPECT_EQ(std::vector<int>(want, want + 4), (std::vector<int>{24, 24, 120, 48}));
  ui_translate_pen(pen, scale, 0, -2);
  NumberSetting s = {"Level", 5, 1, 0, 10, {}, 0, 0};
  ui_draw_slider(&s, 0, pen, scale, 10, 0, 0.5f);
  ui_end_2d();
  // The pen is now at y = -4, so the bottom is row 96 and the top row 72. Ten units of width end
  // at 24 + 240 = 264.
  EXPECT_EQ(std::vector<int>(s.rect, s.rect + 4), (std::vector<int>{24, 72, 264, 96}));
  // The track begins 5 units and a border of 0.125 to the right of the pen: 6.125 * 24 = 147.
  EXPECT_EQ(s.track_left, (int)((1 + 5 + 0.125f) * 24));
  EXPECT_EQ(s.track_right, 264);
  const std::vector<unsigned char> px = read(f);
  // The highlighted item's box is light; its middle between letters too.
  auto light = [](Rgb c) { return c.r > 150 && c.g > 150; };
  // The box is sampled 2 pixels inside its edges, 92 * 20 = 1840 pixels. The letters take some of
  // them, so 500 light ones are enough.
  EXPECT_GT(count(f, px, 26, 26, 118, 46, light), 500);
  // The slider's bar fills half its track in the normal text colour.
  const int bar_mid_x = (s.track_left + (s.track_left + s.track_right) / 2) / 2;
  // The track runs from 147 to 264 with its middle at 205, so the first sample is at (147 + 205) /
  // 2 = 176, inside the filled half. The second, at 254, is in the empty half. Row 84 is halfway
  // down the box.
  EXPECT_TRUE(light(at(f, px, bar_mid_x, 84)));
  EXPECT_FALSE(light(at(f, px, s.track_right - 10, 84)));
  zapl_gl_swap(display);
}

// The game draws with back faces culled: a filled rectangle shows whichever
// corner its caller names first, and covers exactly its own pixels.
TEST_F(TextWindow, FilledRectanglesShowWhicheverCornerComesFirstWithCullingOn)
{
  struct Case {
    const char *name;
    float x0, y0, x1, y1;
  };
  // x 2..6 and y -2..-5 units: pixels 48..143 across, rows 48..119.
  const Case cases[] = {
      {"top left first", 2, -2, 6, -5},
      {"bottom left first", 2, -5, 6, -2},
      {"top right first", 6, -2, 2, -5},
      {"bottom right first", 6, -5, 2, -2},
  };
  for (const Case &c : cases) {
    ZaplFrame *f = begin();
    ASSERT_TRUE(f);
    // Swapping one pair of corners turns the winding round, so a rectangle built straight from its
    // arguments would be culled in two of the four cases.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    float pen[2], scale[2];
    ui_begin_2d_aspect(10, 0, 0, pen, scale);  // 4:3: 24 pixels a unit
    ui_fill_rect(1, 0, 0, 1, c.x0, c.y0, c.x1, c.y1);
    ui_end_2d();
    // The context is shared with the other tests, so culling must not stay on after the rectangle.
    glDisable(GL_CULL_FACE);
    const std::vector<unsigned char> px = read(f);
    // 144 - 48 = 96 pixels across and 120 - 48 = 72 rows. The next check finds the same total over
    // the whole frame, so nothing is lit outside the box.
    EXPECT_EQ(count(f, px, 48, 48, 144, 120, reddish), 96 * 72) << c.name;
    EXPECT_EQ(count(f, px, 0, 0, f->width, f->height, lit), 96 * 72) << c.name << ": nothing outside";
    zapl_gl_swap(display);
  }
}

TEST_F(TextWindow, LoadscreenDrawsTitleCaptionAndLabel)
{
  // The same screen without text (no font texture), then with it: the
  // difference is the caption and the build label.
  const unsigned font = g_font_main.gl_id;
  g_font_main.gl_id = 0;
  ZaplFrame *f = begin();
  ASSERT_TRUE(f);
  loadscreen_draw("Loading terrain");
  const std::vector<unsigned char> bare = read(f);
  zapl_gl_swap(display);
  g_font_main.gl_id = font;
  f = begin();
  ASSERT_TRUE(f);
  loadscreen_draw("Loading terrain");
  const std::vector<unsigned char> full = read(f);
  zapl_gl_swap(display);

  // Counts pixels whose summed channel difference exceeds 30, so slight differences between the
  // two frames do not count as text.
  auto changed = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const Rgb a = at(f, bare, x, y), b = at(f, full, x, y);
        n += abs(a.r - b.r) + abs(a.g - b.g) + abs(a.b - b.b) > 30;
      }
    return n;
  };
  // 25 lines: the caption fills the top 9.6 pixels from the left.
  EXPECT_GT(changed(0, 0, 100, 10), 20) << "caption on the top line";
  // The label is 240 / 32 = 7.5 pixels high and starts at row 232.5. Rows 11 to 230 therefore keep
  // clear of both texts.
  EXPECT_EQ(changed(0, 11, kW, kH - 9), 0) << "nothing between caption and label";
  // The label: one line is 1/32 of the view height, at the bottom right.
  EXPECT_GT(changed(kW - 110, kH - 8, kW, kH), 10) << "build label";
  EXPECT_EQ(changed(0, kH - 8, kW / 2, kH), 0) << "the label is right-aligned";
  // The title fills the 4:3 view's height: its sky at the top centre.
  const Rgb sky = at(f, bare, kW / 2, 20);
  EXPECT_GT(sky.b, sky.r) << "sky is blue";
}

TEST_F(TextWindow, LoadscreenShowsWithoutBlockingAndKeepsTheSlowestStep)
{
  // These records are globals that outlast a test, so they start from a known state here.
  g_loadscreen_message[0] = g_loadscreen_slowest[0] = 0;
  g_loadscreen_max_delay = 0;
  g_now = 10.0;
  g_loadscreen_last_time = 9.0;
  snprintf(g_loadscreen_message, sizeof g_loadscreen_message, "Loading lighting");
  // The loading screen's clock is frozen by the fixture, so blocking can only be seen with a real
  // clock.
  const auto start = std::chrono::steady_clock::now();
  loadscreen_show("Loading terrain");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 1000.0);
  EXPECT_STREQ(g_loadscreen_message, "Loading terrain");
  // The step lasted 10.0 - 9.0 = 1 second. It is charged to the caption being replaced, since that
  // work ran while it was on screen.
  EXPECT_DOUBLE_EQ(g_loadscreen_max_delay, 1.0);
  EXPECT_STREQ(g_loadscreen_slowest, "Loading lighting") << "the caption that was up meanwhile";
  EXPECT_EQ(g_loadscreen_last_time, 10.0);
  // A shorter step leaves the record alone.
  g_now = 10.5;
  // This step takes 10.5 - 10.0 = 0.5 seconds, less than the record of 1.
  loadscreen_done("Loading terrain");
  EXPECT_STREQ(g_loadscreen_message, "Loading terrain...done");
  EXPECT_DOUBLE_EQ(g_loadscreen_max_delay, 1.0);
  EXPECT_STREQ(g_loadscreen_slowest, "Loading lighting");
  // Long captions are kept to 79 characters, done captions to 64 + "...done".
  const std::string long_caption(100, 'x');
  loadscreen_show(long_caption.c_str());
  EXPECT_EQ(std::string(g_loadscreen_message), long_caption.substr(0, 79));
  loadscreen_done(long_caption.c_str());
  EXPECT_EQ(std::string(g_loadscreen_message), long_caption.substr(0, 64) + "...done");
}

TEST_F(TextWindow, LoadscreenProgressCyclesItsDots)
{
  // With the last update at 0, the first call at 10.25 counts as overdue and shows the caption
  // without dots.
  g_loadscreen_progress_time = 0;
  g_loadscreen_dots = 0;
  const char *want[] = {"Loading heights", "Loading heights.", "Loading heights..",
                        "Loading heights...", "Loading heights"};
  for (const char *w : want) {
    g_now += 0.25;
    loadscreen_progress("Loading heights");
    EXPECT_STREQ(g_loadscreen_message, w);
  }
  g_now += 0.05;
  // Only 0.05 seconds have passed, so the call is dropped whole: neither the dots nor the new
  // caption get through.
  loadscreen_progress("Loading other");
  EXPECT_STREQ(g_loadscreen_message, "Loading heights") << "too soon";
  // g_now has reached 11.30 but SetUp sets it back to 10. A kept update time would lie in the
  // future for later tests.
  g_loadscreen_progress_time = 0;
}

TEST_F(TextWindow, LoadscreenDrainsInputAndReleasesControls)
{
  // The pointer is just a non-null marker, not a real binding. The value starts at 1.0 so that its
  // release to 0 can be seen.
  ControlBinding rows[2] = {{(KeyBinding *)1, 1, 1, 1.0f}, {}};
  ControlBinding *saved = g_control_table;
  g_control_table = rows;
  g_mouse_button_down = 1;
  zapl_display_push_event_now(display, 0x1010, 1);
  zapl_display_push_event_now(display, 'q', 1);
  loadscreen_show("Loading bikes");
  uint32_t code;
  int pressed;
  // A result of 0 means no event is waiting, so loadscreen_show took both pushed events off the
  // queue.
  EXPECT_EQ(zapl_next_event(display, &code, &pressed), 0);
  EXPECT_EQ(rows[0].value, 0.0f);
  EXPECT_EQ(g_mouse_button_down, 0);
  // rows lives on this function's stack, so the global must not point at it after the test.
  g_control_table = saved;
}

TEST_F(TextWindow, ASuspendedWindowDrainsInputButRecordsNothing)
{
  snprintf(g_loadscreen_message, sizeof g_loadscreen_message, "before");
  const double last = g_loadscreen_last_time;
  zapl_display_push_event_now(display, 0x1010, 1);
  // The flag is set by hand and cleared right after the call, so the checks and later tests see a
  // normal window.
  display->suspended = 1;
  loadscreen_show("Loading bikes");
  display->suspended = 0;
  uint32_t code;
  int pressed;
  EXPECT_EQ(zapl_next_event(display, &code, &pressed), 0);
  EXPECT_STREQ(g_loadscreen_message, "before");
  EXPECT_EQ(g_loadscreen_last_time, last);
}

TEST_F(TextWindow, NumberPlateTexturePaintsTheDigits)
{
  const unsigned char plate[3] = {255, 255, 0}, ink[3] = {0, 0, 200};
  const unsigned id = tex_create_text("7", 128, 128, plate, ink);
  ASSERT_NE(id, 0u);
  std::vector<unsigned char> px(128 * 128 * 4);
  // The texture is read back from GL itself, so this checks the upload as well as the painting.
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint gl = id;
  glDeleteTextures(1, &gl);
  int inked = 0;
  // The exact match leaves out blended edge pixels. Plate pixels fail on red, which is 255 there
  // and 0 in the ink.
  for (size_t i = 0; i < px.size(); i += 4)
    inked += px[i + 3] == 255 && px[i] == 0 && px[i + 2] == 200;
  EXPECT_GT(inked, 500) << "the digit in the second colour, opaque";
}

}  // namespace
