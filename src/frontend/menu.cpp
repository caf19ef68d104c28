// The menu frame shared by every screen: the id table, drawing and key
// dispatch, the background, mouse hover, the option chooser, the binding
// row and the leave-server step before a local race.
#include "frontend/menu.h"
#include "frontend/menu_local.h"
#include "frontend/menu_multiplayer.h"

#include "core/font.h"
#include "frontend/frame_loop.h"
#include "race/net.h"
#include "race/race.h"

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>

// Pointer position at the last hover test; menu_mouse_hover acts only when the mouse has left it.
int g_hover_x = 0, g_hover_y = 0;
KeyBinding *g_capture_binding = nullptr;

// The order follows the fields of MenuHooks: race_restart, leave_server, then cmd_line_key,
// draw_console and send_disconnect as null. Each null one is tested before it is called here.
MenuHooks g_menu_hooks = {race_restart, menu_leave_server, nullptr, nullptr, nullptr};

const char *g_menu_chooser_title = "";
ChoiceSetting *g_menu_chooser_target = nullptr;
void (*g_menu_chooser_pick)(int index) = nullptr;
int g_menu_chooser_return = -1;
int g_menu_chooser_page = 0;
MenuButton g_menu_chooser_entries[MENU_CHOOSER_PAGE];

namespace {

const char kBuildLabel[] = "2017-08-02-1358 snapshot";

// Which ids are screens; both dispatchers go by it.
constexpr bool kKnownIds[MENU_ID_LIMIT] = {
    true, true, true, true, true, true, true, true, true, true,   // 0..9
    true, true, true, true, false, false, true, false, true,      // 10..18
};

// The chooser's fixed buttons. g_menu_chooser_hits holds the addresses of their rectangles, so
// they must live as long as the program.
MenuButton g_chooser_cancel = {"Cancel", {-1, -1, -1, -1}};
MenuButton g_chooser_prev = {"Prev Page", {-1, -1, -1, -1}};
MenuButton g_chooser_next = {"Next Page", {-1, -1, -1, -1}};

// A missing target, missing options or a count below 1 all read as an empty list, so the paging
// code can index options by this count without further checks.
int option_count(const ChoiceSetting *target)
{
  return target && target->options && target->count > 0 ? target->count : 0;
}

// Options shown on the current page (0..20).
int chooser_shown(void)
{
  // With 45 options, page 0 has 45 left and shows 20, while page 2 has 45 - 40 = 5 left and shows
  // 5. If the list has shrunk below the current page the difference is negative and nothing is
  // shown.
  const int left = option_count(g_menu_chooser_target) - g_menu_chooser_page * MENU_CHOOSER_PAGE;
  return left < 0 ? 0 : left > MENU_CHOOSER_PAGE ? MENU_CHOOSER_PAGE : left;
}

// Entry labels follow the page; the target's options may have been rebuilt.
void chooser_fill(void)
{
  // A null label marks an empty slot, which menu_draw_chooser leaves blank. The labels point into
  // the target's own option strings, so they are refilled before each use instead of being kept
  // across a rebuild of the list.
  const int shown = chooser_shown();
  for (int k = 0; k < MENU_CHOOSER_PAGE; k++)
    g_menu_chooser_entries[k].label =
        k < shown ? g_menu_chooser_target->options[g_menu_chooser_page * MENU_CHOOSER_PAGE + k]
                  : nullptr;
}

void chooser_turn(int delta)
{
  // Turning past either end stays on the end page: 45 options make 3 pages, so Next Page on page 2
  // asks for 3 and gets 2.
  int page = g_menu_chooser_page + delta;
  const int last = menu_chooser_page_count() - 1;
  g_menu_chooser_page = page < 0 ? 0 : page > last ? last : page;
  chooser_fill();
}

void chooser_close(void)
{
  // The target, page and pick callback are left as they were, because menu_keys_chooser still
  // calls the callback after closing.
  g_menu_selected = 0;
  g_menu_id = g_menu_chooser_return;
}

// Screens without their own drawing yet: the background alone.
void draw_background_only(void) { menu_draw_background(); }

// Adapts the loop's unsigned event code to the menu's int and drops the result, since the hook
// returns nothing.
void hook_handle_key(uint32_t code) { menu_handle_key((int)code); }

} // namespace

// ---- Ids, hit lists and the shared rules ----------------------------------------------

int menu_id_known(int id) { return (unsigned)id < (unsigned)MENU_ID_LIMIT && kKnownIds[id]; }

// The position in this list becomes g_menu_selected on hover, so the order must match the CHOOSER_
// constants: 0 Cancel, 1 Prev Page, 2..21 the entries, 22 Next Page. The last element is the
// terminator the scan needs.
const MenuHitEntry g_menu_chooser_hits[MENU_CHOOSER_ITEMS + 1] = {
    g_chooser_cancel.rect,
    g_chooser_prev.rect,
    g_menu_chooser_entries[0].rect,  g_menu_chooser_entries[1].rect,
    g_menu_chooser_entries[2].rect,  g_menu_chooser_entries[3].rect,
    g_menu_chooser_entries[4].rect,  g_menu_chooser_entries[5].rect,
    g_menu_chooser_entries[6].rect,  g_menu_chooser_entries[7].rect,
    g_menu_chooser_entries[8].rect,  g_menu_chooser_entries[9].rect,
    g_menu_chooser_entries[10].rect, g_menu_chooser_entries[11].rect,
    g_menu_chooser_entries[12].rect, g_menu_chooser_entries[13].rect,
    g_menu_chooser_entries[14].rect, g_menu_chooser_entries[15].rect,
    g_menu_chooser_entries[16].rect, g_menu_chooser_entries[17].rect,
    g_menu_chooser_entries[18].rect, g_menu_chooser_entries[19].rect,
    g_chooser_next.rect,
    nullptr,
};

// The console, the quit screen and "no menu" have no list, so hovering there never moves the
// selection. A new screen with items needs a case here as well as in both dispatchers.
MenuHitList menu_hit_list(int id)
{
  switch (id) {
  case MENU_MAIN: return g_menu_main_hits;
  case MENU_NEW_RACE: return g_menu_new_race_hits;
  case MENU_CHOOSER: return g_menu_chooser_hits;
  case MENU_PLAYBACK: return g_menu_playback_hits;
  case MENU_SERIES: return g_menu_series_hits;
  case MENU_STANDINGS: return g_menu_standings_hits;
  case MENU_TIME_TRIAL: return g_menu_time_trial_hits;
  case MENU_BIKE_SETUP: return g_menu_bike_setup_hits;
  case MENU_SUSPENSION: return g_menu_suspension_hits;
  case MENU_STABILITY: return g_menu_stability_hits;
  case MENU_CONTROLS: return g_menu_controls_hits;
  case MENU_GRAPHICS: return g_menu_graphics_hits;
  case MENU_ADV_GRAPHICS: return g_menu_adv_graphics_hits;
  case MENU_MULTIPLAYER: return g_menu_multiplayer_hits;
  default: return nullptr;
  }
}

int menu_move_selection(int code, int selected, int last)
{
  if (code == g_key_codes[KC_DOWN])
    selected++;
  else if (code == g_key_codes[KC_UP])
    selected--;
  // The clamp runs for every key, so a selection left outside the range is also pulled back by a
  // key that does not move it.
  return selected < 0 ? 0 : selected > last ? last : selected;
}

void menu_open(int id)
{
  g_menu_selected = 0;
  g_menu_id = id;
}

int menu_chooser_key(int code)
{
  return code == g_key_codes[KC_ENTER] || code == g_key_codes[KC_KEYPAD_ENTER] ||
         code == g_key_codes[KC_CURSOR_LEFT];
}

void menu_draw_title(const char *title, float pen[2], const float scale[2])
{
  // The title borrows the button drawing but exists only for this call and is in no hit list, so
  // it can never be hovered or selected.
  MenuButton button = {title, {}};
  ui_translate_pen(pen, scale, 0.0f, -1.125f);
  const UiColourPair &p = g_ui_colours[UI_LABEL];
  ui_draw_button_widget(&button, 0, pen, scale, MENU_BUTTON_WIDTH, 0.5f, &p.text, &p.box);
}

// Draws item 0 itself and leaves the pen on it, so a screen goes on from item 1. The 2D mode
// opened here stays open for the caller to end.
void menu_begin_screen(const char *title, MenuButton *first, float pen[2], float scale[2])
{
  menu_draw_background();
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title(title, pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  ui_draw_menu_item(first, g_menu_selected == 0, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
}

// ---- Dispatch ---------------------------------------------------------------------------

void menu_draw(void)
{
  // Without this test an id outside the table, such as MENU_NONE, would reach the default case and
  // dim the view with an empty menu background.
  if (!menu_id_known(g_menu_id))
    return;
  switch (g_menu_id) {
  case MENU_MAIN: menu_draw_main(); break;
  case MENU_NEW_RACE: menu_draw_new_race(); break;
  case MENU_CHOOSER: menu_draw_chooser(); break;
  case MENU_PLAYBACK: menu_draw_playback(); break;
  case MENU_SERIES: menu_draw_series(); break;
  case MENU_STANDINGS: menu_draw_series_standings(); break;
  case MENU_TIME_TRIAL: menu_draw_time_trial(); break;
  case MENU_BIKE_SETUP: menu_draw_bike_setup(); break;
  case MENU_SUSPENSION: menu_draw_suspension(); break;
  case MENU_STABILITY: menu_draw_stability(); break;
  case MENU_CONTROLS: menu_draw_controls(); break;
  case MENU_GRAPHICS: menu_draw_graphics_sound(); break;
  case MENU_ADV_GRAPHICS: menu_draw_advanced_graphics(); break;
  case MENU_MULTIPLAYER: menu_draw_multiplayer(); break;
  case MENU_CONSOLE:
    if (g_menu_hooks.draw_console)
      g_menu_hooks.draw_console();
    break;
  case MENU_QUIT: menu_draw_quit(); break;
  default: draw_background_only(); break;
  }
}

int menu_handle_key(int code)
{
  // While the flag is set the key is swallowed before any screen sees it, the console and quit
  // screen included.
  if (g_menu_changed)
    return 0;
  switch (g_menu_id) {
  case MENU_MAIN: return menu_keys_main(code);
  case MENU_NEW_RACE: return menu_keys_new_race(code);
  case MENU_CHOOSER: return menu_keys_chooser(code);
  case MENU_PLAYBACK: return menu_keys_playback(code);
  case MENU_SERIES: return menu_keys_series(code);
  case MENU_STANDINGS: return menu_keys_series_standings(code);
  case MENU_TIME_TRIAL: return menu_keys_time_trial(code);
  case MENU_BIKE_SETUP: return menu_keys_bike_setup(code);
  case MENU_SUSPENSION: return menu_keys_suspension(code);
  case MENU_STABILITY: return menu_keys_stability(code);
  case MENU_CONTROLS: return menu_keys_controls(code);
  case MENU_GRAPHICS: return menu_keys_graphics(code);
  case MENU_ADV_GRAPHICS: return menu_keys_advanced_graphics(code);
  case MENU_MULTIPLAYER: return menu_keys_multiplayer(code);
  case MENU_CONSOLE:
    if (g_menu_hooks.cmd_line_key)
      g_menu_hooks.cmd_line_key(code);
    return 0;
  // Whatever key arrives here requests the quit; the code itself is not looked at.
  case MENU_QUIT:
    g_quit_requested = 1;
    return 0;
  default: return 0;
  }
}

void menu_mouse_hover(void)
{
  // Keeps the selection on the row being bound while the capture waits for a key or axis.
  if (g_capture_binding)
    return;
  // A resting pointer must not act, or it would undo each selection made with the arrow keys. It
  // also means a newly opened screen keeps selection 0 until the mouse moves.
  if (g_mouse_x == g_hover_x && g_mouse_y == g_hover_y)
    return;
  g_hover_x = g_mouse_x;
  g_hover_y = g_mouse_y;
  const MenuHitList list = menu_hit_list(g_menu_id);
  if (!list)
    return;
  // A negative index means the pointer is over no item; the old selection then stays.
  const int hit = ui_hit_index(list);
  if (hit >= 0)
    g_menu_selected = hit;
}

void menu_draw_background(void)
{
  // At depth -1 the view's half sizes are the edges of the picture, so this quad covers all of it.
  // At alpha 0.5 the scene still shows through, and the blend function must be set before it is
  // drawn.
  const float w = g_view_half_width, h = g_view_half_height;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.2f, 0.2f, 0.2f, 0.5f);
  glBegin(GL_QUADS);
  glVertex3f(-w, h, -1.0f);
  glVertex3f(-w, -h, -1.0f);
  glVertex3f(w, -h, -1.0f);
  glVertex3f(w, h, -1.0f);
  glEnd();
  // Starts again from the identity and moves the origin to the bottom right corner, where the
  // right-aligned build label ends.
  glLoadIdentity();
  glTranslatef(w, -h, -1.0f);
  glScalef(h * 0.0625f, h * 0.0625f, 1.0f);   // 16 text lines per half height
  text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, kBuildLabel);
  glPopMatrix();
}

void menu_connect_hooks(FrameLoopHooks *hooks)
{
  if (!hooks->menu_draw)
    hooks->menu_draw = menu_draw;
  if (!hooks->menu_handle_key)
    hooks->menu_handle_key = hook_handle_key;
  if (!hooks->menu_mouse_hover)
    hooks->menu_mouse_hover = menu_mouse_hover;
  menu_connect_capture_hooks(hooks);
}

// ---- Leaving the race server ---------------------------------------------------------------

void menu_leave_server(void)
{
  // The packet has to go out before net_client_reset, which closes the socket it needs. The reset
  // and the clearing of the slot ticks below run even when no socket was open.
  if (g_net_socket != -1 && g_menu_hooks.send_disconnect)
    g_menu_hooks.send_disconnect();
  net_client_reset();   // closes the socket
  for (unsigned &t : g_slot_last_state_tick)
    t = 0;
}

// ---- Option chooser ---------------------------------------------------------------------------

int menu_chooser_page_count(void)
{
  const int count = option_count(g_menu_chooser_target);
  // Rounds up in integers: 40 options give 59 / 20 = 2 pages and 41 give 60 / 20 = 3. An empty
  // list gives 19 / 20 = 0, raised to 1 so that the last page index in chooser_turn cannot become
  // -1.
  const int pages = (count + MENU_CHOOSER_PAGE - 1) / MENU_CHOOSER_PAGE;
  return pages > 0 ? pages : 1;
}

void menu_chooser_open(const char *title, ChoiceSetting *target, void (*pick)(int index))
{
  // Must be saved before menu_open replaces g_menu_id; it is where both Cancel and a pick go back
  // to.
  g_menu_chooser_return = g_menu_id;
  g_menu_chooser_target = target;
  // Only the pointer is kept, so the title must outlive the chooser.
  g_menu_chooser_title = title ? title : "";
  g_menu_chooser_pick = pick;
  // The page is reset before chooser_fill, which reads both the page and the target set above.
  g_menu_chooser_page = 0;
  chooser_fill();
  menu_open(MENU_CHOOSER);
}

// Works as a pick callback because the target is still set after the chooser has closed. An index
// outside the current options changes nothing.
void menu_chooser_store_pick(int index)
{
  ChoiceSetting *t = g_menu_chooser_target;
  if (t && index >= 0 && index < option_count(t))
    t->selected = index;
}

int menu_keys_chooser(int code)
{
  chooser_fill();
  const int shown = chooser_shown();
  const int before = g_menu_selected;
  int sel = menu_move_selection(code, before, CHOOSER_NEXT);
  // Empty entries are passed over in the direction of travel.
  const int first_empty = CHOOSER_FIRST_ENTRY + shown;
  // With 5 options shown the first empty item is 7. Down from 6 gives 7 and jumps to 22, Next
  // Page; up from 22 gives 21 and falls back to 6. On an empty page, up from 22 lands on 1, Prev
  // Page.
  if (sel >= first_empty && sel < CHOOSER_NEXT)
    sel = sel > before ? CHOOSER_NEXT : first_empty - 1;
  sel = sel < 0 ? 0 : sel > CHOOSER_NEXT ? CHOOSER_NEXT : sel;
  g_menu_selected = sel;

  // The activation test uses the selection after the move, so the key is offered to the item it
  // has just reached.
  if (sel == CHOOSER_CANCEL) {
    if (ui_is_activate(&g_chooser_cancel, code))
      chooser_close();
  } else if (sel == CHOOSER_PREV) {
    if (ui_is_activate(&g_chooser_prev, code))
      chooser_turn(-1);
  } else if (sel == CHOOSER_NEXT) {
    if (ui_is_activate(&g_chooser_next, code))
      chooser_turn(1);
  } else {
    const int k = sel - CHOOSER_FIRST_ENTRY;
    if (k < shown && ui_is_activate(&g_menu_chooser_entries[k], code)) {
      // Turns the row into an index over the whole list: row 3 of page 2 is 2 * 20 + 3 = 43.
      const int index = g_menu_chooser_page * MENU_CHOOSER_PAGE + k;
      // Closing comes first so that the callback runs with the previous menu restored and may open
      // another screen itself; closing afterwards would overwrite that choice.
      chooser_close();
      if (g_menu_chooser_pick)
        g_menu_chooser_pick(index);
    }
  }
  return 0;
}

void menu_draw_chooser(void)
{
  chooser_fill();
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title(g_menu_chooser_title, pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  ui_draw_menu_item(&g_chooser_cancel, sel == CHOOSER_CANCEL, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 0.33f, -2.0f);
  ui_draw_menu_item(&g_chooser_prev, sel == CHOOSER_PREV, pen, scale, MENU_FULL_WIDTH, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  for (int k = 0; k < MENU_CHOOSER_PAGE; k++) {
    // The pen moves down for empty slots too, so Next Page stays in the same place on a short last
    // page. The first entry's step was already made above the loop.
    if (k > 0)
      ui_translate_pen(pen, scale, 0.0f, -1.25f);
    MenuButton *e = &g_menu_chooser_entries[k];
    if (e->label)
      ui_draw_row(e, sel == CHOOSER_FIRST_ENTRY + k, pen, scale, MENU_FULL_WIDTH, 0.0f, k);
    else
      ui_rect_reset(e->rect);
  }
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_menu_item(&g_chooser_next, sel == CHOOSER_NEXT, pen, scale, MENU_FULL_WIDTH, 0.5f);
  ui_end_2d();
}

// ---- Binding row --------------------------------------------------------------------------------

void menu_binding_text(const KeyBinding *b, char *out, int size)
{
  // A negative size cast to size_t would become a huge limit for snprintf.
  if (size <= 0)
    return;
  // The test on b itself is needed because both pointers are null when no capture runs, and a
  // missing binding would then show the prompt instead of "None". A key name wins over an axis
  // name when both are set.
  if (b == g_capture_binding && b)
    snprintf(out, (size_t)size, "<<PRESS A KEY>>");
  else if (b && b->key_name)
    snprintf(out, (size_t)size, "%.1023s", b->key_name);
  else if (b && b->axis_name)
    snprintf(out, (size_t)size, "%.1000s %s", b->axis_name,
             b->axis_at_one < 0 ? "(Negative)" : "(Positive)");
  else
    snprintf(out, (size_t)size, "None");
}

void menu_draw_binding_item(KeyBinding *b, int selected, const float pen[2], const float scale[2],
                            float width, float align, float split)
{
  if (!b)
    return;
  char value[1024];
  menu_binding_text(b, value, sizeof value);
  // The rectangle takes the full width of the row, so hovering either the label or the value
  // selects it.
  ui_widget_rect(pen, scale, width, b->rect);
  const UiColourPair &label = g_ui_colours[UI_LABEL];
  // The two boxes share the row with a gap on each side of the split. For width 20 and split 0.5
  // the label is 9.875 wide, and the value starts at 10.125 and is 9.875 wide, ending exactly at
  // 20.
  ui_draw_button(b->label ? b->label : "", &label.text, &label.box, width * split - MENU_GAP, align);
  const UiColourPair &p = g_ui_colours[selected ? UI_HIGHLIGHTED : UI_NORMAL];
  // The shift to the value box is undone afterwards, so the caller's matrix is unchanged for the
  // next row.
  glPushMatrix();
  glTranslatef(width * split + MENU_GAP, 0.0f, 0.0f);
  ui_draw_button(value, &p.text, &p.box, width * (1.0f - split) - MENU_GAP, align);
  glPopMatrix();
}
