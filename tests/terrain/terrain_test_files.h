// File helpers shared by the terrain tests that build or read track folders.
#pragma once
#include <cstdio>
#include <string>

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
