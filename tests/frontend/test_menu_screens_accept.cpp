// The built game driven through the Playback Race, Points Series, Bike
// Setup, Customize Controls and Graphics/Sound screens by the key script:
// each screen's texts are in the screenshot records, and a choice made by
// keys shows in the log, "@config", the standings file or a demo played.
#include <fstream>

#include "frontend/menu_accept_fixture.h"

namespace {

using namespace menu_accept;

// Stops at the first label not found and names it in *missing, which is left alone on success. The
// callers stream that string into the failure message.
bool has_all(const Record &r, std::initializer_list<const char *> labels, std::string *missing)
{
  for (const char *label : labels)
    if (!r.find(label)) {
      *missing = label;
      return false;
    }
  return true;
}

// Lines of a home file, empty when it is missing.
std::vector<std::string> lines_of(const std::string &path)
{
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  // A file that could not be opened fails on the first getline, which gives the empty result.
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

TEST_F(MenuAccept, PlaybackListsTheRecordedDemoAndPlaysItAgainstThePlayer)
{
  // First run: a New Race recorded into the default demo.
  write_config("record=Yes\n");
  run(260, keys_from(10, {"enter", "down", "enter"}));
  EXPECT_EQ(status, 0) << log;
  // An ASSERT, since the second run has nothing to play without this file.
  ASSERT_EQ(access(home_file("demos/default.qvdemo").c_str(), R_OK), 0) << log;

  // Second run: Playback Race, "Race Against", the demo.
  std::string script = keys_from(10, {"down", "enter"}) + "22:shot;" +
                       keys_from(26, {"down", "right"}) + "36:shot;" +
                       keys_from(40, {"down", "down", "enter"}) + "300:shot";
  // The first shot shows the list as it opens, the second the mode after "right" changed it, and
  // the third the race once the demo was chosen.
  run(320, script);
  EXPECT_EQ(status, 0) << log;
  std::string missing;
  // The first run took no shots, so the numbering starts with the second run's.
  const Record screen = record(1);
  EXPECT_TRUE(has_all(screen, {"Playback Race", "Back to Main Menu", "Playback Mode", "Playback Only",
                               "Prev Page", "default", "Next Page"},
                      &missing))
      << missing;
  EXPECT_TRUE(record(2).find("Race Against"));
  // The position is kept so that "Resetting" is searched for only after this line; a reset logged
  // earlier in the run must not count.
  const size_t at = log.find("Playback: @demos/default.qvdemo, race against 1, record 0, skill 0");
  ASSERT_NE(at, std::string::npos) << log;
  // The config still says record=Yes, and the demo played is the default one that recording writes
  // to. Recording gives way, which is why the line above has "record 0".
  EXPECT_TRUE(logged("Can't record and play from same file - recording disabled"));
  EXPECT_NE(log.find("Resetting", at), std::string::npos);
  const Record racing = record(3);
  EXPECT_FALSE(racing.find("Playback Mode")) << "the menu closed";
  EXPECT_FALSE(logged("Demo refused"));
  // The pit board: the player races the six recorded riders.
  bool seventh = false;
  // The length test comes first because size() - 3 is unsigned and would wrap for a shorter text.
  // Six recorded riders and the player make seven places.
  for (const Text &t : racing.texts)
    seventh |= t.text.size() > 3 && t.text.compare(t.text.size() - 3, 3, " P7") == 0;
  EXPECT_TRUE(seventh) << "no pit board line ending in P7";
  EXPECT_TRUE(config_has("playback_mode=Race Against"));
}

TEST_F(MenuAccept, SeriesStandingsShowTheCupAndEnteringItsEventIsRecorded)
{
  std::string script = keys_from(10, {"down", "down", "enter"}) + "26:shot;" +
                       keys_from(30, {"down", "enter"}) + "42:shot;" +
                       keys_from(46, {"down", "enter"}) + "120:shot";
  // Three steps, each followed by a shot: open the series list, open the cup's standings, enter
  // its next event.
  run(160, script);
  EXPECT_EQ(status, 0) << log;
  std::string missing;
  EXPECT_TRUE(has_all(record(1), {"Points Series", "Back to Main Menu", "Sample Cup"}, &missing))
      << missing;
  EXPECT_FALSE(record(1).find("Prev Page")) << "hidden on page 0";
  EXPECT_FALSE(record(1).find("Next Page")) << "hidden on the last page";
  const Record standings = record(2);
  EXPECT_TRUE(has_all(standings, {"Sample Cup", "Back to Points Series List", "Enter Next Event",
                                  "Practice Next Event", "Reset Points", "Next Event: Moto 1",
                                  "No.", "Total", "Rd 1", "Rd 2", "20", "21", "22", "999"},
                      &missing))
      << missing;
  const Text *player = standings.find("999");
  ASSERT_TRUE(player);
  EXPECT_FLOAT_EQ(player->colour[2], 1.0f);
  // Red at 0.75 with blue at 1.0 separates this tint from plain white.
  EXPECT_FLOAT_EQ(player->colour[0], 0.75f) << "the player's number in light blue";
  // "- (1-)" needs the moto done; before it every cell is "-".
  EXPECT_TRUE(standings.find("-"));
  // The bands under the table, right of its last column: the heading line's
  // dark band above row 0, light stripes on rows 1 and 3, none on 0 and 2.
  const Text *no = standings.find("No."), *rd2 = standings.find("Rd 2");
  const Text *heading = standings.find("Next Event: Moto 1");
  const Shot picture = shot(2);
  ASSERT_TRUE(no && rd2 && heading && picture.w > 0);
  // The height of one text line, used below as the unit for the table's rows.
  const float line = no->box[3] - no->box[1];
  auto brightness = [&](int x, int row) {
    // Aims at the middle of a row. Row 0 starts one line below the top of "No.", so its middle is
    // 1.5 lines down; row -1 gives 0.5, the heading line itself. With lines of 20 pixels, row 1 is
    // sampled 50 pixels down.
    const int y = (int)(no->box[1] + line * (row + 1.5f));
    // Four bytes a pixel; red, green and blue are added, so brightness runs from 0 to 765.
    const unsigned char *p = &picture.rgba[((size_t)y * picture.w + x) * 4];
    return p[0] + p[1] + p[2];
  };
  int darker_heading = 0, striped = 0, columns = 0;
  // Starts one line height right of the "Rd 2" column, clear of its text, and ends at the right
  // edge of the event heading.
  for (int x = (int)(rd2->box[2] + line); x < (int)heading->box[2]; x++, columns++) {
    darker_heading += brightness(x, -1) + 40 <= brightness(x, 0);
    // Both stripes must show in the same column for it to count.
    striped += brightness(x, 1) >= brightness(x, 0) + 40 && brightness(x, 3) >= brightness(x, 2) + 40;
  }
  // Without this an empty scan would pass, as 0 >= 0 holds in both checks below.
  ASSERT_GT(columns, 20);
  // A tenth of the columns may miss, so one stray pixel does not fail the test: of 100 columns 90
  // are enough.
  EXPECT_GE(darker_heading, columns * 9 / 10) << "the heading line's band";
  EXPECT_GE(striped, columns * 9 / 10) << "the striped rows";

  // 7680 ticks at 128 a second are one minute.
  const size_t at = log.find("Series event: Moto 1, 7680 ticks, 2 laps, skill 1, record 0");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("Resetting", at), std::string::npos);
  const Record started = record(3);
  EXPECT_FALSE(started.find("Enter Next Event")) << "the menu closed";
  // The race starts under the event's title in place of the track's name.
  ASSERT_TRUE(started.read);
  // 3 * 128 = 384 ticks, so a shot taken later could miss the title without anything being broken.
  EXPECT_LT(started.tick, 384) << "the title shows for the first three seconds";
  EXPECT_TRUE(started.find("Moto 1")) << "the series event's start title";
  EXPECT_FALSE(started.find("testtrack"));
  EXPECT_TRUE(config_has("track=testtrack"));
  // Left early at shutdown: recorded from the live order, the player unclassified.
  const std::vector<std::string> lines = lines_of(home_file("sample.series_standings"));
  // One line for the one event entered; an ASSERT, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u) << log;
  int p[4] = {};
  ASSERT_EQ(sscanf(lines[0].c_str(), "%d %d %d %d", &p[0], &p[1], &p[2], &p[3]), 4) << lines[0];
  EXPECT_EQ(p[3], 4) << "N + 1: the player had not finished";
  // Which robot takes which place depends on the race, so only the sum is checked: 1 + 2 + 3 = 6
  // in any order.
  EXPECT_EQ(p[0] + p[1] + p[2], 6) << lines[0] << ": the three robots placed 1, 2, 3";

  // The next start reads the standings back: the moto is done.
  run(60, keys_from(10, {"down", "down", "enter", "down", "enter"}) + "40:shot");
  EXPECT_EQ(status, 0) << log;
  const Record after = record(4);   // the first run took three
  EXPECT_TRUE(after.find("Next Event: Round 1"));
  EXPECT_TRUE(after.find("- (4-)")) << "the unclassified player's moto place";
  // The places read from the file must come back on screen: a line "2 1 3 4" asks for the cells "-
  // (2-)", "- (1-)" and "- (3-)", with the player's "- (4-)" checked above.
  for (int i = 0; i < 3; i++) {
    char cell[16];
    snprintf(cell, sizeof cell, "- (%d-)", p[i]);
    EXPECT_TRUE(after.find(cell)) << cell;
  }
}

TEST_F(MenuAccept, BikeSetupScreensShowTheirItemsAndKeepTheChangedValues)
{
  std::string script = keys_from(10, repeat("down", 5) + std::vector<std::string>{"enter"}) +
                       "38:shot;" +
                       keys_from(42, repeat("down", 12) + repeat("left", 2) + repeat("up", 11) +
                                         std::vector<std::string>{"enter"}) +
                       "150:shot;" +
                       keys_from(154, repeat("down", 15) + std::vector<std::string>{"right"}) +
                       // Back, then "*" on Stability opens the advanced screen.
                       keys_from(226, repeat("up", 15) + std::vector<std::string>{"enter"}) +
                       keys_from(294, repeat("down", 10) + std::vector<std::string>{"#42"}) +
                       "346:shot";
  // The key counts follow the order of the items. Twelve downs reach Braking Torque for the two
  // lefts, and eleven ups end on item 1, Suspension and Gearing. There fifteen downs reach the
  // rear sprocket, and fifteen ups return to the Back item. Ten downs then reach Stability, where
  // code 42 is the "*" key. An item added or moved on these screens shifts the counts.
  run(360, script);
  EXPECT_EQ(status, 0) << log;
  std::string missing;
  EXPECT_TRUE(has_all(record(1), {"Bike Setup", "Back to Main Menu", "Suspension and Gearing",
                                  "Advanced Stability Setup", "Bike", "yz250f(2017)", "Name",
                                  "Number", "999", "Riding Gear", "Helmet", "Bike Graphics",
                                  "Wheel Graphics", "Stability", "Auto Clutch RPMs",
                                  "Braking Torque (Front)", "Max Dab Speed (MPH)", "Arcade Physics",
                                  "Stop Wheelies", "Dab When Stopped", "Lean Indicator"},
                      &missing))
      << missing;
  const Record suspension = record(2);
  EXPECT_TRUE(has_all(suspension, {"Suspension and Gearing", "Back to Bike Setup Menu",
                                   "Fork Spring Rate", "Shock Preload", "Countershaft Sprocket",
                                   "Rider Mass Distribution"},
                      &missing))
      << missing;
  int shown = 0;
  // Both endings are six characters long, so one comparison fits both. The size test matters: for
  // a text of five characters size() - 6 wraps to the value of npos, and a failed rfind would
  // count as a match.
  for (const Text &t : suspension.texts)
    shown += t.text.size() > 6 && (t.text.rfind(" kg/mm") == t.text.size() - 6 ||
                                   t.text.rfind(" teeth") == t.text.size() - 6);
  EXPECT_EQ(shown, 4) << "two spring rates and two sprockets";
  EXPECT_TRUE(has_all(record(3), {"Advanced Stability Setup", "Leveling", "Restricted Lock Angle"},
                      &missing))
      << missing;
  // Left by the two lefts made before the other screens were opened, so the value outlived both
  // changes of screen.
  EXPECT_TRUE(config_has("brake_torque=480.000000"));
  EXPECT_TRUE(config_has("rear_sprocket_adjustment=1.000000"));
  EXPECT_TRUE(config_has("stability=100.000000")) << "the star only opened the screen";
}

TEST_F(MenuAccept, ControlsCaptureAKeyAndEscKeepsTheOldBinding)
{
  std::string script = keys_from(10, repeat("down", 7) + std::vector<std::string>{"enter"}) +
                       "46:shot;" + keys_from(50, {"down", "enter"}) + "62:shot;" +
                       "66:q:1;68:q:0;110:shot;" +
                       // The next row: a capture cancelled by esc.
                       keys_from(114, {"down", "enter", "esc"}) + "140:shot";
  // Shot 2 falls between starting the capture and pressing q, which is held from 66 to 68; shot 3
  // comes after the key is bound. The second capture gets esc in place of a key.
  run(150, script);
  EXPECT_EQ(status, 0) << log;
  std::string missing;
  EXPECT_TRUE(has_all(record(1), {"Customize Controls", "Back to Main Menu", "Throttle", "Front Brake",
                                  "Sit/Dab", "Lean Backward", "Chat", "Screenshot", "x"},
                      &missing))
      << missing;
  EXPECT_TRUE(record(2).find("<<PRESS A KEY>>"));
  EXPECT_FALSE(record(3).find("<<PRESS A KEY>>")) << "bound a quarter second after the press";
  EXPECT_TRUE(record(4).find("Customize Controls")) << "esc only ended the capture";
  EXPECT_FALSE(record(4).find("<<PRESS A KEY>>"));
  EXPECT_TRUE(logged("Watching pots")) << log;
  // The log shows the capture being closed as well as opened.
  EXPECT_TRUE(logged("Done watching pots"));
  const std::string cfg = config();
  const size_t at = cfg.find("throttle_key=(k)");
  ASSERT_NE(at, std::string::npos) << cfg;
  // "throttle_key=(k)" is 16 characters long, so the key's name runs from there to the end of the
  // line. Should the last line have no newline, the huge count makes substr take the rest.
  const std::string bound = cfg.substr(at + 16, cfg.find('\n', at) - at - 16);
  // Either case is accepted, and the name actually saved is then looked up in the row on screen,
  // so file and screen must agree.
  EXPECT_TRUE(bound == "q" || bound == "Q") << bound;
  EXPECT_TRUE(record(3).find(bound)) << "the row shows the new key";
  EXPECT_TRUE(config_has("front_brake_key=(k)c")) << "kept through the cancelled capture";
}

TEST_F(MenuAccept, GraphicsPresetsChangeTheLabelAndTheSettings)
{
  std::string script = keys_from(10, repeat("down", 6) + std::vector<std::string>{"enter"}) +
                       "42:shot;" + keys_from(46, {"down", "down", "down", "enter"}) + "66:shot;" +
                       keys_from(70, {"up", "up", "enter"}) + "86:shot;" +
                       keys_from(90, repeat("down", 8) + std::vector<std::string>{"left"}) +
                       "140:shot";
  // Three downs reach the High FPS item, and two ups from there reach item 1, the advanced screen.
  // Its eight downs and one left lower the model detail by a step.
  run(150, script);
  EXPECT_EQ(status, 0) << log;
  std::string missing;
  EXPECT_TRUE(has_all(record(1), {"Graphics/Sound Setup", "Advanced Graphics Setup",
                                  "Current Settings: Compatibility", "Use High FPS Settings",
                                  "Video Mode", "Windowed", "Switch To Selected Mode Now",
                                  "Field Of View", "Competitor Volume",
                                  "Some settings will not take effect until next restart",
                                  "Driver info:"},
                      &missing))
      << missing;
  EXPECT_TRUE(record(2).find("Current Settings: High FPS"));
  const Record advanced = record(3);
  EXPECT_TRUE(has_all(advanced, {"Advanced Graphics Setup", "Back to Graphics/Sound Menu",
                                 "Terrain Rendering Method", "Hardware/Direct", "Use Shader Programs",
                                 "Roost Density", "Enable Reflections"},
                      &missing))
      << missing;
  int badges = 0;
  // Whole texts are compared, so a longer text that merely contains "Available" is not counted.
  for (const Text &t : advanced.texts)
    badges += t.text == "Available" || t.text == "Not Available";
  EXPECT_EQ(badges, 2);
  EXPECT_TRUE(config_has("render_texture=Hardware/Direct")) << config();
  // The value combines both changes: the preset's 25, then the single left, 25 - 1 = 24. A preset
  // applied after the key would give 25.
  EXPECT_TRUE(config_has("model_detail=24.000000")) << "High FPS 25, one step down";
  EXPECT_TRUE(config_has("roost_density=0.000000"));
}

}  // namespace
