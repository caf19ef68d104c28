// The menu screens drawn in a real window at 640 x 480 and 1280 x 720 with
// the sample fonts: item rectangles at the screens' measures, the labels in
// the text record, the notice's fade and what unknown ids draw.
#include "frontend/catalogue.h"
#include "frontend/menu_window_fixture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace menu_test {
namespace {

const char *const kChooserTracks[] = {"Test Track", "Valley", "Canyon"};

// The demo and series lists a test shows, put back when it ends.
struct ShownCatalogue {
  // The members copy the globals when the object is made, so it has to be created before a test
  // replaces the lists.
  const char **files = g_demo_files, **names = g_demo_names;
  int demos = g_demo_count;
  SeriesRecord *kept = g_series;
  int count = g_series_count, selected = g_series_selected;
  // Stores only the pointer: the records must outlive the drawing, which is why the tests keep
  // them static.
  void series(SeriesRecord *records, int n)
  {
    g_series = records;
    g_series_count = n;
    g_series_selected = 0;
  }
  // As a destructor it also runs when a failed ASSERT leaves the test early.
  ~ShownCatalogue()
  {
    g_demo_files = files;
    g_demo_names = names;
    g_demo_count = demos;
    g_series = kept;
    g_series_count = count;
    g_series_selected = selected;
  }
};

TEST_F(MenuWindow, MainMenuRowsStepByOneRowAndTheLabelsAreRecorded)
{
  for (Size s : kSizes) {
    open_window(s);
    g_game_time = 0;
    g_menu_selected = 0;
    draw(MENU_MAIN);
    const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h);
    const double u = unit(32);
    // An entry holds left, top, right and bottom in window pixels, with y growing downwards. The
    // list is read after draw, which fills in the rectangles.
    const MenuHitEntry *hits = menu_hit_list(MENU_MAIN);
    EXPECT_NEAR(hits[0][3], 4.5 * u, 1) << at << ": the first row's foot 4.5 units down";
    // 128 / 3 is 32 x 4 / 3, the width of a 4:3 area 32 units high. A 15-unit row leaves 27.67
    // units, half of them on each side.
    EXPECT_NEAR(hits[0][0], area_left() + (128.0 / 3 - 15) / 2 * u, 1) << at << ": centred";
    EXPECT_NEAR(hits[0][2] - hits[0][0], 15 * u, 1) << at;
    // Rectangles are whole pixels while the step is not: at 15 pixels a unit, 1.375 units are
    // 20.6. Hence the tolerance of one pixel.
    for (int i = 1; i < MENU_MAIN_ITEMS; i++)
      EXPECT_NEAR(hits[i][1] - hits[i - 1][1], 1.375 * u, 1) << at << " row " << i;
    const char *names[] = {"New Race",   "Playback Race",        "Points Series",
                           "Time Trial", "Multiplayer",          "Bike Setup",
                           "Graphics/Sound Setup", "Customize Controls", "Quit"};
    for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
      const TextRecordEntry *e = find(names[i]);
      ASSERT_TRUE(e) << at << " " << names[i];
      // The label has to lie inside its row's rectangle, give or take a pixel, so that text and
      // mouse area stay together.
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
    // -1 means that the lines must be missing from the text record altogether, not recorded with
    // an alpha of 0.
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
    // Left and right edges that add up to 640 have their middle at 320. Two rounded edges go into
    // the sum, so it may be off by 2.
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
    // Set before the chooser opens, since opening notes the current screen as the one to return
    // to.
    g_menu_id = MENU_NEW_RACE;
    menu_chooser_open("Choose Track", &track_choice, menu_chooser_store_pick);
    draw(MENU_CHOOSER);
    const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h);
    const double u = unit(32);
    const MenuHitEntry *hits = menu_hit_list(MENU_CHOOSER);
    EXPECT_NEAR(hits[CHOOSER_PREV][1] - hits[CHOOSER_CANCEL][1], 2 * u, 1) << at;
    EXPECT_NEAR(hits[CHOOSER_PREV][0] - hits[CHOOSER_CANCEL][0], 0.33 * u, 1) << at;
    // 41.99667 is the area's width of 42.66667 units less 0.67 for the two side margins.
    EXPECT_NEAR(hits[CHOOSER_PREV][2] - hits[CHOOSER_PREV][0], 41.99667 * u, 1) << at;
    EXPECT_NEAR(hits[CHOOSER_FIRST_ENTRY][1] - hits[CHOOSER_PREV][1], 1.375 * u, 1) << at;
    for (int k = 1; k < 3; k++)
      EXPECT_NEAR(hits[CHOOSER_FIRST_ENTRY + k][1] - hits[CHOOSER_FIRST_ENTRY + k - 1][1],
                  1.25 * u, 1)
          << at << " entry " << k;
    // The page has room for more entries than the three tracks. Unused ones must hold -1, or a
    // rectangle from an earlier drawing could still catch the mouse.
    for (int k = 3; k < MENU_CHOOSER_PAGE; k++)
      EXPECT_EQ(hits[CHOOSER_FIRST_ENTRY + k][0], -1) << at << ": empty entry " << k << " reset";
    // Next Page one row step below the last entry's place (entry 19).
    const double last_entry_top = hits[CHOOSER_FIRST_ENTRY][1] + 19 * 1.25 * u;
    // The button keeps its place however few entries are shown: 19 x 1.25 + 1.375 = 25.125 units
    // below the first entry. The wider tolerance allows for the rounding of the edges it is
    // measured from.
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
    // The screen mixes two scales: the settings use 32 units to the height and the gates 42, so
    // the gate rows are smaller and each check needs its own unit.
    const double u = unit(32), u42 = unit(42);
    const MenuHitEntry *hits = menu_hit_list(MENU_NEW_RACE);
    EXPECT_EQ(hits[2][1], hits[0][1]) << at << ": Track level with Back to Main Menu";
    // The columns fill the area between them: 15.5 + 27.1667 = 42.6667 units.
    EXPECT_NEAR(hits[2][0] - hits[0][0], 15.5 * u, 1) << at;
    EXPECT_NEAR(hits[2][2] - hits[2][0], 27.1667 * u, 1) << at;
    EXPECT_NEAR(hits[1][1] - hits[0][1], 1.375 * u, 1) << at << ": Start below Back";
    for (int i = 3; i <= 6; i++)
      EXPECT_NEAR(hits[i][1] - hits[i - 1][1], 1.375 * u, 1) << at << " item " << i;
    const int gate = 7;
    // At 42 units high the area is 56 wide, and each gate column is centred in its half of 28: (28
    // - 18.6667) / 2 = 4.6667.
    EXPECT_NEAR(hits[gate][0], area_left() + 4.6667 * u42, 1) << at;
    EXPECT_NEAR(hits[gate][3], 13.5 * u42, 1) << at;
    EXPECT_NEAR(hits[gate][2] - hits[gate][0], 18.6667 * u42, 1) << at;
    for (int i = 1; i < 20; i++)
      EXPECT_NEAR(hits[gate + i][1] - hits[gate + i - 1][1], 1.375 * u42, 1) << at << " gate " << i;
    // Gates run down the first column and then the second, so item gate + 20 heads the right one.
    EXPECT_NEAR(hits[gate + 20][0] - hits[gate][0], 28 * u42, 1) << at;
    EXPECT_EQ(hits[gate + 20][1], hits[gate][1]) << at << ": Gate 21 level with Gate 1";
    // The two groups are placed independently in different units, so nothing but this check would
    // show them overlapping.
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
  // One row step of 1.375 plus a gap of one more unit between Start and the settings.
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
      {16, {}},
      {18, {"2017-08-02-1358 snapshot", "Quorvex", "Press any key to exit or ESC to keep playing"}},
  };
  for (const auto &c : cases) {
    draw(c.id);
    // Compares the complete list in drawing order, so an extra label fails as well as a missing
    // one.
    EXPECT_EQ(labels(), c.want) << c.id;
    // Whether the veil is expected follows from the labels: a row with labels needs it, and an
    // empty row must leave the centre black.
    const bool background = !c.want.empty();
    // (0.2, 0.2, 0.2) at half alpha over black is about 26.
    EXPECT_NEAR(centre[0], background ? 26 : 0, 1) << c.id << ": the grey veil, or nothing";
  }
}

TEST_F(MenuWindow, BindingRowRecordsItsFullWidthAndShowsTheValue)
{
  open_window(kSizes[0]);
  // The axis is bound with -0.9, and its sign is what makes the value read "(Negative)" below.
  KeyBinding b = {"Steer Left", nullptr, 0, "joy0-x", nullptr, 0, -0.9f, {}};
  // The row is drawn by hand here, so the steps of a frame have to follow in order: begin the
  // frame, store its size, set the projection, open the 2D layout, draw, close the layout, end the
  // text record and swap.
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
  // With 32 units over 480 lines a unit is 15 pixels, and the row is exactly one unit high.
  EXPECT_NEAR(b.rect[2] - b.rect[0], MENU_FULL_WIDTH * 15, 1);
  EXPECT_EQ(b.rect[3] - b.rect[1], 15);
  const TextRecordEntry *value = find("joy0-x (Negative)");
  ASSERT_TRUE(value);
  // The 0.25 passed to the draw call places the value, which starts beyond a quarter of the row's
  // width.
  EXPECT_GT(value->box[0], b.rect[0] + MENU_FULL_WIDTH * 0.25 * 15);
  EXPECT_FLOAT_EQ(value->colour[0], 0.0f) << "selected: the highlighted text colour";
  EXPECT_TRUE(find("Steer Left"));
}


// A moto then a scoring round for two riders and the player: the cells
// name the moto's and the round's places, or only the moto's before the
// round is run; the heading names the next event or the final standings.
TEST_F(MenuWindow, StandingsCellsShowMotoAndRoundPlaces)
{
  open_window(kSizes[0]);
  // Static because g_series is pointed at them; they are cleared below since static objects keep
  // their contents.
  static SeriesEvent events[2];
  static SeriesRecord cup;
  cup = SeriesRecord{};
  cup.title = "Cup";
  cup.event_count = 2;
  cup.events = events;
  cup.riders = 2;
  cup.numbers[0] = 7;
  cup.numbers[1] = 12;
  for (int e = 0; e < 2; e++) {
    events[e] = SeriesEvent{};
    events[e].title = e == 0 ? "Moto" : "Round";
    // Places score 30, 29, 28 and so on in both events. Only the second event has overall points,
    // 25 down to 6 for the first 20 places, and this is what makes it a scoring round with a
    // column of its own.
    for (int r = 0; r < 40; r++) {
      events[e].points[r] = 30 - r;
      events[e].overall_points[r] = e == 1 && r < 20 ? 25 - r : 0;
    }
  }
  // Places count from 0. Row 0 is first and then third, row 1 third and then first, and the player
  // second both times. Added up, each has 58 points (30 + 28, 28 + 30, 29 + 29), so the checks
  // below read the ranks from the record and assume no order.
  const int moto[3] = {0, 2, 1}, round[3] = {2, 0, 1};   // rows 0, 1 and the player
  for (int r = 0; r < 3; r++) {
    // Rows follow cup.numbers, and the index after the last rider, here 2, is the player, whose
    // number comes from the number setting.
    events[0].positions[r] = moto[r];
    events[1].positions[r] = round[r];
  }
  ShownCatalogue shown;
  shown.series(&cup, 1);
  snprintf(number.text, 4, "55");

  cup.events_done = 1;
  // The ranks have to be worked out again whenever events_done changes, before the screen is
  // drawn.
  series_compute_ranks(&cup);
  draw(MENU_STANDINGS);
  auto all = labels();
  // In "- (1-)" the dash stands for the overall points still missing, 1 is the place in the moto,
  // and the space after the hyphen waits for the round's place.
  for (const char *want : {"Cup", "Next Event: Round", "No.", "Total", "Rd 1", "7", "12", "55",
                           "- (1-)", "- (3-)", "- (2-)"})
    EXPECT_TRUE(contains(all, want)) << want;
  EXPECT_FALSE(contains(all, "Rd 2")) << "the moto has no column";
  const TextRecordEntry *player = find("55");
  ASSERT_TRUE(player);
  EXPECT_FLOAT_EQ(player->colour[0], 0.75f);

  cup.events_done = 2;
  series_compute_ranks(&cup);
  draw(MENU_STANDINGS);
  all = labels();
  EXPECT_TRUE(contains(all, "Cup Final Standings"));
  for (int r = 0; r < 3; r++) {
    char cell[32];
    // Row 0 must end in (1-3), row 1 in (3-1) and the player in (2-2), each after the overall
    // points for its rank.
    snprintf(cell, sizeof cell, "%d (%d-%d)", events[1].overall_points[events[1].ranks[r]],
             moto[r] + 1, round[r] + 1);
    EXPECT_TRUE(contains(all, cell)) << cell;
  }
  // The leader by points heads the table: its number is the first row's.
  const int leader = events[1].ranks[0] == 0 ? 0 : events[1].ranks[1] == 0 ? 1 : 2;
  // Turns the leading row into the number printed for it, since labels are found by their text.
  const TextRecordEntry *lead = find(leader == 2 ? "55" : leader == 0 ? "7" : "12");
  ASSERT_TRUE(lead);
  for (const char *other : {"7", "12", "55"}) {
    const TextRecordEntry *t = find(other);
    ASSERT_TRUE(t) << other;
    // Not strictly less, because the loop also compares the leader with itself.
    EXPECT_LE(lead->box[1], t->box[1]) << other << " is not above the leader";
  }

  // Reset Points: the first event is next again and every total is 0.
  g_menu_id = MENU_STANDINGS;
  // Item 3 is Reset Points, and Enter acts on the selected series.
  g_menu_selected = 3;
  g_menu_changed = 0;
  menu_handle_key(g_key_codes[KC_ENTER]);
  EXPECT_EQ(cup.events_done, 0);
  draw(MENU_STANDINGS);
  all = labels();
  EXPECT_TRUE(contains(all, "Next Event: Moto"));
  // An exact count, so a total left over from the two events would be noticed.
  EXPECT_EQ(std::count(all.begin(), all.end(), "0"), 3) << "three totals of 0";

  snprintf(number.text, 4, "999");
}

// Every new screen draws its title and items inside the window.
TEST_F(MenuWindow, NewScreensDrawTheirTitlesInsideTheWindow)
{
  const struct {
    int id;
    const char *title, *last;
  } cases[] = {
      {MENU_PLAYBACK, "Playback Race", "Next Page"},
      {MENU_SERIES, "Points Series", "Back to Main Menu"},
      {MENU_BIKE_SETUP, "Bike Setup", "Lean Indicator"},
      {MENU_SUSPENSION, "Suspension and Gearing", "Rider Mass Distribution"},
      {MENU_STABILITY, "Advanced Stability Setup", "Restricted Lock Angle"},
      {MENU_CONTROLS, "Customize Controls", "Screenshot"},
      {MENU_GRAPHICS, "Graphics/Sound Setup", "Competitor Volume"},
      {MENU_ADV_GRAPHICS, "Advanced Graphics Setup", "Enable Reflections"},
  };
  for (Size s : kSizes) {
    open_window(s);
    for (const auto &c : cases) {
      g_menu_selected = 0;
      draw(c.id);
      const TextRecordEntry *title = find(c.title);
      const TextRecordEntry *last = find(c.last);
      ASSERT_TRUE(title) << c.title;
      ASSERT_TRUE(last) << c.title << ": " << c.last;
      // The last item is the one that would leave the window first if rows were added or grew, so
      // it stands for the ones before it.
      EXPECT_GE(last->box[1], 0) << c.title;
      EXPECT_LE(last->box[3], s.h + 1) << c.title << ": " << c.last << " below the window";
      EXPECT_GE(last->box[0], 0) << c.title;
      EXPECT_LE(last->box[2], s.w + 1) << c.title;
    }
  }
}

// After a drawing, the mouse over an item's rectangle selects that item:
// the hit lists follow the items in selection order.
TEST_F(MenuWindow, HoverOverEachDrawnItemSelectsItsIndex)
{
  open_window(kSizes[1]);
  // Static, as the globals only point at these arrays; shown puts the old pointers back at the
  // end.
  static const char *files[] = {"demos/a.qvdemo", "demos/b.qvdemo", "demos/c.qvdemo"};
  static const char *names[] = {"a", "b", "c"};
  static SeriesEvent event;
  static SeriesRecord cups[2];
  for (SeriesRecord &c : cups) {
    c = SeriesRecord{};
    // The address comparison is true only for the first element, so the two records get different
    // titles.
    c.title = &c == cups ? "First Cup" : "Second Cup";
    c.event_count = 1;
    c.events = &event;
  }
  ShownCatalogue shown;
  shown.series(cups, 2);
  g_demo_files = files;
  g_demo_names = names;
  g_demo_count = 3;
  for (int id : {MENU_PLAYBACK, MENU_SERIES, MENU_STANDINGS, MENU_BIKE_SETUP, MENU_SUSPENSION,
                 MENU_STABILITY, MENU_CONTROLS, MENU_GRAPHICS, MENU_ADV_GRAPHICS}) {
    g_menu_selected = 0;
    draw(id);
    const MenuHitList list = menu_hit_list(id);
    ASSERT_TRUE(list) << id;
    int drawn = 0;
    // The list ends with a null entry, so no count is needed.
    for (int i = 0; list[i]; i++) {
      const int *r = list[i];
      if (r[0] < 0 && r[2] < 0)
        continue;   // not shown
      drawn++;
      g_mouse_x = (r[0] + r[2]) / 2;
      g_mouse_y = (r[1] + r[3]) / 2;
      // -1 matches no item, so a hover that selects nothing fails and cannot pass on the previous
      // selection.
      g_menu_selected = -1;
      g_hover_x = g_hover_y = -1000;   // hovering acts only on a moved mouse
      menu_mouse_hover();
      EXPECT_EQ(g_menu_selected, i) << "screen " << id << " item " << i;
    }
    // Hidden items are skipped, so a screen that drew none would pass the loop without a check.
    // The lower limits prevent that; for the series screen it is the two cups and the Back item.
    EXPECT_GE(drawn, id == MENU_PLAYBACK ? 7 : id == MENU_SERIES ? 3 : 4) << id;
  }
}

// More than eight scoring rounds: a second block of columns below the first.
TEST_F(MenuWindow, StandingsOfTenRoundsDrawTwoBlocks)
{
  open_window(kSizes[0]);
  static SeriesEvent events[10];
  static SeriesRecord cup;
  cup = SeriesRecord{};
  cup.title = "Long";
  cup.event_count = 10;
  cup.events = events;
  cup.riders = 1;
  cup.numbers[0] = 3;
  for (SeriesEvent &e : events) {
    e = SeriesEvent{};
    e.title = "R";
    // Points for first place make each event a scoring round. Without them it would be a moto and
    // get no column.
    e.overall_points[0] = 10;
  }
  ShownCatalogue shown;
  shown.series(&cup, 1);
  draw(MENU_STANDINGS);
  const auto all = labels();
  // Each block repeats the heading, so two "No." labels mean two blocks.
  EXPECT_EQ(std::count(all.begin(), all.end(), "No."), 2) << "two heading lines";
  for (const char *rd : {"Rd 1", "Rd 8", "Rd 9", "Rd 10"})
    EXPECT_EQ(std::count(all.begin(), all.end(), rd), 1) << rd;
  // With eight rounds to a block, Rd 9 opens the second one, and Rd 1 is the label it has to line
  // up with.
  const TextRecordEntry *r1 = find("Rd 1"), *r9 = find("Rd 9");
  ASSERT_TRUE(r1 && r9);
  EXPECT_GT(r9->box[1], r1->box[1]) << "the second block is lower";
  EXPECT_NEAR(r9->box[0], r1->box[0], 1) << "and starts at the first column again";
}

}  // namespace
}  // namespace menu_test
