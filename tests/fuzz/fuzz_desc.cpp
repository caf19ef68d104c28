// Track display names: parts 0 to 2 are the "desc" files of the track
// folders "fa", "fb" and "fc" (a missing part is a folder without one),
// found by the start-up scan. Each track is listed once under the first
// line of its file, cut at the display-name limit, or under its folder; the
// list comes sorted.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/vfs.h"
#include "frontend/catalogue.h"
#include "fuzz/fuzz_common.h"
#include "terrain/track.h"

namespace {

const char *const kFolders[] = {"fa", "fb", "fc"};
constexpr size_t kMaxDisplayName = 1023;

std::string expected_name(const std::vector<std::string> &parts, size_t i) {
  if (i >= parts.size()) return kFolders[i];
  const std::string &text = parts[i];
  const size_t end = text.find_first_of(std::string("\r\n\0", 3));
  return text.substr(0, end == std::string::npos ? text.size() : end).substr(0, kMaxDisplayName);
}

}  // namespace

QV_FUZZ_TARGET(desc) {
  const std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t i = 0; i < std::size(kFolders); i++) {
    fuzz_put(std::string(kFolders[i]) + "/terrain.hf", "");
    if (i < parts.size()) fuzz_put(std::string(kFolders[i]) + "/desc", parts[i]);
  }
  vfs_shutdown();  // the scan lists the files just written
  FUZZ_CHECK(catalogue_scan_tracks() == 1, "no tracks found");
  int found[std::size(kFolders)] = {};
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = (const TrackName *)grow_at(&g_track_names, i);
    if (i > 0) {
      const TrackName *before = (const TrackName *)grow_at(&g_track_names, i - 1);
      FUZZ_CHECK(catalogue_name_compare(before->name, t->name) <= 0,
                 std::string("'") + before->name + "' before '" + t->name + "'");
    }
    for (size_t k = 0; k < std::size(kFolders); k++) {
      if (strcmp(t->dir, kFolders[k]) != 0) continue;
      found[k]++;
      FUZZ_CHECK(t->name == expected_name(parts, k), std::string(kFolders[k]) + ": '" + t->name + "'");
    }
  }
  for (size_t k = 0; k < std::size(kFolders); k++) FUZZ_CHECK(found[k] == 1, kFolders[k]);
  catalogue_free_tracks();
  vfs_shutdown();
  return 0;
}
