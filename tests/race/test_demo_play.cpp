// Demo playback of hand-made version 4, 5 and 6 files: what the header
// refuses, what the data reader skips or stops at, and that nothing in a
// hostile file reaches past its bounds.
#include "race/demo_fixture.h"

#include <functional>

namespace {

using namespace demo_test;

// A frame a bike can stand in: the middle of the box, upright.
std::string sane_frame(int size = HISTORY_FRAME_BYTES) {
  // With all bytes 0x80, a field of any width lies just past half its unsigned range, for example
  // 0x808080 in three bytes.
  std::string f((size_t)size, '\x80');
  // Low byte first: 65535 is stored as ff ff, and 32768 as 00 80.
  auto put16 = [&](int at, unsigned v) {
    f[(size_t)at] = (char)v;
    f[(size_t)at + 1] = (char)(v >> 8);
  };
  // The groups below write as far as byte 33, so a 26-byte version 4 frame must skip them or be
  // written past its end.
  if (size == HISTORY_FRAME_BYTES) {
    // Two groups of four 16-bit values, in bytes 9..16 and 26..33. The first of each is at its
    // maximum, the other three at mid-range.
    for (int at : {9, 26}) {
      put16(at, 65535);
      for (int k = 1; k < 4; k++) put16(at + 2 * k, 32768);
    }
  }
  return f;
}

// A version 6 rider block: model and textures split by '|', the number, the name and an empty
// line. Without that last line the header is refused, as the "cut short" cases check.
const char kRider[] = "yz250f(2017)|@x.png|||\n7\nAnn\n\n";
// The fields are version and rider count, duration in ticks, laps and start tick. Here that is one
// rider, no duration, two laps and start tick 0.
const char kHead1[] = "QV06 1 0 2 0\ntesttrack\n";

// One packet with a single entry for rider 0. prev must be the payload size of the packet before
// it, 0 for the first: after a 2000-byte text it is 2000.
std::string states(uint32_t prev, int tick, int entry_tick) {
  return packet(prev, tick, DEMO_PACKET_STATES, entry(0, entry_tick, sane_frame()));
}

// Counts the used entries of a rider's history ring; a negative tick marks an empty one.
int history_entries(int slot) {
  int n = 0;
  for (int t : g_history_ticks[slot]) n += t >= 0;
  return n;
}

// Whether one of the last ten console lines holds the text.
bool console_recent(const std::string &text) {
  // g_console_next is the line to be written next, so k = 1 is the newest. Adding CONSOLE_LINES
  // keeps the index from going negative once the ring has wrapped.
  for (int k = 1; k <= 10; k++)
    if (std::string(g_console_lines[(g_console_next + CONSOLE_LINES - k) % CONSOLE_LINES]).find(text) !=
        std::string::npos)
      return true;
  return false;
}

// One hand-made file and what must hold after it is played. The check gets the case name for its
// failure messages, and may be null when opening is all that counts.
struct Case {
  const char *name;
  std::string bytes;
  // 1 if the demo file must still be open after the restart, 0 if it must be refused.
  int opens;
  int steps;                        // race steps after the restart
  std::function<void(const char *)> check;
};

// All cases run in one test through one file path, so the loop at the end resets the globals that
// an earlier case could leave behind.
TEST_F(DemoRace, HandMadeFilesOpenPlayOrAreRefused) {
  const std::string head = std::string(kHead1) + kRider;
  const std::string text(2000, 't');
  // Version 5 has no start tick in its header and only two lines per rider. Its body has no
  // packets, just one frame per rider for every tick, in rider order.
  const std::string v5 = "QV05 2 0 2\ntesttrack\nyz250f(2017)|||\n1\nyz250f(2017)\n2\n";
  std::string v5_body;
  for (int t = 0; t <= 9; t++) v5_body += sane_frame() + sane_frame();
  v5_body += sane_frame() + sane_frame().substr(0, 20);   // tick 10: rider 1 cut off
  std::string v4_body;
  for (int t = 0; t < 40; t++) v4_body += sane_frame(FRAME_SIZE_V4);
  // The text before the spaces is 12 characters, so the line has exactly 1024 before its newline.
  // That is the first refused length; the next case cuts one character off and must open.
  const std::string long_line = "QV06 0 0 2 0" + std::string(1024 - 12, ' ');
  // Payload size of a one-entry packet, which is the prev value the following packet has to carry.
  const uint32_t e = DEMO_ENTRY_BYTES;
  std::string blocks161;
  for (int r = 0; r < 161; r++) blocks161 += kRider;
  // A refused file must leave neither riders nor an open file, since the race goes on without it.
  auto refused = [](const char *name) {
    EXPECT_EQ(g_demo_rider_count, 0) << name;
    EXPECT_FALSE(g_demo_play_file) << name;
  };
  const Case cases[] = {
      {"bad magic", "XX06 1 0 2 0\ntesttrack\n" + std::string(kRider), 0, 0, refused},
      {"version 7", "QV07 1 0 2 0\ntesttrack\n" + std::string(kRider), 0, 0, refused},
      {"version 3", "QV03 1 0 2 0\ntesttrack\n" + std::string(kRider), 0, 0, refused},
      {"only version and riders", "QV06 1\ntesttrack\n" + std::string(kRider), 0, 0, refused},
      {"header line without newline", "QV06 0 0 2 0", 0, 0, refused},
      {"header line of 1024 characters", long_line + "\ntesttrack\n", 0, 0, refused},
      {"header line of 1023 characters", long_line.substr(0, 1023) + "\ntesttrack\n", 1, 0, nullptr},
      {"161 riders", "QV06 161 0 2 0\ntesttrack\n" + blocks161, 0, 0, refused},
      {"negative rider count", "QV06 -1 0 2 0\ntesttrack\n", 0, 0, refused},
      {"negative duration", "QV06 0 -128 2 0\ntesttrack\n", 0, 0, refused},
      {"negative extra laps", "QV06 0 0 -2 0\ntesttrack\n", 0, 0, refused},
      {"duration past 2^30", "QV06 0 99999999999 2 0\ntesttrack\n", 0, 0, refused},
      {"a rider block cut short", std::string(kHead1) + "yz250f(2017)|||\n7\nAnn\n", 0, 0, refused},
      {"track ../x", "QV06 0 0 2 0\n../x\n", 0, 0,
       [&](const char *name) {
         // The folder name must not lead out of the track directory. The refusal is announced and
         // the race keeps the selected track.
         refused(name);
         EXPECT_TRUE(console_recent("no track folder '../x'")) << name;
         ASSERT_TRUE(g_loaded_track_dir) << name;
         EXPECT_STREQ(g_loaded_track_dir, "testtrack") << name << ": the selected track instead";
       }},
      {"a track that is not installed", "QV06 0 0 2 0\nnostart\n", 0, 0, refused},
      {"no start tick: 14 s", "QV06 0 1280 3\ntesttrack\n", 1, 0,
       [](const char *name) {
         // 14 s at 128 ticks a second is 1792. The 1280 in the header is a duration of 10 s.
         EXPECT_EQ(g_race_start_tick, 1792) << name;
         EXPECT_EQ(g_race_duration_ticks, 1280) << name;
         EXPECT_EQ(g_race_extra_laps, 3) << name;
         // With a duration set, the header's laps count as extra laps, and the final lap is put
         // out of reach.
         EXPECT_EQ(g_race_final_lap, 1000000) << name << ": a timed race";
       }},
      {"the recorded laps end the replay", "QV06 0 0 3 500\ntesttrack\n", 1, 0,
       [](const char *name) {
         // With duration 0 the same laps field is the final lap itself, here 3.
         EXPECT_EQ(g_race_final_lap, 3) << name;
         EXPECT_EQ(g_race_halfway_lap, 2) << name;
         EXPECT_EQ(g_race_start_tick, 500) << name;
       }},
      {"texture /dev/zero reads as absent",
       std::string(kHead1) + "yz250f(2017)|/dev/zero|@x.png|wheels.png|@h.png\n7\nAnn\n\n", 1, 0,
       [](const char *name) {
         // The order after the model is body, bike, wheels, helmet. Only the two names starting
         // with '@' are kept; the absolute path and the bare wheels.png both come back empty.
         EXPECT_STREQ(g_demo_riders[0].body, "") << name;
         EXPECT_STREQ(g_demo_riders[0].bike, "@x.png") << name;
         EXPECT_STREQ(g_demo_riders[0].wheels, "") << name;
         EXPECT_STREQ(g_demo_riders[0].helmet, "@h.png") << name;
         EXPECT_STREQ(g_demo_riders[0].name, "Ann") << name;
         ASSERT_TRUE(g_riders[0]) << name;
         EXPECT_EQ(g_rider_kind[0], RIDER_REPLAYED) << name;
       }},
      {"a block without | leaves the textures absent",
       std::string(kHead1) + "yz250f(2017)\n1234\nAnn\nextra\n\n", 1, 0,
       [](const char *name) {
         EXPECT_STREQ(g_demo_riders[0].model, "yz250f(2017)") << name;
         EXPECT_STREQ(g_demo_riders[0].body, "") << name;
         // The number keeps three characters, so "1234" becomes "123".
         EXPECT_STREQ(g_demo_riders[0].number, "123") << name;
       }},
      {"states feed the history", head + states(0, 16, 12) + states(e, 32, 28), 1, 0,
       [](const char *name) {
         EXPECT_EQ(g_tick, 16) << name << ": the clock jumps to the first packet";
         // Both entries are there before any race step, although the second packet is for tick 32:
         // the reader works ahead of the clock.
         EXPECT_EQ(history_entries(0), 2) << name;
         EXPECT_EQ(g_demo_data_ended, 1) << name;
       }},
      {"a length past the end", head + packet(0, 16, 1, entry(0, 12, sane_frame()), 10 * e, true), 1, 4,
       [](const char *name) {
         EXPECT_EQ(g_demo_data_ended, 1) << name;
         EXPECT_EQ(history_entries(0), 0) << name;
         // The packet claims ten entries but only one follows. It must be left unread as a whole,
         // with the position still in front of it and nothing stored.
         EXPECT_EQ(g_demo_pos, g_demo_data_start) << name;
       }},
      {"a length of 2^32 - 1", head + packet(0, 16, 1, "", 0xffffffffu, true), 1, 4,
       [](const char *name) { EXPECT_EQ(g_demo_data_ended, 1) << name; }},
      {"type 2 of 2000 bytes", head + packet(0, 8, 2, text) + states(2000, 16, 12), 1, 0,
       [](const char *name) {
         // At least 127 characters of the long text must arrive in one console line. The next
         // packet names 2000 as its prev, so the reader must step over the full payload and not
         // just the part it printed.
         EXPECT_TRUE(console_recent(std::string(127, 't'))) << name;
         EXPECT_EQ(history_entries(0), 1) << name << ": the chain goes on after it";
       }},
      {"type 4 of 1500 bytes is dropped", head + packet(0, 8, 4, std::string(1500, 'e')) + states(1500, 16, 12), 1, 0,
       [](const char *name) {
         EXPECT_EQ(g_erode_count, 0) << name;
         EXPECT_EQ(history_entries(0), 1) << name;
       }},
      {"type 3 sets the strength clamped", head + packet(0, 8, 3, "erode 999999999"), 1, 0,
       [](const char *name) { EXPECT_EQ(g_erode_strength, 100 * 1024) << name; }},
      {"type 3 of another text", head + packet(0, 8, 3, "erode x"), 1, 0,
       [](const char *name) { EXPECT_EQ(g_erode_strength, 0) << name; }},
      {"an unknown type is skipped", head + packet(0, 8, 9, "abc") + states(3, 16, 12), 1, 0,
       [](const char *name) { EXPECT_EQ(history_entries(0), 1) << name; }},
      {"states of a length not a multiple of 44", head + packet(0, 8, 1, "12345") + states(5, 16, 12), 1, 0,
       [](const char *name) { EXPECT_EQ(history_entries(0), 1) << name; }},
      {"an ordinal beyond the riders", head + packet(0, 16, 1, entry(5, 12, sane_frame()) + entry(0, 12, sane_frame())), 1, 0,
       [](const char *name) { EXPECT_EQ(history_entries(0), 1) << name; }},
      {"a first tick of 2^31 - 1", head + states(0, 0x7fffffff, 12), 1, 4,
       [](const char *name) {
         // Such a tick ends the data instead of moving the clock, which would leave no room to
         // count on. Four steps from 0 therefore give 4.
         EXPECT_EQ(g_demo_data_ended, 1) << name;
         EXPECT_EQ(g_tick, 4) << name << ": the clock runs on from 0";
         EXPECT_EQ(history_entries(0), 0) << name;
       }},
      {"an entry tick of 2^31 - 1", head + states(0, 16, 0x7fffffff), 1, 0,
       [](const char *name) {
         // The packet's own tick 16 is fine here; the entry inside it is what ends the data.
         EXPECT_EQ(g_demo_data_ended, 1) << name;
         EXPECT_EQ(history_entries(0), 0) << name;
       }},
      {"a truncated v5 record silences its rider", v5 + v5_body, 1, 2,
       [](const char *name) {
         // A failed ASSERT leaves only this check, and the loop goes on with the next case.
         ASSERT_TRUE(g_riders[0] && g_riders[1]) << name;
         EXPECT_EQ(g_demo_volume[0], 1.0f) << name;
         EXPECT_EQ(g_demo_volume[1], 0.0f) << name;
         // Ticks 0..9 are whole for both riders. Tick 10 is whole for rider 0 only, so it has 11
         // entries and the cut-off rider has 10 and no sound.
         EXPECT_EQ(history_entries(0), 11) << name;
         EXPECT_EQ(history_entries(1), 10) << name;
       }},
      {"v4 records of 26 bytes", "QV04 1 0 2\ntesttrack\nyz250f(2017)\n1\n" + v4_body, 1, 20,
       [](const char *name) {
         EXPECT_EQ(g_demo_version, 4) << name;
         EXPECT_EQ(history_entries(0), 29) << name << ": ticks 0..28, 8 ahead of the clock";
       }},
  };
  const std::string file = root() + "/hand.qvdemo";
  for (const Case &c : cases) {
    fixtures::write_file(file, c.bytes);
    g_tick = 0;
    // The clamping case ends with 102400 here, and the case right after it expects 0.
    g_erode_strength = 0;
    erode_queue_reset();
    play(file);
    EXPECT_EQ(g_demo_play_file != nullptr, c.opens == 1) << c.name;
    run(c.steps);
    if (c.check) c.check(c.name);
  }
}

// A file the player asked for that cannot be played says so in one line,
// naming the file and the reason; the race then runs without it.
TEST_F(DemoRace, AnUnplayableDemoSaysWhichFileAndWhy) {
  // A fixed seed gives the same bytes in every run. The unsigned product wraps by definition, and
  // the shift takes bits 23..30, which repeat far less often than the low bits of such a
  // generator.
  std::string noise(4096, '\0');
  uint32_t x = 12345;
  for (char &c : noise) c = (char)((x = x * 1103515245u + 12345u) >> 23);
  noise[0] = '\x9c';   // whatever the seed, no "QV" at the start
  enum Kind { kFile, kMissing, kFolder };
  // One path that cannot be played, and the reason that must end its console line.
  struct Refusal {
    const char *name;
    Kind kind;
    std::string bytes;
    const char *reason;  // null: the demo plays
  };
  const std::string rider = kRider;
  // The reasons also fix the order of the checks: first the "QV" and its number, then the version,
  // then the rest of the header, then the track. So "QV07 1" is an unsupported version and not a
  // bad header.
  const Refusal cases[] = {
      {"missing", kMissing, "", "can't open the file"},
      {"a folder", kFolder, "", "can't open the file"},
      {"empty", kFile, "", "not a demo"},
      {"a line of text", kFile, "This is not a demo.\n", "not a demo"},
      {"random bytes", kFile, noise, "not a demo"},
      {"QV without a number", kFile, "QVxx 1 0 2 0\ntesttrack\n" + rider, "not a demo"},
      {"version 7", kFile, "QV07 1 0 2 0\ntesttrack\n" + rider, "unsupported version 7"},
      {"version 3", kFile, "QV03 1 0 2 0\ntesttrack\n" + rider, "unsupported version 3"},
      {"version 7 cut short", kFile, "QV07 1", "unsupported version 7"},
      {"header line without newline", kFile, "QV06 0 0 2 0", "bad header"},
      {"only version and riders", kFile, "QV06 1\ntesttrack\n" + rider, "bad header"},
      {"161 riders", kFile, "QV06 161 0 2 0\ntesttrack\n", "bad header"},
      {"no track line", kFile, "QV06 0 0 2 0\n", "bad header"},
      {"a rider block cut short", kFile, std::string(kHead1) + "yz250f(2017)|||\n7\n", "bad header"},
      {"a track that is not installed", kFile, "QV06 0 0 2 0\nnope\n", "no track folder 'nope'"},
      {"a good demo", kFile, std::string(kHead1) + kRider + states(0, 16, 12), nullptr},
  };
  for (const Refusal &c : cases) {
    // The case index gives each case its own path, so the missing file really is missing and the
    // folder does not meet a file of the same name.
    const std::string file = root() + "/bad_" + std::to_string(&c - cases) + ".qvdemo";
    if (c.kind == kFile) fixtures::write_file(file, c.bytes);
    if (c.kind == kFolder) mkdir(file.c_str(), 0755);
    // Only lines written from here on belong to this case; the walk below follows the ring round
    // its end.
    const int first = g_console_next;
    play(file);
    std::vector<std::string> said;
    for (int k = first; k != g_console_next; k = (k + 1) % CONSOLE_LINES)
      if (std::string(g_console_lines[k]).find("Demo refused") != std::string::npos) said.push_back(g_console_lines[k]);
    if (!c.reason) {
      // said[0] is evaluated only when the expectation fails, which means said has an element.
      EXPECT_TRUE(said.empty()) << c.name << ": " << said[0];
      EXPECT_TRUE(g_demo_play_file) << c.name;
      continue;
    }
    EXPECT_EQ(said.size(), 1u) << c.name;
    if (!said.empty()) {
      EXPECT_EQ(said[0], "Demo refused: '" + file + "': " + c.reason + "\n") << c.name;
    }
    EXPECT_FALSE(g_demo_play_file) << c.name;
    EXPECT_EQ(g_demo_rider_count, 0) << c.name;
    ASSERT_TRUE(g_loaded_track_dir) << c.name;
    EXPECT_STREQ(g_loaded_track_dir, "testtrack") << c.name << ": the race runs on without the demo";
  }
}

}  // namespace

namespace {

using namespace demo_test;

// A frame that carries its tick in the engine-speed bytes.
std::string marked_frame(int tick, int size) {
  // The tick goes low byte first into the last two bytes, so 300 is stored as 44, 1. It lets
  // history_holds() tell which record of the file a history entry came from.
  std::string f = sane_frame(size);
  f[(size_t)size - 2] = (char)tick;
  f[(size_t)size - 1] = (char)(tick >> 8);
  return f;
}

// True only if an entry is labelled with the tick and its frame carries the same tick. A seek that
// read the wrong offset would store the right label over another tick's frame.
bool history_holds(int slot, int tick) {
  for (int k = 0; k < HISTORY_SIZE; k++)
    if (g_history_ticks[slot][k] == tick) {
      const uint8_t *f = g_history_states[slot][k];
      // The mark sits at the end of the frame, and a version 4 frame ends earlier.
      const int size = g_demo_version == 4 ? FRAME_SIZE_V4 : FRAME_SIZE;
      return (f[size - 2] | f[size - 1] << 8) == tick;
    }
  return false;
}

// Seeks by seconds, at 128 ticks each, in files whose length is known. In version 5 a tick maps
// straight to a file offset; in version 6 the reader has to follow the packet chain.
TEST_F(DemoRace, SeeksInHandMadeFilesStayInsideThem) {
  std::string v5_one = "QV05 1 0 2\ntesttrack\nyz250f(2017)\n1\n";
  for (int t = 0; t < 200; t++) v5_one += marked_frame(t, FRAME_SIZE);
  std::string v5_four = "QV05 4 0 2\ntesttrack\n";
  for (int r = 0; r < 4; r++) v5_four += "yz250f(2017)\n" + std::to_string(r) + "\n";
  for (int t = 0; t < 50; t++)
    for (int r = 0; r < 4; r++) v5_four += marked_frame(t, FRAME_SIZE);
  std::string v6 = std::string(kHead1) + kRider;
  // Packets at ticks 16, 32 and 48 with entries for 12, 28 and 44. prev is 0 for the first and one
  // entry's size after that.
  for (int t = 16, prev = 0; t <= 48; t += 16, prev = DEMO_ENTRY_BYTES)
    v6 += packet((uint32_t)prev, t, DEMO_PACKET_STATES, entry(0, t - 4, marked_frame(t - 4, FRAME_SIZE)));
  struct Case {
    const char *name;
    std::string bytes;
    int accurate;
    int steps;        // before the seek
    double seconds;
    int tick;         // g_tick after it
    int held;         // a tick the history must hold afterwards, -1 none
  };
  // Half a second is 64 ticks: from 10, stepping ends at 74, while repositioning adds the seek's
  // own step and ends at 75. Going back 1280 ticks from 100 stops at 0, and that step makes it 1.
  // As for the wrap, 2^30 ticks times 4 riders is 2^32, which is 0 in 32 bits and would look like
  // an offset inside the file.
  const Case cases[] = {
      {"v5 forward without --accurate-skip repositions", v5_one, 0, 10, 0.5, 75, 74},
      {"v5 forward with --accurate-skip steps", v5_one, 1, 10, 0.5, 74, 80},
      {"v5 back to the start", v5_one, 0, 100, -10.0, 1, 0},
      {"v5 past the end of the file does nothing", v5_one, 0, 10, 100.0, 10, -1},
      {"v5 offset of 2^30 ticks x 4 riders cannot wrap", v5_four, 0, 10, 1e9, 10, -1},
      {"v6 back past the first packet", v6, 0, 60, -10.0, 1, 12},
  };
  const std::string file = root() + "/seek.qvdemo";
  for (const Case &c : cases) {
    fixtures::write_file(file, c.bytes);
    g_tick = 0;
    g_accurate_skip = c.accurate;
    play(file);
    // Unlike the ASSERTs in the checks above, this one ends the whole test and the remaining cases
    // do not run.
    ASSERT_TRUE(g_demo_play_file) << c.name;
    run(c.steps);
    demo_seek(c.seconds);
    EXPECT_EQ(g_tick, c.tick) << c.name;
    // Holds for every case, also for those where the seek does nothing: the position must not fall
    // back into the header.
    EXPECT_GE(g_demo_pos, g_demo_data_start) << c.name;
    if (c.held >= 0) {
      EXPECT_TRUE(history_holds(0, c.held)) << c.name << ": tick " << c.held;
    }
  }
}

}  // namespace
