// Collision shapes: reading ".shp" files, the cache, private copies, the
// accessors, and the data maker's fixed shapes against their digests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/digest.h"
#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/shape.h"
#include "core/shape_fixed.h"

using namespace fixtures;

namespace {

// Gives each test an empty shape cache and an empty game folder, in which a name such as
// "@ball.shp" finds dir/ball.shp.
class Shape : public ::testing::Test {
protected:
  TempDir dir;
  // Uses the folder in dir, so it is declared after dir and TearDown drops it while that folder
  // still exists.
  std::unique_ptr<GameFolder> game;
  void SetUp() override
  {
    // The cache outlives a test: a shape left in it would answer a later load of the same name
    // without its file being read.
    shape_free_all();
    game.reset(new GameFolder(dir.path));
  }
  void TearDown() override
  {
    shape_free_all();
    game.reset();
  }
};

TEST_F(Shape, FileTable)
{
  struct Case {
    const char *what, *text;
    int count;  // -1: no shape
    // The bound is the largest distance from the origin to a sphere's far side. Centre (3, 4, 0)
    // lies 5 away, and radius 1 makes it 6. With two spheres the larger value counts: 0 + 2 beats
    // 1 + 0.5.
    float bound;
  };
  const Case cases[] = {
      {"only the count 0", "0\n", 0, 0.0f},
      {"one sphere at (3, 4, 0) radius 1", "1\n3 4 0\n1 0.5 2500 250\n", 1, 6.0f},
      {"the farthest sphere sets the bound", "2\n0 0 0 2 1 1 1\n0 -1 0 0.5 1 1 1\n", 2, 2.0f},
      {"values on one line", "1 -1 0 0 0.25 1 2 3", 1, 1.25f},
      {"second sphere lacks its damping", "2\n0 0 0 1 1 1 1\n1 1 1 1 1 1\n", -1, 0},
      {"negative count", "-1\n", -1, 0},
      {"count above 65536", "65537\n0 0 0 1 1 1 1\n", -1, 0},
      {"count 65536 with one sphere", "65536\n0 0 0 1 1 1 1\n", -1, 0},
      {"no count", "spheres\n", -1, 0},
      {"empty", "", -1, 0},
  };
  int i = 0;
  for (const Case &c : cases) {
    // Each row needs a file name of its own, because the cache goes by name and would hand back
    // the shape of an earlier row.
    std::string file = "s" + std::to_string(i++) + ".shp";
    write_file(dir / file, c.text);
    CollisionShape *shape = shape_load(("@" + file).c_str());
    // For a refused file the null result is the whole check; the lines below would dereference it.
    if (c.count < 0) {
      EXPECT_EQ(shape, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(shape, nullptr) << c.what;
    EXPECT_EQ(shape->sphere_count, c.count) << c.what;
    EXPECT_FLOAT_EQ(shape_get_bounding_radius(shape), c.bound) << c.what;
    EXPECT_EQ(std::string(shape_get_name(shape)), "@" + file) << c.what;
    // A shape from the cache has no source; only private copies point back to one.
    EXPECT_EQ(shape->source, nullptr) << c.what;
  }
  EXPECT_EQ(shape_load("@missing.shp"), nullptr);
  EXPECT_EQ(shape_copy("@missing.shp"), nullptr);
}

TEST_F(Shape, SphereValuesInFileOrder)
{
  write_file(dir / "one.shp", "1\n1.5 -2 3\n0.75 0.4 10000 1000\n");
  CollisionShape *shape = shape_load("@one.shp");
  ASSERT_NE(shape, nullptr);
  const ShapeSphere &s = shape->spheres[0];
  EXPECT_EQ(s.centre[0], 1.5f);
  EXPECT_EQ(s.centre[1], -2.0f);
  EXPECT_EQ(s.centre[2], 3.0f);
  EXPECT_EQ(s.radius, 0.75f);
  // Exact equality is meant even for 0.4: the file reader must arrive at the same float as the
  // compiler does for 0.4f.
  EXPECT_EQ(s.friction, 0.4f);
  EXPECT_EQ(s.stiffness, 10000.0f);
  EXPECT_EQ(s.damping, 1000.0f);
}

TEST_F(Shape, FailedLoadIsNotCachedAndIsReadAgain)
{
  // Two spheres need 14 numbers after the count, and this text has 13. The second version adds the
  // last damping value.
  write_file(dir / "late.shp", "2\n0 0 0 1 1 1 1\n1 1 1 1 1 1\n");
  EXPECT_EQ(shape_load("@late.shp"), nullptr);
  write_file(dir / "late.shp", "2\n0 0 0 1 1 1 1\n1 1 1 1 1 1 1\n");
  CollisionShape *shape = shape_load("@late.shp");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->sphere_count, 2);
}

TEST_F(Shape, CacheHoldsShapesByExactNameUntilFreed)
{
  write_file(dir / "ball.shp", "1\n0 0 0 1 1 1 1\n");
  CollisionShape *first = shape_load("@ball.shp");
  ASSERT_NE(first, nullptr);
  fs::remove(dir / "ball.shp");
  EXPECT_EQ(shape_load("@ball.shp"), first);  // not read again
  // After this call, first must not be used any more. The null result below also shows that the
  // earlier hit came from the cache, as the file was already gone.
  shape_free_all();
  EXPECT_EQ(shape_load("@ball.shp"), nullptr);
}

TEST_F(Shape, CopiesAreIndependentBlocksWithTheSameSource)
{
  write_file(dir / "two.shp", "2\n1 2 3 0.5 1 1 1\n-1 0 0 0.25 1 1 1\n");
  CollisionShape *a = shape_copy("@two.shp");
  CollisionShape *b = shape_copy("@two.shp");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // No load came before the copies, so their matching source shows that shape_copy itself puts the
  // shape into the cache.
  CollisionShape *cached = shape_load("@two.shp");
  EXPECT_NE(a, b);
  EXPECT_EQ(a->source, cached);
  EXPECT_EQ(b->source, cached);
  // Spheres and name live inside each copy's own block.
  for (CollisionShape *c : {a, b}) {
    // One block holds the record, then its spheres, then the name, which with two spheres starts
    // at spheres + 2. The pointers aim into the block itself, so a plain byte copy of it would
    // still point at the old one.
    EXPECT_EQ((void *)c->spheres, (void *)(c + 1));
    EXPECT_EQ((void *)c->name, (void *)(c->spheres + 2));
    EXPECT_STREQ(c->name, "@two.shp");
    EXPECT_EQ(c->sphere_count, 2);
    EXPECT_FLOAT_EQ(c->bounding_radius, cached->bounding_radius);
  }
  // An owner rewrites its copy in world coordinates; nothing else moves.
  a->spheres[0].centre[0] = 100.0f;
  EXPECT_EQ(b->spheres[0].centre[0], 1.0f);
  EXPECT_EQ(cached->spheres[0].centre[0], 1.0f);
  // Copies belong to the caller, and one mem_free releases record, spheres and name together.
  mem_free(a);
  mem_free(b);
}

TEST_F(Shape, GetSphereOnlyInsideTheCount)
{
  write_file(dir / "three.shp", "3\n0 0 0 1 1 1 1\n4 5 6 0.5 1 1 1\n0 0 1 2 1 1 1\n");
  CollisionShape *shape = shape_load("@three.shp");
  ASSERT_NE(shape, nullptr);
  float centre[3] = {-7, -7, -7}, radius = -7;
  EXPECT_EQ(shape_get_sphere(shape, 1, centre, &radius), 1);
  EXPECT_EQ(centre[0], 4.0f);
  EXPECT_EQ(centre[1], 5.0f);
  EXPECT_EQ(centre[2], 6.0f);
  EXPECT_EQ(radius, 0.5f);
  // The indexes are the count itself, one below zero, a value that overflows 32 bits once
  // multiplied by the sphere size, and INT_MIN, written as a difference because 2147483648 does
  // not fit an int literal.
  for (int i : {3, -1, 1 << 30, -2147483647 - 1}) {
    // New marker values for each index, so that a store by one refused call cannot hide behind
    // another.
    float c[3] = {-7, -7, -7}, r = -7;
    EXPECT_EQ(shape_get_sphere(shape, i, c, &r), 0) << i;
    EXPECT_EQ(c[0], -7.0f) << i;
    EXPECT_EQ(c[2], -7.0f) << i;
    EXPECT_EQ(r, -7.0f) << i;
  }
}

// ---- The fixed shapes the data maker writes ------------------------------------

// The seven files as the game finds them, read whole into one digest.
std::string digest_of_fixed_files()
{
  Rmd160Context ctx;
  rmd160_init(&ctx);
  // The files go into one digest with no separator, so their order in SHAPE_FIXED_FILES is part of
  // the result.
  for (const char *name : SHAPE_FIXED_FILES) {
    std::string bytes = read_name(name);
    EXPECT_NE(bytes, "<missing>") << name;
    rmd160_update(&ctx, bytes.data(), bytes.size());
  }
  rmd160_final(&ctx);
  char hex[41];
  // Each step writes two digits and a terminator, and the next step overwrites that terminator.
  // The last one lands in hex[40], hence 41 bytes.
  for (int i = 0; i < 20; i++)
    snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  return hex;
}

TEST(ShapeFixedFiles, DataMakerShapesMatchTheDigestTable)
{
  TempDir made;
  ASSERT_TRUE(run_mkdata(made.path));
  std::unique_ptr<GameFolder> game(new GameFolder(made.path));
  std::string digest = digest_of_fixed_files();
  EXPECT_EQ(digest, SHAPE_FIXED_DIGESTS[0])
      << "tools/mkdata changed the fixed shapes: update SHAPE_FIXED_DIGESTS";
  char hex[41];
  // The library's own digest must agree with the one built here from the files' bytes.
  shape_fixed_files_digest(hex);
  EXPECT_EQ(std::string(hex), digest);
  // Cleared first, so that a 1 afterwards can only come from the check.
  g_fixed_files_ok = 0;
  game_check_fixed_files();
  EXPECT_EQ(g_fixed_files_ok, 1);

  // One changed byte (a loose file shadows an archived one too) and the set
  // is no longer accepted.
  std::string rider = read_name("@generic_rider.shp");
  // One trailing blank changes no number in the shape, yet it must change the digest: the check
  // goes by bytes, not by meaning.
  write_file(made / "generic_rider.shp", rider + " ");
  game_check_fixed_files();
  EXPECT_EQ(g_fixed_files_ok, 0);
  write_file(made / "generic_rider.shp", rider);
  game_check_fixed_files();
  EXPECT_EQ(g_fixed_files_ok, 1);

  // Missing files are skipped, and so the digest does not match.
  TempDir empty;
  // Two steps on purpose: a single reset(new ...) would build the new GameFolder while the old one
  // still exists, and would tear the old one down only afterwards.
  game.reset();
  game.reset(new GameFolder(empty.path));
  game_check_fixed_files();
  EXPECT_EQ(g_fixed_files_ok, 0);
}

TEST(ShapeFixedFiles, DataMakerShapesLoadAndFitTheirParts)
{
  TempDir made;
  ASSERT_TRUE(run_mkdata(made.path));
  GameFolder game(made.path);
  // This test does not use the Shape fixture, so it must empty the cache itself, here and at the
  // end.
  shape_free_all();
  struct Case {
    const char *name;
    float min_bound, max_bound;  // feet
  };
  // The wheel bounds are tight, around 14 and 13 inches in feet: 14 / 12 = 1.16667 and 13 / 12 =
  // 1.08333. The other parts only have to fall within a rough size.
  const Case cases[] = {
      {"@generic_frame.shp", 1.5f, 3.0f},      {"@generic_fork_upper.shp", 1.2f, 2.0f},
      {"@generic_fork_lower.shp", 0.8f, 1.5f}, {"@generic_swingarm.shp", 0.8f, 1.3f},
      {"@front_wheel.shp", 1.1666f, 1.1667f},  {"@rear_wheel.shp", 1.0833f, 1.0834f},
      {"@generic_rider.shp", 2.5f, 3.5f},      {"@startgate.shp", 2.0f, 3.0f},
  };
  for (const Case &c : cases) {
    CollisionShape *shape = shape_load(c.name);
    ASSERT_NE(shape, nullptr) << c.name;
    // Needed because the loader accepts a count of 0, for which the loop below would check
    // nothing.
    EXPECT_GT(shape->sphere_count, 0) << c.name;
    EXPECT_GE(shape->bounding_radius, c.min_bound) << c.name;
    EXPECT_LE(shape->bounding_radius, c.max_bound) << c.name;
    for (int i = 0; i < shape->sphere_count; i++) {
      const ShapeSphere &s = shape->spheres[i];
      EXPECT_GT(s.radius, 0.0f) << c.name << " sphere " << i;
      EXPECT_GT(s.friction, 0.0f) << c.name << " sphere " << i;
      EXPECT_GT(s.stiffness, 0.0f) << c.name << " sphere " << i;
      EXPECT_GT(s.damping, 0.0f) << c.name << " sphere " << i;
    }
  }
  shape_free_all();
}

}  // namespace
