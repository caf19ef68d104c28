/*
 * Drives the frame loop one frame at a time on a clock the tests set, and checks what it decided.
 * A test queues stamped key events with push and calls frame with the time that passes; the loop
 * paces itself, splits that time into ticks and calls its hooks, which record into calls. The loop
 * also works on globals such as g_menu_id, g_riders and g_net_socket, so tables that run whole
 * frames call SetUp and TearDown around a row. Single steps such as frame_pacing, frame_view_fixup
 * and frame_tick are also called directly, with their inputs set by hand. The last tests cover the
 * environment variables that script keys and end the run.
 */
#include "frontend/frame_loop_fixture.h"

#include "core/file_fixtures.h"
#include "platform/zapl.h"

#include <cmath>
#include <unistd.h>

using namespace fl_test;

namespace {

// One tick in seconds, 0.0078125. It is a power of two, so whole multiples of it are exact in a
// double and tick edges don't drift by rounding.
constexpr double kTick = 1.0 / 128.0;

// ---- Pacing ---------------------------------------------------------------------

TEST_F(FrameLoopTest, PacingTable)
{
  // The tick count is the step in ticks rounded up: 0.05 s is 6.4 ticks and runs 7, 1/30 s is 4.27
  // ticks and runs 5. The 0.3 s row is cut to 0.125 s, exactly 16 ticks, so a long stall can't
  // bring a flood of ticks.
  struct Case {
    const char *name;
    double elapsed, lock_fps;
    int warp;
    double step;
    int sleeps;      // sleeps taken
    int ticks;       // ticks the frame runs
  };
  const Case cases[] = {
      {"short frame sleeps to one tick", 0.001, 0, 0, kTick, 1, 1},
      {"0.05 s", 0.05, 0, 0, 0.05, 0, 7},
      {"0.3 s is capped at 16 ticks", 0.3, 0, 0, 0.125, 0, 16},
      {"lock-fps 30, fast frame", 0.01, 30, 0, 1.0 / 30, 1, 5},
      {"lock-fps 30, slow frame", 0.2, 30, 0, 1.0 / 30, 0, 5},
      {"warp", 0.001, 0, 1, 100 * kTick, 0, 100},
  };
  for (const Case &c : cases) {
    // A fresh loop and zeroed records for the row: the sleep and tick counts below are absolute,
    // so anything left from the row before would be added in.
    SetUp();
    loop.lock_fps = c.lock_fps;
    loop.warp = c.warp;
    ASSERT_EQ(frame(c.elapsed), 1) << c.name;
    EXPECT_NEAR(loop.target_time, c.step, 1e-9) << c.name;
    EXPECT_NEAR(g_frame_step_max, c.step, 1e-9) << c.name;
    EXPECT_EQ((int)g_sleeps.size(), c.sleeps) << c.name;
    EXPECT_EQ(calls.race_step, c.ticks) << c.name;
    // The sleep fills up what the frame left of its period: at 30 fps a frame of 0.01 s sleeps
    // 0.0233 s. The slow row, 0.2 s, is past its period already and must not sleep.
    if (c.lock_fps > 0 && c.sleeps) {
      EXPECT_NEAR(g_sleeps[0], 1.0 / c.lock_fps - c.elapsed, 1e-9) << c.name;
    }
    TearDown();
  }
}

TEST_F(FrameLoopTest, OnlineFactorTable)
{
  // The row names speak of our clock, so "ahead" goes with a negative d. Being ahead slows our
  // time below 1, being behind speeds it up. Before the start it may run up to 4 times as fast; in
  // the race one second behind gives just 1.125, so riders don't see time jump.
  struct Case {
    const char *name;
    double d;          // seconds the server is ahead
    int racing;
    double factor;
  };
  const Case cases[] = {
      {"far ahead", -2, 1, 0.5},          {"half a second ahead", -0.5, 1, 0.75},
      {"pre-start behind 0.5", 0.5, 0, 2.5}, {"pre-start behind 3", 3, 0, 4},
      {"racing behind 0.05", 0.05, 1, 1.05}, {"racing behind 1", 1, 1, 1.125},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(frame_clock_factor(c.d, !c.racing), c.factor, 1e-9) << c.name;
  // From the clocks: a server tick below ours is a negative difference.
  EXPECT_NEAR(frame_online_factor(0, 1000, 0), 0.5, 1e-9);
  // The arguments are the server's tick, ours and the race's start tick. The server's tick is held
  // plus one, hence the 1 in these sums: 1000 + 1 - 64 is 64 ticks, half a second, below ours, so
  // d is -0.5 and the factor 0.75.
  EXPECT_NEAR(frame_online_factor(1000 + 1 - 64, 1000, 0), 0.75, 1e-9);
  // A start tick of 5000 is still to come, so half a second behind takes the pre-start factor 2.5.
  // The next line has its start at 0 and takes the racing one.
  EXPECT_NEAR(frame_online_factor(1000 + 1 + 64, 1000, 5000), 2.5, 1e-9);
  EXPECT_NEAR(frame_online_factor(1000 + 1 + 128, 1000, 0), 1.125, 1e-9);
  // Online the factor scales the step, and lock-fps and warp do not apply.
  g_net_socket = 3;
  g_net_target = "server";
  // Stored plus one again, so the server is at tick 64 while ours is 0. The expected step is 0.05
  // * 2.5 = 0.125 s; lock-fps would have made it 1/30 s and warp 100 ticks.
  g_net_server_tick = 1 + 64;   // half a second behind before the start
  g_race_start_tick = 5000;
  loop.lock_fps = 30;
  loop.warp = 1;
  frame(0.05);
  EXPECT_NEAR(loop.target_time, 0.05 * 2.5, 1e-9);
  EXPECT_NEAR(g_frame_step_max, 0.05, 1e-9) << "the statistics keep the unscaled step";
}

TEST_F(FrameLoopTest, HistogramBuckets)
{
  // The 200 tick row guards the end of the array: such a frame must be counted in the last of the
  // eight buckets, not past it.
  struct Case {
    double ticks;
    int bucket;
  };
  const Case cases[] = {{0.5, 0}, {1, 1}, {3, 2}, {200, 7}};
  for (const Case &c : cases) {
    memset(g_fps_histogram, 0, sizeof g_fps_histogram);
    // Set from the loop's own prev_time, so the frame is exactly c.ticks long whatever the earlier
    // rows did to the clock.
    g_now = loop.prev_time + c.ticks * kTick;
    frame_pacing(&loop);
    for (int b = 0; b < 8; b++)
      EXPECT_EQ(g_fps_histogram[b], b == c.bucket ? 1 : 0) << c.ticks << " ticks, bucket " << b;
  }
}

// ---- Ticks and events -------------------------------------------------------------

std::vector<float> throttles(const Calls &calls)
{
  // One entry for each time the controls were applied. With a local rider and no menu that is once
  // per tick, so index 0 is the first tick of the run.
  std::vector<float> out;
  for (const RiderControls &c : calls.applied)
    out.push_back(c.throttle);
  return out;
}

TEST_F(FrameLoopTest, KeyActsInTheTicksBetweenItsStamps)
{
  // Tick n falls n ticks after the start and sees the events stamped up to then. A press at 2.5 is
  // first seen by tick 3, index 2; the release at 5.5 by tick 6, index 5. A press and release that
  // reach the same tick are both taken before the controls are read, so they leave 0.
  struct Case {
    const char *name;
    double press, release;   // in ticks after the frame's start
    std::vector<float> expect;
  };
  const Case cases[] = {
      {"held from tick 3 to 5", 2.5, 5.5, {0, 0, 1, 1, 1, 0, 0, 0}},
      {"between two tick moments", 2.2, 2.6, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"stamped after the frame's reading", 9, 9.5, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SetUp();
    ride_local();
    push(kThrottle, 1, at_tick(c.press));
    push(kThrottle, 0, at_tick(c.release));
    frame(8 * kTick);
    EXPECT_EQ(throttles(calls), c.expect) << c.name;
    TearDown();
  }
}

TEST_F(FrameLoopTest, LateStampsGoToTheLastTick)
{
  ride_local();
  // Twelve ticks past the end of the frame. The event is neither lost nor kept for later: the
  // frame's last tick takes it.
  push(kThrottle, 1, at_tick(20));
  frame(8 * kTick);
  EXPECT_EQ(throttles(calls), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(FrameLoopTest, LeftAndRightCancel)
{
  ride_local();
  push(kLeft, 1, at_tick(0));
  push(kRight, 1, at_tick(0));
  frame(kTick);
  ASSERT_EQ(calls.applied.size(), 1u);
  EXPECT_EQ(calls.applied[0].steer, 0.0f);
  // at_tick counts from the start of the test, not of the frame, so 1.5 lies in the second of
  // these one-tick frames.
  push(kRight, 0, at_tick(1.5));
  frame(kTick);
  EXPECT_EQ(calls.applied.back().steer, 1.0f) << "left alone steers left";
}

TEST_F(FrameLoopTest, ReleaseUnderAMenuClears)
{
  ride_local();
  push(kThrottle, 1, at_tick(0));
  frame(kTick);
  ASSERT_EQ(calls.applied.back().throttle, 1.0f);
  g_menu_id = 3;
  push(kThrottle, 0, at_tick(1.5));
  frame(kTick);
  // Under a menu the local rider's controls are not applied, so the release can't be seen in
  // calls.applied yet. Closing the menu and running one more tick shows that the held state was
  // cleared meanwhile and the throttle doesn't stick.
  g_menu_id = -1;
  frame(kTick);
  EXPECT_EQ(calls.applied.back().throttle, 0.0f);
  EXPECT_EQ(calls.menu_key, 0) << "a release is not a menu key";
}

TEST_F(FrameLoopTest, EscOpensTheMainMenuAndReachesItsHandler)
{
  push(kEsc, 1, at_tick(0));
  frame(kTick);
  EXPECT_EQ(g_menu_id, 0);
  ASSERT_EQ(calls.menu_codes, std::vector<uint32_t>{kEsc});
  // A second press without a release between: opening and closing act on presses alone. The count
  // of menu keys stays at 1, since this press closes the menu instead of being handed to it.
  push(kEsc, 1, at_tick(1.5));
  frame(kTick);
  EXPECT_EQ(g_menu_id, -1);
  EXPECT_EQ(calls.menu_key, 1) << "closing esc does not reach a menu";
}

TEST_F(FrameLoopTest, CloseRequestsQuit)
{
  push(kClose, 1, at_tick(0));
  // The frame that gets the request is still finished and returns 1; the flag is looked at by the
  // next one.
  EXPECT_EQ(frame(kTick), 1);
  EXPECT_EQ(g_quit_requested, 1);
  EXPECT_EQ(frame(kTick), 0) << "the next frame ends the loop";
}

TEST_F(FrameLoopTest, MenuOverTheLocalRiderEndsTheTickBeforeControls)
{
  // Offline a menu over the local rider stops the whole tick, so the race stands still. A robot's
  // race goes on behind the menu, and online the network call must still be made although the
  // rider gets no controls.
  struct Case {
    const char *name;
    int local, menu;
    const char *server;
    int apply, net, steps;
  };
  const Case cases[] = {
      {"local, no menu", 1, -1, nullptr, 1, 1, 1},
      {"local under a menu", 1, 0, nullptr, 0, 0, 0},
      {"robot under a menu", 0, 0, nullptr, 0, 1, 1},
      {"local under a menu online", 1, 0, "server", 0, 1, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    ride_local();
    g_rider_kind[0] = c.local ? RIDER_LOCAL : RIDER_ROBOT;
    g_menu_id = c.menu;
    g_net_target = c.server;
    if (c.server)
      g_net_socket = 3;
    frame(kTick);
    EXPECT_EQ(calls.apply, c.apply) << c.name;
    EXPECT_EQ(calls.net, c.net) << c.name;
    EXPECT_EQ(calls.race_step, c.steps) << c.name;
    TearDown();
  }
}

// Pause is a toggle, and each frame here is 4 ticks, so the step counts below tell at which tick
// the state changed.
TEST_F(FrameLoopTest, PauseAndStep)
{
  ride_local();
  push(kPause, 1, at_tick(1));
  frame(4 * kTick);
  EXPECT_EQ(loop.paused, 1);
  EXPECT_EQ(calls.race_step, 0) << "the tick that pauses does not step";
  push(kStep, 1, at_tick(4.5));
  frame(4 * kTick);
  EXPECT_EQ(calls.race_step, 1) << "one step per Step press";
  // Tick 9 takes this press and already steps, as do ticks 10 to 12: 4 steps on top of the single
  // one make 5. Unpausing thus acts in its own tick, as pausing does.
  push(kPause, 1, at_tick(8.5));
  frame(4 * kTick);
  EXPECT_EQ(loop.paused, 0);
  EXPECT_EQ(calls.race_step, 5);
  // Online the key does nothing and the flag stays clear.
  g_net_target = "server";
  g_net_socket = 3;
  // Not 0, which would mean that no tick of the server has come yet and would hold the race for
  // that reason.
  g_net_server_tick = 1;
  push(kPause, 1, at_tick(12.5));
  frame(4 * kTick);
  EXPECT_EQ(loop.paused, 0);
}

TEST_F(FrameLoopTest, OnlineRaceWaitsForTheServersTick)
{
  g_net_target = "server";
  g_net_socket = 3;
  // 0 stands for "nothing heard from the server"; that is why real ticks are stored plus one. The
  // race must not step on it, but the network call is still made.
  g_net_server_tick = 0;
  g_riders[0] = fake_bike(0);
  frame(kTick);
  EXPECT_EQ(calls.race_step, 0);
  EXPECT_EQ(calls.net, 1);
}

TEST_F(FrameLoopTest, BackingUpAbortsATimeTrialAttempt)
{
  struct Case {
    int time_trial, abort_choice;
    int resets;
  };
  const Case cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
  for (const Case &c : cases) {
    SetUp();
    ride_local();
    g_time_trial = c.time_trial;
    // The choice is a global setting that outlives the test, so it is put back as soon as the
    // frame has run.
    int saved = time_trial_abort.selected;
    time_trial_abort.selected = c.abort_choice;
    push(kBackUp, 1, at_tick(0));
    frame(kTick);
    time_trial_abort.selected = saved;
    EXPECT_EQ(calls.reset, c.resets) << c.time_trial << " " << c.abort_choice;
    TearDown();
  }
}

TEST_F(FrameLoopTest, ChatOpensTheConsoleOutsideTheEditor)
{
  ride_local();
  push(kChat, 1, at_tick(0));
  frame(kTick);
  EXPECT_EQ(g_menu_id, 16);
  g_menu_id = -1;
  loop.editor_enabled = 1;
  // The view decides who gets the key, so the same press that opened the console above now goes to
  // the editor.
  loop.view = VIEW_EDITOR;
  push(kChat, 1, at_tick(1.5));
  frame(kTick);
  EXPECT_EQ(g_menu_id, -1);
  EXPECT_EQ(calls.editor_key, 1) << "in the editor the key goes to the editor";
  EXPECT_EQ(calls.editor_tick, 1);
  EXPECT_EQ(calls.race_step, 0) << "the console over the local rider, then the editor's tick, end the ticks";
}

TEST_F(FrameLoopTest, MouseReleasesOverAMenuStillReachTheEditor)
{
  g_key_codes[KC_CURSOR_LEFT] = 0x2000;
  g_key_codes[KC_CURSOR_RIGHT] = 0x2002;
  ride_local();
  loop.editor_enabled = 1;
  loop.view = VIEW_EDITOR;
  g_menu_id = 0;
  // Of these four events the editor may see two. It takes presses and releases separately, so a
  // button that went down before the menu opened needs its release, or the editor would go on
  // taking it as held.
  push(0x2000, 1, at_tick(0));   // a press belongs to the menu
  push(0x2000, 0, at_tick(0));
  push(0x2002, 0, at_tick(0));
  push('a', 0, at_tick(0));
  frame(kTick);
  EXPECT_EQ(calls.editor_key, 2) << "the two button releases, nothing else";
  loop.view = VIEW_CHASE;
  push(0x2000, 0, at_tick(1));
  frame(kTick);
  EXPECT_EQ(calls.editor_key, 2) << "not outside the editor's view";
}

TEST_F(FrameLoopTest, RewindAndSkipSeekTheDemo)
{
  bind(&rewind_key, "\\", 0x102b);
  bind(&skip_key, "/", 0x1035);
  g_riders[0] = fake_bike(0);
  // Both events carry the same stamp, so the expected order of the seeks also fixes that events of
  // one tick are handled in the order they were queued.
  push(0x102b, 1, at_tick(0));
  push(0x1035, 1, at_tick(0));
  frame(kTick);
  EXPECT_EQ(calls.seeks, (std::vector<double>{-1.0, 1.0}));
}

// ---- Axes ----------------------------------------------------------------------------

TEST(FrameAxis, EndsAndRawValues)
{
  // The value is (raw / 32768 - zero) / (one - zero), held to 0..1. For the ends -1 and 1, raw
  // 16384 is 0.5 and gives 1.5 / 2 = 0.75; for the reversed ends 1 and 0 it gives -0.5 / -1 = 0.5.
  // Equal ends would divide by zero and an end may be NaN; both must give 0, an axis at rest.
  struct Case {
    float zero, one;
    int raw;
    float value;
  };
  const Case cases[] = {
      {-1, 1, -32767, 0.0000153f}, {-1, 1, 0, 0.5f},   {-1, 1, 16384, 0.75f},
      {-1, 1, 32767, 0.9999847f},  {0, 1, -32767, 0},  {0, 1, 0, 0},
      {0, 1, 16384, 0.5f},         {0, 1, 32767, 0.99997f}, {1, 0, -32767, 1},
      {1, 0, 0, 1},                {1, 0, 16384, 0.5f}, {1, 0, 32767, 0.0000305f},
      {0.5f, 0.5f, -32767, 0},     {0.5f, 0.5f, 0, 0},  {0.5f, 0.5f, 16384, 0},
      {0.5f, 0.5f, 32767, 0},      {NAN, 1, 100, 0},    {0, NAN, 100, 0},
  };
  for (const Case &c : cases) {
    float v = frame_axis_value(c.raw, c.zero, c.one);
    EXPECT_NEAR(v, c.value, 1e-5) << "(" << c.zero << "," << c.one << ") at " << c.raw;
    // A NaN fails both comparisons, so it can't pass as being in range.
    EXPECT_TRUE(v >= 0 && v <= 1) << "(" << c.zero << "," << c.one << ") at " << c.raw;
  }
}

// ---- Views ----------------------------------------------------------------------------

TEST_F(FrameLoopTest, ViewFixupTable)
{
  // Views are 0 on-bike, 2 editor, 3 chase, 4 TV and 5 no track. The missing track outranks the
  // rest: the last row has a local bike and still goes to 5. The rows set every input themselves,
  // so they need no SetUp between them.
  struct Case {
    const char *name;
    int track, bike, local, view_in, view_out;
  };
  const Case cases[] = {
      {"track loaded leaves view 5", 1, 1, 0, 5, 0},
      {"local rider in view 4 goes on-bike", 1, 1, 1, 4, 0},
      {"local rider keeps the chase view", 1, 1, 1, 3, 3},
      {"local rider keeps the editor", 1, 1, 1, 2, 2},
      {"robot keeps the TV view", 1, 1, 0, 4, 4},
      {"no bike gives view 4", 1, 0, 0, 0, 4},
      {"no track gives view 5", 0, 1, 1, 0, 5},
  };
  for (const Case &c : cases) {
    g_track_dir = c.track ? "testtrack" : nullptr;
    g_riders[0] = c.bike ? fake_bike(0) : nullptr;
    g_rider_kind[0] = c.local ? RIDER_LOCAL : RIDER_ROBOT;
    loop.view = c.view_in;
    frame_view_fixup(&loop);
    EXPECT_EQ(loop.view, c.view_out) << c.name;
  }
}

TEST_F(FrameLoopTest, TabCycle)
{
  // The cycle is 0, 2, 3, 4 and back to 0, with 2 left out while the editor is off. View 5 is not
  // part of it, so Tab can't leave it.
  struct Case {
    int editor, view_in, view_out;
  };
  const Case cases[] = {{0, 0, 3}, {1, 0, 2}, {1, 2, 3}, {0, 3, 4}, {0, 4, 0}, {1, 5, 5}};
  for (const Case &c : cases) {
    SetUp();
    // Leaving the editor lifts real bikes only; the editor case has none.
    g_riders[0] = c.view_in == VIEW_EDITOR ? nullptr : fake_bike(0);
    g_rider_kind[0] = RIDER_ROBOT;
    if (c.view_in == VIEW_NO_TRACK)
      g_track_dir = nullptr;
    loop.editor_enabled = c.editor;
    loop.view = c.view_in;
    // frame_tick is called without the frame around it, so the test supplies what it reads: the
    // menu last seen, the present time and a target of one tick.
    loop.menu_seen = g_menu_id;
    push(9, 1, at_tick(0));
    g_now = at_tick(1);
    loop.now = g_now;
    loop.target_time = kTick;
    frame_tick(&loop);
    EXPECT_EQ(loop.view, c.view_out) << "editor " << c.editor << " from view " << c.view_in;
    TearDown();
  }
}

TEST_F(FrameLoopTest, PreviousAndNextBike)
{
  struct Case {
    const char *name;
    int viewed, direction, local, spy_on;
    int count;
    int expect;
  };
  const Case cases[] = {
      {"previous on the leader", 5, -1, 0, 0, 3, 5},
      {"next on the last", 9, 1, 0, 0, 3, 9},
      {"previous from the middle", 7, -1, 0, 0, 3, 5},
      {"next from the middle", 7, 1, 0, 0, 3, 9},
      {"absent rider, previous is the last", 2, -1, 0, 0, 3, 9},
      {"local rider without spy stays", 7, 1, 1, 0, 3, 7},
      {"local rider with spy moves", 7, 1, 1, 1, 3, 9},
      {"empty running order", 7, 1, 0, 0, 0, 7},
  };
  for (const Case &c : cases) {
    // Running order of slots 5, 7 and 9, with 10, 9 and 8 gates. Moving goes by place in this
    // list, not by slot number, and stops at both ends instead of wrapping. A rider not in the
    // list counts as behind the last, so previous from slot 2 gives 9.
    g_standings[0] = {5, 10, 100};
    g_standings[1] = {7, 9, 110};
    g_standings[2] = {9, 8, 120};
    g_standings_count = c.count;
    g_viewed_slot = c.viewed;
    g_rider_kind[c.viewed] = c.local ? RIDER_LOCAL : RIDER_ROBOT;
    spy = c.spy_on;
    frame_previous_next(&loop, c.direction);
    EXPECT_EQ(g_viewed_slot, c.expect) << c.name;
    // The slots are shared between rows; a slot left as local would change the row that views it
    // next.
    g_rider_kind[c.viewed] = RIDER_REPLAYED;
  }
  // Watching online (not racing) the local rider may look around.
  g_net_socket = 3;
  g_standings_count = 3;
  g_viewed_slot = 7;
  g_rider_kind[7] = RIDER_LOCAL;
  // With spy off this is the row that stayed at 7 above. What lets it move is the open socket with
  // no g_net_target, which a race online would have set.
  spy = 0;
  frame_previous_next(&loop, 1);
  EXPECT_EQ(g_viewed_slot, 9);
}

TEST_F(FrameLoopTest, DigitsPickTheTrackCamera)
{
  // Digit n picks camera n - 1, held to the last one: with 2 cameras key 7 gives 1. Key 0 gives
  // -1, and so does any of the tested digits when the track has no cameras.
  struct Case {
    int cameras;
    uint32_t digit;
    int expect;
  };
  const Case cases[] = {{0, '0', -1}, {0, '1', -1}, {0, '9', -1},
                        {2, '0', -1}, {2, '1', 0},  {2, '2', 1}, {2, '7', 1}};
  for (const Case &c : cases) {
    SetUp();
    g_riders[0] = fake_bike(0);
    loop.tv_cameras = c.cameras;
    // A value no row expects, so a key that did nothing can't pass.
    g_tv_camera = 5;
    push(c.digit, 1, at_tick(0));
    frame(kTick);
    EXPECT_EQ(g_tv_camera, c.expect) << c.cameras << " cameras, key " << (char)c.digit;
    TearDown();
  }
}

// ---- Engine sound volumes -------------------------------------------------------------------

TEST_F(FrameLoopTest, EngineVolumes)
{
  // A menu over another rider turns the sound down to a quarter, 0.25 and 0.2, while one over the
  // local rider silences it. In hidden, -1 hides nobody.
  struct Case {
    const char *name;
    int paused, view, menu, local, hidden;
    float viewed, other;
  };
  // volume 10 and comp_volume 8: the viewed rider at 1, the others at 0.8.
  const Case cases[] = {
      {"racing", 0, 0, -1, 1, -1, 1.0f, 0.8f},
      {"paused", 1, 0, -1, 1, -1, 0, 0},
      {"editor", 0, 2, -1, 1, -1, 0, 0},
      {"menu over the local rider", 0, 0, 0, 1, -1, 0, 0},
      {"menu over another rider", 0, 4, 0, 0, -1, 0.25f, 0.2f},
      {"hidden other rider", 0, 0, -1, 1, 1, 1.0f, 0},
  };
  const double saved_volume = volume.value, saved_comp = comp_volume.value;
  volume.value = 10;
  comp_volume.value = 8;
  for (const Case &c : cases) {
    calls.sounds.clear();
    calls.hidden_slot = c.hidden;
    g_riders[0] = fake_bike(0);
    g_riders[1] = fake_bike(1);
    g_rider_kind[0] = c.local ? RIDER_LOCAL : RIDER_ROBOT;
    loop.viewed_local = c.local;
    loop.paused = c.paused;
    loop.view = c.view;
    g_menu_id = c.menu;
    frame_engine_sounds(&loop);
    // Silent bikes are still updated, with volume 0. Skipping the call instead would leave an
    // engine running at its last volume.
    ASSERT_EQ(calls.sounds.size(), 2u) << c.name;
    EXPECT_EQ(calls.sounds[0].first, 0) << c.name;
    EXPECT_NEAR(calls.sounds[0].second, c.viewed, 1e-6) << c.name;
    EXPECT_NEAR(calls.sounds[1].second, c.other, 1e-6) << c.name;
  }
  // A bike without a voice gets no update.
  calls.sounds.clear();
  g_frame_hooks.engine_sound_voiced = [](int slot) { return (int)(slot == 1); };
  frame_engine_sounds(&loop);
  ASSERT_EQ(calls.sounds.size(), 1u);
  EXPECT_EQ(calls.sounds[0].first, 1);
  volume.value = saved_volume;
  comp_volume.value = saved_comp;
}

// ---- Warp restart ---------------------------------------------------------------------------

TEST(FrameLeaderLap, Table)
{
  // Below the first lap's gates the lap is 0, after that 1 + (gates - first) / normal in whole
  // numbers: 8 gates give 1 + 5 / 5 = 2. A normal lap of 0 gates would divide by zero and gives
  // -1.
  struct Case {
    int gates, first, normal, lap;
  };
  const Case cases[] = {{0, 3, 5, 0}, {2, 3, 5, 0}, {3, 3, 5, 1}, {7, 3, 5, 1},
                        {8, 3, 5, 2}, {13, 3, 5, 3}, {10, 3, 0, -1}, {0, 0, 0, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(frame_leader_lap(c.gates, c.first, c.normal), c.lap)
        << c.gates << " gates, laps of " << c.first << " and " << c.normal;
}

TEST_F(FrameLoopTest, WarpRestartsWithTheLineupRotated)
{
  const int saved_first = g_firstlap_len, saved_normal = g_normallap_len;
  const int saved_final = g_race_final_lap;
  g_firstlap_len = 3;
  g_normallap_len = 5;
  g_race_final_lap = 2;
  // Two different marks at the two ends of the lineup, so that the rotation by one, with the last
  // slot wrapping to the front, shows in slots 0 and 1.
  g_lineup[0] = 1;
  g_lineup[MAX_RIDERS - 1] = 2;
  loop.warp = 1;
  // The empty running order restarts nothing.
  frame_warp_restart(&loop);
  EXPECT_EQ(calls.restart, 0);
  g_standings[0] = {4, 7, 0};   // lap 1 of 2
  g_standings_count = 1;
  frame_warp_restart(&loop);
  EXPECT_EQ(calls.restart, 0);
  // With laps of 3 and then 5 gates, 7 gates are 1 + 4 / 5 = lap 1 and 8 gates are lap 2, the
  // final one. This one gate is what sets off the restart.
  g_standings[0].gates = 8;     // lap 2 reached
  const double saved_minutes = minutes.value, saved_laps = laps.value;
  minutes.value = 1.5;
  laps.value = 3.7;
  frame_warp_restart(&loop);
  minutes.value = saved_minutes;
  laps.value = saved_laps;
  ASSERT_EQ(calls.restart, 1);
  EXPECT_EQ(calls.restart_lineup0, 2) << "slot 159 moved to slot 0";
  EXPECT_EQ(calls.restart_lineup1, 1) << "slot 0 moved to slot 1";
  // The minutes are passed on as ticks, 1.5 * 60 * 128 = 11520, and the laps are cut to a whole
  // number, 3.7 to 3.
  EXPECT_EQ(calls.restart_args, (std::vector<int>{record.selected, 11520, 3, skill.selected}));
  g_firstlap_len = saved_first;
  g_normallap_len = saved_normal;
  g_race_final_lap = saved_final;
}

// ---- Quit seam and mouse -------------------------------------------------------------------

TEST_F(FrameLoopTest, QuitAfterTicksRunsNoFurtherTick)
{
  loop.quit_after_ticks = 10;
  EXPECT_EQ(frame(8 * kTick), 1);
  // Cut short after 2 of its 8 ticks, as the limit falls inside the frame. It still returns 1; the
  // quit shows in the next return value.
  EXPECT_EQ(frame(8 * kTick), 1);
  EXPECT_EQ(loop.ticks_run, 10);
  EXPECT_EQ(calls.race_step, 10);
  EXPECT_EQ(g_quit_requested, 1);
  EXPECT_EQ(frame(8 * kTick), 0);
  EXPECT_EQ(calls.race_step, 10);
}

TEST_F(FrameLoopTest, MouseHoverAndDragUnderAMenu)
{
  g_menu_id = 0;
  push(0x2000, 1, at_tick(0.5));   // left button down, seen by the tick
  frame(kTick);
  EXPECT_EQ(calls.hover, 1) << "the frame hovers before its ticks";
  EXPECT_EQ(g_mouse_button_down, 1);
  // Any value that differs from the cursor's real position makes the frame see movement. The frame
  // after this one finds the position unchanged and sends no drag.
  loop.last_mouse_x = 7;           // the cursor "moved" since the last frame
  frame(kTick);
  ASSERT_FALSE(calls.menu_codes.empty());
  EXPECT_EQ(calls.menu_codes.back(), 16u) << "a drag is menu code 16";
  frame(kTick);
  EXPECT_EQ(calls.hover, 1) << "no hover while the button is down";
  EXPECT_EQ(calls.menu_key, 2) << "the press and one drag; no drag without movement";
  // No release was queued, so the global is cleared by hand for the tests that follow.
  g_mouse_button_down = 0;
}

TEST_F(FrameLoopTest, ConsoleFadesOneLineEveryFiveSeconds)
{
  g_console_shown = 3;
  // Already run out, so the next frame hides one line and sets a new limit 5 seconds on. The
  // second frame is inside that limit and must leave the count alone.
  g_console_until = g_game_time - 1;
  frame(kTick);
  EXPECT_EQ(g_console_shown, 2);
  EXPECT_NEAR(g_console_until, g_game_time + 5, 1e-9);
  frame(kTick);
  EXPECT_EQ(g_console_shown, 2);
  g_console_shown = 0;
}

// ---- Key script seam -------------------------------------------------------------------------

TEST_F(FrameLoopTest, KeyScriptParsing)
{
  // Entries are tick:key:state, tick:shot or tick:mouse:x,y, split by semicolons, and a key is a
  // name or # with a decimal or 0x number. A bad entry is skipped and the rest still read. Here 4
  // of them survive: tick 0, state 2, an unknown key and unreadable numbers are refused.
  ScriptEvent *ev = nullptr;
  int n = frame_parse_key_script(display.get(),
                                 "5:#27:1;1:esc:1;2:shot;;x:esc:1;3:esc:2;0:esc:1;4:#zz:1;"
                                 "3:nosuchkey:1;1:#0x1000:0",
                                 &ev);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(ev[0].tick, 1);
  EXPECT_EQ(ev[0].pressed, 1);
  // Two entries share tick 1, and the sort keeps them in the order of the text: esc comes before
  // 0x1000. A press and release in one tick would otherwise swap.
  EXPECT_EQ(ev[1].tick, 1);
  EXPECT_EQ(ev[1].code, 0x1000u);
  EXPECT_EQ(ev[1].pressed, 0);
  EXPECT_EQ(ev[2].tick, 2);
  EXPECT_EQ(ev[2].shot, 1);
  EXPECT_EQ(ev[3].tick, 5);
  EXPECT_EQ(ev[3].code, 27u);
  free(ev);
  EXPECT_EQ(frame_parse_key_script(display.get(), nullptr, &ev), 0);
  // The table belongs to the caller and was freed above, so a null script must overwrite the
  // pointer, or the caller would hold a stale one.
  EXPECT_EQ(ev, nullptr);

  n = frame_parse_key_script(display.get(),
                             "7:mouse:12,34;2:mouse:0,99999;3:mouse:5;3:mouse:-1,2;3:mouse:a,2;"
                             "3:mouse:1,2,3;3:mouse:100000,1;3:mouse:,1",
                             &ev);
  // Two good entries, sorted by tick. 99999 is the largest coordinate taken; 100000, a negative, a
  // letter, and one, three or an empty coordinate are refused.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(ev[0].tick, 2);
  EXPECT_EQ(ev[0].mouse, 1);
  EXPECT_EQ(ev[0].x, 0);
  EXPECT_EQ(ev[0].y, 99999);
  EXPECT_EQ(ev[1].x, 12);
  EXPECT_EQ(ev[1].y, 34);
  free(ev);
}

// A script longer than the table keeps its first 4096 entries in text order
// and says in the log how many it dropped.
TEST_F(FrameLoopTest, KeyScriptBeyondItsTableLogsTheDrop)
{
  const std::string log_path = "/tmp/qv_key_script_log_" + std::to_string(getpid()) + ".txt";
  setenv("ZAPL_LOGFILE", log_path.c_str(), 1);
  unsetenv("ZAPL_LOGFILE_FLAGS");
  struct Case {
    int entries, kept;
    const char *logged;   // null: no drop line
  };
  const Case cases[] = {{4096, 4096, nullptr},
                        {4099, 4096, "QV_KEY_SCRIPT: 3 entries past the first 4096 dropped"}};
  for (const Case &c : cases) {
    zapl_log_reset_for_test();
    std::string script;
    // Ticks counting down: the sort puts the kept ones back in tick order.
    for (int i = 0; i < c.entries; i++)
      script += std::to_string(c.entries - i) + ":esc:1;";
    ScriptEvent *ev = nullptr;
    const int n = frame_parse_key_script(display.get(), script.c_str(), &ev);
    ASSERT_EQ(n, c.kept) << c.entries;
    // With 4099 entries the text runs from tick 4099 down to 1. The first 4096 of it end at tick
    // 4, which the sort brings to the front: 4099 - 4095 = 4.
    EXPECT_EQ(ev[0].tick, c.entries - 4095) << "the last entries of the text were dropped";
    EXPECT_EQ(ev[n - 1].tick, c.entries);
    free(ev);
    const std::string log = fixtures::read_file(log_path);
    if (c.logged)
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
  }
  unsetenv("ZAPL_LOGFILE");
  zapl_log_reset_for_test();
  remove(log_path.c_str());
}

TEST_F(FrameLoopTest, QuitSeamReadsOnlyAWholePositiveCount)
{
  // The text must be digits from end to end, so a leading blank is refused as well as a trailing
  // letter, and a number too large gives 0 instead of a clamped count. The rows share one loop:
  // the 0 after 512 also shows that a refused text clears the earlier limit.
  struct Case {
    const char *text;
    long ticks;
  };
  const Case cases[] = {{"512", 512}, {"0", 0},     {"-5", 0},         {"12x", 0},
                        {"", 0},      {" 7", 0},    {"99999999999", 0}, {"1", 1}};
  for (const Case &c : cases) {
    setenv("QV_QUIT_AFTER_TICKS", c.text, 1);
    frame_loop_read_seams(&loop);
    EXPECT_EQ(loop.quit_after_ticks, c.ticks) << "\"" << c.text << "\"";
  }
  unsetenv("QV_QUIT_AFTER_TICKS");
  frame_loop_read_seams(&loop);
  EXPECT_EQ(loop.quit_after_ticks, 0) << "unset";
}

TEST_F(FrameLoopTest, KeyScriptEventsReachTheirTick)
{
  ride_local();
  setenv("QV_KEY_SCRIPT", "3:#4141:1;6:#4141:0", 1);
  setenv("QV_QUIT_AFTER_TICKS", "7", 1);
  // The script's #4141 is decimal, so it matches this binding's code.
  bind(&throttle_key, "x", 4141);
  frame_loop_read_seams(&loop);
  // The variables have been read into the loop by now; taking them away keeps them from later
  // tests without changing this run.
  unsetenv("QV_KEY_SCRIPT");
  unsetenv("QV_QUIT_AFTER_TICKS");
  EXPECT_EQ(loop.quit_after_ticks, 7);
  frame(8 * kTick);
  // Pressed at tick 3, index 2, and released at tick 6, index 5. There are 7 values although the
  // frame is 8 ticks long, as the quit limit drops the last.
  EXPECT_EQ(throttles(calls), (std::vector<float>{0, 0, 1, 1, 1, 0, 0}));
}

}  // namespace
