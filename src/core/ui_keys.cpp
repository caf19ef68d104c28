// Widget input: mouse hit tests and the key handlers that edit choice,
// number and text settings in place, with the lists' type-ahead search.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ui.h"
#include "globals/globals.h"

// Applies one key code, together with the mouse position, to the setting it is handed and writes
// the result straight into the record. Clicks are tested against the window rectangles that
// drawing stores in each widget, so they follow the last drawn frame. Lists share one search text:
// ui_list_key clears it when a different list gets a key and extends it as characters arrive, and
// the list drawing reads the same two globals to mark the match.
ChoiceSetting *g_ui_search_list = nullptr;
char g_ui_search_text[256] = "";

namespace {

constexpr int kBackspace = 8, kTab = 9, kDelete = 127, kSpace = 32;

bool is_key(int key, int which) { return key == g_key_codes[which]; }

// Letters, digits, punctuation and blanks, as the C runtime classes them.
bool printable(int key)
{
  // The range test comes first because the ctype calls are undefined for larger key codes. Tab
  // counts as a blank here, so ui_list_key has to handle it before its typing branch.
  return key >= 0 && key < 256 && (isalnum(key) || ispunct(key) || isblank(key) || key == kSpace);
}

bool contains_nocase(const char *text, const char *part)
{
  if (!text)
    return false;
  const size_t n = strlen(part);
  for (const char *p = text; *p; p++)
    if (strncasecmp(p, part, n) == 0)
      return true;
  return n == 0;
}

bool left_click_inside(int key, const int rect[4])
{
  return is_key(key, KC_CURSOR_LEFT) && ui_mouse_in_rect(rect);
}

int wrap(int index, int count) { return index < 0 ? count - 1 : index >= count ? 0 : index; }

// From `from`, trying at most count options, the first containing the search.
int find_match(const ChoiceSetting *list, int from)
{
  // from must already be a valid index. With four options and from 2 the order is 2, 3, 0, 1, so
  // the starting option itself can match.
  for (int i = 0, k = from; i < list->count; i++, k = wrap(k + 1, list->count))
    if (contains_nocase(list->options[k], g_ui_search_text))
      return k;
  return -1;
}

}  // namespace

int ui_mouse_in_rect(const int rect[4])
{
  return rect[0] < g_mouse_x && g_mouse_x < rect[2] && rect[1] < g_mouse_y && g_mouse_y < rect[3];
}

int ui_hit_index(const int *const *rects)
{
  for (int i = 0; rects && rects[i]; i++)
    if (ui_mouse_in_rect(rects[i]))
      return i;
  return -1;
}

int ui_is_activate(const MenuButton *w, int key)
{
  return is_key(key, KC_ENTER) || is_key(key, KC_KEYPAD_ENTER) || key == kSpace ||
         left_click_inside(key, w->rect);
}

void ui_list_key(ChoiceSetting *list, int key)
{
  if (list != g_ui_search_list) {
    g_ui_search_list = list;
    g_ui_search_text[0] = 0;
  }
  // A list whose options are not built yet has nothing to select.
  if (list->count <= 0 || !list->options)
    return;
  // find_match reads the option at its starting index unchecked, so an out-of-range selection is
  // brought back first.
  list->selected = wrap(list->selected, list->count);
  const int count = list->count;
  if (key == kBackspace) {
    g_ui_search_text[0] = 0;
  } else if (key == kTab) {
    const int next = wrap(list->selected + 1, count);
    const int match = find_match(list, next);
    list->selected = match >= 0 ? match : next;
  } else if (key != kSpace && printable(key)) {
    const size_t n = strlen(g_ui_search_text);
    if (n >= sizeof g_ui_search_text - 1)
      return;
    g_ui_search_text[n] = (char)key;
    g_ui_search_text[n + 1] = 0;
    // Starting at the current option keeps it selected while it still matches the longer text. A
    // character that leads to no match is taken off again.
    const int match = find_match(list, list->selected);
    if (match >= 0)
      list->selected = match;
    else
      g_ui_search_text[n] = 0;
  } else if (is_key(key, KC_RIGHT) || is_key(key, KC_ENTER) || is_key(key, KC_KEYPAD_ENTER) ||
             key == kSpace || left_click_inside(key, list->rect)) {
    list->selected++;
    g_ui_search_text[0] = 0;
  } else if (is_key(key, KC_LEFT)) {
    list->selected--;
    g_ui_search_text[0] = 0;
  }
  list->selected = wrap(list->selected, count);
}

void ui_slider_key(NumberSetting *s, int key)
{
  double v;
  if (is_key(key, KC_LEFT)) {
    v = s->value - s->step;
  } else if (is_key(key, KC_RIGHT)) {
    v = s->value + s->step;
  } else if (is_key(key, KC_CURSOR_LEFT) || key == UI_KEY_DRAG) {
    if (!ui_mouse_in_rect(s->rect) || g_mouse_x < s->track_left - 15 ||
        g_mouse_x > s->track_right + 15 || s->track_right <= s->track_left)
      return;
    // With min 0, max 10, step 2 and a track from 100 to 300, the mouse at 170 gives frac 0.35 and
    // along 3.5, which rounds to two steps: 4. Left of the track frac is negative and the clamp
    // below yields min.
    const double frac = (double)(g_mouse_x - s->track_left) / (s->track_right - s->track_left);
    const double along = (s->max - s->min) * frac;
    // A zero step would divide by zero: the value then follows the mouse.
    v = s->step > 0.0 ? floor(along / s->step + 0.5) * s->step + s->min : along + s->min;
  } else {
    return;
  }
  float f = (float)v;
  const float lo = (float)s->min, hi = (float)s->max;
  if (f < lo)
    f = lo;
  if (f > hi)
    f = hi;
  // NaN passes both comparisons above, so it is stopped here and the old value stays.
  if (std::isfinite(f))
    s->value = f;
}

void ui_text_key(TextSetting *field, int key)
{
  if (!field->text)
    return;
  char *text = field->text;
  const int len = (int)strlen(text);
  // ui_text_set replaces the text without moving the caret, which may therefore lie past the end.
  if (field->caret > len)
    field->caret = len;
  if (field->caret < 0)
    field->caret = 0;
  int &caret = field->caret;
  if (is_key(key, KC_LEFT)) {
    if (caret > 0)
      caret--;
  } else if (is_key(key, KC_RIGHT)) {
    if (caret < len)
      caret++;
  } else if (key == kBackspace) {
    if (caret > 0) {
      caret--;
      // The count takes in the terminator: bytes caret + 1 to len move down by one.
      memmove(text + caret, text + caret + 1, (size_t)(len - caret));
    }
  } else if (key == kDelete) {
    if (caret < len)
      memmove(text + caret, text + caret + 1, (size_t)(len - caret));
  } else if (key >= 256) {
    return;
  } else if (printable(key) && caret < field->max_length) {
    if (field->insert == 1) {
      // The character at max_length - 1 falls off a full field.
      const int kept = len < field->max_length ? len : field->max_length - 1;
      // With max_length 5, "abcde" and the caret at 2, typing X gives kept 4 and "abXcd". The
      // terminator lands at index 5, so the buffer needs max_length + 1 bytes.
      memmove(text + caret + 1, text + caret, (size_t)(kept - caret));
      text[kept + 1] = 0;
    } else if (caret == len) {
      text[caret + 1] = 0;
    }
    text[caret] = (char)key;
    caret++;
  }
}

int ui_list_select_by_name(ChoiceSetting *list, const char *text)
{
  for (int i = 0; list->options && i < list->count; i++) {
    if (list->options[i] && text && strcmp(list->options[i], text) == 0) {
      list->selected = i;
      return 1;
    }
  }
  return 0;
}

int ui_slider_parse(NumberSetting *s, const char *text)
{
  float f;
  // Text after the number is ignored, and a refused text leaves the value alone. An accepted
  // number is clamped but not rounded to the step.
  if (!text || sscanf(text, "%f", &f) != 1 || !std::isfinite(f))
    return 0;
  const float lo = (float)s->min, hi = (float)s->max;
  if (f < lo)
    f = lo;
  if (f > hi)
    f = hi;
  s->value = f;
  return 1;
}

int ui_text_set(TextSetting *field, const char *text)
{
  if (!field->text || field->max_length < 0)
    return 1;
  // Longer text is cut to max_length bytes; null empties the field.
  snprintf(field->text, (size_t)field->max_length + 1, "%s", text ? text : "");
  return 1;
}
