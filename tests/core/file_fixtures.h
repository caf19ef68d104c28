// Small file helpers for the image, PNG and shape tests: temporary folders,
// whole-file reads and writes, gzip and archive bytes, streams over bytes in
// memory, and the data maker run into a folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"

namespace fixtures {

namespace fs = std::filesystem;

// Every file below the folder, by its path relative to it.
inline std::set<std::string> files_below(const std::string &folder)
{
  std::set<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory())
      out.insert(fs::relative(e.path(), folder).string());
  return out;
}

// A fresh folder under /tmp, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir()
  {
    char tmpl[] = "/tmp/qv_img_XXXXXX";
    if (mkdtemp(tmpl))
      path = tmpl;
  }
  ~TempDir()
  {
    if (!path.empty())
      fs::remove_all(path);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline void write_file(const std::string &path, const std::string &bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::string read_file(const std::string &path)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return "<missing>";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

// Everything a game or path name delivers, or "<missing>" when it won't open.
inline std::string read_name(const std::string &name)
{
  Stream *s = vfs_open(name.c_str(), "rb");
  if (!s)
    return "<missing>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = stream_read(s, buf, sizeof buf)) > 0)
    out.append(buf, (size_t)n);
  vfs_close(s);
  return out;
}

inline std::string gzip_of(const std::string &bytes)
{
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = (Bytef *)bytes.data();
  z.avail_in = (uInt)bytes.size();
  z.next_out = (Bytef *)out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Entry {
  std::string name, bytes;
};

// A ".saf" archive holding the entries in order.
inline std::string saf_of(const std::vector<Entry> &entries)
{
  std::string dir, data;
  for (const Entry &e : entries) {
    dir += std::to_string(e.bytes.size()) + " " + e.name + "\n";
    data += e.bytes;
  }
  return dir + "-\n" + data;
}

// A read stream over a copy of the bytes.
struct MemStream {
  std::string bytes;
  std::unique_ptr<Stream> s{new Stream()};
  explicit MemStream(const std::string &b) : bytes(b)
  {
    FILE *f = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
    EXPECT_EQ(stream_attach(s.get(), f, 0, STREAM_WHOLE_FILE, 0, 0), 1);
  }
  ~MemStream() { stream_close(s.get()); }
  Stream *get() { return s.get(); }
};

// Runs tools/mkdata into dir; true when it succeeded.
inline bool run_mkdata(const std::string &dir)
{
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout))
      _exit(127);
    execl(QV_MKDATA, QV_MKDATA, dir.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Points the file system at a game folder of its own (home in a temporary
// folder too) until the object goes.
struct GameFolder {
  TempDir home;
  explicit GameFolder(const std::string &game)
  {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", game.c_str(), 1);
    vfs_shutdown();
  }
  ~GameFolder()
  {
    vfs_shutdown();
    unsetenv("QV_HOME");
    unsetenv("XDG_DATA_HOME");
  }
};

// The newest console line.
inline std::string last_console_line()
{
  return g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
}

}  // namespace fixtures
