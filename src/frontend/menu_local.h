// What the menu files share: the screens' hit lists and the layout helpers.
#pragma once
#include "frontend/menu.h"

extern const MenuHitEntry g_menu_main_hits[MENU_MAIN_ITEMS + 1];
extern const MenuHitEntry g_menu_new_race_hits[MENU_NEW_RACE_ITEMS + 1];
extern const MenuHitEntry g_menu_time_trial_hits[MENU_TIME_TRIAL_ITEMS + 1];
extern const MenuHitEntry g_menu_chooser_hits[MENU_CHOOSER_ITEMS + 1];

// 1 for "enter", "keypad enter" and the left mouse button (anywhere): the
// keys that open a list's chooser.
int menu_chooser_key(int code);
// Draws the title button of a screen at 1.125 units below the top of the
// 32-unit space whose pen is given (the pen moves there).
void menu_draw_title(const char *title, float pen[2], const float scale[2]);
// A screen's start: the background, the 32-unit space (ended by the
// caller with ui_end_2d), the title and, 2 units below it, the first
// button (item 0, 15 wide) with the pen left on it.
void menu_begin_screen(const char *title, MenuButton *first, float pen[2], float scale[2]);
extern const MenuHitEntry g_menu_playback_hits[MENU_PLAYBACK_ITEMS + 1];
extern const MenuHitEntry g_menu_series_hits[MENU_SERIES_ITEMS + 1];
extern const MenuHitEntry g_menu_standings_hits[MENU_STANDINGS_ITEMS + 1];
extern const MenuHitEntry g_menu_bike_setup_hits[MENU_BIKE_SETUP_ITEMS + 1];
extern const MenuHitEntry g_menu_suspension_hits[MENU_SUSPENSION_ITEMS + 1];
extern const MenuHitEntry g_menu_stability_hits[MENU_STABILITY_ITEMS + 1];
extern const MenuHitEntry g_menu_controls_hits[MENU_CONTROLS_ITEMS + 1];
extern const MenuHitEntry g_menu_graphics_hits[MENU_GRAPHICS_ITEMS + 1];
extern const MenuHitEntry g_menu_adv_graphics_hits[MENU_ADV_GRAPHICS_ITEMS + 1];
