// Points series: the ".series" definitions, their "_standings" progress
// files and the recording of a finished or abandoned event.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "core/mem.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "terrain/track.h"

SeriesRecord *g_series = nullptr;
int g_series_count = 0;
int g_series_current = -1;
int g_series_started_event = -1;

namespace {

int g_series_capacity = 0;

constexpr int k_text = 1024;   // titles and folder names: 1023 characters
constexpr long long k_taken = -1000000;

// A quoted text (blanks allowed) or else one word; 0 when neither reads.
int read_text(Stream *s, char out[k_text]) {
  out[0] = 0;
  if (stream_scanf(s, " \"%1023[^\"]\"", out) == 1) return 1;
  return stream_scanf(s, "%1023s", out) == 1;
}

int find_track(const char *dir) {
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = (const TrackName *)grow_at(&g_track_names, i);
    if (t->dir && strcmp(t->dir, dir) == 0) return i;
  }
  return -1;
}

int skill_of(const char *word) {
  if (strcmp(word, "Novice") == 0) return 0;
  if (strcmp(word, "Amateur") == 0) return 1;
  return 2;
}

// Reads `count` values of "%d" into out; the number that converted.
int read_values(Stream *s, int *out, int count) {
  for (int i = 0; i < count; i++)
    if (stream_scanf(s, "%d", &out[i]) != 1) return i;
  return count;
}

// One line of `count` values "%d": a line ends them, so a short line is never
// filled up from the next. 1 when the line held them all; the rest of the
// line is passed over either way.
int read_line_values(Stream *s, int *out, int count) {
  int got = 0;
  while (got < count) {
    stream_scanf(s, "%*[ \t\r\v\f]");
    const int c = stream_peekc(s);
    if (c < 0 || c == '\n' || stream_scanf(s, "%d", &out[got]) != 1) break;
    got++;
  }
  for (int c = stream_getc(s); c >= 0 && c != '\n'; c = stream_getc(s)) {
  }
  return got == count;
}

int read_event(Stream *s, SeriesEvent &ev) {
  char title[k_text], dir[k_text];
  if (!read_text(s, title) || !read_text(s, dir)) return 0;
  ev.track = find_track(dir);
  if (ev.track < 0) return 0;
  if (stream_scanf(s, "%d %d", &ev.minutes, &ev.laps) != 2) return 0;
  if (read_values(s, ev.points, SERIES_VALUES) != SERIES_VALUES) return 0;
  if (read_values(s, ev.overall_points, SERIES_VALUES) != SERIES_VALUES) return 0;
  ev.title = strpool_intern(title);
  if (g_debug_level) zapl_log("  event %s (%s)\n", dir, ev.title);
  return 1;
}

// Past events from the standings file; a value outside 1 .. N + 1 counts
// as not classified, so a damaged entry scores nothing but loses no event.
void read_standings(SeriesRecord &sr) {
  Stream *s = vfs_open(sr.standings_file, "rb");
  if (!s) return;
  const int rows = sr.riders + 1;
  int values[MAX_RIDERS];
  while (sr.events_done < sr.event_count && read_line_values(s, values, rows)) {
    SeriesEvent &ev = sr.events[sr.events_done];
    for (int i = 0; i < rows; i++)
      ev.positions[i] = values[i] >= 1 && values[i] <= rows ? values[i] - 1 : sr.riders;
    sr.events_done++;
  }
  vfs_close(s);
}

int parse_series(Stream *s, const char *file, SeriesRecord &sr, std::vector<SeriesEvent> &events) {
  char title[k_text], skill[k_text];
  if (!read_text(s, title)) return 0;
  if (g_debug_level) zapl_log("series %s (%s)\n", file, title);
  if (stream_scanf(s, "%d %1023s", &sr.riders, skill) != 2) return 0;
  if (sr.riders < 0 || sr.riders >= MAX_RIDERS) return 0;  // riders + 1 rows
  sr.skill = skill_of(skill);
  if (read_values(s, sr.numbers, sr.riders) != sr.riders) return 0;
  int count = 0;
  if (stream_scanf(s, "%d", &count) != 1 || count < 0) return 0;
  // Grown per event read, so a huge count costs only what the file holds.
  for (int e = 0; e < count; e++) {
    events.emplace_back();
    SeriesEvent &ev = events.back();
    memset(&ev, 0, sizeof ev);
    if (!read_event(s, ev)) return 0;
  }
  sr.title = strpool_intern(title);
  return 1;
}

// The order to record: the frozen result, else the live standings.
void take_positions(const SeriesRecord &sr, SeriesEvent &ev) {
  const int n = sr.riders;
  const StandingsEntry *order = g_results_frozen ? g_final_standings : g_standings;
  for (int i = 0; i <= n; i++) ev.positions[i] = n;
  char numbers[MAX_RIDERS][16];
  for (int r = 0; r < n; r++) snprintf(numbers[r], sizeof numbers[r], "%d", sr.numbers[r]);
  int next = 0;
  const int count = g_standings_count < MAX_RIDERS ? g_standings_count : MAX_RIDERS;
  for (int k = 0; k < count; k++) {
    const StandingsEntry &e = order[k];
    if (e.slot < 0 || e.slot >= MAX_RIDERS || !g_riders[e.slot]) continue;
    Bike *b = g_riders[e.slot];
    if (g_rider_kind[e.slot] == RIDER_LOCAL && ev.positions[n] == n &&
        (g_results_frozen ||
         (bike_check_finished(b) && standings_cut_penalty(b, e.gates) == 0)))
      ev.positions[n] = next++;
    const char *number = bike_get_number(b);
    if (!number) continue;
    for (int r = 0; r < n; r++)
      if (strcmp(number, numbers[r]) == 0) {
        if (ev.positions[r] == n) ev.positions[r] = next++;
        break;
      }
  }
}

}  // namespace

int series_load_file(const char *file, int record) {
  if (!file || record < 0) return 0;
  if (record >= g_series_capacity) {
    const int capacity = record + 8;
    void *grown = mem_realloc(g_series, (size_t)capacity * sizeof(SeriesRecord));
    if (!grown) mem_out_of_memory();
    g_series = (SeriesRecord *)grown;
    memset(g_series + g_series_capacity, 0, (size_t)(capacity - g_series_capacity) * sizeof(SeriesRecord));
    g_series_capacity = capacity;
  }
  SeriesRecord &sr = g_series[record];
  // Loading over a record that holds a series replaces it.
  mem_free(sr.events);
  mem_free(sr.standings_file);
  memset(&sr, 0, sizeof sr);
  const std::string name = std::string("@") + file;
  Stream *s = vfs_open(name.c_str(), "rb");
  if (!s) return 0;
  std::vector<SeriesEvent> events;
  const int ok = parse_series(s, file, sr, events);
  vfs_close(s);
  if (!ok) {
    memset(&sr, 0, sizeof sr);
    return 0;
  }
  sr.event_count = (int)events.size();
  sr.events = (SeriesEvent *)xmalloc(events.size() * sizeof(SeriesEvent) + 1);
  if (!events.empty()) memcpy(sr.events, events.data(), events.size() * sizeof(SeriesEvent));
  const std::string standings = name + "_standings";
  sr.standings_file = (char *)xmalloc(standings.size() + 1);
  memcpy(sr.standings_file, standings.c_str(), standings.size() + 1);
  read_standings(sr);
  series_compute_ranks(&sr);
  return 1;
}

void series_free_all(void) {
  for (int i = 0; i < g_series_capacity && g_series; i++) {
    mem_free(g_series[i].events);
    mem_free(g_series[i].standings_file);
  }
  mem_free(g_series);
  g_series = nullptr;
  g_series_capacity = 0;
  g_series_count = 0;
  g_series_current = -1;
  g_series_started_event = -1;
}

void series_compute_ranks(SeriesRecord *series) {
  SeriesRecord &sr = *series;
  const int rows = sr.riders + 1;
  // Wide totals: a file's points are any ints, summed over any number of events.
  long long totals[MAX_RIDERS] = {};
  for (int l = 0; l < sr.events_done && l < sr.event_count; l++) {
    SeriesEvent &ev = sr.events[l];
    for (int i = 0; i < rows; i++) totals[i] += ev.points[ev.positions[i]];
    if (ev.overall_points[0] == 0) continue;
    bool taken[MAX_RIDERS] = {};
    for (int rank = 0; rank < rows; rank++) {
      int best = -1;
      for (int i = 0; i < rows; i++) {
        if (taken[i]) continue;
        if (best < 0 || totals[i] > totals[best] ||
            (totals[i] == totals[best] && ev.positions[i] < ev.positions[best]))
          best = i;
      }
      taken[best] = true;
      ev.ranks[best] = rank;
    }
    for (int i = 0; i < rows; i++) totals[i] = k_taken;
  }
}

int series_write_standings(const SeriesRecord *series) {
  const SeriesRecord &sr = *series;
  if (!sr.standings_file) return 0;
  const std::string temp = std::string(sr.standings_file) + ".tmp";
  Stream *s = vfs_replace_begin(sr.standings_file, temp.c_str());
  if (!s) return 0;
  bool ok = true;
  for (int l = 0; l < sr.events_done && l < sr.event_count; l++) {
    const SeriesEvent &ev = sr.events[l];
    for (int i = 0; i <= sr.riders; i++)
      if (stream_printf(s, "%d ", ev.positions[i] + 1) < 0) ok = false;
    if (stream_printf(s, "\n") < 0) ok = false;
  }
  if (vfs_replace_end(s, sr.standings_file, temp.c_str(), ok)) return 1;
  zapl_log("Couldn't write %s; the old standings stay\n", sr.standings_file + 1);
  return 0;
}

const char *series_event_title(void) {
  if (g_series_current < 0 || g_series_current >= g_series_count || !g_series) return nullptr;
  const SeriesRecord &sr = g_series[g_series_current];
  if (g_series_started_event < 0 || g_series_started_event >= sr.event_count) return nullptr;
  return sr.events[g_series_started_event].title;
}

void series_record_event(void) {
  const int current = g_series_current;
  if (current < 0) return;
  const int started = g_series_started_event;
  g_series_current = -1;
  g_series_started_event = -1;
  if (current >= g_series_count || !g_series) return;
  SeriesRecord &sr = g_series[current];
  // A finished series has no event left to record.
  if (sr.events_done != started || sr.events_done >= sr.event_count) return;
  take_positions(sr, sr.events[sr.events_done]);
  sr.events_done++;
  series_compute_ranks(&sr);
  series_write_standings(&sr);
}
