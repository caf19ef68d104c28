// The main menu, the New Race screen that sets up and starts an offline
// race, and the Time Trial screen.
#include "frontend/menu.h"
#include "frontend/menu_local.h"

#include "core/font.h"
#include "frontend/options.h"
#include "platform/zapl.h"
#include "race/race.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>

namespace {

// Draws the three screens and acts on their keys. On each screen the number in g_menu_selected
// ties together the case the key handler runs, the widget drawn as selected and the place in the
// hit table, so an item added or moved has to change in all of them. A key first moves the
// selection and is then offered to the item it landed on. Start closes the menu, turns the option
// lists and sliders into plain numbers, leaves the server and calls the race_restart hook; either
// hook may be unset.
MenuButton g_main_items[MENU_MAIN_ITEMS] = {
    {"New Race", {-1, -1, -1, -1}},     {"Playback Race", {-1, -1, -1, -1}},
    {"Points Series", {-1, -1, -1, -1}}, {"Time Trial", {-1, -1, -1, -1}},
    {"Multiplayer", {-1, -1, -1, -1}},   {"Bike Setup", {-1, -1, -1, -1}},
    {"Graphics/Sound Setup", {-1, -1, -1, -1}}, {"Customize Controls", {-1, -1, -1, -1}},
    {"Quit", {-1, -1, -1, -1}},
};
// Screen opened by the button at the same index of g_main_items; the two tables have to keep the
// same order.
constexpr int kMainTargets[MENU_MAIN_ITEMS] = {
    MENU_NEW_RACE, MENU_PLAYBACK,  MENU_SERIES,   MENU_TIME_TRIAL, MENU_MULTIPLAYER,
    MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS, MENU_QUIT};
// Index of the MENU_QUIT entry above, which has to follow if the tables are reordered.
constexpr int kMainQuit = 8;

MenuButton g_race_back = {"Back to Main Menu", {-1, -1, -1, -1}};
MenuButton g_race_start = {"Start", {-1, -1, -1, -1}};
MenuButton g_trial_back = {"Back to Main Menu", {-1, -1, -1, -1}};
MenuButton g_trial_start = {"Start", {-1, -1, -1, -1}};

// New Race items 2..6, then the gates from 7.
constexpr int kRaceTrack = 2, kRaceRecord = 3, kRaceSkill = 4, kRaceMinutes = 5, kRaceLaps = 6;
// Item 7 + i is gate_slots[i]. The 7 is also the number of rects ahead of the gates in
// g_menu_new_race_hits.
constexpr int kRaceFirstGate = 7;
// Time Trial items 2..4.
constexpr int kTrialTrack = 2, kTrialFade = 3, kTrialAbort = 4;

const char *const kNotice[2] = {
    "Although this software depicts real objects and places, it is not",
    "endorsed by or affiliated with any of the subjects depicted."};

// A list's selection as an index of its options, 0 when out of range.
int selected_index(const ChoiceSetting *list)
{
  return list->selected >= 0 && list->selected < list->count ? list->selected : 0;
}

// trunc of a setting value into an int, within the int range (NaN gives 0).
int trunc_int(double v)
{
  // NaN is unequal to itself. It is caught first because it would fail both range tests below and
  // reach the cast.
  if (!(v == v))
    return 0;
  // Converting a double outside the int range is undefined in C++, so the value is limited before
  // the cast.
  if (v >= (double)INT_MAX)
    return INT_MAX;
  if (v <= (double)INT_MIN)
    return INT_MIN;
  return (int)v;
}

// "Back to Main Menu" and the green "Start" below it, at the pen.
void draw_back_start(MenuButton *back, MenuButton *start, float pen[2], const float scale[2])
{
  // The pen is left on the Start row, and both callers place what follows from there.
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  ui_draw_menu_item(back, g_menu_selected == 0, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  const UiColourPair &green = g_ui_colours[g_menu_selected == 1 ? UI_BRIGHT_GREEN : UI_GREEN];
  ui_draw_button_widget(start, 0, pen, scale, MENU_BUTTON_WIDTH, 0.5f, &green.text, &green.box);
}

// The Track item: the chooser on its opening keys, the list otherwise.
void track_key(int code)
{
  // Both screens edit the same track_choice, so a track picked on one is also the choice on the
  // other.
  if (menu_chooser_key(code))
    menu_chooser_open("Choose Track", &track_choice, menu_chooser_store_pick);
  else
    ui_list_key(&track_choice, code);
}

void start_new_race(void)
{
  menu_open(MENU_NONE);
  char gates[GATE_SLOT_COUNT + 1];
  // The option index of a gate list is itself the lineup code. Entries past the gate lists are
  // filled too, because the rotation below runs over all MAX_RIDERS entries.
  for (int i = 0; i < MAX_RIDERS; i++)
    g_lineup[i] = i < GATE_SLOT_COUNT ? selected_index(&gate_slots[i]) : LINEUP_EMPTY;
  // One character per gate for the log line: the last digit of the code, so 12 shows as 2. The
  // codes are not negative here, as selected_index gives 0 or more.
  for (int i = 0; i < GATE_SLOT_COUNT; i++)
    gates[i] = (char)('0' + g_lineup[i] % 10);
  gates[GATE_SLOT_COUNT] = 0;
  if (g_menu_hooks.leave_server)
    g_menu_hooks.leave_server();
  const int rec = selected_index(&record), sk = selected_index(&skill);
  const int ticks = menu_race_ticks(minutes.value), lap_count = trunc_int(laps.value);
  if (g_debug_level)
    zapl_log("New Race: %d ticks, %d laps, skill %d, record %d, gates %s\n", ticks, lap_count, sk,
             rec, gates);
  if (g_menu_hooks.race_restart)
    g_menu_hooks.race_restart(g_lineup, 0, rec, ticks, lap_count, sk);
  // Rotated after the restart call, which is thus handed the gates as chosen. The loop below
  // writes the turned lineup back into the lists for the next Start.
  menu_rotate_lineup(g_lineup, g_rotate_lineup);
  for (int i = 0; i < GATE_SLOT_COUNT; i++) {
    const int code = g_lineup[i];
    // A code the list has no option for falls back to option 0, so the selection stays a valid
    // index.
    gate_slots[i].selected = code >= 0 && code < gate_slots[i].count ? code : 0;
  }
}

void start_time_trial(void)
{
  menu_open(MENU_NONE);
  if (g_menu_hooks.leave_server)
    g_menu_hooks.leave_server();
  const int sk = selected_index(&skill);
  if (g_debug_level)
    zapl_log("Time Trial: skill %d\n", sk);
  // Same argument order as in start_new_race: no lineup, record 0, 0 ticks and 1000 laps.
  if (g_menu_hooks.race_restart)
    g_menu_hooks.race_restart(nullptr, 0, 0, 0, 1000, sk);
}

} // namespace

// Rects in item order with a closing null, hence the extra element. The entries point into the
// widgets themselves, so a rect changed there shows here without copying.
const MenuHitEntry g_menu_main_hits[MENU_MAIN_ITEMS + 1] = {
    g_main_items[0].rect, g_main_items[1].rect, g_main_items[2].rect,
    g_main_items[3].rect, g_main_items[4].rect, g_main_items[5].rect,
    g_main_items[6].rect, g_main_items[7].rect, g_main_items[8].rect, nullptr};

// Ten consecutive gate rects; four uses cover gates 0 to 39 in item order.
#define QV_GATE_HITS10(b)                                                                   \
  gate_slots[b].rect, gate_slots[b + 1].rect, gate_slots[b + 2].rect, gate_slots[b + 3].rect, \
      gate_slots[b + 4].rect, gate_slots[b + 5].rect, gate_slots[b + 6].rect,                 \
      gate_slots[b + 7].rect, gate_slots[b + 8].rect, gate_slots[b + 9].rect
const MenuHitEntry g_menu_new_race_hits[MENU_NEW_RACE_ITEMS + 1] = {
    g_race_back.rect,   g_race_start.rect, track_choice.rect,  record.rect,
    skill.rect,         minutes.rect,      laps.rect,          QV_GATE_HITS10(0),
    QV_GATE_HITS10(10), QV_GATE_HITS10(20), QV_GATE_HITS10(30), nullptr};
#undef QV_GATE_HITS10

const MenuHitEntry g_menu_time_trial_hits[MENU_TIME_TRIAL_ITEMS + 1] = {
    g_trial_back.rect, g_trial_start.rect, track_choice.rect, ghost_fade_distance.rect,
    time_trial_abort.rect, nullptr};

// ---- Pure parts -----------------------------------------------------------------------------

float menu_notice_alpha(double game_time)
{
  // Full strength up to 9 seconds, then a linear fade that ends at 10: at 9.25 the result is 0.75.
  const double a = 10.0 - game_time;
  return a < 0 ? 0.0f : a > 1 ? 1.0f : (float)a;
}

// At 128 ticks a second, 5 minutes give 5 * 60 * 128 = 38400 ticks. A fraction of a tick is
// dropped and huge values stop at the int limits.
int menu_race_ticks(double minutes_value) { return trunc_int(minutes_value * 60.0 / (1.0 / 128.0)); }

// Moves entry i to i + r, wrapping at MAX_RIDERS. A negative r turns the other way: -1 reduces to
// MAX_RIDERS - 1, which moves entry 1 to 0 and entry 0 to the end.
void menu_rotate_lineup(int *lineup, int r)
{
  // Reduced first: (i + r) would overflow near INT_MAX and go negative below 0.
  const int shift = ((r % MAX_RIDERS) + MAX_RIDERS) % MAX_RIDERS;
  if (shift == 0)
    return;
  // A second array is needed, as writing in place would overwrite entries that have yet to move.
  int rotated[MAX_RIDERS];
  for (int i = 0; i < MAX_RIDERS; i++)
    rotated[(i + shift) % MAX_RIDERS] = lineup[i];
  for (int i = 0; i < MAX_RIDERS; i++)
    lineup[i] = rotated[i];
}

// ---- Main menu -------------------------------------------------------------------------------

int menu_keys_main(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_MAIN_ITEMS - 1);
  g_menu_selected = sel;
  if (!ui_is_activate(&g_main_items[sel], code))
    return 0;
  menu_open(kMainTargets[sel]);
  if (sel == kMainQuit)
    g_menu_changed = 1;   // no later key of this frame may end the program
  return 0;
}

void menu_draw_main(void)
{
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  // The view is 32 units high and 4/3 as wide, about 42.67; half of what the button leaves over
  // centres the column.
  ui_translate_pen(pen, scale, (32.0f * 4.0f / 3.0f - MENU_BUTTON_WIDTH) / 2.0f, -4.5f);
  for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    ui_draw_menu_item(&g_main_items[i], g_menu_selected == i, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  }
  ui_end_2d();

  const float alpha = menu_notice_alpha(g_game_time);
  if (alpha <= 0.0f)
    return;
  // Width of a 40-unit-high view in the window's proportions: half sizes 400 by 300 give 53.33. A
  // zero height falls back to 40 instead of dividing by it.
  const float width = g_view_half_height > 0 ? 40.0f * g_view_half_width / g_view_half_height : 40;
  ui_begin_2d(40);
  for (int line = 0; line < 2; line++) {
    // Each line starts from the saved matrix, so the offsets of 37 and 38 do not add up.
    glPushMatrix();
    glTranslatef(0.0f, -(37.0f + (float)line), 0.0f);
    text_draw_centred_shadow(1, 1, 1, alpha, 0.0f, width, kNotice[line]);
    glPopMatrix();
  }
  ui_end_2d();
}

// ---- New Race -----------------------------------------------------------------------------------

int menu_keys_new_race(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_NEW_RACE_ITEMS - 1);
  g_menu_selected = sel;
  switch (sel) {
  case 0:
    if (ui_is_activate(&g_race_back, code))
      menu_open(MENU_MAIN);
    break;
  case 1:
    if (ui_is_activate(&g_race_start, code))
      start_new_race();
    break;
  case kRaceTrack: track_key(code); break;
  case kRaceRecord: ui_list_key(&record, code); break;
  case kRaceSkill: ui_list_key(&skill, code); break;
  case kRaceMinutes: ui_slider_key(&minutes, code); break;
  case kRaceLaps: ui_slider_key(&laps, code); break;
  // Everything from item 7 on is a gate. The index stays in range because the selection was
  // limited to MENU_NEW_RACE_ITEMS - 1 above.
  default: ui_list_key(&gate_slots[sel - kRaceFirstGate], code); break;
  }
  return 0;
}

void menu_draw_new_race(void)
{
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title("New Race", pen, scale);
  draw_back_start(&g_race_back, &g_race_start, pen, scale);
  // The settings column: level with "Back to Main Menu", 15.5 to the right.
  const float column = 32.0f * 4.0f / 3.0f - MENU_BUTTON_WIDTH - 4 * MENU_GAP;
  // One row up again, because draw_back_start left the pen at Start.
  ui_translate_pen(pen, scale, MENU_BUTTON_WIDTH + 4 * MENU_GAP, MENU_ROW);
  const int sel = g_menu_selected;
  ui_draw_list(&track_choice, sel == kRaceTrack, pen, scale, column, 0.0f, 0.375f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_list(&record, sel == kRaceRecord, pen, scale, column, 0.0f, 0.375f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_list(&skill, sel == kRaceSkill, pen, scale, column, 0.0f, 0.375f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_slider(&minutes, sel == kRaceMinutes, pen, scale, column, 0.0f, 0.375f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_slider(&laps, sel == kRaceLaps, pen, scale, column, 0.0f, 0.375f);
  ui_end_2d();

  // The gates get a view of their own, 42 units high, so that 20 rows fit below one another.
  ui_begin_2d_aspect(42, 4.6667f, -13.5f, pen, scale);
  for (int i = 0; i < GATE_SLOT_COUNT; i++) {
    // The division is done in int, giving column 0 or 1: gate 23 lands at 28 units right and 3
    // rows down.
    const float dx = i / 20 * 28.0f, dy = -(float)(i % 20) * MENU_ROW;
    ui_translate_pen(pen, scale, dx, dy);
    ui_draw_list(&gate_slots[i], sel == kRaceFirstGate + i, pen, scale, 18.6667f, 0.0f, 0.33f);
    // Undone after each list, so the next offset is again measured from gate 0.
    ui_translate_pen(pen, scale, -dx, -dy);
  }
  ui_end_2d();
}

// ---- Time Trial ------------------------------------------------------------------------------------

int menu_keys_time_trial(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_TIME_TRIAL_ITEMS - 1);
  g_menu_selected = sel;
  switch (sel) {
  case 0:
    if (ui_is_activate(&g_trial_back, code))
      menu_open(MENU_MAIN);
    break;
  case 1:
    if (ui_is_activate(&g_trial_start, code))
      start_time_trial();
    break;
  case kTrialTrack: track_key(code); break;
  case kTrialFade: ui_slider_key(&ghost_fade_distance, code); break;
  default: ui_list_key(&time_trial_abort, code); break;
  }
  return 0;
}

void menu_draw_time_trial(void)
{
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title("Time Trial", pen, scale);
  draw_back_start(&g_trial_back, &g_trial_start, pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 0.33f, -2.375f);
  ui_draw_list(&track_choice, sel == kTrialTrack, pen, scale, MENU_FULL_WIDTH, 0.0f, 0.4f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_slider(&ghost_fade_distance, sel == kTrialFade, pen, scale, MENU_FULL_WIDTH, 0.0f, 0.4f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_list(&time_trial_abort, sel == kTrialAbort, pen, scale, MENU_FULL_WIDTH, 0.0f, 0.4f);
  ui_end_2d();
}
