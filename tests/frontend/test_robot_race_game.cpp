// Eight robots started from the New Race screen of the built game ride two
// laps of the sample test track to the end: "@results.txt" lists all eight
// finished.
//
// The race runs at real time: "--warp" starts the next race the moment the
// leader completes its last lap, before the others finish, so the results
// of a warped race are never written. A few frames a second in a small
// window keep the drawing cheap; the file is written once, when the last
// rider finishes, and the game is then asked to quit, so the run lasts as
// long as the race (about 100 s).
#include <chrono>
#include <cstdio>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace {

struct ResultsRow {
  std::string number, bike;
  int laps = -1;
};

// The riders' rows and their gate times (-1 for a gate passed over).
struct Results {
  std::string header;
  std::vector<ResultsRow> rows;
  std::vector<std::vector<double>> gates;
};

std::string trim(const std::string &s)
{
  const size_t a = s.find_first_not_of(" \r"), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

Results parse_results(const std::string &text)
{
  Results r;
  std::istringstream in(text);
  std::string line;
  std::getline(in, r.header);
  r.header = trim(r.header);
  std::getline(in, line);   // column titles
  while (std::getline(in, line) && !trim(line).empty()) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, '|');)
      f.push_back(trim(c));
    if (f.size() != 6)
      break;
    r.rows.push_back({f[0], f[1], std::atoi(f[2].c_str())});
  }
  for (std::string word; in >> word;) {
    const int n = std::atoi(word.c_str());
    std::vector<double> g;
    while ((int)g.size() < n && in >> word)
      g.push_back(std::atof(word.c_str()));
    r.gates.push_back(g);
  }
  return r;
}

struct RobotRaceGame : game_run::GameTest {};

TEST_F(RobotRaceGame, EightRobotsStartedFromTheMenuAllFinishTwoLaps)
{
  std::string config = "video_mode=Windowed\ntrack=testtrack\nlaps=2\n";
  for (int i = 0; i < 40; i++) {
    char line[32];
    snprintf(line, sizeof line, "slot%02d=%s\n", i, i < 8 ? "Robot" : "Empty");
    config += line;
  }
  fixtures::write_file(home_file("config"), config);
  // Enter, Down, Enter on the main menu: New Race, then Start. A frame runs
  // 16 ticks at 8 frames a second and a menu takes no key in the frame that
  // opened it, so the keys lie two frames apart.
  const pid_t pid = spawn({game_run::game_binary(), "--nosound", "--hidden-hud", "--lock-fps", "8",
                           "--width", "320", "--height", "240"},
                          work.path + "/out.txt",
                          {{"QV_KEY_SCRIPT", "16:enter:1;48:down:1;80:enter:1"},
                           {"QV_QUIT_AFTER_TICKS", "19200"}});
  ASSERT_GT(pid, 0);
  // Nothing rewrites the file later in this race, so the game may stop as
  // soon as it is there; at 19200 ticks (150 s of race) it stops by itself.
  const std::string path = home_file("results.txt");
  const auto start = std::chrono::steady_clock::now();
  bool written = false;
  int status = -1;
  for (;;) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (!written && access(path.c_str(), R_OK) == 0) {
      written = true;
      kill(pid, SIGTERM);   // a normal shutdown
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(12)) {
      kill(pid, SIGKILL);
      status = wait_status(pid);
      ADD_FAILURE() << "the game ran for 12 minutes";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = fixtures::read_file(home_file("lastlog.txt"));
  EXPECT_EQ(status, 0) << log;
  ASSERT_TRUE(written) << "no results after " << took << " s\n" << log;

  const Results r = parse_results(fixtures::read_file(path));
  EXPECT_EQ(r.header.substr(0, r.header.find("|Date=")), "Time=0.00|Laps=2|Track=testtrack");
  ASSERT_EQ(r.rows.size(), 8u) << fixtures::read_file(path);
  for (const ResultsRow &row : r.rows)
    EXPECT_EQ(row.laps, 2) << "bike " << row.number << " " << row.bike;
  ASSERT_EQ(r.gates.size(), 8u);
  for (size_t i = 0; i < r.gates.size(); i++) {
    ASSERT_FALSE(r.gates[i].empty()) << "rider " << i;
    EXPECT_EQ(r.gates[i].size(), r.gates[0].size()) << "rider " << i << ": to the winner's lap line";
    EXPECT_GT(r.gates[i].back(), 0.0) << "rider " << i << " timed at the lap line";
  }
}

}  // namespace
