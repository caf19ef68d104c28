// The world view's race animations on the sample test track: gate warnings
// for riders with a mishap (uncounted entries, the lap wrap, stale online
// riders), the flagger that waves for them, the starter's walk and boards
// and the lap board; in a window, what a view publishes, the on-bike eye
// and tilt and the trackside ticker's cells.
#include <gtest/gtest.h>

#include <cmath>

#include <GL/gl.h>

#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "core/font.h"
#include "core/shader.h"
#include "race/race_fixture.h"
#include "render/scene.h"

namespace {

struct SceneRace : race_test::RaceTrack {
  void SetUp() override
  {
    RaceTrack::SetUp();
    restart({1, 2, 2});
    ASSERT_TRUE(g_riders[0] && g_riders[1] && g_riders[2]);
    ASSERT_EQ(g_firstlap_len, 4);
    ASSERT_EQ(g_normallap_len, 6);
  }
  void TearDown() override
  {
    g_net_socket = -1;
    RaceTrack::TearDown();
  }
  static void standing(int i, int slot, int gates, int hint)
  {
    g_standings[i] = {slot, gates, 0};
    g_riders[slot]->gate_hint = hint;
    g_riders[slot]->finished = 0;
  }
  static Billboard *billboard(int i) { return (Billboard *)grow_at(&g_billboards, i); }
  static std::vector<int> flagged()
  {
    std::vector<int> out;
    for (int g = 0; g < g_gate_count; g++)
      if (g_gates[g].next_flag)
        out.push_back(g);
    return out;
  }
};

TEST_F(SceneRace, MishapRidersFlagTheGateTheyHeadFor)
{
  struct Case {
    const char *name;
    int gates[3], hint[3];
    std::vector<int> flags;
  };
  // Lap list 0 1 2 100003 | 4 5 0 100001 2 3 (first lap 4, normal lap 6).
  const Case cases[] = {
      {"nobody had a mishap", {0, 1, 2}, {0, 0, 0}, {}},
      {"uncounted entry 100003 is gate 3", {3, 0, 0}, {1, 0, 0}, {3}},
      {"the lap wraps onto 100001", {10, 11, 13}, {1, 1, 1}, {4, 5, 1}},
      {"one with, one without", {1, 2, 5}, {0, 1, 0}, {2}},
  };
  g_standings_count = 3;
  for (const Case &c : cases) {
    for (int i = 0; i < 3; i++)
      standing(i, i, c.gates[i], c.hint[i]);
    g_gates[0].next_flag = 1;   // last frame's flags are cleared
    scene_track_animations();
    std::vector<int> expect = c.flags;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(flagged(), expect) << c.name;
  }
}

TEST_F(SceneRace, FinishedOrStaleOnlineRidersFlagNothing)
{
  g_standings_count = 1;
  standing(0, 2, 1, 1);
  g_riders[2]->finished = 1;
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "finished";
  g_riders[2]->finished = 0;
  const int kind = g_rider_kind[2];
  g_net_socket = 5;
  g_rider_kind[2] = RIDER_REPLAYED;
  g_tick = 1000;
  g_slot_last_state_tick[2] = 1000 - 128;
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "no state for a second";
  g_slot_last_state_tick[2] = 1000 - 127;
  scene_track_animations();
  EXPECT_EQ(flagged(), std::vector<int>({1})) << "fresh";
  g_slot_last_state_tick[2] = 1000 + 5;   // from the future: unsigned, very old
  scene_track_animations();
  EXPECT_TRUE(flagged().empty()) << "stamp ahead of the clock";
  g_rider_kind[2] = kind;
  g_net_socket = -1;
}

TEST_F(SceneRace, FlaggerWavesWhileOneOfItsGatesIsFlagged)
{
  ASSERT_EQ(g_flaggers.count, 1);
  const Flagger *f = (const Flagger *)grow_at(&g_flaggers, 0);
  ASSERT_NE(f->idle, f->waving);
  g_standings_count = 1;
  standing(0, 1, 0, 1);   // heads for gate 0: not one of the flagger's (1, 2)
  scene_track_animations();
  EXPECT_EQ(billboard(f->billboard)->texture, f->idle);
  standing(0, 1, 2, 1);   // gate 2
  scene_track_animations();
  EXPECT_EQ(billboard(f->billboard)->texture, f->waving);
}

TEST_F(SceneRace, StarterWalksAndShowsItsBoardsOnTheRaceClock)
{
  ASSERT_GE(starter_billboard, 0);
  const double r = std::floor(g_race_ready_tick / 128.0);
  struct Case {
    double t;
    int board;
    float walked;
  };
  const Case cases[] = {{r + 0.05, 0, 0}, {r + 0.2, 1, 0}, {r + 0.5, 2, 0},
                        {r + 2, 3, 0.5f},  {r + 3, 4, 1},   {r + 10, 4, 1}};
  for (const Case &c : cases) {
    g_tick = (int)std::lround(c.t * 128);
    scene_track_animations();
    const Billboard *b = billboard(starter_billboard);
    EXPECT_EQ(b->texture, starter_boards[c.board]) << "t = r + " << c.t - r;
    const float x = starter_from[0] + c.walked * (starter_to[0] - starter_from[0]);
    const float z = starter_from[2] + c.walked * (starter_to[2] - starter_from[2]);
    EXPECT_NEAR(b->x, x, 1e-3) << "t = r + " << c.t - r;
    EXPECT_NEAR(b->z, z, 1e-3) << "t = r + " << c.t - r;
    EXPECT_NEAR(b->y, terrain_height_at(g_terrain, x, z) + starter_from[1], 1e-3);
  }
  // No walk time: at the end point from r + 1 on, never a NaN height.
  starter_duration = 0;
  g_tick = (int)((r + 1) * 128);
  scene_track_animations();
  EXPECT_FLOAT_EQ(billboard(starter_billboard)->z, starter_to[2]);
  EXPECT_TRUE(std::isfinite(billboard(starter_billboard)->y));
}

TEST_F(SceneRace, LapBoardShowsTheLeadersLap)
{
  ASSERT_GE(lap_flagger_billboard, 0);
  g_race_final_lap = 2;
  g_race_halfway_lap = 1;
  struct Case {
    int gates, board;
  };
  // F 4, N 6: k 1 from gate 3, 2 from gate 9.
  const Case cases[] = {{0, 0}, {3, 2}, {8, 2}, {9, 3}};
  g_standings_count = 1;
  for (const Case &c : cases) {
    standing(0, 0, c.gates, 0);
    scene_track_animations();
    EXPECT_EQ(billboard(lap_flagger_billboard)->texture, lap_flagger_boards[c.board]) << c.gates << " gates";
  }
  g_standings_count = 0;
  scene_track_animations();
  EXPECT_EQ(billboard(lap_flagger_billboard)->texture, lap_flagger_boards[0]) << "nobody listed";
}

}  // namespace

namespace {

// The same track drawn in a real GL context.
struct SceneRaceWindow : SceneRace {
  static inline ZaplDisplay *display = nullptr;
  static void SetUpTestSuite()
  {
    RaceTrack::SetUpTestSuite();
    setenv("LP_NUM_THREADS", "0", 0);
    if (video_available())
      display = zapl_gl_open("Quorvex scene race test", 160, 120, 32, 8, 24, 0, 0);
  }
  static void TearDownTestSuite()
  {
    if (display)
      zapl_gl_close(display);
    display = nullptr;
    RaceTrack::TearDownTestSuite();
  }
  void SetUp() override
  {
    if (!display)
      GTEST_SKIP() << "no GL window";
    SceneRace::SetUp();
    g_window_width = 160;
    g_window_height = 120;
  }
};

TEST_F(SceneRaceWindow, AViewPublishesItsCameraAndWhatTheTrackNeeds)
{
  g_standings_count = 1;
  standing(0, 1, 2, 1);   // a mishap on the way to gate 2
  g_model_vertices = g_model_triangles = 1 << 30;
  g_stat_texture_changes = 1 << 30;
  g_shader_changes = 77;
  const float eye[3] = {g_terrain->extent * 0.3f, 40, g_terrain->extent * 0.3f};
  float rot[9];
  scene_matrix_from_angles(rot, -0.3f, 0.7f);
  scene_draw_world(eye, rot, 90, -1);
  EXPECT_LT(g_model_vertices, 1 << 30) << "counted from 0 this view";
  EXPECT_LT(g_stat_texture_changes, 1 << 30);
  EXPECT_EQ(g_shader_changes, 0);
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(g_camera_eye[k], eye[k]);
    EXPECT_FLOAT_EQ(g_terrain->eye[k], eye[k]);
    EXPECT_FLOAT_EQ(g_terrain->view_dir[k], -rot[k * 3 + 2]);
  }
  for (int i = 0; i < 9; i++)
    EXPECT_FLOAT_EQ(g_camera_rot[i], rot[i]);
  EXPECT_EQ(flagged(), std::vector<int>({2}));
  EXPECT_EQ(g_draw_fade, 1.0f);
  // Every shown billboard got this view's depth key.
  for (int i = 0; i < g_billboards.count; i++) {
    const Billboard *b = billboard(i);
    if (!b->texture || !b->a)
      continue;
    const double w = i < 2000 ? (double)b->aspect * b->height : 0;
    const double key = std::floor((rot[2] * (double)b->x + rot[5] * (double)b->y + rot[8] * (double)b->z + w) * 1024 +
                                  16777216.0);
    EXPECT_EQ(b->sort_key, (int)key) << "billboard " << i;
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace

namespace {

// The on-bike eye sits on the rider body between (0, 0.5, -0.4) and
// (0, 1.0584, -1.1934) by "1st Person Height", and "1st Person Angle" turns
// the look down about the body's right axis. The body faces +x here (turned
// a quarter about y), so body point (x, y, z) lies at (z, y, -x) from it.
TEST_F(SceneRaceWindow, OnBikeEyeFollowsTheHeightAndTheAngleLooksDown)
{
  Bike *bike = g_riders[1];
  dBodyID body = bike_get_rider_body(bike);
  ASSERT_TRUE(body);
  dMatrix3 quarter;
  dRFromAxisAndAngle(quarter, 0, 1, 0, M_PI / 2);
  dBodySetRotation(body, quarter);
  dBodySetPosition(body, 100, 20, 50);
  struct Case {
    double height, angle;
    float eye[3];
  };
  const Case cases[] = {
      {0, 0, {100 - 0.4f, 20.5f, 50}},
      {1, 0, {100 - 1.1933695f, 20 + 1.0583830f, 50}},
      {0.5, 40, {100 - 0.79668475f, 20 + 0.7791915f, 50}},
      {1, 20, {100 - 1.1933695f, 20 + 1.0583830f, 50}},
  };
  const double kept_height = first_person_height.value, kept_angle = first_person_angle.value;
  for (const Case &c : cases) {
    first_person_height.value = c.height;
    first_person_angle.value = c.angle;
    scene_view_onbike(bike, 1);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(g_camera_eye[k], c.eye[k], 1e-4) << "height " << c.height << " eye " << k;
    // Right stays the body's (0, 0, -1); up (-sin, cos, 0); back (cos, sin, 0):
    // the look (-back) drops `angle` degrees below the body's +x.
    const float s = (float)std::sin(c.angle * M_PI / 180), co = (float)std::cos(c.angle * M_PI / 180);
    const float want[9] = {0, -s, co, 0, co, s, -1, 0, 0};   // row-major, columns right, up, back
    for (int i = 0; i < 9; i++)
      EXPECT_NEAR(g_camera_rot[i], want[i], 1e-5) << "angle " << c.angle << " element " << i;
  }
  first_person_height.value = kept_height;
  first_person_angle.value = kept_angle;
}

// The trackside ticker on a 40-line screen (3 pixels a unit on 160 x 120):
// one 21.5-unit cell per listed rider and a blank one, in turn, a cell
// every 2 s of game time, a quarter unit down. A rider cell shows the place
// and the "%3s" number centred over 0..3 and 3..6, the name in black from
// x 6.5 and, one line under the name, the gap to the leader in white: from
// the last gate's ticks when both passed as many gates, else at the last
// gate both passed; a tick of 0 means no time.
TEST_F(SceneRaceWindow, TickerCellsShowPlaceNumberNameAndTheGapUnderTheName)
{
  restart({1, 2, 2, 2});
  ASSERT_TRUE(g_riders[3]);
  // Put back whatever the test leaves set, also when it stops early.
  struct Restore {
    bool made = g_cameras.elem_size == 0;
    int kept = g_cameras.count;
    ~Restore()
    {
      text_record_enable(0);
      font_free_all();
      for (int s = 0; s < 4; s++)
        g_slot_rider_info[s].name[0] = 0;
      g_standings_count = 0;
      g_tv_camera = -1;
      g_game_time = 0;
      g_cameras.count = kept;
      if (made) {
        grow_free(&g_cameras);
        g_cameras = GrowArray{};
      }
    }
  } restore;
  if (restore.made)
    grow_init(&g_cameras, (int)sizeof(TrackCamera));
  TrackCamera cam = {0, 10, 0, 0, 0, 0, 0, 90, 0};
  grow_append(&g_cameras, &cam);
  g_tv_camera = restore.kept;
  g_results_frozen = 0;
  font_load_all();
  text_record_enable(1);
  const char *names[4] = {"Ann", "Bob", "Cy", "Di"}, *numbers[4] = {"7", "12", "345", "9"};
  for (int s = 0; s < 4; s++) {
    snprintf(g_slot_rider_info[s].name, sizeof g_slot_rider_info[s].name, "%s", names[s]);
    snprintf(g_riders[s]->number, sizeof g_riders[s]->number, "%s", numbers[s]);
  }
  // Leader (slot 0) and slot 1 both past 5 gates, slot 1 128 ticks later;
  // slot 2 past 3 gates, 64 ticks behind at gate index 2 and not timed at 3;
  // slot 3 past 1 gate, where the leader has no time.
  g_standings_count = 4;
  g_standings[0] = {0, 5, 1000};
  g_standings[1] = {1, 5, 1128};
  g_standings[2] = {2, 3, 700};
  g_standings[3] = {3, 1, 50};
  const std::vector<int> ticks[4] = {{0, 300, 600, 800, 1000}, {}, {110, 320, 664}, {50}};
  for (int s = 0; s < 4; s++)
    for (size_t g = 0; g < ticks[s].size(); g++)
      bike_gate_set_tick(g_riders[s], (int)g, ticks[s][g]);

  struct Want {
    const char *text;
    float x, top;    // pixels: the left edge (the centre when centred) and the top
    bool centred, white;
  };
  struct Frame {
    double game_time;   // 0: places 1, 2, 3 from the left edge; 6: 4, blank, 1; 8: blank, 1, 2
    std::vector<Want> wants;
  };
  const Want lap = {"Lap 2", 152.5f, 3.75f, true, false};   // the lap box, W - 5 .. W
  const Frame frames[] = {
      {0,
       {{"1", 4.5f, 0.75f, true, true},       {"  7", 13.5f, 0.75f, true, false},
        {"Ann", 19.5f, 0.75f, false, false},  {"2", 69, 0.75f, true, true},
        {" 12", 78, 0.75f, true, false},      {"Bob", 84, 0.75f, false, false},
        {"  1.000", 84, 3.75f, false, true},  {"3", 133.5f, 0.75f, true, true},
        {"345", 142.5f, 0.75f, true, false},  {"Cy", 148.5f, 0.75f, false, false},
        {"  0.500", 148.5f, 3.75f, false, true}, lap}},
      {6,
       {{"4", 4.5f, 0.75f, true, true},          {"  9", 13.5f, 0.75f, true, false},
        {"Di", 19.5f, 0.75f, false, false},      {"1", 133.5f, 0.75f, true, true},
        {"  7", 142.5f, 0.75f, true, false},     {"Ann", 148.5f, 0.75f, false, false}, lap}},
      {8,
       {{"1", 69, 0.75f, true, true},            {"  7", 78, 0.75f, true, false},
        {"Ann", 84, 0.75f, false, false},        {"2", 133.5f, 0.75f, true, true},
        {" 12", 142.5f, 0.75f, true, false},     {"Bob", 148.5f, 0.75f, false, false},
        {"  1.000", 148.5f, 3.75f, false, true}, lap}},
  };
  for (const Frame &f : frames) {
    g_game_time = f.game_time;
    scene_view_tv();
    glFinish();
    for (const Want &w : f.wants) {
      const TextRecordEntry *e = nullptr;
      for (int i = 0; i < text_record_count(0) && !e; i++) {
        const TextRecordEntry *t = text_record_entry(0, i);
        const float x = w.centred ? (t->box[0] + t->box[2]) / 2 : t->box[0];
        if (std::string(t->text) == w.text && std::fabs(x - w.x) < 0.5f)
          e = t;
      }
      EXPECT_TRUE(e) << "time " << f.game_time << ": \"" << w.text << "\" at x " << w.x;
      if (!e)
        continue;
      EXPECT_NEAR(e->box[1], w.top, 0.25f) << w.text;
      for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(e->colour[k], w.white ? 1.0f : 0.0f) << w.text;
    }
    EXPECT_EQ(text_record_count(0), (int)f.wants.size())
        << "time " << f.game_time << ": no gap for the leader nor without a time";
    text_record_frame_end(0);
  }
}

}  // namespace
