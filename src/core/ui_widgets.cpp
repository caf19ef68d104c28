// Widget drawing: buttons, menu items, list rows, choice lists with their
// type-ahead match, sliders and text fields, each recording its rectangle.
#include <GL/gl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/font.h"
#include "core/ui.h"
#include "globals/globals.h"

// Draws each widget one text unit high at the current modelview origin and records the window
// rectangle it covers for the input code. Callers must keep two positions in step: the GL matrix
// decides where a widget appears, while pen and scale feed only the recorded pixels. Lists,
// sliders and text fields put a label in the left share given by split and the value in the rest.
// Their colours come from this table, indexed by the UI_ enum, so the rows must stay in the enum's
// order.
const UiColourPair g_ui_colours[UI_PAIR_COUNT] = {
    {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},  // normal
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}},                // highlighted
    {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},  // odd row
    {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},  // even row
    {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}},               // label
    {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}},             // green
    {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}},                // bright green
};

namespace {

const UiColourPair &pair_for(int highlighted) { return g_ui_colours[highlighted ? UI_HIGHLIGHTED : UI_NORMAL]; }
const UiColourPair &label_pair() { return g_ui_colours[UI_LABEL]; }

// A list whose options are not there yet shows nothing for its value.
const char *selected_option(const ChoiceSetting *list)
{
  if (!list->options || list->selected < 0 || list->selected >= list->count)
    return nullptr;
  return list->options[list->selected];
}

// Shifts by x text units for one button and restores the matrix, so the parts of a widget are all
// placed from the same origin.
void button_at(float x, const char *text, const UiColourPair &pair, float width, float align)
{
  glPushMatrix();
  glTranslatef(x, 0.0f, 0.0f);
  ui_draw_button(text, &pair.text, &pair.box, width, align);
  glPopMatrix();
}

}  // namespace

void ui_widget_rect(const float pen[2], const float scale[2], float width, int rect[4])
{
  // scale[1] is negative, which turns y upward into pixels downward; the top edge is therefore pen
  // y + 1. Pen (2, -3), scale (20, -20) and width 10 give 40, 40, 240, 60.
  rect[0] = (int)(pen[0] * scale[0]);
  rect[1] = (int)((pen[1] + 1.0f) * scale[1]);
  rect[2] = (int)((pen[0] + width) * scale[0]);
  rect[3] = (int)(pen[1] * scale[1]);
}

void ui_draw_button(const char *text, const UiColour *text_colour, const UiColour *box_colour,
                    float width, float align)
{
  const float tw = text_width(text);
  // The box grows to fit wide text, which leaves no slack for align to share out. With width 10,
  // text 4 and align 0.5 the text moves right by 3.
  const float bw = width > tw ? width : tw;
  ui_draw_frame(box_colour, 0.0f, 1.0f, bw, 0.0f);
  glPushMatrix();
  glTranslatef((bw - tw) * align, 0.0f, 0.0f);
  text_draw_colour(text_colour->r, text_colour->g, text_colour->b, text_colour->a, text);
  glPopMatrix();
}

void ui_draw_button_widget(MenuButton *w, int, const float pen[2], const float scale[2],
                           float width, float align, const UiColour *text_colour,
                           const UiColour *box_colour)
{
  ui_widget_rect(pen, scale, width, w->rect);
  ui_draw_button(w->label, text_colour, box_colour, width, align);
}

void ui_draw_menu_item(MenuButton *w, int highlighted, const float pen[2], const float scale[2],
                       float width, float align)
{
  ui_widget_rect(pen, scale, width, w->rect);
  const UiColourPair &p = pair_for(highlighted);
  ui_draw_button(w->label, &p.text, &p.box, width, align);
}

void ui_draw_row(MenuButton *w, int highlighted, const float pen[2], const float scale[2],
                 float width, float align, int row)
{
  ui_widget_rect(pen, scale, width, w->rect);
  const UiColourPair &p =
      g_ui_colours[highlighted ? UI_HIGHLIGHTED : (row & 1) ? UI_ODD_ROW : UI_EVEN_ROW];
  ui_draw_button(w->label, &p.text, &p.box, width, align);
}

void ui_list_shown_text(const ChoiceSetting *list, char *out, int size)
{
  if (size <= 0)
    return;
  out[0] = 0;
  const char *option = selected_option(list);
  if (!option)
    return;
  std::string text(option, strnlen(option, 1023));
  const size_t n = strlen(g_ui_search_text);
  if (list == g_ui_search_list && n > 0 && n <= text.size()) {
    // Runs backwards, so the last occurrence is marked: "an" in "banana" is found at 4 - 1 = 3,
    // giving "ban", red "an", "a". The test n <= text.size() above keeps the unsigned start from
    // wrapping round.
    for (size_t at = text.size() - n + 1; at-- > 0;) {
      if (strncasecmp(text.c_str() + at, g_ui_search_text, n) == 0) {
        // The option's own letters in red: the typed case may differ.
        text = text.substr(0, at) + "\033[31m" + text.substr(at, n) + "\033[0m" + text.substr(at + n);
        break;
      }
    }
  }
  snprintf(out, (size_t)size, "%s", text.c_str());
}

void ui_draw_list(ChoiceSetting *list, int highlighted, const float pen[2], const float scale[2],
                  float width, float align, float split)
{
  const float t = UI_FRAME;
  ui_widget_rect(pen, scale, width, list->rect);
  button_at(0.0f, list->label, label_pair(), width * split - t, align);
  // Holds the longest result: 1023 bytes of option, 9 of colour escapes and the terminator.
  char shown[1024 + 256 + 16];
  ui_list_shown_text(list, shown, sizeof shown);
  // Frames reach t beyond their boxes, so label and value each stand back t from the split and
  // their bands meet there. Width 20 and split 0.5 give boxes 0 to 9.875 and 10.125 to 20.
  button_at(width * split + t, shown, pair_for(highlighted), width * (1.0f - split) - t, align);
}

void ui_draw_slider(NumberSetting *slider, int highlighted, const float pen[2],
                    const float scale[2], float width, float align, float split)
{
  const float t = UI_FRAME;
  char widest[512], shown[512];
  // Sizes the number's column from the larger of max and 1000, not from the current value, so the
  // layout holds still while the slider moves.
  snprintf(widest, sizeof widest, "%.2f", slider->max > 1000.0 ? slider->max : 1000.0);
  snprintf(shown, sizeof shown, "%.2f", slider->value);
  const float n = text_width(widest);
  const double range = slider->max - slider->min;
  double f = range > 0.0 ? (slider->value - slider->min) / range : 0.0;
  f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
  // True for NaN alone, which slips through the clamp above and would spoil the bar's corners.
  if (f != f)
    f = 0.0;

  ui_widget_rect(pen, scale, width, slider->rect);
  const float L = width * split;
  button_at(0.0f, slider->label, label_pair(), L - n - 3.0f * t, align);
  button_at(L - n - t, shown, label_pair(), n, 1.0f);

  const float x0 = L + t;
  // Pixel ends of the bar without label and number. ui_slider_key measures the mouse against them,
  // so they must be computed from the same x0 and width as the frame below.
  slider->track_left = (int)((pen[0] + x0) * scale[0]);
  slider->track_right = (int)((pen[0] + width) * scale[0]);
  const UiColourPair &p = pair_for(highlighted);
  ui_draw_frame(&p.box, x0, 1.0f, width, 0.0f);
  ui_fill_rect_colour(&p.text, x0, 0.0f, x0 + (width - x0) * (float)f, 1.0f);
}

void ui_draw_text_cursor(const TextSetting *field, int position, float r, float g, float b)
{
  const char *text = field->text ? field->text : "";
  const int len = (int)strlen(text);
  if (position < 0 || position > len)
    return;
  const std::string before(text, (size_t)position);
  // Past the last character the cursor takes the width of a blank.
  const char at[2] = {position < len ? text[position] : ' ', 0};
  const float x0 = text_width(before.c_str());
  ui_fill_rect(r, g, b, 1.0f, x0, 0.0f, x0 + text_width(at), 1.0f);
}

void ui_draw_text_field(TextSetting *field, int highlighted, const float pen[2],
                        const float scale[2], float width, float align, float split)
{
  const float t = UI_FRAME;
  ui_widget_rect(pen, scale, width, field->rect);
  button_at(0.0f, field->label, label_pair(), width * split - t, align);
  const UiColourPair &p = pair_for(highlighted);
  glPushMatrix();
  glTranslatef(width * split + t, 0.0f, 0.0f);
  ui_draw_frame(&p.box, 0.0f, 1.0f, width * (1.0f - split) - t, 0.0f);
  // The cursor is an opaque block, so it goes down before the text; drawn later it would hide the
  // character it stands on. The text starts at the left edge whatever align says, as align is used
  // for the label.
  if (highlighted)
    ui_draw_text_cursor(field, field->caret, 0.5f, 0.5f, 0.5f);
  text_draw_colour(p.text.r, p.text.g, p.text.b, p.text.a, field->text ? field->text : "");
  glPopMatrix();
}
