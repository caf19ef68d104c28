// The sorted file index: every loose file under the roots and every entry of
// the ".saf" archives among them, found by case-insensitive bisection.
#include "core/vfs_local.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

// Gathers loose files and archive entries into one array, sorted by name and then root, and
// answers name look-ups by bisection. vfs_build_index scans the roots, sorts, appends the
// archives' entries, sorts again and then makes the list of unique names; vfs_index_find relies on
// that order. An entry owns its name text, while the name list and the archive entries' containers
// only borrow such text, so vfs_index_free drops everything together.
GrowArray g_vfs_index;
int g_vfs_index_built;
const char **g_vfs_names;

int vfs_name_compare(const char *a, const char *b)
{
  const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
  for (;; p++, q++) {
    int x = vfs_lower(*p), y = vfs_lower(*q);
    if (x != y)
      return x < y ? -1 : 1;
    if (!x)
      return 0;
  }
}

int vfs_entry_compare(const void *a, const void *b)
{
  const VfsEntry *x = (const VfsEntry *)a, *y = (const VfsEntry *)b;
  int c = vfs_name_compare(x->name, y->name);
  if (c)
    return c;
  // Puts the lowest root first among equal names, and that is the entry vfs_index_find returns.
  if (x->root != y->root)
    return x->root < y->root ? -1 : 1;
  // Ties broken on the exact bytes and the offset, so the order (and the
  // spelling the name list keeps) is the same on every run.
  c = strcmp(x->name, y->name);
  if (c)
    return c;
  return x->offset < y->offset ? -1 : (x->offset > y->offset ? 1 : 0);
}

namespace {

struct FolderId { dev_t dev; ino_t ino; };

// The folders on the way down from the root: a link back to one of them
// would loop, so it is not followed.
struct ScanPath {
  FolderId ids[VFS_MAX_DEPTH];
  int depth;
};

bool scan_path_holds(const ScanPath &path, const struct stat &st)
{
  for (int i = 0; i < path.depth; i++)
    if (path.ids[i].dev == st.st_dev && path.ids[i].ino == st.st_ino)
      return true;
  return false;
}

int scan_folder(GrowArray *index, const char *folder, int root_length, int root,
                ScanPath &path)
{
  DIR *dir = opendir(folder);
  if (!dir)
    return 0;
  size_t folder_length = strlen(folder);
  // The root already ends in '/'. Stripping it and adding one back keeps the first root_length
  // characters equal to the root: "/g/" and "a.txt" give "/g/a.txt", and the name starts 3
  // characters in.
  while (folder_length > 0 && folder[folder_length - 1] == '/')
    folder_length--;
  int ok = 1;
  while (struct dirent *d = readdir(dir)) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
      continue;
    size_t name_length = strlen(d->d_name);
    char *full = (char *)mem_alloc(folder_length + 1 + name_length + 1);
    if (!full) {
      ok = 0;
      break;
    }
    memcpy(full, folder, folder_length);
    full[folder_length] = '/';
    memcpy(full + folder_length + 1, d->d_name, name_length + 1);
    struct stat st;
    bool keep = false;
    // For a link, stat overwrites st with the target's data; a dangling link fails here and is
    // left out.
    if (lstat(full, &st) == 0 && (!S_ISLNK(st.st_mode) || stat(full, &st) == 0)) {
      if (S_ISDIR(st.st_mode)) {
        if (path.depth < VFS_MAX_DEPTH && !scan_path_holds(path, st)) {
          path.ids[path.depth++] = {st.st_dev, st.st_ino};
          scan_folder(index, full, root_length, root, path);
          path.depth--;
        }
      } else if (S_ISREG(st.st_mode) && (int)strlen(full) > root_length) {
        VfsEntry e;
        e.owned = full;
        e.container = full;
        e.name = full + root_length;
        e.offset = 0;
        e.size = st.st_size > INT32_MAX ? INT32_MAX : (int)st.st_size;
        e.root = root;
        keep = grow_append(index, &e) != 0;
      }
    }
    // A successful grow_append hands full to the index; in every other case, folders included, it
    // is freed here.
    if (!keep)
      mem_free(full);
  }
  closedir(dir);
  return ok;
}

int index_scan_root(GrowArray *index, const char *folder, int root_length, int root)
{
  ScanPath path;
  path.depth = 0;
  struct stat st;
  // The root itself goes on the path first, so a link leading back to it is not followed.
  if (stat(folder, &st) == 0)
    path.ids[path.depth++] = {st.st_dev, st.st_ino};
  return scan_folder(index, folder, root_length, root, path);
}

bool ends_with_saf(const char *name)
{
  size_t n = strlen(name);
  return n >= 5 && vfs_name_compare(name + n - 4, ".saf") == 0;
}

}  // namespace

int vfs_scan_dir(const char *folder, int root_length, int root)
{
  if (!g_vfs_index.items && !grow_init(&g_vfs_index, sizeof(VfsEntry)))
    return 0;
  return index_scan_root(&g_vfs_index, folder, root_length, root);
}

int vfs_build_index(void)
{
  if (g_vfs_index_built)
    return 1;
  // Set before the work, so later calls do not build again until vfs_index_free clears it.
  g_vfs_index_built = 1;
  if (!g_vfs_index.items)
    grow_init(&g_vfs_index, sizeof(VfsEntry));
  for (int r = 0; const char *root = vfs_get_root(r); r++)
    vfs_scan_dir(root, (int)strlen(root), r);
  heap_sort(g_vfs_index.items, g_vfs_index.count, sizeof(VfsEntry), vfs_entry_compare);

  // Archives among the loose files, in index order: an earlier archive's
  // entries get the lower root and so win over a later one's.
  int loose = g_vfs_index.count;
  // With two roots the archives get 2, 3 and so on, so loose files win over them.
  int ordinal = g_vfs_root_count;
  for (int i = 0; i < loose; i++) {
    // Copied, because appending entries may move the array while this one is in use.
    VfsEntry e = *(VfsEntry *)grow_at(&g_vfs_index, i);
    if (!ends_with_saf(e.name))
      continue;
    int root = ordinal++;
    FILE *f = fopen(e.container, "rb");
    if (!f)
      continue;
    vfs_archive_add(&g_vfs_index, f, e.container, root);
    fclose(f);
  }
  heap_sort(g_vfs_index.items, g_vfs_index.count, sizeof(VfsEntry), vfs_entry_compare);

  int count = g_vfs_index.count;
  g_vfs_names = (const char **)mem_alloc(sizeof(const char *) * ((size_t)count + 1));
  if (!g_vfs_names)
    return 0;
  int n = 0;
  for (int i = 0; i < count; i++) {
    const char *name = ((VfsEntry *)grow_at(&g_vfs_index, i))->name;
    // Equal names are neighbours, and the later spelling replaces the earlier: "Map" in root 0 and
    // "map" in root 2 are listed once, as "map".
    if (n > 0 && vfs_name_compare(g_vfs_names[n - 1], name) == 0)
      g_vfs_names[n - 1] = name;
    else
      g_vfs_names[n++] = name;
  }
  g_vfs_names[n] = nullptr;
  return 1;
}

int vfs_index_find(const GrowArray *index, const char *name)
{
  if (!index || !name || index->count <= 0)
    return -1;
  const VfsEntry *e = (const VfsEntry *)index->items;
  int lo = 0, hi = index->count;
  // Entries from hi on are never below name, and a match moves hi down towards the first of
  // several equals. For a, b, b, c and "b", hi goes 4, 2, 1; lo stays 0 and the step after the
  // loop makes it 1.
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (vfs_name_compare(name, e[mid].name) > 0)
      lo = mid;
    else
      hi = mid;
  }
  if (vfs_name_compare(name, e[lo].name) > 0)
    lo++;
  if (lo < index->count && vfs_name_compare(name, e[lo].name) == 0)
    return lo;
  return -1;
}

const char *const *vfs_list_names(void)
{
  vfs_build_index();
  return g_vfs_names;
}

int vfs_describe_entry(int position, char *buffer, int size)
{
  const VfsEntry *e = (const VfsEntry *)grow_at(&g_vfs_index, position);
  if (!e || !buffer || size < 1)
    return 0;
  snprintf(buffer, (size_t)size, "%s -> %s", e->name, e->container);
  return 1;
}

void vfs_index_free(void)
{
  for (int i = g_vfs_index.count - 1; i >= 0; i--)
    mem_free(((VfsEntry *)grow_at(&g_vfs_index, i))->owned);
  grow_free(&g_vfs_index);
  // vfs_build_index and vfs_scan_dir set the array up only when items is null.
  g_vfs_index.items = nullptr;
  mem_free(g_vfs_names);
  g_vfs_names = nullptr;
  g_vfs_index_built = 0;
}
