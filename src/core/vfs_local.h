// What the file system's own files share: the roots, the name list and the
// small path helpers.
#pragma once
#include "core/vfs.h"

constexpr int VFS_PATH_MAX = 1024;      // folder creation and layer variants
constexpr int VFS_NAME_MAX = 512;       // root + game name, with the NUL
constexpr int VFS_LINE_SIZE = 1024;     // archive directory line buffer
constexpr int VFS_MAX_DEPTH = 64;       // folder nesting the scan follows

extern char *g_vfs_roots[3];     // NULL-terminated, each ending in '/'
extern int g_vfs_root_count;     // -1 until the roots are built
extern int g_vfs_index_built;
extern const char **g_vfs_names; // NULL-terminated

// ASCII-only lower case, so the index order never depends on the locale.
inline int vfs_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int vfs_name_compare(const char *a, const char *b);
// 1 when the '/'-separated name is safe below a root: not empty, not
// absolute, no ".." component.
int vfs_name_is_safe(const char *name);
// Frees the index entries, the index and the name list.
void vfs_index_free(void);
