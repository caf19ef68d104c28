// The Playback Race, Points Series and standings screens without a window:
// paging and skipping of empty entries, a chosen demo starting its playback,
// a series event starting with the series' length, skill and gate order,
// and the standings table's order.
#include "frontend/catalogue.h"
#include "frontend/menu_fixture.h"

#include <memory>

namespace menu_test {
namespace {

// Owns the memory behind the menu's global lists, which are raw pointers. Strings fill the string
// vectors, pointer vectors refer to them, and the globals refer to those. The saved_ members are
// initialised when the fixture is constructed, before SetUp() or a test changes a global.
struct SeriesMenuTest : MenuTest {
  std::vector<std::string> demo_files, demo_names;
  std::vector<const char *> file_ptrs, name_ptrs;
  // Growing this vector moves the records, so a reference from add_series() holds only until the
  // next call.
  std::vector<SeriesRecord> series;
  // Each event array is allocated on its own, so the pointer in a SeriesRecord stays good when
  // this vector or the series vector grows.
  std::vector<std::unique_ptr<SeriesEvent[]>> events;
  std::vector<std::string> titles;
  const char **saved_files = g_demo_files, **saved_names = g_demo_names;
  int saved_demo_count = g_demo_count;
  SeriesRecord *saved_series = g_series;
  int saved_series_count = g_series_count;
  const char *demo_arg_at_restart = nullptr;
  std::string demo_path_seen;

  void SetUp() override
  {
    MenuTest::SetUp();
    keep(playback_mode);
    keep(g_playback_page);
    keep(g_series_page);
    keep(g_series_selected);
    keep(g_series_current);
    keep(g_series_started_event);
    keep(number);
    g_playback_page = g_series_page = 0;
    // -1 in both means that no series is running.
    g_series_current = g_series_started_event = -1;
    // The records keep c_str() pointers into this vector, and a reallocation would move short
    // strings along with their characters. A test must therefore stay within 64 titles; the
    // largest here adds 23 series of one event, 23 * 2 = 46.
    titles.reserve(64);
  }
  void TearDown() override
  {
    // The globals must stop pointing into the fixture's vectors before those are destroyed.
    g_demo_files = saved_files;
    g_demo_names = saved_names;
    g_demo_count = saved_demo_count;
    g_series = saved_series;
    g_series_count = saved_series_count;
    g_demo_path_arg = nullptr;
    MenuTest::TearDown();
  }
  void make_demos(int n)
  {
    demo_files.clear();
    demo_names.clear();
    for (int i = 0; i < n; i++) {
      demo_names.push_back("demo" + std::to_string(i));
      demo_files.push_back("demos/" + demo_names.back() + ".qvdemo");
    }
    file_ptrs.clear();
    name_ptrs.clear();
    // A second loop, because push_back in the first can move the strings; pointers are taken only
    // when all of them are in place.
    for (int i = 0; i < n; i++) {
      file_ptrs.push_back(demo_files[(size_t)i].c_str());
      name_ptrs.push_back(demo_names[(size_t)i].c_str());
    }
    g_demo_files = file_ptrs.data();
    g_demo_names = name_ptrs.data();
    g_demo_count = n;
  }
  // A series of `riders` riders numbered 101.. and `event_count` scoring
  // events (overall points 25, 22, 20, ... by group rank) unless motos says
  // which events are motos.
  SeriesRecord &add_series(const std::string &title, int riders, int event_count,
                           std::vector<int> motos = {})
  {
    titles.push_back(title);
    SeriesRecord s = {};
    s.title = titles.back().c_str();
    s.event_count = event_count;
    // The trailing () sets every field of the events to zero, so positions not filled in by a test
    // are 0.
    events.emplace_back(new SeriesEvent[(size_t)event_count]());
    s.events = events.back().get();
    s.skill = 2;
    s.riders = riders;
    for (int k = 0; k < riders; k++)
      s.numbers[k] = 101 + k;
    for (int e = 0; e < event_count; e++) {
      SeriesEvent &ev = s.events[e];
      titles.push_back("Event " + std::to_string(e + 1));
      ev.title = titles.back().c_str();
      ev.track = e % 5;
      // Minutes and laps grow with the event's index: event 0 has 1 minute and 3 laps, event 1 has
      // 2 minutes and 4 laps.
      ev.minutes = e + 1;
      ev.laps = 3 + e;
      const bool moto = std::find(motos.begin(), motos.end(), e) != motos.end();
      for (int r = 0; r < 40; r++) {
        ev.points[r] = 40 - r;
        // Without motos, rank 0 gets 25, rank 19 gets 6 and later ranks nothing. A moto gives no
        // overall points at any rank.
        ev.overall_points[r] = moto ? 0 : (r < 20 ? 25 - r : 0);
      }
    }
    series.push_back(s);
    // Set again on every call, as the push_back may have moved the array.
    g_series = series.data();
    g_series_count = (int)series.size();
    return series.back();
  }
  void capture_demo_arg()
  {
    // The hook is a plain function pointer, so the lambda captures nothing and reaches the
    // recorder through g_rec. The demo path is stored during the call, because it is cleared again
    // once the restart returns.
    g_menu_hooks.race_restart = [](const int *lineup, int load_demo, int record_demo, int ticks,
                                   int laps_, int skill_) {
      g_rec->order.push_back(std::string("restart ") + (g_demo_path_arg ? g_demo_path_arg : ""));
      g_rec->restarts++;
      g_rec->lineup = std::vector<int>(lineup, lineup + MAX_RIDERS);
      g_rec->load_demo = load_demo;
      g_rec->record = record_demo;
      g_rec->ticks = ticks;
      g_rec->laps = laps_;
      g_rec->skill = skill_;
    };
  }
};

std::string series_name(int i)
{
  char text[16];
  snprintf(text, sizeof text, "S%d", i);
  return text;
}

// Gives the first gate holding the code, or -1 when no gate does.
int slot_of(const std::vector<int> &lineup, int code)
{
  for (size_t i = 0; i < lineup.size(); i++)
    if (lineup[i] == code)
      return (int)i;
  return -1;
}

TEST_F(SeriesMenuTest, PlaybackPagesSkipTheEmptyEntriesOfTheLastPage)
{
  // Twenty demos fit a page, so 45 fill two pages and leave five on the third. Item 2 is Prev
  // Page, items 3 to 22 are the demos and item 23 is Next Page.
  make_demos(45);
  g_menu_id = MENU_PLAYBACK;
  g_menu_selected = 23;
  // Two presses reach the last page; the third must change nothing.
  keys({key(KC_ENTER), key(KC_ENTER), key(KC_ENTER)});
  EXPECT_EQ(g_playback_page, 2) << "pages 0, 1, 2 and no further";
  // Entry 4 of page 2 is demo 2 * 20 + 4 = 44.
  EXPECT_STREQ(g_playback_entries[4].label, "demo44");
  EXPECT_EQ(g_playback_entries[5].label, nullptr);
  g_menu_selected = 3 + 4;   // the fifth demo of page 2
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, 23) << "down from the last demo reaches Next Page";
  keys({key(KC_UP)});
  EXPECT_EQ(g_menu_selected, 7) << "up from Next Page the last demo";
  g_menu_selected = 2;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_playback_page, 1);
  // 3 + 19 = 22 is the last demo of a full page.
  g_menu_selected = 22;
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, 23) << "a full page has no empty entries";

  // No demos at all: the list is one empty page.
  make_demos(0);
  g_playback_page = 0;
  g_menu_selected = 2;
  keys({key(KC_DOWN)});
  // All twenty empty entries are skipped in one step.
  EXPECT_EQ(g_menu_selected, 23);
  keys({key(KC_UP)});
  EXPECT_EQ(g_menu_selected, 2);
  EXPECT_EQ(rec.restarts, 0);
}

TEST_F(SeriesMenuTest, ChoosingADemoStartsItsPlaybackAloneOrRacedAgainst)
{
  const struct {
    const char *name;
    int mode, human_gate, record_index;
    const char *file;
    int want_slot, want_record;
    bool refused;
  } cases[] = {
      {"playback only adds nobody", 0, 19, 1, "demos/a.qvdemo", -1, 0, false},
      {"race against from the human gate", 1, 19, 1, "demos/a.qvdemo", 19, 1, false},
      {"race against without a human gate", 1, -1, 0, "demos/a.qvdemo", 0, 0, false},
      {"recording into the played file is refused", 1, 3, 1, "demos/default.qvdemo", 3, 0, true},
  };
  capture_demo_arg();
  for (const auto &c : cases) {
    // The recorder and the console are emptied for each case, so a restart or a refusal found
    // below belongs to this case alone.
    rec = Recorded{};
    for (auto &line : g_console_lines)
      line[0] = 0;
    demo_files = {c.file};
    demo_names = {"x"};
    file_ptrs = {demo_files[0].c_str()};
    name_ptrs = {demo_names[0].c_str()};
    g_demo_files = file_ptrs.data();
    g_demo_names = name_ptrs.data();
    g_demo_count = 1;
    // Every gate is emptied and at most one given to the player. With human_gate -1 nobody is in
    // the line-up, and racing against the demo must then put the player on gate 0.
    for (ChoiceSetting &g : gate_slots)
      g.selected = LINEUP_EMPTY;
    if (c.human_gate >= 0)
      gate_slots[c.human_gate].selected = LINEUP_HUMAN;
    playback_mode.selected = c.mode;
    record.selected = c.record_index;
    skill.selected = 1;
    g_playback_page = 0;
    g_menu_id = MENU_PLAYBACK;
    // Item 3 is the first demo of the page, here the only one.
    g_menu_selected = 3;
    keys({key(KC_ENTER)});
    ASSERT_EQ(rec.restarts, 1) << c.name;
    EXPECT_EQ(g_menu_id, MENU_NONE) << c.name;
    EXPECT_EQ(rec.order[0], "leave") << c.name;
    // Leaving the old race must come before the restart, and the path must already be set when the
    // hook is called.
    EXPECT_EQ(rec.order[1], std::string("restart @") + c.file) << c.name << ": the demo to open";
    EXPECT_EQ(g_demo_path_arg, nullptr) << c.name << ": cleared after the restart";
    EXPECT_EQ(rec.load_demo, 1) << c.name;
    EXPECT_EQ(rec.ticks, 0) << c.name;
    EXPECT_EQ(rec.laps, 10) << c.name;
    EXPECT_EQ(rec.skill, 1) << c.name;
    EXPECT_EQ(rec.record, c.want_record) << c.name;
    EXPECT_EQ(slot_of(rec.lineup, LINEUP_HUMAN), c.want_slot) << c.name;
    // Counts anyone other than the player: the New Race robots must not join a playback.
    int others = 0;
    for (int code : rec.lineup)
      others += code != LINEUP_EMPTY && code != LINEUP_HUMAN;
    EXPECT_EQ(others, 0) << c.name;
    bool refused = false;
    for (const auto &line : g_console_lines)
      refused |= strstr(line, "Can't record and play from same file - recording disabled") != nullptr;
    EXPECT_EQ(refused, c.refused) << c.name;
  }
}

TEST_F(SeriesMenuTest, SeriesListHidesPrevOnTheFirstPageAndNextOnTheLast)
{
  // This list has one item fewer above it than the demos: Prev Page is 1, the series are 2 to 21
  // and Next Page is 22.
  for (int i = 0; i < 20; i++)
    add_series(series_name(i), 2, 1);
  g_menu_id = MENU_SERIES;
  g_menu_selected = 0;
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, 2) << "Prev Page is passed over on page 0";
  g_menu_selected = 21;
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, 21) << "20 series: one page, Next Page hidden";
  keys({key(KC_UP)});
  EXPECT_EQ(g_menu_selected, 20);

  // 23 series: page 1 holds three; the selection never rests on the empty ones.
  for (int i = 20; i < 23; i++)
    add_series(series_name(i), 2, 1);
  g_menu_selected = 22;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_series_page, 1);
  // The selection stays on Next Page although page 1 is the last one and hides it; the next key
  // has to move it off. Series 20 to 22 are then items 2 to 4.
  EXPECT_EQ(g_menu_selected, 22);
  keys({key(KC_LEFT)});   // no move on the hidden Next Page: it leaves upward
  EXPECT_EQ(g_menu_selected, 4);
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, 4);
  g_menu_selected = 1;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_series_page, 0);
  keys({'x'});   // "Prev Page" is hidden now: a key that moves nothing leaves it
  EXPECT_EQ(g_menu_selected, 2);
  // Series 7 of page 0, the first series being item 2.
  g_menu_selected = 2 + 7;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_STANDINGS);
  EXPECT_EQ(g_series_selected, 7);
  EXPECT_EQ(g_menu_selected, 0);

  // No series: only "Back to Main Menu" can be selected.
  series.clear();
  g_series = nullptr;
  g_series_count = 0;
  g_series_page = 0;
  g_menu_id = MENU_SERIES;
  // Moving keys and a plain one alike must leave the selection on item 0.
  for (int code : {key(KC_DOWN), key(KC_DOWN), key(KC_UP), (int)'x'}) {
    keys({code});
    EXPECT_EQ(g_menu_selected, 0);
  }
}

TEST_F(SeriesMenuTest, EnteringAnEventStartsItWithTheSeriesLengthSkillAndTrack)
{
  // Takes index 0, so the chosen series is number 1 and a start that always used the first series
  // would be noticed.
  add_series("Other", 2, 2);
  SeriesRecord &s = add_series("Twelve", 12, 3);
  g_series_selected = 1;
  record.selected = 1;
  // Differs from the series' skill of 2, so the result shows which of the two was used.
  skill.selected = 0;
  // Unlike the defaults of add_series(), where event 0 has track 0, 1 minute and 3 laps.
  s.events[0].track = 3;
  s.events[0].minutes = 2;
  s.events[0].laps = 4;
  g_menu_id = MENU_STANDINGS;
  g_menu_selected = 1;
  keys({key(KC_ENTER)});
  ASSERT_EQ(rec.restarts, 1);
  EXPECT_EQ(g_menu_id, MENU_NONE);
  EXPECT_EQ(rec.order, (std::vector<std::string>{"leave", "restart"}));
  // 2 * 60 * 128 = 15360 ticks.
  EXPECT_EQ(rec.ticks, 15360) << "2 minutes";
  EXPECT_EQ(rec.laps, 4);
  EXPECT_EQ(rec.skill, 2) << "the series' skill, not the New Race one";
  EXPECT_EQ(rec.record, 1) << "the New Race record flag";
  EXPECT_EQ(rec.load_demo, 0);
  EXPECT_EQ(track_choice.selected, 3) << "the track follows the event";
  // No event is done yet, so there is no result to pick gates by: the riders stand in row order
  // and the player comes after them.
  for (int k = 0; k < 12; k++)
    EXPECT_EQ(rec.lineup[(size_t)k], LINEUP_ROBOT_NUMBER + 101 + k) << "gate " << k;
  EXPECT_EQ(rec.lineup[12], LINEUP_HUMAN);
  EXPECT_EQ(g_series_current, 1);
  EXPECT_EQ(g_series_started_event, 0);

  // While that series runs, entering it again does nothing.
  g_menu_id = MENU_STANDINGS;
  g_menu_selected = 1;
  keys({key(KC_ENTER)});
  EXPECT_EQ(rec.restarts, 1);
  EXPECT_EQ(g_menu_id, MENU_STANDINGS);

  // Practice starts the next event without flagging the series.
  g_series_current = g_series_started_event = -1;
  s.events_done = 1;
  g_menu_selected = 2;
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_NONE);
  EXPECT_EQ(rec.restarts, 2);
  EXPECT_EQ(rec.laps, s.events[1].laps);
  EXPECT_EQ(g_series_current, -1);
  EXPECT_EQ(g_series_started_event, -1);

  // All events done: both start items only close the menu.
  s.events_done = 3;
  for (int item : {1, 2}) {
    g_menu_id = MENU_STANDINGS;
    g_menu_selected = item;
    keys({key(KC_ENTER)});
    EXPECT_EQ(g_menu_id, MENU_NONE) << item;
    EXPECT_EQ(rec.restarts, 2) << item;
    EXPECT_EQ(g_series_current, -1) << item;
  }
  // Reset Points: the first event is the next one again.
  g_menu_id = MENU_STANDINGS;
  g_menu_selected = 3;
  keys({key(KC_ENTER)});
  EXPECT_EQ(s.events_done, 0);
  EXPECT_EQ(g_menu_id, MENU_STANDINGS);
}

TEST_F(SeriesMenuTest, AfterAnEventTheLastFinisherPicksTheFirstGate)
{
  const struct {
    const char *name;
    int riders;
    std::vector<int> first_gates;   // gates of the last, second last, ... finisher
  } cases[] = {
      {"12 riders", 12, {6, 8, 10, 12}},
      {"20 riders", 20, {10, 9, 11, 8}},
      {"60 riders: past the pick order the gates go on from 40", 60, {10, 9, 11, 8}},
  };
  for (const auto &c : cases) {
    // The globals point into these vectors until add_series() sets them again, so nothing may use
    // the menu in between. The titles are kept, three more for each case.
    series.clear();
    events.clear();
    SeriesRecord &s = add_series(c.name, c.riders, 2);
    // Row k finished k-th; the player last but one.
    for (int k = 0; k < c.riders; k++)
      s.events[0].positions[k] = k < c.riders - 1 ? k : c.riders;
    // The player's place is stored behind those of the riders, at index riders. With 12 riders,
    // rows 0 to 10 hold 0 to 10, row 11 holds 12 and the player 11.
    s.events[0].positions[c.riders] = c.riders - 1;
    s.events_done = 1;
    g_series_selected = 0;
    rec = Recorded{};
    g_menu_id = MENU_STANDINGS;
    // Practice does not mark the series as running, so the next case can start an event without
    // resetting that state.
    g_menu_selected = 2;
    keys({key(KC_ENTER)});
    ASSERT_EQ(rec.restarts, 1) << c.name;
    // Unclassified row riders-1 picks first, then the player, then row riders-2.
    const int order[4] = {LINEUP_ROBOT_NUMBER + 101 + c.riders - 1, LINEUP_HUMAN,
                          LINEUP_ROBOT_NUMBER + 101 + c.riders - 2,
                          LINEUP_ROBOT_NUMBER + 101 + c.riders - 3};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(slot_of(rec.lineup, order[i]), c.first_gates[(size_t)i]) << c.name << " pick " << i;
    int placed = 0;
    for (int code : rec.lineup)
      placed += code != LINEUP_EMPTY;
    // Would catch two entrants given the same gate, where one would overwrite the other: 60 riders
    // and the player must fill 61 gates.
    EXPECT_EQ(placed, c.riders + 1) << c.name << ": every row has a gate";
    // With 12 riders the gates go up in twos from 6, so the thirteenth and last pick is 6 + 2 * 12
    // = 30.
    EXPECT_EQ(slot_of(rec.lineup, LINEUP_ROBOT_NUMBER + 101), c.riders > 14 ? c.riders : 30)
        << c.name << ": the winner picks last";
  }
}

TEST(MenuStandings, RowsSortByTotalThenByTheLastRank)
{
  // Each row holds its number, total and last rank. The higher total comes first, and on equal
  // totals the lower rank: rows 4 and 1 both have 25, and row 4 leads with rank 0 against 1.
  SeriesTableRow rows[] = {{0, 10, 3}, {1, 25, 1}, {2, 10, 0}, {3, 0, 2}, {4, 25, 0}};
  // A heap sort does not keep the order of equal elements, so ties have to be settled by the
  // comparison itself.
  heap_sort(rows, 5, (int)sizeof rows[0], menu_standings_compare);
  const int want[] = {4, 1, 2, 0, 3};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(rows[i].row, want[i]) << "place " << i;
}

TEST(MenuPages, PagesClampToTheListsLength)
{
  // The last page is (count - 1) / 20: 45 entries end on page 2, 40 on page 1 and 21 on page 1. An
  // empty list still has page 0, and a negative page becomes 0.
  const struct {
    int page, count, want;
  } cases[] = {{0, 0, 0}, {3, 0, 0}, {-1, 45, 0}, {2, 45, 2}, {3, 45, 2}, {1, 40, 1}, {2, 40, 1},
               {1, 20, 0}, {1, 21, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(menu_page_clamp(c.page, c.count), c.want) << c.page << " of " << c.count;
}

}  // namespace
}  // namespace menu_test
