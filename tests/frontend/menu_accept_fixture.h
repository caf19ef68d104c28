// What the game-run menu tests share: the text records of screenshots,
// key scripts of one key a frame, and the fixture that runs the built game
// on the sample data under a display server of its own.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/game_run_fixture.h"

namespace menu_accept {

using game_run::game_binary;
using game_run::Shot;

// One text of a record line: "x0 y0 x1 y1 r g b a text".
struct Text {
  float box[4] = {};
  float colour[4] = {};
  std::string text;
};
struct Record {
  bool read = false;
  int tick = -1;
  std::vector<Text> texts;
  // The match is exact and the first one wins. The pointer leads into texts, so hold the Record in
  // a variable for as long as the result is used.
  const Text *find(const std::string &what) const
  {
    for (const Text &t : texts)
      if (t.text == what)
        return &t;
    return nullptr;
  }
};

// Without a leading "tick N" line the result keeps read false and no texts, which tells a missing
// or malformed record from one that merely lists nothing.
inline Record parse_record(const std::string &body)
{
  Record r;
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || sscanf(line.c_str(), "tick %d", &r.tick) != 1)
    return r;
  r.read = true;
  while (std::getline(in, line)) {
    Text t;
    int used = 0;
    // %n stores the characters consumed and is not counted in the result, so 8 means all the
    // numbers were read. The blank before it skips the separator: "1 2 3 4 1 1 1 1 Quit" gives
    // used 16 and the text "Quit".
    if (sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %n", &t.box[0], &t.box[1], &t.box[2],
               &t.box[3], &t.colour[0], &t.colour[1], &t.colour[2], &t.colour[3], &used) < 8)
      continue;
    t.text = line.substr((size_t)used);
    r.texts.push_back(t);
  }
  return r;
}

inline const char *const kMainLabels[] = {"New Race",   "Playback Race", "Points Series",
                                   "Time Trial", "Multiplayer",   "Bike Setup",
                                   "Graphics/Sound Setup", "Customize Controls", "Quit"};
inline const char kNotice[] = "Although this software depicts real objects and places, it is not";

// "T:name:1" for each key, one a frame (4 ticks) from tick `from`.
inline std::string keys_from(long from, const std::vector<std::string> &names)
{
  std::string s;
  // From tick 8, the names "a" and "b" give "8:a:1;12:b:1;". The spacing matches start(), which
  // locks the game to 32 frames a second.
  for (size_t i = 0; i < names.size(); i++)
    s += std::to_string(from + 4 * (long)i) + ":" + names[i] + ":1;";
  return s;
}
inline std::vector<std::string> repeat(const std::string &name, int n)
{
  return std::vector<std::string>((size_t)n, name);
}
// Both operands are standard library types, so argument lookup does not find this operator;
// callers need to be in this namespace or name it with a using declaration.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct MenuAccept : game_run::GameTest {
  int status = -1;
  std::string log;
  std::unique_ptr<game_run::PrivateX> x;

  void SetUp() override
  {
    GameTest::SetUp();
    // A skip or failed assertion in the base SetUp returns only from that function, so it has to
    // be checked here before a server is started.
    if (IsSkipped() || HasFatalFailure())
      return;
    x.reset(new game_run::PrivateX());
    if (x->name.empty())
      GTEST_SKIP() << "no X server of our own (Xvfb)";
    write_config("");
  }
  // An xdotool command on our server; its exit status.
  int xdotool(const std::string &args)
  {
    return system(("DISPLAY=" + x->name + " xdotool " + args).c_str());
  }
  void write_config(const std::string &extra)
  {
    fixtures::write_file(home_file("config"), "video_mode=Windowed\ntrack=testtrack\n" + extra);
  }
  Record record(int n)
  {
    char name[32];
    // Number 7 gives "screenshot007.txt"; shot(7) reads the picture of the same number.
    snprintf(name, sizeof name, "screenshot%03d.txt", n);
    return parse_record(fixtures::read_file(home_file(name)));
  }
  Shot shot(int n)
  {
    char name[32];
    snprintf(name, sizeof name, "screenshot%03d.png", n);
    return game_run::read_shot(home_file(name));
  }
  std::string config() { return fixtures::read_file(home_file("config")); }
  // The added newlines make only whole lines match, the first one included: "laps=1" is not found
  // in "laps=10".
  bool config_has(const std::string &line) { return ("\n" + config()).find("\n" + line + "\n") != std::string::npos; }

  pid_t start(long ticks, const std::string &script, std::vector<std::string> extra = {})
  {
    std::vector<std::string> args = {game_binary(), "--nosound", "--depth", "32", "--zdepth",
                                      "24", "--lock-fps", "32", "--debug"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Env holds bare pointers, so this string must have a name and outlive the spawn call. The
    // child works on its own copy after the fork.
    const std::string quit = std::to_string(ticks);
    return spawn(args, "/dev/null", {{"DISPLAY", x->name.c_str()},
                                     {"QV_TEXT_DUMP", "1"},
                                     {"QV_QUIT_AFTER_TICKS", quit.c_str()},
                                     {"QV_KEY_SCRIPT", script.c_str()}});
  }
  // Waits for the game to end before reading the log, so the log is complete. A test that must act
  // on the running game calls start(), does its work, then calls this.
  void finish(pid_t pid)
  {
    status = wait_status(pid);
    log = fixtures::read_file(home_file("lastlog.txt"));
  }
  void run(long ticks, const std::string &script, std::vector<std::string> extra = {})
  {
    finish(start(ticks, script, extra));
  }
  // Searches the text loaded by the last finish(); before that the log is empty.
  bool logged(const std::string &what) const { return log.find(what) != std::string::npos; }
};

}  // namespace menu_accept
