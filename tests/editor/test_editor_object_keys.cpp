// The object modes through the mouse, the keys and the panel: a gate's post
// picked and dragged, the AI switch-point buttons, billboards picked, copied
// on empty ground and deleted with "x", statues picked, copied with "d",
// spread with "i" and deleted with DEL, and tiles painted under the held
// button.
#include "editor/editor_pick_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using EditorObjectKeys = EditorPick;

TEST_F(EditorObjectKeys, GatePostDraggedAndItsSwitchPointSetFromThePanel)
{
  TimingGate gates[2] = {{300, 0, 300, 1, 0, 0, 40, 0}, {600, 0, 600, 0, 0, 1, 40, 0}};
  g_gates = gates;
  g_gate_count = 2;
  std::vector<int> laps = {0, 1, 0, 100001};
  g_lap_gates = laps.data();
  g_firstlap_len = 2;
  g_normallap_len = 2;
  g_editor.mode = EDITOR_TIMING_GATE;

  point_at(340, 300);   // the second post
  EXPECT_EQ(press(), 1);
  EXPECT_EQ(g_editor.selected_gate, 0);
  EXPECT_EQ(g_editor.drag_kind, 2);
  point_at(300, 380);
  editor_tick();
  release();
  EXPECT_NEAR(gates[0].dir_z, 80, 1.6f) << "turned and stretched towards the pointer";
  EXPECT_NEAR(gates[0].radius, 80, 1.6f);

  point_at(600, 600);   // gate 1's first post
  press();
  point_at(650, 620);
  editor_tick();
  release();
  EXPECT_EQ(g_editor.selected_gate, 1);
  EXPECT_NEAR(gates[1].x, 650, 1.6f) << "the whole gate moved";
  EXPECT_NEAR(gates[1].z, 620, 1.6f);

  // The panel's buttons on gate 1: uncounted, then counted again.
  place_widget(31, 4, 30, 146, 42);
  point_at_widget(31);
  EXPECT_EQ(press(), 0);
  release();
  EXPECT_EQ(laps, (std::vector<int>{0, 100001, 0, 100001}));
  place_widget(30, 4, 10, 146, 22);
  point_at_widget(30);
  press();
  release();
  EXPECT_EQ(laps, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(t->change_flags, 3);
  g_gates = nullptr;
  g_lap_gates = nullptr;
}

TEST_F(EditorObjectKeys, BillboardsPickedCopiedAndDeleted)
{
  ASSERT_EQ(billboard_add(200, 0, 200, 4, 1, "flag.png"), 0);   // a flagger's
  ASSERT_EQ(billboard_add(400, 2, 400, 4, 1, "tree.png"), 1);
  g_first_file_billboard = 1;
  g_editor.mode = EDITOR_BILLBOARDS;
  point_at(400, 400);
  EXPECT_EQ(press(), 1);
  release();
  EXPECT_EQ(g_editor.source_billboard, 1);
  point_at(500, 420);
  press();
  release();
  ASSERT_EQ(g_billboards.count, 3) << "a click on empty ground lays a copy";
  EXPECT_NEAR(billboard(2).x, 500, 1.6f);
  EXPECT_FLOAT_EQ(billboard(2).offset, 2);

  EXPECT_EQ(editor_key('x', 1), 1);
  EXPECT_EQ(g_billboards.count, 2) << "the copy under the pointer";
  point_at(200, 200);
  EXPECT_EQ(editor_key(127, 1), 1);
  EXPECT_EQ(g_billboards.count, 2) << "the flagger's stays";
}

TEST_F(EditorObjectKeys, StatuesPickedCopiedSpreadAndDeleted)
{
  statue(100, 100);   // a starting gate
  statue(200, 200);
  g_first_statue = 1;
  object_grid_rebuild();
  g_editor.mode = EDITOR_STATUES;
  point_at(200, 200);
  EXPECT_EQ(press(), 1);
  EXPECT_EQ(g_editor.selected_object, 1);
  EXPECT_EQ(g_editor.drag_kind, 1);
  release();
  for (const float x : {600.0f, 700.0f, 800.0f}) {
    point_at(x, 500);
    EXPECT_EQ(editor_key('d', 1), 1);
  }
  ASSERT_EQ(g_objects.count, 5);
  EXPECT_NEAR(object(4).x, 800, 1.6f);
  EXPECT_EQ(editor_key('i', 1), 1);
  // Spread evenly from the selected statue to the last copy.
  const float sx = object(1).x, sz = object(1).z, lx = object(4).x, lz = object(4).z;
  for (int i = 2; i < 4; i++) {
    EXPECT_NEAR(object(i).x, sx + (lx - sx) * (i - 1) / 3, 1e-3) << i;
    EXPECT_NEAR(object(i).z, sz + (lz - sz) * (i - 1) / 3, 1e-3) << i;
  }
  point_at(object(3).x, object(3).z);
  EXPECT_EQ(editor_key(127, 1), 1);
  EXPECT_EQ(g_objects.count, 4);
  point_at(100, 100);
  EXPECT_EQ(editor_key('x', 1), 1);
  EXPECT_EQ(g_objects.count, 4) << "the starting gate stays";
  g_editor.mode = EDITOR_BILLBOARDS;
  EXPECT_EQ(editor_key('i', 1), 1);
  EXPECT_EQ(editor_key('d', 1), 0);
  EXPECT_EQ(g_objects.count, 4) << "statue keys outside Statues mode do nothing";
}

TEST_F(EditorObjectKeys, HeldButtonPaintsTilesInTilemapMode)
{
  t->tile_count = 2;
  t->transition_code[0] = 0;
  t->transition_code[1] = (1 << 16) | (1 << 8);
  editor_tile.value = 1;
  editor_radius.value = 4;   // 6.4 ft
  g_editor.mode = EDITOR_TILEMAP_EDIT;
  const int tiles = 64;
  std::fill(t->tilemap, t->tilemap + tiles * tiles, 0);
  point_at(8 * 21, 8 * 21);   // the centre of tile (10, 10)
  EXPECT_EQ(press(), 1);
  editor_tick();
  EXPECT_EQ(t->tilemap[10 + 10 * tiles], 1);
  point_at(8 * 41, 8 * 21);   // on to tile (20, 10), painted along the way
  ticks(32);
  EXPECT_EQ(release(), 1);
  for (int tx = 10; tx <= 20; tx++)
    EXPECT_EQ(t->tilemap[tx + 10 * tiles], 1) << "tile " << tx;
  EXPECT_EQ(t->tilemap[10 + 12 * tiles], 0);
  EXPECT_EQ(g_editor.last_apply_x, -1.0f) << "the release ends the stroke";
  editor_tile.value = 0;
}

}  // namespace
