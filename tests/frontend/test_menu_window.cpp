// The menu screens drawn in a real window at 640 x 480 and 1280 x 720 with
// the sample fonts: item rectangles at the screens' measures, the labels in
// the text record, the notice's fade and what unknown ids draw.
#include "frontend/menu_window_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <string>

namespace menu_test {
namespace {

const char *const kChooserTracks[] = {"Test Track", "Valley", "Canyon"};

TEST_F(MenuWindow, MainMenuRowsStepByOneRowAndTheLabelsAreRecorded)
{
  for (Size s : kSizes) {
    open_window(s);
    g_game_time = 0;
    g_menu_selected = 0;
    draw(MENU_MAIN);
    const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h);
    const double u = unit(32);
    const MenuHitEntry *hits = menu_hit_list(MENU_MAIN);
    EXPECT_NEAR(hits[0][3], 4.5 * u, 1) << at << ": the first row's foot 4.5 units down";
    EXPECT_NEAR(hits[0][0], area_left() + (128.0 / 3 - 15) / 2 * u, 1) << at << ": centred";
    EXPECT_NEAR(hits[0][2] - hits[0][0], 15 * u, 1) << at;
    for (int i = 1; i < MENU_MAIN_ITEMS; i++)
      EXPECT_NEAR(hits[i][1] - hits[i - 1][1], 1.375 * u, 1) << at << " row " << i;
    const char *names[] = {"New Race",   "Playback Race",        "Points Series",
                           "Time Trial", "Multiplayer",          "Bike Setup",
                           "Graphics/Sound Setup", "Customize Controls", "Quit"};
    for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
      const TextRecordEntry *e = find(names[i]);
      ASSERT_TRUE(e) << at << " " << names[i];
      EXPECT_GE(e->box[1], hits[i][1] - 1) << at << " " << names[i];
      EXPECT_LE(e->box[3], hits[i][3] + 1) << at << " " << names[i];
      EXPECT_FLOAT_EQ(e->colour[0], i == 0 ? 0.0f : 0.9f) << at << " " << names[i]
                                                         << ": only the selected row is dark";
    }
    const TextRecordEntry *build = find("2017-08-02-1358 snapshot");
    ASSERT_TRUE(build) << at;
    EXPECT_NEAR(build->box[2], s.w, 1) << at << ": right-aligned";
    EXPECT_NEAR(build->box[3], s.h, 1) << at << ": at the foot";
  }
}

TEST_F(MenuWindow, NoticeIsOpaqueAt8HalfAt9Point5AndGoneAt10Seconds)
{
  open_window(kSizes[0]);
  const struct {
    double t;
    float alpha;
  } cases[] = {{8, 1}, {9.5, 0.5f}, {10, -1}};
  for (const auto &c : cases) {
    g_game_time = c.t;
    draw(MENU_MAIN);
    const TextRecordEntry *a = find("Although this software depicts real objects and places, it is not");
    const TextRecordEntry *b = find("endorsed by or affiliated with any of the subjects depicted.");
    if (c.alpha < 0) {
      EXPECT_FALSE(a) << c.t;
      EXPECT_FALSE(b) << c.t;
      continue;
    }
    ASSERT_TRUE(a && b) << c.t;
    EXPECT_FLOAT_EQ(a->colour[3], c.alpha) << c.t;
    EXPECT_FLOAT_EQ(b->colour[3], c.alpha) << c.t;
    // Lines 37 and 38 of 40, centred across the window.
    EXPECT_NEAR(a->box[1], 37 * 480 / 40.0, 1) << c.t;
    EXPECT_NEAR(b->box[1], 38 * 480 / 40.0, 1) << c.t;
    EXPECT_NEAR(a->box[0] + a->box[2], 640, 2) << c.t;
  }
  g_game_time = 0;
}

TEST_F(MenuWindow, ChooserRowsAreOneAndAQuarterApartBetweenItsButtons)
{
  track_choice.options = kChooserTracks;
  track_choice.count = 3;
  for (Size s : kSizes) {
    open_window(s);
    g_menu_id = MENU_NEW_RACE;
    menu_chooser_open("Choose Track", &track_choice, menu_chooser_store_pick);
    draw(MENU_CHOOSER);
    const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h);
    const double u = unit(32);
    const MenuHitEntry *hits = menu_hit_list(MENU_CHOOSER);
    EXPECT_NEAR(hits[CHOOSER_PREV][1] - hits[CHOOSER_CANCEL][1], 2 * u, 1) << at;
    EXPECT_NEAR(hits[CHOOSER_PREV][0] - hits[CHOOSER_CANCEL][0], 0.33 * u, 1) << at;
    EXPECT_NEAR(hits[CHOOSER_PREV][2] - hits[CHOOSER_PREV][0], 41.99667 * u, 1) << at;
    EXPECT_NEAR(hits[CHOOSER_FIRST_ENTRY][1] - hits[CHOOSER_PREV][1], 1.375 * u, 1) << at;
    for (int k = 1; k < 3; k++)
      EXPECT_NEAR(hits[CHOOSER_FIRST_ENTRY + k][1] - hits[CHOOSER_FIRST_ENTRY + k - 1][1],
                  1.25 * u, 1)
          << at << " entry " << k;
    for (int k = 3; k < MENU_CHOOSER_PAGE; k++)
      EXPECT_EQ(hits[CHOOSER_FIRST_ENTRY + k][0], -1) << at << ": empty entry " << k << " reset";
    // Next Page one row step below the last entry's place (entry 19).
    const double last_entry_top = hits[CHOOSER_FIRST_ENTRY][1] + 19 * 1.25 * u;
    EXPECT_NEAR(hits[CHOOSER_NEXT][1] - last_entry_top, 1.375 * u, 1.5) << at;
    const std::vector<std::string> got = labels();
    for (const char *want : {"Choose Track", "Cancel", "Prev Page", "Test Track", "Valley",
                             "Canyon", "Next Page"})
      EXPECT_TRUE(contains(got, want)) << at << ": " << want;
  }
}

TEST_F(MenuWindow, NewRaceColumnsAndGatesAtTheirMeasures)
{
  for (Size s : kSizes) {
    open_window(s);
    g_menu_selected = 7;
    draw(MENU_NEW_RACE);
    const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h);
    const double u = unit(32), u42 = unit(42);
    const MenuHitEntry *hits = menu_hit_list(MENU_NEW_RACE);
    EXPECT_EQ(hits[2][1], hits[0][1]) << at << ": Track level with Back to Main Menu";
    EXPECT_NEAR(hits[2][0] - hits[0][0], 15.5 * u, 1) << at;
    EXPECT_NEAR(hits[2][2] - hits[2][0], 27.1667 * u, 1) << at;
    EXPECT_NEAR(hits[1][1] - hits[0][1], 1.375 * u, 1) << at << ": Start below Back";
    for (int i = 3; i <= 6; i++)
      EXPECT_NEAR(hits[i][1] - hits[i - 1][1], 1.375 * u, 1) << at << " item " << i;
    const int gate = 7;
    EXPECT_NEAR(hits[gate][0], area_left() + 4.6667 * u42, 1) << at;
    EXPECT_NEAR(hits[gate][3], 13.5 * u42, 1) << at;
    EXPECT_NEAR(hits[gate][2] - hits[gate][0], 18.6667 * u42, 1) << at;
    for (int i = 1; i < 20; i++)
      EXPECT_NEAR(hits[gate + i][1] - hits[gate + i - 1][1], 1.375 * u42, 1) << at << " gate " << i;
    EXPECT_NEAR(hits[gate + 20][0] - hits[gate][0], 28 * u42, 1) << at;
    EXPECT_EQ(hits[gate + 20][1], hits[gate][1]) << at << ": Gate 21 level with Gate 1";
    EXPECT_GT(hits[gate][1], hits[6][3]) << at << ": the gates start below Laps";
    const std::vector<std::string> got = labels();
    for (const char *want : {"New Race", "Back to Main Menu", "Start", "Track", "Record Demo",
                             "Robot Skill", "Minutes", "Laps", "Gate 1", "Gate 40", "Human"})
      EXPECT_TRUE(contains(got, want)) << at << ": " << want;
  }
}

TEST_F(MenuWindow, TimeTrialSettingsSpanTheFullWidth)
{
  open_window(kSizes[1]);
  draw(MENU_TIME_TRIAL);
  const double u = unit(32);
  const MenuHitEntry *hits = menu_hit_list(MENU_TIME_TRIAL);
  EXPECT_NEAR(hits[2][0] - hits[1][0], 0.33 * u, 1);
  EXPECT_NEAR(hits[2][1] - hits[1][1], 2.375 * u, 1);
  for (int i = 2; i < MENU_TIME_TRIAL_ITEMS; i++)
    EXPECT_NEAR(hits[i][2] - hits[i][0], 41.99667 * u, 1) << i;
  const std::vector<std::string> got = labels();
  for (const char *want : {"Time Trial", "Start", "Ghost Fade Distance",
                           "Backing Up Aborts Attempt", "Yes"})
    EXPECT_TRUE(contains(got, want)) << want;
}

TEST_F(MenuWindow, UnknownIdsDrawNothingAndUnbuiltScreensOnlyTheBackground)
{
  open_window(kSizes[0]);
  const struct {
    int id;
    std::vector<std::string> want;
  } cases[] = {
      {-1, {}}, {14, {}}, {17, {}}, {19, {}}, {-5, {}},
      {3, {"2017-08-02-1358 snapshot"}}, {10, {"2017-08-02-1358 snapshot"}},
      {16, {}},
      {18, {"2017-08-02-1358 snapshot", "Quorvex", "Press any key to exit or ESC to keep playing"}},
  };
  for (const auto &c : cases) {
    draw(c.id);
    EXPECT_EQ(labels(), c.want) << c.id;
    const bool background = !c.want.empty();
    // (0.2, 0.2, 0.2) at half alpha over black is about 26.
    EXPECT_NEAR(centre[0], background ? 26 : 0, 1) << c.id << ": the grey veil, or nothing";
  }
}

TEST_F(MenuWindow, BindingRowRecordsItsFullWidthAndShowsTheValue)
{
  open_window(kSizes[0]);
  KeyBinding b = {"Steer Left", nullptr, 0, "joy0-x", nullptr, 0, -0.9f, {}};
  ZaplFrame *f = zapl_gl_begin_frame(window);
  ASSERT_TRUE(f);
  g_window_width = f->width;
  g_window_height = f->height;
  scene_set_projection(f->width, f->height, 90);
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, -5, pen, scale);
  menu_draw_binding_item(&b, 1, pen, scale, MENU_FULL_WIDTH, 0, 0.25f);
  ui_end_2d();
  text_record_frame_end(0);
  zapl_gl_swap(window);
  EXPECT_NEAR(b.rect[2] - b.rect[0], MENU_FULL_WIDTH * 15, 1);
  EXPECT_EQ(b.rect[3] - b.rect[1], 15);
  const TextRecordEntry *value = find("joy0-x (Negative)");
  ASSERT_TRUE(value);
  EXPECT_GT(value->box[0], b.rect[0] + MENU_FULL_WIDTH * 0.25 * 15);
  EXPECT_FLOAT_EQ(value->colour[0], 0.0f) << "selected: the highlighted text colour";
  EXPECT_TRUE(find("Steer Left"));
}

}  // namespace
}  // namespace menu_test
