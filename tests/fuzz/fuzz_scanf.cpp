// The formatted reader on any bytes, under every format the readers use
// and the conversions they combine: the first input byte picks the format.
#include <cstdio>

#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"

// The bytes after the first become one stream, read for at most 64 rounds. Each round moves on to
// the next of twelve cases, so a single input runs different conversions one after another over
// whatever the round before left unread.
QV_FUZZ_TARGET(scanf) {
  if (size < 1) return 0;
  fuzz_put("in", data + 1, size - 1);
  Stream *s = vfs_open("@in", "rb");
  if (!s) return 0;
  char a[64], b[64], c[64];
  int i = 0, j = 0, n = 0;
  short hn = 0;
  float f = 0, g = 0;
  double d = 0;
  long double ld = 0;
  for (int round = 0; round < 64 && stream_peekc(s) >= 0; round++) {
    int r;
    // A first byte of 10 gives case 10, then 11, then 0 in the third round.
    switch ((data[0] + round) % 12) {
    case 0: r = stream_scanf(s, " %1[#]%*[^\n]", a); break;
    case 1: r = stream_scanf(s, " [ %f %f %d ] %63s%n", &f, &g, &i, a, &n); break;
    case 2: r = stream_scanf(s, "%i %o %x %hn", &i, &j, &n, &hn); break;
    case 3: r = stream_scanf(s, "%lf %Lf %3d%*d", &d, &ld, &i); break;
    case 4: r = stream_scanf(s, " \"%63[^\"]\" %63[a-z0-9-]%5c", a, b, c); break;
    case 5: r = stream_scanf(s, "%%%63[]^-]%n", a, &n); break;
    case 6: r = stream_scanf(s, "ct03 %d %hd ", &i, &hn); break;
    case 7: r = stream_scanf(s, "%63[^\n]%*c", a); break;
    case 8: r = stream_read_int(s); break;
    case 9: stream_skip_comments(s); r = 0; break;
    case 10: r = stream_scanf(s, "%*s %63s %lld", a, (long long *)&d); break;
    default: r = stream_getc(s); break;
    }
    if (r < 0 && stream_peekc(s) < 0) break;
    // A round that converted nothing may not have moved the stream, so one byte is dropped to let
    // the next round start further on.
    if (r <= 0) stream_getc(s);
  }
  vfs_close(s);
  return 0;
}
