// The built game started on the sample track with the allocation checker
// on, its standard error kept apart so blocks still live at exit show.
#pragma once
#include "frontend/game_run_fixture.h"

#include <string>
#include <vector>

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
};
