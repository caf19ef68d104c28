// Saving the edited track folder (every saver runs; only a full success
// clears the unsaved-changes flag) and the ray-tracer scene export.
#include "editor/editor_fixture.h"

#include "core/tex_fake_gl.h"

#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs the editor's savers, the scene export and the identifier writer for real and checks what
// they leave in the game's home folder. Most tests start with load(), change the shared globals
// such as g_terrain, g_objects or g_editor directly, call editor_save() or editor_export_pov(),
// and read the result back through home_file(). Those tests also remove the saved testtrack folder
// at the end, so that the next one does not start with its files. Anything changed in g_objects
// has to be put back before teardown, because the table owns the shapes it frees.
struct EditorSave : EditorTrackTest {
  void TearDown() override {
    EditorTrackTest::TearDown();
    editor_free();
  }
  static std::string home() { return game() + "/home/Quorvex/"; }
  // A file that cannot be opened gives an empty string, just like an empty file, so the export
  // test asserts that the text is not empty before it looks inside.
  static std::string home_file(const std::string &name) {
    std::ifstream in(home() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // editor_pov_identifier() writes to a stream, so the result takes a detour through a real file
  // in the home folder. It is read only after vfs_close() has returned 1, when the text is
  // complete.
  static std::string identifier(const char *name) {
    Stream *s = vfs_open("@pov_identifier", "wb");
    EXPECT_NE(s, nullptr);
    if (!s) return "";
    editor_pov_identifier(s, name);
    EXPECT_EQ(vfs_close(s), 1);
    return home_file("pov_identifier");
  }
  // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  static int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(EditorSave, IdentifiersFromFileNames) {
  struct Case {
    const char *name, *identifier;
  };
  // A digit in front is kept behind an added "_", while other unsuitable characters are replaced
  // in place. "a.b.c" is first cut to "a.b", and the dot that remains then becomes "_".
  const Case cases[] = {
      {"@models/bush.rk", "_bush"},  // the "/" kept, then made "_"
      {"tree.ppm", "tree"},
      {"3rock.rk", "_3rock"},
      {"a.b.c", "a_b"},              // ends at the last "."
      {"no_ext-name", "no_ext_name"},
      {"@", ""},
      {"dir.d/x", "_x"},             // a "." before the last "/" is no extension
  };
  for (const Case &c : cases) EXPECT_EQ(identifier(c.name), c.identifier) << c.name;
}

TEST_F(EditorSave, SaveWritesTheFolderAndClearsOnlyTheSaveFlag) {
  load();
  // Sets both flag bits. The save may clear only the one worth 2, so 3 has to become 1.
  g_terrain->change_flags = 3;
  const char *files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                         "shadingx2.ppm", "tilemap", "statues", "edinfo"};
  // Old copies go first, so that finding the files below proves this save wrote them. A file that
  // was not there is no error.
  for (const char *f : files) std::remove((home() + "testtrack/" + f).c_str());
  EXPECT_EQ(editor_save(), 1);
  EXPECT_STREQ(g_editor.status_text, "Saved!");
  EXPECT_EQ(g_terrain->change_flags, 1) << "changed since load stays";
  struct stat st;
  for (const char *f : files) EXPECT_EQ(stat((home() + "testtrack/" + f).c_str(), &st), 0) << f;

  // What was saved loads back: same heights, same objects and billboards.
  const std::vector<float> before = heights();
  // Taken before the unload, as the reload fills these same globals again.
  const int objects = g_objects.count, billboards = g_billboards.count;
  track_unload();
  load();
  // Compared without tolerance: a height that changed even slightly on its way through the file
  // fails here.
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(g_objects.count, objects);
  EXPECT_EQ(g_billboards.count, billboards);
  std::filesystem::remove_all(home() + "testtrack");
}

TEST_F(EditorSave, AFailedSaverKeepsItsOldFileAndTheFlag) {
  struct Case {
    const char *name;
    const char *blocker;   // a folder where the saver needs a file
    const char *file;      // the saver's file, holding "old" beforehand
    const char *message;
  };
  // The first and third cases put a folder where the temporary file should go, so opening fails.
  // The second puts it at the final name: the temporary file gets written and the rename fails. No
  // old file can exist there, hence the null.
  const Case cases[] = {
      {"temporary file cannot be opened", "timing_gates.tmp", "timing_gates", "Can't open 'timing_gates'\n"},
      {"finished file cannot be renamed", "statues", nullptr, "Error writing 'statues'\n"},
      {"terrain file cannot be opened", "tilemap.tmp", "tilemap", "Can't open 'tilemap'\n"},
  };
  load();
  for (const Case &c : cases) {
    const std::string dir = home() + "testtrack/";
    // Clears away the blocker of the case before. It also makes create_directories() return true,
    // which it does only when it has made something new.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir + c.blocker)) << c.name;
    if (c.file) std::ofstream(dir + c.file) << "old";
    g_terrain->change_flags = 3;
    // Remembers where the next console line goes, so that only messages of this save are searched.
    const int first = g_console_next;
    EXPECT_EQ(editor_save(), 0) << c.name;
    EXPECT_STREQ(g_editor.status_text, "Save failed!") << c.name;
    EXPECT_EQ(g_terrain->change_flags, 3) << c.name << ": quitting must still warn";
    bool said = false;
    // The console lines form a ring, so the index wraps to 0 at CONSOLE_LINES.
    for (int k = first; k != g_console_next; k = (k + 1) % CONSOLE_LINES)
      said = said || c.message == std::string(g_console_lines[k]);
    EXPECT_TRUE(said) << c.name;
    if (c.file) {
      EXPECT_EQ(home_file(std::string("testtrack/") + c.file), "old") << c.name;
    }
    struct stat st;
    EXPECT_EQ(stat((dir + "edinfo").c_str(), &st), 0) << c.name << ": later savers still ran";
    EXPECT_EQ(stat((dir + "billboards").c_str(), &st), 0) << c.name << ": earlier savers still ran";
    // Matters most for the rename case, where statues.tmp has been written in full and must be
    // removed after the failure.
    EXPECT_NE(stat((dir + "statues.tmp").c_str(), &st), 0) << c.name << ": temporary file left";
  }
  std::filesystem::remove_all(home() + "testtrack");
}

TEST_F(EditorSave, ExportWritesObjectsBillboardsAndGround) {
  load();
  editor_export_pov();
  const std::string pov = home_file("testtrack/track.pov");
  ASSERT_FALSE(pov.empty());
  int models = 0, named_billboards = 0;
  for (int i = 0; i < g_objects.count; i++)
    if (((const TrackObject *)grow_at(&g_objects, i))->model) models++;
  for (int i = 0; i < g_billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_at(&g_billboards, i);
    if (b->texture && tex_get_name(b->texture)) named_billboards++;
  }
  EXPECT_EQ(count(pov, "#declare statues = union {\n"), g_objects.count > 0 ? 1 : 0);
  // Two tabs after the brace pick out the statues; a billboard's macro call is indented by one.
  EXPECT_EQ(count(pov, "\tobject {\n\t\t"), models);
  EXPECT_EQ(count(pov, "()\n\ttranslate <"), named_billboards);
  EXPECT_EQ(count(pov, "#declare billboards = union {\n"), 1);
  char ground[256];
  // A height field fills the unit cube. The first scale and translate mirror it along z within
  // that cube, so z = 0.25 goes to -0.25 and then 0.75. Only then is it stretched to the track's
  // extent and its lowest point moved to min_height.
  std::snprintf(ground, sizeof ground,
                "#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n"
                "\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n",
                g_terrain->extent, g_terrain->max_height - g_terrain->min_height, g_terrain->extent,
                g_terrain->min_height);
  EXPECT_NE(pov.find(ground), std::string::npos) << pov.substr(pov.size() > 400 ? pov.size() - 400 : 0);
  EXPECT_EQ(pov.substr(pov.size() - std::strlen(ground)), ground) << "the ground comes last";

  // A second object with an already declared model: one more object, no
  // second declaration.
  int first_model = -1;
  for (int i = 0; i < g_objects.count && first_model < 0; i++)
    if (((const TrackObject *)grow_at(&g_objects, i))->model) first_model = i;
  if (first_model >= 0) {
    TrackObject copy = *(const TrackObject *)grow_at(&g_objects, first_model);
    copy.shape = nullptr;  // the table owns shapes; the copy must not free one twice
    const int declarations = count(pov, "#declare ");
    ASSERT_TRUE(grow_append(&g_objects, &copy));
    editor_export_pov();
    const std::string more = home_file("testtrack/track.pov");
    EXPECT_EQ(count(more, "#declare "), declarations);
    EXPECT_EQ(count(more, "\tobject {\n\t\t"), models + 1);
    g_objects.count--;
  } else {
    ADD_FAILURE() << "the test track has no object with a model";
  }

  // Without objects: no declarations and no statues block.
  const int saved = g_objects.count;
  // Hides the objects without touching their slots. The count returns right after the export,
  // before any check.
  g_objects.count = 0;
  editor_export_pov();
  g_objects.count = saved;
  const std::string bare = home_file("testtrack/track.pov");
  EXPECT_EQ(bare.find("#declare statues"), std::string::npos);
  // rfind() from position 0 can match only at the start, so this also proves that nothing comes
  // before the billboards.
  EXPECT_EQ(bare.rfind("#declare billboards = union {\n", 0), 0u);
  std::filesystem::remove_all(home() + "testtrack");
}

// One statue: its model's identifier, the texture line (image type by the
// ".ppm" ending, the name without its "@"), the orientation written column
// by column and the position, exactly.
TEST_F(EditorSave, ExportWritesAStatueBlockExactly) {
  load();
  int m = -1;
  for (int i = 0; i < g_objects.count && m < 0; i++)
    if (((const TrackObject *)grow_at(&g_objects, i))->model) m = i;
  ASSERT_GE(m, 0) << "the test track has no object with a model";
  // The table becomes this one statue; put back even when a check stops the
  // test, as the table owns the shapes it frees.
  struct Restore {
    // Members are initialized in the order they are declared, so slot must stay ahead of saved,
    // which reads through it.
    TrackObject *slot = (TrackObject *)grow_at(&g_objects, 0);
    const TrackObject saved = *slot;
    const int count = g_objects.count;
    ~Restore() {
      *slot = saved;
      g_objects.count = count;
      // The purge comes before the fake GL is unhooked, so textures made through the fake are
      // released through it as well.
      tex_purge(1);
      g_tex_gl_for_test = nullptr;
      g_tex_memory = 0;
      std::filesystem::remove_all(game() + "/game/tex");
      std::filesystem::remove_all(home() + "testtrack");
    }
  } restore;
  g_tex_gl_for_test = &texfake::k_fake_gl;
  // The length is given because the pixel holds zero bytes, which would end the string early: 11
  // bytes of header and 3 of colour make 14.
  put("tex", "rock.ppm", std::string("P6\n1 1\n255\n\xff\x00\x00", 14));
  std::string png;
  for (const auto &f : std::filesystem::recursive_directory_iterator(game() + "/game"))
    if (png.empty() && f.path().extension() == ".png") png = f.path().string();
  ASSERT_FALSE(png.empty());
  std::filesystem::copy_file(png, game() + "/game/tex/rock.png");

  TrackObject statue = *(const TrackObject *)grow_at(&g_objects, m);
  // Multiples of 1/8 are exact in a float and print exactly with six decimals. All nine differ, so
  // a swapped row and column would show.
  for (int k = 0; k < 9; k++) statue.orientation[k] = 0.125f * (float)(k + 1);
  statue.x = 1.5f;
  statue.y = -2.25f;
  statue.z = 300.125f;
  TrackObject *slot = restore.slot;
  g_objects.count = 1;

  const std::string texture = "\t\ttexture { uv_mapping pigment { image_map { ";
  const std::string tail = " } scale <1,-1,1> }\n";
  struct Case {
    const char *texture;   // NULL: none
    std::string line;
  } cases[] = {
      {"@tex/rock.ppm", texture + "ppm \"tex/rock.ppm\"}" + tail},
      {"@tex/rock.png", texture + "png \"tex/rock.png\"}" + tail},
      {nullptr, ""},
  };
  for (const Case &c : cases) {
    statue.texture = c.texture ? tex_load(c.texture) : 0;
    ASSERT_TRUE(!c.texture || statue.texture) << c.texture;
    *slot = statue;
    editor_export_pov();
    const std::string pov = home_file("testtrack/track.pov");
    const size_t from = pov.find("#declare statues = union {\n"), to = pov.find("#declare billboards");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Elements 0, 3 and 6 come first, giving 0.125, 0.5 and 0.875, then 1, 4, 7 and 2, 5, 8. The
    // three zeros are the matrix's own translation, as the position has its own line.
    const std::string want = "#declare statues = union {\n\tobject {\n\t\t" +
                             identifier(model_get_name(statue.model)) + "\n" + c.line +
                             "\t\tmatrix <0.125000,0.500000,0.875000,0.250000,0.625000,1.000000,"
                             "0.375000,0.750000,1.125000,0,0,0>\n"
                             "\t\ttranslate <1.500000,-2.250000,300.125000>\n\t}\n}\n";
    EXPECT_EQ(pov.substr(from, to - from), want) << (c.texture ? c.texture : "no texture");
  }
}

}  // namespace
