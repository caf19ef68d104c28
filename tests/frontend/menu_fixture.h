// The menu tests' fixture: the frame-loop fixture with the real menus in
// its hooks, recording fakes of the race restart and the leave-server step,
// and the settings the screens edit put back after each test.
#pragma once
#include "frontend/frame_loop_fixture.h"
#include "frontend/menu.h"
#include "frontend/options.h"

#include <climits>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

namespace menu_test {

using fl_test::FrameLoopTest;

struct Recorded {
  std::vector<std::string> order;     // "leave" and "restart", in call order
  int menu_at_leave = 99;             // g_menu_id when the leave step ran
  int restarts = 0;
  bool lineup_null = false;
  std::vector<int> lineup;            // the table handed to the restart
  int load_demo = -1, record = -1, ticks = -1, laps = -1, skill = -1;
  std::vector<int> console_keys;
};
inline Recorded *g_rec = nullptr;

inline int key(int which) { return g_key_codes[which]; }

// Eleven track names, enough for a first page and a list to step.
inline const char *const kTracks[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};

struct MenuTest : FrameLoopTest {
  Recorded rec;
  // Records the test may change, with their bytes as they were.
  std::vector<std::pair<void *, std::vector<char>>> kept;
  template <typename T> void keep(T &record)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    const char *bytes = reinterpret_cast<const char *>(&record);
    kept.push_back({&record, std::vector<char>(bytes, bytes + sizeof record)});
  }

  void SetUp() override
  {
    FrameLoopTest::SetUp();
    kept.clear();
    keep(gate_slots);
    keep(track_choice);
    keep(record);
    keep(skill);
    keep(time_trial_abort);
    keep(minutes);
    keep(laps);
    keep(ghost_fade_distance);
    keep(g_menu_hooks);
    keep(g_rotate_lineup);
    rec = Recorded{};
    g_rec = &rec;
    g_frame_hooks.menu_draw = nullptr;
    g_frame_hooks.menu_handle_key = nullptr;
    g_frame_hooks.menu_mouse_hover = nullptr;
    menu_connect_hooks(&g_frame_hooks);
    g_menu_hooks.leave_server = [] {
      g_rec->order.push_back("leave");
      g_rec->menu_at_leave = g_menu_id;
    };
    g_menu_hooks.race_restart = [](const int *lineup, int load_demo, int record_demo, int ticks,
                                   int laps_, int skill_) {
      g_rec->order.push_back("restart");
      g_rec->restarts++;
      g_rec->lineup_null = lineup == nullptr;
      g_rec->lineup = lineup ? std::vector<int>(lineup, lineup + MAX_RIDERS) : std::vector<int>{};
      g_rec->load_demo = load_demo;
      g_rec->record = record_demo;
      g_rec->ticks = ticks;
      g_rec->laps = laps_;
      g_rec->skill = skill_;
    };
    g_menu_hooks.cmd_line_key = [](int code) { g_rec->console_keys.push_back(code); };
    track_choice.options = kTracks;
    track_choice.count = 5;
    track_choice.selected = 0;
    g_rotate_lineup = 0;
    g_debug_level = 0;
    reset_menu_state();
  }
  void TearDown() override
  {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      memcpy(it->first, it->second.data(), it->second.size());
    kept.clear();
    reset_menu_state();
    g_ui_search_list = nullptr;
    g_rec = nullptr;
    FrameLoopTest::TearDown();
  }
  static void reset_menu_state()
  {
    g_menu_selected = 0;
    g_menu_changed = 0;
    g_capture_binding = nullptr;
    g_hover_x = g_hover_y = 0;
    g_mouse_x = g_mouse_y = 0;
    g_mouse_button_down = 0;
  }

  // Keys straight to the menu, as a tick hands them over (no screen change
  // inside the batch is looked at).
  void keys(std::initializer_list<int> codes)
  {
    for (int c : codes) {
      g_menu_changed = 0;
      menu_handle_key(c);
    }
  }
  void press_n(int code, int n)
  {
    for (int i = 0; i < n; i++)
      keys({code});
  }
  // A rectangle of an item of a screen's hit list (the drawing is not run
  // here, so tests place the items).
  static int *rect_of(int menu, int item)
  {
    return const_cast<int *>(menu_hit_list(menu)[item]);
  }
  static void place(int *rect, int x0, int y0, int x1, int y1)
  {
    rect[0] = x0;
    rect[1] = y0;
    rect[2] = x1;
    rect[3] = y1;
  }
  // Presses stamped at tick k of the next frame, then that frame (4 ticks).
  int frame_with(std::initializer_list<std::pair<int, int>> tick_codes)
  {
    for (auto [k, code] : tick_codes)
      push((uint32_t)code, 1, at_tick(k) + (loop.prev_time - 100.0));
    return frame(4.0 / 128.0);
  }
};

}  // namespace menu_test
