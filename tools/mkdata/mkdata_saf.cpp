// Packs the game folder's "zzzz.saf": directory lines "<size> <name>\n", a
// "-\n" line, then the entries' bytes in directory order. Gzip entries are
// written here with a fixed header (MTIME 0, no name) so every run gives
// the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <zlib.h>

#include "core/digest.h"
#include "mkdata/mkdata.h"

namespace {

// One archive entry: either text given here, or a file that an earlier
// writer left in the game folder, which moves into the archive (a loose copy
// would shadow the archived one).
struct SafItem {
  const char *entry;   // name in the archive; ".gz" is appended when gzip is set
  const char *source;  // file below the game folder, or NULL for text
  const char *text;
  bool gzip;
  bool keep_loose;     // the source stays beside the archive as well (same bytes)
};

// Everything that goes into "zzzz.saf", in archive order. Append new files
// here. Changing this list or the bytes of a listed file changes the
// archive's digest: put the digest mkdata prints into VFS_DEFAULT_DATA_DIGEST
// (src/core/vfs.cpp); the file-system tests fail until the two agree.
const SafItem kSafItems[] = {
    {"version", nullptr, "Quorvex sample data 1\n", false, false},
    {"about.txt", nullptr,
     "Sample game data for Quorvex, made by tools/mkdata.\n"
     "Every file here is generated; none comes from any other game.\n",
     true, false},
    // Images in the archive as the game's own data would be: the start gate
    // texture the track loader asks for, and a sample gzipped inside. The
    // start gate's also stays loose: a scene the editor exports from a
    // sample track names it as a file for the renderer to read.
    {"startgate.ppm", "startgate.ppm", nullptr, false, true},
    {"samples/glass.r7", "samples/glass.r7", nullptr, true, false},
};

constexpr int kDigestSpan = 1048576;  // the start-up check digests this much

void put_le32(std::string &out, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    out.push_back((char)((v >> (8 * i)) & 0xff));
}

int gzip_bytes(const std::string &in, std::string &out)
{
  static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
  out.assign((const char *)header, sizeof header);
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 0;
  z.next_in = (Bytef *)in.data();
  z.avail_in = (uInt)in.size();
  unsigned char buf[16384];
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&z);
      return 0;
    }
    out.append((const char *)buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);
  put_le32(out, (uint32_t)crc32(0, (const Bytef *)in.data(), (uInt)in.size()));
  put_le32(out, (uint32_t)in.size());
  return 1;
}

int read_file(const std::string &path, std::string &out)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "mkdata: can't read '%s'\n", path.c_str());
    return 0;
  }
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  int ok = !ferror(f);
  fclose(f);
  if (!ok)
    fprintf(stderr, "mkdata: can't read '%s'\n", path.c_str());
  return ok;
}

}  // namespace

int mkdata_write_saf(const std::string &dir)
{
  std::string directory, data;
  for (const SafItem &item : kSafItems) {
    std::string bytes = item.text ? item.text : "";
    if (item.source && !read_file(dir + "/" + item.source, bytes))
      return 0;
    std::string name = item.entry;
    if (item.gzip) {
      std::string packed;
      if (!gzip_bytes(bytes, packed)) {
        fprintf(stderr, "mkdata: can't compress '%s'\n", item.entry);
        return 0;
      }
      bytes.swap(packed);
      name += ".gz";
    }
    if (bytes.size() > 0x7fffffff) {
      fprintf(stderr, "mkdata: '%s' is too large for an archive\n", item.entry);
      return 0;
    }
    directory += std::to_string(bytes.size()) + " " + name + "\n";
    data += bytes;
  }
  directory += "-\n";

  std::string path = dir + "/zzzz.saf";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "mkdata: can't create '%s'\n", path.c_str());
    return 0;
  }
  bool ok = fwrite(directory.data(), 1, directory.size(), f) == directory.size() &&
            fwrite(data.data(), 1, data.size(), f) == data.size();
  if (fclose(f) != 0)
    ok = false;
  if (!ok) {
    fprintf(stderr, "mkdata: can't write '%s'\n", path.c_str());
    return 0;
  }
  for (const SafItem &item : kSafItems)
    if (item.source && !item.keep_loose)
      remove((dir + "/" + item.source).c_str());

  std::string all = directory + data;
  Rmd160Context ctx;
  rmd160_init(&ctx);
  rmd160_update(&ctx, all.data(), all.size() < kDigestSpan ? all.size() : kDigestSpan);
  rmd160_final(&ctx);
  printf("mkdata: zzzz.saf digest ");
  for (int i = 0; i < 20; i++)
    printf("%02x", ctx.digest[i]);
  printf("\n");
  return 1;
}
