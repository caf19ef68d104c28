// The built game with "--editor" on the sample track: the editor's state
// comes up with the track, a hostile "edinfo" beside it is read without
// harm, and shutdown frees every block the editor took.
#include "frontend/game_run_fixture.h"

#include <string>
#include <vector>

namespace {

using game_run::game_binary;

struct EditorAcceptWindow : game_run::GameTest {
  int status = -1;
  std::string err, log;
  void run(std::vector<std::string> extra, const char *script)
  {
    fixtures::write_file(home_file("config"), "video_mode=Windowed\n");
    std::vector<std::string> args = {game_binary(), "--track", "testtrack", "--nosound"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = work / "stdout.bin";
    const std::string err_path = work / "stderr.txt";
    // Standard error to a file of its own: the allocation checker lists
    // blocks still live at exit there.
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0)
        _exit(127);
      pid_t game = spawn(args, out, {{"QV_QUIT_AFTER_TICKS", "400"}, {"QV_KEY_SCRIPT", script},
                                     {"QV_CHECK_ALLOC", "1"}});
      _exit(wait_status(game));
    }
    status = wait_status(pid);
    err = fixtures::read_file(err_path);
    log = fixtures::read_file(home_file("lastlog.txt"));
  }
};

TEST_F(EditorAcceptWindow, HostileEdinfoIsReadAndTheStateFreedAtExit)
{
  if (IsSkipped())
    return;
  const std::string edinfo =
      "add_point 1 5 5\n"
      "add_gradient nan 1 2 3\n"
      "add_gradient 100 200 150 200\n"
      "add_point 0 0 0\n"
      "add_point 7 0 3\n" +
      std::string(5000, 'x') + "add_gradient 1 2 3 4\n" +
      std::string("add_point 1 50 4.5\n\0\xff\xfe\n", 22) + "add_point 99999999999999999999999 1 1\n";
  fixtures::write_file(home_file("testtrack/edinfo"), edinfo);
  // Into the editor's view and out again, as a track maker would.
  run({"--editor"}, "20:#9:1;20:#9:0;200:#9:1;200:#9:0");
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_NE(log.find("Quit after 400 ticks"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(err.find("0x"), std::string::npos) << "blocks left at exit:\n" << err.substr(0, 2000);
  EXPECT_EQ(fixtures::read_file(home_file("testtrack/edinfo")), edinfo) << "no save, no write";
}

TEST_F(EditorAcceptWindow, WithoutTheOptionTheGameRunsAsBefore)
{
  if (IsSkipped())
    return;
  run({}, nullptr);
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_NE(log.find("Quit after 400 ticks"), std::string::npos);
  EXPECT_EQ(err.find("0x"), std::string::npos) << err.substr(0, 2000);
}

}  // namespace
