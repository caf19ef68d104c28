// The console's input line, its history, and the command interpreter with
// the small files its commands write and read.
#include "frontend/console_commands.h"

#include "bike/bike.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "frontend/menu.h"
#include "race/net.h"
#include "race/race.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "terrain/track.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// This is the text behind g_console_input: the text field edits it, history recall overwrites it,
// and Enter passes it to cmd_execute.
char g_input_text[CONSOLE_INPUT_MAX + 1];

// The keyframe list behind g_camera_keys / g_camera_key_count.
std::vector<CameraKeyframe> g_keys;

// Call this after every change to g_keys. Inserting may move the vector's storage, and the
// published pointer would then refer to freed memory.
void keys_publish(void)
{
  g_camera_key_count = (int)g_keys.size();
  g_camera_keys = g_keys.empty() ? nullptr : g_keys.data();
}

// Unlike isspace, this doesn't depend on the locale and accepts negative char values, which typed
// text with non-ASCII bytes can contain.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char *skip_space(const char *p)
{
  while (*p && is_space(*p))
    p++;
  return p;
}

// The file-name argument of a command: leading white space skipped, at most
// 1015 characters, trailing white space removed.
void file_argument(const char *arg, char out[1016])
{
  // The cut to 1015 characters happens before the trailing space is trimmed; spaces inside the
  // name are kept.
  snprintf(out, 1016, "%s", skip_space(arg));
  size_t n = strlen(out);
  while (n > 0 && is_space(out[n - 1]))
    out[--n] = 0;
}

void print_switch(const char *label, int on) { console_printf(on ? "%.60s ON\n" : "%.60s OFF\n", label); }

// NULL covers both a slot number outside the array and an empty slot. A non-NULL result therefore
// also means g_viewed_slot is a valid index.
Bike *viewed_bike(void)
{
  const int v = g_viewed_slot;
  return v >= 0 && v < MAX_RIDERS ? g_riders[v] : nullptr;
}

// ---- Matching ----

enum Match { EXACT, PREFIX, WORD };

// The argument text when rest matches word in that way, else NULL.
const char *match(const char *rest, const char *word, Match kind)
{
  const size_t n = strlen(word);
  // The whole rest of the line must equal the word, so even one trailing space prevents an EXACT
  // match.
  if (kind == EXACT)
    return strcmp(rest, word) == 0 ? rest + n : nullptr;
  // No separator is needed after the word: "fov90" matches "fov" with the argument "90". The
  // argument keeps its leading spaces.
  if (kind == PREFIX)
    return strncmp(rest, word, n) == 0 ? rest + n : nullptr;
  // WORD allows spaces before the word and requires a space or the end after it, so "mapscales" is
  // not "mapscale". The argument starts at its first non-space character.
  const char *p = skip_space(rest);
  if (strncmp(p, word, n) != 0 || (p[n] && !is_space(p[n])))
    return nullptr;
  return skip_space(p + n);
}

// ---- Commands: each gets the text after its word; the result is cmd_execute's ----

int do_save_track_info(const char *) { cmd_save_track_info(); return 1; }

int do_render_stats(const char *)
{
  // This switches the display on and never off; entering the command again just resets the
  // statistics.
  g_draw_render_stats = 1;
  hud_render_stats_reset();
  return 1;
}

int toggle(int *value, const char *label)
{
  *value = !*value;
  print_switch(label, *value);
  return 1;
}

int do_spy(const char *) { return toggle(&spy, "Spy mode"); }
int do_graph(const char *) { return toggle(&g_suspension_graph, "Suspension graph"); }
int do_keycam(const char *) { return toggle(&g_keycam_mode, "Keycam mode"); }
int do_fps(const char *) { return toggle(&draw_fps, "FPS display"); }
int do_time(const char *) { return toggle(&draw_time, "Time display"); }
int do_ping(const char *) { return toggle(&draw_ping, "Ping display"); }
int do_speed(const char *) { return toggle(&draw_speed, "Speed display"); }

int do_bbopt(const char *arg)
{
  // Without a number sscanf stores nothing, so the bare command reports the current value.
  sscanf(arg, "%d", &billboard_optimize_lookahead);
  console_printf("Billboard optimization window is now %d\n", billboard_optimize_lookahead);
  return 1;
}

int do_pipe(const char *arg)
{
  Bike *bike = viewed_bike();
  // Returning 0 makes cmd_line_key leave the typed line in place, so it can be entered again once
  // a bike is in view.
  if (!bike)
    return 0;
  const char *cls = bike_get_class(bike);
  const bool four = cls && (strcmp(cls, "250f") == 0 || strcmp(cls, "450f") == 0);
  float length = four ? 5.0f : 1.75f, spread = four ? 0.9182072f : 0.3f, gain = four ? -0.85f : -0.75f;
  int first = 0, last = 15;
  // The defaults are set before the scan, and sscanf fills from the left, so "pipe 6 0.5" changes
  // length and spread and keeps the class's gain and the range 0 to 15.
  sscanf(arg, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
  engine_sound_set_pipe(&g_engine_sounds[g_viewed_slot].profile, length, spread, gain, first, last);
  console_print("Pipe updated\n");
  return 1;
}

int do_name_demo(const char *arg)
{
  if (g_time_trial || !g_demo_rec_file) {
    console_print("Not currently recording a demo\n");
    return 1;
  }
  const char *p = skip_space(arg);
  size_t n = 0;
  // The name ends at the first white space; anything typed after it is ignored.
  while (p[n] && !is_space(p[n]))
    n++;
  static const char kExt[] = ".qvdemo";
  const size_t ext = sizeof kExt - 1;
  // The length test comes first, because for a shorter name p + n - ext would point before the
  // name.
  const bool has_ext = n >= ext && strncmp(p + n - ext, kExt, ext) == 0;
  // Room for the name, the extension and the end of the text.
  static_assert(sizeof g_demo_pending_name == 1024);
  // The extension is counted even if the name already has it. ext is 7, so the longest accepted
  // name is 1016 characters: 1016 + 7 + 1 = 1024.
  if (n + ext + 1 > sizeof g_demo_pending_name) {
    console_print("Name too long\n");
    return 1;
  }
  // The precision limits the copy to the first word, as p isn't terminated there. "lap1" becomes
  // "lap1.qvdemo", and "lap1.qvdemo" stays as it is.
  snprintf(g_demo_pending_name, sizeof g_demo_pending_name, "%.*s%s", (int)n, p, has_ext ? "" : kExt);
  console_print("Demo name updated\n");
  return 1;
}

int do_camangle(const char *arg)
{
  if (!viewed_bike())
    return 0;
  float yaw, pitch;
  // Both angles are required, and they are scanned into locals so that a half-typed command leaves
  // the camera alone. Degrees become radians: 90 is stored as about 1.571.
  if (sscanf(arg, "%f %f", &yaw, &pitch) == 2) {
    g_free_camera.yaw = yaw * (float)M_PI / 180.0f;
    g_free_camera.pitch = pitch * (float)M_PI / 180.0f;
    g_free_camera.yaw_rate = 0;
    g_free_camera.pitch_rate = 0;
    console_print("Camera aimed\n");
  } else {
    console_print("Usage: camangle <yaw> <pitch>\n");
  }
  return 1;
}

int do_fov(const char *arg)
{
  console_print(ui_slider_parse(&fov, arg) ? "fov set\n" : "Usage: fov <degrees>\n");
  return 1;
}

int do_fps_hist(const char *)
{
  char line[256];
  int at = 0;
  // The labels run 128, 64, 32 down to 1. An entry takes at most 16 characters, as in
  // "128=-2147483648 ", so eight need at most 128 and the remaining size can't go below zero.
  for (int i = 0; i < 8; i++)
    at += snprintf(line + at, sizeof line - (size_t)at, "%d=%d ", 128 >> i, g_fps_histogram[i]);
  console_printf("%s\n", line);
  // The counts restart here, so each report covers the time since the previous one.
  for (int &c : g_fps_histogram)
    c = 0;
  return 1;
}

int do_force_reload(const char *)
{
  g_erode_switched_on = 1;   // race control's reload-at-next-restart flag
  console_print("Track will be reloaded on next restart\n");
  return 1;
}

int do_read_setup(const char *arg)
{
  char name[1016];
  file_argument(arg, name);
  console_print(setup_file_read(name) ? "Setup updated\n" : "Error reading setup\n");
  return 1;
}

int do_write_setup(const char *arg)
{
  char name[1016];
  file_argument(arg, name);
  console_print(setup_file_write(name) ? "Setup written\n" : "Error writing setup\n");
  return 1;
}

int do_add_key(const char *) { cmd_add_camera_key(); console_print("Keyframe added\n"); return 1; }
int do_delete_key(const char *) { cmd_delete_camera_key(); console_print("Keyframe deleted\n"); return 1; }
int do_clear_keys(const char *) { cmd_clear_camera_keys(); console_print("Keyframes cleared\n"); return 1; }

int do_list_keys(const char *)
{
  // Ticks are divided by 128 for display: a key at tick 320 prints time = 2.50.
  for (const CameraKeyframe &k : g_keys)
    console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f\n",
                   (double)k.pos[0], (double)k.pos[1], (double)k.pos[2], (double)k.quat[0],
                   (double)k.quat[1], (double)k.quat[2], (double)k.quat[3], k.tick / 128.0);
  return 1;
}

int do_read_keys(const char *arg)
{
  console_print(cmd_read_camera_keys(arg) ? "Camera keys updated\n" : "Error reading camera keys\n");
  return 1;
}

int do_write_keys(const char *arg)
{
  console_print(cmd_write_camera_keys(arg) ? "Camera keys saved\n" : "Error saving camera keys\n");
  return 1;
}

// Commands receive only the text after their word, but cmd_send_file skips the command word
// itself, so it needs the whole text. cmd_execute sets this pointer before each command runs; it
// points into the caller's line and is meant for use during that call only.
const char *g_send_line = "";   // the whole command text for "sendfile"
int do_send_file(const char *) { cmd_send_file(g_send_line); return 1; }

bool contains_nocase(const char *text, const char *filter)
{
  const size_t n = strlen(filter);
  for (const char *p = text; *p; p++)
    if (strncasecmp(p, filter, n) == 0)
      return true;
  // For a non-empty text an empty filter already matches in the loop, since comparing zero
  // characters gives equality; this covers an empty text.
  return n == 0;
}

int do_list_files(const char *arg)
{
  char entry[1024];
  for (int i = 0; vfs_describe_entry(i, entry, sizeof entry); i++)
    if (!*arg || contains_nocase(entry, arg))
      console_printf("%s\n", entry);
  return 1;
}

int do_message_lines(const char *arg)
{
  // Starting from the current value means a missing or unreadable number leaves the limit
  // unchanged, apart from the clamp.
  int v = g_console_max_lines;
  sscanf(arg, "%d", &v);
  // The HUD counts shown lines against the 1000-line ring.
  g_console_max_lines = v < 0 ? 0 : v > CONSOLE_LINES ? CONSOLE_LINES : v;
  console_printf("Maximum showing messages is now %d\n", g_console_max_lines);
  return 1;
}

int do_demo_backups(const char *arg)
{
  sscanf(arg, "%d", &g_demo_backups);
  console_printf("Now keeping %d demo backups\n", g_demo_backups);
  return 1;
}

int do_map_scale(const char *arg)
{
  float v;
  // "nan" would pass the clamp because its comparisons are false, so it is refused first. A
  // refused value leaves the scale alone and the line below prints the one in force.
  if (sscanf(arg, "%f", &v) == 1 && std::isfinite(v))
    map_scale = v < 0.125f ? 0.125f : v > 8.0f ? 8.0f : v;
  console_printf("Map scale set to %f\n", (double)map_scale);
  return 1;
}

// Since the first match wins, a word that begins with an earlier PREFIX word must be placed before
// it: an entry "fovreset" after "fov" would never run, as "fov" would take it with the argument
// "reset".
struct Command {
  const char *word;
  Match kind;
  int (*run)(const char *arg);
};

// Recognised in this order; the first match runs.
constexpr Command kCommands[] = {
    {"savetrackinfo", EXACT, do_save_track_info},
    {"renderstats", EXACT, do_render_stats},
    {"togglespy", EXACT, do_spy},
    {"togglegraph", EXACT, do_graph},
    {"bbopt", PREFIX, do_bbopt},
    {"pipe", PREFIX, do_pipe},
    {"namedemo", PREFIX, do_name_demo},
    {"camangle", PREFIX, do_camangle},
    {"fov", PREFIX, do_fov},
    {"fpshist", PREFIX, do_fps_hist},
    {"forcereload", EXACT, do_force_reload},
    {"readsetup", PREFIX, do_read_setup},
    {"writesetup", PREFIX, do_write_setup},
    {"addkey", EXACT, do_add_key},
    {"deletekey", EXACT, do_delete_key},
    {"rmkey", EXACT, do_delete_key},
    {"clearkeys", EXACT, do_clear_keys},
    {"listkeys", EXACT, do_list_keys},
    {"readkeys", PREFIX, do_read_keys},
    {"writekeys", PREFIX, do_write_keys},
    {"togglekeycam", EXACT, do_keycam},
    {"togglefps", EXACT, do_fps},
    {"toggletime", EXACT, do_time},
    {"toggleping", EXACT, do_ping},
    {"togglespeed", EXACT, do_speed},
    {"sendfile", WORD, do_send_file},
    {"listfiles", WORD, do_list_files},
    {"messagelines", WORD, do_message_lines},
    {"demobackups", WORD, do_demo_backups},
    {"mapscale", WORD, do_map_scale},
};

int chat_line(const char *line)
{
  // More than two seconds of game time must pass between lines: after one at 10.0, a line at 12.0
  // is still refused. The 0 keeps the refused text in the input line.
  if (g_game_time <= g_net_last_chat_time + 2.0) {
    console_print("No one likes a spammer\n");
    return 0;
  }
  // The time is stamped before the connection test, so a line typed while offline also starts the
  // wait.
  g_net_last_chat_time = g_game_time;
  if (g_net_socket == -1)
    console_print("Not connected to server\n");
  else
    net_send_chat(line);
  return 1;
}

// A keyframe file's game name, or 0 for a name that is not one plain file name.
int keys_path(const char *name, char out[1040])
{
  char n[1016];
  file_argument(name, n);
  // The name check refuses path separators and a leading '.', which keeps the file directly inside
  // the keycam folder. Its 127-character limit also means the path fits easily.
  if (!setup_name_valid(n))
    return 0;
  snprintf(out, 1040, "@keycam/%s", n);
  return 1;
}

void history_store(int pos, const char *text)
{
  snprintf(g_console_history[pos], CONSOLE_HISTORY_TEXT, "%s", text);
}

void history_show(int pos)
{
  snprintf(g_input_text, sizeof g_input_text, "%s", g_console_history[pos]);
  // The caret moves to the end of the recalled text; its old position could lie beyond a shorter
  // line.
  g_console_input.caret = (int)strlen(g_input_text);
}

} // namespace

TextSetting g_console_input = {"> ", CONSOLE_INPUT_MAX, g_input_text, 0, 1, {-1, -1, -1, -1}};
char g_console_history[CONSOLE_HISTORY_SIZE][CONSOLE_HISTORY_TEXT];
// The count starts at 1 because entry 0 is the line being edited, not a past command.
int g_console_history_count = 1;
int g_console_history_pos = 0;
int g_console_scroll = 0;
double g_net_last_chat_time = 0.0;

// The result says whether the line is used up: 0 for NULL, an unknown command, a chat line sent
// too soon or a command that refused. A command that only printed a usage or error text generally
// still gives 1.
int cmd_execute(const char *line)
{
  if (!line)
    return 0;
  if (line[0] != '/' && line[0] != '\\')
    return chat_line(line);
  const char *rest = line + 1;
  for (const Command &c : kCommands) {
    const char *arg = match(rest, c.word, c.kind);
    if (!arg)
      continue;
    g_send_line = rest;
    return c.run(arg);
  }
  return 0;
}

void cmd_line_key(int code)
{
  if (code == g_key_codes[KC_ENTER] || code == g_key_codes[KC_KEYPAD_ENTER]) {
    // A line that was not accepted stays in the input for correction and is not added to the
    // history.
    if (!cmd_execute(g_input_text))
      return;
    history_store(0, g_input_text);
    const int count = g_console_history_count + 1 < CONSOLE_HISTORY_SIZE ? g_console_history_count + 1
                                                                          : CONSOLE_HISTORY_SIZE;
    g_console_history_count = count;
    // Copying from the oldest end keeps each entry from being overwritten before it has moved.
    // With a count going from 3 to 4, entry 2 goes to 3, 1 to 2 and 0 to 1; then entry 0 is
    // emptied for the next line. Once the history is full, the oldest entry is lost.
    for (int i = count - 1; i >= 1; i--)
      memcpy(g_console_history[i], g_console_history[i - 1], CONSOLE_HISTORY_TEXT);
    g_console_history[0][0] = 0;
    g_console_history_pos = 0;
    g_input_text[0] = 0;
    g_console_input.caret = 0;
  } else if (code == g_key_codes[KC_UP] || code == g_key_codes[KC_DOWN]) {
    // The text is saved to its entry before moving, so a half-typed line comes back on the way
    // down and edits to a recalled line are kept.
    history_store(g_console_history_pos, g_input_text);
    int pos = g_console_history_pos + (code == g_key_codes[KC_UP] ? 1 : -1);
    // Position 0 is the newest, and Up moves towards count - 1. Pressing past either end stays on
    // the end entry.
    pos = pos > g_console_history_count - 1 ? g_console_history_count - 1 : pos;
    g_console_history_pos = pos < 0 ? 0 : pos;
    history_show(g_console_history_pos);
  } else if (code == g_key_codes[KC_PAGE_UP]) {
    g_console_scroll = g_console_scroll + 1 > CONSOLE_SCROLL_MAX ? CONSOLE_SCROLL_MAX : g_console_scroll + 1;
  } else if (code == g_key_codes[KC_PAGE_DOWN]) {
    g_console_scroll = g_console_scroll > 0 ? g_console_scroll - 1 : 0;
  } else {
    ui_text_key(&g_console_input, code);
  }
}

// ---- Track info ----

void cmd_save_track_info(void)
{
  const char *dir = g_loaded_track_dir;
  if (!dir)
    return;
  // The folder name serves as the long name when the catalogue has no named entry for this track.
  const char *longname = dir;
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = (const TrackName *)grow_at(&g_track_names, i);
    if (t && t->dir && t->name && strcmp(t->dir, dir) == 0) {
      longname = t->name;
      break;
    }
  }
  char path[1100];
  // The precision keeps the path whole within the buffer: '@', at most 1000 characters, the 10 of
  // ".trackinfo" and the NUL make 1012.
  snprintf(path, sizeof path, "@%.1000s.trackinfo", dir);
  Stream *s = vfs_open(path, "wb");
  if (!s)
    return;
  stream_printf(s, "dir=%s\n", dir);
  stream_printf(s, "longname=%s\n", longname);
  stream_printf(s, "firstlap=%d\n", g_firstlap_len);
  stream_printf(s, "normallap=%d\n", g_normallap_len);
  stream_printf(s, "gatecount=%d\n", g_start_count);
  stream_printf(s, "hash=");
  // Two digits per byte with a leading zero keep the text's length fixed; a byte of 10 is written
  // "0a".
  for (uint8_t b : g_track_hash)
    stream_printf(s, "%02x", b);
  stream_printf(s, "\n");
  vfs_close(s);
  console_printf("Track info saved to %.1000s.trackinfo\n", dir);
}

// ---- Camera keyframes ----

void cmd_add_camera_key(void)
{
  const TrackCamera &c = g_free_camera;
  // Quaternions use half angles. The product of the yaw turn about y and the pitch turn about x is
  // stored as x, y, z, w, so a camera with both angles zero gives {0, 0, 0, 1}.
  const float cy = std::cos(c.yaw * 0.5f), sy = std::sin(c.yaw * 0.5f);
  const float cp = std::cos(c.pitch * 0.5f), sp = std::sin(c.pitch * 0.5f);
  CameraKeyframe k = {{c.x, c.y, c.z}, {cy * sp, sy * cp, -sy * sp, cy * cp}, (float)fov.value, g_tick};
  size_t at = 0;
  // Insertion after every key at or before the current tick keeps the list in ascending tick
  // order. With keys at 10, 20 and 20, a new one at tick 20 goes to index 3, behind its equals.
  while (at < g_keys.size() && g_keys[at].tick <= g_tick)
    at++;
  g_keys.insert(g_keys.begin() + (long)at, k);
  keys_publish();
}

void cmd_delete_camera_key(void)
{
  // With one key there is nothing to choose between, and with none the search below would have no
  // valid index to erase.
  if (g_keys.size() < 2) {
    cmd_clear_camera_keys();
    return;
  }
  size_t i = 0;
  // i stops at the first key later than the current tick, so its neighbours i - 1 and i are the
  // only candidates for the nearest.
  while (i < g_keys.size() && g_keys[i].tick <= g_tick)
    i++;
  size_t gone;
  // Past the last key the last one goes, and before the first key the first. Otherwise distances
  // decide: with keys at 100 and 200, tick 160 removes the later (40 < 60) and tick 150 the
  // earlier.
  if (i == g_keys.size())
    gone = i - 1;
  else if (i == 0)
    gone = 0;
  else  // the nearer in time; the earlier on a tie
    gone = (long)g_keys[i].tick - g_tick < (long)g_tick - g_keys[i - 1].tick ? i : i - 1;
  g_keys.erase(g_keys.begin() + (long)gone);
  keys_publish();
}

void cmd_clear_camera_keys(void)
{
  g_keys.clear();
  keys_publish();
}

int cmd_write_camera_keys(const char *name)
{
  char path[1040];
  if (!name || !keys_path(name, path))
    return 0;
  Stream *s = vfs_open(path, "wb");
  if (!s)
    return 0;
  // One line per key with nine fields, in the order cmd_read_camera_keys scans them; the two
  // formats must change together. Rounding to four decimals means a reread key can differ slightly
  // from the one in memory.
  for (const CameraKeyframe &k : g_keys)
    stream_printf(s, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", (double)k.pos[0], (double)k.pos[1],
                  (double)k.pos[2], (double)k.quat[0], (double)k.quat[1], (double)k.quat[2],
                  (double)k.quat[3], (double)k.fov, k.tick);
  return vfs_close(s);
}

int cmd_read_camera_keys(const char *name)
{
  char path[1040];
  if (!name || !keys_path(name, path))
    return 0;
  Stream *s = vfs_open(path, "rb");
  if (!s)
    return 0;
  // The old list is dropped only once the file is open, so a bad name or an absent file leaves the
  // keys untouched.
  g_keys.clear();
  int ok = 1;
  char line[1024];
  while (stream_gets(s, line, sizeof line)) {
    CameraKeyframe k;
    // All nine fields must be present. The first line that falls short, even a blank one, ends the
    // read with 0, but the keys before it stay in the list.
    if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &k.pos[0], &k.pos[1], &k.pos[2], &k.quat[0],
               &k.quat[1], &k.quat[2], &k.quat[3], &k.fov, &k.tick) != 9) {
      ok = 0;
      break;
    }
    // Keys keep the file's order, and adding and deleting search by ascending tick, so the lines
    // need to be in tick order.
    g_keys.push_back(k);
  }
  vfs_close(s);
  // Publishing is needed after a failed read too, since the list has been replaced by then.
  keys_publish();
  return ok;
}

// ---- Uploads ----

void cmd_send_file(const char *line)
{
  // The first word is skipped whatever it is, so the caller must pass the command word along with
  // the file name.
  const char *p = skip_space(line ? line : "");
  while (*p && !is_space(*p))
    p++;
  const char *name = skip_space(p);
  // A '/' or a space is refused here, so the name can't lead into another folder; a trailing space
  // after the name is refused as well.
  for (const char *c = name; *c; c++)
    if (!isalnum((unsigned char)*c) && *c != '_' && *c != '.') {
      console_print("Filename may only contain alphanumeric characters, '_' or '.'\n");
      return;
    }
  if (strlen(name) > 1013) {
    console_print("Filename too long\n");
    return;
  }
  // The running transfer is stopped only after the name has passed the checks above, but before
  // the new file is opened. If that open fails, no upload is left.
  if (g_net_upload) {
    vfs_close(g_net_upload);
    g_net_upload = nullptr;
    console_print("Stopping previous transfer\n");
  }
  char path[1040];
  snprintf(path, sizeof path, "@outgoing/%s", name);
  // "", "." and ".." would open the folder itself (or its parent).
  const bool plain = name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
  g_net_upload = plain ? vfs_open(path, "rb") : nullptr;
  if (!g_net_upload) {
    // The closing text is emptied so that the name of the stopped transfer doesn't linger.
    g_net_upload_end[0] = 0;
    console_print("Can't open file\n");
    return;
  }
  // The closing text is prepared now, while the name is at hand; only "sendfile" goes out at this
  // point, with 8 as its length without the NUL.
  snprintf(g_net_upload_end, sizeof g_net_upload_end, "namefile %s", name);
  if (g_net_socket == -1)
    console_print("Not connected to server\n");
  else
    net_send_text("sendfile", 8);
  console_print("Sending file\n");
}

// The menu reaches the input line and the console drawing through these pointers, so this must run
// before it relies on either.
void cmd_connect_menu_hooks(void)
{
  g_menu_hooks.cmd_line_key = cmd_line_key;
  g_menu_hooks.draw_console = menu_draw_console;
}
