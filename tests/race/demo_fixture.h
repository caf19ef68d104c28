// Demo tests: the race fixture with the demo hooks in and the sample tracks
// listed, a walker that splits a demo file into header and packets, and
// writers of hand-made demo bytes.
#pragma once
#include "race/race_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/mem.h"

namespace demo_test {

using namespace race_test;

struct Packet {
  int64_t start;
  uint32_t length;
  int tick;
  int type;
  std::string payload;
};

struct DemoFile {
  std::vector<std::string> header;   // lines without their newlines
  int64_t data_start = 0;
  std::vector<Packet> packets;
  bool tiles = false;                // the packets end exactly at the end of the file
};

inline uint32_t get_u32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; k--) v = v << 8 | (uint8_t)s[at + (size_t)k];
  return v;
}
inline std::string u32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; k++) s[(size_t)k] = (char)(v >> (8 * k));
  return s;
}

// Header lines: the magic line, the track, then `riders` blocks of 4 lines.
inline DemoFile walk_demo(const std::string &bytes, int riders) {
  DemoFile d;
  size_t at = 0;
  for (int i = 0; i < 2 + 4 * riders; i++) {
    const size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) return d;
    d.header.push_back(bytes.substr(at, nl - at));
    at = nl + 1;
  }
  d.data_start = (int64_t)at;
  uint32_t prev = 0;
  while (at + 9 <= bytes.size()) {
    Packet p;
    p.start = (int64_t)at;
    p.length = get_u32(bytes, at) ^ prev;
    p.tick = (int)get_u32(bytes, at + 4);
    p.type = (uint8_t)bytes[at + 8];
    if (at + 9 + p.length > bytes.size()) return d;
    p.payload = bytes.substr(at + 9, p.length);
    d.packets.push_back(p);
    prev = p.length;
    at += 9 + p.length;
  }
  d.tiles = at == bytes.size();
  return d;
}

// One packet as the writer chains it after a payload of `prev` bytes.
inline std::string packet(uint32_t prev, int tick, int type, const std::string &payload,
                          uint32_t length_field_override = 0, bool override_length = false) {
  const uint32_t length = (uint32_t)payload.size();
  return u32(override_length ? length_field_override : length ^ prev) + u32((uint32_t)tick) +
         std::string(1, (char)type) + payload;
}
inline std::string entry(int ordinal, int tick, const std::string &frame) {
  return std::string(1, (char)ordinal) + u32((uint32_t)tick) + frame;
}

inline std::string game_binary() {
  const std::string mkdata = QV_MKDATA;
  return mkdata.substr(0, mkdata.rfind('/') + 1) + "quorvex";
}

// The built game beside mkdata, and its log after a run of `ticks` loop ticks with these arguments.
inline std::string run_game(const std::string &game, const std::string &home, std::vector<std::string> args,
                     long ticks, const char *script = nullptr) {
  args.insert(args.begin(), game_binary());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
    setenv("QV_NO_MESSAGE_BOX", "1", 1);
    setenv("QV_QUIT_AFTER_TICKS", std::to_string(ticks).c_str(), 1);
    if (script) setenv("QV_KEY_SCRIPT", script, 1);
    else unsetenv("QV_KEY_SCRIPT");
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return fixtures::read_file(home + "/Quorvex/lastlog.txt");
}

struct DemoRace : RaceTrack {
  std::string demo_dir() { return home() + "/Quorvex/demos"; }
  std::string path_arg;
  void SetUp() override {
    RaceTrack::SetUp();
    demo_hooks_install();
    g_race_hooks.robot_tick = race_standin_rider;
    grow_init(&g_track_names, (int)sizeof(TrackName));
    for (const char *dir : {"testtrack", "valley"}) {
      TrackName t = {dir, dir};
      grow_append(&g_track_names, &t);
    }
    g_demo_backups = 0;
    g_demo_path_arg = nullptr;
  }
  void TearDown() override {
    g_demo_path_arg = nullptr;
    RaceTrack::TearDown();
    grow_free(&g_track_names);
    g_accurate_skip = 0;
    std::system(("rm -rf '" + demo_dir() + "'").c_str());
  }
  // A race of robots recorded into "@demos/default.qvdemo" for `ticks`.
  void record_robots(int robots, int ticks, int laps = 2) {
    std::vector<int> codes((size_t)robots, LINEUP_ROBOT);
    int lineup[MAX_RIDERS] = {};
    for (int i = 0; i < robots; i++) lineup[i] = codes[(size_t)i];
    race_restart(lineup, 0, 1, 0, laps, 0);
    run(ticks);
    demo_record_stop();
  }
  std::string recorded() { return fixtures::read_file(demo_dir() + "/default.qvdemo"); }
  // Plays the file at `path` (a plain path) with a lineup of zeros.
  void play(const std::string &path, int laps = 10) {
    path_arg = path;
    g_demo_path_arg = path_arg.c_str();
    int zeros[MAX_RIDERS] = {};
    race_restart(zeros, 1, 0, 0, laps, 0);
    g_demo_path_arg = nullptr;
  }
};

}  // namespace demo_test
