// The editor's state comes and goes with the track: the undo ring of eight
// levels, its restore of heights and shading, and the tile slider's range.
#include "editor/editor_fixture.h"

#include "core/mem.h"

#include <cmath>

namespace {

using EditorState_ = EditorTrackTest;

TEST_F(EditorState_, TrackLoadStartsTheStateWithOneLevelAndCleanFlags) {
  g_editor.drag_kind = 2;   // kept across init
  load();
  const EditorState &e = g_editor;
  ASSERT_EQ(e.terrain, g_terrain);
  // The loaded state itself takes slot 0, so one level means there is nothing to go back to, and
  // the next snapshot goes to slot 1.
  EXPECT_EQ(e.undo_levels, 1);
  EXPECT_EQ(e.undo_next, 1);
  EXPECT_EQ(e.modified, 0);
  EXPECT_STREQ(e.status_text, "OK");
  EXPECT_EQ(e.mode, EDITOR_RAISE);
  EXPECT_EQ(e.drag_kind, 2);
  EXPECT_FLOAT_EQ(e.view_x, g_terrain->extent * 0.5f);
  EXPECT_FLOAT_EQ(e.view_z, g_terrain->extent * 0.5f);
  EXPECT_EQ(e.last_apply_x, -1.0f);
  EXPECT_EQ(e.selected_gradient, -1) << "the sample track has no edinfo";
  EXPECT_EQ(e.gradients.count, 0);
  EXPECT_EQ(e.selected_gate, -1);
  EXPECT_EQ(e.last_billboard, -1);
  EXPECT_EQ(e.source_billboard, 0);
  EXPECT_EQ(std::memcmp(e.snapshot_heights, g_terrain->heights, points() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(e.undo_slots[0].heights, g_terrain->heights, points() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(e.undo_slots[0].shading, g_terrain->shading, points() * 3), 0);
  // A slot has room for normals only when the track has a normal map.
  EXPECT_EQ(e.undo_slots[0].normals == nullptr, g_terrain->normal_map == nullptr);
  EXPECT_EQ(g_terrain->change_flags, 0) << "the first snapshot is no edit";
  // Loading does not reset this field, so the value would otherwise stay in the global state.
  g_editor.drag_kind = 0;
}

TEST_F(EditorState_, TrackUnloadFreesTheStateAndADisabledEditorStaysOut) {
  load();
  track_unload();
  const EditorState &e = g_editor;
  EXPECT_EQ(e.terrain, nullptr);
  EXPECT_EQ(e.snapshot_heights, nullptr);
  for (const UndoSlot &s : e.undo_slots) {
    EXPECT_EQ(s.heights, nullptr);
    EXPECT_EQ(s.shading, nullptr);
    EXPECT_EQ(s.normals, nullptr);
  }
  EXPECT_EQ(e.gradients.items, nullptr);
  EXPECT_EQ(e.decal_group.items, nullptr);

  g_editor_enabled = 0;
  load();
  EXPECT_EQ(g_editor.terrain, nullptr) << "without --editor the loader leaves the editor alone";
  EXPECT_EQ(g_editor.undo_slots[0].heights, nullptr);
}

TEST_F(EditorState_, UndoRightAfterLoadHasNothingToUndo) {
  load();
  const std::vector<float> before = heights();
  // The counter must stand still when nothing is undone, while a real undo raises it by one.
  const int counter = g_terrain->change_counter;
  editor_undo();
  EXPECT_STREQ(g_editor.status_text, "No more undo levels!");
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(g_terrain->change_counter, counter);
  EXPECT_EQ(g_editor.undo_levels, 1);
}

TEST_F(EditorState_, NineStrokesUndoSevenTimesThenRunOut) {
  load();
  const float h0 = g_terrain->heights[100];
  for (int s = 1; s <= 9; s++) {
    stroke(1.0f);
    EXPECT_LE(g_editor.undo_levels, EDITOR_UNDO_LEVELS) << "stroke " << s;
  }
  EXPECT_EQ(g_editor.undo_levels, 8);
  // The load and nine strokes make ten snapshots in a ring of eight, so the next slot is 10 % 8 =
  // 2. The loaded state and the first stroke have been overwritten.
  EXPECT_EQ(g_editor.undo_next, 10 % 8);
  for (int u = 1; u <= 7; u++) {
    editor_undo();
    EXPECT_STREQ(g_editor.status_text, "Undo!") << "undo " << u;
    // Each stroke raised this point by 1. The first undo leaves h0 + 8 and the seventh h0 + 2, the
    // oldest state still held.
    EXPECT_FLOAT_EQ(g_terrain->heights[100], h0 + (float)(9 - u)) << "undo " << u;
    EXPECT_FLOAT_EQ(g_editor.snapshot_heights[100], g_terrain->heights[100]) << "undo " << u;
  }
  editor_undo();
  EXPECT_STREQ(g_editor.status_text, "No more undo levels!");
  EXPECT_FLOAT_EQ(g_terrain->heights[100], h0 + 2.0f) << "the ring kept the newest eight levels";
  // The next snapshot reuses the discarded slot and the ring goes on.
  stroke(5.0f);
  // The level left after the undos and the new stroke make two.
  EXPECT_EQ(g_editor.undo_levels, 2);
  editor_undo();
  EXPECT_FLOAT_EQ(g_terrain->heights[100], h0 + 2.0f);
}

TEST_F(EditorState_, UndoTakesPendingChangesFirstAndRestoresShading) {
  load();
  const std::vector<float> loaded = heights();
  std::vector<unsigned char> shading(g_terrain->shading, g_terrain->shading + points() * 3);
  // A pending change (no release snapshot yet) becomes the newest level.
  for (size_t k = 0; k < points(); k++) g_terrain->heights[k] += 20.0f * (float)(k % 7);
  // One bit for each point, rounded up to whole bytes.
  std::memset(g_terrain->shading_dirty, 0xff, (points() + 7) / 8);
  g_editor.modified = 1;
  g_terrain->change_flags = 3;
  const int counter = g_terrain->change_counter;
  // The undo first stores the pending edit as a second level and then steps back to the loaded
  // one, which is why one level remains at the end.
  editor_undo();
  EXPECT_STREQ(g_editor.status_text, "Undo!");
  EXPECT_EQ(heights(), loaded);
  EXPECT_EQ(std::memcmp(g_terrain->shading, shading.data(), shading.size()), 0);
  // The shading comes back from the slot together with the heights, so no point may still be
  // marked as needing new shading.
  for (size_t b = 0; b < (points() + 7) / 8; b++)
    ASSERT_EQ(g_terrain->shading_dirty[b], 0) << "byte " << b;
  EXPECT_EQ(g_terrain->change_counter, counter + 1);
  EXPECT_EQ(g_terrain->change_flags, 3) << "undo leaves the change flags";
  EXPECT_EQ(g_editor.modified, 0);
  EXPECT_EQ(g_editor.undo_levels, 1);
}

TEST_F(EditorState_, SnapshotWithoutChangesTakesNoLevel) {
  load();
  g_editor.status_text = "Update needed!";
  // Nothing has been modified since the load, so the call only resets the status text.
  editor_snapshot();
  EXPECT_STREQ(g_editor.status_text, "OK");
  EXPECT_EQ(g_editor.undo_levels, 1);
  EXPECT_EQ(g_editor.undo_next, 1);
}

TEST_F(EditorState_, TileSliderRangesOverTheLeadingPlainTiles) {
  struct Case {
    const char *name;
    std::vector<int> codes;
    double max;
  };
  // A plain tile names itself on both sides with a low byte of 0: tile 2 is 0x020200.
  auto plain = [](int i) { return (i << 16) | (i << 8); };
  // The maximum is the last index of the unbroken run of plain tiles from 0. In the first case
  // tile 3 mixes 0 and 1 and ends the run at 2, so the plain tile 4 no longer counts. In the last,
  // tile 1 names tile 0 and ends the run at 0.
  const Case cases[] = {
      {"three plain then a transition", {plain(0), plain(1), plain(2), (0 << 16) | (1 << 8) | 5, plain(4)}, 2},
      {"a transition first", {(1 << 16) | (0 << 8) | 3, plain(1)}, 0},
      {"no tiles", {}, 0},
      {"a tile naming another as both sides", {plain(0), plain(0)}, 0},
  };
  load();
  for (const Case &c : cases) {
    // Each case starts from a freshly loaded track, not from the codes the previous one wrote.
    track_unload();
    load();
    g_terrain->tile_count = (int)c.codes.size();
    for (size_t i = 0; i < c.codes.size(); i++) g_terrain->transition_code[i] = c.codes[i];
    // The load has already set the slider from the track's own tiles, so the editor is started
    // again to read the codes just written.
    editor_free();
    editor_init(nullptr, g_terrain);
    EXPECT_EQ(editor_tile.max, c.max) << c.name;
  }
}

}  // namespace
