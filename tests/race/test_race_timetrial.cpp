// Time trial on the test track: the reset three gates before the lap line,
// the ghost file copy through a temporary file, and which finished laps
// become the new ghost.
#include "race/race_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using namespace race_test;

// Drives the time trial through its restart, ghost copy and lap cycle, then checks the global race
// state and two demo files. "lastlap.qvdemo" holds the lap just ridden and "fastlap.qvdemo" the
// ghost. The tests fill them with marker text, so the content afterwards shows whether a copy took
// place. The helpers work in one track directory, which put() creates on demand and TearDown()
// deletes, so no ghost leaks into the next test.
struct TimeTrial : RaceTrack {
  std::string dir() { return home() + "/Quorvex/testtrack"; }
  void put(const std::string &name, const std::string &bytes) {
    std::system(("mkdir -p '" + dir() + "'").c_str());
    std::ofstream(dir() + "/" + name, std::ios::binary) << bytes;
  }
  // A file that can't be opened reads as "<missing>", which keeps it distinct from an empty one;
  // the empty-lap case relies on that.
  std::string get(const std::string &name) {
    std::ifstream f(dir() + "/" + name, std::ios::binary);
    if (!f) return "<missing>";
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Without std:: the call would find this member again and recurse. A file that is already absent
  // is ignored.
  void remove(const std::string &name) { std::remove((dir() + "/" + name).c_str()); }
  void TearDown() override {
    std::system(("rm -rf '" + dir() + "'").c_str());
    RaceTrack::TearDown();
  }
};

TEST_F(TimeTrial, TheAttemptStartsAloneAtTheGateBeforeTheLapLine) {
  restart({2, 2, 2});
  race_restart(nullptr, 0, 0, 0, 1000, 0);
  EXPECT_EQ(g_time_trial, 1);
  EXPECT_EQ(occupied(), 1);
  ASSERT_TRUE(g_riders[0]);
  EXPECT_EQ(g_rider_kind[0], RIDER_LOCAL);
  EXPECT_EQ(g_viewed_slot, 0);
  EXPECT_EQ(g_tick, 38400);
  EXPECT_EQ(bike_gate_get_index(g_riders[0]), 1);
  // Gate 1 is passed along +x: the bike stands on it facing +x.
  const dReal *r = dBodyGetRotation(g_riders[0]->bodies[FRAME_BODY]);
  EXPECT_NEAR(-r[2], 1.0, 1e-5);
  EXPECT_NEAR(-r[10], 0.0, 1e-5);
  const TimingGate &g = g_gates[1];
  float at[3], rest[3];
  frame_position(g_riders[0], at);
  // The frame's offset at this heading (-pi/2) is subtracted, so the gate is compared with the
  // bike's origin and not its frame.
  turned_frame((float)std::atan2(-1.0, 0.0), rest);
  EXPECT_NEAR(at[0] - rest[0], g.x, 1e-3);
  EXPECT_NEAR(at[2] - rest[2], g.z, 1e-3);
  EXPECT_EQ(bike_collide_ground(g_riders[0]) != 0, false) << "raised clear of the ground";
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  EXPECT_EQ(g_tt_best_lap_ticks, 0);
  EXPECT_EQ(g_tt_last_lap_ticks, 0);
}

TEST_F(TimeTrial, FastLapCopyKeepsTheOldGhostOnFailure) {
  std::string big(2500, 'x');
  // Varying letters let a swapped or repeated block show up in the comparison.
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + i % 26);
  struct Case {
    const char *name;
    const char *last;   // null: no "lastlap.qvdemo"
    bool full_disk;
    int copied;
  };
  const Case cases[] = {
      {"no lap recorded", nullptr, false, 0},
      {"a lap of three blocks", big.c_str(), false, 1},
      {"an empty lap", "", false, 1},
      {"the disk is full", big.c_str(), true, 0},
  };
  for (const Case &c : cases) {
    put("fastlap.qvdemo", "OLD GHOST");
    remove("lastlap.qvdemo");
    if (c.last) put("lastlap.qvdemo", c.last);
    if (c.full_disk) {
      // Writes through this link fail with "no space left". Creating it also needs the earlier
      // cases to have left no temporary behind.
      ASSERT_EQ(symlink("/dev/full", (dir() + "/fastlap.qvdemo.tmp").c_str()), 0);
    }
    EXPECT_EQ(race_copy_fastlap("testtrack"), c.copied) << c.name;
    EXPECT_EQ(get("fastlap.qvdemo"), c.copied ? std::string(c.last) : "OLD GHOST") << c.name;
    // access() follows links and /dev/full exists, so -1 here means the link itself is gone.
    EXPECT_EQ(access((dir() + "/fastlap.qvdemo.tmp").c_str(), F_OK), -1) << c.name << ": no temporary left";
  }
  EXPECT_EQ(race_copy_fastlap(nullptr), 0);
  EXPECT_EQ(race_copy_fastlap(""), 0);
}

TEST_F(TimeTrial, FinishedLapsBecomeTheGhostWhenAheadOrFirst) {
  struct Case {
    const char *name;
    bool ghost_file;
    int ghost_gates;     // -1: no ghost rider
    int lap;             // ticks; 0: a gate of the lap has no tick
    bool copied;
  };
  const Case cases[] = {
      {"no ghost yet: any lap", false, -1, 700, true},
      {"no ghost yet, the run-up (t = 0)", false, -1, 0, true},
      {"ahead of the ghost", true, 9, 700, true},
      {"behind the ghost", true, 10, 700, false},
      {"no time (t = 0)", true, 5, 0, false},
  };
  for (const Case &c : cases) {
    race_restart(nullptr, 0, 0, 0, 1000, 0);
    const int f = g_firstlap_len, n = g_normallap_len;
    ASSERT_EQ(f, 4);
    ASSERT_EQ(n, 6);
    remove("fastlap.qvdemo");
    if (c.ghost_file) put("fastlap.qvdemo", "OLD GHOST");
    put("lastlap.qvdemo", "THIS LAP");
    Bike *player = g_riders[0];
    // With f = 4 and n = 6 this covers gates 3 to 9: the lap runs from tick 40000 at gate 3 to
    // 40700 at gate 9 when lap is 700. For lap 0, gate 5 gets no tick.
    for (int k = f - 1; k <= f + n - 1; k++)
      if (c.lap > 0 || k != f + 1) {
        bike_gate_set_tick(player, k, k == f + n - 1 ? 40000 + c.lap : 40000);
      }
    bike_gate_set_index(player, f + n);
    int ghost_lap = 0;
    if (c.ghost_gates >= 0) {
      Bike *ghost = bike_create("yz250f(2017)", 1, "2", nullptr, nullptr, nullptr, nullptr);
      g_riders[1] = ghost;
      // At 10 the ghost has the player's own gate index; at 9 it still has the gate that ends the
      // lap ahead of it.
      bike_gate_set_index(ghost, c.ghost_gates);
      ghost_lap = bike_lap_get(ghost);
    }
    g_tt_best_lap_ticks = 900;
    race_time_trial_cycle(bike_lap_get(player) - 1, ghost_lap);
    EXPECT_EQ(get("fastlap.qvdemo"), c.copied ? "THIS LAP" : "OLD GHOST") << c.name;
    EXPECT_EQ(g_tt_last_lap_ticks, c.lap) << c.name;
    // A lap without a time leaves the best at 900, even when its file became the ghost.
    EXPECT_EQ(g_tt_best_lap_ticks, c.lap > 0 ? c.lap : 900) << c.name;
    EXPECT_EQ(occupied(), 1) << c.name << ": only the player stays";
    EXPECT_EQ(bike_gate_get_index(player), f - 1) << c.name << ": measured again from the lap line";
  }
}

}  // namespace
