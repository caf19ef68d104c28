// The virtual file system: game names ("@...") found under the home folder,
// then the game folder, then a sorted index that also lists the entries of
// ".saf" archives. Writes land in the home folder. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/mem.h"

struct Stream;

// One indexed file: a loose file under a root or an entry of an archive.
struct VfsEntry {
  char *owned;            // heap string freed with the index
  const char *container;  // path to open: the file itself or its archive
  const char *name;       // look-up key, relative to its root, '/' separators
  int offset;             // data offset in the container (0 for loose files)
  int size;               // bytes
  int root;               // 0/1 loose file's root; archives: root count + ordinal
};

extern GrowArray g_vfs_index;  // VfsEntry, sorted by vfs_entry_compare

// ---- Opening and closing ---------------------------------------------------
// Modes are C stdio modes; a leading '~' first keeps the old file as
// "<path>.~N~". A mode is a read mode when it holds 'r' and no '+'.
// Game names are refused when absolute, holding a ".." component, too long
// or empty; backslashes in them count as '/'. All failures are silent.

// A new stream (mem_alloc) or NULL; release it with vfs_close.
Stream *vfs_open(const char *name, const char *mode);
// Closes and frees the stream. 1 when everything written reached the file,
// 0 on a write or close error (a full disk) or for NULL.
int vfs_close(Stream *s);
// Opens into the caller's record: 1, or 0 with the record closed.
int vfs_open_stream(Stream *s, const char *name, const char *mode);
// An operating-system path: write modes create missing folders; read modes
// fall back to path + ".gz", ".scram", ".gz.scram".
int vfs_open_path(Stream *s, const char *path, const char *mode);

// ---- Roots and names ---------------------------------------------------------

// Root i (ends in '/'), or NULL past the last; roots are built on first call:
// the home folder "$XDG_DATA_HOME/Quorvex/" (or ~/.local/share/Quorvex/),
// then $QV_HOME/ or else the program's own folder.
const char *vfs_get_root(int i);
// a + b as a new heap string (mem_free) with '\\' made '/' and runs of '/'
// collapsed; NULL when either is NULL or memory runs out.
char *vfs_path_join(const char *a, const char *b);
// Normalises the part of a game name after '@' into out: backslashes become
// '/', runs of '/' collapse. Returns the length, or -1 for an empty,
// absolute or ".." name, or one that does not fit size - 1 characters.
int vfs_game_name(const char *rest, char *out, int size);

// ---- The index -----------------------------------------------------------

// Names compared case-insensitively (ASCII), then by root.
int vfs_entry_compare(const void *a, const void *b);
// Builds the index once per run: 1, also when already built; 0 when the name
// list cannot be allocated.
int vfs_build_index(void);
// Adds every regular file below the folder to the index; 0 when the folder
// cannot be listed. Symbolic links are followed, but never into a folder
// that is already being scanned.
int vfs_scan_dir(const char *folder, int root_length, int root);
// Position of the first entry with that name (case-insensitive), or -1.
int vfs_index_find(const GrowArray *index, const char *name);
// Reads the directory of the archive at `container` (already open as f) and
// appends its entries to the index with the given root. 1 when the archive
// was good; 0 when it was dropped (nothing added).
int vfs_archive_add(GrowArray *index, FILE *f, const char *container, int root);
// NULL-terminated list of the unique names (case-insensitive), index order.
const char *const *vfs_list_names(void);
// "name -> container" cut to size - 1 characters; 0 outside the index.
int vfs_describe_entry(int position, char *buffer, int size);

// ---- Files -----------------------------------------------------------------

// Renames a file; "@" names are under the home root only. 1 on success.
int vfs_rename(const char *old_name, const char *new_name);

// ---- Replacing a file ---------------------------------------------------------
// A file is replaced through a temporary one: the new text goes to temp, and
// only a whole write is renamed over name. Both are found where the rename
// looks (the home folder for "@" names), so the temporary never lands in
// the game folder: when the home folder cannot take it, the write fails.
// Every failure leaves no temporary behind and logs which file and why.

// The stream to write temp through (release it with vfs_replace_end), or
// NULL after the log line.
Stream *vfs_replace_begin(const char *name, const char *temp);
// Flushes, syncs and closes s (NULL: temp was written and closed already),
// then renames temp over name when ok is 1 and everything reached the disk.
// 1 on success; otherwise 0, temp removed and the log line written.
int vfs_replace_end(Stream *s, const char *name, const char *temp, int ok);

// ---- Start and end -----------------------------------------------------------

// Creates the home folder, points the log at its "lastlog.txt" and checks
// that a root holds the expected "zzzz.saf". 1 when the game data was found.
int vfs_startup(void);
// The expected digest of the first 1 MiB of "zzzz.saf": $QV_DATA_DIGEST when
// set, else the digest of the data that tools/mkdata writes.
const char *vfs_expected_data_digest(void);
extern const char VFS_DEFAULT_DATA_DIGEST[41];
// 1 when text is exactly 40 hexadecimal digits naming the 20-byte digest.
int vfs_digest_matches(const char *text, const unsigned char digest[20]);
// Opens the home folder in the desktop's file manager.
void vfs_open_home_folder(void);
// Frees roots, index and name list; the next use starts afresh.
void vfs_shutdown(void);

// Test hook: the program that shows the home folder (default runs xdg-open
// with the path as its one argument). Returns the previous opener.
typedef int (*VfsFolderOpener)(const char *path);
VfsFolderOpener vfs_set_folder_opener(VfsFolderOpener opener);
