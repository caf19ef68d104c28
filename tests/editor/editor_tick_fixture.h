// A small hand-built terrain with the editor started on it, a window of
// 800 x 640 pixels at Zoom 0 and the brush settings at their defaults;
// helpers that press, hold and release the mouse as the frame loop would.
#pragma once
#include "core/ui.h"
#include "editor/editor.h"
#include "globals/globals.h"
#include "terrain/ground_fixture.h"
#include "terrain/terrain.h"

#include <cmath>
#include <memory>
#include <vector>

struct EditorGround : ::testing::Test {
  std::unique_ptr<groundfix::GroundRecord> ground;
  Terrain *t = nullptr;

  // levels 6 with 8 ft cells: 129 x 129 points over 1024 ft.
  void make(int levels = 6, float cell = 8.0f) {
    end();
    ground = std::make_unique<groundfix::GroundRecord>(levels, 0, 16, cell);
    t = ground->t;
    g_terrain = t;
    g_window_width = 800;
    g_window_height = 640;
    g_mouse_x = g_mouse_y = 0;
    g_key_codes[KC_CURSOR_LEFT] = 0x2000;
    g_key_codes[KC_CURSOR_RIGHT] = 0x2002;
    editor_zoom.value = 0;
    editor_strength.value = 3;
    editor_focus.value = 0.5;
    editor_radius.value = 64;
    editor_billboard_spacing.value = 1;
    editor_submode.selected = EDITOR_ASSIGN;
    editor_init(nullptr, t);
  }
  void SetUp() override { make(); }
  void TearDown() override {
    end();
    editor_zoom.value = 1;
    g_window_width = g_window_height = 0;
    g_terrain = nullptr;
    clear_panel();
    g_editor.mode = EDITOR_RAISE;
    g_editor.button_state = g_editor.panning = 0;
    g_editor.drag_kind = 0;
    g_editor.hover_mouse_x = g_editor.hover_mouse_y = 0;
    g_editor.hover_widget = -1;
  }
  void end() {
    if (g_editor.terrain)
      editor_free();
    ground.reset();
    t = nullptr;
  }

  size_t points() const { return (size_t)t->side * (size_t)t->side; }
  float &h(int x, int z) { return t->heights[x + z * t->side]; }
  std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + points()); }
  // Heights set as the loaded ground, the snapshot taken from them.
  template <typename F> void shape(F f) {
    for (int z = 0; z < t->side; z++)
      for (int x = 0; x < t->side; x++)
        h(x, z) = f(x, z);
    g_editor.modified = 1;
    editor_snapshot();
  }
  // The pointer over world point (wx, wz); exact when the view maps whole
  // pixels to the point (window 640 high at Zoom 0: 1.6 ft a pixel).
  void point_at(float wx, float wz) {
    const float pixel = editor_pixel_size();
    g_mouse_x = g_window_width / 2 + (int)std::lround((wx - g_editor.view_x) / pixel);
    g_mouse_y = g_window_height / 2 + (int)std::lround((wz - g_editor.view_z) / pixel);
  }
  static int press(int pressed = 1) { return editor_key((uint32_t)g_key_codes[KC_CURSOR_LEFT], pressed); }
  static int release() { return press(0); }
  static void ticks(int n) {
    for (int i = 0; i < n; i++)
      editor_tick();
  }
  // Widget i at the pixel rectangle, as the panel's drawing leaves it; a
  // slider's track spans the whole rectangle.
  static void place_widget(int i, int x0, int y0, int x1, int y1) {
    int *r = const_cast<int *>(editor_panel_hit_list()[i]);
    r[0] = x0;
    r[1] = y0;
    r[2] = x1;
    r[3] = y1;
  }
  static void clear_panel() {
    for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++)
      ui_rect_reset(const_cast<int *>(editor_panel_hit_list()[i]));
  }
  // The pointer at the centre of widget i's rectangle, hover tested again.
  static void point_at_widget(int i) {
    const int *r = editor_panel_hit_list()[i];
    g_mouse_x = (r[0] + r[2]) / 2;
    g_mouse_y = (r[1] + r[3]) / 2;
    g_editor.hover_mouse_x = g_editor.hover_mouse_y = -1000;
  }
  // One stroke of one application with the pointer at (wx, wz).
  void stroke(float wx, float wz) {
    point_at(wx, wz);
    press();
    editor_tick();
    release();
  }
};
