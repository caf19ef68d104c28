// Helpers the platform tests share: skipping without SDL video, an X server
// of a test's own, and the platform log pointed at a fresh file for one test.
#pragma once
#include "platform/zapl_local.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline bool video_available()
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

// An X server of the test's own, so that a test that moves the pointer or
// runs games side by side with others shares no pointer and no window list.
struct PrivateX {
  pid_t pid = -1;
  std::string name;   // ":N", empty when it did not start
  PrivateX()
  {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty())
      name = ":" + number;
  }
  ~PrivateX()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

#define SKIP_WITHOUT_VIDEO()                                                   \
  do {                                                                         \
    if (!video_available())                                                    \
      GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();            \
  } while (0)

struct LogCapture {
  std::string path;
  explicit LogCapture(const char *tag)
      : path(std::string("/tmp/qv_platform_log_") + tag + "_" + std::to_string(getpid()) +
             ".txt")
  {
    setenv("ZAPL_LOGFILE", path.c_str(), 1);
    unsetenv("ZAPL_LOGFILE_FLAGS");
    zapl_log_reset_for_test();
  }
  ~LogCapture()
  {
    unsetenv("ZAPL_LOGFILE");
    zapl_log_reset_for_test();
    unlink(path.c_str());
  }
  std::string text() const
  {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool has(const std::string &s) const { return text().find(s) != std::string::npos; }
};
