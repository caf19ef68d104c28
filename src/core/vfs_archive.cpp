// The ".saf" pass: an archive's directory lines become index entries that
// point into it. A directory with any bad line adds nothing at all.
#include "core/vfs_local.h"

#include <cstring>
#include <vector>

namespace {

// One directory line with its '\n' into line (NUL-terminated). Returns the
// bytes read, or -1 when the file ends first or the line does not fit.
int read_line(FILE *f, char *line)
{
  int n = 0;
  while (n < VFS_LINE_SIZE - 1) {
    int c = getc(f);
    if (c == EOF)
      return -1;
    line[n++] = (char)c;
    if (c == '\n') {
      line[n] = 0;
      return n;
    }
  }
  return -1;
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number as strtol reads one (leading white space, a sign), kept
// to 0..INT32_MAX. Sets *end just past the digits.
bool parse_size(const char *line, int n, int *size, int *end)
{
  int i = 0;
  while (i < n && is_space(line[i]))
    i++;
  bool negative = false;
  if (i < n && (line[i] == '+' || line[i] == '-'))
    negative = line[i++] == '-';
  int first = i;
  int64_t value = 0;
  while (i < n && line[i] >= '0' && line[i] <= '9') {
    if (value <= INT32_MAX)
      value = value * 10 + (line[i] - '0');
    i++;
  }
  if (i == first || value > INT32_MAX || (negative && value != 0))
    return false;
  *size = (int)value;
  *end = i;
  return true;
}

// The entry name from bytes [from, to): '\\' made '/', runs of '/' collapsed.
// NULL for a name that could escape the roots or holds a NUL; *bad set when
// memory ran out.
char *entry_name(const char *line, int from, int to, bool *bad)
{
  if (to < from)
    to = from;
  char *name = (char *)mem_alloc((size_t)(to - from) + 1);
  if (!name) {
    *bad = true;
    return nullptr;
  }
  int k = 0;
  for (int i = from; i < to; i++) {
    char c = line[i] == '\\' ? '/' : line[i];
    if (c == 0) {
      mem_free(name);
      return nullptr;
    }
    if (c == '/' && k > 0 && name[k - 1] == '/')
      continue;
    name[k++] = c;
  }
  name[k] = 0;
  if (!vfs_name_is_safe(name)) {
    mem_free(name);
    return nullptr;
  }
  return name;
}

// Offsets are summed in 64 bits; an entry a stream window cannot reach
// (past 2 GiB) fails the archive.
bool set_offsets(GrowArray *index, int first, const std::vector<int64_t> &starts,
                 int64_t data_start)
{
  for (int i = first; i < index->count; i++) {
    VfsEntry *e = (VfsEntry *)grow_at(index, i);
    int64_t offset = data_start + starts[(size_t)(i - first)];
    if (offset + e->size > INT32_MAX)
      return false;
    e->offset = (int)offset;
  }
  return true;
}

void drop_added(GrowArray *index, int first)
{
  for (int i = index->count - 1; i >= first; i--)
    mem_free(((VfsEntry *)grow_at(index, i))->owned);
  index->count = first;
}

}  // namespace

int vfs_archive_add(GrowArray *index, FILE *f, const char *container, int root)
{
  if (!index || !f || !container)
    return 0;
  if (fseeko(f, 0, SEEK_END) != 0)
    return 0;
  int64_t file_length = ftello(f);
  if (file_length < 0 || fseeko(f, 0, SEEK_SET) != 0)
    return 0;

  int first = index->count;
  std::vector<int64_t> starts;  // data offset of each added entry, from the data start
  int64_t data_size = 0;        // all entries, also those whose names were refused
  char line[VFS_LINE_SIZE];
  for (;;) {
    int n = read_line(f, line);
    if (n < 0)
      break;
    if (n == 2 && line[0] == '-') {
      // The data follows the terminator line directly.
      int64_t data_start = ftello(f);
      if (data_start < 0 || data_start + data_size > file_length)
        break;
      if (!set_offsets(index, first, starts, data_start))
        break;
      return 1;
    }
    int size, end;
    if (!parse_size(line, n, &size, &end))
      break;
    bool bad = false;
    // Exactly one separator follows the number; the name runs to the '\n'.
    char *name = entry_name(line, end + 1, n - 1, &bad);
    if (bad)
      break;
    if (name) {
      VfsEntry e = {name, container, name, 0, size, root};
      if (!grow_append(index, &e)) {
        mem_free(name);
        break;
      }
      starts.push_back(data_size);
    }
    data_size += size;
  }
  drop_added(index, first);
  return 0;
}
