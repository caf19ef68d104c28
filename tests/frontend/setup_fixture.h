// The bike setup tests' fixture: the configuration fixture with every setup
// record saved too, a game folder holding kit textures (only their names are
// read), and the settings as start-up leaves them.
#pragma once
#include <string>
#include <vector>

#include "frontend/config_fixture.h"

namespace setup_test {

// The 57 setup records (the four texture choices point into lists that the
// tests rebuild, so they are freed afterwards instead of put back).
inline void save_setup_records(std::vector<cfg_test::Saved> &saved)
{
  NumberSetting *const numbers[] = {
      &stability, &leveling, &roll_damping, &roll_limit_angle, &roll_limit_factor,
      &steering_damping, &steering_strength, &max_steering_force, &direct_steering,
      &slow_damping_speed, &slow_damping_factor, &land_damping_falloff, &land_damping_factor,
      &full_lock_speed, &restricted_lock_speed, &restricted_lock, &auto_clutch_rpms,
      &brake_torque, &rear_brake_torque, &max_dab_speed, &front_sprocket_adjustment,
      &rear_sprocket_adjustment, &fork_compression_adjustment, &fork_slow_compression_adjustment,
      &fork_rebound_adjustment, &fork_slow_rebound_adjustment, &fork_spring_rate_adjustment,
      &fork_preload_adjustment, &fork_oil_level_adjustment, &shock_compression_adjustment,
      &shock_slow_compression_adjustment, &shock_rebound_adjustment,
      &shock_slow_rebound_adjustment, &shock_spring_rate_adjustment, &shock_preload_adjustment,
      &rider_yspring, &rider_ydamping, &rider_zspring, &rider_zdamping, &rider_mass_distribution};
  ChoiceSetting *const choices[] = {&bike,       &arcade,     &front_brake, &rear_brake,
                                    &stop_wheelies, &auto_shift, &auto_dab,  &auto_align,
                                    &sticky_dab, &reverse_steering, &lean_indicator};
  for (NumberSetting *n : numbers)
    cfg_test::save(saved, n, sizeof *n);
  for (ChoiceSetting *c : choices)
    cfg_test::save(saved, c, sizeof *c);
  for (TextSetting *t : {&name, &number}) {
    cfg_test::save(saved, t, sizeof *t);
    cfg_test::save(saved, t->text, (size_t)t->max_length + 1);
  }
}

// Kit textures of the sample data's kinds; "yz250f-" has more graphics than
// "yz250fv2014-", so a change of model makes the list longer.
inline const char *const k_kit_files[] = {
    "yz250fv2014-alt1.png", "yz250f-alt1.png",     "yz250f-alt2.png",    "yz250f-alt3.png",
    "rider_body-alt1.png",  "rider_body-alt2.png", "rider_head-alt1.png", "wheels-alt1.png"};

class SetupTest : public cfg_test::ConfigTest {
protected:
  fixtures::TempDir game;
  fixtures::GameFolder folder{game.path};

  void SetUp() override
  {
    cfg_test::ConfigTest::SetUp();
    save_setup_records(saved);
    for (const char *file : k_kit_files)
      fixtures::write_file(game / file, "not read");
    vfs_shutdown();
    ASSERT_EQ(vfs_build_index(), 1);
    fresh();
  }

  // The settings as start-up leaves them before "@config" is read.
  void fresh()
  {
    restore();
    config_apply_stability_preset(100);
    config_build_texture_choices();
    for (ChoiceSetting *c : {&rider_texture, &head_texture, &bike_texture, &wheel_texture})
      c->selected = 0;
  }

  // The 57 setup lines as config_write_setup writes them.
  std::string setup_text() { return written_with(config_write_setup); }

  std::string home_setup(const std::string &file) const
  {
    return folder.home.path + "/Quorvex/setups/" + file;
  }
};

}  // namespace setup_test
