// The projection shared by the 3D world and every 2D overlay, the 2D spaces
// measured in text lines on the plane one unit in front of the eye, filled
// rectangles and frames, and the immediate-mode widget kit that draws and
// edits the front end's setting records. Main thread; drawing needs the
// current GL context, the key handlers and pure helpers do not.
#pragma once

struct ChoiceSetting;
struct NumberSetting;
struct TextSetting;

// ---- Projection ---------------------------------------------------------------

extern float g_view_half_width, g_view_half_height;  // view extents at distance 1
// The clip distances g_near_plane and g_far_plane are in globals.h.

// Viewport, frustum (fov degrees across a 4:3 picture; wider windows see
// more to the sides), half extents; resets both matrices.
void scene_set_projection(int width, int height, float fov);

// Pure parts: the half extents, and the frustum as a column-major matrix
// (what glFrustum makes). A far plane not beyond the near one is moved to
// twice the near plane.
void scene_projection_extents(int width, int height, float fov, float *half_w, float *half_h);
void scene_projection_matrix(float half_w, float half_h, float near_plane, float far_plane,
                             float out[16]);

// ---- 2D spaces ------------------------------------------------------------------

// Pen: the 2D origin in text units from the window's top-left corner, y up.
// Scale: window pixels per text unit (y negative).
// A 4:3 area `lines` units high centred in the window, origin at its
// top-left corner moved by (x, y). Pushes the modelview matrix.
void ui_begin_2d_aspect(float lines, float x, float y, float pen[2], float scale[2]);
// The whole window, `lines` units high; line 0 (y 0..1) is the top line.
void ui_begin_2d(float lines);
void ui_end_2d(void);
void ui_translate_pen(float pen[2], const float scale[2], float dx, float dy);

// The pure part of ui_begin_2d_aspect: the modelview translation (x, y, z),
// the unit size, pen and scale for the half extents and window size.
struct Ui2dSpace {
  float origin[3];
  float unit;
  float pen[2];
  float scale[2];
};
Ui2dSpace ui_aspect_space(float lines, float x, float y, float half_w, float half_h, int win_w,
                          int win_h);

// ---- Rectangles and frames -------------------------------------------------------

struct UiColour {
  float r, g, b, a;
};
constexpr float UI_FRAME = 0.125f;  // frame thickness, text units

void ui_rect_reset(int rect[4]);     // never contains the mouse afterwards
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void ui_fill_rect_colour(const UiColour *c, float x0, float y0, float x1, float y1);
// The framed box on x0..x1 and y1..y0 (y0 the top): four bands and the area.
void ui_draw_frame(const UiColour *c, float x0, float y0, float x1, float y1);
// The five rectangles (x0, y0, x1, y1 each) the framed box fills, in order.
void ui_frame_rects(float x0, float y0, float x1, float y1, float out[5][4]);

// ---- Widget kit ---------------------------------------------------------------------

// A button, menu item or list row: its label and the rectangle it was last
// drawn in (window pixels, y downward).
struct MenuButton {
  const char *label;
  int rect[4];
};

struct UiColourPair {
  UiColour box;
  UiColour text;
};
enum {
  UI_NORMAL, UI_HIGHLIGHTED, UI_ODD_ROW, UI_EVEN_ROW, UI_LABEL, UI_GREEN, UI_BRIGHT_GREEN,
  UI_PAIR_COUNT
};
extern const UiColourPair g_ui_colours[UI_PAIR_COUNT];

// Type-ahead search: the list being searched (or NULL) and its text.
extern ChoiceSetting *g_ui_search_list;
extern char g_ui_search_text[256];

constexpr int UI_KEY_DRAG = 16;  // the mouse moved with the left button held

// Drawing: one text line high at the current pen; width in text units;
// align 0 left, 0.5 centred, 1 right; split = the label's share of the width.
void ui_draw_button(const char *text, const UiColour *text_colour, const UiColour *box_colour,
                    float width, float align);
void ui_draw_button_widget(MenuButton *w, int ignored, const float pen[2], const float scale[2],
                           float width, float align, const UiColour *text_colour,
                           const UiColour *box_colour);
void ui_draw_menu_item(MenuButton *w, int highlighted, const float pen[2], const float scale[2],
                       float width, float align);
void ui_draw_row(MenuButton *w, int highlighted, const float pen[2], const float scale[2],
                 float width, float align, int row);
void ui_draw_list(ChoiceSetting *list, int highlighted, const float pen[2], const float scale[2],
                  float width, float align, float split);
void ui_draw_slider(NumberSetting *slider, int highlighted, const float pen[2],
                    const float scale[2], float width, float align, float split);
void ui_draw_text_field(TextSetting *field, int highlighted, const float pen[2],
                        const float scale[2], float width, float align, float split);
void ui_draw_text_cursor(const TextSetting *field, int position, float r, float g, float b);

// Input (mouse in g_mouse_x, g_mouse_y; key codes from g_key_codes).
int ui_mouse_in_rect(const int rect[4]);
// Index of the first rectangle of the NULL-terminated list holding the mouse, or -1.
int ui_hit_index(const int *const *rects);
int ui_is_activate(const MenuButton *w, int key);
void ui_list_key(ChoiceSetting *list, int key);
void ui_slider_key(NumberSetting *slider, int key);
void ui_text_key(TextSetting *field, int key);
int ui_list_select_by_name(ChoiceSetting *list, const char *text);
int ui_slider_parse(NumberSetting *slider, const char *text);
int ui_text_set(TextSetting *field, const char *text);

// Pure helpers, exposed for tests.
// The rectangle a widget drawn at the pen records.
void ui_widget_rect(const float pen[2], const float scale[2], float width, int rect[4]);
// The option as the list shows it (search match marked), at most size - 1 bytes.
void ui_list_shown_text(const ChoiceSetting *list, char *out, int size);
