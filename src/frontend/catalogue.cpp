// Scans of the file index for track folders, demo files and points series.
// Every string here is a private heap copy: the index's own name list goes
// away with the file system, before the catalogues are freed.
#include "frontend/catalogue.h"

#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/track.h"

#include <cctype>
#include <cstring>
#include <string>

// Parallel to g_track_names: entry i is the same heap string as the name in record i. Only the
// pointer array belongs to this variable, so freeing strings through it as well would free them
// twice.
const char **g_track_display_names = nullptr;
const char **g_demo_files = nullptr;
const char **g_demo_names = nullptr;
int g_demo_count = 0;
int (*g_series_load_hook)(const char *file, int record) = nullptr;
void (*g_series_free_hook)(void) = nullptr;

namespace {

// A display name longer than this is cut: it only ever labels a list row.
constexpr int kMaxDisplayName = 1023;

// Each tail starts at the name's last slash and is compared whole, so at most one can match and
// their order does not matter.
const char *const kTerrainFiles[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                     "/terrain.hf.gz.scram"};

char *copy_text(const char *text, size_t n)
{
  char *s = (char *)xmalloc(n + 1);
  memcpy(s, text, n);
  s[n] = 0;
  return s;
}

int ends_with(const char *text, size_t n, const char *tail)
{
  size_t m = strlen(tail);
  return n >= m && memcmp(text + n - m, tail, m) == 0;
}

// The first line of "@<folder>/desc", or the folder itself without one.
char *read_display_name(const char *folder)
{
  std::string path = std::string("@") + folder + "/desc";
  Stream *s = vfs_open(path.c_str(), "rb");
  if (!s)
    return copy_text(folder, strlen(folder));
  std::string line;
  int c;
  // The length test comes first, so nothing is read past the limit. End of stream, a line end or a
  // 0 byte stops the line; a "desc" whose first line is empty gives an empty name, not the folder.
  while ((int)line.size() < kMaxDisplayName && (c = stream_getc(s)) >= 0 && c != '\r' &&
         c != '\n' && c != 0)
    line.push_back((char)c);
  vfs_close(s);
  return copy_text(line.data(), line.size());
}

TrackName *track_at(int i) { return (TrackName *)grow_at(&g_track_names, i); }

} // namespace

int catalogue_name_compare(const char *a, const char *b)
{
  for (;; a++, b++) {
    // The loop ends at the first difference or when both strings end. "Oak" against "oakhill"
    // reaches 0 - 'h', which is negative, so the prefix sorts first.
    int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
    if (x != y || !x)
      return x - y;
  }
}

int catalogue_track_folder(const char *name, char *out, int size)
{
  size_t n = strlen(name);
  for (const char *tail : kTerrainFiles) {
    if (!ends_with(name, n, tail))
      continue;
    size_t folder = n - strlen(tail);
    // "tracks/oak/terrain.hf" has 21 characters, less 11 for the tail leaves 10, so size must be
    // at least 11 to hold the terminator. A bare "/terrain.hf" has no folder and is refused.
    if (folder == 0 || (int)folder >= size)
      return 0;
    memcpy(out, name, folder);
    out[folder] = 0;
    return 1;
  }
  return 0;
}

void catalogue_demo_name(const char *file, char *out, int size)
{
  const char *base = strrchr(file, '/');
  base = base ? base + 1 : file;
  // The dot is looked for only after the last slash, so dots in folder names do not count:
  // "demos/a.b.qvdemo" gives "a.b".
  const char *dot = strrchr(base, '.');
  size_t n = dot ? (size_t)(dot - base) : strlen(base);
  if (size <= 0)
    return;
  if (n >= (size_t)size)
    n = (size_t)size - 1;
  memcpy(out, base, n);
  out[n] = 0;
}

int catalogue_scan_tracks(void)
{
  // This also drops the points series and zeroes g_series_count, so the series scan has to run
  // after the track scan.
  catalogue_free_tracks();
  if (!grow_init(&g_track_names, (int)sizeof(TrackName)))
    mem_out_of_memory();
  const char *const *names = vfs_list_names();
  for (int i = 0; names && names[i]; i++) {
    std::string folder(strlen(names[i]) + 1, '\0');
    if (!catalogue_track_folder(names[i], folder.data(), (int)folder.size()))
      continue;
    const char *dir = copy_text(folder.c_str(), strlen(folder.c_str()));
    // The record takes over both heap strings; catalogue_free_tracks releases them. Nothing merges
    // duplicates: a folder with two matching terrain files gets two records.
    TrackName t = {dir, read_display_name(dir)};
    if (!grow_append(&g_track_names, &t))
      mem_out_of_memory();
  }
  int n = g_track_names.count;
  // The choice still has the null options and zero count set by the free above.
  if (n == 0)
    return 0;
  // Exchange sort: each later name smaller than position i is swapped in.
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (catalogue_name_compare(track_at(j)->name, track_at(i)->name) < 0) {
        // Whole records are swapped, keeping each folder with its name. The display list must be
        // built after this sort, because the choice's index is also used as the record index.
        TrackName t = *track_at(i);
        *track_at(i) = *track_at(j);
        *track_at(j) = t;
      }
  g_track_display_names = (const char **)xmalloc(sizeof(char *) * n);
  for (int i = 0; i < n; i++) {
    g_track_display_names[i] = track_at(i)->name;
    if (g_debug_level)
      zapl_log("%s -> %s\n", track_at(i)->dir, track_at(i)->name);
  }
  track_choice.options = g_track_display_names;
  track_choice.count = n;
  track_choice.selected = 0;
  return 1;
}

int catalogue_select_track(const char *dir)
{
  if (!dir)
    return 0;
  for (int i = 0; i < g_track_names.count; i++)
    if (strcmp(track_at(i)->dir, dir) == 0) {
      track_choice.selected = i;
      return 1;
    }
  return 0;
}

const char *catalogue_selected_track_dir(void)
{
  const TrackName *t = track_at(track_choice.selected);
  return t ? t->dir : nullptr;
}

void catalogue_scan_demos(void)
{
  catalogue_free_demos();
  const char *const *names = vfs_list_names();
  int n = 0;
  // The first pass only counts, to size both arrays. Its test must stay the same as the second
  // pass's, or that pass would write past their ends.
  for (int i = 0; names && names[i]; i++)
    if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], strlen(names[i]), ".qvdemo"))
      n++;
  if (n == 0)
    return;
  g_demo_files = (const char **)xmalloc(sizeof(char *) * n);
  g_demo_names = (const char **)xmalloc(sizeof(char *) * n);
  for (int i = 0; names[i]; i++) {
    const char *file = names[i];
    size_t len = strlen(file);
    if (strncmp(file, "demos/", 6) != 0 || !ends_with(file, len, ".qvdemo"))
      continue;
    std::string shown(len + 1, '\0');
    catalogue_demo_name(file, shown.data(), (int)shown.size());
    g_demo_files[g_demo_count] = copy_text(file, len);
    g_demo_names[g_demo_count] = copy_text(shown.c_str(), strlen(shown.c_str()));
    if (g_debug_level)
      zapl_log("%s -> %s\n", g_demo_files[g_demo_count], g_demo_names[g_demo_count]);
    g_demo_count++;
  }
}

void catalogue_scan_series(void)
{
  const char *const *names = vfs_list_names();
  g_series_count = 0;
  for (int i = 0; names && names[i]; i++) {
    if (!ends_with(names[i], strlen(names[i]), ".series"))
      continue;
    // A rejected file leaves its record to the next one.
    if (g_series_load_hook && g_series_load_hook(names[i], g_series_count))
      g_series_count++;
  }
  if (g_series_count == 0 && g_series_free_hook)
    g_series_free_hook();
  g_series_current = -1;
  g_series_started_event = -1;
}

void catalogue_free_tracks(void)
{
  if (g_series_free_hook)
    g_series_free_hook();
  g_series_count = 0;
  for (int i = 0; i < g_track_names.count; i++) {
    mem_free((void *)track_at(i)->dir);
    mem_free((void *)track_at(i)->name);
  }
  grow_free(&g_track_names);
  // A zero count makes a second call loop over nothing, which the free at the start of each scan
  // relies on.
  g_track_names = GrowArray{};
  mem_free(g_track_display_names);
  g_track_display_names = nullptr;
  // The options pointed into the array just freed, so the choice is emptied with it.
  track_choice.options = nullptr;
  track_choice.count = 0;
  track_choice.selected = 0;
}

void catalogue_free_demos(void)
{
  // The file and its shown name are separate copies, so both are freed here, unlike the track
  // names, which the display list shares.
  for (int i = 0; i < g_demo_count; i++) {
    mem_free((void *)g_demo_files[i]);
    mem_free((void *)g_demo_names[i]);
  }
  mem_free(g_demo_files);
  mem_free(g_demo_names);
  g_demo_files = g_demo_names = nullptr;
  g_demo_count = 0;
}
