// "@results.txt": the frozen result of a race, one line per finished rider,
// then every finished rider's gate times. Written to a temporary file and
// renamed over the old one only when all of it reached the disk.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "bike/bike.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

const char k_results[] = "@results.txt";
const char k_results_temp[] = "@results.txt.tmp";

// Writes that fail are remembered; the file is only kept when none did.
struct ResultsOut {
  Stream *s;
  bool ok;
};

void put(ResultsOut &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void put(ResultsOut &out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (stream_vprintf(out.s, format, args) < 0) out.ok = false;
  va_end(args);
}

// Seconds as minutes, seconds and milliseconds of trunc(seconds * 1000).
void put_clock(ResultsOut &out, float seconds) {
  const double scaled = std::trunc((double)seconds * 1000.0);
  const int64_t ms = std::isfinite(scaled) && std::fabs(scaled) < 9e15 ? (int64_t)scaled : 0;
  put(out, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

bool lap_line(int g) {
  const int64_t k = (int64_t)g + 1 - g_firstlap_len;
  return g_normallap_len > 0 && k >= 0 && k % g_normallap_len == 0;
}

void write_body(ResultsOut &out) {
  const char *track = g_loaded_track_dir ? g_loaded_track_dir : g_track_dir ? g_track_dir : "";
  put(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", (double)g_race_duration_ticks * g_tick_seconds,
      g_race_extra_laps, track, (long)std::time(nullptr));
  put(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
      "Best Time");
  Bike *finished[MAX_RIDERS];
  int n = 0;
  for (int i = 0; i < g_standings_count && i < MAX_RIDERS; i++) {
    const StandingsEntry &e = g_final_standings[i];
    Bike *b = e.slot >= 0 && e.slot < MAX_RIDERS ? g_riders[e.slot] : nullptr;
    if (!b || !bike_check_finished(b)) continue;
    finished[n++] = b;
    put(out, "%4s | %12s | %4d | ", bike_get_number(b), bike_get_model_name(b), standings_laps(e.gates));
    put_clock(out, (float)((double)((int64_t)e.tick - g_race_start_tick) * g_tick_seconds));
    const int best = standings_best_lap(b);
    put(out, " | %4d | ", best);
    put_clock(out, best ? bike_lap_time(b, best) : 0.0f);
    put(out, "\r\n");
  }
  for (int i = 0; i < n; i++) {
    const Bike *b = finished[i];
    const int gates = bike_gate_get_index(b);
    put(out, "\r\n%d\r\n", gates);
    for (int g = 0; g < gates; g++) {
      const int t = bike_gate_get_tick(b, g);
      if (t == -1)
        put(out, "%8d", -1);
      else
        put(out, "%8.3f", (double)((int64_t)t - g_race_start_tick) * g_tick_seconds);
      put(out, "%s", lap_line(g) || g == gates - 1 ? "\r\n" : " ");
    }
  }
}

}  // namespace

int results_write_file(void) {
  ResultsOut out = {vfs_replace_begin(k_results, k_results_temp), true};
  if (out.s) write_body(out);
  if (out.s && vfs_replace_end(out.s, k_results, k_results_temp, out.ok)) return 1;
  zapl_log("Couldn't write %s; the old results stay\n", k_results + 1);
  return 0;
}
