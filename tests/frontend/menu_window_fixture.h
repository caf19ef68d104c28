// The menu window tests' fixture: the menu fixture with a real window at
// 640 x 480 or 1280 x 720, the sample fonts, one frame of a screen drawn at
// a time and the text record of it.
#pragma once
#include "core/file_fixtures.h"
#include "core/font.h"
#include "core/font_window_fixture.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "frontend/menu_fixture.h"
#include "platform/platform_fixture.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace menu_test {

struct Size {
  int w, h;
};
inline const Size kSizes[] = {{640, 480}, {1280, 720}};

struct MenuWindow : MenuTest {
  ZaplDisplay *window = nullptr;
  fixtures::GameFolder *folder = nullptr;
  Size size = {};
  GLubyte centre[3] = {};   // the middle pixel of the last frame drawn

  static void SetUpTestSuite() { fixtures::SampleGame::make(); }
  static void TearDownTestSuite() { fixtures::SampleGame::free(); }
  void SetUp() override
  {
    MenuTest::SetUp();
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
    MenuTest::TearDown();
  }
  void open_window(Size s)
  {
    close_window();
    size = s;
    window = fixtures::open_font_window("Quorvex menu test", s.w, s.h);
    ASSERT_TRUE(window);
    g_display = window;
    ASSERT_NE(g_font_main.gl_id, 0u);
    text_record_enable(1);
  }
  void close_window()
  {
    if (!window)
      return;
    fixtures::close_font_window(window);
    window = nullptr;
    g_display = display.get();
  }
  // One frame of the menu; the record of it becomes the presented one.
  void draw(int menu)
  {
    g_menu_id = menu;
    ZaplFrame *f = nullptr;
    for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(window)); i++)
      zapl_sleep(0, 10000);
    ASSERT_TRUE(f);
    g_window_width = f->width;
    g_window_height = f->height;
    scene_set_projection(f->width, f->height, 90);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    menu_draw();
    glReadBuffer(GL_BACK);
    glReadPixels(f->width / 2, f->height / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, centre);
    text_record_frame_end(0);
    zapl_gl_swap(window);
  }
  // Labels of the record in drawing order.
  static std::vector<std::string> labels() { return fixtures::recorded_texts(); }
  static const TextRecordEntry *find(const std::string &text) { return fixtures::recorded_text(text); }
  // Pixels per unit of the 4:3 area `lines` units high.
  double unit(double lines) const
  {
    return size.w * 3 >= size.h * 4 ? size.h / lines : size.w * 3.0 / 4.0 / lines;
  }
  double area_left() const { return (size.w - unit(32) * 32 * 4.0 / 3.0) / 2; }
};

inline bool contains(const std::vector<std::string> &v, const std::string &what)
{
  return std::find(v.begin(), v.end(), what) != v.end();
}

}  // namespace menu_test
