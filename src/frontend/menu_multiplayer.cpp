// The Multiplayer screen. Connecting is the network client's business: the
// screen only sets its target, asks it to disconnect or sends a restart vote.
#include "frontend/menu_multiplayer.h"

#include "core/font.h"
#include "core/mem.h"
#include "core/ui.h"
#include "frontend/config.h"
#include "frontend/menu_local.h"
#include "race/net.h"
#include "race/race.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

// Holds its own copy of the address last connected to, so editing the server field afterwards does
// not change it.
char g_net_target_text[SERVER_TEXT_SIZE];

namespace {

// Item numbers, which must match the order of g_menu_multiplayer_hits.
enum { kBack = 0, kConnect = 1, kRestart = 2, kServer = 3 };

MenuButton g_mp_back = {"Back to Main Menu", {-1, -1, -1, -1}};
MenuButton g_mp_connect = {"Connect", {-1, -1, -1, -1}};
MenuButton g_mp_restart = {"Request Restart", {-1, -1, -1, -1}};

void close_menu(void)
{
  g_menu_selected = 0;
  g_menu_id = MENU_NONE;
}

// An open socket, that is any value but -1, turns the button into a disconnect. Otherwise the
// address is remembered, copied and connected to, and the menu closes without waiting for the
// outcome.
void connect_or_disconnect(void)
{
  if (g_net_socket != -1) {
    net_disconnect();   // the menu stays open
    return;
  }
  menu_multiplayer_remember(server_name.text);
  snprintf(g_net_target_text, sizeof g_net_target_text, "%s", server_name.text ? server_name.text : "");
  net_connect(g_net_target_text);
  close_menu();
}

// The rider table: heading band, then one line per slot with rider info.
void draw_riders(void)
{
  const UiColour white = {1, 1, 1, 1};
  struct Column {
    const char *title;
    float x0, x1;
  };
  // The row texts below repeat these x ranges as plain numbers, so a column moved here must be
  // moved there too.
  static const Column kColumns[] = {
      {"Slot", 0.5f, 4}, {"Ping", 4, 8}, {"No.", 8, 12}, {"Bike", 12, 20}, {"Name", 20, 39.5f}};
  ui_fill_rect(0, 0, 0, 0.25f, 0.5f, 1.0f, 39.5f, 0.0f);
  for (const Column &c : kColumns)
    text_draw_centred(white.r, white.g, white.b, white.a, c.x0, c.x1, c.title);
  int row = 0;
  for (int slot = 0; slot < NET_SLOTS; slot++) {
    const int state = g_net_slot_state[slot];
    if (state != NET_SLOT_OWN && state != NET_SLOT_RIDER)
      continue;
    row++;
    glPushMatrix();
    // The matrix is saved for each line, so the offset is always measured from the heading.
    glTranslatef(0.0f, -(float)row, 0.0f);
    if (row % 2 == 0)
      ui_fill_rect(1, 1, 1, 0.25f, 0.5f, 1.0f, 39.5f, 0.0f);
    const RiderInfo &info = g_slot_rider_info[slot];
    char text[24];
    snprintf(text, sizeof text, "%d", slot);
    text_draw_centred_shadow(1, 1, 1, 1, 0.5f, 4, text);
    snprintf(text, sizeof text, "%lld", menu_multiplayer_ping_ms(g_slot_ping[slot]));
    text_draw_centred_shadow(1, 1, 1, 1, 4, 8, text);
    text_draw_centred_shadow(1, 1, 1, 1, 8, 12, info.number);
    text_draw_centred_shadow(1, 1, 1, 1, 12, 20, info.model);
    // Names are drawn from the left edge of their column instead of centred, hence the move to x =
    // 20.
    glTranslatef(20.0f, 0.0f, 0.0f);
    text_draw_shadow_colour(1, 1, 1, 1, info.name);
    glPopMatrix();
  }
}

} // namespace

const MenuHitEntry g_menu_multiplayer_hits[MENU_MULTIPLAYER_ITEMS + 1] = {
    g_mp_back.rect, g_mp_connect.rect, g_mp_restart.rect, server_name.rect, nullptr};

const char *menu_multiplayer_connect_label(void) { return g_net_socket == -1 ? "Connect" : "Disconnect"; }

// A tick is 1/128 second, so 16 ticks give 125 ms. The count is read as unsigned, so a negative
// one becomes a huge number, beyond 32 bits once in milliseconds; hence the long long.
long long menu_multiplayer_ping_ms(int ticks) { return (long long)((double)(unsigned)ticks * (1.0 / 128.0) * 1000.0); }

// Puts an address at the front of the history. Empty text and a repeat of the newest entry are
// ignored, but an older duplicate further down stays.
void menu_multiplayer_remember(const char *text)
{
  if (!text || !text[0] || strcmp(text, g_server_history[0]) == 0)
    return;
  // Shifts all entries down by one and drops the oldest. The ranges overlap, which memmove allows
  // and memcpy does not.
  memmove(g_server_history[1], g_server_history[0], (size_t)(SERVER_HISTORY_SIZE - 1) * SERVER_TEXT_SIZE);
  snprintf(g_server_history[0], SERVER_TEXT_SIZE, "%s", text);
  // Ends browsing, so the next page up starts from the newest entry.
  g_server_history_pos = -1;
}

void menu_multiplayer_history_key(int code)
{
  TextSetting &f = server_name;
  if (!f.text)
    return;
  // -1 means not browsing, 0 is the newest entry and higher numbers are older.
  int &pos = g_server_history_pos;
  if (code == g_key_codes[KC_PAGE_UP]) {
    pos = pos + 1 < SERVER_HISTORY_SIZE - 1 ? pos + 1 : SERVER_HISTORY_SIZE - 1;
    // If the field already shows the newest entry, the first page up would seem to do nothing, so
    // it goes straight to entry 1.
    if (pos == 0 && g_server_history[0][0] && strcmp(g_server_history[0], f.text) == 0)
      pos = 1;
    // An empty slot marks the end of the history, so the position steps back and the text stays.
    // With no history at all it goes from -1 to 0 and back to -1.
    if (!g_server_history[pos][0])
      pos--;
    else
      snprintf(f.text, (size_t)f.max_length + 1, "%s", g_server_history[pos]);
  } else if (code == g_key_codes[KC_PAGE_DOWN]) {
    // Paging down past the newest entry only ends browsing. The text typed before browsing was not
    // saved, so the field keeps what it shows.
    if (pos == 0) {
      pos = -1;
    } else if (pos > 0) {
      pos--;
      snprintf(f.text, (size_t)f.max_length + 1, "%s", g_server_history[pos]);
    }
  } else {
    return;
  }
  // The new text may be shorter than the old one, and the caret must not be left beyond its end.
  const int len = (int)strlen(f.text);
  if (f.caret > len)
    f.caret = len;
}

int menu_keys_multiplayer(int code)
{
  const int sel = g_menu_selected = menu_move_selection(code, g_menu_selected, kServer);
  // The connection can change while the screen is open, so the label is refreshed on each key as
  // well as on each draw.
  g_mp_connect.label = menu_multiplayer_connect_label();
  if (sel == kBack) {
    if (ui_is_activate(&g_mp_back, code))
      menu_open(MENU_MAIN);
  } else if (sel == kConnect) {
    if (ui_is_activate(&g_mp_connect, code))
      connect_or_disconnect();
  } else if (sel == kRestart) {
    if (ui_is_activate(&g_mp_restart, code)) {
      // The vote is sent only while racing over an open connection. The menu closes in either
      // case.
      if (g_net_socket != -1 && g_net_state == NET_RACING)
        net_send_restart_vote();   // prints the request or the send error
      close_menu();
    }
  } else {
    // The history sees the key first, so ui_text_key then works on the replaced text with a caret
    // already in range.
    menu_multiplayer_history_key(code);
    ui_text_key(&server_name, code);
  }
  return 0;
}

void menu_draw_multiplayer(void)
{
  menu_draw_background();
  g_mp_connect.label = menu_multiplayer_connect_label();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title("Multiplayer", pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  ui_draw_menu_item(&g_mp_back, sel == kBack, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_menu_item(&g_mp_connect, sel == kConnect, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_menu_item(&g_mp_restart, sel == kRestart, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 5.333f, -2.875f);
  ui_draw_text_field(&server_name, sel == kServer, pen, scale, 32.0f, 0.0f, 0.1875f);
  // The rider table is drawn last and only while racing, so its extra pen move affects no other
  // item.
  if (g_net_socket != -1 && g_net_state == NET_RACING) {
    ui_translate_pen(pen, scale, -4.0f, -2.375f);
    draw_riders();
  }
  ui_end_2d();
}
