// The Playback Race screen (the recorded demos, 20 a page, played alone or
// raced against), the Points Series list and the standings of one series,
// which starts its next event entered or as practice.
#include "frontend/menu.h"
#include "frontend/menu_local.h"

#include "core/font.h"
#include "core/mem.h"
#include "frontend/catalogue.h"
#include "platform/zapl.h"
#include "race/race.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

// Runs the Playback Race, Points Series and standings screens. The key handlers and draw functions
// of the two paged lists refill 20 shared buttons from the catalogue before using them, so page
// changes and catalogue changes show up in both. Choosing a series stores its index in
// g_series_selected, which the standings screen reads back through selected_series. Both a demo
// and a series event end in the race_restart hook with a lineup built here. A series keeps its
// progress in events_done, which selects the next event, the gate order and the results that count
// in the table.
int g_playback_page = 0;
// The labels are borrowed from the catalogue, and a null label marks an unused row.
MenuButton g_playback_entries[MENU_PAGE_SIZE];
int g_series_page = 0;
MenuButton g_series_entries[MENU_PAGE_SIZE];
// Index into the whole of g_series, not into the page shown.
int g_series_selected = 0;

namespace {

MenuButton g_playback_back = {"Back to Main Menu", {-1, -1, -1, -1}};
MenuButton g_playback_prev = {"Prev Page", {-1, -1, -1, -1}};
MenuButton g_playback_next = {"Next Page", {-1, -1, -1, -1}};
MenuButton g_series_back = {"Back to Main Menu", {-1, -1, -1, -1}};
MenuButton g_series_prev = {"Prev Page", {-1, -1, -1, -1}};
MenuButton g_series_next = {"Next Page", {-1, -1, -1, -1}};
MenuButton g_standings_items[MENU_STANDINGS_ITEMS] = {
    {"Back to Points Series List", {-1, -1, -1, -1}},
    {"Enter Next Event", {-1, -1, -1, -1}},
    {"Practice Next Event", {-1, -1, -1, -1}},
    {"Reset Points", {-1, -1, -1, -1}},
};

// Playback items: 0 back, 1 mode, 2 prev, 3..22 demos, 23 next.
constexpr int kPlayMode = 1, kPlayPrev = 2, kPlayFirst = 3, kPlayNext = 23;
// Series items: 0 back, 1 prev, 2..21 series, 22 next.
constexpr int kSeriesPrev = 1, kSeriesFirst = 2, kSeriesNext = 22;

// Carries the leading '@' because play_demo compares it with a path that already has one.
constexpr char kDefaultDemo[] = "@demos/default.qvdemo";

// Gates (from 0) in the order series riders pick them after an event.
constexpr int kWideGates[40] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3,
                                17, 2, 18, 1, 19, 0, 20, 21, 22, 23, 24, 25, 26, 27,
                                28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
// 15 gates are enough for 14 series riders and the player; larger fields use kWideGates.
constexpr int kNarrowGates[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};

int selected_index(const ChoiceSetting *list)
{
  return list->selected >= 0 && list->selected < list->count ? list->selected : 0;
}

// Items of page p of a list of count (0..20).
int page_shown(int count, int page)
{
  // With 45 entries, page 2 has 45 - 40 = 5 items and page 3 would have -15, which counts as 0.
  const int left = count - page * MENU_PAGE_SIZE;
  return left < 0 ? 0 : left > MENU_PAGE_SIZE ? MENU_PAGE_SIZE : left;
}

// Every one of the 20 labels is written, so names from a fuller page do not linger. Null labels
// count as an empty list.
void fill_page(MenuButton *entries, const char *const *labels, int count, int page)
{
  const int shown = labels ? page_shown(count, page) : 0;
  for (int k = 0; k < MENU_PAGE_SIZE; k++)
    entries[k].label = k < shown ? labels[page * MENU_PAGE_SIZE + k] : nullptr;
}

void fill_playback(void)
{
  // The key handler steps the page without testing its bounds; this clamp turns a step off either
  // end into no move.
  g_playback_page = menu_page_clamp(g_playback_page, g_demo_count);
  fill_page(g_playback_entries, g_demo_names, g_demo_count, g_playback_page);
}

// Series titles of the page (the records keep them).
void fill_series(void)
{
  // Clamped before use, since the page number is multiplied into an index of g_series below.
  g_series_page = menu_page_clamp(g_series_page, g_series_count);
  const int shown = g_series ? page_shown(g_series_count, g_series_page) : 0;
  for (int k = 0; k < MENU_PAGE_SIZE; k++)
    g_series_entries[k].label =
        k < shown ? g_series[g_series_page * MENU_PAGE_SIZE + k].title : nullptr;
}

// Null when there is no catalogue or the stored index lies outside it, so callers have to test the
// result.
SeriesRecord *selected_series(void)
{
  return g_series && g_series_selected >= 0 && g_series_selected < g_series_count
             ? &g_series[g_series_selected]
             : nullptr;
}

// Demo d is an index of the whole list, not of the page, and has to be below g_demo_count. The
// restart call finds the file through g_demo_path_arg rather than through an argument.
void play_demo(int d)
{
  int lineup[MAX_RIDERS] = {};
  int rec = 0;
  const char *file = g_demo_files[d];
  const size_t len = strlen(file);
  // Two bytes beyond the name: one for the '@' and one for the terminator, which the copy below
  // brings along.
  char *path = (char *)xmalloc(len + 2);
  path[0] = '@';
  memcpy(path + 1, file, len + 1);
  const int race_against = selected_index(&playback_mode) == 1;
  // When racing against the demo, the player takes the first gate set to LINEUP_HUMAN on the New
  // Race screen, or gate 0 if none is. Otherwise the lineup stays all zero and nothing is
  // recorded.
  if (race_against) {
    int gate = 0;
    for (int i = 0; i < GATE_SLOT_COUNT; i++)
      if (gate_slots[i].selected == LINEUP_HUMAN) {
        gate = i;
        break;
      }
    lineup[gate] = LINEUP_HUMAN;
    rec = selected_index(&record);
    if (strcmp(path, kDefaultDemo) == 0) {
      console_print("Can't record and play from same file - recording disabled\n");
      rec = 0;
    }
  }
  g_demo_path_arg = path;
  menu_open(MENU_NONE);
  if (g_menu_hooks.leave_server)
    g_menu_hooks.leave_server();
  const int sk = selected_index(&skill);
  if (g_debug_level)
    zapl_log("Playback: %s, race against %d, record %d, skill %d\n", path, race_against, rec, sk);
  // The second argument is 1 here and 0 for the series start; the race gets 0 ticks and 10 laps.
  if (g_menu_hooks.race_restart)
    g_menu_hooks.race_restart(lineup, 1, rec, 0, 10, sk);
  // Cleared before the buffer is freed, so the global does not keep pointing at released memory.
  g_demo_path_arg = nullptr;
  mem_free(path);
}

// Scoring events give points to group rank 0; the others are motos.
bool event_scores(const SeriesEvent &ev) { return ev.overall_points[0] != 0; }

// The upper limit n is itself allowed: a series has rows 0 to n - 1 for its riders and row n for
// the player.
int clamp_row(int v, int n) { return v < 0 ? 0 : v > n ? n : v; }

// Position (from 0) of a row in an event, within 0..riders.
int position_of(const SeriesRecord &s, int event, int row)
{
  return clamp_row(s.events[event].positions[row], s.riders);
}
// The result is used as an index of overall_points, so a stored rank outside 0 to riders is pulled
// back into it.
int rank_of(const SeriesRecord &s, int event, int row)
{
  return clamp_row(s.events[event].ranks[row], s.riders);
}

void draw_band(float r, float g, float b, float a, float width)
{
  ui_fill_rect(r, g, b, a, 0.0f, 0.0f, width, 1.0f);
}

void draw_centred(const char *text, float x0, float x1, float r, float g, float b)
{
  text_draw_centred_shadow(r, g, b, 1.0f, x0, x1, text);
}

// One block's rows: totals and last ranks over the scoring events up to
// `last`; 1 when the walk used up every event.
int block_totals(const SeriesRecord &s, int first, int last, SeriesTableRow *rows, bool headings)
{
  // One row more than there are riders, the last being the player's; the caller's array has to
  // hold riders + 1.
  const int n = s.riders;
  for (int r = 0; r <= n; r++)
    rows[r] = {r, 0, 0};
  // e walks all events while j counts only the scoring ones, which are the rounds shown as
  // columns.
  int j = 0, e = 0;
  for (; e < s.event_count && j < last; e++) {
    const SeriesEvent &ev = s.events[e];
    if (!event_scores(ev))
      continue;
    // Rounds before the block get no heading but still add to the totals, so the second block
    // shows points from round 1 on.
    if (headings && j >= first) {
      char head[32];
      snprintf(head, sizeof head, "Rd %d", j + 1);
      // Eight columns of 6 units follow the number and total columns, which take up the first 6:
      // round 10 in the second block starts at 6 + 6 * 1 = 12.
      const float x0 = 6.0f + 6.0f * (float)(j - first);
      draw_centred(head, x0, x0 + 6.0f, 1, 1, 1);
    }
    // A round not yet run gets its heading but no points.
    if (e < s.events_done)
      for (int r = 0; r <= n; r++) {
        const int rank = rank_of(s, e, r);
        rows[r].total += ev.overall_points[rank];
        // Overwritten round by round, so the rank in the latest finished round remains to break
        // ties.
        rows[r].last_rank = rank;
      }
    j++;
  }
  // e has moved past the last round counted, so a series of exactly eight scoring events ends
  // after one block.
  return e >= s.event_count;
}

// motos is the number of non-scoring events directly before e, so e - 1 and e - 2 are valid
// indices where they are used. A finished round with one moto reads like "25 (1-3)": the points,
// then both finishing positions counted from 1.
void cell_text(const SeriesRecord &s, int e, int motos, int row, char *out, int size)
{
  const SeriesEvent &ev = s.events[e];
  const bool done = e < s.events_done;
  const int points = ev.overall_points[rank_of(s, e, row)];
  if (motos == 1 && done)
    snprintf(out, (size_t)size, "%d (%d-%d)", points, position_of(s, e - 1, row) + 1,
             position_of(s, e, row) + 1);
  else if (motos == 1 && e - 1 < s.events_done)
    snprintf(out, (size_t)size, "- (%d-)", position_of(s, e - 1, row) + 1);
  else if (motos == 2 && done)
    snprintf(out, (size_t)size, "%d (%d-%d-%d)", points, position_of(s, e - 2, row) + 1,
             position_of(s, e - 1, row) + 1, position_of(s, e, row) + 1);
  else if (done)
    snprintf(out, (size_t)size, "%d (%d)", points, rank_of(s, e, row) + 1);
  else
    snprintf(out, (size_t)size, "-");
}

void draw_row_cells(const SeriesRecord &s, int first, int last, int row)
{
  int j = 0, motos = 0;
  // Starts at event 0 even for later blocks, because the round number is known only by counting
  // the scoring events before it.
  for (int e = 0; e < s.event_count && j < last; e++) {
    if (!event_scores(s.events[e])) {
      motos++;
      continue;
    }
    if (j >= first) {
      char cell[64];
      cell_text(s, e, motos, row, cell, sizeof cell);
      const float x0 = 6.0f + 6.0f * (float)(j - first);
      draw_centred(cell, x0, x0 + 6.0f, 1, 1, 1);
    }
    // Counted afresh for each round, whether or not its cell was drawn.
    motos = 0;
    j++;
  }
}

void draw_table(const SeriesRecord &s)
{
  // Needs riders below MAX_RIDERS; menu_draw_series_standings tests that before calling.
  SeriesTableRow rows[MAX_RIDERS];
  for (int b = 0;; b++) {
    const int first = 8 * b, last = 8 * b + 8;
    draw_band(0, 0, 0, 0.5f, 57.0f);
    draw_centred("No.", 0.0f, 3.0f, 1, 1, 1);
    draw_centred("Total", 3.0f, 6.0f, 1, 1, 1);
    // Also draws the round headings, so it has to run while the origin is still on the heading
    // line.
    const int all = block_totals(s, first, last, rows, true);
    // Sorted again for each block by the totals up to its last round, so the order of riders can
    // differ between blocks.
    heap_sort(rows, s.riders + 1, (int)sizeof(SeriesTableRow), menu_standings_compare);
    for (int i = 0; i <= s.riders; i++) {
      glTranslatef(0.0f, -1.0f, 0.0f);
      if (i % 2 == 1)
        draw_band(1, 1, 1, 0.25f, 57.0f);
      const int row = rows[i].row;
      char text[32];
      // The player's row has no entry read from the series numbers; it shows the number setting in
      // a blue tint.
      if (row == s.riders) {
        draw_centred(number.text ? number.text : "", 0.0f, 3.0f, 0.75f, 0.75f, 1.0f);
      } else {
        snprintf(text, sizeof text, "%d", s.numbers[row]);
        draw_centred(text, 0.0f, 3.0f, 1, 1, 1);
      }
      snprintf(text, sizeof text, "%d", rows[i].total);
      draw_centred(text, 3.0f, 6.0f, 1, 1, 1);
      draw_row_cells(s, first, last, row);
    }
    // The moves downward add up from block to block; the caller restores the matrix afterwards.
    if (all)
      return;
    glTranslatef(0.0f, -1.5f, 0.0f);   // half a line between blocks
  }
}

// The list screens' shared rows: striped toggles or plain buttons.
void draw_page_rows(MenuButton *entries, int first_item, float pen[2], const float scale[2],
                    bool striped)
{
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  for (int k = 0; k < MENU_PAGE_SIZE; k++) {
    // The pen moves on for empty rows too, so the Next Page button keeps its place on a short
    // page.
    if (k > 0)
      ui_translate_pen(pen, scale, 0.0f, -1.25f);
    MenuButton *e = &entries[k];
    const int sel = g_menu_selected == first_item + k;
    // An unused row is not drawn, so its rect from an earlier page is reset.
    if (!e->label)
      ui_rect_reset(e->rect);
    else if (striped)
      ui_draw_row(e, sel, pen, scale, MENU_FULL_WIDTH, 0.0f, k);
    else
      ui_draw_menu_item(e, sel, pen, scale, MENU_FULL_WIDTH, 0.5f);
  }
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
}

} // namespace

// Order follows the item numbers: back, mode, prev, the 20 demos from item 3, and next as 23.
const MenuHitEntry g_menu_playback_hits[MENU_PLAYBACK_ITEMS + 1] = {
    g_playback_back.rect, playback_mode.rect, g_playback_prev.rect,
    g_playback_entries[0].rect,  g_playback_entries[1].rect,  g_playback_entries[2].rect,
    g_playback_entries[3].rect,  g_playback_entries[4].rect,  g_playback_entries[5].rect,
    g_playback_entries[6].rect,  g_playback_entries[7].rect,  g_playback_entries[8].rect,
    g_playback_entries[9].rect,  g_playback_entries[10].rect, g_playback_entries[11].rect,
    g_playback_entries[12].rect, g_playback_entries[13].rect, g_playback_entries[14].rect,
    g_playback_entries[15].rect, g_playback_entries[16].rect, g_playback_entries[17].rect,
    g_playback_entries[18].rect, g_playback_entries[19].rect, g_playback_next.rect,
    nullptr};

// There is no mode item here, so the series start at item 2 and next is 22.
const MenuHitEntry g_menu_series_hits[MENU_SERIES_ITEMS + 1] = {
    g_series_back.rect,
    g_series_prev.rect,
    g_series_entries[0].rect,  g_series_entries[1].rect,  g_series_entries[2].rect,
    g_series_entries[3].rect,  g_series_entries[4].rect,  g_series_entries[5].rect,
    g_series_entries[6].rect,  g_series_entries[7].rect,  g_series_entries[8].rect,
    g_series_entries[9].rect,  g_series_entries[10].rect, g_series_entries[11].rect,
    g_series_entries[12].rect, g_series_entries[13].rect, g_series_entries[14].rect,
    g_series_entries[15].rect, g_series_entries[16].rect, g_series_entries[17].rect,
    g_series_entries[18].rect, g_series_entries[19].rect,
    g_series_next.rect,
    nullptr};

const MenuHitEntry g_menu_standings_hits[MENU_STANDINGS_ITEMS + 1] = {
    g_standings_items[0].rect, g_standings_items[1].rect, g_standings_items[2].rect,
    g_standings_items[3].rect, nullptr};

// Rounds up to whole pages: 45 entries make 3 pages, the last being 2, while 40 make exactly 2. An
// empty list still has page 0.
int menu_page_clamp(int page, int count)
{
  const int pages = (count + MENU_PAGE_SIZE - 1) / MENU_PAGE_SIZE;
  const int last = pages > 1 ? pages - 1 : 0;
  return page < 0 ? 0 : page > last ? last : page;
}

// Puts the higher total first; equal totals are settled by the better, meaning lower, rank in the
// latest finished round.
int menu_standings_compare(const void *a, const void *b)
{
  const SeriesTableRow *x = (const SeriesTableRow *)a, *y = (const SeriesTableRow *)b;
  if (x->total != y->total)
    return x->total > y->total ? -1 : 1;
  return x->last_rank < y->last_rank ? -1 : x->last_rank > y->last_rank ? 1 : 0;
}

// ---- Playback Race ----------------------------------------------------------------------------

int menu_keys_playback(int code)
{
  fill_playback();
  const int shown = page_shown(g_demo_count, g_playback_page);
  const int before = g_menu_selected;
  int sel = menu_move_selection(code, before, kPlayNext);
  const bool last_page = g_demo_count - g_playback_page * MENU_PAGE_SIZE <= MENU_PAGE_SIZE;
  // Jumps over the empty rows of a short last page. With 5 demos shown in items 3 to 7, a step
  // down from 7 goes to Next, and a step up from Next goes back to 7. With none shown, going up
  // lands on Prev.
  if (last_page && sel >= kPlayFirst + shown && sel < kPlayNext)
    sel = sel >= before ? kPlayNext : kPlayFirst + shown - 1;
  sel = sel < 0 ? 0 : sel > kPlayNext ? kPlayNext : sel;
  g_menu_selected = sel;

  if (sel == 0) {
    if (ui_is_activate(&g_playback_back, code))
      menu_open(MENU_MAIN);
  } else if (sel == kPlayMode) {
    ui_list_key(&playback_mode, code);
  } else if (sel == kPlayPrev) {
    if (ui_is_activate(&g_playback_prev, code)) {
      g_playback_page--;
      fill_playback();
    }
  } else if (sel == kPlayNext) {
    if (ui_is_activate(&g_playback_next, code)) {
      g_playback_page++;
      fill_playback();
    }
  } else {
    const int k = sel - kPlayFirst;
    // The row test keeps an empty button from starting a demo beyond the list.
    if (k < shown && ui_is_activate(&g_playback_entries[k], code))
      play_demo(g_playback_page * MENU_PAGE_SIZE + k);
  }
  return 0;
}

void menu_draw_playback(void)
{
  fill_playback();
  float pen[2], scale[2];
  menu_begin_screen("Playback Race", &g_playback_back, pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 21.993f, 0.0f);
  ui_draw_list(&playback_mode, sel == kPlayMode, pen, scale, 20.333f, 0.0f, 0.5f);
  // Takes back the shift to the mode list and adds the left margin of the rows.
  ui_translate_pen(pen, scale, -21.993f + 0.33f, -2.0f);
  ui_draw_menu_item(&g_playback_prev, sel == kPlayPrev, pen, scale, MENU_FULL_WIDTH, 0.5f);
  draw_page_rows(g_playback_entries, kPlayFirst, pen, scale, true);
  ui_draw_menu_item(&g_playback_next, sel == kPlayNext, pen, scale, MENU_FULL_WIDTH, 0.5f);
  ui_end_2d();
}

// ---- Points Series list --------------------------------------------------------------------------

int menu_keys_series(int code)
{
  fill_series();
  const int count = g_series_count, page = g_series_page;
  const int before = g_menu_selected;
  int sel = menu_move_selection(code, before, kSeriesNext);
  // A key that moved nothing goes on downward, so a selection on a hidden
  // item always leaves it.
  int dir = sel < before ? -1 : 1;
  const int f = count - page * MENU_PAGE_SIZE;
  // With no series, (0 - 1) / 20 truncates to 0, so page 0 still counts as the last page.
  const bool last = page == (count - 1) / MENU_PAGE_SIZE;
  // More than a full page is left, so all rows and Next are visible and only Prev on page 0 has to
  // be skipped.
  if (f > MENU_PAGE_SIZE) {
    while (sel == kSeriesPrev && page == 0)
      sel += dir;
  } else {
    // Steps on until the item is visible. With 5 series on the last page, down from item 6 runs
    // through the empty rows to Next, which is hidden, then turns and comes back to 6. An empty
    // list ends on Back, item 0, which stops the loop.
    while ((sel == kSeriesPrev && page == 0) || (sel >= f + 2 && sel <= 21) ||
           (sel == kSeriesNext && last)) {
      if (sel == kSeriesNext) {
        sel = 21;
        dir = -1;
      } else {
        sel += dir;
      }
    }
  }
  sel = sel < 0 ? 0 : sel > kSeriesNext ? kSeriesNext : sel;
  g_menu_selected = sel;

  if (sel == 0) {
    if (ui_is_activate(&g_series_back, code))
      menu_open(MENU_MAIN);
  } else if (sel == kSeriesPrev) {
    if (ui_is_activate(&g_series_prev, code)) {
      g_series_page--;
      fill_series();
    }
  } else if (sel == kSeriesNext) {
    if (ui_is_activate(&g_series_next, code)) {
      g_series_page++;
      fill_series();
    }
  } else {
    const int k = sel - kSeriesFirst;
    if (k < page_shown(count, page) && ui_is_activate(&g_series_entries[k], code)) {
      // Turns the row into an index of the whole list: row 3 of page 1 is series 23.
      g_series_selected = page * MENU_PAGE_SIZE + k;
      menu_open(MENU_STANDINGS);
    }
  }
  return 0;
}

void menu_draw_series(void)
{
  fill_series();
  float pen[2], scale[2];
  menu_begin_screen("Points Series", &g_series_back, pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 0.33f, -2.0f);
  if (g_series_page == 0)
    ui_rect_reset(g_series_prev.rect);
  else
    ui_draw_menu_item(&g_series_prev, sel == kSeriesPrev, pen, scale, MENU_FULL_WIDTH, 0.5f);
  draw_page_rows(g_series_entries, kSeriesFirst, pen, scale, false);
  // Clamping a huge page number gives the last page, where Next is hidden just as the key handler
  // skips it.
  if (g_series_page == menu_page_clamp(1 << 30, g_series_count))
    ui_rect_reset(g_series_next.rect);
  else
    ui_draw_menu_item(&g_series_next, sel == kSeriesNext, pen, scale, MENU_FULL_WIDTH, 0.5f);
  ui_end_2d();
}

// ---- Standings of one series -------------------------------------------------------------------------

int menu_series_start_event(void)
{
  SeriesRecord *s = selected_series();
  // Returns 0 before anything is changed when the series has no event left; the caller relies on
  // that to leave its own state alone.
  if (!s || !s->events || s->events_done >= s->event_count || s->events_done < 0)
    return 0;
  const SeriesEvent &ev = s->events[s->events_done];
  // Limited to MAX_RIDERS - 1 so that the player has an entry as well.
  const int n = s->riders < 0 ? 0 : s->riders > MAX_RIDERS - 1 ? MAX_RIDERS - 1 : s->riders;
  int lineup[MAX_RIDERS] = {};
  const int *order = n > 14 ? kWideGates : kNarrowGates;
  const int order_len = n > 14 ? 40 : 15;
  // Before the first event there are no results to go by: riders take the gates in row order and
  // the player the one after them.
  if (s->events_done == 0) {
    for (int k = 0; k < n; k++)
      lineup[k] = LINEUP_ROBOT_NUMBER + s->numbers[k];
    lineup[n] = LINEUP_HUMAN;
  } else {
    // The last finisher picks first. Past the pick order the gates beyond
    // it follow, so every row keeps a slot.
    int next = 0;
    // Example with two riders who came first and third and the player second: the third picks gate
    // 6, the player 8 and the winner 10.
    const SeriesEvent &prev = s->events[s->events_done - 1];
    auto take = [&](int code) {
      const int gate = next < order_len ? order[next] : next;   // past 40 riders: 40, 41, ...
      if (gate < MAX_RIDERS)
        lineup[gate] = code;
      next++;
    };
    // Positions are clamped to 0 to n, so each row matches one value of v and is placed once.
    // Riders with equal positions pick in row order, ahead of the player.
    for (int v = n; v >= 0; v--) {
      for (int k = 0; k < n; k++)
        if (clamp_row(prev.positions[k], n) == v)
          take(LINEUP_ROBOT_NUMBER + s->numbers[k]);
      if (clamp_row(prev.positions[n], n) == v)
        take(LINEUP_HUMAN);
    }
  }
  // A track index outside the list leaves the current track choice as it is.
  if (ev.track >= 0 && ev.track < track_choice.count)
    track_choice.selected = ev.track;
  if (g_menu_hooks.leave_server)
    g_menu_hooks.leave_server();
  // Time, laps and skill come from the series; recording follows the user's own setting.
  const int ticks = menu_race_ticks((double)ev.minutes), rec = selected_index(&record);
  if (g_debug_level)
    zapl_log("Series event: %s, %d ticks, %d laps, skill %d, record %d\n", ev.title ? ev.title : "",
             ticks, ev.laps, s->skill, rec);
  if (g_menu_hooks.race_restart)
    g_menu_hooks.race_restart(lineup, 0, rec, ticks, ev.laps, s->skill);
  return 1;
}

int menu_keys_series_standings(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_STANDINGS_ITEMS - 1);
  g_menu_selected = sel;
  if (!ui_is_activate(&g_standings_items[sel], code))
    return 0;
  switch (sel) {
  case 0: menu_open(MENU_SERIES); break;
  case 1:
    // Entering does nothing while the selected series is already the current one.
    if (g_series_selected != g_series_current) {
      menu_open(MENU_NONE);
      SeriesRecord *s = selected_series();
      // Taken before the start, so that the number stored below is that of the event being
      // entered.
      const int done = s ? s->events_done : -1;
      if (menu_series_start_event()) {
        g_series_current = g_series_selected;
        g_series_started_event = done;
      }
    }
    break;
  case 2:
    menu_open(MENU_NONE);
    // Starts the same event with the same gates as entering would, but leaves g_series_current and
    // g_series_started_event untouched.
    menu_series_start_event();
    break;
  default:
    if (SeriesRecord *s = selected_series())
      s->events_done = 0;
    break;
  }
  return 0;
}

void menu_draw_series_standings(void)
{
  const SeriesRecord *s = selected_series();
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title(s && s->title ? s->title : "", pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  for (int i = 0; i < MENU_STANDINGS_ITEMS; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    MenuButton *item = &g_standings_items[i];
    const int sel = g_menu_selected == i;
    if (i == 1) {
      const UiColourPair &green = g_ui_colours[sel ? UI_BRIGHT_GREEN : UI_GREEN];
      ui_draw_button_widget(item, 0, pen, scale, MENU_BUTTON_WIDTH, 0.5f, &green.text, &green.box);
    } else {
      ui_draw_menu_item(item, sel, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
    }
  }
  // The table needs riders + 1 rows in an array of MAX_RIDERS, so a larger field is not drawn.
  if (s && s->events && s->riders >= 0 && s->riders < MAX_RIDERS) {
    ui_translate_pen(pen, scale, 2.333f, -2.0f);
    draw_band(0, 0, 0, 0.5f, 38.0f);
    char heading[1024];
    const int done = s->events_done;
    // Titles are cut at 900 characters, which leaves room in the buffer for the words around them.
    if (done >= 0 && done < s->event_count)
      snprintf(heading, sizeof heading, "Next Event: %.900s", s->events[done].title);
    else
      snprintf(heading, sizeof heading, "%.900s Final Standings", s->title ? s->title : "");
    draw_centred(heading, 0.0f, 38.0f, 1, 1, 1);
    glPushMatrix();
    glTranslatef(0.0f, -1.0f, 0.0f);
    // The table is laid out 57 units wide; two thirds of that is 38, the width of the heading band
    // above.
    glScalef(2.0f / 3.0f, 2.0f / 3.0f, 1.0f);
    draw_table(*s);
    glPopMatrix();
  }
  ui_end_2d();
}
