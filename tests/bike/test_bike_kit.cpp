// The data maker's red kit: a bike texture in a sub-folder brings its own
// part models and its normal and specular maps; and the companion-map
// search itself: candidates in order, each map on its own, suffixes in
// order. Textures go through the texture cache's test seam.
#include <gtest/gtest.h>

#include <png.h>

#include <map>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_fixture.h"
#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/model.h"
#include "core/texture.h"
#include "globals/globals.h"
#include "mkdata/mkdata_extras.h"

using namespace bike_test;

namespace {

std::map<unsigned, int> g_live;  // id -> width
// Ids start well above 0, because the tests below read 0 as "no map".
unsigned g_next_id = 500;

// Ids only count up and are never handed out again after a destroy, so an id kept too long cannot
// match a newer texture.
unsigned fake_create(const unsigned char *, int w, int, int, int)
{
  g_live[g_next_id] = w;
  return g_next_id++;
}
void fake_replace(unsigned, const unsigned char *, int, int, int) {}
void fake_destroy(unsigned id) { g_live.erase(id); }
const TexGlForTest k_fake_gl = {fake_create, fake_replace, fake_destroy};

// The data maker runs once, on the first call, and the tests that call this share its folder. dir
// must be declared before made, whose initialiser uses its path. The check sits outside the
// initialiser, so a failed run is reported on every call.
const std::string &sample_game()
{
  static fixtures::TempDir dir;
  static bool made = fixtures::run_mkdata(dir.path);
  EXPECT_TRUE(made);
  return dir.path;
}

struct TexturesOnTheSeam {
  TexturesOnTheSeam() { g_tex_gl_for_test = &k_fake_gl; }
  // The purges come before the pointer is cleared, so textures released here still go to the fakes
  // that made them.
  ~TexturesOnTheSeam()
  {
    tex_purge(1);
    model_purge(1);
    g_tex_gl_for_test = nullptr;
    g_shaders_on = 0;
    g_tex_memory = 0;
  }
};

// seam is a member, so the fakes are in place before SetUp runs and stay until after TearDown.
struct BikeKit : BikeTest {
  TexturesOnTheSeam seam;
  std::unique_ptr<fixtures::GameFolder> folder;
  void SetUp() override
  {
    BikeTest::SetUp();
    folder.reset(new fixtures::GameFolder(sample_game()));
  }
  // The folder goes last, once the bikes and both caches that were filled from it have been dealt
  // with.
  void TearDown() override
  {
    BikeTest::TearDown();
    tex_purge(1);
    model_purge(1);
    folder.reset();
  }
};

TEST_F(BikeKit, TheSampleKitBringsItsModelsAndItsMaps)
{
  // The part models must be the same in both passes; only the two maps depend on g_shaders_on.
  for (int shaders : {0, 1}) {
    g_shaders_on = shaders;
    glfix::ConsoleMark mark;
    Bike *b = bike_create("yz250f(2017)", 0, "7", nullptr, nullptr, MKDATA_KIT_TEXTURE, nullptr);
    // The fixture gets the bike before the first ASSERT, which returns early on failure and would
    // otherwise leave the bike with no owner.
    bikes.push_back(b);
    EXPECT_STREQ(tex_get_name(b->bike_texture), MKDATA_KIT_TEXTURE) << shaders;
    ASSERT_NE(b->frame_model, nullptr) << shaders;
    EXPECT_STREQ(model_get_name(b->frame_model), MKDATA_KIT_FRAME_MODEL) << shaders;
    const struct {
      const ModelPart *model;
      const char *name;
    } kit[] = {{b->side_plates_model, "@kits/yz250fv2014_side_plates-red.rk"},
               {b->upper_fork_model, "@kits/yz250fv2014_fork_upper-red.rk"},
               {b->front_plate_model, "@kits/yz250fv2014_front_plate-red.rk"},
               {b->lower_fork_model, "@kits/yz250fv2014_fork_lower-red.rk"},
               {b->swingarm_model, "@kits/yz250fv2014_swingarm-red.rk"}};
    for (const auto &k : kit)
      EXPECT_STREQ(model_get_name(k.model), k.name) << shaders;
    EXPECT_FALSE(mark.has("Warning")) << mark.text();
    if (shaders) {
      EXPECT_STREQ(tex_get_name(b->bike_normal_map), MKDATA_KIT_NORMAL_MAP);
      EXPECT_STREQ(tex_get_name(b->bike_specular_map), MKDATA_KIT_SPECULAR_MAP);
    } else {
      EXPECT_EQ(b->bike_normal_map, 0u);
      EXPECT_EQ(b->bike_specular_map, 0u);
    }
  }
}

// The row stride of 0 lets libpng work it out from the width and format. An ASSERT in a helper
// leaves only the helper, so the calling test goes on after a failed write.
void write_png(const std::string &path, int side)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<unsigned char> px((size_t)side * side * 4, 200);
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = img.height = (png_uint_32)side;
  img.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) << path;
}

// The search for the texture in use "@kits/yz-red-2017.png" with the stock
// texture "@yz.png": the texture's own name, then its kit name beside it
// ("@kits/yz-red"), then the kit name beside the stock texture ("@yz-red").
TEST(BikeCompanionMaps, CandidatesInOrderEachMapOnItsOwnSuffixesInOrder)
{
  struct Case {
    const char *what, *texture;
    std::vector<std::string> files;
    const char *normal, *specular;  // NULL: no map
  };
  const char *kit = "@kits/yz-red-2017.png";
  // In the row with one '-', yz-red_spec.png lies where the stock-side kit name would look, so the
  // null specular map shows that no kit name was formed.
  const Case cases[] = {
      {"the texture's own name comes first", kit,
       {"kits/yz-red-2017_norm.png", "kits/yz-red_norm.png", "yz-red_norm.png"},
       "@kits/yz-red-2017_norm.png", nullptr},
      {"the kit name beside the texture next", kit,
       {"kits/yz-red_norm.png", "yz-red_norm.png", "kits/yz-red_spec.png"},
       "@kits/yz-red_norm.png", "@kits/yz-red_spec.png"},
      {"the kit name beside the stock texture last", kit, {"yz-red_norm.png", "yz-red_spec.ppm"},
       "@yz-red_norm.png", "@yz-red_spec.ppm"},
      {"each map from its own first candidate", kit,
       {"yz-red_norm.png", "kits/yz-red-2017_spec.png"}, "@yz-red_norm.png",
       "@kits/yz-red-2017_spec.png"},
      {".seq before .png before .ppm", kit,
       {"kits/yz-red-2017_norm.ppm", "kits/yz-red-2017_norm.png", "kits/yz-red-2017_spec.ppm",
        "kits/yz-red-2017_spec.seq"},
       "@kits/yz-red-2017_norm.png", "@kits/yz-red-2017_spec.seq"},
      {"one '-' gives no kit name", "@kits/yz-red.png", {"kits/yz-red_norm.png", "yz-red_spec.png"},
       "@kits/yz-red_norm.png", nullptr},
      {"a name without '.' is no candidate, its kit name is", "@kits/yz-red-2017",
       {"kits/yz-red-2017_norm.png", "kits/yz-red_norm.png"}, "@kits/yz-red_norm.png", nullptr},
      {"no companions at all", kit, {}, nullptr, nullptr},
  };
  // An animated companion: one inline 1 x 1 frame.
  const std::string seq = std::string("ANIM1\n1 1 1 1\n0\nR7\n1 1\n") + "\x10\x20\x30\xff";
  for (const Case &c : cases) {
    // These locals are destroyed in reverse order at the end of each case: the seam purges the
    // caches, then the game folder and the directory go. The cases reuse the same names, so a
    // texture left in the cache could answer for a file the next case doesn't have.
    fixtures::TempDir dir;
    for (const std::string &f : c.files) {
      // The extension picks the contents. The P6 body is 2 x 2 pixels of 3 bytes, hence 12.
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0)
        write_png(dir / f, 4);
      else if (f.compare(f.size() - 4, 4, ".ppm") == 0)
        fixtures::write_file(dir / f, "P6 2 2 255\n" + std::string(12, '\x40'));
      else
        fixtures::write_file(dir / f, seq);
    }
    fixtures::GameFolder game(dir.path);
    TexturesOnTheSeam seam;
    g_shaders_on = 1;
    // Both start non-zero, so a search that finds nothing has to write 0 itself to pass.
    unsigned normal = 1, specular = 1;
    bike_load_norm_spec(&normal, &specular, c.texture, "@yz.png");
    // EXPECT_STREQ takes two null pointers as equal, which covers the rows that expect no map.
    EXPECT_STREQ(normal ? tex_get_name(normal) : nullptr, c.normal) << c.what;
    EXPECT_STREQ(specular ? tex_get_name(specular) : nullptr, c.specular) << c.what;
    // The same files are still there and the ids may hold the maps just found, so both must be set
    // back to 0.
    g_shaders_on = 0;
    bike_load_norm_spec(&normal, &specular, c.texture, "@yz.png");
    EXPECT_EQ(normal + specular, 0u) << c.what << ": none without shader programs";
  }
}

}  // namespace
