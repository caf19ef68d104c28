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
