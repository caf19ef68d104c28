// GL-free parts of the world view: billboard order and batching, the
// starter and lap board, gate warnings, ghost fade, lens-flare visibility
// through the read-back seam, and the keyframed camera path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/ui.h"
#include "race/race.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// ---- Billboards --------------------------------------------------------------------

struct BillboardTable : ::testing::Test {
  std::vector<unsigned> binds;
  static BillboardTable *current;
  void SetUp() override
  {
    grow_init(&g_billboards, (int)sizeof(Billboard));
    grow_init(&g_billboard_sort, 4);
    current = this;
    binds.clear();
    g_billboard_bind_hook = [](unsigned t) { current->binds.push_back(t); };
  }
  void TearDown() override
  {
    grow_free(&g_billboards);
    grow_free(&g_billboard_sort);
    g_billboards = GrowArray{};
    g_billboard_sort = GrowArray{};
    g_billboard_bind_hook = nullptr;
  }
  // A billboard of texture tex at (x, 0, z), 1 ft high, width `width`.
  static void add(float x, float z, unsigned tex, float width = 1, uint8_t alpha = 255)
  {
    Billboard b = {};
    b.x = x;
    b.z = z;
    b.height = 1;
    b.aspect = width;
    b.texture = tex;
    b.r = b.g = b.b = 255;
    b.a = alpha;
    const int zero = 0;
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboard_sort, &zero);
    grow_append(&g_billboards, &b);
  }
  static std::vector<int> order(int n)
  {
    std::vector<int> out;
    const int *slots = (const int *)g_billboard_sort.items;
    for (int i = 0; i < n; i++)
      out.push_back(slots[i]);
    return out;
  }
};
BillboardTable *BillboardTable::current = nullptr;

// Eye at the origin looking along -z (back axis +z): nearer billboards have
// larger z (less negative).
const float kEye[3] = {0, 0, 0};
const float kBack[3] = {0, 0, 1};

TEST_F(BillboardTable, LookAheadPullsSameTextureTogetherOnlyPastNonOverlappingOnes)
{
  struct Case {
    const char *name;
    float b_x;          // where the B billboard between the two A ones stands
    int lookahead;
    std::vector<int> order;
    int binds;
  };
  // Table: 0 = far A at (0, -30), 1 = B at (b_x, -20), 2 = near A at (0, -10).
  const Case cases[] = {
      {"look-ahead 0: depth order", 15, 0, {0, 1, 2}, 3},
      {"look-ahead 1: depth order", 15, 1, {0, 1, 2}, 3},
      {"look-ahead 8, B off to the side", 15, 8, {0, 2, 1}, 2},
      {"look-ahead 8, B in front of the near A", 0, 8, {0, 1, 2}, 3},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    add(0, -30, 7);
    add(c.b_x, -20, 9);
    add(0, -10, 7);
    const int n = scene_billboards_order(kEye, kBack, c.lookahead);
    EXPECT_EQ(n, 3) << c.name;
    EXPECT_EQ(order(n), c.order) << c.name;
    EXPECT_EQ(((const int *)g_billboard_sort.items)[n], -1) << c.name << ": end sentinel";
    scene_billboards_draw(kBack, n);
    EXPECT_EQ((int)binds.size(), c.binds) << c.name;
    EXPECT_EQ(g_stat_billboards, 3) << c.name;
  }
}

TEST_F(BillboardTable, HiddenBehindAndBrokenBillboardsAreLeftOut)
{
  add(0, -10, 7);                // drawn
  add(0, -12, 0);                // no texture
  add(0, -14, 7, 1, 0);          // alpha 0
  add(0, 10, 7);                 // behind the eye
  add(NAN, -5, 7);               // broken position
  add(0, 1e12f, 7);              // far behind: the key clamps, never wraps to in front
  const int n = scene_billboards_order(kEye, kBack, 8);
  EXPECT_EQ(order(n), std::vector<int>({0}));
}

TEST_F(BillboardTable, OnlyTheFirst2000GetTheirWidthInTheKey)
{
  for (int i = 0; i < 2001; i++)
    add(0, -100, 7, 4);
  scene_billboards_order(kEye, kBack, 0);
  const Billboard *b1999 = (const Billboard *)grow_at(&g_billboards, 1999);
  const Billboard *b2000 = (const Billboard *)grow_at(&g_billboards, 2000);
  EXPECT_EQ(b1999->sort_key, (int)std::floor((-100.0 + 4) * 1024 + 16777216.0));
  EXPECT_EQ(b2000->sort_key, (int)std::floor(-100.0 * 1024 + 16777216.0)) << "index 2000: no width";
}

TEST_F(BillboardTable, SortIsFarToNearAcrossAllKeyBytes)
{
  // Depths that differ in each byte of the key.
  const float z[] = {-3, -700, -0.01f, -64, -9000, -1.5f, -300};
  for (float v : z)
    add(0, v, 7, 0);
  const int n = scene_billboards_order(kEye, kBack, 0);
  ASSERT_EQ(n, 7);
  const std::vector<int> expect = {4, 1, 6, 3, 0, 5, 2};
  EXPECT_EQ(order(n), expect);
}

TEST_F(BillboardTable, VerticalLookDrawsNone)
{
  add(0, -10, 7);
  g_stat_billboards = 5;
  // Looking straight down: back axis (0, 1, 0).
  const float rot[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  g_stat_billboards = 0;
  scene_billboards(kEye, rot);
  EXPECT_EQ(g_stat_billboards, 0);
  EXPECT_TRUE(binds.empty());
}

// ---- Starter, lap board, gate flags --------------------------------------------------

TEST(SceneStarter, BoardsAndWalkFollowTheRaceClock)
{
  struct Case {
    double t, walk;
    int board;
    float walked;
  };
  const double r = 5;
  const Case cases[] = {
      {5.05, 2, 0, 0},   {5.1, 2, 1, 0},    {5.39, 2, 1, 0}, {5.4, 2, 2, 0}, {6.0, 2, 3, 0},
      {7.0, 2, 3, 0.5f}, {8.0, 2, 4, 1},    {9.0, 2, 4, 1},
      // No walk time: the starter stands at the end point from r + 1 on.
      {5.99, 0, 2, 0},   {6.0, 0, 4, 1},    {6.0, -1, 4, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(scene_starter_board(c.t, r, c.walk), c.board) << "t " << c.t << " walk " << c.walk;
    const float L = scene_starter_walk(c.t, r, c.walk);
    EXPECT_TRUE(std::isfinite(L));
    EXPECT_FLOAT_EQ(L, c.walked) << "t " << c.t << " walk " << c.walk;
  }
}

struct LapLists : ::testing::Test {
  int lap[8] = {0, 1, 2, 100003, 4, 5, 0, 100001};
  void SetUp() override
  {
    g_lap_gates = lap;
    g_firstlap_len = 4;
    g_normallap_len = 4;
    g_gate_count = 6;
    g_race_final_lap = 3;
    g_race_halfway_lap = 2;
    g_race_extra_laps = 3;
    g_race_start_tick = 0;
    g_race_duration_ticks = 0;
    g_tick = -1000;   // time not up
  }
  void TearDown() override
  {
    g_lap_gates = nullptr;
    g_firstlap_len = g_normallap_len = g_gate_count = 0;
    g_race_final_lap = 1000000;
    g_race_halfway_lap = 1000000;
    g_tick = 0;
  }
};

TEST_F(LapLists, LapBoardFollowsTheLeadersNextGate)
{
  struct Case {
    int final_lap, gates;
    int board;   // 0 normal, 1 halfway, 2 last lap, 3 finish
  };
  // F 4, N 4: k = laps done once the leader passes its next gate.
  const Case cases[] = {
      {3, 0, 0},  {3, 3, 0},  {3, 6, 0},     // k 0, 1
      {3, 7, 2},  {3, 10, 2},                // k 2 = final - 1 wins over halfway
      {3, 11, 3}, {3, 30, 3},                // k >= final
      {5, 7, 1},  {5, 15, 2}, {5, 19, 3},    // halfway 2, last lap 4, finish 5
  };
  for (const Case &c : cases) {
    g_race_final_lap = c.final_lap;
    EXPECT_EQ(scene_lap_board(c.gates, 1), c.board) << "final " << c.final_lap << ", " << c.gates << " gates";
  }
  EXPECT_EQ(scene_lap_board(19, 0), 0) << "nobody listed: G = 0";
}

TEST_F(LapLists, TimeUpEndsTheRaceAtTheLeadersLapEnd)
{
  g_race_final_lap = 1000000;
  g_race_halfway_lap = 1000000;
  g_race_extra_laps = 1;
  g_race_duration_ticks = 100;
  g_tick = 50;
  EXPECT_EQ(scene_lap_board(7, 1), 0) << "time not up";
  g_tick = 100;
  // G = 7 = F + (k - 1) N - 1 with k = 2: final lap min(1e6, 1 + 2) = 3 -> k = 2 is the last lap.
  EXPECT_EQ(scene_lap_board(7, 1), 2);
  EXPECT_EQ(scene_lap_board(6, 1), 0) << "mid-lap: the final lap stays undecided";
}

TEST_F(LapLists, NextGateWrapsAndDropsTheUncountedMark)
{
  struct Case {
    int gates, gate;
  };
  const Case cases[] = {{0, 0}, {3, 3}, {4, 4}, {7, 1}, {8, 4}, {11, 1}, {-1, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(scene_next_gate(c.gates), c.gate) << c.gates << " gates passed";
  g_normallap_len = 0;
  EXPECT_EQ(scene_next_gate(5), -1) << "no normal lap: nothing past the first";
  EXPECT_EQ(scene_laps_done(5), 1);
}

TEST(SceneGhost, FadeBetweenHalfAndFullDistance)
{
  struct Case {
    float d, D, fade;
  };
  const Case cases[] = {{4, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {12, 10, 1},
                        {0, 0, 1},  {3, 0, 1},  {0, -2, 1}};
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(scene_ghost_fade(c.d, c.D), c.fade) << "d " << c.d << " D " << c.D;
}

// ---- Lens flares --------------------------------------------------------------------

struct FlareSeam : ::testing::Test {
  static unsigned char rgb[3];
  static float depth;
  static int reads, last_x, last_y;
  void SetUp() override
  {
    g_window_width = 640;
    g_window_height = 480;
    g_view_half_width = 1;
    g_view_half_height = 0.75f;
    g_near_plane = 0.25f;
    g_far_plane = 5000;
    rgb[0] = rgb[1] = rgb[2] = 255;
    depth = 1;
    reads = 0;
    saved = g_flare_read_pixel;
    g_flare_read_pixel = [](int x, int y, unsigned char out[3], float *d) {
      reads++;
      last_x = x;
      last_y = y;
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
      *d = depth;
      return 1;
    };
  }
  void TearDown() override { g_flare_read_pixel = saved; }
  int (*saved)(int, int, unsigned char *, float *) = nullptr;
  static float seen(float x, float y, float z, int direction)
  {
    Flare f = {};
    f.pos[0] = x;
    f.pos[1] = y;
    f.pos[2] = z;
    f.is_direction = direction;
    const float eye[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    scene_flare_visibility(&f, eye, rot);
    return f.visibility;
  }
};
unsigned char FlareSeam::rgb[3];
float FlareSeam::depth;
int FlareSeam::reads, FlareSeam::last_x, FlareSeam::last_y;

TEST_F(FlareSeam, VisibleWhenBrightUncoveredAndInView)
{
  EXPECT_FLOAT_EQ(seen(0, 0, -1, 1), 1);
  EXPECT_EQ(last_x, 320);
  EXPECT_EQ(last_y, 240);
  // Near the right edge: m = 0.75 / 32; sx = 0.99 -> (1 - 0.99) / m.
  EXPECT_NEAR(seen(0.99f, 0, -1, 1), 0.01f / (0.75f / 32), 1e-3);
  EXPECT_FLOAT_EQ(seen(0, 0, 1, 1), 0) << "behind the eye";
  EXPECT_FLOAT_EQ(seen(2, 0, -1, 1), 0) << "outside the view";
  reads = 0;
  EXPECT_FLOAT_EQ(seen(0, 0, 0, 1), 0) << "a zero direction is nowhere";
  EXPECT_EQ(reads, 0);
  rgb[1] = 223;
  EXPECT_FLOAT_EQ(seen(0, 0, -1, 1), 0) << "223 is not bright";
  rgb[1] = 224;
  EXPECT_FLOAT_EQ(seen(0, 0, -1, 1), 1);
}

TEST_F(FlareSeam, DepthDecidesWhetherSomethingCoversTheSource)
{
  depth = 0.5f;   // something near the eye
  EXPECT_FLOAT_EQ(seen(0, 0, -1, 1), 0) << "vector flare needs linear depth 0.4";
  // Depth 0.5 lies about 0.5 ft from the eye.
  EXPECT_FLOAT_EQ(seen(0, 0, -0.3f, 0), 1) << "a point flare in front of what covers the pixel";
  EXPECT_FLOAT_EQ(seen(0, 0, -2, 0), 0) << "a point flare behind it";
  depth = 0;
  EXPECT_FLOAT_EQ(seen(0, 0, -1000, 0), 0) << "covered point flare";
  depth = 1;
  EXPECT_FLOAT_EQ(seen(0, 0, -1000, 0), 1);
  EXPECT_NEAR(scene_depth_to_linear(0), 0, 1e-6);
  EXPECT_NEAR(scene_depth_to_linear(1), 1, 1e-5);
}

// ---- Keyframed camera ---------------------------------------------------------------

struct Keys : ::testing::Test {
  std::vector<CameraKeyframe> keys;
  void use()
  {
    g_camera_keys = keys.data();
    g_camera_key_count = (int)keys.size();
  }
  void TearDown() override
  {
    g_camera_keys = nullptr;
    g_camera_key_count = 0;
  }
  static CameraKeyframe key(int tick, float x, float fov = 90, float qw = 1, float qy = 0)
  {
    CameraKeyframe k = {};
    k.pos[0] = x;
    k.quat[1] = qy;
    k.quat[3] = qw;
    k.fov = fov;
    k.tick = tick;
    return k;
  }
};

TEST_F(Keys, HermitePathThroughUnevenKeys)
{
  keys = {key(0, 0, 60), key(128, 10, 90), key(384, 30, 120)};
  use();
  float pos[3], rot[9], fov;
  ASSERT_TRUE(scene_keycam_at(64, pos, rot, &fov));
  // Zero tangent at the first key; at key 1: ((S - P) + (V - S) 128/256) / 2 = 10.
  const float mS = 10, x = 0.5f;
  EXPECT_NEAR(pos[0], 0 + (3 * 10 - mS) * x * x + (2 * -10 + mS) * x * x * x, 1e-4);
  EXPECT_FLOAT_EQ(fov, 75);
  ASSERT_TRUE(scene_keycam_at(128, pos, rot, &fov));
  EXPECT_FLOAT_EQ(pos[0], 10);
  ASSERT_TRUE(scene_keycam_at(500, pos, rot, &fov));
  EXPECT_FLOAT_EQ(pos[0], 30) << "rests on the last key";
  EXPECT_FLOAT_EQ(fov, 120);
  ASSERT_TRUE(scene_keycam_at(-5, pos, rot, &fov));
  EXPECT_FLOAT_EQ(pos[0], 0) << "holds the first key before it";
  // Identity quaternion with rows 0 and 2 negated: right (-1, 0, 0), back (0, 0, -1).
  EXPECT_FLOAT_EQ(rot[0], -1);
  EXPECT_FLOAT_EQ(rot[8], -1);
}

TEST_F(Keys, SharedTicksAndOppositeQuaternionsStayFinite)
{
  const float h = std::sqrt(0.5f);
  // Keys 1 and 2 share a tick; key 3 holds the same turn as key 2 with the sign flipped.
  keys = {key(0, 0), key(100, 5, 90, h, h), key(100, 6, 90, h, h), key(200, 8, 90, -h, -h)};
  use();
  for (int t : {50, 100, 150, 199}) {
    float pos[3], rot[9], fov;
    ASSERT_TRUE(scene_keycam_at(t, pos, rot, &fov));
    for (float v : rot)
      EXPECT_TRUE(std::isfinite(v)) << "tick " << t;
    EXPECT_TRUE(std::isfinite(pos[0])) << "tick " << t;
    if (t > 100) {
      // Between two keys of one rotation: the shorter arc is no turn at all.
      float expect[9];
      scene_matrix_from_quat(expect, h, 0, h, 0);
      EXPECT_NEAR(rot[1], -expect[1], 1e-5) << "tick " << t;
      EXPECT_NEAR(rot[4], expect[4], 1e-5) << "tick " << t;
      EXPECT_NEAR(rot[6], -expect[6], 1e-5) << "tick " << t;
    }
  }
}

TEST(SceneMatrices, AnglesLookWhereTheYawAndPitchSay)
{
  struct Case {
    float pitch, yaw;
    float look[3];
  };
  const float p = (float)M_PI;
  const Case cases[] = {{0, 0, {0, 0, 1}},        {0, p / 2, {1, 0, 0}}, {0, p, {0, 0, -1}},
                        {0, 3 * p / 2, {-1, 0, 0}}, {p / 2, 0, {0, 1, 0}}};
  for (const Case &c : cases) {
    float r[9];
    scene_matrix_from_angles(r, c.pitch, c.yaw);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(-r[k * 3 + 2], c.look[k], 1e-6) << "pitch " << c.pitch << " yaw " << c.yaw;
    // Orthonormal with right x up = back.
    const float cr[3] = {r[3] * r[7] - r[6] * r[4], r[6] * r[1] - r[0] * r[7], r[0] * r[4] - r[3] * r[1]};
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(cr[k], r[k * 3 + 2], 1e-6);
  }
}

}  // namespace
