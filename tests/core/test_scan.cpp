/*
 * Feeds literal text to stream_scanf and compares three results: the returned count, the values
 * left in the targets, and the byte that a following stream_getc gives. Each input goes into a
 * temporary file wrapped by TextStream; run picks target types from the row's Kind, makes the call
 * and renders the targets as text. The large table covers literals, integers, strings, sets, %n
 * and floats. Separate tests pin float values at three widths, scans mixed with other stream
 * calls, and very long inputs. Table rows are independent, because each one builds its own stream
 * and its own targets.
 */
#include "core/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A stream over the given bytes (a temporary file), closed at the end.
struct TextStream {
  std::unique_ptr<Stream> s = std::make_unique<Stream>();
  explicit TextStream(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // The rewind does two jobs: it returns to the first byte, and it makes the change from writing
    // to reading legal on one FILE, for which C demands a flush or a reposition.
    rewind(f);
    // The stream covers the file from offset 0 to its end, with the gzip and scrambled layers off.
    // From here on the FILE belongs to the stream, so nothing in this struct calls fclose.
    stream_attach(s.get(), f, 0, STREAM_WHOLE_FILE, 0, 0);
  }
  // The destructor body runs before the member s is destroyed, so stream_close still sees a live
  // record.
  ~TextStream() { stream_close(s.get()); }
  // Lets a test pass the object straight to functions that take a Stream pointer.
  operator Stream *() { return s.get(); }
};

// Which targets a row's format stores into.
enum Kind {
  II,   // int, int
  SS,   // char[16], char[16]
  SN,   // char[16], int
  C8,   // char[8] pre-filled with '~' (shows a missing terminator)
  F1,   // float
  F5,   // float[5]
  D1,   // double
  LD,   // long double
  H1,   // short
  HH,   // signed char
  L1,   // long
  LL,   // long long
};

// One call and all that can be observed after it. Rendering the targets to text lets rows with
// different target types share one table.
struct Case {
  const char *format;
  const char *input;
  Kind kind;
  // A literal that does not match gives -1 even when a value was stored before it, as with "%d,%d"
  // on "1;2". A conversion that meets a wrong byte gives the count so far, so "%d" on "abc" gives
  // 0.
  int result;
  const char *stored;  // the targets rendered and joined with '|'
  // Shows how much input the call consumed: a byte that stopped the scan must still be there to
  // read, and -1 means the input was used up.
  int next;            // the byte a following stream_getc returns
};

// One numeric target, rendered with print.
template <class T>
std::string one(Stream *s, const char *format, const char *print, int *result) {
  // The row's Kind must agree with its format, since only an address is handed over: %lf paired
  // with a float target would ask for an eight-byte store into four bytes.
  T a = -7;
  *result = stream_scanf(s, format, &a);
  // The longest rendering is a long double under %.20Lg: a sign, 20 digits, a point and an
  // exponent like e+4932 make 28 characters.
  char out[64];
  snprintf(out, sizeof out, print, a);
  return out;
}

// A small integer followed by a guard that a too-wide store would change.
template <class T>
std::string narrow(Stream *s, const char *format, T guard, int *result) {
  // The guard lies directly behind the target. With %hd, 70000 is 0x11170, so the target keeps
  // 0x1170, which is 4464, and the guard 0x5a5a must still print as 23130. A four-byte store on a
  // little-endian machine would turn the guard into 1.
  T a[2] = {-7, guard};
  *result = stream_scanf(s, format, &a[0]);
  // A signed char is promoted to int here, so it prints as a number and not as a character.
  return std::to_string(a[0]) + "|" + std::to_string(a[1]);
}

// Untouched targets show as -7 (numbers) or "~" (strings).
std::string run(const Case &c, Stream *s, int *result) {
  char out[256];
  // Each Kind has a case that either fills out or returns directly. A new Kind needs its own case,
  // or the final return would read a buffer that nobody filled.
  switch (c.kind) {
    case II: {
      // Both addresses are passed even when the format converts one value; the spare target keeps
      // its -7, hence expectations such as "5|-7".
      int a = -7, b = -7;
      *result = stream_scanf(s, c.format, &a, &b);
      snprintf(out, sizeof out, "%d|%d", a, b);
      break;
    }
    case SS: {
      // Sixteen bytes hold 15 characters and the terminator, so %15s and %15[ are the widest
      // conversions a row of this kind may use.
      char a[16] = "~", b[16] = "~";
      *result = stream_scanf(s, c.format, a, b);
      snprintf(out, sizeof out, "%s|%s", a, b);
      break;
    }
    case SN: {
      char a[16] = "~";
      int n = -7;
      *result = stream_scanf(s, c.format, a, &n);
      snprintf(out, sizeof out, "%s|%d", a, n);
      break;
    }
    case C8: {
      // The ninth byte is the array's own terminator, so the buffer can be printed even though %c
      // adds none. After %5c on "a b\ncd" the three remaining tildes show that exactly five bytes
      // were written.
      char a[9] = "~~~~~~~~";
      *result = stream_scanf(s, c.format, a);
      snprintf(out, sizeof out, "%s", a);
      break;
    }
    case F1: return one<float>(s, c.format, "%g", result);
    case F5: {
      float a[5] = {-7, -7, -7, -7, -7};
      *result = stream_scanf(s, c.format, &a[0], &a[1], &a[2], &a[3], &a[4]);
      snprintf(out, sizeof out, "%g|%g|%g|%g|%g", a[0], a[1], a[2], a[3], a[4]);
      break;
    }
    case D1: return one<double>(s, c.format, "%.17g", result);
    case LD: return one<long double>(s, c.format, "%.20Lg", result);
    case H1: return narrow<short>(s, c.format, 0x5a5a, result);
    case HH: return narrow<signed char>(s, c.format, 0x5a, result);
    case L1: return one<long>(s, c.format, "%ld", result);
    case LL: return one<long long>(s, c.format, "%lld", result);
  }
  return out;
}

// Some rows show input that is consumed without giving a value: "%i" on "0x" returns 0 with
// nothing left, because the prefix was read before a digit proved absent. The prefix counts only
// for %i; "%x" on "0x1F" reads the 0 and stops at 'x'. A sign counts towards the width, so "%3d"
// on "-12345" takes "-12".
TEST(StreamScanf, Table) {
  // Integers wrap modulo the target's size instead of saturating. 4294967297 is 2^32 + 1 and gives
  // 1; the row of 23 nines is 10^23 - 1, whose low 32 bits are 4135583743, or -159383553 as a
  // signed int.
  const Case cases[] = {
      // Return values and literals.
      {"%d %d", "12 x", II, 1, "12|-7", 'x'},
      {"%d,%d", "1;2", II, -1, "1|-7", ';'},
      {"%d,%d", "1", II, -1, "1|-7", -1},
      {"%d,%d", "1,", II, 1, "1|-7", -1},
      {"%d,%d", "1,2", II, 2, "1|2", -1},
      {"%d", "", II, -1, "-7|-7", -1},
      {"%d", " \n\t\r\v\f ", II, -1, "-7|-7", -1},
      {"%d", "abc", II, 0, "-7|-7", 'a'},
      {"%d ", "5", II, 1, "5|-7", -1},
      {"%d", "255\n\x01", II, 1, "255|-7", '\n'},  // image header: one byte left
      {"ct03 %d ", "ct03 7 \n", II, 1, "7|-7", -1},
      {"ct03 %d ", "ct04 7", II, -1, "-7|-7", '4'},
      {"%d%%", "50%", II, 1, "50|-7", -1},
      {"%d%%", "50 %", II, -1, "50|-7", ' '},
      {"%d %y %d", "1 2 3", II, 1, "1|-7", '2'},  // unknown conversion stops
      {"%d %", "1 2", II, 1, "1|-7", '2'},        // format ends in a directive
      // Integers.
      {"%i", "010", II, 1, "8|-7", -1},
      {"%i", "0x10", II, 1, "16|-7", -1},
      {"%i", "+0x1f", II, 1, "31|-7", -1},
      {"%i", "-017", II, 1, "-15|-7", -1},
      {"%i", "0x", II, 0, "-7|-7", -1},
      {"%i", "0xg", II, 0, "-7|-7", 'g'},
      {"%i", "x1", II, 0, "-7|-7", 'x'},
      {"%d", "010", II, 1, "10|-7", -1},
      {"%3d", "12345", II, 1, "123|-7", '4'},
      {"%3d", "-12345", II, 1, "-12|-7", '3'},
      {"%1d", "-5", II, 0, "-7|-7", '5'},  // the sign used up the width
      {"%d", "-x", II, 0, "-7|-7", 'x'},
      {"%d", "-", II, 0, "-7|-7", -1},
      {"%d", "  +42", II, 1, "42|-7", -1},
      {"%x", "0x1F", II, 1, "0|-7", 'x'},
      {"%X", "1fZ", II, 1, "31|-7", 'Z'},
      {"%o", "0778", II, 1, "63|-7", '8'},
      {"%*d %d", "1 2", II, 1, "2|-7", -1},
      // Wrap in unsigned arithmetic, and full-width targets.
      {"%d", "4294967297", II, 1, "1|-7", -1},
      {"%d", "2147483648", II, 1, "-2147483648|-7", -1},
      {"%d", "-2147483648", II, 1, "-2147483648|-7", -1},
      {"%d", "99999999999999999999999", II, 1, "-159383553|-7", -1},
      {"%hd", "70000", H1, 1, "4464|23130", -1},
      {"%hhd", "300", HH, 1, "44|90", -1},
      {"%ld", "-9000000000", L1, 1, "-9000000000", -1},
      {"%lx", "ffffffffff", L1, 1, "1099511627775", -1},
      {"%lld", "9223372036854775807", LL, 1, "9223372036854775807", -1},
      {"%Ld", "-9223372036854775808", LL, 1, "-9223372036854775808", -1},
      {"%qd", "12345678901", LL, 1, "12345678901", -1},
      // Strings, characters and sets.
      {"%4s%15s", "abcdefg", SS, 2, "abcd|efg", -1},
      {"%15s", "  ", SS, -1, "~|~", -1},
      {"%15s%n", "  abc", SN, 1, "abc|5", -1},
      {"%5c", "a b\ncd", C8, 1, "a b\nc~~~", 'd'},
      {"%5c", "abc", C8, -1, "abc~~~~~", -1},
      {"%c", " x", C8, 1, " ~~~~~~~", 'x'},
      {" %c", " x", C8, 1, "x~~~~~~~", -1},
      {"%15[^\n]", "\nx", SS, 0, "~|~", '\n'},
      {"%15[^\n]", "", SS, -1, "~|~", -1},
      {" %1[#]%*[^\n]", "#\nrest", SS, 1, "#|~", '\n'},
      {" %1[#]%*[^\n]", "  # comment\nrest", SS, 1, "#|~", '\n'},
      {" %1[#]%*[^\n]", "data", SS, 0, "~|~", 'd'},
      {"%9[^,],%9s", "ab,cd", SS, 2, "ab|cd", -1},
      {"%9[a-c0-9]", "ab3cz", SS, 1, "ab3c|~", 'z'},
      {"%9[a-]", "a-b", SS, 1, "a-|~", 'b'},
      {"%9[]a]", "]a]b", SS, 1, "]a]|~", 'b'},
      {"%9[^]a]", "xy]", SS, 1, "xy|~", ']'},
      {"%2[a-z]%9s", "abcd", SS, 2, "ab|cd", -1},
      {"%5[abc", "abcd", SS, 0, "abc|~", 'd'},  // unterminated set: count at once
      // No width for %s or %[: nothing is stored and the call stops.
      {"%s", "abc", SS, 0, "~|~", 'a'},
      {"%d %s", "1 abc", II, 1, "1|-7", 'a'},
      {"%[a-z]", "abc", SS, 0, "~|~", 'a'},
      {"%*s %4s", "abc defg", SS, 1, "defg|~", -1},
      {"%*[a-z]%3s", "abc123", SS, 1, "123|~", -1},
      // %n.
      {"%d%n", "12 ", II, 1, "12|2", ' '},
      {"%n", "abc", II, 0, "0|-7", 'a'},
      {"%*d%n%d", "7 8", II, 1, "1|8", -1},
      // Floats.
      {"%f", "1.5e3", F1, 1, "1500", -1},
      {"%f", "-.5", F1, 1, "-0.5", -1},
      {"%f", ".", F1, 1, "0", -1},
      {"%f", "e5", F1, 0, "-7", -1},
      {"%f", "1.2.3", F1, 1, "1.2", '.'},
      {"%f", "2e", F1, 1, "2", -1},
      {"%f", "2e+", F1, 1, "2", -1},
      {"%f", "25E-1x", F1, 1, "2.5", 'x'},
      {"%3f", "1.2345", F1, 1, "1.2", '3'},
      {"%2f", "1e5", F1, 1, "1", '5'},
      {"%f", "", F1, -1, "-7", -1},
      {"%hf", "0.5", F1, 1, "0.5", -1},
      {"%lf", "0.1", D1, 1, "0.10000000000000001", -1},
      {"%Lf", "0.25", LD, 1, "0.25", -1},
      {"%llf", "-2", LD, 1, "-2", -1},
      {"%*f %f", "1 2", F1, 1, "2", -1},
      {" [ %f %f %f ] %f %f ", " [ 1 2.5 -3 ] 4e1 .5\n", F5, 5, "1|2.5|-3|40|0.5", -1},
      {" [ %f %f %f ] %f %f ", " [ 1 2 3 4 5", F5, -1, "1|2|3|-7|-7", '4'},
      // The exponent saturates instead of overflowing or looping.
      {"%f", "1e99999999999999999999", F1, 1, "inf", -1},
      {"%f", "-1e99999999999999999999", F1, 1, "-inf", -1},
      {"%f", "1e-99999999999999999999", F1, 1, "0", -1},
      {"%lf", "1e400", D1, 1, "inf", -1},
      {"%lf", "1e-400", D1, 1, "0", -1},
      {"%Lf", "1e400", LD, 1, "1.0000000000000000001e+400", -1},
      // Zero stays zero however large the exponent (not 0 x infinity).
      {"%f", "0e9999", F1, 1, "0", -1},
      {"%lf", "-0.000e+5000", D1, 1, "-0", -1},
      {"%Lf", "0e99999999999", LD, 1, "0", -1},
      {"%f", ".e4933", F1, 1, "0", -1},
  };
  for (const Case &c : cases) {
    // A new stream for each row keeps unread bytes of one row out of the next.
    TextStream s(c.input);
    int result = 0;
    std::string stored = run(c, s, &result);
    std::string what = std::string("'") + c.format + "' on '" + c.input + "'";
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(stored, c.stored) << what;
    // This must come after run, since it reads on from the place where the scan stopped.
    EXPECT_EQ(stream_getc(s), c.next) << what;
  }
}

TEST(StreamScanf, FloatsExactAcrossWidths) {
  // Our own algorithm, not the C library's: these are the bits it must give.
  struct Case {
    const char *input;
    float f;
    double d;
    long double ld;
  };
  // Hexadecimal literals fix the bits without a decimal conversion by the compiler. The long
  // double column carries 16 hex digits, the 64-bit significand of the x87 format. 1e400 is
  // infinite as float and double but finite as long double, while 1e-4950 is expected to read as
  // zero at all three widths.
  const Case cases[] = {
      {"0.1", 0x1.99999ap-4f, 0x1.999999999999ap-4, 0xc.ccccccccccccccdp-7L},
      {"1e-5", 0x1.4f8b58p-17f, 0x1.4f8b588e368f1p-17, 0xa.7c5ac471b478423p-20L},
      {"-3.25", -0x1.ap+1f, -0x1.ap+1, -0xdp-2L},
      {"9.81", 0x1.39eb86p+3f, 0x1.39eb851eb851fp+3, 0x9.cf5c28f5c28f5c2p+0L},
      {"0.3", 0x1.333334p-2f, 0x1.3333333333333p-2, 0x9.99999999999999ap-5L},
      {"2.5e-3", 0x1.47ae14p-9f, 0x1.47ae147ae147bp-9, 0xa.3d70a3d70a3d70ap-12L},
      {"0.0078125", 0x1p-7f, 0x1p-7, 0x8p-10L},
      {"32", 0x1p+5f, 0x1p+5, 0x8p+2L},
      {"123456789.987654321", 0x1.d6f346p+26f, 0x1.d6f3457f35ba8p+26,
       0xe.b79a2bf9add3c0ep+23L},
      {"6.02214076e23", 0x1.fe185cp+78f, 0x1.fe185ca57c517p+78, 0xf.f0c2e52be28b98cp+75L},
      {"3.4028235e38", 0x1.fffffep+127f, 0x1.fffffe54daff8p+127, 0xf.fffff2a6d7fc1bfp+124L},
      {"1e400", INFINITY, INFINITY, 0xd.a763fc8cb9ff9e7p+1325L},
      {"1e-400", 0.0f, 0.0, 0x9.5fe7e07c91efaf9p-1332L},
      {"1e4932", INFINITY, INFINITY, 0xd.72cb2a95c7ef6cep+16380L},
      {"1e-4950", 0.0f, 0.0, 0.0L},
  };
  for (const Case &c : cases) {
    std::string in = c.input;
    // The same text three times, so that one call converts it once at each width.
    TextStream s(in + " " + in + " " + in);
    float f = -7;
    double d = -7;
    long double ld = -7;
    // Fatal, because the comparisons below mean nothing unless all three targets were stored.
    ASSERT_EQ(stream_scanf(s, "%f %lf %Lf", &f, &d, &ld), 3) << c.input;
    // Comparing bytes is stricter than ==, which would accept -0 for 0.
    EXPECT_EQ(memcmp(&f, &c.f, sizeof f), 0) << c.input << " float " << f;
    EXPECT_EQ(memcmp(&d, &c.d, sizeof d), 0) << c.input << " double " << d;
    // Compared by value, because an 80-bit long double is stored with padding bytes whose content
    // is not defined; memcmp would look at those too.
    EXPECT_EQ(ld, c.ld) << c.input << " long double";
  }
}

TEST(StreamScanf, CommentSkippingAndMixedReads) {
  TextStream s("# first\n  # second\n\nP6 2 1 255\n\x01\x02\x03\x04\x05\x06");
  // Room for the single '#' that %1[#] stores, and its terminator.
  char hash[2];
  // Each pass skips white space, stores one '#' and drops the rest of that line up to its newline,
  // which the leading space of the next pass eats. At "P6" the set does not match, so the call
  // returns 0 and leaves the 'P' unread.
  int comments = 0;
  while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) comments++;
  EXPECT_EQ(comments, 2);
  int w = 0, h = 0, max = 0;
  ASSERT_EQ(stream_scanf(s, " P6 %d %d %d", &w, &h, &max), 3);
  EXPECT_EQ(stream_getc(s), '\n');  // exactly one byte before the pixels
  unsigned char px[8];
  // An image of 2 by 1 pixels with three bytes each leaves 6 bytes, so a request for 8 comes back
  // short.
  EXPECT_EQ(stream_read(s, px, 8), 6);
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[5], 6);
}

TEST(StreamScanf, ReadIntAndSkipComments) {
  TextStream s("  # one\n#two\n 42 x");
  stream_skip_comments(s);
  EXPECT_EQ(stream_read_int(s), 42);
  // INT_MIN marks a failed read. The blank before the 'x' is skipped but the 'x' itself stays, as
  // the next line checks.
  EXPECT_EQ(stream_read_int(s), INT_MIN);
  EXPECT_EQ(stream_getc(s), 'x');
}

TEST(StreamScanf, LongInputsEndWithoutHang) {
  // A million digits: width limits and saturation keep every loop bounded.
  std::string digits(999000, '9');
  // The first number is 1e-200001, which becomes 0. The second is 999000 nines with exponent
  // -999999, in truth about 1e-999. The third makes %lld wrap over and over; only its end is
  // checked, not its value.
  TextStream s("0." + std::string(200000, '0') + "1 " + digits + "e-999999 " + digits);
  double tiny = -1, huge = -1;
  long long big = 0;
  ASSERT_EQ(stream_scanf(s, "%lf %lf %lld", &tiny, &huge, &big), 3);
  EXPECT_EQ(tiny, 0.0);
  // The digits alone are far beyond the range of a double, so which special value comes out is
  // left open; a finite non-zero result would be wrong.
  EXPECT_TRUE(std::isnan(huge) || huge == 0.0 || std::isinf(huge));
  EXPECT_EQ(stream_getc(s), -1);
}

}  // namespace
