// The text layer of the HUD: the results table once the first listed rider
// has finished, then the status lines and the recent console lines.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "core/font.h"
#include "core/mem.h"
#include "core/shader.h"
#include "core/ui.h"
#include "race/race.h"
#include "render/hud.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Writes the HUD's text column from the top down. status_line draws a line and moves the matrix
// one line lower, so lines that are switched off leave no gap; the results table works in its own
// pushed matrix and then shifts the column to its right. The shared helpers work out laps, gaps,
// best laps and clock parts from standings rows, and the gauges use them too. Invalid rows, slots
// or times come back as null or 0 and not as an error.
int g_render_stats_max[HUD_RENDER_STATS] = {};
const char *(*g_hud_series_title)(void) = nullptr;

namespace {

constexpr float kGrey[4] = {0.75f, 0.75f, 0.75f, 1.0f};
constexpr float kWhite[4] = {1, 1, 1, 1};

void fill_rect(const float c[4], float alpha, float x0, float y0, float x1, float y1)
{
  ui_fill_rect(c[0], c[1], c[2], alpha, x0, y0, x1, y1);
}

void right_text(const float c[4], float x, const char *text)
{
  text_draw_right_shadow(c[0], c[1], c[2], c[3], x, text);
}

void down(float lines)
{
  glTranslatef(0.0f, -lines, 0.0f);
}

// The table of finished riders (all of them once frozen).
void draw_results(const StandingsEntry *list, int n, int frozen, int viewed_slot)
{
  glPushMatrix();
  glTranslatef(0.25f, -0.25f, 0.0f);
  ui_fill_rect(0, 0, 0, 0.25f, 0.0f, 1.0f, 19.0f, -0.5f);
  text_draw_centred_shadow(1, 1, 1, 1, 0.0f, 19.0f, frozen ? "Final Results" : "Unofficial Results");
  glScalef(0.5f, 0.5f, 1.0f);
  down(1);
  static const struct {
    const char *text;
    float x0, x1;
  } kHeaders[] = {{"Pos.", 0, 4},       {"No.", 4, 8},          {"Lap", 8, 12.5f},
                  {"Gap", 12.5f, 23},   {"Best Time", 23, 33}, {"BLap", 33, 38}};
  for (const auto &h : kHeaders)
    text_draw_centred_shadow(1, 1, 1, 1, h.x0, h.x1, h.text);
  glScalef(2.0f, 2.0f, 1.0f);
  down(1);
  int drawn = 0;
  char text[64];
  for (int p = 0; p < n; p++) {
    const StandingsEntry &e = list[p];
    Bike *b = hud_row_bike(&e);
    // Until the results are frozen only finished riders are listed, yet p + 1 is the place in the
    // whole list, so places can be missing from the column. The shading follows drawn, so the
    // stripes stay even when rows are skipped.
    if (!b || (!frozen && !bike_check_finished(b)))
      continue;
    const float *c = e.slot == viewed_slot ? kWhite : kGrey;
    if (++drawn % 2 == 0)
      fill_rect(kWhite, 0.25f, 0.0f, 1.0f, 19.0f, 0.0f);
    std::snprintf(text, sizeof text, "%d", p + 1);
    right_text(c, 1.5f, text);
    std::snprintf(text, sizeof text, "%3s", bike_get_number(b));
    right_text(c, 4.0f, text);
    std::snprintf(text, sizeof text, "L%d", hud_laps_of_gates(e.gates));
    right_text(c, 6.25f, text);
    // The gap is to the rider one row up, not to the winner. The first row is measured against the
    // second and comes out positive, so it prints as 0.
    const int gap = hud_standings_gap(list, p);
    std::snprintf(text, sizeof text, "%7.3f", (gap <= 0 ? -gap : 0) * g_tick_seconds);
    right_text(c, 11.0f, text);
    const int best = hud_best_lap(b);
    int m, s, ms;
    hud_clock_split(bike_lap_time(b, best), &m, &s, &ms);
    std::snprintf(text, sizeof text, "%d:%02d.%03d", m, s, ms);
    right_text(c, 16.5f, text);
    std::snprintf(text, sizeof text, "(%d)", best);
    right_text(c, 19.0f, text);
    down(1);
  }
  if (frozen) {
    int m, s, ms;
    hud_clock_split(((int64_t)list[0].tick - g_race_start_tick) * g_tick_seconds, &m, &s, &ms);
    std::snprintf(text, sizeof text, "Total Race Time: %d:%02d.%03d", m, s, ms);
    text_draw_shadow_colour(kGrey[0], kGrey[1], kGrey[2], kGrey[3], text);
    down(2);
    glScalef(0.5f, 0.5f, 1.0f);
    for (int p = 0; p < n; p++) {
      const StandingsEntry &e = list[p];
      Bike *b = hud_row_bike(&e);
      const int g = b ? bike_gate_get_index(b) : 0;
      if (g <= 0)
        continue;
      // A penalty shows up as an entry tick later than the last gate the bike recorded. The
      // difference is the time penalty, and k is the number of laps on the bike that its entry's
      // gates do not cover.
      const int t = bike_gate_get_tick(b, g - 1);
      // An unrecorded gate (-1) is no reference for a penalty.
      if (t < 0 || e.tick <= t)
        continue;
      const int k = bike_lap_get(b) - hud_laps_of_gates(e.gates);
      char line[160];
      int len = std::snprintf(line, sizeof line, "%3s penalized ", bike_get_number(b));
      if (k > 0)
        len += std::snprintf(line + len, sizeof line - len, "%d %s ", k, k == 1 ? "lap" : "laps");
      std::snprintf(line + len, sizeof line - len, "%.2f seconds for cutting track",
                    ((int64_t)e.tick - t) * g_tick_seconds);
      text_draw_shadow_colour(1, 0, 0, 1, line);
      down(1);
    }
    glScalef(2.0f, 2.0f, 1.0f);
    down(0.5f);
  }
  glPopMatrix();
  glTranslatef(19.5f, 0.0f, 0.0f);
}

// Gives the rate of the slowest frame since the last call, not an average: a longest step of
// 0.0625 seconds reads 16. The call also restarts the step range, so hud_draw_status makes it even
// when the FPS line is off.
int frame_rate(void)
{
  const double v = g_frame_step_max;
  g_frame_step_max = 0.0;
  g_frame_step_min = 1.0;
  if (!(v > 0.0))
    return 0;
  const double f = 1.0 / v;
  return f < 2e9 ? (int)f : 2000000000;
}

void status_line(const char *text)
{
  text_draw_shadow(text);
  down(1);
}

void draw_render_stats(void)
{
  // The order here is the index used by kLines and g_render_stats_max. Slot 3 is tracked but has
  // no line. The maxima grow only while the statistics are being drawn.
  const int counters[HUD_RENDER_STATS] = {
      g_terrain ? g_terrain->ground_vertices_drawn : 0,
      g_terrain ? g_terrain->decals_drawn : 0,
      g_model_triangles,
      g_model_vertices,
      g_stat_billboards,
      g_stat_texture_changes,
      g_shader_changes,
  };
  for (int i = 0; i < HUD_RENDER_STATS; i++)
    if (counters[i] > g_render_stats_max[i])
      g_render_stats_max[i] = counters[i];
  static const struct {
    const char *format;
    int index;
  } kLines[] = {{"Ground polygons - %d max=%d", 0}, {"Model polygons - %d max=%d", 2},
                {"Billboards - %d max=%d", 4},      {"Decals - %d max=%d", 1},
                {"Texture Changes - %d max=%d", 5}, {"Shader Changes - %d max=%d", 6}};
  char text[96];
  for (const auto &l : kLines) {
    std::snprintf(text, sizeof text, l.format, counters[l.index], g_render_stats_max[l.index]);
    status_line(text);
  }
}

}  // namespace

Bike *hud_row_bike(const StandingsEntry *row)
{
  if (!row || row->slot < 0 || row->slot >= MAX_RIDERS)
    return nullptr;
  return g_riders[row->slot];
}

// The first lap has its own gate count. With g_firstlap_len 12 and g_normallap_len 10, 11 gates
// are 0 laps, 12 are 1 and 32 are 3.
int hud_laps_of_gates(int gates)
{
  if (gates < g_firstlap_len)
    return 0;
  if (g_normallap_len <= 0)   // no lap list: nothing to divide by
    return g_firstlap_len > 0 ? 1 : 0;
  return (gates - g_firstlap_len) / g_normallap_len + 1;
}

// Cuts to whole milliseconds and does not round: 125.25 seconds become 125250 and split into 2, 5
// and 250.
void hud_clock_split(double seconds, int *minutes, int *secs, int *millis)
{
  double t = std::trunc(seconds * 1000.0);
  // Clocks never run backwards or past 24 days of race; anything else reads 0.
  if (!(t >= 0.0) || t > 2e9)
    t = 0.0;
  const int64_t ms = (int64_t)t;
  *minutes = (int)(ms / 1000 / 60);
  *secs = (int)((ms / 1000) % 60);
  *millis = (int)(ms % 1000);
}

// Returns the tick of the rider one place ahead minus that of the rider at p, so a follower
// normally gets a negative number; the leader is compared with the second and gets a positive one.
// With different gate counts both are timed at the last gate the two have passed: 30 and 28 gates
// use index 27. Too few riders, a bad index or a missing time gives 0, which looks like a dead
// heat.
int hud_standings_gap(const StandingsEntry *list, int p)
{
  const int n = g_standings_count;
  if (n <= 1 || !list || p < 0 || p >= n || n > MAX_RIDERS)
    return 0;
  const StandingsEntry &A = list[p == 0 ? 1 : p - 1], &T = list[p];
  Bike *a_bike = hud_row_bike(&A), *t_bike = hud_row_bike(&T);
  if (!a_bike || !t_bike)
    return 0;
  int a, t;
  if (A.gates == T.gates) {
    a = A.tick;
    t = T.tick;
  } else {
    const int g = (A.gates < T.gates ? A.gates : T.gates) - 1;
    a = bike_gate_get_tick(a_bike, g);
    t = bike_gate_get_tick(t_bike, g);
  }
  return a > 0 && t > 0 ? a - t : 0;
}

// Lap 1 is left out, and 0 means there is no lap to report. A time of 0 counts as missing: with
// laps 2 to 4 at 0, 95 and 93 the choice moves to 3 because lap 2 has no time, then to 4. Equal
// times keep the earlier lap.
int hud_best_lap(const Bike *bike)
{
  if (!bike)
    return 0;
  const int n = bike_lap_get(bike);
  if (n <= 1)
    return 0;
  int b = 2;
  for (int k = 3; k <= n; k++) {
    const float tb = bike_lap_time(bike, b), tk = bike_lap_time(bike, k);
    if (tb == 0.0f || (tk != 0.0f && tk < tb))
      b = k;
  }
  return b;
}

void hud_render_stats_reset(void)
{
  std::memset(g_render_stats_max, 0, sizeof g_render_stats_max);
}

// l counts back from the newest line, which is 1. C++ keeps the sign of a remainder, so next 2 and
// l 3 give -1, and adding CONSOLE_LINES lands on the last slot.
int hud_console_line(int next, int l)
{
  const int i = (next - l) % CONSOLE_LINES;
  return i < 0 ? i + CONSOLE_LINES : i;
}

void hud_draw_status(int viewed_slot)
{
  ui_begin_2d(50);
  const StandingsEntry *list = g_results_frozen ? g_final_standings : g_standings;
  int n = g_standings_count;
  if (n > MAX_RIDERS)
    n = MAX_RIDERS;
  if (n > 0) {
    Bike *first = hud_row_bike(&list[0]);
    if (first && bike_check_finished(first))
      draw_results(list, n, g_results_frozen, viewed_slot);
  }
  const int fps = frame_rate();
  char text[160];
  if (draw_fps) {
    std::snprintf(text, sizeof text, "FPS - %d", fps);
    status_line(text);
  }
  if (draw_time) {
    const int64_t t = (int64_t)g_tick - g_race_start_tick;
    const float s = (float)((t > 0 ? t : 0) * g_tick_seconds);
    int m, sec, ms;
    hud_clock_split(s, &m, &sec, &ms);
    std::snprintf(text, sizeof text, "Time - %d:%02d.%d ", m, sec, ms / 100);
    status_line(text);
  }
  if (draw_ping && g_net_socket != -1 && g_net_local_slot >= 0 && g_net_local_slot < MAX_RIDERS) {
    std::snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
                  (int)(g_slot_ping[g_net_local_slot] * g_tick_seconds * 1000),
                  (int)(((int64_t)g_net_server_tick - g_tick) * g_tick_seconds * 1000));
    status_line(text);
  }
  Bike *viewed = viewed_slot >= 0 && viewed_slot < MAX_RIDERS ? g_riders[viewed_slot] : nullptr;
  if (draw_speed && viewed) {
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(viewed));
    const float speed = std::sqrt((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    std::snprintf(text, sizeof text, "Speed - %.2f", speed * 0.6818182f);
    status_line(text);
  }
  if (g_draw_render_stats)
    draw_render_stats();
  if (sticky_dab.selected == 1 && g_sticky_dab_state == 1)
    status_line("Dabbing!");
  int shown = g_console_shown;
  if (shown > CONSOLE_LINES)
    shown = CONSOLE_LINES;
  for (int l = shown; l >= 1; l--) {
    // The copy takes the whole fixed-size line, so the extra byte guarantees a terminator.
    char line[CONSOLE_LINE_SIZE + 1];
    std::memcpy(line, g_console_lines[hud_console_line(g_console_next, l)], CONSOLE_LINE_SIZE);
    line[CONSOLE_LINE_SIZE] = 0;
    status_line(line);
  }
  ui_end_2d();
}
