// The sample-data maker's writers, one file per kind of data. Each returns 1
// on success, 0 after printing why it failed.
#pragma once
#include <string>
#include <vector>

int mkdata_make_dir(const std::string &path);
// Writes bytes to path (the folder must exist).
int mkdata_write_file(const std::string &path, const std::string &bytes);
// Encoders of the game's image formats; pixels are rows top to bottom.
// P5 for 1 channel, else P6 (3 channels), maximum 255.
std::string mkdata_encode_netpbm(const unsigned char *pixels, int w, int h, int channels);
// R6 for 3 channels, R7 for 4.
std::string mkdata_encode_residual(const unsigned char *pixels, int w, int h, int channels);
// An 8-bit RGBA PNG with one text chunk.
int mkdata_write_png_rgba(const std::string &path, const unsigned char *rgba, int w, int h,
                          const char *text);
// Replaces path by path + ".gz".
int mkdata_gzip_file(const std::string &path);
// The sample images of mkdata_images.h, loose in the game folder.
int mkdata_write_images(const std::string &dir);
// The seven fixed bike and rider shapes and "startgate.shp".
int mkdata_write_shapes(const std::string &dir);
// The sample track folders "testtrack" (level 7, raw heights), "valley"
// (level 9, "terrain.png", a dirt course) and "woods" (level 7, a table-top,
// rollers and a berm), and the dirt particle texture "roost.png".
int mkdata_write_tracks(const std::string &dir);
// "lines_novice", "lines_amateur" and "lines_expert" of a track folder from
// its timing-gates text and its heights as loaded, ridden at `speed` ft/s;
// with `flights` the frame leaves the ground where it would be thrown.
int mkdata_write_lines(const std::string &dir, const std::string &gates_text, const float *heights,
                       int levels, float cell_size, double speed, bool flights);
// A point of the centre line that the lines follow, 1/4 ft apart.
struct MkdataCoursePoint {
  double x, z;
  double lx, lz;     // unit vector to the left of the heading
  double curvature;  // 1/ft, positive turning left
  double along;      // ft from the start
};
// The centre line from the start through the first lap and one more lap,
// as the lines ridden at `speed` follow it.
std::vector<MkdataCoursePoint> mkdata_course(const std::string &gates_text, double speed);
// The sample textures of mkdata_textures.h (white fallback, ".seq", alias).
int mkdata_write_textures(const std::string &dir);
// The fonts of mkdata_fonts.h and the title image "title.png", loose.
int mkdata_write_fonts(const std::string &dir);
// The part models and textures the bike catalogue names and "startgate.rk",
// loose in the game folder.
int mkdata_write_models(const std::string &dir);
// The sample engine sounds: ".braap" files in the game folder, sound tables
// and raw samples under "sounds/".
int mkdata_write_sounds(const std::string &dir);
// The HUD images "tach.png", "shifter.png", "pitboard.png" and the robot
// roster's alternative kits, with "rider_body-alt1_norm.png".
int mkdata_write_hud(const std::string &dir);
// Each track folder's "map.png" from its tile map (after the tracks).
int mkdata_write_maps(const std::string &dir);
// The samples of mkdata_extras.h: a repeating texture, a "[compress]" side
// file, a model with a "_lod" chain, a graphics kit in a sub-folder.
int mkdata_write_extras(const std::string &dir);
// The sky faces and environment map, "flare.png", the flagger boards of the
// sample tracks and the stock kits' "_norm"/"_spec" maps (after the tracks).
int mkdata_write_scene(const std::string &dir);
// Packs "zzzz.saf" (the list of what goes in is in mkdata_saf.cpp); runs
// last, as it moves files the other writers made into the archive.
int mkdata_write_saf(const std::string &dir);

// "sample.series": a points series of a moto and two rounds on the sample tracks.
int mkdata_write_series(const std::string &dir);
