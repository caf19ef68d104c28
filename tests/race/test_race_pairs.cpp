// The pair loop's shortcuts on a pack of 160 robots at the valley's start,
// erosion on: the packed bounds (one by one and four at a time), the part
// prefilter, the part tests on the tick's poses (with and without the
// sphere box), the speeds taken once for the sort and the wheel's rim box
// each leave the race state bit for bit as the bounding check alone does,
// a brute-force pass over every pair finds no contact the filtered loop
// missed, the pairs come fastest first, and a tick makes no heap allocation
// once the race is warm.
#include "race/race_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "core/mem.h"
#include "race/robot_local.h"

namespace {

using namespace race_test;

// 160 riders cost some 10 ms a tick and the six rides share the machine
// with the rest of the suite, so the races stop 12 s after the drop to keep
// the test well within a minute. The sanitizer build runs some twenty times
// slower: there the gate drops after half a second and the races stop 0.75 s
// later (the first touches of the pack start, before anyone has crashed).
// Every pair's part tests (no bounding check) cost more again: that pass
// covers the first ticks only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_long_ride = false;
constexpr int k_drop_tick = 64;
constexpr int k_ride_ticks = 96;
constexpr int k_brute_ticks = 64;
constexpr int k_warm_ticks = 16, k_counted_ticks = 48;
#else
constexpr bool k_long_ride = true;
constexpr int k_drop_tick = 256;   // the drop early: the bikes have settled by then
constexpr int k_ride_ticks = 12 * 128;
constexpr int k_brute_ticks = 2 * 128;
constexpr int k_warm_ticks = 32, k_counted_ticks = 768;
#endif

struct Switches {
  const char *name;
  int bounds, packed, prefilter, placed, sphere_box, sort_taken, lanes, wheel_box;
  int ticks;
};

// What a ride leaves: the state digest, and the touched pairs as a hash of
// (tick, slots, bits) in loop order, both after the brute-force span and at
// the end.
struct Outcome {
  char digest[41];
  uint32_t early_pairs_hash, pairs_hash;
  int early_pairs, pairs, crashed, out_of_order;
};

Outcome *s_out = nullptr;

int slot_of(const Bike *b) {
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s] == b) return s;
  return -1;
}

void see_pair(const Bike *a, const Bike *b, int bits) {
  Bike *const pair[2] = {(Bike *)a, (Bike *)b};
  if (race_cmp_rider_speed(&pair[0], &pair[1]) > 0) s_out->out_of_order++;
  if (!bits) return;
  const int row[4] = {g_tick, slot_of(a), slot_of(b), bits};
  for (int v : row)
    for (int k = 0; k < 4; k++) s_out->pairs_hash = (s_out->pairs_hash ^ (uint8_t)(v >> (8 * k))) * 16777619u;
  s_out->pairs++;
}

struct RacePairs : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
    track_name() = "valley";
  }
  void TearDown() override {
    g_bike_pair_bounds = g_bike_pair_packed = g_bike_pair_prefilter = g_bike_pair_placed = 1;
    g_bike_pair_sphere_box = g_race_sort_taken = g_bike_pair_lanes = g_shape_wheel_box = 1;
    g_bike_pair_observer = nullptr;
    RaceTrack::TearDown();
  }
  void start_pack() {
    g_erode_option = 1024;
    g_tick = 0;
    restart(std::vector<int>(MAX_RIDERS, LINEUP_ROBOT));
    g_race_start_tick = k_drop_tick;
  }
  Outcome ride(const Switches &sw) {
    Outcome out{};
    out.early_pairs_hash = out.pairs_hash = 2166136261u;
    s_out = &out;
    g_bike_pair_bounds = sw.bounds;
    g_bike_pair_packed = sw.packed;
    g_bike_pair_prefilter = sw.prefilter;
    g_bike_pair_placed = sw.placed;
    g_bike_pair_sphere_box = sw.sphere_box;
    g_race_sort_taken = sw.sort_taken;
    g_bike_pair_lanes = sw.lanes;
    g_shape_wheel_box = sw.wheel_box;
    g_bike_pair_observer = see_pair;
    start_pack();
    while (g_tick < k_drop_tick + sw.ticks) {
      race_step();
      if (g_tick == k_drop_tick + k_brute_ticks) {
        out.early_pairs_hash = out.pairs_hash;
        out.early_pairs = out.pairs;
      }
    }
    race_state_digest(out.digest);
    for (const Bike *b : g_riders) out.crashed += b && b->crash_count > 0;
    g_bike_pair_observer = nullptr;
    s_out = nullptr;
    return out;
  }
};

// Each ride in its own child, all at once: ten 160-rider races one after
// the other would take minutes.
TEST_F(RacePairs, ShortcutsChangeNoStateAndMissNoContact) {
  const Switches runs[] = {
      {"reference: the bounding check only", 1, 0, 0, 0, 0, 0, 0, 0, k_ride_ticks},
      {"brute force: every pair's part tests", 0, 0, 0, 0, 0, 0, 0, 0, k_brute_ticks},
      {"packed bounds", 1, 1, 0, 0, 0, 0, 0, 0, k_ride_ticks},
      {"packed bounds, four at a time", 1, 1, 0, 0, 0, 0, 1, 0, k_ride_ticks},
      {"part prefilter", 1, 0, 1, 0, 0, 0, 0, 0, k_ride_ticks},
      {"part tests on the tick's poses", 1, 0, 0, 1, 0, 0, 0, 0, k_ride_ticks},
      {"the same with the sphere box", 1, 0, 0, 1, 1, 0, 0, 0, k_ride_ticks},
      {"speeds taken once for the sort", 1, 0, 0, 0, 0, 1, 0, 0, k_ride_ticks},
      {"spheres beside a wheel's rim box", 1, 0, 0, 0, 0, 0, 0, 1, k_ride_ticks},
      {"all (the default)", 1, 1, 1, 1, 1, 1, 1, 1, k_ride_ticks},
  };
  constexpr int n = sizeof runs / sizeof runs[0];
  pid_t pids[n];
  int fds[n];
  for (int i = 0; i < n; i++) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      close(p[0]);
      const Outcome out = ride(runs[i]);
      _exit(write(p[1], &out, sizeof out) == (ssize_t)sizeof out ? 0 : 1);
    }
    close(p[1]);
    fds[i] = p[0];
  }
  Outcome outs[n];
  for (int i = 0; i < n; i++) {
    ssize_t got = 0;
    while (got < (ssize_t)sizeof outs[i]) {
      const ssize_t r = read(fds[i], (char *)&outs[i] + got, sizeof outs[i] - (size_t)got);
      if (r <= 0) break;
      got += r;
    }
    close(fds[i]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    ASSERT_EQ(got, (ssize_t)sizeof outs[i]) << runs[i].name << ": the ride did not finish";
  }
  const Outcome &ref = outs[0], &brute = outs[1];
  EXPECT_TRUE(!k_long_ride || ref.crashed > 0) << "the pack start should bring riders down";
  EXPECT_GT(brute.pairs, k_long_ride ? 100 : 0) << "the pack should touch";
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(outs[i].out_of_order, 0) << runs[i].name << ": pairs not fastest first";
    EXPECT_EQ(outs[i].early_pairs, brute.pairs) << runs[i].name;
    EXPECT_EQ(outs[i].early_pairs_hash, brute.pairs_hash)
        << runs[i].name << ": not the touching pairs every pair's tests find";
    if (runs[i].ticks != k_ride_ticks) continue;
    EXPECT_STREQ(outs[i].digest, ref.digest) << runs[i].name;
    EXPECT_EQ(outs[i].pairs, ref.pairs) << runs[i].name;
    EXPECT_EQ(outs[i].pairs_hash, ref.pairs_hash) << runs[i].name;
  }
}

// In a child with allocation tracking: after the drop and a warm-up, the
// ticks of 160 robots allocate nothing (ODE's own arenas only grow, and
// rarely: they do not go through the tracked allocator).
TEST_F(RacePairs, TicksAllocateNothingOnceWarm) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QV_CHECK_ALLOC", "1", 1);
    mem_reset_for_test();
    start_pack();
    while (g_tick < k_drop_tick + k_warm_ticks) race_step();
    const int before = mem_tracked_total();
    while (g_tick < k_drop_tick + k_warm_ticks + k_counted_ticks) race_step();
    const int made = mem_tracked_total() - before;
    if (made) std::fprintf(stderr, "%d blocks allocated in %d ticks\n", made, k_counted_ticks);
    _exit(made == 0 && before > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "blocks allocated in a tick (see the count above)";
}

}  // namespace
