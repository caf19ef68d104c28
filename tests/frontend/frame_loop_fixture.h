// The frame-loop tests' fixture: a bare display for the event queue, a fake
// clock whose sleeps advance it, hooks that count their calls, and the
// globals the loop reads put back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "frontend/config.h"
#include "frontend/frame_loop.h"
#include "frontend/frame_loop_local.h"
#include "platform/zapl_local.h"
#include "race/race.h"
#include "render/engine_sound.h"

namespace fl_test {

// Event codes the tests bind (any distinct codes do).
constexpr uint32_t kLeft = 0x114b, kRight = 0x114d, kThrottle = 0x102d, kBackUp = 0x1030;
constexpr uint32_t kPause = 0x1045, kStep = 0x1034, kPrev = 0x101a, kNext = 0x101b;
constexpr uint32_t kChat = 0x1014, kShot = 0x101f, kEsc = 0x1001, kClose = 0xDEAD;

struct Calls {
  int race_step = 0, apply = 0, reset = 0, restart = 0, net = 0, menu_key = 0, hover = 0;
  int editor_tick = 0, editor_key = 0, camera = 0, seek = 0;
  std::vector<RiderControls> applied;   // controls of every race_apply_controls
  std::vector<uint32_t> menu_codes;
  std::vector<double> seeks;
  std::vector<std::pair<int, float>> sounds;
  std::vector<int> restart_args;        // record, duration, laps, skill of the last restart
  int restart_lineup0 = -1, restart_lineup1 = -1;
  int hidden_slot = -1;
  int editor_consumes = 0;
};
inline Calls *g_calls = nullptr;
inline double g_now = 0;
inline std::vector<double> g_sleeps;

inline double fake_clock(void) { return g_now; }
inline void fake_sleep(double s)
{
  g_sleeps.push_back(s);
  g_now += s;
}

inline void bind(KeyBinding *b, const char *name, uint32_t code)
{
  b->key_name = name;
  b->key_code = (int)code;
  b->axis_name = nullptr;
  b->axis = nullptr;
}

// A zeroed bike record with no bodies: enough for the loop's slot tests, and
// safe for the race digest that a quit after N ticks takes.
inline Bike *fake_bike(int i)
{
  alignas(Bike) static unsigned char storage[MAX_RIDERS][sizeof(Bike)];
  return reinterpret_cast<Bike *>(storage[i]);
}

struct FrameLoopTest : ::testing::Test {
  std::unique_ptr<ZaplDisplay> display{new ZaplDisplay()};
  Calls calls;
  FrameLoop loop;
  KeyBinding saved_bindings[CONFIG_BINDING_COUNT];
  ControlBinding *saved_table = g_control_table;
  const char *saved_track = g_track_dir;

  void SetUp() override
  {
    for (int i = 0; i < CONFIG_BINDING_COUNT; i++)
      saved_bindings[i] = *g_config_bindings[i];
    calls = Calls{};
    display.reset(new ZaplDisplay());
    g_calls = &calls;
    g_display = display.get();
    g_now = 100.0;
    g_sleeps.clear();
    frame_loop_init(&loop);
    loop.clock = fake_clock;
    loop.sleep = fake_sleep;
    loop.prev_time = 100.0;
    loop.view = VIEW_ONBIKE;
    g_track_dir = "testtrack";
    g_quit_requested = 0;
    g_menu_id = -1;
    loop.menu_seen = -1;
    g_net_socket = -1;
    g_net_target = nullptr;
    g_net_server_tick = 0;
    g_net_start_gate = MAX_RIDERS;
    g_tick = 0;
    g_race_start_tick = 0;
    g_audio = 0;
    g_time_trial = 0;
    spy = 0;
    g_viewed_slot = 0;
    g_standings_count = 0;
    g_tv_camera = -1;
    for (int i = 0; i < MAX_RIDERS; i++) {
      g_riders[i] = nullptr;
      g_rider_kind[i] = RIDER_REPLAYED;
      g_lineup[i] = 0;
    }
    memset(g_fps_histogram, 0, sizeof g_fps_histogram);
    g_frame_step_min = 1.0;
    g_frame_step_max = 0.0;
    for (int i = 0; i < CONFIG_BINDING_COUNT; i++)
      bind(g_config_bindings[i], nullptr, 0);
    bind(&left_key, "left", kLeft);
    bind(&right_key, "right", kRight);
    bind(&throttle_key, "x", kThrottle);
    bind(&back_up_key, "b", kBackUp);
    bind(&pause_key, "pause", kPause);
    bind(&step_key, ".", kStep);
    bind(&prev_key, "[", kPrev);
    bind(&next_key, "]", kNext);
    bind(&console_key, "t", kChat);
    bind(&screenshot_key, "s", kShot);
    g_control_table = g_control_rows;
    for (int i = 0; i < CONTROL_ROW_COUNT; i++)
      g_control_rows[i].value = 0;
    g_frame_hooks = FrameLoopHooks{};
    g_frame_hooks.race_step = [] { g_calls->race_step++; };
    g_frame_hooks.race_apply_controls = [](Bike *, const RiderControls *c) {
      g_calls->apply++;
      g_calls->applied.push_back(*c);
    };
    g_frame_hooks.race_reset_to_track = [] { g_calls->reset++; };
    g_frame_hooks.race_restart = [](const int *lineup, int, int record_demo, int duration,
                                    int laps_, int skill_) {
      g_calls->restart++;
      g_calls->restart_lineup0 = lineup[0];
      g_calls->restart_lineup1 = lineup[1];
      g_calls->restart_args = {record_demo, duration, laps_, skill_};
    };
    g_frame_hooks.net_update = [] { g_calls->net++; };
    g_frame_hooks.menu_handle_key = [](uint32_t code) {
      g_calls->menu_key++;
      g_calls->menu_codes.push_back(code);
    };
    g_frame_hooks.menu_mouse_hover = [] { g_calls->hover++; };
    g_frame_hooks.editor_tick = [] { g_calls->editor_tick++; };
    g_frame_hooks.editor_key = [](uint32_t, int) {
      g_calls->editor_key++;
      return g_calls->editor_consumes;
    };
    g_frame_hooks.camera_control = [](int, const RiderControls *) { g_calls->camera++; };
    g_frame_hooks.demo_seek = [](double s) {
      g_calls->seek++;
      g_calls->seeks.push_back(s);
    };
    g_frame_hooks.race_rider_hidden = [](int slot) { return (int)(slot == g_calls->hidden_slot); };
    g_engine_sound_hidden_hook = g_frame_hooks.race_rider_hidden;   // the sounds' gain rule asks it
    g_frame_hooks.engine_sound_update = [](int slot, float gain) {
      g_calls->sounds.push_back({slot, gain});
    };
  }
  void TearDown() override
  {
    frame_loop_end(&loop);
    for (int i = 0; i < CONFIG_BINDING_COUNT; i++)
      *g_config_bindings[i] = saved_bindings[i];
    for (int i = 0; i < MAX_RIDERS; i++) {
      g_riders[i] = nullptr;
      g_rider_kind[i] = RIDER_REPLAYED;
    }
    g_frame_hooks = FrameLoopHooks{};
    g_engine_sound_hidden_hook = nullptr;
    g_control_table = saved_table;
    g_track_dir = saved_track;
    g_display = nullptr;
    g_menu_id = -1;
    g_quit_requested = 0;
    g_net_socket = -1;
    g_net_target = nullptr;
    g_audio = 0;
    g_calls = nullptr;
  }

  // The viewed slot 0 is the local human on a bike.
  void ride_local()
  {
    g_riders[0] = fake_bike(0);
    g_rider_kind[0] = RIDER_LOCAL;
    g_viewed_slot = 0;
  }
  // Stamp of tick k's moment within a frame that started at 100 s.
  static double at_tick(double k) { return 100.0 + k / 128.0; }
  void push(uint32_t code, int pressed, double when)
  {
    int sec = (int)when;
    int usec = (int)((when - sec) * 1e6);
    zapl_display_push_event(display.get(), code, pressed, sec, usec);
  }
  // One frame whose clock reads `elapsed` seconds after the previous one.
  int frame(double elapsed)
  {
    g_now = loop.prev_time + elapsed;
    return frame_loop_frame(&loop);
  }
};

}  // namespace fl_test
