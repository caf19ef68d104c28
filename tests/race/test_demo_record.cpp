// Demo recording: a race of three robots walked packet by packet, the
// rotated backups, the console's name for the demo, and the same race
// recorded twice.
#include "race/demo_fixture.h"

#include <map>

namespace {

using namespace demo_test;

// Checks one recording from several sides: the header lines, the packet chain walked forwards by
// walk_demo and backwards here, then the states inside each packet. Setting g_tick to 0 first puts
// the packets on multiples of 16 from the start of the file.
TEST_F(DemoRace, ThreeRidersTileTheFileInChainedStatePackets) {
  g_tick = 0;
  record_robots(3, 300);
  const std::string bytes = recorded();
  const DemoFile d = walk_demo(bytes, 3);
  // Two lines for the race and four for each rider: 2 + 4 * 3 = 14.
  ASSERT_EQ(d.header.size(), 14u);
  EXPECT_EQ(d.header[0], "QV06 3 0 2 " + std::to_string(g_race_start_tick));
  EXPECT_EQ(d.header[1], "testtrack");
  for (int r = 0; r < 3; r++) {
    const std::string &info = d.header[(size_t)(2 + 4 * r)];
    EXPECT_EQ(std::count(info.begin(), info.end(), '|'), 4) << info;
    EXPECT_EQ(info.substr(0, info.find('|')), bike_get_model_name(g_riders[r])) << r;
    EXPECT_EQ(d.header[(size_t)(3 + 4 * r)], bike_get_number(g_riders[r])) << r;
    EXPECT_EQ(d.header[(size_t)(4 + 4 * r)], "Roborider") << r;
    EXPECT_EQ(d.header[(size_t)(5 + 4 * r)], "") << r;
  }
  ASSERT_TRUE(d.tiles) << "packets run to the end of the file";
  // One forced packet at the restart, then one every 16 ticks: 300 / 16 = 18, so 19 in all. The
  // ticks after 288 don't fill another packet.
  ASSERT_EQ(d.packets.size(), 1u + 300 / 16);

  // Walking back by the chained lengths finds the same starts.
  std::vector<int64_t> back;
  int64_t pos = (int64_t)bytes.size();
  // The last packet's length has to come from the forward walk, since no later packet carries it.
  uint32_t prev = d.packets.back().length;
  while (pos > d.data_start) {
    // Each packet takes 9 bytes besides its payload, so this steps from a packet's end to its
    // start.
    pos -= (int64_t)prev + 9;
    ASSERT_GE(pos, d.data_start);
    back.insert(back.begin(), pos);
    // The word at a packet's start is its own length XORed with the length of the packet before.
    // XOR with the known length leaves the earlier one, which the next step back needs.
    prev = get_u32(bytes, (size_t)pos) ^ prev;
  }
  ASSERT_EQ(back.size(), d.packets.size());
  for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(back[i], d.packets[i].start) << i;

  // Starting at -1 lets a state of tick 0 pass the strictly-greater checks below.
  int last_tick[3] = {-1, -1, -1};
  int previous_packet = -1;
  for (size_t i = 0; i < d.packets.size(); i++) {
    const Packet &p = d.packets[i];
    EXPECT_EQ(p.type, DEMO_PACKET_STATES) << i;
    ASSERT_EQ(p.length % DEMO_ENTRY_BYTES, 0u) << i;
    EXPECT_EQ(p.tick % 16, 0) << i;
    int per_rider[3] = {};
    // An entry is a slot byte, a four-byte tick and then the packed frame from offset 5.
    for (size_t e = 0; e < p.length; e += DEMO_ENTRY_BYTES) {
      const int r = (uint8_t)p.payload[e];
      ASSERT_LT(r, 3) << "packet " << i;
      const int t = (int)get_u32(p.payload, e + 1);
      EXPECT_GT(t, last_tick[r]) << "packet " << i << " rider " << r;
      // A packet holds only states newer than the packet before it: the one of tick 32 carries
      // ticks 20, 24, 28 and 32 for each rider.
      EXPECT_GT(t, previous_packet) << "packet " << i;
      EXPECT_LE(t, p.tick) << "packet " << i;
      EXPECT_EQ(t % 4, 0) << "packet " << i;
      last_tick[r] = t;
      per_rider[r]++;
      EXPECT_EQ(p.payload[e + 5 + 18] & 1, 1) << "a packed frame, packet " << i;
    }
    // The restart's forced sample holds one state a rider, every later one four.
    for (int r = 0; r < 3; r++) EXPECT_EQ(per_rider[r], i == 0 ? 1 : 4) << "packet " << i << " rider " << r;
    previous_packet = p.tick;
  }
}

TEST_F(DemoRace, BackupsRotateByTheSetting) {
  struct Case {
    const char *name;
    int backups;
    std::map<std::string, std::string> before, after;   // "new": the fresh recording
  };
  const Case cases[] = {
      {"no backups: the old default is overwritten", 0,
       {{"default", "A"}, {"default00", "C"}},
       {{"default", "new"}, {"default00", "C"}, {"default01", "<missing>"}}},
      {"three backups", 3,
       {{"default", "A"}, {"default00", "C"}, {"default01", "B"}, {"default02", "Z"}},
       {{"default", "new"}, {"default00", "A"}, {"default01", "C"}, {"default02", "B"}, {"default03", "<missing>"}}},
      {"three backups, none yet", 3, {}, {{"default", "new"}, {"default00", "<missing>"}}},
  };
  for (const Case &c : cases) {
    // Clears what the previous case left, so a "<missing>" expectation can't be upset by an older
    // backup.
    std::system(("rm -rf '" + demo_dir() + "'").c_str());
    for (const auto &f : c.before) fixtures::write_file(demo_dir() + "/" + f.first + ".qvdemo", f.second);
    g_demo_backups = c.backups;
    demo_record_start();
    ASSERT_TRUE(g_demo_rec_file) << c.name;
    demo_record_stop();
    for (const auto &f : c.after) {
      const std::string got = fixtures::read_file(demo_dir() + "/" + f.first + ".qvdemo");
      // A fresh recording is known by its header's start alone, while the rotated files must keep
      // their whole content.
      if (f.second == "new") EXPECT_EQ(got.substr(0, 5), "QV06 ") << c.name << ": " << f.first;
      else EXPECT_EQ(got, f.second) << c.name << ": " << f.first;
    }
  }
}

TEST_F(DemoRace, PendingNameTakesTheRecordingOnce) {
  std::snprintf(g_demo_pending_name, sizeof g_demo_pending_name, "%s", "mine.qvdemo");
  demo_record_start();
  demo_record_stop();
  EXPECT_EQ(fixtures::read_file(demo_dir() + "/mine.qvdemo").substr(0, 4), "QV06");
  EXPECT_EQ(fixtures::read_file(demo_dir() + "/default.qvdemo"), "<missing>");
  // The name is used up by the recording, so a later one doesn't overwrite mine.qvdemo.
  EXPECT_STREQ(g_demo_pending_name, "");
}

TEST_F(DemoRace, TheSameRaceRecordedTwiceGivesTheSameBytes) {
  g_tick = 0;
  record_robots(3, 400);
  const std::string first = recorded();
  // The entries and the header hold absolute ticks, so both runs must start from the same tick to
  // match byte for byte.
  g_tick = 0;
  record_robots(3, 400);
  // Keeps two empty or cut-short recordings from passing as equal.
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == recorded());
}

TEST_F(DemoRace, OtherPacketsJoinTheChainAndPlayBack) {
  restart({2});
  demo_record_start();
  demo_record_tick(1);
  // The tick is set by hand, without stepping the race; the packet must take its tick from g_tick.
  g_tick = 20;
  demo_record_packet(DEMO_PACKET_TEXT, "hello there", 11);
  demo_record_packet(DEMO_PACKET_ERODE_COMMAND, "erode 2048", 10);
  g_tick = 32;
  demo_record_tick(1);
  demo_record_stop();
  const std::string bytes = recorded();
  const DemoFile d = walk_demo(bytes, 1);
  ASSERT_TRUE(d.tiles);
  ASSERT_EQ(d.packets.size(), 4u);
  EXPECT_EQ(d.packets[1].type, DEMO_PACKET_TEXT);
  EXPECT_EQ(d.packets[1].payload, "hello there");
  EXPECT_EQ(d.packets[1].tick, 20);
  EXPECT_EQ(d.packets[2].payload, "erode 2048");
  EXPECT_EQ(d.packets[3].type, DEMO_PACKET_STATES);

  const std::string file = root() + "/chat.qvdemo";
  fixtures::write_file(file, bytes);
  play(file);
  EXPECT_EQ(g_erode_strength, 2048);
  bool shown = false;
  // Looks through the ten newest console lines, k = 1 being the latest; adding CONSOLE_LINES keeps
  // the index from going negative when g_console_next is small.
  for (int k = 1; k <= 10; k++)
    shown |= std::string(g_console_lines[(g_console_next + CONSOLE_LINES - k) % CONSOLE_LINES]) == "hello there";
  EXPECT_TRUE(shown);
  // Playing the file changed this global, which outlives the test.
  g_erode_strength = 0;
}

TEST_F(DemoRace, ARecordingStartedAsTheLastEndsBeginsWithThatTick) {
  // As at a time-trial lap line: the old lap flushed and closed, a new one
  // opened and forced in the same tick.
  restart({2});
  run(40);
  demo_record_start();
  demo_record_tick(1);
  run(24);   // to tick 64: a regular packet, then the flush in the same tick
  demo_record_tick(1);
  demo_record_stop();
  const int end = g_tick;
  // Only on a multiple of 16 do the regular packet and the forced flush meet in one tick, the case
  // tested here.
  ASSERT_EQ(end % 16, 0);
  // The old recording is read before the next one starts, because recorded() then returns the new
  // one.
  const DemoFile old = walk_demo(recorded(), 1);
  ASSERT_FALSE(old.packets.empty());
  int last = -1;
  for (const Packet &p : old.packets)
    for (size_t e = 0; e < p.length; e += DEMO_ENTRY_BYTES) {
      const int t = (int)get_u32(p.payload, e + 1);
      EXPECT_GT(t, last) << "each state once";
      last = t;
    }
  // Steps back one entry from the payload's end and past its slot byte to reach the last state's
  // tick.
  EXPECT_EQ((int)get_u32(old.packets.back().payload, old.packets.back().length - DEMO_ENTRY_BYTES + 1), end);
  demo_record_start();
  demo_record_tick(1);
  demo_record_stop();
  const DemoFile next = walk_demo(recorded(), 1);
  // The state of this tick already went into the old file, yet the new recording must hold it too:
  // what counts as written starts over with each recording.
  ASSERT_EQ(next.packets.size(), 1u);
  EXPECT_EQ(next.packets[0].tick, end);
  ASSERT_EQ(next.packets[0].length, (uint32_t)DEMO_ENTRY_BYTES);
  EXPECT_EQ((int)get_u32(next.packets[0].payload, 1), end);
}

TEST_F(DemoRace, NamesCannotBreakTheHeaderLines) {
  restart({2});
  std::snprintf(g_slot_rider_info[0].name, sizeof g_slot_rider_info[0].name, "%s", "two\nlines|x");
  demo_record_start();
  demo_record_stop();
  const DemoFile d = walk_demo(recorded(), 1);
  ASSERT_EQ(d.header.size(), 6u);
  // The newline turns into a space, as it would otherwise push the later header lines down by one.
  // The bar stays, since the name has a line to itself.
  EXPECT_EQ(d.header[4], "two lines|x");
  EXPECT_EQ(d.header[5], "");
}

}  // namespace
