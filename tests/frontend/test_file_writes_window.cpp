// The built game writing "@config" at exit where writing fails: past the
// file size limit, and with a home folder that refuses writes. The old
// file stays, no temporary is left anywhere, the game ends normally.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using game_run::game_binary;

constexpr char kOldConfig[] = "video_mode=Windowed\n";

using fixtures::files_below;

std::vector<std::string> temporaries_below(const std::string &folder)
{
  std::vector<std::string> out;
  for (const std::string &f : files_below(folder))
    if (f.find(".tmp") != std::string::npos)
      out.push_back(folder + "/" + f);
  return out;
}

struct FileWritesWindow : game_run::GameTest {
  void SetUp() override
  {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    fixtures::write_file(home_file("config"), kOldConfig);
  }
  // The game in the menu for a few ticks, started through the wrapper (a
  // shell command that ends by running "$@"), with the log where given.
  int run(const std::string &wrapper, const std::string &log)
  {
    std::vector<std::string> args = {"/bin/sh", "-c", wrapper + " \"$@\"", "sh", game_binary(),
                                     "--nosound"};
    return wait_status(spawn(args, work / "stdout.txt",
                             {{"QV_QUIT_AFTER_TICKS", "40"},
                              {"ZAPL_LOGFILE", log.empty() ? nullptr : log.c_str()}}));
  }
};

TEST_F(FileWritesWindow, PastTheFileSizeLimitTheOldConfigStaysAndTheGameEndsNormally)
{
  // 2 KiB: less than the settings the game writes at exit.
  EXPECT_EQ(run("ulimit -f 2; exec", ""), 0);
  EXPECT_EQ(fixtures::read_file(home_file("config")), kOldConfig);
  for (const std::string &folder : {home.path, game->path, work.path})
    EXPECT_EQ(temporaries_below(folder), std::vector<std::string>()) << folder;
}

TEST_F(FileWritesWindow, AReadOnlyHomeFolderLeavesTheGameFolderAlone)
{
  const std::string folder = home.path + "/Quorvex";
  // Root writes through a folder's modes: a read-only mount of its own then.
  std::string wrapper = "exec";
  if (geteuid() == 0) {
    wrapper = "exec unshare -m --propagation private sh -c 'mount --bind \"$0\" \"$0\" && "
              "mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"' '" + folder + "'";
    const std::string probe = "unshare -m --propagation private sh -c 'mount --bind \"$0\" \"$0\" && "
                              "mount -o remount,bind,ro \"$0\" \"$0\" && ! touch \"$0/probe\"' '" +
                              folder + "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0)
      GTEST_SKIP() << "running as root without a way to mount the home folder read-only";
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  const std::set<std::string> before = files_below(game->path);
  const std::string log = work / "log.txt";
  const int status = run(wrapper, log);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(status, 0);
  std::vector<std::string> added;
  for (const std::string &f : files_below(game->path))
    if (!before.count(f))
      added.push_back(f);
  EXPECT_EQ(added, std::vector<std::string>()) << "new in the game folder";
  EXPECT_EQ(fixtures::read_file(home_file("config")), kOldConfig);
  const std::string text = fixtures::read_file(log);
  const std::string why = geteuid() == 0 ? strerror(EROFS) : strerror(EACCES);
  EXPECT_NE(text.find("Can't write @config: " + why + "\n"), std::string::npos) << text;
}

}  // namespace
