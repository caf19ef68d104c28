// Every writer that replaces a file through a temporary one and a rename:
// with a home folder that cannot take files, the game folder gets nothing,
// the write fails and the log names the file and the reason; with a usable
// home folder the file lands there and no temporary is left anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/file_fixtures.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "frontend/config.h"
#include "globals/globals.h"
#include "platform/platform_fixture.h"
#include "race/lines_db_fixture.h"
#include "race/race.h"
#include "terrain/terrain.h"

namespace {

namespace fs = std::filesystem;

using fixtures::files_below;

struct Writer {
  const char *name;   // the game name the log line carries
  std::function<int()> write;
};

struct ReplaceWriters : lines_test::LinesDb {
  fixtures::TempDir dir;
  std::string data, game;
  const char *old_track_dir = nullptr;
  const char *old_editor_dir = nullptr;
  SeriesRecord series = {};
  char standings[32] = "@cup.series_standings";

  void SetUp() override
  {
    LinesDb::SetUp();
    data = dir / "data";
    game = dir / "game";
    fixtures::write_file(game + "/mx/lastlap.qvdemo", "a recorded lap");
    fixtures::write_file(game + "/mx/desc", "track");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
    vfs_shutdown();
    old_track_dir = g_track_dir;
    old_editor_dir = g_editor.track_dir;
    g_track_dir = "mx";
    g_editor.track_dir = "mx";
    g_learn_lines = 1;
    g_standings_count = 0;
    series.standings_file = standings;
  }
  void TearDown() override
  {
    vfs_shutdown();
    g_track_dir = old_track_dir;
    g_editor.track_dir = old_editor_dir;
    LinesDb::TearDown();
  }
  static std::vector<Writer> writers(SeriesRecord *series)
  {
    return {
        {"@config", [] { return config_write(); }},
        {"@setups/mine", [] { return setup_file_write("mine"); }},
        {"@results.txt", [] { return results_write_file(); }},
        {"@cup.series_standings", [series] { return series_write_standings(series); }},
        {"@mx/lines_novice", [] { return lines_write_file("lines_novice"); }},
        {"@mx/fastlap.qvdemo", [] { return race_copy_fastlap("mx"); }},
        {"@mx/edinfo", [] { return editor_write_edinfo(); }},
        {"@mx/statues", [] {
           Stream *s = track_save_begin("statues");
           return s ? track_save_end(s, "statues") : 0;
         }},
    };
  }
};

TEST_F(ReplaceWriters, AnUnusableHomeFolderLeavesNothingInTheGameFolder)
{
  // A file where the home folder should be: nothing can be made in it,
  // whoever runs the test.
  fixtures::write_file(data + "/Quorvex", "not a folder");
  const std::set<std::string> before = files_below(game);
  for (const Writer &w : writers(&series)) {
    LogCapture log("replace");
    EXPECT_EQ(w.write(), 0) << w.name;
    EXPECT_EQ(files_below(game), before) << w.name;
    EXPECT_TRUE(log.has(std::string("Can't write ") + w.name + ": " + strerror(ENOTDIR) + "\n"))
        << w.name << " logged:\n" << log.text();
  }
}

TEST_F(ReplaceWriters, AUsableHomeFolderTakesTheFileAndNoTemporaryStays)
{
  const std::set<std::string> before = files_below(game);
  for (const Writer &w : writers(&series)) {
    EXPECT_EQ(w.write(), 1) << w.name;
    EXPECT_TRUE(fs::exists(data + "/Quorvex/" + (w.name + 1))) << w.name;
  }
  EXPECT_EQ(files_below(game), before);
  for (const std::string &f : files_below(data))
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

}  // namespace
