// The console view's ring lines and scroll-back, and the quit screen: its
// keys and the blinking unsaved-track warning.
#include "frontend/console_commands.h"
#include "frontend/menu_fixture.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

using menu_test::MenuTest;
using menu_test::key;

struct ConsoleView : MenuTest {
  void SetUp() override
  {
    MenuTest::SetUp();
    keep(g_console_next);
    keep(g_console_scroll);
    keep(g_editor_enabled);
    keep(g_terrain);
    keep(g_quit_requested);
    keep(g_game_time);
    g_console_scroll = 0;
  }
};

TEST_F(ConsoleView, RingLinesOfTheFiftyViewLines)
{
  struct Case {
    int next, scroll, view_line, ring_line;
  } cases[] = {
      {30, 0, 0, 980},   // 30 messages: the first 20 view lines are empty ring lines
      {30, 0, 19, 999},
      {30, 0, 20, 0},    // the oldest message
      {30, 0, 49, 29},   // the newest at the bottom
      {10, 0, 0, 960},
      {10, 5, 48, 3},    // scrolled back five lines
      {10, 5, 49, -1},   // the scroll indicator
      {0, 950, 0, 0},    // as far back as the ring goes
      {999, 0, 49, 998},
  };
  for (const Case &c : cases) {
    g_console_next = c.next;
    g_console_scroll = c.scroll;
    EXPECT_EQ(menu_console_ring_line(c.view_line), c.ring_line)
        << "next " << c.next << " scroll " << c.scroll << " line " << c.view_line;
  }
}

TEST_F(ConsoleView, KeysOfTheConsoleViewGoToTheLineEditor)
{
  cmd_connect_menu_hooks();
  g_console_input.text[0] = 0;
  g_console_input.caret = 0;
  g_menu_id = MENU_CONSOLE;
  keys({'a', 'b', key(KC_PAGE_UP), key(KC_PAGE_UP)});
  EXPECT_STREQ(g_console_input.text, "ab");
  EXPECT_EQ(g_console_scroll, 2);
  EXPECT_EQ(g_menu_id, MENU_CONSOLE);
  g_console_input.text[0] = 0;
}

TEST_F(ConsoleView, QuitWarningBlinksOnlyWithUnsavedEditsInTheEditor)
{
  g_terrain = &g_terrain_record;
  const int kept_flags = g_terrain_record.modified;
  struct Case {
    int editor, flags;
    double time;
    int shown;
  } cases[] = {
      {1, 2, 10.3, 1}, {1, 2, 10.1, 0}, {1, 3, 10.8, 1}, {1, 2, 10.99, 1}, {1, 2, 10.7, 0}, {1, 2, 10.75, 0},
      {1, 1, 10.3, 0},   // changed since load but saved since
      {0, 2, 10.3, 0},   // the editor is off
  };
  for (const Case &c : cases) {
    g_editor_enabled = c.editor;
    g_terrain_record.modified = c.flags;
    EXPECT_EQ(menu_quit_warning_shown(c.time), c.shown)
        << "editor " << c.editor << " flags " << c.flags << " time " << c.time;
  }
  g_terrain = nullptr;
  EXPECT_EQ(menu_quit_warning_shown(10.3), 0);
  g_terrain_record.modified = kept_flags;
}

TEST_F(ConsoleView, QuitScreenEndsOnAnyKeyButNotOnTheKeyThatChoseQuit)
{
  g_quit_requested = 0;
  g_menu_id = MENU_MAIN;
  g_menu_selected = 8;
  g_menu_changed = 0;
  menu_handle_key(key(KC_ENTER));
  EXPECT_EQ(g_menu_id, MENU_QUIT);
  menu_handle_key('x');   // same frame: dropped
  EXPECT_EQ(g_quit_requested, 0);

  for (int code : {(int)'x', key(KC_CURSOR_LEFT), key(KC_ENTER)}) {
    g_quit_requested = 0;
    keys({code});
    EXPECT_EQ(g_quit_requested, 1) << code;
  }
  g_quit_requested = 0;
  // Esc closes the screen before it could reach it.
  frame_with({{1, fl_test::kEsc}});
  EXPECT_EQ(g_menu_id, MENU_NONE);
  EXPECT_EQ(g_quit_requested, 0);
}

}  // namespace
