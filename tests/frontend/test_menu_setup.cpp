// The bike setup screens on a real race: slider and list changes reach the
// setup records and, while the camera shows the local rider at rest, that
// rider's bike; the Stability preset, the text fields, the Bike chooser's
// graphics reset and the values shown beside the suspension sliders.
#include <cmath>
#include <string>
#include <vector>

#include "frontend/menu.h"
#include "frontend/setup_fixture.h"
#include "race/race_fixture.h"

namespace {

// Counts calls of the rider info hook. It sits at file scope because the hook installed in SetUp
// is a lambda without captures.
int s_info_changes = 0;

// Runs the setup screens over a real race. SetUp keeps the bytes of the setup records before it
// changes them, and TearDown copies them back, so a test may change any saved record freely.
struct MenuSetup : race_test::RaceTrack {
  std::vector<cfg_test::Saved> saved;

  void SetUp() override
  {
    race_test::RaceTrack::SetUp();
    // Must come before the bike choice, the preset and the texture lists below, since those calls
    // write to the settings and the saved bytes have to be the earlier ones.
    setup_test::save_setup_records(saved);
    cfg_test::save(saved, &g_net_no_arcade, sizeof g_net_no_arcade);
    cfg_test::save(saved, &g_menu_chooser_return, sizeof g_menu_chooser_return);
    g_race_hooks.local_rider = config_local_rider_textures;
    config_setup_bike_choice();
    config_apply_stability_preset(100);
    config_build_texture_choices();
    setup_reset_for_test();
    s_info_changes = 0;
    g_setup_rider_info_changed_hook = [] { s_info_changes++; };
    g_menu_changed = 0;
    g_mouse_x = g_mouse_y = -100;
  }
  void TearDown() override
  {
    g_setup_rider_info_changed_hook = nullptr;
    g_menu_id = MENU_NONE;
    g_menu_selected = 0;
    race_test::RaceTrack::TearDown();
    // Has to run before the saved bytes return: afterwards the records no longer hold the choices
    // built in SetUp.
    config_free_texture_choices();
    for (const cfg_test::Saved &s : saved)
      memcpy(s.address, s.bytes.data(), s.bytes.size());
  }
  // Keys to one item of a screen.
  static void keys_on(int menu, int item, std::initializer_list<int> codes)
  {
    // Screen and item are set again for each key, because a key can open another screen or move
    // the selection, and the next one would then land on the wrong item.
    for (int c : codes) {
      g_menu_id = menu;
      g_menu_selected = item;
      g_menu_changed = 0;
      menu_handle_key(c);
    }
  }
  static int key(int which) { return g_key_codes[which]; }
};

TEST_F(MenuSetup, SliderAndListChangesReachTheSettingsAndTheLocalBike)
{
  // The bike pointer is taken only after the restart, which sets up the riders anew.
  restart({LINEUP_HUMAN});
  Bike *b = g_riders[0];
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(g_rider_kind[0], RIDER_LOCAL);
  const int right = key(KC_RIGHT), left = key(KC_LEFT);

  keys_on(MENU_BIKE_SETUP, 12, {left, left});
  EXPECT_EQ(brake_torque.value, 480);
  EXPECT_EQ(b->front_brake_torque, 480.0f) << "Braking Torque (Front) through setup_apply";

  keys_on(MENU_BIKE_SETUP, 14, {left});
  // 59 x 5280 / 3600 is about 86.53 ft/s, so the slider holds mph while the bike field holds feet
  // per second.
  EXPECT_FLOAT_EQ(b->max_dab_speed, 59.0f * 5280.0f / 3600.0f) << "59 mph in ft/s";

  // Each row puts a list at index start, presses one key and compares the bits under mask with
  // want. The name gives the state after the key, not the one at start. The arcade rows have an
  // empty mask, so their comparison of options is 0 with 0 and only arcade_bit counts.
  const struct {
    const char *name;
    int item, start, key;
    uint8_t mask, want;
    int arcade_bit;   // -1: not looked at
  } lists[] = {
      {"Stop Wheelies Yes", 18, 0, right, BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE,
       BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE, -1},
      {"Stop Wheelies Front Only", 18, 1, right, BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE,
       BIKE_OPT_STOPPIE_BRAKE, -1},
      {"Stop Wheelies No", 18, 2, right, BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE, 0, -1},
      {"Front Brake Normal", 16, 1, right, BIKE_OPT_FRONT_ANTILOCK, 0, -1},
      {"Rear Brake Antilock", 17, 0, right, BIKE_OPT_REAR_ANTILOCK, BIKE_OPT_REAR_ANTILOCK, -1},
      {"Automatic Shifting No", 19, 1, left, BIKE_OPT_AUTO_SHIFT, 0, -1},
      {"Dab When Stopped No", 20, 1, left, BIKE_OPT_AUTO_DAB, 0, -1},
      {"Realign After Fall No", 22, 1, left, BIKE_OPT_AUTO_ALIGN, 0, -1},
      {"Arcade Physics No", 15, 1, right, 0, 0, 0},
      {"Arcade Physics Yes", 15, 0, right, 0, 0, 1},
  };
  for (const auto &c : lists) {
    ChoiceSetting *list = c.item == 15 ? &arcade : c.item == 16 ? &front_brake
                        : c.item == 17 ? &rear_brake : c.item == 18 ? &stop_wheelies
                        : c.item == 19 ? &auto_shift : c.item == 20 ? &auto_dab : &auto_align;
    // Writing the index directly changes only the record; the key press that follows has to carry
    // the new choice to the bike.
    list->selected = c.start;
    keys_on(MENU_BIKE_SETUP, c.item, {c.key});
    EXPECT_EQ(b->options & c.mask, c.want) << c.name;
    if (c.arcade_bit >= 0) {
      EXPECT_EQ((b->options2 & BIKE_OPT2_ARCADE) != 0, c.arcade_bit == 1) << c.name;
    }
  }
  // The server forbids arcade physics: "Yes" leaves the bike's flag off.
  g_net_no_arcade = 1;
  // Starting from 0 makes the press choose "Yes", so the setting and the bike's flag end up
  // different on purpose.
  arcade.selected = 0;
  keys_on(MENU_BIKE_SETUP, 15, {right});
  EXPECT_EQ(arcade.selected, 1);
  EXPECT_EQ(b->options2 & BIKE_OPT2_ARCADE, 0);
  g_net_no_arcade = 0;

  // Suspension and Gearing: the rear sprocket changes the final drive.
  keys_on(MENU_SUSPENSION, 15, {right, right, right});
  EXPECT_EQ(rear_sprocket_adjustment.value, 2) << "clamped at +2";
  // The adjustment is added to the model's own teeth before dividing. With 48 rear and 12 front
  // teeth, +2 would give 50 / 12, about 4.17, instead of 4.
  EXPECT_FLOAT_EQ(b->final_drive, (b->info.rear_sprocket + 2) / b->info.front_sprocket);
  keys_on(MENU_SUSPENSION, 1, {right});
  EXPECT_EQ(fork_compression_adjustment.value, 51);

  // Advanced Stability: each slider through its own setter, degrees in radians.
  keys_on(MENU_STABILITY, 3, {right});
  EXPECT_EQ(roll_limit_angle.value, 46);
  // 46 degrees are about 0.803 radians; the next slider, leveling, is copied without conversion.
  EXPECT_FLOAT_EQ(b->roll_limit_angle, 46.0f * (float)M_PI / 180.0f);
  keys_on(MENU_STABILITY, 1, {right});
  EXPECT_FLOAT_EQ(b->leveling, (float)leveling.value);
  keys_on(MENU_STABILITY, 15, {left});
  EXPECT_FLOAT_EQ(b->restricted_lock_angle, (float)(restricted_lock.value * M_PI / 180.0));

  // Back buttons.
  keys_on(MENU_STABILITY, 0, {key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_BIKE_SETUP);
  keys_on(MENU_SUSPENSION, 0, {key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_BIKE_SETUP);
  // A space activates a button just as Enter does on the Back items above.
  keys_on(MENU_BIKE_SETUP, 1, {' '});
  EXPECT_EQ(g_menu_id, MENU_SUSPENSION);
}

TEST_F(MenuSetup, StabilityReappliesThePresetAndStarOpensTheAdvancedScreen)
{
  restart({LINEUP_HUMAN});
  Bike *b = g_riders[0];
  ASSERT_NE(b, nullptr);
  // The settings that go straight into bike fields of the same name.
  const struct {
    NumberSetting *setting;
    float Bike::*field;
  } direct[] = {{&leveling, &Bike::leveling},
                {&roll_damping, &Bike::roll_damping},
                {&roll_limit_factor, &Bike::roll_limit_factor},
                {&steering_damping, &Bike::steering_damping},
                {&steering_strength, &Bike::steering_strength},
                {&max_steering_force, &Bike::max_steering_force}};
  // Records what preset 58 gives, to compare with the result of stepping there from 57 by key.
  config_apply_stability_preset(58);
  std::vector<double> at_58;
  for (const auto &d : direct)
    at_58.push_back(d.setting->value);
  // The slider's value and the preset are set separately here, so the key press below has to do
  // both parts itself: step 57 to 58 and apply the preset.
  stability.value = 57;
  config_apply_stability_preset(57);
  int moved = 0;
  // If the two presets agreed in all six settings, the checks after the key press would pass even
  // without the preset being applied again.
  for (size_t i = 0; i < at_58.size(); i++)
    moved += direct[i].setting->value != at_58[i];
  EXPECT_GT(moved, 0) << "57 and 58 differ somewhere";
  keys_on(MENU_BIKE_SETUP, 10, {key(KC_RIGHT)});
  EXPECT_EQ(stability.value, 58);
  for (size_t i = 0; i < at_58.size(); i++) {
    EXPECT_EQ(direct[i].setting->value, at_58[i]) << direct[i].setting->label;
    EXPECT_FLOAT_EQ(b->*direct[i].field, (float)at_58[i]) << direct[i].setting->label;
  }

  keys_on(MENU_BIKE_SETUP, 10, {'*'});
  EXPECT_EQ(g_menu_id, MENU_STABILITY);
  // keys_on had selected item 10, so 0 shows that opening the screen moves the selection to its
  // first item.
  EXPECT_EQ(g_menu_selected, 0);
  EXPECT_EQ(stability.value, 58);

  // A robot in view: the settings change, its bike does not.
  restart({LINEUP_ROBOT});
  ASSERT_EQ(g_rider_kind[0], RIDER_ROBOT);
  // Read after the second restart and before the key, as slot 0 now holds the robot's bike.
  const float robot_torque = g_riders[0]->front_brake_torque;
  keys_on(MENU_BIKE_SETUP, 12, {key(KC_LEFT)});
  EXPECT_EQ(g_riders[0]->front_brake_torque, robot_torque);
  keys_on(MENU_STABILITY, 3, {key(KC_LEFT)});
  // M_PI / 4 is 45 degrees, the limit the robot's bike must still have after the slider has moved.
  EXPECT_FLOAT_EQ(g_riders[0]->roll_limit_angle, (float)(M_PI / 4)) << "robot untouched";
}

TEST_F(MenuSetup, TextFieldsAndGraphicsTellTheRiderInfoChanged)
{
  snprintf(number.text, 4, "999");
  number.caret = 0;
  // The caret starts at 0 and advances with each digit: 999, 199, 129. It now stands at 2, so of
  // the next two keys '3' gives 123 and '4' finds no place left.
  keys_on(MENU_BIKE_SETUP, 5, {'1', '2'});
  EXPECT_STREQ(number.text, "129") << "Number overwrites";
  keys_on(MENU_BIKE_SETUP, 5, {'3', '4'});
  EXPECT_STREQ(number.text, "123") << "three characters at most";
  snprintf(name.text, 64, "ab");
  name.caret = 1;
  keys_on(MENU_BIKE_SETUP, 4, {'X'});
  EXPECT_STREQ(name.text, "aXb") << "Name inserts";
  // Five keys were typed and five changes counted, so the '4' that did not fit told the hook too.
  EXPECT_EQ(s_info_changes, 5);

  keys_on(MENU_BIKE_SETUP, 6, {key(KC_ENTER)});
  EXPECT_EQ(g_menu_id, MENU_CHOOSER);
  EXPECT_STREQ(g_menu_chooser_title, "Choose Riding Gear");
  EXPECT_EQ(g_menu_chooser_target, &rider_texture);
  EXPECT_EQ(g_menu_chooser_return, MENU_BIKE_SETUP);
  // Opening the chooser counts as a change by itself, before anything is picked.
  EXPECT_EQ(s_info_changes, 6);
}

TEST_F(MenuSetup, PickingAnotherModelResetsTheBikeGraphicsOnly)
{
  ASSERT_GT(bike.count, 1);
  const int start = bike.selected;
  // Takes a graphics index other than 0 where the model has one, so that the reset to 0 further
  // down can be seen.
  bike_texture.selected = bike_texture.count > 1 ? 1 : 0;
  const int graphics = bike_texture.selected;
  keys_on(MENU_BIKE_SETUP, 3, {g_key_codes[KC_ENTER]});
  ASSERT_EQ(g_menu_id, MENU_CHOOSER);
  EXPECT_STREQ(g_menu_chooser_title, "Choose Bike");
  // Cleared after the chooser opens, so that only the picks below are counted.
  s_info_changes = 0;
  menu_gear_list_refresh(start);
  EXPECT_EQ(bike_texture.selected, graphics) << "the same model keeps the graphics";
  EXPECT_EQ(s_info_changes, 0);
  // Picks a valid index that differs from start: 1 when start is 0, otherwise 0.
  menu_gear_list_refresh(start == 0 ? 1 : 0);
  EXPECT_NE(bike.selected, start);
  EXPECT_EQ(bike_texture.selected, 0);
  ASSERT_GE(bike_texture.count, 1);
  EXPECT_STREQ(bike_texture.options[0], "default");
  EXPECT_EQ(s_info_changes, 1);
  // Equal to count, so one past the last option; the pick must be ignored and the hook left
  // uncalled.
  menu_gear_list_refresh(bike.count);   // no such option
  EXPECT_EQ(s_info_changes, 1);

  // Stepping the Bike list with the arrows rebuilds the graphics too.
  bike_texture.selected = bike_texture.count - 1;
  keys_on(MENU_BIKE_SETUP, 3, {g_key_codes[KC_RIGHT]});
  EXPECT_EQ(bike_texture.selected, 0);
  EXPECT_EQ(s_info_changes, 2);
}

TEST_F(MenuSetup, SuspensionShowsThePhysicalValuesOfTheSelectedModel)
{
  char text[64];
  const BikeInfo *info = bikeinfo_find(config_choice_text(&bike));
  ASSERT_NE(info, nullptr);
  // The slider counts hundredths: 30 is passed to the spring formula as 0.3.
  fork_spring_rate_adjustment.value = 30;
  ASSERT_EQ(menu_suspension_value_text(5, text, sizeof text), 1);
  char want[64];
  snprintf(want, sizeof want, "%.3f kg/mm", bikeinfo_fork_spring_kgmm(info, 0.3f));
  EXPECT_STREQ(text, want);
  front_sprocket_adjustment.value = -1;
  ASSERT_EQ(menu_suspension_value_text(14, text, sizeof text), 1);
  snprintf(want, sizeof want, "%.2f teeth", bikeinfo_get_front_sprocket(info) - 1);
  EXPECT_STREQ(text, want);
  // These items have no physical value to show, which the function reports by returning 0.
  for (int item : {1, 4, 8, 16, 20, 0, 21})
    EXPECT_EQ(menu_suspension_value_text(item, text, sizeof text), 0) << item;

  // A model the catalogue lacks: nothing beside Fork Spring Rate.
  static const char *const unknown[] = {"nosuchbike(1999)"};
  // The whole record is copied because options, count and selected are all replaced. The checks
  // use EXPECT, which carries on after a failure, so the last line still puts the record back.
  const ChoiceSetting kept = bike;
  bike.options = unknown;
  bike.count = 1;
  bike.selected = 0;
  EXPECT_EQ(menu_suspension_value_text(5, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  bike = kept;
}

}  // namespace
