// The HUD drawn in a real window at 640 x 480 and 1280 x 720 with the
// sample fonts and HUD images: status and table texts in the text record,
// the needle, gear cell, lean wedge, map dots, heading arrow, pit board
// and start title read back as pixels.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/font.h"
#include "core/font_window_fixture.h"
#include "core/mem.h"
#include "core/texture.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "platform/platform_fixture.h"
#include "platform/zapl.h"
#include "render/hud_fixture.h"

namespace hud_test {
namespace {

// One shape is 4:3 and the other 16:9, so a layout that mixes up width and height shows at one of
// them.
struct Size {
  int w, h;
};
const Size kSizes[] = {{640, 480}, {1280, 720}};

struct Rgb {
  int r, g, b;
};

// A test opens a window, sets the HUD globals and calls draw(), which leaves the frame's pixels in
// shot and its texts in the text record; at(), texts() and find() then read that last frame.
// Settings changed on the way are put back in TearDown, which gtest runs even after a failed
// ASSERT.
struct HudWindow : HudTest {
  std::unique_ptr<fixtures::GameFolder> folder;
  ZaplDisplay *window = nullptr;
  Size size = {};
  unsigned map_texture = 0;
  std::unique_ptr<Terrain> flat{new Terrain()};
  // Kept settings and globals.
  int saved_fps = 0, saved_time = 0, saved_speed = 0, saved_lean = 0, saved_dab = 0;
  float saved_map_scale = 1;
  const char *saved_track = nullptr;
  TexId saved_map = 0;

  static void SetUpTestSuite() { fixtures::SampleGame::make(); }
  static void TearDownTestSuite() { fixtures::SampleGame::free(); }
  void SetUp() override
  {
    HudTest::SetUp();
    if (!video_available())
      GTEST_SKIP() << "no display";
    ASSERT_TRUE(fixtures::SampleGame::made);
    folder.reset(new fixtures::GameFolder(fixtures::SampleGame::data->path));
    saved_fps = draw_fps;
    saved_time = draw_time;
    saved_speed = draw_speed;
    saved_lean = lean_indicator.selected;
    saved_dab = sticky_dab.selected;
    saved_map_scale = map_scale;
    saved_track = g_loaded_track_dir;
    saved_map = g_map_texture;
    // World positions divided by this extent give the place on the map: 128 lies at 0.25 and 384
    // at 0.75 of its side.
    flat->extent = 512;
    g_tick = 10000;   // past the start title unless a test wants it
  }
  void TearDown() override
  {
    close_window();
    folder.reset();
    draw_fps = saved_fps;
    draw_time = saved_time;
    draw_speed = saved_speed;
    lean_indicator.selected = saved_lean;
    sticky_dab.selected = saved_dab;
    map_scale = saved_map_scale;
    g_loaded_track_dir = saved_track;
    g_map_texture = saved_map;
    // ResultsTableSkipsAndPenalties sets this and leaves it set, so the tests after it depend on
    // the reset here.
    g_results_frozen = 0;
    text_record_enable(0);
    HudTest::TearDown();
  }
  void open_window(Size s)
  {
    // Textures belong to the window's GL context, so moving to another size drops the old window
    // first and loads the images again below.
    close_window();
    size = s;
    window = fixtures::open_font_window("Quorvex HUD test", s.w, s.h);
    ASSERT_TRUE(window);
    ASSERT_NE(g_font_main.gl_id, 0u);
    g_tex_tach = tex_load("!@tach.png");
    g_tex_shifter = tex_load("!@shifter.png");
    g_tex_pitboard = tex_load("!@pitboard.png");
    ASSERT_NE(g_tex_shifter, 0u);
    // A solid blue map, so the riders' colours stand out.
    unsigned char px[4 * 4 * 3];
    for (int i = 0; i < 16; i++) {
      px[i * 3] = 0;
      px[i * 3 + 1] = 0;
      px[i * 3 + 2] = 200;
    }
    glGenTextures(1, &map_texture);
    glBindTexture(GL_TEXTURE_2D, map_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
    // The default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and sampling it would not give the blue.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    text_record_enable(1);
  }
  void close_window()
  {
    if (!window)
      return;
    glDeleteTextures(1, &map_texture);
    map_texture = 0;
    g_tex_tach = g_tex_shifter = g_tex_pitboard = 0;
    fixtures::close_font_window(window);
    window = nullptr;
  }
  // One frame: cleared to mid grey, then the HUD calls.
  void draw(int slot, bool gauges, bool status)
  {
    ZaplFrame *f = nullptr;
    for (int i = 0; i < 100 && !(f = zapl_gl_begin_frame(window)); i++)
      zapl_sleep(0, 10000);
    ASSERT_TRUE(f);
    g_window_width = f->width;
    g_window_height = f->height;
    scene_set_projection(f->width, f->height, 90);
    // This grey reads back as 127 or 128, and the tests take 127 within 2 as the sign that nothing
    // was drawn at a spot.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    if (gauges)
      hud_draw_gauges(slot);
    if (status)
      hud_draw_status(slot);
    glFinish();
    // The pixels are read from the back buffer before the swap, since its contents are undefined
    // afterwards.
    glReadBuffer(GL_BACK);
    shot.resize((size_t)size.w * size.h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.w, size.h, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
    text_record_frame_end(g_tick);
    zapl_gl_swap(window);
  }
  std::vector<unsigned char> shot;
  // Pixel of the last frame, y down from the top.
  Rgb at(double x, double y) const
  {
    // glReadPixels stores the bottom row first, so the top line, y = 0, is row h - 1.
    const int xi = (int)std::floor(x), yi = size.h - 1 - (int)std::floor(y);
    if (xi < 0 || yi < 0 || xi >= size.w || yi >= size.h)
      return {-1, -1, -1};
    const unsigned char *p = &shot[((size_t)yi * size.w + xi) * 3];
    return {p[0], p[1], p[2]};
  }
  static std::vector<std::string> texts() { return fixtures::recorded_texts(); }
  static const TextRecordEntry *find(const std::string &text) { return fixtures::recorded_text(text); }
  // Half the window height in pixels: the HUD's unit at depth 1 is hh.
  double half() const { return size.h / 2.0; }
  static void finished(Bike *b) { b->finished = 1; }
};

bool near(Rgb a, Rgb b, int tol)
{
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(HudWindow, StatusLinesAndConsole)
{
  draw_fps = draw_time = draw_speed = 1;
  Bike *b = bike(0, "9");
  // Lengths are in feet: 22 ft/s x 3600 / 5280 = 15 mph.
  dBodySetLinearVel(bike_get_frame_body(b), 22, 0, 0);   // 15 mph
  const int saved_next = g_console_next, saved_shown = g_console_shown;
  for (Size s : kSizes) {
    open_window(s);
    struct Case {
      int ticks;
      double step;
      const char *time, *fps;
    };
    // Times are cut to tenths: 59.999 x 128 becomes 7679 ticks, 59.99 s, shown as 59.9. Before the
    // start the clock stays at zero, and a step of 0 shows 0 FPS instead of dividing by it.
    const Case cases[] = {
        {-50, 1.0 / 32, "Time - 0:00.0 ", "FPS - 32"},
        {(int)(59.999 * 128), 0, "Time - 0:59.9 ", "FPS - 0"},
        {(int)(61.05 * 128), 0.5, "Time - 1:01.0 ", "FPS - 2"},
        {3600 * 128, 0, "Time - 60:00.0 ", "FPS - 0"},
    };
    for (const Case &c : cases) {
      g_race_start_tick = 1000;
      g_tick = 1000 + c.ticks;
      g_frame_step_max = c.step;
      for (int i = 0; i < 5; i++)
        std::snprintf(g_console_lines[(997 + i) % CONSOLE_LINES], CONSOLE_LINE_SIZE, "console %d", i);
      g_console_next = 2;
      g_console_shown = 5;
      draw(0, false, true);
      const std::vector<std::string> t = texts();
      ASSERT_GE(t.size(), 8u) << c.time;
      EXPECT_EQ(t[0], c.fps) << c.time;
      EXPECT_EQ(t[1], c.time);
      EXPECT_EQ(t[2], "Speed - 15.00");
      for (int i = 0; i < 5; i++)
        EXPECT_EQ(t[3 + i], "console " + std::to_string(i)) << "oldest first";
      EXPECT_DOUBLE_EQ(g_frame_step_max, 0.0);
      EXPECT_DOUBLE_EQ(g_frame_step_min, 1.0);
      // Lines stand one 50th of the height apart from the top-left corner.
      const TextRecordEntry *fps = find(c.fps), *time = find(c.time);
      ASSERT_TRUE(fps && time);
      EXPECT_NEAR(fps->box[0], 0, 1.5);
      EXPECT_NEAR(time->box[1] - fps->box[1], s.h / 50.0, 1.0) << s.w;
    }
    // Offline there is no ping line; without a bike no speed line.
    draw_fps = draw_time = 0;
    draw_ping = 1;
    g_console_shown = 0;
    // Slot 7 holds no bike while draw_speed is still on, and the game is offline while draw_ping
    // is on, so an empty record covers both conditions.
    draw(7, false, true);
    EXPECT_TRUE(texts().empty());
    // Online with a slot: the ping and the server clock's lead.
    const int saved_socket = g_net_socket, saved_local = g_net_local_slot,
              saved_server = g_net_server_tick;
    g_net_socket = 5;
    g_net_local_slot = 3;
    // Ticks become milliseconds at 128 a second: 64 is 500 ms, and a server 32 ticks ahead is 250
    // ms. The ping is taken from the local slot 3, not from the viewed slot 7.
    g_slot_ping[3] = 64;
    g_net_server_tick = g_tick + 32;
    draw(7, false, true);
    EXPECT_EQ(texts(), std::vector<std::string>{"Ping - 500ms (250ms offset)"});
    g_net_local_slot = MAX_RIDERS;   // online without a slot: none
    draw(7, false, true);
    EXPECT_TRUE(texts().empty());
    // The next window size runs the offline cases again, so the network state and the switches go
    // back here rather than after the loop.
    g_net_socket = saved_socket;
    g_net_local_slot = saved_local;
    g_net_server_tick = saved_server;
    g_slot_ping[3] = 0;
    draw_ping = 0;
    draw_fps = draw_time = 1;
  }
  g_console_next = saved_next;
  g_console_shown = saved_shown;
}

TEST_F(HudWindow, ResultsTableSkipsAndPenalties)
{
  draw_fps = draw_time = draw_speed = 0;
  std::vector<Bike *> b;
  const char *numbers[] = {"1", "2", "3", "4", "5"};
  for (int s = 0; s < 5; s++)
    b.push_back(bike(s, numbers[s]));
  // Three laps of 300, 280, 290 ticks for everyone, two gates apart.
  for (int s = 0; s < 5; s++) {
    std::vector<int> t = lap_ticks({300, 280, 290});
    // One shift for all of a rider's gates leaves the laps after the first at 280 and 290, so
    // everybody's best lap is lap 2 at 280 ticks.
    for (int &v : t)
      v += s * 2;
    pass(b[s], t);
  }
  // Eight gates are three laps, 2 + 3 + 3, and each tick equals the rider's last gate: 870 + 2 x
  // slot.
  rows({{0, 8, 870}, {1, 8, 872}, {2, 8, 874}, {3, 8, 876}, {4, 8, 878}});
  finished(b[0]);
  finished(b[1]);
  finished(b[4]);
  const int saved_shown = g_console_shown;
  g_console_shown = 0;
  for (Size s : kSizes) {
    open_window(s);
    draw(1, false, true);
    std::vector<std::string> t = texts();
    ASSERT_TRUE(find("Unofficial Results"));
    EXPECT_TRUE(find("5")) << "position 5 after the skipped 3 and 4";
    // L3 is on screen too, so this relies on find() matching whole texts; padding keeps the number
    // column distinct from the positions.
    EXPECT_FALSE(find("3")) << "unfinished rows are left out";
    EXPECT_TRUE(find("  5")) << "the number column";
    EXPECT_TRUE(find("  0.000")) << "the leader";
    // 2 / 128 = 0.015625 is rounded to 0.016 here, while the lap time 280 / 128 = 2.1875 below is
    // cut to 2.187.
    EXPECT_TRUE(find("  0.016")) << "2 ticks behind";
    EXPECT_TRUE(find("0:02.187")) << "the best lap, 280 ticks";
    EXPECT_TRUE(find("(2)"));
    EXPECT_TRUE(find("L3"));
    // The viewed row is white, the others grey.
    const TextRecordEntry *viewed = find("  2"), *other = find("  1");
    ASSERT_TRUE(viewed && other);
    EXPECT_FLOAT_EQ(viewed->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(other->colour[0], 0.75f);
    // Rows stand half a line apart... one line of 50 below the headers.
    const TextRecordEntry *p1 = find("1"), *p5 = find("5");
    ASSERT_TRUE(p1 && p5);
    // Positions come from the standings but the drawn rows close up, so 5 sits two lines under 1
    // rather than four: 19.2 pixels at a height of 480.
    EXPECT_NEAR(p5->box[1] - p1->box[1], 2 * s.h / 50.0, 1.5) << "5 is the third drawn row";
  }
  // Frozen: every row, the total time and the penalty lines.
  std::memcpy(g_final_standings, g_standings, sizeof g_standings);
  // Penalties come from comparing this copy with g_standings: added ticks are seconds and missing
  // gates are laps. Going from 8 gates to 5 is one lap of three, 8 to 2 is two laps, and 256 extra
  // ticks are 2.00 s.
  g_final_standings[1].tick = 872 + 128;                 // 1.00 s charged, no lap
  g_final_standings[2] = {2, 5, 874 + 256};              // one lap removed
  g_final_standings[3] = {3, 2, 876 + 64};               // two laps removed
  g_results_frozen = 1;
  draw(1, false, true);
  EXPECT_TRUE(find("Final Results"));
  EXPECT_TRUE(find("3")) << "frozen tables list everyone";
  EXPECT_TRUE(find("Total Race Time: 0:06.796"));
  EXPECT_TRUE(find("  2 penalized 1.00 seconds for cutting track"));
  EXPECT_TRUE(find("  3 penalized 1 lap 2.00 seconds for cutting track"));
  EXPECT_TRUE(find("  4 penalized 2 laps 0.50 seconds for cutting track"));
  const TextRecordEntry *pen = find("  2 penalized 1.00 seconds for cutting track");
  ASSERT_TRUE(pen);
  EXPECT_FLOAT_EQ(pen->colour[0], 1.0f);
  EXPECT_FLOAT_EQ(pen->colour[1], 0.0f);
  g_console_shown = saved_shown;
}

TEST_F(HudWindow, NeedleGearAndLean)
{
  Bike *b = bike(0, "9");
  g_standings_count = 0;
  lean_indicator.selected = 1;
  dBodyID frame = bike_get_frame_body(b);
  for (Size s : kSizes) {
    open_window(s);
    // The dial's centre sits sc from the right and bottom edges; at 640 x 480 that is 56 pixels,
    // so the centre is (584, 424).
    const double sc = half() * 0.23340251273656992;
    const double cx = s.w - sc, cy = s.h - sc;   // tach centre, y down
    struct Case {
      float rpm;
      int gear;
      Rgb cell;
    };
    const Case cases[] = {
        {0, 0, {40, 40, 200}}, {8000, 4, {200, 40, 200}}, {12000, 5, {240, 140, 40}}};
    for (const Case &c : cases) {
      b->gear = c.gear;   // any index the cell grid has, whatever the model's box
      b->engine_speed = c.rpm / 9.549296585513721f;   // rad/s
      draw(0, true, false);
      EXPECT_TRUE(near(at(cx, cy), c.cell, 6)) << "gear " << c.gear << " at " << s.w;
      const double a = hud_needle_degrees(c.rpm) * 3.14159265358979 / 180;
      // Angle 0 points up, so x takes the sine, and y, which grows downward, loses the cosine.
      // Halfway out keeps the sample clear of the gear cell at the centre.
      const Rgb n = at(cx + std::sin(a) * 0.5 * sc, cy - std::cos(a) * 0.5 * sc);
      EXPECT_TRUE(near(n, {191, 0, 0}, 2)) << c.rpm << " rpm: " << n.r << "," << n.g << "," << n.b;
    }
    // Lean wedges: 0.6 black on the left, -0.7 red on the right.
    const double r = half() * 0.9336100509462797 * 0.9;
    for (float roll : {0.6f, -0.7f}) {
      dMatrix3 R;
      dRFromAxisAndAngle(R, 0, 0, 1, roll);
      dBodySetRotation(frame, R);
      draw(0, true, false);
      // The middle of the wedge is half the lean away from horizontal: for 0.6 it starts at the
      // left, -pi/2, and the middle is 0.3 further up; for -0.7 it starts at the right and the
      // middle is 0.35 up.
      const double mid = roll > 0 ? -1.5707963 + 0.3 : 1.5707963 - 0.35;
      const Rgb w = at(s.w / 2.0 + std::sin(mid) * r, s.h / 2.0 - std::cos(mid) * r);
      const Rgb mirror = at(s.w / 2.0 - std::sin(mid) * r, s.h / 2.0 - std::cos(mid) * r);
      EXPECT_TRUE(near(mirror, {127, 127, 127}, 2)) << roll;
      if (roll > 0) {
        EXPECT_LT(w.r, 115) << "darker";
        EXPECT_NEAR(w.r, w.b, 2) << "black";
      } else {
        EXPECT_GT(w.r, 135) << "redder";
        EXPECT_LT(w.g, 115);
      }
    }
    dMatrix3 I;
    dRSetIdentity(I);
    dBodySetRotation(frame, I);
  }
}

TEST_F(HudWindow, MapDotsArrowAndScale)
{
  g_terrain = flat.get();
  lean_indicator.selected = 0;
  Bike *leader = bike(0, "1"), *done = bike(1, "2"), *viewed = bike(2, "3");
  dBodySetPosition(bike_get_frame_body(leader), 256, 0, 128);
  dBodySetPosition(bike_get_frame_body(done), 128, 0, 384);
  dBodySetPosition(bike_get_frame_body(viewed), 384, 0, 256);
  dMatrix3 R;
  dRFromAxisAndAngle(R, 0, 1, 0, 30 * 3.14159265358979 / 180);
  dBodySetRotation(bike_get_frame_body(viewed), R);
  rows({{0, 3, 500}, {1, 3, 400}, {2, 2, 300}});
  finished(done);
  for (Size s : kSizes) {
    open_window(s);
    g_map_texture = map_texture;
    for (float scale : {1.0f, 2.0f}) {
      map_scale = scale;
      // k is the map's side in pixels, about 112 at a height of 480 and scale 1. The map hangs in
      // the top right corner, so x0 is its left edge and its y starts at 0.
      const double k = scale * half() * 0.46680502547313985, x0 = s.w - k;
      draw(7, true, false);
      EXPECT_TRUE(near(at(x0 + 0.5 * k, 0.25 * k), {0, 255, 0}, 2)) << "leader green, scale " << scale;
      EXPECT_TRUE(near(at(x0 + 0.25 * k, 0.75 * k), {64, 64, 64}, 2)) << "finished grey";
      EXPECT_TRUE(near(at(x0 + 0.9 * k, 0.9 * k), {0, 0, 200}, 2)) << "map";
      EXPECT_TRUE(near(at(x0 - 2, 0.5 * k), {127, 127, 127}, 2)) << "left of the map";
      // The leader's dot keeps its size: 2 x hh x 0.4668 / 128 pixels across.
      const double dot = half() * 0.46680502547313985 / 128;
      EXPECT_TRUE(near(at(x0 + 0.5 * k + dot + 2, 0.25 * k), {0, 0, 0}, 2) ||
                  near(at(x0 + 0.5 * k + dot + 2, 0.25 * k), {0, 0, 200}, 2))
          << "outside the green square";
    }
    // The watched rider's arrow: its red tail lies along +h, its tip toward -h.
    map_scale = 1;
    const double k = half() * 0.46680502547313985, x0 = s.w - k;
    draw(2, true, false);
    const double a = 0.0234375 * k, hx = 0.5, hz = 0.8660254;
    // 384 / 512 and 256 / 512 place the watched rider. The samples lie 1.5 a to either side along
    // the heading, about 4 pixels at a height of 480.
    const double bx = x0 + 0.75 * k, bz = 0.5 * k;
    EXPECT_TRUE(near(at(bx + hx * 1.5 * a, bz + hz * 1.5 * a), {255, 0, 0}, 2)) << s.w;
    EXPECT_FALSE(near(at(bx - hx * 1.5 * a, bz - hz * 1.5 * a), {255, 0, 0}, 2)) << s.w;
    // No map texture: nothing drawn there.
    g_map_texture = 0;
    draw(2, true, false);
    EXPECT_TRUE(near(at(x0 + 0.75 * k, 0.5 * k), {127, 127, 127}, 2));
  }
}

TEST_F(HudWindow, PitBoardTitleAndNoBike)
{
  lean_indicator.selected = 0;
  g_loaded_track_dir = "testtrack";
  const int saved_d = g_race_duration_ticks, saved_e = g_race_extra_laps;
  g_race_duration_ticks = 0;
  g_race_extra_laps = 1000;
  Bike *b = bike(0, "9");
  pass(b, {100, 200});
  for (Size s : kSizes) {
    open_window(s);
    rows({{0, 2, 200}});
    // Below 256 the title is at full strength; 320 is 64 of the 128 fade ticks in, hence 0.5, and
    // at 384 the text is not drawn at all.
    g_tick = 96;
    draw(0, true, false);
    EXPECT_TRUE(find("9")) << "the bike number";
    EXPECT_TRUE(find("L2 P1"));
    EXPECT_TRUE(find("+0.0 ")) << "a lone ranked rider";
    const TextRecordEntry *title = find("testtrack"), *length = find("1000 laps");
    ASSERT_TRUE(title && length);
    EXPECT_NEAR((title->box[0] + title->box[2]) / 2, s.w / 2.0, 2) << "centred";
    EXPECT_NEAR((length->box[0] + length->box[2]) / 2, s.w / 2.0, 2);
    EXPECT_FLOAT_EQ(title->colour[3], 1.0f);
    // The board is light under the writing.
    const Rgb board = at(0.05 * half() * 0.6227, s.h - 0.5 * half() * 0.6227);
    EXPECT_GT(board.r, 180) << s.w;
    g_tick = 320;
    draw(0, true, false);
    ASSERT_TRUE(find("testtrack"));
    EXPECT_NEAR(find("testtrack")->colour[3], 0.5f, 1e-4) << "half faded at 2.5 s";
    g_tick = 384;
    draw(0, true, false);
    EXPECT_FALSE(find("testtrack")) << "gone from 3 s on";
    // Unranked: a gap of 0 and no band.
    g_standings_count = 0;
    draw(0, true, false);
    EXPECT_TRUE(find("+0.0 "));
    EXPECT_TRUE(find("L2 P1"));
    // No bike in the slot: only the map and the title.
    g_tick = 96;
    draw(42, true, false);
    EXPECT_EQ(texts().size(), 2u);
    EXPECT_TRUE(find("testtrack"));
  }
  g_race_duration_ticks = saved_d;
  g_race_extra_laps = saved_e;
}

// The plot's vertices through GL feedback: the oldest sample first, a
// write index of 1024 (nothing written yet) starting at 0, NaN at -1.
TEST_F(HudWindow, GraphPlotOrderAndBrokenValues)
{
  open_window(kSizes[0]);
  const float values[4] = {0.1f, 0.2f, NAN, 0.4f}, weights[4] = {0, 0.5f, 1, 0};
  const float a[4] = {0, 1, 0, 1}, b[4] = {1, 0, 0, 1};
  struct Case {
    int start;
    float y[4];
  };
  // A start outside 0..3 falls back to 0, as 1024 and -7 show, while 2 gives the order 2, 3, 0, 1,
  // so the broken sample comes first.
  const Case cases[] = {{1024, {0.1f, 0.2f, -1, 0.4f}}, {0, {0.1f, 0.2f, -1, 0.4f}},
                        {2, {-1, 0.4f, 0.1f, 0.2f}}, {-7, {0.1f, 0.2f, -1, 0.4f}}};
  for (const Case &c : cases) {
    // With identity matrices and a height of 480, y maps to (y + 1) x 240, which the loop below
    // undoes.
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<float> fb(256);
    glFeedbackBuffer((int)fb.size(), GL_3D_COLOR, fb.data());
    glRenderMode(GL_FEEDBACK);
    glBegin(GL_LINE_STRIP);
    hud_graph_plot(values, weights, a, b, 4, c.start, 1.0f);
    glEnd();
    // Leaving feedback mode returns the number of floats written, or a negative count on overflow,
    // which skips the loop and fails the size check. Three segments need 3 x 15 = 45 of the 256.
    const int n = glRenderMode(GL_RENDER);
    // Line tokens: 3 (x y z) + 4 (rgba) per vertex, two vertices each.
    std::vector<float> ys, reds;
    for (int i = 0; i < n;) {
      const int token = (int)fb[i++];
      if (token != GL_LINE_TOKEN && token != GL_LINE_RESET_TOKEN)
        break;
      // Segments of a strip share end points, so both vertices count for the first segment and
      // just the second one after that: three segments give four samples.
      for (int v = 0; v < 2; v++, i += 7)
        if (ys.empty() || v == 1) {
          ys.push_back(fb[i + 1] / 240.0f - 1.0f);
          reds.push_back(fb[i + 3]);
        }
    }
    ASSERT_EQ(ys.size(), 4u) << "start " << c.start;
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(ys[k], c.y[k], 0.01f) << "start " << c.start << " vertex " << k;
    // Sample 1 has weight 0.5 and red goes from 0 in a to 1 in b, so 0 + 0.5 x (1 - 0) = 0.5.
    if (c.start == 0) {
      EXPECT_NEAR(reds[1], 0.5f, 0.01f) << "A + w (B - A)";
    }
  }
}

}  // namespace
}  // namespace hud_test
