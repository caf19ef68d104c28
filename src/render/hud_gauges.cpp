// The graphic layer of the HUD for the watched rider: tachometer and gear,
// pit board and lapping band, rider name, lean wedge, track map with every
// rider, suspension telemetry and the start title.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "core/font.h"
#include "core/ui.h"
#include "race/race.h"
#include "render/hud.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// Draws the picture part of the HUD in immediate-mode GL for one rider slot. hud_draw_gauges is
// the entry: it draws the instruments that need a live bike body, then the map and the title,
// which do without one. The instruments place themselves with corner_frame, in units that scale
// with the half height of the view, and pop that matrix when done. The small hud_ functions turn
// an rpm, gear, tick or gate count into an angle, texture cell, opacity or text, which the drawing
// code then uses.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kGreen[4] = {0, 1, 0, 1}, kRed[4] = {1, 0, 0, 1};
constexpr int kBandMax = 1023;

void blend_on(int textured)
{
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (textured) {
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

void blend_off(void)
{
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// A white textured quad: corners and texture coordinates in drawing order.
void textured_quad(unsigned texture, const float corners[4][2], const float uv[4][2])
{
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) {
    glTexCoord2f(uv[i][0], uv[i][1]);
    glVertex2f(corners[i][0], corners[i][1]);
  }
  glEnd();
}

// The corner at depth -1 scaled by s in all three axes.
void corner_frame(float x, float y, float s)
{
  // The pushed matrix stays on the stack, so the caller must pop it once it has finished drawing
  // in this frame.
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(x, y, -1.0f);
  glScalef(s, s, s);
}

void lap_clock(char *out, size_t size, const char *format, double seconds)
{
  int m, s, ms;
  hud_clock_split(seconds, &m, &s, &ms);
  std::snprintf(out, size, format, m, s, ms / 100);
}

void draw_telemetry(float hw, float hh)
{
  const float white[4] = {1, 1, 1, 1};
  blend_on(0);
  corner_frame(hw, -hh, hh * 0.23340251273656992f);
  glTranslatef(-4, 1, 0);
  const int start = g_suspension_graph_pos;
  // A row names the ring buffers of one graph: position, speed, and the weight that tints the
  // speed trace from green to red. The right-hand graph uses 3 to 5 and comes first; the other, 3
  // units further left, uses 0 to 2.
  const int rings[2][3] = {{3, 4, 5}, {0, 1, 2}};
  const float speed_scale[2] = {-1.0f, -0.25f};
  for (int graph = 0; graph < 2; graph++) {
    if (graph == 1)
      glTranslatef(-3, 0, 0);
    glColor4fv(white);
    glBegin(GL_LINES);
    hud_graph_frame();
    glEnd();
    glBegin(GL_LINE_STRIP);
    hud_graph_plot(g_suspension_graph_data[rings[graph][0]], nullptr, white, white,
                   SUSPENSION_GRAPH_SIZE, start, 1.0f);
    glEnd();
    glColor4fv(kGreen);
    glBegin(GL_LINE_STRIP);
    hud_graph_plot(g_suspension_graph_data[rings[graph][1]], g_suspension_graph_data[rings[graph][2]],
                   kGreen, kRed, SUSPENSION_GRAPH_SIZE, start, speed_scale[graph]);
    glEnd();
  }
  blend_off();
  glTranslatef(1, 1, 0);
  glScalef(0.083333336f, 0.083333336f, 0.083333336f);
  static const char *const kLabels[2][3] = {
      {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"},
      {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"}};
  const float *colours[3] = {white, kGreen, kRed};
  for (int i = 0; i < 3; i++) {
    glTranslatef(0, -2, 0);
    text_draw_colour(colours[i][0], colours[i][1], colours[i][2], 1, kLabels[0][i]);
  }
  // The three fork labels left the origin 6 text units down. Going up 4 lands on the first label
  // row again, and 36 units of 1/12 are the 3 graph units to the right-hand graph, so the loop
  // skips the step down for its first label.
  glTranslatef(36, 4, 0);
  for (int i = 0; i < 3; i++) {
    if (i > 0)
      glTranslatef(0, -2, 0);
    text_draw_colour(colours[i][0], colours[i][1], colours[i][2], 1, kLabels[1][i]);
  }
  glPopMatrix();
}

void draw_tachometer(const Bike *bike, float hw, float hh)
{
  blend_on(1);
  corner_frame(hw, -hh, hh * 0.23340251273656992f);
  glTranslatef(-1, 1, 0);
  const float dial[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  const float dial_uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  textured_quad(g_tex_tach, dial, dial_uv);
  blend_off();
  glPushMatrix();
  glRotatef(hud_needle_degrees(bike_get_engine_rpm(bike)), 0, 0, -1);
  glColor4f(0.75f, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0.75f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glEnd();
  glPopMatrix();
  blend_on(1);
  float u, v;
  hud_shifter_cell(bike_get_gear(bike), &u, &v);
  const float t = 1.0f / 3.0f;
  const float cell[4][2] = {{-t, t}, {-t, -t}, {t, -t}, {t, t}};
  const float cell_uv[4][2] = {{u, v}, {u, v + t}, {u + t, v + t}, {u + t, v}};
  textured_quad(g_tex_shifter, cell, cell_uv);
  blend_off();
  glPopMatrix();
}

void draw_rider_name(int slot, float hw, float hh)
{
  if (g_rider_kind[slot] != RIDER_REPLAYED)
    return;
  char name[sizeof g_slot_rider_info[0].name + 1];
  std::memcpy(name, g_slot_rider_info[slot].name, sizeof g_slot_rider_info[0].name);
  name[sizeof name - 1] = 0;
  if (!name[0])
    return;
  ui_begin_2d(30);
  glTranslatef(0, -28, 0);
  text_draw_centred_shadow(1, 1, 1, 1, 0, 30 * hw / hh, name);
  ui_end_2d();
}

void draw_lean(const Bike *bike, float hh)
{
  const float angle = hud_lean_angle(bike);
  corner_frame(0, 0, hh * 0.9336100509462797f);
  blend_on(0);
  const float r = std::fabs(angle) > 0.6283185307179586f ? 1.0f : 0.0f;
  const float inner[4] = {r, 0, 0, 0}, outer[4] = {r, 0, 0, 0.25f};
  // hud_draw_arc measures from straight up, so pi/2 is level on the right and -pi/2 level on the
  // left; the wedge rises from there by the lean. Both calls go from the larger angle to the
  // smaller, which winds the strip counter-clockwise, GL's default front. Swapped ends would
  // vanish while face culling is on.
  if (angle < 0)
    hud_draw_arc(kPi / 2, kPi / 2 + angle, 0.5f, 1, inner, outer);
  else
    hud_draw_arc(angle - kPi / 2, -kPi / 2, 0.5f, 1, inner, outer);
  blend_off();
  glPopMatrix();
}

void map_square(float x, float z, float h)
{
  glVertex3f(x - h, 0, z - h);
  glVertex3f(x - h, 0, z + h);
  glVertex3f(x + h, 0, z + h);
  glVertex3f(x + h, 0, z - h);
}

void map_triangle(float x0, float z0, float x1, float z1, float x2, float z2)
{
  glVertex3f(x0, 0, z0);
  glVertex3f(x1, 0, z1);
  glVertex3f(x2, 0, z2);
}

bool frame_position(const Bike *bike, float q, float *x, float *z)
{
  dBodyID body = bike ? bike_get_frame_body(bike) : nullptr;
  if (!body)
    return false;
  const dReal *p = dBodyGetPosition(body);
  *x = (float)p[0] * q;
  *z = (float)p[2] * q;
  return true;
}

void draw_map(int viewed_slot, float hw, float hh)
{
  if (!g_map_texture)
    return;
  const float ms = map_scale;
  blend_on(1);
  corner_frame(hw, hh, ms * hh * 0.46680502547313985f);
  glTranslatef(-1, 0, 0);
  // Turns the x-z plane to face the viewer with z running down the screen, so world positions
  // divided by the terrain extent can be drawn without swapping axes.
  glRotatef(90, 1, 0, 0);
  glBindTexture(GL_TEXTURE_2D, g_map_texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, 0, 1);
  glTexCoord2f(1, 1);
  glVertex3f(1, 0, 1);
  glTexCoord2f(1, 0);
  glVertex3f(1, 0, 0);
  glEnd();
  blend_off();
  const float extent = g_terrain && g_terrain->extent > 0 ? g_terrain->extent : 0;
  if (extent > 0) {
    const float q = 1.0f / extent;
    float x, z;
    // The larger black squares go down first and become the outline of the coloured ones. Dividing
    // by ms cancels the map scale, so markers keep their size on screen when the map grows.
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    for (int s = 0; s < MAX_RIDERS; s++)
      if (frame_position(g_riders[s], q, &x, &z))
        map_square(x, z, 1.0f / (64 * ms));
    glEnd();
    glBegin(GL_QUADS);
    const int n = g_standings_count < MAX_RIDERS ? g_standings_count : MAX_RIDERS;
    // Runs from last place to first so that the leader's square ends up on top where riders
    // overlap.
    for (int i = n - 1; i >= 0; i--) {
      Bike *b = hud_row_bike(&g_standings[i]);
      if (!frame_position(b, q, &x, &z))
        continue;
      if (bike_check_finished(b))
        glColor4f(0.25f, 0.25f, 0.25f, 1);
      else if (i == 0)
        glColor4f(0, 1, 0, 1);
      else
        glColor4f(1, 1, 1, 1);
      map_square(x, z, 1.0f / (128 * ms));
    }
    glEnd();
    Bike *viewed = viewed_slot >= 0 && viewed_slot < MAX_RIDERS ? g_riders[viewed_slot] : nullptr;
    float h[2];
    if (frame_position(viewed, q, &x, &z)) {
      const dReal *R = dBodyGetRotation(bike_get_frame_body(viewed));
      // The third column of the row-major 3 x 4 rotation is the body's z axis in the world. The
      // arrow's tip lies at negative z in its own frame, so it points along the body's negative z
      // axis.
      const float c[3] = {(float)R[2], (float)R[6], (float)R[10]};
      if (hud_map_heading(c, h)) {
        glTranslatef(x, 0, z);
        const float m[16] = {h[1], 0, -h[0], 0, 0, 1, 0, 0, h[0], 0, h[1], 0, 0, 0, 0, 1};
        glMultMatrixf(m);
        const float a = 0.0234375f / ms, w = 0.01171875f / ms;
        glBegin(GL_TRIANGLES);
        glColor4f(0, 0, 0, 1);
        map_triangle(0, -(a + w), -(a + w), a + w, a + w, a + w);
        map_triangle(0, -(a + w), -(a / 2 + w), 2 * a + w, a / 2 + w, 2 * a + w);
        glColor4f(1, 0, 0, 1);
        map_triangle(0, -a, -a, a, a, a);
        map_triangle(0, -a, -a / 2, 2 * a, a / 2, 2 * a);
        glEnd();
      }
    }
  }
  glPopMatrix();
}

void draw_title(void)
{
  const float alpha = hud_title_alpha(g_tick);
  if (alpha <= 0)
    return;
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  glScalef(0.1f, 0.1f, 0.1f);
  const char *series = g_hud_series_title ? g_hud_series_title() : nullptr;
  if (series) {
    text_draw_centred_shadow(1, 1, 1, alpha, -10, 10, series);
  } else {
    text_draw_centred_shadow(1, 1, 1, alpha, -10, 10, g_loaded_track_dir ? g_loaded_track_dir : "");
    glTranslatef(0, -1, 0);
    char length[64];
    hud_format_race_length(length, sizeof length);
    text_draw_centred_shadow(1, 1, 1, alpha, -10, 10, length);
  }
  glPopMatrix();
}

}  // namespace

// The needle sweeps 270 degrees over 16000 rpm and stands upright at 8000: 8000 * 4.6875e-05 is
// 0.375, which cancels the offset. At 0 rpm the result is -135. Nothing is clamped, so higher revs
// turn it further.
float hud_needle_degrees(float rpm)
{
  return (rpm * 4.6875e-05f - 0.375f) * 360.0f;
}

// Picks a cell of a 3 x 3 sheet, along a row first and then down. Gear 4 gives u = 1/3 and v =
// 1/3. Gears below 0 use cell 0, and gear 9 wraps back to it.
void hud_shifter_cell(int gear, float *u, float *v)
{
  const int g = gear < 0 ? 0 : gear;
  *u = (float)(g % 3) / 3.0f;
  *v = (float)((g / 3) % 3) / 3.0f;
}

// Full for two seconds, then a linear fade that ends at three: 2.25 seconds gives 0.75. The
// negated test also turns a NaN time into 0.
float hud_title_alpha(int tick)
{
  const double t = tick * g_tick_seconds;
  if (!(t < 3.0))
    return 0.0f;
  const double a = 3.0 - t;
  return a < 1.0 ? (float)a : 1.0f;
}

float hud_graph_value(float v, float scale)
{
  const float y = scale * v;
  if (std::isnan(y))
    return -1.0f;
  return y < -1.0f ? -1.0f : y > 1.0f ? 1.0f : y;
}

// Returns the level direction of an axis as a sine and cosine pair in out. An axis that points
// straight up has no level part, so the result is 0, out stays unset and draw_map leaves the arrow
// off.
int hud_map_heading(const float c[3], float out[2])
{
  const float len = std::sqrt(c[0] * c[0] + c[2] * c[2]);
  if (!(len > 0.0f) || !std::isfinite(len))
    return 0;
  out[0] = c[0] / len;
  out[1] = c[2] / len;
  return 1;
}

// Measures lean against the ground, not the horizon: the terrain normal under the bike is turned
// into the body's frame, and its sideways part is set against its upward part. A bike square to a
// side slope therefore reads 0. Without terrain the world's up is used.
float hud_lean_angle(const Bike *bike)
{
  dBodyID body = bike ? bike_get_frame_body(bike) : nullptr;
  if (!body)
    return 0.0f;
  const dReal *p = dBodyGetPosition(body);
  float n[3] = {0, 1, 0};
  if (g_terrain)
    terrain_normal_at(g_terrain, (float)p[0], (float)p[2], n);
  dVector3 m;
  dBodyVectorFromWorld(body, n[0], n[1], n[2], m);
  const float a = std::atan2((float)m[0], (float)m[1]);
  return std::isfinite(a) ? a : 0.0f;
}

void hud_draw_arc(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4])
{
  const float span = std::fabs(a0 - a1);
  // 62 segments a turn; a broken or absurd angle draws nothing.
  if (!(span <= 64.0f))
    return;
  const int m = (int)(span * 9.867606471697512f);
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i <= m + 1; i++) {
    const float a = a0 + (a1 - a0) * (float)i / (float)(m + 1);
    const float s = std::sin(a), c = std::cos(a);
    glColor4fv(c0);
    glVertex2f(r0 * s, r0 * c);
    glColor4fv(c1);
    glVertex2f(r1 * s, r1 * c);
  }
  glEnd();
}

void hud_graph_frame(void)
{
  static const float kLines[5][4] = {
      {-1, 1, -1, -1}, {-1, -1, 1, -1}, {1, -1, 1, 1}, {1, 1, -1, 1}, {1, 0, -1, 0}};
  for (const auto &l : kLines) {
    glVertex2f(l[0], l[1]);
    glVertex2f(l[2], l[3]);
  }
}

// Plots a ring buffer as vertices of a strip the caller has begun. Drawing starts at index start
// and wraps at count: with count 4 and start 2 the order is 2, 3, 0, 1 at x = -1, -0.5, 0 and 0.5.
// Without weights no colour is sent, and the caller's current one applies.
void hud_graph_plot(const float *values, const float *weights, const float a[4], const float b[4],
                    int count, int start, float scale)
{
  if (!values || count <= 0)
    return;
  int j = start < 0 ? 0 : start;
  for (int i = 0; i < count; i++) {
    if (j >= count)
      j = 0;
    if (weights) {
      const float w = weights[j];
      glColor4f(a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]), a[2] + w * (b[2] - a[2]),
                a[3] + w * (b[3] - a[3]));
    }
    glVertex3f(2.0f * i / count - 1.0f, hud_graph_value(values[j], scale), 0.0f);
    j++;
  }
}

void hud_format_race_length(char *out, size_t size)
{
  if (g_race_duration_ticks <= 0) {
    std::snprintf(out, size, "%d laps", g_race_extra_laps);
    return;
  }
  const int minutes = (int)(g_race_duration_ticks * g_tick_seconds / 60.0 + 0.5);
  if (g_race_extra_laps > 0)
    std::snprintf(out, size, "%d minutes + %d laps", minutes, g_race_extra_laps);
  else
    std::snprintf(out, size, "%d minutes", minutes);
}

// Lists the riders ahead in the standings who are about to lap the rider at place, and returns the
// text length. The leader, a rider still on the first lap and a place outside the list give 0 and
// an empty string.
int hud_lapping_text(int place, char *out, size_t size)
{
  if (!out || size == 0)
    return 0;
  out[0] = 0;
  const int count = g_standings_count < MAX_RIDERS ? g_standings_count : MAX_RIDERS;
  const int F = g_firstlap_len, N = g_normallap_len;
  if (count <= 1 || place <= 0 || place >= count || N <= 0)
    return 0;
  const StandingsEntry &V = g_standings[place];
  Bike *watched = hud_row_bike(&V);
  if (!watched || V.gates < F)
    return 0;
  const size_t limit = size - 1 < (size_t)kBandMax ? size - 1 : (size_t)kBandMax;
  size_t len = 0;
  for (int i = 0; i < place; i++) {
    const StandingsEntry &E = g_standings[i];
    Bike *ahead = hud_row_bike(&E);
    if (!ahead || E.gates <= V.gates)
      continue;
    const int d = E.gates - V.gates;
    // The watched rider's gate at the same point one or more laps earlier.
    const int g = E.gates - N * ((d - 1) / N + 1) - 1;
    const int tg = bike_gate_get_tick(watched, g);
    // The passage is compared to see how long after the watched rider the other one reached the
    // same spot. One more than 15 seconds before the watched rider's latest gate is too old to
    // use.
    if (tg < 0 || E.tick < tg || ((int64_t)V.tick - tg) * g_tick_seconds > 15.0)
      continue;
    const double D = ((int64_t)E.tick - tg) * g_tick_seconds;
    // An entry takes at most 13 characters, so 40 free ones guarantee that it is not cut in the
    // middle.
    if (!(D > 0.0 && D <= 3.0) || len + 40 > limit)
      continue;
    const int w = std::snprintf(out + len, size - len, " %.5s (%.1f) ", bike_get_number(ahead), D);
    if (w > 0)
      len += (size_t)w < size - len ? (size_t)w : size - len - 1;
  }
  return (int)len;
}

void hud_draw_running_order(int slot)
{
  Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_riders[slot] : nullptr;
  if (!bike)
    return;
  const float hw = g_view_half_width, hh = g_view_half_height;
  const int count = g_standings_count < MAX_RIDERS ? g_standings_count : MAX_RIDERS;
  // A slot missing from the standings keeps place == count, which shows as one past the last
  // place; hud_standings_gap and hud_lapping_text both return 0 for it.
  int place = count;
  for (int i = 0; i < count; i++)
    if (g_standings[i].slot == slot) {
      place = i;
      break;
    }
  const int n = bike_lap_get(bike), best = hud_best_lap(bike);
  blend_on(1);
  corner_frame(-hw, -hh, hh * 0.6227179039811686f);
  const float board[4][2] = {{0, 0.8125f}, {0, 0.125f}, {1, 0.125f}, {1, 0.8125f}};
  const float board_uv[4][2] = {{0, 0.1875f}, {0, 0.875f}, {1, 0.875f}, {1, 0.1875f}};
  textured_quad(g_tex_pitboard, board, board_uv);
  glTranslatef(0.37109375f, 0.6796875f, 0);
  glScalef(0.0703125f, 0.0703125f, 0);
  char text[96];
  text_draw_colour(0, 0, 0, 1, bike_get_number(bike));
  glTranslatef(0, -2, 0);
  glScalef(1.25f, 1.25f, 1);
  if (g_time_trial)
    std::snprintf(text, sizeof text, "P%d", place + 1);
  else
    std::snprintf(text, sizeof text, "L%d P%d", n + 1, place + 1);
  text_draw_colour(0, 0, 0, 1, text);
  glTranslatef(0, -1, 0);
  std::snprintf(text, sizeof text, "%+.1f ", hud_standings_gap(g_standings, place) * g_tick_seconds);
  text_draw_colour(0, 0, 0, 1, text);
  glTranslatef(-2, -1, 0);
  double last = g_time_trial ? g_tt_last_lap_ticks * g_tick_seconds
                             : (n > 1 ? bike_lap_time(bike, n) : 0.0);
  if (last > 0) {
    lap_clock(text, sizeof text, "Last - %d:%02d.%d ", last);
    text_draw_colour(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
  }
  double best_time = g_time_trial ? g_tt_best_lap_ticks * g_tick_seconds : bike_lap_time(bike, best);
  if (best_time > 0) {
    lap_clock(text, sizeof text, "Best - %d:%02d.%d", best_time);
    text_draw_colour(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
  }
  char band[kBandMax + 1];
  if (hud_lapping_text(place, band, sizeof band) > 0) {
    glLoadIdentity();
    glTranslatef(-hw, -hh, -1);
    const float u = hh * 0.06666666666666667f;
    glScalef(u, u, u);
    ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 1, 2 * hw / u, 0);
    text_draw_centred(1, 1, 1, 1, 0, 2 * hw / u, band);
  }
  glPopMatrix();
  blend_off();
}

void hud_draw_gauges(int slot)
{
  const float hw = g_view_half_width, hh = g_view_half_height;
  Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_riders[slot] : nullptr;
  if (bike && bike_get_frame_body(bike)) {
    if (g_suspension_graph)
      draw_telemetry(hw, hh);
    draw_tachometer(bike, hw, hh);
    hud_draw_running_order(slot);
    draw_rider_name(slot, hw, hh);
    if (lean_indicator.selected != 0)
      draw_lean(bike, hh);
  }
  draw_map(slot, hw, hh);
  draw_title();
  blend_off();   // the text calls leave blending and texturing on
}
