// Whole races on the test track with the real restart and race step: three
// scripted riders (the local one in slot 0, robots in 1 and 2) ride to the
// end, and code of the test's own recomputes from the gate ticks what
// "@results.txt" must say, to the printed digit.
#include <regex>

#include "race/race_fixture.h"
#include "race/scripted_rider.h"

namespace {

using namespace race_test;

// At 128 ticks a second this is 240 s; it ends ride() when a race never freezes its results.
constexpr int k_limit = 128 * 240;   // ticks a race may take

struct RaceAccept : RaceTrack {
  static std::string results_path() { return home() + "/Quorvex/results.txt"; }
  void SetUp() override {
    RaceTrack::SetUp();
    scripted_three_riders();
    // A file left by an earlier race would otherwise be compared as this one's, and the gateless
    // test relies on there being none.
    std::remove(results_path().c_str());
  }
  void TearDown() override {
    scripted_reset_all();
    RaceTrack::TearDown();
  }
  // Rides until the results freeze (or the limit); the ticks it took.
  static int ride() {
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < k_limit) scripted_race_step(0);
    return g_tick - begin;
  }
};

// ---- The test's own reading of the gate ticks ----------------------------------

struct Rider {
  int slot, gates, total;   // total: ticks of the last passing plus penalty
  std::vector<int> ticks;
};

std::vector<int> ticks_of(const Bike *b) {
  std::vector<int> t;
  for (int g = 0; g < bike_gate_get_index(b); g++) t.push_back(bike_gate_get_tick(b, g));
  return t;
}

// Passing index of the line that closes a lap, counting laps from 1. With a first lap of 4
// passings and later ones of 6, lap 1 ends at passing 3 and lap 2 at 4 - 1 + 6 = 9.
int lap_end(int lap) { return g_firstlap_len - 1 + g_normallap_len * (lap - 1); }

// The others' usual ticks over passings a..b: per rider the mean over its
// laps that hold the whole stretch, then the mean over riders.
int usual_ticks(const std::vector<Rider> &riders, int a, int b) {
  long long sum = 0, count = 0;
  for (const Rider &r : riders) {
    long long own = 0, laps = 0;
    const int n = g_normallap_len;
    // A stretch in the first lap is looked up there alone; a later one is moved back to its place
    // in lap 2 and then stepped a lap at a time. With lap lengths 4 and 6, passings 12..14 start
    // at 4 + 8 % 6 = 6, so 6..8 is tried first and then 12..14.
    for (int x = a < g_firstlap_len ? a : g_firstlap_len + (a - g_firstlap_len) % n, z = x + (b - a);
         z < (int)r.ticks.size(); x += n, z += n) {
      bool whole = true;
      // x is -1 when the race's first gates were missed, so the check starts at passing 0. One
      // missed gate rules out that lap, not the rider's other laps.
      for (int g = std::max(x, 0); g <= z; g++) whole = whole && r.ticks[g] >= 0;
      const int t0 = x < 0 ? 0 : r.ticks[x];   // from before the first gate: tick 0
      if (whole && r.ticks[z] >= t0) own += r.ticks[z] - t0, laps++;
      if (a < g_firstlap_len) break;
    }
    if (laps) sum += own / laps, count++;
  }
  // Both means drop their fractions. With no complete example from any rider the stretch is taken
  // as 7680 ticks, one minute.
  return count ? (int)(sum / count) : 7680;
}

std::vector<Rider> recompute() {
  std::vector<Rider> riders;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s]) riders.push_back({s, bike_gate_get_index(g_riders[s]), 0, ticks_of(g_riders[s])});
  // The ticks of the whole field must be gathered before this loop, because usual_ticks reads
  // across all riders.
  for (Rider &r : riders) {
    int owed = 0, last = 0;
    for (int g = 0; g < (int)r.ticks.size(); g++) {
      if (r.ticks[g] < 0) continue;
      int missed = 0;
      while (g - missed - 1 >= 0 && r.ticks[g - missed - 1] < 0) missed++;
      // A gap costs the usual time for the stretch plus one second, less the time the rider took,
      // but not below zero. If the others need 400 ticks and the cutter took 200, it owes 400 +
      // 128 - 200 = 328; had it taken 600, it would owe 0.
      if (missed) owed += std::max(0, usual_ticks(riders, g - missed - 1, g) + 128 - (r.ticks[g] - last));
      last = r.ticks[g];
    }
    r.total = last + owed;
  }
  // More gates beat a lower total, and the slot breaks exact ties, so the order is fully
  // determined even though std::sort is not stable.
  std::sort(riders.begin(), riders.end(), [](const Rider &a, const Rider &b) {
    return a.gates != b.gates ? a.gates > b.gates : a.total != b.total ? a.total < b.total : a.slot < b.slot;
  });
  return riders;
}

std::string clock_text(float seconds) {
  // Cuts the milliseconds instead of rounding them: one tick is 7.8125 ms and prints as 0:00.007.
  const long ms = (long)std::trunc((double)seconds * 1000.0);
  char t[32];
  std::snprintf(t, sizeof t, "%3ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return t;
}

// The file the race must have written, Date aside.
std::string expected_results(const std::vector<Rider> &riders) {
  char line[256];
  std::snprintf(line, sizeof line, "Time=%.2f|Laps=%d|Track=testtrack|Date=@\r\n",
                g_race_duration_ticks / 128.0, g_race_extra_laps);
  std::string text = line;
  text += " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n";
  for (const Rider &r : riders) {
    const Bike *b = g_riders[r.slot];
    // With lap lengths 4 and 6, 3 gates give 0 laps, 9 give (9 - 4) / 6 + 1 = 1 and 10 give 2.
    const int laps = r.gates < g_firstlap_len ? 0 : (r.gates - g_firstlap_len) / g_normallap_len + 1;
    int best = 0, best_ticks = 0;
    // The first lap is never a best lap. A lap with a missed line at either end is passed over, an
    // equal time keeps the earlier lap, and with no candidate the columns show 0 and a zero time.
    for (int l = 2; l <= laps; l++) {
      const int t0 = r.ticks[lap_end(l - 1)], t1 = r.ticks[lap_end(l)];
      if (t0 < 0 || t1 < 0 || t1 == t0) continue;
      if (best == 0 || t1 - t0 < best_ticks) best = l, best_ticks = t1 - t0;
    }
    std::snprintf(line, sizeof line, "%4s | %12s | %4d | ", bike_get_number(b), bike_get_model_name(b), laps);
    text += line + clock_text((float)((r.total - g_race_start_tick) / 128.0));
    std::snprintf(line, sizeof line, " | %4d | ", best);
    text += line + clock_text((float)(best_ticks / 128.0)) + "\r\n";
  }
  for (const Rider &r : riders) {
    text += "\r\n" + std::to_string(r.gates) + "\r\n";
    for (int g = 0; g < r.gates; g++) {
      if (r.ticks[g] < 0) std::snprintf(line, sizeof line, "%8d", -1);
      else std::snprintf(line, sizeof line, "%8.3f", (r.ticks[g] - g_race_start_tick) / 128.0);
      // Breaks the row after a lap line, with lengths 4 and 6 after passings 3 and 9; the rider's
      // last passing ends its row too, even in mid-lap.
      const bool lap_line = g + 1 >= g_firstlap_len && (g + 1 - g_firstlap_len) % g_normallap_len == 0;
      text += line + std::string(lap_line || g == r.gates - 1 ? "\r\n" : " ");
    }
  }
  return text;
}

void expect_results_file(const std::string &path) {
  const std::string text = fixtures::read_file(path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\\|Date=([0-9]+)\r\n"))) << text;
  std::string expected = expected_results(recompute());
  // The date is the one field not recomputed, so it is taken from the file itself; the rest must
  // match byte for byte.
  expected.replace(expected.find('@'), 1, m[1].str());
  EXPECT_EQ(text, expected);
}

TEST_F(RaceAccept, ThreeRidersTwoLapsWriteWhatTheTicksSay) {
  restart({LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT}, 0, 2);
  ASSERT_EQ(g_rider_kind[0], RIDER_LOCAL);
  ride();
  ASSERT_EQ(g_results_frozen, 1) << "frozen within 240 s";
  for (int s = 0; s < 3; s++) {
    EXPECT_TRUE(g_riders[s]->finished) << "slot " << s;
    EXPECT_EQ(bike_gate_get_index(g_riders[s]), 10) << "slot " << s << ": two laps";
    for (int g = 0; g < 10; g++) EXPECT_GE(bike_gate_get_tick(g_riders[s], g), 0) << "slot " << s << " gate " << g;
  }
  expect_results_file(results_path());
  const std::vector<Rider> order = recompute();
  for (int i = 0; i < 3; i++) EXPECT_EQ(g_final_standings[i].slot, order[i].slot) << "place " << i;
}

TEST_F(RaceAccept, ASkippedGateCostsWhatTheOthersNeeded) {
  scripted_rider(2).skip = {7};   // gate 1 on lap 2
  restart({LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT}, 0, 2);
  ride();
  ASSERT_EQ(g_results_frozen, 1);
  Bike *cutter = g_riders[2];
  ASSERT_TRUE(cutter->finished);
  EXPECT_EQ(bike_gate_get_tick(cutter, 7), -1);
  EXPECT_GE(bike_gate_get_tick(cutter, 8), 0);
  const std::vector<Rider> order = recompute();
  const Rider &r = *std::find_if(order.begin(), order.end(), [](const Rider &x) { return x.slot == 2; });
  // Makes sure a penalty was really added; with none owed, the standings check below would pass
  // without testing one.
  EXPECT_GT(r.total, r.ticks[9]) << "the cut was quicker than the others' stretch";
  const StandingsEntry *e = std::find_if(g_final_standings, g_final_standings + 3,
                                         [](const StandingsEntry &x) { return x.slot == 2; });
  EXPECT_EQ(e->tick, r.total);
  EXPECT_EQ(e->gates, 10);
  expect_results_file(results_path());
}

TEST_F(RaceAccept, ATimedRaceEndsOnTheLapAfterTimeIsUp) {
  const int duration = 60 * 128;
  restart({LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT}, duration, 1);
  EXPECT_EQ(g_race_final_lap, 1000000);
  ride();
  ASSERT_EQ(g_results_frozen, 1);
  // The first lap line anybody passed once the time was up.
  const int end = g_race_start_tick + duration;
  // Walks the lap lines until the earliest rider over one is at or past the end tick. If that line
  // closes lap 3, lap 4 must be the final one.
  int lap = 1;
  for (;; lap++) {
    int first = INT32_MAX;
    for (int s = 0; s < 3; s++) {
      const int t = bike_gate_get_tick(g_riders[s], lap_end(lap));
      if (t >= 0) first = std::min(first, t);
    }
    ASSERT_NE(first, INT32_MAX) << "lap " << lap;
    if (first >= end) break;
  }
  EXPECT_EQ(g_race_final_lap, lap + 1);
  EXPECT_NE(g_race_halfway_lap, 1000000);
  for (int s = 0; s < 3; s++) {
    EXPECT_TRUE(g_riders[s]->finished) << "slot " << s;
    EXPECT_EQ(bike_lap_get(g_riders[s]), g_race_final_lap) << "slot " << s << " finished on the final lap";
  }
  expect_results_file(results_path());
}

TEST_F(RaceAccept, AGatelessTrackNeverEnds) {
  const std::string dir = home() + "/Quorvex/gateless";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp -r '" + game() + "/testtrack/.' '" + dir + "' && sed -i "
                         "'/^checkpoints:/,$d' '" + dir + "/timing_gates' && echo checkpoints: >> '" + dir +
                         "/timing_gates'").c_str()),
            0);
  track_name() = "gateless";
  restart({LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT}, 0, 2);
  ASSERT_EQ(g_gate_count, 0);
  ASSERT_EQ(occupied(), 3);
  // 5000 ticks are about 39 s, and the gate drops by tick 1919 at the latest, so the race is under
  // way for over 3000 of them.
  for (int i = 0; i < 5000; i++) scripted_race_step(0);
  for (int s = 0; s < 3; s++) {
    EXPECT_FALSE(g_riders[s]->finished) << "slot " << s;
    EXPECT_FALSE(bike_check_finished(g_riders[s])) << "slot " << s;
    EXPECT_EQ(bike_gate_get_index(g_riders[s]), 0);
  }
  EXPECT_EQ(g_results_frozen, 0);
  EXPECT_EQ(g_standings_count, 3);
  struct stat st;
  EXPECT_NE(stat(results_path().c_str(), &st), 0) << "no results file";
}

}  // namespace
