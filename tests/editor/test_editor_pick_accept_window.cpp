// The built game with "--editor" on the sample track, editing the track's
// placed things with the pointer and saving: a timing gate dragged by its
// first post and cleared as an AI switch point, statues copied at the
// pointer, billboards copied from a picked one and deleted (never a
// flagger's), and tiles painted by a held button. Judged by the files "s"
// writes into the home track folder against the game folder's.
//
// Window 640 x 480 at the start: Zoom 1 shows 256 of the 512 world units
// across the height, so a pixel is 8/15 of a unit and the view's centre,
// world (256, 256), sits at pixel (320, 240). Each arrow moves the view by
// 64 units. A frame runs at most 16 ticks, so whatever depends on a drawn
// frame (the panel's rectangles after entering the view or a mode, what a
// screenshot shows) comes more than 16 ticks after what it waits for.
#include "editor/editor_game_fixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using EditorPickAcceptWindow = EditorGameRun;

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      out.push_back(line);
  return out;
}

// A placed thing's line: "[x y z]" then numbers and names, as the track
// files write it (with or without blanks inside the brackets).
struct Placed {
  float x = 0, y = 0, z = 0;
  std::vector<float> numbers;       // after the brackets
  std::vector<std::string> words;   // what follows the numbers
};

Placed placed(const std::string &line, int numbers)
{
  Placed p;
  int used = 0;
  if (std::sscanf(line.c_str(), " [ %f %f %f ]%n", &p.x, &p.y, &p.z, &used) != 3)
    return Placed{};
  std::istringstream rest(line.substr((size_t)used));
  for (int i = 0; i < numbers; i++) {
    float v = NAN;
    rest >> v;
    p.numbers.push_back(v);
  }
  for (std::string w; rest >> w;)
    p.words.push_back(w);
  return p;
}

void expect_same_place(const Placed &got, const Placed &want, const std::string &name)
{
  EXPECT_NEAR(got.x, want.x, 1e-3) << name;
  EXPECT_NEAR(got.y, want.y, 1e-3) << name;
  EXPECT_NEAR(got.z, want.z, 1e-3) << name;
  ASSERT_EQ(got.numbers.size(), want.numbers.size()) << name;
  for (size_t i = 0; i < got.numbers.size(); i++)
    EXPECT_NEAR(got.numbers[i], want.numbers[i], 1e-3) << name << " number " << i;
  EXPECT_EQ(got.words, want.words) << name;
}

// "timing_gates": starting positions, checkpoints "width [post] [direction]"
// and the two lap lists.
struct GateFile {
  std::vector<Placed> starts;
  std::vector<std::array<float, 7>> gates;
  std::string firstlap, normallap;
};

GateFile read_gates(const std::string &text)
{
  GateFile f;
  std::string section;
  for (const std::string &line : lines_of(text)) {
    if (line.back() == ':') {
      section = line;
      continue;
    }
    if (section == "startinggate:") {
      f.starts.push_back(placed(line, 1));
    } else if (section == "checkpoints:") {
      std::array<float, 7> g{};
      if (std::sscanf(line.c_str(), "%f [ %f %f %f ] [ %f %f %f ]", &g[0], &g[1], &g[2], &g[3], &g[4],
                      &g[5], &g[6]) == 7)
        f.gates.push_back(g);
    } else if (section == "firstlap:" || section == "normallap:") {
      std::istringstream words(line);
      std::string list;
      for (std::string w; words >> w;)
        list += (list.empty() ? "" : " ") + w;
      (section == "firstlap:" ? f.firstlap : f.normallap) = list;
    }
  }
  return f;
}

std::string game_file(const std::string &name)
{
  return fixtures::read_file(EditorGameRun::game->path + "/testtrack/" + name);
}

TEST_F(EditorPickAcceptWindow, GateDraggedAndClearedAsSwitchPointAndStatuesCopiedAreSaved)
{
  if (IsSkipped())
    return;
  // "9" is Timing Gate; "left" puts the view's centre at (192, 256), so gate
  // 0's first post at (153.6, 256) shows at (248, 240), clear of the panel.
  // It is dragged to (260, 250): world (160, 261.333). Then Clear AI Switch
  // Point, Statues by their buttons; the statue at (256, 256), at (440, 240),
  // picked; "d" twice lays copies at (400, 320) and (480, 180); "x" over
  // the first starting gate (its object 3 units behind the start position,
  // at (153.6, 207.8), pixel (248, 150)) deletes nothing; "s" saves.
  const std::string script =
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;30:#57:1;30:#57:0;40:left:1;40:left:0;"
      "50:mouse:248,240;60:cursor-left:1;70:mouse:260,250;80:cursor-left:0;"
      "90:mouse:" + editor_panel_row(26) + ";100:cursor-left:1;101:cursor-left:0;"
      "110:mouse:" + editor_panel_row(13) + ";120:cursor-left:1;121:cursor-left:0;"
      "130:mouse:440,240;140:cursor-left:1;141:cursor-left:0;"
      "150:mouse:400,320;160:#100:1;160:#100:0;170:mouse:480,180;180:#100:1;180:#100:0;"
      "184:mouse:248,150;186:#120:1;196:#115:1";
  run({"--editor"}, script.c_str());
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);

  const GateFile before = read_gates(game_file("timing_gates"));
  const GateFile after = read_gates(fixtures::read_file(home_file("testtrack/timing_gates")));
  ASSERT_EQ(before.gates.size(), 6u);
  ASSERT_EQ(after.gates.size(), before.gates.size()) << fixtures::read_file(home_file("testtrack/timing_gates"));
  // Gate 0 moved whole: its width and direction stay, so the second post
  // keeps its offset from the first.
  const std::array<float, 7> moved = {before.gates[0][0], 160.0f, 0.0f, 261.33333f,
                                      before.gates[0][4], before.gates[0][5], before.gates[0][6]};
  for (size_t i = 0; i < after.gates.size(); i++)
    for (int k = 0; k < 7; k++)
      EXPECT_NEAR(after.gates[i][k], i == 0 ? moved[k] : before.gates[i][k], 1e-3)
          << "gate " << i << " field " << k;
  EXPECT_EQ(before.firstlap, "0 1 100002 3");
  EXPECT_EQ(after.firstlap, "100000 1 100002 3") << "gate 0 no longer counts, in both lap lists";
  EXPECT_EQ(after.normallap, "4 5 100000 100001 2 3");
  ASSERT_EQ(after.starts.size(), before.starts.size());
  for (size_t i = 0; i < after.starts.size(); i++) {
    EXPECT_NEAR(after.starts[i].x, before.starts[i].x, 1e-3) << "starting position " << i;
    EXPECT_NEAR(after.starts[i].z, before.starts[i].z, 1e-3) << "starting position " << i;
  }

  // Statues: "[x offset z] angle model texture shape". The two of the game
  // folder as they were, then the copies of the first at the pointer.
  const std::vector<std::string> was = lines_of(game_file("statues"));
  const std::vector<std::string> now = lines_of(fixtures::read_file(home_file("testtrack/statues")));
  ASSERT_EQ(was.size(), 2u);
  // Had "x" taken the starting gate, the first statue would have moved
  // below the starting gates' objects and gone unsaved.
  ASSERT_EQ(now.size(), 4u) << fixtures::read_file(home_file("testtrack/statues"));
  const Placed source = placed(was[0], 1);
  EXPECT_EQ(source.words, (std::vector<std::string>{"@startgate.rk", "@testtrack/logo.png", "@startgate.shp"}));
  const struct {
    const char *name;
    float x, z;
  } copies[] = {{"copy at (400, 320)", 234.66667f, 298.66667f}, {"copy at (480, 180)", 277.33333f, 224.0f}};
  for (int i = 0; i < 2; i++)
    expect_same_place(placed(now[i], 1), placed(was[i], 1), "statue " + std::to_string(i));
  for (int i = 0; i < 2; i++) {
    Placed want = source;   // the same model, texture, shape, offset and angle
    want.x = copies[i].x;
    want.z = copies[i].z;
    expect_same_place(placed(now[2 + i], 1), want, copies[i].name);
  }
}

TEST_F(EditorPickAcceptWindow, BillboardsCopiedFromAPickedOneNeverAFlaggersDeleted)
{
  if (IsSkipped())
    return;
  // "left" puts the view's centre at (192, 256). Billboards by its button;
  // a click on empty ground at (560, 400) while the source is the game's own
  // billboard 0, which has no image; the tinted logo billboard at (307.2,
  // 281.6), pixel (536, 288), picked; clicks on empty ground at (560, 400),
  // (500, 150) and (420, 100) copy it; "x" deletes the last copy again.
  // Then the lap flagger's billboard at (133.12, 204.8), pixel (210, 144),
  // picked and "x" twice over it; "s" saves. A screenshot just before the
  // quit screen shows the flagger's image in the panel (a shot keeps the
  // last frame drawn, which may be some ticks old).
  const std::string edits =
      "10:esc:1;10:esc:0;20:#9:1;20:#9:0;22:mouse:600,400;24:left:1;24:left:0;"
      "40:mouse:" + editor_panel_row(12) + ";42:cursor-left:1;44:cursor-left:0;"
      "50:mouse:560,400;52:cursor-left:1;54:cursor-left:0;"
      "60:mouse:536,288;62:cursor-left:1;64:cursor-left:0;"
      "70:mouse:560,400;72:cursor-left:1;74:cursor-left:0;"
      "80:mouse:500,150;82:cursor-left:1;84:cursor-left:0;"
      "90:mouse:420,100;92:cursor-left:1;94:cursor-left:0;100:#120:1;"
      "106:mouse:210,144;108:cursor-left:1;110:cursor-left:0;114:#120:1;116:#120:1;"
      "120:#115:1;";
  // After the save: only a real deletion is an unsaved edit.
  const struct {
    const char *name;
    const char *after_save;
    bool warned;
  } cases[] = {
      {"x over the flagger after the save", "130:#120:1;", false},
      {"x over a copy after the save", "126:mouse:500,150;130:#120:1;", true},
  };
  const std::string tint_logo = "#ff8000#@testtrack/logo.png";
  for (const auto &c : cases) {
    const std::string script = edits + c.after_save + "140:shot;" + editor_quit_screen_script(150);
    std::filesystem::remove_all(home_file(""));   // each run saves into a fresh home
    run({"--editor"}, script.c_str(), {{"QV_TEXT_DUMP", "1"}});
    EXPECT_EQ(status, 0) << c.name << err.substr(0, 2000);
    EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
    const std::string panel = fixtures::read_file(home_file("screenshot001.txt"));
    EXPECT_TRUE(dump_has(panel, "@testtrack/lap_normal.png")) << "the flagger was under the pointer\n"
                                                              << panel.substr(0, 3000);

    // "[x offset z] height aspect name": the file's two as they were and two
    // copies of the logo with its tint. Had "x" taken the flagger's
    // billboard, the first of the file's would have moved below the
    // flaggers' and gone unsaved.
    const std::vector<std::string> was = lines_of(game_file("billboards"));
    const std::vector<std::string> now = lines_of(fixtures::read_file(home_file("testtrack/billboards")));
    ASSERT_EQ(was.size(), 2u);
    ASSERT_EQ(now.size(), 4u) << c.name << "\n" << fixtures::read_file(home_file("testtrack/billboards"));
    for (int i = 0; i < 2; i++)
      expect_same_place(placed(now[i], 2), placed(was[i], 2), std::string(c.name) + ": file billboard " + std::to_string(i));
    Placed logo = placed(was[1], 2);
    ASSERT_EQ(logo.words, std::vector<std::string>{tint_logo});
    const struct {
      const char *name;
      float x, z;
    } copies[] = {{"copy at (560, 400)", 320.0f, 341.33333f}, {"copy at (500, 150)", 288.0f, 208.0f}};
    for (int i = 0; i < 2; i++) {
      logo.x = copies[i].x;
      logo.z = copies[i].z;
      expect_same_place(placed(now[2 + i], 2), logo, std::string(c.name) + ": " + copies[i].name);
    }
    const int warned = quit_warnings(2, c.name);
    EXPECT_EQ(warned > 0, c.warned) << c.name << ": " << warned << " of 6 frames warned";
  }
}

// Distance from a point to the segment a-b in the ground plane.
float to_segment(float px, float pz, const float a[2], const float b[2])
{
  const float dx = b[0] - a[0], dz = b[1] - a[1], len2 = dx * dx + dz * dz;
  float t = len2 > 0 ? ((px - a[0]) * dx + (pz - a[1]) * dz) / len2 : 0.0f;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(px - (a[0] + t * dx), pz - (a[1] + t * dz));
}

TEST_F(EditorPickAcceptWindow, TilePaintingChangesOnlyTheTilesAlongTheStroke)
{
  if (IsSkipped())
    return;
  // "up" twice puts the view's centre at (256, 128), over the dirt of the
  // loop's north side and the mud patch. Tilemap Edit by its button; "right"
  // over the Tile slider (the row after the two information lines) takes it
  // from dirt (0) to grass (1). The left button is held across four points,
  // 40 ticks on each: the brush paints every 32 ticks, so every point gets
  // an application and the stroke runs along the lines joining them.
  const int stops[4][2] = {{380, 140}, {460, 140}, {540, 200}, {560, 300}};
  std::string script = "10:esc:1;10:esc:0;20:#9:1;20:#9:0;22:mouse:600,400;24:up:1;26:up:1;"
                       "40:mouse:" + editor_panel_row(14) + ";42:cursor-left:1;44:cursor-left:0;"
                       "60:mouse:" + editor_panel_row(24) + ";64:right:1;";
  for (int i = 0; i < 4; i++)
    script += std::to_string(70 + 40 * i) + ":mouse:" + std::to_string(stops[i][0]) + "," +
              std::to_string(stops[i][1]) + ";" + (i == 0 ? "74:cursor-left:1;" : "");
  script += "234:cursor-left:0;240:#115:1";
  run({"--editor"}, script.c_str());
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);

  const std::string was = game_file("tilemap");
  const std::string now = fixtures::read_file(home_file("testtrack/tilemap"));
  constexpr int p = 128;   // tiles per side; a tile is 4 units, its centre at 4 t + 2
  ASSERT_EQ(was.size(), (size_t)p * p);
  ASSERT_EQ(now.size(), was.size());
  const float unit = 256.0f / 480.0f, radius = 64 * unit;   // Radius 64 pixels
  float path[4][2];
  for (int i = 0; i < 4; i++) {
    path[i][0] = 256 + (stops[i][0] - 320) * unit;
    path[i][1] = 128 + (stops[i][1] - 240) * unit;
  }
  auto distance = [&](int tx, int tz) {
    float d = 1e30f;
    for (int i = 0; i < 3; i++)
      d = std::fmin(d, to_segment(4.0f * tx + 2, 4.0f * tz + 2, path[i], path[i + 1]));
    return d;
  };
  // Painted: centre within the brush's reach of the path (a margin either
  // side for the rounding of the pointer's world point).
  auto painted = [&](int tx, int tz) {
    return tx >= 0 && tz >= 0 && tx < p && tz < p && distance(tx, tz) <= radius + 0.05f;
  };
  int changed = 0, grass_before = 0, inside = 0;
  std::vector<std::string> unpainted, strays;   // the faults, named
  for (int tz = 0; tz < p; tz++)
    for (int tx = 0; tx < p; tx++) {
      const size_t k = (size_t)tz * p + tx;
      const std::string at = "(" + std::to_string(tx) + ", " + std::to_string(tz) + ") " +
                             std::to_string((int)was[k]) + " -> " + std::to_string((int)now[k]);
      changed += now[k] != was[k];
      if (distance(tx, tz) < radius - 0.05f) {
        inside++;
        grass_before += was[k] == 1;
        if (now[k] != 1)
          unpainted.push_back(at);
        continue;
      }
      if (now[k] == was[k])
        continue;
      // Otherwise only a neighbour re-picked to fit a painted tile.
      bool next_to_painted = painted(tx, tz);
      for (int dz = -1; dz <= 1; dz++)
        for (int dx = -1; dx <= 1; dx++)
          next_to_painted = next_to_painted || painted(tx + dx, tz + dz);
      if (!next_to_painted)
        strays.push_back(at);
    }
  EXPECT_TRUE(unpainted.empty()) << unpainted.size() << " tiles under the stroke not grass, first "
                                 << unpainted.front();
  EXPECT_TRUE(strays.empty()) << strays.size() << " tiles changed away from the stroke, first "
                              << strays.front();
  EXPECT_GT(inside, 300) << "the stroke's reach";
  EXPECT_GT(changed, 100) << "the stroke crossed dirt and mud";
  EXPECT_LT(grass_before, inside - 100);
}

}  // namespace
