// Small helpers of the track readers: file names, scanning a line with the
// game's own formatted input, keywords.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/scan.h"
#include "core/stream.h"
#include "globals/globals.h"
#include "terrain/track_local.h"

std::string track_file_name(const char *name) {
  if (!g_track_dir) return "";
  return std::string("@") + g_track_dir + "/" + name;
}

int track_scan_text(const char *text, const char *format, ...) {
  size_t n = std::strlen(text);
  if (n == 0) return -1;
  FILE *f = fmemopen(const_cast<char *>(text), n, "rb");
  if (!f) return -1;
  std::unique_ptr<Stream> s(new Stream());
  if (!stream_attach(s.get(), f, 0, STREAM_WHOLE_FILE, 0, 0)) return -1;
  va_list args;
  va_start(args, format);
  int r = stream_vscanf(s.get(), format, args);
  va_end(args);
  stream_close(s.get());
  return r;
}

int track_is_keyword(const char *text, const char *keyword) {
  size_t n = std::strlen(keyword);
  if (std::strncmp(text, keyword, n) != 0) return 0;
  char c = text[n];
  return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

TexId track_tex(const char *name) {
  // Track files are downloaded data: game names only.
  if (!name || !*name || !g_terrain_tex_load || !tileinfo_name_is_safe(name)) return 0;
  return g_terrain_tex_load(name);
}

const char *track_skip_blanks(const char *text, int newlines) {
  while (*text == ' ' || *text == '\t' || (newlines && (*text == '\n' || *text == '\r'))) text++;
  return text;
}

char *track_read_line(Stream *s, char *buffer, int size) {
  if (!stream_gets(s, buffer, size)) return nullptr;
  size_t n = std::strlen(buffer);
  // A line longer than the buffer: the rest of it is dropped, not read as
  // another line.
  if (n + 1 == (size_t)size && buffer[n - 1] != '\n') {
    int c;
    while ((c = stream_getc(s)) != -1 && c != '\n') {
    }
  }
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
  return buffer;
}

float track_ground_height(float x, float z) {
  if (!g_terrain || !g_terrain->heights) return 0.0f;
  return terrain_height_at(g_terrain, x, z);
}

void track_orientation(float out[9], float x, float z, float angle) {
  // Without a loaded ground only the turn is left: the yaw-only form.
  if (!g_terrain || !g_terrain->heights) {
    if (angle < 3.25f && angle > -8.0f * (float)M_PI) angle -= 4.0f * (float)M_PI;
  }
  terrain_orientation_at(out, x, z, angle);
}

int track_all_finite(const float *values, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(values[i])) return 0;
  return 1;
}
