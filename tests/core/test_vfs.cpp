// The file system: root precedence, archives good and bad, unsafe game
// names, writes, backups, start-up and the generated game data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/digest.h"
#include "core/file_fixtures.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"

namespace fs = std::filesystem;

namespace {

// Checks the virtual file system by laying out real files in a throwaway folder and comparing what
// names beginning with "@" read, write or rename with the files on disk. The fixture points the
// home and game roots into that folder through environment variables and shuts the vfs down, so
// that the test's first call starts from the new settings. Tests place files with put, then go
// through small helpers that turn a failed open into "<missing>" or -1. A test that changes files
// or variables after the vfs has been used has to shut it down again. Some tests look at the
// global index directly, after an earlier call has filled it.
struct File { std::string path, bytes; };

using fixtures::gzip_of;
using fixtures::read_file;
using fixtures::read_name;
using fixtures::saf_of;
using fixtures::write_file;

// Writes the text under the name: vfs_close's result, or -1 when the open failed.
int write_name(const char *name, const char *mode, const char *text)
{
  Stream *s = vfs_open(name, mode);
  if (!s)
    return -1;
  // The result of the put is dropped, so a failed write can show up only in what vfs_close
  // returns.
  stream_puts(s, text);
  return vfs_close(s);
}

std::string digest_hex(const std::string &bytes)
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  // At most the first 1048576 bytes are hashed, the same limit that
  // StartupDigestsOnlyTheFirstMebibyte expects of vfs_startup. A longer archive gives the digest
  // of its first mebibyte.
  rmd160_update(&ctx, bytes.data(), bytes.size() < 1048576 ? bytes.size() : 1048576);
  rmd160_final(&ctx);
  // 20 bytes make 40 hex digits, plus the closing NUL. Each snprintf writes two digits and a NUL
  // that the next pair overwrites; the last NUL lands in hex[40].
  char hex[41];
  for (int i = 0; i < 20; i++)
    snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  return hex;
}

// A home folder and a game folder of our own under a fresh temporary folder.
class Vfs : public ::testing::Test {
protected:
  std::string base, data, home, game;

  void SetUp() override
  {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv_vfs_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    base = tmpl;
    data = base + "/data";
    home = data + "/Quorvex/";
    game = base + "/game/";
    // Just the game folder is made here. The home folder stays absent until put or the vfs creates
    // it, and some tests rely on that.
    fs::create_directories(game);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
    unsetenv("QV_DATA_DIGEST");
    unsetenv("ZAPL_LOGFILE");
    unsetenv("ZAPL_LOGFILE_FLAGS");
    // Drops whatever the previous test left loaded; without this the roots would still point into
    // its deleted folder.
    vfs_shutdown();
  }
  void TearDown() override
  {
    vfs_shutdown();
    fs::remove_all(base);
  }
  // Paths are relative to base: "game/x" lands in the second root and "data/Quorvex/x" in the home
  // root. The vfs is not told about the new files, which is why the table tests call vfs_shutdown
  // afterwards.
  void put(const std::vector<File> &files)
  {
    for (const File &f : files)
      write_file(base + "/" + f.path, f.bytes);
  }
};

TEST_F(Vfs, RootsAreHomeThenGameFolder)
{
  ASSERT_TRUE(vfs_get_root(0));
  EXPECT_EQ(std::string(vfs_get_root(0)), home);
  ASSERT_TRUE(vfs_get_root(1));
  EXPECT_EQ(std::string(vfs_get_root(1)), game);
  // A null pointer marks the end of the roots, and a negative index gets the same answer.
  EXPECT_EQ(vfs_get_root(2), nullptr);
  EXPECT_EQ(vfs_get_root(-1), nullptr);
}

TEST_F(Vfs, WithoutQvHomeTheProgramFolderIsTheSecondRoot)
{
  unsetenv("QV_HOME");
  vfs_shutdown();
  // parent_path leaves no trailing slash, while roots end in one, so it is added before the
  // comparison.
  std::string self = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  ASSERT_TRUE(vfs_get_root(1));
  EXPECT_EQ(std::string(vfs_get_root(1)), self);
  EXPECT_EQ(vfs_get_root(2), nullptr);
}

TEST_F(Vfs, PathJoinTurnsBackslashesAndCollapsesSlashes)
{
  // After C unescaping the inputs are a\\b// and /c\d. The two backslashes become two slashes and
  // shrink to one, and the three slashes meeting at the join shrink to one as well.
  char *p = vfs_path_join("a\\\\b//", "/c\\d");
  ASSERT_TRUE(p);
  EXPECT_STREQ(p, "a/b/c/d");
  // The joined path belongs to the caller and is released with mem_free.
  mem_free(p);
  EXPECT_EQ(vfs_path_join(nullptr, "x"), nullptr);
}

TEST_F(Vfs, PrecedenceTable)
{
  struct Case {
    const char *what;
    std::vector<File> files;  // paths below the temporary folder
    const char *name;
    std::string expect;
  };
  // Stored behind the entry under test, so a read that ran past the entry's size would return
  // "entry-after-the-entry" instead of "entry".
  const std::string tail = "-after-the-entry";
  // In the two-archive case a plain byte comparison would put "B.saf" (66) before "a.saf" (97);
  // expecting "from a" pins the case-insensitive order. The last name sorts behind everything
  // indexed, so the search has to cope with running off the end.
  const Case cases[] = {
      {"home over game folder",
       {{"data/Quorvex/config", "home"}, {"game/config", "game"}}, "@config", "home"},
      {"game folder when home is empty", {{"game/config", "game"}}, "@config", "game"},
      {"loose file over archive",
       {{"game/x", "loose"}, {"game/a.saf", saf_of({{"x", "archived"}})}}, "@x", "loose"},
      {"archive entry stops at its size",
       {{"game/a.saf", saf_of({{"y", "entry"}, {"z", tail}})}}, "@y", "entry"},
      {"two archives: the earlier name wins (case-insensitive)",
       {{"game/B.saf", saf_of({{"w", "from B"}})}, {"game/a.saf", saf_of({{"w", "from a"}})}},
       "@w", "from a"},
      {"the same archive in both roots: home wins",
       {{"game/d.saf", saf_of({{"w", "game's"}})},
        {"data/Quorvex/d.saf", saf_of({{"w", "home's"}})}},
       "@w", "home's"},
      {"case-insensitive look-up in an archive",
       {{"game/a.saf", saf_of({{"tracks/mx/desc", "Mud Hill"}})}}, "@Tracks/MX/Desc",
       "Mud Hill"},
      {"case-insensitive look-up of a loose file",
       {{"game/Tracks/Mx/desc", "loose hill"}}, "@tracks/mx/DESC", "loose hill"},
      {"gzip entry reads decompressed and stops at its size",
       {{"game/a.saf", saf_of({{"g.txt.gz", gzip_of("unpacked text")}, {"h", tail}})}},
       "@g.txt", "unpacked text"},
      {"loose gzip file", {{"game/l.txt.gz", gzip_of("loose gz")}}, "@l.txt", "loose gz"},
      {"plain name beats its gzip variant in the same root",
       {{"game/a.saf", saf_of({{"p", "plain"}, {"p.gz", gzip_of("zipped")}})}}, "@p",
       "plain"},
      {"backslashes are folder separators",
       {{"game/a.saf", saf_of({{"f/g", "slashed"}})}}, "@f\\g", "slashed"},
      {"missing name after every indexed name", {{"game/a", "a"}}, "@zzzzzz~", "<missing>"},
  };
  for (const Case &c : cases) {
    // Removing base clears both roots, so no file of one case can answer for the next. The game
    // folder is then made again because put creates it only for cases that have files there.
    fs::remove_all(base);
    fs::create_directories(game);
    put(c.files);
    vfs_shutdown();
    EXPECT_EQ(read_name(c.name), c.expect) << c.what;
  }
}

TEST_F(Vfs, ArchiveWindowCannotBeReadPast)
{
  put({{"game/a.saf", saf_of({{"ten", "0123456789"}, {"more", "abcdef"}})}});
  Stream *s = vfs_open("@ten", "rb");
  ASSERT_TRUE(s);
  int n = 0;
  // The bytes of "more" follow directly in the archive, so a count above 10 would mean that the
  // window leaks.
  while (stream_getc(s) >= 0)
    n++;
  EXPECT_EQ(n, 10);
  // Position 0 is the start of the entry, not of the archive, whose first bytes belong to its
  // table. The seek must also work after the end has been reached.
  EXPECT_EQ(stream_seek(s, 0), 1);
  EXPECT_EQ(stream_getc(s), '0');
  EXPECT_EQ(vfs_close(s), 1);
}

TEST_F(Vfs, BadArchiveTable)
{
  struct Case { const char *what; std::string archive; };
  const std::string long_name(1023 - 2, 'n');  // "1 " + name = 1023 characters
  // One bad line costs the archive its whole table: in the 1023-character case the well-formed "1
  // bad" after it must vanish too. 3000000000 is above INT_MAX, 2147483647, and "100 bad" claims
  // 100 bytes where one is left.
  const Case cases[] = {
      {"no number", "abc\n-\nx"},
      {"terminator without LF", "1 bad\n-"},
      {"CRLF lines", "1 bad\r\n-\r\nx"},
      {"1023-character line", "1 " + long_name + "\n1 bad\n-\nxy"},
      {"negative size", "-1 bad\n-\nx"},
      {"size above INT_MAX", "3000000000 bad\n-\nx"},
      {"size past the end", "100 bad\n-\nx"},
      {"no terminator", "1 bad\n"},
      {"empty file", ""},
  };
  for (const Case &c : cases) {
    fs::remove_all(base);
    fs::create_directories(game);
    // The sound b.saf sits next to the broken archive to show that a rejected table does not stop
    // the scan.
    put({{"game/a.saf", c.archive}, {"game/b.saf", saf_of({{"good", "fine"}})}});
    vfs_shutdown();
    const char *const *names = vfs_list_names();
    int count = 0;
    // The name list ends with a null pointer, so it is counted by walking it.
    for (const char *const *p = names; *p; p++)
      count++;
    EXPECT_EQ(count, 3) << c.what;  // a.saf, b.saf, good
    EXPECT_EQ(read_name("@bad"), "<missing>") << c.what;
    EXPECT_EQ(read_name("@good"), "fine") << c.what;
  }
}

TEST_F(Vfs, ArchiveDirectoryEdges)
{
  const std::string name_1022(1022 - 2, 'n');  // the longest line that fits
  put({{"game/a.saf", "3 ../evil\n3 /abs\n3  space\n1 " + name_1022 +
                          "\n5 a\\b\n5 fine\n-\nEVLABSSPCNbbbbbHELLO"}});
  // The entries before "fine" take 3 + 3 + 3 + 1 + 5 = 15 bytes, so its data starts at offset 15.
  // If the 6 bytes of the two refused names were not counted, it would start at 9 and read
  // "Nbbbb".
  EXPECT_EQ(read_name("@fine"), "HELLO");  // offsets count the dropped entries
  EXPECT_EQ(read_name("@ space"), "SPC");  // only one separator is skipped
  EXPECT_GE(vfs_index_find(&g_vfs_index, name_1022.c_str()), 0);
  EXPECT_EQ(read_name("@a/b"), "bbbbb");
  EXPECT_EQ(vfs_index_find(&g_vfs_index, "../evil"), -1);
  EXPECT_EQ(vfs_index_find(&g_vfs_index, "/abs"), -1);
  // The absolute name must not come back with its slash stripped either.
  EXPECT_EQ(vfs_index_find(&g_vfs_index, "abs"), -1);
}

TEST_F(Vfs, ArchiveEntryWithNulIsDropped)
{
  // The length is given because the literal holds a NUL, which would otherwise end the string
  // after "2 bad". The 19 bytes are 8 + 5 for the two lines, 2 for the terminator and 4 of data;
  // the dropped entry's "XX" still counts, so "ok" starts at data offset 2.
  std::string archive = std::string("2 bad\0x\n2 ok\n-\nXXok", 19);
  put({{"game/a.saf", archive}});
  EXPECT_EQ(read_name("@ok"), "ok");
  EXPECT_EQ(vfs_index_find(&g_vfs_index, "bad"), -1);
}

TEST_F(Vfs, UnsafeNamesAreRefused)
{
  // A file each traversal would reach if it were followed.
  put({{"outside", "secret"}, {"data/outside", "secret"}, {"game/inside", "ok"}});
  // Seen from the home root, "@../outside" is data/outside and "@../../outside" is the one in
  // base; seen from the game root, "@../outside" is the one in base. The backslash forms must be
  // judged after conversion to slashes.
  const char *names[] = {"@../outside",    "@../../outside", "@a/../../outside",
                         "@..\\outside",   "@a\\..\\..\\outside", "@/etc/passwd",
                         "@\\etc\\passwd", "@",              "@..",
                         "@inside/.."};
  for (const char *name : names) {
    EXPECT_EQ(read_name(name), "<missing>") << name;
    EXPECT_EQ(write_name(name, "wb", "x"), -1) << name;
    EXPECT_EQ(vfs_rename("@inside", name), 0) << name;
    EXPECT_EQ(vfs_rename(name, "@moved"), 0) << name;
  }
  EXPECT_EQ(read_file(base + "/outside"), "secret");
  EXPECT_EQ(read_file(base + "/data/outside"), "secret");
  EXPECT_EQ(read_name("@inside"), "ok");
  // ".." inside a longer component is an ordinary name.
  EXPECT_EQ(write_name("@a..b", "wb", ""), 1);
  EXPECT_TRUE(fs::exists(home + "a..b"));
}

TEST_F(Vfs, TooLongNamesFailInsteadOfBeingCut)
{
  // root + name is exactly 511 characters: the longest that fits.
  std::string fits(511 - home.size(), 'k');
  // Slashes at 99, 199 and so on keep each component far below the file system's usual limit of
  // 255 characters. The bound i + 1 < size prevents a trailing slash, which would name a folder.
  for (size_t i = 99; i + 1 < fits.size(); i += 100)
    fits[i] = '/';
  put({{"data/Quorvex/" + fits, "short"}});
  EXPECT_EQ(read_name(("@" + fits).c_str()), "short");
  // Cutting this name at 511 characters would give exactly the file that exists, so a silent cut
  // would read "short" here, and the write and renames below would hit that file.
  std::string longer = "@" + fits + "tail";
  EXPECT_EQ(read_name(longer.c_str()), "<missing>");
  EXPECT_EQ(write_name(longer.c_str(), "wb", "x"), -1);
  EXPECT_EQ(vfs_rename(longer.c_str(), "@other"), 0);
  EXPECT_EQ(vfs_rename(("@" + fits).c_str(), longer.c_str()), 0);
  EXPECT_EQ(read_file(home + fits), "short");
}

TEST_F(Vfs, AHomeRootTooLongForTheNameLeavesTheOtherPlacesToLookIn)
{
  // A deep home folder: home root + name does not fit, game root + name does.
  std::string deep = data;
  // Each step adds 14 characters. From 23 characters of data the loop stops at 429, so the home
  // root is 438 long and 588 with the 150-character name, while the game root with that name comes
  // to 174.
  while (deep.size() < 420)
    deep += "/nested_folder";
  setenv("XDG_DATA_HOME", deep.c_str(), 1);
  vfs_shutdown();
  std::string name(150, 'q');
  // Slashes at 49 and 99 split the name into components of 49, 49 and 50 characters.
  for (size_t i = 49; i + 1 < name.size(); i += 50)
    name[i] = '/';
  put({{"game/" + name, "loose"}, {"game/a.saf", saf_of({{name + "x", "archived"}})}});
  // Guards the premise of the test: with its closing NUL the home path must really exceed 512
  // characters.
  ASSERT_GT(strlen(vfs_get_root(0)) + name.size() + 1, 512u);
  EXPECT_EQ(read_name("@" + name), "loose");
  EXPECT_EQ(read_name("@" + name + "x"), "archived");
  // A write that does not fit under the home root fails; it does not land
  // in the game folder instead.
  EXPECT_EQ(write_name(("@" + name + "w").c_str(), "wb", "written"), -1);
  EXPECT_FALSE(fs::exists(game + name + "w"));
}

TEST_F(Vfs, WriteCreatesFoldersInTheHomeFolder)
{
  // The missing folders are created on the way, and the backslash counts as a separator here just
  // as it does for reading.
  EXPECT_EQ(write_name("@tracks/new\\deep/file", "wb", "written"), 1);
  EXPECT_EQ(read_file(home + "tracks/new/deep/file"), "written");
  EXPECT_FALSE(fs::exists(game + "tracks"));
}

TEST_F(Vfs, WriteReusesAnExistingSpellingOfTheName)
{
  put({{"data/Quorvex/Config", "old"}, {"data/Quorvex/Tracks/Mx/desc", "d"}});
  // The existing file is found without regard to case and overwritten under its own spelling.
  // Creating "config" next to "Config" would leave two files that a look-up cannot tell apart.
  EXPECT_EQ(write_name("@config", "wb", "new"), 1);
  EXPECT_EQ(read_file(home + "Config"), "new");
  EXPECT_FALSE(fs::exists(home + "config"));
  // The same holds for each folder on the path: "Tracks" and "Mx" are reused and just the last
  // component is new.
  EXPECT_EQ(write_name("@tracks/mx/lastlap", "wb", ""), 1);
  EXPECT_TRUE(fs::exists(home + "Tracks/Mx/lastlap"));
  EXPECT_FALSE(fs::exists(home + "tracks"));
}

TEST_F(Vfs, TildeModeWritesTheNextNumberedBackup)
{
  put({{"data/Quorvex/demo", "current"}, {"data/Quorvex/demo.~1~", "one"},
       {"data/Quorvex/demo.~2~", "two"}});
  // The leading "~" moves the current file aside before writing. With numbers 1 and 2 taken it
  // becomes "demo.~3~"; older backups are neither renamed nor overwritten.
  EXPECT_EQ(write_name("@demo", "~wb", "replaced"), 1);
  EXPECT_EQ(read_file(home + "demo.~3~"), "current");
  EXPECT_EQ(read_file(home + "demo.~1~"), "one");
  EXPECT_EQ(read_file(home + "demo.~2~"), "two");
  EXPECT_EQ(read_file(home + "demo"), "replaced");

  // With no file to preserve, the same mode makes no backup.
  EXPECT_EQ(write_name("@fresh", "~wb", ""), 1);
  EXPECT_TRUE(fs::exists(home + "fresh"));
  EXPECT_FALSE(fs::exists(home + "fresh.~1~"));
}

TEST_F(Vfs, CloseReportsAFullDisk)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  Stream *s = vfs_open("/dev/full", "wb");
  ASSERT_TRUE(s);
  std::string block(100000, 'x');
  // Writes to /dev/full fail with "no space left". Because of buffering the failure may appear
  // here or not until the final flush, so the test relies on the result of vfs_close, which must
  // cover both.
  stream_write(s, block.data(), (int)block.size());
  EXPECT_EQ(vfs_close(s), 0);
}

TEST_F(Vfs, FolderIsNotOpenedAsAFile)
{
  put({{"game/tracks/mx/desc", "d"}});
  EXPECT_EQ(read_name("@tracks/mx"), "<missing>");
}

TEST_F(Vfs, ScanSurvivesSymbolicLinkLoops)
{
  put({{"game/sub/file", "f"}, {"game/target", "t"}});
  // Both "loop" and "sub/up" lead back to the game folder, so a scan that followed links to
  // folders would descend without end.
  ASSERT_EQ(symlink(".", (game + "loop").c_str()), 0);
  ASSERT_EQ(symlink("..", (game + "sub/up").c_str()), 0);
  ASSERT_EQ(symlink("target", (game + "link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (game + "dangling").c_str()), 0);
  ASSERT_EQ(vfs_build_index(), 1);
  std::vector<std::string> names;
  for (const char *const *p = vfs_list_names(); *p; p++)
    names.push_back(*p);
  // A link to a file is listed like a file, while links to folders and the dangling link are left
  // out.
  EXPECT_EQ(names, (std::vector<std::string>{"link", "sub/file", "target"}));
  EXPECT_EQ(read_name("@link"), "t");
}

TEST_F(Vfs, NameListAndDescriptions)
{
  put({{"game/Alpha", "1"}, {"data/Quorvex/alpha", "2"}, {"game/beta", "3"}});
  std::vector<std::string> names;
  for (const char *const *p = vfs_list_names(); *p; p++)
    names.push_back(*p);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Alpha");  // the spelling of the run's last entry
  EXPECT_EQ(names[1], "beta");
  // The index keeps both spellings of "alpha" as separate entries, although the name list merges
  // them into one. Valid entry numbers are therefore 0 to 2, with the home root's "alpha" first.
  ASSERT_EQ(g_vfs_index.count, 3);
  // "alpha -> " is 9 characters, so with the NUL it fills the buffer exactly. The path is cut off
  // and the call still reports success.
  char buf[10];
  EXPECT_EQ(vfs_describe_entry(0, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), "alpha -> ");
  char big[512];
  EXPECT_EQ(vfs_describe_entry(2, big, sizeof big), 1);
  EXPECT_EQ(std::string(big), "beta -> " + game + "beta");
  EXPECT_EQ(vfs_describe_entry(3, big, sizeof big), 0);
  EXPECT_EQ(vfs_describe_entry(-1, big, sizeof big), 0);
}

TEST_F(Vfs, RenameWithinTheHomeFolder)
{
  put({{"data/Quorvex/lastlap", "lap"}, {"data/Quorvex/Fastlap", "old"},
       {"game/gamefile", "g"}});
  // The target is matched without regard to case, so the rename lands on the existing "Fastlap".
  EXPECT_EQ(vfs_rename("@lastlap", "@fastlap"), 1);
  EXPECT_EQ(read_file(home + "Fastlap"), "lap");  // replaced, not a second file
  EXPECT_FALSE(fs::exists(home + "fastlap"));
  EXPECT_FALSE(fs::exists(home + "lastlap"));
  EXPECT_EQ(vfs_rename("@lastlap", "@again"), 0);
  EXPECT_EQ(vfs_rename("@gamefile", "@mine"), 0);  // only the home root
  EXPECT_EQ(read_file(game + "gamefile"), "g");
}

// Replaces "@cfg" (holding "old") with text through "@cfg.tmp"; the
// writer's verdict is ok. vfs_replace_end's result, or -1 when begin failed.
int replace_cfg(const std::string &text, int ok, const char *name = "@cfg")
{
  const std::string temp = std::string(name) + ".tmp";
  Stream *s = vfs_replace_begin(name, temp.c_str());
  if (!s)
    return -1;
  // A short write overrides the caller's verdict. vfs_replace_end is still called, since it takes
  // over the stream and has to remove the temporary file.
  if (stream_write(s, text.data(), (int)text.size()) != (int)text.size())
    ok = 0;
  return vfs_replace_end(s, name, temp.c_str(), ok);
}

TEST_F(Vfs, AReplacedFileStaysWholeOnEveryFailureAndTheLogSaysWhy)
{
  // A null logged means that the log is not checked. The last message stops before the system's
  // error text, so the comparison does not depend on its wording.
  struct Case {
    const char *what;
    std::string text;
    int ok, result;
    const char *name, *logged;
  } cases[] = {
      {"a whole write", "new", 1, 1, "@cfg", nullptr},
      {"the writer's own failure", "new", 0, 0, "@cfg", "Can't write @cfg: the data could not be written\n"},
      {"a folder in the final file's place", "new", 1, 0, "@taken",
       "Can't write @taken: renaming @taken.tmp failed: "},
  };
  for (const Case &c : cases) {
    fs::remove_all(home);
    // The file inside "taken" makes that name a folder, which a rename cannot replace with a plain
    // file.
    put({{"data/Quorvex/cfg", "old"}, {"data/Quorvex/taken/inside", "x"}});
    LogCapture log("replace");
    EXPECT_EQ(replace_cfg(c.text, c.ok, c.name), c.result) << c.what;
    // In the "@taken" case cfg is not the target, so it keeps "old" there as well.
    EXPECT_EQ(read_file(home + "cfg"), c.result ? c.text : "old") << c.what;
    EXPECT_FALSE(fs::exists(home + (c.name + 1) + ".tmp")) << c.what;
    if (c.logged) {
      EXPECT_TRUE(log.has(c.logged)) << c.what << " logged:\n" << log.text();
    }
  }
}

// A file that may not grow past the size limit fails as a short write.
TEST_F(Vfs, AReplacementPastTheFileSizeLimitFailsAsFileTooLarge)
{
  put({{"data/Quorvex/cfg", "old"}});
  LogCapture log("limit");
  // Flushes pending output before the fork, as the child would otherwise inherit a copy of it that
  // could be written twice.
  fflush(nullptr);
  // The limit is set in a child because a lowered hard limit cannot be raised again without
  // privileges and would hamper the remaining tests.
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGXFSZ would end the process by default; when it is ignored, the write past the limit fails
    // with EFBIG, which is the error the log must name.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 20000 bytes cannot fit in 4096. The child exits with 0 only if the replacement reported 0,
    // and _exit keeps it from running the fixture's clean-up on the folder the parent still needs.
    _exit(replace_cfg(std::string(20000, 'x'), 1) == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home + "cfg"), "old");
  EXPECT_FALSE(fs::exists(home + "cfg.tmp"));
  EXPECT_TRUE(log.has(std::string("Can't write @cfg: ") + strerror(EFBIG) + "\n")) << log.text();
}

// The opener is a plain function pointer with no context argument, so what it saw is kept in
// globals.
int g_opened_calls;
std::string g_opened_path;
int record_opener(const char *path)
{
  g_opened_calls++;
  g_opened_path = path;
  return 1;
}

TEST_F(Vfs, OpenHomeFolderPassesTheFolderAsOnePath)
{
  VfsFolderOpener old = vfs_set_folder_opener(record_opener);
  g_opened_calls = 0;
  vfs_open_home_folder();
  // The previous opener is put back before the checks, so a failing check cannot leave the
  // recorder installed.
  vfs_set_folder_opener(old);
  EXPECT_EQ(g_opened_calls, 1);
  // The path is handed over without the trailing slash that home has. The folder must also exist
  // by now, although SetUp did not create it.
  EXPECT_EQ(g_opened_path, data + "/Quorvex");
  EXPECT_TRUE(fs::is_directory(home));
}

TEST_F(Vfs, DigestTextMustBeExactlyFortyHexDigits)
{
  const std::string saf = saf_of({{"version", "1\n"}});
  const std::string hex = digest_hex(saf);
  unsigned char digest[20];
  for (int i = 0; i < 20; i++)
    digest[i] = (unsigned char)std::stoi(hex.substr((size_t)2 * i, 2), nullptr, 16);
  std::string upper = hex;
  for (char &c : upper)
    c = (char)toupper(c);
  struct Case { std::string text; int expect; };
  // The blank and plus-sign cases are 40 characters long, so a length check alone lets them
  // through; number parsers such as strtol would accept both prefixes.
  const Case cases[] = {
      {hex, 1},
      {upper, 1},
      {hex + "0", 0},
      {hex.substr(0, 39), 0},
      {" " + hex.substr(0, 39), 0},
      {"+" + hex.substr(1), 0},
      {hex.substr(0, 38) + "g0", 0},
      {"", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vfs_digest_matches(c.text.c_str(), digest), c.expect) << "'" << c.text << "'";
  EXPECT_EQ(vfs_digest_matches(nullptr, digest), 0);
}

TEST_F(Vfs, StartupChecksTheGameDataAndNamesTheLog)
{
  const std::string saf = saf_of({{"version", "1\n"}});
  put({{"game/zzzz.saf", saf}});
  zapl_log_reset_for_test();
  setenv("QV_DATA_DIGEST", digest_hex(saf).c_str(), 1);
  EXPECT_EQ(vfs_startup(), 1);
  zapl_log("probe line\n");
  zapl_log(nullptr);
  EXPECT_NE(read_file(home + "lastlog.txt").find("probe line"), std::string::npos);

  // A well-formed digest of different bytes, so this start fails on the comparison and not on the
  // form of the text.
  setenv("QV_DATA_DIGEST", digest_hex(saf + "x").c_str(), 1);
  EXPECT_EQ(vfs_startup(), 0);
  unsetenv("QV_DATA_DIGEST");
  // Without the variable the built-in digest applies, and this tiny archive does not match it.
  EXPECT_EQ(vfs_startup(), 0);
  zapl_log_reset_for_test();
}

TEST_F(Vfs, StartupDigestsOnlyTheFirstMebibyte)
{
  std::string saf = saf_of({{"big", std::string(1100000, 'b')}});
  put({{"data/Quorvex/zzzz.saf", saf}});
  // The archive is larger than 1100000 bytes, so hashing all of it would give a different digest
  // and the start would fail.
  setenv("QV_DATA_DIGEST", digest_hex(saf.substr(0, 1048576)).c_str(), 1);
  zapl_log_reset_for_test();
  EXPECT_EQ(vfs_startup(), 1);
  zapl_log_reset_for_test();
}

TEST_F(Vfs, LogNamingKeepsPercentSignsInTheHomePath)
{
  // If this path were ever used as a format string, %s and %n would go through arguments that were
  // not passed. The log must appear under the literal name.
  std::string odd = base + "/d%s%n%x";
  setenv("XDG_DATA_HOME", odd.c_str(), 1);
  vfs_shutdown();
  zapl_log_reset_for_test();
  vfs_startup();
  zapl_log("after naming\n");
  zapl_log(nullptr);
  EXPECT_NE(read_file(odd + "/Quorvex/lastlog.txt").find("after naming"), std::string::npos);
  zapl_log_reset_for_test();
}

// The generated game folder: its archive is what the default digest names.
TEST_F(Vfs, GeneratedGameDataPassesTheDefaultCheck)
{
  ASSERT_TRUE(fixtures::run_mkdata(game));
  std::string saf = read_file(game + "zzzz.saf");
  EXPECT_EQ(digest_hex(saf), std::string(VFS_DEFAULT_DATA_DIGEST))
      << "tools/mkdata changed the archive: update VFS_DEFAULT_DATA_DIGEST";
  zapl_log_reset_for_test();
  EXPECT_EQ(vfs_startup(), 1);
  zapl_log_reset_for_test();
  EXPECT_EQ(read_name("@version"), "Quorvex sample data 1\n");
  Stream *s = vfs_open("@about.txt", "rb");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->gzip, 1);
  vfs_close(s);
  EXPECT_NE(read_name("@about.txt").find("Quorvex"), std::string::npos);
  // Images the archive holds are there only: a loose copy would shadow them.
  Stream *image = vfs_open("@samples/glass.r7", "rb");
  ASSERT_TRUE(image);
  EXPECT_FALSE(fs::exists(game + "samples/glass.r7"));
  // Entry data comes after the archive's table, so an offset above 0 shows that the image is read
  // from inside the archive.
  EXPECT_GT(image->window_offset, 0);
  vfs_close(image);
  // Except the start gate's texture, which exported scenes name as a file:
  // its loose copy holds the archived bytes, so what it shadows is the same.
  const std::string loose = read_file(game + "startgate.ppm");
  // An empty string is found in any text, so without this check the last comparison could pass on
  // an empty file.
  EXPECT_FALSE(loose.empty());
  // The leading blank and the line feed tie the match to a complete table line, not to a longer
  // name that ends the same way.
  const size_t listed = saf.find(" startgate.ppm\n");
  ASSERT_NE(listed, std::string::npos);
  // The size stands between the previous line feed and the blank. If this were the first line,
  // rfind would return npos, and adding 1 wraps to 0, the correct start.
  const size_t size_at = saf.rfind('\n', listed) + 1;
  EXPECT_EQ(std::stoul(saf.substr(size_at, listed - size_at)), loose.size());
  EXPECT_NE(saf.find(loose), std::string::npos) << "the archive holds the same bytes";
}

TEST_F(Vfs, ProgramOnAnEmptyFolderSaysItCannotFindTheData)
{
  // The game is built beside this test program.
  std::string program = fs::read_symlink("/proc/self/exe").parent_path().string() + "/quorvex";
  ASSERT_TRUE(fs::exists(program));
  // Without display variables the program cannot open a window on the tester's screen, and timeout
  // ends a hung run after 20 seconds with status 124, which is told apart from an ordinary failure
  // below.
  std::string cmd = "cd '" + base + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u ZAPL_LOGFILE "
                    "QV_NO_MESSAGE_BOX=1 QV_HOME='" + game + "' XDG_DATA_HOME='" + data +
                    "' timeout 20 '" + program + "' </dev/null 2>stderr.txt >/dev/null";
  int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, 124) << "timed out";
  std::string err = read_file(base + "/stderr.txt");
  EXPECT_NE(err.find("Problem starting Quorvex"), std::string::npos) << err;
  EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
  // The log has to be in place even when the start fails, since that is when it is needed.
  EXPECT_TRUE(fs::exists(home + "lastlog.txt"));
}

}  // namespace
