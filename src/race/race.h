// Race control's face: the rider slots and their kinds, the race clock, the
// per-tick race step, the player's controls, race restart with its lineup
// and roster, the time-trial cycle, teardown and the state digest.
// Ticks are 1/128 s; lengths in feet. Main thread only.
#pragma once
#include <cstdint>

#include "globals/globals.h"

struct Bike;

// ---- Rider slots -----------------------------------------------------------------

enum RiderKind {
  RIDER_LOCAL = 0,      // the local human
  RIDER_REPLAYED = 1,   // driven from the state history (network, demo, ghost); also empty
  RIDER_ROBOT = 2,
};
extern int g_rider_kind[MAX_RIDERS];
extern int g_viewed_slot;   // the rider cameras, HUD and controls follow

// Lineup codes, one per slot, handed to race_restart.
enum {
  LINEUP_EMPTY = 0,           // the next demo rider, else empty
  LINEUP_HUMAN = 1,           // the local human (first such slot only)
  LINEUP_ROBOT = 2,           // next robot of the shuffled roster
  LINEUP_ROBOT_125 = 3,       // next robot, preferring a "125" model
  LINEUP_ROBOT_250 = 4,       // next robot, preferring a "250" model
  LINEUP_NET_RIDER = 5,       // a remote rider from the rider-info tables
  LINEUP_ROBOT_NUMBER = 1000, // + N: the roster robot numbered N, while free
};
extern int g_lineup[MAX_RIDERS];   // the front end's table

// Per-slot rider information: what the network client receives, what demo
// riders carry, and the display names of all riders.
// Each text field holds what its setting holds: model and name 63
// characters, number 3, texture references 127.
constexpr int RIDER_TEXT_SIZE = 128;
struct RiderInfo {
  char model[64];
  char number[8];
  char name[64];
  char body[RIDER_TEXT_SIZE], helmet[RIDER_TEXT_SIZE];
  char bike[RIDER_TEXT_SIZE], wheels[RIDER_TEXT_SIZE];
};
extern RiderInfo g_slot_rider_info[MAX_RIDERS];

// ---- Race clock (g_tick, g_race_start_tick, g_race_final_lap: globals) -------------

extern int g_race_ready_tick;       // 5 s after the reset
extern int g_race_duration_ticks;   // 0 = a lap race
extern int g_race_extra_laps;
extern int g_race_halfway_lap;      // 1000000 while undecided
extern int g_results_frozen;        // race over
extern int g_time_trial;            // the race was started with no lineup

// Start-gate bars: lift 1 raised .. 0 dropped; fall speed in lift per second.
extern float g_start_gate_lift[MAX_RIDERS];
extern float g_start_gate_lift_speed[MAX_RIDERS];
extern int g_false_start_ticks;     // penalty still to serve (online)
extern float g_local_start_pos[3];  // local frame position after placement

// Time trial: laps in ticks, 0 = none.
extern int g_tt_best_lap_ticks, g_tt_last_lap_ticks;

// Suspension graph: six rings of 1024 samples (fork 0..2, shock 3..5).
constexpr int SUSPENSION_GRAPH_SIZE = 1024;
extern int g_suspension_graph;      // on/off
extern int g_suspension_graph_pos;  // next write index; 1024 = clear first
extern float g_suspension_graph_data[6][SUSPENSION_GRAPH_SIZE];

// Riding lines file of the race, by skill: "lines_novice", "lines_amateur",
// "lines_expert"; g_lines_file_current -1 = none.
extern const char *const g_lines_file_names[3];
extern int g_lines_file_current;

// ---- Robot roster --------------------------------------------------------------

// Number, personality, model and the four textures (NULL = the bike's own).
struct RobotRosterEntry {
  const char *number, *personality, *model, *body, *helmet, *bike, *wheels;
};
constexpr int ROBOT_ROSTER_SIZE = 80;
extern const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE];
// Older model names and their catalogue names.
extern const char *const g_bike_model_aliases[4][2];
// The catalogue name of a model (exact match), else the name itself.
const char *race_model_alias(const char *model);

// ---- Online state kept by the network client (idle offline) -------------------------

extern int g_net_local_slot;                        // 160 = none
extern unsigned g_slot_last_state_tick[MAX_RIDERS]; // newest received state per slot
extern float g_off_course_bias;                     // seconds, 10
extern int g_net_race_start_tick;                   // the server's gate drop

// ---- Demo playback state the race reads -------------------------------------------------

extern int g_demo_playing;              // a demo is open for playback
extern int g_demo_rider_count;          // rider blocks of the played demo
extern RiderInfo g_demo_riders[MAX_RIDERS];
extern int g_demo_rider_slot[MAX_RIDERS];   // ordinal -> slot

// ---- Rider state history (history.cpp) ----------------------------------------------
// Per slot a ring of packed state frames stamped with race ticks; the newest
// at the head, older ones behind it. Tick -1 marks an empty entry.
constexpr int HISTORY_SIZE = 128;
constexpr int HISTORY_FRAME_BYTES = 39;     // a BikeStateFrame (version-4 records use 26)
constexpr int HISTORY_EXTRAPOLATE = 64;     // ticks past the newest entry at most
extern uint8_t g_history_states[MAX_RIDERS][HISTORY_SIZE][HISTORY_FRAME_BYTES];
extern int g_history_ticks[MAX_RIDERS][HISTORY_SIZE];
extern int g_history_head[MAX_RIDERS];
extern int g_history_pending[MAX_RIDERS];   // added since the demo writer took them, <= 128

void history_clear(int slot);
void history_clear_all(void);
// Ordered insert; a tick already present, a negative tick and a state older
// than every entry of a full ring are dropped.
void add_state_to_history(int slot, const uint8_t *frame, int tick);
// Sets the slot's bike from the entries around the tick; an empty ring or
// an empty slot is left alone.
void history_apply_at_tick(int slot, int tick);
// The ticks of the pair history_apply_at_tick uses at `tick`; 0 for an
// empty ring.
int history_pair_ticks(int slot, int tick, int *tick_a, int *tick_b);
// The frame between a and b at fraction f; past 1 only the position moves.
void history_lerp_frames(uint8_t out[HISTORY_FRAME_BYTES], const uint8_t *a, const uint8_t *b, float f);

// ---- Demo files (demo_record.cpp, demo_play.cpp) ---------------------------------------
// ".qvdemo": a text header (magic, rider count, duration, extra laps, gate
// drop; the track; one block per rider) and then packets of 9 head bytes
// (length XOR the previous length, tick, type) and a payload, little-endian.
// Versions 4 and 5 hold fixed records per tick instead of packets.
enum {
  DEMO_PACKET_STATES = 1,        // 44-byte entries: ordinal, tick, frame
  DEMO_PACKET_TEXT = 2,          // chat text
  DEMO_PACKET_ERODE_COMMAND = 3, // "erode %d"
  DEMO_PACKET_ERODE_DATA = 4,    // one erode packet
};
constexpr int DEMO_ENTRY_BYTES = 44;
constexpr int DEMO_PACKET_HEAD = 9;
constexpr int DEMO_TICK_LIMIT = 1 << 30;   // header values and ticks beyond this are refused
typedef RiderInfo DemoRiderTable;          // texts "" when absent

struct Stream;
extern Stream *g_demo_rec_file;        // NULL when not recording
extern int g_demo_rec_last_len;        // payload length of the previous packet written
extern char g_demo_pending_name[1024];   // the console's name for the current demo, "" none
extern Stream *g_demo_play_file;       // NULL when none
extern int g_demo_version;             // 4, 5 or 6
extern const char *g_demo_track;       // the header's track folder (pooled), NULL none
extern int64_t g_demo_pos;             // offset of the next packet (4, 5: end of the header)
extern int64_t g_demo_data_start;      // offset of the first packet
extern int g_demo_prev_len;            // payload length of the previous packet read
extern int g_demo_first_tick;          // tick of the first packet read, -1 before
extern int g_demo_tick_offset;         // added to every packet tick (the ghost starts now)
extern int g_demo_read_tick;           // how far reading has got, race ticks
extern int g_demo_data_ended;          // the data ran out or broke; a seek reads again
// Engine volume factor per slot that old demos set: 1 while the rider has
// records, 0 once the file has ended for it.
extern float g_demo_volume[MAX_RIDERS];

void demo_record_start(void);
void demo_record_tick(int force);
void demo_record_stop(void);
// One packet of another type (chat, erode command, erode data) at g_tick,
// for the network client; nothing when not recording.
void demo_record_packet(int type, const void *payload, int length);
// 1 when the demo opened and its header was read (riders, track, race length).
int demo_play_open(void);
void demo_play_close(void);
void demo_play_tick(void);
// Forward or back in the played demo by seconds of race time.
void demo_seek(double seconds);
int demo_record_size_for_version(int version);   // 26, 39, else 0
// Points the history and demo hooks of g_race_hooks at the functions above.
void demo_hooks_install(void);

// ---- Hooks into later parts -----------------------------------------------------------
// A null hook does nothing (or gives the stand-in written beside it).
struct RaceHooks {
  // Riding-line recorder and robot results, called by lines_record_tick:
  // a point sample, a failure of the line picked for a section (section =
  // switch points before a gate), learning or crediting at switch point
  // `gate`, and the robot's position along its path (points; null: 0).
  void (*lines_record_point)(Bike *bike);
  void (*lines_charge_failure)(Bike *bike, int section);
  void (*lines_learn_section)(Bike *bike, int gate);
  void (*lines_credit_run)(Bike *bike, int gate);
  float (*robot_line_progress)(Bike *bike);
  // The ticks of the history pair (older A, newer B) that
  // history_apply_at_tick would use at `tick`; 0 for an empty history
  // (null: every history is empty).
  int (*history_pair_ticks)(int slot, int tick, int *tick_a, int *tick_b);
  int (*lines_load_file)(int level);
  void (*lines_write_file)(int level);
  void (*lines_clear_all)(void);
  void (*lines_prune_crowded)(void);
  void (*lines_reset_picks)(void);                 // every line's last pick far back
  void (*history_apply_at_tick)(int slot, int tick);
  void (*history_clear_all)(void);
  // Demos: play_open 1 when a demo opened (fills the demo riders and
  // g_demo_track_name); record_tick(1) flushes.
  int (*demo_play_open)(void);
  void (*demo_play_close)(void);
  void (*demo_play_tick)(void);
  void (*demo_record_start)(void);
  void (*demo_record_tick)(int flush);
  void (*demo_record_stop)(void);
  const char *(*demo_track)(void);                 // the opened demo's track folder
  void (*robot_tick)(Bike *bike);
  void (*robot_set_personality)(Bike *bike, const char *name);
  void (*robot_plan_all)(void);
  void (*engine_sound_load)(int slot, Bike *bike, const char *bike_texture);
  void (*engine_sound_release)(int slot);
  void (*series_record_event)(void);
  void (*net_clear_slots)(void);                   // rider info, states, pings, gate 160
  const char *(*net_track)(void);                  // the server's track folder
  // The track folder of the "Track" setting; null: the current g_track_dir.
  const char *(*selected_track)(void);
  // The local human's texture files ("" = default) from the four texture
  // choices; model, number and name come filled from `bike`, `number` and
  // `name`, which it may change.
  void (*local_rider)(RiderInfo *out);
  void (*free_camera_at)(const float position[3]);
};
extern RaceHooks g_race_hooks;
// Fills the robot and riding-line hooks and the bike's line hook.
void robot_install_hooks(void);

// Erosion strength from "--erode" and the flag that erosion was switched on
// since the last track load (network client, console).
extern int g_erode_option;
extern int g_erode_switched_on;
extern int g_practice_mode;       // "--practice": robots ride as "tester"

// ---- Race step (race_step.cpp) --------------------------------------------------------

// Phases of the step, as timed while g_race_timing is on.
enum RacePhase {
  RACE_PHASE_HISTORY,    // riders driven from the state history
  RACE_PHASE_GROUND,     // ground and object contacts, start-gate tests
  RACE_PHASE_PAIRS,      // bike against bike, fastest first
  RACE_PHASE_DIRT,
  RACE_PHASE_WORLD,      // dWorldStep and emptying the group
  RACE_PHASE_ERODE,
  RACE_PHASE_RIDERS,     // robots, false starts, bike steps, bookkeeping
  RACE_PHASE_PARTICLES,  // counted with the riders when they run on the pool
  RACE_PHASE_REST,       // start gates, clock, demo, time trial, graph
  RACE_PHASE_COUNT
};
extern int g_race_timing;                             // 0: no clock reads
extern double g_race_phase_seconds[RACE_PHASE_COUNT]; // summed while timing
// Benchmark seam: called just before the world step, this tick's contacts
// in the group; must leave the world as it found it.
extern void (*g_race_before_world_step)(void);

void race_step(void);
// Heap-sort comparator of Bike pointers by frame speed, fastest first
// (a NaN speed counts as 0).
int race_cmp_rider_speed(const void *a, const void *b);
// A rider and its frame speed as race_cmp_rider_speed takes it, and the
// comparator of such records: the same answers on the same riders.
struct RiderSpeed {
  double speed;
  Bike *bike;
};
RiderSpeed race_rider_speed(Bike *bike);
int race_cmp_rider_speed_taken(const void *a, const void *b);
// Non-zero (the default): the contact list is sorted with each rider's speed
// taken once, in records, by the same heap sort. Its comparisons answer as
// race_cmp_rider_speed's on the same riders, so the order is the same.
extern int g_race_sort_taken;
// The same as standings_update (kept for older callers).
void race_standings_update(void);

// ---- Gate passing (race_gates.cpp) ------------------------------------------------

// One rider's bookkeeping after its bike step: point samples, mishaps, the
// gate it passes (front wheel inside a gate's disc, on its forward side),
// laps, the finish and the standings. Nothing for a finished rider or a
// track without gates.
void lines_record_tick(Bike *bike);
// Whether this tick's lines_record_tick of the bike may record a passing
// (and so change the standings): true whenever it will.
int lines_passing_due(const Bike *bike);

// ---- Standings, results and visibility (standings.cpp, results.cpp) -------------------

extern StandingsEntry g_final_standings[MAX_RIDERS];   // the frozen result, penalties in
extern float g_off_course_scale;                       // 1.5; with g_off_course_bias
// Heap-sort comparator of StandingsEntry: more gates, then the earlier
// tick, then the lower slot first.
int standings_cmp(const void *a, const void *b);
// Ticks owed for cutting by a rider after `gates` passings (0 without gates).
int64_t standings_cut_penalty(const Bike *bike, int gates);
// Completed laps after `gates` passings: 0 before the first lap line and
// on a track without gates.
int standings_laps(int gates);
// The rider's lap from lap 2 on with the smallest non-zero time, the
// earlier on ties; 0 when none.
int standings_best_lap(const Bike *bike);
// The usual ticks the ranked riders need from gate a to gate b of the
// sequence (mean of means); 7680 (60 s) when nobody has such a stretch.
int standings_typical_lap_ticks(int a, int b);
// The rider took too long around gate g against the best-placed rider
// who passed g - 1 and g; false without such a rider.
int race_rider_off_course(Bike *bike, int g);
// Finished, no gate passed, or off course at any of its last gates.
int race_rider_out_of_race(Bike *bike);
// The one rule for drawing, hearing and colliding with a rider: 1 = hidden.
int race_rider_hidden(int slot);
// Rebuilds the live standings; decides the halfway and final laps of a
// timed race; once nobody holds the race, freezes the final standings with
// cut penalties, writes "@results.txt" when the winner finished and hands
// the event to the series. Nothing once frozen.
void standings_update(void);
// Writes "@results.txt" from g_final_standings through a temporary file;
// the old file stays unless every write succeeded. 1 when written.
int results_write_file(void);

// ---- Controls (race_controls.cpp) ------------------------------------------------------

// "Reversed Steering" and "Sticky Sit/Dab" are read from their settings.
void race_apply_controls(Bike *bike, const RiderControls *controls);
// Sticky dab state (1 = dabbing), for the HUD; race_controls_reset clears it.
extern int g_sticky_dab_state;
void race_controls_reset(void);

// ---- Restart and teardown (race_restart.cpp) -------------------------------------------

// lineup NULL: a time trial. lines_level 0..2 picks the lines file.
void race_restart(const int *lineup, int load_demo, int record_demo, int duration_ticks,
                  int extra_laps, int lines_level);
// A new time-trial attempt of slot 0, three gates before the lap line.
void race_reset_to_track(void);
// Shutdown: lines, contact group, bikes, demo, track and physics world.
void race_free_all(void);
// Empties slot s: voice released, bike destroyed, kind RIDER_REPLAYED, history emptied.
void race_free_slot(int s);
// Places a bike at (x, z) facing yaw on the ground grid vertex below,
// raised by 0.25 ft until it touches nothing (at most to max_height + 8 ft).
void race_place_bike(Bike *bike, float x, float z, float yaw);

// ---- Time trial (race_timetrial.cpp) ----------------------------------------------------

// Copies "lastlap.qvdemo" of the track folder onto "fastlap.qvdemo" through
// a temporary file and a rename. 1 when copied; 0 keeps the old ghost.
int race_copy_fastlap(const char *track_dir);
// Step 13 of the race step, with the two lap numbers taken before it.
void race_time_trial_cycle(int player_lap, int ghost_lap);

// ---- Digest (race_digest.cpp) -------------------------------------------------------

// RIPEMD-160 over the clock, each occupied slot's index, kind and the seven
// bodies' position, quaternion and velocities (doubles as stored), then the
// terrain heights: 40 lowercase hex digits and a NUL.
void race_state_digest(char out[41]);

// ---- Points series (series.cpp) ---------------------------------------------------------

// Rows of every per-rider series table: 0 .. riders - 1 the series riders in
// file order, row `riders` the player.
constexpr int SERIES_VALUES = 40;   // points and overall points a file gives per event
struct SeriesEvent {
  const char *title;                // pooled
  int track;                        // index into g_track_names
  int minutes, laps;
  int points[MAX_RIDERS];           // by finishing position
  int overall_points[MAX_RIDERS];   // by group rank; [0] != 0 closes a group
  int positions[MAX_RIDERS];        // by row, from 0; `riders` = not classified
  int ranks[MAX_RIDERS];            // by row, group rank from 0 (closing events)
};
struct SeriesRecord {
  const char *title;                // pooled
  char *standings_file;             // "@<series file>_standings", heap
  int event_count;
  SeriesEvent *events;              // heap, event_count
  int events_done;
  int skill;                        // 0 novice, 1 amateur, 2 expert: the lines level
  int riders;                       // at most MAX_RIDERS - 1
  int numbers[MAX_RIDERS];          // roster numbers of the series riders
};
extern SeriesRecord *g_series;
extern int g_series_count;
extern int g_series_current;        // series whose event is raced, -1 none
extern int g_series_started_event;  // its events done when started, -1 none

// Loads the ".series" index name into g_series[record] (growing the table);
// 1 when accepted, 0 when the file was malformed or names a missing track.
int series_load_file(const char *file, int record);
// Frees every record's events and standings file name, and the table.
void series_free_all(void);
// Records the running series event once (final order when frozen, else the
// live one) and rewrites its standings file. Nothing without one.
void series_record_event(void);
// The totals and group ranks of the first events_done events: fills every
// closing event's ranks.
void series_compute_ranks(SeriesRecord *series);
// Rewrites the standings file through a temporary; 1 when written.
int series_write_standings(const SeriesRecord *series);
// Title of the series event being raced (the start title); null when none runs.
const char *series_event_title(void);
