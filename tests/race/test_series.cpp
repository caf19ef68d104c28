// Points series: the ".series" reader against hostile files, the standings
// file, the points and group-rank arithmetic, and recording an event from
// the frozen and the live order, also through a whole scripted race.
#include <cstdio>
#include <string>
#include <vector>

#include "core/mem.h"
#include "race/race_fixture.h"
#include "race/scripted_rider.h"

namespace {

using namespace race_test;

std::string values(int count, int first, int step) {
  std::string t;
  for (int i = 0; i < count; i++) t += std::to_string(first + i * step) + " ";
  return t + "\n";
}

// One event on the test track: points 40, 39, ... and overall points
// starting with `overall` (0: the event does not close a group).
std::string event_text(const char *title, const char *track, int overall) {
  return std::string(title) + " " + track + " 3 2\n" + values(40, 40, -1) +
         (overall ? values(40, overall, -1) : values(40, 0, 0));
}

struct Series : RaceTrack {
  static std::string dir() { return home() + "/Quorvex"; }
  void SetUp() override {
    RaceTrack::SetUp();
    grow_init(&g_track_names, (int)sizeof(TrackName));
    for (const char *d : {"testtrack", "mx/sand pit"}) {
      TrackName t = {d, d};
      grow_append(&g_track_names, &t);
    }
    std::system(("mkdir -p '" + dir() + "' && rm -f '" + dir() + "'/*.series*").c_str());
  }
  void TearDown() override {
    series_free_all();
    grow_free(&g_track_names);
    g_results_frozen = 0;
    g_standings_count = 0;
    RaceTrack::TearDown();
  }
  // Writes the file into the home folder and loads it into record 0.
  static int load(const std::string &name, const std::string &text, const std::string &standings = "") {
    fixtures::write_file(dir() + "/" + name, text);
    if (!standings.empty()) fixtures::write_file(dir() + "/" + name + "_standings", standings);
    const int ok = series_load_file(name.c_str(), 0);
    if (ok) g_series_count = 1;
    return ok;
  }
};

const std::string k_good = "\"Summer Cup\" 3 Amateur 7 12 33\n2\n" + event_text("Opener", "testtrack", 0) +
                           event_text("\"Sand Final\"", "\"mx/sand pit\"", 100);

TEST_F(Series, ReadsTitlesRidersEventsAndTracks) {
  ASSERT_TRUE(load("cup.series", k_good));
  const SeriesRecord &sr = g_series[0];
  EXPECT_STREQ(sr.title, "Summer Cup");
  EXPECT_STREQ(sr.standings_file, "@cup.series_standings");
  EXPECT_EQ(sr.riders, 3);
  EXPECT_EQ(sr.skill, 1);
  EXPECT_EQ(sr.numbers[0], 7);
  EXPECT_EQ(sr.numbers[2], 33);
  ASSERT_EQ(sr.event_count, 2);
  EXPECT_EQ(sr.events_done, 0);
  EXPECT_STREQ(sr.events[0].title, "Opener");
  EXPECT_EQ(sr.events[0].track, 0);
  EXPECT_EQ(sr.events[0].minutes, 3);
  EXPECT_EQ(sr.events[0].laps, 2);
  EXPECT_EQ(sr.events[0].points[39], 1);
  EXPECT_EQ(sr.events[0].points[40], 0) << "beyond the file's 40: 0";
  EXPECT_STREQ(sr.events[1].title, "Sand Final");
  EXPECT_EQ(sr.events[1].track, 1) << "quoted folder with a blank";
  EXPECT_EQ(sr.events[1].overall_points[0], 100);
}

TEST_F(Series, SkillWords) {
  const struct { const char *word; int skill; } cases[] = {
      {"Novice", 0}, {"Amateur", 1}, {"Expert", 2}, {"novice", 2}, {"Pro", 2}};
  for (const auto &c : cases) {
    ASSERT_TRUE(load("s.series", std::string("T 1 ") + c.word + " 5 1\n" + event_text("E", "testtrack", 0)))
        << c.word;
    EXPECT_EQ(g_series[0].skill, c.skill) << c.word;
    series_free_all();
  }
}

TEST_F(Series, MalformedFilesAreSkipped) {
  const std::string head = "T 2 Expert 1 2\n1\n";
  const std::string ev = event_text("E", "testtrack", 0);
  const struct { const char *name; std::string text; } cases[] = {
      {"empty file", ""},
      {"title only", "\"Cup\""},
      {"no skill word", "T 2"},
      {"missing rider number", "T 3 Expert 1 2"},
      {"160 riders", "T 160 Expert " + values(160, 1, 1) + "1\n" + ev},
      {"negative riders", "T -1 Expert 1\n" + ev},
      {"no event count", "T 2 Expert 1 2\n"},
      {"negative event count", "T 2 Expert 1 2\n-3\n"},
      {"huge event count, one event", "T 2 Expert 1 2\n2000000000\n" + ev},
      {"truncated in the points", head + "E testtrack 3 2\n" + values(39, 1, 1)},
      {"truncated in the overall points", head + "E testtrack 3 2\n" + values(40, 1, 1) + values(12, 1, 1)},
      {"no laps", head + "E testtrack 3"},
      {"nan among the points", head + "E testtrack 3 2\n" + values(20, 1, 1) + "nan " + values(59, 1, 1)},
      {"inf among the overall points", head + "E testtrack 3 2\n" + values(60, 1, 1) + "inf " + values(19, 1, 1)},
      {"track not installed", head + event_text("E", "valley", 0)},
      {"track case differs", head + event_text("E", "TestTrack", 0)},
      {"track that climbs out", head + event_text("E", "../testtrack", 0)},
      {"absolute track", head + event_text("E", "/testtrack", 0)},
      {"unterminated quote", "\"Cup 2 Expert 1 2\n1\n" + ev},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(load("bad.series", c.text), 0) << c.name;
    EXPECT_EQ(g_series[0].events, nullptr) << c.name;
  }
}

TEST_F(Series, RejectedFileLeavesItsRecordToTheNext) {
  for (int r = 0; r < 20; r++) {
    fixtures::write_file(dir() + "/r.series", k_good);
    ASSERT_TRUE(series_load_file("r.series", r)) << r;
  }
  fixtures::write_file(dir() + "/bad.series", "T 2");
  EXPECT_FALSE(series_load_file("bad.series", 20));
  EXPECT_TRUE(series_load_file("r.series", 20));
  EXPECT_STREQ(g_series[19].title, "Summer Cup") << "the table grew without losing records";
  EXPECT_EQ(g_series[20].event_count, 2);
}

TEST_F(Series, StandingsFileGivesTheEventsDone) {
  const struct { const char *name; std::string standings; int done; std::vector<int> first, second; } cases[] = {
      {"none", "", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"one line", "2 4 1 3 \n", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"two lines", "2 4 1 3 \n1 3 4 2 \n", 2, {1, 3, 0, 2}, {0, 2, 3, 1}},
      {"incomplete second line", "2 4 1 3 \n1 3 ", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"garbage second line", "2 4 1 3 \nx y z w\n", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"more lines than events", "1 2 3 4 \n1 2 3 4 \n1 2 3 4 \n", 2, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"out of range values count as not classified", "0 5 -7 2147483647 \n", 1, {3, 3, 3, 3}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    std::remove((dir() + "/cup.series_standings").c_str());
    ASSERT_TRUE(load("cup.series", k_good, c.standings)) << c.name;
    const SeriesRecord &sr = g_series[0];
    EXPECT_EQ(sr.events_done, c.done) << c.name;
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(sr.events[0].positions[i], c.first[i]) << c.name << " row " << i;
      EXPECT_EQ(sr.events[1].positions[i], c.second[i]) << c.name << " row " << i;
    }
    series_free_all();
  }
}

// Two series riders and the player (N = 2, three rows); points 10, 6, 1
// for positions 0, 1, 2.
struct RankCase {
  const char *name;
  std::vector<int> closing;                   // first overall value per event
  std::vector<std::vector<int>> positions;    // per event, per row
  std::vector<std::vector<int>> ranks;        // per event, per row (all 0 when not closing)
};

TEST_F(Series, GroupRanksFromTheTotals) {
  const RankCase cases[] = {
      {"one closing event ranks by its finish", {5}, {{2, 0, 1}}, {{2, 0, 1}}},
      {"an open event only accumulates", {0, 5}, {{0, 1, 2}, {2, 0, 1}}, {{0, 0, 0}, {1, 0, 2}}},
      {"tie: the later row with the better finish first", {0, 5}, {{0, 1, 2}, {1, 0, 2}}, {{0, 0, 0}, {1, 0, 2}}},
      {"tie: the earlier row with the better finish first", {0, 5}, {{1, 0, 2}, {0, 1, 2}}, {{0, 0, 0}, {0, 1, 2}}},
      {"tie with equal finishes: file order", {5}, {{2, 2, 2}}, {{0, 1, 2}}},
      {"the next group starts level", {5, 5}, {{0, 1, 2}, {2, 1, 0}}, {{0, 1, 2}, {2, 1, 0}}},
  };
  for (const auto &c : cases) {
    SeriesRecord sr = {};
    sr.riders = 2;
    std::vector<SeriesEvent> events(c.closing.size(), SeriesEvent{});
    sr.events = events.data();
    sr.event_count = sr.events_done = (int)events.size();
    for (size_t l = 0; l < events.size(); l++) {
      SeriesEvent &ev = events[l];
      ev.points[0] = 10, ev.points[1] = 6, ev.points[2] = 1;
      ev.overall_points[0] = c.closing[l];
      for (int i = 0; i < 3; i++) ev.positions[i] = c.positions[l][i];
    }
    series_compute_ranks(&sr);
    for (size_t l = 0; l < events.size(); l++)
      for (int i = 0; i < 3; i++)
        EXPECT_EQ(events[l].ranks[i], c.ranks[l][i]) << c.name << " event " << l << " row " << i;
  }
}

// Points of a hostile file at the ends of int: the totals do not overflow
// and every row still gets a rank of its own.
TEST_F(Series, ExtremePointsStillRankEveryRow) {
  SeriesRecord sr = {};
  sr.riders = 2;
  std::vector<SeriesEvent> events(3, SeriesEvent{});
  sr.events = events.data();
  sr.event_count = sr.events_done = 3;
  for (SeriesEvent &ev : events) {
    ev.points[0] = 2147483647, ev.points[1] = -2147483647 - 1, ev.points[2] = -5000000;
    for (int i = 0; i < 3; i++) ev.positions[i] = i;
  }
  events[2].overall_points[0] = 1;
  series_compute_ranks(&sr);
  EXPECT_EQ(events[2].ranks[0], 0);
  EXPECT_EQ(events[2].ranks[1], 2);
  EXPECT_EQ(events[2].ranks[2], 1);
}

}  // namespace
