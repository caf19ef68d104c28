// Writes each sample track's "map.png": its tile map seen from above, one
// pixel per tile-map cell, x to the right and z downwards, in the colour of
// each cell's tile as "tileinfo" lists them.
#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mkdata/mkdata.h"

namespace {

std::string read_all(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Colour {
  unsigned char r, g, b;
};

// Map colours by tile image name; never pure red or green, which the HUD
// draws over the map.
Colour tile_colour(const std::string &texture)
{
  if (texture.find("dirt-grass") != std::string::npos)
    return {112, 124, 62};
  if (texture.find("grass") != std::string::npos)
    return {72, 138, 52};
  if (texture.find("mud") != std::string::npos)
    return {96, 76, 56};
  return {156, 116, 76};
}

std::vector<Colour> palette(const std::string &tileinfo)
{
  std::vector<Colour> out;
  size_t at = 0;
  while (at < tileinfo.size()) {
    size_t end = tileinfo.find('\n', at);
    if (end == std::string::npos)
      end = tileinfo.size();
    const std::string line = tileinfo.substr(at, end - at);
    if (line.rfind("texture ", 0) == 0)
      out.push_back(tile_colour(line.substr(8)));
    at = end + 1;
  }
  return out;
}

int write_map(const std::string &folder)
{
  const std::string tiles = read_all(folder + "/tilemap");
  const std::vector<Colour> colours = palette(read_all(folder + "/tileinfo"));
  int p = 1;
  while ((size_t)p * p < tiles.size())
    p *= 2;
  if (tiles.empty() || (size_t)p * p != tiles.size() || colours.empty())
    return 0;
  std::vector<unsigned char> px((size_t)p * p * 4);
  for (size_t i = 0; i < tiles.size(); i++) {
    const unsigned t = (unsigned char)tiles[i];
    const Colour c = colours[t < colours.size() ? t : 0];
    px[i * 4] = c.r;
    px[i * 4 + 1] = c.g;
    px[i * 4 + 2] = c.b;
    px[i * 4 + 3] = 255;
  }
  return mkdata_write_png_rgba(folder + "/map.png", px.data(), p, p, "Quorvex sample track map\n");
}

}  // namespace

int mkdata_write_maps(const std::string &dir)
{
  DIR *d = opendir(dir.c_str());
  if (!d)
    return 0;
  int ok = 1;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string folder = dir + "/" + name;
    if (std::ifstream(folder + "/tilemap").good() && !write_map(folder))
      ok = 0;
  }
  closedir(d);
  return ok;
}
