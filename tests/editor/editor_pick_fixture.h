// The hand-built terrain with the track's gate, lap, billboard and object
// tables kept apart for the test, and helpers that place statues on it.
#pragma once
#include "editor/editor_tick_fixture.h"

#include "core/mem.h"
#include "core/shape.h"
#include "terrain/track.h"

struct EditorPick : EditorGround {
  TimingGate *saved_gates = g_gates;
  int saved_gate_count = g_gate_count;
  int *saved_laps = g_lap_gates;
  int saved_first = g_firstlap_len, saved_normal = g_normallap_len;

  void SetUp() override {
    EditorGround::SetUp();
    editor_zoom.value = 1;   // handle unit 5.12, pick radius 2.56
  }
  void TearDown() override {
    track_free_objects();
    for (auto &row : g_object_grid)
      for (GrowArray &cell : row) grow_free(&cell);
    g_gates = saved_gates;
    g_gate_count = saved_gate_count;
    g_lap_gates = saved_laps;
    g_firstlap_len = saved_first;
    g_normallap_len = saved_normal;
    t->height_lock = 0;
    EditorGround::TearDown();
  }
  static const TrackObject &object(int i) { return *(const TrackObject *)grow_at(&g_objects, i); }
  static const Billboard &billboard(int i) { return *(const Billboard *)grow_at(&g_billboards, i); }
  // A statue with a private shape of radius 1, so it stands in the object grid.
  static int statue(float x, float z, float angle = 0, const char *texture = "rock.png") {
    const int i = object_add(x, 1, z, angle, nullptr, texture, nullptr);
    auto *shape = (CollisionShape *)mem_calloc(1, sizeof(CollisionShape));
    shape->bounding_radius = 1;
    ((TrackObject *)grow_at(&g_objects, i))->shape = shape;
    return i;
  }
  static int grid_entries() {
    int n = 0;
    for (auto &row : g_object_grid)
      for (GrowArray &cell : row) n += cell.count;
    return n;
  }
};
