// The exact ground shortcuts in a full race: 160 robots from a pack start on
// "valley" with erosion on, crashing into each other and the ground, end in
// the same state digest with each shortcut switched off as with all on.
#include "race/race_fixture.h"

namespace {

using namespace race_test;

// Ticks ridden after the drop. 160 robots cost about 10 ms a tick here, so
// three runs of a minute would take far too long for one test: 6 s ride the
// pack off the line into each other. The sanitizer build is some six times
// slower: there 1 s (the thrown riders among the pack) keeps the three runs
// under a minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr int k_ticks_after_drop = 1 * 128;
#else
constexpr int k_ticks_after_drop = 6 * 128;
#endif

struct GroundFastRace : RaceTrack {
  void SetUp() override {
    RaceTrack::SetUp();
    robot_install_hooks();
    // Every run from the same lines: none written back at the restarts.
    g_race_hooks.lines_write_file = nullptr;
    track_name() = "valley";
  }
  void TearDown() override {
    g_ground_sphere_skip = 1;
    g_ground_fast_path = 1;
    g_ground_shape_skip = 1;
    g_shape_place_reuse = 1;
    g_ground_torus_cut = 1;
    RaceTrack::TearDown();
  }
  struct Run {
    std::string digest;
    int crashed;
  };
  Run ride(int skip, int fast, int shape_skip, int reuse = 1, int torus_cut = 1) {
    g_ground_sphere_skip = skip;
    g_ground_fast_path = fast;
    g_ground_shape_skip = shape_skip;
    g_shape_place_reuse = reuse;
    g_ground_torus_cut = torus_cut;
    g_erode_option = 1024;
    g_erode_switched_on = 1;   // the track reloaded: no ruts of the last run
    g_tick = 0;
    restart(std::vector<int>(MAX_RIDERS, LINEUP_ROBOT));
    g_race_start_tick = 64;   // the drop early: the short ride is all racing
    run(g_race_start_tick + 32);
    // A rider in eight thrown off in the middle of the pack, so crashed
    // riders tumble among the others in even the shortest ride.
    for (int slot = 0; slot < MAX_RIDERS; slot += 8)
      if (g_riders[slot] && g_riders[slot]->crash_timer <= 0) bike_knock_off(g_riders[slot]);
    run(k_ticks_after_drop - 32);
    Run out;
    char digest[41];
    race_state_digest(digest);
    out.digest = digest;
    out.crashed = 0;
    for (const Bike *b : g_riders) out.crashed += b && b->crash_count > 0;
    return out;
  }
};

TEST_F(GroundFastRace, EveryShortcutLeavesTheRaceDigest) {
  const Run all_on = ride(1, 1, 1);
  ASSERT_EQ(occupied(), MAX_RIDERS);
  EXPECT_GT(g_erode_strength, 0);
  EXPECT_GE(all_on.crashed, MAX_RIDERS / 8) << "crashed riders among the pack";
  const Run no_skip = ride(0, 1, 1);
  EXPECT_EQ(no_skip.digest, all_on.digest) << "sphere skip above the ground";
  EXPECT_EQ(no_skip.crashed, all_on.crashed);
  const Run no_fast = ride(1, 0, 1);
  EXPECT_EQ(no_fast.digest, all_on.digest) << "fast ground paths";
  EXPECT_EQ(no_fast.crashed, all_on.crashed);
}

// Its own case so that each stays within the three runs the timing allows.
TEST_F(GroundFastRace, TheShapeSkipLeavesTheRaceDigest) {
  const Run all_on = ride(1, 1, 1);
  ASSERT_EQ(occupied(), MAX_RIDERS);
  EXPECT_GE(all_on.crashed, MAX_RIDERS / 8) << "crashed riders among the pack";
  const Run no_shape_skip = ride(1, 1, 0);
  EXPECT_EQ(no_shape_skip.digest, all_on.digest) << "shape skip above the ground";
  EXPECT_EQ(no_shape_skip.crashed, all_on.crashed);
  // The plain sphere path under it: the shape skip alone stands in for it.
  const Run shape_only = ride(0, 1, 1);
  EXPECT_EQ(shape_only.digest, all_on.digest) << "shape skip without the sphere skip";
}

// The ground, pair and object tests all place the parts: with each placing
// them afresh the race is the same.
TEST_F(GroundFastRace, PlacingAPartOnceATickLeavesTheRaceDigest) {
  const Run all_on = ride(1, 1, 1);
  ASSERT_EQ(occupied(), MAX_RIDERS);
  EXPECT_GE(all_on.crashed, MAX_RIDERS / 8) << "crashed riders among the pack";
  const Run placed_afresh = ride(1, 1, 1, 0);
  EXPECT_EQ(placed_afresh.digest, all_on.digest) << "parts placed afresh";
  EXPECT_EQ(placed_afresh.crashed, all_on.crashed);
}

// The wheels' edge searches cut by the deepest contact so far: every wheel
// of the pack, riding and tumbling, finds the same contact without.
TEST_F(GroundFastRace, CuttingTheWheelEdgeSearchLeavesTheRaceDigest) {
  const Run all_on = ride(1, 1, 1);
  ASSERT_EQ(occupied(), MAX_RIDERS);
  EXPECT_GE(all_on.crashed, MAX_RIDERS / 8) << "crashed riders among the pack";
  const Run uncut = ride(1, 1, 1, 1, 0);
  EXPECT_EQ(uncut.digest, all_on.digest) << "wheel edges searched in full";
  EXPECT_EQ(uncut.crashed, all_on.crashed);
}

}  // namespace
