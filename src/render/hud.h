// The head-up display: the status lines and results table over every view,
// and the gauges (tachometer, gear, pit board, lapping band, lean wedge,
// track map, telemetry, start title) over the on-bike and chase views.
// Ticks are 1/128 s. Main thread only, inside the GL frame.
#pragma once
#include <cstddef>

#include "globals/globals.h"

struct Bike;

// Largest frame counters seen: ground polygons, decals, model triangles,
// model vertices, billboards, texture changes, shader changes.
constexpr int HUD_RENDER_STATS = 7;
extern int g_render_stats_max[HUD_RENDER_STATS];
void hud_render_stats_reset(void);   // the "renderstats" command

// Ping per slot in ticks; stays 0 offline.
extern int g_slot_ping[MAX_RIDERS];
// Title of the series event being raced; null hook or null result: the
// track name is shown instead.
extern const char *(*g_hud_series_title)(void);

// ---- Standings helpers ------------------------------------------------------------

// Ticks between row p and its reference row (the second row for the
// leader, else the row above): the leader's lead is positive, everyone
// else's time behind is negative; 0 when unknown or with fewer than two rows.
int hud_standings_gap(const StandingsEntry *list, int p);
// The fastest lap from lap 2 on (the earlier on a tie); 0 with fewer than two laps.
int hud_best_lap(const Bike *bike);
// Laps completed for a gate count (0 before the first lap is through).
int hud_laps_of_gates(int gates);
// trunc(seconds x 1000) split into minutes, seconds and milliseconds.
void hud_clock_split(double seconds, int *minutes, int *secs, int *millis);
// The bike of a standings row; null for a slot outside 0..159 or an empty one.
Bike *hud_row_bike(const StandingsEntry *row);

// ---- Status lines (hud_status.cpp) --------------------------------------------------

void hud_draw_status(int viewed_slot);
// The ring index of the console line shown l lines above the newest.
int hud_console_line(int next, int l);

// ---- Gauges (hud_gauges.cpp) --------------------------------------------------------

void hud_draw_gauges(int viewed_slot);
void hud_draw_running_order(int viewed_slot);
// A quad strip between radii r0 and r1 from angle a0 to a1 (clockwise from up).
void hud_draw_arc(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4]);
void hud_graph_frame(void);
// The vertices of one series (the caller opens the line strip).
void hud_graph_plot(const float *values, const float *weights, const float a[4], const float b[4],
                    int count, int start, float scale);
// "%d laps", "%d minutes" or "%d minutes + %d laps".
void hud_format_race_length(char *out, size_t size);

// Pure parts, exposed for tests.
float hud_needle_degrees(float rpm);   // clockwise from straight up
void hud_shifter_cell(int gear, float *u, float *v);
// The pit board's band of riders about to lap the watched rider at row
// `place`; returns the text length (0: no band).
int hud_lapping_text(int place, char *out, size_t size);
// The lean of the slot's bike against the ground under it, radians.
float hud_lean_angle(const Bike *bike);
// Start-title alpha at tick t; 0 from 3 s on.
float hud_title_alpha(int tick);
// One series value as drawn: scale x v clamped to -1..1, NaN -1.
float hud_graph_value(float v, float scale);
// The map's heading (h.x, h.z) from a rotation's third column; 0 when flat on end.
int hud_map_heading(const float third_column[3], float out[2]);
