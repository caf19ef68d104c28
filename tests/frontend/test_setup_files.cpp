// Setup files under "@setups/": the names taken, what a file changes, and a
// write that fails part way leaving the old file whole.
#include <string>

#include "frontend/setup_fixture.h"

using setup_test::SetupTest;

namespace {

// Every file under the folder, as relative paths joined by ' ' (sorted).
std::string files_under(const std::string &folder)
{
  std::vector<std::string> names;
  // Iterating a missing folder would throw, so it yields an empty string instead. Sub-folders are
  // listed as entries too, which is how "dir " can be expected further down.
  if (fixtures::fs::exists(folder))
    for (const auto &e : fixtures::fs::recursive_directory_iterator(folder))
      names.push_back(fixtures::fs::relative(e.path(), folder).string());
  // Directory iteration has no fixed order; without the sort two snapshots of the same folder
  // could differ.
  std::sort(names.begin(), names.end());
  std::string out;
  // Each name gets a blank after it, the last one included, so a folder holding just race1 gives
  // "race1 ".
  for (const std::string &n : names)
    out += n + " ";
  return out;
}

}  // namespace

TEST_F(SetupTest, SetupNames)
{
  struct Case {
    std::string name;
    int valid;
  };
  // The two SETUP_NAME_MAX rows pin the limit from both sides: a name of exactly that length is
  // taken, one character more is refused. A dot is fine inside a name ("a..b") but not at its
  // start.
  const Case cases[] = {
      {"race1", 1},
      {"My-Setup_2.txt", 1},
      {"a..b", 1},
      {std::string(SETUP_NAME_MAX, 'x'), 1},
      {std::string(SETUP_NAME_MAX + 1, 'x'), 0},
      {"", 0},
      {".hidden", 0},
      {".", 0},
      {"..", 0},
      {"../config", 0},
      {"a/b", 0},
      {"/etc/passwd", 0},
      {"a\\b", 0},
      {"c:x", 0},
      {"tab\there", 0},
      {"line\nbreak", 0},
      {"with space", 0},
      {"caf\xc3\xa9", 0},
      {"~user", 0},
      {"$HOME", 0},
  };
  const std::string home = folder.home.path;
  // Taken before the loop and compared after each refused name, so a file created anywhere under
  // the home folder, not just among the setups, shows up.
  const std::string before = files_under(home);
  for (const Case &c : cases) {
    EXPECT_EQ(setup_name_valid(c.name.c_str()), c.valid) << "'" << c.name << "'";
    if (c.valid)
      continue;
    // A marker value: a refused read must return 0 and also leave the settings as they were.
    brake_torque.value = 123;
    EXPECT_EQ(setup_file_write(c.name.c_str()), 0) << "'" << c.name << "'";
    EXPECT_EQ(setup_file_read(c.name.c_str()), 0) << "'" << c.name << "'";
    EXPECT_EQ(brake_torque.value, 123) << "'" << c.name << "'";
    EXPECT_EQ(files_under(home), before) << "'" << c.name << "': nothing is touched";
  }
  EXPECT_EQ(setup_name_valid(nullptr), 0);
  EXPECT_EQ(setup_file_read(nullptr), 0);
  EXPECT_EQ(setup_file_write(nullptr), 0);
}

TEST_F(SetupTest, FileRoundTripTakesOnlySetupKeys)
{
  brake_torque.value = 300;
  ui_list_select_by_name(&arcade, "No");
  ui_text_set(&name, "Rider One");
  // The expected text is taken from memory before the write, so the file is compared with the
  // settings and not with itself.
  const std::string expected = setup_text();
  ASSERT_EQ(setup_file_write("race1"), 1);
  EXPECT_EQ(fixtures::read_file(home_setup("race1")), expected);
  EXPECT_EQ(files_under(folder.home.path + "/Quorvex/setups"), "race1 ")
      << "no temporary file is left";

  // Stands between the write and the read so that the match has to come from the file and not from
  // values still in memory.
  fresh();
  EXPECT_EQ(setup_file_read("race1"), 1);
  EXPECT_EQ(setup_text(), expected);

  // Other keys in a setup file are ignored; a missing file reads as 0.
  fixtures::write_file(home_setup("mixed"), "laps=9\nbrake_torque=410\r\nno equals\nxres=800\n");
  // The CR before the line end is dropped from 410, and the line without '=' is skipped without
  // failing the read. laps and xres keep 5 and 640, though the file names both.
  EXPECT_EQ(setup_file_read("mixed"), 1);
  EXPECT_EQ(brake_torque.value, 410);
  EXPECT_EQ(laps.value, 5.0);
  EXPECT_EQ(xres, 640);
  EXPECT_EQ(setup_file_read("nosuch"), 0);
  // A file in the game folder is found too.
  fixtures::write_file(game / "setups/shipped", "brake_torque=200\n");
  vfs_shutdown();
  EXPECT_EQ(setup_file_read("shipped"), 1);
  EXPECT_EQ(brake_torque.value, 200);
}

// A folder occupying the setup's name makes both directions fail. The write must neither replace
// the folder nor leave a temporary file beside it.
TEST_F(SetupTest, AFolderIsNoSetupFile)
{
  fixtures::fs::create_directories(home_setup("dir"));
  brake_torque.value = 123;
  EXPECT_EQ(setup_file_read("dir"), 0);
  EXPECT_EQ(setup_file_write("dir"), 0);
  EXPECT_TRUE(fixtures::fs::is_directory(home_setup("dir")));
  EXPECT_EQ(files_under(folder.home.path + "/Quorvex/setups"), "dir ");
  EXPECT_EQ(brake_torque.value, 123);
}

TEST_F(SetupTest, FailedWriteAtAnyOffsetKeepsTheOldFile)
{
  ASSERT_EQ(setup_file_write("race1"), 1);
  const std::string old_file = fixtures::read_file(home_setup("race1"));
  // A longer name makes the two files differ in length as well as content, so a partly written
  // file could not pass for the old one.
  ui_text_set(&name, "A much longer rider name than the one before");
  brake_torque.value = 250;
  const std::string new_file = setup_text();
  ASSERT_NE(new_file, old_file);
  auto write = [] { return setup_file_write("race1"); };
  // Tries each limit from 0 to 80, then strides of 97 (177, 274 and so on) to keep the number of
  // writes down.
  for (size_t limit = 0; limit < new_file.size(); limit += limit < 80 ? 1 : 97) {
    EXPECT_EQ(cfg_test::write_limited(limit, write), 0) << "limit " << limit;
    EXPECT_EQ(fixtures::read_file(home_setup("race1")), old_file) << "limit " << limit;
    EXPECT_EQ(files_under(folder.home.path + "/Quorvex/setups"), "race1 ") << "limit " << limit;
  }
  // The stride can step over the last byte, so one byte short is tried on its own; a limit of
  // exactly the file's size must then succeed.
  EXPECT_EQ(cfg_test::write_limited(new_file.size() - 1, write), 0);
  EXPECT_EQ(fixtures::read_file(home_setup("race1")), old_file);
  EXPECT_EQ(cfg_test::write_limited(new_file.size(), write), 1);
  EXPECT_EQ(fixtures::read_file(home_setup("race1")), new_file);
}

// A value cut to its field's length must not end in a CR: the next read
// strips it, so the written file would not read back the same.
TEST_F(SetupTest, TextCutBeforeACarriageReturnReadsBackTheSame)
{
  // In the first row the value is 62 letters, two CRs and "tail". The CRs are not at the line's
  // end, but the cut to 63 leaves one of them last, and it must go too. "12\r4" cut to 3 likewise
  // becomes "12".
  const struct {
    const char *what;
    std::string line;
    const TextSetting *field;
    std::string expected;
  } cases[] = {
      {"name cut at 63 after 62 letters", "name=" + std::string(62, 'n') + "\r\rtail\n", &name,
       std::string(62, 'n')},
      {"number cut at 3 after 2 digits", "number=12\r4\n", &number, "12"},
      {"CRs only", "name=\r\r\r\r\n", &name, ""},
  };
  for (const auto &c : cases) {
    fixtures::write_file(home_setup("cut"), c.line);
    ASSERT_EQ(setup_file_read("cut"), 1) << c.what;
    EXPECT_EQ(std::string(c.field->text), c.expected) << c.what;
    // The value goes out to a second file and back in, so a CR left in the field by the first read
    // would show as a difference here.
    ASSERT_EQ(setup_file_write("again"), 1) << c.what;
    fresh();
    ASSERT_EQ(setup_file_read("again"), 1) << c.what;
    EXPECT_EQ(std::string(c.field->text), c.expected) << c.what;
  }
}
