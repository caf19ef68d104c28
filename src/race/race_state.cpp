// Race control's shared state: rider slots and kinds, the clock, the robot
// roster and model aliases, the online and demo tables the step reads, the
// hooks into later parts, and the speed order of the contact list.
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "race/race.h"

// Ten entries per K10, sixteen times over, give 160 initializers. If MAX_RIDERS were larger, the
// extra slots would silently start at kind 0; if smaller, the array would not compile.
int g_rider_kind[MAX_RIDERS] = {
#define K10 RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED, \
            RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED, RIDER_REPLAYED
    K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10, K10,
#undef K10
};
int g_viewed_slot = 0;
int g_lineup[MAX_RIDERS] = {};
RiderInfo g_slot_rider_info[MAX_RIDERS] = {};

int g_race_ready_tick = 0;
int g_race_duration_ticks = 0;
int g_race_extra_laps = 0;
int g_race_halfway_lap = 1000000;
int g_results_frozen = 0;
int g_time_trial = 0;

// The bar angle is this value times about 0.589 rad. It is held at 1 before the gate's tick, then
// falls to 0 and stays there.
float g_start_gate_lift[MAX_RIDERS] = {};
// Gains 32 per second up to a cap of 8, so an untouched bar falls from 1 to 0 in about a quarter
// of a second. A bar hit on the current tick has its speed zeroed and keeps its lift for that
// tick.
float g_start_gate_lift_speed[MAX_RIDERS] = {};
// While positive, the online local rider is held on both brakes with no throttle, and one is taken
// off per tick. The penalty includes the ticks left before the start: with a tick of 1/128 s and
// 100 ticks to go it is 1920 + 100, so the rider still waits 15 seconds after the gate.
int g_false_start_ticks = 0;
// Being 3 units or more from this point (squared distance 9) up to the start tick brings the false
// start penalty.
float g_local_start_pos[3] = {};
int g_tt_best_lap_ticks = 0, g_tt_last_lap_ticks = 0;

int g_suspension_graph = 0;
// Starts one past the last sample, so the first graphed tick clears series 1, 2, 4 and 5 and goes
// back to 0. Later wraps use a modulo and clear nothing.
int g_suspension_graph_pos = SUSPENSION_GRAPH_SIZE;
float g_suspension_graph_data[6][SUSPENSION_GRAPH_SIZE] = {};

const char *const g_lines_file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};
int g_lines_file_current = -1;

int g_net_local_slot = MAX_RIDERS;
// With a local bike present, another replayed rider whose entry is a second old or more is left
// out of the online contacts.
unsigned g_slot_last_state_tick[MAX_RIDERS] = {};
// Seconds after the start from which the online contacts begin to drop riders who are out of the
// race.
float g_off_course_bias = 10.0f;
int g_net_race_start_tick = 0;

int g_demo_playing = 0;
int g_demo_rider_count = 0;
RiderInfo g_demo_riders[MAX_RIDERS] = {};
int g_demo_rider_slot[MAX_RIDERS] = {};

// Every hook starts null and the race step tests each before calling it. Riders go to the pool
// only when robot_tick here is the robot_tick function itself; any other hook keeps them on the
// main thread.
RaceHooks g_race_hooks = {};
int g_erode_option = 0;
int g_erode_switched_on = 0;
int g_practice_mode = 0;

int g_race_timing = 0;
// Nonzero reads each bike's speed once before sorting; 0 reads it from the body again at each
// comparison. Both use the same ordering rule.
int g_race_sort_taken = 1;
// The race step only adds to these sums, so a fresh measurement has to zero them first.
double g_race_phase_seconds[RACE_PHASE_COUNT] = {};
void (*g_race_before_world_step)(void) = nullptr;

// b1..b3, h1..h3, w1, w2 and the model kits k1, k2 of the roster.
#define B1 "@rider_body-alt1.png"
#define B2 "@rider_body-alt2.png"
#define B3 "@rider_body-alt3.png"
#define H1 "@rider_head-alt1.png"
#define H2 "@rider_head-alt2.png"
#define H3 "@rider_head-alt3.png"
#define W1 "@wheels-alt1.png"
#define W2 "@wheels-alt2.png"
// Joins adjacent string literals, so the argument must itself be a literal: K1("kx125") becomes
// "@kx125-alt1.png".
#define K1(m) "@" m "-alt1.png"
#define K2(m) "@" m "-alt2.png"
#define N nullptr

// Numbers run without a gap from 20 to 99, so index i holds number 20 + i; index 39, for example,
// is "59".
const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "keplan", "kx125", B1, H1, N, N},
    {"21", "keplan", "kx125", B2, H2, N, N},
    {"22", "keplan", "kx125", B3, H3, N, N},
    {"23", "keplan", "kx125", B1, N, K1("kx125"), W1},
    {"24", "keplan", "kx125", B1, N, N, N},
    {"25", "keplan", "yz125", B2, H1, N, N},
    {"26", "keplan", "yz125", B3, H2, N, N},
    {"27", "keplan", "yz125", B1, H2, K1("yz125"), W1},
    {"28", "keplan", "yz125", B1, H3, N, N},
    {"29", "keplan", "yz125", B2, H1, N, N},
    {"30", "keplan", "cr125", B3, N, N, N},
    {"31", "keplan", "cr125", B1, H1, K1("cr125"), W1},
    {"32", "keplan", "cr125", B1, H2, N, N},
    {"33", "keplan", "cr125", B2, H3, N, N},
    {"34", "keplan", "cr125", B3, H1, N, N},
    {"35", "keplan", "rm125", B1, N, K1("rm125"), W1},
    {"36", "keplan", "rm125", B1, H1, N, N},
    {"37", "keplan", "rm125", B2, H2, N, N},
    {"38", "keplan", "rm125", B3, H3, N, N},
    {"39", "keplan", "rm125", N, H1, N, N},
    {"40", "dovo", "crf250", B1, H1, N, N},
    {"41", "dovo", "crf250", B2, H2, N, N},
    {"42", "dovo", "crf250", B3, H3, N, N},
    {"43", "dovo", "crf250", N, N, N, N},
    {"44", "dovo", "crf250", B1, H2, N, N},
    {"45", "dovo", "kx250f", B2, H3, N, N},
    {"46", "dovo", "kx250f", B3, H1, N, N},
    {"47", "dovo", "kx250f", N, H1, N, N},
    {"48", "dovo", "kx250f", B1, H3, N, N},
    {"49", "dovo", "kx250f", B2, H1, N, N},
    {"50", "dovo", "rmz250", B3, H2, N, N},
    {"51", "dovo", "rmz250", N, N, N, N},
    {"52", "dovo", "rmz250", B1, H1, N, N},
    {"53", "dovo", "rmz250", B2, H2, N, N},
    {"54", "dovo", "yz250f", B3, H3, N, N},
    {"55", "dovo", "yz250f", N, H1, N, N},
    {"56", "dovo", "yz250f", B1, H2, N, N},
    {"57", "dovo", "yz250f", B2, H3, N, N},
    {"58", "dovo", "yz250f", B3, H1, N, N},
    {"59", "dovo", "yz250f_se(2006)", N, N, N, N},
    {"60", "keplan", "crf250", B1, H3, N, N},
    {"61", "keplan", "crf250", B2, H1, N, N},
    {"62", "keplan", "crf250", B3, H2, N, N},
    {"63", "keplan", "crf250", N, H1, N, N},
    {"64", "keplan", "crf250", B1, H1, N, N},
    {"65", "keplan", "kx250f", B2, H2, N, N},
    {"66", "keplan", "kx250f", B3, H3, N, N},
    {"67", "keplan", "kx250f", N, N, N, N},
    {"68", "keplan", "kx250f", B1, H2, N, N},
    {"69", "keplan", "kx250f", B2, H3, N, N},
    {"70", "keplan", "rmz250", B3, H1, N, N},
    {"71", "keplan", "rmz250", N, H1, N, N},
    {"72", "keplan", "rmz250", B1, H3, N, N},
    {"73", "keplan", "rmz250", B2, H1, N, N},
    {"74", "keplan", "rmz250", B3, H2, N, N},
    {"75", "keplan", "yz250f", N, N, N, N},
    {"76", "keplan", "yz250f", B1, H1, N, N},
    {"77", "keplan", "yz250f", B2, H2, N, N},
    {"78", "keplan", "yz250f", B3, H3, N, N},
    {"79", "keplan", "yz250f_se(2006)", N, N, N, N},
    {"80", "sume", "crf250", B1, H1, K1("crf250"), W1},
    {"81", "sume", "crf250", B2, H2, K2("crf250"), W2},
    {"82", "sume", "crf250", B1, H1, K1("crf250"), W1},
    {"83", "sume", "crf250", B2, H2, K2("crf250"), W2},
    {"84", "sume", "crf250", B1, H1, K1("crf250"), W1},
    {"85", "sume", "kx250f", B1, H1, K1("kx250f"), W1},
    {"86", "sume", "kx250f", B2, H2, K2("kx250f"), W2},
    {"87", "sume", "kx250f", B1, H1, K1("kx250f"), W1},
    {"88", "sume", "kx250f", B2, H2, K2("kx250f"), W2},
    {"89", "sume", "kx250f", B1, H1, K1("kx250f"), W1},
    {"90", "sume", "yz250f", B1, H1, K1("yz250f"), W1},
    {"91", "sume", "yz250f", B2, H2, K2("yz250f"), W2},
    {"92", "sume", "yz250f", B1, H1, K1("yz250f"), W1},
    {"93", "sume", "yz250f", B2, H2, K2("yz250f"), W2},
    {"94", "sume", "yz250f", B1, H1, K1("yz250f"), W1},
    {"95", "sume", "rmz250", B1, H1, K1("rmz250"), W1},
    {"96", "sume", "rmz250", B2, H2, K2("rmz250"), W2},
    {"97", "sume", "rmz250", B1, H1, K1("rmz250"), W1},
    {"98", "sume", "rmz250", B2, H2, K2("rmz250"), W2},
    {"99", "sume", "rmz250", B1, H1, K1("rmz250"), W1},
};

#undef B1
#undef B2
#undef B3
#undef H1
#undef H2
#undef H3
#undef W1
#undef W2
#undef K1
#undef K2
#undef N

const char *const g_bike_model_aliases[4][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Matches the whole name exactly: "yz250f" gives "yz250f(2008)", while "yz250f_se(2006)" and
// "kx125" come back unchanged. An unmatched name is returned as the caller's own pointer, so it
// lives only as long as the argument does. Null gives an empty string.
const char *race_model_alias(const char *model) {
  if (!model) return "";
  for (const auto &pair : g_bike_model_aliases)
    if (!std::strcmp(model, pair[0])) return pair[1];
  return model;
}

namespace {
double frame_speed(const Bike *b) {
  const dReal *v = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
  const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // NaN compares neither less nor greater, so it would tie with every speed and leave the sort
  // without a consistent order; as 0 it goes among the slowest.
  return std::isnan(s) ? 0.0 : s;
}
}  // namespace

namespace {
// Reversed from the usual comparison to put the fastest first: speeds 12 and 20 return 1, which
// places the 12 after the 20.
int faster_first(double sa, double sb) {
  if (sa < sb) return 1;
  if (sa > sb) return -1;
  return 0;
}
}  // namespace

// The list holds Bike pointers, so each argument is a pointer to one of them. Velocities are read
// afresh on every call, so the bodies must not move during the sort.
int race_cmp_rider_speed(const void *a, const void *b) {
  return faster_first(frame_speed(*(Bike *const *)a), frame_speed(*(Bike *const *)b));
}

// Keeps the bike beside its speed so that both move together in the sort and the bike order can be
// copied back. The speed is out of date once the body's velocity changes.
RiderSpeed race_rider_speed(Bike *bike) { return {frame_speed(bike), bike}; }

int race_cmp_rider_speed_taken(const void *a, const void *b) {
  return faster_first(((const RiderSpeed *)a)->speed, ((const RiderSpeed *)b)->speed);
}

void race_standings_update(void) { standings_update(); }
