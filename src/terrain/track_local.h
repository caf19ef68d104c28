// Helpers shared by the track-folder readers and writers.
#pragma once
#include <string>

#include "terrain/track.h"

struct Stream;

// "@" + g_track_dir + "/" + name, or "" when no track folder is set.
std::string track_file_name(const char *name);
// stream_scanf over a piece of text (a line already read).
int track_scan_text(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
// 1 when text starts with keyword followed by white space or its end.
int track_is_keyword(const char *text, const char *keyword);
// The texture of a file name, 0 for none or a NULL name.
TexId track_tex(const char *name);
// Skips spaces and tabs (and, with newlines set, line ends too).
const char *track_skip_blanks(const char *text, int newlines);
// Reads one text line into buffer (size bytes) without its line end; NULL at the end.
char *track_read_line(Stream *s, char *buffer, int size);
// The ground height, 0 while no ground is loaded.
float track_ground_height(float x, float z);
// terrain_orientation_at, or the turn alone while no ground is loaded.
void track_orientation(float out[9], float x, float z, float angle);
// The name, or the word "null" the track files use for none.
inline const char *track_name_or_null(const char *name) { return name ? name : "null"; }
// 1 when all n values are finite: a record with an overflowing number is
// skipped, so a save never writes "inf" that would lose the file on reload.
int track_all_finite(const float *values, int n);
