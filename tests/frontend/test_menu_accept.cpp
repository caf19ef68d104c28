// The built game under the display server on the sample data with a fresh
// home, driven through its menus by the key script (one key a frame at 32
// frames a second) and, for the mouse, by xdotool; judged by the text
// records and pictures of its screenshots, its log and "@config".
#include "frontend/menu_accept_fixture.h"

namespace {

using namespace menu_accept;

// Runs the built game once per script and checks what it leaves behind. A test builds a script of
// tick:action entries and passes it to run with a tick limit; once run has returned, it reads
// status, log, the configuration and the shots, which are numbered from 1 in script order. Times
// are in ticks, 128 to the second, so a frame is 4 ticks. The pointer test uses start and finish
// instead, because it has to act while the game is running.
TEST_F(MenuAccept, MainMenuLabelsPixelsAndTheNoticeFade)
{
  // At 128 ticks a second the shots fall at 0.5 s, 9.53 s and 14 s: before, during and after the
  // fade of the notice.
  run(1800, "64:shot;1220:shot;1792:shot");
  EXPECT_EQ(status, 0) << log;
  const Record first = record(1);
  ASSERT_TRUE(first.read);
  const Shot picture = shot(1);
  ASSERT_EQ(picture.w, 640);
  for (int i = 0; i < 9; i++) {
    const Text *t = first.find(kMainLabels[i]);
    ASSERT_TRUE(t) << kMainLabels[i];
    if (i > 0) {
      const Text *above = first.find(kMainLabels[i - 1]);
      EXPECT_NEAR(t->box[1] - above->box[1], 20.6, 1) << kMainLabels[i];
    }
    if (i == 0)
      EXPECT_GE(picture.count(t->box, [](const unsigned char *p) {
        return p[0] <= 40 && p[1] <= 40 && p[2] <= 40;
      }), 10) << "dark letters on the selected row";
    else
      EXPECT_GE(picture.count(t->box, [](const unsigned char *p) {
        return p[0] >= 170 && p[1] >= 170 && p[2] >= 170;
      }), 10) << kMainLabels[i] << ": light letters";
  }
  const Text *notice = first.find(kNotice);
  ASSERT_TRUE(notice);
  EXPECT_FLOAT_EQ(notice->colour[3], 1.0f);
  EXPECT_TRUE(first.find("2017-08-02-1358 snapshot"));
  const Record fading = record(2);
  ASSERT_TRUE(fading.find(kNotice));
  EXPECT_NEAR(fading.find(kNotice)->colour[3], 0.5, 0.02) << "drawn at 9.5 s";
  const Record gone = record(3);
  ASSERT_TRUE(gone.read);
  EXPECT_FALSE(gone.find(kNotice));
  EXPECT_TRUE(gone.find("New Race"));
}

TEST_F(MenuAccept, QuitIsReachedWithoutWrapAndOnlyTheNextKeyQuits)
{
  // Quit is the ninth row, so eight downs reach it and the ninth would land on New Race if the
  // selection wrapped. Enter and q then share tick 60: that q must be dropped, which the shot at
  // 124 proves by still being taken. The q at 130 ends the game well before the limit of 400.
  std::string script = keys_from(10, repeat("down", 9)) + "50:shot;" +
                       "60:enter:1;60:q:1;124:shot;130:q:1";
  run(400, script);
  EXPECT_EQ(status, 0) << log;
  EXPECT_FALSE(logged("Quit after")) << "the q key ended it";
  const Record down = record(1);
  for (const char *label : kMainLabels) {
    const Text *t = down.find(label);
    ASSERT_TRUE(t) << label;
    EXPECT_EQ(t->colour[0] == 0.0f, std::string(label) == "Quit") << label << " highlighted?";
  }
  const Record quit = record(2);
  EXPECT_TRUE(quit.find("Press any key to exit or ESC to keep playing"));
  EXPECT_FALSE(quit.find("New Race"));
  EXPECT_TRUE(config_has("track=testtrack")) << "@config written at exit";
  EXPECT_TRUE(config_has("laps=5.000000"));
}

TEST_F(MenuAccept, NewRaceStartsWithTheDefaultGatesAndRotatesThem)
{
  // The lineup shifts by the given number and does not wrap round. Unrotated, the human is at gate
  // 19 with robots at 17, 18 and 20 to 22; a shift of 1 puts the human at 20 and leaves 17 empty.
  // The largest int pushes everyone past gate 39, and adding it to a gate number does not fit an
  // int. The empty list stands for forty empty slots.
  const struct {
    const char *rotate;
    std::vector<std::string> lines;
  } cases[] = {
      {"0", {"slot19=Human", "slot17=Robot", "slot18=Robot", "slot20=Robot", "slot21=Robot",
             "slot22=Robot", "slot16=Empty", "slot23=Empty"}},
      {"1", {"slot20=Human", "slot17=Empty", "slot18=Robot", "slot19=Robot", "slot21=Robot",
             "slot22=Robot", "slot23=Robot"}},
      {"-1", {"slot18=Human", "slot16=Robot", "slot17=Robot", "slot19=Robot", "slot20=Robot",
              "slot21=Robot", "slot22=Empty"}},
      {"2147483647", {}},
  };
  for (const auto &c : cases) {
    // The game writes its lineup to the configuration at exit, so without this reset a case would
    // start from the gates the previous one had rotated.
    write_config("");
    run(90, keys_from(10, {"enter", "down", "enter"}) + "82:shot", {"--rotate-lineup", c.rotate});
    EXPECT_EQ(status, 0) << c.rotate << "\n" << log;
    const size_t start = log.find("New Race: 0 ticks, 5 laps, skill 0, record 0, gates "
                                  "0000000000000000022122200000000000000000");
    EXPECT_NE(start, std::string::npos) << c.rotate;
    EXPECT_NE(log.find("Resetting", start), std::string::npos) << c.rotate << ": then the restart";
    const Record after = record(1);
    ASSERT_TRUE(after.read) << c.rotate;
    for (const char *label : {"New Race", "Start", "Back to Main Menu", "Gate 1"})
      EXPECT_FALSE(after.find(label)) << c.rotate << ": " << label << " shown";
    for (const std::string &line : c.lines)
      EXPECT_TRUE(config_has(line)) << c.rotate << ": " << line;
    if (c.lines.empty())
      for (int i = 0; i < 40; i++) {
        char line[32];
        snprintf(line, sizeof line, "slot%02d=Empty", i);
        EXPECT_TRUE(config_has(line)) << c.rotate << ": " << line;
      }
  }
}

TEST_F(MenuAccept, TrackChooserListsTheTracksAndAPickAndLapsAreKept)
{
  // The first four keys open New Race and then the chooser, which is shot at tick 34. Three downs
  // pass Prev Page and Test Track to Valley, and Enter picks it and returns. Six more downs reach
  // the laps, where two steps right turn 5 into 7.
  std::string script = keys_from(10, {"enter", "down", "down", "enter"}) + "34:shot;" +
                       keys_from(40, repeat("down", 3) + std::vector<std::string>{"enter"} +
                                         repeat("down", 6) + repeat("right", 2)) +
                       "100:shot";
  run(120, script);
  EXPECT_EQ(status, 0) << log;
  const Record chooser = record(1);
  for (const char *label : {"Choose Track", "Cancel", "Prev Page", "Test Track", "Valley",
                            "Next Page"})
    EXPECT_TRUE(chooser.find(label)) << label;
  const Record back = record(2);
  EXPECT_TRUE(back.find("Gate 1")) << "back on New Race";
  EXPECT_TRUE(config_has("track=valley"));
  EXPECT_TRUE(config_has("laps=7.000000"));
}

TEST_F(MenuAccept, TimeTrialStartsWithTheRobotSkillAndAnEmptyRaceRuns)
{
  run(200, keys_from(10, {"down", "down", "down", "enter", "down", "enter"}));
  EXPECT_EQ(status, 0) << log;
  const size_t at = log.find("Time Trial: skill 0");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("Resetting", at), std::string::npos);

  std::string empty;
  for (int i = 0; i < 40; i++) {
    char line[32];
    snprintf(line, sizeof line, "slot%02d=Empty\n", i);
    empty += line;
  }
  write_config(empty);
  // The keys go in at ticks 10, 14 and 18, so the race starts at 18 with 2000 ticks left. The log
  // line for 2018 ticks shows that a race without riders runs on to the limit.
  run(18 + 2000, keys_from(10, {"enter", "down", "enter"}));
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(logged("gates 0000000000000000000000000000000000000000")) << log;
  EXPECT_TRUE(logged("Quit after 2018 ticks"));
}

// The pointer over "Time Trial" (its box from the record) selects it, and a
// click opens the screen.
TEST_F(MenuAccept, PointerHighlightsTimeTrialAndAClickOpensIt)
{
  if (system("command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no xdotool";
  pid_t pid = start(1100, "40:shot;400:shot;800:shot");
  auto wait_file = [&](const std::string &name, double seconds) {
    for (int i = 0; i < seconds * 20; i++) {
      if (access(home_file(name).c_str(), R_OK) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  std::string window;
  Record first;
  if (wait_file("screenshot001.txt", 20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = record(1);
    const std::string search = "DISPLAY=" + x->name + " xdotool search --name '^Quorvex$' 2>/dev/null";
    FILE *p = popen(search.c_str(), "r");
    char id[64] = {};
    if (p && fgets(id, sizeof id, p))
      window = std::string(id, strcspn(id, "\n"));
    if (p)
      pclose(p);
  }
  const Text *item = first.find("Time Trial");
  if (item && !window.empty()) {
    const int px = (int)((item->box[0] + item->box[2]) / 2);
    const int py = (int)((item->box[1] + item->box[3]) / 2);
    EXPECT_EQ(xdotool("mousemove --window " + window + " " + std::to_string(px) + " " +
                      std::to_string(py)),
              0);
    // The click waits for the second shot, so that shot shows the hover alone and the third shows
    // the opened screen.
    if (wait_file("screenshot002.txt", 20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(xdotool("click 1"), 0);
    }
  }
  // The game has to be waited for before the first ASSERT: a failed ASSERT leaves the test at
  // once, and the process would be left running.
  finish(pid);
  ASSERT_TRUE(item) << "no Time Trial in the first record";
  ASSERT_FALSE(window.empty()) << "no game window found";
  EXPECT_EQ(status, 0) << log;
  const Record hovered = record(2);
  ASSERT_TRUE(hovered.find("Time Trial"));
  EXPECT_FLOAT_EQ(hovered.find("Time Trial")->colour[0], 0.0f) << "highlighted";
  EXPECT_FLOAT_EQ(hovered.find("New Race")->colour[0], 0.9f);
  const Record opened = record(3);
  EXPECT_TRUE(opened.find("Ghost Fade Distance")) << "the Time Trial screen";
}

}  // namespace
