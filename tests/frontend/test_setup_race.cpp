// The bike setup reaching the player's bike: a setup file read while the
// local bike stands or rolls, and a race restart building the local rider
// from settings that are not the defaults.
#include <cmath>
#include <string>
#include <vector>

#include "frontend/setup_fixture.h"
#include "race/race_fixture.h"

namespace {

struct SetupRace : race_test::RaceTrack {
  std::vector<cfg_test::Saved> saved;

  void SetUp() override
  {
    race_test::RaceTrack::SetUp();
    // Comes before the calls below that change the settings, since TearDown copies these bytes
    // back.
    setup_test::save_setup_records(saved);
    g_race_hooks.local_rider = config_local_rider_textures;
    // The choices are built before setup_reset_for_test(), which comes last so that each test
    // begins from the reset settings.
    config_setup_bike_choice();
    config_apply_stability_preset(100);
    config_build_texture_choices();
    setup_reset_for_test();
  }
  void TearDown() override
  {
    g_setup_rider_info_changed_hook = nullptr;
    race_test::RaceTrack::TearDown();
    // Frees the lists this test built, and so must run before the saved bytes are copied back over
    // the records that refer to them.
    config_free_texture_choices();
    for (const cfg_test::Saved &s : saved)
      memcpy(s.address, s.bytes.data(), s.bytes.size());
  }
  static void write_setup(const std::string &file, const std::string &text)
  {
    fixtures::write_file(home() + "/Quorvex/setups/" + file, text);
  }
};

// Values that differ from the defaults, so that each field of TunedFields has a reason to change
// when the file reaches the bike.
const char k_tuned[] =
    "brake_torque=300\nmax_dab_speed=30\nfront_sprocket_adjustment=-1\n"
    "rear_sprocket_adjustment=2\nfork_compression_adjustment=75\n"
    "stop_wheelies=Front Only\narcade=No\n";

// The bike's values that the tuned file changes.
struct TunedFields {
  float front_brake_torque, max_dab_speed, final_drive, fork_hs_compression;
  uint8_t options, options2;
  // Compares floats exactly, which is wanted here: a bike left alone must hold the very same
  // values, not close ones.
  bool operator==(const TunedFields &) const = default;
};
TunedFields tuned_fields(const Bike *b)
{
  return {b->front_brake_torque, b->max_dab_speed, b->final_drive, b->fork_hs_compression,
          b->options, b->options2};
}

// At namespace scope because the hook is a lambda without captures.
int s_info_changes = 0;

}  // namespace

TEST_F(SetupRace, FileReachesTheLocalBikeAtRest)
{
  restart({LINEUP_HUMAN});
  Bike *b = g_riders[0];
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(g_viewed_slot, 0);
  EXPECT_EQ(b->front_brake_torque, 500.0f) << "the defaults at the restart";
  EXPECT_NE(b->options2 & BIKE_OPT2_ARCADE, 0);

  write_setup("tuned", k_tuned);
  s_info_changes = 0;
  // Connected after the restart, so that building the rider is not counted. The file has seven
  // lines but must announce one change, not one per line.
  g_setup_rider_info_changed_hook = [] { s_info_changes++; };
  ASSERT_EQ(setup_file_read("tuned"), 1);
  EXPECT_EQ(s_info_changes, 1);
  EXPECT_EQ(b->front_brake_torque, 300.0f);
  // 30 mph is 30 * 5280 / 3600 = 44 ft/s.
  EXPECT_FLOAT_EQ(b->max_dab_speed, 44.0f) << "30 mph in ft/s";
  // The adjustments are tooth counts added to the model's own sprockets: two more at the rear, one
  // fewer at the front.
  EXPECT_FLOAT_EQ(b->final_drive, (b->info.rear_sprocket + 2) / (b->info.front_sprocket - 1));
  EXPECT_FLOAT_EQ(b->fork_hs_compression, 2.0f * b->info.fork_damping[0]);
  // The mask keeps the two bits that stop_wheelies governs; "Front Only" must leave the stoppie
  // bit set and the wheelie bit clear.
  EXPECT_EQ(b->options & (BIKE_OPT_WHEELIE_DRIVE | BIKE_OPT_STOPPIE_BRAKE), BIKE_OPT_STOPPIE_BRAKE)
      << "front only";
  EXPECT_EQ(b->options2 & BIKE_OPT2_ARCADE, 0);
  EXPECT_NE(b->options & BIKE_OPT_FRONT_ANTILOCK, 0) << "untouched options stay";
}

TEST_F(SetupRace, FileLeavesARollingBikeAndOtherRiders)
{
  restart({LINEUP_HUMAN});
  Bike *b = g_riders[0];
  ASSERT_NE(b, nullptr);
  const TunedFields before = tuned_fields(b);
  write_setup("tuned", k_tuned);
  // Even this slow roll counts as moving: the read succeeds and changes the settings, but the bike
  // keeps its values.
  dBodySetLinearVel(b->bodies[FRAME_BODY], 1, 0, 0);
  ASSERT_EQ(setup_file_read("tuned"), 1);
  EXPECT_TRUE(tuned_fields(b) == before) << "rolling at 1 ft/s";
  EXPECT_EQ(brake_torque.value, 300) << "the settings are read all the same";

  // A robot in the viewed slot is not the player's bike.
  restart({LINEUP_ROBOT});
  ASSERT_NE(g_riders[0], nullptr);
  ASSERT_EQ(g_rider_kind[0], RIDER_ROBOT);
  // Taken after the restart, because the settings already hold the tuned values by then; what
  // matters is that the second read changes nothing on the robot.
  const TunedFields robot = tuned_fields(g_riders[0]);
  ASSERT_EQ(setup_file_read("tuned"), 1);
  EXPECT_TRUE(tuned_fields(g_riders[0]) == robot);
}

TEST_F(SetupRace, RestartBuildsTheLocalRiderFromTheSetup)
{
  // roll_damping follows stability and so overrides its preset, while brake_torque=900 is held to
  // 500 and the number is cut to "123".
  write_setup("accept", "stability=40\nroll_damping=65\nbrake_torque=900\nbike=yz250f\n"
                        "bike_texture=alt1\nnumber=12345\nreverse_steering=No\nsticky_dab=Yes\n"
                        "rider_texture=alt2\n");
  ASSERT_EQ(setup_file_read("accept"), 1);
  restart({LINEUP_HUMAN});
  Bike *b = g_riders[0];
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(g_rider_kind[0], RIDER_LOCAL);
  EXPECT_STREQ(bike_get_model_name(b), "yz250f(2008)");
  EXPECT_STREQ(bike_get_number(b), "123");
  EXPECT_STREQ(g_slot_rider_info[0].name, "Joe Motocross");
  EXPECT_STREQ(g_slot_rider_info[0].bike, "@yz250f-alt1.png");
  EXPECT_STREQ(g_slot_rider_info[0].body, "@rider_body-alt2.png");
  // The helmet was left at default, which gives an empty name here instead of a texture file.
  EXPECT_STREQ(g_slot_rider_info[0].helmet, "");
  ASSERT_NE(bike_get_bike_texture_name(b), nullptr);
  EXPECT_NE(std::string(bike_get_bike_texture_name(b)).find("yz250f-alt1.png"), std::string::npos);
  EXPECT_EQ(b->front_brake_torque, 500.0f);
  EXPECT_EQ(b->roll_damping, 65.0f);
  EXPECT_EQ(b->roll_limit_factor, 10.0f) << "the preset for 40";
  // The preset for 40 sets restricted_lock to 10 degrees; the bike holds the angle in radians,
  // about 0.1745.
  EXPECT_FLOAT_EQ(b->restricted_lock_angle, (float)(10.0 * M_PI / 180.0));

  // Steering not reversed, and sit/dab toggles on a press.
  RiderControls c{};
  c.steer = 1;
  c.dab = 1;
  race_apply_controls(b, &c);
  EXPECT_EQ(b->steer, 1.0f);
  EXPECT_EQ(b->dab, 1.0f);
  // Releasing the control must not end the dab: with sticky_dab on, a press switches it and a
  // release does nothing.
  c.dab = 0;
  race_apply_controls(b, &c);
  EXPECT_EQ(b->dab, 1.0f) << "sticky";
}
