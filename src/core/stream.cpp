// Stream records: opening files and container windows, byte, line and block
// reads with one pushed-back byte, seeking, writes and closing.
#include "core/stream.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Reads bytes from a FILE through optional descrambling and inflate layers, counting delivered
// bytes in position and stopping at the window length. The open functions clear the record and
// pass their FILE to stream_attach, which owns it from then on and closes it on failure. A peeked
// byte waits in pushed_back, already counted in position, and later reads take it first. Writes go
// straight to the FILE, past the layers and the window.
void stream_clear(Stream *s) {
  s->file = nullptr;
  s->window_offset = 0;
  s->window_length = 0;
  s->position = 0;
  s->pushed_back = -1;
  s->gzip = 0;
  s->scrambled = 0;
  s->gz_window = 0;
  s->gz_read = 0;
  s->gz_end = 0;
  memset(&s->gz_stream, 0, sizeof s->gz_stream);
  s->gz_out_next = s->gz_out;
  s->scram = nullptr;
}

// "rb" is read-only; "wb", "ab" and "r+b" all count as writing, which the layers do not support.
bool mode_writes(const char *mode) {
  return strchr(mode, 'r') == nullptr || strchr(mode, '+') != nullptr;
}

// Bytes the window still allows; also keeps position from overflowing.
int window_left(const Stream *s) {
  return s->position < s->window_length ? s->window_length - s->position : 0;
}

// Bytes of a regular file after its read position; -1 for anything else.
int64_t file_bytes_left(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long at = ftell(file);
  if (at < 0) return -1;
  return st.st_size > at ? (int64_t)st.st_size - at : 0;
}

// Deflate writes at most 258 bytes per 2 bits of input; inflate may hold a
// match of up to 258 bytes and 8 bytes of input bits between calls.
constexpr int64_t kDeflateMaxRatio = 1032;
// Two bits are a quarter byte, so the ratio is 258 * 4 = 1032, and this comes to 8 * 1032 + 258 =
// 8514.
constexpr int64_t kInflateHeld = 8 * kDeflateMaxRatio + 258;

// One byte from the layers or the FILE, without the pushed-back byte.
int source_byte(Stream *s) {
  if (s->position >= s->window_length) return -1;
  int c;
  if (s->gzip) {
    // Bytes already inflated but not yet handed out lie between gz_out_next and next_out; inflate
    // is called only when none remain.
    if (s->gz_out_next < s->gz_stream.next_out) {
      c = *s->gz_out_next++;
    } else {
      unsigned char b;
      if (stream_inflate_read(s, &b, 1) != 1) return -1;
      c = b;
    }
  } else if (s->scrambled) {
    unsigned char b;
    if (scram_read(s->scram, &b, 1) != 1) return -1;
    c = b;
  } else {
    // This takes no lock, so threads must not share a stream without their own locking.
    c = getc_unlocked(s->file);
    if (c == EOF) return -1;
  }
  s->position++;
  return c;
}

}  // namespace

int stream_attach(Stream *s, FILE *file, int window_offset, int window_length,
                  int gzip, int scrambled) {
  if (!s) {
    if (file) fclose(file);
    return 0;
  }
  stream_clear(s);
  if (!file) return 0;
  if (window_offset < 0 || window_length < 0) {
    fclose(file);
    return 0;
  }
  s->file = file;
  s->window_offset = window_offset;
  s->window_length = window_length;
  s->gzip = gzip ? 1 : 0;
  s->scrambled = scrambled ? 1 : 0;
  bool ok = true;
  if (s->scrambled) {
    s->scram = scram_open(file, window_length);
    ok = s->scram != nullptr;
  }
  if (ok && s->gzip) {
    s->gzip = 0;  // set again once inflate has started
    ok = stream_gzip_begin(s) == 1;
    // The descrambler has to be closed here, because stream_clear below drops the only pointer to
    // it.
    if (!ok && s->scram) scram_close(s->scram);
  }
  if (!ok) {
    fclose(file);
    stream_clear(s);
    return 0;
  }
  return 1;
}

int stream_open_file(Stream *s, const char *path, const char *mode, int gzip,
                     int scrambled) {
  if (!s || !path || !mode) return 0;
  stream_clear(s);
  if ((gzip || scrambled) && mode_writes(mode)) return 0;
  FILE *file = fopen(path, mode);
  if (!file) return 0;
  return stream_attach(s, file, 0, STREAM_WHOLE_FILE, gzip, scrambled);
}

int stream_open_window(Stream *s, const char *container, int offset,
                       int length, int gzip, int scrambled) {
  if (!s || !container) return 0;
  stream_clear(s);
  if (offset < 0 || length < 0) return 0;
  FILE *file = fopen(container, "rb");
  if (!file) return 0;
  if (fseek(file, offset, SEEK_SET) != 0) {
    fclose(file);
    return 0;
  }
  return stream_attach(s, file, offset, length, gzip, scrambled);
}

int stream_close(Stream *s) {
  if (!s) return 0;
  int ok = 1;
  if (s->gzip) inflateEnd(&s->gz_stream);
  if (s->scrambled) scram_close(s->scram);
  if (s->file) {
    // The error flag has to be read before fclose ends the FILE; fclose itself can still report a
    // failed last flush.
    if (ferror(s->file)) ok = 0;
    if (fclose(s->file) != 0) ok = 0;
  }
  stream_clear(s);
  return ok;
}

int stream_getc(Stream *s) {
  if (s->pushed_back != -1) {
    int c = s->pushed_back;
    s->pushed_back = -1;
    return c;
  }
  return source_byte(s);
}

// At the end of the data -1 is stored, which also means empty, so the next call asks the source
// again.
int stream_peekc(Stream *s) {
  if (s->pushed_back == -1) s->pushed_back = source_byte(s);
  return s->pushed_back;
}

// The newline is kept: "ab\ncd" yields "ab\n" first. At the end the buffer is emptied and NULL
// returned, but size 1 gives an empty string without reading.
char *stream_gets(Stream *s, char *buffer, int size) {
  if (size < 1) return nullptr;
  int stored = 0;
  while (stored < size - 1) {
    int c = stream_getc(s);
    if (c < 0) break;
    buffer[stored++] = (char)c;
    if (c == '\n') break;
  }
  buffer[stored] = 0;
  if (stored == 0 && size > 1) return nullptr;
  return buffer;
}

int stream_read(Stream *s, void *buffer, int n) {
  if (n <= 0) return 0;
  unsigned char *out = (unsigned char *)buffer;
  int got = 0;
  if (s->pushed_back != -1) {
    out[got++] = (unsigned char)s->pushed_back;
    s->pushed_back = -1;
  }
  // The pushed-back byte was counted when peeked, so the window limits only the rest.
  int want = n - got;
  int left = window_left(s);
  if (want > left) want = left;
  if (want <= 0) return got;
  int r;
  if (s->gzip)
    r = stream_inflate_read(s, out + got, want);
  else if (s->scrambled)
    r = scram_read(s->scram, out + got, want);
  else
    r = (int)fread(out + got, 1, (size_t)want, s->file);
  if (r < 0) r = 0;
  s->position += r;
  return got + r;
}

// The offset counts from the window's start. One equal to the window length is refused, so an
// empty window cannot be sought even to 0.
int stream_seek(Stream *s, int offset) {
  if (s->gzip || s->scrambled) return 0;
  if (offset < 0 || offset >= s->window_length) return 0;
  if (fseek(s->file, (long)s->window_offset + offset, SEEK_SET) != 0) return 0;
  s->pushed_back = -1;
  s->position = offset;
  return 1;
}

int stream_is_scrambled(const Stream *s) { return s->scrambled; }

// Gives -1 when the source's size is unknown. For gzip the result is an upper bound: 10 compressed
// bytes with nothing pending allow 10 * 1032 + 8514 = 18834, before the window caps it. A peeked
// byte is added last, as position has already passed it.
int64_t stream_bytes_left(const Stream *s) {
  if (!s->file) return 0;
  const int64_t source = s->scrambled ? scram_bytes_left(s->scram) : file_bytes_left(s->file);
  if (source < 0) return -1;
  int64_t left = source;
  if (s->gzip) {
    const int64_t pending = s->gz_stream.next_out - s->gz_out_next;
    int64_t compressed = s->gz_window - s->gz_read;
    if (compressed > source) compressed = source;
    compressed += s->gz_stream.avail_in;
    left = pending + (s->gz_end ? 0 : compressed * kDeflateMaxRatio + kInflateHeld);
  }
  if (left > window_left(s)) left = window_left(s);
  return left + (s->pushed_back != -1 ? 1 : 0);
}

int stream_putc(Stream *s, int byte) {
  return fputc(byte, s->file) == EOF ? 0 : 1;
}

int stream_puts(Stream *s, const char *text) { return fputs(text, s->file); }

int stream_write(Stream *s, const void *bytes, int n) {
  if (n <= 0) return 0;
  return (int)fwrite(bytes, 1, (size_t)n, s->file);
}

int stream_vprintf(Stream *s, const char *format, va_list args) {
  return vfprintf(s->file, format, args);
}

int stream_printf(Stream *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = stream_vprintf(s, format, args);
  va_end(args);
  return r;
}

// Returns 0 on success, the reverse of stream_putc and stream_close.
int stream_flush(Stream *s) { return fflush(s->file); }
