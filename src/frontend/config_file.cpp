// Reading and writing "@config": one "key=value" line per setting. The
// writer goes through a temporary file so a failed write keeps the old one.
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/stream.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "platform/zapl.h"
#include "terrain/track.h"

namespace {

// Buffers for lines, keys and values are sized as this plus one for the NUL, so each half of a
// split line fits whatever the position of its '='.
constexpr int LINE_MAX_CHARS = 1023;
constexpr int RES_MAX = 16384;

enum KeyKind {
  KEY_INT,       // int, "%d"
  KEY_RES,       // window size, 1..16384
  KEY_NUMBER,    // NumberSetting, "%f"
  KEY_CHOICE,    // ChoiceSetting, option text
  KEY_MAP_SCALE, // float, clamped to 0.125..8
  KEY_LINES,     // the console's shown lines, 0..1000
  KEY_TRACK,     // folder of the selected track
  KEY_TEXT,      // TextSetting
};

// The kind decides how read_value and write_key cast the untyped pointer, so a new row must pair a
// kind with the matching type; the compiler can't check it. KEY_TRACK has no pointer because it
// works on track and track_choice directly.
struct ConfigKey {
  const char *key;
  KeyKind kind;
  void *setting;
};

// The keys before the gate slots, between the slots and the setup keys, and
// after them, each in the order the file has them.
const ConfigKey k_head_keys[] = {
    {"xres", KEY_RES, &xres},
    {"yres", KEY_RES, &yres},
    {"draw_fps", KEY_INT, &draw_fps},
    {"draw_time", KEY_INT, &draw_time},
    {"draw_ping", KEY_INT, &draw_ping},
    {"draw_speed", KEY_INT, &draw_speed},
    {"spy", KEY_INT, &spy},
    {"track", KEY_TRACK, nullptr},
    {"record", KEY_CHOICE, &record},
    {"skill", KEY_CHOICE, &skill},
    {"minutes", KEY_NUMBER, &minutes},
    {"laps", KEY_NUMBER, &laps},
};
const ConfigKey k_race_keys[] = {
    {"ghost_fade_distance", KEY_NUMBER, &ghost_fade_distance},
    {"time_trial_abort", KEY_CHOICE, &time_trial_abort},
};
const ConfigKey k_server_keys[] = {
    {"video_mode", KEY_CHOICE, &video_mode},
    {"server_name", KEY_TEXT, &server_name},
};
const ConfigKey k_tail_keys[] = {
    {"ground_detail", KEY_NUMBER, &ground_detail},
    {"ground_texture_detail", KEY_NUMBER, &ground_texture_detail},
    {"ground_texture_dim", KEY_CHOICE, &ground_texture_dim},
    {"ground_mipmaps", KEY_CHOICE, &ground_mipmaps},
    {"texture_compress", KEY_CHOICE, &texture_compress},
    {"render_texture", KEY_CHOICE, &render_texture},
    {"use_shader", KEY_CHOICE, &use_shader},
    {"roost_density", KEY_NUMBER, &roost_density},
    {"lens_flare", KEY_CHOICE, &lens_flare},
    {"reflections", KEY_CHOICE, &reflections},
    {"hide_rider", KEY_CHOICE, &hide_rider},
    {"rigid_camera", KEY_CHOICE, &rigid_camera},
    {"model_detail", KEY_NUMBER, &model_detail},
    {"model_texture_detail", KEY_NUMBER, &model_texture_detail},
    {"fov", KEY_NUMBER, &fov},
    {"first_person_height", KEY_NUMBER, &first_person_height},
    {"first_person_angle", KEY_NUMBER, &first_person_angle},
    {"third_person_height", KEY_NUMBER, &third_person_height},
    {"third_person_distance", KEY_NUMBER, &third_person_distance},
    {"volume", KEY_NUMBER, &volume},
    {"comp_volume", KEY_NUMBER, &comp_volume},
    {"playback_mode", KEY_CHOICE, &playback_mode},
    {"billboard_optimize_lookahead", KEY_INT, &billboard_optimize_lookahead},
    {"message_lines", KEY_LINES, &g_console_max_lines},
    {"demo_backups", KEY_INT, &g_demo_backups},
    {"map_scale", KEY_MAP_SCALE, &map_scale},
};
// Entry b names the binding g_config_bindings[b], both when reading and when writing, so the two
// arrays must be kept in the same order.
const char *const k_binding_keys[CONFIG_BINDING_COUNT] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",  "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",   "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",  "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key"};

struct KeyGroup {
  const ConfigKey *keys;
  int count;
};
// config_write_stream picks these by index 0 to 3 and writes the gate slots, setup keys and server
// history between them, so reordering the groups changes the file's layout.
const KeyGroup k_groups[] = {
    {k_head_keys, (int)(sizeof k_head_keys / sizeof k_head_keys[0])},
    {k_race_keys, (int)(sizeof k_race_keys / sizeof k_race_keys[0])},
    {k_server_keys, (int)(sizeof k_server_keys / sizeof k_server_keys[0])},
    {k_tail_keys, (int)(sizeof k_tail_keys / sizeof k_tail_keys[0])},
};

// "%d" that refuses what does not fit an int (strtol reports the overflow).
int parse_int(const char *text, int *out)
{
  // strtol sets errno on overflow but doesn't clear it on success; a leftover ERANGE would make a
  // good number look too large.
  errno = 0;
  char *end;
  const long v = strtol(text, &end, 10);
  // No digits at all is refused, while text after the number is ignored: "12abc" gives 12. The
  // INT_MIN and INT_MAX tests matter where long is wider than int.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return 0;
  *out = (int)v;
  return 1;
}

// Index nn of a key "<prefix>nn" with exactly two digits below limit, or -1.
int numbered_key(const char *key, const char *prefix, int limit)
{
  const size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0)
    return -1;
  const char *d = key + n;
  // The tests run left to right and stop at the first failure, so a short key is not read past its
  // NUL. With prefix "slot", "slot7" and "slot007" are both refused.
  if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2])
    return -1;
  // "slot07" gives 7 and "slot39" gives 39; with a limit of 40, "slot40" gives -1.
  const int index = (d[0] - '0') * 10 + (d[1] - '0');
  return index < limit ? index : -1;
}

// Names are compared exactly, including case. NULL lets read_pair go on to the numbered keys and
// the bindings.
const ConfigKey *find_key(const char *key)
{
  for (const KeyGroup &group : k_groups)
    for (int i = 0; i < group.count; i++)
      if (strcmp(group.keys[i].key, key) == 0)
        return &group.keys[i];
  return nullptr;
}

void read_value(const ConfigKey *k, const char *value)
{
  int v;
  switch (k->kind) {
  case KEY_INT:
    if (parse_int(value, &v))
      *(int *)k->setting = v;
    break;
  case KEY_RES:
    // A size outside the range is dropped, not clamped: "0" or "20000" leaves the setting as it
    // was.
    if (parse_int(value, &v) && v >= 1 && v <= RES_MAX)
      *(int *)k->setting = v;
    break;
  case KEY_LINES:
    // Here a number out of range is pulled to the nearer end, so -5 becomes 0.
    if (parse_int(value, &v))
      *(int *)k->setting = v < 0 ? 0 : v > CONSOLE_LINES ? CONSOLE_LINES : v;
    break;
  case KEY_NUMBER:
    ui_slider_parse((NumberSetting *)k->setting, value);
    break;
  case KEY_CHOICE:
    ui_list_select_by_name((ChoiceSetting *)k->setting, value);
    break;
  case KEY_MAP_SCALE: {
    float f;
    // "%f" also accepts "inf" and "nan", which is why a successful parse still needs the finite
    // test.
    if (sscanf(value, "%f", &f) == 1 && std::isfinite(f))
      map_scale = f;
    // The clamp runs even when nothing was parsed, so afterwards the scale is in range whatever it
    // held before.
    map_scale = map_scale < 0.125f ? 0.125f : map_scale > 8.0f ? 8.0f : map_scale;
    // A NaN already in map_scale passes through the clamp, because both comparisons with it are
    // false; it is replaced by 1.
    if (!std::isfinite(map_scale))
      map_scale = 1.0f;
    break;
  }
  case KEY_TRACK:
    // The value lies in the caller's line buffer, which doesn't outlive the read, so track must
    // point to the pooled string.
    track = strpool_intern(value);
    break;
  case KEY_TEXT:
    config_text_set((TextSetting *)k->setting, value);
    break;
  }
}

// The folder written for "track": the selected catalogue entry's, else the
// folder read from the file (a track not installed now is not forgotten).
const char *selected_track_dir(void)
{
  // With an empty catalogue there is no selected entry to look up, and the folder name read
  // earlier is written back.
  if (track_choice.count > 0) {
    const TrackName *entry = (const TrackName *)grow_at(&g_track_names, track_choice.selected);
    if (entry && entry->dir)
      return entry->dir;
  }
  return track ? track : "";
}

int write_key(Stream *s, const ConfigKey *k)
{
  switch (k->kind) {
  case KEY_INT:
  case KEY_RES:
  case KEY_LINES:
    return stream_printf(s, "%s=%d\n", k->key, *(const int *)k->setting) > 0;
  case KEY_NUMBER:
    // "%f" writes six decimals, so a value such as 0.1234567 comes back as 0.123457.
    return stream_printf(s, "%s=%f\n", k->key, ((const NumberSetting *)k->setting)->value) > 0;
  case KEY_CHOICE:
    return stream_printf(s, "%s=%s\n", k->key, config_choice_text((const ChoiceSetting *)k->setting)) > 0;
  case KEY_MAP_SCALE:
    return stream_printf(s, "%s=%f\n", k->key, (double)map_scale) > 0;
  case KEY_TRACK:
    return stream_printf(s, "%s=%s\n", k->key, selected_track_dir()) > 0;
  case KEY_TEXT: {
    const TextSetting *t = (const TextSetting *)k->setting;
    return stream_printf(s, "%s=%s\n", k->key, t->text ? t->text : "") > 0;
  }
  }
  return 0;
}

int write_group(Stream *s, const KeyGroup &group)
{
  // Results are combined with &=, so one failed line makes the total 0 while the remaining lines
  // are still attempted.
  int ok = 1;
  for (int i = 0; i < group.count; i++)
    ok &= write_key(s, &group.keys[i]);
  return ok;
}

}  // namespace

namespace {

// Splits "key=value" at the first '='; the value loses its trailing CR and
// LF characters. 0 for a line without '='.
int split_line(const char *line, char key[LINE_MAX_CHARS + 1], char value[LINE_MAX_CHARS + 1])
{
  // Later '=' characters belong to the value: "a=b=c" gives key "a" and value "b=c".
  const char *eq = strchr(line, '=');
  if (!eq)
    return 0;
  const size_t key_length = (size_t)(eq - line);
  // Lines from config_read_pairs can't be this long, but config_read_line passes on text of any
  // length, and the memcpy below needs the limit.
  if (key_length > LINE_MAX_CHARS)
    return 0;
  memcpy(key, line, key_length);
  key[key_length] = 0;
  snprintf(value, LINE_MAX_CHARS + 1, "%s", eq + 1);
  size_t n = strlen(value);
  // Removing the CR as well lets a file with CRLF line ends give the same values as one with plain
  // LF.
  while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n'))
    value[--n] = 0;
  return 1;
}

int read_pair(const char *key, const char *value)
{
  // The setup reader is asked first, so a key it takes never reaches the tables below.
  if (g_config_read_setup_key_hook && g_config_read_setup_key_hook(key, value))
    return 1;
  if (const ConfigKey *k = find_key(key)) {
    read_value(k, value);
    return 1;
  }
  int i;
  // Each numbered_key call gives -1 for a key that isn't its own, which moves the chain on to the
  // next form.
  if ((i = numbered_key(key, "slot", GATE_SLOT_COUNT)) >= 0) {
    ui_list_select_by_name(&gate_slots[i], value);
  } else if ((i = numbered_key(key, "server_name_hist", SERVER_HISTORY_SIZE)) >= 0) {
    const size_t n = strlen(value);
    // An address of 128 or more characters leaves the entry unchanged instead of being cut; n + 1
    // copies the NUL too.
    if (n < SERVER_TEXT_SIZE)
      memcpy(g_server_history[i], value, n + 1);
  } else if (strcmp(key, "use_fbo") == 0) {
    // An older file's form of the terrain method; the later line wins.
    if (ui_list_select_by_name(&use_fbo, value))
      ui_list_select_by_name(&render_texture, use_fbo.selected ? "Hardware/Direct" : "Hardware/Copy");
  } else {
    // Bindings come last. An empty value is passed on as well, which clears the binding, so an
    // unbound key stays unbound after a restart.
    for (int b = 0; b < CONFIG_BINDING_COUNT; b++)
      if (strcmp(key, k_binding_keys[b]) == 0) {
        config_parse_binding(g_config_bindings[b], value);
        return 1;
      }
    // "ground_texture_distance" and unknown keys are ignored.
    return 0;
  }
  return 1;
}

}  // namespace

const char *config_choice_text(const ChoiceSetting *c)
{
  // The selection is checked against the list because it may be empty or shorter than the index;
  // callers then get "" and can print it without a test.
  if (c->options && c->selected >= 0 && c->selected < c->count && c->options[c->selected])
    return c->options[c->selected];
  return "";
}

void config_text_set(TextSetting *field, const char *value)
{
  ui_text_set(field, value);
  if (!field->text)
    return;
  size_t n = strlen(field->text);
  while (n > 0 && (field->text[n - 1] == '\r' || field->text[n - 1] == '\n'))
    field->text[--n] = 0;
}

void config_read_line(const char *line)
{
  char key[LINE_MAX_CHARS + 1], value[LINE_MAX_CHARS + 1];
  if (split_line(line, key, value))
    read_pair(key, value);
}

void config_read_pairs(Stream *s, int (*take)(const char *key, const char *value))
{
  // Lines keep their first 1023 bytes; the rest of an overlong line (or one
  // with a NUL in it) is dropped, never read as a line of its own.
  char line[LINE_MAX_CHARS + 1];
  char key[LINE_MAX_CHARS + 1], value[LINE_MAX_CHARS + 1];
  // c lives outside the loop so that the end of the stream, met while collecting a line, also ends
  // the outer loop once that line is handled.
  int c = 0;
  while (c >= 0) {
    int n = 0;
    while ((c = stream_getc(s)) >= 0 && c != '\n')
      if (n < LINE_MAX_CHARS)
        line[n++] = (char)c;
    // A file ending in a newline yields no extra empty line, while a last line without a newline
    // has n > 0 and is still taken.
    if (n == 0 && c < 0)
      break;
    line[n] = 0;
    if (split_line(line, key, value))
      take(key, value);
  }
}

void config_read_stream(Stream *s)
{
  config_read_pairs(s, read_pair);
}

void config_read(void)
{
  Stream *s = vfs_open("@config", "rb");
  if (!s)
    return;
  config_read_stream(s);
  vfs_close(s);
}

int config_write_stream(Stream *s)
{
  int ok = write_group(s, k_groups[0]);
  for (int i = 0; i < GATE_SLOT_COUNT; i++)
    ok &= stream_printf(s, "slot%02d=%s\n", i, config_choice_text(&gate_slots[i])) > 0;
  ok &= write_group(s, k_groups[1]);
  // Without a hook the setup lines are left out and the result is not affected.
  if (g_config_write_setup_hook)
    ok &= g_config_write_setup_hook(s);
  ok &= write_group(s, k_groups[2]);
  for (int i = 0; i < SERVER_HISTORY_SIZE; i++)
    ok &= stream_printf(s, "server_name_hist%02d=%.127s\n", i, g_server_history[i]) > 0;
  ok &= write_group(s, k_groups[3]);
  for (int b = 0; b < CONFIG_BINDING_COUNT; b++) {
    // A key name wins over an axis name if both are set. The forms are those config_parse_binding
    // reads, for example "(0.000000,1.000000)name" for an axis.
    const KeyBinding *binding = g_config_bindings[b];
    if (binding->key_name)
      ok &= stream_printf(s, "%s=(k)%s\n", k_binding_keys[b], binding->key_name) > 0;
    else if (binding->axis_name)
      ok &= stream_printf(s, "%s=(%f,%f)%s\n", k_binding_keys[b], (double)binding->axis_at_zero,
                          (double)binding->axis_at_one, binding->axis_name) > 0;
    else
      ok &= stream_printf(s, "%s=\n", k_binding_keys[b]) > 0;
  }
  return ok;
}

int config_write_file(const char *name, const char *temp, int (*writer)(Stream *s))
{
  Stream *s = vfs_replace_begin(name, temp);
  if (!s)
    return -1;
  // The writer's result is passed on rather than returned early, because vfs_replace_end must run
  // in either case to finish the stream and decide between the old and the new file.
  const int ok = writer(s);
  return vfs_replace_end(s, name, temp, ok);
}

int config_write(void)
{
  const int result = config_write_file("@config", "@config.tmp", config_write_stream);
  if (result < 0)
    zapl_log("Can't write @config: the home folder is not writable\n");
  else if (result == 0)
    zapl_log("Writing @config failed; the previous file is kept\n");
  // Both failure results, 0 and -1, become 0 here; only the log text tells them apart.
  return result == 1;
}
