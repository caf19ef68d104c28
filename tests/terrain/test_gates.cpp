// The timing-gate reader: starting positions and their gate objects, the
// gates, both lap lists with uncounted entries, the riding-line tables, bad
// files, and the editor's writer read back.
#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/track_test_fixture.h"

namespace {

using Gates = TrackFolderTest;

// The ASSERT checks on counts come before the loops that index by them, so a short load stops the
// test instead of reading entries that were not filled.
TEST_F(Gates, SampleFileGivesPositionsGatesListsAndLineTables) {
  track_load_timing_gates("@testtrack/timing_gates");
  ASSERT_EQ(g_start_count, 6);
  EXPECT_FLOAT_EQ(g_start_positions[1][0], 157.6f);
  // 3.141593 lies just beyond pi and is wrapped to just above -pi.
  EXPECT_NEAR(g_start_angles[0], -3.1415927f, 1e-5);
  EXPECT_LT(g_start_angles[0], 0.0f);
  ASSERT_EQ(g_objects.count, 6);
  for (int k = 0; k < 6; k++) {
    // The start gates are the only objects in the list here, so start k owns object k.
    EXPECT_EQ(g_start_objects[k], k);
    const TrackObject *o = (const TrackObject *)grow_at(&g_objects, k);
    EXPECT_TRUE(o->shape) << "the default start gate shape exists";
    // The gate object stands 3 units behind the rider along the start angle. With the first angle,
    // just above -pi, the sine is about 0 and the cosine about -1, so the object keeps x and lies
    // at z + 3.
    EXPECT_NEAR(o->x, g_start_positions[k][0] - 3 * std::sin(g_start_angles[k]), 1e-4);
    EXPECT_NEAR(o->z, g_start_positions[k][2] - 3 * std::cos(g_start_angles[k]), 1e-4);
  }
  ASSERT_EQ(g_gate_count, 6);
  EXPECT_FLOAT_EQ(g_gates[1].radius, 20.0f);
  EXPECT_FLOAT_EQ(g_gates[1].x, 230.4f);
  EXPECT_EQ(g_gates[1].next_flag, 0);
  EXPECT_EQ(g_firstlap_len, 4);
  EXPECT_EQ(g_normallap_len, 6);
  // An entry of 100000 or more names a gate that is passed but not counted: 100002 is gate 2. Each
  // list holds one such entry, so 4 entries count as 3 and 6 count as 5.
  EXPECT_EQ(g_firstlap_counted, 3);
  EXPECT_EQ(g_normallap_counted, 5);
  // Both laps share one array, the first lap's 4 entries followed directly by the normal lap's 6.
  const int lists[10] = {0, 1, 100002, 3, 4, 5, 0, 100001, 2, 3};
  for (int i = 0; i < 10; i++) EXPECT_EQ(g_lap_gates[i], lists[i]) << i;
  ASSERT_TRUE(g_lines);
  ASSERT_TRUE(g_plan);
  // The 8 sections match the counted entries of both laps, 3 + 5; uncounted entries add none.
  for (int i = 0; i < 8 * LINES_PER_SECTION; i++) {
    ASSERT_EQ(g_lines[i].points, nullptr) << i;
    ASSERT_EQ(g_lines[i].point_count, 0) << i;
    const RidingLine &l = g_lines[i];
    const int fields[8] = {l.rec_time, l.rec_time2, l.runs, l.best_time, l.best_time2,
                           l.time_sum, l.time_sum2, l.failures};
    // Same order as the fields above. Times start at 1000000 rather than 0, while the run count,
    // sums and failures start at 0.
    const int empty[8] = {1000000, 1000000, 0, 1000000, 1000000, 0, 0, 0};
    ASSERT_EQ(std::memcmp(fields, empty, sizeof empty), 0) << i;
    ASSERT_EQ(g_lines[i].serial, 0) << i;
  }
  EXPECT_EQ(g_line_serial, 0);
  float post[3];
  ASSERT_EQ(track_gate_post(2, post), 1);
  EXPECT_FLOAT_EQ(post[0], 332.8f);
  // With six gates the valid indices are 0 to 5, so 6 is the first one refused.
  EXPECT_EQ(track_gate_post(6, post), 0);
}

// One timing file and the counts expected after loading it. The text is only pointed to, so
// strings built at run time must outlive the table.
struct GateCase {
  const char *name;
  const char *text;
  int starts, gates, first_len, normal_len, first_counted, normal_counted;
};

// Builds a file with n identical starts, one gate and a single counted entry for each lap, so only
// the number of starts is unusual.
std::string many_starts(int n) {
  std::string t = "startinggate:\n";
  for (int i = 0; i < n; i++) t += "[ 1 0 2 ] 0\n";
  return t + "checkpoints:\n5 [ 0 0 0 ] [ 1 0 0 ]\nfirstlap:\n0\nnormallap:\n0\n";
}

TEST_F(Gates, FilesGoodAndBad) {
  std::string starts170 = many_starts(170);
  const std::string ten_gates = [] {
    std::string t = "checkpoints:\n";
    for (int i = 0; i < 10; i++) t += "5 [ 0 0 0 ] [ 1 0 0 ]\n";
    return t;
  }();
  std::string clamp = ten_gates + "firstlap:\n100003 500 -4\nnormallap:\n1\n";
  // Gates are kept only together with usable laps: without lap lists, or with a normal lap holding
  // just 100000, even a well-formed gate gives a count of 0. Starts are kept independently, as the
  // blank line case shows with 1 start and no gates.
  const GateCase cases[] = {
      {"only gates, no laps", "checkpoints:\n5 [ 0 0 0 ] [ 1 0 0 ]\n", 0, 0, 0, 0, 0, 0},
      {"entries clamped", clamp.c_str(), 0, 10, 3, 1, 2, 1},
      {"blank line ends the starts",
       "startinggate:\n[ 1 0 2 ] 0\n\ncheckpoints:\n5 [ 0 0 0 ] [ 1 0 0 ]\nfirstlap:\n0\nnormallap:\n0\n",
       1, 0, 0, 0, 0, 0},
      {"uncounted lap only",
       "checkpoints:\n5 [ 0 0 0 ] [ 1 0 0 ]\nfirstlap:\n0\nnormallap:\n100000\n", 0, 0, 0, 0, 0, 0},
      {"gate cut short", "checkpoints:\n5 [ 0 0", 0, 0, 0, 0, 0, 0},
      {"empty file", "", 0, 0, 0, 0, 0, 0},
      {"binary junk", "\x01\xff[[[ ]]] %s %n\x7f\n\n", 0, 0, 0, 0, 0, 0},
      {"only a start word", "startinggate:", 0, 0, 0, 0, 0, 0},
      {"170 starts keep 160 and the gates", starts170.c_str(), 160, 1, 1, 1, 1, 1},
      {"huge entries", "checkpoints:\n5 [ 0 0 0 ] [ 1 0 0 ]\nfirstlap:\n2147483647 -2147483648\nnormallap:\n99999999999\n",
       0, 0, 0, 0, 0, 0},
  };
  for (const GateCase &c : cases) {
    // Clears the previous case's globals. The framework calls TearDown once more after the body,
    // so it must bear being repeated.
    TearDown();
    put("gt", "timing_gates", c.text);
    track_load_timing_gates("@gt/timing_gates");
    EXPECT_EQ(g_start_count, c.starts) << c.name;
    EXPECT_EQ(g_gate_count, c.gates) << c.name;
    EXPECT_EQ(g_firstlap_len, c.first_len) << c.name;
    EXPECT_EQ(g_normallap_len, c.normal_len) << c.name;
    EXPECT_EQ(g_firstlap_counted, c.first_counted) << c.name;
    EXPECT_EQ(g_normallap_counted, c.normal_counted) << c.name;
    EXPECT_EQ(g_lines != nullptr, c.gates > 0) << c.name;
  }
}

// Checks the values behind the "entries clamped" case. With ten gates, 500 becomes the last index
// 9 and -4 becomes 0, while 100003 keeps its uncounted mark; that leaves 2 of 3 counted.
TEST_F(Gates, EntriesAreNormalised) {
  std::string t = "checkpoints:\n";
  for (int i = 0; i < 10; i++) t += "5 [ 0 0 0 ] [ 1 0 0 ]\n";
  put("gt", "timing_gates", t + "firstlap:\n100003 500 -4\nnormallap:\n1\n");
  track_load_timing_gates("@gt/timing_gates");
  ASSERT_EQ(g_firstlap_len, 3);
  EXPECT_EQ(g_lap_gates[0], 100003);
  EXPECT_EQ(g_lap_gates[1], 9);
  EXPECT_EQ(g_lap_gates[2], 0);
  EXPECT_EQ(g_firstlap_counted, 2);
}

TEST_F(Gates, AngleAndNamesOfAStartLine) {
  put("gt", "timing_gates",
      "startinggate:\n[ 10 2 20 ] 4.0 null null @startgate.shp\n[ 10 2 20 ] -1 @nothere.rk\n");
  track_load_timing_gates("@gt/timing_gates");
  ASSERT_EQ(g_start_count, 2);
  // 4.0 is beyond pi, so one full turn is taken off, giving about -2.283; the -1 of the second
  // line is already in range and stays.
  EXPECT_FLOAT_EQ(g_start_angles[0], (float)(4.0 - 2 * M_PI));
  EXPECT_FLOAT_EQ(g_start_positions[0][1], 2.0f) << "the height stays as written";
  const TrackObject *o = (const TrackObject *)grow_at(&g_objects, g_start_objects[0]);
  EXPECT_TRUE(o->shape);
  // The names follow the angle as model, texture, shape. A written null leaves that part empty
  // instead of choosing a default.
  EXPECT_EQ(o->model, nullptr);
  EXPECT_EQ(o->texture, 0u);
  EXPECT_FLOAT_EQ(g_start_angles[1], -1.0f);
}

TEST_F(Gates, WrittenFileReadsBackTheSame) {
  track_load_timing_gates("@testtrack/timing_gates");
  // Copies are taken because the globals are cleared before the second load. The 18 floats are six
  // starts of three coordinates, read as one run.
  std::vector<float> starts(&g_start_positions[0][0], &g_start_positions[0][0] + 18);
  std::vector<float> angles(g_start_angles, g_start_angles + 6);
  std::vector<int> lists(g_lap_gates, g_lap_gates + 10);
  std::vector<TimingGate> gates(g_gates, g_gates + g_gate_count);
  // The writer takes no path; this folder name decides where the file goes, and the load below
  // reads it from there.
  g_track_dir = "roundtrip";
  ASSERT_EQ(track_save_timing_gates(), 1);
  // Without this, values left from the first load could make the comparison pass.
  TearDown();
  track_load_timing_gates("@roundtrip/timing_gates");
  ASSERT_EQ(g_start_count, 6);
  for (int i = 0; i < 18; i++) EXPECT_FLOAT_EQ((&g_start_positions[0][0])[i], starts[i]) << i;
  for (int i = 0; i < 6; i++) EXPECT_NEAR(g_start_angles[i], angles[i], 1e-6) << i;
  ASSERT_EQ(g_gate_count, (int)gates.size());
  for (int i = 0; i < g_gate_count; i++) {
    EXPECT_FLOAT_EQ(g_gates[i].x, gates[i].x) << i;
    EXPECT_FLOAT_EQ(g_gates[i].radius, gates[i].radius) << i;
    EXPECT_FLOAT_EQ(g_gates[i].dir_x, gates[i].dir_x) << i;
  }
  ASSERT_EQ(g_firstlap_len + g_normallap_len, 10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(g_lap_gates[i], lists[i]) << i;
}

TEST_F(Gates, MissingFileLeavesEverythingEmpty) {
  track_load_timing_gates("@nowhere/timing_gates");
  EXPECT_EQ(g_start_count, 0);
  EXPECT_EQ(g_gate_count, 0);
  // The pointers stay null too, not just the counts at zero.
  EXPECT_EQ(g_lap_gates, nullptr);
  EXPECT_EQ(g_lines, nullptr);
}

}  // namespace

namespace {

TEST_F(Gates, StartingGatesGetTheirModelOrTheDefault) {
  track_load_timing_gates("@testtrack/timing_gates");
  ASSERT_EQ(g_start_count, 6);
  const TrackObject *o = (const TrackObject *)grow_at(&g_objects, g_start_objects[0]);
  ASSERT_NE(o->model, nullptr) << "the sample start line names @startbar.rk";
  ASSERT_TRUE(g_track_model_name);
  EXPECT_STREQ(g_track_model_name(o->model), "@startbar.rk");
  // This line names nothing, unlike one with a written null, so the default model applies. The
  // second load replaces the six starts instead of adding to them, which is why the count is 1 and
  // the object is looked up again.
  put("gt", "timing_gates", "startinggate:\n[ 10 0 20 ] 1.0\n");
  track_load_timing_gates("@gt/timing_gates");
  ASSERT_EQ(g_start_count, 1);
  o = (const TrackObject *)grow_at(&g_objects, g_start_objects[0]);
  ASSERT_NE(o->model, nullptr) << "a line with four numbers takes the defaults";
  EXPECT_STREQ(g_track_model_name(o->model), "@startgate.rk");
  // The fog of the lighting reaches GL through its default hook.
  EXPECT_NE(g_track_fog_hook, nullptr);
}

}  // namespace
