// Points series: the ".series" reader against hostile files, the standings
// file, the points and group-rank arithmetic, and recording an event from
// the frozen and the live order, also through a whole scripted race.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/mem.h"
#include "race/race_fixture.h"
#include "race/scripted_rider.h"

namespace {

using namespace race_test;

// Builds one row of a series file: `count` numbers from `first` in steps of `step`, a blank after
// each, then a newline. values(40, 40, -1) gives "40 39 ... 1", and a step of 0 repeats the first
// number.
std::string values(int count, int first, int step) {
  std::string t;
  for (int i = 0; i < count; i++) t += std::to_string(first + i * step) + " ";
  return t + "\n";
}

// One event on the test track: points 40, 39, ... and overall points
// starting with `overall` (0: the event does not close a group).
std::string event_text(const char *title, const char *track, int overall) {
  // Title and track go in as they are, so a caller whose words contain a blank must bring the
  // quotes. "3 2" is three minutes and two laps. The 40 overall values are written even for an
  // open event, as zeros, because the reader rejects an event with fewer than 80 numbers.
  return std::string(title) + " " + track + " 3 2\n" + values(40, 40, -1) +
         (overall ? values(40, overall, -1) : values(40, 0, 0));
}

// Base fixture: installs two tracks and clears the series folder, so that a test only has to write
// a file and load it into record 0. The series, standings and track tables are globals, which is
// why TearDown has to empty them for the next test.
struct Series : RaceTrack {
  static std::string dir() { return home() + "/Quorvex"; }
  void SetUp() override {
    RaceTrack::SetUp();
    grow_init(&g_track_names, (int)sizeof(TrackName));
    // The order matters: an event stores its track as an index into this table, so "testtrack"
    // must be 0 and "mx/sand pit" 1 for the checks below. A track that is not listed here makes
    // the reader reject the file.
    for (const char *d : {"testtrack", "mx/sand pit"}) {
      TrackName t = {d, d};
      grow_append(&g_track_names, &t);
    }
    // The quotes keep a home path with blanks in one piece, while the pattern stays outside them
    // so that the shell expands it. "*.series*" also matches the standings files, whose leftovers
    // would otherwise count as events done.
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
    // The standings must be on disk before series_load_file runs, because loading also reads the
    // progress from them. An empty `standings` writes nothing and does not delete an older file,
    // so tests that load in a loop remove it themselves. The count becomes 1 only on success.
    fixtures::write_file(dir() + "/" + name, text);
    if (!standings.empty()) fixtures::write_file(dir() + "/" + name + "_standings", standings);
    const int ok = series_load_file(name.c_str(), 0);
    if (ok) g_series_count = 1;
    return ok;
  }
};

// The reference file: three riders numbered 7, 12 and 33 and two events. The first has overall
// points of 0 and leaves the group open, the second starts at 100 and closes it.
const std::string k_good = "\"Summer Cup\" 3 Amateur 7 12 33\n2\n" + event_text("Opener", "testtrack", 0) +
                           event_text("\"Sand Final\"", "\"mx/sand pit\"", 100);

// The start title names the event started, while one runs.
TEST_F(Series, TheStartTitleIsTheStartedEventsTitle) {
  ASSERT_TRUE(load("cup.series", k_good));
  struct Case {
    const char *name;
    int current, started;
    const char *title;   // null: none, the track is shown
  } cases[] = {
      {"no series event runs", -1, -1, nullptr},
      {"the first event", 0, 0, "Opener"},
      {"the second event", 0, 1, "Sand Final"},
      {"started with every event done", 0, 2, nullptr},
      {"a series beyond the table", 1, 0, nullptr},
  };
  for (const Case &c : cases) {
    // Both globals are set by hand, so no race is needed. With one series of two events loaded,
    // series index 1 and event index 2 are each the first value out of range, and both must give
    // null rather than a read past the end.
    g_series_current = c.current;
    g_series_started_event = c.started;
    const char *title = series_event_title();
    if (c.title) EXPECT_STREQ(title, c.title) << c.name;
    else EXPECT_EQ(title, nullptr) << c.name;
  }
  // -1 in both means that no series event runs; leaving an index here would let a later test
  // appear to have one.
  g_series_current = g_series_started_event = -1;
}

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
  // Entry i holds 40 - i, so the last one given by the file, index 39, is 1.
  EXPECT_EQ(sr.events[0].points[39], 1);
  EXPECT_EQ(sr.events[0].points[40], 0) << "beyond the file's 40: 0";
  EXPECT_STREQ(sr.events[1].title, "Sand Final");
  EXPECT_EQ(sr.events[1].track, 1) << "quoted folder with a blank";
  EXPECT_EQ(sr.events[1].overall_points[0], 100);
}

TEST_F(Series, SkillWords) {
  // The match is case sensitive and an unknown word is no error: "novice" and "Pro" both end up as
  // 2, the same as "Expert".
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
  // A valid start for two riders and one event, so that in the cases using it only the event
  // itself can cause the rejection.
  const std::string head = "T 2 Expert 1 2\n1\n";
  const std::string ev = event_text("E", "testtrack", 0);
  // Each text breaks one thing where possible. The file with 160 riders does carry all 160
  // numbers, so it is the count that is refused. The nan and inf rows still hold 80 words (20 + 1
  // + 59 and 60 + 1 + 19), so they fail on the word and not on a short row.
  const struct { const char *name; std::string text; } cases[] = {
      {"empty file", ""},
      {"title only", "\"Cup\""},
      {"no skill word", "T 2"},
      {"missing rider number", "T 3 Expert 1 2"},
      {"160 riders", "T 160 Expert " + values(160, 1, 1) + "1\n" + ev},
      {"negative riders", "T -1 Expert 1\n" + ev},
      {"riders at the int limit", "T 2147483647 Expert 1 2\n1\n" + ev},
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
  // Filling records 0 to 19 first makes the table grow; the rejected file then aims at index 20,
  // and the good one after it must be able to use that same index.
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
  // A line is one event done, with a column per series rider in file order and the player last:
  // four here. The file counts places from 1 and the record from 0, so "2 4 1 3" becomes {1, 3, 0,
  // 2}. Reading stops at the first bad line, and events not done keep zeros. With four rows, a
  // value outside 1 to 4 becomes 3, the last position.
  const struct { const char *name; std::string standings; int done; std::vector<int> first, second; } cases[] = {
      {"none", "", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"one line", "2 4 1 3 \n", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"two lines", "2 4 1 3 \n1 3 4 2 \n", 2, {1, 3, 0, 2}, {0, 2, 3, 1}},
      {"incomplete second line", "2 4 1 3 \n1 3 ", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"garbage second line", "2 4 1 3 \nx y z w\n", 1, {1, 3, 0, 2}, {0, 0, 0, 0}},
      {"a short line is not filled from the next", "2 4 1\n1 3 4 2 \n", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"an empty first line", "\n2 4 1 3 \n", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"last line without a newline, CR line ends",
       "2 4 1 3\r\n1 3 4 2", 2, {1, 3, 0, 2}, {0, 2, 3, 1}},
      {"more lines than events", "1 2 3 4 \n1 2 3 4 \n1 2 3 4 \n", 2, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"out of range values count as not classified", "0 5 -7 2147483647 \n", 1, {3, 3, 3, 3}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    // load() writes no file for an empty string, so a standings file still lying there would be
    // read as progress.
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
  // In the second case the totals are 10 + 1, 6 + 10 and 1 + 6, or 11, 16 and 7, which gives ranks
  // 1, 0, 2. In the third, rows 0 and 1 both reach 16 and the finish in the closing event decides.
  // In the last, totals carried over from the first group would be 11, 12 and 11; starting level
  // they are 1, 6 and 10.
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
    // The vector owns the events and the record only borrows them. It is not part of g_series, so
    // series_free_all never sees this pointer.
    sr.events = events.data();
    sr.event_count = sr.events_done = (int)events.size();
    for (size_t l = 0; l < events.size(); l++) {
      SeriesEvent &ev = events[l];
      ev.points[0] = 10, ev.points[1] = 6, ev.points[2] = 1;
      // A first overall value other than 0 is what marks the event as closing its group; ranks are
      // given only there.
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
    // The lowest int is written as a subtraction because 2147483648 does not fit an int. Over
    // three events the totals are about 6.4 billion, -6.4 billion and -15 million, far outside int
    // for rows 0 and 1, so the expected order is row 0, row 2, row 1.
    ev.points[0] = 2147483647, ev.points[1] = -2147483647 - 1, ev.points[2] = -5000000;
    for (int i = 0; i < 3; i++) ev.positions[i] = i;
  }
  events[2].overall_points[0] = 1;
  series_compute_ranks(&sr);
  EXPECT_EQ(events[2].ranks[0], 0);
  EXPECT_EQ(events[2].ranks[1], 2);
  EXPECT_EQ(events[2].ranks[2], 1);
}

// ---- Recording an event ------------------------------------------------------------

// Series riders 12, 33, 99 (not in the race) and 12 again; in the race the
// local rider "7" in slot 0 and robots "12" and "33" in slots 1 and 2.
struct SeriesRecording : Series {
  static std::string standings() { return fixtures::read_file(dir() + "/cup.series_standings"); }
  // Replaces whoever sits in the slot: the old rider is freed before the new bike takes its place,
  // and bike and kind are set together because recording tells the player from the robots.
  static Bike *rider(int s, const char *number, int kind) {
    race_free_slot(s);
    Bike *b = bike_create("kx125", s, number, nullptr, nullptr, nullptr, nullptr);
    g_riders[s] = b;
    g_rider_kind[s] = kind;
    return b;
  }
  // Turns seconds after the start into gate ticks at 128 per second, so 5 becomes start + 640. A
  // negative value stores -1, a missed gate, which still counts towards gate_index.
  static void passings(Bike *b, std::vector<int> seconds) {
    for (size_t g = 0; g < seconds.size(); g++)
      bike_gate_set_tick(b, (int)g, seconds[g] < 0 ? -1 : g_race_start_tick + seconds[g] * 128);
    b->gate_index = (int)seconds.size();
  }
  // The order matters: restart() sets up its own lineup, so the numbered riders can only be put in
  // after it, and the running event is set last, once the race it belongs to exists.
  void SetUp() override {
    Series::SetUp();
    ASSERT_TRUE(load("cup.series", "Cup 4 Novice 12 33 99 12\n2\n" + event_text("A", "testtrack", 0) +
                                       event_text("B", "testtrack", 50)));
    restart({1}, 0, 2);
    player = rider(0, "7", RIDER_LOCAL);
    rider(1, "12", RIDER_ROBOT);
    rider(2, "33", RIDER_ROBOT);
    g_results_frozen = 0;
    g_series_current = 0;
    g_series_started_event = 0;
  }
  // The order slot 2, the player, slot 1 into the live or the frozen table.
  static void order(StandingsEntry *table, int player_gates) {
    table[0] = {2, 3, 300};
    table[1] = {0, player_gates, 400};
    table[2] = {1, 3, 500};
    g_standings_count = 3;
  }
  Bike *player = nullptr;
};

TEST_F(SeriesRecording, RecordsTheOrderOnceIntoTheStandingsFile) {
  // Columns are 12, 33, 99, the second 12 and the player; 5 is the last place and stands for not
  // classified. Before the freeze a player who is still riding or missed a gate is left out and
  // the others close up, so 12 gets 2 instead of 3. After it the frozen order counts as it stands.
  // The repeated number 12 scores only in its first row.
  const struct { const char *name; int frozen, finished; std::vector<int> player_gates; const char *file; } cases[] = {
      {"left early, player riding", 0, 0, {5, 10, 15}, "2 1 5 5 5 \n"},
      {"left early, player finished clean", 0, 1, {5, 10, 15}, "3 1 5 5 2 \n"},
      {"left early, player finished with a cut", 0, 1, {5, -1, 6}, "2 1 5 5 5 \n"},
      {"race over, player riding", 1, 0, {5, -1, 6}, "3 1 5 5 2 \n"},
  };
  for (const auto &c : cases) {
    std::remove((dir() + "/cup.series_standings").c_str());
    // Without this reset the next case would start event 0 with one event already done, and
    // nothing would be recorded.
    g_series[0].events_done = 0;
    g_series_current = 0;
    g_series_started_event = 0;
    passings(player, c.player_gates);
    player->finished = c.finished;
    g_results_frozen = c.frozen;
    order(c.frozen ? g_final_standings : g_standings, (int)c.player_gates.size());
    series_record_event();
    EXPECT_EQ(g_series[0].events_done, 1) << c.name;
    EXPECT_EQ(standings(), c.file) << c.name;
    EXPECT_EQ(g_series_current, -1) << c.name;
    EXPECT_EQ(g_series_started_event, -1) << c.name;
    // The first call cleared the running event, so this one has nothing to record.
    series_record_event();
    EXPECT_EQ(g_series[0].events_done, 1) << c.name << ": once only";
  }
}

TEST_F(SeriesRecording, NothingWhenTheEventIsNotTheOneStarted) {
  order(g_standings, 3);
  // Recording needs a valid series, and a started event that equals events_done and lies within
  // the series. In the third case 2 equals 2, but the series has only events 0 and 1. The running
  // event is cleared even when nothing is recorded.
  const struct { const char *name; int current, started, done; } cases[] = {
      {"no series", -1, -1, 0},
      {"standings moved on since the start", 0, 0, 1},
      {"series already complete", 0, 2, 2},
      {"series index past the table", 5, 0, 0},
  };
  for (const auto &c : cases) {
    std::remove((dir() + "/cup.series_standings").c_str());
    g_series[0].events_done = c.done;
    g_series_current = c.current;
    g_series_started_event = c.started;
    series_record_event();
    EXPECT_EQ(g_series[0].events_done, c.done) << c.name;
    EXPECT_EQ(g_series_current, -1) << c.name;
    EXPECT_EQ(g_series_started_event, -1) << c.name;
    EXPECT_NE(access((dir() + "/cup.series_standings").c_str(), F_OK), 0) << c.name;
  }
}

TEST_F(SeriesRecording, SecondEventClosesTheGroupAndAppends) {
  order(g_standings, 3);
  series_record_event();
  // The first recording set both to -1, so the second event has to be started again by hand.
  g_series_current = 0;
  g_series_started_event = 1;
  // Swaps the robots, so 12 now wins ahead of 33. Entry 1 remains the player, who has not finished
  // and is left out again, which moves 33 up to place 2.
  g_standings[0] = {1, 3, 300};
  g_standings[2] = {2, 3, 500};
  series_record_event();
  EXPECT_EQ(standings(), "2 1 5 5 5 \n1 2 5 5 5 \n");
  // Totals 39 + 40 each for 12 and 33: the better finish in B (12) first.
  const SeriesEvent &b = g_series[0].events[1];
  EXPECT_EQ(b.ranks[0], 0);
  EXPECT_EQ(b.ranks[1], 1);
  // The file read back gives the same progress.
  ASSERT_TRUE(series_load_file("cup.series", 0));
  EXPECT_EQ(g_series[0].events_done, 2);
  // The file holds places only, so this rank must have been computed again from them while
  // loading.
  EXPECT_EQ(g_series[0].events[1].ranks[0], 0);
}

TEST_F(SeriesRecording, UnwritableStandingsKeepTheProgressInMemory) {
  std::remove((dir() + "/cup.series_standings").c_str());
  // A directory under the temporary name makes opening that file for writing fail, which stops the
  // save before it can replace the old standings.
  ASSERT_EQ(std::system(("mkdir -p '" + dir() + "/cup.series_standings.tmp'").c_str()), 0);
  fixtures::write_file(dir() + "/cup.series_standings", "1 2 3 4 5 \n");
  order(g_standings, 3);
  series_record_event();
  EXPECT_EQ(g_series[0].events_done, 1);
  EXPECT_EQ(standings(), "1 2 3 4 5 \n") << "the old file stays";
  // The fixture's rm -f does not delete directories, so a leftover here would also block the
  // standings of later tests.
  std::system(("rm -rf '" + dir() + "/cup.series_standings.tmp' '" + dir() + "/cup.series_standings'").c_str());
}

// ---- A whole scripted race -----------------------------------------------------------

struct SeriesRace : Series {
  void SetUp() override {
    Series::SetUp();
    scripted_three_riders();
    // Connects the race code to the recording, so the test never calls series_record_event itself
    // and the race end has to do it.
    g_race_hooks.series_record_event = series_record_event;
  }
  void TearDown() override {
    scripted_reset_all();
    Series::TearDown();
  }
};

TEST_F(SeriesRace, FinishedRaceIsRecordedIntoTheStandings) {
  restart({LINEUP_HUMAN, LINEUP_ROBOT, LINEUP_ROBOT}, 0, 1);
  ASSERT_TRUE(g_riders[1] && g_riders[2]);
  // The numbers are known only once restart() has created the robots, so the series file is
  // written after it.
  const std::string n1 = bike_get_number(g_riders[1]), n2 = bike_get_number(g_riders[2]);
  // Series riders: the second robot, a number nobody rides, the first robot.
  ASSERT_TRUE(load("race.series", "Race 3 Expert " + n2 + " 100000 " + n1 + "\n1\n" +
                                      event_text("Only", "testtrack", 10)));
  g_series_current = 0;
  g_series_started_event = 0;
  // Ticks are counted from here so that the loop gives up after 240 s; a race that never ends then
  // fails the check below instead of hanging.
  const int begin = g_tick;
  while (!g_results_frozen && g_tick - begin < 128 * 240) scripted_race_step(0);
  ASSERT_EQ(g_results_frozen, 1);
  EXPECT_EQ(g_series[0].events_done, 1);
  EXPECT_EQ(g_series_current, -1);
  // The file holds position + 1 of the frozen order for each row.
  int place[MAX_RIDERS];
  // Turns the frozen order around, from place to slot into slot to place, counted from 1 as in the
  // file.
  for (int k = 0; k < g_standings_count; k++) place[g_final_standings[k].slot] = k + 1;
  // Follows the rows of the series file: slot 2, the absent number, slot 1, then the player. The
  // absent one gets 4, the number of rows.
  const std::string expected = std::to_string(place[2]) + " 4 " + std::to_string(place[1]) + " " +
                               std::to_string(place[0]) + " \n";
  EXPECT_EQ(fixtures::read_file(dir() + "/race.series_standings"), expected);
  const SeriesEvent &ev = g_series[0].events[0];
  EXPECT_EQ(ev.ranks[1], 3) << "the absent rider ranks last";
  // The next restart finds no running event: nothing more is recorded.
  restart({LINEUP_HUMAN}, 0, 1);
  EXPECT_EQ(fixtures::read_file(dir() + "/race.series_standings"), expected);
}

}  // namespace
