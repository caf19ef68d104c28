// A robot's line pick weighs in the line its skill planned at the race
// restart: nothing before 40 s of race time, the whole gap to the best
// weight from 60 s on, and never for the tester.
#include "race/robot_bike_fixture.h"

#include "core/mem.h"

namespace {

using namespace race_test;

// Every section holds lines on one arc, so any line may follow any other
// and the planner closes a lap. In section 2 the planned line (slot 0)
// was the cheaper one at the restart (20 rides of 800 ticks against 10 of
// 1000); its rides since made it the dearer one (1250 ticks a ride).
TEST_F(RobotBike, ThePlannedLineCatchesUpFrom40To60Seconds) {
  lines_clear_all();
  auto put = [&](int d, int i, int runs, int sum) { return put_arc_line(d, i, runs, 0, sum); };
  ASSERT_GT(lines_section_count(), 2);
  for (int d = 0; d < lines_section_count(); d++)
    if (d != 2) put(d, 0, 10, 10000);
  const int planned = put(2, 0, 20, 16000), faster = put(2, 1, 10, 10000);
  robot_plan_all();
  for (int level = 0; level < PLAN_LEVELS; level++)
    ASSERT_EQ(g_plan[level * lines_section_count() + 2], planned) << "level " << level;
  lines_slot(2, 0)->time_sum = 25000;

  // Novice weights: the faster line 1, the planned one 8000 / 8250 (eight
  // sections of 1000 ticks against one of them at 1250). At 60 s the bonus
  // brings it to 1 as well and the lower slot wins the tie. The tester
  // (bit lengths: 20 rides 9000, 10 rides 8000) never gets the bonus.
  struct Case {
    const char *name, *personality;
    double seconds;
    int picked;
  } cases[] = {
      {"30 s", "dovo", 30, faster},
      {"40 s: the bonus starts", "dovo", 40, faster},
      {"59 s: not yet the whole gap", "dovo", 59, faster},
      {"60 s: the whole gap", "dovo", 60, planned},
      {"100 s", "dovo", 100, planned},
      {"the tester at 100 s", "tester", 100, faster},
  };
  for (const Case &c : cases) {
    robot_set_personality(b, c.personality);
    g_tick = (int)(c.seconds * 128);
    tick_to_pick(2);
    ASSERT_EQ(b->robot_next_section, 3) << c.name << ": a line was picked";
    EXPECT_EQ(b->robot_counters[2], c.picked) << c.name;
  }
}

}  // namespace
