// The built game started on the sample track with the allocation checker
// on, its standard error kept apart so blocks still live at exit show.
#pragma once
#include "frontend/game_run_fixture.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Window 640 x 480: a panel unit is 7.5 pixels; row k of the panel spans
// (1.5 k + 0.5) to (1.5 k + 1.5) units down, widgets 0.5 to 20.5 across.
// The row's centre as "x,y" for a "mouse" entry of a key script.
inline std::string editor_panel_row(int k)
{
  const double u = 480 / 64.0;
  const int y0 = (int)((1.5 * k + 0.5) * u), y1 = (int)((1.5 * k + 1.5) * u);
  return std::to_string((int)(10.5 * u)) + "," + std::to_string((y0 + y1) / 2);
}

// A text the frame drew, from a screenshot's text dump ("x0 y0 x1 y1 r g b a text").
inline bool dump_has(const std::string &dump, const std::string &text)
{
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    float box[8];
    int used = 0;
    if (std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %n", &box[0], &box[1], &box[2], &box[3],
                    &box[4], &box[5], &box[6], &box[7], &used) == 8 &&
        line.substr((size_t)used) == text)
      return true;
  }
  return false;
}

// From tick `at`: the quit screen through the main menu, and six screenshots
// of it 1/8 s apart (the unsaved-edits warning blinks, shown a quarter of
// every half second). The last entry is 220 ticks after `at`.
inline std::string editor_quit_screen_script(int at)
{
  std::string quit = std::to_string(at) + ":esc:1;" + std::to_string(at) + ":esc:0;";
  for (int i = 0; i < 8; i++)
    quit += std::to_string(at + 20 + 12 * i) + ":down:1;";
  quit += std::to_string(at + 120) + ":enter:1";
  for (int i = 0; i < 6; i++)
    quit += ";" + std::to_string(at + 140 + 16 * i) + ":shot";
  return quit;
}

struct EditorGameRun : game_run::GameTest {
  int status = -1;
  std::string err, log;
  void run(std::vector<std::string> extra, const char *script, game_run::Env env = {})
  {
    fixtures::write_file(home_file("config"), "video_mode=Windowed\n");
    std::vector<std::string> args = {game_run::game_binary(), "--track", "testtrack", "--nosound"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = work / "stdout.bin";
    const std::string err_path = work / "stderr.txt";
    // 400 ticks unless the test gives its own count.
    bool own_count = false;
    for (const auto &entry : env)
      own_count = own_count || entry.first == "QV_QUIT_AFTER_TICKS";
    if (!own_count)
      env.push_back({"QV_QUIT_AFTER_TICKS", "400"});
    env.insert(env.end(), {{"QV_KEY_SCRIPT", script}, {"QV_CHECK_ALLOC", "1"}});
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0)
        _exit(127);
      pid_t game = spawn(args, out, env);
      _exit(wait_status(game));
    }
    status = wait_status(pid);
    err = fixtures::read_file(err_path);
    log = fixtures::read_file(home_file("lastlog.txt"));
  }
  // How many of the six quit screen shots from screenshot `first` on (a run
  // with QV_TEXT_DUMP) showed the unsaved-edits warning; each must show the
  // quit screen.
  int quit_warnings(int first, const std::string &name)
  {
    int warned = 0;
    for (int i = first; i < first + 6; i++) {
      char shot[32];
      std::snprintf(shot, sizeof shot, "screenshot%03d.txt", i);
      const std::string dump = fixtures::read_file(home_file(shot));
      EXPECT_TRUE(dump_has(dump, "Press any key to exit or ESC to keep playing")) << name << " " << shot;
      warned += dump_has(dump, "Track has been modified since last save!  Think about it!!!");
    }
    return warned;
  }
};
