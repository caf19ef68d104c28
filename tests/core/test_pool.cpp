// The worker pool: every index of a job runs exactly once at any size, one
// thread keeps the calls in order on the caller, QV_THREADS is read as the
// README says, the default follows the CPUs the process may run on, and jobs
// run side by side, also in a forked child (the tests' own way to run races
// at once), which needs workers of its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/pool.h"

namespace {

struct Counted {
  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> by;
  explicit Counted(int n) : runs(n), by(n) {}
};

void count_run(void *ctx, int i) {
  auto *c = static_cast<Counted *>(ctx);
  c->runs[i].fetch_add(1);
  c->by[i] = std::this_thread::get_id();
}

struct PoolTest : ::testing::Test {
  void TearDown() override { pool_set_size(0); }
};

TEST_F(PoolTest, EveryIndexRunsOnceAtEverySize) {
  const struct {
    int threads, count;
  } cases[] = {{1, 0}, {1, 1}, {1, 50}, {2, 1}, {2, 2}, {3, 2}, {4, 1000}, {8, 160}, {8, 7}, {16, 3}};
  for (const auto &c : cases) {
    pool_set_size(c.threads);
    Counted counted(c.count);
    // Twice: the second job reuses the workers the first one started.
    for (int round = 0; round < 2; round++) pool_for(c.count, count_run, &counted);
    for (int i = 0; i < c.count; i++)
      ASSERT_EQ(counted.runs[i].load(), 2) << c.threads << " threads, " << c.count << " indices, index " << i;
  }
}

std::vector<int> s_order;
void note_order(void *, int i) { s_order.push_back(i); }

TEST_F(PoolTest, OneThreadRunsInOrderOnTheCaller) {
  pool_set_size(1);
  EXPECT_EQ(pool_size(), 1);
  s_order.clear();
  Counted counted(5);
  pool_for(5, note_order, nullptr);
  pool_for(5, count_run, &counted);
  EXPECT_EQ(s_order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const std::thread::id &id : counted.by) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(PoolSize, ReadFromTheEnvironment) {
  const struct {
    const char *value;
    int size;
  } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"8", 8}, {"0", 0}, {"-3", 0}, {"4x", 0}, {" ", 0},
               {"1000", POOL_MAX}};
  for (const auto &c : cases)
    EXPECT_EQ(pool_size_from_env(c.value), c.size) << (c.value ? c.value : "(unset)");
  const int cores = pool_size_from_cores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, (int)std::max(1u, std::thread::hardware_concurrency()));
}

// Under a CPU mask narrower than the machine (taskset, a cpuset) the default
// size counts the CPUs in the mask, not the machine's.
TEST_F(PoolTest, DefaultSizeFollowsTheCpusAllowed) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  // A machine beyond the fixed set's 1024 CPUs is no place for this test.
  if (sched_getaffinity(0, sizeof saved, &saved) != 0) GTEST_SKIP() << "CPU mask wider than cpu_set_t";
  if (CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs at least 3 CPUs allowed";
  for (const int allowed : {1, 2}) {
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < allowed; cpu++)
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &narrow);
        taken++;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    const int from_cores = pool_size_from_cores();
    pool_set_size(0);
    const int size = pool_size();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(from_cores, allowed) << allowed << " CPUs allowed";
    EXPECT_EQ(size, allowed) << allowed << " CPUs allowed";
  }
}

// Two indices that each wait for the other to start: they meet only when two
// threads run them at once (a lone thread gives up after the wait).
struct Meeting {
  std::atomic<int> entered{0};
  std::atomic<int> met{0};
};
void meet(void *ctx, int) {
  auto *m = static_cast<Meeting *>(ctx);
  m->entered.fetch_add(1);
  for (int k = 0; k < 20000 && m->entered.load() < 2; k++) usleep(1000);
  if (m->entered.load() >= 2) m->met.fetch_add(1);
}

TEST_F(PoolTest, JobsRunSideBySideAlsoInAForkedChild) {
  pool_set_size(2);
  Meeting here;
  pool_for(2, meet, &here);   // the parent's workers are running from now on
  EXPECT_EQ(here.met.load(), 2) << "two threads should run a job's indices at once";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The parent's workers are not the child's: it needs its own.
    Meeting there;
    pool_for(2, meet, &there);
    _exit(there.met.load() == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child ran its job on one thread";
}

}  // namespace
