// The Multiplayer screen (menu 13): connect to a race server and leave it,
// ask for a restart, edit the server address with its 16-entry history,
// and while racing online list the server's riders with their ping.
#pragma once
#include "frontend/menu.h"

constexpr int MENU_MULTIPLAYER_ITEMS = 4;
extern const MenuHitEntry g_menu_multiplayer_hits[MENU_MULTIPLAYER_ITEMS + 1];
// What g_net_target points at while a connection is wanted.
extern char g_net_target_text[SERVER_TEXT_SIZE];

void menu_draw_multiplayer(void);
int menu_keys_multiplayer(int code);

// Pure parts, exposed for tests.
// "Connect" with no socket open, else "Disconnect".
const char *menu_multiplayer_connect_label(void);
// A page key on the Server field: browses g_server_history.
void menu_multiplayer_history_key(int code);
// Entry 0 becomes the text unless it is empty or already entry 0.
void menu_multiplayer_remember(const char *text);
// Ping in milliseconds from the slot's tick count.
long long menu_multiplayer_ping_ms(int ticks);
