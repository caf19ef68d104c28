// The built game on the sample data: the Chat key opens the console, typed
// commands take effect (log and files), and the quit screen ends the game
// on a key press. Keys come from the key script one a frame (4 ticks at 32
// frames a second); screenshots bring their text records.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/menu_accept_fixture.h"

namespace {

using menu_accept::keys_from;
using menu_accept::repeat;
using menu_accept::operator+;

const std::string kChat = "#0x1014", kEnter = "#0x101c", kEsc = "#0x1001", kDown = "#0x1150";

// Typed characters arrive as their own codes.
std::vector<std::string> typed(const std::string &text)
{
  std::vector<std::string> keys;
  for (char c : text) {
    char code[8];
    snprintf(code, sizeof code, "#%d", (unsigned char)c);
    keys.push_back(code);
  }
  return keys;
}

struct ConsoleAccept : menu_accept::MenuAccept {};

TEST_F(ConsoleAccept, TypedCommandsTakeEffectAndTheQuitScreenEndsTheGame)
{
  // Esc closes the main menu open at start; the Chat key opens the console.
  const std::vector<std::string> console = std::vector<std::string>{kEsc, kChat} + typed("/togglefps") +
                                           std::vector<std::string>{kEnter} + typed("/addkey") +
                                           std::vector<std::string>{kEnter} + typed("/writekeys k1") +
                                           std::vector<std::string>{kEnter} + typed("/nosuch") +
                                           std::vector<std::string>{kEnter};
  const long shot1 = 64 + 4 * (long)console.size();
  // Esc twice: the console closes, the main menu opens; eight rows down is "Quit".
  const std::vector<std::string> to_quit = std::vector<std::string>{kEsc, kEsc} + repeat(kDown, 8) +
                                           std::vector<std::string>{kEnter};
  const long shot2 = shot1 + 4 + 4 * (long)to_quit.size();
  const std::string script = keys_from(64, console) + std::to_string(shot1) + ":shot;" +
                             keys_from(shot1 + 4, to_quit) + std::to_string(shot2) + ":shot;" +
                             keys_from(shot2 + 4, {"#120"});   // any key ends the game
  run(shot2 + 2000, script);
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(logged("FPS display ON")) << log;
  EXPECT_TRUE(logged("Keyframe added")) << log;
  EXPECT_TRUE(logged("Camera keys saved")) << log;
  EXPECT_FALSE(logged("Quit after")) << "the key ended the game, not the tick limit";
  const std::string keys = fixtures::read_file(home_file("keycam/k1"));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 1) << keys;

  const std::string view = fixtures::read_file(home_file("screenshot001.txt"));
  EXPECT_NE(view.find(" FPS display ON"), std::string::npos) << view;
  EXPECT_NE(view.find(" Camera keys saved"), std::string::npos) << view;
  EXPECT_TRUE(menu_accept::parse_record(view).find("/nosuch")) << "the input line keeps the unknown command";
  const menu_accept::Record quit = record(2);
  EXPECT_TRUE(quit.find("Quorvex"));
  EXPECT_TRUE(quit.find("Press any key to exit or ESC to keep playing"));
  EXPECT_FALSE(quit.find("Track has been modified since last save!  Think about it!!!"));
}

}  // namespace
