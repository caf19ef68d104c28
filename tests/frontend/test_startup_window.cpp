// Start-up and shutdown in this process on the sample data, with a window:
// what start-up leaves for the frame loop, the wait for a window that never
// becomes drawable, and the track and audio capture named by options.
#include "bike/bike.h"
#include "core/file_fixtures.h"
#include "core/vfs.h"
#include "frontend/catalogue.h"
#include "frontend/config.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/startup.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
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
  // The three statics are set up in order on the first call and kept for the rest of the process.
  // If mkdata fails the path stays empty, which SetUp() turns into a skip.
  static fixtures::TempDir dir;
  static bool made = fixtures::run_mkdata(dir / "game");
  static std::string path = made ? dir / "game" : "";
  return path;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline does not add an empty last line, so for a file ending in one the size equals
  // its number of newlines. The configuration counts rely on this.
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// Log lines without their time stamps.
std::vector<std::string> log_lines(const std::string &home)
{
  std::vector<std::string> out;
  for (const std::string &line : lines_of(fixtures::read_file(home + "/Quorvex/lastlog.txt"))) {
    // Cuts after the first "] ", so "[stamp] Closing audio" becomes "Closing audio". A line
    // without that mark is kept whole.
    size_t end = line.find("] ");
    out.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return out;
}

// Gives each test a game folder of its own over the shared sample data. A test calls start(),
// looks at the globals, and calls game_shutdown() itself; TearDown() does not do it.
struct StartupWindow : ::testing::Test {
  std::unique_ptr<fixtures::GameFolder> folder;
  // Owns the argument characters that argv points into. Both are members so that the pointers stay
  // valid after start() returns, for as long as the game may hold on to an option's text.
  std::vector<std::string> arg_text;
  std::vector<char *> argv;

  void SetUp() override
  {
    // The skip returns from SetUp() at once and leaves folder null, which the reset in TearDown()
    // accepts.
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
    // Puts the real frame and sleep calls back, so that a stub from one test does not reach the
    // next.
    g_startup_begin_frame = nullptr;
    g_startup_sleep = nullptr;
    folder.reset();
  }
  // Returns what game_startup() returns: 1 when the game is ready for its loop, 0 when the program
  // should end, with the exit code in status.
  int start(std::vector<std::string> args, int *status)
  {
    arg_text = std::move(args);
    // The program name goes in before any pointer is taken. Inserting it later would move the
    // strings and leave argv pointing at old storage.
    arg_text.insert(arg_text.begin(), "quorvex");
    argv.clear();
    for (std::string &s : arg_text)
      argv.push_back(s.data());
    // argv ends in a null pointer as main's does, and argc does not count it.
    argv.push_back(nullptr);
    return game_startup((int)arg_text.size(), argv.data(), status);
  }
  std::string home() const { return folder->home.path; }
};

// Globals, because the stubs that fill them are lambdas without captures. They outlive a test, so
// the test clears them first.
int g_begin_calls;
std::vector<std::pair<int, int>> g_sleeps;

TEST_F(StartupWindow, NeverDrawableWindowRunsTheWholeShutdownAndFails)
{
  g_begin_calls = 0;
  g_sleeps.clear();
  // Stands in for a window that never offers a frame. The sleep stub records its arguments and
  // returns at once, so the test does not wait in real time.
  g_startup_begin_frame = [](ZaplDisplay *) -> ZaplFrame * {
    g_begin_calls++;
    return nullptr;
  };
  g_startup_sleep = [](int sec, int usec) { g_sleeps.emplace_back(sec, usec); };
  int status = -1;
  EXPECT_EQ(start({"--nosound"}, &status), 0);
  EXPECT_EQ(status, 1);
  // One sleep follows each failed try: 162 * 62500 microseconds is 10.125 seconds of waiting
  // before start-up gives up.
  EXPECT_EQ(g_begin_calls, 162);
  ASSERT_EQ(g_sleeps.size(), 162u);
  for (const auto &s : g_sleeps)
    EXPECT_EQ(s, std::make_pair(0, 62500));
  // The shutdown is still the caller's job after a failed start-up, and it hands back the status
  // it was given, so the failure reaches the exit code.
  EXPECT_EQ(game_shutdown(status), 1);
  EXPECT_EQ(g_display, nullptr);

  const char *captions[] = {"Freeing memory (1)", "Closing input devices", "Closing audio",
                            "Writing config files", "Freeing memory (2)", "Freeing memory (3)",
                            "Freeing file list", "Freeing memory (4)", "Deleting textures",
                            "Deleting models"};
  std::vector<std::string> log = log_lines(home());
  // The position never moves back, so each caption has to appear after the one before it; other
  // log lines in between are allowed. Once a caption is missing, the position is at the end and
  // the later ones fail too.
  size_t at = 0;
  for (const char *c : captions) {
    while (at < log.size() && log[at] != c)
      at++;
    EXPECT_LT(at, log.size()) << "caption missing or out of order: " << c;
  }
  // The shutdown wrote the configuration.
  EXPECT_EQ(lines_of(fixtures::read_file(home() + "/Quorvex/config")).size(), 175u);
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
  // The tolerance is well below one step of an 8-bit colour (1/255, about 0.004), so a
  // neighbouring shade would fail.
  EXPECT_NEAR(clear[0], 50.0 / 255.0, 1e-3);
  EXPECT_NEAR(clear[1], 0.6, 1e-3);
  EXPECT_NEAR(clear[2], 0.8, 1e-3);
  EXPECT_NEAR(clear[3], 0.0, 1e-3);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint v = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &v);
  // With an alignment of 1, GL takes pixel rows as packed with no padding. The default of 4 would
  // skew images whose row size is not a multiple of four bytes.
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
  // This array and the two below run in parallel, one entry per row. Keys that work against each
  // other share a control with opposite scales: left and right are control 0 at 1 and -1, upshift
  // and downshift control 4 at 1 and -1.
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
  // The row after the twelve has no binding, which marks the end of the table.
  EXPECT_EQ(g_control_table[12].binding, nullptr);
  for (KeyBinding *b : {&throttle_key, &left_key, &dab_key, &pause_key, &rewind_key, &screenshot_key}) {
    uint32_t code = 0;
    // Looks the key up again by its configured name and compares the result with the stored code,
    // so the test does not depend on the platform's key numbers.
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
  // Compared by address: the bike code must call the track's own function, not merely have some
  // hook set.
  EXPECT_EQ(g_bike_gate_post_hook, track_gate_post);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_lineup[0], LINEUP_ROBOT);
  EXPECT_EQ(g_lineup[1], LINEUP_EMPTY);
  EXPECT_EQ(g_menu_id, 0);
  EXPECT_EQ(g_loop.view, VIEW_ONBIKE);
  // Follows from the video_mode=Windowed line that SetUp() puts in the configuration.
  EXPECT_EQ(g_loop.windowed, 1);
  EXPECT_EQ(g_loop.draw_hud, 1);
  // With no track loaded, the menu still has a selection to show.
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Test Track");

  // The sample kits fill the texture choices; the normal map is no kit.
  auto options_of = [](const ChoiceSetting &c) {
    // Copies the options into strings, so that the comparison is by text and order and not by
    // pointer.
    std::vector<std::string> out;
    for (int i = 0; i < c.count; i++)
      out.push_back(c.options[i]);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(options_of(rider_texture), (Names{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(options_of(head_texture), (Names{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(options_of(wheel_texture), (Names{"default", "alt1", "alt2"}));
  // The bike_texture list depends on this model, so the expected graphics below hold for it alone.
  EXPECT_STREQ(bike.options[bike.selected], "yz250f(2017)");
  // The red kit lives in "kits/", which the index lists before the loose files.
  EXPECT_EQ(options_of(bike_texture), (Names{"default", "red-2017", "alt1"}));

  // The globals must be back to empty afterwards, as the next test starts the game again in the
  // same process.
  EXPECT_EQ(game_shutdown(status), 0);
  EXPECT_EQ(g_display, nullptr);
  EXPECT_EQ(g_ode_world, nullptr);
  EXPECT_EQ(g_cameras.items, nullptr);
  EXPECT_EQ(g_track_names.count, 0);
}

TEST_F(StartupWindow, TrackAndAudioCaptureFromOptions)
{
  // The test does not create the capture folder itself; it just expects the file to be there once
  // start-up is through.
  std::string raw = home() + "/capture/out.raw";
  int status = -1;
  ASSERT_EQ(start({"--record-audio", raw, "--nosound", "--track", "valley"}, &status), 1);
  EXPECT_NE(g_audio, 0);   // the capture wins over --nosound
  EXPECT_STREQ(g_loaded_track_dir, "valley");
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Valley");
  EXPECT_NE(g_loop.audio_out, nullptr);
  struct stat st;
  // Checked before the shutdown: the file has to exist while the capture is still open.
  EXPECT_EQ(stat(raw.c_str(), &st), 0);
  EXPECT_EQ(game_shutdown(status), 0);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_audio, 0);
  // Read after the shutdown, which writes it. The newlines on both sides demand the whole line,
  // and the value is the folder name "valley", not the title "Valley" shown in the menu.
  std::string config = fixtures::read_file(home() + "/Quorvex/config");
  EXPECT_NE(config.find("\ntrack=valley\n"), std::string::npos);
}

// A wrong track name is not fatal. Start-up still returns 1, with no track loaded and the menu's
// choice unchanged, and the mistake is reported in the log.
TEST_F(StartupWindow, UnknownTrackStartsNothing)
{
  int status = -1;
  ASSERT_EQ(start({"--nosound", "--track", "nosuch"}, &status), 1);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_track_dir, nullptr);
  EXPECT_STREQ(track_choice.options[track_choice.selected], "Test Track");
  EXPECT_EQ(game_shutdown(status), 0);
  bool reported = false;
  // Compares whole lines once the time stamp is off, so the message must match exactly; the |=
  // keeps a match found earlier in the log.
  for (const std::string &line : log_lines(home()))
    reported |= line == "No track folder 'nosuch'";
  EXPECT_TRUE(reported);
}

// At namespace scope so that the lambda without captures below can fill it.
std::string g_opened_folder;

TEST_F(StartupWindow, OpenHomeAmongOtherOptionsEndsAtOnce)
{
  g_opened_folder.clear();
  // Replaces the opener so that no file manager starts during the test. Returning 1 reports the
  // folder as opened, and the previous opener is kept to be put back.
  VfsFolderOpener old = vfs_set_folder_opener([](const char *path) {
    g_opened_folder = path;
    return 1;
  });
  int status = -1;
  // Returns 0 with status 0: a normal end without a window, even though an unknown option follows.
  // The shutdown must cope with a start-up that stopped this early.
  EXPECT_EQ(start({"--nosound", "--open-home", "--bogus"}, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(game_shutdown(status), 0);
  vfs_set_folder_opener(old);
  // A substring is enough, as the rest of the path is a temporary folder that changes from run to
  // run.
  EXPECT_NE(g_opened_folder.find("Quorvex"), std::string::npos) << g_opened_folder;
  EXPECT_EQ(g_display, nullptr);
  // Nothing ran that writes the configuration.
  EXPECT_EQ(fixtures::read_file(home() + "/Quorvex/config"), "video_mode=Windowed\n");
}

// An address to connect to wins over --track: the track is not loaded and the menu id is -1, where
// a plain start leaves 0.
TEST_F(StartupWindow, ServerAddressCancelsTrackAndMenu)
{
  int status = -1;
  ASSERT_EQ(start({"--nosound", "--track", "valley", "--connect", "host.example"}, &status), 1);
  EXPECT_STREQ(g_net_target, "host.example");
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  EXPECT_EQ(g_menu_id, -1);
  EXPECT_EQ(game_shutdown(status), 0);
  // The shutdown must clear both, so that a later start in this process does not take up the old
  // connection.
  EXPECT_EQ(g_net_target, nullptr);
  EXPECT_EQ(g_net_socket, -1);
}

// Every hook of the frame loop, race control, the menus and the HUD is
// connected once start-up is through: a hook left null silently drops
// what it stands for (a title never shown, a line never drawn).
TEST_F(StartupWindow, ConnectsEveryHook)
{
  // Start from the program's own initial values, whatever ran before.
  const FrameLoopHooks frame_kept = g_frame_hooks;
  const RaceHooks race_kept = g_race_hooks;
  const MenuHooks menu_kept = g_menu_hooks;
  g_frame_hooks = FrameLoopHooks{};
  g_race_hooks = RaceHooks{};
  // Unlike the other records this one starts with two hooks already set, so start-up has to supply
  // the remaining three and keep these.
  g_menu_hooks = MenuHooks{race_restart, menu_leave_server, nullptr, nullptr, nullptr};
  g_hud_series_title = nullptr;
  g_scene_rider_hidden = nullptr;
  g_engine_sound_hidden_hook = nullptr;
  g_setup_rider_info_changed_hook = nullptr;
  g_series_load_hook = nullptr;
  g_series_free_hook = nullptr;

  int status = -1;
  // Runs before the lists below are built, because each entry tests its pointer at the moment it
  // is created.
  ASSERT_EQ(start({"--nosound", "--track", "valley"}, &status), 1);
  struct Hook {
    const char *name;
    bool set;
  };
// Builds the entry's printed name from the same words as the test, so HOOK(g_menu_hooks,
// cmd_line_key) is reported as "g_menu_hooks.cmd_line_key".
#define HOOK(record, field) Hook{#record "." #field, (record).field != nullptr}
  const Hook frame[] = {
      HOOK(g_frame_hooks, race_step),         HOOK(g_frame_hooks, race_apply_controls),
      HOOK(g_frame_hooks, race_reset_to_track), HOOK(g_frame_hooks, race_restart),
      HOOK(g_frame_hooks, race_rider_hidden), HOOK(g_frame_hooks, demo_seek),
      HOOK(g_frame_hooks, net_update),        HOOK(g_frame_hooks, scene_view_onbike),
      HOOK(g_frame_hooks, scene_view_chase),  HOOK(g_frame_hooks, scene_view_tv),
      HOOK(g_frame_hooks, editor_draw),       HOOK(g_frame_hooks, hud_draw_gauges),
      HOOK(g_frame_hooks, hud_draw_status),   HOOK(g_frame_hooks, tv_rider_name),
      HOOK(g_frame_hooks, camera_control),    HOOK(g_frame_hooks, menu_draw),
      HOOK(g_frame_hooks, menu_handle_key),   HOOK(g_frame_hooks, menu_mouse_hover),
      HOOK(g_frame_hooks, capture_active),    HOOK(g_frame_hooks, capture_key),
      HOOK(g_frame_hooks, menu_binding_capture_poll), HOOK(g_frame_hooks, editor_key),
      HOOK(g_frame_hooks, editor_tick),       HOOK(g_frame_hooks, editor_layout),
      HOOK(g_frame_hooks, engine_sound_voiced),
      HOOK(g_frame_hooks, engine_sound_update)};
  const Hook race[] = {
      HOOK(g_race_hooks, lines_record_point),  HOOK(g_race_hooks, lines_charge_failure),
      HOOK(g_race_hooks, lines_learn_section), HOOK(g_race_hooks, lines_credit_run),
      HOOK(g_race_hooks, robot_line_progress), HOOK(g_race_hooks, history_pair_ticks),
      HOOK(g_race_hooks, lines_load_file),     HOOK(g_race_hooks, lines_write_file),
      HOOK(g_race_hooks, lines_clear_all),     HOOK(g_race_hooks, lines_prune_crowded),
      HOOK(g_race_hooks, lines_reset_picks),   HOOK(g_race_hooks, history_apply_at_tick),
      HOOK(g_race_hooks, history_clear_all),   HOOK(g_race_hooks, demo_play_open),
      HOOK(g_race_hooks, demo_play_close),     HOOK(g_race_hooks, demo_play_tick),
      HOOK(g_race_hooks, demo_record_start),   HOOK(g_race_hooks, demo_record_tick),
      HOOK(g_race_hooks, demo_record_stop),    HOOK(g_race_hooks, demo_track),
      HOOK(g_race_hooks, robot_tick),          HOOK(g_race_hooks, robot_set_personality),
      HOOK(g_race_hooks, robot_plan_all),      HOOK(g_race_hooks, engine_sound_load),
      HOOK(g_race_hooks, engine_sound_release), HOOK(g_race_hooks, series_record_event),
      HOOK(g_race_hooks, net_clear_slots),     HOOK(g_race_hooks, net_track),
      HOOK(g_race_hooks, selected_track),      HOOK(g_race_hooks, local_rider),
      HOOK(g_race_hooks, free_camera_at)};
  const Hook menu[] = {HOOK(g_menu_hooks, race_restart), HOOK(g_menu_hooks, leave_server),
                       HOOK(g_menu_hooks, cmd_line_key), HOOK(g_menu_hooks, draw_console),
                       HOOK(g_menu_hooks, send_disconnect)};
#undef HOOK
  // Single globals, not fields of a record, so no size check covers them; a new one must be added
  // here by hand.
  const Hook loose[] = {{"g_hud_series_title", g_hud_series_title != nullptr},
                        {"g_scene_rider_hidden", g_scene_rider_hidden != nullptr},
                        {"g_engine_sound_hidden_hook", g_engine_sound_hidden_hook != nullptr},
                        {"g_setup_rider_info_changed_hook", g_setup_rider_info_changed_hook != nullptr},
                        {"g_series_load_hook", g_series_load_hook != nullptr},
                        {"g_series_free_hook", g_series_free_hook != nullptr}};
  // A record that grows a hook must grow its list here too.
  typedef void (*AnyHook)(void);
  // Works while a record holds nothing but function pointers. With 8-byte pointers the five menu
  // entries account for 40 bytes; a sixth field makes the record 48 and stops the build until it
  // is listed.
  static_assert(sizeof(FrameLoopHooks) == sizeof frame / sizeof frame[0] * sizeof(AnyHook));
  static_assert(sizeof(RaceHooks) == sizeof race / sizeof race[0] * sizeof(AnyHook));
  static_assert(sizeof(MenuHooks) == sizeof menu / sizeof menu[0] * sizeof(AnyHook));
  // Gathers the names of the null hooks first, so that one failure shows them all together.
  std::string null_hooks;
  auto note_null = [&](const Hook *h, const Hook *end) {
    for (; h != end; h++)
      if (!h->set)
        null_hooks += std::string(" ") + h->name;
  };
  note_null(std::begin(frame), std::end(frame));
  note_null(std::begin(race), std::end(race));
  note_null(std::begin(menu), std::end(menu));
  note_null(std::begin(loose), std::end(loose));
  EXPECT_EQ(null_hooks, "") << "still null after start-up";
  EXPECT_EQ(game_shutdown(status), 0);
  // Put back after the shutdown, so that the shutdown still runs with the hooks that start-up
  // connected.
  g_frame_hooks = frame_kept;
  g_race_hooks = race_kept;
  g_menu_hooks = menu_kept;
}

} // namespace
