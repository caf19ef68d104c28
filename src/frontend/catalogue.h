// The track, demo and points-series catalogues: built once from the file
// index at start-up, read by the menus and the race reset, freed at exit.
#pragma once
#include "race/race.h"

// Tracks live in the landed g_track_names (terrain/track.h: {dir, name}),
// sorted by display name; the "Track" choice lists g_track_display_names.
extern const char **g_track_display_names;

// Demo files ("demos/....qvdemo", index order) and their display names.
extern const char **g_demo_files;
extern const char **g_demo_names;
extern int g_demo_count;

// Points series: the ".series" files of the index that loaded (g_series,
// g_series_count and the running event's globals live in race/race.h).
// Loads one series file into the next record; 1 when it was accepted.
// NULL until the series land: no series is loaded.
extern int (*g_series_load_hook)(const char *file, int record);
// Frees the series records; NULL: nothing to free.
extern void (*g_series_free_hook)(void);

// Fills g_track_names from index names ending in "/terrain.hf", ".hf.gz",
// ".hf.scram" or ".hf.gz.scram", the display name the first line of the
// folder's "desc", and points the "Track" choice at them. 0 when there is
// no track at all.
int catalogue_scan_tracks(void);
void catalogue_scan_demos(void);
void catalogue_scan_series(void);
// Selects the track choice of the first folder named dir; 0 when none is.
int catalogue_select_track(const char *dir);
// The folder of the selected track choice, NULL when there are no tracks.
const char *catalogue_selected_track_dir(void);

// Shutdown halves: the tracks (with the series), then the demos.
void catalogue_free_tracks(void);
void catalogue_free_demos(void);

// Pure helpers, exposed for tests.
// Display names compared after lower-casing; a prefix sorts first.
int catalogue_name_compare(const char *a, const char *b);
// The track folder of an index name, written to out (size bytes); 0 when
// the name is not a track's terrain file.
int catalogue_track_folder(const char *name, char *out, int size);
// The display name of a demo index name: after the last '/', up to the
// last '.'.
void catalogue_demo_name(const char *file, char *out, int size);
