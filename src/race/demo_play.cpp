// Demo playback: the header names the track and the riders, the packets feed
// the riders' state histories a little ahead of the clock, and seeking walks
// the chained packet lengths back or runs the race forward. The reader trusts
// nothing in the file: offsets are 64-bit, ticks bounded, names checked.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "race/demo_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

Stream *g_demo_play_file = nullptr;
int g_demo_version = 6;
const char *g_demo_track = nullptr;
int64_t g_demo_pos = 0;
int64_t g_demo_data_start = 0;
int g_demo_prev_len = 0;
int g_demo_first_tick = -1;
int g_demo_tick_offset = 0;
int g_demo_read_tick = 0;
int g_demo_data_ended = 0;
float g_demo_volume[MAX_RIDERS];

namespace {

constexpr int kLineMax = 1023;           // characters of a header line
constexpr int kPayloadShown = 1023;      // bytes of text, erode command and erode data
constexpr int kReadAhead = 64;           // ticks of packets read before the clock
constexpr int kOldReadAhead = 8;         // versions 4 and 5
constexpr int kPacketsPerTick = 128;
constexpr int kErodeMax = 100 * 1024;    // as "--erode 100" sets it

int64_t g_file_size = -1;   // bytes after the window start; -1 unknown (gzip)
int64_t g_header_bytes = 0;

// Plain files and archive windows know their size; a compressed stream is
// read until it ends.
int64_t stream_size(Stream *s) {
  if (s->gzip || s->scrambled || !s->file) return -1;
  if (s->window_length != STREAM_WHOLE_FILE) return s->window_length;
  struct stat st;
  if (fstat(fileno(s->file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return (int64_t)st.st_size - s->window_offset;
}

// One header line without its newline into out; -1 when it has no newline
// or is longer than kLineMax, with what was read left in out. A NUL in the
// line ends its text.
int read_line(Stream *s, char out[kLineMax + 1]) {
  int n = 0;
  for (;;) {
    out[n] = 0;
    const int c = stream_getc(s);
    if (c < 0) return -1;
    g_header_bytes++;
    if (c == '\n') break;
    if (n == kLineMax) return -1;
    out[n++] = (char)c;
  }
  out[n] = 0;
  return n;
}

// "QV%d %d %d %d %d": version, riders, duration, extra laps, gate drop.
// Returns how many values were read, stopping at the first non-number.
int parse_header(const char *line, long long v[5]) {
  if (line[0] != 'Q' || line[1] != 'V') return 0;
  const char *p = line + 2;
  int n = 0;
  while (n < 5) {
    char *end;
    errno = 0;
    const long long x = std::strtoll(p, &end, 10);
    if (end == p) break;
    v[n++] = errno ? (x < 0 ? -1 : (long long)DEMO_TICK_LIMIT + 1) : x;
    p = end;
  }
  return n;
}

bool in_range(long long v) { return v >= 0 && v <= DEMO_TICK_LIMIT; }

// The header's folder must be one of the installed tracks: it names the
// folder that lines and time-trial files are written into.
bool listed_track(const char *dir) {
  const TrackName *t = (const TrackName *)g_track_names.items;
  for (int i = 0; t && i < g_track_names.count; i++)
    if (t[i].dir && std::strcmp(t[i].dir, dir) == 0) return true;
  return false;
}

void copy_text(char *out, int size, const char *text) {
  const size_t n = std::strlen(text) < (size_t)size - 1 ? std::strlen(text) : (size_t)size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Only game names: a plain path would be opened as is (a device or a pipe).
void copy_texture(char *out, int size, const char *text) {
  copy_text(out, size, text[0] == '@' ? text : "");
}


bool read_rider_block(Stream *s, int version, RiderInfo *r) {
  char line[kLineMax + 1];
  if (read_line(s, line) < 0) return false;
  char *fields[5] = {};
  char *p = line;
  for (int k = 0; k < 5 && p; k++) {
    fields[k] = p;
    p = std::strchr(p, '|');
    if (p) *p++ = 0;
  }
  copy_text(r->model, sizeof r->model, fields[0]);
  char *const textures[4] = {r->body, r->bike, r->wheels, r->helmet};
  for (int k = 0; k < 4; k++)
    if (fields[k + 1]) copy_texture(textures[k], RIDER_TEXT_SIZE, fields[k + 1]);
  if (read_line(s, line) < 0) return false;
  std::snprintf(r->number, sizeof r->number, "%.3s", line);
  if (version < 6) return true;
  if (read_line(s, line) < 0) return false;
  copy_text(r->name, sizeof r->name, line);
  for (;;) {
    const int n = read_line(s, line);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

void clear_tables() {
  for (int r = 0; r < MAX_RIDERS; r++) {
    g_demo_riders[r] = RiderInfo{};
    g_demo_rider_slot[r] = -1;
  }
  g_demo_track = nullptr;
}

// One line names the file and why it is not played.
int reject(Stream *s, const std::string &name, const std::string &why) {
  console_printf("Demo refused: '%.900s': %.100s\n", name.c_str(), why.c_str());
  for (RiderInfo &r : g_demo_riders) r.model[0] = 0;
  g_demo_track = nullptr;
  vfs_close(s);
  return 0;
}

// The stream at byte `to` of the data; reading on when it cannot seek.
bool skip_to(Stream *s, int64_t from, int64_t to) {
  if (to > STREAM_WHOLE_FILE - 1) return false;
  if (!s->gzip && !s->scrambled) return stream_seek(s, (int)to) == 1;
  uint8_t block[1024];
  for (int64_t left = to - from; left > 0;) {
    const int want = left < (int64_t)sizeof block ? (int)left : (int)sizeof block;
    const int got = stream_read(s, block, want);
    if (got <= 0) return false;
    left -= got;
  }
  return true;
}

void end_data() { g_demo_data_ended = 1; }

// A states packet's entries into the histories; false when the data broke.
bool read_states(Stream *s, uint32_t length, int packet_tick) {
  if (g_demo_first_tick == -1) {
    g_demo_first_tick = packet_tick;
    if (g_time_trial) g_demo_tick_offset = g_tick - packet_tick;
    else g_tick = packet_tick;
  }
  const uint32_t n = length / DEMO_ENTRY_BYTES;
  uint8_t entry[DEMO_ENTRY_BYTES];
  for (uint32_t i = 0; i < n; i++) {
    if (stream_read(s, entry, DEMO_ENTRY_BYTES) != DEMO_ENTRY_BYTES) return false;
    const int64_t tick = (int32_t)demo_get_u32(entry + 1);
    if (tick < 0 || tick > DEMO_TICK_LIMIT) return false;
    const int ordinal = entry[0];
    if (ordinal >= g_demo_rider_count) continue;
    const int slot = g_demo_rider_slot[ordinal];
    if (slot < 0 || slot >= MAX_RIDERS) continue;
    const int64_t at = tick + g_demo_tick_offset;
    if (at < 0 || at > INT32_MAX) continue;
    add_state_to_history(slot, entry + 5, (int)at);
  }
  return true;
}

// Up to kPayloadShown bytes; true with *whole when all of the payload fitted.
bool read_short_payload(Stream *s, uint32_t length, char *buffer, bool *whole) {
  const int want = length < (uint32_t)kPayloadShown ? (int)length : kPayloadShown;
  if (stream_read(s, buffer, want) != want) return false;
  buffer[want] = 0;
  *whole = (uint32_t)want == length;
  return true;
}

void play_packets() {
  Stream *s = g_demo_play_file;
  for (int i = 0; i < kPacketsPerTick && !g_demo_data_ended; i++) {
    if ((int64_t)g_demo_read_tick - kReadAhead > g_tick) return;
    uint8_t head[DEMO_PACKET_HEAD];
    if (stream_read(s, head, DEMO_PACKET_HEAD) != DEMO_PACKET_HEAD) return end_data();
    const uint32_t length = demo_get_u32(head) ^ (uint32_t)g_demo_prev_len;
    const int64_t tick = (int32_t)demo_get_u32(head + 4);
    const int64_t start = g_demo_pos, next = start + DEMO_PACKET_HEAD + (int64_t)length;
    if (tick < 0 || tick > DEMO_TICK_LIMIT || length > (uint32_t)INT32_MAX ||
        (g_file_size >= 0 && next > g_file_size))
      return end_data();
    const int64_t payload = start + DEMO_PACKET_HEAD;
    bool ok = true, whole = false;
    char text[kPayloadShown + 1];
    switch (head[8]) {
      case DEMO_PACKET_STATES:
        if (length % DEMO_ENTRY_BYTES == 0) ok = read_states(s, length, (int)tick);
        else ok = skip_to(s, payload, next);
        break;
      case DEMO_PACKET_TEXT:
        ok = read_short_payload(s, length, text, &whole);
        if (ok) console_print(text);
        break;
      case DEMO_PACKET_ERODE_COMMAND: {
        ok = read_short_payload(s, length, text, &whole);
        int strength;   // nine digits at most: no overflow in the conversion
        if (ok && whole && std::sscanf(text, "erode %9d", &strength) == 1)
          g_erode_strength = strength < 0 ? 0 : strength > kErodeMax ? kErodeMax : strength;
        break;
      }
      case DEMO_PACKET_ERODE_DATA:
        ok = read_short_payload(s, length, text, &whole);
        if (ok && whole) erode_unpack((const unsigned char *)text, (int)length);
        break;
      default:
        break;
    }
    // Whatever the payload held, the next packet starts after it.
    if (ok && s->position != next) ok = skip_to(s, s->position, next);
    if (!ok) return end_data();
    g_demo_prev_len = (int)length;
    g_demo_pos = next;
    if (g_demo_first_tick != -1) {
      const int64_t read = tick + g_demo_tick_offset;
      g_demo_read_tick = read > INT32_MAX ? INT32_MAX : (int)read;
    }
  }
}

// Versions 4 and 5: one record per rider block and tick, handed to the
// replayed riders in slot order.
void play_records() {
  Stream *s = g_demo_play_file;
  const int size = demo_record_size_for_version(g_demo_version);
  if (g_demo_first_tick == -1) {
    g_demo_read_tick = g_tick;
    g_demo_first_tick = 0;
  }
  if (g_demo_data_ended && g_demo_read_tick - kOldReadAhead <= g_tick) {
    g_demo_read_tick = g_tick + kOldReadAhead + 1;
    return;
  }
  while (g_demo_read_tick - kOldReadAhead <= g_tick) {
    int slot = 0;
    for (int r = 0; r < g_demo_rider_count; r++) {
      while (slot < MAX_RIDERS && !(g_riders[slot] && g_rider_kind[slot] == RIDER_REPLAYED)) slot++;
      uint8_t record[HISTORY_FRAME_BYTES] = {};
      const bool complete = !g_demo_data_ended && stream_read(s, record, size) == size;
      if (!complete) g_demo_data_ended = 1;
      if (slot >= MAX_RIDERS) continue;   // more blocks than riders: read and dropped
      if (complete) add_state_to_history(slot, record, g_demo_read_tick);
      g_demo_volume[slot] = complete ? 1.0f : 0.0f;
      slot++;
    }
    g_demo_read_tick++;
  }
}

bool all_replayed() {
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s] && g_rider_kind[s] != RIDER_REPLAYED) return false;
  return true;
}

int clamp_tick(double t) {
  if (!(t > 0)) return 0;
  return t > DEMO_TICK_LIMIT ? DEMO_TICK_LIMIT : (int)t;
}

// Walks the packet chain back to the last packet at or before `until`.
void walk_back(int until) {
  Stream *s = g_demo_play_file;
  while (g_demo_pos > g_demo_data_start) {
    const int64_t prev = g_demo_pos - (int64_t)(uint32_t)g_demo_prev_len - DEMO_PACKET_HEAD;
    if (prev < g_demo_data_start || prev > STREAM_WHOLE_FILE - 1) break;
    if (!stream_seek(s, (int)prev)) break;
    uint8_t head[8];
    if (stream_read(s, head, 8) != 8) {
      stream_seek(s, (int)g_demo_pos);
      break;
    }
    g_demo_pos = prev;
    g_demo_prev_len = (int)(demo_get_u32(head) ^ (uint32_t)g_demo_prev_len);
    stream_seek(s, (int)prev);
    if ((int32_t)demo_get_u32(head + 4) <= until) break;
  }
  if (g_demo_pos <= STREAM_WHOLE_FILE - 1) stream_seek(s, (int)g_demo_pos);
}

}  // namespace

int demo_play_open(void) {
  clear_tables();
  demo_play_close();
  std::string name;
  if (g_demo_path_arg) {
    name = g_demo_path_arg;
  } else if (g_time_trial) {
    const char *track = g_loaded_track_dir ? g_loaded_track_dir : g_track_dir;
    if (!track) return 0;
    name = std::string("@") + track + "/fastlap.qvdemo";
  } else {
    name = "@demos/default.qvdemo";
  }
  Stream *s = vfs_open(name.c_str(), "rb");
  g_demo_rider_count = 0;
  // A time trial without a ghost yet has nothing to say.
  if (!s) return g_time_trial && !g_demo_path_arg ? 0 : reject(s, name, "can't open the file");
  g_header_bytes = 0;
  char line[kLineMax + 1];
  long long v[5] = {0, 0, 0, 0, (long long)(14.0 / g_tick_seconds)};
  const bool whole_line = read_line(s, line) >= 0;
  const int values = parse_header(line, v);
  if (values < 1) return reject(s, name, "not a demo");
  if (v[0] < 4 || v[0] > 6) return reject(s, name, "unsupported version " + std::to_string(v[0]));
  if (!whole_line || values < 3 || v[1] < 0 || v[1] > MAX_RIDERS || !in_range(v[2]) ||
      !in_range(v[3]) || !in_range(v[4]))
    return reject(s, name, "bad header");
  const int version = (int)v[0], riders = (int)v[1];
  if (read_line(s, line) < 0) return reject(s, name, "bad header");
  if (!listed_track(line)) return reject(s, name, "no track folder '" + std::string(line, 0, 64) + "'");
  g_demo_track = strpool_intern(line);
  for (int r = 0; r < riders; r++)
    if (!read_rider_block(s, version, &g_demo_riders[r])) return reject(s, name, "bad header");

  g_demo_play_file = s;
  g_demo_playing = 1;
  g_demo_rider_count = riders;
  g_demo_data_start = g_demo_pos = g_header_bytes;
  g_file_size = stream_size(s);
  g_demo_prev_len = 0;
  g_demo_version = version;
  g_race_duration_ticks = (int)v[2];
  g_race_extra_laps = values > 3 ? (int)v[3] : 0;
  g_race_start_tick = (int)v[4];
  g_demo_read_tick = 1;
  g_demo_first_tick = -1;
  g_demo_tick_offset = 0;
  g_demo_data_ended = 0;
  for (float &f : g_demo_volume) f = 1.0f;
  return 1;
}

void demo_play_close(void) {
  if (g_demo_play_file) vfs_close(g_demo_play_file);
  g_demo_play_file = nullptr;
  g_demo_playing = 0;
}

void demo_play_tick(void) {
  if (!g_demo_play_file) return;
  if (g_demo_version == 6) play_packets();
  else play_records();
}

void demo_seek(double seconds) {
  if (!g_demo_play_file || g_demo_rec_file || !all_replayed()) return;
  if (seconds > 0 && (g_demo_version == 6 || g_accurate_skip)) {
    const int target = clamp_tick(g_tick + seconds / g_tick_seconds);
    const int amount = g_particle_amount;
    g_particle_amount = 0;
    while (g_tick < target) race_step();
    g_particle_amount = amount;
    return;
  }
  const int target = clamp_tick(std::trunc(g_tick + seconds / g_tick_seconds));
  if (g_demo_version == 6) {
    walk_back(target - kReadAhead > 0 ? target - kReadAhead : 0);
  } else {
    const int64_t at = g_demo_pos + (int64_t)target * g_demo_rider_count *
                                        demo_record_size_for_version(g_demo_version);
    if (at > STREAM_WHOLE_FILE - 1 || (g_file_size >= 0 && at > g_file_size) ||
        !stream_seek(g_demo_play_file, (int)at))
      return;
  }
  g_demo_read_tick = target;
  g_demo_data_ended = 0;
  if (target < g_tick) {
    for (int s = 0; s < MAX_RIDERS; s++) {
      Bike *b = g_riders[s];
      if (!b) continue;
      for (int k = bike_gate_get_index(b); k > 0; k--) {
        const int t = bike_gate_get_tick(b, k - 1);
        if (t >= 0 && t <= target) break;
        bike_gate_set_index(b, k - 1);
        g_results_frozen = 0;
      }
    }
    race_standings_update();
  }
  g_tick = target;
  history_clear_all();
  demo_play_tick();
  race_step();
}

void demo_hooks_install(void) {
  g_race_hooks.history_apply_at_tick = history_apply_at_tick;
  g_race_hooks.history_clear_all = history_clear_all;
  g_race_hooks.history_pair_ticks = history_pair_ticks;
  g_race_hooks.demo_play_open = demo_play_open;
  g_race_hooks.demo_play_close = demo_play_close;
  g_race_hooks.demo_play_tick = demo_play_tick;
  g_race_hooks.demo_record_start = demo_record_start;
  g_race_hooks.demo_record_tick = demo_record_tick;
  g_race_hooks.demo_record_stop = demo_record_stop;
  g_race_hooks.demo_track = [] { return g_demo_track; };
}
