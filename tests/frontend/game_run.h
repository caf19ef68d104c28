// Runs the built game as a child process: arguments, working folder,
// environment, standard output (and error) into files; waits for it.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace gamerun {

// The game beside the mkdata the tests were built with.
inline std::string game_binary()
{
  std::string mkdata = QV_MKDATA;
  return mkdata.substr(0, mkdata.rfind('/') + 1) + "quorvex";
}

struct Exit {
  int status = -1;      // exit status, 128 + signal when killed
  double seconds = 0;   // wall time
};

// env: variables to set (an empty value unsets). err_path "" keeps stderr.
inline Exit run(std::vector<std::string> args, const std::string &work, const std::string &out_path,
                const std::string &err_path, const std::vector<std::pair<std::string, std::string>> &env)
{
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(work.c_str()) != 0)
      _exit(127);
    if (!err_path.empty()) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, 2) < 0)
        _exit(127);
    }
    for (const auto &[name, value] : env)
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Exit e;
  int status = 0;
  waitpid(pid, &status, 0);
  e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return e;
}

}  // namespace gamerun
