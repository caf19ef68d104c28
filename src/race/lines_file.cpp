// The "ct03" lines files of a track folder: reading with bounded counters,
// the crowded-section pruning after a load, and writing through a
// temporary file so a failed write keeps the old lines.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/zapl.h"
#include "race/race.h"
#include "race/robot_local.h"

namespace {

// An entry's point count must lie in 0..kMaxPoints to be stored. The other two limits keep the
// counters in a range where sums and halvings stay well inside an int.
constexpr int kMaxPoints = 100000;
constexpr int kMaxCounter = 100000000;
constexpr int kMaxRuns = 65535;

int clamp_counter(int v) { return v < 0 ? 0 : v > kMaxCounter ? kMaxCounter : v; }
// The run counters and sums are only cut below on reading: the halving must
// see a sum's true size to keep its average, and bounds them itself.
int non_negative(int v) { return v < 0 ? 0 : v; }

// True only when all five numbers were converted. After a failure p may be partly overwritten, so
// callers drop it.
int read_point(Stream *s, LinePoint *p) {
  return stream_scanf(s, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) == 5;
}

bool finite_point(const LinePoint &p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
         std::isfinite(p.speed) && std::isfinite(p.lean);
}

// Halving keeps the averages (time_sum / runs) while bringing the counts in.
void bound_counters(RidingLine *l) {
  // Halving all 31 bits of a run count takes at most 15 passes to reach 65535, so 17 is enough.
  // The fixed limit also ends the loop when runs is 0 or 1, where a large time_sum2 cannot shrink.
  // Example: runs 70000 and time_sum2 140000000 become 35000 and 2000 * 35000 = 70000000 in one
  // pass.
  for (int n = 0; n < 17 && (l->time_sum2 > kMaxCounter || l->runs > kMaxRuns ||
                             l->failures > kMaxRuns);
       n++) {
    const int h = l->runs / 2;
    // A nonzero h means runs is at least 2, so the divisions are defined. Dividing before
    // multiplying avoids overflow but drops the remainder of the average.
    if (h != 0) {
      l->time_sum = (l->time_sum / l->runs) * h;
      l->time_sum2 = (l->time_sum2 / l->runs) * h;
      l->runs = h;
    }
    l->failures /= 2;
  }
  // Final caps for what the loop leaves over: time_sum is not part of its condition, and sums over
  // 0 or 1 runs are never halved.
  if (l->time_sum > kMaxCounter) l->time_sum = kMaxCounter;
  if (l->time_sum2 > kMaxCounter) l->time_sum2 = kMaxCounter;
  if (l->runs > kMaxRuns) l->runs = kMaxRuns;
  if (l->failures > kMaxRuns) l->failures = kMaxRuns;
}

std::string track_file(const char *name) {
  return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name;
}

}  // namespace

// Returns 0 only when the nine header numbers cannot be read, which makes the loader stop. A
// rejected or truncated entry still returns 1. A null slot means the entry is read and discarded.
int lines_read_entry(Stream *s, RidingLine *slot) {
  int n[9];
  if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                   &n[6], &n[7], &n[8]) != 9)
    return 0;
  LinePoint p;
  // A count out of range is a malformed entry: its points are passed over.
  if (!slot || n[0] < 0 || n[0] > kMaxPoints) {
    const bool bounded = n[0] >= 0 && n[0] <= kMaxPoints;
    // With an unusable count the loop runs until something does not parse as a point; the next
    // entry starts with a number instead of '[', which ends it.
    for (int i = 0; (!bounded || i < n[0]) && read_point(s, &p); i++) {
    }
    return 1;
  }
  // Emptied before any point is read, so every early return below leaves an empty slot instead of
  // a half-updated line.
  lines_clear_slot(slot);
  // The points grow as they are read, so a count the file does not hold
  // (each point takes at least "[0 0 0]0 0") costs no more than the file.
  std::vector<LinePoint> read;
  const int64_t left = stream_bytes_left(s);
  // Example: 95 bytes left and a count of 50 reserve 95 / 10 + 1 = 10 points. A negative size
  // falls back to the count, already limited to kMaxPoints.
  read.reserve(left >= 0 && left / 10 + 1 < n[0] ? (size_t)(left / 10 + 1) : (size_t)n[0]);
  bool good = true;
  for (int i = 0; i < n[0]; i++) {
    if (!read_point(s, &p)) return 1;
    // Reading goes on after a non-finite point so that the stream ends up at the next entry; the
    // line is dropped afterwards.
    if (!finite_point(p)) good = false;
    read.push_back(p);
  }
  LinePoint *points = n[0] ? (LinePoint *)xmalloc(sizeof(LinePoint) * (size_t)n[0]) : nullptr;
  if (n[0]) std::memcpy(points, read.data(), sizeof(LinePoint) * (size_t)n[0]);
  if (!good) {
    mem_free(points);
    return 1;
  }
  // From here the slot owns the array.
  slot->points = points;
  slot->point_count = n[0];
  slot->rec_time = clamp_counter(n[1]);
  slot->rec_time2 = clamp_counter(n[2]);
  slot->runs = non_negative(n[3]);
  slot->best_time = clamp_counter(n[4]);
  slot->best_time2 = clamp_counter(n[5]);
  slot->time_sum = non_negative(n[6]);
  slot->time_sum2 = non_negative(n[7]);
  slot->failures = non_negative(n[8]);
  // The serial is not stored in the file; each loaded line takes the next one.
  slot->serial = ++g_line_serial;
  bound_counters(slot);
  return 1;
}

// Nothing is changed unless the header's section count equals the track's. Slots beyond a
// section's stored count are not touched here.
void lines_load_file(void) {
  const int sections = lines_section_count();
  if (sections <= 0 || g_lines_file_current < 0 || g_lines_file_current > 2) return;
  Stream *s = vfs_open(track_file(g_lines_file_names[g_lines_file_current]).c_str(), "rb");
  if (!s) return;
  int header = -1;
  if (stream_scanf(s, "ct03 %d ", &header) == 1 && header == sections) {
    bool reading = true;
    for (int d = 0; d < sections && reading; d++) {
      int count = 0;
      if (stream_scanf(s, " %d ", &count) != 1 || count < 0) break;
      // Entries beyond LINES_PER_SECTION are still parsed, with a null slot, because the next
      // section's count follows them.
      for (int i = 0; i < count; i++)
        if (!lines_read_entry(s, i < LINES_PER_SECTION ? lines_slot(d, i) : nullptr)) {
          reading = false;
          break;
        }
      if (g_debug_level) zapl_log("%d: %d\n", d, count);
    }
  }
  vfs_close(s);
}

namespace {

int line_count(int d) {
  int n = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++) n += lines_slot(d, i)->point_count > 0;
  return n;
}

bool polylines_cross(const RidingLine *a, const RidingLine *b) {
  // Tests every pair of segments and stops at the first hit. A line with fewer than two points has
  // no segment and crosses nothing.
  for (int i = 0; i + 1 < a->point_count; i++)
    for (int j = 0; j + 1 < b->point_count; j++) {
      const float *p0 = &a->points[i].x, *p1 = &a->points[i + 1].x;
      const float *q0 = &b->points[j].x, *q1 = &b->points[j + 1].x;
      // Both argument orders must report a crossing before the pair counts.
      if (lines_segments_cross(p0, p1, q0, q1) && lines_segments_cross(q0, q1, p0, p1))
        return true;
    }
  return false;
}

// Whether a later slot m with an equal count replaces the chosen one.
bool prune_prefers(const RidingLine *m, const RidingLine *c) {
  // A line with runs goes before one without. Between two with runs the lower whole-number average
  // goes: 900 over 3 runs (300) before 1000 over 2 (500). A tie keeps the earlier choice.
  if (m->runs > 0 && c->runs <= 0) return true;
  if (m->runs > 0 && c->runs > 0) return m->time_sum2 / m->runs < c->time_sum2 / c->runs;
  if (m->runs <= 0 && c->runs <= 0) return m->rec_time2 < c->rec_time2;
  return false;
}

}  // namespace

void lines_prune_crowded(void) {
  if (!g_lines) return;
  for (int d = 0; d < g_firstlap_counted; d++) {
    // Each pass removes up to two lines, the one crossing the most others and the one
    // lines_pick_evict names, until at most 43 remain.
    while (line_count(d) >= 44) {
      const int before = line_count(d);
      int chosen = -1, chosen_count = 0;
      for (int m = 0; m < LINES_PER_SECTION; m++) {
        const RidingLine *lm = lines_slot(d, m);
        if (lm->point_count < 2) continue;
        int crossings = 0;
        for (int x = 0; x < LINES_PER_SECTION; x++) {
          const RidingLine *lx = lines_slot(d, x);
          if (x != m && lx->point_count >= 2 && polylines_cross(lm, lx)) crossings++;
        }
        if (crossings < 1) continue;
        if (chosen < 0 || crossings > chosen_count ||
            (crossings == chosen_count && prune_prefers(lm, lines_slot(d, chosen)))) {
          chosen = m;
          chosen_count = crossings;
        }
      }
      if (chosen >= 0) lines_clear_slot(lines_slot(d, chosen));
      // Picked after the clear above, so the choice is made among the lines still present.
      const int evict = lines_pick_evict(d);
      if (evict >= 0) lines_clear_slot(lines_slot(d, evict));
      if (line_count(d) == before) break;   // nothing left to take: no endless loop
    }
  }
}

// Returns 1 only when the new file has replaced the old one.
int lines_write_file(const char *name) {
  const int sections = lines_section_count();
  if (g_learn_lines != 1 || sections <= 0 || !name || !g_track_dir) return 0;
  const std::string path = track_file(name), temp = path + ".tmp";
  Stream *s = vfs_replace_begin(path.c_str(), temp.c_str());
  if (!s) return 0;
  bool ok = stream_printf(s, "ct03 %d\n", sections) > 0;
  for (int d = 0; d < sections && ok; d++) {
    // line_count and the skip below use the same point_count test, so the number written matches
    // the entries that follow.
    ok = stream_printf(s, "%d\n", line_count(d)) > 0;
    for (int i = 0; i < LINES_PER_SECTION && ok; i++) {
      const RidingLine *l = lines_slot(d, i);
      if (l->point_count <= 0) continue;
      ok = stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", l->point_count, l->rec_time,
                         l->rec_time2, l->runs, l->best_time, l->best_time2, l->time_sum,
                         l->time_sum2, l->failures) > 0;
      for (int k = 0; k < l->point_count && ok; k++) {
        const LinePoint &p = l->points[k];
        ok = stream_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) > 0;
      }
    }
  }
  // Reached on failure too: ok stops the loops at the first failed print, and this call must still
  // finish the stream begun above.
  if (vfs_replace_end(s, path.c_str(), temp.c_str(), ok)) return 1;
  zapl_log("auto pilot: could not write '%s', the old lines stay\n", name);
  return 0;
}
