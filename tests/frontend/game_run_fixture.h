// What the tests that run the built game share: where the binary is, the
// sample data made once per suite, a fresh home per test, starting the game
// as a child with its environment, and reading its screenshots.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/png.h"
#include "platform/platform_fixture.h"

namespace game_run {

inline std::string game_binary()
{
  std::string mkdata = QV_MKDATA;
  return mkdata.substr(0, mkdata.rfind('/') + 1) + "quorvex";
}

// A screenshot as RGBA rows from the top; empty when it could not be read.
struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  // Pixels strictly inside the box (x0 y0 x1 y1) that pass the test.
  template <typename F> int count(const float box[4], F pass) const
  {
    int n = 0;
    for (int y = (int)box[1] + 1; y < (int)box[3] && y < h; y++)
      for (int x = (int)box[0] + 1; x < (int)box[2] && x < w; x++)
        if (x >= 0 && y >= 0 && pass(&rgba[((size_t)y * w + x) * 4]))
          n++;
    return n;
  }
};

inline Shot read_shot(const std::string &path)
{
  Shot s;
  unsigned char *p = nullptr;
  if (image_read_rgba(path.c_str(), &p, &s.w, &s.h)) {
    s.rgba.assign(p, p + (size_t)s.w * s.h * 4);
    mem_free(p);
  }
  return s;
}

using ::PrivateX;

// Environment entries for the child; a null value unsets the name.
typedef std::vector<std::pair<std::string, const char *>> Env;

// Starts args (the binary first) as a child in the folder work, its standard
// output into out_path and, unless err_path is empty, its standard error
// into err_path, with env set; returns its pid.
inline pid_t spawn_child(std::vector<std::string> args, const std::string &work, const std::string &out_path,
                         const std::string &err_path, const Env &env)
{
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || chdir(work.c_str()) != 0)
      _exit(127);
    if (!err_path.empty()) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, 2) < 0)
        _exit(127);
    }
    for (const auto &[name, value] : env) {
      if (value)
        setenv(name.c_str(), value, 1);
      else
        unsetenv(name.c_str());
    }
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or 128 + the signal.
inline int wait_child(pid_t pid)
{
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The sample game made once for the suite, a home and a work folder per test.
struct GameTest : ::testing::Test {
  static inline fixtures::TempDir *game = nullptr;
  static inline bool made = false;
  fixtures::TempDir home;
  fixtures::TempDir work;

  static void SetUpTestSuite()
  {
    game = new fixtures::TempDir();
    made = fixtures::run_mkdata(game->path);
  }
  static void TearDownTestSuite()
  {
    delete game;
    game = nullptr;
  }
  // Skips without a display or a built game.
  void SetUp() override
  {
    if (!video_available())
      GTEST_SKIP() << "no display";
    if (access(game_binary().c_str(), X_OK) != 0)
      GTEST_SKIP() << "no game binary at " << game_binary();
    ASSERT_TRUE(made);
  }
  std::string home_file(const std::string &name) { return home.path + "/Quorvex/" + name; }

  // Starts the game with args (the binary first) in the work folder, its
  // standard output into out_path, on the sample data and this home.
  pid_t spawn(std::vector<std::string> args, const std::string &out_path, const Env &env)
  {
    Env all = {{"XDG_DATA_HOME", home.path.c_str()}, {"QV_HOME", game->path.c_str()}, {"QV_NO_MESSAGE_BOX", "1"}};
    all.insert(all.end(), env.begin(), env.end());
    return spawn_child(std::move(args), work.path, out_path, "", all);
  }
  static int wait_status(pid_t pid) { return wait_child(pid); }
};

}  // namespace game_run
