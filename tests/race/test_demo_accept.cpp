// Whole recorded races on the test track with the scripted riders: the
// replay ends with the live race's results and re-packs every recorded
// state, playbacks and recordings repeat byte for byte, and a time trial
// keeps the ghost of its fastest lap.
#include <chrono>
#include <regex>
#include <sstream>

#include "race/demo_fixture.h"
#include "platform/platform_fixture.h"
#include "race/scripted_rider.h"

namespace {

using namespace demo_test;

constexpr int kLimit = 128 * 240;   // ticks a race may take

std::string results_path() { return RaceTrack::home() + "/Quorvex/results.txt"; }

struct DemoAccept : DemoRace {
  void SetUp() override {
    DemoRace::SetUp();
    scripted_three_riders();
    std::remove(results_path().c_str());
  }
  void TearDown() override {
    scripted_reset_all();
    DemoRace::TearDown();
  }
  // The scripted race, recorded; the live results file.
  std::string record_race(int riders = 3, int laps = 2) {
    g_tick = 0;
    int lineup[MAX_RIDERS] = {LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT};
    for (int s = riders; s < 3; s++) lineup[s] = 0;
    race_restart(lineup, 0, 1, 0, laps, 0);
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < kLimit) scripted_race_step(0);
    EXPECT_EQ(g_results_frozen, 1) << "the live race ends";
    demo_record_stop();
    return fixtures::read_file(results_path());
  }
};

// "@results.txt" in numbers: the header without its date, per row number,
// bike, laps, total and best; per rider its gate times (-1 none).
struct Results {
  std::string header;
  std::vector<std::vector<std::string>> rows;
  std::vector<double> totals, bests;
  std::vector<std::vector<double>> gates;
};

double clock_seconds(const std::string &t) {
  int m = 0;
  double s = 0;
  std::sscanf(t.c_str(), "%d:%lf", &m, &s);
  return m * 60 + s;
}

Results parse_results(const std::string &text) {
  Results r;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  r.header = std::regex_replace(line, std::regex("Date=[0-9]+"), "Date=");
  std::getline(in, line);   // column titles
  while (std::getline(in, line) && line != "\r") {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, '|');) f.push_back(std::regex_replace(c, std::regex("^ +| +\r?$"), ""));
    if (f.size() != 6) break;
    r.rows.push_back({f[0], f[1], f[2], f[4]});
    r.totals.push_back(clock_seconds(f[3]));
    r.bests.push_back(clock_seconds(f[5]));
  }
  while (std::getline(in, line)) {
    if (line == "\r") continue;
    const int n = std::atoi(line.c_str());
    std::vector<double> g;
    while ((int)g.size() < n && in >> line) g.push_back(std::atof(line.c_str()));
    r.gates.push_back(g);
    std::getline(in, line);
  }
  return r;
}

void expect_same_results(const std::string &live_text, const std::string &played_text, size_t riders = 3) {
  const Results live = parse_results(live_text), played = parse_results(played_text);
  EXPECT_EQ(played.header, live.header);
  ASSERT_EQ(played.rows.size(), riders) << played_text;
  EXPECT_EQ(played.rows, live.rows) << "riders, order, laps and best laps";
  const double close = 4.0 / 128 + 0.0011;   // and the printed rounding
  for (size_t i = 0; i < live.totals.size() && i < played.totals.size(); i++) {
    EXPECT_NEAR(played.totals[i], live.totals[i], close) << "total of row " << i;
    EXPECT_NEAR(played.bests[i], live.bests[i], close) << "best of row " << i;
  }
  ASSERT_EQ(played.gates.size(), live.gates.size());
  for (size_t r = 0; r < live.gates.size(); r++) {
    ASSERT_EQ(played.gates[r].size(), live.gates[r].size()) << "rider " << r;
    for (size_t g = 0; g < live.gates[r].size(); g++)
      EXPECT_NEAR(played.gates[r][g], live.gates[r][g], close) << "rider " << r << " gate " << g;
  }
}

// Codes of a re-packed frame against the recorded one: the packer's bit of
// byte 18 aside, a quaternion code may move by one and the bike may stand
// higher (a rim lifted out of the ground). The dab bit of the control byte
// shows the replayed bike's own dab level, which rises and falls at its own
// rates after the recorded rider's feet, so it is left out too.
bool repacks(const uint8_t *got, const uint8_t *want, std::string *why) {
  auto u24 = [](const uint8_t *p) { return (int)(p[0] | p[1] << 8 | p[2] << 16); };
  auto u16 = [](const uint8_t *p) { return (int)(p[0] | p[1] << 8); };
  if (u24(got) != u24(want) || u24(got + 6) != u24(want + 6)) return *why = "x or z", false;
  if (u24(got + 3) < u24(want + 3)) return *why = "y below", false;
  for (int at : {9, 11, 13, 15, 26, 28, 30, 32})
    if (std::abs(u16(got + at) - u16(want + at)) > 1) return *why = "quaternion at " + std::to_string(at), false;
  for (int at = 17; at < FRAME_SIZE; at++) {
    if (at >= 26 && at < 34) continue;
    const int mask = at == 18 ? ~1 : at == 36 ? ~8 : ~0;
    const int g = got[at] & mask, w = want[at] & mask;
    // Wheel angles go round: codes 255 and 0 lie next to each other.
    if ((at == 34 || at == 35) && std::min((g - w + 256) % 256, (w - g + 256) % 256) <= 1) continue;
    if (g != w) return *why = "byte " + std::to_string(at) + " " + std::to_string(g) + " want " + std::to_string(w), false;
  }
  return true;
}

TEST_F(DemoAccept, ARecordedRaceReplaysToItsResults) {
  const std::string live = record_race();
  const std::string bytes = recorded();
  const std::string file = root() + "/race.qvdemo";
  fixtures::write_file(file, bytes);
  const DemoFile d = walk_demo(bytes, 3);
  ASSERT_TRUE(d.tiles);
  std::map<std::pair<int, int>, std::string> frames;   // (ordinal, tick) -> frame
  for (const Packet &p : d.packets)
    for (size_t e = 0; p.type == DEMO_PACKET_STATES && e < p.length; e += DEMO_ENTRY_BYTES)
      frames[{(uint8_t)p.payload[e], (int)get_u32(p.payload, e + 1)}] = p.payload.substr(e + 5, FRAME_SIZE);

  std::remove(results_path().c_str());
  std::vector<std::string> first;   // every tick's poses of the first playback
  for (int pass = 0; pass < 2; pass++) {
    play(file);
    ASSERT_EQ(g_demo_rider_count, 3);
    int compared = 0, bad = 0, index = 0;
    std::string why;
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < kLimit) {
      const int t = g_tick;
      race_step();
      std::string poses;
      for (int r = 0; r < 3; r++) {
        const int slot = g_demo_rider_slot[r];
        uint8_t f[FRAME_SIZE];
        frame_pack(g_riders[slot], f);
        poses.append((const char *)f, FRAME_SIZE);
        auto at = frames.find({r, t});
        if (at == frames.end()) continue;
        compared++;
        if (!repacks(f, (const uint8_t *)at->second.data(), &why) && bad++ < 5)
          ADD_FAILURE() << "rider " << r << " tick " << t << ": " << why;
      }
      if (pass == 0) first.push_back(poses);
      else if (index < (int)first.size() && poses != first[(size_t)index] && bad++ < 5)
        ADD_FAILURE() << "second playback differs at tick " << t;
      index++;
    }
    EXPECT_GT(compared, 1000) << "pass " << pass;
    EXPECT_EQ(g_results_frozen, 1) << "the replay ends, pass " << pass;
    if (pass == 1) {
      EXPECT_EQ(index, (int)first.size()) << "both playbacks end on the same tick";
    }
    expect_same_results(live, fixtures::read_file(results_path()));
  }

  // The same race recorded again is the same file.
  std::remove(results_path().c_str());
  record_race();
  EXPECT_TRUE(recorded() == bytes) << "a second recording differs";
}

TEST_F(DemoAccept, TheGhostKeepsTheFastestLap) {
  const std::string dir = home() + "/Quorvex/testtrack";
  std::system(("rm -rf '" + dir + "'").c_str());
  race_restart(nullptr, 0, 0, 0, 1000, 0);
  ASSERT_TRUE(g_riders[0]);
  const float speeds[] = {22, 22, 20, 24, 18};   // the run-up, then four timed laps
  int crossings = 0;
  std::vector<std::string> ghost_after;          // "fastlap.qvdemo" after each timed lap
  std::vector<int> laps;                         // each timed lap as the cycle measured it
  std::vector<int> crossing_ticks;
  int shifted_checked = 0;
  std::map<int, std::string> ghost_frames;       // the ghost file's entries by tick
  for (int i = 0; i < 6 * kLimit && crossings < 5; i++) {
    scripted_rider(0).speed = speeds[crossings];
    const int before = bike_gate_get_index(g_riders[0]);
    const int t = g_tick;
    scripted_race_step(0);
    if (bike_gate_get_index(g_riders[0]) < before) {   // the lap line: a new attempt
      crossings++;
      crossing_ticks.push_back(t);
      if (crossings >= 2) {
        laps.push_back(g_tt_last_lap_ticks);
        ghost_after.push_back(fixtures::read_file(dir + "/fastlap.qvdemo"));
      }
      ghost_frames.clear();
      const DemoFile g = walk_demo(fixtures::read_file(dir + "/fastlap.qvdemo"), 1);
      for (const Packet &k : g.packets)
        for (size_t e = 0; k.type == DEMO_PACKET_STATES && e < k.length; e += DEMO_ENTRY_BYTES)
          ghost_frames[(int)get_u32(k.payload, e + 1)] = k.payload.substr(e + 5, FRAME_SIZE);
      continue;
    }
    Bike *ghost = g_riders[1];
    if (!ghost) continue;
    EXPECT_EQ(g_rider_kind[1], RIDER_REPLAYED);
    EXPECT_FALSE(bike_is_live(ghost)) << "the ghost is frozen at tick " << t;
    auto at = ghost_frames.find(t - g_demo_tick_offset);
    if (g_demo_first_tick < 0 || at == ghost_frames.end()) continue;
    uint8_t fr[FRAME_SIZE];
    frame_pack(ghost, fr);
    std::string why;
    if (!repacks(fr, (const uint8_t *)at->second.data(), &why) && shifted_checked >= 0)
      ADD_FAILURE() << "ghost at tick " << t << ": " << why, shifted_checked = -1000000;
    shifted_checked++;
  }
  ASSERT_EQ(crossings, 5) << "four timed laps";
  EXPECT_GT(shifted_checked, 500);
  ASSERT_EQ(laps.size(), 4u);
  // The lap by the gate ticks: from one lap line passing to the next.
  for (size_t i = 0; i < laps.size(); i++)
    EXPECT_NEAR(laps[i], crossing_ticks[i + 1] - crossing_ticks[i], 2) << "lap " << i + 1;
  // Lap 1 makes the first ghost, lap 2 (slower) keeps it, lap 3 (fastest)
  // replaces it, lap 4 (slowest) keeps that.
  EXPECT_NE(ghost_after[0], "<missing>");
  EXPECT_EQ(walk_demo(ghost_after[0], 1).header[0].substr(0, 7), "QV06 1 ") << "one rider";
  EXPECT_EQ(ghost_after[1], ghost_after[0]);
  EXPECT_NE(ghost_after[2], ghost_after[1]);
  EXPECT_EQ(ghost_after[3], ghost_after[2]);
  EXPECT_EQ(g_tt_best_lap_ticks, *std::min_element(laps.begin(), laps.end()));
  EXPECT_EQ(g_tt_best_lap_ticks, laps[2]);
  EXPECT_EQ(g_tt_last_lap_ticks, laps[3]);
}

// The game plays the recorded race as the harness does: the same results
// but the date, and the same digest at the demo's last tick + 1536. One lap
// keeps the real-time run short.
TEST_F(DemoAccept, GameWindowReplaysTheRaceAsTheHarness) {
  if (!video_available()) GTEST_SKIP() << "no display";
  if (access(game_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "no game binary";
  record_race(3, 1);
  const std::string bytes = recorded(), file = root() + "/race1.qvdemo";
  fixtures::write_file(file, bytes);
  const DemoFile d = walk_demo(bytes, 3);
  ASSERT_FALSE(d.packets.empty());
  const int until = d.packets.back().tick + 1536;
  std::remove(results_path().c_str());
  play(file);
  while (g_tick < until) race_step();
  ASSERT_EQ(g_results_frozen, 1);
  const std::string harness = fixtures::read_file(results_path());
  char digest[41];
  race_state_digest(digest);

  const std::string home = root() + "/race_home";
  fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
  const std::string log = run_game(game(), home, {"--nosound", "--hidden-hud", file}, until);
  const std::string want = "Race digest at tick " + std::to_string(until) + ": " + digest;
  EXPECT_NE(log.find(want), std::string::npos) << want;
  const std::string played = fixtures::read_file(home + "/Quorvex/results.txt");
  const std::regex date("Date=[0-9]+");
  EXPECT_EQ(std::regex_replace(played, date, "Date="), std::regex_replace(harness, date, "Date="));
}

TEST_F(DemoAccept, GameWindowWarpsThroughAOneRiderReplay) {
  if (!video_available()) GTEST_SKIP() << "no display";
  if (access(game_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "no game binary";
  const std::string live = record_race(1, 1);
  const std::string bytes = recorded(), file = root() + "/alone.qvdemo";
  fixtures::write_file(file, bytes);
  const DemoFile d = walk_demo(bytes, 1);
  ASSERT_FALSE(d.packets.empty());
  const double race_seconds = d.packets.back().tick / 128.0;
  const std::string home = root() + "/warp_home";
  fixtures::write_file(home + "/Quorvex/config", "video_mode=Windowed\n");
  const auto start = std::chrono::steady_clock::now();
  run_game(game(), home, {"--nosound", "--hidden-hud", "--warp", file}, d.packets.back().tick + 1536);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(took, race_seconds / 2) << "a race of " << race_seconds << " s";
#else
  (void)took, (void)race_seconds;   // the sanitizer build runs too slowly for a time check
#endif
  expect_same_results(live, fixtures::read_file(home + "/Quorvex/results.txt"), 1);
}

}  // namespace
