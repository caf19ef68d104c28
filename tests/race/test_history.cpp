// State histories: the ordered insert with its drops, interpolation over the
// 39-byte layout, and the pair a replayed bike is set from, on a real bike.
#include "race/race_fixture.h"

#include <cstdint>
#include <vector>

namespace {

using namespace race_test;

// Newest first, as the ring runs back from the head, up to the first empty.
std::vector<int> ring_ticks(int slot) {
  std::vector<int> out;
  for (int k = 0; k < HISTORY_SIZE; k++) {
    // The head may be smaller than k, and the mask wraps the negative result to the far end, which
    // needs HISTORY_SIZE to be a power of two: with 128 entries, head 2 and k = 3 give -1 & 127 =
    // 127.
    const int i = (g_history_head[slot] - k) & (HISTORY_SIZE - 1);
    if (g_history_ticks[slot][i] < 0) break;
    out.push_back(g_history_ticks[slot][i]);
    // Every frame travels with its tick: byte 0 holds the tick's low byte.
    EXPECT_EQ(g_history_states[slot][i][0], (uint8_t)g_history_ticks[slot][i]);
  }
  return out;
}

// Adds a frame that is zero but for the low byte of its tick, the mark ring_ticks checks. Tick 796
// stores 28, so an insert that moved ticks without their states would show.
void add(int slot, int tick) {
  uint8_t frame[HISTORY_FRAME_BYTES] = {};
  frame[0] = (uint8_t)tick;
  add_state_to_history(slot, frame, tick);
}

TEST(History, InsertKeepsTicksOrderedAndDropsWhatCannotBelong) {
  // to128 fills the ring exactly with 1000 to 1127; to200 overfills it with 0, 4, ... 796, so the
  // first 72 ticks are pushed out and 72 * 4 = 288 is the oldest left.
  std::vector<int> to128, to200;
  for (int t = 1000; t < 1128; t++) to128.push_back(t);
  for (int t = 0; t < 200; t++) to200.push_back(t * 4);
  std::vector<int> full_then_old = to128;
  full_then_old.push_back(5);
  std::vector<int> last128;
  for (int t = 199; t >= 72; t--) last128.push_back(t * 4);
  std::vector<int> newest128;
  for (int t = 1127; t >= 1000; t--) newest128.push_back(t);
  struct Case {
    const char *name;
    std::vector<int> ticks;
    std::vector<int> ring;   // newest first
    int pending;
  };
  // A dropped tick, be it negative, a duplicate or older than a full ring, must not raise the
  // pending count either. A late tick that still fits, such as 8 after 12, is sorted in and
  // counted.
  const Case cases[] = {
      {"in order", {4, 8, 12}, {12, 8, 4}, 3},
      {"duplicate tick", {4, 8, 8}, {8, 4}, 2},
      {"out of order", {4, 12, 8, 16}, {16, 12, 8, 4}, 4},
      {"before all of a short ring", {8, 12, 4}, {12, 8, 4}, 3},
      {"negative tick", {4, -5, -1}, {4}, 1},
      {"pending stops at 128", to200, last128, 128},
      {"older than a full ring", full_then_old, newest128, 128},
  };
  for (const Case &c : cases) {
    history_clear(7);
    int head_before_last = 0;
    for (size_t i = 0; i < c.ticks.size(); i++) {
      if (i + 1 == c.ticks.size()) head_before_last = g_history_head[7];
      add(7, c.ticks[i]);
    }
    EXPECT_EQ(ring_ticks(7), c.ring) << c.name;
    EXPECT_EQ(g_history_pending[7], c.pending) << c.name;
    if (std::string(c.name) == "duplicate tick" || std::string(c.name) == "older than a full ring") {
      EXPECT_EQ(g_history_head[7], head_before_last) << c.name << ": the head stays";
    }
  }
  history_clear(7);
}

TEST(History, PairAroundTheTick) {
  struct Case {
    const char *name;
    std::vector<int> ring;
    int tick, a, b;   // a = -2: no pair
  };
  // Here a is the older of two neighbours. A tick outside the ring gets the nearest two at that
  // end, which leaves room to extrapolate; the newest tick itself comes out as b, and a single
  // entry serves as both.
  const Case cases[] = {
      {"before the oldest", {4, 8, 12}, 2, 4, 8},
      {"on the oldest", {4, 8, 12}, 4, 4, 8},
      {"between", {4, 8, 12}, 10, 8, 12},
      {"on the newest", {4, 8, 12}, 12, 8, 12},
      {"past the newest", {4, 8, 12}, 20, 8, 12},
      {"a negative tick counts as 0", {4, 8, 12}, -9, 4, 8},
      {"one entry, before it", {4}, 2, 4, 4},
      {"one entry, after it", {4}, 9, 4, 4},
      {"empty", {}, 9, -2, -2},
  };
  for (const Case &c : cases) {
    history_clear(9);
    for (int t : c.ring) add(9, t);
    // -2 is neither a tick nor the -1 of an unused entry, so it shows that an empty ring leaves
    // both outputs untouched.
    int a = -2, b = -2;
    EXPECT_EQ(history_pair_ticks(9, c.tick, &a, &b), c.a == -2 ? 0 : 1) << c.name;
    EXPECT_EQ(a, c.a) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
  }
  // A full ring: a tick before every entry takes the two oldest.
  history_clear(9);
  // 200 inserts into 128 entries leave numbers 72 to 199, hence 288 and 292 as the two oldest.
  for (int t = 0; t < 200; t++) add(9, 4 * t);
  int a, b;
  ASSERT_TRUE(history_pair_ticks(9, 0, &a, &b));
  EXPECT_EQ(a, 4 * 72);
  EXPECT_EQ(b, 4 * 73);
  history_clear(9);
}

TEST(History, SlotOutOfRangeIsReportedAndDropped) {
  for (int slot : {-1, 160}) {
    const int before = g_console_next;
    add(slot, 4);
    // g_console_next is where the next line goes, so the message just logged is one before it;
    // adding CONSOLE_LINES first keeps the index from going negative when it has wrapped to 0.
    const int line = (g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES;
    EXPECT_NE(g_console_next, before) << slot;
    EXPECT_STREQ(g_console_lines[line], "add_state_to_history: slot out of range") << slot;
  }
}

TEST(History, ClearingEmptiesEverything) {
  add(3, 40);
  history_clear(3);
  EXPECT_EQ(g_history_head[3], 0);
  EXPECT_EQ(g_history_pending[3], 0);
  // The ticks must go back to -1, not 0, since 0 is a valid tick and would read as an entry.
  for (int k = 0; k < HISTORY_SIZE; k++) {
    EXPECT_EQ(g_history_ticks[3][k], -1);
    for (uint8_t b : g_history_states[3][k]) ASSERT_EQ(b, 0);
  }
}

// ---- Interpolation over the byte layout ----

struct Frame {
  uint8_t b[HISTORY_FRAME_BYTES] = {};
  Frame() {
    // A component from -1 to 1 is stored in 16 bits as 0 to 65535. Zero falls between two codes,
    // and 32768 decodes to about 0.000015. The two quaternions take bytes 9 to 16 and 26 to 33.
    for (int k = 9; k < 17; k += 2) put16(k, 32768);    // a quaternion near 0
    put16(9, 65535);                                  // w = 1
    for (int k = 26; k < 34; k += 2) put16(k, 32768);
    put16(26, 65535);
    b[18] = 1;                                        // as the packer leaves it
  }
  void put16(int at, unsigned v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
  }
  void put24(int at, unsigned v) {
    put16(at, v & 0xffff);
    b[at + 2] = (uint8_t)(v >> 16);
  }
  unsigned get16(int at) const { return b[at] | b[at + 1] << 8; }
  unsigned get24(int at) const { return get16(at) | b[at + 2] << 16; }
  double quat(int at, int k) const { return 2.0 * get16(at + 2 * k) / 65535.0 - 1.0; }
};

TEST(History, InterpolatesEveryFieldOfTheFrame) {
  Frame a, b, out;
  a.put24(0, 1000000);
  b.put24(0, 1100000);
  a.put24(3, 16000000);
  b.put24(3, 16500000);   // runs into the top of the box when extrapolated
  a.b[17] = 100;
  b.b[17] = 200;
  // 0x2a and 0x15 share no bit, so a blend or a union of the two control bytes could not pass for
  // a's.
  a.b[36] = 0x2a;
  b.b[36] = 0x15;
  a.put16(37, 1000);
  b.put16(37, 3000);
  struct Case {
    const char *name;
    uint8_t wheel_a, wheel_b;
    float f;
    unsigned x, y;
    int steer, wheel;
    unsigned rpm;
  };
  // Position runs on past f = 1 until it hits the 24-bit limit: y would be 16000000 + 3.5 * 500000
  // = 17750000 and stops at 16777215. Steering, wheels and rpm stop at b's value. Wheel angles
  // wrap at 256 and take the short way: 250 to 5 is +11, and 250 + 0.4 * 11 = 254.4 gives 254.
  const Case cases[] = {
      {"half way", 10, 20, 0.5f, 1050000, 16250000, 150, 15, 2000},
      {"f = 3.5 extrapolates the position only", 10, 20, 3.5f, 1350000, 16777215, 200, 20, 3000},
      {"f = 17 clamps the position to the box", 10, 20, 17.0f, 2700000, 16777215, 200, 20, 3000},
      {"wheel 250 -> 5 goes forward through 0", 250, 5, 0.4f, 1040000, 16200000, 140, 254, 1800},
      {"wheel 5 -> 250 goes back through 0", 5, 250, 0.4f, 1040000, 16200000, 140, 1, 1800},
  };
  for (const Case &c : cases) {
    a.b[34] = a.b[35] = c.wheel_a;
    b.b[34] = b.b[35] = c.wheel_b;
    history_lerp_frames(out.b, a.b, b.b, c.f);
    EXPECT_EQ(out.get24(0), c.x) << c.name;
    EXPECT_EQ(out.get24(3), c.y) << c.name;
    EXPECT_EQ(out.b[17], c.steer) << c.name;
    EXPECT_EQ(out.b[34], c.wheel) << c.name;
    EXPECT_EQ(out.b[35], c.wheel) << c.name;
    EXPECT_EQ(out.get16(37), c.rpm) << c.name;
    EXPECT_EQ(out.b[36], 0x2a) << c.name << ": control bits of a";
    EXPECT_EQ(out.b[18] & 1, 0) << c.name << ": an interpolated frame";
  }
}

TEST(History, ZeroFractionGivesTheFirstFrameUnchanged) {
  Frame a, b, out;
  a.put24(0, 123456);
  b.put24(0, 654321);
  a.b[35] = 77;
  history_lerp_frames(out.b, a.b, b.b, 0.0f);
  // The result is a plain copy of a, so bit 0 of byte 18 stays set, whereas a true interpolation
  // clears it.
  EXPECT_EQ(0, std::memcmp(out.b, a.b, HISTORY_FRAME_BYTES));
  EXPECT_EQ(out.b[18] & 1, 1);
}

TEST(History, QuaternionsTakeTheShorterWay) {
  // q and -q are one orientation: halfway between them is that orientation,
  // not the zero vector normalised into noise.
  Frame a, b, out;
  b.put16(9, 0);   // w = -1
  history_lerp_frames(out.b, a.b, b.b, 0.5f);
  double len = 0;
  for (int k = 0; k < 4; k++) len += out.quat(9, k) * out.quat(9, k);
  EXPECT_NEAR(std::sqrt(len), 1.0, 1e-3);
  EXPECT_NEAR(std::fabs(out.quat(9, 0)), 1.0, 1e-3);
  // A quarter turn about x: halfway is an eighth turn, of unit length.
  Frame c;
  // w = x = cos 45 degrees = 0.7071, stored as 55938, is a turn of 90 degrees, as a quaternion
  // holds half the angle. Halfway is 45 degrees, hence pi / 8 below.
  c.put16(9, (unsigned)std::floor((std::sqrt(0.5) + 1) / 2 * 65535 + 0.5));
  c.put16(11, (unsigned)std::floor((std::sqrt(0.5) + 1) / 2 * 65535 + 0.5));
  history_lerp_frames(out.b, a.b, c.b, 0.5f);
  EXPECT_NEAR(out.quat(9, 0), std::cos(M_PI / 8), 1e-3);
  EXPECT_NEAR(out.quat(9, 1), std::sin(M_PI / 8), 1e-3);
}

// ---- The pair a replayed bike is set from ----

struct HistoryApply : RaceTrack {};

void packed(const Bike *b, Frame *f) { frame_pack(b, f->b); }
double pos(const Frame &f, int k) { return f.get24(3 * k) / 16777215.0; }

TEST_F(HistoryApply, ReplayedBikeFollowsThePairAroundTheTick) {
  restart({2});
  ASSERT_TRUE(g_riders[0]);
  Bike *b = bike_create("yz250f(2017)", 5, "5", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(b);
  g_riders[5] = b;
  g_rider_kind[5] = RIDER_REPLAYED;
  const float mid = g_terrain->extent / 2;
  bike_reset(b);
  bike_translate(b, mid, g_terrain->max_height + 30, mid);
  bike_disable(b);   // frozen: placed on its frames, not pulled
  Frame a, c;
  packed(b, &a);
  bike_translate(b, 0.4f, 0, 0);   // 0.1 ft a tick along x
  packed(b, &c);
  history_clear(5);
  add_state_to_history(5, a.b, 996);
  add_state_to_history(5, c.b, 1000);
  struct Case {
    const char *name;
    int tick;
    float f;   // the expected frame between a and c
  };
  // The entries are 4 ticks apart, so f = (tick - 996) / 4: 998 gives 0.5 and 1010 gives 3.5.
  // Extrapolation ends 64 ticks after the newest entry, where f = (1064 - 996) / 4 = 17.
  const Case cases[] = {
      {"before the oldest entry: the oldest", 900, 0},
      {"on the older entry", 996, 0},
      {"between", 998, 0.5f},
      {"on the newest entry", 1000, 1},
      {"f = 3.5 past the newest", 1010, 3.5f},
      {"held 64 ticks past the newest: f = 17", 1100, 17},
      {"far past the newest: still f = 17", 50000, 17},
  };
  for (const Case &k : cases) {
    Frame want, got;
    history_lerp_frames(want.b, a.b, c.b, k.f);
    if (k.f == 1) want = c;
    history_apply_at_tick(5, k.tick);
    packed(b, &got);
    // Two steps of the 24-bit position are allowed, since the frame is unpacked onto the bike and
    // then packed again.
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(pos(got, i), pos(want, i), 2.0 / 16777215) << k.name << " axis " << i;
  }
  // An empty ring leaves the bike where it is.
  history_clear(5);
  Frame before, after;
  packed(b, &before);
  history_apply_at_tick(5, 1000);
  packed(b, &after);
  EXPECT_EQ(0, std::memcmp(before.b, after.b, HISTORY_FRAME_BYTES));
}

}  // namespace
