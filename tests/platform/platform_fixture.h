// Helpers the platform tests share: skipping without SDL video, and the
// platform log pointed at a fresh file for one test.
#pragma once
#include "platform/zapl_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

inline bool video_available()
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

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
