// The loading screen without a window: the title rectangle, what a show
// does when no frame can be had, the 1/8 s pacing of progress captions and
// the log line of the logged shows.
#include <gtest/gtest.h>

#include <string>

#include "core/loadscreen.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"

namespace {

double g_fake_now = 0.0;
double fake_clock(void) { return g_fake_now; }

// Loading-screen state back to start, a fake clock, and no window.
struct LoadscreenState : ::testing::Test {
  ZaplDisplay *saved_display = g_display;
  void SetUp() override
  {
    g_display = nullptr;
    g_loadscreen_clock = fake_clock;
    g_fake_now = 100.0;
    g_loadscreen_message[0] = g_loadscreen_slowest[0] = 0;
    g_loadscreen_last_time = g_loadscreen_max_delay = g_loadscreen_progress_time = 0.0;
    g_loadscreen_dots = 0;
  }
  void TearDown() override
  {
    g_display = saved_display;
    g_loadscreen_clock = fake_clock;
    g_loadscreen_progress_time = 0.0;
  }
};

TEST(LoadscreenTitle, TwoToOneCoverOfTheView)
{
  struct Case {
    const char *name;
    float hw, hh, want[4];
  } cases[] = {
      // 16:9: full height, cut at both sides.
      {"16:9", 1.3333333f, 0.75f, {-1.5f, 0.75f, 1.5f, -0.75f}},
      // Exactly 2:1: the image fits the view.
      {"2:1", 1.5f, 0.75f, {-1.5f, 0.75f, 1.5f, -0.75f}},
      // 21:9: full width; the image is as tall as half the width.
      {"21:9", 1.75f, 0.75f, {-1.75f, 0.875f, 1.75f, -0.875f}},
      {"4:3", 1.0f, 0.75f, {-1.5f, 0.75f, 1.5f, -0.75f}},
  };
  for (const Case &c : cases) {
    float r[4];
    loadscreen_title_rect(c.hw, c.hh, r);
    for (int k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(r[k], c.want[k]) << c.name << " value " << k;
  }
}

TEST_F(LoadscreenState, WithoutAFrameTheControlsAreReleasedButNothingIsRecorded)
{
  ControlBinding rows[3] = {{(KeyBinding *)1, 0, 1, 1.0f}, {(KeyBinding *)2, 1, -1, 0.5f}, {}};
  rows[2].value = 0.75f;  // the end row is not a control
  ControlBinding *saved = g_control_table;
  g_control_table = rows;
  g_mouse_button_down = 1;
  snprintf(g_loadscreen_message, sizeof g_loadscreen_message, "before");
  loadscreen_show("Loading terrain");
  EXPECT_EQ(rows[0].value, 0.0f);
  EXPECT_EQ(rows[1].value, 0.0f);
  EXPECT_EQ(rows[2].value, 0.75f);
  EXPECT_EQ(g_mouse_button_down, 0);
  EXPECT_STREQ(g_loadscreen_message, "before");
  EXPECT_EQ(g_loadscreen_last_time, 0.0);
  EXPECT_EQ(g_loadscreen_max_delay, 0.0);
  g_control_table = saved;
}

TEST_F(LoadscreenState, ProgressCaptionsComeAtMostEveryEighthOfASecond)
{
  loadscreen_progress("Loading heights");
  EXPECT_EQ(g_loadscreen_dots, 1);
  EXPECT_EQ(g_loadscreen_progress_time, 100.0);
  for (int i = 1; i <= 20; i++) {
    g_fake_now = 100.0 + i * 0.005;
    loadscreen_progress("Loading heights");
  }
  EXPECT_EQ(g_loadscreen_dots, 1) << "twenty calls within 0.1 s";
  g_fake_now = 100.125;
  loadscreen_progress("Loading heights");
  EXPECT_EQ(g_loadscreen_dots, 1) << "0.125 s is not more than 0.125 s";
  g_fake_now = 100.126;
  loadscreen_progress("Loading heights");
  EXPECT_EQ(g_loadscreen_dots, 2);
  EXPECT_EQ(g_loadscreen_progress_time, 100.126);
  for (int i = 1; i <= 2; i++) {
    g_fake_now += 0.2;
    loadscreen_progress("Loading heights");
  }
  EXPECT_EQ(g_loadscreen_dots, 0) << "after three dots, none";
}

TEST_F(LoadscreenState, LoggedShowsLogNonEmptyCaptions)
{
  LogCapture log("loadscreen");
  g_loadscreen_dots = 2;
  loadscreen_show_logged("Loading bikes");
  loadscreen_show_logged("");
  EXPECT_EQ(g_loadscreen_dots, 2);
  loadscreen_show_logged_reset("Loading track");
  EXPECT_EQ(g_loadscreen_dots, 0);
  zapl_log(nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("] Loading bikes\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] Loading track\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("] \n"), std::string::npos) << "no line for the empty caption";
}

}  // namespace
