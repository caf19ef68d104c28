// The console's command interpreter, its input line and history, and the
// files its commands write and read, on a game folder and home of the
// test's own.
#include <cmath>

#include "frontend/console_fixture.h"

namespace {

using console_test::ConsoleTest;

// One typed line with its outcome. A result of 1 means the line was used up, even when it only
// printed an error; 0 means it was not. Each printed message is followed by its own '|'.
struct Row {
  const char *line;
  int result;
  const char *messages;   // printed lines joined by '|'
};

// Each line from the same starting settings: spy, the graph and the HUD
// switches off, billboard window 7, fov 110, 5 message lines, map scale 1.
TEST_F(ConsoleTest, CommandTableResultsAndMessages)
{
  // A switch followed by extra text is not taken as a command, so "/togglespy now" gives 0 and
  // prints nothing. Names are not all matched alike: "/fovx 90" still reaches the usage text of
  // fov, while "/mapscalex 3" is unknown. Names with a folder part are refused for setups, camera
  // keys and uploads; ".." consists of permitted characters and fails only when the file is
  // opened.
  const Row rows[] = {
      {"/togglespy", 1, "Spy mode ON|"},
      {"/togglespy now", 0, ""},
      {"/togglegraph", 1, "Suspension graph ON|"},
      {"/togglekeycam", 1, "Keycam mode ON|"},
      {"/togglefps", 1, "FPS display ON|"},
      {"\\toggletime", 1, "Time display ON|"},
      {"/toggleping", 1, "Ping display ON|"},
      {"/togglespeed", 1, "Speed display ON|"},
      {"/bbopt", 1, "Billboard optimization window is now 7|"},
      {"/bbopt 12", 1, "Billboard optimization window is now 12|"},
      {"/fovx 90", 1, "Usage: fov <degrees>|"},
      {"/fov 75", 1, "fov set|"},
      {"/forcereload", 1, "Track will be reloaded on next restart|"},
      {"/forcereload now", 0, ""},
      {"/renderstats", 1, ""},
      {"/mapscale 20", 1, "Map scale set to 8.000000|"},
      {"/mapscale 0.01", 1, "Map scale set to 0.125000|"},
      {"/ mapscale  2", 1, "Map scale set to 2.000000|"},
      {"/mapscale", 1, "Map scale set to 1.000000|"},
      {"/mapscalex 3", 0, ""},
      {"/messagelines 9", 1, "Maximum showing messages is now 9|"},
      {"/messagelines 5000", 1, "Maximum showing messages is now 1000|"},
      {"/demobackups 3", 1, "Now keeping 3 demo backups|"},
      {"/camangle 90 10", 0, ""},            // no bike viewed
      {"/pipe 1 2 3", 0, ""},                // no bike viewed
      {"/namedemo race", 1, "Not currently recording a demo|"},
      {"/readsetup ../config", 1, "Error reading setup|"},
      {"/readsetup missing", 1, "Error reading setup|"},
      {"/writesetup /tmp/x", 1, "Error writing setup|"},
      {"/readkeys missing", 1, "Error reading camera keys|"},
      {"/writekeys ../keys", 1, "Error saving camera keys|"},
      {"/writekeys", 1, "Error saving camera keys|"},
      {"/sendfile ../config", 1, "Filename may only contain alphanumeric characters, '_' or '.'|"},
      {"/sendfile a;rm", 1, "Filename may only contain alphanumeric characters, '_' or '.'|"},
      {"/sendfile", 1, "Can't open file|"},
      {"/sendfile ..", 1, "Can't open file|"},
      {"/sendfile none.txt", 1, "Can't open file|"},
      {"/sendfiles x", 0, ""},
      {"/clearkeys", 1, "Keyframes cleared|"},
      {"/nosuchcommand", 0, ""},
      {"/", 0, ""},
  };
  for (const Row &r : rows) {
    // All settings go back for every row, so a switch always reports ON and "/bbopt" without a
    // number always reports 7.
    spy = g_suspension_graph = g_keycam_mode = 0;
    draw_fps = draw_time = draw_ping = draw_speed = 0;
    billboard_optimize_lookahead = 7;
    fov.value = 110;
    g_console_max_lines = 5;
    map_scale = 1.0f;
    g_erode_switched_on = 0;
    // printed_text() returns only what was printed after this mark.
    mark_console();
    EXPECT_EQ(cmd_execute(r.line), r.result) << r.line;
    EXPECT_EQ(printed_text(), r.messages) << r.line;
  }
}

// Checks the variables behind the messages, and that a second toggle undoes the first. Numbers out
// of range are clamped as they are in the settings file: fov 1000 to its maximum, map scale 20 to
// 8, message lines -3 to 0.
TEST_F(ConsoleTest, CommandsChangeTheirSwitchesAndSettings)
{
  spy = 0;
  cmd_execute("/togglespy");
  EXPECT_EQ(spy, 1);
  mark_console();
  cmd_execute("/togglespy");
  EXPECT_EQ(spy, 0);
  EXPECT_EQ(printed_text(), "Spy mode OFF|");

  cmd_execute("/fov 75");
  EXPECT_EQ(fov.value, 75);
  cmd_execute("/fov 1000");
  EXPECT_EQ(fov.value, fov.max);
  cmd_execute("/bbopt 12");
  EXPECT_EQ(billboard_optimize_lookahead, 12);
  cmd_execute("/mapscale 20");
  EXPECT_EQ(map_scale, 8.0f);
  cmd_execute("/mapscale nan");
  EXPECT_EQ(map_scale, 8.0f) << "a number that is none changes nothing";
  cmd_execute("/demobackups 4");
  EXPECT_EQ(g_demo_backups, 4);
  cmd_execute("/messagelines -3");
  EXPECT_EQ(g_console_max_lines, 0);
  cmd_execute("/forcereload");
  // The reload is only requested here, by setting this flag; the message says that it happens at
  // the next restart.
  EXPECT_EQ(g_erode_switched_on, 1);

  g_draw_render_stats = 0;
  cmd_execute("/renderstats");
  EXPECT_EQ(g_draw_render_stats, 1);

  // A different count in each slot shows which slot is printed under which rate: slot 0 belongs to
  // 128 and each following slot to half the rate, down to 1. Printing also clears the counts.
  for (int i = 0; i < 8; i++)
    g_fps_histogram[i] = i + 1;
  mark_console();
  EXPECT_EQ(cmd_execute("/fpshist"), 1);
  EXPECT_EQ(printed_text(), "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 |");
  for (int c : g_fps_histogram)
    EXPECT_EQ(c, 0);
}

// A name is accepted only with a recording open and no time trial running. It ends at the first
// blank, and the extension is added unless it is already there, so "race one" becomes
// "race.qvdemo".
TEST_F(ConsoleTest, NameDemoWhileRecording)
{
  Stream fake = {};
  g_demo_rec_file = &fake;   // only looked at, never written
  g_time_trial = 0;
  EXPECT_EQ(cmd_execute("/namedemo race one"), 1);
  EXPECT_STREQ(g_demo_pending_name, "race.qvdemo");
  cmd_execute("/namedemo   best.qvdemo");
  EXPECT_STREQ(g_demo_pending_name, "best.qvdemo");
  // A name of up to 1016 characters is taken, with or without the
  // extension; one more is refused and the name before it stays.
  const std::string longest(1016, 'n'), longest_ext = std::string(1009, 'e') + ".qvdemo";
  mark_console();
  cmd_execute(("/namedemo " + longest).c_str());
  EXPECT_EQ(printed_text(), "Demo name updated|");
  EXPECT_EQ(std::string(g_demo_pending_name), longest + ".qvdemo");
  cmd_execute(("/namedemo " + longest_ext).c_str());
  EXPECT_EQ(std::string(g_demo_pending_name), longest_ext);
  // Puts a known short name in place, so the refusals below can be seen to leave it alone.
  cmd_execute("/namedemo   best.qvdemo");
  for (const std::string &name : {longest + "n", "e" + longest_ext}) {
    mark_console();
    cmd_execute(("/namedemo " + name).c_str());
    EXPECT_EQ(printed_text(), "Name too long|") << name.size();
    EXPECT_STREQ(g_demo_pending_name, "best.qvdemo") << name.size();
  }

  // The recording stream is still set, so it is the time trial alone that causes the refusal.
  g_time_trial = 1;
  mark_console();
  cmd_execute("/namedemo other");
  EXPECT_EQ(printed_text(), "Not currently recording a demo|");
  EXPECT_STREQ(g_demo_pending_name, "best.qvdemo");
}

// A line without a slash is chat. It counts as used, and its time is noted, even when there is no
// server to send it to.
TEST_F(ConsoleTest, ChatLinesOfflineAndTheSpamGuard)
{
  g_net_last_chat_time = 0;
  g_game_time = 100.0;
  EXPECT_EQ(cmd_execute("hello"), 1);
  EXPECT_EQ(printed_text(), "Not connected to server|");
  EXPECT_EQ(g_net_last_chat_time, 100.0);

  // 1.5 s later the line is refused and stays in the input line.
  g_game_time = 101.5;
  type("again");
  mark_console();
  cmd_line_key(g_key_codes[KC_ENTER]);
  EXPECT_EQ(printed_text(), "No one likes a spammer|");
  EXPECT_STREQ(g_console_input.text, "again");

  g_game_time = 102.5;
  cmd_line_key(g_key_codes[KC_ENTER]);
  EXPECT_STREQ(g_console_input.text, "");
  // Entry 0 is the line being edited; the newest finished line is entry 1.
  EXPECT_STREQ(g_console_history[1], "again");

  // The edge: exactly 2 s after the last line is still too soon, a tick
  // later is not.
  struct Case {
    double after;
    // The expected result of cmd_execute. Both offsets are exact in binary, so the comparison at 2
    // s is not blurred by rounding.
    int used;
  } cases[] = {{2.0, 0}, {2.0 + 1.0 / 128, 1}};
  for (const Case &c : cases) {
    g_net_last_chat_time = 200.0;
    g_game_time = 200.0 + c.after;
    EXPECT_EQ(cmd_execute("edge"), c.used) << c.after;
    EXPECT_EQ(g_net_last_chat_time, c.used ? g_game_time : 200.0) << c.after;
  }
}

// Entry 0 of the history holds the line being edited, so a count of 1 means that there is no
// history. Up and Down move a position through the entries, and position 0 is the edited line
// again.
TEST_F(ConsoleTest, HistoryAndScrollKeys)
{
  const int up = g_key_codes[KC_UP], down = g_key_codes[KC_DOWN], enter = g_key_codes[KC_ENTER];
  g_console_history_count = 1;
  g_console_history_pos = 0;
  g_console_history[0][0] = 0;
  // Up with an empty history leaves the input line as it is.
  type("abc");
  cmd_line_key(up);
  EXPECT_STREQ(g_console_input.text, "abc");
  // Up left "abc" in place, so it is removed by hand before the next text is typed.
  g_console_input.text[0] = 0;
  g_console_input.caret = 0;

  type("/togglefps");
  cmd_line_key(enter);
  type("/togglefps");
  cmd_line_key(g_key_codes[KC_KEYPAD_ENTER]);
  type("/nosuch");
  cmd_line_key(enter);   // not a command: stays, no history entry
  EXPECT_STREQ(g_console_input.text, "/nosuch");
  // The edited line plus two entries: the same command entered twice is stored twice.
  EXPECT_EQ(g_console_history_count, 3);

  cmd_line_key(up);
  EXPECT_STREQ(g_console_input.text, "/togglefps");
  // The caret moves to the end of the recalled text, which is 10 characters long.
  EXPECT_EQ(g_console_input.caret, 10);
  cmd_line_key(up);
  // The third Up has nowhere to go and stays at position 2, so two Downs are enough to return to
  // the edited line.
  cmd_line_key(up);
  EXPECT_EQ(g_console_history_pos, 2);
  cmd_line_key(down);
  cmd_line_key(down);
  EXPECT_EQ(g_console_history_pos, 0);
  EXPECT_STREQ(g_console_input.text, "/nosuch") << "the edited line comes back";

  // Scroll back: 0..950.
  g_console_scroll = 0;
  cmd_line_key(g_key_codes[KC_PAGE_DOWN]);
  EXPECT_EQ(g_console_scroll, 0);
  // More presses than there are lines to scroll, so the position must stop at 950 and not run on.
  for (int i = 0; i < 1000; i++)
    cmd_line_key(g_key_codes[KC_PAGE_UP]);
  EXPECT_EQ(g_console_scroll, 950);
  cmd_line_key(g_key_codes[KC_PAGE_DOWN]);
  EXPECT_EQ(g_console_scroll, 949);
}

// Entry 0 is reserved for the edited line, which leaves 99 for commands. After 120 of them,
// numbered 0 to 119, the newest is in entry 1 and the oldest kept is 119 - 98 = 21; the earlier
// ones have dropped out.
TEST_F(ConsoleTest, HistoryKeepsAHundredEntries)
{
  g_console_history_count = 1;
  g_console_history_pos = 0;
  for (int i = 0; i < 120; i++) {
    type(("/bbopt " + std::to_string(i)).c_str());
    cmd_line_key(g_key_codes[KC_ENTER]);
  }
  EXPECT_EQ(g_console_history_count, CONSOLE_HISTORY_SIZE);
  EXPECT_STREQ(g_console_history[0], "");
  EXPECT_STREQ(g_console_history[1], "/bbopt 119");
  EXPECT_STREQ(g_console_history[99], "/bbopt 21");
}

// Keyframes take the camera's position and rotation, the fov and the current tick, and are kept in
// order of tick.
TEST_F(ConsoleTest, CameraKeyframesAddDeleteAndList)
{
  g_free_camera = {};
  // A yaw of 90 degrees gives a quaternion with the sine and cosine of 45 degrees, both the square
  // root of 0.5, in elements 1 and 3.
  g_free_camera.yaw = (float)M_PI / 2;
  fov.value = 60;
  // The later tick is added first, so the order checked below comes from sorting and not from the
  // order of the calls.
  for (int t : {300, 100}) {
    g_tick = t;
    cmd_add_camera_key();
  }
  ASSERT_EQ(g_camera_key_count, 2);
  EXPECT_EQ(g_camera_keys[0].tick, 100);
  EXPECT_NEAR(g_camera_keys[0].quat[1], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(g_camera_keys[0].quat[3], std::sqrt(0.5f), 1e-6);
  EXPECT_EQ(g_camera_keys[0].fov, 60.0f);

  struct Case {
    // Deleting removes the keyframe nearest to the clock. At 180 the distances are 80 and 120, so
    // 100 goes and 300 is left. At 200 both are 100 away and the earlier one goes.
    int clock, left;   // the tick of the keyframe left over
  } cases[] = {{180, 300}, {200, 300}, {220, 100}, {50, 300}, {400, 100}};
  for (const Case &c : cases) {
    cmd_clear_camera_keys();
    for (int t : {100, 300}) {
      g_tick = t;
      cmd_add_camera_key();
    }
    g_tick = c.clock;
    cmd_delete_camera_key();
    ASSERT_EQ(g_camera_key_count, 1) << c.clock;
    EXPECT_EQ(g_camera_keys[0].tick, c.left) << c.clock;
  }
  // Removing the last keyframe also releases the array and leaves a null pointer.
  cmd_delete_camera_key();
  EXPECT_EQ(g_camera_key_count, 0);
  EXPECT_EQ(g_camera_keys, nullptr);

  // The list shows seconds: 256 ticks at 128 a second are 2.00.
  g_tick = 256;
  g_free_camera.x = 1.5f;
  cmd_execute("/addkey");
  mark_console();
  cmd_execute("/listkeys");
  EXPECT_EQ(printed_text(), "pos = { 1.50, 0.00, 0.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 2.00|");
}

// A line holds the position, the four quaternion values, the fov and the tick. Reading replaces
// the current keyframes, and a bad line ends it with 0.
TEST_F(ConsoleTest, CameraKeyFilesRoundTripAndStopAtABadLine)
{
  g_free_camera = {};
  fov.value = 110;
  for (int t : {10, 20, 30}) {
    g_tick = t;
    g_free_camera.z = (float)t;
    cmd_add_camera_key();
  }
  // Blanks around the name are not part of it; the file is called "path1".
  EXPECT_EQ(cmd_execute("/writekeys  path1 "), 1);
  const std::string text = fixtures::read_file(home_file("keycam/path1"));
  EXPECT_EQ(text.substr(0, text.find('\n')), "0.0000 0.0000 10.0000 0.0000 0.0000 -0.0000 1.0000 110.00 10");
  cmd_clear_camera_keys();
  mark_console();
  EXPECT_EQ(cmd_execute("/readkeys path1"), 1);
  EXPECT_EQ(printed_text(), "Camera keys updated|");
  ASSERT_EQ(g_camera_key_count, 3);
  EXPECT_EQ(g_camera_keys[2].tick, 30);
  EXPECT_EQ(g_camera_keys[2].pos[2], 30.0f);

  // The third line is well formed but must not be read, since reading stops at the second. The
  // three keyframes loaded before are gone too, so a failed read does not bring the old path back.
  fixtures::write_file(home_file("keycam/broken"), "1 2 3 0 0 0 1 90 5\n1 2 3 oops\n4 5 6 0 0 0 1 90 9\n");
  EXPECT_EQ(cmd_read_camera_keys("broken"), 0);
  ASSERT_EQ(g_camera_key_count, 1) << "the lines before the bad one stay";
  EXPECT_EQ(g_camera_keys[0].tick, 5);

  // An empty file is a valid one: the read succeeds and leaves no keyframes.
  fixtures::write_file(home_file("keycam/empty"), "");
  EXPECT_EQ(cmd_read_camera_keys("empty"), 1);
  EXPECT_EQ(g_camera_key_count, 0);
  // Names that are not one plain file name are refused before any file is touched.
  for (const char *bad : {"../config", "sub/x", ".hidden", ""})
    EXPECT_EQ(cmd_write_camera_keys(bad), 0) << bad;
}

// With no track loaded nothing is printed. Otherwise the file is named after the track's folder.
TEST_F(ConsoleTest, TrackInfoFile)
{
  g_loaded_track_dir = nullptr;
  cmd_save_track_info();
  EXPECT_TRUE(printed().empty());

  g_loaded_track_dir = "hills";
  g_firstlap_len = 12;
  g_normallap_len = 9;
  g_start_count = 40;
  // The values run from 0 to 247 without wrapping. The first two, 0 and 13, must be written as
  // "00" and "0d", so a missing leading zero would show.
  for (int i = 0; i < 20; i++)
    g_track_hash[i] = (uint8_t)(i * 13);
  EXPECT_EQ(cmd_execute("/savetrackinfo"), 1);
  EXPECT_EQ(printed_text(), "Track info saved to hills.trackinfo|");
  EXPECT_EQ(fixtures::read_file(home_file("hills.trackinfo")),
            "dir=hills\nlongname=hills\nfirstlap=12\nnormallap=9\ngatecount=40\n"
            "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");
}

// Only one upload is open at a time, and the file is looked for in the "outgoing" folder of the
// home. Being offline does not prevent it from being opened, so both messages appear.
TEST_F(ConsoleTest, SendFileOpensTheUploadFromOutgoing)
{
  fixtures::write_file(home_file("outgoing/lap_1.txt"), "data");
  mark_console();
  EXPECT_EQ(cmd_execute("/sendfile lap_1.txt"), 1);
  EXPECT_EQ(printed_text(), "Not connected to server|Sending file|");
  EXPECT_NE(g_net_upload, nullptr);
  // The command that is to close the upload, prepared when it starts; it carries the file's name.
  EXPECT_STREQ(g_net_upload_end, "namefile lap_1.txt");

  mark_console();
  cmd_execute("/ sendfile   lap_1.txt");
  EXPECT_EQ(printed_text(), "Stopping previous transfer|Not connected to server|Sending file|");

  mark_console();
  // The running upload is stopped before the new file is opened. When that open fails neither is
  // left, and the closing command is emptied as well.
  cmd_execute("/sendfile gone.txt");
  EXPECT_EQ(printed_text(), "Stopping previous transfer|Can't open file|");
  EXPECT_EQ(g_net_upload, nullptr);
  EXPECT_STREQ(g_net_upload_end, "");
}

TEST_F(ConsoleTest, ListFilesWithAFilterIgnoringCase)
{
  fixtures::write_file(game / "shots/one.PNG", "x");
  fixtures::write_file(game / "shots/two.png", "x");
  fixtures::write_file(game / "notes.txt", "x");
  // The files were created after the fixture was set up, so the index is dropped and built again
  // to include them.
  vfs_shutdown();
  ASSERT_EQ(vfs_build_index(), 1);
  mark_console();
  EXPECT_EQ(cmd_execute("/listfiles PNG"), 1);
  const std::vector<std::string> lines = printed();
  // Stops here on a wrong count, because the two lines are indexed next.
  ASSERT_EQ(lines.size(), 2u) << printed_text();
  EXPECT_NE(lines[0].find("one.PNG"), std::string::npos);
  EXPECT_NE(lines[1].find("two.png"), std::string::npos);
  mark_console();
  cmd_execute("/listfiles");
  // Without a filter the text file is listed too.
  EXPECT_EQ(printed().size(), 3u) << printed_text();
}

// The name is trimmed at both ends, and the file goes to the "setups" folder of the home.
TEST_F(ConsoleTest, SetupFilesWrittenAndReadBack)
{
  const double before = leveling.value;
  mark_console();
  EXPECT_EQ(cmd_execute("/writesetup  mine.txt  "), 1);
  EXPECT_EQ(printed_text(), "Setup written|");
  EXPECT_NE(fixtures::read_file(home_file("setups/mine.txt")).find("leveling="), std::string::npos);
  mark_console();
  EXPECT_EQ(cmd_execute("/readsetup mine.txt"), 1);
  EXPECT_EQ(printed_text(), "Setup updated|");
  // The value passes through text with limited decimals, so it is compared with a tolerance.
  EXPECT_NEAR(leveling.value, before, 1e-4);
}

}  // namespace
