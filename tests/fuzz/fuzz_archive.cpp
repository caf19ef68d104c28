// Streams and archives: the input as a ".saf" archive whose entries are
// listed and read to the end, then as a gzip stream and as a scrambled
// stream (a fixed key for the fuzzer only).
#include <cstdio>
#include <cstdlib>

#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"

namespace {

void drain(Stream *s) {
  unsigned char buf[4096];
  while (stream_read(s, buf, (int)sizeof buf) > 0) {
  }
  stream_peekc(s);
  stream_seek(s, 0);
}

}  // namespace

QV_FUZZ_TARGET(archive) {
  setenv("QV_SCRAM_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
  fuzz_put("in.saf", data, size);
  const std::string path = fuzz_home() + "in.saf";
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    GrowArray index;
    grow_init(&index, sizeof(VfsEntry));
    vfs_archive_add(&index, f, path.c_str(), 2);
    std::fclose(f);
    for (int i = 0; i < index.count; i++) {
      const VfsEntry *e = (const VfsEntry *)grow_at(&index, i);
      Stream s;
      if (stream_open_window(&s, e->container, e->offset, e->size, 0, 0)) {
        drain(&s);
        stream_close(&s);
      }
    }
    for (int i = 0; i < index.count; i++) mem_free(((VfsEntry *)grow_at(&index, i))->owned);
    grow_free(&index);
  }
  for (int gzip = 0; gzip < 2; gzip++) {
    Stream s;
    if (stream_open_file(&s, path.c_str(), "rb", gzip, !gzip)) {
      drain(&s);
      stream_close(&s);
    }
  }
  Stream s;
  if (stream_open_file(&s, path.c_str(), "rb", 1, 1)) {
    drain(&s);
    stream_close(&s);
  }
  return 0;
}
