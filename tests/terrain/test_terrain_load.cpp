// Loading track folders into the terrain record, the failures that must leave
// it empty, and saving it back for the editor. No display needed.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/png.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/terrain_test_files.h"

namespace {

// Level 7 means 2^7 = 128 tiles a side. With two height steps to a tile and one closing sample,
// that is 2 * 128 + 1 = 257 heights a side. Level 12 gives 8193 in the same way.
constexpr int kSide = 257;  // level 7
// Tiles along one side at level 7. The tile map has kP * kP = 16384 bytes, one to a tile.
constexpr int kP = 128;

std::string g_root;  // the test's game folder and home folder live below it

// Binary mode keeps zero bytes and line ends as given, and an existing file is truncated, which is
// how a test replaces a file of the base track. The ASSERT leaves just this helper: the calling
// test goes on unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
void write_bytes(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A folder that must be there for the test to mean anything, whether this
// call or an earlier one made it.
void make_folder(const std::string &path) {
  if (mkdir(path.c_str(), 0755) != 0) {
    ASSERT_EQ(errno, EEXIST) << path;
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  ASSERT_TRUE(S_ISDIR(st.st_mode)) << path;
}

// Builds a binary PPM ("P6", 3 channels) or PGM ("P5", 1 channel) in memory with one value in all
// samples. The caller must pair magic and channels, since the pixel count is taken from the
// channels alone. The cast comes first so the product is computed in size_t.
std::string image(const char *magic, int w, int h, int channels, unsigned char value) {
  return std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string((size_t)w * h * channels, (char)value);
}

// Writes through libpng's simplified API, which wants the struct zeroed and its version set before
// use. The row stride of 0 means tightly packed rows, and the null last argument means no colour
// map.
void write_gray8_png(const std::string &path, int w, int h, unsigned char value) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)w;
  img.height = (png_uint_32)h;
  img.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> px((size_t)w * h, value);
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) << path;
}

// Game-folder path of a track file.
std::string game_file(const std::string &track, const char *name) {
  return g_root + "/game/" + track + "/" + name;
}
// Where a save is expected to land: the folder below XDG_DATA_HOME, which SetUpTestSuite points at
// g_root/home.
std::string home_file(const std::string &track, const char *name) {
  return g_root + "/home/Quorvex/" + track + "/" + name;
}

// The smallest loadable folder: level 7, flat raw heights, shading 100,
// tile map of type 0, one listed tile.
void write_base_track(const std::string &track) {
  // The result is ignored, because a folder left by an earlier run of the same test in this
  // process serves as well; if the folder is absent, the writes below report it.
  mkdir((g_root + "/game/" + track).c_str(), 0755);
  // Level, cell size, lowest and highest height. There is no ':' with samples after it and no
  // terrain.png in the folder, so the ground loads flat at the minimum, 0.
  write_bytes(game_file(track, "terrain.hf"), "7 1.0 0 10\n");
  write_bytes(game_file(track, "shadingx2.ppm"), image("P6", kSide, kSide, 3, 100));
  write_bytes(game_file(track, "tilemap"), std::string((size_t)kP * kP, '\0'));
  write_bytes(game_file(track, "texturelist"), "dirt.png\n");
}

// The console lines printed since a mark.
struct ConsoleMark {
  // Taken when the object is constructed, so a mark has to be declared before the call whose
  // output it should see.
  int first = g_console_next;
  bool has(const std::string &text) const {
    // The console is a ring, so the walk wraps at CONSOLE_LINES and ends at the next free slot.
    // Fewer than CONSOLE_LINES lines may be printed after the mark: a full lap would bring both
    // ends together and look like no output. Lines are compared whole, not searched for a part.
    for (int k = first; k != g_console_next; k = (k + 1) % CONSOLE_LINES)
      if (text == g_console_lines[k]) return true;
    return false;
  }
};

// Image hooks that hand out one fixed image for every name except those
// containing "missing", and remember what was asked for.
std::vector<std::string> g_requested;
// Room for 4 x 4 pixels of 4 bytes. Tests compare the address, not the contents, to see that a
// loaded tile or decal holds the pointer the hook returned.
unsigned char g_pixels[4 * 4 * 4];
const unsigned char *fake_image(const char *name, int *w, int *h) {
  // Recorded before the "missing" test, so refused names are in the list too. A name absent from
  // g_requested was therefore not asked for at all.
  g_requested.push_back(name);
  if (std::strstr(name, "missing")) return nullptr;
  *w = *h = 4;
  return g_pixels;
}

// Owns one terrain record for a scope. The destructor body runs before the unique_ptr member is
// destroyed, so terrain_free still has a live record to work on. It also runs after a failed load
// and after a test has called terrain_free itself, so freeing an empty record has to work.
struct TerrainHolder {
  std::unique_ptr<Terrain> t{new Terrain()};
  ~TerrainHolder() { terrain_free(t.get()); }
  Terrain *operator->() { return t.get(); }
  Terrain *get() { return t.get(); }
};

// Gives the tests one temporary tree with a game folder and a home folder, and swaps the image
// hook around each test. A typical test writes a track with write_base_track, changes one file,
// loads it as "@name" and inspects the record. The save tests then set g_track_dir, call
// terrain_save and read the results below the home folder. The tree is shared by the whole suite,
// so tests use different track names.
struct TerrainLoad : ::testing::Test {
  static void SetUpTestSuite() {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
    // X characters.
    char tmpl[] = "/tmp/qv_terrain_load_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    g_root = tmpl;
    mkdir((g_root + "/game").c_str(), 0755);
    mkdir((g_root + "/home").c_str(), 0755);
    mkdir((g_root + "/home/Quorvex").c_str(), 0755);
    setenv("XDG_DATA_HOME", (g_root + "/home").c_str(), 1);
    setenv("QV_HOME", (g_root + "/game").c_str(), 1);
    vfs_shutdown();
    g_terrain_no_gl = 1;
  }
  static void TearDownTestSuite() {
    vfs_shutdown();
    std::string cmd = "rm -rf '" + g_root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Initialised when the fixture object is built, before SetUp installs the fake, so it holds the
  // real loader. GoogleTest builds a new fixture object for each test, and TearDown has put the
  // hook back by then.
  const unsigned char *(*saved_image)(const char *, int *, int *) = g_terrain_tex_load_image;
  void SetUp() override {
    g_requested.clear();
    g_terrain_tex_load_image = fake_image;
  }
  void TearDown() override {
    // Done here rather than at the end of the tests, so that a failed ASSERT in a test body cannot
    // leave the fake hook installed.
    g_terrain_tex_load_image = saved_image;
    // A test may have pointed this at a string local to its body, so the pointer must not outlive
    // the test.
    g_track_dir = nullptr;
  }
};

// Heights are stored row by row: x runs fastest and z selects the row.
float height(Terrain *t, int x, int z) { return t->heights[x + z * t->side]; }

// Appends 16-bit samples, low byte first, to a header that should end in ':'. Sample k is k * 7
// modulo 65536: sample 499 is 3493 = 0x0DA5, stored as A5 0D, and sample 9363 wraps to 5. An
// extra_byte of 0 or more adds half a sample, for a file that ends in the middle of one.
std::string raw_hf(const char *header, int samples, int extra_byte = -1) {
  std::string hf = header;
  for (int k = 0; k < samples; k++) {
    unsigned s = (unsigned)(k * 7) & 0xFFFF;
    hf += (char)(s & 255);
    hf += (char)(s >> 8);
  }
  if (extra_byte >= 0) hf += (char)extra_byte;
  return hf;
}

// One row of the folder test. setup receives the track name after the base track has been written,
// so it needs to make just its own change. A null message skips the console check, and check runs
// after a successful load.
struct Variant {
  const char *name;
  std::function<void(const std::string &)> setup;  // changes the base folder
  bool loads;
  const char *message;  // console line expected ("@@" is the folder), or NULL
  std::function<void(Terrain *)> check;
};

TEST_F(TerrainLoad, FolderVariants) {
  // 257 * 257 = 66049 heights. The lambdas in the table capture this by reference, so it has to
  // outlive the loop that calls them.
  const int all = kSide * kSide;
  const Variant variants[] = {
      {"raw heights",
       [&](const std::string &d) { write_bytes(game_file(d, "terrain.hf"), raw_hf("7 1 0 65535\n:", all)); },
       true, nullptr,
       [&](Terrain *t) {
         // With a range of 0 to 65535 a sample's height equals the sample itself, so the expected
         // value is the formula of raw_hf: k = 97 gives 679.
         for (int k = 0; k < all; k += 97) EXPECT_NEAR(t->heights[k], (float)((k * 7) & 0xFFFF), 0.01f) << k;
         EXPECT_EQ(t->levels, 7);
         EXPECT_EQ(t->side, kSide);
         // 257 heights have 256 gaps between them, here of size 1.
         EXPECT_FLOAT_EQ(t->extent, 256.0f);
         EXPECT_FLOAT_EQ(t->cell_size2, 2.0f);
         EXPECT_EQ(t->change_counter, 1);
       }},
      {"raw heights cut short",
       [&](const std::string &d) {
         // Samples 0 to 499 are complete, and sample 500 has just its low byte, 0x12. The blanks
         // before ':' must be accepted as well.
         write_bytes(game_file(d, "terrain.hf"), raw_hf("7 1 0 65535\n  :", 500, 0x12));
       },
       true, nullptr,
       [&](Terrain *t) {
         EXPECT_NEAR(t->heights[499], 499.0f * 7, 0.01f);
         EXPECT_NEAR(t->heights[500], (float)0xFF12, 0.01f);  // the missing byte reads 0xFF
         // Samples wholly past the end of the file read as 0xFFFF, which is the maximum height.
         EXPECT_FLOAT_EQ(t->heights[all - 1], 65535.0f);
       }},
      {"no terrain.png: flat at the minimum",
       [&](const std::string &d) { write_bytes(game_file(d, "terrain.hf"), "7 2.5 5 20\n"); },
       true, nullptr,
       [&](Terrain *t) {
         for (int k = 0; k < all; k += 101) ASSERT_FLOAT_EQ(t->heights[k], 5.0f);
         EXPECT_FLOAT_EQ(t->max_height, 20.0f);
       }},
      {"8-bit terrain.png value 128",
       [&](const std::string &d) {
         write_bytes(game_file(d, "terrain.hf"), "7 1 0 65535\n");
         // An 8-bit value is widened to 16 bits by repeating the byte: 128 * 257 = 32896 = 0x8080.
         write_gray8_png(game_file(d, "terrain.png"), kSide, kSide, 128);
       },
       true, nullptr, [&](Terrain *t) { EXPECT_NEAR(height(t, 100, 200), 32896.0f, 0.01f); }},
      {"smaller terrain.png repeats its last row and column",
       [&](const std::string &d) {
         write_bytes(game_file(d, "terrain.hf"), "7 1 0 65535\n");
         // Rows of two: 1 2, then 3 4, then 5 6. Column 256 therefore repeats column 1 and row 256
         // repeats row 2, which puts 2, 5 and 6 in the far corners.
         const uint16_t s[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
         ASSERT_TRUE(png_io_write_gray16(game_file(d, "terrain.png").c_str(), s, 2, 3));
       },
       true, nullptr,
       [&](Terrain *t) {
         EXPECT_NEAR(height(t, 0, 0), 1, 1e-3);
         EXPECT_NEAR(height(t, 256, 0), 2, 1e-3);
         EXPECT_NEAR(height(t, 1, 1), 4, 1e-3);
         EXPECT_NEAR(height(t, 0, 256), 5, 1e-3);
         EXPECT_NEAR(height(t, 256, 256), 6, 1e-3);
       }},
      {"larger terrain.png is cut",
       [&](const std::string &d) {
         write_bytes(game_file(d, "terrain.hf"), "7 1 0 65535\n");
         // Wider and taller than the 257 x 257 grid. The probe at x = 256, z = 3 is 256 + 3 * 1000
         // = 3256, which comes out right if the rows are stepped by the image's 300 columns and
         // not by the grid's 257.
         std::vector<uint16_t> s(300 * 280);
         for (int y = 0; y < 280; y++)
           for (int x = 0; x < 300; x++) s[(size_t)y * 300 + x] = (uint16_t)(x + 1000 * y);
         ASSERT_TRUE(png_io_write_gray16(game_file(d, "terrain.png").c_str(), s.data(), 300, 280));
       },
       true, nullptr, [&](Terrain *t) { EXPECT_NEAR(height(t, 256, 3), 3256.0f, 1e-2); }},
      {"shading.ppm is halved",
       [&](const std::string &d) {
         // Has to go first, because shadingx2.ppm would be taken before shading.ppm. The value 201
         // is odd to show that halving rounds down to 100.
         std::remove(game_file(d, "shadingx2.ppm").c_str());
         write_bytes(game_file(d, "shading.ppm"), image("P6", kSide, kSide, 3, 201));
       },
       true, nullptr, [&](Terrain *t) { EXPECT_EQ(t->shading[3 * 1000 + 1], 100); }},
      {"shadingx2.ppm wins and is kept as it is",
       [&](const std::string &d) {
         // The two files differ so that the result tells which was read: 201 is the x2 file
         // unchanged, while shading.ppm would have given 20 / 2 = 10.
         write_bytes(game_file(d, "shadingx2.ppm"), image("P6", kSide, kSide, 3, 201));
         write_bytes(game_file(d, "shading.ppm"), image("P6", kSide, kSide, 3, 20));
       },
       true, nullptr, [&](Terrain *t) { EXPECT_EQ(t->shading[3 * all - 1], 201); }},
      {"shading of the wrong size",
       [&](const std::string &d) { write_bytes(game_file(d, "shadingx2.ppm"), image("P6", 256, 256, 3, 1)); },
       false, "Bad shading dimensions (256x256)", nullptr},
      {"shading that is no image",
       [&](const std::string &d) { write_bytes(game_file(d, "shadingx2.ppm"), "P9 257 257\n"); },
       false, "Error reading shading", nullptr},
      {"shading header without its size",
       [&](const std::string &d) { write_bytes(game_file(d, "shadingx2.ppm"), "P6\n# made by hand\nxx\n"); },
       false, "Error reading shading", nullptr},
      {"no shading file",
       [&](const std::string &d) { std::remove(game_file(d, "shadingx2.ppm").c_str()); },
       false, "Can't open '@@/shading.ppm'", nullptr},
      {"shadows.pgm keeps the shadow amount",
       [&](const std::string &d) { write_bytes(game_file(d, "shadows.pgm"), image("P5", kSide, kSide, 1, 55)); },
       true, nullptr, [&](Terrain *t) { EXPECT_EQ(t->shadows[12345], 200); }},
      {"shadows.pgm of the wrong size",
       [&](const std::string &d) { write_bytes(game_file(d, "shadows.pgm"), image("P5", kSide, 2, 1, 55)); },
       false, nullptr, nullptr},
      {"shadows header without its size",
       [&](const std::string &d) { write_bytes(game_file(d, "shadows.pgm"), "P5\n257\n"); },
       false, "Error reading shadows", nullptr},
      {"tile map byte above the tile count",
       [&](const std::string &d) {
         write_bytes(game_file(d, "texturelist"), "dirt.png\ngrass.png\n");
         std::string map((size_t)kP * kP, '\0');
         // Runs through the byte values 0 to 255 again and again, though the list names two tiles.
         // Byte 255 must come out as tile 1, a valid index.
         for (size_t k = 0; k < map.size(); k++) map[k] = (char)(k & 255);
         write_bytes(game_file(d, "tilemap"), map);
       },
       true, nullptr,
       [&](Terrain *t) {
         EXPECT_EQ(t->tile_count, 2);
         EXPECT_EQ(t->tilemap[0], 0);
         EXPECT_EQ(t->tilemap[1], 1);
         EXPECT_EQ(t->tilemap[255], 1);
       }},
      {"short tile map",
       [&](const std::string &d) {
         write_bytes(game_file(d, "texturelist"), "dirt.png\ngrass.png\n");
         // Ten bytes for 16384 tiles: the rest of the map must be filled with tile 0.
         write_bytes(game_file(d, "tilemap"), std::string(10, '\1'));
       },
       true, nullptr,
       [&](Terrain *t) {
         EXPECT_EQ(t->tilemap[9], 1);
         EXPECT_EQ(t->tilemap[10], 0);
         EXPECT_EQ(t->tilemap[kP * kP - 1], 0);
       }},
      {"texturelist defaults, numbers and transition names",
       [&](const std::string &d) {
         // Covers leading blanks, CR LF endings, an empty line, a line of blanks and a last line
         // without a newline. Three tiles must result. The first and third give no numbers and
         // take the defaults; the second sets friction 0.5 and rolling resistance 3 and 9.
         write_bytes(game_file(d, "texturelist"),
                     "  dirt.png\r\n\n   \r\n0.5 3 9 tiles/grass.png\ndirt-grass-1001.png");
       },
       true, nullptr,
       [&](Terrain *t) {
         ASSERT_EQ(t->tile_count, 3);
         EXPECT_FLOAT_EQ(t->tile_friction[0][7], 1.0f);
         EXPECT_FLOAT_EQ(t->tile_friction_speed[0][0], 1.0f);
         EXPECT_FLOAT_EQ(t->tile_friction_speed[0][1], 0.0f);
         EXPECT_FLOAT_EQ(t->tile_roll_resist[0][3][0], 5.0f);
         EXPECT_FLOAT_EQ(t->tile_roll_resist[0][3][1], 15.0f);
         EXPECT_FLOAT_EQ(t->tile_friction[1][0], 0.5f);
         EXPECT_FLOAT_EQ(t->tile_roll_resist[1][0][1], 9.0f);
         EXPECT_EQ(t->tile_roost[0][0].kind, 1);
         EXPECT_EQ(t->tile_roost[0][1].kind, 0);
         EXPECT_FLOAT_EQ(t->tile_erode[2].radius, 4.0f);
         EXPECT_EQ(t->tile_code[0], 0);
         // A plain tile carries its own index in both upper fields: tile 1 gives 65536 + 256 =
         // 65792, and tile 0 gives 0.
         EXPECT_EQ(t->tile_code[1], (1 << 16) | (1 << 8));
         // "dirt-grass-1001" joins two earlier tiles by name: dirt is tile 0, grass is tile 1
         // although it was listed with a folder, and 1001 read as binary is 9. The code is 0 + 256
         // + 9 = 265.
         EXPECT_EQ(t->tile_code[2], (0 << 16) | (1 << 8) | 9);
         // Only CR and LF are cut from a line: the names arrive whole.
         ASSERT_GE(g_requested.size(), 3u);
         // The loader puts '@' in front of a name from texturelist before it asks for the image.
         EXPECT_EQ(g_requested[0], "@dirt.png");
         EXPECT_EQ(g_requested[1], "@tiles/grass.png");
         EXPECT_EQ(g_requested[2], "@dirt-grass-1001.png");
         EXPECT_EQ(t->tile_pixels[2], g_pixels);
       }},
      {"texturelist without a tile",
       [&](const std::string &d) { write_bytes(game_file(d, "texturelist"), "\n\n"); },
       false, nullptr, nullptr},
      {"tileinfo wins over texturelist",
       [&](const std::string &d) {
         // The base track's texturelist is still there with one tile, so a count of 2 shows that
         // tileinfo was used.
         write_bytes(game_file(d, "tileinfo"), "texture @a.png\naddtile\ntexture @b.png\naddtile\n");
       },
       true, nullptr, [&](Terrain *t) { EXPECT_EQ(t->tile_count, 2); }},
      {"empty tileinfo",
       [&](const std::string &d) { write_bytes(game_file(d, "tileinfo"), ""); },
       false, "Error reading tileinfo", nullptr},
      {"no tile map",
       [&](const std::string &d) { std::remove(game_file(d, "tilemap").c_str()); },
       false, "Can't open '@@/tilemap'", nullptr},
      {"no terrain.hf",
       [&](const std::string &d) { std::remove(game_file(d, "terrain.hf").c_str()); },
       false, "Can't open '@@/terrain.hf'", nullptr},
      {"no decals file: no decal list",
       [&](const std::string &) {}, true, nullptr,
       [&](Terrain *t) { EXPECT_EQ(t->decals.items, nullptr); }},
      {"decals: bad names, bad numbers and missing images are dropped",
       [&](const std::string &d) {
         // Two of the nine lines survive, a.png and b.png. A name without '@' or with ".." is
         // refused, 1e39 does not fit a float, and the hook returns no image for missing.png.
         // Those lines are skipped and reading goes on, but short.png lacks a number, which ends
         // the list, so after.png is not reached. The position of b.png, -5 and 300, lies outside
         // the 256-wide ground and is still accepted.
         write_bytes(game_file(d, "decals"),
                     "[10 20] 0.5 4 1 @decal/a.png\n"
                     "[ 1 2 ] 0 4 1 /etc/passwd\n"
                     "[1 2] 0 4 1 @../../x.png\n"
                     "[1 2] 0 4 1 plain.png\n"
                     "[1e39 2] 0 4 1 @decal/inf.png\n"
                     "[1 2] 0 4 1 @decal/missing.png\n"
                     "[-5 300] 1.5 2 0.5 @decal/b.png\n"
                     "[1 2] 0 4 @decal/short.png\n"
                     "[1 2] 0 4 1 @decal/after.png\n");
       },
       true, nullptr,
       [&](Terrain *t) {
         ASSERT_EQ(t->decals.count, 2);
         const Decal *a = (const Decal *)grow_at(&t->decals, 0);
         const Decal *b = (const Decal *)grow_at(&t->decals, 1);
         EXPECT_FLOAT_EQ(a->x, 10.0f);
         EXPECT_FLOAT_EQ(a->z, 20.0f);
         EXPECT_FLOAT_EQ(a->sin_angle, std::sin(0.5f));
         EXPECT_FLOAT_EQ(b->aspect, 0.5f);
         EXPECT_EQ(b->pixels, g_pixels);
         // Checks the requests and not just the final list: a refused name must be stopped before
         // it gets to the image loader.
         for (const std::string &name : g_requested) {
           EXPECT_EQ(name.find("passwd"), std::string::npos);
           EXPECT_EQ(name.find(".."), std::string::npos);
           EXPECT_EQ(name.find("after"), std::string::npos);  // reading stopped before it
         }
       }},
      {"decal names may carry the full-detail mark",
       [&](const std::string &d) { write_bytes(game_file(d, "decals"), "[3 4] 0 4 1 !@decal/sharp.png\n"); },
       true, nullptr,
       [&](Terrain *t) {
         EXPECT_EQ(t->decals.count, 1);
         ASSERT_FALSE(g_requested.empty());
         EXPECT_EQ(g_requested.back(), "!@decal/sharp.png");
       }},
  };
  // Levels 6 and 13 lie just outside the accepted range, whose ends 7 and 12 are used by other
  // tests here. The two last entries have numbers that fit a float but results that do not: 3e38 -
  // (-3e38) = 6e38, and 1e37 * 256 is about 2.6e39.
  const char *bad_headers[] = {"6 1 0 1\n", "13 1 0 1\n", "-1 1 0 1\n", "7 0 0 1\n", "7 -2 0 1\n",
                               "7 1e39 0 1\n", "7 1 -1e39 1\n", "7 1 0 1e39\n", "7 1 0\n", "x\n",
                               // a range or an extent beyond the float range
                               "7 1 -3e38 3e38\n", "7 1e37 0 1\n"};
  // Shared by both loops, so folder numbers are not reused and a file written for one case cannot
  // turn up in another.
  int index = 0;
  for (const Variant &v : variants) {
    std::string track = "v" + std::to_string(index++);
    write_base_track(track);
    v.setup(track);
    g_requested.clear();
    TerrainHolder t;
    ConsoleMark mark;
    int ok = terrain_load(t.get(), ("@" + track).c_str(), 1);
    EXPECT_EQ(ok, v.loads ? 1 : 0) << v.name;
    if (v.message) {
      std::string want = v.message;
      size_t at = want.find("@@");
      // Messages name the folder as it was passed to terrain_load, so "@@" becomes for instance
      // "@v3".
      if (at != std::string::npos) want.replace(at, 2, "@" + track);
      EXPECT_TRUE(mark.has(want)) << v.name << ": no '" << want << "'";
    }
    if (!ok) {
      EXPECT_EQ(t->heights, nullptr) << v.name;
      EXPECT_EQ(t->shading, nullptr) << v.name;
      EXPECT_EQ(t->texture_method, 0) << v.name;
      // Also taken when a variant that should load has failed: its check would read through null
      // pointers.
      continue;
    }
    SCOPED_TRACE(v.name);
    if (v.check) v.check(t.get());
  }
  for (const char *header : bad_headers) {
    std::string track = "h" + std::to_string(index++);
    // A complete track apart from the header, so the refusal can be blamed on the header.
    write_base_track(track);
    write_bytes(game_file(track, "terrain.hf"), header);
    TerrainHolder t;
    ConsoleMark mark;
    EXPECT_EQ(terrain_load(t.get(), ("@" + track).c_str(), 1), 0) << header;
    EXPECT_TRUE(mark.has("Bad height field parameters")) << header;
    EXPECT_TRUE(mark.has("Error reading heights")) << header;
    EXPECT_EQ(t->heights, nullptr) << header;
  }
}

TEST_F(TerrainLoad, EmptyAfterLoadAndMethodChoice) {
  write_base_track("methods");
  struct Case {
    int method, fbo, size, want_method, want_page;
    const char *message;
    // Large enough for the biggest page in the table, 256, so the window matters just in the rows
    // that set their own size.
    int window_w = 640, window_h = 480;
  };
  const Case cases[] = {
      {1, 1, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
      {2, 0, 512, 2, 256, "Terrain texture rendering with CopyTexSubImage"},
      {2, 0, 64, 2, 64, "Terrain texture rendering with CopyTexSubImage"},
      // No framebuffer object can be made without GL: the software method.
      {3, 1, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
      // A window smaller than a page has no corner to copy from.
      {2, 0, 512, 1, 256, "Terrain texture rendering with TexSubImage", 255, 480},
      {2, 0, 512, 1, 256, "Terrain texture rendering with TexSubImage", 640, 200},
      {2, 0, 128, 2, 128, "Terrain texture rendering with CopyTexSubImage", 200, 128},
  };
  // These globals are shared with other tests and the fixture does not save them, so the test puts
  // them back itself.
  int saved_size = g_ground_texture_size, saved_fbo = g_fbo_available;
  int saved_w = g_window_width, saved_h = g_window_height;
  for (const Case &k : cases) {
    g_ground_texture_size = k.size;
    g_fbo_available = k.fbo;
    g_window_width = k.window_w;
    g_window_height = k.window_h;
    TerrainHolder t;
    ConsoleMark mark;
    ASSERT_EQ(terrain_load(t.get(), "@methods", k.method), 1);
    EXPECT_EQ(t->texture_method, k.want_method) << k.method;
    // The page follows the texture size setting up to 256: 64 stays 64, while 512 becomes 256. The
    // window is compared with that page, so 255 x 480 is one column short for 256, but 200 x 128
    // is enough for a page of 128.
    EXPECT_EQ(t->page_size, k.want_page) << k.method;
    EXPECT_TRUE(mark.has(k.message)) << k.method;
    EXPECT_EQ(t->lowdetail_count, 1);
    EXPECT_EQ(t->lod_pass_stamp, 1);  // the full pass ran at load
    if (k.want_method == 2) {
      EXPECT_NE(t->lowdetail_dirty, nullptr);
      EXPECT_FLOAT_EQ(t->lowdetail_tex_scale, 1.0f / 512.0f);  // 256 - 384 + 512 rounds up to 512
    }
    // Freed by hand to look at the record afterwards. Some fields return to starting values other
    // than zero, such as a page size of 128. The holder frees the same record again at the end of
    // the scope.
    terrain_free(t.get());
    EXPECT_EQ(t->page_size, 128);
    EXPECT_EQ(t->eye_cell_x, TERRAIN_EYE_CELL_UNSET);
    EXPECT_EQ(t->heights, nullptr);
  }
  g_ground_texture_size = saved_size;
  g_fbo_available = saved_fbo;
  g_window_width = saved_w;
  g_window_height = saved_h;
}

// A 9-byte "terrain.hf" claiming level 12 (8193 x 8193 heights) in a folder
// that cannot load: refused from the folder and the image headers, before
// the height and detail passes.
TEST_F(TerrainLoad, RequiredFilesAreCheckedBeforeTheHeights) {
  struct Case { const char *what; std::function<void(const std::string &)> setup; const char *message; };
  const Case cases[] = {
      {"no shading", [](const std::string &d) { std::remove(game_file(d, "shadingx2.ppm").c_str()); },
       "Can't open '@@/shading.ppm'"},
      {"shading of the base size", [](const std::string &) {}, "Bad shading dimensions (257x257)"},
      {"shading without its size",
       [](const std::string &d) { write_bytes(game_file(d, "shadingx2.ppm"), "P6\n"); }, "Error reading shading"},
      {"shadows of the wrong size",
       [](const std::string &d) {
         // A header without pixels is enough to pass the size check, so the failure comes from the
         // shadows, and the test does not have to write 8193 * 8193 * 3 bytes, about 200 MB.
         write_bytes(game_file(d, "shadingx2.ppm"), "P6\n8193 8193\n255\n");
         write_bytes(game_file(d, "shadows.pgm"), "P5\n8193 2\n255\n");
       },
       nullptr},
      {"no tile list",
       [](const std::string &d) {
         write_bytes(game_file(d, "shadingx2.ppm"), "P6\n8193 8193\n255\n");
         std::remove(game_file(d, "texturelist").c_str());
       },
       "Can't open '@@/texturelist'"},
      {"no tile map",
       [](const std::string &d) {
         write_bytes(game_file(d, "shadingx2.ppm"), "P6\n8193 8193\n255\n");
         std::remove(game_file(d, "tilemap").c_str());
       },
       "Can't open '@@/tilemap'"},
      {"shading and shadows headers without their pixels",
       [](const std::string &d) {
         // Both sizes are right here, so the refusal must come from the missing pixel data, still
         // ahead of the heights.
         write_bytes(game_file(d, "shadingx2.ppm"), "P6\n8193 8193\n255\n");
         write_bytes(game_file(d, "shadows.pgm"), "P5\n8193 8193\n255\n");
       },
       "Error reading shading"},
  };
  std::vector<std::string> progress;
  void (*saved)(const char *) = g_terrain_caption_progress;
  // The hook is a plain function pointer, and a lambda converts to one if it captures nothing, so
  // the vector is reached through a static. It is assigned in a separate statement because a
  // static initialiser runs once, and a repeated test would keep the address of a vector that is
  // gone.
  static std::vector<std::string> *sink;
  sink = &progress;
  g_terrain_caption_progress = [](const char *caption) { sink->push_back(caption); };
  int index = 0;
  for (const Case &k : cases) {
    std::string track = "big" + std::to_string(index++);
    write_base_track(track);
    // Replaces the level of the base track but not its images, so the 257 x 257 shading is already
    // wrong; that is why one case has an empty setup.
    write_bytes(game_file(track, "terrain.hf"), "12 1 0 1\n");
    k.setup(track);
    progress.clear();
    TerrainHolder t;
    ConsoleMark mark;
    EXPECT_EQ(terrain_load(t.get(), ("@" + track).c_str(), 1), 0) << k.what;
    if (k.message) {
      std::string want = k.message;
      size_t at = want.find("@@");
      if (at != std::string::npos) want.replace(at, 2, "@" + track);
      EXPECT_TRUE(mark.has(want)) << k.what << ": no '" << want << "'";
    }
    // The caption stands for the start of the height pass. At level 12 that pass would handle
    // about 67 million floats, some 268 MB, for a folder that cannot load.
    for (const std::string &p : progress) EXPECT_NE(p, "Loading heights") << k.what;
    EXPECT_EQ(t->heights, nullptr) << k.what;
  }
  // Must happen before the test returns, since the installed hook writes into a local vector.
  g_terrain_caption_progress = saved;
}

TEST_F(TerrainLoad, GroundDetailIsClampedToTheSettingsRange) {
  write_base_track("detail");
  // Some height so the detail pass has errors to divide.
  std::string hf = "7 1 0 10\n:";
  // Two bytes to a sample, low byte first: the low one jumps by 37 from sample to sample and the
  // high one rises by 1 every 8 samples, which makes the ground rough.
  for (int k = 0; k < kSide * kSide; k++) hf += std::string(1, (char)(k * 37)) + std::string(1, (char)(k >> 3));
  write_bytes(game_file("detail", "terrain.hf"), hf);
  float saved = g_ground_lod_detail;
  struct Case { float setting, want; };
  // Zero, negative values and NaN all end at the lower limit 0.00125. There is no upper limit:
  // infinity passes through unchanged.
  const Case cases[] = {{0.0f, 0.00125f}, {-1.0f, 0.00125f}, {NAN, 0.00125f}, {0.0025f, 0.0025f}, {0.5f, 0.5f},
                        {INFINITY, INFINITY}};
  for (const Case &k : cases) {
    g_ground_lod_detail = k.setting;
    TerrainHolder t;
    ASSERT_EQ(terrain_load(t.get(), "@detail", 1), 1) << k.setting;
    // An exact comparison, because a tolerance check on infinity would subtract it from itself and
    // get NaN.
    EXPECT_EQ(t->lod_detail, k.want) << k.setting;
    // Nodes of a full quadtree whose finest layer is 128 x 128: 1 + 4 + 16 + ... + 16384 = 21845,
    // which is 65536 / 3 rounded down.
    int nodes = (int)(4LL * kP * kP / 3);
    // Guards the division by the detail setting: an unclamped 0 would yield infinite or NaN node
    // values.
    for (int i = 0; i < nodes; i++) ASSERT_TRUE(std::isfinite(t->lod_values[i])) << k.setting << " node " << i;
  }
  g_ground_lod_detail = saved;
}

TEST_F(TerrainLoad, NormalMapWithShaderMethodsAndDynamicLighting) {
  write_base_track("normals");
  write_bytes(game_file("normals", "shadows.pgm"), image("P5", kSide, kSide, 1, 200));
  int saved_maps = g_terrain_normal_maps, saved_light = g_dynamic_lighting;
  struct Case { int maps, light, method, want; };
  // The first row has everything the normal map needs: the maps setting, dynamic lighting and a
  // method other than 1. Each later row takes one of them away and must end without a map.
  const Case cases[] = {{1, 1, 2, 1}, {1, 1, 1, 0}, {0, 1, 2, 0}, {1, 0, 2, 0}};
  for (const Case &k : cases) {
    g_terrain_normal_maps = k.maps;
    g_dynamic_lighting = k.light;
    TerrainHolder t;
    ASSERT_EQ(terrain_load(t.get(), "@normals", k.method), 1);
    EXPECT_EQ(t->normal_mapping, k.want) << k.maps << k.light << k.method;
    if (!k.want) {
      EXPECT_EQ(t->normal_map, nullptr);
      continue;
    }
    ASSERT_NE(t->normal_map, nullptr);
    ASSERT_NE(t->normal_dirty, nullptr);
    // Three bytes to a texel. The base track is flat, so the two outer bytes sit at the middle
    // value 128, and the one between them carries the light.
    const unsigned char *texel = t->normal_map + 3 * 5000;
    EXPECT_EQ(texel[0], 128);
    EXPECT_EQ(texel[1], 200);  // the light amount of the file
    EXPECT_EQ(texel[2], 128);
  }
  g_terrain_normal_maps = saved_maps;
  g_dynamic_lighting = saved_light;
}

// ---- Saving ------------------------------------------------------------------

TEST_F(TerrainLoad, SaveThenLoadKeepsHeightsAndShading) {
  const int all = kSide * kSide;
  write_base_track("roundtrip");
  write_bytes(game_file("roundtrip", "terrain.hf"), raw_hf("7 1 -3 40\n:", all));
  std::string map((size_t)kP * kP, '\0');
  // Zeros and ones are valid for the two listed tiles, so loading does not alter a byte and the
  // saved map can be compared exactly.
  for (size_t k = 0; k < map.size(); k++) map[k] = (char)(k % 3 == 0);
  write_bytes(game_file("roundtrip", "tilemap"), map);
  write_bytes(game_file("roundtrip", "texturelist"), "dirt.png\ngrass.png\n");
  TerrainHolder t;
  ASSERT_EQ(terrain_load(t.get(), "@roundtrip", 1), 1);
  terrain_stamp(t.get(), 100.0f, 60.0f, 6.0f, 2.5f);  // flags shading for the save to refresh
  // Copied after the stamp and before the save, so the reload is compared with the edited heights
  // and not with those of the original file.
  std::vector<float> heights(t->heights, t->heights + all);
  // The save takes its target folder from here, as a bare name without the '@' that terrain_load
  // is given.
  g_track_dir = "roundtrip";
  ASSERT_EQ(terrain_save(t.get()), 1);
  // Copied after the save, unlike the heights, because the save refreshes the shading that the
  // stamp flagged.
  std::vector<unsigned char> shading(t->shading, t->shading + 3 * all);
  // One step of a 16-bit sample over the height range. It is read after the save, which writes a
  // range taken from the actual heights and not the one from the loaded header.
  float tolerance = (t->max_height - t->min_height) / 65535.0f;
  EXPECT_FALSE(exists(home_file("roundtrip", "decals")));
  // The height image is first written under a temporary name, which must be gone after a
  // successful save.
  EXPECT_FALSE(exists(home_file("roundtrip", "terrain.png.tmp")));
  EXPECT_EQ(terrain_test_read(home_file("roundtrip", "tilemap")), map);
  std::string x2 = terrain_test_read(home_file("roundtrip", "shadingx2.ppm"));
  std::string full = terrain_test_read(home_file("roundtrip", "shading.ppm"));
  std::string header = "P6\n257 257\n255\n";
  ASSERT_EQ(x2.size(), header.size() + 3 * (size_t)all);
  EXPECT_EQ(x2.compare(0, header.size(), header), 0);
  // shading.ppm stores doubled values capped at 255: 100 becomes 200, and 130 becomes 255. The cap
  // loses information, so an exact reload depends on shadingx2.ppm being preferred.
  EXPECT_EQ((unsigned char)full[header.size()], std::min(255, 2 * shading[0]));

  TerrainHolder back;
  // The game folder still has the original track under this name, so the load must pick the saved
  // files in the home folder.
  ASSERT_EQ(terrain_load(back.get(), "@roundtrip", 1), 1);
  for (int k = 0; k < all; k++)
    ASSERT_NEAR(back->heights[k], heights[k], tolerance * 1.01f) << k;
  EXPECT_EQ(std::memcmp(back->shading, shading.data(), shading.size()), 0);
  EXPECT_EQ(std::memcmp(back->tilemap, map.data(), map.size()), 0);
}

TEST_F(TerrainLoad, SavingAFlatTerrainWritesZeroSamples) {
  write_base_track("flat");
  TerrainHolder t;
  ASSERT_EQ(terrain_load(t.get(), "@flat", 1), 1);
  g_track_dir = "flat";
  ASSERT_EQ(terrain_save(t.get()), 1);
  uint16_t *samples = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(png_io_read_gray16(home_file("flat", "terrain.png").c_str(), &samples, &w, &h), 1);
  ASSERT_EQ(w, kSide);
  ASSERT_EQ(h, kSide);
  // With equal minimum and maximum there is no range to scale by, and the samples must be written
  // as 0.
  for (int k = 0; k < w * h; k++) ASSERT_EQ(samples[k], 0) << k;
  // The reader allocates the sample buffer and the caller has to release it with mem_free.
  mem_free(samples);
  // The loaded header said 0 to 10. The saved maximum is 0, because the range is measured from the
  // heights.
  EXPECT_EQ(terrain_test_read(home_file("flat", "terrain.hf")), "7 1.000000 0.000000 0.000000\n");
}

TEST_F(TerrainLoad, FailedHeightImageLeavesTheHeaderAlone) {
  write_base_track("nopng");
  TerrainHolder t;
  ASSERT_EQ(terrain_load(t.get(), "@nopng", 1), 1);
  // Makes the ground uneven, and leaves a recognisable maximum for the header check at the end.
  t->heights[5] = 99.0f;
  g_track_dir = "nopng";
  // A folder where the temporary image would go makes its write fail, in
  // the home folder and in the game folder that writes fall back to.
  ASSERT_NO_FATAL_FAILURE(make_folder(g_root + "/home"));
  ASSERT_NO_FATAL_FAILURE(make_folder(g_root + "/home/Quorvex"));
  ASSERT_NO_FATAL_FAILURE(make_folder(g_root + "/home/Quorvex/nopng"));
  ASSERT_NO_FATAL_FAILURE(make_folder(home_file("nopng", "terrain.png.tmp")));
  ASSERT_NO_FATAL_FAILURE(make_folder(game_file("nopng", "terrain.png.tmp")));
  ConsoleMark mark;
  EXPECT_EQ(terrain_save(t.get()), 0);
  EXPECT_TRUE(mark.has("Error writing 'terrain.png'"));
  // The header describes the range that the samples are scaled to, so a new header beside an old
  // image would give wrong heights. It must not be written when the image fails.
  EXPECT_FALSE(exists(home_file("nopng", "terrain.hf")));
  EXPECT_FALSE(exists(home_file("nopng", "terrain.png")));
  // Clears the obstacles in both folders, so the second save gets past the height image.
  rmdir(home_file("nopng", "terrain.png.tmp").c_str());
  rmdir(game_file("nopng", "terrain.png.tmp").c_str());
  // A later file that cannot be written still fails the save.
  ASSERT_NO_FATAL_FAILURE(make_folder(home_file("nopng", "tilemap")));
  // The game folder has a real tilemap file here, which must go before a folder can take its name.
  // The loaded record keeps the map in memory, so the save does not need the file.
  std::remove(game_file("nopng", "tilemap").c_str());
  ASSERT_NO_FATAL_FAILURE(make_folder(game_file("nopng", "tilemap")));
  // A new mark, so that messages of the first save cannot satisfy the check on the second.
  ConsoleMark later;
  EXPECT_EQ(terrain_save(t.get()), 0);
  EXPECT_TRUE(later.has("Error writing 'tilemap'\n"));
  // Files written before the failure stay in place: the header is there, with the 99 set above as
  // its maximum.
  EXPECT_EQ(terrain_test_read(home_file("nopng", "terrain.hf")), "7 1.000000 0.000000 99.000000\n");
}

TEST_F(TerrainLoad, DecalsRoundTrip) {
  // The image cache keeps names for the whole run: a fresh folder name per
  // run keeps repeated runs from finding the images of an earlier one.
  static int runs = 0;
  const std::string track = "decalsave" + std::to_string(runs++);
  const char *folder = track.c_str();
  write_base_track(track);
  write_bytes(game_file(track, "decals"), "[10 20] 0.5 4 1 @" + track + "/a.png\n[100 200] -1 8 0.25 @" +
                                              track + "/b.png\n");
  g_terrain_tex_load_image = saved_image;  // the real image loader, which knows names
  TerrainHolder t;
  ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), 1), 1);
  ASSERT_EQ(t->decals.count, 0);  // the images do not exist
  const unsigned char px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = img.height = 2;
  img.format = PNG_FORMAT_RGBA;
  for (const char *n : {"a.png", "b.png"})
    ASSERT_TRUE(png_image_write_to_file(&img, game_file(track, n).c_str(), 0, px, 0, nullptr));
  // Loads into the same record without freeing it first. The decals must be found now, so the
  // failed lookups of the first load must not stick.
  ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), 1), 1);
  ASSERT_EQ(t->decals.count, 2);
  g_track_dir = folder;
  ASSERT_EQ(terrain_save(t.get()), 1);
  // Numbers are written with six decimals, and the angle comes back as it was read, 0.5 and -1,
  // although the record also holds its sine.
  EXPECT_EQ(terrain_test_read(home_file(track, "decals")),
            "[10.000000 20.000000] 0.500000 4.000000 1.000000 @" + track + "/a.png\n"
            "[100.000000 200.000000] -1.000000 8.000000 0.250000 @" + track + "/b.png\n");
}

}  // namespace
