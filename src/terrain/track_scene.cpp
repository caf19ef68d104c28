// Three small files that dress a track: "flaggers" (the starter, the
// lap-board holder and the gate flaggers, all billboards), "lighting" (sun,
// ambient, sky, lens flares, fog, clip planes) and "cameras" (trackside TV
// cameras and the gates they cover).
#include <GL/gl.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/model.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain_local.h"
#include "terrain/track_local.h"

// Parses three text files into globals that the rest of the program reads. Each loader first puts
// its globals back to defaults, so a missing file leaves no values of the previous track in them,
// then reads until the data ends or no longer fits. Flaggers and cameras are placed relative to
// the ground, so the ground must be loaded first, and flaggers also need the gate count. Records
// with non-finite numbers are passed over without losing the reader's place.
float starter_from[3], starter_to[3];
float starter_height = 0.0f, starter_aspect = 0.0f, starter_duration = 1.0f;
// An index into g_billboards, or -1 while there is no starter; lap_flagger_billboard works the
// same way.
int starter_billboard = -1;
TexId starter_boards[5];
int lap_flagger_billboard = -1;
TexId lap_flagger_boards[4];
GrowArray g_flaggers = {};

float g_global_ambient[3] = {0.2f, 0.2f, 0.2f};
// g_near_plane and g_far_plane live in globals: the projection reads them.
TexId g_sky_textures[5];
TexId g_sky_env_texture = 0;
float g_fog_density = 0.0f;
float g_fog_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
GrowArray g_flares = {};
GrowArray g_cameras = {};
// For each gate the index of its camera in g_cameras, or -1 for none.
int g_gate_cameras[MAX_GATES];

namespace {

// In GL_EXP mode the share of the object's own colour is e^(-density * distance): a density of
// 0.001 leaves about 37% at a distance of 1000, and 0 means no fog. Whether fog is enabled is not
// decided here.
void gl_fog(float density, const float colour[4]) {
  if (g_terrain_no_gl) return;
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, density);
  glFogfv(GL_FOG_COLOR, colour);
}

}  // namespace

void (*g_track_fog_hook)(float density, const float colour[4]) = gl_fog;

// ---- Flaggers -------------------------------------------------------------------------

namespace {

void reset_flaggers(void) {
  std::memset(starter_from, 0, sizeof starter_from);
  std::memset(starter_to, 0, sizeof starter_to);
  starter_height = starter_aspect = 0.0f;
  starter_duration = 1.0f;
  starter_billboard = -1;
  std::memset(starter_boards, 0, sizeof starter_boards);
  lap_flagger_billboard = -1;
  std::memset(lap_flagger_boards, 0, sizeof lap_flagger_boards);
  if (!g_flaggers.elem_size) grow_init(&g_flaggers, (int)sizeof(Flagger));
  g_flaggers.count = 0;
}

// The width of 1023 leaves room for the closing NUL in the 1024-byte buffers.
int read_word(Stream *s, char word[1024]) { return stream_scanf(s, " %1023s", word) == 1; }

// A billboard from the first word and count boards; 0 when a word is missing.
// A holder placed by a non-finite number is read past but not made.
int read_boards(Stream *s, const float pos[3], float height, float aspect, int *billboard,
                TexId *boards, int count) {
  const float numbers[5] = {pos[0], pos[1], pos[2], height, aspect};
  int make = track_all_finite(numbers, 5);
  char word[1024];
  for (int i = 0; i < count; i++) {
    if (!read_word(s, word)) return 0;
    // The word has already been read at this point, so the following section still starts at the
    // right place; the boards keep the zeros from reset_flaggers.
    if (!make) continue;
    // The first word serves twice, as the picture of the new billboard and as board 0.
    if (i == 0) *billboard = billboard_add(pos[0], pos[1], pos[2], height, aspect, word);
    boards[i] = track_tex(word);
  }
  return 1;
}

// With 12 gates, 40 becomes 11 and -5 becomes -1. With no gates at all the upper bound is itself
// -1, so every number ends there.
int clamp_gate(int g) {
  if (g < -1) return -1;
  if (g > g_gate_count - 1) return g_gate_count - 1;
  return g;
}

}  // namespace

// The sections have no keywords and are told apart by order alone: starter, lap-board holder, then
// any number of gate flaggers. Each section is read only if the one before it was complete, so a
// broken starter also leaves out the rest.
void track_load_flaggers(const char *path) {
  reset_flaggers();
  Stream *s = vfs_open(path, "rb");
  if (!s) return;
  float h, a;
  // Values go straight into the globals, so a section that breaks off keeps the numbers read up to
  // that point.
  if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f", &starter_from[0], &starter_from[1],
                   &starter_from[2], &starter_to[0], &starter_to[1], &starter_to[2],
                   &starter_height, &starter_aspect, &starter_duration) == 9 &&
      read_boards(s, starter_from, starter_height, starter_aspect, &starter_billboard,
                  starter_boards, 5)) {
    float pos[3];
    if (stream_scanf(s, " [ %f %f %f ] %f %f", &pos[0], &pos[1], &pos[2], &h, &a) == 5 &&
        read_boards(s, pos, h, a, &lap_flagger_billboard, lap_flagger_boards, 4)) {
      Flagger f;
      char idle[1024], waving[1024];
      while (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &pos[0], &pos[1], &pos[2], &h, &a,
                          &f.gates[0], &f.gates[1], &f.gates[2], &f.gates[3]) == 9 &&
             read_word(s, idle) && read_word(s, waving)) {
        const float numbers[5] = {pos[0], pos[1], pos[2], h, a};
        // Both names of this flagger are already read, so skipping it here leaves the stream at
        // the next record.
        if (!track_all_finite(numbers, 5)) continue;
        for (int &g : f.gates) g = clamp_gate(g);
        f.billboard = billboard_add(pos[0], pos[1], pos[2], h, a, idle);
        if (f.billboard < 0) continue;  // a flagger without its billboard is nothing to show
        f.idle = track_tex(idle);
        f.waving = track_tex(waving);
        grow_append(&g_flaggers, &f);
      }
    }
  }
  vfs_close(s);
}

// ---- Lighting -------------------------------------------------------------------------

namespace {

// Collects flare_element lines until a flare_point or flare_vector line places the flare, so in
// the file the elements come before the line that places them.
Flare g_pending_flare;

void new_flare(void) {
  std::memset(&g_pending_flare, 0, sizeof g_pending_flare);
}

// 1 when the value gave three finite numbers, which then go into out.
int scan_vector(const char *value, float out[3]) {
  // Read into a local first, so a malformed value leaves the earlier or default setting in out.
  float v[3];
  if (track_scan_text(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3 || !track_all_finite(v, 3))
    return 0;
  std::memcpy(out, v, sizeof v);
  return 1;
}

// One "key value" line; 0 for an unknown key.
int lighting_line(const char *key, const char *value) {
  // The position in this list is the slot in g_sky_textures, and kSkyFiles uses the same order for
  // the fallbacks.
  static const char *const kSky[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
  if (!std::strcmp(key, "sun_vector")) {
    scan_vector(value, g_sun_vector);
  } else if (!std::strcmp(key, "sun_color")) {
    scan_vector(value, g_sun_color);
  } else if (!std::strcmp(key, "ambient")) {
    scan_vector(value, g_ambient);
  } else if (!std::strcmp(key, "global_ambient")) {
    scan_vector(value, g_global_ambient);
  } else if (!std::strcmp(key, "sky_env")) {
    g_sky_env_texture = track_tex(value);
  } else if (!std::strcmp(key, "flare_element")) {
    FlareElement e;
    char name[1024];
    // The checks run left to right, so e is looked at only after all seven fields were filled.
    // Elements beyond MAX_FLARE_ELEMENTS are dropped.
    if (track_scan_text(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.place[0], &e.place[1],
                        &e.colour[0], &e.colour[1], &e.colour[2], &e.size, name) == 7 &&
        track_all_finite(e.place, 2) && track_all_finite(e.colour, 3) && track_all_finite(&e.size, 1) &&
        g_pending_flare.element_count < MAX_FLARE_ELEMENTS) {
      e.texture = track_tex(name);
      g_pending_flare.elements[g_pending_flare.element_count++] = e;
    }
  } else if (!std::strcmp(key, "flare_point") || !std::strcmp(key, "flare_vector")) {
    // Character 6 is the first after the underscore: 'p' for a point, 'v' for a vector.
    g_pending_flare.is_direction = key[6] == 'v';
    // The pending flare is cleared even if the position was bad, so its elements cannot end up in
    // the next flare.
    if (scan_vector(value, g_pending_flare.pos)) grow_append(&g_flares, &g_pending_flare);
    new_flare();
  } else if (!std::strcmp(key, "fog")) {
    float c[3], d;
    if (track_scan_text(value, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &d) == 4 &&
        track_all_finite(c, 3) && track_all_finite(&d, 1)) {
      // Copies three floats only; the fourth component of g_fog_color stays as it is.
      std::memcpy(g_fog_color, c, sizeof c);
      g_fog_density = d;
    }
  } else if (!std::strcmp(key, "dynamic_lighting")) {
    int v = 0;
    // Any positive number switches it on; zero, a negative number or text that is no number
    // switches it off.
    g_dynamic_lighting = track_scan_text(value, "%d", &v) == 1 && v > 0;
  } else if (!std::strcmp(key, "near_plane") || !std::strcmp(key, "far_plane")) {
    float v;
    if (track_scan_text(value, "%f", &v) == 1 && track_all_finite(&v, 1))
      *(key[0] == 'n' ? &g_near_plane : &g_far_plane) = v;
  } else {
    for (int i = 0; i < 5; i++)
      if (!std::strcmp(key, kSky[i])) {
        g_sky_textures[i] = track_tex(value);
        return 1;
      }
    return 0;
  }
  return 1;
}

}  // namespace

void track_reset_lighting(void) {
  static const float kOne[3] = {1.0f, 1.0f, 1.0f};
  std::memcpy(g_sun_vector, kOne, sizeof kOne);
  std::memcpy(g_sun_color, kOne, sizeof kOne);
  for (float &v : g_ambient) v = 0.5f;
  for (float &v : g_global_ambient) v = 0.2f;
  // The model draw puts these back after a self-lit part.
  g_model_ambient = g_ambient;
  // These are pointers to the arrays, not copies, so values read from the lighting file afterwards
  // show through them.
  g_model_global_ambient = g_global_ambient;
  g_near_plane = 0.25f;
  g_far_plane = 5000.0f;
  g_dynamic_lighting = 0;
  std::memset(g_sky_textures, 0, sizeof g_sky_textures);
  g_sky_env_texture = 0;
  g_fog_density = 0.0f;
  if (!g_flares.elem_size) grow_init(&g_flares, (int)sizeof(Flare));
  g_flares.count = 0;
  // Drops elements left over from a file that ended before placing its flare.
  new_flare();
}

void track_load_lighting(const char *path) {
  track_reset_lighting();
  Stream *s = vfs_open(path, "rb");
  if (!s) return;
  terrain_caption_show("Loading lighting");
  char line[2048];
  while (track_read_line(s, line, sizeof line)) {
    terrain_caption_progress("Loading lighting");
    char *p = const_cast<char *>(track_skip_blanks(line, 0));
    if (!*p) continue;
    char *key_end = p;
    while (*key_end && *key_end != ' ' && *key_end != '\t') key_end++;
    // The value has to be found before the key is ended: once a zero stands at key_end, the skip
    // would stop there and the value would look empty.
    char *value = const_cast<char *>(track_skip_blanks(key_end, 0));
    *key_end = 0;
    // Removes the carriage return of Windows line ends and other trailing blanks, which would
    // otherwise become part of a texture's file name. Blanks inside the value stay.
    size_t n = std::strlen(value);
    while (n > 0 && std::strchr(" \t\r\n\v\f", value[n - 1])) value[--n] = 0;
    if (!lighting_line(p, value)) {
      terrain_console_printf("Error reading lighting: Unknown identifier '%.950s'\n", p);
      // Lines after an unknown key are not read, but the settings before it stay in force.
      break;
    }
  }
  vfs_close(s);
  // Written this way so a NaN plane takes the bound too.
  if (!(g_near_plane >= 1.0f / 1024.0f)) g_near_plane = 1.0f / 1024.0f;
  // The near plane is settled before the far plane is compared with it. As near is at most 0.875,
  // the later upper bound on far cannot push it below near.
  if (!(g_near_plane <= 0.875f)) g_near_plane = 0.875f;
  if (!(g_far_plane >= g_near_plane)) g_far_plane = g_near_plane;
  if (!(g_far_plane <= 1048576.0f)) g_far_plane = 1048576.0f;
  // Waits until the whole file is read, so the direction has unit length however it was written.
  terrain_normalise(g_sun_vector);
  static const char *const kSkyFiles[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                           "@sky-u.ppm"};
  for (int i = 0; i < 5; i++)
    if (!g_sky_textures[i]) g_sky_textures[i] = track_tex(kSkyFiles[i]);
  if (!g_sky_env_texture) g_sky_env_texture = track_tex("@sky-env.ppm");
  terrain_caption_done("Loading lighting");
  // Called last so that it receives the final density and colour.
  if (g_track_fog_hook) g_track_fog_hook(g_fog_density, g_fog_color);
}

// ---- Cameras ---------------------------------------------------------------------------

void track_load_cameras(const char *path) {
  for (int &c : g_gate_cameras) c = -1;
  if (!g_cameras.elem_size) grow_init(&g_cameras, (int)sizeof(TrackCamera));
  g_cameras.count = 0;
  Stream *s = vfs_open(path, "rb");
  if (!s) return;
  // Settings come before the camera they belong to: fov and autofovsize lines gather here until an
  // addcamera line stores them, after which the defaults return.
  TrackCamera pending = {};
  pending.fov = 90.0f;
  char line[1024];
  while (track_read_line(s, line, sizeof line)) {
    const char *p = track_skip_blanks(line, 0);
    float x, y, z, v;
    if (track_scan_text(p, "addcamera %f %f %f", &x, &y, &z) == 3) {
      const float numbers[3] = {x, y, z};
      if (!track_all_finite(numbers, 3)) continue;  // the pending settings wait for the next camera
      pending.x = x;
      // The file gives the height above the ground, so with ground at 12 and a y of 3 the camera
      // stands at 15.
      pending.y = track_ground_height(x, z) + y;
      pending.z = z;
      grow_append(&g_cameras, &pending);
      pending = TrackCamera{};
      pending.fov = 90.0f;
    } else if (track_scan_text(p, "fov %f", &v) == 1) {
      // The sign is dropped, so -60 is taken as 60; a non-finite value leaves the setting as it
      // was.
      if (std::isfinite(v)) pending.fov = std::fabs(v);
    } else if (track_scan_text(p, "autofovsize %f", &v) == 1) {
      if (std::isfinite(v)) pending.autofov_size = std::fabs(v);
    } else if (track_is_keyword(p, "gate")) {
      const char *q = p + 4;
      for (;;) {
        char *end;
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // end the list early.
        errno = 0;
        long g = std::strtol(q, &end, 10);
        // The end of the numbers, an overflow or a gate outside 0 to MAX_GATES - 1 ends this line;
        // gates already assigned from it are kept.
        if (end == q || errno || g < 0 || g >= MAX_GATES) break;
        // The count is the index the next addcamera will get, so gate lines precede their camera.
        // With two cameras stored, "gate 3 4" gives both gates index 2, and a later line naming
        // gate 3 replaces that.
        g_gate_cameras[g] = g_cameras.count;
        q = end;
      }
    }
  }
  vfs_close(s);
  if (g_debug_level) zapl_log("%d cameras found\n", g_cameras.count);
}
