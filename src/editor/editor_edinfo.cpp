// "edinfo": the track folder's gradients, kept from one run to the next.
// The file comes with downloaded tracks, so every line is checked before it
// reaches the gradient tables.
#include "editor/editor.h"

#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"


#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int EDINFO_LINE_SIZE = 1000;  // lines of up to 999 characters

std::string edinfo_name(void)
{
  return std::string("@") + g_editor.track_dir + "/edinfo";
}

// The word at text followed by white space or the end; the text after the
// blanks that follow it, or NULL.
const char *after_word(const char *text, const char *word)
{
  const size_t n = std::strlen(word);
  if (std::strncmp(text, word, n) != 0)
    return nullptr;
  const unsigned char next = (unsigned char)text[n];
  if (next != 0 && !std::isspace(next))
    return nullptr;
  text += n;
  while (*text && std::isspace((unsigned char)*text))
    text++;
  return text;
}

// Up to count finite floats one after another, as "%f %f ..." reads them.
int scan_floats(const char *text, float *out, int count)
{
  int got = 0;
  while (got < count) {
    char *end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
      break;
    out[got++] = v;
    text = end;
  }
  return got;
}

void read_gradient(const char *args)
{
  float v[4];
  if (scan_floats(args, v, 4) != 4)
    return;
  editor_gradient_new();
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  if (!g)
    return;
  g->points.count = 0;
  g->segment_types.count = 0;
  g->start_x = v[0];
  g->start_z = v[1];
  g->end_x = v[2];
  g->end_z = v[3];
}

void read_point(const char *args)
{
  char *end = nullptr;
  errno = 0;
  const long type = std::strtol(args, &end, 10);
  if (end == args || errno == ERANGE || type < INT_MIN || type > INT_MAX)
    return;
  float v[2];
  if (scan_floats(end, v, 2) != 2)
    return;
  Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  if (g)
    editor_gradient_append_point(g, v[0], v[1], type == 1 ? GRADIENT_CURVE : GRADIENT_LINE);
}

void parse_line(const char *line)
{
  while (*line && std::isspace((unsigned char)*line))
    line++;
  if (const char *args = after_word(line, "add_gradient"))
    read_gradient(args);
  else if (const char *args = after_word(line, "add_point"))
    read_point(args);
}

// Drops the rest of a line that did not fit the buffer.
void skip_rest_of_line(Stream *s)
{
  int c;
  while ((c = stream_getc(s)) >= 0 && c != '\n') {
  }
}

int write_gradients(Stream *s)
{
  int ok = 1;
  for (int i = 0; i < g_editor.gradients.count; i++) {
    const Gradient *g = editor_gradient_at(i);
    ok &= stream_printf(s, "add_gradient %f %f %f %f\n", (double)g->start_x, (double)g->start_z,
                        (double)g->end_x, (double)g->end_z) > 0;
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    const unsigned char *types = (const unsigned char *)g->segment_types.items;
    for (int k = 0; k < g->points.count; k++) {
      const int type = k < g->segment_types.count && types[k] == GRADIENT_CURVE ? 1 : 0;
      ok &= stream_printf(s, "add_point %d %f %f\n", type, (double)p[k].distance,
                          (double)p[k].height) > 0;
    }
  }
  return ok;
}

}  // namespace

void editor_read_edinfo(void)
{
  if (!g_editor.track_dir)
    return;
  Stream *s = vfs_open(edinfo_name().c_str(), "rb");
  if (!s)
    return;
  char line[EDINFO_LINE_SIZE];
  for (;;) {
    std::memset(line, 0, sizeof line);
    if (!stream_gets(s, line, sizeof line))
      break;
    // A line longer than the buffer is not a line of this file: its tail
    // must not be read as a line of its own.
    if (!std::memchr(line, '\n', sizeof line - 1)) {
      const int next = stream_peekc(s);
      if (next == '\n') {
        stream_getc(s);
      } else if (next >= 0) {
        skip_rest_of_line(s);
        continue;
      }
    }
    parse_line(line);
  }
  vfs_close(s);
}

int editor_write_edinfo(void)
{
  if (!g_editor.track_dir) {
    console_print("Can't open 'edinfo'\n");
    return 0;
  }
  // Written beside the old file and renamed over it, so a full disk or a
  // failed write leaves the old gradients intact.
  const std::string name = std::string("@") + g_editor.track_dir + "/edinfo";
  const std::string temp = name + ".tmp";
  Stream *s = vfs_replace_begin(name.c_str(), temp.c_str());
  if (!s) {
    console_print("Can't open 'edinfo'\n");
    return 0;
  }
  if (vfs_replace_end(s, name.c_str(), temp.c_str(), write_gradients(s)))
    return 1;
  console_print("Error writing 'edinfo'\n");
  return 0;
}
