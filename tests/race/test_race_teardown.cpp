// Teardown and reloading: a failed track load leaves no track behind and
// the next restart loads again; riding lines are written only with a track
// and its database; no block is left after a race and its teardown; and the
// state digest of a ridden race is one, in-process and in a child, with the
// phase timing on or off.
#include "race/race_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "core/mem.h"

namespace {

using namespace race_test;

struct Teardown : RaceTrack {};

TEST_F(Teardown, AFailedLoadLeavesNoTrackAndTheNextRestartLoads) {
  restart({2, 2});
  ASSERT_STREQ(g_loaded_track_dir, "testtrack");
  EXPECT_EQ(g_lines_file_current, 0);
  for (const char *bad : {"nosuchtrack", "nosuchtrack", "../testtrack", ""}) {
    track_name() = bad;
    restart({2, 2});
    EXPECT_EQ(occupied(), 0) << bad;
    EXPECT_EQ(g_loaded_track_dir, nullptr) << bad;
    EXPECT_EQ(g_lines_file_current, -1) << bad;
    EXPECT_EQ(g_terrain->heights, nullptr) << bad << ": the old track is unloaded";
    EXPECT_EQ(g_objects.items, nullptr) << bad << ": nor tables of the failed load kept";
    EXPECT_EQ(g_billboards.items, nullptr) << bad;
    run(3);   // a step with no track and no bikes
  }
  track_name() = "testtrack";
  restart({2, 2});
  EXPECT_EQ(occupied(), 2);
  EXPECT_STREQ(g_loaded_track_dir, "testtrack");
  ASSERT_NE(g_terrain->heights, nullptr);
  run(3);
}

TEST_F(Teardown, LinesAreWrittenOnlyWithATrackAndItsDatabase) {
  static std::vector<int> written;
  written.clear();
  g_race_hooks.lines_write_file = [](int level) { written.push_back(level); };
  int lineup[MAX_RIDERS] = {2};
  race_restart(lineup, 0, 0, 0, 5, 2);
  ASSERT_NE(g_lines, nullptr) << "the test track has switch points";
  race_restart(lineup, 0, 0, 0, 5, 1);   // the restart saves the expert lines
  EXPECT_EQ(written, std::vector<int>({2}));
  race_free_all();
  EXPECT_EQ(written, std::vector<int>({2, 1}));
  ASSERT_TRUE(bike_world_create());
  track_name() = "nosuchtrack";
  race_restart(lineup, 0, 0, 0, 5, 1);
  race_free_all();
  EXPECT_EQ(written, std::vector<int>({2, 1})) << "no track: nothing written";
  ASSERT_TRUE(bike_world_create());
}

// In a child with allocation tracking: once the caches are warm, a race
// with a failed reload and the teardown leave the blocks they found.
TEST_F(Teardown, NoBlockLeftAfterTeardown) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stderr)) _exit(3);
    setenv("QV_CHECK_ALLOC", "1", 1);
    mem_reset_for_test();
    int before[3] = {}, after[3] = {};
    for (int round : {0, 1, 2}) {
      if (!g_ode_world && !bike_world_create()) _exit(4);
      before[round] = mem_live_count();
      track_name() = "testtrack";
      restart({1, 2, 2, 2});
      run(20);
      track_name() = "nosuchtrack";   // a failed load, then teardown
      restart({1, 2, 2, 2});
      race_free_all();
      after[round] = mem_live_count();
    }
    _exit(after[1] == before[1] && after[2] == before[2] && after[2] > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "blocks grew from one race to the next";
}

std::string ride_digest(int timing) {
  g_tick = 0;
  int lineup[MAX_RIDERS] = {};
  for (int i = 0; i < 20; i++) lineup[i] = LINEUP_ROBOT;
  race_restart(lineup, 0, 0, 0, 5, 0);
  g_race_hooks.robot_tick = race_standin_rider;
  g_race_start_tick = 256;   // the drop early, so the short ride moves
  g_race_timing = timing;
  for (int i = 0; i < 768; i++) race_step();
  g_race_timing = 0;
  char out[41];
  race_state_digest(out);
  return out;
}

TEST_F(Teardown, ARiddenRaceHasOneDigest) {
  const std::string a = ride_digest(0);
  EXPECT_EQ(a.size(), 40u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  for (double &s : g_race_phase_seconds) s = 0;
  const std::string b = ride_digest(1);
  EXPECT_EQ(b, a) << "timing changes nothing";
  double timed = 0;
  for (double s : g_race_phase_seconds) timed += s;
  EXPECT_GT(timed, 0.0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string c = ride_digest(0);
    _exit(write(fds[1], c.data(), c.size()) == (ssize_t)c.size() ? 0 : 1);
  }
  close(fds[1]);
  char child[41] = {};
  EXPECT_EQ(read(fds[0], child, 40), 40);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(std::string(child), a) << "a child process rides the same race";
  race_step();
  char later[41];
  race_state_digest(later);
  EXPECT_NE(std::string(later), a) << "one more tick changes it";
}

}  // namespace
