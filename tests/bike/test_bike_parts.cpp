// A bike's part models, textures and number plate: kit variant names, the
// variant search beside the kit's texture, the fall back to the stock
// texture and models, the plate colours from the texture's side text, and
// the companion maps. Textures go through the texture cache's test seam, so
// no window is needed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_fixture.h"
#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/texture.h"
#include "globals/globals.h"

using namespace bike_test;

namespace {

// Stand-in GL: every upload gets a new id and keeps its top level.
struct FakeTextures {
  std::map<unsigned, std::vector<unsigned char>> live;
  // Starts above 0, which the tests read as "no texture".
  unsigned next = 100;
};
// The seam takes plain function pointers with no context argument, so the fakes have to reach
// their state through a global.
FakeTextures g_fake;

// The pixels are copied, not pointed to, so plate_centre can read them long after the upload.
unsigned fake_create(const unsigned char *pixels, int w, int h, int channels, int)
{
  const unsigned id = g_fake.next++;
  g_fake.live[id].assign(pixels, pixels + (size_t)w * h * channels);
  return id;
}
void fake_replace(unsigned, const unsigned char *, int, int, int) {}
void fake_destroy(unsigned id) { g_fake.live.erase(id); }
const TexGlForTest k_fake_gl = {fake_create, fake_replace, fake_destroy};

typedef glfix::ConsoleMark Console;

// Each test makes its own copy of the sample data, because the tests add files to it and one
// test's kits must not be found by another.
struct BikeParts : BikeTest {
  fixtures::TempDir game;
  std::unique_ptr<fixtures::GameFolder> folder;
  void SetUp() override
  {
    BikeTest::SetUp();
    ASSERT_TRUE(fixtures::run_mkdata(game.path));
    folder.reset(new fixtures::GameFolder(game.path));
    // Starts each test with no textures and ids from 100 again. That is sound because TearDown has
    // purged the caches, so no cached entry still holds an old id.
    g_fake = FakeTextures();
    g_tex_gl_for_test = &k_fake_gl;
    g_shaders_on = 0;
  }
  // The order matters: the caches are purged while the fakes are still installed, and the game
  // folder is let go last.
  void TearDown() override
  {
    BikeTest::TearDown();
    tex_purge(1);
    model_purge(1);
    g_tex_gl_for_test = nullptr;
    g_shaders_on = 0;
    g_tex_memory = 0;
    folder.reset();
  }
  void put(const std::string &name, const std::string &bytes) { fixtures::write_file(game / name, bytes); }
  std::string sample(const std::string &name) { return fixtures::read_file(game / name); }
  // A null bike_texture asks for the stock one. The bike goes onto the fixture's list, so a test
  // that destroys it by hand must also take it off.
  Bike *make_with(const char *bike_texture, const char *number = "12")
  {
    Bike *b = bike_create("yz250f(2017)", 0, number, nullptr, nullptr, bike_texture, nullptr);
    bikes.push_back(b);
    return b;
  }
  // The plate's centre texel.
  std::vector<unsigned char> plate_centre(const Bike *b)
  {
    // Indexing the map with an unknown id adds an empty entry. The size check then returns an
    // empty vector, so a missing plate shows as a failed comparison and not as a read out of
    // bounds.
    const std::vector<unsigned char> &px = g_fake.live[b->plate_texture];
    if (px.size() < 128 * 128 * 4)
      return {};
    // Row 64, column 64 of a plate 128 texels wide with 4 bytes each: (64 * 128 + 64) * 4 = 33024.
    // The alpha byte is left out of the result.
    const size_t at = (64 * 128 + 64) * 4;
    return {px[at], px[at + 1], px[at + 2]};
  }
};

TEST(BikeVariantName, Table)
{
  struct Case {
    const char *model, *texture, *suffix, *want;  // want NULL: no variant
  };
  // The variant is the text between two dashes of the texture's file name: "-red-2017" gives
  // "red", one dash gives none, and "--" gives an empty variant that still leaves its dash. The
  // model name is cut at the first dash of its file name, or at its extension if it has no dash,
  // then "-red" and the suffix follow. Dashes and dots in folder names don't count, so
  // "@my-kits/frame.rk" keeps its folder whole and "@v1.0/frame" has no extension.
  const Case cases[] = {
      {"@yz250fv2014_frame.rk", "@yz250fv2014-red-2017.png", ".rk", "@yz250fv2014_frame-red.rk"},
      {"@yz250fv2014_frame.rk", "@yz250fv2014-red.png", ".rk", nullptr},
      {"@yz250fv2014_frame.rk", "@yz250fv2014.png", ".rk", nullptr},
      {"@kits/yz-frame.rk", "@a-blue-x.png", ".rk", "@kits/yz-blue.rk"},
      {"@my-kits/frame.rk", "@my-kits/yz250-red-2017.png", ".rk", "@my-kits/frame-red.rk"},
      {"@frame", "@yz-red-2017.png", ".rk", nullptr},
      {"@v1.0/frame", "@yz-red-2017.png", ".rk", nullptr},
      {"@yz250fv2014-red-2017.png", "@yz250fv2014-red-2017.png", ".foo", "@yz250fv2014-red.foo"},
      {"@yz250fv2014.png", "@yz250fv2014-red-2017.png", ".foo", "@yz250fv2014-red.foo"},
      {"@yz.png", "@x--y.png", ".foo", "@yz-.foo"},
  };
  for (const Case &c : cases) {
    char *got = bike_model_variant_name(c.model, c.texture, c.suffix);
    if (!c.want)
      EXPECT_EQ(got, nullptr) << c.model << " + " << c.texture;
    else
      EXPECT_STREQ(got, c.want) << c.model << " + " << c.texture;
    // The name is allocated for the caller, who must free it. Rows without a variant pass a null
    // here.
    mem_free(got);
  }
  EXPECT_EQ(bike_model_variant_name(nullptr, "@a-b-c.png", ".rk"), nullptr);
}

TEST_F(BikeParts, VariantModelsAndWhereTheyAreLookedFor)
{
  // Both variants are copies of the stock frame, so only the name of the loaded model tells which
  // file was found. Red lies only beside the stock models and blue only in kits/.
  const std::string frame = sample("yz250fv2014_frame.rk");
  put("yz250fv2014_frame-red.rk", frame);
  put("kits/yz250fv2014_frame-blue.rk", frame);
  struct Case {
    const char *what, *texture;
    int warn;
    const char *want;     // model name found, NULL: none
    const char *message;  // expected console text, NULL: none
  };
  // The folder of the stock model is searched first, then the texture's own folder if it differs.
  // The warning names the places in that order, and names just one when both are the same folder.
  const Case cases[] = {
      {"variant beside the stock models", "@yz250fv2014-red-2017.png", 1, "@yz250fv2014_frame-red.rk",
       nullptr},
      {"variant only in the texture's folder", "@kits/yz250fv2014-blue-2017.png", 1,
       "@kits/yz250fv2014_frame-blue.rk", nullptr},
      {"missing variant of a kit in a folder", "@kits/yz250fv2014-green-2017.png", 1, nullptr,
       "Warning: Can't load @yz250fv2014_frame-green.rk or @kits/yz250fv2014_frame-green.rk"},
      {"missing variant never falls back to the plain model", "@yz250fv2014-green-2017.png", 1,
       nullptr, "Warning: Can't load @yz250fv2014_frame-green.rk"},
      {"no warning asked for", "@yz250fv2014-green-2017.png", 0, nullptr, nullptr},
      {"no variant: the model itself", "@yz250fv2014.png", 1, "@yz250fv2014_frame.rk", nullptr},
      {"no texture: the model itself", nullptr, 1, "@yz250fv2014_frame.rk", nullptr},
  };
  for (const Case &c : cases) {
    // A fresh mark for each case, so the empty-text check sees only this load's output.
    Console console;
    ModelPart *m = bike_load_model("@yz250fv2014_frame.rk", c.texture, c.warn);
    if (c.want) {
      ASSERT_NE(m, nullptr) << c.what;
      EXPECT_STREQ(model_get_name(m), c.want) << c.what;
    } else {
      EXPECT_EQ(m, nullptr) << c.what;
    }
    if (c.message)
      EXPECT_TRUE(console.has(c.message)) << c.what << ": " << console.text();
    else
      EXPECT_EQ(console.text(), "") << c.what;
  }
  Console console;
  EXPECT_EQ(bike_load_model("@nothing.rk", nullptr, 1), nullptr);
  EXPECT_TRUE(console.has("Warning: Can't load @nothing.rk")) << console.text();
}

TEST_F(BikeParts, StockTexturesAndModelsWithTheSampleData)
{
  Bike *b = make_with(nullptr);
  ModelPart *models[] = {b->frame_model,      b->side_plates_model, b->upper_fork_model,
                         b->front_plate_model, b->lower_fork_model, b->swingarm_model,
                         b->front_wheel_model, b->rear_wheel_model, b->rider_plate_model,
                         b->rider_body_model,  b->rider_body_fp_model, b->rider_head_model};
  for (ModelPart *m : models)
    EXPECT_NE(m, nullptr);
  EXPECT_STREQ(model_get_name(b->frame_model), "@yz250fv2014_frame.rk");
  EXPECT_EQ(b->rider_body_model->bone_count, 9) << "the rider is skinned";
  EXPECT_STREQ(bike_get_bike_texture_name(b), "@yz250fv2014.png");
  EXPECT_STREQ(bike_get_wheels_texture_name(b), "@wheels.png");
  EXPECT_STREQ(bike_get_gear_texture_name(b), "@rider_body.png");
  EXPECT_STREQ(bike_get_helmet_texture_name(b), "@rider_head.png");
  EXPECT_EQ(b->bike_normal_map, 0u) << "no companion maps without shader programs";
  // Every catalogue model finds its parts in the sample data.
  for (int i = 0; g_bike_catalogue[i]; i++) {
    Console console;
    Bike *other = bike_create(g_bike_catalogue[i]->name, 1, "7", nullptr, nullptr, nullptr, nullptr);
    bikes.push_back(other);
    EXPECT_TRUE(other->frame_model && other->front_wheel_model && other->rider_body_model &&
                other->rider_head_model && other->bike_texture)
        << g_bike_catalogue[i]->name;
    EXPECT_EQ(console.text(), "") << g_bike_catalogue[i]->name;
  }
}

TEST_F(BikeParts, AMissingKitFallsBackToTheStockGroup)
{
  // Nothing red is written to the game folder first, so the kit cannot load. The bike's texture
  // and models are replaced together, so stock plastics are not left wearing a kit's texture.
  Console console;
  Bike *b = make_with("@yz250fv2014-red-2017.png");
  // Each of the six bike models warned about its variant first.
  for (const char *part : {"frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm"})
    EXPECT_TRUE(console.has(std::string("Warning: Can't load @yz250fv2014_") + part + "-red.rk"))
        << part << ": " << console.text();
  EXPECT_STREQ(model_get_name(b->frame_model), "@yz250fv2014_frame.rk");
  EXPECT_STREQ(bike_get_bike_texture_name(b), "@yz250fv2014.png");
  EXPECT_NE(b->rear_wheel_model, nullptr) << "other groups are untouched";
}

// The search beside the stock models comes first and finds no red parts, yet the console must stay
// empty: a miss there is no warning if the texture's folder has the model.
TEST_F(BikeParts, AKitTextureBringsItsOwnPlastics)
{
  const std::string png = sample("yz250fv2014.png");
  put("kits/yz250fv2014-red-2017.png", png);
  for (const char *part : {"frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm"})
    put(std::string("kits/yz250fv2014_") + part + "-red.rk", sample(std::string("yz250fv2014_") + part + ".rk"));
  Console console;
  Bike *b = make_with("@kits/yz250fv2014-red-2017.png");
  EXPECT_EQ(console.text(), "");
  EXPECT_STREQ(model_get_name(b->frame_model), "@kits/yz250fv2014_frame-red.rk");
  EXPECT_STREQ(model_get_name(b->swingarm_model), "@kits/yz250fv2014_swingarm-red.rk");
  EXPECT_STREQ(bike_get_bike_texture_name(b), "@kits/yz250fv2014-red-2017.png");
}

TEST_F(BikeParts, PlateColoursFromTheTexturesSideText)
{
  // A texture whose own text carries no plate colours; an empty number
  // leaves the whole plate in its background colour.
  const std::string png = sample("crf450v2017.png");
  struct Case {
    const char *what, *info;
    unsigned char rgb[3];
  };
  // Each number is clamped to 0..1, scaled by 255 and cut to a whole number: 2 gives 255, -1 gives
  // 0, and 0.5 gives 127.5, so 127. Unless three numbers parse, the text is ignored as a whole and
  // the plate stays white; the good 0.5 in "0.5,x,1" is not kept.
  const Case cases[] = {
      {"blue background", "[numberbackground:0,0,1]", {0, 0, 255}},
      {"clamped and cut", "[numberbackground:2,-1,0.5]", {255, 0, 127}},
      {"numbers that do not all parse", "[numberbackground:0.5,x,1]", {255, 255, 255}},
      {"two numbers only", "[numberbackground:0.5,0.5]", {255, 255, 255}},
  };
  int i = 0;
  for (const Case &c : cases) {
    // Each case gets a new texture name, so the cache cannot answer with the texture and side text
    // of an earlier case. The names have no dashes, so no variant models are looked for.
    const std::string name = "kit" + std::to_string(i++) + ".png";
    put(name, png);
    // The side text's file name is the full texture name, extension included, plus ".info".
    put(name + ".info", c.info);
    Bike *b = make_with(("@" + name).c_str(), "");
    ASSERT_NE(b->plate_texture, 0u) << c.what;
    EXPECT_EQ(plate_centre(b), std::vector<unsigned char>(c.rgb, c.rgb + 3)) << c.what;
  }
  // The sample's blue bikes carry their own plate colours.
  Bike *blue = make_with(nullptr, "");
  EXPECT_EQ(plate_centre(blue), (std::vector<unsigned char>{25, 51, 204}));
  // A plate texture belongs to its bike and goes with it.
  const unsigned plate = blue->plate_texture;
  bike_destroy(blue);
  // The blue bike was the last one pushed, so this takes off the right entry and keeps the fixture
  // from handling a destroyed bike.
  bikes.pop_back();
  // Uses count and not indexing, which would add the missing id.
  EXPECT_EQ(g_fake.live.count(plate), 0u);
}

TEST_F(BikeParts, NumberTextKeepsItsFirstSevenCharacters)
{
  Bike *b = make_with(nullptr, "123456789");
  EXPECT_STREQ(b->number, "1234567");
}

TEST_F(BikeParts, CompanionMapsOnlyWithShaderPrograms)
{
  const std::string png = sample("yz250fv2014.png");
  put("yz250fv2014-red-2017.png", png);
  put("yz250fv2014-red_norm.png", png);
  put("yz250fv2014-red_spec.png", png);
  put("wheels_spec.png", png);
  // The red maps and the wheels' specular map are already on disk, so the zero ids come from the
  // shader switch and not from missing files.
  Bike *plain = make_with("@yz250fv2014-red-2017.png");
  EXPECT_EQ(plain->bike_normal_map, 0u);
  EXPECT_EQ(plain->wheels_specular_map, 0u);

  g_shaders_on = 1;
  unsigned normal = 0, specular = 0;
  // No map bears the full name "yz250fv2014-red-2017", so the search moves on to the kit name
  // "yz250fv2014-red" and finds both.
  bike_load_norm_spec(&normal, &specular, "@yz250fv2014-red-2017.png", "@yz250fv2014.png");
  EXPECT_STREQ(tex_get_name(normal), "@yz250fv2014-red_norm.png");
  EXPECT_STREQ(tex_get_name(specular), "@yz250fv2014-red_spec.png");
  Bike *b = make_with(nullptr);
  EXPECT_STREQ(tex_get_name(b->bike_normal_map), "@yz250fv2014_norm.png") << "the stock kit's own maps";
  // Only wheels_spec.png was written: one map may be present without the other.
  EXPECT_EQ(b->wheels_normal_map, 0u);
  EXPECT_STREQ(tex_get_name(b->wheels_specular_map), "@wheels_spec.png");
  // The name has neither a '.' nor dashes, so it gives no candidate. The stock texture's own
  // normal map exists but is not borrowed, and the ids left from the earlier call must be
  // overwritten with 0.
  bike_load_norm_spec(&normal, &specular, "@noextension", "@yz250fv2014.png");
  EXPECT_EQ(normal, 0u);
  EXPECT_EQ(specular, 0u);
}

}  // namespace
