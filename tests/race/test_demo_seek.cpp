// Playback of a recorded race: every tick's poses repeat from one playback
// to the next, a seek back refills the histories from the last packet at
// least 64 ticks before the target and reaches straight playback's poses,
// and a seek forward equals stepping.
#include "race/demo_fixture.h"

#include <map>

namespace {

using namespace demo_test;

using Poses = std::vector<std::string>;   // slots 0..2 re-packed

Poses poses() {
  Poses out;
  for (int s = 0; s < 3; s++) {
    uint8_t f[FRAME_SIZE] = {};
    if (g_riders[s]) frame_pack(g_riders[s], f);
    out.emplace_back((const char *)f, sizeof f);
  }
  return out;
}

struct DemoSeek : DemoRace {
  static constexpr int kTicks = 3200;
  std::string file;
  std::map<int, Poses> straight;
  void SetUp() override {
    DemoRace::SetUp();
    g_tick = 0;
    record_robots(3, kTicks);
    file = root() + "/seek.qvdemo";
    fixtures::write_file(file, recorded());
  }
  // Plays from the start to `until`, keeping every tick's poses.
  std::map<int, Poses> play_straight(int until) {
    std::map<int, Poses> out;
    play(file);
    while (g_tick < until) {
      race_step();
      out[g_tick] = poses();
    }
    return out;
  }
};

TEST_F(DemoSeek, TwoPlaybacksGiveTheSamePosesEveryTick) {
  const auto a = play_straight(kTicks);
  ASSERT_TRUE(g_demo_playing);
  for (int s = 0; s < 3; s++) ASSERT_EQ(g_rider_kind[s], RIDER_REPLAYED) << s;
  const auto b = play_straight(kTicks);
  ASSERT_EQ(a.size(), b.size());
  int differ = 0;
  for (const auto &t : a) differ += t.second != b.at(t.first);
  EXPECT_EQ(differ, 0);
  // The riders moved: the replay is not of a standing start.
  EXPECT_NE(a.at(100), a.at(kTicks));
}

TEST_F(DemoSeek, BackTenSecondsRefillsFromTheLastPacketBeforeTheTarget) {
  straight = play_straight(2600);
  const int target = 2600 - 1280;
  // The packet that reading must restart at, found by the test's own walk.
  const DemoFile d = walk_demo(recorded(), 3);
  int restart_tick = -1, first_entry = -1;
  for (const Packet &p : d.packets)
    if (p.tick <= target - 64) {
      restart_tick = p.tick;
      first_entry = (int)get_u32(p.payload, 1);
    }
  ASSERT_GT(restart_tick, 0);
  demo_seek(-10.0);
  EXPECT_EQ(g_tick, target + 1);
  int oldest = 1 << 30;
  for (int k = 0; k < HISTORY_SIZE; k++)
    if (g_history_ticks[0][k] >= 0 && g_history_ticks[0][k] < oldest) oldest = g_history_ticks[0][k];
  EXPECT_EQ(oldest, first_entry) << "reading restarted at the packet of tick " << restart_tick;
  int differ = 0;
  for (;;) {
    differ += poses() != straight.at(g_tick);
    if (g_tick >= 2000) break;
    race_step();
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(DemoSeek, ForwardFiveSecondsEqualsStepping) {
  straight = play_straight(2000);
  const auto more = [&] {
    std::map<int, Poses> m;
    while (g_tick < 2640) {
      race_step();
      m[g_tick] = poses();
    }
    return m;
  }();
  play(file);
  while (g_tick < 2000) race_step();
  const int particles = g_particle_amount;
  demo_seek(5.0);
  EXPECT_EQ(g_tick, 2640);
  EXPECT_TRUE(poses() == more.at(2640));
  EXPECT_EQ(g_particle_amount, particles) << "dirt comes back after the skip";
}

TEST_F(DemoSeek, NoSeekWhileRecordingOrWithARiderOfOurOwn) {
  play(file);
  run(200);
  g_rider_kind[1] = RIDER_ROBOT;
  const int at = g_tick;
  demo_seek(-1.0);
  EXPECT_EQ(g_tick, at);
  g_rider_kind[1] = RIDER_REPLAYED;
  demo_record_start();
  demo_seek(-1.0);
  EXPECT_EQ(g_tick, at);
  demo_record_stop();
  demo_seek(-0.5);
  EXPECT_EQ(g_tick, at - 64 + 1);
  EXPECT_EQ(demo_record_size_for_version(4), 26);
  EXPECT_EQ(demo_record_size_for_version(5), 39);
  EXPECT_EQ(demo_record_size_for_version(6), 0);
}

}  // namespace
