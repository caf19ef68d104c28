// Track objects, billboards, the object grid, the culling and facing rules,
// and the flaggers, lighting and cameras readers.
#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "core/model.h"
#include "terrain/track_test_fixture.h"

namespace {

using TrackObjects = TrackFolderTest;

TEST_F(TrackObjects, FaceDistanceTintAndMissingShape) {
  int a = object_add(10, 1, 10, 5.0f, nullptr, nullptr, nullptr);
  int b = object_add(10, 1, 10, 3.0f, nullptr, nullptr, "@no-such.shp");
  const TrackObject *oa = (const TrackObject *)grow_at(&g_objects, a);
  const TrackObject *ob = (const TrackObject *)grow_at(&g_objects, b);
  EXPECT_FLOAT_EQ(oa->face_distance, 32.0f);
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(oa->orientation[k], k % 4 == 0 ? 1.0f : 0.0f) << k;
  EXPECT_FLOAT_EQ(ob->face_distance, 0.0f);
  EXPECT_EQ(ob->shape, nullptr) << "placed without its shape";
  EXPECT_NEAR(ob->orientation[0], std::cos(3.0f), 1e-5);
  int t = billboard_add(0, 0, 0, 1, 1, "#ff8000#@testtrack/logo.png");
  int u = billboard_add(0, 0, 0, 1, 1, "#ff80zz#flag.png");
  const Billboard *bt = (const Billboard *)grow_at(&g_billboards, t);
  const Billboard *bu = (const Billboard *)grow_at(&g_billboards, u);
  EXPECT_EQ(bt->r, 255);
  EXPECT_EQ(bt->g, 128);
  EXPECT_EQ(bt->b, 0);
  EXPECT_EQ(bt->a, 255);
  EXPECT_EQ(bu->r, 255);
  EXPECT_EQ(bu->g, 255);
  EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);
}

TEST_F(TrackObjects, GridCellsMatchTheBikeSearch) {
  for (float v = -100.0f; v < 700.0f; v += 0.37f)
    ASSERT_EQ(object_grid_cell(v, 512.0f), collide_object_cell(v, 512.0f)) << v;
  EXPECT_EQ(object_grid_cell(256.0f, 512.0f), 4);
  EXPECT_EQ(object_grid_cell(0.0f, 512.0f), 0);
}

TEST_F(TrackObjects, GridListsAnObjectInTheCellsItsShapeReaches) {
  Terrain t = {};
  t.extent = 512.0f;
  Terrain *saved = g_terrain;
  g_terrain = &t;
  put("gt", "big.shp", "1\n0 0 0\n100000 1 1 1\n");
  put("gt", "dot.shp", "1\n0 0 0\n0 1 1 1\n");
  object_add(256, 0, 256, 0, nullptr, nullptr, "@gt/dot.shp");
  object_add(0, 0, 256, 0, nullptr, nullptr, "@gt/dot.shp");
  object_add(100, 0, 100, 0, nullptr, nullptr, "@gt/big.shp");
  object_add(100, 0, 100, 0, nullptr, nullptr, nullptr);
  object_grid_rebuild();
  int total = 0;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      const GrowArray &cell = g_object_grid[r][c];
      int *items = (int *)cell.items;
      bool big = false;
      for (int i = 0; i < cell.count; i++) big |= items[i] == 2;
      EXPECT_TRUE(big) << r << " " << c;
      total += cell.count;
    }
  EXPECT_EQ(total, 64 + 2) << "no object without a shape";
  auto has = [](int r, int c, int i) {
    const GrowArray &cell = g_object_grid[r][c];
    for (int k = 0; k < cell.count; k++)
      if (((int *)cell.items)[k] == i) return true;
    return false;
  };
  EXPECT_TRUE(has(4, 4, 0));
  EXPECT_TRUE(has(4, 0, 1));
  g_terrain = saved;
}

TEST_F(TrackObjects, DistanceCullAndCameraFacing) {
  float saved = g_model_detail;
  g_model_detail = 5;
  EXPECT_TRUE(object_distance_culled(600));
  EXPECT_FALSE(object_distance_culled(400));
  g_model_detail = 11;
  EXPECT_FALSE(object_distance_culled(1e9f));
  g_model_detail = saved;
  g_model_lod_bias = 0;
  g_model_lod_scale = 1;
  TrackObject o = {};
  o.face_distance = std::pow(2.0f, 7.0f);
  const float far_cam[3] = {200, 0, 0}, near_cam[3] = {100, 0, 0};
  EXPECT_TRUE(object_faces_camera(&o, far_cam));
  EXPECT_FALSE(object_faces_camera(&o, near_cam));
}

TEST_F(TrackObjects, FlaggersKeepWhatReadBeforeABadBlock) {
  g_gate_count = 5;
  put("gt", "flaggers",
      "[ 1 0 1 ] [ 2 0 2 ] 6 0.5 3 a b c d e\n[ 3 0 3 ] 6 0.5 f g h i\n"
      "[ 4 0 4 ] 6 0.5 7 -3 2 -1 idle wave\n");
  track_load_flaggers("@gt/flaggers");
  EXPECT_GE(starter_billboard, 0);
  EXPECT_FLOAT_EQ(starter_duration, 3.0f);
  EXPECT_GE(lap_flagger_billboard, 0);
  ASSERT_EQ(g_flaggers.count, 1);
  const Flagger *f = (const Flagger *)grow_at(&g_flaggers, 0);
  EXPECT_EQ(f->gates[0], 4);
  EXPECT_EQ(f->gates[1], -1);
  EXPECT_EQ(f->gates[2], 2);
  put("gt", "flaggers", "[ 1 0 1 ] [ 2 0 2 ] 6 0.5 3 a b c d e\n[ 3 0 x ] 6 0.5 f g h i\n");
  track_load_flaggers("@gt/flaggers");
  EXPECT_GE(starter_billboard, 0);
  EXPECT_EQ(lap_flagger_billboard, -1);
  EXPECT_EQ(g_flaggers.count, 0);
  g_gate_count = 0;
}

TEST_F(TrackObjects, LightingDefaultsClampsAndFlares) {
  track_load_lighting("@nowhere/lighting");
  EXPECT_FLOAT_EQ(g_sun_vector[0], 1.0f) << "no file: the unnormalised default";
  EXPECT_FLOAT_EQ(g_near_plane, 0.25f);
  put("gt", "lighting",
      "  sun_vector [ 0 2 0 ]\n\nnear_plane 2\nfar_plane 0.1\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_point [ 1 2 3 ]\n"
      "bogus 1\nfar_plane 99\n");
  track_load_lighting("@gt/lighting");
  EXPECT_FLOAT_EQ(g_sun_vector[1], 1.0f);
  EXPECT_FLOAT_EQ(g_sun_color[0], 1.0f);
  EXPECT_FLOAT_EQ(g_ambient[0], 0.5f);
  EXPECT_FLOAT_EQ(g_near_plane, 0.875f);
  EXPECT_FLOAT_EQ(g_far_plane, 0.875f) << "the line after the unknown key is ignored";
  EXPECT_FLOAT_EQ(g_fog_density, 0.0f);
  ASSERT_EQ(g_flares.count, 1);
  const Flare *fl = (const Flare *)grow_at(&g_flares, 0);
  EXPECT_EQ(fl->element_count, 8);
  EXPECT_EQ(fl->is_direction, 0);
  EXPECT_FLOAT_EQ(fl->pos[2], 3.0f);
  put("gt", "lighting", std::string(5000, 'x') + "\n\x01\x02 [ [ [\n");
  track_load_lighting("@gt/lighting");
  track_reset_lighting();
}

// Models restore the track's ambient after a self-lit part: they must read
// the colours the lighting file set, not the defaults.
TEST_F(TrackObjects, LightingFeedsTheModelAmbient) {
  put("gt", "lighting", "ambient [ 0.1 0.2 0.3 ]\nglobal_ambient [ 0.05 0.06 0.07 ]\n");
  track_load_lighting("@gt/lighting");
  ASSERT_NE(g_model_ambient, nullptr);
  EXPECT_FLOAT_EQ(g_model_ambient[1], 0.2f);
  EXPECT_FLOAT_EQ(g_model_global_ambient[2], 0.07f);
  track_reset_lighting();
  EXPECT_FLOAT_EQ(g_model_ambient[1], 0.5f);
  EXPECT_FLOAT_EQ(g_model_global_ambient[2], 0.2f);
}

TEST_F(TrackObjects, CamerasAndGateMap) {
  put("gt", "cameras", "fov -45\ngate 3 300 4\naddcamera 1 12 2\nautofovsize -7\naddcamera 5 6 7\nnoise\ngate\n");
  track_load_cameras("@gt/cameras");
  ASSERT_EQ(g_cameras.count, 2);
  const TrackCamera *c0 = (const TrackCamera *)grow_at(&g_cameras, 0);
  const TrackCamera *c1 = (const TrackCamera *)grow_at(&g_cameras, 1);
  EXPECT_FLOAT_EQ(c0->fov, 45.0f);
  EXPECT_FLOAT_EQ(c0->y, 12.0f) << "no ground loaded: height 0";
  EXPECT_FLOAT_EQ(c1->fov, 90.0f);
  EXPECT_FLOAT_EQ(c1->autofov_size, 7.0f);
  EXPECT_EQ(g_gate_cameras[3], 0);
  EXPECT_EQ(g_gate_cameras[4], -1) << "300 ends the list";
}

}  // namespace
