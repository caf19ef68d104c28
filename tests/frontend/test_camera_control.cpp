// Camera control without a window: aiming in manual and follow mode, the
// mean ground height on a small grid, the chase direction by speed, the
// free camera's flight, gate switching, following while paused, the chase
// camera's height over the ground and the spectator controls.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>
#include <memory>

#include "bike/bike.h"
#include "core/mem.h"
#include "frontend/camera_control.h"
#include "frontend/frame_loop.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
const float kZero[3] = {0, 0, 0};

// A 5 x 5 grid, 4 ft cells, heights from a function of (i, j).
struct Grid {
  std::unique_ptr<Terrain> t{new Terrain()};
  float heights[25];
  template <typename F>
  explicit Grid(F f)
  {
    for (int j = 0; j < 5; j++)
      for (int i = 0; i < 5; i++)
        heights[j * 5 + i] = f(i, j);
    t->heights = heights;
    t->side = 5;
    t->cell_size = 4;
    t->extent = 16;
  }
};

RiderControls controls(float steer = 0, float throttle = 0, float brake = 0, float shift = 0,
                       float dab = 0)
{
  RiderControls c = {};
  c.steer = steer;
  c.throttle = throttle;
  c.front_brake = brake;
  c.shift = shift;
  c.dab = dab;
  return c;
}

TEST(CameraGround, AverageHeightByCase)
{
  Grid flat([](int, int) { return 10.0f; });
  Grid pit([](int i, int j) { return i == 2 && j == 2 ? 0.0f : 10.0f; });
  Grid slope([](int i, int) { return (float)i; });
  struct Case {
    const char *name;
    const Grid *grid;
    float x, z, r, height;
  };
  const Case cases[] = {
      {"flat", &flat, 7.3f, 5.1f, 10, 10},
      {"flat, radius 0.5", &flat, 7.3f, 5.1f, 0.5f, 10},
      // The pit point at weight 1, its four neighbours at (5 - 4) / 4.
      {"pit, radius 1", &pit, 8, 8, 1, 5},
      {"pit, wide", &pit, 8, 8, 10, 0},   // filled below
      {"past the low edge", &slope, -100, 8, 10, 0},
      {"past the high edge", &slope, 1000, 8, 10, 4},
      {"between points, small radius", &slope, 2, 0, 0.1f, 0.5f},
      {"no weight: the first point (column floor((x - r) / c))", &slope, 6, 8, -10, 4},
  };
  for (const Case &c : cases) {
    const float h = game_average_ground_height(c.grid->t.get(), c.x, c.z, c.r);
    if (std::string(c.name) == "pit, wide") {
      EXPECT_GT(h, 8.0f) << c.name;
      EXPECT_LT(h, 10.0f) << c.name;
      continue;
    }
    EXPECT_NEAR(h, c.height, 1e-5) << c.name;
  }
  EXPECT_EQ(game_average_ground_height(nullptr, 0, 0, 10), 0.0f);
  for (float bad : {NAN, INFINITY, -INFINITY, 3e38f}) {
    const float h = game_average_ground_height(slope.t.get(), bad, bad, 10);
    EXPECT_TRUE(h >= 0 && h <= 4) << bad;
    const float r = game_average_ground_height(slope.t.get(), 8, 8, bad);
    EXPECT_TRUE(r >= 0 && r <= 4) << "radius " << bad;
  }
}

TEST(CameraAim, ManualTurnsAndWraps)
{
  TrackCamera c = {};
  const RiderControls left = controls(1, 0, 0, 1);
  game_camera_aim_mode(&c, &left, kZero, kZero, 0, 0);
  EXPECT_NEAR(c.yaw_rate, kPi / 128, 1e-6) << "rates move pi/128 a tick";
  EXPECT_NEAR(c.pitch_rate, kPi / 128, 1e-6);
  EXPECT_NEAR(c.yaw, kPi / 128 / 128, 1e-7);
  for (int i = 0; i < 600; i++)
    game_camera_aim_mode(&c, &left, kZero, kZero, 0, 0);
  EXPECT_FLOAT_EQ(c.yaw_rate, 3 * kPi / 8);
  EXPECT_FLOAT_EQ(c.pitch, kPi / 2) << "pitch stops at straight up";
  // Through +-pi without a jump in the view direction.
  c.yaw = kPi - 0.001f;
  const float before[2] = {std::sin(c.yaw), std::cos(c.yaw)};
  game_camera_aim_mode(&c, &left, kZero, kZero, 0, 0);
  EXPECT_LT(c.yaw, 0.0f);
  EXPECT_GE(c.yaw, -kPi);
  EXPECT_NEAR(std::sin(c.yaw), before[0], 0.01f);
  EXPECT_NEAR(std::cos(c.yaw), before[1], 0.01f);
  // Released: the rate falls back by pi/128 a tick.
  const RiderControls none = controls();
  game_camera_aim_mode(&c, &none, kZero, kZero, 0, 0);
  EXPECT_NEAR(c.yaw_rate, 3 * kPi / 8 - kPi / 128, 1e-6);
}

TEST(CameraAim, FollowSnapAndAutoFov)
{
  TrackCamera c = {};
  c.autofov_size = 30;
  c.fov = 90;
  c.yaw = 2;
  c.yaw_rate = 1;
  const RiderControls none = controls();
  const float target[3] = {10, 0, 10}, still[3] = {0, 0, 0};
  game_camera_aim_mode(&c, &none, target, still, 1, 1);
  const float wanted_fov = std::atan2(30.0f, std::sqrt(200.0f)) * 360 / kPi;
  EXPECT_NEAR(c.yaw, kPi / 4, 1e-5) << "snap puts the yaw on the target";
  EXPECT_NEAR(c.pitch, 0, 1e-5);
  EXPECT_NEAR(c.yaw_rate, 0, 1e-5);
  EXPECT_NEAR(c.fov, wanted_fov, 1e-4);
  // Without snap the fov closes in: wanted + (diff - (2 diff + 1) dt).
  c.fov = wanted_fov + 10;
  game_camera_aim_mode(&c, &none, target, still, 0, 1);
  EXPECT_NEAR(c.fov, wanted_fov + 10 - 21.0f / 128, 1e-3);
  c.fov = wanted_fov - 10;
  game_camera_aim_mode(&c, &none, target, still, 0, 1);
  EXPECT_NEAR(c.fov, wanted_fov - 10 + 21.0f / 128, 1e-3);
  // A moving target: the snapped rate carries the feed-forward turn.
  TrackCamera m = {};
  const float side[3] = {0, 0, 20}, across[3] = {40, 0, 0};
  game_camera_aim_mode(&m, &none, side, across, 1, 1);
  EXPECT_GT(m.yaw_rate, 1.5f);
  EXPECT_LT(m.yaw_rate, 2.5f);
  // game_camera_aim takes the mode from g_tv_follow.
  const int saved = g_tv_follow;
  g_tv_follow = 0;
  TrackCamera k = {};
  game_camera_aim(&k, &none, target, still, 1);
  EXPECT_EQ(k.yaw, 0.0f) << "manual mode ignores the target";
  g_tv_follow = saved;
}

TEST(CameraChase, DirectionBySpeed)
{
  const float facing_minus_z[3] = {0, 0, 1};   // identity rotation: third column +z
  const float on_end[3] = {0, 1, 0};
  struct Case {
    const char *name;
    int local, rigid;
    const float *back;
    float vx, vz, yaw;
    float dx, dz;
  };
  const float blend = std::sqrt(100.0f + 0.25f);
  const Case cases[] = {
      {"at rest: behind the bike", 1, 0, facing_minus_z, 0, 0, 0, 0, 1},
      {"10 ft/s: still the frame", 1, 0, facing_minus_z, 10, 0, 0, 0, 1},
      {"20 ft/s: half way", 1, 0, facing_minus_z, 20, 0, 0, -10 / blend, 0.5f / blend},
      {"30 ft/s: behind the travel", 1, 0, facing_minus_z, 30, 0, 0, -1, 0},
      {"rigid at 30 ft/s", 1, 1, facing_minus_z, 30, 0, 0, 0, 1},
      {"spectator yaw", 0, 0, facing_minus_z, 30, 0, kPi / 2, 1, 0},
      {"spectator yaw 0", 0, 0, on_end, 0, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    float dir[2] = {7, 7};
    const float v[3] = {c.vx, 0, c.vz};
    game_chase_direction(c.local, c.rigid, c.back, v, c.yaw, dir);
    EXPECT_NEAR(dir[0], c.dx, 1e-5) << c.name;
    EXPECT_NEAR(dir[1], c.dz, 1e-5) << c.name;
  }
  // A frame on end at rest has no direction: the last one stays.
  float dir[2] = {0.6f, -0.8f};
  const float still[3] = {0, 0, 0}, broken[3] = {NAN, 0, 0};
  game_chase_direction(1, 0, on_end, still, 0, dir);
  EXPECT_FLOAT_EQ(dir[0], 0.6f);
  EXPECT_FLOAT_EQ(dir[1], -0.8f);
  game_chase_direction(1, 1, broken, still, 0, dir);
  EXPECT_FLOAT_EQ(dir[0], 0.6f);
}

TEST(CameraFree, FlightCapDecayAndGround)
{
  Grid flat([](int, int) { return 10.0f; });
  Terrain *saved = g_terrain;
  g_terrain = flat.t.get();
  TrackCamera c = {};
  c.x = c.z = 8;
  c.y = 50;
  float speed = 0;
  const RiderControls throttle = controls(0, 1), none = controls(), brake = controls(0, 0, 1);
  for (int i = 0; i < 700; i++)
    game_free_camera_fly(&c, &speed, &throttle);
  EXPECT_FLOAT_EQ(speed, 100 - 60.0f / 128) << "the cap, then one tick's decay";
  const float z0 = c.z;
  for (int i = 0; i < 4; i++)
    game_free_camera_fly(&c, &speed, &throttle);
  EXPECT_NEAR(c.z - z0, 3.110f, 0.001f) << "four ticks, one frame at 32 fps";
  speed = 100;
  int ticks = 0;
  while (speed != 0 && ticks < 1000) {
    game_free_camera_fly(&c, &speed, &none);
    ticks++;
  }
  EXPECT_EQ(ticks, 214);
  for (int i = 0; i < 700; i++)
    game_free_camera_fly(&c, &speed, &brake);
  EXPECT_FLOAT_EQ(speed, -100 + 60.0f / 128);
  // Pointed down into the ground: held 2 ft above the mean height.
  c.pitch = -kPi / 2;
  for (int i = 0; i < 200; i++)
    game_free_camera_fly(&c, &speed, &throttle);
  EXPECT_GE(c.y, 12.0f - 1e-4f);
  EXPECT_FLOAT_EQ(c.fov, (float)fov.value);
  speed = NAN;
  game_free_camera_fly(&c, &speed, &none);
  EXPECT_EQ(speed, 0.0f);
  g_terrain = saved;
}

struct CameraTrack : ::testing::Test {
  int lap[8] = {0, 1, 2, 3, 4, 5, 100001, 2};
  int saved[5] = {};
  int *saved_lap = nullptr;
  GrowArray saved_cameras = {};
  int saved_bindings[8] = {};
  void SetUp() override
  {
    saved[0] = g_gate_count;
    saved[1] = g_firstlap_len;
    saved[2] = g_normallap_len;
    saved[3] = g_tv_camera;
    saved[4] = g_viewed_slot;
    saved_lap = g_lap_gates;
    saved_cameras = g_cameras;
    std::memcpy(saved_bindings, g_gate_cameras, sizeof saved_bindings);
    grow_init(&g_cameras, (int)sizeof(TrackCamera));
    TrackCamera cam = {};
    cam.fov = 40;
    grow_append(&g_cameras, &cam);
    grow_append(&g_cameras, &cam);
    // Gates 0-2 on camera 0, 3-5 on 1; gate 6 names a camera that was not read.
    const int bind[8] = {0, 0, 0, 1, 1, 1, 2, -1};
    std::memcpy(g_gate_cameras, bind, sizeof bind);
    g_gate_count = 7;
    g_firstlap_len = 3;   // 0 1 2, then the lap 3 4 5 (uncounted 1) 2
    g_normallap_len = 5;
    g_lap_gates = lap;
    camera_control_reset();
  }
  void TearDown() override
  {
    grow_free(&g_cameras);
    g_cameras = saved_cameras;
    std::memcpy(g_gate_cameras, saved_bindings, sizeof saved_bindings);
    g_gate_count = saved[0];
    g_firstlap_len = saved[1];
    g_normallap_len = saved[2];
    g_tv_camera = saved[3];
    g_viewed_slot = saved[4];
    g_lap_gates = saved_lap;
    camera_control_reset();
  }
};

TEST_F(CameraTrack, GateCameraOfTheNextGate)
{
  const int cases[][2] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 0}, {7, 0},
                          {8, 1}, {13, 1}, {16, 0}, {-1, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(game_gate_camera(c[0]), c[1]) << c[0] << " gates passed";
  g_gate_cameras[3] = 2;   // bound past the two cameras read
  EXPECT_EQ(game_gate_camera(3), -1);
  g_normallap_len = g_firstlap_len = 0;
  EXPECT_EQ(game_gate_camera(0), -1) << "no gates in the lap";
}

TEST_F(CameraTrack, TracksideSwitchingFollowAndNoBike)
{
  ASSERT_EQ(bike_world_create(), 1);
  Bike *b = bike_create("yz250f(2017)", 3, "9", nullptr, nullptr, nullptr, nullptr);
  g_riders[3] = b;
  g_viewed_slot = 3;
  dBodySetPosition(bike_get_frame_body(b), 30, 5, 40);
  bike_gate_set_index(b, 4);
  g_tv_camera = 0;
  const RiderControls dab = controls(0, 0, 0, 0, 1), none = controls();
  game_camera_tick(VIEW_TV, &dab);
  EXPECT_EQ(g_tv_follow, 1);
  EXPECT_EQ(g_tv_camera, 1) << "the next gate 4 is on camera 1";
  const TrackCamera *cam = (const TrackCamera *)grow_at(&g_cameras, 1);
  EXPECT_NEAR(cam->yaw, std::atan2(30.0f, 40.0f), 0.05f) << "snapped onto the rider";
  game_camera_tick(VIEW_TV, &dab);
  EXPECT_EQ(g_tv_follow, 1) << "held: no second toggle";
  // The free camera stays chosen whatever gate comes next.
  g_tv_camera = -1;
  game_camera_tick(VIEW_TV, &none);
  EXPECT_EQ(g_tv_camera, -1);
  // A chosen camera past the count aims the free camera; nothing is written past g_cameras.
  g_tv_camera = 5;
  g_free_camera.yaw_rate = 0;
  const RiderControls left = controls(1);
  g_tv_follow = 0;
  game_camera_tick(VIEW_TV, &left);
  EXPECT_GT(g_free_camera.yaw_rate, 0.0f);
  // The watched slot empties: manual turning and the free camera still work.
  bike_destroy(b);
  g_riders[3] = nullptr;
  g_tv_follow = 1;
  g_tv_camera = 0;
  TrackCamera *first = (TrackCamera *)grow_at(&g_cameras, 0);
  first->yaw_rate = 0;
  const RiderControls fly = controls(1, 1);
  const float z0 = g_free_camera.z;
  game_camera_tick(VIEW_TV, &fly);
  EXPECT_EQ(g_tv_camera, 0);
  EXPECT_GT(first->yaw_rate, 0.0f) << "turned by hand";
  EXPECT_NE(g_free_camera.z, z0) << "the free camera flies";
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

// Following the watched rider: 1 mrad behind it, the camera's yaw rate
// runs toward the error plus the rider's own turn rate as seen from the
// camera (40 ft/s across at 40 ft: 1 rad/s), by at most pi/128 a tick.
// Paused, the rider does not move: only the error is left.
TEST_F(CameraTrack, TracksideFollowWhilePausedAimsAtAStillRider)
{
  ASSERT_EQ(bike_world_create(), 1);
  Bike *b = bike_create("yz250f(2017)", 3, "9", nullptr, nullptr, nullptr, nullptr);
  g_riders[3] = b;
  g_viewed_slot = 3;
  dBodySetPosition(bike_get_frame_body(b), 0, 5, 40);
  dBodySetLinearVel(bike_get_frame_body(b), 40, 0, 0);
  bike_gate_set_index(b, 0);   // the next gate is on camera 0: no switch
  g_tv_follow = 1;
  g_tv_camera = 0;
  TrackCamera *cam = (TrackCamera *)grow_at(&g_cameras, 0);
  const RiderControls none = controls();
  const int saved_paused = g_loop.paused;
  for (int paused : {0, 1}) {
    cam->x = cam->z = 0;
    cam->y = 5;
    cam->yaw = -0.001f;
    cam->pitch = cam->yaw_rate = cam->pitch_rate = 0;
    g_loop.paused = paused;
    game_camera_tick(VIEW_TV, &none);
    const float rate = paused ? 0.001f : kPi / 128;
    EXPECT_NEAR(cam->yaw_rate, rate, 1e-6) << (paused ? "paused" : "running");
    EXPECT_NEAR(cam->yaw, -0.001f + rate / 128, 1e-7) << (paused ? "paused" : "running");
  }
  g_loop.paused = saved_paused;
  bike_destroy(b);
  g_riders[3] = nullptr;
  dJointGroupEmpty((dJointGroupID)g_contact_group);
}

// The chase camera 5 ft above and 10 ft behind a watched rider who is not
// the local human, its eye at (8, 8): never below 5 ft over the mean ground
// within 10 ft of the eye.
TEST_F(CameraTrack, ChaseCameraKeepsFiveFeetAboveTheMeanGround)
{
  Grid flat([](int, int) { return 10.0f; });
  Grid pit([](int i, int j) { return i == 2 && j == 2 ? 0.0f : 10.0f; });
  // Over the pit point: weight 1 for the 21 points nearer than 10 ft, (14 -
  // d) / 4 for the 16 from 10 to 14 ft (4 at 4 sqrt 8, 4 at 12, 8 at
  // 4 sqrt 10); all of them 10 ft high but the one under the eye.
  const float w = 21 + (14 - 4 * std::sqrt(8.0f)) + 4 * 0.5f + 2 * (14 - 4 * std::sqrt(10.0f));
  const float pit_mean = 10 * (w - 1) / w;
  Terrain *saved_terrain = g_terrain;
  ASSERT_EQ(bike_world_create(), 1);
  Bike *b = bike_create("yz250f(2017)", 3, "9", nullptr, nullptr, nullptr, nullptr);
  g_riders[3] = b;
  g_viewed_slot = 3;
  const int saved_kind = g_rider_kind[3];
  g_rider_kind[3] = RIDER_REPLAYED;
  dMatrix3 upright;
  dRSetIdentity(upright);
  dBodySetRotation(bike_get_frame_body(b), upright);
  struct Case {
    const char *name;
    const Grid *ground;
    float target_y, eye_y;
  } cases[] = {
      {"in a hollow: raised", &flat, 2, 15},
      {"just below: raised", &flat, 9.9f, 15},
      {"level: 5 ft over the ground either way", &flat, 10, 15},
      {"higher: target height + 5 ft", &flat, 12, 17},
      {"over a pit: the mean, not the point under the eye", &pit, 2, pit_mean + 5},
  };
  for (const Case &c : cases) {
    g_terrain = c.ground->t.get();
    // The chase centre (0, 2.52, 0.52) of an upright frame lands at (8, y, -2).
    dBodySetPosition(bike_get_frame_body(b), 8, c.target_y - 2.52f, -2.52f);
    game_chase_camera();
    EXPECT_NEAR(g_chase_target[1], c.target_y, 1e-5) << c.name;
    EXPECT_NEAR(g_chase_eye[0], 8, 1e-5) << c.name;
    EXPECT_NEAR(g_chase_eye[2], 8, 1e-5) << c.name;
    EXPECT_NEAR(g_chase_eye[1], c.eye_y, 1e-4) << c.name;
  }
  g_rider_kind[3] = saved_kind;
  bike_destroy(b);
  g_riders[3] = nullptr;
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  g_terrain = saved_terrain;
}

TEST(CameraSpectator, OrbitDistanceHeight)
{
  camera_control_reset();
  const RiderControls left = controls(1), closer = controls(0, 1), up = controls(0, 0, 0, 1);
  for (int i = 0; i < 256; i++)
    game_camera_tick(VIEW_CHASE, &left);
  EXPECT_NEAR(g_spectator_yaw, kPi / 2, 1e-4);
  for (int i = 0; i < 512; i++)
    game_camera_tick(VIEW_CHASE, &left);
  EXPECT_NEAR(std::fabs(g_spectator_yaw), kPi / 2, 1e-3) << "wrapped into (-pi, pi]";
  EXPECT_LE(g_spectator_yaw, kPi);
  for (int i = 0; i < 128; i++)
    game_camera_tick(VIEW_CHASE, &closer);
  EXPECT_FLOAT_EQ(g_spectator_distance, 8);
  for (int i = 0; i < 1000; i++)
    game_camera_tick(VIEW_CHASE, &closer);
  EXPECT_FLOAT_EQ(g_spectator_distance, 0.25f);
  for (int i = 0; i < 128; i++)
    game_camera_tick(VIEW_CHASE, &up);
  EXPECT_FLOAT_EQ(g_spectator_height, 6);
  camera_control_reset();
}

}  // namespace
