// Learning from a human's laps on a copy of the test track without lines:
// the scripted rider rides three laps with learning on, the next restart
// writes "lines_novice" with a line in every section, and four robots
// finish two laps on what was learnt.
#include <fstream>
#include <sstream>

#include "race/race_fixture.h"
#include "race/robot_local.h"
#include "race/scripted_rider.h"

namespace {

using namespace race_test;

struct LearnAccept : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    const std::string copy = "rm -rf '" + game() + "/learntrack' && cp -r '" + game() + "/testtrack' '" +
                             game() + "/learntrack' && rm -f '" + game() + "/learntrack/'lines_*";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    vfs_shutdown();
    robot_install_hooks();
    scripted_reset_all();
    g_learn_lines = 1;
  }
  void TearDown() override {
    g_learn_lines = 0;
    scripted_reset_all();
    RaceTrack::TearDown();
  }
};

TEST_F(LearnAccept, ThreeScriptedLapsTeachLinesFourRobotsFinishOn) {
  track_name() = "learntrack";
  restart({LINEUP_HUMAN}, 0, 3);
  ASSERT_EQ(lines_section_count(), 8);
  Bike *human = g_riders[0];
  while (!human->finished && g_tick < 128 * 400) scripted_race_step(0);
  ASSERT_TRUE(human->finished) << "the scripted rider rides its three laps";
  int learnt = 0;
  for (int d = 0; d < 8; d++)
    for (int i = 0; i < LINES_PER_SECTION; i++) learnt += lines_slot(d, i)->point_count > 0;
  EXPECT_GE(learnt, 8);

  g_tick = 0;
  restart(std::vector<int>(4, LINEUP_ROBOT), 0, 2);
  std::ifstream in(home() + "/Quorvex/learntrack/lines_novice");
  ASSERT_TRUE(in.good()) << "the restart wrote the learnt lines";
  for (int d = 0; d < 8; d++) {
    int n = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) n += lines_slot(d, i)->point_count > 0;
    EXPECT_GE(n, 1) << "section " << d << " read back";
  }
  while (!g_results_frozen && g_tick < g_race_start_tick + 128 * 300) race_step();
  for (int s = 0; s < 4; s++) EXPECT_TRUE(g_riders[s]->finished) << "robot " << s;
}

}  // namespace
