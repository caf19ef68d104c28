// Runs the built game as a player would start it and ends it as the system
// would (SIGTERM): the whole shutdown must run and the exit status be 0.
// Without a usable window the game ends at once with exit status 1.
#include "core/file_fixtures.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string game_path()
{
  const char *build = getenv("QV_TEST_BUILD_DIR");
  return std::string(build ? build : QV_SOURCE_DIR "/build") + "/quorvex";
}

// Waits up to limit seconds for the child; returns 1 with its status.
int wait_child(pid_t pid, int *status, double limit)
{
  for (double t = 0; t < limit; t += 0.05) {
    if (waitpid(pid, status, WNOHANG) == pid)
      return 1;
    usleep(50000);
  }
  return 0;
}

TEST(MainWindow, EndsCleanlyOnSigterm)
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    GTEST_SKIP() << "SDL video cannot start: " << SDL_GetError();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  std::string game = game_path();
  ASSERT_EQ(access(game.c_str(), X_OK), 0) << game;

  char folder[] = "/tmp/qv_main_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string log = std::string(folder) + "/Quorvex/lastlog.txt";
  std::string game_data = std::string(folder) + "/game";
  ASSERT_TRUE(fixtures::run_mkdata(game_data));

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No ZAPL_LOGFILE: the game names its own log in the data folder.
    unsetenv("ZAPL_LOGFILE");
    unsetenv("ZAPL_LOGFILE_FLAGS");
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("QV_HOME", game_data.c_str(), 1);
    setenv("QV_NO_MESSAGE_BOX", "1", 1);
    execl(game.c_str(), game.c_str(), (char *)nullptr);
    _exit(127);
  }
  // Signal only once the window is up: the handlers are in place by then.
  bool up = false;
  for (int i = 0; i < 600 && !up; i++) {
    up = read_file(log).find("Creating OpenGL context") != std::string::npos;
    if (!up)
      usleep(50000);
  }
  int status = 0;
  if (!up) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the window never opened; log:\n" << read_file(log);
  }
  usleep(300000);  // let a few frames run
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  if (!wait_child(pid, &status, 30)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the game did not end after SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text = read_file(log);
  EXPECT_NE(text.find("] Quorvex version "), std::string::npos) << text;
  EXPECT_NE(text.find("] Deleting OpenGL context\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] Window shutdown complete\n"), std::string::npos) << text;
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(MainStart, ExitsWithStatusOneWhenNoWindowOpens)
{
  std::string game = game_path();
  ASSERT_EQ(access(game.c_str(), X_OK), 0) << game;
  char folder[] = "/tmp/qv_main_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string game_data = std::string(folder) + "/game";
  ASSERT_TRUE(fixtures::run_mkdata(game_data));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("ZAPL_LOGFILE");
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("QV_HOME", game_data.c_str(), 1);
    setenv("QV_NO_MESSAGE_BOX", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // a video driver without GL
    execl(game.c_str(), game.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  if (!wait_child(pid, &status, 30)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the game did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string text = read_file(std::string(folder) + "/Quorvex/lastlog.txt");
  EXPECT_NE(text.find("] Quorvex version "), std::string::npos) << text;
  EXPECT_NE(text.find("] Error: Can't create window!"), std::string::npos) << text;
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

} // namespace
