// The three bike setup screens: Bike Setup (model, name, number, graphics,
// handling aids and brakes), Suspension and Gearing with the physical
// values beside some sliders, and Advanced Stability Setup. Changes reach
// the local rider's bike at once when the camera shows it; the model, name,
// number and graphics wait for the next restart.
#include "frontend/menu.h"
#include "frontend/menu_local.h"

#include "bike/bike.h"
#include "core/font.h"
#include "race/race.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace {

// Runs the keys, drawing and hit tables of three menu screens that share g_menu_selected as the
// index of the highlighted item. A key handler moves the selection first, then hands the same key
// to the widget at the new index, and afterwards pushes settings the bike reads into the one
// menu_local_bike returns. The draw functions walk a pen down the screen over the same settings.
// An item's number is therefore its place in the hit table, the key handler and the drawing code
// alike, so a new item has to be added to the three together.
MenuButton g_setup_buttons[3] = {
    {"Back to Main Menu", {-1, -1, -1, -1}},
    {"Suspension and Gearing", {-1, -1, -1, -1}},
    {"Advanced Stability Setup", {-1, -1, -1, -1}},
};
MenuButton g_suspension_back = {"Back to Bike Setup Menu", {-1, -1, -1, -1}};
MenuButton g_stability_back = {"Back to Bike Setup Menu", {-1, -1, -1, -1}};

// Bike Setup items.
constexpr int kSetupBike = 3, kSetupName = 4, kSetupNumber = 5, kSetupFirstGraphics = 6;
// Stability is both item 10 and the first slider, so the key handler has to test for it before the
// general slider range. Items 0 to 2 are the buttons, 6 to 9 the graphics, 10 to 14 the sliders
// and 15 to 24 the lists.
constexpr int kSetupStability = 10, kSetupFirstSlider = 10, kSetupFirstList = 15;
// Indexed by item minus 6, in step with kGraphicsTitles: item 8 is entry 2, the bike graphics.
ChoiceSetting *const kGraphics[4] = {&rider_texture, &head_texture, &bike_texture, &wheel_texture};
const char *const kGraphicsTitles[4] = {"Choose Riding Gear", "Choose Helmet",
                                        "Choose Bike Graphics", "Choose Wheel Graphics"};
// Entry 0 is there for the drawing loop; its keys take the separate stability branch.
NumberSetting *const kSetupSliders[5] = {&stability, &auto_clutch_rpms, &brake_torque,
                                         &rear_brake_torque, &max_dab_speed};
// The order fixes the case numbers in apply_list: entry k is item 15 + k, so auto_align at entry 7
// is item 22.
ChoiceSetting *const kSetupLists[10] = {&arcade,   &front_brake, &rear_brake,  &stop_wheelies,
                                        &auto_shift, &auto_dab,  &sticky_dab,  &auto_align,
                                        &reverse_steering, &lean_indicator};
// Stop Wheelies: "No", "Yes", "Front Only" as the bike's modes.
constexpr int kWheelieModes[3] = {0, 3, 2};

// Entry i is item i + 1, because item 0 is the back button. menu_suspension_value_text picks units
// by these item numbers, so moving an entry means moving its case too: the fork spring rate at
// entry 4 is case 5.
NumberSetting *const kSuspensionSliders[20] = {
    &fork_compression_adjustment,  &fork_slow_compression_adjustment,
    &fork_rebound_adjustment,      &fork_slow_rebound_adjustment,
    &fork_spring_rate_adjustment,  &fork_preload_adjustment,
    &fork_oil_level_adjustment,    &shock_compression_adjustment,
    &shock_slow_compression_adjustment, &shock_rebound_adjustment,
    &shock_slow_rebound_adjustment, &shock_spring_rate_adjustment,
    &shock_preload_adjustment,     &front_sprocket_adjustment,
    &rear_sprocket_adjustment,     &rider_yspring,
    &rider_ydamping,               &rider_zspring,
    &rider_zdamping,               &rider_mass_distribution,
};

// Ties a slider to the bike function that takes its value, so that the key handler needs no switch
// over the fifteen items.
struct StabilityItem {
  NumberSetting *setting;
  void (*set)(Bike *bike, float v);
  int degrees;   // the setter takes radians
};
// Row i is item i + 1 and must stay in the order of g_menu_stability_hits. The two angles are
// flagged because their sliders hold degrees.
const StabilityItem kStabilityItems[15] = {
    {&leveling, bike_set_leveling, 0},
    {&roll_damping, bike_set_roll_damping, 0},
    {&roll_limit_angle, bike_set_roll_limit_angle, 1},
    {&roll_limit_factor, bike_set_roll_limit_factor, 0},
    {&steering_damping, bike_set_steering_damping, 0},
    {&steering_strength, bike_set_steering_strength, 0},
    {&max_steering_force, bike_set_max_steering_force, 0},
    {&direct_steering, bike_set_direct_steering, 0},
    {&slow_damping_speed, bike_set_slow_damping_speed, 0},
    {&slow_damping_factor, bike_set_slow_damping_factor, 0},
    {&land_damping_falloff, bike_set_land_damping_falloff, 0},
    {&land_damping_factor, bike_set_land_damping_factor, 0},
    {&full_lock_speed, bike_set_full_lock_speed, 0},
    {&restricted_lock_speed, bike_set_restricted_lock_speed, 0},
    {&restricted_lock, bike_set_restricted_lock_angle, 1},
};

// The hook starts out null and may stay so, in which case the change is simply not announced.
void rider_info_changed(void)
{
  if (g_setup_rider_info_changed_hook)
    g_setup_rider_info_changed_hook();
}

// Sends the complete setup rather than one value, which also covers a stability preset that moved
// several sliders at once. Without a local bike in view the settings still change and nothing else
// happens.
void apply_whole_setup(void)
{
  if (Bike *b = menu_local_bike())
    setup_apply(b);
}

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN fails v == v, and the 1e9 bound keeps
// the cast inside the int range; either one gives 0.
int trunc_value(double v) { return v == v && std::fabs(v) < 1e9 ? (int)v : 0; }

// Items 15..24: the list's new selection into the bike.
void apply_list(int item)
{
  Bike *b = menu_local_bike();
  if (!b)
    return;
  const ChoiceSetting *list = kSetupLists[item - kSetupFirstList];
  // A selection outside the list, as with an empty one, counts as option 0.
  const int sel = list->selected >= 0 && list->selected < list->count ? list->selected : 0;
  // The labels are item numbers. Items 21, 23 and 24 (sticky_dab, reverse_steering and
  // lean_indicator) have no bike setter here and end in the default.
  switch (item) {
  // g_net_no_arcade forces the bike to 0 but leaves the list's own selection as the player set it.
  case 15: bike_set_arcade(b, g_net_no_arcade ? 0 : sel); break;
  case 16: bike_set_front_antilock(b, sel); break;
  case 17: bike_set_rear_antilock(b, sel); break;
  // The list order is not the mode order: option 1 becomes mode 3 and option 2 stays mode 2. A
  // fourth option would fall back to entry 0 instead of reading past the table.
  case 18: bike_set_stop_wheelies(b, kWheelieModes[sel < 3 ? sel : 0]); break;
  case 19: bike_set_auto_shift(b, sel); break;
  case 20: bike_set_auto_dab(b, sel); break;
  case 22: bike_set_auto_align(b, sel); break;
  default: break;   // read by the controls and the HUD
  }
}

// Moves the pen between rows but not after the last, so the caller gets it back at the last
// button. The offsets that follow in menu_draw_bike_setup are measured from there.
void draw_button_column(MenuButton *buttons, int n, float pen[2], const float scale[2])
{
  for (int i = 0; i < n; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    ui_draw_menu_item(&buttons[i], g_menu_selected == i, pen, scale, MENU_BUTTON_WIDTH, 0.5f);
  }
}

} // namespace

// Position in this table is the item number, so the order must match the kSetup constants. The
// closing nullptr accounts for the extra element in the array size.
const MenuHitEntry g_menu_bike_setup_hits[MENU_BIKE_SETUP_ITEMS + 1] = {
    g_setup_buttons[0].rect, g_setup_buttons[1].rect, g_setup_buttons[2].rect,
    bike.rect, name.rect, number.rect,
    rider_texture.rect, head_texture.rect, bike_texture.rect, wheel_texture.rect,
    stability.rect, auto_clutch_rpms.rect, brake_torque.rect, rear_brake_torque.rect,
    max_dab_speed.rect,
    arcade.rect, front_brake.rect, rear_brake.rect, stop_wheelies.rect, auto_shift.rect,
    auto_dab.rect, sticky_dab.rect, auto_align.rect, reverse_steering.rect, lean_indicator.rect,
    nullptr};

// Back button first, then the rectangles in the order of kSuspensionSliders.
const MenuHitEntry g_menu_suspension_hits[MENU_SUSPENSION_ITEMS + 1] = {
    g_suspension_back.rect,
    fork_compression_adjustment.rect, fork_slow_compression_adjustment.rect,
    fork_rebound_adjustment.rect, fork_slow_rebound_adjustment.rect,
    fork_spring_rate_adjustment.rect, fork_preload_adjustment.rect,
    fork_oil_level_adjustment.rect, shock_compression_adjustment.rect,
    shock_slow_compression_adjustment.rect, shock_rebound_adjustment.rect,
    shock_slow_rebound_adjustment.rect, shock_spring_rate_adjustment.rect,
    shock_preload_adjustment.rect, front_sprocket_adjustment.rect,
    rear_sprocket_adjustment.rect, rider_yspring.rect, rider_ydamping.rect,
    rider_zspring.rect, rider_zdamping.rect, rider_mass_distribution.rect,
    nullptr};

// Back button first, then the rectangles in the order of kStabilityItems.
const MenuHitEntry g_menu_stability_hits[MENU_STABILITY_ITEMS + 1] = {
    g_stability_back.rect,
    leveling.rect, roll_damping.rect, roll_limit_angle.rect, roll_limit_factor.rect,
    steering_damping.rect, steering_strength.rect, max_steering_force.rect,
    direct_steering.rect, slow_damping_speed.rect, slow_damping_factor.rect,
    land_damping_falloff.rect, land_damping_factor.rect, full_lock_speed.rect,
    restricted_lock_speed.rect, restricted_lock.rect,
    nullptr};

// Gives the bike in view when the slot number is in range, the slot is filled and its rider is
// local. Otherwise it gives null, and callers must then leave the bike alone: the viewed bike may
// belong to another rider.
Bike *menu_local_bike(void)
{
  const int v = g_viewed_slot;
  if (v < 0 || v >= MAX_RIDERS || !g_riders[v] || g_rider_kind[v] != RIDER_LOCAL)
    return nullptr;
  return g_riders[v];
}

// Callback for the bike chooser. Picking the current model again returns early, which spares a
// rebuild of the graphics lists, and an index outside the list is ignored. The selection must be
// stored before the rebuild, since the graphics lists follow the selected model.
void menu_gear_list_refresh(int index)
{
  if (index == bike.selected || index < 0 || index >= bike.count)
    return;
  bike.selected = index;
  config_rebuild_bike_textures();
  rider_info_changed();
}

// ---- Bike Setup ------------------------------------------------------------------------------

int menu_keys_bike_setup(int code)
{
  // The last index is passed, not the count. The branches below use the selection after the move,
  // so a key that moves also reaches the newly selected widget.
  const int sel = menu_move_selection(code, g_menu_selected, MENU_BIKE_SETUP_ITEMS - 1);
  g_menu_selected = sel;
  if (sel < kSetupBike) {
    // Same order as g_setup_buttons.
    static const int targets[3] = {MENU_MAIN, MENU_SUSPENSION, MENU_STABILITY};
    if (ui_is_activate(&g_setup_buttons[sel], code))
      menu_open(targets[sel]);
  } else if (sel == kSetupBike) {
    if (menu_chooser_key(code)) {
      // The rebuild is left to the callback, because nothing has been picked yet when the chooser
      // opens.
      menu_chooser_open("Choose Bike", &bike, menu_gear_list_refresh);
    } else {
      // Remembered so that a key which leaves the model alone does not rebuild the graphics lists.
      const int before = bike.selected;
      ui_list_key(&bike, code);
      if (bike.selected != before) {
        config_rebuild_bike_textures();
        rider_info_changed();
      }
    }
  } else if (sel == kSetupName || sel == kSetupNumber) {
    ui_text_key(sel == kSetupName ? &name : &number, code);
    // Called after any key on these two rows, whether or not the text changed.
    rider_info_changed();
  } else if (sel < kSetupFirstSlider) {
    const int g = sel - kSetupFirstGraphics;
    if (menu_chooser_key(code))
      menu_chooser_open(kGraphicsTitles[g], kGraphics[g], menu_chooser_store_pick);
    else
      ui_list_key(kGraphics[g], code);
    rider_info_changed();
  } else if (sel == kSetupStability) {
    // Taken before the slider sees the key, so '*' opens the stability screen without touching the
    // value.
    if (code == '*') {
      menu_open(MENU_STABILITY);
      return 0;
    }
    const int before = trunc_value(stability.value);
    ui_slider_key(&stability, code);
    const int after = trunc_value(stability.value);
    // The preset overwrites the sliders of the stability screen, so it runs only when the whole
    // number changes. Going from 2.4 to 2.9 keeps hand-set values, while 2.9 to 3.0 replaces them.
    if (after != before)
      config_apply_stability_preset(after);
    apply_whole_setup();
  } else if (sel < kSetupFirstList) {
    // Item 10 was handled above, so the index here runs from 1 to 4: item 11 is auto_clutch_rpms.
    ui_slider_key(kSetupSliders[sel - kSetupFirstSlider], code);
    apply_whole_setup();
  } else {
    ui_list_key(kSetupLists[sel - kSetupFirstList], code);
    // Unlike the sliders, a list sends just its own value to the bike.
    apply_list(sel);
  }
  return 0;
}

// Positions are relative, each group starting from where the pen was left by the one before. An
// added row or a changed gap shifts everything drawn after it.
void menu_draw_bike_setup(void)
{
  menu_draw_background();
  float pen[2], scale[2];
  ui_begin_2d_aspect(32, 0, 0, pen, scale);
  menu_draw_title("Bike Setup", pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -2.0f);
  draw_button_column(g_setup_buttons, 3, pen, scale);
  const int sel = g_menu_selected;
  // Bike, Name and Number: from 0.875 above "Advanced Stability Setup".
  ui_translate_pen(pen, scale, 21.993f, 0.875f);
  ui_draw_list(&bike, sel == kSetupBike, pen, scale, 20.333f, 0.0f, 0.33f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_text_field(&name, sel == kSetupName, pen, scale, 20.333f, 0.0f, 0.33f);
  ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
  ui_draw_text_field(&number, sel == kSetupNumber, pen, scale, 20.333f, 0.0f, 0.33f);
  // Undoes the move to the right-hand column and leaves the pen 0.33 in from the buttons' left
  // edge. Rows from here are 41.997 wide and end at 42.327, in line with the fields above at
  // 21.993 + 20.333.
  ui_translate_pen(pen, scale, 0.33f - 21.993f, -1.875f);
  for (int g = 0; g < 4; g++) {
    if (g > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    ui_draw_list(kGraphics[g], sel == kSetupFirstGraphics + g, pen, scale, 41.997f, 0.0f, 0.33f);
  }
  ui_translate_pen(pen, scale, 0.0f, -1.875f);
  for (int i = 0; i < 5; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    ui_draw_slider(kSetupSliders[i], sel == kSetupFirstSlider + i, pen, scale, 41.997f, 0.0f,
                   0.5f);
  }
  ui_translate_pen(pen, scale, 0.0f, -1.875f);
  for (int column = 0; column < 2; column++) {
    // The right column starts at 21.663 and is 20.333 wide, so it ends at 41.996, level with the
    // wide rows above.
    const float dx = 21.663f * (float)column;
    ui_translate_pen(pen, scale, dx, 0.0f);
    for (int i = 0; i < 5; i++) {
      // Fills the left column first: column 1, row 2 is entry 7, auto_align.
      const int k = column * 5 + i;
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW * (float)i);
      ui_draw_list(kSetupLists[k], sel == kSetupFirstList + k, pen, scale, 20.333f, 0.0f, 0.67f);
      // Back to the top of the column, since the next row's offset is counted from there and not
      // from this row.
      ui_translate_pen(pen, scale, 0.0f, MENU_ROW * (float)i);
    }
    ui_translate_pen(pen, scale, -dx, 0.0f);
  }
  ui_end_2d();
}

// ---- Suspension and Gearing ------------------------------------------------------------------------

int menu_suspension_value_text(int item, char *out, int size)
{
  if (size <= 0)
    return 0;
  // Emptied before the checks, so a result of 0 leaves an empty string for the caller.
  out[0] = 0;
  if (item < 1 || item > 20)
    return 0;
  // The physical values depend on the chosen model; a model without BikeInfo gets no text.
  const BikeInfo *info = bikeinfo_find(config_choice_text(&bike));
  if (!info)
    return 0;
  const float v = (float)kSuspensionSliders[item - 1]->value;
  // The spring, preload and oil sliders hold percentages: 25 becomes 0.25.
  const float unit = v * 0.01f;
  switch (item) {
  case 5: snprintf(out, (size_t)size, "%.3f kg/mm", bikeinfo_fork_spring_kgmm(info, unit)); break;
  case 6: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_preload_mm(info, unit)); break;
  case 7: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_oil_level_mm(info, unit)); break;
  case 12: snprintf(out, (size_t)size, "%.2f kg/mm", bikeinfo_shock_spring_kgmm(info, unit)); break;
  case 13: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_shock_preload_mm(info, unit)); break;
  // The sprocket sliders count teeth and are added as they stand, without the 0.01: a base of 13
  // with the slider at 1 reads "14.00 teeth".
  case 14: snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_get_front_sprocket(info) + v); break;
  case 15: snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_get_rear_sprocket(info) + v); break;
  default: return 0;
  }
  return 1;
}

int menu_keys_suspension(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_SUSPENSION_ITEMS - 1);
  g_menu_selected = sel;
  if (sel == 0) {
    if (ui_is_activate(&g_suspension_back, code))
      menu_open(MENU_BIKE_SETUP);
    return 0;
  }
  // Item 0 returned above, so sel - 1 starts at entry 0.
  ui_slider_key(kSuspensionSliders[sel - 1], code);
  apply_whole_setup();
  return 0;
}

void menu_draw_suspension(void)
{
  float pen[2], scale[2];
  menu_begin_screen("Suspension and Gearing", &g_suspension_back, pen, scale);
  // Closes the section menu_begin_screen opened for the title and back button. The twenty sliders
  // need a section of their own, begun with 40 where Bike Setup uses 32.
  ui_end_2d();

  ui_begin_2d_aspect(40, 0, 0, pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -6.094f);
  for (int item = 1; item <= 20; item++) {
    if (item > 1)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    // An extra gap on top of the row step sets off the groups: fork, shock, sprockets, the two
    // rider spring and damping pairs, and mass distribution.
    if (item == 8 || item == 14 || item == 16 || item == 18 || item == 20)
      ui_translate_pen(pen, scale, 0.0f, -0.5f);
    ui_draw_slider(kSuspensionSliders[item - 1], g_menu_selected == item, pen, scale, 52.663f,
                   0.0f, 0.5f);
    char text[64];
    // Drawn after the slider so the text lies over it. Items without a physical value give 0 and
    // draw nothing.
    if (menu_suspension_value_text(item, text, sizeof text))
      text_draw_centred(0.5f, 0.5f, 0.5f, 0.8f, 21.0f, 52.663f, text);
  }
  ui_end_2d();
}

// ---- Advanced Stability Setup ---------------------------------------------------------------------------

int menu_keys_stability(int code)
{
  const int sel = menu_move_selection(code, g_menu_selected, MENU_STABILITY_ITEMS - 1);
  g_menu_selected = sel;
  if (sel == 0) {
    if (ui_is_activate(&g_stability_back, code))
      menu_open(MENU_BIKE_SETUP);
    return 0;
  }
  const StabilityItem &item = kStabilityItems[sel - 1];
  ui_slider_key(item.setting, code);
  // Sends this one value through its own setter, and does so after any key, even one that left the
  // slider where it was.
  if (Bike *b = menu_local_bike()) {
    const float v = (float)item.setting->value;
    // An angle of 90 reaches the setter as about 1.571.
    item.set(b, item.degrees ? v * (float)M_PI / 180.0f : v);
  }
  return 0;
}

void menu_draw_stability(void)
{
  float pen[2], scale[2];
  menu_begin_screen("Advanced Stability Setup", &g_stability_back, pen, scale);
  ui_translate_pen(pen, scale, 0.0f, -2.875f);
  for (int i = 0; i < 15; i++) {
    if (i > 0)
      ui_translate_pen(pen, scale, 0.0f, -MENU_ROW);
    // The + 1 allows for the back button at item 0.
    ui_draw_slider(kStabilityItems[i].setting, g_menu_selected == i + 1, pen, scale, 41.997f,
                   0.0f, 0.5f);
  }
  ui_end_2d();
}
