// Race control's own sharing for the riding lines and the robot riders:
// the line database over g_lines (45 slots a section), learning and
// scoring, the lines files, the planner, the line follower and the robot.
// Positions in feet, speeds in ft/s, times in ticks of 1/128 s.
#pragma once
#include <cstdint>

#include "core/stream.h"
#include "terrain/track.h"

struct Bike;

// ---- Database (lines.cpp) -------------------------------------------------------

constexpr int LINE_EMPTY_TIME = 1000000;
constexpr int LINE_NEVER_PICKED = -1000000;
constexpr int LINE_SCORE_FAIL = 640;     // 5 s in ticks

// First-lap plus lap sections; 0 without a database.
int lines_section_count(void);
// The database section of absolute section s (-1 without a database).
int lines_db_section(int s);
// Slot i of database section d.
RidingLine *lines_slot(int d, int i);
// The lap-list entry of gate k of a rider's sequence; -1 without lists.
int lines_gate_entry(int k);
void lines_clear_slot(RidingLine *line);

void lines_record_point(Bike *bike);
void lines_learn_section(Bike *bike, int G);
void lines_credit_run(Bike *bike, int G);
void lines_charge_failure(Bike *bike, int s);
int lines_score(const RidingLine *line);
int lines_pick_evict(int section);
// C and D on different sides of the line AB in x/z (index 0 and 2); a point
// on the line counts with the non-negative side.
bool lines_segments_cross(const float *a, const float *b, const float *c, const float *d);
void lines_clear_all(void);
void lines_reset_picks(void);
// Piece-one's realign target reads a section's lines through this.
int lines_line_hook(int section, int line, const LinePoint **points, int *count, int *best);

// ---- Files (lines_file.cpp) -----------------------------------------------------

// One line of a lines file into slot (NULL: read and dropped). 0 when its
// nine numbers do not read, which ends reading the file.
int lines_read_entry(Stream *s, RidingLine *slot);
// The file of g_lines_file_current into the (emptied) database.
void lines_load_file(void);
void lines_prune_crowded(void);
// Only with g_learn_lines 1; a temporary file renamed over the old one.
// 1 when written.
int lines_write_file(const char *name);

// ---- Planning (robot_plan.cpp) --------------------------------------------------

constexpr int PLAN_NONE = 100000000;     // no chain
constexpr int PLAN_BACK_NONE = 45;

void robot_bisector_point(float out[3], const float *p0, const float *p1, const float *p2);
// 1 when line i of one section may be followed by line j of the next.
int robot_plan_transition(const RidingLine *i, const RidingLine *j);
int robot_plan_cost(const RidingLine *line, int level);
// back: (count - 1) x 45 x 45 bytes (may be NULL when count is 1).
void robot_plan_dp(uint8_t *back, int cost[LINES_PER_SECTION][LINES_PER_SECTION], int first,
                   int count, int level);
void robot_plan_level(int *row, int level);
void robot_plan_all(void);

// ---- Following (robot_follow.cpp) -----------------------------------------------

// The velocity frame of a bike: back, side and up rows.
struct RobotFrame {
  float back[3], side[3], up[3];
};
void robot_velocity_frame(const float v[3], RobotFrame *m);
float robot_line_progress(const Bike *bike);
// P: the bike's frame position.
float robot_steer_radius(float R, const RobotFrame *m, const float P[3], const float T[3]);
void robot_quad_corners(float out[4][3], const float centre[3], const RobotFrame *m, float e0,
                        float e1, float e2, float e3);
float robot_traffic_limit(Bike *bike, float R, const RobotFrame *m, float v, float V,
                          const Bike *other);
void robot_drive_to_speed(Bike *bike, float v, float V);
void robot_follow_line(Bike *bike);
// Path point i, clamped to the path (the path must not be empty).
const LinePoint *robot_path_point(const Bike *bike, int i);

// ---- The robot (robot.cpp) ------------------------------------------------------

struct RobotPersonality {
  const char *name;
  int level, level_when_leading;
  float lead_seconds;
  float react_min, react_max;
};
constexpr int ROBOT_PERSONALITY_COUNT = 5;
extern const RobotPersonality g_robot_personalities[ROBOT_PERSONALITY_COUNT];

void robot_set_personality(Bike *bike, const char *name);
void robot_tick(Bike *bike);
// Whether this tick's robot_tick touches nothing but the robot's own bike:
// not when it may draw from the shared random sequence (the reaction times
// at the start), nor when it may pick a line, which reads and marks the
// shared line records.
int robot_tick_keeps_to_its_bike(const Bike *bike);
void robot_launch(Bike *bike, float s);
// r in [0, 1) from mt_next's low 31 bits.
float robot_random(void);
