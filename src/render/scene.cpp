// The world view: the track's race animations (starter, lap board, gate
// flaggers), the sky box, terrain, riders in two passes around the track
// objects and billboards, debug riding lines and the lens flares.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>

#include "bike/bike.h"
#include "core/shader.h"
#include "core/texture.h"
#include "core/ui.h"
#include "race/race.h"
#include "render/render_local.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

using namespace rl;

// Draws one frame of the 3D world and leaves GL ready for flat drawing on top. scene_draw_world
// first lets the track animations choose billboard positions, textures and gate flags, then sets
// the camera and paints in a fixed order: sky, terrain, solid riders, objects, billboards, faded
// riders, flares. Choices about time and laps are made by functions that return a fraction, a
// board number or a gate, and the update functions apply them to the shared billboard and gate
// arrays.
int (*g_scene_rider_hidden)(int slot) = nullptr;
// Nonzero skips the sky box; the colour buffer is then cleared, because no sky covers the old
// picture.
int g_scene_fugly = 0;

namespace {

// The sky cube's half side: its corners stay inside a 5000 ft far plane.
constexpr float kSkyScale = 2886.0f;

Billboard *billboard_at(int index)
{
  if (index < 0 || index >= g_billboards.count)
    return nullptr;
  return (Billboard *)grow_at(&g_billboards, index);
}

// An animated board starts from its first frame when it comes into view.
void show_texture(Billboard *b, TexId tex)
{
  // An unchanged texture returns early; without that test the animation would restart on each
  // frame and stay on its first picture.
  if (!b || tex == b->texture)
    return;
  tex_anim_stop(b->texture);
  tex_anim_restart(tex, g_tick);
  b->texture = tex;
}

void starter_update(void)
{
  Billboard *b = billboard_at(starter_billboard);
  if (!b)
    return;
  const double t = g_tick * g_tick_seconds;
  const double r = std::floor(g_race_ready_tick * g_tick_seconds);
  const float L = scene_starter_walk(t, r, starter_duration);
  b->x = starter_from[0] + L * (starter_to[0] - starter_from[0]);
  b->z = starter_from[2] + L * (starter_to[2] - starter_from[2]);
  const float ground = g_terrain && g_terrain->heights ? terrain_height_at(g_terrain, b->x, b->z) : 0;
  b->y = ground + starter_from[1] + L * (starter_to[1] - starter_from[1]);
  show_texture(b, starter_boards[scene_starter_board(t, r, starter_duration)]);
}

void lap_board_update(void)
{
  Billboard *b = billboard_at(lap_flagger_billboard);
  if (!b)
    return;
  const int have = g_standings_count > 0;
  show_texture(b, lap_flagger_boards[scene_lap_board(have ? g_standings[0].gates : 0, have)]);
}

void gate_warnings(void)
{
  // The flags are rebuilt from nothing on each run, so this must come before flaggers_update reads
  // them.
  for (int g = 0; g < g_gate_count && g_gates; g++)
    g_gates[g].next_flag = 0;
  for (int e = 0; e < g_standings_count && e < MAX_RIDERS; e++) {
    const int slot = g_standings[e].slot;
    if (slot < 0 || slot >= MAX_RIDERS || !g_riders[slot])
      continue;
    if (g_net_socket != -1 && g_rider_kind[slot] == RIDER_REPLAYED && slot != g_net_local_slot &&
        (unsigned)(g_tick - (int)g_slot_last_state_tick[slot]) * g_tick_seconds >= 1.0)
      continue;
    if (!bike_get_gate_hint(g_riders[slot]))
      continue;
    const int g = scene_next_gate(g_standings[e].gates);
    if (g >= 0 && g_gates)
      g_gates[g].next_flag = 1;
  }
}

void flaggers_update(void)
{
  for (int i = 0; i < g_flaggers.count; i++) {
    const Flagger *f = (const Flagger *)grow_at(&g_flaggers, i);
    Billboard *b = billboard_at(f->billboard);
    if (!b)
      continue;
    TexId tex = f->idle;
    for (int k = 0; k < 4; k++)
      if (f->gates[k] >= 0 && f->gates[k] < g_gate_count && g_gates && g_gates[f->gates[k]].next_flag)
        tex = f->waving;
    // Set directly and not through show_texture, so a change between idle and waving does not
    // restart the animation.
    b->texture = tex;
  }
}

void sky_box(void)
{
  static const float kCorners[5][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
  };
  static const float kUv[4][2] = {
      {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f}};
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glPushMatrix();
  // A far plane nearer than the cube's corners would clip the sky and leave
  // old pixels (colour is not cleared): shrink the cube inside it.
  float s = kSkyScale;
  // A corner lies sqrt(3) times the half side from the eye, and 0.57 * 1.732 is about 0.987: a far
  // plane of 1000 gives a half side of 570 and corners at about 987.
  const float fit = g_far_plane * 0.57f;
  if (fit < s)
    s = fit;
  glScalef(s, s, s);
  glColor4f(1, 1, 1, 1);
  for (int f = 0; f < 5; f++) {
    glBindTexture(GL_TEXTURE_2D, g_sky_textures[f]);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
      glTexCoord2fv(kUv[k]);
      glVertex3fv(kCorners[f][k]);
    }
    glEnd();
  }
  glPopMatrix();
  glDepthMask(GL_TRUE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void lights(void)
{
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  const float ga[4] = {g_global_ambient[0], g_global_ambient[1], g_global_ambient[2], 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ga);
  const float pos[4] = {g_sun_vector[0], g_sun_vector[1], g_sun_vector[2], 0};
  // GL transforms the position by the modelview matrix current at this call, so the view rotation
  // must be loaded first. The fourth component 0 makes it a direction, which the eye's translation
  // does not affect.
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  const float amb[4] = {g_ambient[0], g_ambient[1], g_ambient[2], 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
  const float sun[4] = {g_sun_color[0], g_sun_color[1], g_sun_color[2], 1};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
  glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

int local_rider_slot(void)
{
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_rider_kind[s] == RIDER_LOCAL && g_riders[s])
      return s;
  return -1;
}

void frame_position(const Bike *bike, float out[3])
{
  const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
  set3(out, (float)p[0], (float)p[1], (float)p[2]);
}

void debug_lines(const float eye[3])
{
  if (!g_lines)
    return;
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  for (int s = 0; s < g_firstlap_counted; s++)
    for (int l = 0; l < LINES_PER_SECTION; l++) {
      const RidingLine &line = g_lines[s * LINES_PER_SECTION + l];
      if (!line.points)
        continue;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < line.point_count; i++) {
        const LinePoint &p = line.points[i];
        const float d[3] = {p.x - eye[0], p.y - eye[1], p.z - eye[2]};
        // Opacity falls with the squared distance: 0.9 at 10 units, 0.6 at 20, and 1/16 from about
        // 31 units on.
        glColor4f(1, 1, 1, clampf(1 - 0.001f * dot3(d, d), 1 / 16.0f, 1));
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace

void scene_lights(void)
{
  lights();
}

// The walk begins one second after r: with r = 10 and walk = 4, t = 13 gives 0.5.
float scene_starter_walk(double t, double r, double walk)
{
  // No walk time: the starter steps straight to the end point.
  if (!(walk > 0))
    return t >= r + 1 ? 1.0f : 0.0f;
  const double L = (t - (r + 1)) / walk;
  return (float)(L < 0 ? 0 : L > 1 ? 1 : L);
}

// Boards 0 to 2 come before the walk, 3 lasts for the walk itself and 4 stays up afterwards, so
// starter_boards needs five entries.
int scene_starter_board(double t, double r, double walk)
{
  if (t < r + 0.1)
    return 0;
  if (t < r + 0.4)
    return 1;
  if (t < r + 1)
    return 2;
  if (t < r + 1 + walk)
    return 3;
  return 4;
}

int scene_laps_done(int gates)
{
  const int F = g_firstlap_len, N = g_normallap_len;
  if (gates < F)
    return 0;
  // A track with no normal lap never completes more than the first.
  return N > 0 ? (gates - F) / N + 1 : 1;
}

int scene_lap_board(int G, int have_leader)
{
  if (!have_leader)
    G = 0;
  const int F = g_firstlap_len, N = g_normallap_len;
  // Counts one gate ahead, so the board changes when the leader is one gate short of completing
  // the lap. With a first lap of 12 gates and 10 after that, G = 21 already gives k = 2.
  const int k = scene_laps_done(G + 1);
  int final_lap = g_race_final_lap;
  const int time_up = (long long)g_tick >= (long long)g_race_start_tick + g_race_duration_ticks;
  const int at_lap_end = k == 0 ? G == 0 : G == F + (k - 1) * N - 1;
  // Once time is up, the race ends g_race_extra_laps after this lap: with k = 2 and one extra lap
  // the final lap becomes 3, so board 2 is chosen. Only the local copy is lowered.
  if (time_up && at_lap_end && g_race_extra_laps + k < final_lap)
    final_lap = g_race_extra_laps + k;
  if (k >= final_lap)
    return 3;
  if (k == final_lap - 1)
    return 2;
  if (k == g_race_halfway_lap)
    return 1;
  return 0;
}

// Turns a number of gates passed into the gate that comes next, repeating the normal lap: with 12
// and 10 gates, i = 34 reads entry 12 + 22 % 10 = 14. Entries above 99999 have GATE_UNCOUNTED
// taken off. Returns -1 if there is no such gate.
int scene_next_gate(int i)
{
  const int F = g_firstlap_len, N = g_normallap_len;
  if (i < 0 || !g_lap_gates)
    return -1;
  if (i >= F) {
    if (N <= 0)
      return -1;
    i = F + (i - F) % N;
  }
  int g = g_lap_gates[i];
  if (g > 99999)
    g -= GATE_UNCOUNTED;
  return g >= 0 && g < g_gate_count ? g : -1;
}

// Invisible up to half of D, solid from D on, linear between: with D = 20, a distance of 15 gives
// 0.5.
float scene_ghost_fade(float d, float D)
{
  // A fade distance of 0 (allowed): always opaque, never 0/0.
  if (!(D > 0))
    return 1.0f;
  const float half = D / 2;
  const float f = (d - half) / (D - half);
  return std::isfinite(f) ? clampf(f, 0, 1) : 1.0f;
}

void scene_track_animations(void)
{
  if (g_firstlap_len + g_normallap_len == 0)
    return;
  starter_update();
  lap_board_update();
  gate_warnings();
  flaggers_update();
}

// Undoes the perspective depth and returns 0 at the near plane and 1 at the far one. With planes
// at 1 and 5, d = 0.5 is a distance of 5/3 and gives 1/6.
float scene_depth_to_linear(float d)
{
  const float N = g_near_plane, F = g_far_plane;
  if (!(F > N))
    return 0;
  const float z = F * N / (F - (F - N) * d);
  return (z - N) / (F - N);
}

void scene_draw_world(const float eye[3], const float rot[9], float fov, int viewed_slot)
{
  g_stat_billboards = 0;
  g_stat_texture_changes = 0;
  g_shader_changes = 0;
  g_model_vertices = 0;
  g_model_triangles = 0;

  scene_track_animations();
  tex_anim_tick(g_tick);

  copy3(g_camera_eye, eye);
  for (int i = 0; i < 9; i++)
    g_camera_rot[i] = rot[i];
  if (g_terrain) {
    copy3(g_terrain->eye, eye);
    set3(g_terrain->view_dir, -rot[2], -rot[5], -rot[8]);
    terrain_update_pages(g_terrain);
  }

  scene_set_projection(g_window_width, g_window_height, fov);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The rows of the view matrix are the camera's axes: the row-major array
  // read column-major is exactly that.
  const float view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                          rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
  glMultMatrixf(view);
  if (g_shaders_on)
    shader_set_envmat(rot);

  glEnable(GL_DEPTH_TEST);
  // Sky and terrain paint in call order, but the test stays enabled because GL writes no depth
  // without it, and later drawing is tested against that depth.
  glDepthFunc(GL_ALWAYS);
  if (g_scene_fugly) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    sky_box();
  }
  const bool fog = g_fog_density > 0;
  if (fog)
    glEnable(GL_FOG);
  // Comes after the sky, which has to stay centred on the eye. From here on the matrix takes world
  // coordinates.
  glTranslatef(-eye[0], -eye[1], -eye[2]);
  lights();
  if (g_terrain)
    terrain_draw(g_terrain);

  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);

  float fade[MAX_RIDERS];
  int modes[MAX_RIDERS];
  const int local = local_rider_slot();
  float local_pos[3] = {};
  if (local >= 0)
    frame_position(g_riders[local], local_pos);
  for (int s = 0; s < MAX_RIDERS; s++) {
    fade[s] = 1;
    modes[s] = BIKEDRAW_OUTSIDE;
    if (s == viewed_slot)
      modes[s] = hide_rider.selected == 1 ? BIKEDRAW_FIRST_PERSON_HIDDEN : BIKEDRAW_FIRST_PERSON_SHOWN;
    Bike *bike = g_riders[s];
    if (!bike)
      continue;
    if (g_net_socket == -1 && local >= 0 && g_rider_kind[s] == RIDER_REPLAYED) {
      float p[3], d[3];
      frame_position(bike, p);
      sub3(d, p, local_pos);
      fade[s] = scene_ghost_fade(len3(d), (float)ghost_fade_distance.value);
    } else if (g_scene_rider_hidden && g_scene_rider_hidden(s)) {
      fade[s] = 0;
    }
    // Only solid riders go in this pass. Partly faded ones wait until the terrain, objects and
    // billboards are down, so that blending has something behind it; a fade of 0 is drawn in
    // neither pass.
    if (fade[s] == 1)
      bikedraw_bike(bike, modes[s], eye);
  }
  object_draw_all(eye);
  glDisable(GL_ALPHA_TEST);
  scene_billboards(eye, rot);
  for (int s = 0; s < MAX_RIDERS; s++) {
    if (!g_riders[s] || !(fade[s] > 0 && fade[s] < 1))
      continue;
    // The fade is a global, so it goes back to 1 before anything else is drawn.
    g_draw_fade = fade[s];
    bikedraw_bike(g_riders[s], modes[s], eye);
    g_draw_fade = 1;
  }
  if (g_shaders_on)
    shader_use(SHADER_FIXED);
  if (g_debug_level == 2)
    debug_lines(eye);
  if (fog)
    glDisable(GL_FOG);
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  scene_draw_flares(eye, rot);
  // What follows (HUD, menus) is flat and unlit; culling stays on as start-up set it.
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
}
