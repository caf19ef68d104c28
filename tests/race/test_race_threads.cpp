// The race step on the worker pool: races of robots end in the same state
// whatever the number of threads, each ride in a child process of its own
// (a fresh pool, a fresh physics world), against the one-thread step; and a
// demo recorded by the one-thread step before the pool existed still plays
// to the digest that step gave it.
#include "race/demo_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "bike/bike_collide.h"
#include "core/pool.h"
#include "race/robot_local.h"

namespace {

using namespace demo_test;

// The sanitizer builds run some ten to twenty times slower: there the gate
// drops after half a second and the pack rides 5 s, through its first
// touches but not always to a crash.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_long_ride = false;
constexpr int k_drop_tick = 64;
constexpr int k_ride_ticks = 5 * 128;
#else
constexpr bool k_long_ride = true;
constexpr int k_drop_tick = 256;
constexpr int k_ride_ticks = 60 * 128;
#endif

struct Ride {
  char digest[41];
  int crashed;
  int threads;
  // Every contact joint's numbers in the order the joints were made, and
  // the joint feedback the world steps left in every bike, over the ride.
  uint32_t contacts_hash, feedback_hash;
  long contacts;
};

Ride *s_ride = nullptr;

void fnv(uint32_t &h, const void *p, size_t n) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 16777619u;
}

void see_contact(const dContact *c, dBodyID, dBodyID) {
  uint32_t &h = s_ride->contacts_hash;
  fnv(h, &c->surface.mode, sizeof c->surface.mode);
  const dReal nums[3] = {c->surface.mu, c->surface.soft_erp, c->surface.soft_cfm};
  fnv(h, nums, sizeof nums);
  fnv(h, c->geom.pos, 3 * sizeof(dReal));
  fnv(h, c->geom.normal, 3 * sizeof(dReal));
  fnv(h, &c->geom.depth, sizeof(dReal));
  fnv(h, c->fdir1, 3 * sizeof(dReal));
  s_ride->contacts++;
}

void hash_feedback(uint32_t &h) {
  for (const Bike *b : g_riders) {
    if (!b) continue;
    for (const dJointFeedback &f : b->joint_feedback) fnv(h, &f, sizeof f);
    fnv(h, &b->front_contact.report.feedback, sizeof(dJointFeedback));
    fnv(h, &b->rear_contact.report.feedback, sizeof(dJointFeedback));
  }
}

struct RaceThreads : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
    track_name() = "valley";
  }
  void TearDown() override {
    pool_set_size(0);
    RaceTrack::TearDown();
  }
  static Ride ride(int threads, int riders, int ticks) {
    pool_set_size(threads);
    Ride out{};
    out.threads = pool_size();
    out.contacts_hash = out.feedback_hash = 2166136261u;
    s_ride = &out;
    g_erode_option = 1024;
    g_tick = 0;
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < riders; i++) lineup[i] = LINEUP_ROBOT;
    race_restart(lineup, 0, 0, 0, 5, 0);
    g_race_start_tick = k_drop_tick;
    g_contact_joint_observer = see_contact;
    while (g_tick < k_drop_tick + ticks) {
      race_step();
      hash_feedback(out.feedback_hash);
    }
    g_contact_joint_observer = nullptr;
    race_state_digest(out.digest);
    for (const Bike *b : g_riders) out.crashed += b && b->crash_count > 0;
    s_ride = nullptr;
    return out;
  }
};

// Runs every ride in a child of its own, all at once, and gathers them.
std::vector<Ride> in_children(const std::vector<int> &threads, Ride (*fn)(int)) {
  const size_t n = threads.size();
  std::vector<pid_t> pids(n);
  std::vector<int> fds(n);
  for (size_t i = 0; i < n; i++) {
    int p[2];
    if (pipe(p) != 0) return {};
    pids[i] = fork();
    if (pids[i] == 0) {
      close(p[0]);
      const Ride r = fn(threads[i]);
      _exit(write(p[1], &r, sizeof r) == (ssize_t)sizeof r ? 0 : 1);
    }
    close(p[1]);
    fds[i] = p[0];
  }
  std::vector<Ride> out(n);
  for (size_t i = 0; i < n; i++) {
    ssize_t got = 0;
    while (got < (ssize_t)sizeof(Ride)) {
      const ssize_t r = read(fds[i], (char *)&out[i] + got, sizeof(Ride) - (size_t)got);
      if (r <= 0) break;
      got += r;
    }
    close(fds[i]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    if (got != (ssize_t)sizeof(Ride)) out[i].threads = -1;
  }
  return out;
}

std::vector<int> thread_counts() {
  std::vector<int> t = {1, 2, 3, 8};
  const int cores = (int)std::thread::hardware_concurrency();
  if (cores > 0 && cores != 1 && cores != 2 && cores != 3 && cores != 8) t.push_back(cores);
  return t;
}

Ride pack160(int threads) { return RaceThreads::ride(threads, MAX_RIDERS, k_ride_ticks); }

TEST_F(RaceThreads, PackOf160SameStateAtEveryThreadCount) {
  // The one-thread step and the largest pool each ride in two processes.
  std::vector<int> all = thread_counts();
  all.push_back(all.front());
  all.push_back(all.back());
  const std::vector<Ride> rides = in_children(all, pack160);
  ASSERT_EQ(rides.size(), all.size());
  for (size_t i = 0; i < rides.size(); i++) {
    ASSERT_EQ(rides[i].threads, all[i]) << "the ride with " << all[i] << " threads did not finish";
    EXPECT_STREQ(rides[i].digest, rides[0].digest) << all[i] << " threads";
    EXPECT_EQ(rides[i].contacts, rides[0].contacts) << all[i] << " threads";
    EXPECT_EQ(rides[i].contacts_hash, rides[0].contacts_hash) << all[i] << " threads: contact joints made otherwise";
    EXPECT_EQ(rides[i].feedback_hash, rides[0].feedback_hash) << all[i] << " threads: other joint feedback";
  }
  EXPECT_TRUE(!k_long_ride || rides[0].crashed > 0) << "the pack start should bring riders down";
}

// Forty robots past the start, every path cut so that each picks its next
// line on the same tick, all for the same section: on one thread each pick
// marks the lines it takes (and those ending beside it) and a later slot
// sees the marks and passes them over, so the pool must keep the picks in
// slot order.
struct Picks {
  int threads;
  int section_lines;   // lines with points in the section picked
  uint32_t picks_hash, marks_hash;
  int picked;          // robots that took a line with points
  char digest[41];
};

Picks picks_on_one_tick(int threads) {
  pool_set_size(threads);
  Picks out{};
  out.threads = pool_size();
  out.picks_hash = out.marks_hash = 2166136261u;
  g_erode_option = 0;
  g_tick = 0;
  int lineup[MAX_RIDERS] = {};
  for (int i = 0; i < 40; i++) lineup[i] = LINEUP_ROBOT;
  race_restart(lineup, 0, 0, 0, 5, 0);
  g_race_start_tick = k_drop_tick;
  while (g_tick < k_drop_tick + 6 * 128) race_step();
  const int section = 2, d = lines_db_section(section);
  if (d < 0) return out;
  for (int i = 0; i < LINES_PER_SECTION; i++) out.section_lines += lines_slot(d, i)->point_count > 0;
  for (Bike *b : g_riders) {
    if (!b) continue;
    b->robot_next_section = section;
    if (b->robot_line.count > b->robot_cursor + 10) b->robot_line.count = b->robot_cursor + 10;
  }
  race_step();
  for (const Bike *b : g_riders) {
    if (!b) continue;
    const int serial = b->robot_counters[section % 4];
    fnv(out.picks_hash, &serial, sizeof serial);
    out.picked += serial != 0;
  }
  for (int i = 0; i < LINES_PER_SECTION; i++) fnv(out.marks_hash, &lines_slot(d, i)->last_picked, sizeof(int));
  for (int k = 0; k < 256; k++) race_step();
  race_state_digest(out.digest);
  return out;
}

TEST_F(RaceThreads, RobotsPickingOnOneTickPickAsOnOneThread) {
  const std::vector<int> counts = thread_counts();
  std::vector<Picks> all(counts.size());
  // in_children carries Rides; the picks ride the same pipe in their own size.
  static_assert(sizeof(Picks) <= sizeof(Ride));
  const std::vector<Ride> rides = in_children(counts, [](int threads) {
    Ride r{};
    const Picks p = picks_on_one_tick(threads);
    std::memcpy(&r, &p, sizeof p);
    return r;
  });
  ASSERT_EQ(rides.size(), counts.size());
  for (size_t i = 0; i < rides.size(); i++) std::memcpy(&all[i], &rides[i], sizeof(Picks));
  ASSERT_EQ(all[0].threads, 1);
  ASSERT_GT(all[0].section_lines, 1) << "the section needs lines to choose from";
  EXPECT_GT(all[0].picked, 0);
  EXPECT_LT(all[0].picked, 40) << "on one thread a later pick passes over the lines an earlier one marked";
  for (size_t i = 1; i < all.size(); i++) {
    ASSERT_EQ(all[i].threads, counts[i]) << "the ride with " << counts[i] << " threads did not finish";
    EXPECT_EQ(all[i].picks_hash, all[0].picks_hash) << counts[i] << " threads: other lines picked";
    EXPECT_EQ(all[i].marks_hash, all[0].marks_hash) << counts[i] << " threads: other lines marked";
    EXPECT_EQ(all[i].picked, all[0].picked) << counts[i] << " threads";
    EXPECT_STREQ(all[i].digest, all[0].digest) << counts[i] << " threads";
  }
}

// Six robots on the test track, 20 s, recorded and played back by the
// one-thread step; the file beside it holds the tick and the digest.
struct RecordedDemo : DemoRace {
  static int &until() {
    static int t = 0;
    return t;
  }
  static RecordedDemo *&current() {
    static RecordedDemo *c = nullptr;
    return c;
  }
  static Ride play_at(int threads) {
    pool_set_size(threads);
    Ride out{};
    out.threads = pool_size();
    current()->play(QV_SOURCE_DIR "/tests/race/data/testtrack_robots.qvdemo");
    while (g_tick < until()) race_step();
    race_state_digest(out.digest);
    return out;
  }
};

TEST_F(RecordedDemo, PlaysToTheDigestTheOneThreadStepGave) {
  const std::string stored = fixtures::read_file(QV_SOURCE_DIR "/tests/race/data/testtrack_robots.digest");
  char want[41] = {};
  ASSERT_EQ(std::sscanf(stored.c_str(), "%d %40s", &until(), want), 2);
  current() = this;
  const std::vector<int> counts = thread_counts();
  const std::vector<Ride> rides = in_children(counts, RecordedDemo::play_at);
  ASSERT_EQ(rides.size(), counts.size());
  for (size_t i = 0; i < rides.size(); i++) {
    ASSERT_EQ(rides[i].threads, counts[i]) << "the playback with " << counts[i] << " threads did not finish";
    EXPECT_STREQ(rides[i].digest, want) << counts[i] << " threads";
  }
}

}  // namespace
