// The console view, the quit screen and the Multiplayer screen drawn in a
// real window: where the ring lines, the scroll indicator, the input line,
// the warning and the rider table land, judged by the text record.
#include "frontend/console_commands.h"
#include "frontend/menu_multiplayer.h"
#include "frontend/menu_window_fixture.h"
#include "race/net.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cstdio>

namespace menu_test {
namespace {

struct ScreenWindow : MenuWindow {
  // Ring lines keep their line end; the record shows what the font drew for it.
  static const TextRecordEntry *find_line(const std::string &text)
  {
    for (int i = 0; i < text_record_count(1); i++) {
      const std::string t = text_record_entry(1, i)->text;
      if (t.compare(0, text.size(), text) == 0 && t.find_first_not_of(" \n", text.size()) == std::string::npos)
        return text_record_entry(1, i);
    }
    return nullptr;
  }
  void SetUp() override
  {
    MenuWindow::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    keep(g_console_lines);
    keep(g_console_next);
    keep(g_console_scroll);
    keep(g_editor_enabled);
    keep(g_terrain);
    keep(g_game_time);
    keep(g_net_state);
    keep(g_net_slot_state);
    keep(g_slot_ping);
    keep(g_slot_rider_info);
    cmd_connect_menu_hooks();
  }
  void TearDown() override
  {
    g_net_socket = -1;   // only ever a stand-in value here
    MenuWindow::TearDown();
  }
};

TEST_F(ScreenWindow, ConsoleViewShowsTheNewestLinesAndTheInputLine)
{
  open_window(kSizes[0]);
  for (auto &l : g_console_lines)
    l[0] = 0;
  g_console_next = 0;
  for (int i = 0; i < 30; i++)
    console_printf("message %d\n", i);
  g_console_scroll = 0;
  draw(MENU_CONSOLE);
  const double u = unit(53);
  const TextRecordEntry *newest = find_line("message 29"), *oldest = find_line("message 0");
  ASSERT_TRUE(newest && oldest);
  // Line i spans i to i + 1 units below the top (the record counts a line
  // end as a further line, so the tops are compared); the newest is line 49.
  EXPECT_NEAR(newest->box[1], 49 * u, 2);
  EXPECT_NEAR(oldest->box[1], 20 * u, 2);
  EXPECT_NEAR(oldest->box[0], 0.67 * u, 2);
  EXPECT_FLOAT_EQ(oldest->colour[0], 0.75f);
  const TextRecordEntry *label = find("> ");
  ASSERT_TRUE(label);
  EXPECT_NEAR(label->box[3], 51.375 * u, 2) << "0.375 units below the last line";
  EXPECT_FALSE(find("^    ^    ^    ^    ^"));

  g_console_scroll = 3;
  draw(MENU_CONSOLE);
  const TextRecordEntry *mark = find("^    ^    ^    ^    ^");
  ASSERT_TRUE(mark);
  EXPECT_NEAR(mark->box[3], 50 * u, 2);
  EXPECT_TRUE(find_line("message 25")) << "three lines back the bottom message line is 25";
  EXPECT_FALSE(find_line("message 26"));
}

TEST_F(ScreenWindow, QuitScreenTitleAndBlinkingWarning)
{
  open_window(kSizes[1]);
  g_editor_enabled = 1;
  g_terrain = &g_terrain_record;
  const int kept_flags = g_terrain_record.modified;
  g_terrain_record.modified = 2;
  const char kWarning[] = "Track has been modified since last save!  Think about it!!!";
  g_game_time = 10.1;
  draw(MENU_QUIT);
  const TextRecordEntry *title = find("Quorvex");
  const TextRecordEntry *hint = find("Press any key to exit or ESC to keep playing");
  ASSERT_TRUE(title && hint);
  const double u = unit(25);
  EXPECT_NEAR(hint->box[1] - title->box[1], u, 2);
  EXPECT_NEAR(title->box[0] + title->box[2], 1280, 2) << "centred";
  EXPECT_FALSE(find(kWarning));
  g_game_time = 10.3;
  draw(MENU_QUIT);
  const TextRecordEntry *warning = find(kWarning);
  ASSERT_TRUE(warning);
  EXPECT_FLOAT_EQ(warning->colour[0], 1.0f);
  EXPECT_FLOAT_EQ(warning->colour[1], 0.0f);
  EXPECT_NEAR(warning->box[1] - find("Press any key to exit or ESC to keep playing")->box[1], 1.5 * u, 2);
  g_terrain_record.modified = kept_flags;
}

TEST_F(ScreenWindow, MultiplayerListsTheRidersWhileRacingOnline)
{
  open_window(kSizes[0]);
  g_net_socket = -1;
  draw(MENU_MULTIPLAYER);
  EXPECT_TRUE(find("Multiplayer"));
  EXPECT_TRUE(find("Connect"));
  EXPECT_TRUE(find("Request Restart"));
  EXPECT_TRUE(find("Server"));
  EXPECT_FALSE(find("Slot"));

  for (int &s : g_net_slot_state)
    s = 0;
  g_net_slot_state[3] = NET_SLOT_OWN;   // own slot, no info from the server yet
  g_net_slot_state[8] = NET_SLOT_RIDER;
  g_slot_ping[8] = 13;
  // The longest name the "Name" setting holds is listed whole.
  const std::string bea = "Beatrix Wilhelmina Montgomery-Fitzgerald of Lower Wychwood Farm";
  ASSERT_EQ(bea.size(), 63u);
  snprintf(g_slot_rider_info[8].name, sizeof g_slot_rider_info[8].name, "%s", bea.c_str());
  snprintf(g_slot_rider_info[8].number, sizeof g_slot_rider_info[8].number, "8");
  g_net_socket = 1000;   // drawing only looks at it
  g_net_state = NET_RACING;
  draw(MENU_MULTIPLAYER);
  EXPECT_TRUE(find("Disconnect"));
  for (const char *heading : {"Slot", "Ping", "No.", "Bike", "Name"})
    EXPECT_TRUE(find(heading)) << heading;
  const TextRecordEntry *own = find("3"), *other = find(bea.c_str()), *ping = find("101");
  ASSERT_TRUE(own && other && ping);
  const double u = unit(32);
  EXPECT_NEAR(other->box[1] - own->box[1], u, 2) << "one line per listed slot";
  EXPECT_NEAR(other->box[0], area_left() + (1.333 + 20) * u, 2) << "names left-aligned at x = 20";
  g_net_state = NET_READY;
  draw(MENU_MULTIPLAYER);
  EXPECT_FALSE(find("Slot")) << "only while racing";
}

}  // namespace
}  // namespace menu_test
