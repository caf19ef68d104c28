/*
 * Checks how the log picks its file, stamps its entries and closes, then how option text is parsed
 * and how the clock and sleep behave. The first message after a reset settles the log file, from
 * the environment or from the message itself. Tests therefore prepare the environment, reset, and
 * only then log. A null message closes the file, which is done before its text is read back.
 */
#include "platform/zapl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search for expected text.
std::string read_file(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The process id keeps test programs running at the same time apart, and the tag separates tests
// within one program.
std::string temp_path(const char *tag)
{
  return std::string("/tmp/qv_log_") + tag + "_" + std::to_string(getpid()) + ".txt";
}

TEST(LogStamp, HoursUnpaddedRestPadded)
{
  char buf[64];
  // 3725 s is 1 h, 2 min and 5 s, and 500000 microseconds is 50 hundredths.
  zapl_log_format_stamp(buf, sizeof buf, 3725, 500000);
  EXPECT_STREQ(buf, "[1:02:05.50] ");
  // Hundredths are cut, not rounded: 9999 microseconds is just short of one hundredth and prints
  // as .00.
  zapl_log_format_stamp(buf, sizeof buf, 0, 9999);
  EXPECT_STREQ(buf, "[0:00:00.00] ");
  zapl_log_format_stamp(buf, sizeof buf, 36000 * 10 + 59, 990000);
  EXPECT_STREQ(buf, "[100:00:59.99] ");
}

TEST(LogChoice, FileAndModeTable)
{
  struct Case {
    const char *env_file, *env_flags, *first;
    int naming;
    const char *name, *mode;
  };
  // The variable beats the message for the name, yet naming still reports 1 if the message had the
  // ZAPL_LOGFILE= form. A ">>" prefix selects append and ">" or none selects write, but the flags
  // override the prefix, as in the third row.
  const Case cases[] = {
      {nullptr, nullptr, "ZAPL_LOGFILE=/h/lastlog.txt", 1, "/h/lastlog.txt", "w"},
      {">>/x/log", nullptr, "hello\n", 0, "/x/log", "a"},
      {">>/x/log", "w", "hello\n", 0, "/x/log", "w"},
      {">/x/log", nullptr, "hello\n", 0, "/x/log", "w"},
      {"/x/log", nullptr, "ZAPL_LOGFILE=/ignored", 1, "/x/log", "w"},
      {nullptr, nullptr, "not naming\n", 0, "", "w"},
      {nullptr, "a", "ZAPL_LOGFILE=>>/y", 1, "/y", "a"},
  };
  for (const Case &c : cases) {
    ZaplLogChoice out;
    int naming = zapl_log_choose_file(c.env_file, c.env_flags, c.first, &out);
    EXPECT_EQ(naming, c.naming) << c.first;
    EXPECT_STREQ(out.name, c.name) << c.first;
    EXPECT_STREQ(out.mode, c.mode) << c.first;
  }
}

TEST(LogChoice, NameTooLongForTheRecordOpensNothing)
{
  // Cutting the name would write (and truncate) some other file.
  std::string deep = "/tmp/" + std::string(5000, 'd') + "/lastlog.txt";
  std::string fits = "/tmp/" + std::string(3000, 'f') + "/lastlog.txt";
  // The env_file and name pointers borrow from deep and fits, which must outlive the table; the
  // joined message is temporary, so the case owns it as a string.
  struct Case {
    const char *what, *env_file;
    std::string first;
    int naming;
    const char *name;
  };
  const Case cases[] = {
      {"naming message", nullptr, "ZAPL_LOGFILE=" + deep, 1, ""},
      {"variable", deep.c_str(), "hello\n", 0, ""},
      {"long but fits", nullptr, "ZAPL_LOGFILE=" + fits, 1, fits.c_str()},
  };
  for (const Case &c : cases) {
    ZaplLogChoice out;
    EXPECT_EQ(zapl_log_choose_file(c.env_file, nullptr, c.first.c_str(), &out), c.naming)
        << c.what;
    EXPECT_STREQ(out.name, c.name) << c.what;
  }
}

TEST(Log, NamingMessageOpensFileStampsEntriesSkips0x13)
{
  std::string path = temp_path("naming");
  // With both variables gone, the message is the only source for the file name.
  unsetenv("ZAPL_LOGFILE");
  unsetenv("ZAPL_LOGFILE_FLAGS");
  zapl_log_reset_for_test();
  zapl_log("ZAPL_LOGFILE=%s", path.c_str());
  zapl_log("two lines\nsecond\n");
  // The hex escape ends at 'h' because that is not a hex digit. Text beginning with a to f would
  // be absorbed into the escape.
  zapl_log("\x13hidden\n");
  zapl_error("boom");
  zapl_log(nullptr);
  std::string text = read_file(path);
  EXPECT_NE(text.find("Logfile \"" + path + "\" opened\n"), std::string::npos);
  EXPECT_NE(text.find("] ZAPL 0.31\n"), std::string::npos);
  // The naming message is consumed: the log holds the "opened" line in its place.
  EXPECT_EQ(text.find("ZAPL_LOGFILE="), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  // One stamp covers the whole entry, so the second line follows without its own.
  EXPECT_NE(text.find("] two lines\nsecond\n"), std::string::npos);
  EXPECT_NE(text.find("] Error: boom\n"), std::string::npos);
  EXPECT_STREQ(zapl_last_error(), "boom");
  zapl_log_reset_for_test();
  unlink(path.c_str());
}

TEST(Log, FirstMessageNotNamingLeavesNoFile)
{
  unsetenv("ZAPL_LOGFILE");
  zapl_log_reset_for_test();
  zapl_log("early message\n");
  std::string path = temp_path("late");
  // Too late to name a file: the first message has already settled that there is none.
  zapl_log("ZAPL_LOGFILE=%s", path.c_str());
  zapl_log(nullptr);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  zapl_log_reset_for_test();
}

TEST(Log, AppendPrefixAppends)
{
  std::string path = temp_path("append");
  {
    // The inner scope closes the stream, so the old line is on disk before the log opens the file.
    std::ofstream f(path);
    f << "old\n";
  }
  setenv("ZAPL_LOGFILE", (">>" + path).c_str(), 1);
  unsetenv("ZAPL_LOGFILE_FLAGS");
  zapl_log_reset_for_test();
  zapl_log("new\n");
  zapl_log(nullptr);
  std::string text = read_file(path);
  // A match at position 0 shows that the old content still leads the file.
  EXPECT_EQ(text.rfind("old\n", 0), 0u);
  EXPECT_NE(text.find("] new\n"), std::string::npos);
  unsetenv("ZAPL_LOGFILE");
  zapl_log_reset_for_test();
  unlink(path.c_str());
}

// The log written to a file of this test's own; text() closes and reads it.
class LogFile : public testing::Test {
protected:
  std::string path = temp_path("fixture");
  void SetUp() override
  {
    // Set before the reset, so the next message opens this path.
    setenv("ZAPL_LOGFILE", path.c_str(), 1);
    unsetenv("ZAPL_LOGFILE_FLAGS");
    zapl_log_reset_for_test();
  }
  void TearDown() override
  {
    // Unset before the reset, so later tests do not log into the file being removed.
    unsetenv("ZAPL_LOGFILE");
    zapl_log_reset_for_test();
    unlink(path.c_str());
  }
  std::string text()
  {
    zapl_log(nullptr);
    return read_file(path);
  }
};

TEST_F(LogFile, EntriesFromManyThreadsNeverInterleave)
{
  const int kThreads = 8, kEntries = 400;
  const std::string filler(300, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEntries; i++)
        zapl_log("thread %d entry %d %s end\n", t, i, filler.c_str());
    });
  // All writers must finish before text() closes the log.
  for (std::thread &th : threads)
    th.join();
  std::istringstream lines(text());
  std::string line;
  int entries = 0;
  while (std::getline(lines, line)) {
    // Passes over lines the log writes itself, such as the one naming the file.
    if (line.find("thread ") == std::string::npos)
      continue;
    entries++;
    // Each line is one whole entry: its stamp, then its text, nothing else.
    int t = -1, i = -1, n = 0;
    // Starred fields and %n do not count towards the result, so 2 means both numbers were read. %n
    // stores the offset where the filler begins.
    ASSERT_EQ(sscanf(line.c_str(), "[%*d:%*d:%*d.%*d] thread %d entry %d %n", &t, &i, &n), 2)
        << line;
    EXPECT_EQ(line.substr((size_t)n), filler + " end") << line;
  }
  // 8 threads times 400 entries is 3200, so a lost entry is noticed too.
  EXPECT_EQ(entries, kThreads * kEntries);
}

TEST_F(LogFile, UnrecognisedOptionValueIsLogged)
{
  EXPECT_EQ(zapl_option_bool_in("[threaded:maybe]", "threaded", 0), 0);
  EXPECT_EQ(zapl_option_int_in("[sound-rate:]", "sound-rate", 22050), 22050);
  EXPECT_EQ(zapl_option_int_in("[sound-rate:123abc]", "sound-rate", 22050), 123);
  std::string log = text();
  EXPECT_NE(log.find("] unrecognized setting for threaded\n"), std::string::npos) << log;
  // The match starts at the "]" and the bare phrase two characters later. Searching on from first
  // + 3 steps past that phrase and can only find a second message.
  size_t first = log.find("] unrecognized setting for sound-rate\n");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("unrecognized setting for sound-rate", first + 3), std::string::npos)
      << "digits followed by other characters are a number";
}

TEST(Log, ErrorCopiesItsText)
{
  zapl_log_reset_for_test();
  char buf[16] = "transient";
  zapl_error(buf);
  // Changing the caller's buffer afterwards shows that the error text was not kept by pointer.
  buf[0] = 'X';
  EXPECT_STREQ(zapl_last_error(), "transient");
  zapl_log_reset_for_test();
}

TEST(Options, Table)
{
  const char *text = "[threaded:maybe][dsnd:off][sound-rate:][sound-channels:123abc]"
                     "[waveout:yes][dinput:on] [sound-mixahead: -40][dinput:off]";
  struct Case {
    const char *name;
    int is_bool, def, expect;
  };
  // Where a value should be taken from the text, the default differs from it, so falling back to
  // the default cannot pass. For dinput the default is 0 and the first item gives 1.
  const Case cases[] = {
      {"threaded", 1, 0, 0},        // unrecognised value keeps the default
      {"dsnd", 1, 1, 0},
      {"waveout", 1, 0, 1},
      {"dinput", 1, 0, 1},          // only the first item of a name counts
      {"missing", 1, 1, 1},
      {"sound-rate", 0, 22050, 22050},  // empty value
      {"sound-channels", 0, 16, 123},   // digits then other characters
      {"sound-mixahead", 0, 125, -40},
      {"fullscreen", 0, 7, 7},
  };
  for (const Case &c : cases) {
    int got = c.is_bool ? zapl_option_bool_in(text, c.name, c.def)
                        : zapl_option_int_in(text, c.name, c.def);
    EXPECT_EQ(got, c.expect) << c.name;
  }
  zapl_options_set_for_test("[threaded:on]");
  EXPECT_EQ(zapl_option_bool("threaded", 0), 1);
  // Drops the test's option text, after which the name is absent and the default comes back.
  zapl_options_set_for_test(nullptr);
  EXPECT_EQ(zapl_option_bool("threaded", 0), 0);
}

TEST(Clock, SleepReachesDeadlineAndNegativeReturns)
{
  int s0, u0, s1, u1;
  zapl_time_now(&s0, &u0);
  zapl_sleep(0, 3000);
  zapl_time_now(&s1, &u1);
  // The microsecond difference may be negative across a second boundary: from 999000 to 2000 one
  // second later is 1000000 - 997000 = 3000.
  long long dt = (long long)(s1 - s0) * 1000000 + (u1 - u0);
  EXPECT_GE(dt, 3000);
  zapl_sleep(-1, 0);
  zapl_sleep(0, 500);
  EXPECT_GE(u0, 0);
  EXPECT_LT(u0, 1000000);
  // The clock reports whole milliseconds, so dt above moves in steps of 1000.
  EXPECT_EQ(u0 % 1000, 0);
}

} // namespace
