// Learning from a human's laps on a copy of the test track without lines:
// the scripted rider rides three laps with learning on, the next restart
// writes "lines_novice" with a line in every section, and four robots
// finish two laps on what was learnt. The same laps recorded as a demo
// teach their lines when replayed; a second replay adds nothing.
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform_fixture.h"
#include "race/demo_fixture.h"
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

// The learning fixture with the demo hooks in and the copy listed as an
// installed track, so that its demos play.
struct LearnDemo : LearnAccept {
  std::string path_arg;
  void SetUp() override {
    LearnAccept::SetUp();
    demo_hooks_install();
    grow_init(&g_track_names, (int)sizeof(TrackName));
    TrackName t = {"learntrack", "learntrack"};
    grow_append(&g_track_names, &t);
    g_demo_backups = 0;
    g_demo_path_arg = nullptr;
  }
  void TearDown() override {
    g_debug_level = 0;
    g_demo_path_arg = nullptr;
    LearnAccept::TearDown();
    grow_free(&g_track_names);
    std::system(("rm -rf '" + home() + "/Quorvex/demos'").c_str());
  }
  // What each switch point's learning logged, in order: section and outcome
  // ("evicting", "rejected (duplicate)", "canceled", ...).
  static std::vector<std::pair<int, std::string>> learnt(const std::string &log) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("auto pilot: ");
      if (at == std::string::npos) continue;
      const char *text = line.c_str() + at;
      int d = -1, used = 0;
      if (std::sscanf(text, "auto pilot: evicting %d", &d) == 1) out.push_back({d, "evicting"});
      else if (std::sscanf(text, "auto pilot: %d %n", &d, &used) >= 1) out.push_back({d, text + used});
    }
    return out;
  }
};

TEST_F(LearnDemo, AReplayTeachesTheDemosLinesAndASecondReplayOnlyFindsDuplicates) {
  track_name() = "learntrack";
  int lineup[MAX_RIDERS] = {LINEUP_HUMAN};
  race_restart(lineup, 0, 1, 0, 3, 0);
  while (!g_results_frozen && g_tick < 128 * 400) scripted_race_step(0);
  ASSERT_TRUE(g_riders[0]->finished) << "the scripted rider rides its three laps";
  demo_record_stop();
  const std::string file = root() + "/learnt.qvdemo";
  fixtures::write_file(file, fixtures::read_file(home() + "/Quorvex/demos/default.qvdemo"));

  // With learning on, every restart writes what was learnt and reads it
  // back: the second replay meets the lines of the first.
  g_debug_level = 1;   // learning logs its outcome only when verbose
  std::vector<std::pair<int, std::string>> passes[2];
  for (int pass = 0; pass < 2; pass++) {
    LogCapture log(pass ? "learn_replay2" : "learn_replay1");
    path_arg = file;
    g_demo_path_arg = path_arg.c_str();
    int zeros[MAX_RIDERS] = {};
    race_restart(zeros, 1, 0, 0, 10, 0);
    g_demo_path_arg = nullptr;
    ASSERT_EQ(g_demo_rider_count, 1) << "pass " << pass;
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < 128 * 400) race_step();
    EXPECT_EQ(g_results_frozen, 1) << "the replay ends, pass " << pass;
    passes[pass] = learnt(log.text());
  }
  const auto &first = passes[0], &second = passes[1];
  std::map<int, int> stored;
  for (const auto &[d, what] : first) stored[d] += what == "evicting";
  for (int d = 0; d < lines_section_count(); d++)
    EXPECT_GE(stored[d], 1) << "the first replay teaches section " << d;
  EXPECT_EQ(second.size(), first.size()) << "the same switch points learn in both replays";
  std::map<int, int> duplicates;
  for (const auto &[d, what] : second) {
    EXPECT_EQ(what, "rejected (duplicate)") << "section " << d;
    duplicates[d]++;
  }
  for (int d = 0; d < lines_section_count(); d++)
    EXPECT_GE(duplicates[d], 1) << "section " << d << " comes round in the second replay";
}

}  // namespace
