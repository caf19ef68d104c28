/*
 * Checks tracked allocation, out-of-memory exits, the growable array, the console ring, the string
 * pool, the heap sort and the working-set range. Tests that need a fresh tracking decision or end
 * the process run their body in a forked child; the parent judges it by exit status and captured
 * standard error. Inside a child, CHILD_CHECK turns a failed condition into status 1. Failures are
 * armed with mem_fail_for_test just before the call meant to meet them. The array, sort, range and
 * most ring and pool tests run in the test process itself, so the ring fixture puts its globals
 * back between tests.
 */
#include "core/mem.h"

#include "globals/globals.h"
#include "platform/zapl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// With QV_CHECK_ALLOC set, the run ends by listing what the tests left
// allocated; the pool is freed first, as the program does at shutdown.
class LeakReport : public testing::Environment {
public:
  // Pool strings and the pool's storage are tracked blocks too, so they would be listed as leaks
  // if they were not freed before the count. With tracking off the count is 0 and the check
  // passes.
  void TearDown() override
  {
    strpool_free_all();
    if (mem_live_count() > 0) {
      mem_dump_live();
      ADD_FAILURE() << mem_live_count() << " tracked blocks left allocated";
    }
  }
};
// Registered during static initialisation, before the tests run. Googletest takes ownership and
// deletes the object, so nothing here may free it.
testing::Environment *const g_leak_report = testing::AddGlobalTestEnvironment(new LeakReport);

struct ChildResult {
  int status;       // exit status, or 128 + signal
  std::string err;  // what the child wrote to standard error
};

// Runs body in a forked child with standard error captured. The tracking
// switch is decided once per process, so every tracking case gets its own.
ChildResult run_child(const std::function<int()> &body)
{
  // The child writes into the pipe and the parent reads it to the end, then collects the exit
  // status. A body that returns 0 gives status 0; one killed by signal 6 gives 134.
  int fds[2];
  if (pipe(fds) != 0)
    return {-1, "pipe failed"};
  // Empties the stdio buffers before the fork. Otherwise the child would inherit pending output
  // and its own flush would write it a second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    int code = body();
    fflush(nullptr);
    // Leaves without running exit handlers or static destructors, so the child does not go on as a
    // second copy of the test program. Stdio is not flushed by _exit, hence the flush just before.
    _exit(code);
  }
  // The parent has to drop its write end, or read would not see end of file after the child is
  // gone.
  close(fds[1]);
  ChildResult r{-1, ""};
  char buf[4096];
  ssize_t n;
  // Reads before waiting: a child that fills the pipe would block in its write and never exit if
  // the parent were already in waitpid.
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    r.err.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A googletest failure recorded in the child would stay in the child's memory, so the result
// travels as text on standard error and a return value of 1. Use it only directly in a body that
// returns int.
#define CHILD_CHECK(cond)                                                \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
      return 1;                                                          \
    }                                                                    \
  } while (0)

// Tracking as given by QV_CHECK_ALLOC (NULL = unset), decided afresh.
void start_tracking(const char *value)
{
  if (value)
    setenv("QV_CHECK_ALLOC", value, 1);
  else
    unsetenv("QV_CHECK_ALLOC");
  // The variable is changed first, so that the decision made after the reset meets the new value.
  mem_reset_for_test();
}

std::string hex_address(const void *p)
{
  char buf[64];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST(MemTracking, SwitchFromEnvironment)
{
  struct Case {
    const char *value;
    bool tracked;
  };
  // Only a positive number turns tracking on; unset, zero, negative and non-numeric values leave
  // it off.
  const Case cases[] = {
      {nullptr, false}, {"0", false}, {"-1", false}, {"abc", false},
      {"1", true},      {"7", true},
  };
  for (const Case &c : cases) {
    ChildResult r = run_child([&] {
      start_tracking(c.value);
      void *a = mem_alloc(10);
      void *b = mem_calloc(3, 4);
      void *d = mem_realloc(nullptr, 5);
      CHILD_CHECK(a && b && d);
      CHILD_CHECK(mem_live_count() == (c.tracked ? 3 : 0));
      mem_dump_live();
      // Separates the dump with three live blocks from the dump after the frees, so the parent can
      // tell which of them printed.
      fprintf(stderr, "--\n");
      mem_free(d);
      mem_free(b);
      mem_free(a);
      CHILD_CHECK(mem_live_count() == 0);
      mem_dump_live();
      return 0;
    });
    const char *name = c.value ? c.value : "(unset)";
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    if (c.tracked) {
      // Three rows, serials 0, 1, 2, oldest first; nothing after the frees.
      EXPECT_NE(r.err.find(":0\n"), std::string::npos) << name << ": " << r.err;
      // Serial 2 directly before the separator shows that the newest row comes last in the dump.
      EXPECT_NE(r.err.find(":2\n--\n"), std::string::npos) << name << ": " << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - 3), "--\n") << name;
    } else {
      EXPECT_EQ(r.err, "--\n") << name;
    }
  }
}

// The observer is a plain function without a context argument, so it hands its findings over in
// globals. The bytes are copied during the call because the block is released by the time the
// checks run.
const unsigned char *g_seen_block;
std::vector<unsigned char> g_seen_bytes;
void observe_free(const void *block, size_t size)
{
  g_seen_block = static_cast<const unsigned char *>(block);
  g_seen_bytes.assign(g_seen_block, g_seen_block + size);
}

TEST(MemTracking, FreeZeroFillsAndEmptiesTheTable)
{
  ChildResult r = run_child([] {
    start_tracking("1");
    mem_set_free_observer_for_test(observe_free);
    unsigned char *a = static_cast<unsigned char *>(mem_alloc(37));
    unsigned char *b = static_cast<unsigned char *>(xmalloc(5));
    // Fill with non-zero bytes first; fresh memory may happen to be zero and would make the later
    // count of 37 zeros meaningless.
    memset(a, 0xab, 37);
    memset(b, 0xcd, 5);
    mem_free(a);  // not the newest: the later row shifts down
    CHILD_CHECK(g_seen_block == a && g_seen_bytes.size() == 37);
    CHILD_CHECK(std::count(g_seen_bytes.begin(), g_seen_bytes.end(), 0) == 37);
    CHILD_CHECK(mem_live_count() == 1);
    mem_free(b);
    CHILD_CHECK(g_seen_block == b && g_seen_bytes == std::vector<unsigned char>(5, 0));
    CHILD_CHECK(mem_live_count() == 0);
    // Freeing null must be silent: the parent expects standard error to be empty.
    mem_free(nullptr);
    mem_dump_live();
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(MemTracking, DoubleFreeReportedAndNotFreedAgain)
{
  ChildResult r = run_child([] {
    start_tracking("1");
    void *keep = mem_alloc(16);
    void *a = mem_alloc(24);
    mem_free(a);
    // Printed first, so the parent can cut the address off the first line and look for it in the
    // tracker's message.
    fprintf(stderr, "%s\n", hex_address(a).c_str());
    // A second real free would abort in the C library or the sanitizer.
    mem_free(a);
    int dummy = 0;
    mem_free(&dummy);  // foreign pointer
    // Neither refused free may remove a row: only keep is still counted.
    CHILD_CHECK(mem_live_count() == 1);
    mem_free(keep);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  std::string addr = r.err.substr(0, r.err.find('\n'));
  EXPECT_NE(r.err.find("Allocation not found for " + addr + "!\n"), std::string::npos) << r.err;
  // Three lines: the printed address, the report for the second free and the one for the foreign
  // pointer.
  size_t lines = (size_t)std::count(r.err.begin(), r.err.end(), '\n');
  EXPECT_EQ(lines, 3u) << r.err;
}

TEST(MemTracking, ReallocRows)
{
  ChildResult r = run_child([] {
    start_tracking("1");
    // realloc(NULL) records only the new block.
    char *p = static_cast<char *>(mem_realloc(nullptr, 8));
    CHILD_CHECK(p && mem_live_count() == 1);
    memcpy(p, "abcdefg", 8);
    // Growth replaces the row: one row, with the new size and a new serial.
    char *q = static_cast<char *>(mem_realloc(p, 4000));
    // The row count stays 1 because the old row goes as the new one is added. The new block takes
    // serial 1 after serial 0 for the first, which is the \":1\" the parent looks for in the dump.
    CHILD_CHECK(q && mem_live_count() == 1 && strcmp(q, "abcdefg") == 0);
    mem_dump_live();
    // A failed realloc leaves the old block valid and still tracked.
    mem_fail_for_test(0, 1);
    char *failed = static_cast<char *>(mem_realloc(q, 1 << 20));
    CHILD_CHECK(failed == nullptr && mem_live_count() == 1);
    CHILD_CHECK(strcmp(q, "abcdefg") == 0);
    // Size 0 frees.
    CHILD_CHECK(mem_realloc(q, 0) == nullptr && mem_live_count() == 0);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(":1\n"), std::string::npos) << r.err;
  // A \"not found\" line would mean that a realloc looked up a block whose row was missing.
  EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
}

TEST(MemTracking, FailedAllocationsRecordNothing)
{
  ChildResult r = run_child([] {
    start_tracking("1");
    // The first argument is how many allocations still succeed, the second how many then fail.
    // With (1, 2) the first mem_alloc works, and the next mem_alloc and the mem_calloc return
    // null.
    mem_fail_for_test(1, 2);
    void *ok = mem_alloc(4);
    CHILD_CHECK(ok && mem_alloc(4) == nullptr && mem_calloc(2, 2) == nullptr);
    CHILD_CHECK(mem_live_count() == 1);
    mem_free(ok);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(MemTracking, FullTableStopsTrackingButKeepsItsRows)
{
  ChildResult r = run_child([] {
    start_tracking("1");
    // The table holds 1048576 rows. Two blocks more are allocated, so the last two have no row.
    const int limit = 1048576;
    std::vector<void *> blocks;
    blocks.reserve(limit + 2);
    for (int i = 0; i < limit + 2; i++)
      blocks.push_back(mem_alloc(1));
    CHILD_CHECK(mem_live_count() == limit);
    // The untracked ones go silently, the tracked ones still find their rows.
    for (int i = limit + 1; i >= 0; i--)
      mem_free(blocks[(size_t)i]);
    CHILD_CHECK(mem_live_count() == 0);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // One message for two untracked blocks, and no \"not found\" report when those are freed.
  EXPECT_EQ(r.err, "Too many allocations to check!\n");
}

int g_audio_closed_with = 0;
// Printing carries the call across the fork and also fixes its place relative to the error
// message.
void record_audio_close(int audio)
{
  g_audio_closed_with = audio;
  fprintf(stderr, "audio closed %d\n", audio);
}

TEST(MemOutOfMemory, ExitsWithStatusOneAndMessage)
{
  struct Case {
    const char *name;
    int audio;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"xmalloc", 3, [] { xmalloc(64); }},
      {"xmalloc without audio", 0, [] { xmalloc(64); }},
      {"strpool_intern", 5,
       [] {
         strpool_intern("first");  // pool storage exists; the copy fails
         mem_fail_for_test(0, 1);
         strpool_intern("second");
       }},
  };
  for (const Case &c : cases) {
    ChildResult r = run_child([&] {
      setenv("QV_NO_MESSAGE_BOX", "1", 1);
      unsetenv("ZAPL_LOGFILE");
      g_audio = c.audio;
      g_display = nullptr;
      g_mem_audio_close_hook = record_audio_close;
      // The pool case arms its own failure after a first intern. Armed here, the failure would hit
      // the creation of the pool storage instead of the copy of the second text.
      if (strcmp(c.name, "strpool_intern") != 0)
        mem_fail_for_test(0, 1);
      c.run();
      // Reached only if the failing call comes back; the extra line and status 0 then both fail
      // the parent's checks.
      fprintf(stderr, "returned\n");
      return 0;
    });
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    // With g_audio at 0 the close hook must not be called. The exact comparison below also demands
    // that audio is closed before the error is printed.
    std::string audio = c.audio ? "audio closed " + std::to_string(c.audio) + "\n" : "";
    EXPECT_EQ(r.err, audio + "Error: Out of virtual memory\n") << c.name;
  }
}

TEST(GrowArray, AppendDoublesAndIndexesOddElements)
{
  // Seven bytes, so an index that rounded elements up to a word would read the wrong place. The
  // first and last byte of each element are checked for that reason.
  struct Odd {
    char bytes[7];
  };
  GrowArray a;
  ASSERT_TRUE(grow_init(&a, sizeof(Odd)));
  EXPECT_EQ(a.capacity, 16);
  EXPECT_EQ(a.count, 0);
  for (int i = 0; i < 100; i++) {
    Odd e;
    memset(e.bytes, i, sizeof e.bytes);
    ASSERT_TRUE(grow_append(&a, &e));
  }
  EXPECT_EQ(a.count, 100);
  // Capacity doubles from 16 through 32 and 64 to 128, the first that holds 100 elements.
  EXPECT_EQ(a.capacity, 128);
  for (int i = 0; i < 100; i++) {
    const Odd *e = static_cast<const Odd *>(grow_at(&a, i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bytes[0], i);
    EXPECT_EQ(e->bytes[6], i);
  }
  EXPECT_EQ(grow_at(&a, -1), nullptr);
  // The bound is the count, not the capacity: slot 100 exists in storage for 128 but holds no
  // element.
  EXPECT_EQ(grow_at(&a, 100), nullptr);
  grow_free(&a);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(grow_at(&a, 0), nullptr);
}

TEST(GrowArray, FailedGrowthLeavesTheArrayAsItWas)
{
  GrowArray a;
  ASSERT_TRUE(grow_init(&a, sizeof(int)));
  for (int i = 0; i < 16; i++)
    ASSERT_TRUE(grow_append(&a, &i));
  void *items = a.items;
  int extra = 99;
  // The 16 appends have filled the first capacity, so the next one must allocate. Only one failure
  // is armed, which is why the same append succeeds when repeated below.
  mem_fail_for_test(0, 1);
  EXPECT_FALSE(grow_append(&a, &extra));
  EXPECT_EQ(a.count, 16);
  EXPECT_EQ(a.capacity, 16);
  EXPECT_EQ(a.items, items);
  EXPECT_EQ(*static_cast<int *>(grow_at(&a, 15)), 15);
  EXPECT_TRUE(grow_append(&a, &extra));
  EXPECT_EQ(*static_cast<int *>(grow_at(&a, 16)), 99);
  grow_free(&a);

  mem_fail_for_test(0, 1);
  EXPECT_FALSE(grow_init(&a, 4));
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.count, 0);
}

TEST(GrowArray, ReservedRoomTakesAppendsInPlace)
{
  GrowArray a;
  ASSERT_TRUE(grow_init(&a, sizeof(int)));
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(grow_append(&a, &i));
  EXPECT_TRUE(grow_reserve(&a, 8)) << "within the capacity: nothing to do";
  EXPECT_EQ(a.capacity, 16);
  mem_fail_for_test(0, 1);
  EXPECT_FALSE(grow_reserve(&a, 100));
  EXPECT_EQ(a.capacity, 16) << "a failed reserve leaves the array as it was";
  EXPECT_EQ(a.count, 5);
  ASSERT_TRUE(grow_reserve(&a, 100));
  // A reserve takes exactly the room asked for; doubling from 16 would have given 128.
  EXPECT_EQ(a.capacity, 100);
  EXPECT_EQ(*static_cast<int *>(grow_at(&a, 4)), 4) << "the elements move with the storage";
  void *items = a.items;
  for (int i = 5; i < 100; i++)
    ASSERT_TRUE(grow_append(&a, &i));
  EXPECT_EQ(a.items, items) << "appends up to the reserved room never move the storage";
  EXPECT_EQ(a.capacity, 100);
  grow_free(&a);
}

// Returns the whole file, or an empty string if it cannot be opened. The ring tests read straight
// after console_print, so a message must have reached the file by the time that call returns.
std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A fresh ring and a private log file for each test.
class ConsoleRing : public testing::Test {
protected:
  // The process id keeps parallel runs apart. Tests in one process share the name, so TearDown
  // removes the file each time.
  std::string log_path = "/tmp/qv_console_" + std::to_string(getpid()) + ".txt";

  void SetUp() override
  {
    for (auto &line : g_console_lines)
      line[0] = 0;
    g_console_next = 0;
    g_console_shown = 0;
    g_console_max_lines = 5;
    g_console_until = 0.0;
    g_game_time = 10.0;
    setenv("ZAPL_LOGFILE", log_path.c_str(), 1);
    unsetenv("ZAPL_LOGFILE_FLAGS");
    // Comes after the variables are set, so the next message goes to this test's file and not to
    // one chosen earlier.
    zapl_log_reset_for_test();
  }
  void TearDown() override
  {
    zapl_log_reset_for_test();
    unsetenv("ZAPL_LOGFILE");
    remove(log_path.c_str());
    g_game_time = 0.0;
  }
};

TEST_F(ConsoleRing, LogFormats)
{
  struct Case {
    const char *text, *logged;
  };
  // A missing newline is added and an existing one is not doubled. Text with a colour sequence
  // gets a colour reset, placed before an added newline but after one that was already in the
  // text.
  const Case cases[] = {
      {"plain", "plain\n"},
      {"ends in newline\n", "ends in newline\n"},
      {"", "\n"},
      {"\033[31mred", "\033[31mred\033[0m\n"},
      {"\033[32mgreen\n", "\033[32mgreen\n\033[0m"},
  };
  for (const Case &c : cases) {
    console_print(c.text);
    std::string log = read_file(log_path);
    std::string want = std::string("] ") + c.logged;
    // Guards the substr below, whose start would wrap around if the log were shorter than the
    // expected tail.
    ASSERT_GE(log.size(), want.size()) << c.text;
    EXPECT_EQ(log.substr(log.size() - want.size()), want) << c.text;
    // Adding 999 modulo 1000 steps back one slot without going negative: next 1 gives slot 0, next
    // 0 gives slot 999. The ring keeps the text as passed, without the added reset or newline.
    EXPECT_STREQ(g_console_lines[(g_console_next + 999) % 1000], c.text);
  }
}

TEST_F(ConsoleRing, LongMessageCutInRingWholeInLog)
{
  std::string text(200, 'x');
  // A ring line keeps 127 characters and a terminator, so index 126 is the last one kept and index
  // 127 the first one cut.
  text[126] = 'y';
  text[127] = 'z';
  console_print(text.c_str());
  EXPECT_EQ(std::string(g_console_lines[0]), text.substr(0, 127));
  EXPECT_EQ(g_console_lines[0][126], 'y');
  std::string log = read_file(log_path);
  EXPECT_NE(log.find("] " + text + "\n"), std::string::npos);
  EXPECT_EQ(g_console_next, 1);
  // Two seconds after the game time of 10 set in SetUp.
  EXPECT_DOUBLE_EQ(g_console_until, 12.0);
}

TEST_F(ConsoleRing, WrapsAfterThousandAndCapsShown)
{
  // Starts near the end, so the wrap comes early: m0 goes to slot 998, m1 to 999, m2 to 0. After
  // 1000 messages m999 is in slot 997 and the next message overwrites m0.
  g_console_next = 998;
  char text[32];
  for (int i = 0; i < 1000; i++) {
    snprintf(text, sizeof text, "m%d", i);
    console_print(text);
    EXPECT_LE(g_console_shown, 5);
  }
  EXPECT_EQ(g_console_next, 998);
  EXPECT_STREQ(g_console_lines[998], "m0");
  EXPECT_STREQ(g_console_lines[0], "m2");
  EXPECT_STREQ(g_console_lines[997], "m999");
  console_print("m1000");
  EXPECT_STREQ(g_console_lines[998], "m1000");
  // The shown lines, oldest first: (next - k) mod 1000 for k = shown..1.
  ASSERT_EQ(g_console_shown, 5);
  // Next is 999 here, so k = 5 reads slot 994 with m996 and k = 1 reads slot 998 with m1000. The
  // added 1000 keeps the index from going negative when next is smaller than k.
  for (int k = g_console_shown, want = 996; k >= 1; k--, want++) {
    snprintf(text, sizeof text, "m%d", want);
    EXPECT_STREQ(g_console_lines[(g_console_next - k + 1000) % 1000], text) << k;
  }
}

TEST_F(ConsoleRing, ZeroMaxLinesShowsNothing)
{
  g_console_max_lines = 0;
  console_print("hidden");
  EXPECT_EQ(g_console_shown, 0);
  // The limit affects only what is shown; the message is still stored.
  EXPECT_STREQ(g_console_lines[0], "hidden");
}

TEST(StringPool, EqualTextsShareOneCopy)
{
  std::string base = "pool_test_name";
  const char *a = strpool_intern(base.c_str());
  // A second string object with the same text at another address, so equal results must come from
  // comparing contents.
  const char *b = strpool_intern(std::string(base).c_str());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, base.c_str());
  EXPECT_STREQ(a, "pool_test_name");
  const char *upper = strpool_intern("POOL_TEST_NAME");
  EXPECT_NE(upper, a);
  // Past the first growth the early strings are still found.
  std::vector<const char *> many;
  // Forty more names force the pool to grow past its first 16 entries. Growth must not move the
  // texts, since callers hold on to the returned pointers.
  for (int i = 0; i < 40; i++)
    many.push_back(strpool_intern(("pool_many_" + std::to_string(i)).c_str()));
  EXPECT_EQ(strpool_intern("pool_test_name"), a);
  for (int i = 0; i < 40; i++)
    EXPECT_EQ(strpool_intern(("pool_many_" + std::to_string(i)).c_str()), many[(size_t)i]);
}

TEST(StringPool, FreeAllLeavesNothingTrackedAndGrowthFailureStillCopies)
{
  ChildResult r = run_child([] {
    strpool_free_all();  // the parent's pool, before tracking starts here
    start_tracking("1");
    for (int i = 0; i < 16; i++)
      strpool_intern(("s" + std::to_string(i)).c_str());
    // Sixteen copies and one block for the pool's storage.
    CHILD_CHECK(mem_live_count() == 17);
    // The pool is full: the copy succeeds, the growth fails, nothing pooled.
    mem_fail_for_test(1, 1);
    const char *x1 = strpool_intern("unpooled");
    const char *x2 = strpool_intern("unpooled");
    CHILD_CHECK(x1 != x2 && strcmp(x1, "unpooled") == 0 && strcmp(x2, "unpooled") == 0);
    // Growth failed only for x1. The second call grew the pool and recorded x2, so later calls
    // return x2.
    CHILD_CHECK(strpool_intern("unpooled") == x2);
    CHILD_CHECK(strpool_intern("s3") == strpool_intern("s3"));
    // The pool has no record of x1, so strpool_free_all would leave it behind and the count below
    // would be 1.
    mem_free(const_cast<char *>(x1));
    strpool_free_all();
    CHILD_CHECK(mem_live_count() == 0);
    // A later intern starts a new pool.
    strpool_intern("again");
    // One block for the new storage and one for the text.
    CHILD_CHECK(mem_live_count() == 2);
    strpool_free_all();
    CHILD_CHECK(mem_live_count() == 0);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Every compare must see elements inside the array being sorted.
const unsigned char *g_sort_lo, *g_sort_hi;
// The compare function gets no context, so the element size and the array bounds are set in
// globals before each sort.
int g_sort_elem_size;
int g_sort_out_of_range;

int compare_bytes(const void *a, const void *b)
{
  const unsigned char *pa = static_cast<const unsigned char *>(a);
  const unsigned char *pb = static_cast<const unsigned char *>(b);
  if (pa < g_sort_lo || pa >= g_sort_hi || pb < g_sort_lo || pb >= g_sort_hi)
    g_sort_out_of_range++;
  // Orders elements as unsigned bytes, as std::string does, so both sorts agree on the order.
  return memcmp(a, b, (size_t)g_sort_elem_size);
}

TEST(HeapSort, MatchesStdSort)
{
  const int counts[] = {0, 1, 2, 3, 5, 16, 17, 100, 1001};
  const int sizes[] = {1, 3, 4, 7, 13, 36};
  // A fixed seed, so a failing combination comes up again on the next run.
  std::mt19937 rng(1234);
  for (int size : sizes)
    for (int n : counts) {
      // A small alphabet gives many equal keys.
      std::vector<unsigned char> data((size_t)n * (size_t)size);
      for (auto &b : data)
        b = (unsigned char)('a' + rng() % 3);
      // Each element becomes a string of fixed width. Sorted and joined, they give the exact bytes
      // the array should hold, and equal elements cannot be told apart.
      std::vector<std::string> oracle;
      for (int i = 0; i < n; i++)
        oracle.emplace_back(reinterpret_cast<char *>(data.data()) + (size_t)i * (size_t)size,
                            (size_t)size);
      std::sort(oracle.begin(), oracle.end());
      std::string want;
      for (const std::string &s : oracle)
        want += s;

      g_sort_lo = data.data();
      g_sort_hi = data.data() + data.size();
      g_sort_elem_size = size;
      g_sort_out_of_range = 0;
      // An empty array is passed as null, so a count of 0 must return without touching the
      // pointer.
      heap_sort(n ? data.data() : nullptr, n, size, compare_bytes);
      EXPECT_EQ(std::string(data.begin(), data.end()), want) << "n=" << n << " size=" << size;
      EXPECT_EQ(g_sort_out_of_range, 0) << "n=" << n << " size=" << size;
    }
}

struct Keyed {
  int key;
  int payload;
};
int compare_keys(const void *a, const void *b)
{
  // The keys are 0 to 4, so the subtraction cannot overflow.
  return static_cast<const Keyed *>(a)->key - static_cast<const Keyed *>(b)->key;
}

TEST(HeapSort, EqualKeysKeepEveryRecord)
{
  std::vector<Keyed> v;
  // The keys run 0, 2, 4, 1, 3 over and over, ten records for each.
  for (int i = 0; i < 50; i++)
    v.push_back({(i * 7) % 5, i});
  heap_sort(v.data(), (int)v.size(), sizeof(Keyed), compare_keys);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end(),
                             [](const Keyed &a, const Keyed &b) { return a.key < b.key; }));
  std::vector<int> payloads;
  for (const Keyed &k : v)
    payloads.push_back(k.payload);
  // Heap sort does not keep equal keys in their original order, so only the set of payloads is
  // checked: 0 to 49, each once. A lost or duplicated record would break the sequence.
  std::sort(payloads.begin(), payloads.end());
  for (int i = 0; i < 50; i++)
    EXPECT_EQ(payloads[(size_t)i], i);
}

TEST(WorkingSet, RangeByPhysicalMemory)
{
  constexpr uint64_t MiB = 1048576;
  struct Case {
    uint64_t physical;
    int set;
    uint32_t min, max;
  };
  // Below 64 MiB no range is set. Otherwise the maximum is physical memory less 32 MiB, capped at
  // 2016 MiB, and the minimum is the same difference capped at 1024 MiB. So 512 MiB gives 480 for
  // both, and 2048 MiB gives 1024 and 2016. The sizes from 4096 MiB up do not fit in 32 bits and
  // would look tiny if cut to that width.
  const Case cases[] = {
      {0, 0, 0, 0},
      {48 * MiB, 0, 0, 0},
      {64 * MiB - 1, 0, 0, 0},
      {64 * MiB, 1, 32 * MiB, 32 * MiB},
      {512 * MiB, 1, 480 * MiB, 480 * MiB},
      {1056 * MiB, 1, 1024 * MiB, 1024 * MiB},
      {2048 * MiB, 1, 1024 * MiB, 2016 * MiB},
      {4096 * MiB, 1, 1024 * MiB, 2016 * MiB},
      {4096 * MiB + 5, 1, 1024 * MiB, 2016 * MiB},
      {1024 * 1024 * MiB, 1, 1024 * MiB, 2016 * MiB},
  };
  for (const Case &c : cases) {
    uint32_t min = 7, max = 7;
    int set = mem_working_set_range(c.physical, &min, &max);
    EXPECT_EQ(set, c.set) << c.physical;
    if (c.set) {
      EXPECT_EQ(min, c.min) << c.physical;
      EXPECT_EQ(max, c.max) << c.physical;
    }
  }
}

TEST(WorkingSet, AdjustLogsRangeAndNeverSuccess)
{
  std::string path = "/tmp/qv_workset_" + std::to_string(getpid()) + ".txt";
  setenv("ZAPL_LOGFILE", path.c_str(), 1);
  zapl_log_reset_for_test();
  mem_adjust_working_set();
  zapl_log_reset_for_test();
  unsetenv("ZAPL_LOGFILE");
  std::string log = read_file(path);
  remove(path.c_str());
  // Which messages are expected depends on the machine, so its memory size is worked out here and
  // put through the same range function.
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  uint32_t min, max;
  if (mem_working_set_range((uint64_t)pages * (uint64_t)page, &min, &max)) {
    std::string want = "Setting working set range to " + std::to_string(min) + " - " +
                       std::to_string(max) + "\n";
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_NE(log.find("Working set update not supported on this system\n"), std::string::npos)
        << log;
  } else {
    EXPECT_NE(log.find("Working set left alone - less than 64 MB physical memory\n"),
              std::string::npos);
  }
  // Holds on both branches: whether or not a range was computed, the log must not claim that one
  // was applied.
  EXPECT_EQ(log.find("successfully"), std::string::npos) << log;
}

} // namespace
