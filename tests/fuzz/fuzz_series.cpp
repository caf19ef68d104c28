// Points-series files: ".series" and its "_standings" progress file, loaded;
// the standings written back must load to the same progress.
#include <cstring>
#include <string>

#include "core/mem.h"
#include "fuzz/fuzz_common.h"
#include "race/race.h"
#include "terrain/track.h"

namespace {

// Events name installed tracks; these two are "installed".
void set_catalogue(void) {
  static const TrackName names[] = {{"testtrack", "Test Track"}, {"valley", "Valley"}};
  grow_free(&g_track_names);
  g_track_names = GrowArray{};
  grow_init(&g_track_names, sizeof(TrackName));
  for (const TrackName &t : names) grow_append(&g_track_names, &t);
}

std::string progress_of(const SeriesRecord &sr) {
  std::string out = std::to_string(sr.events_done) + ":";
  for (int l = 0; l < sr.events_done; l++)
    for (int i = 0; i <= sr.riders; i++) out += std::to_string(sr.events[l].positions[i]) + " ";
  return out;
}

}  // namespace

QV_FUZZ_TARGET(series) {
  std::vector<std::string> parts = fuzz_split(data, size);
  set_catalogue();
  fuzz_put("a.series", parts[0]);
  if (parts.size() > 1) fuzz_put("a.series_standings", parts[1]);
  if (series_load_file("a.series", 0)) {
    const std::string first = progress_of(g_series[0]);
    if (series_write_standings(&g_series[0])) {
      FUZZ_CHECK(series_load_file("a.series", 0), "reload");
      FUZZ_CHECK(progress_of(g_series[0]) == first, first + " / " + progress_of(g_series[0]));
    }
  }
  series_free_all();
  grow_free(&g_track_names);
  g_track_names = GrowArray{};
  fuzz_release_pool();
  return 0;
}
