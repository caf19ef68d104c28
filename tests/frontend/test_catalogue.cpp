// The catalogues on small game folders: which index names are tracks and
// demos, the display names from "desc", the exchange sort by lower-cased
// name, the "Track" choice, and series records that a rejected file frees.
#include "core/file_fixtures.h"
#include "core/vfs.h"
#include "frontend/catalogue.h"
#include "frontend/config.h"
#include "terrain/track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixtures::write_file;

// Copies the track list into (folder, display name) pairs in list order, so that one comparison
// checks the contents and the sort together. The copies are the test's own and stay readable after
// catalogue_free_tracks().
std::vector<std::pair<std::string, std::string>> tracks(void)
{
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = (const TrackName *)grow_at(&g_track_names, i);
    out.emplace_back(t->dir, t->name);
  }
  return out;
}

// Each test writes its files into `game` first and only then makes a local GameFolder over that
// path. The local is destroyed when the test body ends, so TearDown runs with the folder already
// gone.
struct CatalogueTest : ::testing::Test {
  fixtures::TempDir game;
  // Runs after tests that scanned nothing, or that already freed their lists, so both free calls
  // must cope with empty lists. The hook is cleared so that no later scan calls into this file.
  void TearDown() override
  {
    catalogue_free_tracks();
    catalogue_free_demos();
    g_series_load_hook = nullptr;
  }
};

TEST_F(CatalogueTest, TracksNamedByDescAndSortedWithoutCase)
{
  write_file(game / "alpha/terrain.hf", "h");
  write_file(game / "alpha/terrain.hf.gz", "g");                // same folder listed twice
  write_file(game / "alpha/desc", "Zeta Ridge\r\nsecond line\n");  // CRLF ends the name
  // The folder part may have several levels: this one is listed as "nest/deep", not "deep".
  write_file(game / "nest/deep/terrain.hf.scram", "s");         // two levels
  write_file(game / "nest/deep/desc", "valley two\n");
  write_file(game / "bravo/terrain.hf.gz.scram", "s");          // no desc: the folder
  write_file(game / "charlie/terrain.hf", "h");
  write_file(game / "charlie/desc", "");                        // empty desc: empty name
  write_file(game / "delta/terrain.hf", "h");
  write_file(game / "delta/desc", "Valley");                    // a prefix of "valley two"
  write_file(game / "echo/terrain.hf", "h");
  // The explicit length 10 (5 + 1 + 4) keeps the zero byte and "junk" in the file; the name has to
  // end at the zero byte.
  write_file(game / "echo/desc", std::string("Apple\0junk", 10));
  // Not tracks.
  write_file(game / "terrain.hf", "top level");
  // The terrain name must match in full: a longer extension, another extension, or extra text
  // before and after it does not make a folder a track.
  write_file(game / "foxtrot/terrain.hfx", "x");
  write_file(game / "golf/terrain.png", "x");
  write_file(game / "hotel/old_terrain.hf.bak", "x");
  fixtures::GameFolder folder(game.path);

  ASSERT_EQ(catalogue_scan_tracks(), 1);
  // Sorted by display name, not folder: the empty name comes first, and "Valley" precedes "valley
  // two" as its prefix. "alpha" appears twice because two of its files match.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"charlie", ""},          {"echo", "Apple"},        {"bravo", "bravo"},
      {"delta", "Valley"},      {"nest/deep", "valley two"}, {"alpha", "Zeta Ridge"},
      {"alpha", "Zeta Ridge"},
  };
  EXPECT_EQ(tracks(), want);
  ASSERT_EQ(track_choice.count, (int)want.size());
  // The options run parallel to the track list, so an index into one is valid for the other.
  for (int i = 0; i < track_choice.count; i++)
    EXPECT_EQ(track_choice.options[i], want[i].second) << i;

  EXPECT_EQ(catalogue_select_track("nest/deep"), 1);
  // Counted from 0: charlie, echo, bravo, delta, then nest/deep at 4.
  EXPECT_EQ(track_choice.selected, 4);
  EXPECT_STREQ(catalogue_selected_track_dir(), "nest/deep");
  // Folder names match exactly.
  EXPECT_EQ(catalogue_select_track("Delta"), 0);
  // "nest" is only the parent of a track folder, so it does not match either.
  EXPECT_EQ(catalogue_select_track("nest"), 0);
  EXPECT_EQ(catalogue_select_track(nullptr), 0);
  // The three failed selections leave the earlier choice in place.
  EXPECT_EQ(track_choice.selected, 4);

  catalogue_free_tracks();
  EXPECT_EQ(g_track_names.count, 0);
  EXPECT_EQ(track_choice.count, 0);
  EXPECT_EQ(catalogue_selected_track_dir(), nullptr);
}

TEST_F(CatalogueTest, NoTrackAtAll)
{
  write_file(game / "readme.txt", "no tracks here");
  fixtures::GameFolder folder(game.path);
  EXPECT_EQ(catalogue_scan_tracks(), 0);
  EXPECT_EQ(track_choice.count, 0);
}

TEST_F(CatalogueTest, LongDescLineIsCut)
{
  write_file(game / "long/terrain.hf", "h");
  write_file(game / "long/desc", std::string(100000, 'n'));
  fixtures::GameFolder folder(game.path);
  ASSERT_EQ(catalogue_scan_tracks(), 1);
  // Of the 100000 characters 1023 are kept; an overlong line shortens the name but does not drop
  // the track.
  EXPECT_EQ(tracks()[0].second.size(), 1023u);
}

TEST_F(CatalogueTest, DemosInIndexOrder)
{
  write_file(game / "t/terrain.hf", "h");
  write_file(game / "demos/a.b.qvdemo", "d");
  write_file(game / "demos/Race.qvdemo", "d");
  write_file(game / "demos/sub/deep.qvdemo", "d");
  write_file(game / "demos/notes.txt", "x");
  write_file(game / "demos/old.qvdemo.bak", "x");
  write_file(game / "elsewhere/x.qvdemo", "x");
  fixtures::GameFolder folder(game.path);
  catalogue_scan_demos();
  ASSERT_EQ(g_demo_count, 3);
  // Plain byte order would put "Race" before "a.b", since capitals come first there. The file
  // outside demos/ and the one that merely contains ".qvdemo" are left out.
  const char *files[] = {"demos/a.b.qvdemo", "demos/Race.qvdemo", "demos/sub/deep.qvdemo"};
  // Only the last extension is removed, so "a.b" keeps its inner dot, and subfolders are dropped
  // from the name.
  const char *names[] = {"a.b", "Race", "deep"};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(g_demo_files[i], files[i]) << i;
    EXPECT_STREQ(g_demo_names[i], names[i]) << i;
  }
  catalogue_free_demos();
  EXPECT_EQ(g_demo_count, 0);
  EXPECT_EQ(g_demo_files, nullptr);
}

// At namespace scope so that the hook lambda can record into it without a capture.
std::vector<std::pair<std::string, int>> g_series_seen;

TEST_F(CatalogueTest, SeriesRecordsGoToAcceptedFiles)
{
  write_file(game / "a.series", "a");
  write_file(game / "b_bad.series", "b");
  write_file(game / "c.series", "c");
  write_file(game / "c.series_standings", "not a series");
  fixtures::GameFolder folder(game.path);
  g_series_seen.clear();
  // Stands in for the series reader: returns 0 to reject a file with "bad" in its name, 1 to
  // accept any other.
  g_series_load_hook = [](const char *file, int record) {
    g_series_seen.emplace_back(file, record);
    return std::string(file).find("bad") == std::string::npos ? 1 : 0;
  };
  // Starts from a value other than -1, so the checks below prove that the scan resets both.
  g_series_current = g_series_started_event = 3;
  catalogue_scan_series();
  // Record 1 is offered to b_bad.series, rejected, and offered again to c.series, which leaves two
  // records in use without a gap.
  const std::vector<std::pair<std::string, int>> want = {
      {"a.series", 0}, {"b_bad.series", 1}, {"c.series", 1}};
  EXPECT_EQ(g_series_seen, want);
  EXPECT_EQ(g_series_count, 2);
  EXPECT_EQ(g_series_current, -1);
  EXPECT_EQ(g_series_started_event, -1);
}

TEST(CatalogueNames, Helpers)
{
  struct FolderCase {
    const char *name;
    int ok;
    const char *folder;
  };
  const FolderCase folders[] = {
      {"a/terrain.hf", 1, "a"},         {"a/b/terrain.hf.gz", 1, "a/b"},
      {"x/terrain.hf.scram", 1, "x"},   {"x/terrain.hf.gz.scram", 1, "x"},
      {"terrain.hf", 0, ""},            {"/terrain.hf", 0, ""},
      {"a/terrain.hf.gz.bak", 0, ""},   {"a/myterrain.hf", 0, ""},
  };
  for (const FolderCase &c : folders) {
    char out[64] = "";
    EXPECT_EQ(catalogue_track_folder(c.name, out, sizeof out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(out, c.folder) << c.name;
    }
  }
  // "abc" needs four bytes with its terminator, so a folder that does not fit is refused, not
  // shortened.
  char tiny[3];
  EXPECT_EQ(catalogue_track_folder("abc/terrain.hf", tiny, sizeof tiny), 0);

  struct DemoCase {
    const char *file, *name;
  };
  const DemoCase demos[] = {{"demos/a.b.qvdemo", "a.b"}, {"demos/x.qvdemo", "x"},
                            {"demos/noext", "noext"},    {"demos/.qvdemo", ""}};
  for (const DemoCase &c : demos) {
    char out[64];
    catalogue_demo_name(c.file, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.file;
  }
  // Unlike the folder, a demo name that does not fit is cut: three characters and the terminator.
  char cut[4];
  catalogue_demo_name("demos/abcdef.qvdemo", cut, sizeof cut);
  EXPECT_STREQ(cut, "abc");

  struct CompareCase {
    const char *a, *b;
    int sign;
  };
  // "Zeta" against "apple" tells the two orders apart: by bytes 'Z' (90) is below 'a' (97), in
  // lower case it is above.
  const CompareCase compares[] = {{"Valley", "valley", 0}, {"Valley", "valley two", -1},
                                  {"b", "A", 1},          {"", "a", -1},
                                  {"Zeta", "apple", 1}};
  for (const CompareCase &c : compares) {
    int r = catalogue_name_compare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only its sign matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

} // namespace
