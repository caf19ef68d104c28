// The built game under the display server plays a demo that the harness
// recorded, named on its command line, and logs the same race digest at the
// same tick as the harness playback.
#include "race/demo_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform_fixture.h"

namespace {

using namespace demo_test;

std::string game_binary() {
  const std::string mkdata = QV_MKDATA;
  return mkdata.substr(0, mkdata.rfind('/') + 1) + "quorvex";
}

// The game's log after a run of `ticks` loop ticks with these arguments.
std::string run_game(const std::string &game, const std::string &home, std::vector<std::string> args,
                     long ticks, const char *script = nullptr) {
  args.insert(args.begin(), game_binary());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
    setenv("QV_NO_MESSAGE_BOX", "1", 1);
    setenv("QV_QUIT_AFTER_TICKS", std::to_string(ticks).c_str(), 1);
    if (script) setenv("QV_KEY_SCRIPT", script, 1);
    else unsetenv("QV_KEY_SCRIPT");
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return fixtures::read_file(home + "/Quorvex/lastlog.txt");
}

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
