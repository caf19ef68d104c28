/*
 * Exercises Stream on real files: plain files, windows inside a larger container, gzip data,
 * scrambled data, and gzip within scrambled. Helpers build the inputs with zlib and scram_encode;
 * the tests open them through stream_open_file or stream_open_window, whose last two arguments
 * switch on the gzip and scrambled layers, and then read by byte, line or block. These reads share
 * a position, one pushed-back byte and the window's end, so many tests mix them. Several refusals
 * also check that no file stays open. Scrambled files take their key from environment variables,
 * which a fixture saves and restores.
 */
#include "core/stream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A stream record on the heap (it holds 17 KiB of buffers), closed at the end.
struct StreamBox {
  std::unique_ptr<Stream> s = std::make_unique<Stream>();
  // Runs also when the open was refused or the test has already closed the stream, so stream_close
  // has to accept a record without a file.
  ~StreamBox() { stream_close(s.get()); }
  Stream *operator->() { return s.get(); }
  operator Stream *() { return s.get(); }
};

class TempDir {
 public:
  TempDir() {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/qv_stream_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Tests declare the folder before their streams, so the streams are closed before the folder is
  // deleted.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string &name, const void *data, size_t n) const {
    std::string p = path_ + "/" + name;
    FILE *f = fopen(p.c_str(), "wb");
    // An empty vector may give a null data pointer, so fwrite is left out for 0 bytes; the empty
    // file is still created.
    if (n) fwrite(data, 1, n, f);
    fclose(f);
    return p;
  }
  std::string file(const std::string &name, const std::string &text) const {
    return file(name, text.data(), text.size());
  }
  std::string file(const std::string &name, const Bytes &b) const {
    return file(name, b.data(), b.size());
  }
  // Only builds the name; nothing is created.
  std::string path(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The text that tests/core/data/stream_sample.txt.gz holds (made with gzip -n -9).
std::string sample_text() {
  std::string t;
  // A fixed start value, because the text must match the stored .gz byte for byte. A change to the
  // seed, the row count or the format needs a new sample file.
  uint32_t x = 12345;
  char line[64];
  for (int i = 0; i < 2500; i++) {
    // Unsigned 32-bit arithmetic wraps modulo 2^32, so the sequence is the same on each machine.
    x = x * 1103515245u + 12345u;
    // The longest line, such as "row 2499: 268435455 1023.984" with its newline, has 29 characters
    // and fits the 64-byte buffer.
    snprintf(line, sizeof line, "row %d: %u %.3f\n", i, x >> 4, (x & 0xffff) / 64.0);
    t += line;
  }
  return t;
}

Bytes raw_deflate(const std::string &text, int level = 6) {
  z_stream z = {};
  // Negative window bits ask zlib for a bare deflate stream; the gzip header and trailer are added
  // by hand, so that tests can shape or damage them.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH can finish
  // without a loop for more room.
  Bytes out(deflateBound(&z, text.size()) + 16);
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Low byte first, the order gzip uses for its numbers: 0x01020304 becomes 04 03 02 01.
void put_u32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

// One gzip member with the optional header fields we ask for.
struct GzHeader {
  // id2 and cm can be set to wrong values, to build headers that must be refused.
  int id2 = 0x8b, cm = 8, extra_flags = 0;  // extra_flags: raw bits to OR in
  // Null leaves the field out. An empty string still sets the flag and writes the field: a length
  // of 0 for extra, a lone terminator for the other two.
  const char *extra = nullptr, *name = nullptr, *comment = nullptr;
  bool hcrc = false;
};

// Builds the ten fixed bytes and then the optional fields in the order the gzip format prescribes:
// extra, name, comment, header checksum. A reader finds each field only by walking past the ones
// before it, so the order cannot change.
Bytes gz_header(const GzHeader &h) {
  int flg = h.extra_flags;
  // The flag bits follow from the fields that are present: a name with a header checksum gives 8 |
  // 2 = 10.
  if (h.extra) flg |= 4;
  if (h.name) flg |= 8;
  if (h.comment) flg |= 16;
  if (h.hcrc) flg |= 2;
  Bytes b = {0x1f, (unsigned char)h.id2, (unsigned char)h.cm, (unsigned char)flg};
  // The fixed part ends with a time of 0, no extra compression flags, and 3, gzip's code for Unix.
  put_u32(b, 0);
  b.push_back(0);
  b.push_back(3);
  if (h.extra) {
    size_t n = strlen(h.extra);
    b.push_back((unsigned char)n);
    b.push_back((unsigned char)(n >> 8));
    b.insert(b.end(), h.extra, h.extra + n);
  }
  // The + 1 copies the terminating zero, the only thing that marks the end of these two fields.
  for (const char *field : {h.name, h.comment})
    if (field) b.insert(b.end(), field, field + strlen(field) + 1);
  // Has to come last: the checksum covers all header bytes before it, and only the low 16 bits of
  // the CRC are stored.
  if (h.hcrc) {
    uLong crc = crc32(0, b.data(), (uInt)b.size());
    b.push_back((unsigned char)crc);
    b.push_back((unsigned char)(crc >> 8));
  }
  return b;
}

// A member is the header, the deflate data, then the CRC and the length of the plain text, four
// bytes each.
Bytes gz_member(const GzHeader &h, const std::string &text) {
  Bytes b = gz_header(h);
  Bytes d = raw_deflate(text);
  b.insert(b.end(), d.begin(), d.end());
  put_u32(b, (uint32_t)crc32(0, (const Bytef *)text.data(), (uInt)text.size()));
  put_u32(b, (uint32_t)text.size());
  return b;
}

std::string read_all_getc(Stream *s) {
  std::string out;
  // c is an int, so the end mark -1 stays distinct from a data byte 0xff.
  for (int c; (c = stream_getc(s)) >= 0;) out += (char)c;
  return out;
}

std::string read_all_blocks(Stream *s, int block) {
  std::string out;
  std::vector<char> buf(block);
  // A short read does not end the loop; only 0 or a negative count does.
  for (int n; (n = stream_read(s, buf.data(), block)) > 0;) out.append(buf.data(), n);
  return out;
}

// ---- Gzip layer -------------------------------------------------------------

TEST(StreamGzip, HeaderTable) {
  TempDir dir;
  const std::string text = "The quick brown fox\nsecond line\n" + std::string(3000, 'z');
  struct Case {
    const char *what;
    GzHeader h;
    int cut;  // keep only this many bytes of the file; -1 keeps all
    bool opens;
  };
  // The cuts count from the ten fixed bytes. A cut at 14 leaves "abcd" of the name; 15 with name
  // "n" leaves 10 + 2 + 3 bytes, inside the comment; 13 leaves one of the two checksum bytes. A
  // cut at 12 ends exactly after "n" and its terminator, so that header is complete and opens.
  const Case cases[] = {
      {"plain", {}, -1, true},
      {"FNAME", {.name = "a.txt"}, -1, true},
      {"FCOMMENT", {.comment = "made by a test"}, -1, true},
      {"FEXTRA", {.extra = "ABCDwxyz"}, -1, true},
      {"FHCRC", {.hcrc = true}, -1, true},
      {"FTEXT", {.extra_flags = 1}, -1, true},
      {"all fields",
       {.extra = "xy", .name = "n.dat", .comment = "c", .hcrc = true}, -1, true},
      {"empty FNAME and FEXTRA", {.extra = "", .name = ""}, -1, true},
      {"ID2 not 139", {.id2 = 0x8c}, -1, false},
      {"CM not deflate", {.cm = 7}, -1, false},
      {"reserved bit 5", {.extra_flags = 0x20}, -1, false},
      {"reserved bit 6", {.extra_flags = 0x40}, -1, false},
      {"reserved bit 7", {.extra_flags = 0x80}, -1, false},
      {"empty file", {}, 0, false},
      {"inside the fixed 10 bytes", {}, 9, false},
      {"inside FEXTRA length", {.extra = "abcdef"}, 11, false},
      {"inside FEXTRA data", {.extra = "abcdef"}, 15, false},
      {"inside FNAME", {.name = "abcdef"}, 14, false},
      {"inside FCOMMENT", {.name = "n", .comment = "abcdef"}, 15, false},
      {"inside FHCRC", {.name = "n", .hcrc = true}, 13, false},
      {"header only", {.name = "n"}, 12, true},
  };
  for (const Case &c : cases) {
    Bytes file = gz_member(c.h, text);
    // Cutting the finished member keeps its flags, so the header still promises the fields that
    // the cut removed.
    if (c.cut >= 0) file.resize((size_t)c.cut);
    std::string path = dir.file("t.gz", file);
    StreamBox s;
    int opened = stream_open_file(s, path.c_str(), "rb", 1, 0);
    ASSERT_EQ(opened, c.opens ? 1 : 0) << c.what;
    if (!opened) {
      // A refused open must not leave a file behind in the record.
      EXPECT_EQ(s->file, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(s->gzip, 1) << c.what;
    std::string got = read_all_getc(s);
    if (c.cut >= 0) {
      EXPECT_EQ(got, "") << c.what;  // a header alone decodes to nothing
    } else {
      EXPECT_EQ(got, text) << c.what;
    }
    // Asking again after the end must give the end again.
    EXPECT_EQ(stream_getc(s), -1) << c.what;
  }
}

TEST(StreamGzip, HeaderBoundedByWindow) {
  // The container goes on past the window: a name cut by the window end must
  // not be completed by bytes beyond it.
  TempDir dir;
  // This header is 10 + 7 = 17 bytes long. A window of 14 bytes ends after "abcd", although the
  // file itself goes on with the rest of the name.
  Bytes member = gz_member({.name = "abcdef"}, "hello\n");
  Bytes container = {'X', 'Y', 'Z'};
  container.insert(container.end(), member.begin(), member.end());
  std::string path = dir.file("c.saf", container);
  StreamBox s;
  EXPECT_EQ(stream_open_window(s, path.c_str(), 3, 14, 1, 0), 0);
  StreamBox whole;
  // The same offset with the full length opens, so the refusal above is due to the window alone.
  ASSERT_EQ(stream_open_window(whole, path.c_str(), 3, (int)member.size(), 1, 0), 1);
  EXPECT_EQ(read_all_getc(whole), "hello\n");
}

TEST(StreamGzip, FileMadeByGzipReadsIdentically) {
  const std::string path = QV_SOURCE_DIR "/tests/core/data/stream_sample.txt.gz";
  const std::string text = sample_text();
  {
    StreamBox s;
    ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
    EXPECT_EQ(read_all_getc(s), text);
    EXPECT_EQ(stream_getc(s), -1);
    // The position counts decoded bytes, not the compressed bytes taken from the file.
    EXPECT_EQ(s->position, (int)text.size());
  }
  // Sizes from one byte to 64 KiB, some of them odd, make the request borders fall at many
  // different places in the decoded data.
  for (int block : {1, 7, 1000, 1024, 4097, 65536}) {
    StreamBox s;
    ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
    EXPECT_EQ(read_all_blocks(s, block), text) << "block " << block;
    char b;
    EXPECT_EQ(stream_read(s, &b, 1), 0) << "block " << block;
  }
  {
    // Mixed: lines, a peek, single bytes and blocks on one stream.
    StreamBox s;
    ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
    std::string got;
    // Large enough for a whole sample row, at most 29 characters, so the first gets ends at a
    // newline.
    char line[40];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    got += line;
    // got.size() is the index of the next unread byte. The cast matches the 0 to 255 range of
    // peekc, since a plain char may be negative.
    EXPECT_EQ(stream_peekc(s), (unsigned char)text[got.size()]);
    got += (char)stream_getc(s);
    got += read_all_blocks(s, 333);
    EXPECT_EQ(got, text);
  }
}

TEST(StreamGzip, TruncatedDeflateGivesPrefixThenEnd) {
  TempDir dir;
  const std::string text = sample_text();
  Bytes file = gz_member({}, text);
  // Half the file removes the trailer and cuts the deflate data in the middle.
  file.resize(file.size() / 2);
  std::string path = dir.file("cut.gz", file);
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
  std::string got = read_all_blocks(s, 4096);
  // The lower limit proves that what came before the cut is delivered and not thrown away with the
  // error.
  EXPECT_GT(got.size(), text.size() / 4);
  EXPECT_LT(got.size(), text.size());
  EXPECT_EQ(got, text.substr(0, got.size()));
  // Asked twice and then through the other readers: once the data has run out, each of them must
  // report the end.
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_EQ(stream_getc(s), -1);
  char b[8];
  EXPECT_EQ(stream_read(s, b, 8), 0);
  EXPECT_EQ(stream_gets(s, b, 8), nullptr);
}

TEST(StreamGzip, DamagedBodyEndsEarly) {
  TempDir dir;
  Bytes file = gz_member({}, sample_text());
  // The header takes the first 10 bytes, so the damage sits in the deflate data. The open still
  // succeeds; the fault shows only on reading.
  for (size_t i = 20; i < 60; i++) file[i] ^= 0x5a;
  std::string path = dir.file("bad.gz", file);
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
  std::string got = read_all_getc(s);
  // What decodes before the damage is noticed is not fixed, so the test only demands that the full
  // text does not come out.
  EXPECT_NE(got, sample_text());
  EXPECT_EQ(stream_getc(s), -1);
}

TEST(StreamGzip, OnlyFirstMemberAndWindowInContainer) {
  TempDir dir;
  Bytes first = gz_member({.name = "one"}, "first member\n");
  Bytes second = gz_member({}, "second member\n");
  Bytes container = {'-', '\n'};
  container.insert(container.end(), first.begin(), first.end());
  container.insert(container.end(), second.begin(), second.end());
  std::string path = dir.file("two.saf", container);
  StreamBox s;
  // The window spans both members, so it is the end of the first member that stops the reading,
  // not the window.
  ASSERT_EQ(stream_open_window(s, path.c_str(), 2, (int)(first.size() + second.size()), 1, 0), 1);
  EXPECT_EQ(read_all_getc(s), "first member\n");
  // A window holding only part of the compressed data stops there.
  Bytes big = gz_member({}, sample_text());
  Bytes c2 = {'h', 'd', 'r'};
  c2.insert(c2.end(), big.begin(), big.end());
  // A second copy puts more bytes behind the window, so the file's end cannot be what stops the
  // reader.
  c2.insert(c2.end(), big.begin(), big.end());
  std::string p2 = dir.file("big.saf", c2);
  StreamBox w;
  ASSERT_EQ(stream_open_window(w, p2.c_str(), 3, 20000, 1, 0), 1);
  std::string got = read_all_blocks(w, 65536);
  EXPECT_LT(got.size(), sample_text().size());
  EXPECT_EQ(got, sample_text().substr(0, got.size()));
  // gz_read counts compressed bytes: the layer used the window to its last byte and took none
  // beyond it.
  EXPECT_EQ(w->gz_read, 20000);
}

TEST(StreamGzip, SeekRefused) {
  TempDir dir;
  std::string path = dir.file("s.gz", gz_member({}, "abcdef"));
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
  EXPECT_EQ(stream_getc(s), 'a');
  EXPECT_EQ(stream_seek(s, 0), 0);
  // The refused seek must leave the position alone, so reading goes on after the 'a'.
  EXPECT_EQ(stream_getc(s), 'b');
}

// ---- Windows and plain files --------------------------------------------------

class StreamWindow : public ::testing::Test {
 protected:
  // "HEAD" + a 10-byte entry + a tail that must never be read.
  void SetUp() override { path_ = dir_.file("c.saf", "HEAD" + entry_ + "TAIL\nmore\n"); }
  // A failed ASSERT returns only from this helper; the calling test would carry on with a closed
  // stream.
  void open(StreamBox &s) {
    ASSERT_EQ(stream_open_window(s, path_.c_str(), 4, (int)entry_.size(), 0, 0), 1);
  }
  TempDir dir_;
  // "ab\n" and "cdefgh\n" make 3 + 7 = 10 bytes. The initialiser runs before SetUp, which uses the
  // text to build the container.
  std::string entry_ = "ab\ncdefgh\n";
  std::string path_;
};

TEST_F(StreamWindow, GetcStopsAtWindow) {
  StreamBox s;
  open(s);
  EXPECT_EQ(read_all_getc(s), entry_);
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_EQ(stream_peekc(s), -1);
}

TEST_F(StreamWindow, ReadStopsAtWindowAlsoAfterPeek) {
  StreamBox s;
  open(s);
  EXPECT_EQ(stream_peekc(s), 'a');
  EXPECT_EQ(s->position, 1);  // the pushed-back byte is already counted
  char buf[100];
  // The pushed-back 'a' comes first, followed by the nine bytes left in the window: 1 + 9 = 10.
  EXPECT_EQ(stream_read(s, buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), entry_);
  EXPECT_EQ(stream_read(s, buf, 100), 0);

  StreamBox t;
  open(t);
  EXPECT_EQ(stream_getc(t), 'a');
  EXPECT_EQ(stream_read(t, buf, 100), 9);
}

TEST_F(StreamWindow, ReadCountsClamped) {
  StreamBox s;
  open(s);
  char buf[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(stream_read(s, buf, -5), 0);
  // INT_MIN is tried as well as -5 because it has no positive counterpart in an int.
  EXPECT_EQ(stream_read(s, buf, INT_MIN), 0);
  EXPECT_EQ(buf[0], '?');
  EXPECT_EQ(stream_peekc(s), 'a');
  EXPECT_EQ(stream_read(s, buf, 0), 0);  // leaves the pushed-back byte
  EXPECT_EQ(stream_getc(s), 'a');
  // The peek counted this byte, so taking it with getc must not count it again.
  EXPECT_EQ(s->position, 1);
}

TEST_F(StreamWindow, NegativeWindowRefused) {
  StreamBox s;
  EXPECT_EQ(stream_open_window(s, path_.c_str(), 4, -1, 0, 0), 0);
  EXPECT_EQ(stream_open_window(s, path_.c_str(), -4, 10, 0, 0), 0);
  EXPECT_EQ(stream_open_window(s, path_.c_str(), 4, INT_MIN, 1, 0), 0);
  // The record takes charge of f even when it refuses the window, so the test must not close it a
  // second time.
  FILE *f = fopen(path_.c_str(), "rb");
  EXPECT_EQ(stream_attach(s, f, 0, -10, 0, 0), 0);  // closes f
  EXPECT_EQ(s->file, nullptr);
}

TEST_F(StreamWindow, GetsStopsAtWindow) {
  // Run with and without a peek, since a pushed-back 'a' has to become the first character of the
  // line.
  for (bool peek_first : {false, true}) {
    StreamBox s;
    open(s);
    if (peek_first) {
      EXPECT_EQ(stream_peekc(s), 'a');
    }
    char line[64];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ab\n") << peek_first;
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "cdefgh\n") << peek_first;
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr) << peek_first;
  }
  // A window ending inside a line returns it without newline.
  StreamBox s;
  ASSERT_EQ(stream_open_window(s, path_.c_str(), 4, 6, 0, 0), 1);
  char line[64];
  ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "ab\n");
  ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "cde");
  EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
}

TEST_F(StreamWindow, SeekRules) {
  StreamBox s;
  open(s);
  EXPECT_EQ(read_all_getc(s), entry_);
  // A seek after the end must clear the end state, or the second pass would read nothing.
  EXPECT_EQ(stream_seek(s, 0), 1);
  EXPECT_EQ(read_all_getc(s), entry_);
  // Valid targets in this ten-byte window run from 0 to 9.
  EXPECT_EQ(stream_seek(s, 10), 0);  // the entry size is past the window
  EXPECT_EQ(stream_seek(s, -1), 0);
  EXPECT_EQ(stream_getc(s), -1);     // a refused seek changed nothing
  EXPECT_EQ(stream_seek(s, 3), 1);
  EXPECT_EQ(s->position, 3);
  EXPECT_EQ(stream_peekc(s), 'c');
  // If the peeked 'c' survived the seek, the next getc would return it in place of the newline at
  // offset 9.
  EXPECT_EQ(stream_seek(s, 9), 1);   // empties the pushed-back byte
  EXPECT_EQ(stream_getc(s), '\n');
  EXPECT_EQ(stream_getc(s), -1);
}

// What a stream can still give bounds what a header may claim: exact for a
// window or a whole file (a peeked byte included), unknown for a source that
// is not a regular file.
TEST_F(StreamWindow, BytesLeftFollowTheWindowAndThePeekedByte) {
  StreamBox s;
  open(s);
  EXPECT_EQ(stream_bytes_left(s), 10);
  EXPECT_EQ(stream_peekc(s), 'a');
  EXPECT_EQ(stream_bytes_left(s), 10);
  stream_getc(s);
  EXPECT_EQ(stream_bytes_left(s), 9);
  char buf[32];
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 9);
  EXPECT_EQ(stream_bytes_left(s), 0);

  StreamBox whole;
  ASSERT_EQ(stream_open_file(whole, path_.c_str(), "rb", 0, 0), 1);
  EXPECT_EQ(stream_read(whole, buf, 6), 6);
  // HEAD, the entry and the tail make 4 + 10 + 10 = 24 bytes; after reading 6, 18 remain.
  EXPECT_EQ(stream_bytes_left(whole), 4 + 10 + 10 - 6);

  char text[] = "hello";
  StreamBox memory;
  // fmemopen gives a FILE with no file descriptor behind it, so there is no regular file whose
  // size could be asked.
  ASSERT_EQ(stream_attach(memory, fmemopen(text, 5, "rb"), 0, STREAM_WHOLE_FILE, 0, 0), 1);
  EXPECT_EQ(stream_bytes_left(memory), -1);
}

TEST(StreamGzip, BytesLeftNeverFallBelowWhatIsStillToCome) {
  TempDir dir;
  // The long run of one letter compresses extremely well, so a few compressed bytes still stand
  // for a great many plain ones near the end.
  const std::string text = sample_text() + std::string(200000, 'z');
  Bytes gz = gz_member({}, text);
  std::string path = dir.file("t.gz", gz);
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 1, 0), 1);
  size_t delivered = 0;
  char buf[3000];
  for (;;) {
    const int64_t left = stream_bytes_left(s);
    // For gzip the answer is an upper estimate and may be too high, but never lower than the text
    // still to come; a caller that trusts it as a limit would otherwise reject good data.
    EXPECT_GE(left, (int64_t)(text.size() - delivered)) << delivered;
    // Deflate expands by at most 1032 to 1, which keeps the estimate within reach of the
    // compressed size.
    EXPECT_LE(left, (int64_t)gz.size() * 1032 + 1 + 9 * 1032) << delivered;
    const int got = stream_read(s, buf, delivered % 2 ? 1 : (int)sizeof buf);
    if (got <= 0)
      break;
    delivered += (size_t)got;
  }
  EXPECT_EQ(delivered, text.size());
  EXPECT_LE(stream_bytes_left(s), 1);
}

TEST(StreamGets, LongLinesEmptyFileLastLine) {
  TempDir dir;
  std::string path = dir.file("lines", std::string(10, 'x') + "\nlast");
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 0, 0), 1);
  // Four characters and a terminator fit, so ten x and a newline arrive as 4, 4 and "xx\n". The
  // newline comes only with the last piece, which is how a caller can tell that a line was split.
  char line[5];
  const char *pieces[] = {"xxxx", "xxxx", "xx\n", "last"};
  for (const char *want : pieces) {
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr) << want;
    EXPECT_STREQ(line, want);
  }
  EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);

  std::string empty = dir.file("empty", "");
  StreamBox e;
  ASSERT_EQ(stream_open_file(e, empty.c_str(), "rb", 0, 0), 1);
  EXPECT_EQ(stream_gets(e, line, sizeof line), nullptr);
  EXPECT_EQ(stream_getc(e), -1);
  // With size 0 there is no room even for the terminator, so nothing can be returned.
  EXPECT_EQ(stream_gets(e, line, 0), nullptr);
}

TEST(StreamWrite, WritesAndCloseStatus) {
  TempDir dir;
  std::string path = dir.path("w.txt");
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "wb", 0, 0), 1);
  EXPECT_EQ(stream_putc(s, 'A'), 1);
  EXPECT_GE(stream_puts(s, "bc"), 0);
  EXPECT_EQ(stream_write(s, "de", 2), 2);
  EXPECT_EQ(stream_write(s, "zz", -1), 0);
  // The result is the number of characters written: "42-x" and the newline make 5.
  EXPECT_EQ(stream_printf(s, "%d-%s\n", 42, "x"), 5);
  // Success is 0 for a flush but 1 for a close.
  EXPECT_EQ(stream_flush(s), 0);
  EXPECT_EQ(stream_close(s), 1);
  StreamBox r;
  ASSERT_EQ(stream_open_file(r, path.c_str(), "rb", 0, 0), 1);
  EXPECT_EQ(read_all_getc(r), "Abcde42-x\n");
  // Layers are for reading only.
  StreamBox g;
  EXPECT_EQ(stream_open_file(g, path.c_str(), "wb", 1, 0), 0);
  EXPECT_EQ(stream_open_file(g, path.c_str(), "r+b", 0, 1), 0);
}

TEST(StreamWrite, FullDiskIsReportedByClose) {
  StreamBox s;
  if (!stream_open_file(s, "/dev/full", "wb", 0, 0)) GTEST_SKIP() << "no /dev/full";
  std::string text(100, 'x');
  stream_write(s, text.data(), (int)text.size());  // buffered: looks fine yet
  // The 100 bytes reach the device only when the close flushes them, and /dev/full then fails the
  // write. A caller that ignores this result would not learn of the loss.
  EXPECT_EQ(stream_close(s), 0);
  // The record is released even when the close reports a failure.
  EXPECT_EQ(s->file, nullptr);
  EXPECT_EQ(stream_close(s), 1);  // a closed record has nothing to report
}

// ---- Scrambled layer -----------------------------------------------------------

const unsigned char kTestKey[32] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
    0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a,
    0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
// The same key as hex digits, the form the environment variable takes. LoadKeyWipesOnFailure
// compares the two, so they must be changed together.
const char kTestKeyHex[] =
    "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const unsigned char kTestIv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Gives each test a known key through QV_SCRAM_KEY and puts the caller's own environment back
// afterwards. The variables belong to the whole process, so a value left behind would reach later
// tests.
class StreamScram : public ::testing::Test {
 protected:
  void SetUp() override {
    save("QV_SCRAM_KEY", &key_);
    save("QV_SCRAM_KEY_FILE", &key_file_);
    setenv("QV_SCRAM_KEY", kTestKeyHex, 1);
    // Unset, so that a key file from the caller's environment plays no part.
    unsetenv("QV_SCRAM_KEY_FILE");
  }
  void TearDown() override {
    restore("QV_SCRAM_KEY", key_);
    restore("QV_SCRAM_KEY_FILE", key_file_);
  }
  static void save(const char *name, std::unique_ptr<std::string> *out) {
    // The pointer stays null when the variable was not set, which keeps that case apart from one
    // set to an empty string.
    if (const char *v = getenv(name)) *out = std::make_unique<std::string>(v);
  }
  static void restore(const char *name, const std::unique_ptr<std::string> &v) {
    if (v) setenv(name, v->c_str(), 1); else unsetenv(name);
  }
  std::string scrambled(const std::string &name, const std::string &plain) {
    return dir_.file(name, scram_encode(kTestKey, kTestIv, plain.data(), (int)plain.size()));
  }
  static bool opens(const std::string &path) {
    StreamBox s;
    return stream_open_file(s, path.c_str(), "rb", 0, 1) == 1;
  }
  TempDir dir_;
  std::unique_ptr<std::string> key_, key_file_;
};

TEST_F(StreamScram, FormatLayout) {
  Bytes b = scram_encode(kTestKey, kTestIv, "hello", 5);
  // Five bytes are padded to one block of 16, so 48 + 16 = 64. An empty text gets no block at all
  // and takes 48 bytes.
  ASSERT_EQ(b.size(), 64u);  // 48 + one padded block
  EXPECT_EQ(memcmp(b.data(), "QVSCRAM1", 8), 0);
  // The plain length starts here with its low byte; the four bytes from 12 on must be zero, and
  // the IV starts at 16.
  EXPECT_EQ(b[8], 5);
  EXPECT_EQ(b[12] | b[13] | b[14] | b[15], 0);
  EXPECT_EQ(memcmp(b.data() + 16, kTestIv, 16), 0);
  EXPECT_EQ(scram_encode(kTestKey, kTestIv, "hello", 5), b);  // deterministic
  EXPECT_EQ(scram_encode(kTestKey, kTestIv, "", 0).size(), 48u);
}

TEST_F(StreamScram, RightKeyReads) {
  const std::string text = sample_text();
  // Lengths on both sides of the 16-byte block, where padding must not leak into the text.
  for (size_t len : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), text.size()}) {
    std::string plain = text.substr(0, len);
    std::string path = scrambled("f.scram", plain);
    StreamBox s;
    ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 0, 1), 1) << len;
    EXPECT_EQ(stream_is_scrambled(s), 1);
    EXPECT_EQ(stream_seek(s, 0), 0);
    EXPECT_EQ(read_all_getc(s), plain) << len;
    // A second stream is needed, as the first is used up and a scrambled stream refuses to seek.
    StreamBox b;
    ASSERT_EQ(stream_open_file(b, path.c_str(), "rb", 0, 1), 1) << len;
    EXPECT_EQ(read_all_blocks(b, 1000), plain) << len;
  }
}

TEST_F(StreamScram, BytesLeftAreThePlainBytesNotYetRead) {
  const std::string plain = sample_text().substr(0, 1000);
  std::string path = scrambled("b.scram", plain);
  StreamBox s;
  ASSERT_EQ(stream_open_file(s, path.c_str(), "rb", 0, 1), 1);
  // 1000 bytes are padded to 1008 on disk, so an answer taken from the file's size would be too
  // large.
  EXPECT_EQ(stream_bytes_left(s), 1000);
  char buf[333];
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 333);
  EXPECT_EQ(stream_bytes_left(s), 1000 - 333);
}

TEST_F(StreamScram, GzipInsideScrambledInsideContainer) {
  const std::string text = sample_text();
  Bytes gz = gz_member({.name = "x"}, text);
  // The layers go on from the inside out: gzip first, then scrambling, then the container. Reading
  // undoes them in reverse, starting with the window.
  Bytes scram = scram_encode(kTestKey, kTestIv, gz.data(), (int)gz.size());
  Bytes container = {'h', 'e', 'a', 'd'};
  container.insert(container.end(), scram.begin(), scram.end());
  container.insert(container.end(), 100, 'T');
  std::string path = dir_.file("c.saf", container);
  StreamBox s;
  ASSERT_EQ(stream_open_window(s, path.c_str(), 4, (int)scram.size(), 1, 1), 1);
  EXPECT_EQ(stream_is_scrambled(s), 1);
  EXPECT_EQ(read_all_blocks(s, 777), text);
  // The plain length must fit the window.
  StreamBox small;
  // One byte less cuts the last scrambled block, which must be found at the open and not during
  // reading.
  EXPECT_EQ(stream_open_window(small, path.c_str(), 4, (int)scram.size() - 1, 1, 1), 0);
}

TEST_F(StreamScram, FailuresTable) {
  std::string good = scrambled("good.scram", "some secret text\n");
  Bytes bytes = scram_encode(kTestKey, kTestIv, "some secret text\n", 17);
  // The 17 plain bytes fill two blocks, so the file has 48 + 32 = 80 bytes and this one 79.
  Bytes truncated(bytes.begin(), bytes.end() - 1);
  Bytes bad_magic = bytes;
  bad_magic[0] ^= 1;
  Bytes long_length = bytes;
  long_length[9] = 1;  // claims 256 + 17 bytes
  Bytes reserved = bytes;
  reserved[13] = 1;
  // Blanks before the key and a newline after it are allowed in a key file; a key of 63 digits is
  // not.
  std::string keyfile = dir_.file("key", std::string("  ") + kTestKeyHex + "\n");
  std::string badkeyfile = dir_.file("badkey", std::string(kTestKeyHex).substr(0, 63) + "\n");

  struct Case {
    const char *what;
    std::string path;
    const char *key;       // QV_SCRAM_KEY, or NULL to unset it
    const char *key_file;  // QV_SCRAM_KEY_FILE, or NULL to unset it
    bool opens;
  };
  const std::string junk_key = std::string(kTestKeyHex) + "00";
  // Differs from the right key in its first digit only. It must be refused at the open, before a
  // byte of text is handed out.
  const char *wrong = "10112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  const Case cases[] = {
      {"right key", good, kTestKeyHex, nullptr, true},
      {"upper-case key", good,
       "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0", nullptr, true},
      {"key file", good, nullptr, keyfile.c_str(), true},
      {"wrong key", good, wrong, nullptr, false},
      {"no key", good, nullptr, nullptr, false},
      {"short key", good, "0011", nullptr, false},
      {"key with junk", good, junk_key.c_str(), nullptr, false},
      {"bad key file", good, nullptr, badkeyfile.c_str(), false},
      {"missing key file", good, nullptr, "/nonexistent/qv/key", false},
      {"truncated", dir_.file("t.scram", truncated), kTestKeyHex, nullptr, false},
      {"header only", dir_.file("h.scram", Bytes(bytes.begin(), bytes.begin() + 32)),
       kTestKeyHex, nullptr, false},
      {"empty", dir_.file("e.scram", ""), kTestKeyHex, nullptr, false},
      {"bad magic", dir_.file("m.scram", bad_magic), kTestKeyHex, nullptr, false},
      {"length past the file", dir_.file("l.scram", long_length), kTestKeyHex, nullptr, false},
      {"reserved word set", dir_.file("r.scram", reserved), kTestKeyHex, nullptr, false},
  };
  for (const Case &c : cases) {
    // Both variables are set or removed for each row, so no key is left over from the row before.
    // TearDown restores them at the end.
    if (c.key) setenv("QV_SCRAM_KEY", c.key, 1); else unsetenv("QV_SCRAM_KEY");
    if (c.key_file) setenv("QV_SCRAM_KEY_FILE", c.key_file, 1); else unsetenv("QV_SCRAM_KEY_FILE");
    StreamBox s;
    EXPECT_EQ(stream_open_file(s, c.path.c_str(), "rb", 0, 1), c.opens ? 1 : 0) << c.what;
    if (c.opens) {
      EXPECT_EQ(read_all_getc(s), "some secret text\n") << c.what;
    } else {
      EXPECT_EQ(s->file, nullptr) << c.what;
    }
  }
}

TEST_F(StreamScram, LoadKeyWipesOnFailure) {
  unsigned char key[32];
  ASSERT_EQ(scram_load_key(key), 1);
  EXPECT_EQ(memcmp(key, kTestKey, 32), 0);
  setenv("QV_SCRAM_KEY", "zz", 1);
  // Filled with non-zero bytes first, so that zeros afterwards can only come from the failed load.
  memset(key, 0xab, sizeof key);
  EXPECT_EQ(scram_load_key(key), 0);
  // The OR is 0 only if the first and the last byte were both cleared.
  EXPECT_EQ(key[0] | key[31], 0);
}

}  // namespace
