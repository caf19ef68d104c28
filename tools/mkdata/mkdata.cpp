// Writes the project's own sample game folder: mkdata DIR. Deterministic:
// the same bytes on every run and machine.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "mkdata/mkdata.h"

int mkdata_make_dir(const std::string &path)
{
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
    return 1;
  fprintf(stderr, "mkdata: can't create '%s': %s\n", path.c_str(), strerror(errno));
  return 0;
}

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: mkdata DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!mkdata_make_dir(dir))
    return 1;
  // Writers run here in order; the archive pass that packs files goes last.
  if (!mkdata_write_shapes(dir) || !mkdata_write_images(dir))
    return 1;
  if (!mkdata_write_tracks(dir) || !mkdata_write_scene(dir))
    return 1;
  if (!mkdata_write_textures(dir))
    return 1;
  if (!mkdata_write_fonts(dir))
    return 1;
  if (!mkdata_write_models(dir) || !mkdata_write_sounds(dir))
    return 1;
  if (!mkdata_write_hud(dir))
    return 1;
  if (!mkdata_write_maps(dir))
    return 1;
  if (!mkdata_write_extras(dir))
    return 1;
  if (!mkdata_write_series(dir))
    return 1;
  if (!mkdata_write_saf(dir))
    return 1;
  return 0;
}
