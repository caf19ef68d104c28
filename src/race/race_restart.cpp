// Race restart: the old race torn down, the clock set, the track (re)loaded
// when needed, the 160 slots filled from a lineup (local human, shuffled
// roster robots, demo riders, remote riders) and placed on the starting
// positions; the time-trial reset in place; the shutdown teardown.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/digest.h"
#include "core/loadscreen.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/texture.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

constexpr const char *kLocalModel = "yz250f(2017)";

bool online() { return g_net_socket != -1; }

// Cuts text that is too long and always ends it with a zero; null becomes an empty string.
void copy_text(char *out, int size, const char *text) {
  std::snprintf(out, (size_t)size, "%s", text ? text : "");
}
const char *or_null(const char *text) { return text && text[0] ? text : nullptr; }

void stop_demos() {
  if (g_race_hooks.demo_play_close) g_race_hooks.demo_play_close();
  g_demo_playing = 0;
  g_demo_rider_count = 0;
}

// The lineup's working state while slots are filled.
struct Lineup {
  int p[ROBOT_ROSTER_SIZE];   // shuffled roster order
  int q = 0;                  // next roster position
  int demo_next = 0;          // next demo rider ordinal
  int remote_next = 0;        // code-5 slots placed so far
};

// The seed is g_tick, so this must run before race_restart sets the clock to zero.
void shuffle_roster(Lineup &l) {
  for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) l.p[i] = i;
  mt_seed((uint32_t)g_tick);
  for (int j = ROBOT_ROSTER_SIZE - 1; j >= 1; j--) {
    // k stays below j, so an entry is always swapped with another one: for j = 5, k is 0 to 4.
    const int k = (int)((mt_next() >> 16) % (uint32_t)j);
    const int t = l.p[j];
    l.p[j] = l.p[k];
    l.p[k] = t;
  }
}

// Roster positions past the 80th start the shuffled order again.
int roster_pos(int q) { return q % ROBOT_ROSTER_SIZE; }

// Swaps the first entry from p[79] down to p[q + 1] that matches into p[q].
template <typename Match>
void prefer_roster(Lineup &l, Match match) {
  // Entries before q already ride and are left alone. Without a match the order stays, and the
  // next shuffled robot rides instead.
  const int q = roster_pos(l.q);
  for (int j = ROBOT_ROSTER_SIZE - 1; j > q; j--)
    if (match(g_robot_roster[l.p[j]])) {
      const int t = l.p[q];
      l.p[q] = l.p[j];
      l.p[j] = t;
      return;
    }
}

// Spawn point and yaw of slot s.
void spawn_point(int s, int code, Lineup &l, float *x, float *z, float *yaw) {
  const int c = g_start_count < MAX_START_POSITIONS ? g_start_count : MAX_START_POSITIONS;
  int index = s;
  if (online()) {
    const int own = g_net_start_gate;
    if (code == LINEUP_HUMAN) {
      index = own == MAX_RIDERS ? 0 : own;
    } else if (code == LINEUP_NET_RIDER) {
      // Remote riders fill the rows from the second on and skip the place taken by the local one:
      // with c = 40 and own = 41 they get 40, 42, 43.
      int m = c + l.remote_next;
      if (own != MAX_RIDERS && own >= c && m >= own) m++;
      index = m;
    }
  }
  // Without starting positions the riders stand in a line from the middle of the terrain, 5 apart.
  if (c <= 0 || index < 0) {
    const float e = g_terrain->extent;
    *x = e / 2 + 5.0f * (float)(index < 0 ? 0 : index);
    *z = e / 2;
    *yaw = 0.0f;
    return;
  }
  // Places beyond the first row repeat the same positions 10 further back: with 40 starts, index
  // 45 is position 5 in row 1, moved back 10.625.
  const int i = index % c, row = index / c;
  const float a = g_start_angles[i];
  const float back = 10.0f * ((float)row + 1.0f / 16.0f);
  *x = g_start_positions[i][0] + back * std::sin(a);
  *z = g_start_positions[i][2] + back * std::cos(a);
  *yaw = a;
}

// Fills slot s from its code; the slot is left empty when nothing rides.
void lineup_slot(int s, int code, Lineup &l) {
  RiderInfo info{};
  int kind = RIDER_REPLAYED;
  const char *personality = nullptr;
  // The special robot codes only reorder the roster and then turn into LINEUP_ROBOT, so the robot
  // branch below handles them all.
  if (code == LINEUP_ROBOT_125 || code == LINEUP_ROBOT_250) {
    const char *want = code == LINEUP_ROBOT_125 ? "125" : "250";
    prefer_roster(l, [&](const RobotRosterEntry &e) { return std::strstr(e.model, want) != nullptr; });
    code = LINEUP_ROBOT;
  } else if (code >= LINEUP_ROBOT_NUMBER) {
    char text[16];
    // The number is compared as text, so 7 matches "7" but not "07".
    std::snprintf(text, sizeof text, "%d", code - LINEUP_ROBOT_NUMBER);
    prefer_roster(l, [&](const RobotRosterEntry &e) { return !std::strcmp(e.number, text); });
    code = LINEUP_ROBOT;
  }
  if (code == LINEUP_EMPTY) {
    // An empty slot takes the next demo rider, if a demo brought any; g_demo_rider_slot keeps
    // which slot each one got.
    if (l.demo_next >= g_demo_rider_count || l.demo_next >= MAX_RIDERS) return;
    info = g_demo_riders[l.demo_next];
    g_demo_rider_slot[l.demo_next++] = s;
  } else if (code == LINEUP_HUMAN) {
    kind = RIDER_LOCAL;
    if (online()) {
      info = g_slot_rider_info[s];
    } else {
      const bool listed = bike.options && bike.selected >= 0 && bike.selected < bike.count;
      copy_text(info.model, sizeof info.model, listed ? bike.options[bike.selected] : kLocalModel);
      copy_text(info.number, sizeof info.number, number.text);
      copy_text(info.name, sizeof info.name, name.text);
      if (g_race_hooks.local_rider) g_race_hooks.local_rider(&info);
    }
  } else if (code == LINEUP_ROBOT) {
    kind = RIDER_ROBOT;
    const RobotRosterEntry &e = g_robot_roster[l.p[roster_pos(l.q)]];
    personality = e.personality;
    copy_text(info.model, sizeof info.model, e.model);
    copy_text(info.number, sizeof info.number, e.number);
    copy_text(info.body, sizeof info.body, e.body);
    copy_text(info.helmet, sizeof info.helmet, e.helmet);
    copy_text(info.bike, sizeof info.bike, e.bike);
    copy_text(info.wheels, sizeof info.wheels, e.wheels);
  } else if (code == LINEUP_NET_RIDER) {
    // Remote riders' details are still here when online, because race_restart then skips clearing
    // this table.
    info = g_slot_rider_info[s];
  } else {
    return;   // not a lineup code: the slot stays empty
  }
  // Remote riders take their place before the counter moves on.
  float x, z, yaw;
  spawn_point(s, code, l, &x, &z, &yaw);
  // Counted even if bike_create fails below, so the place stays reserved.
  if (code == LINEUP_NET_RIDER) l.remote_next++;

  // A struct copied whole from the demo or slot table may lack the ending zero.
  info.model[sizeof info.model - 1] = 0;
  Bike *b = bike_create(race_model_alias(info.model), s, info.number, or_null(info.body),
                        or_null(info.helmet), or_null(info.bike), or_null(info.wheels));
  // l.q does not move here, so the next robot slot can still use this roster entry.
  if (!b) {
    g_rider_kind[s] = RIDER_REPLAYED;
    return;
  }
  g_riders[s] = b;
  g_rider_kind[s] = kind;
  if (kind == RIDER_ROBOT) copy_text(info.name, sizeof info.name, "Roborider");
  g_slot_rider_info[s] = info;
  if (g_race_hooks.engine_sound_load) g_race_hooks.engine_sound_load(s, b, or_null(info.bike));

  race_place_bike(b, x, z, yaw);
  if (kind == RIDER_LOCAL) {
    const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
    for (int k = 0; k < 3; k++) g_local_start_pos[k] = (float)p[k];
    g_false_start_ticks = 0;
    bike_enable(b);
  } else if (kind == RIDER_REPLAYED) {
    bike_disable(b);
    bike_set_roll_damping(b, 100);
    bike_set_full_lock_speed(b, 5);
    bike_set_restricted_lock_speed(b, 50);
    bike_set_restricted_lock_angle(b, 0.0436332f);
  } else {
    bike_enable(b);
    if (g_race_hooks.robot_set_personality)
      g_race_hooks.robot_set_personality(b, g_practice_mode ? "tester" : personality);
    l.q++;
  }
}

// The old track is gone after a failed load: nothing may point at it.
void forget_track() {
  g_loaded_track_dir = nullptr;
  g_lines_file_current = -1;
}

// The track folder this restart wants; NULL when none is known.
const char *chosen_track(int load_demo) {
  // A demo's track comes first, then the net game's, then the selected one. Opening the demo also
  // sets g_demo_playing, which race_restart reads once the track is loaded.
  if (load_demo && g_race_hooks.demo_play_open && g_race_hooks.demo_play_open()) {
    g_demo_playing = 1;
    if (g_race_hooks.demo_track) return g_race_hooks.demo_track();
  }
  if (online()) return g_race_hooks.net_track ? g_race_hooks.net_track() : nullptr;
  if (g_race_hooks.selected_track) return g_race_hooks.selected_track();
  return g_track_dir;
}

// 1 with the chosen track loaded.
int load_track(const char *name) {
  if (!name) name = g_loaded_track_dir;
  if (!name || !name[0]) {
    if (g_loaded_track_dir) track_unload();
    forget_track();
    return 0;
  }
  // The order of the tests matters: g_terrain is looked at only when a track is loaded. Online,
  // ground with change_flags set is loaded afresh even if the name is the same.
  const bool reload = !g_loaded_track_dir || std::strcmp(name, g_loaded_track_dir) != 0 ||
                      g_erode_switched_on || (online() && g_terrain->change_flags != 0);
  g_erode_switched_on = 0;
  if (!reload) return 1;
  const char *pooled = strpool_intern(name);
  if (g_loaded_track_dir) track_unload();
  g_loaded_track_dir = nullptr;
  g_tex_serial++;
  g_model_serial++;
  g_tex_memory = 0;
  g_track_dir = pooled;
  if (!track_load()) {
    track_unload();   // what the failed load had made already
    forget_track();
    return 0;
  }
  // Set only after success, so a non-null g_loaded_track_dir means that there is a track to
  // unload.
  g_loaded_track_dir = pooled;
  return 1;
}

// Lines belong to a loaded track with its database; else they would go to
// no folder or blank what was learnt.
void write_lines() {
  // Must run before lines_clear_all and before load_track changes the loaded folder, or the lines
  // would be lost or go to the wrong track.
  if (g_loaded_track_dir && g_lines && g_lines_file_current >= 0 && g_lines_file_current < 3 &&
      g_race_hooks.lines_write_file)
    g_race_hooks.lines_write_file(g_lines_file_current);
}

void empty_all_slots() {
  zapl_log("Deallocating bikes\n");
  for (int s = 0; s < MAX_RIDERS; s++) race_free_slot(s);
  g_standings_count = 0;
  zapl_log("Finished deallocating bikes\n");
}

}  // namespace

void race_free_slot(int s) {
  if (s < 0 || s >= MAX_RIDERS) return;
  if (g_race_hooks.engine_sound_release) g_race_hooks.engine_sound_release(s);
  if (g_riders[s]) bike_destroy(g_riders[s]);
  g_riders[s] = nullptr;
  g_rider_kind[s] = RIDER_REPLAYED;
  history_clear(s);   // the next rider of the slot (a new ghost) starts afresh
}

void race_place_bike(Bike *b, float x, float z, float yaw) {
  const Terrain *t = g_terrain;
  float y = 0.0f, limit = 8.0f;
  if (t && t->heights && t->side > 0 && t->cell_size > 0) {
    // Turns a coordinate into a grid index kept within 0 to side - 1; a NaN fails both tests and
    // becomes 0. With cells of 4, 10 gives 2.
    auto grid = [&](float v) {
      const float c = v / t->cell_size;
      return c >= (float)(t->side - 1) ? t->side - 1 : c > 0.0f ? (int)c : 0;
    };
    y = t->heights[grid(x) + grid(z) * t->side];
    limit = t->max_height + 8.0f;
  }
  // Raised in quarter feet until free, but never past the highest ground
  // and a bike's height, so no height field holds the restart.
  for (int n = 0;; n++) {
    // Each try starts from the reset pose, as otherwise the turns and moves would add up.
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, yaw);
    bike_translate(b, x, y, z);
    if (!bike_collide_ground(b)) break;
    y += 0.25f;
    // The negated test also stops on a NaN height, and the count stops it when y is so large that
    // adding 0.25 changes nothing, as in a float past 8388608.
    if (!(y <= limit) || n >= 65536) break;
  }
}

// Tears down, sets the clock, loads the track, seats the riders and then settles laps, view and
// camera; each stage uses what the earlier ones left. A null lineup means a time trial; otherwise
// it must hold MAX_RIDERS codes. A duration of 0 makes it a race over laps.
void race_restart(const int *lineup, int load_demo, int record_demo, int duration_ticks,
                  int extra_laps, int lines_level) {
  if (g_race_hooks.series_record_event) g_race_hooks.series_record_event();
  loadscreen_show("Resetting...");
  zapl_log("Resetting\n");
  g_loadscreen_max_delay = 0;

  Lineup l;
  shuffle_roster(l);

  loadscreen_show_logged("Remembering lines");
  if (g_loaded_track_dir) {
    write_lines();
    if (g_race_hooks.lines_clear_all) g_race_hooks.lines_clear_all();
    stop_demos();
  }
  loadscreen_done("Remembering lines");
  if (g_race_hooks.demo_record_stop) g_race_hooks.demo_record_stop();
  stop_demos();

  loadscreen_show_logged("Cleaning up");
  empty_all_slots();
  loadscreen_done("Cleaning up");

  g_tick = 0;
  g_race_duration_ticks = duration_ticks;
  g_race_extra_laps = extra_laps;
  g_race_ready_tick = (int)(5.0 / g_tick_seconds);
  if (online()) {
    g_erode_strength = -1;
    g_race_start_tick = g_net_race_start_tick;
  } else {
    g_erode_strength = g_erode_option;
    // u is at least 0 and below 1, so the start falls 13 to 15 seconds in. For a tick of 1/128 s
    // and u = 0.5 that is 14 s, or tick 1792.
    const double u = (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    g_race_start_tick = (int)((1.0 / g_tick_seconds) * (13.0 + 2.0 * u));
  }
  g_time_trial = lineup == nullptr;
  if (!online()) {
    for (RiderInfo &info : g_slot_rider_info) info = RiderInfo{};
    for (unsigned &t : g_slot_last_state_tick) t = 0;
    if (g_race_hooks.net_clear_slots) g_race_hooks.net_clear_slots();
    if (g_race_hooks.history_clear_all) g_race_hooks.history_clear_all();
  }

  // A failed load ends the restart with no track and empty slots; stop_demos also undoes what
  // chosen_track set.
  if (!load_track(chosen_track(load_demo))) {
    stop_demos();
    return;
  }
  if (online()) g_terrain->height_lock = 1;

  int codes[MAX_RIDERS] = {};
  if (g_time_trial) {
    g_tt_last_lap_ticks = 0;
    g_tt_best_lap_ticks = 0;
    codes[0] = LINEUP_HUMAN;
    // 300 seconds is well past the offline start of at most 15, so the rider need not wait for it.
    g_tick = (int)(300.0 / g_tick_seconds);
  } else {
    std::memcpy(codes, lineup, sizeof codes);
  }
  int first = MAX_RIDERS;
  for (int s = 0; s < MAX_RIDERS && first == MAX_RIDERS; s++)
    if (codes[s] != 0) first = s;
  // During a demo an all-empty lineup is left so for the demo riders to fill; otherwise one robot
  // goes into slot 0.
  if (g_demo_playing) {
    g_viewed_slot = first == MAX_RIDERS ? 0 : first;
  } else if (first == MAX_RIDERS) {
    codes[0] = LINEUP_ROBOT;
  } else {
    g_viewed_slot = first;
  }
  // There is one local rider: the first human keeps the seat and the view, and later ones become
  // empty slots.
  bool human = false;
  for (int &c : codes)
    if (c == LINEUP_HUMAN) {
      if (human) c = LINEUP_EMPTY;
      else g_viewed_slot = (int)(&c - codes);
      human = true;
    }

  g_lines_file_current = lines_level >= 0 && lines_level < 3 ? lines_level : 0;
  if (g_race_hooks.lines_load_file) g_race_hooks.lines_load_file(g_lines_file_current);
  loadscreen_show_logged("Analyzing lines");
  if (g_race_hooks.lines_prune_crowded) g_race_hooks.lines_prune_crowded();
  if (g_race_hooks.robot_plan_all) g_race_hooks.robot_plan_all();
  loadscreen_done("Analyzing lines");

  loadscreen_show_logged_reset("Loading bikes");
  // Slots must be filled in rising order, because the counters in l deal out robots, demo riders
  // and remote places as they go.
  for (int s = 0; s < MAX_RIDERS; s++) {
    loadscreen_progress("Loading bikes");
    lineup_slot(s, codes[s], l);
  }
  loadscreen_done("Loading bikes");
  if (g_race_hooks.history_clear_all) g_race_hooks.history_clear_all();

  if (record_demo && g_race_hooks.demo_record_start) g_race_hooks.demo_record_start();
  particles_reset();
  if (g_race_hooks.lines_reset_picks) g_race_hooks.lines_reset_picks();
  char text[64];
  std::snprintf(text, sizeof text, "%d MB texture memory used\n", (int)(g_tex_memory >> 20));
  console_print(text);
  tex_purge(0);
  model_purge(0);

  // A played demo has set the recorded race's length by now.
  if (g_race_duration_ticks == 0) {
    // Halfway rounds up, so 5 laps give 3. With a time limit both laps are set out of practical
    // reach, and the lap count alone does not end the race.
    g_race_final_lap = g_race_extra_laps;
    g_race_halfway_lap = (g_race_extra_laps + 1) / 2;
  } else {
    g_race_final_lap = 1000000;
    g_race_halfway_lap = 1000000;
  }
  for (int i = 0; i < MAX_START_POSITIONS; i++) {
    g_start_gate_lift[i] = 1.0f;
    g_start_gate_lift_speed[i] = 0.0f;
  }
  if (g_time_trial) race_reset_to_track();
  zapl_log("Max loading delay was %f (%s)\n", g_loadscreen_max_delay, g_loadscreen_slowest);

  if (g_race_hooks.demo_record_tick) g_race_hooks.demo_record_tick(1);
  if (g_race_hooks.demo_play_tick) g_race_hooks.demo_play_tick();
  g_results_frozen = 0;
  standings_update();
  const int v = g_viewed_slot;
  // The chosen slot may have stayed empty, for instance after bike_create failed; the view then
  // moves to the first in the standings.
  if ((v < 0 || v >= MAX_RIDERS || !g_riders[v]) && g_standings_count > 0)
    g_viewed_slot = g_standings[0].slot;
  if (g_contact_group) dJointGroupEmpty((dJointGroupID)g_contact_group);
  if (g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS && g_riders[g_viewed_slot]) {
    Bike *b = g_riders[g_viewed_slot];
    if (g_rider_kind[g_viewed_slot] == RIDER_LOCAL) setup_apply(b);
    if (g_race_hooks.free_camera_at) {
      const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
      const float at[3] = {(float)p[0], (float)p[1] + 5.0f, (float)p[2]};
      g_race_hooks.free_camera_at(at);
    }
  }
  mem_adjust_working_set();
}

// Keeps only slot 0 and puts its rider near the end of the first lap, so that a short run leads
// into the next lap.
void race_reset_to_track(void) {
  stop_demos();
  if (g_race_hooks.demo_record_tick) g_race_hooks.demo_record_tick(1);
  if (g_race_hooks.demo_record_stop) g_race_hooks.demo_record_stop();
  for (int s = 1; s < MAX_RIDERS; s++) race_free_slot(s);
  Bike *player = g_riders[0];
  const int f = g_firstlap_len, n = g_normallap_len;
  if (!player || g_gate_count <= 0 || !g_gates || !g_lap_gates || f + n <= 0) return;
  // With a first lap of 12 entries k is 9, which leaves passings 9, 10 and 11 before the lap line
  // is behind the rider. Short first laps start at 0.
  const int k = f - 3 > 0 ? f - 3 : 0;
  const int index = k < f ? k : (n > 0 ? f + (k - f) % n : 0);
  int gate = g_lap_gates[index];
  if (gate >= GATE_UNCOUNTED) gate -= GATE_UNCOUNTED;
  if (gate < 0 || gate >= g_gate_count) return;
  // A gate direction of (0, -1) gives atan2(0, 1) = 0, the yaw that faces -z.
  const TimingGate &g = g_gates[gate];
  // Facing the way riders pass the gate (yaw 0 faces -z).
  race_place_bike(player, g.x, g.z, std::atan2(-g.dir_x, -g.dir_z));
  if (g_contact_group) dJointGroupEmpty((dJointGroupID)g_contact_group);
  bike_gate_set_index(player, k);
  g_tt_last_lap_ticks = 0;
  standings_update();
}

// The order counts: lines are written while their track is still loaded, and contacts and bikes go
// before the world that holds them.
void race_free_all(void) {
  if (g_race_hooks.series_record_event) g_race_hooks.series_record_event();
  write_lines();
  if (g_race_hooks.lines_clear_all) g_race_hooks.lines_clear_all();
  if (g_contact_group) dJointGroupDestroy((dJointGroupID)g_contact_group);
  g_contact_group = nullptr;
  empty_all_slots();
  stop_demos();
  if (g_race_hooks.demo_record_stop) g_race_hooks.demo_record_stop();
  if (g_loaded_track_dir) track_unload();
  g_loaded_track_dir = nullptr;
  g_lines_file_current = -1;
  if (g_ode_world) dWorldDestroy((dWorldID)g_ode_world);
  bike_world_threads_forget();
  g_ode_world = nullptr;
}
