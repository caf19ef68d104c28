// The "tileinfo" and "texturelist" readers and the tile-name matcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/stream.h"
#include "terrain/terrain.h"

namespace {

// Texture and image hooks that record the names asked for.
std::vector<std::string> g_loaded;
// Room for the 4 by 4 image that fake_load_image reports, at four bytes a pixel. The tests compare
// only the address, so the contents don't matter.
unsigned char g_fake_pixels[4 * 4 * 4];

// The id is the name's position in g_loaded plus 101, since the push comes first: the first name
// gets 101, the second 102. No id is ever 0, which the tests read as "no texture".
TexId fake_tex_load(const char *name) {
  g_loaded.push_back(name);
  return (TexId)g_loaded.size() + 100;
}

// Records into the same list as fake_tex_load, so texture_of finds names asked for through either
// hook.
const unsigned char *fake_load_image(const char *name, int *w, int *h) {
  g_loaded.push_back(name);
  *w = 4;
  *h = 4;
  return g_fake_pixels;
}

// Undoes the numbering of fake_tex_load: index 0 gives 101. A result of 0 means that no hook was
// asked for the name, which is how the tests show that a rejected name never reached the loader.
// For a name loaded twice, the id of the first load is returned.
TexId texture_of(const char *name) {
  for (size_t i = 0; i < g_loaded.size(); i++)
    if (g_loaded[i] == name)
      return (TexId)i + 101;
  return 0;
}

// Builds tiles from text held in the test itself. The two texture hooks are globals shared with
// the rest of the program, so SetUp swaps in the recording ones and TearDown puts the saved ones
// back; otherwise later tests would load through the fakes.
struct TileFixture : ::testing::Test {
  std::unique_ptr<Terrain> t{new Terrain()};
  // Value of g_console_next just before the latest load; printed() starts from here.
  int console_mark = 0;
  TexId (*saved_load)(const char *) = nullptr;
  const unsigned char *(*saved_image)(const char *, int *, int *) = nullptr;

  void SetUp() override {
    saved_load = g_terrain_tex_load;
    saved_image = g_terrain_tex_load_image;
    g_terrain_tex_load = fake_tex_load;
    g_terrain_tex_load_image = fake_load_image;
    g_loaded.clear();
    // With method 2 a tile's texture comes from the g_terrain_tex_load hook and lands in
    // tile_texture. Method 1, tried in TexturesByMethodAndNameRules, uses the image hook and fills
    // tile_pixels instead. A test that replaces t has to set this again.
    t->texture_method = 2;
  }
  void TearDown() override {
    g_terrain_tex_load = saved_load;
    g_terrain_tex_load_image = saved_image;
  }

  // Runs one of the two readers over text by way of a temporary file, and returns the reader's
  // result: 1 on success, 0 when no tile was defined. With legacy set the text is read as a
  // "texturelist", otherwise as a "tileinfo". The console mark is taken first, so printed() covers
  // this load alone.
  int load(const std::string &text, bool legacy = false) {
    console_mark = g_console_next;
    std::unique_ptr<Stream> s(new Stream());
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // Writing left the file position at the end; the reader has to start at the first byte.
    rewind(f);
    EXPECT_EQ(1, stream_attach(s.get(), f, 0, (int)text.size(), 0, 0));
    int result = legacy ? tileinfo_load_texturelist(t.get(), s.get())
                        : tileinfo_load(t.get(), s.get());
    stream_close(s.get());
    return result;
  }

  // Console lines printed since the last load.
  std::vector<std::string> printed() const {
    std::vector<std::string> lines;
    // The console is a ring, so the walk wraps at CONSOLE_LINES and ends at the slot that is next
    // to be written. This works while fewer than CONSOLE_LINES lines were printed since the mark;
    // exactly that many would bring the two indices together and look like none.
    for (int i = console_mark; i != g_console_next; i = (i + 1) % CONSOLE_LINES)
      lines.push_back(g_console_lines[i]);
    return lines;
  }
  // Compares whole lines, so the expected text must include its closing newline.
  bool printed_line(const std::string &text) const {
    for (const std::string &line : printed())
      if (line == text)
        return true;
    return false;
  }
};

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines)
    s += l;
  return s;
}

TEST_F(TileFixture, EmptyTileinfoFailsWithMessage) {
  // Nothing at all, only blanks, and properties without an "addtile": it is "addtile" that creates
  // a tile, so the third text fails just like the empty one.
  for (const char *text : {"", "\n\n  \t\r\n", "friction 1 2\ntexture @dirt.png\n"}) {
    EXPECT_EQ(0, load(text)) << "'" << text << "'";
    EXPECT_EQ(0, t->tile_count);
    EXPECT_TRUE(printed_line("tileinfo error: no tile defined\n")) << joined(printed());
  }
}

TEST_F(TileFixture, DefaultTile) {
  ASSERT_EQ(1, load("addtile\n"));
  ASSERT_EQ(1, t->tile_count);
  // The roost texture is loaded and stored in every slot even though no roost line was given and
  // each slot's kind stays 0.
  TexId roost = texture_of("@roost.png");
  EXPECT_NE(0u, roost);
  for (int k = 0; k < TILE_CURVE_POINTS; k++) {
    EXPECT_EQ(1.0f, t->tile_friction[0][k]);
    // The default curve is a single point, value 1 at key 1. The other slots have key 0, which
    // marks them as empty although they hold the default value too.
    EXPECT_EQ(k == 0 ? 1.0f : 0.0f, t->tile_friction_speed[0][k]);
    EXPECT_EQ(5.0f, t->tile_roll_resist[0][k][0]);
    EXPECT_EQ(15.0f, t->tile_roll_resist[0][k][1]);
    EXPECT_EQ(k == 0 ? 1.0f : 0.0f, t->tile_roll_resist_speed[0][k]);
  }
  for (int k = 0; k < TILE_ROOST_SLOTS; k++) {
    const RoostType &r = t->tile_roost[0][k];
    EXPECT_EQ(0, r.kind);
    EXPECT_EQ(roost, r.texture);
    EXPECT_EQ(10.0f, r.count);
    EXPECT_EQ(1.5707964f, r.slow_angle);
    EXPECT_EQ(0.19634955f, r.fast_angle);
    EXPECT_EQ(64.0f, r.fast_speed);
    EXPECT_EQ(255, r.a);
    EXPECT_EQ(-2, r.fade_a);
  }
  const TileErode &e = t->tile_erode[0];
  EXPECT_EQ(1.0f, e.depth);
  EXPECT_EQ(50.0f, e.lower);
  EXPECT_EQ(150.0f, e.upper);
  EXPECT_EQ(2.0f, e.displacement);
  EXPECT_EQ(4.0f, e.radius);
  EXPECT_EQ(0.25f, e.max_slope);
  EXPECT_EQ(10.0f, e.off_speed);
  EXPECT_EQ(15.0f, e.on_speed);
  EXPECT_EQ(0u, t->tile_texture[0]);
  // A tile that is no transition carries its own index in both upper fields and 0 in the low bits;
  // for tile 0 that makes 0.
  EXPECT_EQ(0, t->tile_code[0]);
}

// Curves: the points given are sorted by key; the empty slots after them keep
// key 0 and the default value.
TEST_F(TileFixture, CurvesSortOnlyThePointsGiven) {
  // The key comes last on the line: "friction 0.5 20" is the value 0.5 at key 20. The first point
  // given replaces the default one at key 1, so that key does not turn up in the sorted result.
  ASSERT_EQ(1, load("friction 0.5 20\nfriction 0.7 5\nfriction 0.9 10\n"
                    "roll_resist 1 2 30\nroll_resist 3 4 3\naddtile\n"));
  const float keys[8] = {5, 10, 20, 0, 0, 0, 0, 0};
  const float values[8] = {0.7f, 0.9f, 0.5f, 1, 1, 1, 1, 1};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(keys[k], t->tile_friction_speed[0][k]) << "slot " << k;
    EXPECT_EQ(values[k], t->tile_friction[0][k]) << "slot " << k;
  }
  const float rkeys[8] = {3, 30, 0, 0, 0, 0, 0, 0};
  const float ra[8] = {3, 1, 5, 5, 5, 5, 5, 5}, rb[8] = {4, 2, 15, 15, 15, 15, 15, 15};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(rkeys[k], t->tile_roll_resist_speed[0][k]) << "slot " << k;
    EXPECT_EQ(ra[k], t->tile_roll_resist[0][k][0]) << "slot " << k;
    EXPECT_EQ(rb[k], t->tile_roll_resist[0][k][1]) << "slot " << k;
  }
}

TEST_F(TileFixture, EightPointsAndTheNinth) {
  // The points go in with falling keys, so the sort has to reverse the full set of eight. The
  // ninth has key 1 and would come out first if it were taken, which the check of slot 0 would
  // show.
  std::string text;
  for (int i = 8; i >= 1; i--)
    text += "friction " + std::to_string(i) + " " + std::to_string(i * 10) + "\n";
  for (int i = 8; i >= 1; i--)
    text += "roll_resist 1 " + std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "friction 99 1\nroll_resist 9 9 1\naddtile\n";
  ASSERT_EQ(1, load(text));
  EXPECT_TRUE(printed_line("tileinfo warning: too many friction points\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: too many roll_resist points\n"));
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ((float)(k + 1), t->tile_friction[0][k]);
    EXPECT_EQ((float)(k + 1) * 10, t->tile_friction_speed[0][k]);
    EXPECT_EQ((float)(k + 1), t->tile_roll_resist[0][k][1]);
    EXPECT_EQ((float)(k + 1), t->tile_roll_resist_speed[0][k]);
  }
}

// One property line per row, checked on the tile it builds.
TEST_F(TileFixture, PropertyLines) {
  // The field functions capture nothing, so they convert to plain function pointers and each row
  // can name the one value it checks.
  struct Case {
    const char *lines;
    const char *warning;  // expected console line, or NULL for none
    float (*field)(const Terrain *);
    float expected;
  };
  // Three outcomes are covered. Negative curve values are raised to 0 and a key of 0 to
  // TILE_KEY_MIN, because key 0 marks an empty slot. A line that fails to parse or is out of range
  // warns and leaves the earlier value: after "erode_radius 6", the refused 1e30 leaves 6, not the
  // default 4. Tabs, leading blanks and a trailing carriage return are accepted, but identifiers
  // are case sensitive.
  const Case cases[] = {
      {"friction -1 0", nullptr, [](const Terrain *t) { return t->tile_friction[0][0]; }, 0.0f},
      {"friction -1 0", nullptr, [](const Terrain *t) { return t->tile_friction_speed[0][0]; },
       TILE_KEY_MIN},
      {"friction 0.25", "tileinfo warning: bad friction parameters\n",
       [](const Terrain *t) { return t->tile_friction[0][0]; }, 1.0f},
      {"friction nan 4", "tileinfo warning: bad friction parameters\n",
       [](const Terrain *t) { return t->tile_friction[0][0]; }, 1.0f},
      {"friction\t2\t3\r", nullptr, [](const Terrain *t) { return t->tile_friction_speed[0][0]; },
       3.0f},
      {"roll_resist -2 -3 -4", nullptr,
       [](const Terrain *t) { return t->tile_roll_resist[0][0][1]; }, 0.0f},
      {"roll_resist 1 2", "tileinfo warning: bad roll_resist parameters\n",
       [](const Terrain *t) { return t->tile_roll_resist[0][0][0]; }, 5.0f},
      {"erode_depth 0.5", nullptr, [](const Terrain *t) { return t->tile_erode[0].depth; }, 0.5f},
      {"erode_lower 20", nullptr, [](const Terrain *t) { return t->tile_erode[0].lower; }, 20.0f},
      {"erode_upper 90", nullptr, [](const Terrain *t) { return t->tile_erode[0].upper; }, 90.0f},
      {"erode_displacement 3", nullptr,
       [](const Terrain *t) { return t->tile_erode[0].displacement; }, 3.0f},
      {"erode_radius 6", nullptr, [](const Terrain *t) { return t->tile_erode[0].radius; }, 6.0f},
      {"erode_max_slope 0.5", nullptr,
       [](const Terrain *t) { return t->tile_erode[0].max_slope; }, 0.5f},
      {"erode_off_speed 12", nullptr,
       [](const Terrain *t) { return t->tile_erode[0].off_speed; }, 12.0f},
      {"erode_on_speed 30", nullptr, [](const Terrain *t) { return t->tile_erode[0].on_speed; },
       30.0f},
      {"erode_depth soft", "tileinfo warning: bad erode_depth\n",
       [](const Terrain *t) { return t->tile_erode[0].depth; }, 1.0f},
      {"erode_on_speed", "tileinfo warning: bad erode_on_speed\n",
       [](const Terrain *t) { return t->tile_erode[0].on_speed; }, 15.0f},
      {"erode_radius 6\nerode_radius 1e30", "tileinfo warning: bad erode_radius\n",
       [](const Terrain *t) { return t->tile_erode[0].radius; }, 6.0f},
      {"erode_radius -1", "tileinfo warning: bad erode_radius\n",
       [](const Terrain *t) { return t->tile_erode[0].radius; }, 4.0f},
      {"erode_radius nan", "tileinfo warning: bad erode_radius\n",
       [](const Terrain *t) { return t->tile_erode[0].radius; }, 4.0f},
      {"erode_depth 1e999", "tileinfo warning: bad erode_depth\n",
       [](const Terrain *t) { return t->tile_erode[0].depth; }, 1.0f},
      {"Friction 3 3", "tileinfo warning: Unknown identifier 'Friction'\n",
       [](const Terrain *t) { return t->tile_friction[0][0]; }, 1.0f},
      {"  \tfriction   2 7", nullptr, [](const Terrain *t) { return t->tile_friction[0][0]; },
       2.0f},
  };
  for (const Case &c : cases) {
    // A new terrain for each row, so that tile 0 is the one this row built and nothing carries
    // over from the row before.
    t.reset(new Terrain());
    t->texture_method = 2;
    ASSERT_EQ(1, load(std::string(c.lines) + "\naddtile\n")) << c.lines;
    EXPECT_EQ(c.expected, c.field(t.get())) << c.lines;
    if (c.warning)
      EXPECT_TRUE(printed_line(c.warning)) << c.lines << ": " << joined(printed());
    else
      EXPECT_TRUE(printed().empty()) << c.lines << ": " << joined(printed());
  }
}

TEST_F(TileFixture, RoostItems) {
  // Each roost line takes the next slot, so the four accepted lines fill the tile and the fifth is
  // refused with a warning. A bad number behaves differently here than on friction or erode lines:
  // it warns but stores 0 rather than keeping the default, and the line still uses up its slot.
  ASSERT_EQ(1, load("roost count=abc\n"
                    "roost fade_a=-256 r=300 g=-1 b=2.9 a=0 fade_r=128 fade_g=-300 size=0.5\n"
                    "roost texture=\"@my dirt.png\" splash=1 drag=0.25 wobble=3\n"
                    "roost splash=0 vscale=x fade_b=y r=\n"
                    "roost dig=2\naddtile\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: bad count\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: unknown roost parameter 'wobble=3'\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: bad vscale\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: bad fade_b\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: bad r\n"));
  EXPECT_TRUE(printed_line("tileinfo warning: too many roost types\n"));

  const RoostType *r = t->tile_roost[0];
  EXPECT_EQ(1, r[0].kind);
  EXPECT_EQ(0.0f, r[0].count);
  EXPECT_EQ(1.0f, r[0].dig);  // untouched items keep their defaults

  EXPECT_EQ(1, r[1].kind);
  // Fades are stored scaled down: -256 gives -2, 128 gives 1 and -300 gives -2 as well, which fits
  // a division by 128 that drops the fraction towards zero (-300 / 128 = -2.34).
  EXPECT_EQ(-2, r[1].fade_a);
  // Colours lose their fraction and wrap to a byte instead of clamping: 300 - 256 = 44, -1 becomes
  // 255 and 2.9 becomes 2.
  EXPECT_EQ(44, r[1].r);
  EXPECT_EQ(255, r[1].g);
  EXPECT_EQ(2, r[1].b);
  EXPECT_EQ(0, r[1].a);
  EXPECT_EQ(1, r[1].fade_r);
  EXPECT_EQ(-2, r[1].fade_g);
  EXPECT_EQ(0.5f, r[1].size);

  // A nonzero splash turns the kind from 1 to 2; "splash=0" in the next slot leaves it at 1.
  EXPECT_EQ(2, r[2].kind);
  EXPECT_EQ(texture_of("@my dirt.png"), r[2].texture);
  EXPECT_NE(0u, r[2].texture);
  EXPECT_EQ(0.25f, r[2].drag);

  EXPECT_EQ(1, r[3].kind);
  EXPECT_EQ(0.0f, r[3].vscale);
  EXPECT_EQ(0, r[3].fade_b);
  EXPECT_EQ(0, r[3].r);
}

TEST_F(TileFixture, RoostItemsSplitAtEverySeparator) {
  PendingTile p = {};
  // Form feed, backspace, carriage return, newline, tab and space all end an item. Quotes are
  // dropped wherever they stand, even inside a name, so "vs"cale reads as vscale; in the test
  // above they keep the space in a texture name from splitting it.
  char value[] = "count=3\fdig=4\bsize=5\r\n\tgrow=\"6\" \"vs\"cale=7";
  ASSERT_EQ(1, tileinfo_parse_roost(&p, value));
  EXPECT_EQ(1, p.roost_count);
  EXPECT_EQ(3.0f, p.roost[0].count);
  EXPECT_EQ(4.0f, p.roost[0].dig);
  EXPECT_EQ(5.0f, p.roost[0].size);
  EXPECT_EQ(6.0f, p.roost[0].grow);
  EXPECT_EQ(7.0f, p.roost[0].vscale);
  // With every slot taken, the parser reports 0 instead of writing past the end of the array.
  p.roost_count = TILE_ROOST_SLOTS;
  char more[] = "count=1";
  EXPECT_EQ(0, tileinfo_parse_roost(&p, more));
}

TEST_F(TileFixture, TexturesByMethodAndNameRules) {
  // A texture name must start with "@" and may neither climb with ".." nor go on with "/". A
  // refused name still yields a tile, with texture 0, so the indices used by the tilemap don't
  // shift. In the fifth block the second texture line wins, though both names are loaded. The last
  // texture has no "addtile" after it and makes no tile, which leaves five.
  ASSERT_EQ(1, load("texture @tiles/dirt.png\naddtile\n"
                    "texture /etc/passwd\naddtile\n"
                    "texture @../../secret.png\naddtile\n"
                    "texture @/abs.png\naddtile\n"
                    "texture @tiles/a b.png\ntexture @tiles/grass.png\naddtile\n"
                    "texture @x.png\nproperties after the last addtile\n"));
  ASSERT_EQ(5, t->tile_count);
  EXPECT_EQ(texture_of("@tiles/dirt.png"), t->tile_texture[0]);
  EXPECT_NE(0u, t->tile_texture[0]);
  EXPECT_EQ(0u, t->tile_texture[1]);
  EXPECT_EQ(0u, t->tile_texture[2]);
  EXPECT_EQ(0u, t->tile_texture[3]);
  EXPECT_EQ(texture_of("@tiles/grass.png"), t->tile_texture[4]);
  // The refused name must not even have been passed to the hook; a zero tile_texture alone would
  // not show that.
  EXPECT_EQ(0u, texture_of("/etc/passwd"));
  EXPECT_EQ(0u, texture_of("@../../secret.png"));
  EXPECT_TRUE(printed_line("tileinfo warning: bad texture name '/etc/passwd'\n"));
  EXPECT_NE(0u, texture_of("@tiles/a b.png"));
  EXPECT_EQ(nullptr, t->tile_pixels[0]);

  // The full-detail mark "!" goes before a game name; it makes no path safe.
  t.reset(new Terrain());
  t->texture_method = 2;
  g_loaded.clear();
  ASSERT_EQ(1, load("texture !@grass.png\naddtile\n"
                    "texture !/etc/passwd\naddtile\n"
                    "texture !@../up.png\naddtile\n"
                    "texture @grass-dirt-0011.png\naddtile\n"
                    "texture !@tiles/dirt.png\naddtile\n"));
  ASSERT_EQ(5, t->tile_count);
  EXPECT_NE(0u, t->tile_texture[0]);
  EXPECT_EQ(texture_of("!@grass.png"), t->tile_texture[0]);
  EXPECT_EQ(0u, t->tile_texture[1]);
  EXPECT_EQ(0u, t->tile_texture[2]);
  EXPECT_EQ(0u, texture_of("!/etc/passwd"));
  // Grass is tile 0 and dirt tile 4, so dirt is defined only after the transition that names it:
  // codes have to be worked out once all tiles are read. The match ignores both the "!@" mark and
  // the folder. The digits 0011 are read as binary, giving 3.
  EXPECT_EQ((0 << 16) | (4 << 8) | 3, t->tile_code[3]);
  EXPECT_EQ(texture_of("!@tiles/dirt.png"), t->tile_texture[4]);

  t.reset(new Terrain());
  t->texture_method = 1;
  g_loaded.clear();
  ASSERT_EQ(1, load("texture @tiles/dirt.png\naddtile\n"));
  EXPECT_EQ(g_fake_pixels, t->tile_pixels[0]);
  EXPECT_EQ(4, t->tile_width[0]);
  EXPECT_EQ(4, t->tile_height[0]);
  EXPECT_EQ(0u, t->tile_texture[0]);
}

TEST_F(TileFixture, ReadingStopsAtTheLastTileType) {
  std::string text;
  for (int i = 0; i < 300; i++)
    text += "addtile\n";
  // The friction line belongs to the first tile alone: "addtile" uses up the pending properties
  // and the next tile starts from the defaults again.
  text = "friction 2 2\n" + text + "never read\n";
  ASSERT_EQ(1, load(text));
  EXPECT_EQ(MAX_TILE_TYPES, t->tile_count);
  EXPECT_EQ(2.0f, t->tile_friction[0][0]);
  EXPECT_EQ(1.0f, t->tile_friction[1][0]);
  // Reading ends when the table is full, so the odd line after the 300 "addtile" lines is not even
  // reported as unknown.
  EXPECT_FALSE(printed_line("tileinfo warning: Unknown identifier 'never'\n"));
  EXPECT_EQ((255 << 16) | (255 << 8), t->tile_code[255]);
}

TEST_F(TileFixture, TransitionCodesFromSubfolders) {
  ASSERT_EQ(1, load("texture @tiles/dirt.png\naddtile\n"
                    "texture @tiles/grass.png\naddtile\n"
                    "texture @tiles/dirt-grass-1001.png\naddtile\n"
                    "texture @grass-alt1.png\naddtile\n"
                    "texture @mud-unknown-1111.png\naddtile\n"));
  EXPECT_EQ(0, t->tile_code[0]);
  EXPECT_EQ((1 << 16) | (1 << 8), t->tile_code[1]);
  EXPECT_EQ((0 << 16) | (1 << 8) | 9, t->tile_code[2]);
  // An "-alt" tile takes the code of the tile it varies, here grass at index 1, and not its own
  // index 3.
  EXPECT_EQ((1 << 16) | (1 << 8), t->tile_code[3]);
  // "unknown" matches no tile, so the matcher finds nothing and the tile falls back to its own
  // index 4, as a plain tile does.
  EXPECT_EQ((4 << 16) | (4 << 8), t->tile_code[4]);
}

TEST(TileNameMatcher, Table) {
  // Names are compared without their extension and the first match wins: "dirt" gives 0, not the 4
  // of "dirt.jpg". "plain" shows that an extension isn't needed.
  const char *const names[] = {"dirt.png", "grass.png", "mud.png", "rock.png", "dirt.jpg",
                               "plain"};
  struct Case {
    const char *name;
    int code;
  };
  // A code is first index, second index and a mask of four binary digits, so dirt-grass-0110 gives
  // 0, 1 and 6. Text after the fourth digit is ignored, but fewer than four valid digits make the
  // mask 0 while the match stands. A missing second dash, or a name not in the list, gives -1;
  // only the numbered "-alt" form does without the second dash.
  const Case cases[] = {
      {"dirt-grass-0110.png", (0 << 16) | (1 << 8) | 6},
      {"dirt-grass-1001", (0 << 16) | (1 << 8) | 9},
      {"dirt-grass-1111extra.png", (0 << 16) | (1 << 8) | 15},
      {"dirt-grass.png", -1},
      {"grass-alt1.png", (1 << 16) | (1 << 8)},
      {"grass-alt.png", -1},
      {"grass-altx-0000.png", -1},
      {"mud-rock-01.png", (2 << 16) | (3 << 8)},
      {"mud-rock-012", (2 << 16) | (3 << 8)},
      {"mud-rock-", (2 << 16) | (3 << 8)},
      {"mud-rock-1x11", (2 << 16) | (3 << 8)},
      {"mud-unknown-1111.png", -1},
      {"unknown-grass-1111.png", -1},
      {"plain-dirt-0001", (5 << 16) | (0 << 8) | 1},
      {"nodash.png", -1},
      {"", -1},
  };
  for (const Case &c : cases) {
    // An exact-size copy, so a read past the name's end shows in the sanitizer build.
    std::unique_ptr<char[]> name(new char[strlen(c.name) + 1]);
    memcpy(name.get(), c.name, strlen(c.name) + 1);
    EXPECT_EQ(c.code, tileinfo_match_tile_name(name.get(), names, 6)) << c.name;
  }
}

TEST_F(TileFixture, TexturelistLines) {
  // A line is a bare name, or friction, two roll resistance values and then a name. "0.5 x.png"
  // lacks the three numbers, so the whole line is taken as the name. Blank lines make no tile.
  std::string text = "dirt.png\n\n   \r\n  1.5 2 3 tiles/grass.png\r\n"
                     "0.5 x.png\n"
                     "tiles/dirt-grass-0011.png";  // no newline: the name stays whole
  ASSERT_EQ(1, load(text, true));
  ASSERT_EQ(4, t->tile_count);
  EXPECT_EQ(1.0f, t->tile_friction[0][0]);
  EXPECT_EQ(1.0f, t->tile_friction[0][7]);
  EXPECT_EQ(1.0f, t->tile_friction_speed[0][0]);
  EXPECT_EQ(0.0f, t->tile_friction_speed[0][1]);
  EXPECT_EQ(5.0f, t->tile_roll_resist[0][3][0]);
  EXPECT_EQ(15.0f, t->tile_roll_resist[0][3][1]);
  // The line's one friction value fills every slot of the curve, unlike "tileinfo", where the
  // unused slots keep the default. The same holds for the roll resistance.
  EXPECT_EQ(1.5f, t->tile_friction[1][5]);
  EXPECT_EQ(2.0f, t->tile_roll_resist[1][5][0]);
  EXPECT_EQ(3.0f, t->tile_roll_resist[1][5][1]);
  EXPECT_EQ(1.0f, t->tile_roll_resist_speed[1][0]);
  // The file gives names without a mark; the reader puts "@" in front before loading.
  EXPECT_EQ(texture_of("@tiles/grass.png"), t->tile_texture[1]);
  EXPECT_EQ(texture_of("@0.5 x.png"), t->tile_texture[2]);
  EXPECT_NE(0u, texture_of("@tiles/dirt-grass-0011.png"));
  EXPECT_EQ((0 << 16) | (1 << 8) | 3, t->tile_code[3]);
  EXPECT_EQ((2 << 16) | (2 << 8), t->tile_code[2]);

  const RoostType &r = t->tile_roost[0][0];
  // Here the first roost slot is active without being asked for, whereas a default "tileinfo" tile
  // has kind 0 in all its slots.
  EXPECT_EQ(1, r.kind);
  EXPECT_EQ(texture_of("@roost.png"), r.texture);
  EXPECT_EQ(4.0f, r.slip_threshold);
  EXPECT_EQ(-2, r.fade_a);
  EXPECT_EQ(0, t->tile_roost[0][1].kind);
  EXPECT_EQ(4.0f, t->tile_erode[0].radius);
  EXPECT_EQ(15.0f, t->tile_erode[0].on_speed);
}

TEST_F(TileFixture, TexturelistLimitsAndNames) {
  std::string text;
  // One name more than MAX_TILE_TYPES: t255 is the last one loaded and t256 is dropped without
  // reaching the hook.
  for (int i = 0; i < 257; i++)
    text += "t" + std::to_string(i) + ".png\n";
  ASSERT_EQ(1, load(text, true));
  EXPECT_EQ(MAX_TILE_TYPES, t->tile_count);
  EXPECT_EQ(0u, texture_of("@t256.png"));
  EXPECT_NE(0u, texture_of("@t255.png"));

  t.reset(new Terrain());
  t->texture_method = 2;
  g_loaded.clear();
  ASSERT_EQ(1, load("/etc/passwd\n../up.png\nok.png\n", true));
  // Refused names count as tiles here too, so "ok.png" keeps index 2, its place in the list.
  EXPECT_EQ(3, t->tile_count);
  EXPECT_EQ(0u, t->tile_texture[0]);
  EXPECT_EQ(0u, t->tile_texture[1]);
  EXPECT_NE(0u, t->tile_texture[2]);
  EXPECT_EQ(0u, texture_of("@/etc/passwd"));
  EXPECT_EQ(0u, texture_of("@../up.png"));

  EXPECT_EQ(0, load("\n \n", true));
  EXPECT_TRUE(printed_line("texturelist error: no tile defined\n")) << joined(printed());
}

TEST(TileErodeFactors, StayFiniteAtEqualBounds) {
  TileErode e = TILE_ERODE_DEFAULT;
  EXPECT_EQ(0.0f, tile_erode_speed_factor(&e, 5.0f));
  // Halfway between the default off_speed 10 and on_speed 15: (12.5 - 10) / 5 = 0.5. The push
  // factor runs from lower 50 to upper 150 in the same way: (75 - 50) / 100 = 0.25.
  EXPECT_EQ(0.5f, tile_erode_speed_factor(&e, 12.5f));
  EXPECT_EQ(1.0f, tile_erode_speed_factor(&e, 40.0f));
  EXPECT_EQ(0.25f, tile_erode_push_factor(&e, 75.0f));
  EXPECT_EQ(0.0f, tile_erode_speed_factor(&e, NAN));
  // Equal bounds would divide by zero, so the factor becomes a step: 0 at the bound itself and 1
  // above it.
  e.on_speed = e.off_speed = 10.0f;
  e.upper = e.lower = 50.0f;
  EXPECT_EQ(0.0f, tile_erode_speed_factor(&e, 10.0f));
  EXPECT_EQ(1.0f, tile_erode_speed_factor(&e, 10.5f));
  EXPECT_EQ(0.0f, tile_erode_push_factor(&e, 50.0f));
  EXPECT_EQ(1.0f, tile_erode_push_factor(&e, 51.0f));
  e.on_speed = 5.0f;  // inverted bounds clamp, never NaN
  // With off_speed 10 and on_speed 5 the ramp runs backwards: (20 - 10) / -5 = -2 clamps to 0, and
  // (0 - 10) / -5 = 2 clamps to 1.
  EXPECT_EQ(0.0f, tile_erode_speed_factor(&e, 20.0f));
  EXPECT_EQ(1.0f, tile_erode_speed_factor(&e, 0.0f));
}

}  // namespace
