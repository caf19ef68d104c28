// Start-up and shutdown in this process on the sample data, with a window:
// what start-up leaves for the frame loop, the wait for a window that never
// becomes drawable, and the track and audio capture named by options.
#include "bike/bike.h"
#include "core/file_fixtures.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// mkdata runs once for the whole binary.
const std::string &sample_data(void)
{
  static fixtures::TempDir dir;
  static bool made = fixtures::run_mkdata(dir / "game");
  static std::string path = made ? dir / "game" : "";
  return path;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// Log lines without their time stamps.
std::vector<std::string> log_lines(const std::string &home)
{
  std::vector<std::string> out;
  for (const std::string &line : lines_of(fixtures::read_file(home + "/Quorvex/lastlog.txt"))) {
    size_t end = line.find("] ");
    out.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return out;
}

struct StartupWindow : ::testing::Test {
  std::unique_ptr<fixtures::GameFolder> folder;
  std::vector<std::string> arg_text;
  std::vector<char *> argv;

  void SetUp() override
  {
    if (sample_data().empty())
      GTEST_SKIP() << "mkdata failed";
    folder = std::make_unique<fixtures::GameFolder>(sample_data());
    // The log opens once per process; each test reads its own.
    zapl_log_reset_for_test();
    // A small window rather than the whole screen.
    fixtures::write_file(folder->home.path + "/Quorvex/config", "video_mode=Windowed\n");
  }
  void TearDown() override
  {
    g_startup_begin_frame = nullptr;
    g_startup_sleep = nullptr;
    folder.reset();
  }
  int start(std::vector<std::string> args, int *status)
  {
    arg_text = std::move(args);
    arg_text.insert(arg_text.begin(), "quorvex");
    argv.clear();
    for (std::string &s : arg_text)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    return game_startup((int)arg_text.size(), argv.data(), status);
  }
  std::string home() const { return folder->home.path; }
};

int g_begin_calls;
std::vector<std::pair<int, int>> g_sleeps;

TEST_F(StartupWindow, NeverDrawableWindowRunsTheWholeShutdownAndFails)
{
  g_begin_calls = 0;
  g_sleeps.clear();
  g_startup_begin_frame = [](ZaplDisplay *) -> ZaplFrame * {
    g_begin_calls++;
    return nullptr;
  };
  g_startup_sleep = [](int sec, int usec) { g_sleeps.emplace_back(sec, usec); };
  int status = -1;
  EXPECT_EQ(start({"--nosound"}, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g_begin_calls, 162);
  ASSERT_EQ(g_sleeps.size(), 162u);
  for (const auto &s : g_sleeps)
    EXPECT_EQ(s, std::make_pair(0, 62500));
  EXPECT_EQ(game_shutdown(status), 1);
  EXPECT_EQ(g_display, nullptr);

  const char *captions[] = {"Freeing memory (1)", "Closing input devices", "Closing audio",
                            "Writing config files", "Freeing memory (2)", "Freeing memory (3)",
                            "Freeing file list", "Freeing memory (4)", "Deleting textures",
                            "Deleting models"};
  std::vector<std::string> log = log_lines(home());
  size_t at = 0;
  for (const char *c : captions) {
    while (at < log.size() && log[at] != c)
      at++;
    EXPECT_LT(at, log.size()) << "caption missing or out of order: " << c;
  }
  // The shutdown wrote the configuration.
  EXPECT_EQ(lines_of(fixtures::read_file(home() + "/Quorvex/config")).size(), 118u);
}

TEST_F(StartupWindow, LeavesTheGameReadyForTheLoop)
{
  int status = -1;
  ASSERT_EQ(start({"--nosound", "--fugly"}, &status), 1);
  EXPECT_EQ(status, 0);
  ASSERT_NE(g_display, nullptr);
  EXPECT_EQ(g_audio, 0);

  // GL state of the start-up.
  float clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_NEAR(clear[0], 50.0 / 255.0, 1e-3);
  EXPECT_NEAR(clear[1], 0.6, 1e-3);
  EXPECT_NEAR(clear[2], 0.8, 1e-3);
  EXPECT_NEAR(clear[3], 0.0, 1e-3);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint v = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &v);
  EXPECT_EQ(v, 1);
  glGetIntegerv(GL_PACK_ALIGNMENT, &v);
  EXPECT_EQ(v, 1);
  glGetIntegerv(GL_SHADE_MODEL, &v);
  EXPECT_EQ(v, GL_FLAT);
  EXPECT_NE(g_tex_tach, 0u);
  EXPECT_NE(g_tex_shifter, 0u);
  EXPECT_NE(g_tex_pitboard, 0u);
  EXPECT_NE(g_title_texture, 0u);

  // Input: the control table's twelve rows and every key resolved.
  ASSERT_EQ(g_control_table, g_control_rows);
  KeyBinding *const rows[] = {&left_key,     &right_key,      &throttle_key,    &front_brake_key,
                              &rear_brake_key, &upshift_key,  &downshift_key,   &clutch_key,
                              &dab_key,      &back_up_key,    &lean_forward_key, &lean_backward_key};
  const int controls[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8};
  const float scales[] = {1, -1, 1, 1, 1, 1, -1, 1, 1, 1, -1, 1};
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(g_control_table[i].binding, rows[i]) << "row " << i;
    EXPECT_EQ(g_control_table[i].control, controls[i]) << "row " << i;
    EXPECT_EQ(g_control_table[i].scale, scales[i]) << "row " << i;
    EXPECT_EQ(g_control_table[i].value, 0.0f) << "row " << i;
  }
  EXPECT_EQ(g_control_table[12].binding, nullptr);
  for (KeyBinding *b : {&throttle_key, &left_key, &dab_key, &pause_key, &rewind_key, &screenshot_key}) {
    uint32_t code = 0;
    ASSERT_TRUE(zapl_key_lookup(g_display, &code, b->key_name)) << b->key_name;
    EXPECT_EQ((uint32_t)b->key_code, code) << b->key_name;
  }
  uint32_t esc = 0;
  ASSERT_TRUE(zapl_key_lookup(g_display, &esc, "esc"));
  EXPECT_EQ((uint32_t)g_key_codes[KC_ESC], esc);

  // World, lists and the first race's state: no track without "--track".
  EXPECT_EQ(g_terrain, &g_terrain_record);
  EXPECT_NE(g_ode_world, nullptr);
  EXPECT_NE(g_contact_group, nullptr);
  EXPECT_EQ(g_cameras.elem_size, 36);
  EXPECT_NE(g_cameras.items, nullptr);
  EXPECT_EQ(g_bike_gate_post_hook, track_gate_post);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_lineup[0], LINEUP_ROBOT);
  EXPECT_EQ(g_lineup[1], LINEUP_EMPTY);
  EXPECT_EQ(g_menu_id, 0);
  EXPECT_EQ(g_loop.view, VIEW_ONBIKE);
  EXPECT_EQ(g_loop.windowed, 1);
  EXPECT_EQ(g_loop.draw_hud, 1);
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Test Track");

  // The sample kits fill the texture choices; the normal map is no kit.
  auto options_of = [](const ChoiceSetting &c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.count; i++)
      out.push_back(c.options[i]);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(options_of(rider_texture), (Names{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(options_of(head_texture), (Names{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(options_of(wheel_texture), (Names{"default", "alt1", "alt2"}));
  EXPECT_STREQ(bike.options[bike.selected], "yz250f(2017)");
  EXPECT_EQ(options_of(bike_texture), (Names{"default", "alt1"}));

  EXPECT_EQ(game_shutdown(status), 0);
  EXPECT_EQ(g_display, nullptr);
  EXPECT_EQ(g_ode_world, nullptr);
  EXPECT_EQ(g_cameras.items, nullptr);
  EXPECT_EQ(g_track_names.count, 0);
}

TEST_F(StartupWindow, TrackAndAudioCaptureFromOptions)
{
  std::string raw = home() + "/capture/out.raw";
  int status = -1;
  ASSERT_EQ(start({"--record-audio", raw, "--nosound", "--track", "valley"}, &status), 1);
  EXPECT_NE(g_audio, 0);   // the capture wins over --nosound
  EXPECT_STREQ(g_loaded_track_dir, "valley");
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Valley");
  EXPECT_NE(g_loop.audio_out, nullptr);
  struct stat st;
  EXPECT_EQ(stat(raw.c_str(), &st), 0);
  EXPECT_EQ(game_shutdown(status), 0);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_audio, 0);
  std::string config = fixtures::read_file(home() + "/Quorvex/config");
  EXPECT_NE(config.find("\ntrack=valley\n"), std::string::npos);
}

TEST_F(StartupWindow, UnknownTrackStartsNothing)
{
  int status = -1;
  ASSERT_EQ(start({"--nosound", "--track", "nosuch"}, &status), 1);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_track_dir, nullptr);
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Test Track");
  EXPECT_EQ(game_shutdown(status), 0);
  bool reported = false;
  for (const std::string &line : log_lines(home()))
    reported |= line == "No track folder 'nosuch'";
  EXPECT_TRUE(reported);
}

std::string g_opened_folder;

TEST_F(StartupWindow, OpenHomeAmongOtherOptionsEndsAtOnce)
{
  g_opened_folder.clear();
  VfsFolderOpener old = vfs_set_folder_opener([](const char *path) {
    g_opened_folder = path;
    return 1;
  });
  int status = -1;
  EXPECT_EQ(start({"--nosound", "--open-home", "--bogus"}, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(game_shutdown(status), 0);
  vfs_set_folder_opener(old);
  EXPECT_NE(g_opened_folder.find("Quorvex"), std::string::npos) << g_opened_folder;
  EXPECT_EQ(g_display, nullptr);
  // Nothing ran that writes the configuration.
  EXPECT_EQ(fixtures::read_file(home() + "/Quorvex/config"), "video_mode=Windowed\n");
}

TEST_F(StartupWindow, ServerAddressCancelsTrackAndMenu)
{
  int status = -1;
  ASSERT_EQ(start({"--nosound", "--track", "valley", "--connect", "host.example"}, &status), 1);
  EXPECT_STREQ(g_net_target, "host.example");
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_menu_id, -1);
  EXPECT_EQ(game_shutdown(status), 0);
  EXPECT_EQ(g_net_target, nullptr);
  EXPECT_EQ(g_net_socket, -1);
}

} // namespace
