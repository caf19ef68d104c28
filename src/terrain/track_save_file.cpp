// Track-folder files written beside the old one and renamed over it, so a
// full disk or a failed write keeps the old file whole.
#include "terrain/terrain.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "globals/globals.h"

namespace {

// An operating-system path in the home folder: writes to "@" names may fall
// back to the game folder, where a rename of "@" names would not meet them.
std::string save_path(const char *name, const char *suffix) {
  const char *home = vfs_get_root(0);
  char game_name[512];
  if (!g_track_dir || !home) return std::string();
  const std::string rest = std::string(g_track_dir) + "/" + name + suffix;
  if (vfs_game_name(rest.c_str(), game_name, sizeof game_name) < 0) return std::string();
  char *path = vfs_path_join(home, game_name);
  if (!path) return std::string();
  std::string out = path;
  mem_free(path);
  return out;
}

}  // namespace

Stream *track_save_begin(const char *name) {
  const std::string temp = save_path(name, ".tmp");
  Stream *s = temp.empty() ? nullptr : vfs_open(temp.c_str(), "wb");
  if (!s) console_printf("Can't open '%s'\n", name);
  return s;
}

int track_save_end(Stream *s, const char *name, int ok) {
  ok = stream_flush(s) == 0 && ok;
  ok = (!s->file || fsync(fileno(s->file)) == 0) && ok;
  ok = vfs_close(s) && ok;
  const std::string temp = save_path(name, ".tmp"), path = save_path(name, "");
  if (ok && vfs_rename(temp.c_str(), path.c_str())) return 1;
  std::remove(temp.c_str());
  console_printf("Error writing '%s'\n", name);
  return 0;
}
