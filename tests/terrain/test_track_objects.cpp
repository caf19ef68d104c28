// Track objects, billboards, the object grid, the culling and facing rules,
// and the flaggers, lighting and cameras readers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "core/model.h"
#include "terrain/track_test_fixture.h"

namespace {

using TrackObjects = TrackFolderTest;

// Object a names no shape, and its 5 becomes a distance, 2^5 = 32, with no rotation. Object b
// names a shape that does not load, and its 3 stays an angle in radians with a face distance of 0.
TEST_F(TrackObjects, FaceDistanceTintAndMissingShape) {
  int a = object_add(10, 1, 10, 5.0f, nullptr, nullptr, nullptr);
  int b = object_add(10, 1, 10, 3.0f, nullptr, nullptr, "@no-such.shp");
  // Pointers into the table are fetched after both adds, since an append can move the elements.
  const TrackObject *oa = (const TrackObject *)grow_at(&g_objects, a);
  const TrackObject *ob = (const TrackObject *)grow_at(&g_objects, b);
  EXPECT_FLOAT_EQ(oa->face_distance, 32.0f);
  // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so this expects the identity.
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(oa->orientation[k], k % 4 == 0 ? 1.0f : 0.0f) << k;
  EXPECT_FLOAT_EQ(ob->face_distance, 0.0f);
  EXPECT_EQ(ob->shape, nullptr) << "placed without its shape";
  EXPECT_NEAR(ob->orientation[0], std::cos(3.0f), 1e-5);
  // The tint is three hex pairs between the two # signs: ff is 255, 80 is 128 and 00 is 0.
  int t = billboard_add(0, 0, 0, 1, 1, "#ff8000#@testtrack/logo.png");
  int u = billboard_add(0, 0, 0, 1, 1, "#ff80zz#flag.png");
  const Billboard *bt = (const Billboard *)grow_at(&g_billboards, t);
  const Billboard *bu = (const Billboard *)grow_at(&g_billboards, u);
  EXPECT_EQ(bt->r, 255);
  EXPECT_EQ(bt->g, 128);
  EXPECT_EQ(bt->b, 0);
  EXPECT_EQ(bt->a, 255);
  EXPECT_EQ(bu->r, 255);
  // One bad pair spoils the whole tint: green stays at 255 although its own digits, 80, are valid.
  EXPECT_EQ(bu->g, 255);
  // Each billboard owns two sort slots, so the two tables have to grow together.
  EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);
}

// Objects are filed with one function and looked up by the bike with the other. If they disagreed
// at any position, the bike would search the wrong cell and miss an object.
TEST_F(TrackObjects, GridCellsMatchTheBikeSearch) {
  // The range runs past both edges of the 512 extent, so positions outside the ground are compared
  // too.
  for (float v = -100.0f; v < 700.0f; v += 0.37f)
    ASSERT_EQ(object_grid_cell(v, 512.0f), collide_object_cell(v, 512.0f)) << v;
  // Eight cells across 512 are 64 wide each, so 256 is the start of cell 4.
  EXPECT_EQ(object_grid_cell(256.0f, 512.0f), 4);
  EXPECT_EQ(object_grid_cell(0.0f, 512.0f), 0);
}

TEST_F(TrackObjects, GridListsAnObjectInTheCellsItsShapeReaches) {
  Terrain t = {};
  t.extent = 512.0f;
  Terrain *saved = g_terrain;
  // The terrain is a local of this test, so the old pointer has to be put back before returning.
  g_terrain = &t;
  put("gt", "big.shp", "1\n0 0 0\n100000 1 1 1\n");
  put("gt", "dot.shp", "1\n0 0 0\n0 1 1 1\n");
  // The checks below use the indices in order of adding: 0 and 1 are the small shapes, 2 is the
  // big one and 3 has no shape.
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
  // The big shape is in all 64 cells and each small one in a single cell, while the object without
  // a shape is in none.
  EXPECT_EQ(total, 64 + 2) << "no object without a shape";
  auto has = [](int r, int c, int i) {
    const GrowArray &cell = g_object_grid[r][c];
    for (int k = 0; k < cell.count; k++)
      if (((int *)cell.items)[k] == i) return true;
    return false;
  };
  EXPECT_TRUE(has(4, 4, 0));
  // Rows follow z and columns follow x: object 1 at x 0, z 256 is in row 4, column 0. Swapped axes
  // would put it in row 0, column 4.
  EXPECT_TRUE(has(4, 0, 1));
  g_terrain = saved;
}

TEST_F(TrackObjects, DistanceCullAndCameraFacing) {
  float saved = g_model_detail;
  // At detail 5 the cull limit lies between 400 and 600, while at 11 not even a distance of 1e9 is
  // culled.
  g_model_detail = 5;
  EXPECT_TRUE(object_distance_culled(600));
  EXPECT_FALSE(object_distance_culled(400));
  g_model_detail = 11;
  EXPECT_FALSE(object_distance_culled(1e9f));
  g_model_detail = saved;
  // A bias of 0 and a scale of 1 keep the detail settings from shifting the threshold under test.
  g_model_lod_bias = 0;
  g_model_lod_scale = 1;
  TrackObject o = {};
  // 2^7 is 128, which lies between the two camera distances: at 200 the object turns to the
  // camera, at 100 it keeps its own orientation.
  o.face_distance = std::pow(2.0f, 7.0f);
  const float far_cam[3] = {200, 0, 0}, near_cam[3] = {100, 0, 0};
  EXPECT_TRUE(object_faces_camera(&o, far_cam));
  EXPECT_FALSE(object_faces_camera(&o, near_cam));
}

TEST_F(TrackObjects, FlaggersKeepWhatReadBeforeABadBlock) {
  // With five gates the highest valid index is 4, and the gate numbers read below are clamped
  // against that.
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
  // The list 7 -3 2 -1 is held to the range -1 to 4: 7 becomes 4, -3 becomes -1 and 2 stays.
  EXPECT_EQ(f->gates[0], 4);
  EXPECT_EQ(f->gates[1], -1);
  EXPECT_EQ(f->gates[2], 2);
  // The x in the second block is not a number, so reading ends there with the starter already
  // placed. The zero flagger count also shows that a new load drops the flagger of the previous
  // file.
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
  // The near plane is given beyond the far one, and both come out as 0.875. Nine flare elements
  // are listed before the flare point, one more than a flare keeps.
  put("gt", "lighting",
      "  sun_vector [ 0 2 0 ]\n\nnear_plane 2\nfar_plane 0.1\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 a\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1 a\nflare_point [ 1 2 3 ]\n"
      "bogus 1\nfar_plane 99\n");
  track_load_lighting("@gt/lighting");
  // The file's vector of length 2 is scaled to unit length, unlike the default that is left when
  // there is no file.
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
  // A line of 5000 characters, control bytes and unclosed brackets: no values are checked
  // afterwards, the reader only has to come back.
  put("gt", "lighting", std::string(5000, 'x') + "\n\x01\x02 [ [ [\n");
  track_load_lighting("@gt/lighting");
  track_reset_lighting();
}

// Models restore the track's ambient after a self-lit part: they must read
// the colours the lighting file set, not the defaults.
TEST_F(TrackObjects, LightingFeedsTheModelAmbient) {
  // Every channel has a different value, so a swapped channel or a mix-up of the two ambients
  // would show.
  put("gt", "lighting", "ambient [ 0.1 0.2 0.3 ]\nglobal_ambient [ 0.05 0.06 0.07 ]\n");
  track_load_lighting("@gt/lighting");
  ASSERT_NE(g_model_ambient, nullptr);
  EXPECT_FLOAT_EQ(g_model_ambient[1], 0.2f);
  EXPECT_FLOAT_EQ(g_model_global_ambient[2], 0.07f);
  track_reset_lighting();
  // The model side is read again without being set up again, so its pointers must follow the reset
  // as well as the load.
  EXPECT_FLOAT_EQ(g_model_ambient[1], 0.5f);
  EXPECT_FLOAT_EQ(g_model_global_ambient[2], 0.2f);
}

TEST_F(TrackObjects, CamerasAndGateMap) {
  // Settings belong to the addcamera that follows them: gate 3 maps to camera 0, and the fov of 45
  // is not carried over to camera 1, which gets 90. Negative sizes lose their sign.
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


// A number beyond the float range skips its record and nothing else.
TEST_F(TrackObjects, SceneFilesSkipRecordsWithNonFiniteNumbers) {
  g_gate_count = 5;
  // Unlike a word where a number belongs, which ends the reading, a number that is too large costs
  // only its own record. The holder and the first gate flagger go, and the flagger at x 5 remains.
  put("gt", "flaggers",
      "[ 1 0 1 ] [ 2 0 2 ] 6 0.5 3 a b c d e\n[ 3 0 3 ] 1e40 0.5 f g h i\n"
      "[ 4 0 1e39 ] 6 0.5 1 2 3 4 idle wave\n[ 5 0 5 ] 6 0.5 1 2 3 4 idle wave\n");
  track_load_flaggers("@gt/flaggers");
  EXPECT_GE(starter_billboard, 0);
  EXPECT_EQ(lap_flagger_billboard, -1) << "the holder with the huge height is not made";
  ASSERT_EQ(g_flaggers.count, 1) << "the gate flaggers after it are still read";
  const Flagger *f = (const Flagger *)grow_at(&g_flaggers, 0);
  EXPECT_FLOAT_EQ(((const Billboard *)grow_at(&g_billboards, f->billboard))->x, 5.0f);
  g_gate_count = 0;

  // The first camera is dropped, so the one at x 5 becomes index 0 and gate 3 points to it. The
  // oversized fov is ignored and 90 stays.
  put("gt", "cameras", "fov 1e39\naddcamera 1e40 12 2\ngate 3\naddcamera 5 6 7\n");
  track_load_cameras("@gt/cameras");
  ASSERT_EQ(g_cameras.count, 1);
  const TrackCamera *c = (const TrackCamera *)grow_at(&g_cameras, 0);
  EXPECT_FLOAT_EQ(c->x, 5.0f);
  EXPECT_FLOAT_EQ(c->fov, 90.0f);
  EXPECT_EQ(g_gate_cameras[3], 0);

  // Each line holds one number beyond the float range, so every setting keeps its default. The sun
  // is still normalised because a file was read: 1 1 1 becomes 1/sqrt(3) in each part.
  put("gt", "lighting",
      "sun_vector [ 1e40 1 0 ]\nambient [ 0.1 1e39 0.1 ]\nfog [ 1 1 1 ] 1e50\nfar_plane 1e39\n"
      "flare_element [ 0 0 ] [ 1 1 1 ] 1e40 a\nflare_point [ 1 1e40 1 ]\n");
  track_load_lighting("@gt/lighting");
  const float root3 = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(g_sun_vector[0], root3, 1e-6) << "the default sun, normalised";
  EXPECT_FLOAT_EQ(g_ambient[1], 0.5f);
  EXPECT_FLOAT_EQ(g_fog_density, 0.0f);
  EXPECT_FLOAT_EQ(g_far_plane, 5000.0f);
  EXPECT_EQ(g_flares.count, 0);
  track_reset_lighting();
}

// A full table: the next append cannot double it.
GrowArray full_table(int elem_size) {
  GrowArray a = {};
  a.elem_size = elem_size;
  // INT32_MAX / 2 + 1 is 2^30, and doubling it gives 2^31, one more than an int can hold. There is
  // no storage behind the table, so the append must be refused before an element is written.
  a.capacity = a.count = INT32_MAX / 2 + 1;
  return a;
}

TEST_F(TrackObjects, TablesThatCannotGrowGiveMinusOne) {
  put("gt", "dot.shp", "1\n0 0 0\n0 1 1 1\n");
  object_add(1, 0, 1, 0, nullptr, nullptr, nullptr);
  // The struct copy keeps the pointer to the real elements, which would be lost once the global is
  // overwritten.
  GrowArray objects = g_objects;
  g_objects = full_table((int)sizeof(TrackObject));
  // The shape copy of the object that was not added must not leak (ASan).
  EXPECT_EQ(object_add(1, 0, 1, 0, nullptr, nullptr, "@gt/dot.shp"), -1);
  g_objects = objects;
  EXPECT_EQ(g_objects.count, 1);

  billboard_add(0, 0, 0, 1, 1, nullptr);
  struct Case { const char *what; bool sort_full; };
  // Each table is made full in turn while the other still has room, so a billboard_add that grew
  // one before checking the other would be caught by the counts.
  for (const Case &k : {Case{"sort slots full", true}, Case{"billboards full", false}}) {
    GrowArray saved = k.sort_full ? g_billboard_sort : g_billboards;
    // A reference, so that the assignments below replace and restore the global itself and not a
    // copy.
    GrowArray &table = k.sort_full ? g_billboard_sort : g_billboards;
    table = full_table(saved.elem_size);
    int sort_count = g_billboard_sort.count, count = g_billboards.count;
    EXPECT_EQ(billboard_add(0, 0, 0, 1, 1, "#102030#x.png"), -1) << k.what;
    EXPECT_EQ(g_billboard_sort.count, sort_count) << k.what << ": both tables grow or neither";
    EXPECT_EQ(g_billboards.count, count) << k.what;
    table = saved;
  }
  EXPECT_EQ(g_billboards.count, 1);
  EXPECT_EQ(g_billboard_sort.count, 2);
}

// Texture hook of the name tests: hands out ids for names that "exist".
std::vector<std::string> g_tex_asked;
std::vector<std::string> g_tex_present;
// Logs every name asked for and returns 100 plus its position among the present names, so the id
// tells which name matched. 0 means the texture is not there.
TexId fake_tex(const char *name) {
  g_tex_asked.push_back(name);
  for (size_t i = 0; i < g_tex_present.size(); i++)
    if (g_tex_present[i] == name) return (TexId)(100 + i);
  return 0;
}

struct WithFakeTextures : TrackFolderTest {
  // Read when the fixture is constructed, before SetUp replaces the hook, so TearDown can put the
  // real loader back.
  TexId (*saved)(const char *) = g_terrain_tex_load;
  void SetUp() override {
    g_terrain_tex_load = fake_tex;
    g_tex_asked.clear();
    g_tex_present.clear();
  }
  void TearDown() override {
    g_terrain_tex_load = saved;
    TrackFolderTest::TearDown();
  }
};

TEST_F(WithFakeTextures, TextureVariantReplacesOnlyAMatchingSuffix) {
  g_tex_present = {"@t/wall_norm-repeat.png", "@t/a_spec.ppm"};
  struct Case { const char *name, *suffix, *replacement; TexId want; const char *asked; };
  // In the first row "-repeat.png" is cut off, leaving "@t/wall", and "_norm-repeat.png" is added.
  // That name is at position 0, hence id 100.
  const Case cases[] = {
      {"@t/wall-repeat.png", "-repeat.png", "_norm-repeat.png", 100, "@t/wall_norm-repeat.png"},
      {"@t/a.ppm", ".ppm", "_spec.ppm", 101, "@t/a_spec.ppm"},
      {"@t/a.ppm", ".png", "_spec.png", 0, nullptr},             // does not end so: nothing asked
      {"@t/b.ppm", ".ppm", "_spec.ppm", 0, "@t/b_spec.ppm"},     // asked, not there
      {"@t/.ppm", ".ppm", "_x.ppm", 0, "@t/_x.ppm"},             // nothing before the suffix
  };
  for (const Case &k : cases) {
    g_tex_asked.clear();
    EXPECT_EQ(track_load_texture_variant(k.name, k.suffix, k.replacement), k.want) << k.name << " " << k.suffix;
    // A null asked means that the loader must not be called at all, which a result of 0 alone
    // could not tell from a texture that was looked up and not found.
    if (k.asked) {
      ASSERT_EQ(g_tex_asked.size(), 1u) << k.name;
      EXPECT_EQ(g_tex_asked[0], k.asked) << k.name;
    } else {
      EXPECT_TRUE(g_tex_asked.empty()) << k.name;
    }
  }
}

// Ground that rises along x only (h = 0.5 x): a mix-up of x and z in the
// placement shows at any point off the diagonal.
struct RampGround : TrackObjects {
  std::unique_ptr<Terrain> t{new Terrain()};
  std::vector<float> heights;
  Terrain *saved_terrain = g_terrain;
  void SetUp() override {
    // 17 samples a side enclose 16 cells of size 1, which gives the extent of 16. The heights are
    // stored row by row along z.
    int side = 17;
    heights.resize((size_t)side * side);
    for (int z = 0; z < side; z++)
      for (int x = 0; x < side; x++) heights[(size_t)z * side + x] = 0.5f * x;
    t->side = side;
    t->cell_size = 1.0f;
    t->extent = 16.0f;
    t->heights = heights.data();
    g_terrain = t.get();
  }
  void TearDown() override {
    // The old ground is put back before the base TearDown runs, so the base does not see the ramp.
    g_terrain = saved_terrain;
    std::memset(t.get(), 0, sizeof(Terrain));  // the heights are the test's
    TrackObjects::TearDown();
  }
};

TEST_F(RampGround, ObjectsStandOnTheGroundUnderThem) {
  int i = object_add(12, 1.5f, 3, 0.0f, nullptr, nullptr, nullptr);
  ASSERT_GE(i, 0);
  TrackObject *o = (TrackObject *)grow_at(&g_objects, i);
  // 0.5 * 12 + 1.5 is 7.5. Using z by mistake would give 0.5 * 3 + 1.5, which is 3.
  EXPECT_FLOAT_EQ(o->y, 0.5f * 12 + 1.5f) << "height of x, not of z";
  float want[9];
  terrain_orientation_at(want, 12, 3, 0.0f);
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(o->orientation[k], want[k]) << k;
  EXPECT_GT(o->orientation[3], 0.1f) << "the x axis climbs the slope";
  EXPECT_FLOAT_EQ(o->orientation[7], 0.0f) << "no tilt along z";

  // Moved and the ground raised: the drop follows both.
  o->x = 4;
  o->z = 10;
  o->angle = 1.0f;
  // The terrain points at this vector, so the new heights apply at once, but the object's y and
  // orientation change only when it is dropped again.
  for (float &h : heights) h += 2.0f;
  object_drop_to_ground(o);
  // The stored offset of 1.5 is added again to the new ground height: 2 + 2 + 1.5 is 5.5.
  EXPECT_FLOAT_EQ(o->y, 0.5f * 4 + 2.0f + 1.5f);
  terrain_orientation_at(want, 4, 10, 1.0f);
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(o->orientation[k], want[k]) << k;
  int b = billboard_add(6, 2, 14, 3, 1, nullptr);
  // The ground is still raised here: 3 + 2 plus the billboard's own offset of 2 is 7. Taking z 14
  // for x would give 11.
  EXPECT_FLOAT_EQ(((const Billboard *)grow_at(&g_billboards, b))->y, 0.5f * 6 + 2.0f + 2.0f);
}

}  // namespace
