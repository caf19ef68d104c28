// The time-trial cycle: at each lap line the ghost's lap is measured, the
// player's attempt ends, the lap just recorded may become the new ghost
// ("lastlap.qvdemo" onto "fastlap.qvdemo") and the ghost is loaded again.
#include <cstdio>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

// Ticks between gate passings F - 1 and F + N - 1; 0 when one is missing.
int lap_ticks(const Bike *b) {
  const int f = g_firstlap_len, n = g_normallap_len;
  // With f = 3 and n = 5 this walks gates 2 to 7 and the lap is tick(7) - tick(2). A negative tick
  // at an inner gate also gives 0, so a lap with a skipped gate has no time.
  for (int k = f - 1; k <= f + n - 1; k++)
    if (bike_gate_get_tick(b, k) < 0) return 0;
  return bike_gate_get_tick(b, f + n - 1) - bike_gate_get_tick(b, f - 1);
}

void keep_best(int t) {
  // A best of 0 means none is set yet, so the first positive time is taken; t = 0 is an unmeasured
  // lap and changes nothing.
  if (t > 0 && (t < g_tt_best_lap_ticks || g_tt_best_lap_ticks == 0)) g_tt_best_lap_ticks = t;
}

bool exists(const std::string &name) {
  Stream *s = vfs_open(name.c_str(), "rb");
  if (!s) return false;
  vfs_close(s);
  return true;
}

}  // namespace

int race_copy_fastlap(const char *track_dir) {
  if (!track_dir || !track_dir[0]) return 0;
  const std::string dir = std::string("@") + track_dir + "/";
  Stream *in = vfs_open((dir + "lastlap.qvdemo").c_str(), "rb");
  if (!in) return 0;
  const std::string name = dir + "fastlap.qvdemo", temp = name + ".tmp";
  Stream *out = vfs_replace_begin(name.c_str(), temp.c_str());
  if (!out) {
    vfs_close(in);
    return 0;
  }
  bool ok = true;
  char block[1024];
  for (;;) {
    const int n = stream_read(in, block, (int)sizeof block);
    if (n <= 0) break;
    if (stream_write(out, block, n) != n) {
      ok = false;
      break;
    }
  }
  vfs_close(in);
  // Only a whole copy replaces the ghost.
  return vfs_replace_end(out, name.c_str(), temp.c_str(), ok);
}

void race_time_trial_cycle(int player_lap, int ghost_lap) {
  Bike *ghost = g_riders[1];
  const int f = g_firstlap_len;
  // The ghost must be measured here, since its slot is freed further down. Its lap change feeds
  // the best time alone; the rest of the cycle waits for the player's lap to change.
  if (ghost && bike_lap_get(ghost) != ghost_lap) keep_best(lap_ticks(ghost));
  Bike *player = g_riders[0];
  if (!player || bike_lap_get(player) == player_lap) return;

  // Both gate indexes are read before the slots are freed. Without a ghost gg is -1, so a player
  // at gate 0 or later counts as ahead.
  const int pg = bike_gate_get_index(player), gg = ghost ? bike_gate_get_index(ghost) : -1;
  // Playback is closed and the recording stopped before the demo files are tested, copied and
  // opened again below.
  if (g_race_hooks.demo_play_close) g_race_hooks.demo_play_close();
  if (g_race_hooks.demo_record_tick) g_race_hooks.demo_record_tick(1);
  if (g_race_hooks.demo_record_stop) g_race_hooks.demo_record_stop();
  g_demo_playing = 0;
  g_demo_rider_count = 0;
  for (int s = 1; s < MAX_RIDERS; s++) race_free_slot(s);
  if (g_gate_count <= 0 || !g_loaded_track_dir) return;

  const std::string dir = std::string("@") + g_loaded_track_dir + "/";
  const bool fast = exists(dir + "fastlap.qvdemo");
  const int t = lap_ticks(player);
  g_tt_last_lap_ticks = t;
  keep_best(t);
  // With no ghost file yet, the last lap is copied even when t is 0. Otherwise the player must be
  // strictly ahead: gate 8 against 7 replaces the ghost, 8 against 8 keeps it.
  if (!fast || (pg >= 0 && pg > gg && t > 0)) race_copy_fastlap(g_loaded_track_dir);

  // The gate lap_ticks measures from, so the player and the new ghosts start the lap with the same
  // index.
  const int k = f - 1 > 0 ? f - 1 : 0;
  if (g_race_hooks.demo_play_open && g_race_hooks.demo_play_open()) {
    g_demo_playing = 1;
    // Recorded rider r goes to slot r + 1, because slot 0 is the player's; hence the limit of
    // MAX_RIDERS - 1.
    const int riders = g_demo_rider_count < MAX_RIDERS - 1 ? g_demo_rider_count : MAX_RIDERS - 1;
    for (int r = 0; r < riders; r++) {
      RiderInfo &info = g_demo_riders[r];
      info.model[sizeof info.model - 1] = 0;
      auto text = [](const char *s) { return s[0] ? s : nullptr; };
      Bike *b = bike_create(race_model_alias(info.model), r + 1, info.number, text(info.body),
                            text(info.helmet), text(info.bike), text(info.wheels));
      if (!b) continue;
      g_riders[r + 1] = b;
      g_rider_kind[r + 1] = RIDER_REPLAYED;
      g_slot_rider_info[r + 1] = info;
      if (g_race_hooks.engine_sound_load) g_race_hooks.engine_sound_load(r + 1, b, text(info.bike));
      bike_disable(b);
      bike_gate_set_index(b, k);
      g_demo_rider_slot[r] = r + 1;
    }
  }
  bike_gate_set_index(player, k);
  lines_record_tick(player);
  if (g_race_hooks.demo_record_start) g_race_hooks.demo_record_start();
  if (g_race_hooks.demo_record_tick) g_race_hooks.demo_record_tick(1);
  standings_update();
}
