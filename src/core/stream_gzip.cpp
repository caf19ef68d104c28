// The gzip layer: our own member-header parse, then raw inflate of the first
// member. The trailer is never read; a damaged body just ends the data.
#include "core/stream.h"

#include <cstring>

namespace {

// Compressed bytes from the scrambled reader or the FILE, never more than the
// buffer holds or past the stream's compressed window.
int gz_refill(Stream *s) {
  int want = s->gz_window - s->gz_read;
  if (want > STREAM_GZ_IN_SIZE) want = STREAM_GZ_IN_SIZE;
  if (want <= 0) return 0;
  int got = s->scrambled ? scram_read(s->scram, s->gz_in, want)
                         : (int)fread(s->gz_in, 1, (size_t)want, s->file);
  if (got < 0) got = 0;
  s->gz_read += got;
  s->gz_stream.next_in = s->gz_in;
  s->gz_stream.avail_in = (uInt)got;
  return got;
}

// Returns the first byte after the header, or NULL when the header is bad or
// does not end inside [p, end).
const unsigned char *gz_skip_header(const unsigned char *p,
                                    const unsigned char *end) {
  enum { FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16, RESERVED = 0xe0 };
  if (end - p < 10) return nullptr;
  if (p[0] != 0x1f || p[1] != 0x8b || p[2] != 8) return nullptr;
  int flags = p[3];
  if (flags & RESERVED) return nullptr;
  p += 10;  // ID1 ID2 CM FLG MTIME(4) XFL OS
  if (flags & FEXTRA) {
    if (end - p < 2) return nullptr;
    int xlen = p[0] | p[1] << 8;
    p += 2;
    if (end - p < xlen) return nullptr;
    p += xlen;
  }
  for (int field : {FNAME, FCOMMENT}) {
    if (!(flags & field)) continue;
    const void *zero = memchr(p, 0, (size_t)(end - p));
    if (!zero) return nullptr;
    p = (const unsigned char *)zero + 1;
  }
  if (flags & FHCRC) {
    if (end - p < 2) return nullptr;
    p += 2;
  }
  return p;
}

// Inflates until the output space is full or the data ended.
void produce(Stream *s) {
  z_stream &z = s->gz_stream;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) gz_refill(s);
    int ret = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR: no progress possible, i.e. the data ran out.
    if (ret != Z_OK) {
      s->gz_end = 1;
      return;
    }
  }
}

}  // namespace

int stream_gzip_begin(Stream *s) {
  s->gz_window = s->window_length;
  s->gz_read = 0;
  s->window_length = STREAM_WHOLE_FILE;
  s->gz_end = 0;
  memset(&s->gz_stream, 0, sizeof s->gz_stream);
  s->gz_stream.next_in = s->gz_in;
  s->gz_stream.avail_in = 0;
  s->gz_stream.next_out = s->gz_out_next = s->gz_out;
  s->gz_stream.avail_out = STREAM_GZ_OUT_SIZE;

  int got = gz_refill(s);
  const unsigned char *data =
      gz_skip_header(s->gz_in, s->gz_in + got);
  if (!data) return 0;
  s->gz_stream.next_in = (Bytef *)data;
  s->gz_stream.avail_in = (uInt)(s->gz_in + got - data);
  if (inflateInit2(&s->gz_stream, -15) != Z_OK) return 0;
  s->gzip = 1;
  return 1;
}

int stream_inflate_read(Stream *s, void *buffer, int n) {
  if (n <= 0) return 0;
  unsigned char *out = (unsigned char *)buffer;
  z_stream &z = s->gz_stream;
  int got = 0;
  for (;;) {
    int pending = (int)(z.next_out - s->gz_out_next);
    int take = pending < n - got ? pending : n - got;
    if (take > 0) {
      memcpy(out + got, s->gz_out_next, (size_t)take);
      s->gz_out_next += take;
      got += take;
    }
    if (got == n || s->gz_end) return got;
    // Everything pending was delivered. A large request inflates straight
    // into the caller's buffer; otherwise refill ours from its start.
    bool direct = n - got >= STREAM_GZ_OUT_SIZE;
    z.next_out = direct ? out + got : s->gz_out;
    z.avail_out = direct ? (uInt)(n - got) : STREAM_GZ_OUT_SIZE;
    produce(s);
    if (direct) {
      got = (int)(z.next_out - out);
      z.next_out = s->gz_out;
      z.avail_out = STREAM_GZ_OUT_SIZE;
    }
    s->gz_out_next = s->gz_out;
  }
}
