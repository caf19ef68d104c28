// The editor inside the frame loop on a slow machine: one frame runs 16
// ticks, so a view change or a mode key and a click on the panel can fall
// between two drawings of the panel. The click meets the widgets of the mode
// it is made in, as the player would see them one tick later.
#include "editor/editor_tick_fixture.h"
#include "frontend/frame_loop_fixture.h"

#include <cstdlib>
#include <string>

namespace {

constexpr double kTick = 1.0 / 128.0;

struct EditorFrame : EditorGround {
  std::unique_ptr<ZaplDisplay> display{new ZaplDisplay()};
  FrameLoop loop;
  const char *saved_track = g_track_dir;

  void SetUp() override
  {
    EditorGround::SetUp();
    g_window_width = 640;
    g_window_height = 480;
    g_display = display.get();
    fl_test::g_now = 100.0;
    frame_loop_init(&loop);
    loop.clock = fl_test::fake_clock;
    loop.sleep = fl_test::fake_sleep;
    loop.prev_time = 100.0;
    loop.editor_enabled = 1;
    g_track_dir = "testtrack";
    g_menu_id = -1;
    loop.menu_seen = -1;
    g_riders[0] = fl_test::fake_bike(0);   // the viewed local rider
    g_rider_kind[0] = RIDER_LOCAL;
    g_viewed_slot = 0;
    g_frame_hooks = FrameLoopHooks{};
    g_frame_hooks.editor_key = editor_key;
    g_frame_hooks.editor_tick = editor_tick;
    g_frame_hooks.editor_layout = editor_panel_layout;
  }
  void TearDown() override
  {
    frame_loop_end(&loop);
    g_frame_hooks = FrameLoopHooks{};
    g_riders[0] = nullptr;
    g_rider_kind[0] = RIDER_REPLAYED;
    g_display = nullptr;
    g_track_dir = saved_track;
    EditorGround::TearDown();
  }
  // The script's ticks in frames of 16 ticks, the panel never drawn.
  void run(const std::string &script)
  {
    setenv("QV_KEY_SCRIPT", script.c_str(), 1);
    frame_loop_read_seams(&loop);
    unsetenv("QV_KEY_SCRIPT");
    for (int i = 0; i < 4; i++) {
      fl_test::g_now = loop.prev_time + 16 * kTick;
      frame_loop_frame(&loop);
    }
  }
};

// Row k of the panel's widgets at 640 x 480 (7.5 pixels a unit).
std::string row(int k)
{
  return "mouse:78," + std::to_string((int)((1.5 * k + 1.0) * 7.5));
}

TEST_F(EditorFrame, ClicksInTheFrameOfAViewOrModeChangeMeetTheNewPanel)
{
  const std::string left = "#" + std::to_string(g_key_codes[KC_CURSOR_LEFT]);
  struct Case {
    const char *name;
    int view;
    std::string script;
    int mode, gradients;
  };
  const Case cases[] = {
      {"Tab to the editor, then its Decals button", VIEW_ONBIKE,
       "2:#9:1;2:#9:0;4:" + row(15) + ";6:" + left + ":1;8:" + left + ":0", EDITOR_DECALS, 0},
      {"\"7\" over the map, then New Gradient", VIEW_EDITOR,
       "1:mouse:400,240;2:#55:1;3:" + row(24) + ";6:" + left + ":1;8:" + left + ":0",
       EDITOR_GRADIENT_PLACEMENT, 1},
      {"the Gradient Placement button, then New Gradient under the resting pointer", VIEW_EDITOR,
       "1:" + row(9) + ";2:" + left + ":1;3:" + left + ":0;4:" + row(24) + ";6:" + left + ":1;8:" + left + ":0",
       EDITOR_GRADIENT_PLACEMENT, 1},
  };
  for (const Case &c : cases) {
    SetUp();
    loop.view = c.view;
    run(c.script);
    EXPECT_EQ(loop.view, VIEW_EDITOR) << c.name;
    EXPECT_EQ(g_editor.mode, c.mode) << c.name;
    EXPECT_EQ(g_editor.gradients.count, c.gradients) << c.name;
    TearDown();
  }
}

// A mode change under a pointer that stays put: the widget now under it is
// the one a key or click goes to.
TEST_F(EditorFrame, ModeChangeFindsTheWidgetUnderAStillPointer)
{
  g_editor.mode = EDITOR_RAISE;
  editor_panel_layout();
  g_mouse_x = 78;
  g_mouse_y = (int)((1.5 * 24 + 1.0) * 7.5);
  editor_tick();
  EXPECT_EQ(g_editor.hover_widget, EDITOR_PANEL_WIDGETS - 1) << "the panel's background";
  g_editor.mode = EDITOR_GRADIENT_PLACEMENT;
  editor_panel_layout();
  EXPECT_EQ(g_editor.hover_widget, 24) << "New Gradient";
  g_editor.mode = EDITOR_RAISE;
  editor_panel_layout();
  EXPECT_EQ(g_editor.hover_widget, EDITOR_PANEL_WIDGETS - 1);
}

}  // namespace
