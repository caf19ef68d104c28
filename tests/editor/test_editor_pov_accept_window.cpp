// "s" then "p" in the editor of the built game on every sample track: every
// image file the exported "track.pov" names is a file in the game folder (the
// height field's in the saved track folder), and, when POV-Ray is installed,
// a scene that includes it renders at 160 x 120.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "editor/editor_game_fixture.h"

namespace {

struct EditorPovAcceptWindow : EditorGameRun {};

// The quoted file names of the image maps and the height field.
std::set<std::string> named_files(const std::string &pov)
{
  std::set<std::string> out;
  for (const char *kind : {"ppm \"", "png \""}) {
    for (size_t at = pov.find(kind); at != std::string::npos; at = pov.find(kind, at + 1)) {
      const size_t from = at + std::strlen(kind), to = pov.find('"', from);
      if (to != std::string::npos)
        out.insert(pov.substr(from, to - from));
    }
  }
  return out;
}

// The macros the billboards call: "object {\n\t<name>()" in the union.
std::set<std::string> billboard_macros(const std::string &pov)
{
  std::set<std::string> out;
  const std::string head = "object {\n\t";
  for (size_t at = pov.find(head); at != std::string::npos; at = pov.find(head, at + 1)) {
    const size_t from = at + head.size(), to = pov.find("()", from);
    if (to != std::string::npos && pov.find('\n', from) > to)
      out.insert(pov.substr(from, to - from));
  }
  return out;
}

TEST_F(EditorPovAcceptWindow, ExportedSceneOfEverySampleTrackNamesFilesThatRender)
{
  if (IsSkipped())
    return;
  const bool povray = std::system("command -v povray > /dev/null 2>&1") == 0;
  for (const char *track : {"testtrack", "valley", "woods"}) {
    std::filesystem::remove_all(home_file(""));
    // Out of the menu, Tab into the editor, "s" and then "p".
    run({"--editor", "--track", track}, "10:esc:1;10:esc:0;20:#9:1;20:#9:0;60:#115:1;100:#112:1",
        {{"QV_QUIT_AFTER_TICKS", "160"}});
    ASSERT_EQ(status, 0) << track << err.substr(0, 2000);
    const std::string saved = home_file(std::string(track) + "/");
    const std::string pov = fixtures::read_file(saved + "track.pov");
    ASSERT_FALSE(pov.empty()) << track << log.substr(0, 3000);

    const std::set<std::string> files = named_files(pov);
    EXPECT_TRUE(files.count("terrain.png")) << track;
    EXPECT_TRUE(files.count("startgate.ppm")) << track << ": the starting gates' image";
    for (const std::string &f : files) {
      const bool here = std::filesystem::exists(f == "terrain.png" ? saved + f : game->path + "/" + f);
      EXPECT_TRUE(here) << track << ": " << f;
    }
    if (!povray)
      continue;
    // A scene the way a track maker would write one: a stand-in for each
    // billboard's macro, the track, a camera above it and a light.
    std::string scene = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
    for (const std::string &m : billboard_macros(pov))
      scene += "#macro " + m + "() sphere { <0, 1, 0>, 1 pigment { rgb 1 } } #end\n";
    scene += "#include \"track.pov\"\n"
             "camera { location <100, 300, -100> look_at <200, 0, 200> }\n"
             "light_source { <1000, 2000, -1000> color rgb 1 }\n"
             "object { ground pigment { rgb <0.4, 0.6, 0.3> } }\n"
             "object { statues }\nobject { billboards }\n";
    fixtures::write_file(saved + "scene.pov", scene);
    const std::string cmd = "cd '" + saved + "' && povray +Iscene.pov +Oscene.png +W160 +H120 -D +FN '+L" +
                            game->path + "' > povray.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << track << "\n" << fixtures::read_file(saved + "povray.txt");
    EXPECT_TRUE(std::filesystem::exists(saved + "scene.png")) << track;
  }
  if (!povray)
    GTEST_SKIP() << "POV-Ray is not installed: the files were checked, the render was not";
}

}  // namespace
