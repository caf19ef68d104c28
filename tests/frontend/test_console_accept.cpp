// The built game on the sample data: the Chat key opens the console, typed
// commands take effect (log and files), and the quit screen ends the game
// on a key press. Keys come from the key script one a frame (4 ticks at 32
// frames a second); screenshots bring their text records.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace {

using game_run::game_binary;

constexpr char kChat[] = "#0x1014", kEnter[] = "#0x101c", kEsc[] = "#0x1001", kDown[] = "#0x1150";

struct ConsoleAccept : game_run::GameTest {
  std::unique_ptr<game_run::PrivateX> x;
  std::string script;
  long at = 64;

  void SetUp() override
  {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    x.reset(new game_run::PrivateX());
    if (x->name.empty())
      GTEST_SKIP() << "no X server of our own (Xvfb)";
    fixtures::write_file(home_file("config"), "video_mode=Windowed\ntrack=testtrack\n");
  }
  // One key a frame from the current tick.
  void key(const std::string &code)
  {
    script += std::to_string(at) + ":" + code + ":1;";
    at += 4;
  }
  // Typed characters are their own codes.
  void type(const std::string &text)
  {
    for (char c : text) {
      char code[8];
      snprintf(code, sizeof code, "#%d", (unsigned char)c);
      key(code);
    }
  }
  void shot()
  {
    script += std::to_string(at) + ":shot;";
    at += 4;
  }
  int run(long ticks)
  {
    const std::string quit = std::to_string(ticks);
    pid_t pid = spawn({game_binary(), "--nosound", "--depth", "32", "--zdepth", "24", "--lock-fps", "32"},
                      "/dev/null",
                      {{"DISPLAY", x->name.c_str()},
                       {"QV_TEXT_DUMP", "1"},
                       {"QV_QUIT_AFTER_TICKS", quit.c_str()},
                       {"QV_KEY_SCRIPT", script.c_str()}});
    return wait_status(pid);
  }
};

TEST_F(ConsoleAccept, TypedCommandsTakeEffectAndTheQuitScreenEndsTheGame)
{
  key(kEsc);    // the main menu is open at start
  key(kChat);
  type("/togglefps");
  key(kEnter);
  type("/addkey");
  key(kEnter);
  type("/writekeys k1");
  key(kEnter);
  type("/nosuch");
  key(kEnter);   // not a command: stays in the input line
  shot();        // screenshot001: the console view
  key(kEsc);
  key(kEsc);     // the main menu again
  for (int i = 0; i < 8; i++)
    key(kDown);
  key(kEnter);   // "Quit"
  shot();        // screenshot002: the quit screen
  key("#120");   // any key ends the game
  const long end = at + 2000;
  EXPECT_EQ(run(end), 0);

  const std::string log = fixtures::read_file(home_file("lastlog.txt"));
  EXPECT_NE(log.find("FPS display ON"), std::string::npos) << log;
  EXPECT_NE(log.find("Keyframe added"), std::string::npos) << log;
  EXPECT_NE(log.find("Camera keys saved"), std::string::npos) << log;
  EXPECT_EQ(log.find("Quit after"), std::string::npos) << "the key ended the game, not the tick limit";
  const std::string keys = fixtures::read_file(home_file("keycam/k1"));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 1) << keys;

  const std::string view = fixtures::read_file(home_file("screenshot001.txt"));
  EXPECT_NE(view.find(" FPS display ON"), std::string::npos) << view;
  EXPECT_NE(view.find(" Camera keys saved"), std::string::npos) << view;
  EXPECT_NE(view.find(" /nosuch"), std::string::npos) << "the input line keeps the unknown command";
  const std::string quit = fixtures::read_file(home_file("screenshot002.txt"));
  EXPECT_NE(quit.find(" Quorvex\n"), std::string::npos) << quit;
  EXPECT_NE(quit.find(" Press any key to exit or ESC to keep playing"), std::string::npos) << quit;
  EXPECT_EQ(quit.find("Track has been modified"), std::string::npos);
}

}  // namespace
