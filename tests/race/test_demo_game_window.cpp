// The built game under the display server plays a demo that the harness
// recorded, named on its command line, and logs the same race digest at the
// same tick as the harness playback.
#include "race/demo_fixture.h"

#include "platform/platform_fixture.h"

namespace {

using namespace demo_test;

TEST_F(DemoRace, GameWindowReplaysADemoToTheHarnessDigest) {
  if (!video_available()) GTEST_SKIP() << "no display";
  if (access(game_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "no game binary";
  g_tick = 0;
  record_robots(3, 600);
  const std::string file = root() + "/game.qvdemo";
  fixtures::write_file(file, recorded());
  const DemoFile d = walk_demo(recorded(), 3);
  ASSERT_FALSE(d.packets.empty());
  const int until = d.packets.back().tick + 1536;

  play(file);
  ASSERT_EQ(g_tick, 0);
  while (g_tick < until) race_step();
  char digest[41];
  race_state_digest(digest);

  const std::string home = root() + "/game_home";
  fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
  const std::string log = run_game(game(), home, {"--nosound", "--hidden-hud", "--warp", file}, until);
  const std::string want = "Race digest at tick " + std::to_string(until) + ": " + digest;
  EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

TEST_F(DemoRace, GameWindowRewindAndSkipKeysSeekTheDemo) {
  if (!video_available()) GTEST_SKIP() << "no display";
  if (access(game_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "no game binary";
  g_tick = 0;
  record_robots(3, 700);
  const std::string file = root() + "/keys.qvdemo";
  fixtures::write_file(file, recorded());

  // Loop tick k handles its keys before its race step: Esc leaves the main
  // menu at tick 1, Rewind ("\\") at tick 400, Skip ("/") at tick 500.
  constexpr int kTicks = 900;
  play(file);
  for (int k = 1; k <= kTicks; k++) {
    if (k == 400) demo_seek(-1.0);
    if (k == 500) demo_seek(1.0);
    race_step();
  }
  // Back 128 ticks and the seek's own step, then forward 128 by steps.
  EXPECT_EQ(g_tick, kTicks + 1);
  char digest[41];
  race_state_digest(digest);

  const std::string home = root() + "/keys_home";
  fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
  const std::string log = run_game(game(), home, {"--nosound", "--hidden-hud", "--warp", file}, kTicks,
                                   "1:esc:1;1:esc:0;400:\\:1;400:\\:0;500:/:1;500:/:0");
  const std::string want = "Race digest at tick " + std::to_string(g_tick) + ": " + digest;
  EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

}  // namespace
