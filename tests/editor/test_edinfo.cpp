// "edinfo": the gradients a track folder keeps between runs, read line by
// line with every bad line skipped, and written back through a temporary
// file.
#include "editor/editor_fixture.h"

#include "core/mem.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Feeds "edinfo" text to the editor and compares the gradients it ends up with, flattened by
// listing(), with the expected lines. One test calls the reader directly on folders of its own,
// one goes through a track load, the writer and a second load, and one makes the writer fail at
// two stages. They share the global g_editor: wherever a test bypasses the track load it calls
// editor_free first and sets track_dir after it, as freeing also leaves the editor without a track
// folder.
struct Edinfo : EditorTrackTest {
  void TearDown() override {
    EditorTrackTest::TearDown();
    // The base class unloads a loaded track; gradients that a test read or made by hand belong to
    // no load and are released here.
    editor_free();
  }
  // The gradients as text, one line per gradient and point.
  static std::string listing() {
    // The stream's default format drops trailing zeros, so a height of 4.5 lists as "4.5" while
    // the written file has "4.500000".
    std::ostringstream out;
    for (int i = 0; i < g_editor.gradients.count; i++) {
      const Gradient *g = editor_gradient_at(i);
      out << "g " << g->start_x << " " << g->start_z << " " << g->end_x << " " << g->end_z << "\n";
      // A point and its segment type sit at the same index of two arrays; with unequal counts the
      // loop below could read past the end of the types.
      EXPECT_EQ(g->points.count, g->segment_types.count);
      for (int k = 0; k < g->points.count; k++) {
        const GradientPoint *p = (const GradientPoint *)grow_at(&g->points, k);
        const unsigned char *t = (const unsigned char *)grow_at(&g->segment_types, k);
        out << "p " << (int)*t << " " << p->distance << " " << p->height << "\n";
      }
    }
    return out.str();
  }
  static std::string last_console_line() {
    // g_console_next is the slot after the newest line. Adding CONSOLE_LINES before the remainder
    // keeps the index from being -1 when that slot is 0; it then gives the last slot.
    return g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
  }
  static std::string home_file(const std::string &name) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(game() + "/home/Quorvex/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(Edinfo, LinesReadIntoGradientsAndBadOnesSkipped) {
  struct Case {
    const char *name;
    std::string text;
    const char *gradients;   // listing()
    int selected;
  };
  const std::string long_tail(1200, ' ');
  // "add_point 1 5 6" has 15 characters, so 984 blanks bring the line to 999.
  const std::string fits(999 - std::string("add_point 1 5 6").size(), ' ');
  // The text with zero bytes gets its length spelled out, as a string made from the bare literal
  // would end at the first of them.
  const Case cases[] = {
      {"one gradient, a Line and a Curve point",
       "add_gradient 100 200 150 200\nadd_point 0 0 0\nadd_point 1 50 4.5\n",
       "g 100 200 150 200\np 0 0 0\np 1 50 4.5\n", 0},
      {"only the type 1 is a curve", "add_gradient 0 0 10 0\nadd_point 7 1 2\nadd_point -1 3 4\n",
       "g 0 0 10 0\np 0 1 2\np 0 3 4\n", 0},
      {"points before any gradient", "add_point 1 5 5\nadd_gradient 1 2 3 4\n", "g 1 2 3 4\n", 0},
      {"fewer than four numbers", "add_gradient 1 2 3\nadd_point 1 5 5\n", "", -1},
      {"fewer than three values", "add_gradient 1 2 3 4\nadd_point 1 5\nadd_point x 1 2\n", "g 1 2 3 4\n", 0},
      {"words that only begin like the keywords",
       "add_gradients 1 2 3 4\nadd_gradient\nadd_pointy 1 2 3\nadd_gradient 5 6 7 8\n", "g 5 6 7 8\n", 0},
      {"blanks, tabs and carriage returns",
       "  \tadd_gradient\t1 2  3 4\r\n   add_point 1\t2 3\r\n", "g 1 2 3 4\np 1 2 3\n", 0},
      {"numbers that are not finite",
       "add_gradient nan 0 1 1\nadd_gradient 0 0 inf 0\nadd_gradient 0 0 1e39 0\n"
       "add_gradient 0 0 1 0\nadd_point 1 nan 2\nadd_point 1 2 -inf\nadd_point 99999999999999999999 2 3\n",
       "g 0 0 1 0\n", 0},
      {"two gradients, the last selected",
       "add_gradient 0 0 10 0\nadd_point 0 0 1\nadd_gradient 5 5 5 25\nadd_point 1 0 2\nadd_point 1 20 3\n",
       "g 0 0 10 0\np 0 0 1\ng 5 5 5 25\np 1 0 2\np 1 20 3\n", 1},
      {"a line too long: its tail is no line of its own",
       "add_gradient 0 0 1 1\nadd_point 0 1 1" + long_tail + "add_point 1 9 9\nadd_point 1 2 2\n",
       "g 0 0 1 1\np 1 2 2\n", 0},
      {"a line of 999 characters still counts",
       "add_gradient 0 0 1 1\nadd_point 1 5 6" + fits + "\nadd_point 0 7 8\n", "g 0 0 1 1\np 1 5 6\np 0 7 8\n", 0},
      {"no newline at the end", "add_gradient 0 0 1 1\nadd_point 1 5 6", "g 0 0 1 1\np 1 5 6\n", 0},
      {"zero bytes and garbage",
       std::string("add_gradient 0 0 1 1\n\0\0add_point 1 1 1\n\xff\xfe junk\nadd_point 1 2 2\0 3\n", 63),
       "g 0 0 1 1\np 1 2 2\n", 0},
      {"an empty file", "", "", -1},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A folder for each case, so that none reads the file of the one before.
    const std::string folder = "edinfo_case" + std::to_string(n++);
    put(folder, "edinfo", c.text);
    editor_free();
    g_editor.track_dir = strpool_intern(folder.c_str());
    // Set by hand because a file without a valid gradient leaves the selection alone, and those
    // cases expect -1.
    g_editor.selected_gradient = -1;
    editor_read_edinfo();
    EXPECT_EQ(listing(), c.gradients) << c.name;
    EXPECT_EQ(g_editor.selected_gradient, c.selected) << c.name;
  }
}

TEST_F(Edinfo, TrackLoadReadsItAndWritingGivesTheSameLines) {
  // The same values as in the short input below, in the six decimals the writer gives the floats;
  // the point type stays a whole number.
  const std::string text =
      "add_gradient 100.000000 200.000000 150.000000 200.000000\n"
      "add_point 0 0.000000 0.000000\n"
      "add_point 1 50.000000 4.500000\n";
  put("testtrack", "edinfo", "add_gradient 100 200 150 200\nadd_point 0 0 0\nadd_point 1 50 4.5\n");
  load();
  EXPECT_EQ(listing(), "g 100 200 150 200\np 0 0 0\np 1 50 4.5\n");
  EXPECT_EQ(g_editor.selected_gradient, 0);
  EXPECT_EQ(g_terrain->change_flags, 0) << "reading is no edit";
  EXPECT_STREQ(g_editor.status_text, "OK");
  ASSERT_EQ(editor_write_edinfo(), 1);
  EXPECT_EQ(home_file("testtrack/edinfo"), text);
  struct stat st;
  // stat fails once the temporary file has taken the place of "edinfo".
  EXPECT_NE(stat((game() + "/home/Quorvex/testtrack/edinfo.tmp").c_str(), &st), 0);

  // The written file is the one the next load reads; no gradients, no lines.
  track_unload();
  EXPECT_EQ(g_editor.gradients.count, 0);
  load();
  EXPECT_EQ(listing(), "g 100 200 150 200\np 0 0 0\np 1 50 4.5\n");
  editor_free();
  // An empty table and a folder are set up again after the free, so the writer meets a track with
  // zero gradients, which succeeds and leaves an empty file.
  grow_init(&g_editor.gradients, (int)sizeof(Gradient));
  g_editor.track_dir = strpool_intern("testtrack");
  ASSERT_EQ(editor_write_edinfo(), 1);
  EXPECT_EQ(home_file("testtrack/edinfo"), "");
  // Both the written copy and the one put beside the track go, so that a later load of the sample
  // track finds neither.
  std::remove((game() + "/home/Quorvex/testtrack/edinfo").c_str());
  std::remove((game() + "/game/testtrack/edinfo").c_str());
}

TEST_F(Edinfo, FailedWritesReportAndKeepTheOldFile) {
  const std::string home = game() + "/home/Quorvex/";
  struct Case {
    const char *name;
    const char *folder;
    const char *blocker;   // a folder where the writer needs a file
    const char *message;
  };
  const Case cases[] = {
      {"temporary file cannot be opened", "edblock1", "edinfo.tmp", "Can't open 'edinfo'\n"},
      {"finished file cannot replace the old one", "edblock2", "edinfo", "Error writing 'edinfo'\n"},
  };
  for (const Case &c : cases) {
    // A folder standing under the file's name makes the open fail in the first case and the final
    // replacement in the second.
    ASSERT_TRUE(std::filesystem::create_directories(home + c.folder + "/" + c.blocker)) << c.name;
    // The file inside keeps the folder from being empty, and its unchanged text shows that the
    // failed write left it alone.
    std::ofstream(home + c.folder + "/" + c.blocker + "/keep") << "old";
    editor_free();
    grow_init(&g_editor.gradients, (int)sizeof(Gradient));
    g_editor.track_dir = strpool_intern(c.folder);
    editor_gradient_new();
    EXPECT_EQ(editor_write_edinfo(), 0) << c.name;
    EXPECT_EQ(last_console_line(), c.message) << c.name;
    EXPECT_EQ(home_file(std::string(c.folder) + "/" + c.blocker + "/keep"), "old") << c.name;
    struct stat st;
    // In the first case the blocker itself is called "edinfo.tmp" and is still there, so only the
    // other case can ask for its absence.
    if (std::string(c.blocker) != "edinfo.tmp") {
      EXPECT_NE(stat((home + c.folder + "/edinfo.tmp").c_str(), &st), 0) << c.name << ": temporary file left";
    }
    EXPECT_NE(stat((game() + "/game/" + c.folder + "/edinfo.tmp").c_str(), &st), 0) << c.name << ": written in the game folder";
  }
  editor_free();
  EXPECT_EQ(editor_write_edinfo(), 0) << "no track: nowhere to write";
}

}  // namespace
