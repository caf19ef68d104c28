// The texture cache without a display: names and case mismatches, the
// full-detail mark, level serials and the purge, alias files, animated
// sequences and their faults, CPU images, name flags, the chooser lists.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/gl_fixture.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/tex_fake_gl.h"
#include "core/texture.h"

using namespace fixtures;
using namespace texfake;
using glfix::ConsoleMark;

namespace {

typedef std::vector<unsigned char> Bytes;

// Fills pixels deterministically so expected bytes can be recomputed anywhere. With seed 1, byte 0
// is 91, byte 1 is 37 + 91 = 128 and byte 4 is 148 + 91 + 1 * 4 = 243. Because 91 is odd, seeds
// that differ modulo 256 give a different value at every position.
Bytes pattern(int w, int h, int channels, int seed)
{
  // The cast comes first so that the whole product is computed in size_t rather than int.
  Bytes px((size_t)w * h * channels);
  for (size_t i = 0; i < px.size(); i++)
    px[i] = (unsigned char)((i * 37 + (size_t)seed * 91 + (i / 3) * (i % 7)) & 255);
  return px;
}

// Exactly one newline follows 255, because the raw pixels start right after it. px is written in
// full whatever w and h say, so the caller must pass at least w * h * 3 bytes.
std::string ppm(int w, int h, const Bytes &px)
{
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(px.begin(), px.end());
}

// R6 or R7 text: each byte the pixel minus its prediction.
std::string residual(int w, int h, int channels, const Bytes &px)
{
  // Unlike the P6 header there is no maximum value line; the channel count is carried by the R6 or
  // R7 word alone.
  std::string out = (channels == 4 ? "R7\n" : "R6\n") + std::to_string(w) + " " +
                    std::to_string(h) + "\n";
  const ptrdiff_t stride = (ptrdiff_t)w * channels;
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      const unsigned char *p = px.data() + i * stride + (ptrdiff_t)j * channels;
      // The difference may be negative, and the mask wraps it into a byte: pixel 10 with
      // prediction 20 gives -10, stored as 246, and 20 + 246 modulo 256 is 10 again. The
      // prediction is given the original pixels, so no decoder is needed here.
      for (int k = 0; k < channels; k++)
        out.push_back((char)((p[k] - image_residual_prediction(p, i, j, k, channels, stride)) & 255));
    }
  return out;
}

void write_png(const std::string &path, int w, int h, int channels, const Bytes &px)
{
  // libpng does not create folders, so the parent path has to exist before the write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)w;
  img.height = (png_uint_32)h;
  img.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng the rows are tightly packed. ASSERT_TRUE needs a void function
  // and leaves only this helper on failure; the calling test is marked failed but runs on.
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) << path;
}

// Copies level 0 to the front of a buffer sized for every level, then lets image_build_mips fill
// in the rest. Since the library's own filter makes the expected levels, a comparison shows which
// pixels went in and how they are laid out, not whether the filter is right.
Bytes chain_of(int w, int h, int channels, const Bytes &level0)
{
  Bytes chain(image_chain_bytes(w, h, channels));
  std::copy(level0.begin(), level0.end(), chain.begin());
  image_build_mips(chain.data(), w, h, channels, 0);
  return chain;
}

// A game folder of its own per test, with the white fallback texture.
struct TexCache : FakeGlTest {
  TempDir dir;
  // Held by pointer because it is built only once white.png is in place, and has to be dropped at
  // a chosen moment in TearDown.
  std::unique_ptr<GameFolder> game;
  void SetUp() override
  {
    // The base fixture comes first, then the white texture, then the game folder, so the fallback
    // file is already on disk when the folder is put to use.
    FakeGlTest::SetUp();
    write_png(dir / "colors/white.png", 2, 2, 4, Bytes(16, 255));
    game.reset(new GameFolder(dir.path));
  }
  void TearDown() override
  {
    // The base clean-up runs while the game folder still stands. dir is a member, so it outlives
    // both steps.
    FakeGlTest::TearDown();
    game.reset();
  }
  void file(const std::string &name, const std::string &bytes) { write_file(dir / name, bytes); }
  // Counts exact, case-sensitive matches. The table stores pointers, so grow_at yields the address
  // of a slot that must be dereferenced once more to reach the Texture.
  int textures_named(const char *name)
  {
    int n = 0;
    for (int i = 0; i < g_textures.count; i++)
      n += strcmp((*(Texture **)grow_at(&g_textures, i))->name, name) == 0;
    return n;
  }
};

// ---- Names ----------------------------------------------------------------------------------

TEST_F(TexCache, ACaseMismatchHitsTheEntryAndWarnsEveryTime)
{
  file("t/Stone.ppm", ppm(4, 4, pattern(4, 4, 3, 1)));
  unsigned id = tex_load("@t/Stone.ppm");
  ASSERT_NE(id, 0u);
  // Started after the first load, so only output from the repeated loads is counted.
  ConsoleMark mark;
  EXPECT_EQ(tex_load("@t/Stone.ppm"), id);
  EXPECT_EQ(mark.text(), "");
  // A different spelling finds the same entry, and the warning quotes the name as it was asked
  // for. The single table entry checked below proves that no second copy was made.
  EXPECT_EQ(tex_load("@t/stone.ppm"), id);
  EXPECT_EQ(tex_load("@T/STONE.PPM"), id);
  EXPECT_EQ(mark.count("Warning: case mismatch on '@t/stone.ppm'"), 1);
  EXPECT_EQ(mark.count("Warning: case mismatch on '@T/STONE.PPM'"), 1);
  EXPECT_EQ(g_textures.count, 1);
  // CPU images follow the same rule.
  unsigned char *px = nullptr, *again = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(tex_load_image("@t/Stone.ppm", &px, &w, &h), 1);
  ConsoleMark image_mark;
  ASSERT_EQ(tex_load_image("@t/STONE.ppm", &again, &w, &h), 1);
  EXPECT_EQ(again, px);
  EXPECT_TRUE(image_mark.has("Warning: case mismatch on '@t/STONE.ppm'"));
}

// Runs both orders of marked and unmarked loads, since the entry is shared and whichever request
// comes first fixes its size.
TEST_F(TexCache, TheFullDetailMarkSkipsTheDetailDropAndSharesTheEntry)
{
  g_texture_reduction = 2;
  file("t/big.ppm", ppm(256, 256, noisy_chain(256, 256, 3)));
  file("t/big2.ppm", ppm(256, 256, noisy_chain(256, 256, 3, 7)));
  unsigned full = tex_load("!@t/big.ppm");
  EXPECT_EQ(upload(full).w, 256);
  EXPECT_EQ(tex_load("@t/big.ppm"), full);
  // The stored name lacks the leading mark, which is why the marked and plain requests meet in one
  // entry.
  EXPECT_STREQ(tex_get_name(full), "@t/big.ppm");
  unsigned reduced = tex_load("@t/big2.ppm");
  EXPECT_EQ(upload(reduced).w, 128);
  EXPECT_EQ(tex_load("!@t/big2.ppm"), reduced);  // the first load decided
  EXPECT_EQ(g_textures.count, 2);
}

TEST_F(TexCache, FormatsNameFlagsCompressionAndWarnings)
{
  // The same two pixel sets are stored in several formats, so each decoder is held to the same
  // expected bytes.
  const Bytes rgb = pattern(4, 4, 3, 2), rgba = pattern(4, 4, 4, 3);
  file("t/p6.ppm", ppm(4, 4, rgb));
  file("t/grass-repeat.ppm", ppm(4, 4, rgb));
  file("t/rail-hrepeat.r6", residual(4, 4, 3, rgb));
  file("t/pole-vrepeat.r7", residual(4, 4, 4, rgba));
  file("t/odd.ppm", ppm(6, 3, pattern(6, 3, 3, 4)));
  write_png(dir / "t/plain.png", 4, 4, 4, rgba);
  write_png(dir / "t/packed.png", 4, 4, 4, rgba);
  file("t/packed.png.info", "[compress]\n");
  file("t/garbage.png", "GIF89a not a texture");
  file("t/empty.png", "");
  struct Case {
    const char *name;
    // Value of g_texture_compress for the case. In the table 0 ignores the info file, 1 obeys its
    // [compress] line, and 2 compresses a PNG that has no info file as well.
    int compress;
    int flags, channels, w, h;
    const Bytes *level0;
  };
  const Case cases[] = {
      {"@t/p6.ppm", 1, 0, 3, 4, 4, &rgb},
      {"@t/grass-repeat.ppm", 1, TEX_REPEAT_S | TEX_REPEAT_T, 3, 4, 4, &rgb},
      {"@t/rail-hrepeat.r6", 1, TEX_REPEAT_S, 3, 4, 4, &rgb},
      {"@t/pole-vrepeat.r7", 1, TEX_REPEAT_T, 4, 4, 4, &rgba},
      {"@t/plain.png", 1, 0, 4, 4, 4, &rgba},
      {"@t/packed.png", 1, TEX_COMPRESS, 4, 4, 4, &rgba},
      {"@t/packed.png", 0, 0, 4, 4, 4, &rgba},
      {"@t/plain.png", 2, TEX_COMPRESS, 4, 4, 4, &rgba},
      {"@t/p6.ppm", 2, 0, 3, 4, 4, &rgb},  // only PNG textures are compressed
  };
  for (const Case &c : cases) {
    // Names recur under different compress settings. Without the purge the second packed.png case
    // would hit the cached entry and report the flags of the first.
    tex_purge(1);
    g_texture_compress = c.compress;
    ConsoleMark mark;
    unsigned id = tex_load(c.name);
    ASSERT_NE(id, 0u) << c.name;
    const Upload &u = upload(id);
    EXPECT_EQ(u.flags, c.flags) << c.name << " compress " << c.compress;
    EXPECT_EQ(u.channels, c.channels) << c.name;
    EXPECT_EQ(u.w, c.w) << c.name;
    // Only the front of the chain is compared, as long as level 0: 48 bytes for a 4 x 4 RGB image,
    // 64 for RGBA.
    EXPECT_EQ(Bytes(u.chain.begin(), u.chain.begin() + (long)c.level0->size()), *c.level0) << c.name;
    EXPECT_EQ(mark.text(), "") << c.name;
  }
  tex_purge(1);
  g_texture_compress = 1;
  unsigned packed = tex_load("@t/packed.png");
  // The info text is kept unchanged, newline included, and a texture without an info file yields
  // null instead of an empty string.
  EXPECT_STREQ(tex_get_info(packed), "[compress]\n");
  EXPECT_EQ(tex_get_info(tex_load("@t/p6.ppm")), nullptr);
  ConsoleMark mark;
  // A width of 6 is cut to 4, the largest power of two not above it; the load still succeeds, with
  // a warning.
  EXPECT_EQ(upload(tex_load("@t/odd.ppm")).w, 4);
  EXPECT_TRUE(mark.has("Warning: Non power of 2 texture '@t/odd.ppm'")) << mark.text();
  // Unreadable content, an empty file and a null name all give id 0, and id 0 in turn has no name.
  EXPECT_EQ(tex_load("@t/garbage.png"), 0u);
  EXPECT_EQ(tex_load("@t/empty.png"), 0u);
  EXPECT_EQ(tex_load(nullptr), 0u);
  EXPECT_EQ(tex_get_name(0), nullptr);
}

TEST_F(TexCache, AMissingFileIsReportedOnlyWhenDebugging)
{
  // At the debug level the test starts with, both loaders fail without a word; the return value is
  // the only sign.
  ConsoleMark quiet;
  EXPECT_EQ(tex_load("@t/none.png"), 0u);
  unsigned char *px;
  int w, h;
  EXPECT_EQ(tex_load_image("@t/none.png", &px, &w, &h), 0);
  EXPECT_EQ(quiet.text(), "");
  g_debug_level = 1;
  ConsoleMark loud;
  EXPECT_EQ(tex_load("@t/none.png"), 0u);
  EXPECT_EQ(tex_load_image("@t/gone.png", &px, &w, &h), 0);
  // The whole console text is compared, so each failed load must print exactly one line, in call
  // order.
  EXPECT_EQ(loud.text(), "Can't open texture \"@t/none.png\"\nCan't open texture \"@t/gone.png\"\n");
}

// ---- Level serials and the purge ----------------------------------------------------------------

TEST_F(TexCache, StartUpTexturesLiveForTheRunAndUnusedLevelTexturesGo)
{
  for (const char *n : {"a", "b", "c"})
    file(std::string("t/") + n + ".ppm", ppm(4, 4, pattern(4, 4, 3, n[0])));
  const unsigned bytes = (unsigned)image_chain_bytes(4, 4, 3);
  // Loaded while the serial is still at its starting value, which is what exempts this texture
  // from tex_purge(0) below.
  unsigned a = tex_load("@t/a.ppm");  // the front end's, before any level
  g_tex_serial = 1;
  // The test itself plays the level change: it raises the serial and then zeroes the byte count,
  // so g_tex_memory covers one level at a time.
  g_tex_memory = 0;
  unsigned b = tex_load("@t/b.ppm");
  unsigned c = tex_load("@t/c.ppm");
  EXPECT_EQ(g_tex_memory, 2 * bytes);
  // Level 2 asks for c only; a hit counts its bytes once per level.
  g_tex_serial = 2;
  g_tex_memory = 0;
  EXPECT_EQ(tex_load("@t/c.ppm"), c);
  EXPECT_EQ(tex_load("@t/c.ppm"), c);
  EXPECT_EQ(tex_load("@t/a.ppm"), a);
  // Only c is counted. Its second hit adds nothing, because the first already moved it to serial
  // 2, and the start-up texture a is not charged to the level.
  EXPECT_EQ(g_tex_memory, bytes);
  g_debug_level = 1;
  ConsoleMark mark;
  // Argument 0 removes what the current serial has not asked for. b was last used at serial 1 and
  // goes; c was renewed at serial 2 and stays.
  tex_purge(0);
  EXPECT_EQ(fake().deleted, std::vector<unsigned>{b});
  EXPECT_EQ(mark.text(), "deleting tid " + std::to_string(b) + " (@t/b.ppm)\n");
  EXPECT_EQ(tex_get_name(b), nullptr);
  EXPECT_STREQ(tex_get_name(c), "@t/c.ppm");
  // Level 3 asks for nothing: c goes, a stays.
  g_tex_serial = 3;
  tex_purge(0);
  EXPECT_EQ(fake().deleted, (std::vector<unsigned>{b, c}));
  EXPECT_STREQ(tex_get_name(a), "@t/a.ppm");
  // Argument 1 removes everything, start-up textures included, and releases the storage of both
  // tables, hence the null items.
  tex_purge(1);
  EXPECT_EQ(fake().deleted, (std::vector<unsigned>{b, c, a}));
  EXPECT_EQ(g_textures.items, nullptr);
  EXPECT_EQ(g_tex_images.items, nullptr);
}

TEST_F(TexCache, CpuImagesFollowTheSameSerials)
{
  file("t/a.ppm", ppm(4, 4, pattern(4, 4, 3, 1)));
  file("t/b.ppm", ppm(4, 4, pattern(4, 4, 3, 2)));
  unsigned char *a, *b;
  int w, h;
  // Loaded before the serial is raised, so it counts as a start-up image; b belongs to level 1 and
  // is not asked for at level 2.
  ASSERT_EQ(tex_load_image("@t/a.ppm", &a, &w, &h), 1);
  g_tex_serial = 1;
  ASSERT_EQ(tex_load_image("@t/b.ppm", &b, &w, &h), 1);
  g_tex_serial = 2;
  g_debug_level = 1;
  ConsoleMark mark;
  tex_purge(0);
  EXPECT_EQ(mark.text(), "deleting image @t/b.ppm\n");
  EXPECT_STREQ(tex_image_get_name(a), "@t/a.ppm");
  EXPECT_EQ(g_tex_images.count, 1);
  EXPECT_EQ(tex_image_get_name(nullptr), nullptr);
}

TEST_F(TexCache, CpuImagesAreRgbaOnEveryLevelWithTheDetailDrops)
{
  const Bytes rgb = pattern(8, 4, 3, 5);
  file("t/tile.r6", residual(8, 4, 3, rgb));
  file("t/odd.ppm", ppm(6, 3, pattern(6, 3, 3, 6)));
  file("t/big.ppm", ppm(256, 256, pattern(256, 256, 3, 7)));
  write_png(dir / "t/rgba.png", 4, 4, 4, pattern(4, 4, 4, 8));
  unsigned char *px;
  int w, h;
  ASSERT_EQ(tex_load_image("@t/tile.r6", &px, &w, &h), 1);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  const Bytes chain = chain_of(8, 4, 3, rgb);
  const size_t pixels = chain.size() / 3;  // the whole chain
  // Walks all levels, not just the first: each RGB triple of the expected chain must appear
  // widened to four bytes, with an opaque alpha added.
  for (size_t i = 0; i < pixels; i++) {
    ASSERT_EQ(Bytes(px + 4 * i, px + 4 * i + 3), Bytes(&chain[3 * i], &chain[3 * i] + 3)) << i;
    ASSERT_EQ(px[4 * i + 3], 255) << i;
  }
  ASSERT_EQ(tex_load_image("@t/odd.ppm", &px, &w, &h), 1);
  EXPECT_EQ(w, 4);  // largest powers of two not above 6 and 3
  EXPECT_EQ(h, 2);
  ASSERT_EQ(tex_load_image("@t/rgba.png", &px, &w, &h), 1);
  EXPECT_EQ(w, 4);
  g_texture_reduction = 2;
  ASSERT_EQ(tex_load_image("@t/big.ppm", &px, &w, &h), 1);
  EXPECT_EQ(w, 128);  // one drop reaches 16384 pixels
  // The reduced image would otherwise be found under the same name, and the marked request would
  // return it at 128.
  tex_purge(1);
  ASSERT_EQ(tex_load_image("!@t/big.ppm", &px, &w, &h), 1);
  EXPECT_EQ(w, 256);
  EXPECT_TRUE(fake().live.empty());  // CPU images make no GL textures
}

// ---- Alias files ---------------------------------------------------------------------------------

TEST_F(TexCache, AliasFilesStandForTheirTargets)
{
  file("t/a.ppm", ppm(4, 4, pattern(4, 4, 3, 1)));
  // The extra blanks before the target and the trailing ones must be dropped, or the name would
  // not match @t/a.ppm.
  file("t/alias", "LINK   @t/a.ppm  \n");
  file("t/self", "LINK @t/self\n");
  file("t/x", "LINK @t/y\n");
  file("t/y", "LINK @t/x\n");
  file("t/broken", "LINK @t/missing.png\n");
  file("t/outside", "LINK /etc/hostname\n");
  file("t/full", "LINK !@t/a.ppm\n");
  // Loaded first so that its id is known and can be compared with what the bad links return.
  const unsigned white = tex_load("@colors/white.png");
  ASSERT_NE(white, 0u);
  const unsigned a = tex_load("@t/alias");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(tex_load("@t/a.ppm"), a);
  EXPECT_EQ(tex_load("@t/alias"), a);
  EXPECT_EQ(tex_load("@t/full"), a);
  struct Case {
    const char *name;
    unsigned first, later;
  };
  const Case cases[] = {
      {"@t/self", white, white},       // a link to itself is white
      {"@t/x", white, white},          // so is a loop of links
      {"@t/y", white, white},
      {"@t/broken", 0, white},         // a failed target leaves white behind
      {"@t/outside", 0, white},        // targets must be game names
  };
  for (const Case &c : cases) {
    // Each name is asked for twice because the answers may differ. For @t/broken the first call
    // fails with 0, and the next finds the white texture recorded for that name.
    EXPECT_EQ(tex_load(c.name), c.first) << c.name;
    EXPECT_EQ(tex_load(c.name), c.later) << c.name;
  }
  // An alias never gets a texture entry of its own: seven alias names were loaded, yet the table
  // holds just a.ppm and white.png.
  for (const char *n : {"@t/alias", "@t/self", "@t/x", "@t/y", "@t/broken", "@t/outside", "@t/full"})
    EXPECT_EQ(textures_named(n), 0) << n;
  EXPECT_EQ(g_textures.count, 2);
  // Aliases outlive a level change; the target is loaded again on request.
  g_tex_serial = 5;
  tex_purge(0);
  EXPECT_EQ(tex_load("@t/alias"), a);  // still cached: made before the first change
}

TEST_F(TexCache, AWhiteTextureThatLinksToItselfFailsWithoutRecursing)
{
  // Overwrites the PNG made by SetUp, so the fallback is itself a link. A self link then has
  // nothing to fall back on and must end with 0 instead of chasing white forever.
  file("colors/white.png", "LINK @colors/white.png\n");
  file("t/self", "LINK @t/self\n");
  EXPECT_EQ(tex_load("@t/self"), 0u);
  EXPECT_EQ(tex_load("@colors/white.png"), 0u);
  EXPECT_EQ(g_textures.count, 0);
}

// ---- Animated sequences --------------------------------------------------------------------------

const int kFrameW = 4, kFrameH = 2;

Bytes frame_pixels(int k) { return pattern(kFrameW, kFrameH, 4, 20 + k); }

// The header holds four numbers: steps, images, ticks per step and loop. The next line lists an
// image index for each step, and the frames follow.
std::string seq_file(const char *header, const char *steps, const std::string &frames)
{
  return std::string("ANIM1\n") + header + "\n" + steps + "\n" + frames;
}

// The newline closes the raw pixel data so that the next frame's word starts on a line of its own.
std::string r7_frame(int k) { return residual(kFrameW, kFrameH, 4, frame_pixels(k)) + "\n"; }

struct TexAnim : TexCache {
  void SetUp() override
  {
    TexCache::SetUp();
    write_png(dir / "t/f2.png", kFrameW, kFrameH, 4, frame_pixels(2));
    write_png(dir / "t/rgb.png", kFrameW, kFrameH, 3, pattern(kFrameW, kFrameH, 3, 9));
  }
  unsigned load_wave(int loop)
  {
    // Four steps share three images, 0 1 2 1, at two ticks each. The first two frames are inline
    // R7 data and the third is a PNG named by a padded line, so both kinds are read in one file.
    file("t/w.seq", seq_file(loop ? "4 3 2 1" : "4 3 2 0", "0 1 2 1",
                             r7_frame(0) + r7_frame(1) + "PNG   @t/f2.png  \n"));
    return tex_load("@t/w.seq");
  }
  Bytes frame_chain(int k) { return chain_of(kFrameW, kFrameH, 4, frame_pixels(k)); }
};

TEST_F(TexAnim, ASequenceLoadsAsOneTextureShowingItsFirstStep)
{
  unsigned id = load_wave(1);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(g_tex_anims.count, 1);
  const AnimTexture *a = *(AnimTexture **)grow_at(&g_tex_anims, 0);
  EXPECT_EQ(a->gl_id, id);
  EXPECT_EQ(a->seq_length, 4);
  EXPECT_EQ(a->image_count, 3);
  EXPECT_EQ(a->ticks_per_frame, 2);
  EXPECT_EQ(a->current, 0);
  EXPECT_EQ(upload(id).chain, frame_chain(0));
  EXPECT_STREQ(tex_get_name(id), "@t/w.seq");
  const Texture *t = *(Texture **)grow_at(&g_textures, 0);
  // The texture is charged for one mip chain, the size of what GL holds, not for all three images
  // of the sequence.
  EXPECT_EQ(t->bytes, (int)image_chain_bytes(kFrameW, kFrameH, 4));
  EXPECT_EQ(a->images[2].channels, 4);
  EXPECT_EQ(Bytes(a->images[2].pixels, a->images[2].pixels + frame_chain(2).size()), frame_chain(2));
}

TEST_F(TexAnim, StepsFollowTheTimeFromTheStart)
{
  // Built on the stack without any images: the step depends only on length, ticks per frame, loop
  // and start, so the arithmetic can be tested without a file.
  AnimTexture looped = {};
  looped.seq_length = 4;
  looped.ticks_per_frame = 2;
  looped.loop = 1;
  AnimTexture held = looped;
  held.loop = 0;
  struct Case {
    int time, start, looped_step, held_step;
  };
  // The step is elapsed time over ticks, then wrapped or held. At 12, 12 / 2 = 6 gives 6 % 4 = 2
  // looped and 3 held. The last case has 4294967295 ticks elapsed, too many for an int; halved
  // that is 2147483647, whose remainder by 4 is 3.
  const Case cases[] = {
      {0, 0, 0, 0},   {1, 0, 0, 0},  {2, 0, 1, 1},   {12, 0, 2, 3},  // step 6
      {7, 10, 0, 0},  // before the start
      {14, 10, 2, 2}, {1000000, 0, 0, 3}, {2147483647, -2147483647 - 1, 3, 3},
  };
  for (const Case &c : cases) {
    looped.start = held.start = c.start;
    EXPECT_EQ(tex_anim_step(&looped, c.time), c.looped_step) << c.time << " from " << c.start;
    EXPECT_EQ(tex_anim_step(&held, c.time), c.held_step) << c.time << " from " << c.start;
  }
}

TEST_F(TexAnim, TicksUploadOnlyWhenTheImageChangesAndObeyStopAndRestart)
{
  unsigned id = load_wave(1);
  ASSERT_NE(id, 0u);
  struct Action {
    const char *what;
    int op;  // 0 tick, 1 stop, 2 restart
    int time;
    int uploaded;  // frame uploaded by this action, -1 none
  };
  // The rows form one story and must stay in order, since each expectation depends on the image
  // left by the row before.
  const Action actions[] = {
      {"step 0 holds image 0", 0, 1, -1},
      {"step 1", 0, 2, 1},
      {"step 2: the PNG frame", 0, 4, 2},
      {"same step", 0, 5, -1},
      {"negative time", 0, -1, -1},
      {"step 6 is sequence[2]", 0, 12, -1},
      {"step 3", 0, 6, 1},
      {"stop", 1, 0, -1},
      {"stopped", 0, 8, -1},
      {"restart at 100", 2, 100, -1},
      {"step 0 after the restart", 0, 100, 0},
      {"step 1 after the restart", 0, 102, 1},
  };
  for (const Action &act : actions) {
    const size_t before = fake().replaced.size();
    if (act.op == 0)
      tex_anim_tick(act.time);
    else if (act.op == 1)
      tex_anim_stop(id);
    else
      tex_anim_restart(id, act.time);
    if (act.uploaded < 0) {
      // An idle action is recognised by the upload list keeping its length.
      EXPECT_EQ(fake().replaced.size(), before) << act.what;
      continue;
    }
    ASSERT_EQ(fake().replaced.size(), before + 1) << act.what;
    const auto &r = fake().replaced.back();
    EXPECT_EQ(r.id, id) << act.what;
    EXPECT_EQ(r.w, kFrameW) << act.what;
    EXPECT_EQ(r.chain, frame_chain(act.uploaded)) << act.what;
  }
}

TEST_F(TexAnim, WithoutLoopTheLastStepHolds)
{
  unsigned id = load_wave(0);
  // 1000 / 2 = 500 is held at step 3, whose image is 1. The jump costs one upload; the steps in
  // between are not played.
  tex_anim_tick(1000);
  ASSERT_EQ(fake().replaced.size(), 1u);
  EXPECT_EQ(fake().replaced.back().chain, frame_chain(1));
  EXPECT_EQ(fake().replaced.back().id, id);
}

TEST_F(TexAnim, TheAnimationGoesWithItsTexture)
{
  g_tex_serial = 1;
  unsigned id = load_wave(1);
  g_tex_serial = 2;
  g_debug_level = 1;
  ConsoleMark mark;
  // The texture was last used at serial 1, so this purge deletes it and must take the animation
  // entry along, or later ticks would work on a deleted id.
  tex_purge(0);
  EXPECT_EQ(g_tex_anims.count, 0);
  EXPECT_TRUE(mark.has("deleting anim 0 for tid " + std::to_string(id))) << mark.text();
  tex_anim_tick(50);  // nothing left to tick
  EXPECT_TRUE(fake().replaced.empty());
}

TEST_F(TexAnim, BrokenSequencesLoadNothing)
{
  struct Case {
    const char *what;
    std::string text;
    const char *message;  // "" when silent
  };
  // Two sound frames, so that in the cases using them only the header or the step list can be the
  // reason for the refusal.
  const std::string two = r7_frame(0) + r7_frame(1);
  const Case cases[] = {
      {"no steps", seq_file("0 2 2 1", "", two), ""},
      {"no images", seq_file("2 0 2 1", "0 0", two), ""},
      {"short header", "ANIM1\n4 3", ""},
      {"no time per step", seq_file("2 2 0 1", "0 1", two), ""},
      {"negative time per step", seq_file("2 2 -3 1", "0 1", two), ""},
      {"step beyond the images", seq_file("2 2 2 1", "0 2", two), ""},
      {"negative step", seq_file("2 2 2 1", "-1 0", two), ""},
      {"missing steps", seq_file("3 2 2 1", "0 1", ""), ""},
      {"huge counts", seq_file("2147483647 2147483647 2 1", "0", two), ""},
      {"unknown frame", seq_file("2 2 2 1", "0 1", r7_frame(0) + "BMP x\n"), "Error reading .seq frame 1"},
      {"too few frames", seq_file("2 2 2 1", "0 1", r7_frame(0)), "EOF while reading .seq"},
      {"PNG without a line", seq_file("2 2 2 1", "0 1", r7_frame(0) + "PNG"), "EOF while reading .seq"},
      {"missing PNG", seq_file("2 2 2 1", "0 1", r7_frame(0) + "PNG @t/none.png\n"), "Can't read @t/none.png"},
      {"PNG outside the game", seq_file("2 2 2 1", "0 1", r7_frame(0) + "PNG /etc/x.png\n"),
       "Can't read /etc/x.png"},
      {"size mismatch", seq_file("2 2 2 1", "0 1", r7_frame(0) + residual(4, 4, 4, pattern(4, 4, 4, 1))),
       "Width/height mismatch reading .seq"},
      {"depth mismatch", seq_file("2 2 2 1", "0 1", r7_frame(0) + "PNG @t/rgb.png\n"),
       "Depth mismatch reading .seq"},
  };
  for (const Case &c : cases) {
    tex_purge(1);
    // The same name is rewritten for each case, so the purge above and the fresh load must pick up
    // the new text.
    file("t/bad.seq", c.text);
    ConsoleMark mark;
    EXPECT_EQ(tex_load("@t/bad.seq"), 0u) << c.what;
    EXPECT_EQ(g_tex_anims.count, 0) << c.what;
    // Faults found in a later frame come after frame 0 was read, so this also checks that no GL
    // texture is left over from a half-read sequence.
    EXPECT_TRUE(fake().live.empty()) << c.what;
    if (*c.message)
      EXPECT_TRUE(mark.has(c.message)) << c.what << ": " << mark.text();
    else
      EXPECT_EQ(mark.text(), "") << c.what;
  }
}

TEST_F(TexAnim, LargeFramesAreReducedToTheAnimationLimit)
{
  const Bytes big = pattern(512, 256, 4, 3);
  // 512 x 256 is 131072 pixels, over the limit, so exactly one halving is expected. A single step
  // and image are enough to test it.
  file("t/big.seq", seq_file("1 1 4 1", "0", residual(512, 256, 4, big)));
  g_texture_reduction = 4;  // the player's detail does not apply
  unsigned id = tex_load("@t/big.seq");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(upload(id).w, 256);  // 256 x 128 = 32768 pixels, below 65536
  EXPECT_EQ(upload(id).h, 128);
}

// ---- A full table ------------------------------------------------------------------------------

// Sixteen textures fill the table's first storage, so the next one needs it
// to grow. Every allocation of that load is made to fail in turn (one child
// each): the id handed out must be in the table, or the load fails and
// leaves no GL texture and no animation behind. The last allocation that
// can fail is the growth itself.
TEST_F(TexAnim, ATextureTheTableCannotHoldIsGivenBackNotForgotten)
{
  // Exit codes of the child. They start at 10 to stay apart from 0 and from status 1, which an
  // allocation that must succeed uses to end the program.
  enum { LOADED = 10, FAILED_CLEAN = 11, BROKEN = 12, PAST_THE_END = 13 };
  for (int i = 0; i < 16; i++)
    file("t/fill" + std::to_string(i) + ".ppm", ppm(4, 4, pattern(4, 4, 3, i)));
  file("t/last.ppm", ppm(4, 4, pattern(4, 4, 3, 99)));
  file("t/last.seq", seq_file("2 2 2 1", "0 1", r7_frame(0) + r7_frame(1)));
  for (const char *name : {"@t/last.ppm", "@t/last.seq"}) {
    int last = 0, runs = 0;
    // If a load makes N allocations, after = 0 to N - 1 each fail one of them, and after = N
    // leaves the failure for the probe, which ends the loop. runs is not raised by that last
    // round, so it equals N.
    for (int after = 0; after < 400; after++, runs++) {
      // Each round needs a table that is just full and may end the process, so it runs in a child.
      // The child leaves by _exit, which skips destructors and exit handlers that belong to the
      // parent.
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (int i = 0; i < 16; i++)
          if (!tex_load(("@t/fill" + std::to_string(i) + ".ppm").c_str()))
            _exit(BROKEN);
        // Checks the premise: if the table still had room, no growth would happen and the test
        // would prove nothing.
        if (g_textures.count != g_textures.capacity)
          _exit(BROKEN);
        // Taken after the sixteen loads and before the failure is armed, so a failed load can be
        // compared with the exact state it started from.
        const size_t live = fake().live.size();
        const int anims = g_tex_anims.count;
        const unsigned memory = g_tex_memory;
        // Lets the given number of allocations through and then fails one. It is switched off
        // again right after the probe, so the checks below allocate normally.
        mem_fail_for_test(after, 1);
        const unsigned id = tex_load(name);
        void *probe = mem_alloc(1);  // fails when the load never reached the failure
        mem_fail_for_test(0, 0);
        if (!probe)
          _exit(PAST_THE_END);
        mem_free(probe);
        // A load may survive a failed allocation, but then the id must be known to both the table
        // and the fake GL.
        if (id)
          _exit(tex_get_name(id) && fake().live.count(id) ? LOADED : BROKEN);
        _exit(fake().live.size() == live && g_tex_anims.count == anims && g_tex_memory == memory
                  ? FAILED_CLEAN
                  : BROKEN);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << name << " failing allocation " << after;
      const int code = WEXITSTATUS(status);
      if (code == PAST_THE_END)
        break;
      // Status 1 is the must-succeed allocation ending the program.
      ASSERT_NE(code, BROKEN) << name << " failing allocation " << after;
      // After the loop this holds the outcome of failing the load's final allocation, which the
      // check below expects to be a clean failure.
      last = code;
    }
    EXPECT_GT(runs, 0) << name;
    EXPECT_EQ(last, FAILED_CLEAN) << name << ": the growth was the last allocation";
  }
}

// ---- Chooser lists and names ----------------------------------------------------------------------

TEST_F(TexCache, ListsByPrefixSkipCompanionMapsAndNameScrambledFiles)
{
  // The content does not matter, only the names: the _norm and _spec maps, the .txt file and
  // other.png must be left out, and the .scram file is listed under its .png name.
  for (const char *n : {"bikes/body_red.png", "bikes/body_red_norm.png", "bikes/body_red_spec.png",
                        "bikes/body_blue.png.scram", "bikes/body_blue_norm.png.scram",
                        "bikes/body_blue_spec.png.scram", "bikes/other.png", "bikes/body_green.txt",
                        "body_top.png"})
    file(n, "x");
  GrowArray names = {}, shorts = {};
  for (int pass = 0; pass < 2; pass++) {  // the second call starts the lists afresh
    tex_list_by_prefix(&names, &shorts, "body_");
    // Entry 0 is the default choice, a null name paired with the word default. The found files
    // follow in sorted order, whatever folder they are in.
    const char *want_names[] = {nullptr, "@bikes/body_blue.png", "@bikes/body_red.png", "@body_top.png"};
    const char *want_shorts[] = {"default", "blue", "red", "top"};
    ASSERT_EQ(names.count, 4) << pass;
    ASSERT_EQ(shorts.count, 4) << pass;
    for (int i = 0; i < 4; i++) {
      const char *n = *(const char **)grow_at(&names, i);
      if (want_names[i])
        EXPECT_STREQ(n, want_names[i]) << i;
      else
        EXPECT_EQ(n, nullptr);
      EXPECT_STREQ(*(const char **)grow_at(&shorts, i), want_shorts[i]) << i;
    }
  }
  // A prefix running into the extension gives an empty short name.
  tex_list_by_prefix(&names, &shorts, "body_red.p");
  ASSERT_EQ(names.count, 2);
  EXPECT_STREQ(*(const char **)grow_at(&names, 1), "@bikes/body_red.png");
  EXPECT_STREQ(*(const char **)grow_at(&shorts, 1), "");
  grow_free(&names);
  grow_free(&shorts);
}

TEST_F(TexCache, ListsGivenWithStorageForSmallerElementsAreStartedAgain)
{
  for (const char *n : {"p/skin_a.png", "p/skin_b.png", "p/skin_c.png", "p/skin_d.png"})
    file(n, "x");
  GrowArray names = {}, shorts = {};
  // Sixteen one-byte elements are far too little for the five pointers stored here, so the call
  // must set the element size anew rather than reuse the storage as it is.
  ASSERT_TRUE(grow_init(&names, 1));  // room for 16 bytes, not 16 pointers
  ASSERT_TRUE(grow_init(&shorts, 2));
  tex_list_by_prefix(&names, &shorts, "skin_");
  ASSERT_EQ(names.count, 5);
  ASSERT_EQ(shorts.count, 5);
  EXPECT_EQ(names.elem_size, (int)sizeof(const char *));
  EXPECT_STREQ(*(const char **)grow_at(&names, 4), "@p/skin_d.png");
  EXPECT_STREQ(*(const char **)grow_at(&shorts, 4), "d");
  grow_free(&names);
  grow_free(&shorts);
}

TEST(StrReplaceSuffix, ReplacesOnlyAMatchingEnd)
{
  struct Case {
    const char *text, *suffix, *replacement, *want;
  };
  // The third case has a suffix longer than the text, so a comparison counted back from the end
  // would start before the string. An empty suffix matches at the end of anything, which makes the
  // fourth case a plain append.
  const Case cases[] = {
      {"@bike.png", ".png", "_norm.png", "@bike_norm.png"},
      {"@bike.png", ".jpg", "x", nullptr},
      {"a", "abc", "", nullptr},
      {"", "", "x", "x"},
      {"same", "same", "", ""},
  };
  for (const Case &c : cases) {
    char *got = str_replace_suffix(c.text, c.suffix, c.replacement);
    if (c.want)
      EXPECT_STREQ(got, c.want) << c.text << " " << c.suffix;
    else
      EXPECT_EQ(got, nullptr) << c.text << " " << c.suffix;
    // The result is a new string owned by the caller. In the cases without a match a null pointer
    // is passed here.
    mem_free(got);
  }
  EXPECT_EQ(str_replace_suffix(nullptr, ".png", "x"), nullptr);
}

}  // namespace

namespace {

// Without any GL context (a fresh child that never opened a window) a
// texture cannot be made: the load fails cleanly, CPU images still load.
TEST(TexCacheNoContext, TexturesFailAndImagesLoad)
{
  TempDir dir;
  write_file(dir / "t/a.ppm", ppm(4, 4, pattern(4, 4, 3, 1)));
  // A plain TEST, so no fake GL is installed. The child gets the game folder and the loads to
  // itself, and the parent judges by exit status alone.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    GameFolder game(dir.path);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    // The order matters: the failed load must run before the table is checked for a leftover
    // entry, and the image load comes last.
    const int ok = tex_load("@t/a.ppm") == 0 && g_textures.count == 0 &&
                   tex_load_image("@t/a.ppm", &px, &w, &h) == 1 && w == 4;
    // The purge has to cope with a loaded image and no GL context; a crash here would end the
    // child by a signal and fail the WIFEXITED check.
    tex_purge(1);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
