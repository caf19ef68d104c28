// The bike setup lines: what each line does to the settings, which keys are
// setup keys, the writer's text at start-up and write-read-write identity.
#include <random>
#include <string>
#include <vector>

#include "frontend/setup_fixture.h"

using setup_test::SetupTest;

// Each case feeds its lines through the reader and then looks up keys in what the writer produces,
// so reader and writer are checked together. Keys a case does not name are not compared.
TEST_F(SetupTest, LinesChangeTheSettings)
{
  // Seven characters more than the 63 the name field keeps.
  const std::string long_name(70, 'n');
  struct Expect {
    const char *key;
    std::string value;   // as the writer writes it afterwards
  };
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    std::vector<Expect> expect;
  };
  // Line order matters in two groups. A bike line resets bike_texture, so alt1 given before it
  // ends as default. A stability line loads a preset over its dependent values: after
  // stability=40, roll_damping is 60, and a later roll_damping=12 wins while roll_limit_factor
  // keeps the preset's 10. The value 50.700001 is 50.7 held in single precision and printed with
  // six decimals.
  const Case cases[] = {
      {"an old model name, then graphics of its list",
       {"bike=yz250f", "bike_texture=alt3"},
       {{"bike", "yz250f(2008)"}, {"bike_texture", "alt3"}}},
      {"graphics before the model end at default",
       {"bike=yz250f", "bike_texture=alt1", "bike=yz250f"},
       {{"bike", "yz250f(2008)"}, {"bike_texture", "default"}}},
      {"an unknown model keeps the model and resets the graphics",
       {"bike_texture=alt1", "bike=nosuch"},
       {{"bike", "yz250f(2017)"}, {"bike_texture", "default"}}},
      {"a catalogue name", {"bike=rs50kx"}, {{"bike", "rs50kx"}, {"bike_texture", "default"}}},
      {"the model's own graphics list", {"bike_texture=alt1"}, {{"bike_texture", "alt1"}}},
      {"graphics of another model's list", {"bike_texture=alt2"}, {{"bike_texture", "default"}}},
      {"a texture not installed keeps the choice",
       {"rider_texture=alt2", "rider_texture=alt9"},
       {{"rider_texture", "alt2"}}},
      {"helmet and wheels", {"head_texture=alt1", "wheel_texture=alt1"},
       {{"head_texture", "alt1"}, {"wheel_texture", "alt1"}}},
      {"stability 50.7: the preset for 50, the value kept",
       {"stability=50.7"},
       {{"stability", "50.700001"}, {"roll_damping", "65.000000"},
        {"roll_limit_factor", "21.000000"}, {"slow_damping_factor", "1.750000"},
        {"restricted_lock", "7.500000"}, {"direct_steering", "1.000000"}}},
      {"stability values before it are overwritten",
       {"roll_damping=12", "restricted_lock=30", "stability=40"},
       {{"roll_damping", "60.000000"}, {"restricted_lock", "10.000000"}}},
      {"stability values after it win",
       {"stability=40", "roll_damping=12", "restricted_lock=30"},
       {{"roll_damping", "12.000000"}, {"restricted_lock", "30.000000"},
        {"roll_limit_factor", "10.000000"}}},
      {"stability below its range is 0", {"stability=-5"},
       {{"stability", "0.000000"}, {"roll_limit_angle", "90.000000"}}},
      {"unreadable stability keeps the value and applies its preset again",
       {"stability=40", "roll_damping=12", "stability=abc"},
       {{"stability", "40.000000"}, {"roll_damping", "60.000000"}}},
      {"a number above its range", {"brake_torque=900"}, {{"brake_torque", "500.000000"}}},
      {"a number below its range", {"max_dab_speed=1"}, {{"max_dab_speed", "5.000000"}}},
      {"an unreadable number", {"brake_torque=300", "brake_torque=abc"},
       {{"brake_torque", "300.000000"}}},
      {"nan, inf, -nan and 1e999 leave a number",
       {"rear_brake_torque=120", "rear_brake_torque=nan", "rear_brake_torque=inf",
        "rear_brake_torque=-nan", "rear_brake_torque=1e999"},
       {{"rear_brake_torque", "120.000000"}}},
      {"a negative adjustment", {"front_sprocket_adjustment=-1"},
       {{"front_sprocket_adjustment", "-1.000000"}}},
      {"the mass split below its range", {"rider_mass_distribution=0.2"},
       {{"rider_mass_distribution", "0.330000"}}},
      {"choices by exact text", {"arcade=No", "stop_wheelies=Front Only", "rear_brake=Antilock"},
       {{"arcade", "No"}, {"stop_wheelies", "Front Only"}, {"rear_brake", "Antilock"}}},
      {"a choice in the wrong case", {"arcade=no", "sticky_dab=yes"},
       {{"arcade", "Yes"}, {"sticky_dab", "No"}}},
      {"the control and HUD choices", {"sticky_dab=Yes", "reverse_steering=No", "lean_indicator=No"},
       {{"sticky_dab", "Yes"}, {"reverse_steering", "No"}, {"lean_indicator", "No"}}},
      {"a number of five characters", {"number=12345"}, {{"number", "123"}}},
      {"a name of 70 characters", {"name=" + long_name}, {{"name", long_name.substr(0, 63)}}},
      {"a name holding '='", {"name=a=b"}, {{"name", "a=b"}}},
      {"an empty name", {"name="}, {{"name", ""}}},
      {"a blank before '=' is part of the key", {"brake_torque =100"},
       {{"brake_torque", "500.000000"}}},
      {"trailing CR and LF go, blanks stay", {"name= Rider \r\r"}, {{"name", " Rider "}}},
  };
  for (const Case &c : cases) {
    // Needed per case, since many rows rely on start values, such as brake_torque at 500 when its
    // key is misspelt.
    fresh();
    // The lines are joined in their given order and read as one text, because several cases are
    // about what an earlier line does to a later one.
    std::string text;
    for (const std::string &line : c.lines)
      text += line + "\n";
    read_text(text);
    for (const Expect &e : c.expect)
      EXPECT_EQ(written_value(e.key), e.value) << c.name << ": " << e.key;
  }
}

// The result tells whether the key belongs to the setup, not whether its value was usable: "bike"
// with an unknown model still gives 1. Keys match exactly, so "Bike" and a key with a blank on
// either side give 0.
TEST_F(SetupTest, WhichKeysAreSetupKeys)
{
  struct Case {
    const char *key, *value;
    int result;
  };
  const Case cases[] = {
      {"bike", "nosuch", 1},          {"brake_torque", "abc", 1},   {"arcade", "yes", 1},
      {"name", "", 1},                {"rider_mass_distribution", "x", 1},
      {"stability", "", 1},           {"brake_torque ", "5", 0},    {" brake_torque", "5", 0},
      {"Bike", "yz125", 0},           {"laps", "9", 0},             {"track", "valley", 0},
      {"", "", 0},                    {"nosuch", "1", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(config_read_setup_key(c.key, c.value), c.result) << "'" << c.key << "'";
  EXPECT_EQ(laps.value, 5.0) << "a key of the rest of the file is not taken here";
  // A null key or a null value is refused with 0, even when the other argument would do.
  EXPECT_EQ(config_read_setup_key(nullptr, "1"), 0);
  EXPECT_EQ(config_read_setup_key("bike", nullptr), 0);
}

TEST_F(SetupTest, WriterAtStartUp)
{
  // The order is part of the format. The bike line comes before bike_texture, and stability before
  // the values its preset sets. If either came later, reading the file back would reset what had
  // just been read, and the round trip below would fail.
  const char *const expected =
      "bike=yz250f(2017)\nname=Joe Motocross\nnumber=999\nrider_texture=default\n"
      "head_texture=default\nbike_texture=default\nwheel_texture=default\n"
      "stability=100.000000\nleveling=20.000000\nroll_damping=80.000000\n"
      "roll_limit_angle=45.000000\nroll_limit_factor=32.000000\nsteering_damping=60.000000\n"
      "steering_strength=75.000000\nmax_steering_force=400.000000\n"
      "direct_steering=0.125000\nslow_damping_speed=40.000000\n"
      "slow_damping_factor=2.000000\nland_damping_falloff=0.250000\n"
      "land_damping_factor=2.000000\nfull_lock_speed=10.000000\n"
      "restricted_lock_speed=50.000000\nrestricted_lock=1.000000\narcade=Yes\n"
      "front_brake=Antilock\nrear_brake=Normal\nstop_wheelies=Yes\nauto_shift=Yes\n"
      "auto_dab=Yes\nauto_align=Yes\nsticky_dab=No\nreverse_steering=Yes\n"
      "lean_indicator=Yes\nauto_clutch_rpms=5000.000000\nbrake_torque=500.000000\n"
      "rear_brake_torque=250.000000\nmax_dab_speed=60.000000\n"
      "front_sprocket_adjustment=0.000000\nrear_sprocket_adjustment=0.000000\n"
      "fork_compression_adjustment=50.000000\nfork_slow_compression_adjustment=50.000000\n"
      "fork_rebound_adjustment=50.000000\nfork_slow_rebound_adjustment=50.000000\n"
      "fork_spring_rate_adjustment=50.000000\nfork_preload_adjustment=50.000000\n"
      "fork_oil_level_adjustment=50.000000\nshock_compression_adjustment=75.000000\n"
      "shock_slow_compression_adjustment=50.000000\nshock_rebound_adjustment=75.000000\n"
      "shock_slow_rebound_adjustment=50.000000\nshock_spring_rate_adjustment=50.000000\n"
      "shock_preload_adjustment=50.000000\nrider_yspring=50.000000\n"
      "rider_ydamping=50.000000\nrider_zspring=50.000000\nrider_zdamping=50.000000\n"
      "rider_mass_distribution=0.330000\n";
  const std::string text = setup_text();
  EXPECT_EQ(text, expected);
  // "@config" carries the same lines between the race keys and the video mode.
  const std::string config = written();
  // The neighbouring lines are part of the searched text, so the block must sit whole between
  // time_trial_abort and video_mode, with nothing slipped in at either end.
  EXPECT_NE(config.find(std::string("\ntime_trial_abort=Yes\n") + expected + "video_mode="),
            std::string::npos);
  // Counting newlines pins the size of the whole configuration. A key added to or dropped from the
  // writer changes the count, and the start-up test that counts the lines written at shutdown
  // expects the same 175.
  int lines = 0;
  for (char c : config)
    lines += c == '\n';
  EXPECT_EQ(lines, 175);
}

namespace {

// Any of the 57 settings at a value it can hold.
void randomize_setup(std::mt19937 &rng)
{
  // Gives 0 to n - 1. It needs n to be at least 1, as the distribution is undefined for an upper
  // bound below the lower one.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  bike.selected = pick(bike.count);
  // Must follow the choice of the bike and precede the picks below: the graphics on offer depend
  // on the model, so bike_texture.count would otherwise belong to the previous one.
  config_rebuild_bike_textures();
  for (ChoiceSetting *c : {&rider_texture, &head_texture, &bike_texture, &wheel_texture, &arcade,
                           &front_brake, &rear_brake, &stop_wheelies, &auto_shift, &auto_dab,
                           &auto_align, &sticky_dab, &reverse_steering, &lean_indicator})
    c->selected = pick(c->count);
  // Holds characters that could confuse a line reader, such as '=', blanks and a tab, but no CR or
  // LF: a LF would end the line early and a trailing CR is stripped on reading.
  static const char k_chars[] = "abcXYZ019 =.,;:()[]/\\-_+*%#\t";
  for (TextSetting *t : {&name, &number}) {
    std::string text;
    // Lengths run from 0 to max_length + 7, so empty texts and texts too long for the field both
    // occur. The - 1 on sizeof leaves out the terminating zero, which would otherwise be picked as
    // a character.
    for (int i = pick(t->max_length + 8); i > 0; i--)
      text += k_chars[pick((int)sizeof k_chars - 1)];
    ui_text_set(t, text.c_str());
  }
  for (NumberSetting *n :
       {&stability, &leveling, &roll_damping, &roll_limit_angle, &roll_limit_factor,
        &steering_damping, &steering_strength, &max_steering_force, &direct_steering,
        &slow_damping_speed, &slow_damping_factor, &land_damping_falloff, &land_damping_factor,
        &full_lock_speed, &restricted_lock_speed, &restricted_lock, &auto_clutch_rpms,
        &brake_torque, &rear_brake_torque, &max_dab_speed, &front_sprocket_adjustment,
        &rear_sprocket_adjustment, &fork_compression_adjustment,
        &fork_slow_compression_adjustment, &fork_rebound_adjustment,
        &fork_slow_rebound_adjustment, &fork_spring_rate_adjustment, &fork_preload_adjustment,
        &fork_oil_level_adjustment, &shock_compression_adjustment,
        &shock_slow_compression_adjustment, &shock_rebound_adjustment,
        &shock_slow_rebound_adjustment, &shock_spring_rate_adjustment,
        &shock_preload_adjustment, &rider_yspring, &rider_ydamping, &rider_zspring,
        &rider_zdamping, &rider_mass_distribution}) {
    char text[64];
    // Nine significant digits are enough to tell any two single-precision values apart. The range
    // reaches 1 beyond each end, so values outside the limits are tried as well.
    snprintf(text, sizeof text, "%.9g",
             std::uniform_real_distribution<double>(n->min - 1, n->max + 1)(rng));
    // Goes through the parser instead of assigning the value, so that an out-of-range number is
    // handled by the setting's own rules.
    ui_slider_parse(n, text);
  }
}

}  // namespace

// What must repeat is the text, not the exact number in memory. A small value loses digits beyond
// the sixth decimal when written, but the value read back has to print the same way again.
TEST_F(SetupTest, WriteReadWriteIsByteIdentical)
{
  // A fixed seed makes a failing round come up again on the next run. The generator is carried
  // through all rounds, so each one draws different settings.
  std::mt19937 rng(2020);
  for (int round = 0; round < 200; round++) {
    randomize_setup(rng);
    const std::string first = setup_text();
    fresh();
    read_text(first);
    // Stops at the first mismatch, whose round number tells how many rounds to replay to reach it.
    ASSERT_EQ(setup_text(), first) << "round " << round;
  }
}
