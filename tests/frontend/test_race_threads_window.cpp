// Forty robots started from the New Race screen of the built game, once per
// pool size (QV_THREADS), all at once: the race digest the game logs at its
// last tick is the same for every size, and for two games on one thread.
#include <string>
#include <thread>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace {

// 4 s of menus and lineup, the 5 s to the drop, then about 25 s of racing.
constexpr int k_ticks = 128 * 34;

struct RaceThreadsGame : game_run::GameTest {};

TEST_F(RaceThreadsGame, FortyRobotsFromTheMenuSameDigestAtEveryPoolSizeWindow) {
  std::string config = "video_mode=Windowed\ntrack=valley\nlaps=2\n";
  for (int i = 0; i < 40; i++) {
    char line[32];
    snprintf(line, sizeof line, "slot%02d=Robot\n", i);
    config += line;
  }
  std::vector<std::string> sizes = {"1", "1", "2", "3", "8"};
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores > 3 && cores != 8) sizes.push_back(std::to_string(cores));
  struct Run {
    std::string home;
    pid_t pid;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < sizes.size(); i++) {
    const std::string home = work.path + "/home" + std::to_string(i);
    fixtures::write_file(home + "/Quorvex/config", config);
    // Enter, Down, Enter on the main menu: New Race, then Start, two frames
    // apart (16 ticks a frame at 8 frames a second).
    const std::string ticks = std::to_string(k_ticks);
    const game_run::Env env = {{"XDG_DATA_HOME", home.c_str()},
                               {"QV_HOME", game->path.c_str()},
                               {"QV_NO_MESSAGE_BOX", "1"},
                               {"QV_THREADS", sizes[i].c_str()},
                               {"QV_KEY_SCRIPT", "16:enter:1;48:down:1;80:enter:1"},
                               {"QV_QUIT_AFTER_TICKS", ticks.c_str()}};
    const pid_t pid = game_run::spawn_child({game_run::game_binary(), "--nosound", "--hidden-hud", "--lock-fps",
                                             "8", "--width", "320", "--height", "240"},
                                            work.path, work.path + "/out" + std::to_string(i) + ".txt", "", env);
    ASSERT_GT(pid, 0);
    runs.push_back({home, pid});
  }
  std::vector<std::string> digests;
  for (size_t i = 0; i < runs.size(); i++) {
    const int status = wait_status(runs[i].pid);
    const std::string log = fixtures::read_file(runs[i].home + "/Quorvex/lastlog.txt");
    EXPECT_EQ(status, 0) << "QV_THREADS=" << sizes[i] << "\n" << log;
    // "Race digest at tick T: D", T the race's own tick.
    const size_t at = log.find("Race digest at tick ");
    ASSERT_NE(at, std::string::npos) << "QV_THREADS=" << sizes[i] << "\n" << log;
    digests.push_back(log.substr(at, log.find('\n', at) - at));
  }
  for (size_t i = 1; i < digests.size(); i++) EXPECT_EQ(digests[i], digests[0]) << "QV_THREADS=" << sizes[i];
  // The race started from the menu: its clock ran past the drop (5 s).
  int tick = 0;
  ASSERT_EQ(std::sscanf(digests[0].c_str(), "Race digest at tick %d", &tick), 1);
  EXPECT_GT(tick, 128 * 20) << digests[0];
}

}  // namespace
