// The file system's roots, opening by game name or path, writes with folder
// creation and numbered backups, renames, start-up and shutdown.
#include "core/vfs_local.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/digest.h"
#include "core/stream.h"
#include "platform/zapl.h"

// Turns game names and operating-system paths into open streams and manages the folders behind
// them. The root list is built by the first vfs_get_root call and kept until vfs_shutdown. A "@"
// name is tried under the roots in order through vfs_open_path, and a read that finds nothing
// there goes on to the index from vfs_build_index. Replacing a file takes a pair of calls,
// vfs_replace_begin then vfs_replace_end, which must be given the same temporary name.
extern char **environ;

char *g_vfs_roots[3];
// -1 means not built yet. 0 is a finished result, no root found, and does not lead to another
// build.
int g_vfs_root_count = -1;

// Digest of the first 1 MiB of the "zzzz.saf" that tools/mkdata writes
// (tools/mkdata/mkdata_saf.cpp lists what goes into it).
const char VFS_DEFAULT_DATA_DIGEST[41] = "412b5b84f5a97fbf0accd73f8f5869c029ed7e59";

namespace {

constexpr int VFS_BACKUP_PATH_MAX = 1000;  // longest path that gets a backup
constexpr int VFS_BACKUP_LAST = 9999;
constexpr int VFS_COPY_BLOCK = 65536;
constexpr int VFS_DIGEST_SPAN = 1048576;   // bytes of "zzzz.saf" digested
constexpr int VFS_DIGEST_BLOCK = 256;

// 1 means the program was started and waited for; its exit status is not looked at.
int run_xdg_open(const char *path)
{
  char program[] = "xdg-open";
  char *argv[] = {program, const_cast<char *>(path), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
    return 0;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 1;
}

VfsFolderOpener g_folder_opener = run_xdg_open;

bool is_read_mode(const char *mode)
{
  return strchr(mode, 'r') && !strchr(mode, '+');
}

// Leaves the caller's record closed and reports failure.
int open_failed(Stream *s)
{
  if (s)
    stream_attach(s, nullptr, 0, 0, 0, 0);
  return 0;
}

// Makes every folder named by the text before each '/'; failures ignored.
void make_folders(const char *path)
{
  size_t n = strlen(path);
  if (n + 1 > VFS_PATH_MAX)
    return;
  char copy[VFS_PATH_MAX];
  memcpy(copy, path, n + 1);
  // Starts at 1 so the leading '/' of an absolute path is not cut down to an empty name.
  // "/a/b/c.txt" makes "/a" and "/a/b"; a root, which ends in '/', gets its last folder made too.
  for (size_t i = 1; i < n; i++) {
    if (copy[i] != '/' || copy[i - 1] == '/')
      continue;
    copy[i] = 0;
    mkdir(copy, 0755);
    copy[i] = '/';
  }
}

// Keeps the existing file as "<path>.~N~" with the first free N. 1 when
// done or when there was no file; 0 when the backup could not be made.
int make_backup(const char *path)
{
  FILE *old = fopen(path, "rb");
  if (!old)
    return 1;
  std::string name;
  int i;
  for (i = 1; i <= VFS_BACKUP_LAST; i++) {
    name = std::string(path) + ".~" + std::to_string(i) + "~";
    struct stat st;
    // lstat also sees a dangling link, so such a name counts as taken. An error other than ENOENT
    // counts as taken too, and if all 9999 numbers are, no backup is made.
    if (lstat(name.c_str(), &st) != 0 && errno == ENOENT)
      break;
  }
  // The "x" makes fopen fail when the name has appeared since the check, so an existing backup is
  // not overwritten.
  FILE *copy = i <= VFS_BACKUP_LAST ? fopen(name.c_str(), "wbx") : nullptr;
  if (!copy) {
    fclose(old);
    return 0;
  }
  std::string block(VFS_COPY_BLOCK, '\0');
  bool ok = true;
  for (;;) {
    size_t n = fread(block.data(), 1, block.size(), old);
    if (n > 0 && fwrite(block.data(), 1, n, copy) != n) {
      ok = false;
      break;
    }
    // A short read is either the end or an error, and ferror tells which. A file of exactly 65536
    // bytes takes a second round that reads 0.
    if (n < block.size()) {
      ok = !ferror(old);
      break;
    }
  }
  if (fclose(copy) != 0)
    ok = false;
  fclose(old);
  return ok;
}

// A write below a root reuses the spelling of an existing file or folder
// that differs only in letter case, so "@Config" and "@config" stay one file.
void resolve_case(char *path, size_t root_length)
{
  // Works through the path one component at a time, cutting the text after it so that lstat sees
  // only that far. With a folder "/r/save" on disk, "/r/Save/x" under the root "/r/" becomes
  // "/r/save/x". A match has the same length, so the path is edited in place.
  size_t length = strlen(path);
  for (size_t start = root_length; start < length;) {
    size_t end = start;
    while (end < length && path[end] != '/')
      end++;
    char saved = path[end];
    path[end] = 0;
    struct stat st;
    if (lstat(path, &st) != 0) {
      std::string parent(path, start);
      std::string best;
      if (DIR *dir = opendir(parent.empty() ? "." : parent.c_str())) {
        while (struct dirent *d = readdir(dir)) {
          if (strlen(d->d_name) == end - start && vfs_name_compare(d->d_name, path + start) == 0 &&
              (best.empty() || strcmp(d->d_name, best.c_str()) < 0))
            best = d->d_name;
        }
        closedir(dir);
      }
      // Nothing can exist below a missing component, so the rest keeps the caller's spelling. The
      // cut character has to go back first.
      if (best.empty()) {
        path[end] = saved;
        return;
      }
      memcpy(path + start, best.data(), best.size());
    }
    path[end] = saved;
    start = end + 1;
  }
}

// root + game name into out (VFS_NAME_MAX); 0 when unsafe or too long.
int root_path(const char *root, const char *name, char *out)
{
  char rest[VFS_NAME_MAX];
  int n = vfs_game_name(name, rest, sizeof rest);
  size_t root_length = strlen(root);
  if (n < 0 || root_length + (size_t)n + 1 > VFS_NAME_MAX)
    return 0;
  memcpy(out, root, root_length);
  memcpy(out + root_length, rest, (size_t)n + 1);
  return 1;
}

// A rename operand: "@" names under the home root, others as given.
int rename_path(const char *name, char *out)
{
  if (name[0] != '@') {
    size_t n = strlen(name);
    if (n + 1 > VFS_NAME_MAX)
      return 0;
    memcpy(out, name, n + 1);
    return 1;
  }
  const char *root = vfs_get_root(0);
  if (!root || !root_path(root, name + 1, out))
    return 0;
  // Applied to the new name as well, so renaming to "@Config" replaces an existing "config" and
  // does not put a second file beside it.
  resolve_case(out, strlen(root));
  return 1;
}

// Takes the first absolute path among XDG_DATA_HOME, HOME and the user's password entry; relative
// values are passed over. "/srv/data/" joined with "/Quorvex/" gives "/srv/data/Quorvex/".
char *home_folder_root(void)
{
  const char *data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/')
    return vfs_path_join(data, "/Quorvex/");
  const char *home = getenv("HOME");
  if (!home || home[0] != '/') {
    struct passwd *pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/')
    return nullptr;
  return vfs_path_join(home, "/.local/share/Quorvex/");
}

char *game_folder_root(void)
{
  const char *env = getenv("QV_HOME");
  if (env && env[0])
    return vfs_path_join(env, "/");
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts silently and adds no NUL, so a result that fills the buffer may be incomplete
  // and is refused.
  if (n <= 0 || n >= (ssize_t)sizeof path)
    return nullptr;
  path[n] = 0;
  char *slash = strrchr(path, '/');
  if (!slash)
    return nullptr;
  *slash = 0;
  return vfs_path_join(path, "/");
}

// A folder that cannot be determined leaves no gap: the next one takes its index. Archive roots in
// the index are numbered from the final count.
void build_roots(void)
{
  g_vfs_root_count = 0;
  if (char *home = home_folder_root())
    g_vfs_roots[g_vfs_root_count++] = home;
  if (char *game = game_folder_root())
    g_vfs_roots[g_vfs_root_count++] = game;
  g_vfs_roots[g_vfs_root_count] = nullptr;
}

}  // namespace

char *vfs_path_join(const char *a, const char *b)
{
  if (!a || !b)
    return nullptr;
  size_t na = strlen(a), nb = strlen(b);
  char *out = (char *)mem_alloc(na + nb + 1);
  if (!out)
    return nullptr;
  size_t k = 0;
  for (const char *part : {a, b}) {
    for (const char *p = part; *p; p++) {
      char c = *p == '\\' ? '/' : *p;
      // Looks at the last character written, not the last one read, so a run across the join
      // collapses too: "a/" and "/b" give "a/b".
      if (c == '/' && k > 0 && out[k - 1] == '/')
        continue;
      out[k++] = c;
    }
  }
  out[k] = 0;
  return out;
}

// Splits on '/' only, so callers convert backslashes first. A component is refused when it is
// exactly "..": "a/../b" fails, while "a/..b" and "..." pass.
int vfs_name_is_safe(const char *name)
{
  if (!name || !name[0] || name[0] == '/')
    return 0;
  for (const char *p = name; *p;) {
    const char *end = strchr(p, '/');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.')
      return 0;
    p += n;
    if (*p == '/')
      p++;
  }
  return 1;
}

// size counts the NUL, and the limit applies to the collapsed text, so repeated slashes use no
// room. The final check sees the converted name, so a leading backslash is refused as absolute. On
// -1 out may hold part of a name.
int vfs_game_name(const char *rest, char *out, int size)
{
  if (!rest || !out || size < 1)
    return -1;
  int k = 0;
  for (const char *p = rest; *p; p++) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && k > 0 && out[k - 1] == '/')
      continue;
    if (k >= size - 1)
      return -1;
    out[k++] = c;
  }
  out[k] = 0;
  return vfs_name_is_safe(out) ? k : -1;
}

const char *vfs_get_root(int i)
{
  if (g_vfs_root_count < 0)
    build_roots();
  return i >= 0 && i < g_vfs_root_count ? g_vfs_roots[i] : nullptr;
}

int vfs_open_path(Stream *s, const char *path, const char *mode)
{
  if (!s || !path || !mode)
    return open_failed(s);
  bool read = is_read_mode(mode);
  size_t length = strlen(path);
  if (!read)
    make_folders(path);
  if (mode[0] == '~') {
    // Without its backup the write is given up before fopen can truncate the old file.
    if (length > VFS_BACKUP_PATH_MAX || !make_backup(path))
      return open_failed(s);
    mode++;
  }
  if (FILE *f = fopen(path, mode)) {
    struct stat st;
    // A folder opens for reading on Linux; it is no file of the game's.
    if (read && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      fclose(f);
      return open_failed(s);
    }
    return stream_attach(s, f, 0, STREAM_WHOLE_FILE, 0, 0);
  }
  if (!read)
    return open_failed(s);
  static const struct { const char *suffix; int gzip, scrambled; } variants[] = {
      {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
  for (const auto &v : variants) {
    std::string name = std::string(path) + v.suffix;
    if (name.size() >= VFS_PATH_MAX)
      continue;
    if (FILE *f = fopen(name.c_str(), mode))
      return stream_attach(s, f, 0, STREAM_WHOLE_FILE, v.gzip, v.scrambled);
  }
  return open_failed(s);
}

int vfs_open_stream(Stream *s, const char *name, const char *mode)
{
  if (!s || !name || !mode)
    return open_failed(s);
  vfs_build_index();
  if (name[0] != '@')
    return vfs_open_path(s, name, mode);
  bool read = is_read_mode(mode);
  char rest[VFS_NAME_MAX];
  int n = vfs_game_name(name + 1, rest, sizeof rest);
  if (n < 0)
    return open_failed(s);
  char path[VFS_NAME_MAX];
  // The first root that opens the name wins, compressed forms included: on a read, "a.gz" in root
  // 0 hides "a" in root 1.
  for (int r = 0; const char *root = vfs_get_root(r); r++) {
    // A read passes over a root too long for the name: the others and the
    // index may still hold it. A write never moves on to another root for that.
    if (!root_path(root, rest, path)) {
      if (!read)
        return open_failed(s);
      continue;
    }
    // Reads skip this: a spelling that differs in case is left to the index look-up below.
    if (!read)
      resolve_case(path, strlen(root));
    if (vfs_open_path(s, path, mode))
      return 1;
  }
  if (!read)
    return open_failed(s);

  static const struct { const char *suffix; int gzip, scrambled; } candidates[] = {
      {"", 0, 0}, {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
  const VfsEntry *best = nullptr;
  int best_gzip = 0, best_scrambled = 0;
  for (const auto &c : candidates) {
    std::string key = std::string(rest, (size_t)n) + c.suffix;
    int at = vfs_index_find(&g_vfs_index, key.c_str());
    const VfsEntry *e = at < 0 ? nullptr : (const VfsEntry *)grow_at(&g_vfs_index, at);
    // The lowest root wins whatever the suffix, and the strict comparison keeps the earlier
    // candidate on a tie. "a.gz" in root 0 beats "a" in an archive with root 2, but within one
    // root "a" beats "a.gz".
    if (e && (!best || e->root < best->root)) {
      best = e;
      best_gzip = c.gzip;
      best_scrambled = c.scrambled;
    }
  }
  if (!best)
    return open_failed(s);
  // A loose file is read whole: it may have been rewritten since the scan.
  if (best->root < g_vfs_root_count)
    return stream_open_file(s, best->container, "rb", best_gzip, best_scrambled);
  return stream_open_window(s, best->container, best->offset, best->size, best_gzip,
                            best_scrambled);
}

Stream *vfs_open(const char *name, const char *mode)
{
  Stream *s = (Stream *)mem_alloc(sizeof(Stream));
  if (!s)
    return nullptr;
  if (!vfs_open_stream(s, name, mode)) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

int vfs_close(Stream *s)
{
  if (!s)
    return 0;
  int ok = stream_close(s);
  mem_free(s);
  return ok;
}

int vfs_rename(const char *old_name, const char *new_name)
{
  if (!old_name || !new_name)
    return 0;
  char from[VFS_NAME_MAX], to[VFS_NAME_MAX];
  if (!rename_path(old_name, from) || !rename_path(new_name, to))
    return 0;
  return rename(from, to) == 0;
}

namespace {

// The last failure's reason; a failed write that left no error number was
// the writer's own (a file it could not fill).
const char *failure_text(int error)
{
  return error ? strerror(error) : "the data could not be written";
}

}  // namespace

Stream *vfs_replace_begin(const char *name, const char *temp)
{
  if (!name || !temp)
    return nullptr;
  char path[VFS_NAME_MAX];
  if (!rename_path(temp, path)) {
    zapl_log("Can't write %s: the name does not fit the home folder\n", name);
    return nullptr;
  }
  Stream *s = (Stream *)mem_alloc(sizeof(Stream));
  // Cleared so that an old error is not reported, and saved below before mem_free or the log can
  // change it. The open goes by path because vfs_open_stream would move on to the next root on
  // failure.
  errno = 0;
  if (!s || !vfs_open_path(s, path, "wb")) {
    const int error = errno;
    mem_free(s);
    zapl_log("Can't write %s: %s\n", name, failure_text(error));
    return nullptr;
  }
  return s;
}

int vfs_replace_end(Stream *s, const char *name, const char *temp, int ok)
{
  // A writer's failed write left its reason in errno, unless another call
  // has come since; the stream's error flag tells which it was.
  int error = ok ? 0 : errno;
  if (s) {
    if (!ok && s->file && !ferror(s->file))
      error = 0;
    errno = 0;
    // fsync covers only what the kernel already has, so the flush comes first. Both come before
    // the rename, or a crash could leave name pointing at incomplete data.
    if (stream_flush(s) != 0 || (s->file && fsync(fileno(s->file)) != 0)) {
      ok = 0;
      error = errno;
    }
    // Closing is needed even after a failed flush, as s is released here. If the close sets no
    // errno, the earlier reason stays.
    errno = 0;
    if (!vfs_close(s)) {
      ok = 0;
      if (errno)
        error = errno;
    }
  }
  char from[VFS_NAME_MAX], to[VFS_NAME_MAX];
  if (!name || !temp || !rename_path(temp, from))
    return 0;
  if (!rename_path(name, to)) {
    ok = 0;
    error = ENAMETOOLONG;
  }
  if (ok) {
    if (rename(from, to) == 0)
      return 1;
    zapl_log("Can't write %s: renaming %s failed: %s\n", name, temp, strerror(errno));
  } else {
    zapl_log("Can't write %s: %s\n", name, failure_text(error));
  }
  remove(from);
  return 0;
}

const char *vfs_expected_data_digest(void)
{
  const char *env = getenv("QV_DATA_DIGEST");
  return env ? env : VFS_DEFAULT_DATA_DIGEST;
}

int vfs_digest_matches(const char *text, const unsigned char digest[20])
{
  if (!text || strlen(text) != 40)
    return 0;
  for (int i = 0; i < 40; i++) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return 0;
  }
  return rmd160_equals_hex(text, digest);
}

int vfs_startup(void)
{
  if (const char *home = vfs_get_root(0)) {
    make_folders(home);
    std::string naming = std::string("ZAPL_LOGFILE=") + home + "lastlog.txt";
    if (naming.size() <= 1023)
      zapl_log("%s", naming.c_str());
  }
  const char *expected = vfs_expected_data_digest();
  // A root with a missing or different file does not end the search; a later one may still match.
  for (int r = 0; const char *root = vfs_get_root(r); r++) {
    std::string path = std::string(root) + "zzzz.saf";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
      continue;
    Rmd160Context ctx;
    rmd160_init(&ctx);
    unsigned char block[VFS_DIGEST_BLOCK];
    for (int total = 0; total < VFS_DIGEST_SPAN;) {
      // Caps the last read at what is left of the 1048576 bytes, even after short reads. A smaller
      // file ends the loop with n at 0.
      size_t want = VFS_DIGEST_SPAN - total < VFS_DIGEST_BLOCK ? VFS_DIGEST_SPAN - total
                                                              : VFS_DIGEST_BLOCK;
      size_t n = fread(block, 1, want, f);
      if (n == 0)
        break;
      rmd160_update(&ctx, block, n);
      total += (int)n;
    }
    rmd160_final(&ctx);
    fclose(f);
    if (vfs_digest_matches(expected, ctx.digest))
      return 1;
  }
  return 0;
}

VfsFolderOpener vfs_set_folder_opener(VfsFolderOpener opener)
{
  VfsFolderOpener old = g_folder_opener;
  g_folder_opener = opener ? opener : run_xdg_open;
  return old;
}

void vfs_open_home_folder(void)
{
  const char *home = vfs_get_root(0);
  if (!home)
    return;
  make_folders(home);
  std::string path = home;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  // Never let the folder pass for an option of the opener.
  if (path[0] == '-')
    path = "./" + path;
  g_folder_opener(path.c_str());
}

void vfs_shutdown(void)
{
  vfs_index_free();
  for (int i = 0; i < 3; i++) {
    mem_free(g_vfs_roots[i]);
    g_vfs_roots[i] = nullptr;
  }
  // Back to "not built": the next vfs_get_root reads the environment again.
  g_vfs_root_count = -1;
}
