// Menu costs per frame: drawing the main menu, the 47-item New Race screen
// and a full chooser page through the GL driver at 640 x 480 (each frame
// ends with glFinish), and the hover test over New Race's 47 rectangles.
// The "share" counter is the part of a 16 ms frame (wall time for GL).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_sample_data.h"
#include "core/font.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/menu.h"
#include "globals/globals.h"
#include "platform/zapl.h"

namespace {

void use_sample_data()
{
  const bench_data::SampleData &data = bench_data::sample_data();
  setenv("XDG_DATA_HOME", (data.base + "/home").c_str(), 1);
  setenv("QV_HOME", (data.base + "/game").c_str(), 1);
  vfs_shutdown();
}

// Forty track names: two full chooser pages.
const char *const *track_names()
{
  static std::vector<std::string> names;
  static std::vector<const char *> pointers;
  if (names.empty()) {
    for (int i = 0; i < 40; i++)
      names.push_back("Sample Track Number " + std::to_string(i + 1));
    for (const std::string &n : names)
      pointers.push_back(n.c_str());
  }
  return pointers.data();
}

void set_share(benchmark::State &state)
{
  state.counters["share"] =
      benchmark::Counter(0.016 * (double)state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void draw_screen(benchmark::State &state, int menu)
{
  use_sample_data();
  ZaplFrame *frame = nullptr;
  ZaplDisplay *display = bench_data::open_drawing_window(state, "Quorvex menu benchmark", 640, 480, &frame);
  if (!display)
    return;
  font_load_all();
  g_window_width = frame->width;
  g_window_height = frame->height;
  const ChoiceSetting saved = track_choice;
  track_choice.options = track_names();
  track_choice.count = 40;
  g_menu_id = MENU_NEW_RACE;
  if (menu == MENU_CHOOSER)
    menu_chooser_open("Choose Track", &track_choice, menu_chooser_store_pick);
  g_menu_id = menu;
  g_menu_selected = 0;
  g_game_time = 0;   // the main menu's notice is shown
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_set_projection(frame->width, frame->height, 90);
    menu_draw();
    glFinish();
  }
  zapl_gl_swap(display);
  track_choice = saved;
  g_menu_id = -1;
  font_free_all();
  zapl_gl_close(display);
  set_share(state);
}

void BM_MenuDrawMain(benchmark::State &state) { draw_screen(state, MENU_MAIN); }
BENCHMARK(BM_MenuDrawMain)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MenuDrawNewRace(benchmark::State &state) { draw_screen(state, MENU_NEW_RACE); }
BENCHMARK(BM_MenuDrawNewRace)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MenuDrawChooserPage(benchmark::State &state) { draw_screen(state, MENU_CHOOSER); }
BENCHMARK(BM_MenuDrawChooserPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The worst hover: the mouse over the last gate, moving every call.
void BM_MenuHover47Items(benchmark::State &state)
{
  const MenuHitEntry *hits = menu_hit_list(MENU_NEW_RACE);
  for (int i = 0; i < MENU_NEW_RACE_ITEMS; i++) {
    int *r = const_cast<int *>(hits[i]);
    r[0] = 10;
    r[1] = 10 * i;
    r[2] = 300;
    r[3] = 10 * i + 9;
  }
  g_menu_id = MENU_NEW_RACE;
  int flip = 0;
  for (auto _ : state) {
    g_mouse_x = 100 + (flip ^= 1);
    g_mouse_y = 10 * (MENU_NEW_RACE_ITEMS - 1) + 4;
    menu_mouse_hover();
    benchmark::DoNotOptimize(g_menu_selected);
  }
  g_menu_id = -1;
  set_share(state);
}
BENCHMARK(BM_MenuHover47Items);

}  // namespace
