// The menu frame without a window: ids, the loop's key delivery into the
// screens, selection, activation, hover, the chooser, the binding row and
// the leave-server step.
#include "frontend/menu_fixture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace menu_test {
namespace {

// Ids 14, 15 and 17 lie between known ids, so a plain range check would let them through. INT_MIN
// and INT_MAX catch a table lookup done before the id is checked. With an unknown id set, Down,
// Enter and q must not move the selection, change the screen or request a quit.
TEST_F(MenuTest, OnlyTheTableIdsAreScreensAndOthersTakeNoKeys)
{
  const struct {
    int id;
    int known;
  } cases[] = {{-1, 0}, {0, 1}, {2, 1}, {13, 1}, {14, 0}, {15, 0}, {16, 1},
               {17, 0}, {18, 1}, {19, 0}, {-5, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(menu_id_known(c.id), c.known) << c.id;
    if (c.known)
      continue;
    g_menu_id = c.id;
    // Any value but 0 works here: a reset to the first item would then show up as well as a step
    // by Down.
    g_menu_selected = 3;
    keys({key(KC_DOWN), key(KC_ENTER), 'q'});
    EXPECT_EQ(g_menu_id, c.id) << c.id;
    EXPECT_EQ(g_menu_selected, 3) << c.id;
    EXPECT_EQ(g_quit_requested, 0) << c.id;
    EXPECT_EQ(menu_hit_list(c.id), nullptr) << c.id;
  }
}

TEST_F(MenuTest, EscOpensTheMainMenuAtItsFirstItemAndClosesAnyScreen)
{
  // Starting at 5 makes the reset to item 0 visible when Esc opens the main menu.
  g_menu_selected = 5;
  frame_with({{1, fl_test::kEsc}});
  EXPECT_EQ(g_menu_id, MENU_MAIN);
  EXPECT_EQ(g_menu_selected, 0);
  frame_with({{1, fl_test::kEsc}});
  EXPECT_EQ(g_menu_id, MENU_NONE);

  // The chooser closes outright: the screen that opened it is not shown.
  g_menu_id = MENU_NEW_RACE;
  // Assigning the id directly goes around the loop, so menu_seen is brought into step by hand,
  // here and again after the chooser opens.
  loop.menu_seen = g_menu_id;
  menu_chooser_open("Choose Track", &track_choice, menu_chooser_store_pick);
  loop.menu_seen = g_menu_id;
  frame_with({{1, fl_test::kEsc}});
  EXPECT_EQ(g_menu_id, MENU_NONE);
}

TEST_F(MenuTest, AKeyAfterAScreenChangeInOneFrameIsDroppedAndTheNextFrameActs)
{
  g_menu_id = MENU_MAIN;
  loop.menu_seen = 0;
  // Enter on item 0 opens New Race at selection 0. If the later Down reached the new screen, the
  // selection would be 1 already. The dropped key is not saved up either: one Down in the next
  // frame gives 1, not 2.
  frame_with({{1, key(KC_ENTER)}, {2, key(KC_DOWN)}});
  EXPECT_EQ(g_menu_id, MENU_NEW_RACE);
  EXPECT_EQ(g_menu_selected, 0) << "Down came after the change";
  frame_with({{1, key(KC_DOWN)}});
  EXPECT_EQ(g_menu_selected, 1);
}

// Selection stops at both ends and does not wrap. The main menu has items 0 to 8, so nine downs
// from 0 end on 8. New Race ends at 46, so three downs from 45 also stop there instead of reaching
// 48.
TEST_F(MenuTest, SelectionIsClampedToEachScreensItems)
{
  const struct {
    const char *name;
    int menu, start, code, presses, want;
  } cases[] = {
      {"main: nine downs stop on Quit", MENU_MAIN, 0, KC_DOWN, 9, 8},
      {"main: up at the first stays", MENU_MAIN, 0, KC_UP, 1, 0},
      {"New Race: down past the last gate", MENU_NEW_RACE, 45, KC_DOWN, 3, 46},
      {"New Race: up at the first", MENU_NEW_RACE, 0, KC_UP, 2, 0},
      {"Time Trial: down past the last", MENU_TIME_TRIAL, 3, KC_DOWN, 3, 4},
      {"Time Trial: up at the first", MENU_TIME_TRIAL, 1, KC_UP, 3, 0},
      {"other keys leave it", MENU_NEW_RACE, 5, KC_PAGE_DOWN, 1, 5},
  };
  for (const auto &c : cases) {
    g_menu_id = c.menu;
    g_menu_selected = c.start;
    press_n(key(c.code), c.presses);
    EXPECT_EQ(g_menu_id, c.menu) << c.name;
    EXPECT_EQ(g_menu_selected, c.want) << c.name;
  }
}

TEST_F(MenuTest, ButtonsActOnEnterKeypadEnterSpaceAndAClickStrictlyInside)
{
  int *rect = rect_of(MENU_MAIN, 0);
  // A positive code is a key code that goes through key(); a negative one is a typed character
  // stored negated, so -32 is a space. The keyboard cases leave the mouse at (0, 0), outside the
  // button, which shows that they act on the selection and not on the pointer.
  const struct {
    const char *name;
    int code, mouse_x, mouse_y, reset, opens;
  } cases[] = {
      {"enter", KC_ENTER, 0, 0, 0, 1},
      {"keypad enter", KC_KEYPAD_ENTER, 0, 0, 0, 1},
      {"typed space", -32, 0, 0, 0, 1},
      {"click inside", KC_CURSOR_LEFT, 150, 60, 0, 1},
      {"click on the left edge pixel", KC_CURSOR_LEFT, 100, 60, 0, 0},
      {"click on the bottom edge pixel", KC_CURSOR_LEFT, 150, 70, 0, 0},
      {"click outside", KC_CURSOR_LEFT, 300, 60, 0, 0},
      {"click on a reset rectangle", KC_CURSOR_LEFT, -1, -1, 1, 0},
      {"a letter", -'n', 0, 0, 0, 0},
  };
  // The button spans (100, 50) to (200, 70) and its edges do not count: x = 100 and y = 70 both
  // miss. A reset rectangle must miss as well, even with the mouse at (-1, -1).
  for (const auto &c : cases) {
    if (c.reset)
      ui_rect_reset(rect);
    else
      place(rect, 100, 50, 200, 70);
    g_menu_id = MENU_MAIN;
    g_menu_selected = 0;
    g_mouse_x = c.mouse_x;
    g_mouse_y = c.mouse_y;
    keys({c.code < 0 ? -c.code : key(c.code)});
    EXPECT_EQ(g_menu_id, c.opens ? MENU_NEW_RACE : MENU_MAIN) << c.name;
  }
}

TEST_F(MenuTest, MainMenuItemsOpenTheirScreens)
{
  // Indexed by main menu item, with the ids written as plain numbers so that renumbering a screen
  // fails here. Item 0 gives 1, New Race, and item 8 gives 18, the quit screen.
  const int want[MENU_MAIN_ITEMS] = {1, 3, 4, 6, 13, 7, 11, 10, 18};
  for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
    g_menu_id = MENU_MAIN;
    g_menu_selected = i;
    keys({key(KC_ENTER)});
    EXPECT_EQ(g_menu_id, want[i]) << i;
    EXPECT_EQ(g_menu_selected, 0) << i;
  }
}

// The quit screen quits on a key press, so the q that shares a frame with Enter must be dropped,
// or the screen would never be seen. Only the q of the next frame sets the quit request, and the
// frame after that returns 0.
TEST_F(MenuTest, QuitWithAnotherKeyInTheSameFrameShowsTheQuitScreenAndTheNextKeyQuits)
{
  g_menu_id = MENU_MAIN;
  loop.menu_seen = 0;
  g_menu_selected = 8;
  frame_with({{2, key(KC_ENTER)}, {2, 'q'}});
  EXPECT_EQ(g_menu_id, MENU_QUIT);
  EXPECT_EQ(g_quit_requested, 0);
  frame_with({{1, 'q'}});
  EXPECT_EQ(g_quit_requested, 1);
  EXPECT_EQ(frame(4.0 / 128.0), 0) << "the loop stops at the next frame";
}

TEST_F(MenuTest, QuitButtonSetsTheChangeFlagAtOnce)
{
  g_menu_id = MENU_MAIN;
  g_menu_selected = 8;
  // The keys go straight to menu_handle_key here, with no loop in between. The change flag set by
  // Enter must therefore be enough on its own to keep the following q from quitting.
  menu_handle_key(key(KC_ENTER));
  EXPECT_EQ(g_menu_changed, 1);
  menu_handle_key('q');
  EXPECT_EQ(g_quit_requested, 0);
}

TEST_F(MenuTest, ConsoleViewHandsKeysToTheInputLine)
{
  g_menu_id = MENU_CONSOLE;
  keys({'a', key(KC_ENTER)});
  // Enter is passed on like any other key and in order; the menu does not treat it as an
  // activation on this screen.
  EXPECT_EQ(rec.console_keys, (std::vector<int>{'a', key(KC_ENTER)}));
  // The hook is optional: without it a key is simply ignored and the console stays open.
  g_menu_hooks.cmd_line_key = nullptr;
  keys({'b'});
  EXPECT_EQ(g_menu_id, MENU_CONSOLE);
}

TEST_F(MenuTest, HoverSelectsUnderTheMouseOnlyWhenItMovedAndNotWhileCapturing)
{
  g_menu_id = MENU_MAIN;
  // Item i covers y from 50 + 20i to 69 + 20i, so the rectangles never overlap. Item 2 covers 90
  // to 109 and holds y = 95; item 4 covers 130 to 149 and holds y = 135.
  for (int i = 0; i < MENU_MAIN_ITEMS; i++)
    place(rect_of(MENU_MAIN, i), 100, 50 + 20 * i, 200, 69 + 20 * i);
  g_mouse_x = 150;
  g_mouse_y = 95;   // item 2
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 2);
  // Stands for a selection moved by keys while the mouse rests on item 2. Hover must not pull it
  // back until the mouse moves.
  g_menu_selected = 5;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 5) << "the mouse did not move";
  g_mouse_x = 300;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 5) << "nothing under the mouse: the selection stays";
  KeyBinding b = {};
  g_capture_binding = &b;
  g_mouse_x = 150;
  g_mouse_y = 135;  // item 4
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 5) << "capturing";
  EXPECT_EQ(g_hover_x, 300) << "the position is not taken while capturing";
  // Because the move made during the capture was not recorded, hover still sees it as new and
  // selects item 4 without another mouse movement.
  g_capture_binding = nullptr;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 4);
  // Id 14 is not a known screen and has no hit list. At y = 55 the mouse would be over item 0 of
  // the main menu, so using the old list would change the selection to 0.
  g_menu_id = 14;
  g_mouse_y = 55;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 4) << "no hit list";
}

TEST_F(MenuTest, TheLoopHoversWithTheButtonUpAndDragsOnlyWithItHeld)
{
  // The loop delivers code 16 with the button held and the mouse moved.
  g_menu_id = MENU_NEW_RACE;
  g_menu_selected = 5;   // Minutes
  minutes.value = 0;
  place(minutes.rect, 100, 100, 400, 120);
  // The value follows the mouse's place along the track, not along the whole item. On a track from
  // 200 to 400, x = 300 is halfway and gives 30, and x = 250 is a quarter and gives 15, as on a
  // scale of 0 to 60.
  minutes.track_left = 200;
  minutes.track_right = 400;
  g_mouse_x = 300;
  g_mouse_y = 110;
  menu_mouse_hover();
  EXPECT_EQ(minutes.value, 0) << "hovering never moves a slider";
  EXPECT_EQ(g_menu_selected, 5);
  keys({UI_KEY_DRAG});
  EXPECT_EQ(minutes.value, 30);
  g_mouse_x = 250;
  keys({UI_KEY_DRAG});
  EXPECT_EQ(minutes.value, 15);
  // The drag reaches only the selected slider: on a list it does nothing.
  g_menu_selected = 4;
  // A click inside a list steps it, so the drag code must not be handled as another click, or
  // holding the button would spin the list.
  const int skill_before = skill.selected;
  keys({UI_KEY_DRAG});
  EXPECT_EQ(skill.selected, skill_before);
}

// A cursor device whose two axes read the test's mouse position.
int g_fake_cursor[2] = {0, 0};
// The index is the one stored in the ZaplAxis: 0 reads x and 1 reads y. The device pointer is not
// needed.
int read_fake_cursor(ZaplInputDevice *, int index) { return g_fake_cursor[index]; }

TEST_F(MenuTest, ThroughTheLoopADragMovesTheSliderOnlyWhileTheButtonIsHeld)
{
  ZaplInputDevice mouse;
  mouse.op_read_axis = read_fake_cursor;
  ZaplAxis ax = {&mouse, 0}, ay = {&mouse, 1};
  loop.cursor_x = &ax;
  loop.cursor_y = &ay;
  g_menu_id = MENU_NEW_RACE;
  loop.menu_seen = g_menu_id;
  minutes.value = 0;
  place(minutes.rect, 100, 100, 400, 120);
  minutes.track_left = 200;
  minutes.track_right = 400;
  const int click = key(KC_CURSOR_LEFT);
  // Hover has to run before the press is delivered. The press then finds Minutes already selected
  // and sets it from x = 300; in the other order it would act on whatever was selected before.
  g_fake_cursor[0] = 300;
  g_fake_cursor[1] = 110;
  frame_with({{1, click}});   // hover selects Minutes, the press sets it
  EXPECT_EQ(g_menu_selected, 5);
  EXPECT_EQ(minutes.value, 30);
  g_fake_cursor[0] = 250;
  // No key event is queued, so the new value can only come from the loop noticing that the button
  // is still down and the mouse has moved.
  frame_with({});
  EXPECT_EQ(minutes.value, 15) << "dragged with the button held";
  // The release gets a frame of its own before the mouse moves again. Otherwise the move to 350
  // could still count as a drag and set the value to 45.
  push((uint32_t)click, 0, loop.prev_time + 1.0 / 128);
  frame_with({});
  g_fake_cursor[0] = 350;
  frame_with({});
  EXPECT_EQ(minutes.value, 15) << "moving with the button up only hovers";
  EXPECT_EQ(g_menu_selected, 5);
  // The axes and the device are locals of this test, so the loop must not keep pointers to them
  // after it returns.
  loop.cursor_x = loop.cursor_y = nullptr;
}

TEST_F(MenuTest, ListItemsStepWrapAndSearch)
{
  // Items 3 and 4 are the record and skill lists, and items from 7 on are gate slots, so item 9 is
  // gate_slots[2]. Lists wrap at both ends, unlike the sliders. A space always steps, even in the
  // middle of a search: typing ROBOT lands on 2 and the space moves on to 3.
  const struct {
    const char *name;
    int item, start;
    std::vector<int> codes;
    int want;
  } cases[] = {
      {"right steps", 3, 0, {key(KC_RIGHT)}, 1},
      {"right wraps", 3, 1, {key(KC_RIGHT)}, 0},
      {"left wraps", 4, 0, {key(KC_LEFT)}, 2},
      {"enter steps", 4, 0, {key(KC_ENTER)}, 1},
      {"keypad enter steps", 4, 1, {key(KC_KEYPAD_ENTER)}, 2},
      {"space steps, not searches", 7, 0, {' '}, 1},
      {"space on Gate 1 twice", 7, 0, {' ', ' '}, 2},
      {"a click inside steps", 8, 0, {key(KC_CURSOR_LEFT)}, 1},
      {"type-ahead", 9, 0, {'h'}, 1},
      {"type-ahead is case-blind, space then steps", 9, 0, {'R', 'O', 'B', 'O', 'T', ' '}, 3},
      {"type-ahead then tab", 9, 2, {'4', 9}, 4},
  };
  for (const auto &c : cases) {
    g_menu_id = MENU_NEW_RACE;
    ChoiceSetting *list = c.item == 3 ? &record : c.item == 4 ? &skill : &gate_slots[c.item - 7];
    list->selected = c.start;
    g_ui_search_list = nullptr;   // each case types afresh
    g_menu_selected = c.item;
    place(list->rect, 100, 100, 300, 120);
    g_mouse_x = 150;
    g_mouse_y = 110;
    for (int code : c.codes)
      keys({code});
    EXPECT_EQ(list->selected, c.want) << c.name;
    EXPECT_EQ(g_menu_id, MENU_NEW_RACE) << c.name;
  }
}

// Track differs from the other lists: Enter and a click open the chooser instead of stepping,
// while Space and Right still step from 0 to 1. The click needs no hit on the item, unlike a click
// on a button.
TEST_F(MenuTest, TrackOpensTheChooserOnEnterKeypadEnterOrAnyClickAndSpaceSteps)
{
  const struct {
    const char *name;
    int menu, item, code;
    int chooser;
  } cases[] = {
      {"New Race enter", MENU_NEW_RACE, 2, KC_ENTER, 1},
      {"New Race keypad enter", MENU_NEW_RACE, 2, KC_KEYPAD_ENTER, 1},
      {"New Race click outside the item", MENU_NEW_RACE, 2, KC_CURSOR_LEFT, 1},
      {"New Race space", MENU_NEW_RACE, 2, -' ', 0},
      {"New Race right", MENU_NEW_RACE, 2, KC_RIGHT, 0},
      {"Time Trial enter", MENU_TIME_TRIAL, 2, KC_ENTER, 1},
      {"Time Trial click", MENU_TIME_TRIAL, 2, KC_CURSOR_LEFT, 1},
      {"Time Trial space", MENU_TIME_TRIAL, 2, -' ', 0},
  };
  for (const auto &c : cases) {
    g_menu_id = c.menu;
    g_menu_selected = c.item;
    track_choice.selected = 0;
    // With the rectangle reset and the mouse at (5, 5), the click cannot be inside the item, yet
    // it must open the chooser.
    ui_rect_reset(track_choice.rect);
    g_mouse_x = g_mouse_y = 5;
    keys({c.code < 0 ? -c.code : key(c.code)});
    if (c.chooser) {
      EXPECT_EQ(g_menu_id, MENU_CHOOSER) << c.name;
      EXPECT_STREQ(g_menu_chooser_title, "Choose Track") << c.name;
      EXPECT_EQ(g_menu_chooser_target, &track_choice) << c.name;
      // The chooser remembers which screen opened it, since both New Race and Time Trial lead
      // here. Opening it must leave the setting untouched.
      EXPECT_EQ(g_menu_chooser_return, c.menu) << c.name;
      EXPECT_EQ(track_choice.selected, 0) << c.name;
    } else {
      EXPECT_EQ(g_menu_id, c.menu) << c.name;
      EXPECT_EQ(track_choice.selected, 1) << c.name;
    }
  }
}

TEST_F(MenuTest, SlidersStepAndClampOnTheNewRaceAndTimeTrialScreens)
{
  g_menu_id = MENU_NEW_RACE;
  g_menu_selected = 6;
  laps.value = 49;
  // The first step reaches 50 and the other two are held there.
  press_n(key(KC_RIGHT), 3);
  EXPECT_EQ(laps.value, 50);
  g_menu_id = MENU_TIME_TRIAL;
  g_menu_selected = 3;
  ghost_fade_distance.value = 1;
  press_n(key(KC_LEFT), 2);
  EXPECT_EQ(ghost_fade_distance.value, 0);
  g_menu_selected = 4;
  time_trial_abort.selected = 1;
  // Item 4 is a two-way list, so Right from 1 wraps to 0 where a slider would stop.
  keys({key(KC_RIGHT)});
  EXPECT_EQ(time_trial_abort.selected, 0);
}

TEST_F(MenuTest, BackButtonsReturnToTheMainMenu)
{
  for (int menu : {MENU_NEW_RACE, MENU_TIME_TRIAL}) {
    g_menu_id = menu;
    g_menu_selected = 0;
    // Item 0 is the back button on both screens; leaving through it must not restart the race.
    keys({key(KC_ENTER)});
    EXPECT_EQ(g_menu_id, MENU_MAIN) << menu;
    EXPECT_EQ(rec.restarts, 0) << menu;
  }
}

// ---- Chooser -----------------------------------------------------------------------

struct ChooserTest : MenuTest {
  std::vector<std::string> names;
  std::vector<const char *> options;
  // Selected starts at 3 so that a refused or cancelled pick can be told from one that stored 0.
  ChoiceSetting target = {"Thing", nullptr, 0, 3, {}};
  // Fills the target with count options and opens the chooser from New Race, which is therefore
  // the screen that a pick or Cancel returns to.
  void make(int count)
  {
    names.clear();
    options.clear();
    // All names are added before any pointer is taken. Growing the vector can move its strings,
    // which would leave earlier c_str() pointers dangling.
    for (int i = 0; i < count; i++)
      names.push_back("option " + std::to_string(i));
    for (const std::string &n : names)
      options.push_back(n.c_str());
    target.options = options.empty() ? nullptr : options.data();
    target.count = count;
    g_menu_id = MENU_NEW_RACE;
    menu_chooser_open("Choose", &target, menu_chooser_store_pick);
  }
  void activate_next() { g_menu_selected = CHOOSER_NEXT, keys({key(KC_ENTER)}); }
};

// A page holds 20 entries, so 41 options fill 20 + 20 + 1. Page 2 then starts at option 2 * 20 =
// 40, and its other entries have a null label, which marks them as empty.
TEST_F(ChooserTest, FortyOneOptionsMakeThreePagesAndTheLastStays)
{
  make(41);
  EXPECT_EQ(menu_chooser_page_count(), 3);
  EXPECT_EQ(g_menu_chooser_page, 0);
  EXPECT_STREQ(g_menu_chooser_entries[0].label, "option 0");
  EXPECT_STREQ(g_menu_chooser_entries[19].label, "option 19");
  activate_next();
  activate_next();
  EXPECT_EQ(g_menu_chooser_page, 2);
  EXPECT_EQ(g_menu_selected, CHOOSER_NEXT) << "paging keeps the selection";
  EXPECT_STREQ(g_menu_chooser_entries[0].label, "option 40");
  EXPECT_EQ(g_menu_chooser_entries[1].label, nullptr);
  activate_next();
  EXPECT_EQ(g_menu_chooser_page, 2) << "Next Page on the last page stays";
  // Up from Next Page passes the empty entries to the one option, and back.
  keys({key(KC_UP)});
  EXPECT_EQ(g_menu_selected, CHOOSER_FIRST_ENTRY);
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, CHOOSER_NEXT);
  g_menu_selected = CHOOSER_PREV;
  // From page 2 the three presses give pages 1, 0 and 0. The last one must neither wrap around nor
  // close the chooser.
  keys({key(KC_ENTER), key(KC_ENTER), key(KC_ENTER)});
  EXPECT_EQ(g_menu_chooser_page, 0) << "Prev Page stops at the first";
  EXPECT_EQ(g_menu_id, MENU_CHOOSER);
}

TEST_F(ChooserTest, APickStoresItsIndexAndReturnsAtItemZero)
{
  make(41);
  g_menu_selected = 7;
  activate_next();
  g_menu_selected = CHOOSER_FIRST_ENTRY + 5;
  keys({key(KC_ENTER)});
  // The stored index counts from the start of all options, not of the page: page 1, entry 5 is 20
  // + 5 = 25.
  EXPECT_EQ(target.selected, 25);
  EXPECT_EQ(g_menu_id, MENU_NEW_RACE);
  EXPECT_EQ(g_menu_selected, 0);
}

TEST_F(ChooserTest, CancelKeepsTheSettingAndTheChooserAlwaysOpensAtPageZero)
{
  make(41);
  target.selected = 30;
  activate_next();
  g_menu_selected = CHOOSER_CANCEL;
  keys({' '});
  EXPECT_EQ(g_menu_id, MENU_NEW_RACE);
  EXPECT_EQ(g_menu_selected, 0);
  EXPECT_EQ(target.selected, 30);
  // Option 30 is the current setting and lies on page 1, and the chooser was left on page 1, yet
  // it opens on page 0. Neither the setting nor the earlier visit decides the page.
  menu_chooser_open("Again", &target, menu_chooser_store_pick);
  EXPECT_EQ(g_menu_chooser_page, 0);
  EXPECT_EQ(g_menu_selected, 0);
}

TEST_F(ChooserTest, NoOptionsLeaveTheThreeButtonsOnPageZero)
{
  make(0);
  // Zero options still count as one page, so the page number 0 stays valid.
  EXPECT_EQ(menu_chooser_page_count(), 1);
  for (const MenuButton &e : g_menu_chooser_entries)
    EXPECT_EQ(e.label, nullptr);
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, CHOOSER_PREV);
  keys({key(KC_DOWN)});
  EXPECT_EQ(g_menu_selected, CHOOSER_NEXT) << "no entries to stop on";
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_chooser_page, 0);
  keys({key(KC_UP)});
  EXPECT_EQ(g_menu_selected, CHOOSER_PREV);
  g_menu_selected = CHOOSER_FIRST_ENTRY;   // stale, as after the options went
  keys({key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_CHOOSER) << "an empty entry picks nothing";
  EXPECT_EQ(target.selected, 3);
}

TEST_F(ChooserTest, StorePickTakesOnlyAnIndexOfTheOptions)
{
  make(5);
  // With five options the valid indices are 0 to 4, so -1 and 5 are the nearest ones on each side
  // that must be refused.
  for (int index : {-1, 5, 1000, INT_MIN}) {
    menu_chooser_store_pick(index);
    EXPECT_EQ(target.selected, 3) << index;
  }
  menu_chooser_store_pick(4);
  EXPECT_EQ(target.selected, 4);
  g_menu_chooser_target = nullptr;
  // There is no check after this call; the test passes if it returns without following the null
  // target.
  menu_chooser_store_pick(1);   // nothing to store into
}

TEST_F(ChooserTest, HoverSkipsEmptyEntriesAndAClickPicks)
{
  make(3);
  for (int i = 0; i < MENU_CHOOSER_ITEMS; i++)
    place(rect_of(MENU_CHOOSER, i), 10, 10 + 20 * i, 300, 29 + 20 * i);
  // The loop above placed every entry, so the first empty one is reset by hand to match an entry
  // that has no option.
  ui_rect_reset(rect_of(MENU_CHOOSER, CHOOSER_FIRST_ENTRY + 3));
  g_mouse_x = 50;
  // Item i starts at y = 10 + 20i, and the extra 5 puts the mouse well inside its 19 pixel height,
  // so a miss can only come from the reset.
  g_mouse_y = 10 + 20 * (CHOOSER_FIRST_ENTRY + 3) + 5;
  g_menu_selected = 0;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, 0) << "a reset entry is never under the mouse";
  g_mouse_y = 10 + 20 * (CHOOSER_FIRST_ENTRY + 1) + 5;
  menu_mouse_hover();
  EXPECT_EQ(g_menu_selected, CHOOSER_FIRST_ENTRY + 1);
  keys({key(KC_CURSOR_LEFT)});
  EXPECT_EQ(target.selected, 1);
  EXPECT_EQ(g_menu_id, MENU_NEW_RACE);
}

// ---- Binding row ------------------------------------------------------------------------

TEST_F(MenuTest, BindingRowShowsKeyAxisNoneOrTheCapturePrompt)
{
  const std::string long_name(1100, 'k');
  KeyBinding captured = {"Throttle", "x", 0, nullptr, nullptr, 0, 1, {}};
  const struct {
    const char *name;
    KeyBinding b;
    bool capture;
    std::string want;
  } cases[] = {
      {"key", {"Throttle", "x", 0x102d, nullptr, nullptr, 0, 1, {}}, false, "x"},
      {"axis at -0.9", {"Steer", nullptr, 0, "joy0-x", nullptr, 0, -0.9f, {}}, false,
       "joy0-x (Negative)"},
      {"axis at 0.9", {"Steer", nullptr, 0, "joy0-x", nullptr, 0, 0.9f, {}}, false,
       "joy0-x (Positive)"},
      {"key and axis: the key", {"Steer", "left", 0, "joy0-x", nullptr, 0, -1, {}}, false, "left"},
      {"none", {"Clutch", nullptr, 0, nullptr, nullptr, 0, 1, {}}, false, "None"},
      {"capturing", captured, true, "<<PRESS A KEY>>"},
      {"1100-character key", {"Long", long_name.c_str(), 0, nullptr, nullptr, 0, 1, {}}, false,
       std::string(1023, 'k')},
      {"1100-character axis", {"Long", nullptr, 0, long_name.c_str(), nullptr, 0, -1, {}}, false,
       std::string(1000, 'k') + " (Negative)"},
  };
  for (const auto &c : cases) {
    // The capture is matched by address, so the binding being captured and the one being drawn
    // must be the same object.
    KeyBinding b = c.b;
    g_capture_binding = c.capture ? &b : nullptr;
    char out[1024];
    menu_binding_text(&b, out, sizeof out);
    EXPECT_EQ(std::string(out), c.want) << c.name;
  }
  g_capture_binding = nullptr;
  // Room for four characters and the terminator, so the size passed in is the limit and not a
  // fixed 1024.
  char small[5];
  KeyBinding b = {"Throttle", "throttle", 0, nullptr, nullptr, 0, 1, {}};
  menu_binding_text(&b, small, sizeof small);
  EXPECT_STREQ(small, "thro");
}

// ---- Leaving the race server ---------------------------------------------------------------

TEST_F(MenuTest, LeaveServerClosesTheSocketAndResetsTheClient)
{
  // Static so that the lambda can use it without a capture. It keeps its value between runs in one
  // process, hence the separate reset.
  static int sends = 0;
  sends = 0;
  g_menu_hooks.send_disconnect = [] { sends++; };
  const struct {
    const char *name;
    bool open;
  } cases[] = {{"with a socket", true}, {"without one", false}};
  for (const auto &c : cases) {
    sends = 0;
    int fd = c.open ? socket(AF_INET, SOCK_DGRAM, 0) : -1;
    // Each value below differs from the one expected after leaving, so a field that
    // menu_leave_server misses fails its check. The case without a socket must reset the same
    // fields and send no disconnect.
    g_net_socket = fd;
    g_net_target = "server";
    g_net_local_slot = 3;
    g_net_start_gate = 4;
    g_net_server_tick = 99;
    g_net_race_start_tick = 7;
    g_net_no_arcade = 1;
    g_off_course_bias = 2;
    g_slot_last_state_tick[5] = 12;
    menu_leave_server();
    EXPECT_EQ(sends, c.open ? 1 : 0) << c.name;
    if (c.open) {
      // F_GETFD fails on a closed descriptor. Checking g_net_socket alone would not show a socket
      // that was forgotten but left open.
      EXPECT_EQ(fcntl(fd, F_GETFD), -1) << c.name << ": the socket is closed";
    }
    EXPECT_EQ(g_net_socket, -1) << c.name;
    EXPECT_EQ(g_net_target, nullptr) << c.name;
    EXPECT_EQ(g_net_local_slot, MAX_RIDERS) << c.name;
    EXPECT_EQ(g_net_start_gate, MAX_RIDERS) << c.name;
    EXPECT_EQ(g_net_server_tick, 0) << c.name;
    EXPECT_EQ(g_net_race_start_tick, 0) << c.name;
    EXPECT_EQ(g_net_no_arcade, 0) << c.name;
    EXPECT_EQ(g_off_course_bias, 10.0f) << c.name;
    EXPECT_EQ(g_slot_last_state_tick[5], 0u) << c.name;
  }
}

}  // namespace
}  // namespace menu_test
