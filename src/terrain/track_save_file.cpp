// Track-folder files written beside the old one and renamed over it, so a
// full disk or a failed write keeps the old file whole.
#include "terrain/terrain.h"

#include <string>

#include "core/vfs.h"
#include "globals/globals.h"

namespace {

std::string save_name(const char *name, const char *suffix) {
  return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name + suffix;
}

}  // namespace

Stream *track_save_begin(const char *name) {
  Stream *s = g_track_dir ? vfs_replace_begin(save_name(name, "").c_str(), save_name(name, ".tmp").c_str())
                          : nullptr;
  if (!s) console_printf("Can't open '%s'\n", name);
  return s;
}

int track_save_end(Stream *s, const char *name, int ok) {
  if (vfs_replace_end(s, save_name(name, "").c_str(), save_name(name, ".tmp").c_str(), ok)) return 1;
  console_printf("Error writing '%s'\n", name);
  return 0;
}
