// Rut sampling, the erode packet (a wire and demo format: byte-exact), the
// queue and its application to the ground.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "globals/globals.h"
#include "terrain/terrain.h"

namespace {

using Packet = std::vector<unsigned char>;
// Follows rut data along its whole path. Wheel samples collect in a buffer, which is packed and
// passed to g_erode_send_hook when it is full, old or would span too far; unpacking puts the
// samples into a ring queue, and applying the queue digs the ground from its head on. The fixture
// points the hook at capture, so packets land in g_sent and not in the queue unless a test unpacks
// them or restores the offline sender. Queue, tick and terrain are globals shared by the tests, so
// the fixture resets or restores them around each one.
std::vector<Packet> g_sent;
void capture(const unsigned char *packet, int length) { g_sent.emplace_back(packet, packet + length); }

// Flat ground of 512 x 512 ft (levels 8, cell 1 ft: extent 512), one tile type.
struct Erode : ::testing::Test {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights;
  std::vector<unsigned char> tilemap;
  Terrain *saved_terrain = g_terrain;
  int saved_tick = g_tick;

  void SetUp() override {
    t->levels = 8;
    t->side = 513;
    t->cell_size = 1.0f;
    t->cell_size2 = 2.0f;
    t->extent = 512.0f;
    heights.assign(513 * 513, 0.0f);
    // One tile covers 2 x 2 cells, so 512 cells a side need 256 tiles. All start as tile type 0.
    tilemap.assign(256 * 256, 0);
    t->heights = heights.data();
    t->tilemap = tilemap.data();
    t->tile_count = 2;
    t->tile_erode[0] = TILE_ERODE_DEFAULT;
    t->tile_erode[1] = TILE_ERODE_DEFAULT;
    g_terrain = t.get();
    g_tick = 0;
    erode_queue_reset();
    // The flag for the full-queue warning is set back here by hand, so that each test can see the
    // first warning.
    g_erode_full_reported = 0;
    g_erode_send_hook = capture;
    g_sent.clear();
  }
  void TearDown() override {
    g_erode_send_hook = erode_send_offline;
    erode_queue_reset();
    g_terrain = saved_terrain;
    g_tick = saved_tick;
    // Drops the record's pointers to heights and tilemap, whose memory belongs to the vectors.
    std::memset(t.get(), 0, sizeof(Terrain));
  }
  float height(int i, int j) const { return heights[(size_t)j * 513 + i]; }
  // Entry k counted from the head of the ring, not from slot 0.
  const ErodeEntry &queued(int k) const { return g_erode_queue[(g_erode_read + k) % ERODE_QUEUE_SIZE]; }
};

// Fills a buffer by hand with the step bounds that sampling would keep. The first step sets both
// bounds and later ones widen them: x steps 0.5 and 0.75 give 0.5 .. 0.75. A single sample leaves
// the bounds at 0.
ErodeSampleBuffer buffer_of(const std::vector<std::array<float, 4>> &samples) {
  ErodeSampleBuffer b{};
  for (size_t i = 0; i < samples.size(); i++) {
    for (int k = 0; k < 4; k++) b.samples[i][k] = samples[i][k];
    if (i == 0) continue;
    for (int a = 0; a < 2; a++) {
      float step = samples[i][a] - samples[i - 1][a];
      b.delta_min[a] = i == 1 ? step : std::fmin(b.delta_min[a], step);
      b.delta_max[a] = i == 1 ? step : std::fmax(b.delta_max[a], step);
    }
  }
  b.count = (int)samples.size();
  return b;
}

std::string hex(const Packet &p) {
  std::string s;
  char byte[4];
  for (unsigned char c : p) {
    std::snprintf(byte, sizeof byte, "%02x ", c);
    s += byte;
  }
  return s;
}

// Pins the bytes both ways. The x step of 0.5 becomes code 32 and reads back as 0.453125 + 32 /
// 255 * 0.375 = 0.50018, hence the decoded x of 100.50019. A direction of 0 has no exact code:
// byte 0x80 reads back as 128 / 255 * 2 - 1 = 0.0039.
TEST_F(Erode, GoldenPacket) {
  ErodeSampleBuffer b = buffer_of({{100, 200, 1, 0}, {100.5f, 200.25f, 0, -1}, {101.25f, 200, -0.5f, 0.5f}});
  // Worked by hand in single precision: each range code rounds up past the
  // exact value (k.5 - 2e-4 becomes k.5 in float), the decoded bounds are
  // 0.453125 .. 0.828125 in x and -0.296875 .. 0.328125 in z.
  const Packet expected = {
      0x0e, 0x80, 0xf6, 0x7f, 0x1a, 0x80, 0x0a, 0x80,  // lo x, lo z, hi x, hi z
      0x00, 0x00, 0x32, 0x00, 0x00, 0x64,              // x 3276800, z 6553600
      0xff, 0x80,                                      // direction (1, 0)
      0x20, 0xdf, 0x80, 0x00,                          // steps 32, 223; (0, -1)
      0xca, 0x13, 0x40, 0xbf,                          // steps 202, 19; (-0.5, 0.5)
  };
  // The 0xee filler makes a byte that the packer leaves unwritten show up in the comparison.
  Packet out(ERODE_PACKET_MAX, 0xee);
  int length = erode_pack(out.data(), &b);
  ASSERT_EQ(length, 24);
  out.resize(length);
  EXPECT_EQ(out, expected) << hex(out);

  // Decodes the expected bytes, not the packer's output, so matching mistakes in both directions
  // can't cancel out.
  erode_unpack(expected.data(), (int)expected.size());
  ASSERT_EQ(g_erode_count, 3);
  const float decoded[3][4] = {
      {100.00000762939453f, 200.00001525878906f, 1.0f, 0.003921628f},
      {100.50019073486328f, 200.2497100830078f, 0.003921628f, -1.0f},
      {101.25037384033203f, 199.99940490722656f, -0.4980392f, 0.4980392f},
  };
  for (int i = 0; i < 3; i++) {
    const ErodeEntry &e = queued(i);
    EXPECT_FLOAT_EQ(e.x, decoded[i][0]) << i;
    EXPECT_FLOAT_EQ(e.z, decoded[i][1]) << i;
    EXPECT_FLOAT_EQ(e.dx, decoded[i][2]) << i;
    EXPECT_FLOAT_EQ(e.dz, decoded[i][3]) << i;
  }
}

TEST_F(Erode, RoundTripOfARandomWalkKeepsEachSampleWithinOneStepCode) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> step(-1.5f, 1.5f), dir(-1.0f, 1.0f);
  for (int run = 0; run < 20; run++) {
    std::vector<std::array<float, 4>> samples;
    float x = 40.0f + 400.0f * (float)run / 20.0f, z = 256.0f;
    for (int i = 0; i < 64; i++) {
      samples.push_back({x, z, dir(rng), dir(rng)});
      x += step(rng);
      z += step(rng);
    }
    ErodeSampleBuffer b = buffer_of(samples);
    unsigned char packet[ERODE_PACKET_MAX];
    // 16 bytes hold the bounds and the first sample, and each further sample takes 4: 16 + 63 * 4
    // = 268.
    ASSERT_EQ(erode_pack(packet, &b), 268) << run;
    erode_queue_reset();
    erode_unpack(packet, 268);
    ASSERT_EQ(g_erode_count, 64) << run;
    // Half a step code over the widest range, plus the position code.
    float range = std::fmax(b.delta_max[0] - b.delta_min[0], b.delta_max[1] - b.delta_min[1]) + 0.25f;
    float bound = 0.5f * range / 255.0f + 1e-3f;
    float worst_first = 0.0f, worst_last = 0.0f;
    for (int i = 0; i < 64; i++) {
      const ErodeEntry &e = queued(i);
      float error = std::fmax(std::fabs(e.x - samples[i][0]), std::fabs(e.z - samples[i][1]));
      // Sample 63 has the same limit as sample 1, so rounding errors may not add up along the
      // packet. For a range of 3.25 ft half a code is 0.0064 ft, and 63 of them in a row could
      // reach 0.4 ft.
      EXPECT_LE(error, bound) << "run " << run << " sample " << i;
      // Direction codes are 2 / 255 apart, so rounding to the nearest is off by at most 1 / 255.
      EXPECT_LE(std::fabs(e.dx - samples[i][2]), 1.0f / 255.0f + 1e-6f);
      EXPECT_LE(std::fabs(e.dz - samples[i][3]), 1.0f / 255.0f + 1e-6f);
      if (i < 16) worst_first = std::fmax(worst_first, error);
      if (i >= 48) worst_last = std::fmax(worst_last, error);
    }
    EXPECT_LE(worst_last, bound) << "errors grow along the packet in run " << run;
    (void)worst_first;
  }
}

TEST_F(Erode, UnpackOfShortAndLongPackets) {
  ErodeSampleBuffer b = buffer_of({{10, 10, 1, 0}, {11, 10, 1, 0}});
  unsigned char packet[400] = {};
  ASSERT_EQ(erode_pack(packet, &b), 20);
  struct Case { int length, entries; };
  // A trailing part of a sample is ignored, so 19 bytes still give 1 entry and 23 give 2, while
  // anything past 268 bytes stops at 64 entries.
  const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {19, 1}, {20, 2}, {23, 2},
                        {268, 64}, {272, 64}, {400, 64}};
  for (const Case &c : cases) {
    erode_queue_reset();
    erode_unpack(packet, c.length);
    EXPECT_EQ(g_erode_count, c.entries) << "length " << c.length;
  }
  erode_queue_reset();
  erode_unpack(nullptr, 20);
  EXPECT_EQ(g_erode_count, 0);
  // No terrain loaded: positions mean nothing.
  g_terrain = nullptr;
  erode_unpack(packet, 20);
  EXPECT_EQ(g_erode_count, 0);
  ErodeSampleBuffer empty{};
  EXPECT_EQ(erode_pack(packet, &empty), 0);
}

TEST_F(Erode, TopPositionCodeDoesNotWrap) {
  // The far edge: 16777215 + 0.5 rounds to 2^24 in single precision, whose
  // low three bytes read back as 0.
  ErodeSampleBuffer b = buffer_of({{512.0f, 600.0f, 0, 0}});
  unsigned char packet[16];
  ASSERT_EQ(erode_pack(packet, &b), 16);
  EXPECT_EQ(packet[8] | packet[9] << 8 | packet[10] << 16, 16777215);
  EXPECT_EQ(packet[11] | packet[12] << 8 | packet[13] << 16, 16777215);
  erode_unpack(packet, 16);
  EXPECT_FLOAT_EQ(queued(0).x, 512.0f);
}

// ---- Sampling ----------------------------------------------------------------

struct SampleCase {
  const char *name;
  TileErode erode;
  float depth, speed, fx, fz;
  bool recorded;
  float length;  // of the direction when recorded
};

TEST_F(Erode, SampleRules) {
  TileErode d = TILE_ERODE_DEFAULT;  // lower 50, upper 150, off 10, on 15
  TileErode equal_speed = d;
  equal_speed.off_speed = equal_speed.on_speed = 12.0f;
  TileErode equal_push = d;
  equal_push.lower = equal_push.upper = 80.0f;
  const SampleCase cases[] = {
      {"in the air", d, 0.0f, 20, 200, 0, false, 0},
      {"negative depth", d, -0.1f, 20, 200, 0, false, 0},
      {"standing still", d, 0.1f, 10, 200, 0, false, 0},
      {"full speed full push", d, 0.1f, 15, 200, 0, true, 1.0f},
      {"half speed halves the push", d, 0.1f, 12.5f, 0, 200, true, 0.5625f},
      {"push at lower bound", d, 0.1f, 20, 50, 0, false, 0},
      {"push just above lower", d, 0.1f, 20, 50.01f, 0, true, 0.125f},
      {"push of 150 ft/s along both axes", d, 0.1f, 20, 106.066f, 106.066f, true, 1.0f},
      {"NaN push", d, 0.1f, 20, NAN, 100, false, 0},
      {"infinite push", d, 0.1f, 20, INFINITY, 0, false, 0},
      {"NaN speed", d, 0.1f, NAN, 200, 0, false, 0},
      {"NaN depth", d, NAN, 20, 200, 0, false, 0},
      {"equal speed bounds, above", equal_speed, 0.1f, 12.5f, 200, 0, true, 1.0f},
      {"equal speed bounds, at", equal_speed, 0.1f, 12.0f, 200, 0, false, 0},
      {"equal push bounds, above", equal_push, 0.1f, 20, 81, 0, true, 1.0f},
      {"equal push bounds, at", equal_push, 0.1f, 20, 80, 0, false, 0},
      {"tiny push with lower 0", {1, 0, 150, 2, 4, 0.25f, 10, 15}, 0.1f, 20, 0.03f, 0, false, 0},
  };
  for (const SampleCase &c : cases) {
    // The tile map is all zeros, so tile type 0 is the one under the wheel at (30, 40).
    t->tile_erode[0] = c.erode;
    ErodeSampleBuffer b{};
    erode_wheel_sample(&b, 30.0f, 40.0f, c.depth, c.speed, c.fx, c.fz);
    ASSERT_EQ(b.count, c.recorded ? 1 : 0) << c.name;
    if (!c.recorded) continue;
    EXPECT_EQ(b.samples[0][0], 30.0f) << c.name;
    EXPECT_EQ(b.samples[0][1], 40.0f) << c.name;
    float len = std::hypot(b.samples[0][2], b.samples[0][3]);
    EXPECT_NEAR(len, c.length, 1e-4f) << c.name;
    // The direction is the push's.
    EXPECT_NEAR(b.samples[0][2] * c.fz - b.samples[0][3] * c.fx, 0.0f, 1e-3f) << c.name;
  }
}

TEST_F(Erode, SampleUsesTheTileUnderTheWheel) {
  tilemap[(size_t)20 * 256 + 15] = 1;  // tile-map cell of x 30..32, z 40..42
  // A lower bound above the push of 200 makes this tile refuse the sample, so the count shows
  // which tile was used. At x 33 the wheel is in tile column 16, which is still type 0.
  t->tile_erode[1].lower = 500.0f;
  ErodeSampleBuffer b{};
  erode_wheel_sample(&b, 31.0f, 41.0f, 0.1f, 20.0f, 200.0f, 0.0f);
  EXPECT_EQ(b.count, 0);
  erode_wheel_sample(&b, 33.0f, 41.0f, 0.1f, 20.0f, 200.0f, 0.0f);
  EXPECT_EQ(b.count, 1);
  // Outside the terrain the border tiles count.
  erode_wheel_reset(&b);
  erode_wheel_sample(&b, -1e6f, 1e6f, 0.1f, 20.0f, 200.0f, 0.0f);
  EXPECT_EQ(b.count, 1);
}

TEST_F(Erode, TileEdgesAreFoundAsTheGroundQueryFindsThem) {
  // Cells of 1.5 ft: tile columns 3 ft wide. Just short of the edge at x 15,
  // x * 0.5 / 1.5 truncates to column 4, while multiplying by a rounded
  // 0.5 / 1.5 would land in column 5.
  t->cell_size = 1.5f;
  t->cell_size2 = 3.0f;
  t->extent = 768.0f;
  const float x = 14.999999046325684f, z = 40.0f;
  // Makes sure that the chosen x really shows the rounding case before anything is built on it.
  ASSERT_EQ((int)(x * 0.5f / 1.5f), 4);
  tilemap[(size_t)13 * 256 + 5] = 1;
  t->tile_erode[1].lower = 500.0f;   // tile 1 takes no sample
  t->tile_erode[1].depth = 0.0f;     // and digs nothing
  ErodeSampleBuffer b{};
  erode_wheel_sample(&b, x, z, 0.1f, 20.0f, 200.0f, 0.0f);
  EXPECT_EQ(b.count, 1) << "sampled with the parameters of column 5";
  // Puts the entry straight into slot 0, where the head is after the reset, so that applying is
  // tested at the exact same x as sampling.
  g_erode_queue[0] = {x, z, 1.0f, 0.0f};
  g_erode_count = 1;
  erode_apply_queue(nullptr, 1024.0f);
  EXPECT_EQ(g_erode_count, 0);
  // Point (10, 27) lies at x 15, z 40.5, next to the entry.
  EXPECT_LT(height(10, 27), -0.1f) << "dug with the parameters of column 5";
}

// The x steps are 0.5, 1 and 0.25, the z steps -1, 0.5 and -0.25; the bounds are their smallest
// and largest values with the sign kept. last_tick is the tick of the newest sample.
TEST_F(Erode, BoundsFollowTheStepsAndTheTick) {
  ErodeSampleBuffer b{};
  const float xs[] = {100, 100.5f, 101.5f, 101.75f}, zs[] = {50, 49, 49.5f, 49.25f};
  for (int i = 0; i < 4; i++) {
    g_tick = 10 + i;
    erode_wheel_sample(&b, xs[i], zs[i], 0.1f, 20, 200, 0);
  }
  EXPECT_EQ(b.count, 4);
  EXPECT_EQ(b.last_tick, 13);
  EXPECT_FLOAT_EQ(b.delta_min[0], 0.25f);
  EXPECT_FLOAT_EQ(b.delta_max[0], 1.0f);
  EXPECT_FLOAT_EQ(b.delta_min[1], -1.0f);
  EXPECT_FLOAT_EQ(b.delta_max[1], 0.5f);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(Erode, FullBufferFlushesOnTheNextCall) {
  ErodeSampleBuffer b{};
  for (int i = 0; i < 64; i++) {
    g_tick = i;
    erode_wheel_sample(&b, 100.0f + 0.5f * i, 100.0f, 0.1f, 20, 200, 0);
  }
  // The 64th sample only fills the buffer. Sending waits for the next call, which does it even
  // when that call records nothing itself.
  EXPECT_EQ(b.count, 64);
  EXPECT_TRUE(g_sent.empty());
  g_tick = 64;
  erode_wheel_sample(&b, 0, 0, 0.0f, 0, 0, 0);  // in the air: flush only
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].size(), 268u);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.last_tick, 0);
}

TEST_F(Erode, OldBufferFlushesAfter64Ticks) {
  ErodeSampleBuffer b{};
  g_tick = 1000;
  erode_wheel_sample(&b, 100, 100, 0.1f, 20, 200, 0);
  g_tick = 1064;
  erode_wheel_sample(&b, 0, 0, 0.0f, 0, 0, 0);
  EXPECT_TRUE(g_sent.empty()) << "64 ticks old is not yet due";
  // The age is 1065 - 1000 = 65, the first one over the limit of 64.
  g_tick = 1065;
  erode_wheel_sample(&b, 0, 0, 0.0f, 0, 0, 0);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].size(), 16u);
  EXPECT_EQ(b.count, 0);
}

// A packet can cover only a limited span of steps, so a sample that would not fit sends the
// samples before it and starts a new buffer. In the third-sample case the steps are 1 and 66, a
// range of 65; steps of 32 and -32 make exactly 64 and still fit.
TEST_F(Erode, LongJumpsStartANewPacketWithTheNewSample) {
  struct Case { const char *name; std::vector<std::array<float, 2>> points; size_t sent; int count; };
  const Case cases[] = {
      {"second sample 70 ft on", {{100, 100}, {170, 100}}, 1, 1},
      {"second sample 70 ft back in z", {{100, 200}, {100, 130}}, 1, 1},
      {"second sample 64 ft on fits", {{100, 100}, {164, 100}}, 0, 2},
      {"third sample widens the range past 64 ft", {{100, 100}, {101, 100}, {167, 100}}, 1, 1},
      {"range of exactly 64 ft fits", {{100, 100}, {132, 100}, {100, 100}}, 0, 3},
  };
  for (const Case &c : cases) {
    g_sent.clear();
    ErodeSampleBuffer b{};
    for (const auto &p : c.points) erode_wheel_sample(&b, p[0], p[1], 0.1f, 20, 200, 0);
    EXPECT_EQ(g_sent.size(), c.sent) << c.name;
    EXPECT_EQ(b.count, c.count) << c.name;
    EXPECT_EQ(b.samples[b.count - 1][0], c.points.back()[0]) << c.name;
    if (c.sent) {
      // The packet holds every point but the last: three points give two samples, 16 + 4 = 20
      // bytes.
      EXPECT_EQ(g_sent[0].size(), 16u + 4u * (c.points.size() - 2)) << c.name;
      EXPECT_EQ(b.samples[0][0], c.points.back()[0]) << c.name;
      EXPECT_EQ(b.samples[0][1], c.points.back()[1]) << c.name;
    }
  }
  // The jumped-over sample decodes at its own place, not at a clamped step.
  g_sent.clear();
  erode_queue_reset();
  ErodeSampleBuffer b{};
  erode_wheel_sample(&b, 100, 100, 0.1f, 20, 200, 0);
  erode_wheel_sample(&b, 400, 100, 0.1f, 20, 200, 0);
  // Ages the second buffer past the limit, so the next call sends the sample at x 400 as well.
  g_tick += 100;
  erode_wheel_sample(&b, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(g_sent.size(), 2u);
  for (const Packet &p : g_sent) erode_unpack(p.data(), (int)p.size());
  ASSERT_EQ(g_erode_count, 2);
  EXPECT_NEAR(queued(0).x, 100.0f, 1e-3f);
  EXPECT_NEAR(queued(1).x, 400.0f, 1e-3f);
}

TEST_F(Erode, OfflineSenderDecodesIntoTheQueue) {
  g_erode_send_hook = erode_send_offline;
  ErodeSampleBuffer b{};
  // The 65th call sends the full buffer of 64 and then records its own sample, which stays in the
  // new buffer and is not yet queued.
  for (int i = 0; i < 65; i++) erode_wheel_sample(&b, 100.0f + 0.25f * i, 100.0f, 0.1f, 20, 200, 0);
  EXPECT_EQ(g_erode_count, 64);
  EXPECT_NEAR(queued(63).x, 100.0f + 0.25f * 63, 0.01f);
}

// ---- The queue ------------------------------------------------------------------

void push_entries(int n, float x, float z) {
  for (int i = 0; i < n; i++) {
    g_erode_queue[(g_erode_read + g_erode_count) % ERODE_QUEUE_SIZE] = {x, z, 1.0f, 0.0f};
    g_erode_count++;
  }
}

// The counts fit 32 entries plus one for every 64 queued, rounded down: 1000 queued gives 32 + 15
// = 47. A longer queue thus drains faster, and a short one is emptied at once.
TEST_F(Erode, ApplyBudget) {
  struct Case { int queued, applied; };
  const Case cases[] = {{0, 0}, {10, 10}, {32, 32}, {64, 33}, {1000, 47}, {131072, 2080}};
  for (const Case &c : cases) {
    erode_queue_reset();
    push_entries(c.queued, 200, 200);
    erode_apply_queue(nullptr, 1.0f);
    EXPECT_EQ(c.queued - g_erode_count, c.applied) << c.queued << " queued";
  }
}

TEST_F(Erode, AnEntryDigsAndDepositsBehindIt) {
  push_entries(1, 200.0f, 300.0f);  // direction (1, 0) of full length
  erode_apply_queue(nullptr, 1024.0f);
  // displacement 2: the deposit lands 2 ft behind, at x 198; each stamp is
  // 0.5 ft and reaches the other's centre at half strength (radius 4).
  EXPECT_NEAR(height(200, 300), -0.25f, 1e-5f);
  EXPECT_NEAR(height(198, 300), 0.25f, 1e-5f);
  EXPECT_EQ(height(200, 310), 0.0f);
  EXPECT_EQ(g_erode_defer_until, INT_MAX);
}

TEST_F(Erode, AWeakPushDigsAndDepositsOnTheSamePoint) {
  g_erode_queue[0] = {200.0f, 300.0f, 0.125f, 0.0f};   // a push just above the lower bound
  g_erode_count = 1;
  erode_apply_queue(nullptr, 1024.0f);
  EXPECT_EQ(g_erode_count, 0);
  // The dig and the deposit cancel out, so the entry is used up and the ground stays level.
  EXPECT_NEAR(height(200, 300), 0.0f, 1e-6f);
  EXPECT_NEAR(height(202, 300), 0.0f, 1e-6f);
}

TEST_F(Erode, AnEntryUphillBeyondTheSlopeIsUsedUpWithoutEffect) {
  for (int j = 0; j < 513; j++)
    for (int i = 0; i < 513; i++) heights[(size_t)j * 513 + i] = -0.5f * (float)i;  // falls to +x
  push_entries(1, 200.0f, 300.0f);   // deposit 2 ft behind, 1 ft higher: slope 0.5 > 0.25
  erode_apply_queue(nullptr, 1024.0f);
  // The entry has to leave the queue even though nothing was dug; left at the head it would hold
  // up those behind it.
  EXPECT_EQ(g_erode_count, 0);
  EXPECT_EQ(height(200, 300), -100.0f);
  EXPECT_EQ(height(198, 300), -99.0f);
}

TEST_F(Erode, HeightLockStillFlagsButDoesNotDig) {
  t->height_lock = 1;
  push_entries(1, 200.0f, 300.0f);
  int counter = t->change_counter;
  erode_apply_queue(nullptr, 1024.0f);
  EXPECT_EQ(height(200, 300), 0.0f);
  // The counter still moves by 2 for the one entry, matching its dig and its deposit, although no
  // height changes.
  EXPECT_EQ(t->change_counter, counter + 2);
}

// The rider is about 5.4 ft from the head, inside the 10 ft limit. The wait set at tick 0 ends at
// 256 and the entry is applied once the tick is past that. The five entries behind the head are
// held up too, although they are far away, since the queue is worked strictly in order.
TEST_F(Erode, TheHeadWaitsNearTheLocalRiderUntilTick257) {
  push_entries(1, 100.0f, 100.0f);
  push_entries(5, 300.0f, 300.0f);   // far away, but behind the head
  const float rider[3] = {105.0f, 0.0f, 102.0f};
  int applied_at = -1;
  for (g_tick = 0; g_tick < 400 && applied_at < 0; g_tick++) {
    erode_apply_queue(rider, 1.0f);
    if (g_erode_count < 6) applied_at = g_tick;
    else EXPECT_EQ(g_erode_defer_until, 256) << g_tick;
  }
  EXPECT_EQ(applied_at, 257);
  EXPECT_EQ(g_erode_count, 0);
  EXPECT_EQ(g_erode_defer_until, INT_MAX);
  // Ten feet away exactly does not hold it.
  push_entries(1, 110.0f, 100.0f);
  const float at_ten[3] = {100.0f, 0.0f, 100.0f};
  erode_apply_queue(at_ten, 1.0f);
  EXPECT_EQ(g_erode_count, 0);
}

TEST_F(Erode, AFullQueueDropsAndWarnsOnce) {
  // Leaves one free slot for a packet of three samples, so the first fits and the other two are
  // dropped with a single warning.
  push_entries(ERODE_QUEUE_SIZE - 1, 50, 50);
  ErodeSampleBuffer b = buffer_of({{10, 10, 1, 0}, {11, 10, 1, 0}, {12, 10, 1, 0}});
  unsigned char packet[ERODE_PACKET_MAX];
  int length = erode_pack(packet, &b);
  int lines = g_console_next;
  erode_unpack(packet, length);
  EXPECT_EQ(g_erode_count, ERODE_QUEUE_SIZE);
  EXPECT_EQ(g_erode_full_reported, 1);
  // The console is a ring as well, so the number of new lines is taken modulo its size.
  EXPECT_EQ((g_console_next - lines + CONSOLE_LINES) % CONSOLE_LINES, 1);
  EXPECT_STREQ(g_console_lines[lines], "Erode queue full!");
  // The one that fitted is the first sample.
  EXPECT_NEAR(queued(ERODE_QUEUE_SIZE - 1).x, 10.0f, 1e-4f);
  erode_unpack(packet, length);
  EXPECT_EQ(g_console_next, (lines + 1) % CONSOLE_LINES);
  EXPECT_EQ(g_erode_count, ERODE_QUEUE_SIZE);
}

TEST_F(Erode, TheRingWrapsAndResetEmptiesIt) {
  // The four entries take the last two slots and then slots 0 and 1, which leaves the head at 2
  // after they are applied.
  g_erode_read = ERODE_QUEUE_SIZE - 2;
  push_entries(4, 200, 200);
  EXPECT_EQ(g_erode_queue[1].x, 200.0f);
  erode_apply_queue(nullptr, 1.0f);
  EXPECT_EQ(g_erode_read, 2);
  EXPECT_EQ(g_erode_count, 0);
  push_entries(3, 200, 200);
  // Any value but INT_MAX will do; it shows that the reset also cancels a pending wait.
  g_erode_defer_until = 77;
  erode_queue_reset();
  EXPECT_EQ(g_erode_count, 0);
  EXPECT_EQ(g_erode_read, 0);
  EXPECT_EQ(g_erode_defer_until, INT_MAX);
}

}  // namespace
