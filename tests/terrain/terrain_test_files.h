// File helpers shared by the terrain tests that build or read track folders.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/vfs.h"

inline std::string terrain_test_read(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A fresh folder with mkdata's sample game in "game" below it, the home
// folder "home" beside it, both in the environment; "" when it fails.
inline std::string terrain_test_make_game(const char *tag) {
  std::string tmpl = std::string("/tmp/qv_") + tag + "_XXXXXX";
  if (!mkdtemp(&tmpl[0])) return "";
  std::string cmd = std::string(QV_MKDATA) + " " + tmpl + "/game > /dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  setenv("XDG_DATA_HOME", (tmpl + "/home").c_str(), 1);
  setenv("QV_HOME", (tmpl + "/game").c_str(), 1);
  vfs_shutdown();
  return tmpl;
}
inline int terrain_test_remove_game(const std::string &root) {
  vfs_shutdown();
  return std::system(("rm -rf '" + root + "'").c_str());
}
