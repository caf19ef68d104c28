// Streams: the handle every reader and writer of the game goes through. A
// stream reads a file of its own or a window inside a container file,
// optionally through the gzip layer and the scrambled layer, with one
// pushed-back byte so formatted, line and block reads mix on one stream.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <zlib.h>

constexpr int STREAM_WHOLE_FILE = 2147483647;  // window length of a file of its own
constexpr int STREAM_GZ_IN_SIZE = 16384;       // also the largest single source read
constexpr int STREAM_GZ_OUT_SIZE = 1024;

struct ScramReader;  // the scrambled-input reader; opaque

// One open file. Owned by whoever opened it; vfs_open allocates it with
// mem_alloc. Not copyable in practice (gz_out_next points into the record).
struct Stream {
  FILE *file;           // the file itself or the container; owned
  int window_offset;    // window's first byte in the file
  int window_length;    // bytes in the window; STREAM_WHOLE_FILE for a whole
                        // file and once the gzip layer has started
  int position;         // bytes taken from the source (decompressed for gzip);
                        // a pushed-back byte is already counted
  int pushed_back;      // -1 or the byte 0..255 the next read delivers first
  int gzip;             // 1: bytes come through the gzip layer
  int scrambled;        // 1: the file's bytes come through the scrambled layer
  int gz_window;        // compressed bytes that belong to this stream
  int gz_read;          // compressed bytes read so far
  int gz_end;           // 1 once inflate ended (or the data ran out or broke)
  z_stream gz_stream;   // inflate state
  unsigned char gz_in[STREAM_GZ_IN_SIZE];
  unsigned char gz_out[STREAM_GZ_OUT_SIZE];
  unsigned char *gz_out_next;  // next undelivered byte; pending up to next_out
  ScramReader *scram;          // when scrambled is 1
};

// ---- Opening and closing (used by the file system) ------------------------
// Each fills the caller's record and returns 1, or 0 with the record left
// closed (file NULL, nothing to release). Layers are read-only: gzip or
// scrambled with a write mode fails. No messages on failure.

// Attaches an open FILE already positioned at the window's first byte. The
// stream owns the FILE from here: on failure it is closed. A negative offset
// or length is refused.
int stream_attach(Stream *s, FILE *file, int window_offset, int window_length,
                  int gzip, int scrambled);
// fopen(path, mode) as a whole file; mode is a C stdio mode.
int stream_open_file(Stream *s, const char *path, const char *mode, int gzip,
                     int scrambled);
// An entry of a container: opens it "rb", seeks to offset and reads at most
// length bytes from there.
int stream_open_window(Stream *s, const char *container, int offset,
                       int length, int gzip, int scrambled);
// Ends inflate, closes the scrambled reader and the FILE; the record itself
// is not freed (vfs_close frees it). Returns 1 when everything written
// reached the file (no stdio error, fclose succeeded), else 0, so a full disk
// is not taken for success. A closed record (file NULL) returns 1.
int stream_close(Stream *s);

// ---- Reading ---------------------------------------------------------------
// After the end every read reports the end again. Read errors look like the end.

int stream_getc(Stream *s);   // 0..255, or -1 at the end
int stream_peekc(Stream *s);  // the next byte without consuming it, or -1
// Stores up to size - 1 bytes through the first newline (kept) and a zero.
// NULL when the end came before any byte (or size < 1).
char *stream_gets(Stream *s, char *buffer, int size);
// Delivers 0..n bytes (n < 0 delivers none), never past the window.
int stream_read(Stream *s, void *buffer, int n);
// 1 and the stream rewound to offset within the window; 0 (nothing changed)
// for a gzip or scrambled stream or an offset outside 0..window_length - 1.
int stream_seek(Stream *s, int offset);
int stream_is_scrambled(const Stream *s);
// The most bytes the stream can still deliver, for checking a header's
// claims before allocating: exact for plain and scrambled files, deflate's
// largest expansion of the compressed bytes left for gzip; -1 when unknown
// (a source that is not a regular file).
int64_t stream_bytes_left(const Stream *s);

// ---- Writing: straight to the FILE; a written stream is a plain file -------

int stream_putc(Stream *s, int byte);               // 1, or 0 on error
int stream_puts(Stream *s, const char *text);       // fputs's result
int stream_write(Stream *s, const void *bytes, int n);  // bytes written
int stream_printf(Stream *s, const char *format, ...)
    __attribute__((format(printf, 2, 3)));          // characters written
int stream_vprintf(Stream *s, const char *format, va_list args);
int stream_flush(Stream *s);                        // fflush's result

// ---- The gzip layer (stream_gzip.cpp) ---------------------------------------
// Parses the gzip member header from the first block of the window and
// starts raw inflate. 1 on success; 0 for a bad or truncated header.
int stream_gzip_begin(Stream *s);
// Decompressed bytes delivered (0..n). Only the first member is read; a
// damaged or cut-off body ends the data early.
int stream_inflate_read(Stream *s, void *buffer, int n);

// ---- The scrambled layer (stream_scram.cpp) ---------------------------------
// File format, all integers little-endian:
//   0  8 bytes  magic "QVSCRAM1"
//   8  4 bytes  plain length L (0..2147483647 - 48)
//  12  4 bytes  zero
//  16 16 bytes  IV
//  32  AES-256-CBC of: the 16-byte check block "QVSCRAM key ok!\n", then the
//      L plain bytes padded with zeros to a multiple of 16.
// The whole file is 48 + L rounded up to 16 bytes; it must fit the window
// (and the file), else the open fails. The check block makes a wrong key
// fail the open. This hides data, it does not authenticate it.
// The key comes from the environment: QV_SCRAM_KEY as 64 hex digits, or else
// QV_SCRAM_KEY_FILE naming a file whose first 64 non-blank characters are the
// hex digits. There is no built-in key; without one every scrambled open fails.
// The key is never logged and is wiped after use.

constexpr int SCRAM_HEADER_SIZE = 48;  // magic, length, zero, IV, check block

// Reads the key setting into key; 1 when a valid key was found, else 0 (key
// zero-filled). Callers wipe key after use.
int scram_load_key(unsigned char key[32]);
// file is positioned at the first byte of the data; window_length is the
// bytes of the window from there. NULL on any failure (no key, bad magic,
// length not fitting the window or file, wrong key).
ScramReader *scram_open(FILE *file, int window_length);
// Plain bytes delivered, fewer than n at the end.
int scram_read(ScramReader *reader, void *buffer, int n);
// Plain bytes not yet delivered.
int64_t scram_bytes_left(const ScramReader *reader);
void scram_close(ScramReader *reader);  // wipes the key schedule; NULL ignored
// Makes the scrambled file bytes for plain under key with the given IV (tests
// and the data maker; a fixed IV gives the same bytes every run).
std::vector<unsigned char> scram_encode(const unsigned char key[32],
                                        const unsigned char iv[16],
                                        const void *plain, int length);
