// The 45 command-line options, tried in table order on each argument. A
// number that cannot be read (nothing, NaN, an infinity, out of range) ends
// the program with the option's "Bad arg" line, as does a value option given
// last; nothing is written to "@config" then.
#include "frontend/options.h"

#include "core/mem.h"
#include "core/ui.h"
#include "frontend/config.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the argument list into writes to settings, program-wide values and a GameOptions struct.
// options_parse loops over the cursor, and on each pass try_options walks kOptions until opt_match
// consumes an argument, then reads the number that row asks for and runs its effect. An argument
// no row takes is either a bad option or the one demo path. The cursor carries the state between
// these functions: opt_match advances it, and its ended flag stops further matching after "--".
// options_defaults has to fill the struct first, because the parse writes just the fields an
// option names.
int g_flat_shading = 0;
int g_rotate_lineup = 0;
float g_max_detail_distance = 0.0f;

int opt_match(OptionCursor *cursor, const char *name, const char **value)
{
  // Once ended is set no row can match, so the remaining arguments reach the file handling in
  // options_parse.
  if (cursor->left <= 0 || cursor->ended)
    return 0;
  const char *arg = cursor->next[0];
  // A flag compares the whole argument, so "--warp=1" does not match "--warp".
  if (!value) {
    if (strcmp(arg, name) != 0)
      return 0;
    cursor->left--;
    cursor->next++;
    return 1;
  }
  // Seen only by rows that take a value. The flags tried earlier have failed to match by then, and
  // the rows after this one return at once because of ended.
  if (strcmp(arg, "--") == 0) {
    cursor->ended = 1;
    cursor->left--;
    cursor->next++;
    return 0;
  }
  size_t n = strlen(name);
  if (strcmp(arg, name) == 0) {
    // The value is the next argument, whatever it holds; none when last.
    *value = cursor->left >= 2 ? cursor->next[1] : nullptr;
    // An option given last uses up one argument and leaves *value null, which try_options reports
    // as a bad argument.
    int used = cursor->left >= 2 ? 2 : 1;
    cursor->left -= used;
    cursor->next += used;
    return 1;
  }
  // Checking for '=' right after the name keeps "--detail" from taking "--details=3". "--track="
  // matches with an empty value, which is not the same as null.
  if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    cursor->left--;
    cursor->next++;
    return 1;
  }
  return 0;
}

void options_defaults(GameOptions *options)
{
  *options = GameOptions{};
  // Zero would mean hidden, so these two start at 1 and the "--hidden" options clear them.
  options->draw_hud = 1;
  options->draw_paused = 1;
  options->depth = 16;
  options->zdepth = 16;
}

int opt_read_int(const char *text, int *out)
{
  if (!text)
    return 0;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  // Text after the number is accepted: "12px" reads as 12. The INT limits matter where long is
  // wider than int. On failure *out is left alone, which "--width" and similar rows rely on.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return 0;
  *out = (int)v;
  return 1;
}

int opt_read_float(const char *text, float *out)
{
  if (!text)
    return 0;
  char *end = nullptr;
  float v = strtof(text, &end);
  // An overflow comes back as an infinity, so one test covers both.
  if (end == text || !std::isfinite(v))
    return 0;
  *out = v;
  return 1;
}

int opt_atoi(const char *text)
{
  if (!text)
    return 0;
  errno = 0;
  // Text without a number gives 0, and an overflow gives the nearest long limit, which the tests
  // below bring to the int limit.
  long v = strtol(text, nullptr, 10);
  if (v < INT_MIN)
    return INT_MIN;
  if (v > INT_MAX)
    return INT_MAX;
  return (int)v;
}

namespace {

// NaN fails both comparisons and would come back unchanged; the float rows have refused it before
// they clamp.
template <class T> T clamp_to(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

// V_INT and V_ATOI differ on bad text: the first reports it, the second turns it into 0 or an int
// limit and cannot fail.
enum ValueKind { V_NONE, V_TEXT, V_INT, V_FLOAT, V_ATOI };

// What an option's effect gets: the raw text and its number when the row
// reads one.
struct OptionValue {
  // Points into the argument itself, and is null for V_NONE rows.
  const char *text;
  int i;
  float f;
};

enum { APPLY_BAD = 0, APPLY_OK = 1, APPLY_OPEN_HOME = 2 };

// One option: how to read its value and what to do with it. Reading comes first, so apply never
// sees a number that could not be read.
struct OptionRow {
  const char *name;
  ValueKind kind;
  // Consulted for V_INT alone. There 0 means the option is dropped and the old value kept; an
  // unreadable V_FLOAT ends the program whatever this holds.
  int bad_arg;   // an unreadable number ends the program with "Bad arg for <name>"
  // Returns an APPLY_* code. APPLY_BAD lets an effect refuse a text that only it can check, as the
  // address and the chase centre do.
  int (*apply)(GameOptions *o, const OptionValue &v, std::string *notes);
};

// A control character in a server address would start a new "@config" line.
int has_control_char(const char *text)
{
  // Read as unsigned, because on a signed char the bytes from 0x80 up would be negative and count
  // as control characters.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    if (*p < 0x20 || *p == 0x7f)
      return 1;
  return 0;
}

int apply_connect(const char *address)
{
  if (has_control_char(address))
    return APPLY_BAD;
  static const char kPrefix[] = "quorvex:";
  // sizeof counts the closing zero, so the - 1 compares and skips just the eight visible
  // characters.
  if (strncmp(address, kPrefix, sizeof kPrefix - 1) == 0)
    address += sizeof kPrefix - 1;
  ui_text_set(&server_name, address);
  const char *text = server_name.text;
  // Compares the text as the setting holds it. An empty address or a repeat of the newest entry
  // leaves the history alone.
  if (text[0] && strcmp(text, g_server_history[0]) != 0) {
    // The ranges overlap, hence memmove. Entries shift down by one and the oldest drops out,
    // freeing slot 0.
    memmove(g_server_history[1], g_server_history[0],
            sizeof g_server_history[0] * (SERVER_HISTORY_SIZE - 1));
    snprintf(g_server_history[0], sizeof g_server_history[0], "%s", text);
    g_server_history_pos = -1;
  }
  g_net_target = address;
  return APPLY_OK;
}

int apply_chase_center(GameOptions *o, const char *text)
{
  // Collected locally so that "1,2,x" fails without leaving a half-written centre in the options.
  float c[3];
  const char *p = text;
  for (int k = 0; k < 3; k++) {
    char *end = nullptr;
    c[k] = strtof(p, &end);
    if (end == p || !std::isfinite(c[k]))
      return APPLY_BAD;
    p = end;
    if (k < 2) {
      // strtof stops at the comma, so "1,2,3" is read in three steps. "1,2" fails here after its
      // second number; text after the third is ignored.
      if (*p != ',')
        return APPLY_BAD;
      p++;
    }
  }
  memcpy(o->chase_center, c, sizeof c);
  o->chase_center_set = 1;
  return APPLY_OK;
}

// The window size the configuration keeps; a size the window could never
// have leaves the setting alone.
void set_window_size(int *setting, int value)
{
  if (value >= 1 && value <= 16384)
    *setting = value;
}

// A lambda without captures converts to the plain function pointer in OptionRow. UNUSED opens each
// body to keep compilers quiet about parameters it does not use.
#define EFFECT [](GameOptions * o, const OptionValue &v, std::string *notes) -> int
#define UNUSED (void)o, (void)v, (void)notes

// In the order the options are tried.
const OptionRow kOptions[] = {
    {"--fugly", V_NONE, 0, EFFECT { UNUSED; g_flat_shading = 1; return APPLY_OK; }},
    {"--nosound", V_NONE, 0, EFFECT { UNUSED; o->nosound = 1; return APPLY_OK; }},
    {"--novertexarrays", V_NONE, 0, EFFECT { UNUSED; g_no_vertex_arrays = 1; return APPLY_OK; }},
    {"--learn", V_NONE, 0, EFFECT { UNUSED; g_learn_lines = 1; return APPLY_OK; }},
    {"--nolearn", V_NONE, 0, EFFECT { UNUSED; g_learn_lines = 0; return APPLY_OK; }},
    {"--nommx", V_NONE, 0, EFFECT {
       UNUSED;
       if (g_mmx_available)
         zapl_log("Ignoring MMX\n");
       g_mmx_available = 0;
       return APPLY_OK;
     }},
    {"--debug", V_NONE, 0, EFFECT { UNUSED; g_debug_level = 1; return APPLY_OK; }},
    {"--super-debug", V_NONE, 0, EFFECT { UNUSED; g_debug_level = 2; return APPLY_OK; }},
    {"--practice", V_NONE, 0, EFFECT { UNUSED; g_practice_mode = 1; return APPLY_OK; }},
    {"--warp", V_NONE, 0, EFFECT { UNUSED; o->warp = 1; return APPLY_OK; }},
    {"--texture-detail", V_INT, 1, EFFECT {
       UNUSED;
       g_texture_reduction = g_near_page_min_level = clamp_to(v.i, 0, 4);
       return APPLY_OK;
     }},
    {"--ground-texture-detail", V_INT, 1, EFFECT {
       UNUSED;
       g_near_page_min_level = clamp_to(v.i, 0, 4);
       return APPLY_OK;
     }},
    {"--roostfrequency", V_INT, 1, EFFECT {
       UNUSED;
       g_particle_amount = clamp_to(v.i, 0, 1000);
       return APPLY_OK;
     }},
    {"--erode", V_FLOAT, 1, EFFECT {
       UNUSED;
       g_erode_option = (int)floor(clamp_to(v.f, 0.0f, 100.0f) * 1024.0f);
       return APPLY_OK;
     }},
    {"--detail", V_FLOAT, 1, EFFECT { UNUSED; g_ground_lod_detail = v.f; return APPLY_OK; }},
    {"--max-detail-distance", V_FLOAT, 1, EFFECT {
       UNUSED;
       g_max_detail_distance = v.f;
       return APPLY_OK;
     }},
    {"--lod-scale", V_FLOAT, 1, EFFECT {
       UNUSED;
       g_model_lod_scale = clamp_to(v.f, 1e-6f, 1e6f);
       return APPLY_OK;
     }},
    {"--lod-bias", V_FLOAT, 1, EFFECT { UNUSED; g_model_lod_bias = v.f; return APPLY_OK; }},
    {"--lock-fps", V_FLOAT, 1, EFFECT { UNUSED; o->lock_fps = v.f; return APPLY_OK; }},
    {"--fake-lag", V_FLOAT, 1, EFFECT {
       UNUSED;
       g_fake_lag = clamp_to((double)v.f * 0.001, 0.0, 1.0);
       return APPLY_OK;
     }},
    {"--fake-loss", V_INT, 1, EFFECT { UNUSED; g_fake_loss = clamp_to(v.i, 0, 100); return APPLY_OK; }},
    {"--record-audio", V_TEXT, 0, EFFECT { UNUSED; o->record_audio = v.text; return APPLY_OK; }},
    {"--record-video", V_NONE, 0, EFFECT { UNUSED; o->record_video = 1; return APPLY_OK; }},
    {"--rotate-lineup", V_INT, 0, EFFECT { UNUSED; g_rotate_lineup = v.i; return APPLY_OK; }},
    {"--editor", V_NONE, 0, EFFECT { UNUSED; g_editor_enabled = 1; return APPLY_OK; }},
    {"--hidden-pause", V_NONE, 0, EFFECT { UNUSED; o->draw_paused = 0; return APPLY_OK; }},
    {"--hidden-hud", V_NONE, 0, EFFECT { UNUSED; o->draw_hud = 0; return APPLY_OK; }},
    {"--bikes", V_TEXT, 0, EFFECT {
       UNUSED;
       notes->append("--bikes doesn't do anything anymore\n");
       return APPLY_OK;
     }},
    {"--width", V_INT, 0, EFFECT { UNUSED; set_window_size(&xres, v.i); return APPLY_OK; }},
    {"--height", V_INT, 0, EFFECT { UNUSED; set_window_size(&yres, v.i); return APPLY_OK; }},
    {"--depth", V_ATOI, 0, EFFECT { UNUSED; o->depth = v.i; return APPLY_OK; }},
    {"--zdepth", V_ATOI, 0, EFFECT { UNUSED; o->zdepth = v.i; return APPLY_OK; }},
    {"--draw-fps", V_ATOI, 0, EFFECT { UNUSED; draw_fps = v.i; return APPLY_OK; }},
    {"--draw-time", V_ATOI, 0, EFFECT { UNUSED; draw_time = v.i; return APPLY_OK; }},
    {"--draw-ping", V_ATOI, 0, EFFECT { UNUSED; draw_ping = v.i; return APPLY_OK; }},
    {"--draw-speed", V_ATOI, 0, EFFECT { UNUSED; draw_speed = v.i; return APPLY_OK; }},
    {"--draw-render-stats", V_ATOI, 0, EFFECT { UNUSED; g_draw_render_stats = v.i; return APPLY_OK; }},
    {"--accurate-skip", V_NONE, 0, EFFECT { UNUSED; g_accurate_skip = 1; return APPLY_OK; }},
    {"--track", V_TEXT, 0, EFFECT { UNUSED; g_track_dir = v.text; return APPLY_OK; }},
    {"--connect", V_TEXT, 1, EFFECT { UNUSED; return apply_connect(v.text); }},
    {"--password", V_TEXT, 0, EFFECT { UNUSED; g_server_password = v.text; return APPLY_OK; }},
    {"--chase-center", V_TEXT, 1, EFFECT { UNUSED; return apply_chase_center(o, v.text); }},
    {"--open-home", V_NONE, 0, EFFECT { UNUSED; return APPLY_OPEN_HOME; }},
    {"--glfinish", V_NONE, 0, EFFECT { UNUSED; o->glfinish = 1; return APPLY_OK; }},
    {"--print-orientation", V_NONE, 0, EFFECT { UNUSED; g_print_orientation = 1; return APPLY_OK; }},
};
// A row added or removed has to change this count as well.
static_assert(sizeof kOptions / sizeof kOptions[0] == 45, "the command line has 45 options");

#undef EFFECT
#undef UNUSED

std::string bad_arg(const char *name) { return std::string("Bad arg for ") + name + "\n"; }

// Tries every row on the next argument: -1 when none matched, else an
// OPTIONS_* result.
int try_options(OptionCursor *cursor, GameOptions *options, std::string *error, std::string *notes)
{
  for (const OptionRow &row : kOptions) {
    const char *text = nullptr;
    if (!opt_match(cursor, row.name, row.kind == V_NONE ? nullptr : &text))
      continue;
    OptionValue v = {text, 0, 0.0f};
    if (row.kind != V_NONE && !text) {
      *error = bad_arg(row.name);
      return OPTIONS_FAIL;
    }
    if (row.kind == V_INT && !opt_read_int(text, &v.i)) {
      // With "--width=abc" the argument is consumed, the width stays and parsing goes on.
      if (!row.bad_arg)
        return OPTIONS_RUN;   // unreadable: the value stays as it was
      *error = bad_arg(row.name);
      return OPTIONS_FAIL;
    }
    if (row.kind == V_FLOAT && !opt_read_float(text, &v.f)) {
      *error = bad_arg(row.name);
      return OPTIONS_FAIL;
    }
    if (row.kind == V_ATOI)
      v.i = opt_atoi(text);
    // Runs once the value has been read, so a bad number changes nothing for its own option.
    // Options earlier on the line have already taken effect.
    int r = row.apply(options, v, notes);
    if (r == APPLY_BAD) {
      *error = bad_arg(row.name);
      return OPTIONS_FAIL;
    }
    return r == APPLY_OPEN_HOME ? OPTIONS_OPEN_HOME : OPTIONS_RUN;
  }
  return -1;
}

} // namespace

int options_parse(OptionCursor *cursor, GameOptions *options, std::string *error,
                  std::string *notes)
{
  while (cursor->left > 0) {
    int r = try_options(cursor, options, error, notes);
    // "--open-home" ends the parse here, so arguments after it are not even checked.
    if (r == OPTIONS_FAIL || r == OPTIONS_OPEN_HOME)
      return r;
    if (r >= 0)
      continue;
    // A "--" seen by the rows may have been the last argument.
    if (cursor->left <= 0)
      break;
    const char *arg = cursor->next[0];
    // After "--" a name starting with '-' is taken as the demo file instead of an option.
    if (arg[0] == '-' && !cursor->ended) {
      *error = std::string("bad option '") + arg + "'\n";
      return OPTIONS_FAIL;
    }
    // One path is allowed, and it may stand between options, since the loop carries on after
    // storing it.
    if (g_demo_path_arg) {
      *error = "Too many files!\n";
      return OPTIONS_FAIL;
    }
    g_demo_path_arg = arg;
    cursor->left--;
    cursor->next++;
  }
  return OPTIONS_RUN;
}
