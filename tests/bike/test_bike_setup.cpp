// Setup values: the clamping setters, sprockets, fork and shock, the rider
// mass split, option bits, and setup_apply with its refusal rule.
#include <cmath>

#include "bike_fixture.h"

using bike_test::BikeTest;
using bike_test::body_mass;
using bike_test::newest_console_line;

namespace {

// The setup settings as the front end starts them, restored after each test.
struct SetupTest : BikeTest {
  // These copies are taken when the fixture object is built, which is before SetUp runs, so they
  // hold the settings as they stood ahead of the reset below. GoogleTest builds a new fixture for
  // each test, so each test saves its own set.
  NumberSetting saved_leveling = leveling, saved_dab = max_dab_speed, saved_fork = fork_compression_adjustment;
  NumberSetting saved_split = rider_mass_distribution, saved_front = front_sprocket_adjustment;
  ChoiceSetting saved_arcade = arcade, saved_wheelies = stop_wheelies, saved_rear = rear_brake;
  void SetUp() override {
    BikeTest::SetUp();
    setup_reset_for_test();
    // A non-zero clock to start from. RefusedWhileMoving replaces it at every step, because the
    // refusal message depends on the time between calls.
    g_game_time = 100;
    g_net_no_arcade = 0;
  }
  // The settings are globals and would otherwise carry one test's edits into the next. The arcade
  // ban and the clock are not saved; they simply go back to 0. The base class is torn down last,
  // the reverse of SetUp.
  void TearDown() override {
    leveling = saved_leveling;
    max_dab_speed = saved_dab;
    fork_compression_adjustment = saved_fork;
    rider_mass_distribution = saved_split;
    front_sprocket_adjustment = saved_front;
    arcade = saved_arcade;
    stop_wheelies = saved_wheelies;
    rear_brake = saved_rear;
    g_net_no_arcade = 0;
    g_game_time = 0;
    BikeTest::TearDown();
  }
};

}  // namespace

// Each row pairs a setter with the field it writes, so one loop covers them all. A value in range
// must be stored as given, and one outside must land on the nearer limit.
TEST_F(BikeTest, SetterClamps) {
  struct Case {
    const char *what;
    void (*set)(Bike *, float);
    // A pointer to member, read below as b->*c.field; a row that names the wrong field would check
    // a value its setter never touched.
    float Bike::*field;
    float in, stored;
  };
  const float pi = (float)M_PI;
  // Angles are in radians and dab speeds in ft/s, where 1 mph is 22/15 ft/s: 5 mph is 7.3333 and
  // passes, 3 ft/s is raised to 7, and 60 mph is 88. Not a number compares false with everything,
  // so its row pins down that leveling still ends at 0.
  const Case cases[] = {
      {"leveling above", bike_set_leveling, &Bike::leveling, 150, 100},
      {"leveling below", bike_set_leveling, &Bike::leveling, -1, 0},
      {"leveling not a number", bike_set_leveling, &Bike::leveling, NAN, 0},
      {"roll damping", bike_set_roll_damping, &Bike::roll_damping, 55, 55},
      {"roll limit angle above pi", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 4, pi},
      {"roll limit factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 65, 64},
      {"steering damping", bike_set_steering_damping, &Bike::steering_damping, 101, 100},
      {"steering strength", bike_set_steering_strength, &Bike::steering_strength, -5, 0},
      {"max steering force", bike_set_max_steering_force, &Bike::max_steering_force, 2000, 1000},
      {"direct steering", bike_set_direct_steering, &Bike::direct_steering, 1.5f, 1},
      {"slow damping speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, 40, 40},
      {"slow damping factor below 1", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 0.5f, 1},
      {"slow damping factor above 10", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 11, 10},
      {"land damping falloff", bike_set_land_damping_falloff, &Bike::land_damping_falloff, 0.75f, 0.5f},
      {"land damping factor", bike_set_land_damping_factor, &Bike::land_damping_factor, 0, 1},
      {"full lock speed", bike_set_full_lock_speed, &Bike::full_lock_speed, 0, 1},
      {"restricted lock speed", bike_set_restricted_lock_speed, &Bike::restricted_lock_speed, 200, 100},
      {"restricted lock 45 degrees", bike_set_restricted_lock_angle, &Bike::restricted_lock_angle, pi / 4, pi / 4},
      {"restricted lock 50 degrees", bike_set_restricted_lock_angle, &Bike::restricted_lock_angle,
       50 * pi / 180, pi / 4},
      {"auto clutch", bike_set_auto_clutch_rpm, &Bike::auto_clutch_rpm, 6000, 5000},
      {"front brake torque", bike_set_front_brake_torque, &Bike::front_brake_torque, 600, 500},
      {"rear brake torque", bike_set_rear_brake_torque, &Bike::rear_brake_torque, 120, 120},
      {"dab speed 3 ft/s", bike_set_max_dab_speed, &Bike::max_dab_speed, 3, 7},
      {"dab speed 5 mph", bike_set_max_dab_speed, &Bike::max_dab_speed, 5 * 22.0f / 15, 7.333333f},
      {"dab speed 60 mph", bike_set_max_dab_speed, &Bike::max_dab_speed, 60 * 22.0f / 15, 88},
      {"dab speed above", bike_set_max_dab_speed, &Bike::max_dab_speed, 150, 100},
  };
  Bike *b = make();
  for (const Case &c : cases) {
    c.set(b, c.in);
    EXPECT_FLOAT_EQ(b->*c.field, c.stored) << c.what;
  }
}

TEST_F(BikeTest, SprocketsGiveTheFinalDrive) {
  struct Case {
    // The first two are changes to the model's tooth counts, not the counts themselves; drive is
    // rear teeth over front teeth.
    float front, rear, drive;
  };
  // The model has 13 front and 50 rear teeth. Each change is held to -2..2 and its fraction
  // dropped: 5 gives 15 in front, 0.5 and 0.9 change nothing, and -30 with -80 gives 48 / 11.
  const Case cases[] = {
      {0, 0, 50.0f / 13}, {2, -2, 48.0f / 15}, {-2, 2, 52.0f / 11},
      {5, 0, 50.0f / 15}, {0.5f, 0.9f, 50.0f / 13}, {-30, -80, 48.0f / 11},
  };
  // One bike serves all rows, so the changes must count from the model's teeth and not pile up:
  // after 2, -2 the row -2, 2 has to give 52 / 11, not 50 / 13 again.
  Bike *b = make();
  for (const Case &c : cases) {
    bike_set_sprockets(b, c.front, c.rear);
    EXPECT_FLOAT_EQ(b->final_drive, c.drive) << c.front << " / " << c.rear;
  }
  // A model of few teeth still keeps at least 3 on each sprocket.
  b->info.front_sprocket = 4;
  b->info.rear_sprocket = 4;
  bike_set_sprockets(b, -2, -2);
  EXPECT_FLOAT_EQ(b->final_drive, 1);
}

TEST_F(BikeTest, ForkAndShockAdjusters) {
  Bike *b = make();
  struct Case {
    const char *what;
    float a, b, c, d, e, f, g;
    float hs_comp, ls_comp, hs_reb, ls_reb, spring, preload, oil;
  };
  // Inputs a and c are factors held to 0.25..4, on 60 for compression and 30 for rebound; b and d
  // are held to -1..1 on the same bases. The last three run 0..1 between two end values, so 0.5
  // gives the midpoint: (335.9845 + 873.5597) / 2 = 604.7721. More of the oil input lowers the
  // result, from 0.416667 to 0.25.
  const Case cases[] = {
      {"setting 50", 1, 0, 1, 0, 0.5f, 0.5f, 0.5f, 60, 0, 30, 0, 604.7721f, 0.0416665f, 0.3333335f},
      {"setting 0", 0.25f, -1, 0.25f, -1, 0, 0, 0, 15, -60, 7.5f, -30, 335.9845f, 0, 0.416667f},
      {"setting 100", 4, 1, 4, 1, 1, 1, 1, 240, 60, 120, 30, 873.5597f, 0.083333f, 0.25f},
      {"beyond", 9, 3, 0.1f, -7, 2, -1, 5, 240, 60, 7.5f, -30, 873.5597f, 0, 0.25f},
  };
  for (const Case &c : cases) {
    bike_set_fork(b, c.a, c.b, c.c, c.d, c.e, c.f, c.g);
    EXPECT_FLOAT_EQ(b->fork_hs_compression, c.hs_comp) << c.what;
    EXPECT_FLOAT_EQ(b->fork_ls_compression, c.ls_comp) << c.what;
    EXPECT_FLOAT_EQ(b->fork_hs_rebound, c.hs_reb) << c.what;
    EXPECT_FLOAT_EQ(b->fork_ls_rebound, c.ls_reb) << c.what;
    EXPECT_NEAR(b->fork_spring_rate, c.spring, 1e-3) << c.what;
    EXPECT_NEAR(b->fork_preload, c.preload, 1e-6) << c.what;
    EXPECT_NEAR(b->fork_oil_level, c.oil, 1e-6) << c.what;
  }
  // The shock takes the same inputs as the fork except the last, as it has no oil level.
  bike_set_shock(b, 4, -1, 0.25f, 1, 1, 0.5f);
  EXPECT_FLOAT_EQ(b->shock_hs_compression, 3200);
  EXPECT_FLOAT_EQ(b->shock_ls_compression, -200);
  EXPECT_FLOAT_EQ(b->shock_hs_rebound, 150);
  EXPECT_FLOAT_EQ(b->shock_ls_rebound, 150);
  EXPECT_FLOAT_EQ(b->shock_spring_rate, 4905.374f);
  EXPECT_NEAR(b->shock_preload, 0.1666665f, 1e-6);
}

TEST_F(BikeTest, RiderMassSplit) {
  struct Case {
    float share, used;
  };
  // The share is held to 0.33..0.5 of a 4.6875 mass. The frame carries the rest plus its own 4.24,
  // so a share of 0.6 gives the rider 2.34375 and the frame 6.58375.
  const Case cases[] = {{0.6f, 0.5f}, {0.4f, 0.4f}, {0.1f, 0.33f}, {0.33f, 0.33f}};
  Bike *b = make();
  const float total = b->total_mass;
  for (const Case &c : cases) {
    bike_set_rider_mass_split(b, c.share);
    EXPECT_NEAR(body_mass(b->bodies[RIDER_BODY]), c.used * 4.6875, 1e-6) << c.share;
    EXPECT_NEAR(body_mass(b->bodies[FRAME_BODY]), (1 - c.used) * 4.6875 + 4.24, 1e-6) << c.share;
    // Exact equality: the split only moves mass between two bodies and must leave the stored total
    // alone.
    EXPECT_EQ(b->total_mass, total) << c.share;
  }
  // The last row left the share at 0.33. Going back to 0.6 must give the same frame mass as the
  // first row did, which fails if the setter builds on the previous split.
  bike_set_rider_mass_split(b, 0.6f);
  EXPECT_NEAR(body_mass(b->bodies[FRAME_BODY]), 2.34375 + 4.24, 1e-6);
}

TEST_F(BikeTest, OptionBits) {
  struct Case {
    const char *what;
    void (*set)(Bike *, int);
    int value;
    uint8_t options, options2;
  };
  // Starting from 141 (bits 0, 2, 3, 7) and no arcade bit each time.
  const Case cases[] = {
      {"option0 off", bike_set_option0, 0, 140, 0},
      {"stop wheelies both", bike_set_stop_wheelies, 3, 141 | 2, 0},
      {"stop wheelies off", bike_set_stop_wheelies, 0, 141 & ~4, 0},
      {"stop wheelies front only", bike_set_stop_wheelies, 2, 141, 0},
      {"stop wheelies takes two bits", bike_set_stop_wheelies, 6, 141, 0},
      {"front antilock from bit 0", bike_set_front_antilock, 2, 141 & ~8, 0},
      {"rear antilock", bike_set_rear_antilock, 1, 141 | 16, 0},
      {"auto shift", bike_set_auto_shift, 3, 141 | 32, 0},
      {"auto dab", bike_set_auto_dab, 1, 141 | 64, 0},
      {"auto align off", bike_set_auto_align, 0, 141 & ~128, 0},
      {"arcade", bike_set_arcade, 1, 141, 1},
  };
  Bike *b = make();
  for (const Case &c : cases) {
    // Both bytes are reset for each row, so a setter that disturbs a neighbouring bit shows up in
    // the full-byte comparison.
    b->options = 141;
    b->options2 = 0;
    c.set(b, c.value);
    EXPECT_EQ(b->options, c.options) << c.what;
    EXPECT_EQ(b->options2, c.options2) << c.what;
  }
  b->options = 141;
  EXPECT_EQ(bike_get_option0(b), 1);
  // Stop wheelies is a two-bit field in bits 1 and 2. In 141 only bit 2 is set, which reads back
  // as 2 once shifted down; the other getters return 0 or 1, not the mask.
  EXPECT_EQ(bike_get_stop_wheelies(b), 2);
  EXPECT_EQ(bike_get_front_antilock(b), 1);
  EXPECT_EQ(bike_get_rear_antilock(b), 0);
  EXPECT_EQ(bike_get_auto_shift(b), 0);
  EXPECT_EQ(bike_get_auto_dab(b), 0);
  bike_set_arcade(b, 1);
  EXPECT_EQ(bike_get_arcade(b), 1);
}

TEST_F(SetupTest, ApplyPushesTheSettings) {
  Bike *b = make();
  // This has to come before the table below, whose rows copy the bike's values at the moment it is
  // built.
  EXPECT_EQ(setup_apply(b), 1);
  struct Case {
    const char *what;
    float value, expected;
  };
  const Case cases[] = {
      {"leveling", b->leveling, 20},
      {"roll limit angle", b->roll_limit_angle, (float)(M_PI / 4)},
      {"slow damping speed", b->slow_damping_speed, 40},
      {"slow damping factor", b->slow_damping_factor, 2},
      {"restricted lock", b->restricted_lock_angle, (float)(7.5 * M_PI / 180)},
      {"front brake torque", b->front_brake_torque, 500},
      {"max dab speed", b->max_dab_speed, 88},
      {"final drive", b->final_drive, 50.0f / 13},
      {"fork high speed compression", b->fork_hs_compression, 60},
      {"fork low speed compression", b->fork_ls_compression, 0},
      {"fork oil level", b->fork_oil_level, 0.3333335f},
      {"shock high speed compression", b->shock_hs_compression, 1600},
      {"shock high speed rebound", b->shock_hs_rebound, 1200},
      {"shock low speed rebound", b->shock_ls_rebound, 0},
      {"rider y spring", b->rider_yspring, 0.5f},
      {"rider z damping", b->rider_zdamping, 0.5f},
  };
  for (const Case &c : cases) EXPECT_NEAR(c.value, c.expected, 1e-5) << c.what;
  // Arcade, front antilock, stop wheelies both ends, automatic gearbox, dab
  // and realign; bit 0 keeps its default.
  EXPECT_EQ(b->options, 1 | 2 | 4 | 8 | 32 | 64 | 128);
  // Arcade is the one option kept in the second byte. The 16 absent from the first byte means rear
  // antilock starts off.
  EXPECT_EQ(b->options2, 1);
  EXPECT_NEAR(body_mass(b->bodies[RIDER_BODY]), 0.33 * 4.6875, 1e-6);
  EXPECT_EQ(b->total_mass, 12.68625f);

  struct Choice {
    const char *what;
    int wheelies, rear, no_arcade;
    uint8_t options, options2;
  };
  // The wheelie choice is an index, not the two-bit field: 0 sets neither bit, 1 sets both (2 and
  // 4), and 2 sets only 4. The arcade setting itself stays on in the last row; the server flag
  // alone clears its bit.
  const Choice choices[] = {
      {"no wheelie stop, rear antilock", 0, 1, 0, 1 | 8 | 16 | 32 | 64 | 128, 1},
      {"front only", 2, 0, 0, 1 | 4 | 8 | 32 | 64 | 128, 1},
      {"server forbids arcade", 1, 0, 1, 1 | 2 | 4 | 8 | 32 | 64 | 128, 0},
  };
  // The same bike is used throughout, so every apply must also clear what the one before set, such
  // as the 16 from the first row.
  for (const Choice &c : choices) {
    stop_wheelies.selected = c.wheelies;
    rear_brake.selected = c.rear;
    g_net_no_arcade = c.no_arcade;
    EXPECT_EQ(setup_apply(b), 1) << c.what;
    EXPECT_EQ(b->options, c.options) << c.what;
    EXPECT_EQ(b->options2, c.options2) << c.what;
  }

  leveling.value = 250;   // out of the setter's range
  // This setting is in mph, while the bike stores ft/s: 5 x 22 / 15 = 7.3333, just above the lower
  // limit of 7.
  max_dab_speed.value = 5;
  // A fork setting of 0 stands for the factor 0.25, hence 15 where the middle setting gave 60.
  fork_compression_adjustment.value = 0;
  front_sprocket_adjustment.value = 2;
  rider_mass_distribution.value = 0.6;
  EXPECT_EQ(setup_apply(b), 1);
  EXPECT_EQ(b->leveling, 100);
  EXPECT_NEAR(b->max_dab_speed, 7.333333f, 1e-5);
  EXPECT_FLOAT_EQ(b->fork_hs_compression, 15);
  EXPECT_FLOAT_EQ(b->final_drive, 50.0f / 15);
  EXPECT_NEAR(body_mass(b->bodies[RIDER_BODY]), 0.5 * 4.6875, 1e-6);
}

TEST_F(SetupTest, RefusedWhileMoving) {
  struct Step {
    const char *what;
    double game_time;
    float speed;     // frame body along x, ft/s
    int applied;
    int message;
  };
  // The rows depend on their order, since the time of the last refusal carries over. A refusal
  // speaks only if another came less than 10 s before it: 114.9 is 14.9 s after the first but 9.9
  // s after the second, so it speaks, while 130 is 15.1 s after the third and stays silent.
  // Exactly 0.125 ft/s is still allowed.
  const Step steps[] = {
      {"first refusal is silent", 100, 0.2f, 0, 0},
      {"second within 10 s speaks", 105, 0.2f, 0, 1},
      {"third 9.9 s later speaks", 114.9, 1, 0, 1},
      {"after a quiet spell silent again", 130, 0.2f, 0, 0},
      {"just above the limit", 131, 0.126f, 0, 1},
      {"at rest it applies", 132, 0, 1, 0},
      {"at the limit it applies", 133, 0.125f, 1, 0},
  };
  Bike *b = make();
  for (const Step &s : steps) {
    leveling.value = 77;
    // The bike's value is set apart from the setting at every step, because an applied step leaves
    // 77 behind and would hide a later refusal.
    b->leveling = 20;
    g_game_time = s.game_time;
    dBodySetLinearVel(b->bodies[FRAME_BODY], s.speed, 0, 0);
    const int before = g_console_next;
    EXPECT_EQ(setup_apply(b), s.applied) << s.what;
    EXPECT_EQ(b->leveling, s.applied ? 77 : 20) << s.what;
    EXPECT_EQ(g_console_next != before, s.message != 0) << s.what;
    // The text is checked only when a line was added; after a silent step the newest line could be
    // an older message.
    if (s.message) {
      EXPECT_EQ(newest_console_line(), "Settings not applied.  Mechanic can't keep up error.") << s.what;
    }
  }
}
