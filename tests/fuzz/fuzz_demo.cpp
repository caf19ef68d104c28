// Demo files: the header and rider blocks read, then the packets (or the
// old versions' records) played over 600 ticks without a race, the riders
// mapped to slots so the states reach the histories.
#include <string>

#include "core/mem.h"
#include "fuzz/fuzz_common.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

void set_catalogue(void) {
  static const TrackName names[] = {{"testtrack", "Test Track"}};
  static GrowArray list = {};
  if (!list.items) {
    grow_init(&list, sizeof(TrackName));
    for (const TrackName &t : names) grow_append(&list, &t);
  }
  g_track_names = list;
}

}  // namespace

QV_FUZZ_TARGET(demo) {
  set_catalogue();
  fuzz_put("demos/fz.qvdemo", data, size);
  g_demo_path_arg = "@demos/fz.qvdemo";
  g_tick = 0;
  if (g_race_hooks.demo_play_open == nullptr) demo_hooks_install();
  if (g_race_hooks.demo_play_open()) {
    for (int r = 0; r < MAX_RIDERS; r++) g_demo_rider_slot[r] = r;
    for (int t = 0; t < 600 && !g_demo_data_ended; t++, g_tick++) g_race_hooks.demo_play_tick();
    g_race_hooks.demo_play_close();
  }
  g_race_hooks.history_clear_all();
  g_demo_path_arg = nullptr;
  g_track_names = GrowArray{};
  g_tick = 0;
  return 0;
}
