// Graphics/Sound Setup (the four presets, the video mode and its switch,
// camera and sound settings, the driver's identification) and Advanced
// Graphics Setup (the twelve settings the presets set, with badges telling
// whether the terrain method and the shaders are available here).
#include "frontend/menu.h"
#include "frontend/menu_local.h"

#include "core/font.h"
#include "core/glext.h"
#include "frontend/startup.h"
#include "platform/zapl.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace {

// The array index is the item number on the screen. Items 2 to 5 are the presets, in the column
// order of g_graphics_presets and kPresetNames.
MenuButton g_graphics_buttons[6] = {
    {"Back to Main Menu", {-1, -1, -1, -1}},
    {"Advanced Graphics Setup", {-1, -1, -1, -1}},
    {"Use Compatibility Settings", {-1, -1, -1, -1}},
    {"Use High FPS Settings", {-1, -1, -1, -1}},
    {"Use Normal Settings", {-1, -1, -1, -1}},
    {"Use High Detail Settings", {-1, -1, -1, -1}},
};
MenuButton g_switch_mode = {"Switch To Selected Mode Now", {-1, -1, -1, -1}};
MenuButton g_adv_back = {"Back to Graphics/Sound Menu", {-1, -1, -1, -1}};

// These numbers must agree with the order of g_menu_graphics_hits, as both the key handler and the
// drawing pick items by them.
constexpr int kFirstPreset = 2, kVideoMode = 6, kSwitchMode = 7, kFirstCamera = 8;
constexpr int kCameraItems = 9;   // 8..16
constexpr int kFullscreenFlag = 0x200;

// Items 8..16: two lists, then sliders.
ChoiceSetting *const kCameraLists[2] = {&hide_rider, &rigid_camera};
// Items 10 to 16 in order. Item 12, for example, is entry 12 - 8 - 2 = 2, first_person_angle.
NumberSetting *const kCameraSliders[7] = {&fov, &first_person_height, &first_person_angle,
                                          &third_person_height, &third_person_distance,
                                          &volume, &comp_volume};

// Advanced items 1..12: a slider or a list each.
struct AdvancedItem {
  NumberSetting *slider;
  ChoiceSetting *list;
};
// Entry n is item n + 1. Exactly one of the two pointers is set in each entry, and the code takes
// the list whenever the slider is null.
const AdvancedItem kAdvanced[12] = {
    {&ground_detail, nullptr},        {&ground_texture_detail, nullptr},
    {nullptr, &ground_texture_dim},   {nullptr, &ground_mipmaps},
    {nullptr, &texture_compress},     {nullptr, &render_texture},
    {nullptr, &use_shader},           {&model_detail, nullptr},
    {&model_texture_detail, nullptr}, {&roost_density, nullptr},
    {nullptr, &lens_flare},           {nullptr, &reflections},
};
// Item numbers, so one more than the position in kAdvanced. Reordering that table means changing
// these as well.
constexpr int kAdvRender = 6, kAdvShader = 7, kAdvRoost = 10, kAdvReflections = 12;
constexpr int kHardwareDirect = 2;

const char *const kPresetNames[4] = {"Compatibility", "High FPS", "Normal", "High Detail"};

// Drops the fraction, so 3.9 gives 3. Converting a NaN or an out-of-range double to int is
// undefined, so those give 0; v == v is false only for NaN.
int trunc_value(double v) { return v == v && v > -1e9 && v < 1e9 ? (int)v : 0; }

void draw_badge(int available)
{
  const UiColour on_text = {0.9f, 0.9f, 0.9f, 1.0f}, on_box = {0.0f, 1.0f, 0.0f, 0.5f};
  const UiColour off_text = {0.0f, 0.0f, 0.0f, 1.0f}, off_box = {1.0f, 0.0f, 0.0f, 0.5f};
  glPushMatrix();
  // Starts just right of the 31.67-wide list and ends at 41.995. The push and pop keep the shift
  // from moving the rows below.
  glTranslatef(32.045f, 0.0f, 0.0f);
  ui_draw_button(available ? "Available" : "Not Available", available ? &on_text : &off_text,
                 available ? &on_box : &off_box, 9.95f, 0.5f);
  glPopMatrix();
}

} // namespace

// Entry order is item order, closed by a null pointer. It must follow the item constants above and
// the two camera arrays.
const MenuHitEntry g_menu_graphics_hits[MENU_GRAPHICS_ITEMS + 1] = {
    g_graphics_buttons[0].rect, g_graphics_buttons[1].rect, g_graphics_buttons[2].rect,
    g_graphics_buttons[3].rect, g_graphics_buttons[4].rect, g_graphics_buttons[5].rect,
    video_mode.rect, g_switch_mode.rect, hide_rider.rect, rigid_camera.rect, fov.rect,
    first_person_height.rect, first_person_angle.rect, third_person_height.rect,
    third_person_distance.rect, volume.rect, comp_volume.rect, nullptr};

const MenuHitEntry g_menu_adv_graphics_hits[MENU_ADV_GRAPHICS_ITEMS + 1] = {
    g_adv_back.rect, ground_detail.rect, ground_texture_detail.rect, ground_texture_dim.rect,
    ground_mipmaps.rect, texture_compress.rect, render_texture.rect, use_shader.rect,
    model_detail.rect, model_texture_detail.rect, roost_density.rect, lens_flare.rect,
    reflections.rect, nullptr};

// Returns 1 only if every row of the preset table agrees with the current settings in this column.
// Rows with neither a number nor a choice are skipped, and a column outside 0 to 3 never matches.
int menu_graphics_preset_matches(int column)
{
  if (column < 0 || column > 3)
    return 0;
  for (const GraphicsPreset &row : g_graphics_presets) {
    if (row.number) {
      // The table value is rounded to float before the comparison, which is exact. A fraction such
      // as 0.1 differs between float and double, so without the cast a setting held at float
      // precision would not match.
      if (row.number->value != (double)(float)row.values[column])
        return 0;
    } else if (row.choice) {
      const char *want = row.options[column];
      const char *have = config_choice_text(row.choice);
      // Choices are compared by text rather than by index. A preset without a text for this column
      // counts as a mismatch.
      if (!want || strcmp(have, want) != 0)
        return 0;
    }
  }
  return 1;
}

void menu_current_settings_label(char *out, int size)
{
  const char *which = "Custom";
  // The loop does not stop at a match, so if two presets are identical on this machine the later,
  // higher one is named. With no match the label stays "Custom".
  for (int c = 0; c < 4; c++)
    if (menu_graphics_preset_matches(c))
      which = kPresetNames[c];
  snprintf(out, (size_t)size, "Current Settings: %s", which);
}

// Entry 1 of the video mode list is the window, opened at xres by yres. Any other entry takes its
// size from g_video_mode_sizes under the same index and goes fullscreen.
void menu_switch_video_mode(void)
{
  const int sel = video_mode.selected;
  if (sel == 1) {
    zapl_set_video_mode(g_display, xres, yres, 0);
  } else {
    // Width and height stay 0 when there is no size table or the selection lies outside the list,
    // so the table is never read out of bounds.
    int w = 0, h = 0;
    if (g_video_mode_sizes && sel >= 0 && sel < video_mode.count) {
      w = g_video_mode_sizes[sel].width;
      h = g_video_mode_sizes[sel].height;
    }
    zapl_set_video_mode(g_display, w, h, kFullscreenFlag);
  }
  g_open_video_mode = sel;
  g_loop.windowed = sel == 1;   // the loop keeps xres and yres from a window only
  if (g_debug_level)
    zapl_log("Video mode %d\n", sel);
}

// Moves the selection first, then gives the same key to the item now selected. The item ranges are
// tested in rising order, so each branch relies on the ones before it.
int menu_keys_graphics(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_GRAPHICS_ITEMS - 1);
  g_menu_selected = sel;
  if (sel < kVideoMode) {
    // Item 4, for example, becomes preset column 4 - 2 = 2, "Normal". Applying a preset does not
    // switch the video mode; that takes the separate button.
    if (!ui_is_activate(&g_graphics_buttons[sel], code))
      return 0;
    if (sel == 0)
      menu_open(MENU_MAIN);
    else if (sel == 1)
      menu_open(MENU_ADV_GRAPHICS);
    else
      config_apply_graphics_preset(sel - kFirstPreset);
  } else if (sel == kVideoMode) {
    ui_list_key(&video_mode, code);
  } else if (sel == kSwitchMode) {
    if (ui_is_activate(&g_switch_mode, code))
      menu_switch_video_mode();
  } else if (sel < kFirstCamera + 2) {
    ui_list_key(kCameraLists[sel - kFirstCamera], code);
  } else {
    ui_slider_key(kCameraSliders[sel - kFirstCamera - 2], code);
  }
  return 0;
}

void menu_draw_graphics_sound(void)
{
  float pen[2], scale[2];
  menu_begin_screen("Graphics/Sound Setup", &g_graphics_buttons[0], pen, scale);
  const int sel = g_menu_selected;
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_menu_item(&g_graphics_buttons[1], sel == 1, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  // Closes the 32-unit space of the title and opens a 36-unit one, because the remaining rows need
  // more height. The pen and scale are set anew and the old values no longer apply.
  ui_end_2d();

  ui_begin_2d_aspect(36, 0, -6.125f, pen, scale);
  ui_translate_pen(pen, scale, 12.0f, -1.875f);
  char label[64];
  // Worked out again on every draw, so the label follows at once when a preset is applied or a
  // setting changes.
  menu_current_settings_label(label, sizeof label);
  const UiColourPair &title = g_ui_colours[UI_LABEL];
  ui_draw_button(label, &title.text, &title.box, 23.33f, 0.5f);
  for (int p = 0; p < 4; p++) {
    ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    ui_draw_menu_item(&g_graphics_buttons[kFirstPreset + p], sel == kFirstPreset + p, pen, scale,
                      23.33f, 0.5f);
  }
  // Takes back the 12 units that centred the preset column, so the wide rows start at the left
  // edge again.
  ui_translate_pen(pen, scale, -12.0f, -1.875f);
  ui_draw_list(&video_mode, sel == kVideoMode, pen, scale, 47.33f, 0.0f, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_menu_item(&g_switch_mode, sel == kSwitchMode, pen, scale, 47.33f, 0.5f);
  ui_translate_pen(pen, scale, 0.0f, -1.875f);
  for (int i = 0; i < kCameraItems; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    const int item = kFirstCamera + i;
    if (i < 2)
      ui_draw_list(kCameraLists[i], sel == item, pen, scale, 47.33f, 0.0f, 0.5f);
    else
      ui_draw_slider(kCameraSliders[i - 2], sel == item, pen, scale, 47.33f, 0.0f, 0.5f);
  }
  ui_translate_pen(pen, scale, 23.67f, -1.5f);
  text_draw_centred(1, 0, 0, 1, 0.0f, 25.0f, "Some settings will not take effect until next restart");
  // From here on only text follows, so the matrix is moved directly without updating the pen. Any
  // menu item added below would need ui_translate_pen, or its position would be out of step.
  glTranslatef(0.0f, -1.0f, 0.0f);
  // The scale also applies to the translations in the loop, so the driver lines are 0.75 units
  // apart.
  glScalef(0.75f, 0.75f, 1.0f);
  const char *lines[4] = {"Driver info:", g_gl_vendor, g_gl_renderer, g_gl_version};
  for (int i = 0; i < 4; i++) {
    // A driver string may be null, and an empty line is drawn then to keep the spacing.
    text_draw_white(lines[i] ? lines[i] : "");
    glTranslatef(0.0f, -1.0f, 0.0f);
  }
  ui_end_2d();
}

int menu_keys_advanced_graphics(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_ADV_GRAPHICS_ITEMS - 1);
  g_menu_selected = sel;
  if (sel == 0) {
    if (ui_is_activate(&g_adv_back, code))
      menu_open(MENU_GRAPHICS);
    return 0;
  }
  const AdvancedItem &item = kAdvanced[sel - 1];
  if (item.slider)
    ui_slider_key(item.slider, code);
  else
    ui_list_key(item.list, code);
  // These two settings are copied to the globals right after the key is handled, so they take
  // effect without a restart. The other items change only their setting here.
  if (sel == kAdvRoost)
    g_particle_amount = trunc_value(roost_density.value);
  else if (sel == kAdvReflections)
    g_reflections = reflections.selected;
  return 0;
}

// Only method 2 depends on framebuffer objects. The other choices count as available on any
// driver.
int menu_render_method_available(void)
{
  return render_texture.selected != kHardwareDirect || g_fbo_available;
}

void menu_draw_advanced_graphics(void)
{
  float pen[2], scale[2];
  menu_begin_screen("Advanced Graphics Setup", &g_adv_back, pen, scale);
  const int sel = g_menu_selected;
  // The pen is on the back button after menu_begin_screen, so this sets the first row 2.875 units
  // below it. Later rows step by MENU_ROW.
  ui_translate_pen(pen, scale, 0.0f, -2.875f);
  for (int i = 1; i <= 12; i++) {
    if (i > 1)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    const AdvancedItem &item = kAdvanced[i - 1];
    // These two lists are drawn narrower than the rest to leave room for the badge on the same
    // row. The badge shows what the driver offers and does not stop the choice from being made.
    if (i == kAdvRender || i == kAdvShader) {
      ui_draw_list(item.list, sel == i, pen, scale, 31.67f, 0.0f, 0.663f);
      draw_badge(i == kAdvRender ? menu_render_method_available() : g_shader_capable);
    } else if (item.slider) {
      ui_draw_slider(item.slider, sel == i, pen, scale, MENU_FULL_WIDTH, 0.0f, 0.5f);
    } else {
      ui_draw_list(item.list, sel == i, pen, scale, MENU_FULL_WIDTH, 0.0f, 0.5f);
    }
  }
  ui_end_2d();
}
