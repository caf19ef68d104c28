// The line database without a track: scores and the slot to evict, segment
// crossing, the ct03 files (round trip, overfull sections, counters
// halved, malformed files) and pruning of a crowded section.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/vfs.h"
#include "race/lines_db_fixture.h"

namespace {

using namespace lines_test;

struct Lines : LinesDb {};

TEST_F(Lines, ScoreRewardsTestedLinesAndChargesFailures) {
  // With 128 ticks to the second, 5 s are 640. A tested line adds 640 * failures / (runs +
  // failures) to its average: 3 runs and 1 failure give 2400 / 3 = 800 plus 640 / 4 = 160. The
  // empty slot's 1000000 * 5 / 4 is far worse than the score of the lines above it.
  struct Case {
    const char *name;
    int rec2, runs, sum2, failures, score;
  } cases[] = {
      {"untested: 5/4 of the recorded time", 1000, 0, 0, 0, 1250},
      {"untested with a failure: plus 5 s", 1000, 0, 0, 1, 1250 + 640},
      {"tested: average time", 1000, 4, 3200, 0, 800},
      {"tested with failures: share of 5 s", 1000, 3, 2400, 1, 800 + 160},
      {"empty slot", 1000000, 0, 0, 0, 1250000},
  };
  for (const Case &c : cases) {
    RidingLine l{};
    l.rec_time2 = c.rec2;
    l.runs = c.runs;
    l.time_sum2 = c.sum2;
    l.failures = c.failures;
    EXPECT_EQ(lines_score(&l), c.score) << c.name;
  }
}

TEST_F(Lines, EvictionPicksTheWorstAndSparesGoodLinesAndUniqueOnes) {
  EXPECT_EQ(lines_pick_evict(0), -1) << "an empty section has no candidate";
  EXPECT_EQ(lines_pick_evict(99), -1) << "no such section";
  // Two alike lines (first points within 2 ft) and one far away with the
  // same raw score: the unique one scores 3/4 and stays.
  fill(0, 0, straight(0, 0, 3), 1000);
  fill(0, 1, straight(0, 1, 3), 1000);
  fill(0, 2, straight(100, 100, 3), 1200);
  EXPECT_EQ(lines_pick_evict(0), 0) << "ties go to the lowest slot; the lone line scores 900";
  // A good line (runs > failures) is not a candidate while good <= 22.
  fill(0, 0, straight(0, 0, 3), 1000, 5, 100000, 0);
  // Slot 0 averages 100000 / 5 = 20000 and would be the worst by far, but as a good line it is
  // passed over.
  EXPECT_EQ(lines_pick_evict(0), 1);
  lines_clear_all();
  // Averages rise by 2 a slot, from 1000 to 1088, and as all lines share their points none gets
  // the lower score of a unique one.
  for (int i = 0; i < LINES_PER_SECTION; i++) fill(0, i, straight(0, 0, 3), 1000, 5, 5000 + 10 * i, 0);
  EXPECT_EQ(lines_pick_evict(0), 44) << "45 good lines: the slowest goes";
  // Ten failures against five runs turn slots 0 to 22 into failing lines. They carry the same
  // penalty, so the slowest of them, slot 22, is the one to go.
  for (int i = 0; i < 23; i++) lines_slot(0, i)->failures = 10;   // 22 good left
  EXPECT_EQ(lines_pick_evict(0), 22) << "with 22 good lines only the failing ones are candidates";
}

// A single call only asks whether c and d lie on different sides of the endless line through a and
// b, with a point on the line counted as non-negative. That is why a segment at x = 20 crosses one
// that ends at x = 10, and why a touch depends on where the other end lies.
TEST_F(Lines, SegmentsCrossIncludingATouchOnTheNonNegativeSide) {
  struct Case {
    const char *name;
    float a[3], b[3], c[3], d[3];
    bool cross;
  } cases[] = {
      {"an X", {0, 0, 0}, {10, 0, 0}, {5, 0, -5}, {5, 0, 5}, true},
      {"parallel", {0, 0, 0}, {10, 0, 0}, {0, 0, 1}, {10, 0, 1}, false},
      {"apart along the line", {0, 0, 0}, {10, 0, 0}, {20, 0, -5}, {20, 0, 5}, true},
      {"touching at an end, other end negative", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {5, 0, -5}, true},
      {"touching at an end, other end positive", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {5, 0, 5}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lines_segments_cross(c.a, c.b, c.c, c.d), c.cross) << c.name;
  }
  // Whole segments: both ways.
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {20, 0, -5}, d[3] = {20, 0, 5};
  // The second call fails: x = 0 and x = 10 are both on one side of the line at x = 20.
  EXPECT_FALSE(lines_segments_cross(a, b, c, d) && lines_segments_cross(c, d, a, b));
}

// ---- Files ---------------------------------------------------------------------

struct LinesFile : LinesDb {
  std::string root;
  void SetUp() override {
    LinesDb::SetUp();
    char tmpl[] = "/tmp/qv_lines_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/game").c_str(), 0755), 0);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("QV_HOME", (root + "/game").c_str(), 1);
    // A file index built on other folders would be stale here; after the shutdown it is built
    // again with the two variables set above.
    vfs_shutdown();
    ASSERT_EQ(mkdir((root + "/home/Quorvex").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/home/Quorvex/linestrack").c_str(), 0755), 0);
    g_track_dir = "linestrack";
    g_lines_file_current = 0;
    g_learn_lines = 1;
  }
  void TearDown() override {
    vfs_shutdown();
    std::system(("rm -rf '" + root + "'").c_str());
    g_track_dir = nullptr;
    g_lines_file_current = -1;
    LinesDb::TearDown();
  }
  std::string path() const { return root + "/home/Quorvex/linestrack/lines_novice"; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string &text) const {
    std::ofstream out(path(), std::ios::binary);
    out << text;
  }
  void load() {
    lines_clear_all();
    vfs_shutdown();   // the index is built afresh and sees the new file
    lines_load_file();
  }
  static int lines_in(int d) {
    int n = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) n += lines_slot(d, i)->point_count > 0;
    return n;
  }
};

TEST_F(LinesFile, WriteLoadWriteIsByteIdentical) {
  // Fractions that are not exact in binary test the printing: six decimals are enough to read
  // 1000.123f and 0.3f back as the same floats, without which the second file could differ.
  std::vector<LinePoint> odd = {{1.5f, 2.25f, -3.125f, -20.5f, 0.3f}, {1000.123f, 0, 7, 1, -0.7f}};
  fill(0, 0, odd, 900, 3, 2700, 1);
  fill(0, 3, straight(10, 20, 4), 1200);
  fill(4, 44, straight(-5, 7, 2), 800, 7, 5600, 0);
  ASSERT_EQ(lines_write_file("lines_novice"), 1);
  const std::string once = read();
  // After the section count and the number of lines in section 0 comes a line's head: 2 points,
  // recorded times 450 and 900, 3 runs, two more values, the sums 1350 and 2700, 1 failure. rfind
  // with position 0 matches only at the start of the text.
  EXPECT_EQ(once.rfind("ct03 5\n2\n2 450 900 3 1000000 1000000 1350 2700 1\n[1.500000 2.250000 -3.125000] -20.500000 0.300000\n", 0), 0u) << once;
  load();
  EXPECT_EQ(lines_in(0), 2);
  EXPECT_EQ(lines_in(4), 1);
  EXPECT_EQ(lines_slot(0, 0)->runs, 3);
  // The file holds no slot numbers, so slot 3 comes back as slot 1. Only the order survives, and
  // that is enough for an identical second file.
  EXPECT_EQ(lines_slot(0, 1)->point_count, 4) << "loaded lines fill the slots from 0";
  ASSERT_EQ(lines_write_file("lines_novice"), 1);
  EXPECT_EQ(read(), once);
  g_learn_lines = 0;
  lines_clear_all();
  EXPECT_EQ(lines_write_file("lines_novice"), 0) << "without learning nothing is written";
  EXPECT_EQ(read(), once);
}

TEST_F(LinesFile, ReadingKeeps45LinesAndHalvesCountersKeepingAverages) {
  // All 60 lines have to be read though 45 fit, or section 1 would be looked for in the middle of
  // section 0. Each point's x is its line number, which tells the kept ones.
  std::string text = "ct03 5\n60\n";
  for (int i = 0; i < 60; i++) text += "1 10 20 0 1000000 1000000 0 0 0\n[" + std::to_string(i) + " 0 0] 1 0\n";
  // Section 1: counters far over the bounds.
  text += "1\n1 10 20 200000 5 5 30000000 90000000 300000\n[0 0 0] 1 0\n";
  put(text);
  load();
  EXPECT_EQ(lines_in(0), 45);
  EXPECT_FLOAT_EQ(lines_slot(0, 44)->points[0].x, 44.0f) << "the first 45 are kept";
  const RidingLine *l = lines_slot(1, 0);
  ASSERT_EQ(l->point_count, 1);
  EXPECT_LE(l->runs, 65535);
  EXPECT_LE(l->time_sum2, 100000000);
  EXPECT_LE(l->failures, 65535);
  EXPECT_EQ(l->time_sum2 / l->runs, 450) << "the average survives the halving";
  EXPECT_EQ(l->time_sum / l->runs, 150);
  // Failures need three halvings to get under 65535: 300000, 150000, 75000, 37500. The counters
  // are halved together, so runs end at 25000 and 11250000 / 25000 is still 450.
  EXPECT_EQ(l->failures, 300000 >> 3);
}

TEST_F(LinesFile, CountersOverTheLimitAreHalvedBeforeTheyAreClamped) {
  struct Case {
    const char *name, *counters;   // runs ... failures of the line head
    int runs, time_sum, time_sum2, failures;
  } cases[] = {
      {"a sum over the limit halves the runs", "40000 5 5 60000000 120000000 0", 20000, 30000000, 60000000, 0},
      {"a sum at the limit stays", "40000 5 5 50000000 100000000 3", 40000, 50000000, 100000000, 3},
      {"failures over the limit halve the runs too", "10 5 5 100 200 70000", 5, 50, 100, 35000},
      {"three halvings", "200000 5 5 30000000 90000000 300000", 25000, 3750000, 11250000, 37500},
      {"no runs: the sums are clamped", "0 5 5 150000000 200000000 0", 0, 100000000, 100000000, 0},
  };
  // Sums may reach 100000000, and one counter over its limit halves all four. With no runs there
  // is no average to keep, so 150000000 is cut to the limit and not halved to 75000000.
  for (const Case &c : cases) {
    put(std::string("ct03 5\n1\n1 10 20 ") + c.counters + "\n[0 0 0] 1 0\n");
    load();
    const RidingLine *l = lines_slot(0, 0);
    ASSERT_EQ(l->point_count, 1) << c.name;
    EXPECT_EQ(l->runs, c.runs) << c.name;
    EXPECT_EQ(l->time_sum, c.time_sum) << c.name;
    EXPECT_EQ(l->time_sum2, c.time_sum2) << c.name;
    EXPECT_EQ(l->failures, c.failures) << c.name;
  }
}

TEST_F(LinesFile, MalformedFilesEndReadingWithoutHarm) {
  // Several texts put a good line behind the bad spot to show whether reading went on. A bad point
  // count costs one entry, and 1e39, which is infinite as a float, costs its slot, with section 1
  // still read; a wrong section count or a negative line count leaves everything after it unread.
  struct Case {
    const char *name, *text;
    int section0, section1;
  } cases[] = {
      {"wrong section count", "ct03 4\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 0},
      {"negative section count ends reading", "ct03 5\n-3\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 0},
      {"huge point count: entry skipped, slot empty",
       "ct03 5\n2\n2000000000 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 1, 1},
      {"negative point count", "ct03 5\n1\n-5 1 1 0 1 1 0 0 0\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 1},
      {"short entry ends reading", "ct03 5\n2\n1 1 1\n", 0, 0},
      {"huge line count with nothing behind", "ct03 5\n2147483647\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 1, 0},
      {"non-finite point empties the slot", "ct03 5\n1\n2 1 1 0 1 1 0 0 0\n[1e39 0 0] 1 0\n[0 0 0] 1 0\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 1},
      {"malformed point", "ct03 5\n1\n2 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n[x\n", 0, 0},
  };
  for (const Case &c : cases) {
    put(c.text);
    load();
    EXPECT_EQ(lines_in(0), c.section0) << c.name;
    EXPECT_EQ(lines_in(1), c.section1) << c.name;
  }
  // A negative failure count would divide the score by zero.
  put("ct03 5\n1\n1 10 20 1 5 5 10 20 -1\n[0 0 0] 1 0\n");
  load();
  EXPECT_EQ(lines_slot(0, 0)->failures, 0);
  EXPECT_EQ(lines_score(lines_slot(0, 0)), 20);
}

TEST_F(LinesFile, AFailedWriteKeepsTheOldFile) {
  fill(0, 0, straight(0, 0, 2), 900);
  ASSERT_EQ(lines_write_file("lines_novice"), 1);
  const std::string old = read();
  // The temporary file's name is taken by a folder: the write fails.
  ASSERT_EQ(mkdir((path() + ".tmp").c_str(), 0755), 0);
  // The database now differs from the file, so an unchanged file shows that nothing of the new
  // state reached it.
  fill(0, 1, straight(0, 0, 3), 900);
  EXPECT_EQ(lines_write_file("lines_novice"), 0);
  EXPECT_EQ(read(), old);
}

TEST_F(LinesFile, PruningBringsACrowdedFirstLapSectionTo43) {
  // 44 parallel lines along x and one that crosses them all.
  for (int i = 0; i < 43; i++) fill(0, i, straight(0, (float)(3 * i), 4), 1000 + i);
  // It runs from z = -10 to 200 past parallels at z = 0 to 126. With 500 it has the best time of
  // the section, so it goes for its crossings and not for its score.
  std::vector<LinePoint> across = {{5, 0, -10, 20, 0}, {6, 0, 200, 20, 0}};
  fill(0, 43, across, 500);
  // A lap section as full is left alone.
  for (int i = 0; i < 44; i++) fill(3, i, straight(0, (float)(3 * i), 4), 1000);
  lines_prune_crowded();
  EXPECT_EQ(lines_in(0), 42) << "the crossing line and the worst one go";
  EXPECT_EQ(lines_slot(0, 43)->point_count, 0) << "the line crossing every other one";
  EXPECT_EQ(lines_in(3), 44);
}

}  // namespace
