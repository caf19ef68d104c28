// Robots racing on the sample tracks with mkdata's lines: every robot
// finishes two laps, bodies stay finite, nobody needs towing, and a second
// run of the same race makes the same results.
#include <fstream>
#include <regex>
#include <sstream>

#include "core/font.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "race/race_fixture.h"
#include "race/robot_local.h"
#include "render/hud.h"

namespace {

using namespace race_test;

constexpr int k_limit = 128 * 300;

struct RobotRace : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
  }
  static bool finite_bodies(const Bike *b) {
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
      const dReal *p = dBodyGetPosition(b->bodies[k]), *v = dBodyGetLinearVel(b->bodies[k]);
      for (int j = 0; j < 3; j++)
        if (!std::isfinite(p[j]) || !std::isfinite(v[j])) return false;
    }
    return true;
  }
  // Rides until the results freeze or the limit; the most ticks any robot
  // went without a cursor advance after the start.
  static int ride(int riders) {
    int worst_stall = 0;
    const int begin = g_tick;
    while (!g_results_frozen && g_tick - begin < k_limit) {
      race_step();
      if (g_tick < g_race_start_tick + 5 * 128) continue;
      for (int s = 0; s < riders; s++) {
        const Bike *b = g_riders[s];
        if (b && !b->finished) worst_stall = std::max(worst_stall, g_tick - b->robot_advance_tick);
      }
    }
    return worst_stall;
  }
  static std::string results() {
    std::ifstream in(home() + "/Quorvex/results.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Only the date differs between runs.
    return std::regex_replace(s, std::regex("Date=[0-9]*"), "Date=");
  }
};

TEST_F(RobotRace, EightRobotsFinishTwoLapsOnBothSampleTracks) {
  for (const char *track : {"testtrack", "valley"}) {
    track_name() = track;
    g_tick = 0;
    restart(std::vector<int>(8, LINEUP_ROBOT), 0, 2);
    ASSERT_EQ(occupied(), 8) << track;
    const int stall = ride(8);
    int finished = 0;
    for (int s = 0; s < 8; s++) {
      finished += g_riders[s]->finished;
      EXPECT_TRUE(finite_bodies(g_riders[s])) << track << " slot " << s;
      EXPECT_GT(bike_gate_get_index(g_riders[s]), 0) << track << " slot " << s;
    }
    EXPECT_EQ(finished, 8) << track;
    EXPECT_LT(stall, 19 * 128) << track << ": a robot waited for the tow";
  }
}

TEST_F(RobotRace, TheSameRaceTwiceWritesTheSameResults) {
  std::string runs[2];
  for (std::string &text : runs) {
    std::remove((home() + "/Quorvex/results.txt").c_str());
    g_tick = 0;
    restart(std::vector<int>(8, LINEUP_ROBOT), 0, 2);
    ride(8);
    ASSERT_TRUE(g_results_frozen);
    text = results();
  }
  EXPECT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
}

// A two-lap race of two robots to its end, then the frozen results table
// drawn in a window: what it says is what "@results.txt" says (rows in the
// same order, numbers, laps, best laps, the second rider's gap and the race
// time to the millisecond).
TEST_F(RobotRace, TwoRobotResultsTableSaysWhatTheResultsFileSays) {
  if (!video_available()) GTEST_SKIP() << "no display";
  std::remove((home() + "/Quorvex/results.txt").c_str());
  g_tick = 0;
  restart({LINEUP_ROBOT, LINEUP_ROBOT}, 0, 2);
  ride(2);
  ASSERT_TRUE(g_results_frozen);
  struct Row {
    std::string number;
    int laps, blap;
    double total, best;
  };
  std::vector<Row> rows;
  {
    std::istringstream in(results());
    std::string line;
    std::getline(in, line);   // header
    std::getline(in, line);   // column titles
    while (std::getline(in, line) && line.size() > 2) {
      char number[8] = {}, model[32] = {};
      Row r;
      int tm, ts, tms, bm, bs, bms;
      ASSERT_EQ(std::sscanf(line.c_str(), " %7s | %31s | %d | %d:%d.%d | %d | %d:%d.%d", number, model,
                            &r.laps, &tm, &ts, &tms, &r.blap, &bm, &bs, &bms),
                10)
          << line;
      r.number = number;
      r.total = tm * 60 + ts + tms / 1000.0;
      r.best = bm * 60 + bs + bms / 1000.0;
      rows.push_back(r);
    }
  }
  ASSERT_EQ(rows.size(), 2u) << results();

  ZaplDisplay *window = zapl_gl_open("Quorvex results test", 1280, 1024, 32, 0, 24, 0, 0);
  ASSERT_TRUE(window);
  ZaplFrame *f = nullptr;
  for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(window)); i++) zapl_sleep(0, 10000);
  ASSERT_TRUE(f);
  font_load_all();
  text_record_enable(1);
  g_window_width = f->width;
  g_window_height = f->height;
  hud_draw_status(g_viewed_slot);
  text_record_frame_end(g_tick);
  std::vector<TextRecordEntry> texts;
  for (int i = 0; i < text_record_count(1); i++) texts.push_back(*text_record_entry(1, i));
  text_record_enable(0);
  font_free_all();
  zapl_gl_close(window);

  auto find = [&](const std::string &s) -> const TextRecordEntry * {
    for (const TextRecordEntry &t : texts)
      if (s == t.text) return &t;
    return nullptr;
  };
  EXPECT_TRUE(find("Final Results"));
  char buf[64];
  const int ms = (int)(rows[0].total * 1000 + 0.5);
  std::snprintf(buf, sizeof buf, "Total Race Time: %d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
  EXPECT_TRUE(find(buf)) << buf;
  float row_top[2] = {};
  for (int p = 0; p < 2; p++) {
    const TextRecordEntry *pos = find(std::to_string(p + 1));
    ASSERT_TRUE(pos) << "row " << p + 1;
    row_top[p] = pos->box[1];
    auto in_row = [&](const std::string &s) {
      for (const TextRecordEntry &t : texts)
        if (s == t.text && std::fabs(t.box[1] - pos->box[1]) < 2) return true;
      return false;
    };
    std::snprintf(buf, sizeof buf, "%3s", rows[p].number.c_str());
    EXPECT_TRUE(in_row(buf)) << "row " << p + 1 << " number " << buf;
    EXPECT_TRUE(in_row("L" + std::to_string(rows[p].laps))) << "row " << p + 1;
    EXPECT_EQ(rows[p].laps, 2) << "row " << p + 1;
    EXPECT_TRUE(in_row("(" + std::to_string(rows[p].blap) + ")")) << "row " << p + 1;
    const int best = (int)(rows[p].best * 1000 + 0.5);
    std::snprintf(buf, sizeof buf, "%d:%02d.%03d", best / 60000, best / 1000 % 60, best % 1000);
    EXPECT_TRUE(in_row(buf)) << "row " << p + 1 << " best " << buf;
    // The gap column: 0.000 for the winner, the time behind it for the
    // second; the file's times are cut to the millisecond and the gap is
    // rounded, so they may differ by half a millisecond more.
    bool gap = false;
    for (const TextRecordEntry &t : texts) {
      const std::string s = t.text;
      if (std::fabs(t.box[1] - pos->box[1]) >= 2 || s.size() != 7 || s.find('.') != 3) continue;
      EXPECT_NEAR(std::atof(s.c_str()), p == 0 ? 0 : rows[1].total - rows[0].total, 0.0015)
          << "row " << p + 1 << " gap " << s;
      gap = true;
    }
    EXPECT_TRUE(gap) << "row " << p + 1;
  }
  EXPECT_GT(row_top[1], row_top[0]) << "the second row below the first";
}

}  // namespace
