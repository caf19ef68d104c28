// The menu frame: immediate-mode screens drawn over the view every frame and
// driven by key presses. One screen at a time, named by g_menu_id; the frame
// owns drawing and key dispatch, the selection and activation rules, mouse
// hover, the option chooser, the binding row and leaving the race server.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/ui.h"
#include "frontend/config.h"
#include "frontend/frame_loop.h"   // g_menu_selected, g_menu_changed and the loop's hooks
#include "globals/globals.h"

// ---- Menu ids (g_menu_id) -------------------------------------------------------

enum MenuId {
  MENU_NONE = -1,
  MENU_MAIN = 0,
  MENU_NEW_RACE = 1,
  MENU_CHOOSER = 2,
  MENU_PLAYBACK = 3,
  MENU_SERIES = 4,
  MENU_STANDINGS = 5,
  MENU_TIME_TRIAL = 6,
  MENU_BIKE_SETUP = 7,
  MENU_SUSPENSION = 8,
  MENU_STABILITY = 9,
  MENU_CONTROLS = 10,
  MENU_GRAPHICS = 11,
  MENU_ADV_GRAPHICS = 12,
  MENU_MULTIPLAYER = 13,
  MENU_CONSOLE = 16,
  MENU_QUIT = 18,
};
constexpr int MENU_ID_LIMIT = 19;   // ids are below this
// 1 for the ids of the table; -1, 14, 15, 17 and anything outside 0..18 are not.
int menu_id_known(int id);

// ---- Shared state -------------------------------------------------------------------
// g_menu_id (globals), g_menu_selected and g_menu_changed (frame loop) serve
// every screen.
extern int g_hover_x, g_hover_y;          // mouse at the last hover test
extern KeyBinding *g_capture_binding;     // binding being captured, NULL idle

// Layout units of the 32-unit menu space.
constexpr float MENU_GAP = 0.125f;
constexpr float MENU_ROW = 1.375f;        // three gaps and a line
constexpr float MENU_BUTTON_WIDTH = 15.0f;
constexpr float MENU_FULL_WIDTH = 41.99667f;

// ---- Frame --------------------------------------------------------------------------

void menu_draw(void);
// One key press (an event code, or UI_KEY_DRAG for a drag); the result is unused.
int menu_handle_key(int code);
void menu_mouse_hover(void);
void menu_draw_background(void);
// Fills the loop's menu hooks that are still null.
void menu_connect_hooks(FrameLoopHooks *hooks);

// Hit lists: per menu id a NULL-terminated list of the items' rectangles in
// selection order; NULL for ids without items.
typedef const int *MenuHitEntry;
typedef const MenuHitEntry *MenuHitList;
MenuHitList menu_hit_list(int id);

// The shared selection rule: "down" adds 1, "up" subtracts 1, clamped to 0..last.
int menu_move_selection(int code, int selected, int last);
// Screen change: selection 0, then the new id.
void menu_open(int id);

// Calls the menus make outward; tests put fakes here. Defaults: the real
// race_restart and menu_leave_server; cmd_line_key and draw_console null
// until start-up points them at the console (cmd_connect_menu_hooks).
struct MenuHooks {
  void (*race_restart)(const int *lineup, int load_demo, int record, int duration_ticks,
                       int laps, int skill);
  void (*leave_server)(void);
  void (*cmd_line_key)(int code);
  void (*draw_console)(void);
  // The network client's disconnect packet and console line; null until
  // the client lands (the socket is then only closed).
  void (*send_disconnect)(void);
};
extern MenuHooks g_menu_hooks;

// Leaves the race server before a local race: the disconnect, then the
// client reset, whether or not a socket was open.
void menu_leave_server(void);

// ---- Option chooser (menu 2) ------------------------------------------------------

constexpr int MENU_CHOOSER_PAGE = 20;
extern const char *g_menu_chooser_title;
extern ChoiceSetting *g_menu_chooser_target;
extern void (*g_menu_chooser_pick)(int index);
extern int g_menu_chooser_return;         // -1 initially
extern int g_menu_chooser_page;
extern MenuButton g_menu_chooser_entries[MENU_CHOOSER_PAGE];
// Items: 0 Cancel, 1 Prev Page, 2..21 the entries, 22 Next Page.
enum { CHOOSER_CANCEL = 0, CHOOSER_PREV = 1, CHOOSER_FIRST_ENTRY = 2, CHOOSER_NEXT = 22 };

void menu_chooser_open(const char *title, ChoiceSetting *target, void (*pick)(int index));
// Stores the index as the target's selected option when it is one of them.
void menu_chooser_store_pick(int index);
// Pages of the target: max(1, ceil(count / 20)).
int menu_chooser_page_count(void);
int menu_keys_chooser(int code);
void menu_draw_chooser(void);

// ---- Binding row -------------------------------------------------------------------

// What the row shows for the binding: "<<PRESS A KEY>>" while captured, the
// key name, the axis name with "(Negative)" or "(Positive)", or "None".
void menu_binding_text(const KeyBinding *binding, char *out, int size);
void menu_draw_binding_item(KeyBinding *binding, int selected, const float pen[2],
                            const float scale[2], float width, float align, float split);

// ---- Main, New Race and Time Trial (menu_race.cpp) -----------------------------------

void menu_draw_main(void);
int menu_keys_main(int code);
void menu_draw_new_race(void);
int menu_keys_new_race(int code);
void menu_draw_time_trial(void);
int menu_keys_time_trial(int code);
// The quit screen (menu_console.cpp).
void menu_draw_quit(void);

// Notice alpha at a game time: fully shown for 9 s, fading in the tenth.
float menu_notice_alpha(double game_time);
// The New Race start's arguments from the settings.
int menu_race_ticks(double minutes_value);
// Rotates the 160-slot lineup by r slots (any int; negative turns back).
void menu_rotate_lineup(int *lineup, int r);

// Item counts (last index + 1).
constexpr int MENU_MAIN_ITEMS = 9;
constexpr int MENU_NEW_RACE_ITEMS = 47;
constexpr int MENU_TIME_TRIAL_ITEMS = 5;
constexpr int MENU_CHOOSER_ITEMS = 23;

// ---- Playback Race, Points Series and standings (menu_series.cpp) ---------------------

constexpr int MENU_PAGE_SIZE = 20;        // entries of every paged list
extern int g_playback_page;
extern MenuButton g_playback_entries[MENU_PAGE_SIZE];
extern int g_series_page;
extern MenuButton g_series_entries[MENU_PAGE_SIZE];
extern int g_series_selected;             // the series whose standings are shown

void menu_draw_playback(void);
int menu_keys_playback(int code);
void menu_draw_series(void);
int menu_keys_series(int code);
void menu_draw_series_standings(void);
int menu_keys_series_standings(int code);
// Starts the selected series' next event; 0 when none is left.
int menu_series_start_event(void);
// A page of a list of count items, within 0 .. max(0, ceil(count / 20) - 1).
int menu_page_clamp(int page, int count);

// One row of a standings table, built for each drawing.
struct SeriesTableRow {
  int row;          // series row; the player is row `riders`
  int total;        // points
  int last_rank;    // group rank in the last counted event
};
// heap_sort order: total descending, then last rank ascending.
int menu_standings_compare(const void *a, const void *b);

constexpr int MENU_PLAYBACK_ITEMS = 24;
constexpr int MENU_SERIES_ITEMS = 23;
constexpr int MENU_STANDINGS_ITEMS = 4;

// ---- Bike setup screens (menu_setup.cpp) -----------------------------------------------

struct Bike;
// The bike that setup changes reach at once: the viewed rider's when it is
// the local human's, else NULL (the settings alone change).
Bike *menu_local_bike(void);
// The Bike chooser's pick: another model rebuilds the bike graphics list.
void menu_gear_list_refresh(int index);
void menu_draw_bike_setup(void);
int menu_keys_bike_setup(int code);
void menu_draw_suspension(void);
int menu_keys_suspension(int code);
void menu_draw_stability(void);
int menu_keys_stability(int code);
// The physical value beside Suspension and Gearing item 1..20 for the
// selected model; 0 (and "") when the item shows none or the model is
// not in the catalogue.
int menu_suspension_value_text(int item, char *out, int size);

constexpr int MENU_BIKE_SETUP_ITEMS = 25;
constexpr int MENU_SUSPENSION_ITEMS = 21;
constexpr int MENU_STABILITY_ITEMS = 16;

// ---- Customize Controls and the binding capture (menu_controls.cpp) -------------------

// One watched joystick axis; values in units of full travel (raw / 32768).
struct AxisWatch {
  ZaplAxis *axis;   // NULL when it failed to open or was handed to the binding
  float start;
  float extreme;
};
extern const char *g_capture_key_name;    // first nameable key of the capture, NULL none
extern int g_capture_key_code;
extern double g_capture_time;             // game time of the capture's last event
extern const char *const *g_capture_axis_names;
extern AxisWatch *g_capture_watch;        // one per name, NULL for none

void menu_draw_controls(void);
int menu_keys_controls(int code);
void menu_binding_capture_start(KeyBinding *binding);
// Once per tick while a capture runs: binds a settled axis or key.
void menu_binding_capture_poll(void);
// A press during a capture: esc cancels, else the first nameable key is kept.
void menu_binding_capture_key(int code);
// Ends the capture (bound or cancelled): closes and frees the watches.
void menu_binding_capture_end(void);
// Fills the loop's capture hooks that are still null.
void menu_connect_capture_hooks(FrameLoopHooks *hooks);

constexpr int MENU_CONTROLS_ITEMS = 21;

// ---- Graphics/Sound and Advanced Graphics (menu_graphics.cpp) -------------------------

void menu_draw_graphics_sound(void);
int menu_keys_graphics(int code);
void menu_draw_advanced_graphics(void);
int menu_keys_advanced_graphics(int code);
// 1 when the twelve preset settings equal preset column 0..3.
int menu_graphics_preset_matches(int column);
// "Current Settings: " and the last matching preset's name, or "Custom".
void menu_current_settings_label(char *out, int size);
// "Switch To Selected Mode Now": the window follows the Video Mode choice.
void menu_switch_video_mode(void);
// The Terrain Rendering Method badge: "Hardware/Direct" needs framebuffer objects.
int menu_render_method_available(void);

constexpr int MENU_GRAPHICS_ITEMS = 17;
constexpr int MENU_ADV_GRAPHICS_ITEMS = 13;
