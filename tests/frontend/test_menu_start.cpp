// Starting races from the New Race and Time Trial screens: the restart's
// arguments from the settings, the lineup, the leave step before the
// restart and the rotation of the gates for the next race.
#include "frontend/menu_fixture.h"

namespace menu_test {
namespace {

// Writes one character per gate, which works only while each selected index stays between 0 and 9;
// the tests use 0 to 4.
std::string gate_digits()
{
  std::string s;
  for (const ChoiceSetting &g : gate_slots)
    s += (char)('0' + g.selected);
  return s;
}

// The reverse of gate_digits. The string must hold at least GATE_SLOT_COUNT digits, as its length
// is not checked.
void set_gates(const std::string &digits)
{
  for (int i = 0; i < GATE_SLOT_COUNT; i++)
    gate_slots[i].selected = digits[(size_t)i] - '0';
}

// Counting from 0, slots 17 to 22 are taken: code 1 in slot 19 and code 2 in the five around it.
const std::string kDefaultGates = "0000000000000000022122200000000000000000";

struct StartTest : MenuTest {
  // Item 1 is Start on both screens, so Enter there sets off the whole path to the restart hook.
  void start_new_race()
  {
    g_menu_id = MENU_NEW_RACE;
    g_menu_selected = 1;
    keys({key(KC_ENTER)});
  }
  void start_time_trial()
  {
    g_menu_id = MENU_TIME_TRIAL;
    g_menu_selected = 1;
    keys({key(KC_ENTER)});
  }
};

TEST_F(StartTest, NewRacePassesTicksLapsRecordAndSkillFromTheSettings)
{
  // A config line, where given, is read after the plain value is stored and so replaces it. Ticks
  // are minutes x 7680: 0.5 gives 3840 and 60 gives 460800. Laps lose their fraction, 7.9 becoming
  // 7.
  const struct {
    const char *name;
    const char *minutes_line, *laps_line;
    double minutes_value, laps_value;
    int record_index, skill_index;
    int ticks, laps_count;
  } cases[] = {
      {"defaults", nullptr, nullptr, 0, 5, 0, 0, 0, 5},
      {"2 minutes, 3 laps", nullptr, nullptr, 2, 3, 1, 2, 15360, 3},
      {"@config 0.5 minutes", "minutes=0.5", nullptr, 0, 5, 0, 1, 3840, 5},
      {"@config 7.9 laps", nullptr, "laps=7.9", 0, 0, 1, 0, 0, 7},
      {"60 minutes", nullptr, nullptr, 60, 50, 0, 0, 460800, 50},
  };
  for (const auto &c : cases) {
    minutes.value = c.minutes_value;
    laps.value = c.laps_value;
    if (c.minutes_line)
      config_read_line(c.minutes_line);
    if (c.laps_line)
      config_read_line(c.laps_line);
    record.selected = c.record_index;
    skill.selected = c.skill_index;
    rec = Recorded{};
    start_new_race();
    ASSERT_EQ(rec.restarts, 1) << c.name;
    EXPECT_FALSE(rec.lineup_null) << c.name;
    EXPECT_EQ(rec.load_demo, 0) << c.name;
    EXPECT_EQ(rec.ticks, c.ticks) << c.name;
    EXPECT_EQ(rec.laps, c.laps_count) << c.name;
    EXPECT_EQ(rec.record, c.record_index) << c.name;
    EXPECT_EQ(rec.skill, c.skill_index) << c.name;
    EXPECT_EQ(g_menu_id, MENU_NONE) << c.name;
  }
}

TEST_F(StartTest, LineupHoldsTheFortyGateCodesThenZerosAndTheMenuClosesBeforeTheLeaveStep)
{
  set_gates("1234012340123401234012340123401234012340");
  // Filled with 7 beforehand, so that zeros past slot 39 prove those slots were written and not
  // just left alone.
  for (int i = 0; i < MAX_RIDERS; i++)
    g_lineup[i] = 7;
  start_new_race();
  ASSERT_EQ(rec.lineup.size(), (size_t)MAX_RIDERS);
  for (int i = 0; i < MAX_RIDERS; i++)
    EXPECT_EQ(rec.lineup[(size_t)i], i < 40 ? (i + 1) % 5 : 0) << "slot " << i;
  EXPECT_EQ(rec.order, (std::vector<std::string>{"leave", "restart"}));
  EXPECT_EQ(rec.menu_at_leave, MENU_NONE);
}

TEST_F(StartTest, EveryGateEmptyStillRestarts)
{
  set_gates(std::string(40, '0'));
  start_new_race();
  ASSERT_EQ(rec.restarts, 1);
  EXPECT_EQ(rec.lineup, std::vector<int>(MAX_RIDERS, 0));
  EXPECT_EQ(gate_digits(), std::string(40, '0'));
}

TEST_F(StartTest, TheGatesRotateByTheOptionForTheNextRace)
{
  // The rotation runs over all 160 lineup slots, not only the 40 gates, so r counts modulo 160.
  // With 127 the riders of slots 17 to 22 land in 144 to 149, and with 32 in 49 to 54, leaving the
  // gates empty. With -20, slots 20 to 22 move to 0 to 2 while 17 to 19 wrap to 157 to 159.
  const struct {
    int r;
    std::string want;
  } cases[] = {
      {0, kDefaultGates},
      {1, "0000000000000000002212220000000000000000"},
      {-1, "0000000000000000221222000000000000000000"},
      {160, kDefaultGates},
      {-160, kDefaultGates},
      {161, "0000000000000000002212220000000000000000"},
      {INT_MAX, std::string(40, '0')},   // 127 slots on: past the gates
      {INT_MIN, std::string(40, '0')},   // 32 on
      {-20, "2220000000000000000000000000000000000000"},
  };
  for (const auto &c : cases) {
    // Each start rotates the gates, so every case has to begin from the same ones.
    set_gates(kDefaultGates);
    g_rotate_lineup = c.r;
    rec = Recorded{};
    start_new_race();
    EXPECT_EQ(gate_digits(), c.want) << "r = " << c.r;
    EXPECT_EQ(rec.lineup[19], 1) << "r = " << c.r << ": the race started unrotated";
  }
}

TEST(MenuRotate, EverySlotMovesOnAndTheLastWrapsToTheFirst)
{
  // Every slot holds its own index, so a value read later tells which slot it came from.
  int lineup[MAX_RIDERS];
  for (int i = 0; i < MAX_RIDERS; i++)
    lineup[i] = i;
  menu_rotate_lineup(lineup, 1);
  EXPECT_EQ(lineup[0], 159);
  EXPECT_EQ(lineup[40], 39);
  menu_rotate_lineup(lineup, -1);
  for (int i = 0; i < MAX_RIDERS; i++)
    EXPECT_EQ(lineup[i], i) << i;
  // INT_MIN has no positive counterpart in an int, so the rotation cannot simply negate it. Its
  // remainder is -128, which is 32 on, and slot 0 then receives 128.
  menu_rotate_lineup(lineup, INT_MIN);   // 32 on
  EXPECT_EQ(lineup[32], 0);
  EXPECT_EQ(lineup[0], 128);
}

TEST_F(StartTest, TimeTrialPassesNoLineupAThousandLapsAndTheNewRaceSkill)
{
  // Minutes, laps and record are given values a time trial must not pass on; only the skill may
  // come through.
  minutes.value = 7;
  laps.value = 3;
  record.selected = 1;
  skill.selected = 2;
  start_time_trial();
  ASSERT_EQ(rec.restarts, 1);
  EXPECT_TRUE(rec.lineup_null);
  EXPECT_EQ(rec.load_demo, 0);
  EXPECT_EQ(rec.record, 0);
  EXPECT_EQ(rec.ticks, 0);
  EXPECT_EQ(rec.laps, 1000);
  EXPECT_EQ(rec.skill, 2);
  EXPECT_EQ(rec.order, (std::vector<std::string>{"leave", "restart"}));
  EXPECT_EQ(rec.menu_at_leave, MENU_NONE);
  EXPECT_EQ(gate_digits(), kDefaultGates) << "the gates are New Race's";
}

TEST_F(StartTest, AConnectedClientIsResetBeforeTheRestart)
{
  g_menu_hooks.leave_server = menu_leave_server;
  // Starts at 1 so that the check also fails if the restart hook never runs.
  static int target_at_restart = 1;
  g_menu_hooks.race_restart = [](const int *, int, int, int, int, int) {
    target_at_restart = g_net_target != nullptr || g_net_socket != -1;
  };
  g_net_target = "server";
  g_net_socket = -2;   // open as far as the client knows; nothing to close
  start_time_trial();
  EXPECT_EQ(target_at_restart, 0);
  EXPECT_EQ(g_net_socket, -1);
}

TEST(MenuNotice, FullFor9SecondsThenFadesInTheTenth)
{
  // Alpha is 10 - t held between 0 and 1: 9.75 gives 0.25, and -3 gives 1.
  const struct {
    double t;
    float alpha;
  } cases[] = {{0, 1}, {8, 1}, {9, 1}, {9.5, 0.5f}, {9.75, 0.25f}, {10, 0}, {11, 0}, {-3, 1}};
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(menu_notice_alpha(c.t), c.alpha) << c.t << " s";
}

TEST(MenuTicks, MinutesToTicksTruncateAndStayInRange)
{
  // Just under one tick truncates to 0. Values beyond the int range must be limited before
  // conversion, which C++ otherwise leaves undefined, and not-a-number gives 0.
  const struct {
    double minutes;
    int ticks;
  } cases[] = {{0, 0}, {0.5, 3840}, {2, 15360}, {1.0 / 7680.0 - 1e-12, 0}, {1e12, INT_MAX},
               {-1e12, INT_MIN}, {0.0 / 0.0, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(menu_race_ticks(c.minutes), c.ticks) << c.minutes;
}

}  // namespace
}  // namespace menu_test
