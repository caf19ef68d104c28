// "@results.txt": the golden file of a small race and a write that fails
// part way (a child process with a small file-size limit), which must leave
// the old file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "race/race_fixture.h"

namespace {

using namespace race_test;

struct Results : RaceTrack {
  static std::string path() { return home() + "/Quorvex/results.txt"; }
  // Slot s: a new bike of this model and number, of this kind.
  static Bike *rider(int s, const char *model, const char *number, int kind) {
    race_free_slot(s);
    Bike *b = bike_create(model, s, number, nullptr, nullptr, nullptr, nullptr);
    g_riders[s] = b;
    g_rider_kind[s] = kind;
    return b;
  }
  // Gate ticks in seconds after the drop (negative: missed).
  static void passings(Bike *b, std::vector<double> seconds) {
    for (size_t g = 0; g < seconds.size(); g++)
      bike_gate_set_tick(b, (int)g, seconds[g] < 0 ? -1 : g_race_start_tick + (int)std::lround(seconds[g] * 128));
    b->gate_index = (int)seconds.size();
  }
  // A two-lap race: slot 0 rides every gate 5 s apart; slot 1 misses
  // passing 5 and reaches 6 in 4 s where slot 0 took 10 s (7 s owed);
  // slot 2, a replay, retired after three gates.
  void small_race() {
    restart({1}, 0, 2);
    Bike *a = rider(0, "yz250f(2017)", "7", RIDER_LOCAL);
    Bike *b = rider(1, "kx125", "12", RIDER_ROBOT);
    Bike *c = rider(2, "cr125", "33", RIDER_REPLAYED);
    passings(a, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50});
    passings(b, {6, 12, 18, 24, 30, -1, 34, 40, 46, 52});
    passings(c, {7, 14, 21});
    a->finished = b->finished = 1;
    g_results_frozen = 0;
  }
};

TEST_F(Results, GoldenFileOfASmallRace) {
  std::remove(path().c_str());
  small_race();
  standings_update();
  ASSERT_EQ(g_results_frozen, 1);
  const std::string text = fixtures::read_file(path());
  const std::string golden =
      "Time=0.00|Laps=2|Track=testtrack|Date=@\r\n"
      " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
      "   7 | yz250f(2017) |    2 |   0:50.000 |    2 |   0:30.000\r\n"
      "  12 |        kx125 |    2 |   0:59.000 |    2 |   0:28.000\r\n"
      "\r\n10\r\n"
      "   5.000   10.000   15.000   20.000\r\n"
      "  25.000   30.000   35.000   40.000   45.000   50.000\r\n"
      "\r\n10\r\n"
      "   6.000   12.000   18.000   24.000\r\n"
      "  30.000       -1   34.000   40.000   46.000   52.000\r\n";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("Date=([0-9]+)\r\n"))) << text;
  const long date = std::stol(m[1].str());
  EXPECT_LE(std::labs(date - (long)std::time(nullptr)), 60L);
  std::string expected = golden;
  expected.replace(expected.find('@'), 1, m[1].str());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(g_final_standings[2].slot, 2) << "the retired rider is ranked, just not listed";
}

TEST_F(Results, NoFileWhenTheWinnerHasNotFinished) {
  fixtures::write_file(path(), "old");
  small_race();
  g_race_final_lap = 3;   // nobody has finished the race
  g_riders[0]->finished = g_riders[1]->finished = 0;
  g_rider_kind[0] = g_rider_kind[1] = RIDER_REPLAYED;   // nobody holds the race
  standings_update();
  EXPECT_EQ(g_results_frozen, 1);
  EXPECT_EQ(fixtures::read_file(path()), "old");
}

TEST_F(Results, AFailedWriteKeepsTheOldFile) {
  const std::string old = "Time=1.00|Laps=1|Track=valley|Date=1\r\nold results\r\n";
  fixtures::write_file(path(), old);
  small_race();
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 100 bytes of file at most: the header fits, the rest does not.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    standings_update();
    _exit(g_results_frozen == 1 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "frozen all the same";
  EXPECT_EQ(fixtures::read_file(path()), old);
  struct stat st;
  EXPECT_NE(stat((path() + ".tmp").c_str(), &st), 0) << "no temporary left";
}

}  // namespace
