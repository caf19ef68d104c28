// The built game asked to play demos it cannot play, from the command line
// and from the Playback Race screen: one line in "lastlog.txt" and on the
// console names the file and the reason, and the game goes on without it.
#include "frontend/menu_accept_fixture.h"

namespace {

using namespace menu_accept;

struct DemoRefusedAccept : MenuAccept {
  // Lines of the log that hold the text, without their time stamps.
  std::vector<std::string> log_lines(const std::string &what) const
  {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos)
        out.push_back(line.substr(line.find("] ") == std::string::npos ? 0 : line.find("] ") + 2));
    return out;
  }
  // Whether a text of the record holds the line.
  static bool shows(const Record &r, const std::string &line)
  {
    for (const Text &t : r.texts)
      if (t.text.find(line) != std::string::npos)
        return true;
    return false;
  }
};

TEST_F(DemoRefusedAccept, ADemoNamedOnTheCommandLineThatCannotBePlayedIsNamedWithTheReason)
{
  std::string noise(2048, '\0');
  uint32_t x = 777;
  for (char &c : noise)
    c = (char)((x = x * 1103515245u + 12345u) >> 23);
  noise[0] = '\x9c';   // no "QV" at the start
  struct Case {
    const char *name;
    const char *file;    // in the work folder
    std::string bytes;   // empty: the file is not made
    bool track;          // with "--track testtrack"
    const char *reason;
  };
  const Case cases[] = {
      {"missing", "none.qvdemo", "", false, "can't open the file"},
      {"random bytes", "noise.qvdemo", noise, false, "not a demo"},
      {"version 9", "v9.qvdemo", "QV09 0 0 2 0\ntesttrack\n", false, "unsupported version 9"},
      {"a line of text with --track", "text.qvdemo", "no demo here\n", true, "not a demo"},
  };
  for (const Case &c : cases) {
    const std::string path = work.path + "/" + c.file;
    if (!c.bytes.empty())
      fixtures::write_file(path, c.bytes);
    std::vector<std::string> args = {path};
    if (c.track)
      args.insert(args.begin(), {"--track", "testtrack"});
    run(40, "8:shot", args);
    EXPECT_EQ(status, 0) << c.name;
    const std::string want = "Demo refused: '" + path + "': " + c.reason;
    const std::vector<std::string> said = log_lines("Demo refused");
    ASSERT_EQ(said.size(), 1u) << c.name << "\n" << log;
    EXPECT_EQ(said[0], want) << c.name;
    const Record start = record(1);
    ASSERT_TRUE(start.read) << c.name;
    EXPECT_TRUE(start.find("Playback Race")) << c.name << ": the main menu";
    if (c.track) {
      // The race reset's own console lines follow at once; the log keeps it.
      EXPECT_TRUE(logged("Loading '@testtrack'")) << c.name << ": the race runs without the demo";
    } else {
      EXPECT_TRUE(shows(start, want)) << c.name << ": the line on the screen";
      EXPECT_FALSE(logged("Resetting")) << c.name << ": no race started";
    }
    for (const char *name : {"screenshot001.txt", "screenshot001.png"})
      remove(home_file(name).c_str());
  }
}

TEST_F(DemoRefusedAccept, ADemoPickedOnThePlaybackScreenThatCannotBePlayedIsNamedWithTheReason)
{
  fixtures::write_file(home_file("demos/old.qvdemo"), "QV03 1 0 2\ntesttrack\nyz250f(2017)\n1\n");
  // Main menu down to Playback Race; down three times to the first demo.
  run(80, keys_from(10, {"down", "enter"}) + keys_from(26, {"down", "down", "down", "enter"}) + "50:shot");
  EXPECT_EQ(status, 0) << log;
  ASSERT_TRUE(logged("Playback: @demos/old.qvdemo")) << log;
  const std::string want = "Demo refused: '@demos/old.qvdemo': unsupported version 3";
  const std::vector<std::string> said = log_lines("Demo refused");
  ASSERT_EQ(said.size(), 1u) << log;
  EXPECT_EQ(said[0], want);
  const Record racing = record(1);
  ASSERT_TRUE(racing.read);
  EXPECT_FALSE(racing.find("Playback Mode")) << "the menu closed";
  EXPECT_TRUE(logged("Loading '@testtrack'")) << "the race runs without the demo";
}

}  // namespace
