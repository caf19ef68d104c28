// The sample test track loaded with the editor on, and helpers that act as
// a brush stroke would on its heights.
#pragma once
#include "editor/editor.h"
#include "terrain/track_test_fixture.h"

#include <cstring>
#include <string>
#include <vector>

struct EditorTrackTest : TrackFolderTest {
  void SetUp() override {
    g_terrain = &g_terrain_record;
    g_editor_enabled = 1;
    editor_connect_track_hooks();
  }
  void TearDown() override {
    if (g_loaded_track_dir || g_terrain->heights) track_unload();
    g_loaded_track_dir = nullptr;
    g_editor_enabled = 0;
    g_editor_init_hook = nullptr;
    g_editor_free_hook = nullptr;
    TrackFolderTest::TearDown();
  }
  static void load(const char *dir = "testtrack") {
    g_track_dir = dir;
    ASSERT_EQ(track_load(), 1) << dir;
  }
  static size_t points() { return (size_t)g_terrain->side * (size_t)g_terrain->side; }
  static std::vector<float> heights() {
    return std::vector<float>(g_terrain->heights, g_terrain->heights + points());
  }
  // One stroke: every height raised by amount, the points flagged for
  // shading as the vertex setter flags them, then the release snapshot.
  static void stroke(float amount) {
    for (size_t k = 0; k < points(); k++) g_terrain->heights[k] += amount;
    std::memset(g_terrain->shading_dirty, 0xff, (points() + 7) / 8);
    g_terrain->change_flags = 3;
    g_editor.modified = 1;
    editor_snapshot();
  }
};
