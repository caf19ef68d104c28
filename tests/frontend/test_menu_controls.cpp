// Customize Controls and the binding capture through the frame loop on a
// bare display with a fake joystick: keys and axes bind once settled for a
// quarter second, esc cancels, jitter never binds; and the Graphics/Sound
// screens' presets, label, video-mode switch and immediate settings.
#include "frontend/menu_fixture.h"
#include "frontend/startup.h"
#include "platform/zapl.h"

namespace menu_test {
namespace {

// Feeds key codes to the menu frame by frame and checks the bindings and settings that result.
// CaptureTest hangs a fake joystick with two axes on the display; its readings come from this
// array, so a test moves an axis by writing here and then running frames. start_throttle opens a
// capture, frames lets time pass at 4 ticks a frame, and the checks look at g_capture_binding,
// throttle_key and the count of open axes. GraphicsTest saves the settings it touches, picks menu
// rows by number and compares the globals behind them.
int g_joy_raw[2] = {0, 0};

int key_code(const char *name)
{
  uint32_t code = 0;
  return zapl_key_lookup(g_display, &code, name) ? (int)code : 0;
}
int joy_open(ZaplInputDevice *) { return 1; }
void joy_close(ZaplInputDevice *) {}
int joy_read(ZaplInputDevice *, int index) { return g_joy_raw[index]; }

struct CaptureTest : MenuTest {
  ZaplInputDevice joy;
  // "nodev axis 0" belongs to no device on the display, so a capture also meets an axis name with
  // nothing behind it. The null ends the list.
  std::vector<const char *> names = {"joy0 axis 0", "joy0 axis 1", "nodev axis 0", nullptr};

  void SetUp() override
  {
    MenuTest::SetUp();
    for (KeyBinding *b : g_config_bindings)
      b->rect[0] = b->rect[1] = b->rect[2] = b->rect[3] = -1;
    g_joy_raw[0] = g_joy_raw[1] = 0;
    joy.name_text = "joy0";
    joy.name = joy.name_text.c_str();
    joy.axis_count = 2;
    joy.op_open_axes = joy_open;
    joy.op_close_axes = joy_close;
    joy.op_read_axis = joy_read;
    zapl_device_add(display.get(), &joy);
    display->axis_names = names;
  }
  void TearDown() override
  {
    menu_binding_capture_end();
    for (KeyBinding *b : g_config_bindings)
      if (b->axis == nullptr || b->axis->device == &joy)
        b->axis = nullptr;   // handles of the fake device die with it
    // joy is a member of the fixture and dies with it, so the display must not go on pointing to
    // it.
    display->devices = nullptr;
    display->axis_names.clear();
    MenuTest::TearDown();
  }
  // Starts a capture of the throttle row with Enter.
  void start_throttle()
  {
    g_menu_id = MENU_CONTROLS;
    // Set to match g_menu_id, so that the loop finds no change of screen in the very frame that
    // brings the Enter.
    loop.menu_seen = g_menu_id;
    g_menu_selected = 1;
    frame_with({{1, key(KC_ENTER)}});
  }
  void frames(int n)
  {
    for (int i = 0; i < n; i++)
      frame_with({});
  }
};

TEST_F(CaptureTest, AKeyBindsAQuarterSecondLaterAndTheRowShowsTheCapture)
{
  start_throttle();
  ASSERT_EQ(g_capture_binding, &throttle_key);
  char text[64];
  menu_binding_text(&throttle_key, text, sizeof text);
  EXPECT_STREQ(text, "<<PRESS A KEY>>");
  const int q = key_code("q");
  ASSERT_NE(q, 0);
  frame_with({{1, q}});
  EXPECT_EQ(g_capture_binding, &throttle_key) << "not yet settled";
  EXPECT_EQ(g_menu_selected, 1) << "the press did not reach the menu";
  frames(8);   // 8 frames of 4 ticks: 0.25 s
  // One frame beyond the quarter second, so the check does not depend on whether exactly 0.25 s
  // already counts as settled.
  frames(1);
  EXPECT_EQ(g_capture_binding, nullptr);
  ASSERT_TRUE(throttle_key.key_name);
  EXPECT_STREQ(throttle_key.key_name, zapl_key_name(g_display, (uint32_t)q)) << "the platform's name";
  EXPECT_EQ(throttle_key.key_code, q);
  uint32_t back = 0;
  EXPECT_TRUE(zapl_key_lookup(g_display, &back, throttle_key.key_name)) << "read back from @config";
  EXPECT_EQ((int)back, q);
  EXPECT_EQ(throttle_key.axis_name, nullptr);
  EXPECT_EQ(joy.open_axis_count, 0) << "every watch closed";
}

TEST_F(CaptureTest, AnAxisBindsWithItsEndsAndEscKeepsTheOldBinding)
{
  // The stored ends lie a sixteenth of the travel inside the positions reached. From -1 to +1 the
  // travel is 2, so each end moves in by 0.125, to -0.875 and 0.875. From 0 to -1 the travel is 1,
  // which gives -0.0625 and -0.9375. The sign of the movement decides between "Positive" and
  // "Negative".
  const struct {
    const char *name;
    int rest, pushed;
    float at_zero, at_one;
    const char *shown;
  } cases[] = {
      {"pedal from -1 to +1", -32767, 32767, -0.875f, 0.875f, "joy0 axis 1 (Positive)"},
      {"stick from 0 to -1", 0, -32768, -0.0625f, -0.9375f, "joy0 axis 1 (Negative)"},
  };
  for (const auto &c : cases) {
    fl_test::bind(&throttle_key, "x", fl_test::kThrottle);
    // The rest position has to be in place before the capture starts, because the movement is
    // measured from there.
    g_joy_raw[1] = c.rest;
    start_throttle();
    ASSERT_EQ(g_capture_binding, &throttle_key) << c.name;
    g_joy_raw[1] = c.pushed;
    frames(2);
    EXPECT_EQ(g_capture_binding, &throttle_key) << c.name << ": still moving";
    frames(9);
    EXPECT_EQ(g_capture_binding, nullptr) << c.name;
    EXPECT_EQ(throttle_key.key_name, nullptr) << c.name;
    EXPECT_STREQ(throttle_key.axis_name, "joy0 axis 1") << c.name;
    EXPECT_NEAR(throttle_key.axis_at_zero, c.at_zero, 0.001) << c.name;
    EXPECT_NEAR(throttle_key.axis_at_one, c.at_one, 0.001) << c.name;
    ASSERT_NE(throttle_key.axis, nullptr) << c.name;
    EXPECT_EQ(joy.open_axis_count, 1) << c.name << ": the binding keeps its handle";
    char text[64];
    menu_binding_text(&throttle_key, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.name;
    // Closed by hand so that the next pass, and the Esc check after the loop, count open axes from
    // zero again.
    zapl_axis_close(throttle_key.axis);
    throttle_key.axis = nullptr;
  }

  // Esc cancels and keeps the axis binding as it was.
  throttle_key.axis_name = "joy0 axis 1";
  throttle_key.key_name = nullptr;
  start_throttle();
  frame_with({{1, fl_test::kEsc}});
  EXPECT_EQ(g_capture_binding, nullptr);
  EXPECT_EQ(g_menu_id, MENU_CONTROLS) << "esc only cancelled the capture";
  EXPECT_STREQ(throttle_key.axis_name, "joy0 axis 1");
  EXPECT_EQ(throttle_key.key_name, nullptr);
  EXPECT_EQ(joy.open_axis_count, 0);
}

TEST_F(CaptureTest, JitterNeverBindsAndAMovingAxisHoldsBackAKey)
{
  start_throttle();
  for (int i = 0; i < 30; i++) {
    // The swing is 24000 of about 65535, or 37 percent. Thirty frames are nearly a second, several
    // times the settling time, so only the size of the movement keeps the axis from binding.
    g_joy_raw[0] = i % 2 ? 12000 : -12000;   // under half the travel
    frame_with({});
  }
  EXPECT_EQ(g_capture_binding, &throttle_key) << "no key, no settled axis";
  const int q = key_code("q");
  frame_with({{1, q}});
  // The axis keeps reaching new extremes: the key waits.
  for (int i = 1; i <= 12; i++) {
    // Twelve frames are 0.375 s, long enough for the key to have bound if the axis were still. At
    // -12000 the axis has covered about 18 percent of its range, so once it rests the key is taken
    // and not the axis.
    g_joy_raw[1] = -1000 * i;
    frame_with({});
  }
  EXPECT_EQ(g_capture_binding, &throttle_key);
  frames(9);
  EXPECT_EQ(g_capture_binding, nullptr);
  EXPECT_STREQ(throttle_key.key_name, zapl_key_name(g_display, (uint32_t)q))
      << "the axis moved under half the travel";
}

TEST_F(CaptureTest, SpaceDoesNotStartACaptureAndAClickOnlyInsideTheRow)
{
  g_menu_id = MENU_CONTROLS;
  g_menu_selected = 2;
  keys({' '});
  EXPECT_EQ(g_capture_binding, nullptr);
  place(front_brake_key.rect, 10, 10, 100, 30);
  g_mouse_x = 200;
  g_mouse_y = 20;
  // KC_CURSOR_LEFT is the left mouse button, while KC_LEFT, used in the graphics tests, is the
  // arrow key. The pointer at x = 200 is outside the row, so the click does nothing although the
  // row is selected.
  keys({key(KC_CURSOR_LEFT)});
  EXPECT_EQ(g_capture_binding, nullptr);
  g_mouse_x = 50;
  keys({key(KC_CURSOR_LEFT)});
  EXPECT_EQ(g_capture_binding, &front_brake_key);
  // Ends the capture by hand; otherwise the Enter below would go to the capture and not to the
  // menu.
  menu_binding_capture_end();
  g_menu_selected = 0;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_MAIN);
}

// ---- Graphics/Sound and Advanced Graphics -------------------------------------------

struct GraphicsTest : MenuTest {
  void SetUp() override
  {
    MenuTest::SetUp();
    // A preset row points to either a number or a choice, so the pointer that is set tells which
    // kind of setting to save.
    for (const GraphicsPreset &row : g_graphics_presets) {
      if (row.number)
        keep(*row.number);
      else
        keep(*row.choice);
    }
    keep(video_mode);
    keep(g_particle_amount);
    keep(g_reflections);
    keep(g_fbo_available);
    keep(g_shader_capable);
    keep(g_open_video_mode);
    keep(xres);
    keep(yres);
    keep(fov);
    keep(g_loop.windowed);
  }
  static std::string label()
  {
    char text[64];
    menu_current_settings_label(text, sizeof text);
    return text;
  }
};

TEST_F(GraphicsTest, PresetButtonsSetTheTwelveSettingsAndTheLabelFollows)
{
  const struct {
    int item;
    const char *label;
  } cases[] = {{3, "Current Settings: High FPS"},
               {2, "Current Settings: Compatibility"},
               {4, "Current Settings: Normal"},
               {5, "Current Settings: High Detail"}};
  // An arbitrary marker: the presets may change the roost density setting, but must leave the live
  // particle amount alone, unlike the slider in the next test.
  g_particle_amount = 777;
  for (const auto &c : cases) {
    g_menu_id = MENU_GRAPHICS;
    g_menu_selected = c.item;
    keys({key(KC_ENTER)});
    EXPECT_EQ(label(), c.label) << c.item;
    EXPECT_EQ(g_menu_id, MENU_GRAPHICS);
  }
  EXPECT_EQ(g_particle_amount, 777) << "the presets leave the render parameters";
  g_menu_selected = 3;
  keys({key(KC_ENTER)});
  EXPECT_EQ(roost_density.value, 0);
  g_menu_id = MENU_ADV_GRAPHICS;
  g_menu_selected = 8;
  keys({key(KC_RIGHT)});
  EXPECT_EQ(model_detail.value, 26);
  // One step on a single setting is enough, since the values then no longer match a preset as a
  // whole.
  EXPECT_EQ(label(), "Current Settings: Custom");
}

TEST_F(GraphicsTest, RoostDensityAndReflectionsActAtOnce)
{
  g_menu_id = MENU_ADV_GRAPHICS;
  roost_density.value = 20;
  g_particle_amount = 20;
  g_menu_selected = 10;
  keys({key(KC_LEFT), key(KC_LEFT), key(KC_LEFT)});
  EXPECT_EQ(roost_density.value, 0);
  EXPECT_EQ(g_particle_amount, 0);
  reflections.selected = 1;
  g_reflections = 1;
  // Reflections starts at choice 1, so the step right wraps round to 0, and the live value follows
  // without a further key.
  g_menu_selected = 12;
  keys({key(KC_RIGHT)});
  EXPECT_EQ(g_reflections, 0);
  g_menu_selected = 3;
  const int dim = ground_texture_dim.selected;
  keys({key(KC_RIGHT)});
  EXPECT_EQ(ground_texture_dim.selected, (dim + 1) % ground_texture_dim.count);
  g_menu_selected = 0;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_GRAPHICS);
  g_menu_selected = 10;
  // Nothing here sets fov first, so the 111 relies on its starting value being one step lower.
  keys({key(KC_RIGHT)});
  EXPECT_EQ(fov.value, 111) << "Field Of View";
}

TEST_F(GraphicsTest, BadgesTellWhetherTheMethodAndShadersAreAvailable)
{
  const struct {
    const char *method;
    int fbo, want;
  } cases[] = {{"Hardware/Direct", 0, 0}, {"Hardware/Direct", 1, 1}, {"Shaders/Direct", 0, 1},
               {"Software", 0, 1}};
  for (const auto &c : cases) {
    ui_list_select_by_name(&render_texture, c.method);
    g_fbo_available = c.fbo;
    EXPECT_EQ(menu_render_method_available(), c.want) << c.method << " fbo " << c.fbo;
  }
}

TEST_F(GraphicsTest, SwitchingTheVideoModeAsksThePlatformWindow)
{
  static const char *const modes[] = {"Default Fullscreen", "Windowed", "800x600"};
  VideoModeSize sizes[] = {{0, 0}, {0, 0}, {800, 600}};
  // sizes is a local array, so the global pointer is put back at the end of the test. modes is
  // static because video_mode keeps pointing to it until the fixture restores the setting.
  VideoModeSize *kept_sizes = g_video_mode_sizes;
  g_video_mode_sizes = sizes;
  video_mode.options = modes;
  video_mode.count = 3;
  xres = 700;
  yres = 500;
  // Windowed asks for a window of xres by yres, here 700 by 500. The other two ask for full screen
  // with the size from the table, where 0 by 0 goes with the default mode.
  const struct {
    int selected, pending, w, h;
  } cases[] = {{1, 2, 700, 500}, {0, 1, 0, 0}, {2, 1, 800, 600}};
  for (const auto &c : cases) {
    video_mode.selected = c.selected;
    display->mode_request.pending = 0;
    g_menu_id = MENU_GRAPHICS;
    g_menu_selected = 7;
    keys({key(KC_ENTER)});
    EXPECT_EQ(display->mode_request.pending, c.pending) << c.selected << ": 1 full screen, 2 window";
    EXPECT_EQ(display->mode_request.width, c.w) << c.selected;
    EXPECT_EQ(display->mode_request.height, c.h) << c.selected;
    EXPECT_EQ(g_open_video_mode, c.selected);
    EXPECT_EQ(g_loop.windowed, c.selected == 1) << c.selected;
  }
  // Video Mode itself only steps the list.
  display->mode_request.pending = 0;
  // Row 6 only chooses and row 7 applies. The last case left choice 2 of 3 selected, so the step
  // right wraps to 0 and no request may be pending.
  g_menu_selected = 6;
  keys({key(KC_RIGHT)});
  EXPECT_EQ(video_mode.selected, 0);
  EXPECT_EQ(display->mode_request.pending, 0);
  g_video_mode_sizes = kept_sizes;
}

}  // namespace
}  // namespace menu_test
