// Demo files played and sought in a real race on the test track (loaded by
// the first race and kept): part 0 is the demo, part 1 the seek script, of
// which each byte is 32 ticks of racing when 0, switches accurate skipping
// when 0x80, else seeks by (signed byte)/16 seconds. Every slot is emptied
// after each input; the test build frees the whole world.
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "race/race.h"

namespace {

constexpr size_t kScriptMax = 8;
// Play, forward 14 s (past a recorded race's gate drop), play, back half a
// second, back 7 s, switch accurate skipping, forward 4 s.
const unsigned char kDefaultScript[] = {0, 112, 112, 0, 0xf8, 0x90, 0x80, 64};

}  // namespace

QV_FUZZ_TARGET(demoseek) {
  fuzz_race_world_up();
  const std::vector<std::string> parts = fuzz_split(data, size);
  fuzz_put("demos/fz.qvdemo", parts[0]);
  g_demo_path_arg = "@demos/fz.qvdemo";
  // Only a demo whose header reads starts a race (else the restart would
  // line up a robot on the selected track).
  const bool opens = g_race_hooks.demo_play_open();
  g_race_hooks.demo_play_close();
  if (opens) {
    int zeros[MAX_RIDERS] = {};
    race_restart(zeros, 1, 0, 0, 10, 0);
    const std::string script = parts.size() > 1 ? parts[1].substr(0, kScriptMax)
                                                : std::string((const char *)kDefaultScript, sizeof kDefaultScript);
    for (unsigned char b : script) {
      if (!g_demo_playing) break;
      if (b == 0) {
        for (int t = 0; t < 32; t++) race_step();
      } else if (b == 0x80) {
        g_accurate_skip = !g_accurate_skip;
      } else {
        demo_seek((double)(signed char)b / 16.0);
      }
    }
  }
  fuzz_race_reset();
#ifndef QV_FUZZ_MAIN
  fuzz_race_world_down();
#endif
  return 0;
}
