// The built game with "--editor" on the sample track: the editor's state
// comes up with the track, a hostile "edinfo" beside it is read without
// harm, and shutdown frees every block the editor took.
#include "editor/editor_game_fixture.h"

namespace {

using EditorAcceptWindow = EditorGameRun;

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
  // The menu closed, into the editor's view and out again, as a track maker would.
  run({"--editor"}, "10:esc:1;10:esc:0;20:#9:1;20:#9:0;200:#9:1;200:#9:0", {{"QV_VIEW_LOG", "1"}});
  EXPECT_EQ(status, 0) << err.substr(0, 2000);
  EXPECT_NE(log.find("Quit after 400 ticks"), std::string::npos) << log.substr(0, 4000);
  EXPECT_NE(log.find("View 2 "), std::string::npos) << "the editor's view was reached";
  EXPECT_NE(log.find("View 3 "), std::string::npos) << "and left for the chase view";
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
