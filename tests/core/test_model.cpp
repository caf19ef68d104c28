// Models without a window: the ".rk" and header-less readers over good and
// hostile files, materials and bone weights, tangents, level-of-detail
// chains and choice, the level-serial purge, the cache's case warning,
// processor skinning and environment coordinates, and POV-Ray export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/model.h"
#include "core/stream.h"
#include "globals/globals.h"

using namespace fixtures;
using glfix::ConsoleMark;

namespace {

// Frees what `model_read_file` returned, with its levels. Models from `model_load` belong to the
// cache and go with `model_purge`, so they must stay plain pointers: wrapping one in `ModelPtr`
// would free it twice.
struct ModelFree {
  void operator()(ModelPart *m) const { model_free_lod_chain(m); }
};
typedef std::unique_ptr<ModelPart, ModelFree> ModelPtr;

// Follows `next` and gives 0 for a null model, so an `ASSERT_EQ` on the count also stops a test
// whose load failed before anything is dereferenced.
int part_count(const ModelPart *m)
{
  int n = 0;
  for (; m; m = m->next)
    n++;
  return n;
}

// Three vertices of a right triangle in the xy plane, file order.
const char k_tri_vertices[] =
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 1\n";

// The model cache, the serial and the switches are globals shared by the tests in this program, so
// each test starts and ends with an empty cache and serial 0.
class Model : public ::testing::Test {
protected:
  TempDir dir;
  std::unique_ptr<GameFolder> game;
  void SetUp() override
  {
    model_purge(1);
    g_model_serial = 0;
    // `model_skin_cpu` leaves the vertices alone while this is set, so the skinning test depends
    // on it being 0.
    g_shaders_on = 0;
    g_debug_level = 0;
    // Names that start with "@" are looked up in this game folder, which is the same temporary
    // folder that `put` writes to.
    game.reset(new GameFolder(dir.path));
  }
  void TearDown() override
  {
    model_purge(1);
    g_model_serial = 0;
    g_debug_level = 0;
    // Released here while `dir` still exists, as the game folder is built on its path.
    game.reset();
  }
  // Returns the full path. Passed to `model_read_file` it bypasses the cache; the "@" form of the
  // same name goes through the game folder instead.
  std::string put(const std::string &name, const std::string &text)
  {
    write_file(dir / name, text);
    return dir / name;
  }
};

TEST_F(Model, FileTable)
{
  const std::string tri = k_tri_vertices;
  // The header line holds the exponent, the strength, three colour values, the vertex count and
  // the triangle count: here 3 vertices and 1 triangle.
  const std::string part = "20 0 1 1 1 3 1\n" + tri + "0 1 2\n";
  struct Case {
    const char *what;
    std::string text;
    int parts;  // 0: the load fails
    // These are compared with the first part only; a two-part case lists the numbers of its head.
    int vertices, triangles, bones;
    // Summed over all parts. In the last case each part loses one triangle, "0 0 1" and "0 1 5",
    // which makes 2 in a single message.
    int deleted;  // the message's count, 0 for none
  };
  // Damage in the first part fails the whole load, while damage in a later part keeps the parts
  // before it. Bad triangles are dropped without failing: of "0 1 3", "0 0 1" and "0 1 2" over
  // three vertices, index 3 is out of range and the second repeats an index, so one stays and two
  // are counted. Cutting four characters from `tri` removes the last vertex's texture coordinates.
  // The junk case passes its length of 7, since the string would otherwise end at the first zero
  // byte.
  const Case cases[] = {
      {"header-less triangle", "3 1\n" + tri + "0 1 2\n", 1, 3, 1, 0, 0},
      {"header-less short vertex line", "3 1\n" + tri.substr(0, tri.size() - 4) + "\n", 0, 0, 0, 0, 0},
      {"header-less short triangle", "3 1\n" + tri + "0 1\n", 0, 0, 0, 0, 0},
      {"header-less negative vertex count", "-3 1\n" + tri + "0 1 2\n", 0, 0, 0, 0, 0},
      {"header-less huge counts in a short file", "16777216 16777216\n" + tri, 0, 0, 0, 0, 0},
      {"header-less count above the limit", "16777217 1\n" + tri + "0 1 2\n", 0, 0, 0, 0, 0},
      {"header-less overflowing count", "99999999999999999999 1\n" + tri, 0, 0, 0, 0, 0},
      {"empty file", "", 0, 0, 0, 0, 0},
      {"binary junk", std::string("\x01\xff\x7fRK\0\0", 7), 0, 0, 0, 0, 0},
      {"RK1 one part", "RK1\n" + part, 1, 3, 1, 0, 0},
      {"RK1 two parts", "RK1\n" + part + part, 2, 3, 1, 0, 0},
      {"RK1 second part short", "RK1\n" + part + "20 0 1 1 1 3 1\n" + tri + "0 1\n", 1, 3, 1, 0, 0},
      {"RK1 second part header short", "RK1\n" + part + "20 0 1\n", 1, 3, 1, 0, 0},
      {"RK1 first part short", "RK1\n20 0 1 1 1 3 2\n" + tri + "0 1 2\n", 0, 0, 0, 0, 0},
      {"RK1 negative triangle count", "RK1\n20 0 1 1 1 3 -1\n" + tri, 0, 0, 0, 0, 0},
      {"RK1 huge vertex count", "RK1\n20 0 1 1 1 2000000000 1\n" + tri, 0, 0, 0, 0, 0},
      {"RK1 no parts", "RK1\n", 0, 0, 0, 0, 0},
      {"RK3", "RK3\n" + part, 0, 0, 0, 0, 0},
      {"RK0", "RK0\n" + part, 0, 0, 0, 0, 0},
      {"RK without version", "RK\n" + part, 0, 0, 0, 0, 0},
      {"RK2 without its bone line", "RK2\n", 0, 0, 0, 0, 0},
      {"RK2 negative bone count", "RK2 -4 skel\n" + part, 0, 0, 0, 0, 0},
      {"RK2 bone weights missing", "RK2 2 skel\n" + part, 0, 0, 0, 0, 0},
      {"RK2 two bones",
       "RK2 2 skel\n20 0 1 1 1 3 1\n0 0 0 0 0 1 0 0 1 0\n1 0 0 0 0 1 1 0 0 1\n"
       "0 1 0 0 0 1 0 1 0.5 0.5\n0 1 2\n",
       1, 3, 1, 2, 0},
      {"RK2 zero bones is rigid", "RK2 0 none\n" + part, 1, 3, 1, 0, 0},
      {"RK2 skeleton name past its buffer", "RK2 2 " + std::string(2000, 'a') + "\n" + part, 0, 0, 0, 0, 0},
      {"RK2 a billion bones in a short file", "RK2 1000000000 x\n" + part, 0, 0, 0, 0, 0},
      {"index out of range and repeated index",
       "RK1\n20 0 1 1 1 3 3\n" + tri + "0 1 3\n0 0 1\n0 1 2\n", 1, 3, 1, 0, 2},
      {"negative and huge indices", "RK1\n20 0 1 1 1 3 3\n" + tri + "-5 1 2\n0 2147483647 1\n2 1 0\n",
       1, 3, 1, 0, 2},
      {"collinear triangle", "RK1\n20 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n2 0 0 0 0 1 0 0\n0 1 2\n",
       1, 3, 0, 0, 1},
      {"removed triangles counted over parts",
       "RK1\n20 0 1 1 1 3 2\n" + tri + "0 0 1\n0 1 2\n20 0 1 1 1 3 1\n" + tri + "0 1 5\n", 2, 3, 1, 0, 2},
  };
  int i = 0;
  for (const Case &c : cases) {
    // A fresh file name per case keeps one case's text from being read by another.
    const std::string path = put("m" + std::to_string(i++) + ".rk", c.text);
    // Taken before the load, so the count below covers this case's messages and not those of
    // earlier cases.
    ConsoleMark mark;
    ModelPtr m(model_read_file(path.c_str()));
    // A failed load returns null, and the checks further down dereference the model, so the case
    // ends here.
    if (!c.parts) {
      EXPECT_EQ(m.get(), nullptr) << c.what;
      continue;
    }
    ASSERT_NE(m.get(), nullptr) << c.what;
    EXPECT_EQ(part_count(m.get()), c.parts) << c.what;
    EXPECT_EQ(m->vertex_count, c.vertices) << c.what;
    EXPECT_EQ(m->triangle_count, c.triangles) << c.what;
    EXPECT_EQ(m->bone_count, c.bones) << c.what;
    EXPECT_STREQ(model_get_name(m.get()), path.c_str()) << c.what;
    const std::string message = std::to_string(c.deleted) + " degenerate triangles deleted in ";
    // Checked for clean files too: with no triangle removed the message must not appear at all.
    EXPECT_EQ(mark.count("degenerate triangles deleted"), c.deleted ? 1 : 0) << c.what;
    if (c.deleted) {
      EXPECT_TRUE(mark.has(message)) << c.what << ": " << mark.text();
    }
    // Whatever the file held, the surviving indices must lie in 0 to `vertex_count` - 1 in every
    // part, because they index the vertex arrays directly.
    for (const ModelPart *p = m.get(); p; p = p->next)
      for (int t = 0; t < p->triangle_count; t++)
        for (int k = 0; k < 3; k++) {
          EXPECT_GE(p->triangles[t][k], 0) << c.what;
          EXPECT_LT(p->triangles[t][k], p->vertex_count) << c.what;
        }
  }
}

TEST_F(Model, MaterialsAndTextureCoordinates)
{
  const std::string path = put("mat.rk",
                               "RK1\n"
                               "0.01 7 0.1 0.2 0.3 3 1\n" + std::string(k_tri_vertices) + "0 1 2\n"
                               "-2 0.9 1 0.5 0.25 3 1\n" + k_tri_vertices + "0 1 2\n"
                               "-1 0.5 0.2 0.4 0.6 3 1\n" + k_tri_vertices + "0 1 2\n");
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_EQ(part_count(m.get()), 3);
  // Parts are linked in file order, so the three material lines can be told apart by position.
  const ModelPart *plain = m.get(), *self = plain->next, *env = self->next;
  EXPECT_FLOAT_EQ(plain->shininess, 0.01f);
  // An ordinary part ignores the strength: its 7 is dropped and the fourth component is 1. The
  // self-lit and environment parts keep theirs there, 0.9 and 0.5.
  const float plain_spec[4] = {0.1f, 0.2f, 0.3f, 1};
  const float self_spec[4] = {1, 0.5f, 0.25f, 0.9f};
  const float env_spec[4] = {0.2f, 0.4f, 0.6f, 0.5f};
  for (int k = 0; k < 4; k++) {
    EXPECT_FLOAT_EQ(plain->specular[k], plain_spec[k]) << k;
    EXPECT_FLOAT_EQ(self->specular[k], self_spec[k]) << k;
    EXPECT_FLOAT_EQ(env->specular[k], env_spec[k]) << k;
  }
  // The first number of the material line doubles as a kind: -2 marks a self-lit part and -1 an
  // environment part, while other values here are plain exponents.
  EXPECT_EQ(self->shininess, MODEL_SELF_LIT);
  EXPECT_EQ(env->shininess, MODEL_ENVMAP);
  EXPECT_EQ(env->second_pass, 1);
  EXPECT_EQ(self->second_pass, 0);
  // This part is an ordinary one, so its 1 comes from the environment part two links on. The
  // self-lit part between them stays 0, which shows that only the head gathers the flag.
  EXPECT_EQ(plain->second_pass, 1) << "the first part holds the OR over all parts";
  // v is flipped on reading.
  EXPECT_FLOAT_EQ(plain->uvs[1][0], 1);
  // The stored value is 1 - v: vertex 1 has v 0 in the file and 1 here, vertex 2 has 1 in the file
  // and 0 here.
  EXPECT_FLOAT_EQ(plain->uvs[1][1], 1);
  EXPECT_FLOAT_EQ(plain->uvs[2][1], 0);
  EXPECT_EQ(plain->bone_weights, nullptr);
  EXPECT_EQ(plain->display_list, 0u) << "no GL context here";

  // A header-less file has no material line, so the reader has to supply one: exponent 32 and
  // white specular.
  const std::string old = put("old.txt", "3 1\n" + std::string(k_tri_vertices) + "0 1 2\n");
  ModelPtr o(model_read_file(old.c_str()));
  ASSERT_TRUE(o);
  EXPECT_FLOAT_EQ(o->shininess, 32);
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(o->specular[k], 1) << k;
}

TEST_F(Model, BoneWeights)
{
  // Per vertex: position, normal, uv, then one weight per bone.
  const std::string path = put("skin.rk",
                               "RK2 6 rider_skeleton\n"
                               "10 0 1 1 1 4 1\n"
                               "0 0 0 0 0 1 0 0  0.5 0 0.3 0 0.2 0\n"
                               "1 0 0 0 0 1 1 0  0 0 0 0 0 0\n"
                               "0 1 0 0 0 1 0 1  0.1 0.2 0.3 0.4 0.5 0\n"
                               "1 1 0 0 0 1 1 1  0.5 0.4 0.3 0.2 0.1 0\n"
                               "0 1 2\n"
                               "10 0 1 1 1 1 0\n"
                               "0 0 0 0 0 1 0 0  1 1 1 1 1 1\n");
  // Set before the load because the influence warnings are printed while the weights are read.
  ConsoleMark mark;
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_EQ(part_count(m.get()), 2);
  EXPECT_EQ(m->bone_count, 6);
  struct Expect {
    const char *what;
    float w[4];
    int b[4];
  };
  // Zero weights take no slot, so the first row keeps bones 0, 2 and 4. In the third row the first
  // four weights fill the slots, then 0.5 of bone 4 replaces the 0.1 in slot 0 and the sum 0.5 +
  // 0.2 + 0.3 + 0.4 = 1.4 divides them all. In the last row 0.1 replaces 0.2 although it is
  // smaller, giving 1.3.
  const Expect rows[] = {
      {"sum 1 kept as read", {0.5f, 0.3f, 0.2f, 0}, {0, 2, 4, 0}},
      {"no weights: a quarter each on bone 0", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}},
      {"fifth weight displaces the smallest", {0.5f / 1.4f, 0.2f / 1.4f, 0.3f / 1.4f, 0.4f / 1.4f},
       {4, 1, 2, 3}},
      {"a smaller fifth weight still displaces", {0.5f / 1.3f, 0.4f / 1.3f, 0.3f / 1.3f, 0.1f / 1.3f},
       {0, 1, 2, 4}},
  };
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(m->bone_weights[i][k], rows[i].w[k], 1e-6) << rows[i].what << " slot " << k;
      EXPECT_EQ(m->bone_indices[i][k], rows[i].b[k]) << rows[i].what << " slot " << k;
    }
  // The rest pose is a copy of the file's pose.
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) {
      // A skinned part's arrays are twice `vertex_count` long: the live pose comes first and the
      // rest pose starts at index 4 for these four vertices.
      EXPECT_EQ(m->positions[4 + i][k], m->positions[i][k]);
      EXPECT_EQ(m->normals[4 + i][k], m->normals[i][k]);
      EXPECT_EQ(m->tangents[4 + i][k], m->tangents[i][k]);
    }
  // Once per part: two vertices of the first part, one of the second.
  EXPECT_EQ(mark.count("Warning: vertex with more than 4 bone influences in '" + path + "'"), 2)
      << mark.text();
}

TEST_F(Model, Tangents)
{
  // The first part lists its triangle twice and has a fourth vertex that no triangle uses; the
  // second gives every vertex the same texture coordinates.
  const std::string path = put("tangent.rk",
                               "RK1\n"
                               "10 0 1 1 1 4 2\n"
                               "0 0 0 0 0 1 0 0\n"
                               "1 0 0 0 0 1 1 0\n"
                               "0 1 0 0 0 1 0 1\n"
                               "5 5 5 0 0 1 0 0\n"
                               "0 1 2\n0 1 2\n"
                               "10 0 1 1 1 3 1\n"
                               "0 0 0 0 0 1 0.5 0.5\n"
                               "0 2 0 0 0 1 0.5 0.5\n"
                               "1 0 0 0 0 1 0.5 0.5\n"
                               "0 1 2\n");
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_EQ(part_count(m.get()), 2);
  // u along +x; the handedness rule flips it for this winding.
  for (int i = 0; i < 3; i++) {
    // The tangent must come out with length 1 although two equal triangles share these vertices; a
    // plain sum would give -2.
    EXPECT_NEAR(m->tangents[i][0], -1, 1e-6) << i;
    EXPECT_NEAR(m->tangents[i][1], 0, 1e-6) << i;
  }
  EXPECT_EQ(m->tangents[3][0], 1) << "a vertex of no triangle gets (1, 0, 0)";
  EXPECT_EQ(m->tangents[3][1], 0);
  // No texture mapping: along the longer edge (p1 - p0 = (0, 2, 0)).
  const ModelPart *flat = m->next;
  // With equal coordinates there is no u direction to follow. The edges from vertex 0 are 2 and 1
  // long, so the first wins and gives (0, 1, 0) after scaling to length 1.
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(flat->tangents[i][0], 0, 1e-6) << i;
    EXPECT_NEAR(flat->tangents[i][1], 1, 1e-6) << i;
  }
}

TEST_F(Model, UvDensityIsTheModelsLargestChangePerFoot)
{
  // In part 1 the v change is only 0.25 over 4 ft, 0.0625. In part 2 the edge from vertex 0 to
  // vertex 2 would give 0.5 / 0.01 = 50 for v, which is why very short edges must not count.
  const std::string path = put("density.rk",
                               "RK1\n"
                               "10 0 1 1 1 3 1\n"
                               "0 0 0 0 0 1 0 0\n2 0 0 0 0 1 0.5 0\n0 4 0 0 0 1 0 0.25\n0 1 2\n"
                               "10 0 1 1 1 3 1\n"
                               "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0.25 0.5\n0 0.01 0 0 0 1 0.25 0.5\n0 1 2\n");
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_TRUE(m);
  // Part 1: u 0.5 over 2 ft; part 2: v 0.5 over 1 ft (the 0.01 ft edges are too short).
  EXPECT_FLOAT_EQ(m->uv_density[0], 0.25f);
  // Both values are read from the head, though this one arises in the second part: the maximum is
  // taken over the whole model, separately for u and v.
  EXPECT_FLOAT_EQ(m->uv_density[1], 0.5f);
  // The first argument is divided by the density, 64 / 0.5 = 128, and the result is capped: 8192 /
  // 0.5 = 16384 becomes 8192.
  EXPECT_FLOAT_EQ(model_lod_range(64, 0.5f), 128);
  EXPECT_FLOAT_EQ(model_lod_range(8192, 0.5f), 8192);
}

TEST_F(Model, LevelOfDetailChainFromTheFileIndex)
{
  // The same valid text serves every good level, so only the file names and the one unreadable
  // file decide what joins the chain.
  const std::string body = "RK1\n10 0 1 1 1 3 1\n" + std::string(k_tri_vertices) + "0 1 2\n";
  put("props/statue.rk", body);
  put("props/statue_lod6.rk", body);
  put("props/statue_lod5.rk.gz", gzip_of(body));
  put("props/statue_lod5.0.rk", body);
  // The next three must stay out of the chain: a suffix that is no number, a file that does not
  // parse, and a level of another model whose name merely begins the same way. None of them may
  // make the main load fail.
  put("props/statue_lodx.rk", body);
  put("props/statue_lod7.rk", "not a model");
  put("props/statue2_lod3.rk", body);
  ModelPart *m = model_load("@props/statue.rk");
  ASSERT_NE(m, nullptr);
  // The model itself is the nearest level, at distance 0; the levels hang behind it in rising
  // order.
  EXPECT_EQ(m->lod_distance, 0);
  std::vector<std::string> names;
  std::vector<float> distances;
  for (const ModelPart *l = m->next_lod; l; l = l->next_lod) {
    names.push_back(l->name);
    distances.push_back(l->lod_distance);
  }
  // A new level goes before one of equal distance: the index lists "5.0" first.
  const std::vector<std::string> want = {"@props/statue_lod5.rk", "@props/statue_lod5.0.rk",
                                         "@props/statue_lod6.rk"};
  EXPECT_EQ(names, want);
  // The number in the name is a power of two: 5 gives 32 and 6 gives 64. The compressed level is
  // listed under its name without ".gz".
  EXPECT_EQ(distances, (std::vector<float>{32, 32, 64}));
  EXPECT_EQ(g_models.count, 1) << "levels are not cached";

  // A path name gets no chain.
  ModelPart *plain = model_load((dir / "props/statue.rk").c_str());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->next_lod, nullptr);
}

TEST_F(Model, LevelChoiceWithScaleAndBias)
{
  // A chain built on the stack is enough, since the choice only follows `next_lod` and compares
  // distances. These nodes never enter the cache and must not be freed.
  ModelPart model = {}, near = {}, far = {};
  near.lod_distance = 32;
  far.lod_distance = 64;
  model.next_lod = &near;
  near.next_lod = &far;
  struct Case {
    float scale, bias, distance;
    const ModelPart *want;
    const char *what;
  };
  // The compared value is the distance times the scale, with the bias added: 23 + 40 = 63 is still
  // below 64, while 25 + 40 = 65 is past it. Scaling 100 by 1/4 gives 25, short of the first
  // switch at 32.
  const Case cases[] = {
      {1, 0, 20, &model, "near: the model"},
      {1, 0, 40, &near, "past 32: the first level"},
      {1, 0, 100, &far, "past 64: the second level"},
      {1, 40, 0, &near, "bias 40: the level at 32 even at the eye"},
      {1, 40, 23, &near, "bias 40: up to the switch of the level at 64"},
      {1, 40, 25, &far, "bias 40: the level at 64 from 24 on"},
      {2, 0, 20, &near, "scale 2 doubles the distance"},
      {0.25f, 0, 100, &model, "scale 1/4 keeps the model longer"},
  };
  const float saved_scale = g_model_lod_scale, saved_bias = g_model_lod_bias;
  for (const Case &c : cases) {
    g_model_lod_scale = c.scale;
    g_model_lod_bias = c.bias;
    // An eye away from the origin shows that the distance is measured from it. For 23 with bias 40
    // the position is (1, 2, 26), about 26.1 from the origin, and 66.1 would wrongly pick the far
    // level.
    g_camera_eye[0] = 1;
    g_camera_eye[1] = 2;
    g_camera_eye[2] = 3;
    const float position[3] = {1, 2, 3 + c.distance};
    EXPECT_EQ(model_choose_lod(&model, position), c.want) << c.what;
  }
  // The scale, bias and eye are globals that the fixture does not reset, so the test puts them
  // back itself. The checks above are `EXPECT`s, so a failure still reaches these lines.
  g_model_lod_scale = saved_scale;
  g_model_lod_bias = saved_bias;
  g_camera_eye[0] = g_camera_eye[1] = g_camera_eye[2] = 0;
}

TEST_F(Model, CacheAndLevelSerialPurge)
{
  const std::string body = "RK1\n10 0 1 1 1 3 1\n" + std::string(k_tri_vertices) + "0 1 2\n";
  put("start.rk", body);
  put("level.rk", body);
  // `SetUp` leaves the level at 0; the case warning and the deletion message are looked for with
  // it at 1.
  g_debug_level = 1;
  ModelPart *start = model_load("@start.rk");
  ASSERT_NE(start, nullptr);
  // Loaded while the serial is 0, the model counts as a start-up model, which an ordinary purge
  // keeps.
  EXPECT_EQ(start->use_serial, 0);
  EXPECT_EQ(model_load("@start.rk"), start) << "cached";

  ConsoleMark mark;
  // The lookup ignores case: the same pointer comes back with a warning, and no second entry is
  // made.
  EXPECT_EQ(model_load("@START.rk"), start);
  EXPECT_TRUE(mark.has("Warning: case mismatch on '@START.rk'")) << mark.text();
  EXPECT_EQ(g_models.count, 1);

  g_model_serial = 1;
  ModelPart *level = model_load("@level.rk");
  ASSERT_NE(level, nullptr);
  // An ordinary purge removes only entries whose serial is neither 0 nor the current one, so here
  // it finds nothing to do.
  model_purge(0);
  EXPECT_EQ(g_models.count, 2) << "serial 0 and the current serial stay";

  // Now "@level.rk", last used at serial 1, is out of date, while the start-up model with serial 0
  // is not.
  g_model_serial = 2;
  ConsoleMark purge;
  model_purge(0);
  EXPECT_EQ(g_models.count, 1);
  EXPECT_TRUE(purge.has("deleting model @level.rk")) << purge.text();
  EXPECT_FALSE(purge.has("@start.rk"));

  // Asked for again after a level change, the start-up model now ages too.
  EXPECT_EQ(model_load("@start.rk"), start);
  // A cache hit also stamps the entry with the current serial. It has lost its 0, so the step to
  // serial 3 makes it removable, and `start` must not be used after that purge.
  EXPECT_EQ(start->use_serial, 2);
  g_model_serial = 3;
  model_purge(0);
  EXPECT_EQ(g_models.count, 0);

  model_load("@level.rk");
  // The argument 1 drops everything, even this model, whose serial is current.
  model_purge(1);
  EXPECT_EQ(g_models.count, 0);
  EXPECT_EQ(g_models.items, nullptr) << "exit releases the table";
  // Loading must still work after the table was released, and a missing file or a null name gives
  // null without a crash.
  EXPECT_EQ(model_load("@missing.rk"), nullptr);
  EXPECT_EQ(model_load(nullptr), nullptr);
}

TEST_F(Model, PovRayExport)
{
  const std::string two = put("two.rk",
                              "RK1\n"
                              "10 0 1 1 1 3 1\n" + std::string(k_tri_vertices) + "0 1 2\n"
                              "10 0 1 1 1 3 1\n"
                              "0 0 1 0 1 0 0.5 0.25\n1 0 1 0 1 0 1 0\n0 0 2 0 1 0 0 1\n2 1 0\n");
  ModelPtr m(model_read_file(two.c_str()));
  ASSERT_TRUE(m);
  const std::string out = dir / "two.pov";
  Stream s;
  ASSERT_EQ(stream_open_file(&s, out.c_str(), "wb", 0, 0), 1);
  model_export_pov(m.get(), &s);
  // The stream must be closed before the file is read back, and a close that fails would leave the
  // text in doubt.
  ASSERT_EQ(stream_close(&s), 1);
  // Texture coordinates are written as stored, with v already turned over by the reader: the
  // file's "0 0" appears as <0,1>. The commas follow every entry but the last of a list.
  const std::string first =
      "mesh2 {\n"
      "\tvertex_vectors {\n\t\t3\n"
      "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
      "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
      "\tnormal_vectors {\n\t\t3\n"
      "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
      "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
      "\tuv_vectors {\n\t\t3\n"
      "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
      "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
      "}\n";
  // The face keeps the file's order 2, 1, 0, and a v of 0.25 in the file appears as 0.75.
  const std::string second =
      "mesh2 {\n"
      "\tvertex_vectors {\n\t\t3\n"
      "\t\t<0.000000,0.000000,1.000000>,\n\t\t<1.000000,0.000000,1.000000>,\n"
      "\t\t<0.000000,0.000000,2.000000>\n\t}\n"
      "\tnormal_vectors {\n\t\t3\n"
      "\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n"
      "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
      "\tuv_vectors {\n\t\t3\n"
      "\t\t<0.500000,0.750000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
      "\tface_indices {\n\t\t1\n\t\t<2,1,0>\n\t}\n"
      "}\n";
  // More than one part is wrapped in a union; the comparison is exact, so any change in spacing or
  // number format shows.
  EXPECT_EQ(read_file(out), "union {\n" + first + second + "}\n");

  ModelPart *single = m->next;
  // Cutting the link splits the ownership: `m` now frees only the first part, and the second has
  // to be freed by hand at the end.
  m->next = nullptr;
  ASSERT_EQ(stream_open_file(&s, out.c_str(), "wb", 0, 0), 1);
  model_export_pov(single, &s);
  ASSERT_EQ(stream_close(&s), 1);
  EXPECT_EQ(read_file(out), second) << "one part: a lone mesh2";
  model_free_parts(single);
}

// Two bones along x: bone 0 at the origin holds x < 1, bone 1 at (1, 0, 0)
// holds x > 1, the middle vertex is shared half and half.
const char k_two_bone_model[] =
    "RK2 2 arm\n"
    "10 0 1 1 1 6 4\n"
    "0 0 0 0 0 1 0 0  1 0\n"
    "0 1 0 0 0 1 0 1  1 0\n"
    "1 0 0 0 0 1 0.5 0  0.5 0.5\n"
    "1 1 0 0 0 1 0.5 1  0.5 0.5\n"
    "2 0 0 0 0 1 1 0  0 1\n"
    "2 1 0 0 0 1 1 1  0 1\n"
    "0 2 1\n1 2 3\n2 4 3\n3 4 5\n";

TEST_F(Model, ProcessorSkinningBendsAndLeavesTheRestPose)
{
  const std::string path = put("arm.rk", k_two_bone_model);
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->bone_count, 2);
  // Bone 1 turned 90 degrees about z (x -> y) and left at its rest place.
  const float centres[6] = {0, 0, 0, 1, 0, 0};
  const float translations[6] = {0, 0, 0, 1, 0, 0};
  const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
  model_skin_cpu(m.get(), centres, translations, rotations, 2);
  // Each bone gives rotation times (vertex - centre) + translation, blended by weight. Vertex 4,
  // (2, 0, 0), becomes (1, 0, 0) from the centre, turns to (0, 1, 0) and lands on (1, 1, 0).
  // Vertex 3 goes to (1, 1, 0) with bone 0 and (0, 0, 0) with bone 1, so half of each is (0.5,
  // 0.5, 0).
  const float want[6][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 6; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(m->positions[i][k], want[i][k], 1e-6) << "vertex " << i << " axis " << k;
  // Index 11 is vertex 5 in the rest half, 6 + 5. Its x component turns into y, whatever its sign.
  EXPECT_NEAR(m->tangents[5][1], m->tangents[11][0], 1e-6) << "tangents turn with the bone";
  EXPECT_NEAR(m->normals[4][2], 1, 1e-6);
  EXPECT_EQ(m->positions[6 + 4][0], 2) << "rest pose untouched";

  // Shader programs skin on the card; another bone count is not this model's.
  float before[6][3];
  memcpy(before, m->positions, sizeof before);
  // Identity rotations with translations equal to the centres would bring back the rest pose, so a
  // call that wrongly ran would move vertices 3 to 5 and be noticed.
  const float identity[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  g_shaders_on = 1;
  model_skin_cpu(m.get(), centres, centres, identity, 2);
  g_shaders_on = 0;
  // The arrays hold two bones only, so this call relies on the count being refused before they are
  // read.
  model_skin_cpu(m.get(), centres, centres, identity, 3);
  EXPECT_EQ(memcmp(before, m->positions, sizeof before), 0);
}

TEST_F(Model, EnvironmentCoordinates)
{
  // Coordinates are worked out per vertex, so a part with two vertices and no triangles is enough.
  const std::string path = put("env.rk",
                               "RK1\n-1 1 1 1 1 2 0\n"
                               "0 0 0 0 1 0 0 0\n"
                               "0 0 0 0 1 0 0 0\n");
  ModelPtr m(model_read_file(path.c_str()));
  ASSERT_TRUE(m);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float position[3] = {0, 0, 0};
  // Looking down at 45 degrees along +z: the reflection rises at 45 degrees.
  const float eye[3] = {0, 1, -1};
  // Overwrites the part's `uvs` in place. The view direction (0, -1, 1) mirrored at the upward
  // normal is (0, 1, 1): nothing along x, so u stays at the centre and only v moves.
  model_envmap_uvs(m.get(), eye, position, identity);
  EXPECT_NEAR(m->uvs[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(m->uvs[0][1], 0.625f, 1e-6);
  // Straight down onto an upward normal: the map's centre, no NaN.
  const float above[3] = {0, 5, 0};
  model_envmap_uvs(m.get(), above, position, identity);
  // The reflection points straight up and has no horizontal part, so dividing by that length would
  // be 0/0. A NaN equals nothing and would fail both comparisons.
  EXPECT_EQ(m->uvs[1][0], 0.5f);
  EXPECT_EQ(m->uvs[1][1], 0.5f);
}

}  // namespace
