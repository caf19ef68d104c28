// The race step on the worker pool: races of robots end in the same state
// whatever the number of threads, each ride in a child process of its own
// (a fresh pool, a fresh physics world), against the one-thread step, among
// them bikes against track objects and a start bar; and a demo recorded by the one-thread step before the pool existed still plays
// to the digest that step gave it.
#include "race/demo_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "bike/bike_collide.h"
#include "bike/collide_fixture.h"
#include "core/pool.h"
#include "race/robot_local.h"
#include "terrain/track.h"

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

void hash_contact(uint32_t &h, const dContact *c) {
  fnv(h, &c->surface.mode, sizeof c->surface.mode);
  const dReal nums[3] = {c->surface.mu, c->surface.soft_erp, c->surface.soft_cfm};
  fnv(h, nums, sizeof nums);
  fnv(h, c->geom.pos, 3 * sizeof(dReal));
  fnv(h, c->geom.normal, 3 * sizeof(dReal));
  fnv(h, &c->geom.depth, sizeof(dReal));
  fnv(h, c->fdir1, 3 * sizeof(dReal));
}

void see_contact(const dContact *c, dBodyID, dBodyID) {
  hash_contact(s_ride->contacts_hash, c);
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
template <class Result>
std::vector<Result> in_children(const std::vector<int> &threads, Result (*fn)(int)) {
  const size_t n = threads.size();
  std::vector<pid_t> pids(n);
  std::vector<int> fds(n);
  for (size_t i = 0; i < n; i++) {
    int p[2];
    if (pipe(p) != 0) return {};
    pids[i] = fork();
    if (pids[i] == 0) {
      close(p[0]);
      const Result r = fn(threads[i]);
      _exit(write(p[1], &r, sizeof r) == (ssize_t)sizeof r ? 0 : 1);
    }
    close(p[1]);
    fds[i] = p[0];
  }
  std::vector<Result> out(n);
  for (size_t i = 0; i < n; i++) {
    ssize_t got = 0;
    while (got < (ssize_t)sizeof(Result)) {
      const ssize_t r = read(fds[i], (char *)&out[i] + got, sizeof(Result) - (size_t)got);
      if (r <= 0) break;
      got += r;
    }
    close(fds[i]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    if (got != (ssize_t)sizeof(Result)) out[i].threads = -1;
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
  const std::vector<Picks> all = in_children(counts, picks_on_one_tick);
  ASSERT_EQ(all.size(), counts.size());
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

// Six robots at the start line with track objects laid over their parts
// just before the drop: one post across the front wheels of bikes 0 and 1
// (one object, two bikes, the same tick), a post in bike 2's rider's way
// while he moves at 30 ft/s (a knock-off found by an object test), a post
// at bike 3's rear wheel and rider, and bike 4 pushed into its start bar (a
// touched bar stops falling). The contact joints in the order they were
// made, every object's hit tick and every bar's lift after each tick, the
// crashes and the digest must be those of the one-thread step.
struct ObjectRide {
  char digest[41];
  int threads;
  uint32_t contacts_hash, hits_hash;
  long contacts;
  // Seen at one thread, so the ride shows what it is meant to.
  int shared_post_bikes;    // bikes with joints on the shared post in its first tick
  int knocked_off_at;       // tick of bike 2's knock-off, -1 for none
  int bar_hits;             // ticks bike 4's start bar was touched
  int crash_counts[6];
};

ObjectRide *s_object_ride = nullptr;
dBodyID s_shared_post_parts[2][BIKE_BODY_COUNT];
int s_shared_post_seen;

void see_object_contact(const dContact *c, dBodyID b1, dBodyID b2) {
  hash_contact(s_object_ride->contacts_hash, c);
  s_object_ride->contacts++;
  // A static object's joints are attached to (none, part).
  if (b1) return;
  for (int k = 0; k < 2; k++)
    for (dBodyID part : s_shared_post_parts[k])
      if (part == b2) s_shared_post_seen |= 1 << k;
}

// One unturned object at p of spheres at the given offsets from it, in the
// grid. The shapes outlive the ride: the objects' copies point at them.
void lay_object(const std::vector<ShapeSphere> &spheres, const float p[3]) {
  static std::vector<std::unique_ptr<collide_test::TestShape>> shapes;
  shapes.push_back(std::make_unique<collide_test::TestShape>(spheres));
  TrackObject o = {};
  o.shape = shapes.back()->copy();
  o.x = p[0];
  o.y = p[1];
  o.z = p[2];
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; k++) o.orientation[k] = identity[k];
  ASSERT_TRUE(grow_append(&g_objects, &o));
  object_grid_insert(g_objects.count - 1);
}

ShapeSphere post_sphere(float x, float y, float z) {
  return ShapeSphere{{x, y, z}, 0.6f, 0.5f, 20000, 2000};
}

void body_position(dBodyID body, float out[3]) {
  const dReal *p = dBodyGetPosition(body);
  for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}

// The frame's forward direction (its -z axis) in the world.
void forward_of(const Bike *b, float out[3]) {
  const dReal *r = dBodyGetRotation(b->bodies[FRAME_BODY]);
  for (int k = 0; k < 3; k++) out[k] = -(float)r[4 * k + 2];
}

void along(float out[3], const float from[3], const float dir[3], float d) {
  for (int k = 0; k < 3; k++) out[k] = from[k] + dir[k] * d;
}

struct RaceThreadsObjects : RaceThreads {
  static ObjectRide ride(int threads) {
    pool_set_size(threads);
    ObjectRide out{};
    out.threads = pool_size();
    out.contacts_hash = out.hits_hash = 2166136261u;
    out.knocked_off_at = -1;
    s_object_ride = &out;
    g_tick = 0;
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < 6; i++) lineup[i] = LINEUP_ROBOT;
    race_restart(lineup, 0, 0, 0, 5, 0);
    const int lay_tick = 48;
    g_race_start_tick = lay_tick + 2;
    while (g_tick < lay_tick) race_step();
    float at[3], fwd[3], wheel[2][3];
    for (int k = 0; k < 2; k++) {
      forward_of(g_riders[k], fwd);
      body_position(g_riders[k]->bodies[FRONT_WHEEL_BODY], at);
      along(wheel[k], at, fwd, g_riders[k]->info.front_ring_radius);
    }
    for (int k = 0; k < 3; k++) at[k] = (wheel[0][k] + wheel[1][k]) / 2;
    lay_object({post_sphere(wheel[0][0] - at[0], wheel[0][1] - at[1], wheel[0][2] - at[2]),
                post_sphere(wheel[1][0] - at[0], wheel[1][1] - at[1], wheel[1][2] - at[2])},
               at);
    for (int k = 0; k < 2; k++)
      for (int q = 0; q < BIKE_BODY_COUNT; q++) s_shared_post_parts[k][q] = g_riders[k]->bodies[q];
    forward_of(g_riders[2], fwd);
    body_position(g_riders[2]->bodies[RIDER_BODY], at);
    along(at, at, fwd, 0.5f);
    lay_object({post_sphere(0, 0, 0)}, at);
    dBodySetLinearVel(g_riders[2]->bodies[RIDER_BODY], 30 * fwd[0], 30 * fwd[1], 30 * fwd[2]);
    body_position(g_riders[3]->bodies[REAR_WHEEL_BODY], at);
    body_position(g_riders[3]->bodies[RIDER_BODY], wheel[0]);
    for (int k = 0; k < 3; k++) at[k] = (at[k] + wheel[0][k]) / 2;
    lay_object({post_sphere(0, 0, 0)}, at);
    // The bar stands some 2.4 ft ahead of the front tyre, which fits between
    // two of its spheres: on 2.6 ft and aside by a quarter.
    forward_of(g_riders[4], fwd);
    bike_translate(g_riders[4], 2.6f * fwd[0] - 0.25f * fwd[2], 2.6f * fwd[1],
                   2.6f * fwd[2] + 0.25f * fwd[0]);
    g_contact_joint_observer = see_object_contact;
    while (g_tick < lay_tick + 3 * 128) {
      s_shared_post_seen = 0;
      race_step();
      if (g_tick == lay_tick + 1)
        out.shared_post_bikes = (s_shared_post_seen & 1) + (s_shared_post_seen >> 1 & 1);
      if (out.knocked_off_at < 0 && g_riders[2]->crash_count > 0) out.knocked_off_at = g_tick - 1;
      for (int k = 0; k < g_objects.count; k++) {
        const TrackObject *o = (const TrackObject *)grow_at(&g_objects, k);
        const int hit = o->hit_tick == g_tick - 1;
        fnv(out.hits_hash, &hit, sizeof hit);
        if (hit && g_start_count > 4 && k == g_start_objects[4]) out.bar_hits++;
      }
      fnv(out.hits_hash, g_start_gate_lift, sizeof g_start_gate_lift);
    }
    g_contact_joint_observer = nullptr;
    race_state_digest(out.digest);
    for (int i = 0; i < 6; i++) out.crash_counts[i] = g_riders[i] ? g_riders[i]->crash_count : -1;
    s_object_ride = nullptr;
    return out;
  }
};

ObjectRide object_ride(int threads) { return RaceThreadsObjects::ride(threads); }

TEST_F(RaceThreadsObjects, TouchedTheSameAtEveryThreadCount) {
  const std::vector<int> counts = thread_counts();
  const std::vector<ObjectRide> rides = in_children(counts, object_ride);
  ASSERT_EQ(rides.size(), counts.size());
  const ObjectRide &one = rides[0];
  EXPECT_EQ(one.shared_post_bikes, 2) << "both bikes touch the shared post in its first tick";
  EXPECT_EQ(one.knocked_off_at, 48) << "bike 2's rider knocked off by the post the tick it was laid";
  EXPECT_GT(one.bar_hits, 0) << "bike 4 touches its start bar";
  for (size_t i = 0; i < rides.size(); i++) {
    ASSERT_EQ(rides[i].threads, counts[i]) << "the ride with " << counts[i] << " threads did not finish";
    EXPECT_STREQ(rides[i].digest, one.digest) << counts[i] << " threads";
    EXPECT_EQ(rides[i].contacts, one.contacts) << counts[i] << " threads";
    EXPECT_EQ(rides[i].contacts_hash, one.contacts_hash) << counts[i] << " threads: contact joints made otherwise";
    EXPECT_EQ(rides[i].hits_hash, one.hits_hash) << counts[i] << " threads: other hit ticks or bar lifts";
    for (int b = 0; b < 6; b++)
      EXPECT_EQ(rides[i].crash_counts[b], one.crash_counts[b]) << counts[i] << " threads, bike " << b;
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
