// Formatted input over a Stream. Floats use our own extended-precision
// accumulation and power table rather than strtod, so a physics input parses
// to the same bits on every machine.
#include "core/scan.h"

#include <climits>
#include <cstdint>

namespace {

// Also the cap that stream_vscanf puts on a written width, which keeps the int counters far from
// overflow.
constexpr int NO_LIMIT = 1000000;  // width 0 of a conversion

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Peeks before taking, so the first byte that is not white space stays in the stream for the next
// conversion.
void skip_space(Stream *s) {
  for (int c = stream_peekc(s); c >= 0 && is_space(c); c = stream_peekc(s))
    stream_getc(s);
}

// 0..35 for '0'-'9', 'a'-'z', 'A'-'Z'; -1 otherwise.
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Bytes consumed since `start`; a pushed-back byte was counted but not used.
int consumed(const Stream *s, int start) {
  return s->position - (s->pushed_back != -1 ? 1 : 0) - start;
}

// Stores an integer into the target of the size the flags name. C++20
// defines the narrowing as wrapping, so the wrap is in unsigned arithmetic.
void store_int(va_list *args, int flags, uint64_t value) {
  if (flags & SCAN_CHAR)
    *va_arg(*args, signed char *) = (signed char)value;
  else if (flags & SCAN_SHORT)
    *va_arg(*args, short *) = (short)value;
  else if (flags & SCAN_LONGLONG)
    *va_arg(*args, long long *) = (long long)value;
  else if (flags & SCAN_LONG)
    *va_arg(*args, long *) = (long)value;
  else
    *va_arg(*args, int *) = (int)(uint32_t)value;
}

// %s: non-white-space bytes. Returns 1, or -1 at the end of the input.
int scan_string(Stream *s, va_list *args, int width, int flags) {
  skip_space(s);
  if (stream_peekc(s) < 0) return -1;
  char *dest = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
  int limit = width ? width : NO_LIMIT;
  int n = 0;
  while (n < limit) {
    int c = stream_peekc(s);
    if (c < 0 || is_space(c)) break;
    stream_getc(s);
    if (dest) dest[n] = (char)c;
    n++;
  }
  if (dest) dest[n] = 0;
  return 1;
}

// %c: exactly width bytes, no terminating zero.
int scan_chars(Stream *s, va_list *args, int width, int flags) {
  char *dest = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
  int limit = width ? width : 1;
  for (int i = 0; i < limit; i++) {
    int c = stream_getc(s);
    if (c < 0) return -1;
    if (dest) dest[i] = (char)c;
  }
  return 1;
}

// %[: parses the set starting after '['; *format moves past the ']', or to
// the format's end, which *unterminated reports.
int scan_set(Stream *s, va_list *args, const char **format, int width,
             int flags, bool *unterminated) {
  const unsigned char *p = (const unsigned char *)*format;
  bool invert = false;
  if (*p == '^') {
    invert = true;
    p++;
  }
  bool in_set[256] = {};
  // A ']' directly after '[' or '[^' is a member of the set, not its end.
  if (*p == ']') {
    in_set[(unsigned char)']'] = true;
    p++;
  }
  while (*p && *p != ']') {
    // A '-' forms a range only between two characters; first or last in the set it stands for
    // itself. The counter is an int so that a range ending at 255 can finish.
    if (p[1] == '-' && p[2] && p[2] != ']') {
      for (int v = p[0]; v <= p[2]; v++) in_set[v] = true;
      p += 3;
    } else {
      in_set[*p++] = true;
    }
  }
  *unterminated = *p == 0;
  *format = (const char *)(*p ? p + 1 : p);

  char *dest = (flags & SCAN_SUPPRESS) ? nullptr : va_arg(*args, char *);
  int limit = width ? width : NO_LIMIT;
  int n = 0;
  int c = 0;
  while (n < limit) {
    c = stream_peekc(s);
    // Stops at a non-member of a plain set or a member of an inverted one. The end of input is
    // tested first because a negative c must not index the table.
    if (c < 0 || in_set[c] == invert) break;
    stream_getc(s);
    if (dest) dest[n] = (char)c;
    n++;
  }
  if (n == 0) return c < 0 ? -1 : 0;  // the target stays untouched
  if (dest) dest[n] = 0;
  return 1;
}

// A byte count for %n goes through store_int, so it honours the same size flags.
void store_count(va_list *args, int flags, int value) {
  if (flags & SCAN_SUPPRESS) return;
  store_int(args, flags, (uint64_t)(int64_t)value);
}

// 10^(2^k) for k = 0..12; the literals are rounded once by the compiler.
constexpr long double kPow10[13] = {1e1L,   1e2L,   1e4L,   1e8L,   1e16L,
                                    1e32L,  1e64L,  1e128L, 1e256L, 1e512L,
                                    1e1024L, 1e2048L, 1e4096L};

// Multiplies the table entries for the set bits of the exponent, which must not be negative;
// callers pass the magnitude. For 10000 it takes 10^4096 twice, then 10^1024, 10^512, 10^256 and
// 10^16.
long double pow10_of(int exponent) {
  long double p = 1.0L;
  while (exponent > 4095) {
    p *= kPow10[12];
    exponent -= 4096;
  }
  for (int k = 11; k >= 0; k--)
    if (exponent & (1 << k)) p *= kPow10[k];
  return p;
}

// Consumes a '+' or '-' when the width allows; true for '-'.
bool take_sign(Stream *s, int *used, int limit) {
  if (*used >= limit) return false;
  int c = stream_peekc(s);
  if (c != '-' && c != '+') return false;
  stream_getc(s);
  (*used)++;
  return c == '-';
}

int clamp_exponent(long e) {
  if (e > SCAN_EXP_LIMIT) return SCAN_EXP_LIMIT;
  if (e < -SCAN_EXP_LIMIT) return -SCAN_EXP_LIMIT;
  return (int)e;
}

}  // namespace

// Does not skip white space; stream_vscanf does that first. In base 0, "017" gives 15 and "0x1F"
// gives 31. The prefix counts against the width, so %3i on "0x1F" reads only "0x1" and gives 1.
int stream_scan_int(Stream *s, va_list *args, int base, int width, int flags) {
  int limit = width ? width : NO_LIMIT;
  int used = 0;
  if (stream_peekc(s) < 0) return -1;
  bool negative = take_sign(s, &used, limit);
  int c;
  int digits = 0;
  if (base == 0) {
    c = used < limit ? stream_peekc(s) : -1;
    if (c >= '1' && c <= '9') {
      base = 10;
    } else if (c == '0') {
      stream_getc(s);
      used++;
      // The leading zero already is a complete number, so a lone "0" converts. After an 'x' the
      // count starts again, because the prefix alone is no number.
      digits = 1;
      base = 8;
      if (used < limit) {
        c = stream_peekc(s);
        if (c == 'x' || c == 'X') {
          stream_getc(s);
          used++;
          digits = 0;
          base = 16;
        }
      }
    } else {
      return 0;
    }
  }
  uint64_t value = 0;
  while (used < limit) {
    int d = digit_value(stream_peekc(s));
    if (d < 0 || d >= base) break;
    stream_getc(s);
    used++;
    // Unsigned arithmetic, so too many digits wrap modulo 2^64 instead of overflowing.
    value = value * (uint64_t)base + (uint64_t)d;
    digits++;
  }
  if (digits == 0) return 0;
  if (negative) value = 0 - value;
  if (!(flags & SCAN_SUPPRESS)) store_int(args, flags, value);
  return 1;
}

// Collects all digits as one whole number and tracks the decimal point in the exponent. "1.25e3"
// gives m = 125 and exponent -2 + 3 = 1, so the value is 125 x 10.
int stream_scan_float(Stream *s, va_list *args, int width, int flags) {
  int limit = width ? width : NO_LIMIT;
  int used = 0;
  if (stream_peekc(s) < 0) return -1;
  bool negative = take_sign(s, &used, limit);
  int c;
  long double m = 0.0L;
  long exponent = 0;  // at most NO_LIMIT fraction digits: cannot overflow
  bool seen = false, point = false;
  while (used < limit) {
    c = stream_peekc(s);
    if (c >= '0' && c <= '9') {
      m = m * 10.0L + (long double)(c - '0');
      if (point) exponent--;
      seen = true;
    } else if (c == '.' && !point) {
      point = true;
      seen = true;
    } else {
      break;
    }
    stream_getc(s);
    used++;
  }
  if (used < limit && ((c = stream_peekc(s)) == 'e' || c == 'E')) {
    stream_getc(s);
    used++;
    bool exp_negative = take_sign(s, &used, limit);
    long e = 0;
    while (used < limit && (c = stream_peekc(s)) >= '0' && c <= '9') {
      stream_getc(s);
      used++;
      // Once past the limit e stops growing, at 100009 at most, but the remaining digits are still
      // consumed so that they do not reach the next conversion.
      if (e <= SCAN_EXP_LIMIT) e = e * 10 + (c - '0');  // saturates below
    }
    exponent += exp_negative ? -e : e;
  }
  if (!seen) return 0;
  int e10 = clamp_exponent(exponent);
  long double p = pow10_of(e10 < 0 ? -e10 : e10);
  // A zero mantissa stays zero: p overflows to infinity past 10^4932, and
  // 0 x infinity would be NaN.
  long double value = m == 0.0L ? 0.0L : e10 >= 0 ? m * p : m * (1.0L / p);
  if (negative) value = -value;
  if (!(flags & SCAN_SUPPRESS)) {
    if (flags & SCAN_LONGLONG)
      *va_arg(*args, long double *) = value;
    else if (flags & SCAN_LONG)
      *va_arg(*args, double *) = (double)value;
    else
      *va_arg(*args, float *) = (float)value;
  }
  return 1;
}

int stream_vscanf(Stream *s, const char *format, va_list args_in) {
  va_list args;
  // The helpers advance the list through a pointer. Where va_list is an array type, a parameter of
  // that type has decayed, so only a local copy has the right address. Each return below needs its
  // va_end.
  va_copy(args, args_in);
  const int start = consumed(s, 0);
  int count = 0;
  const char *f = format;
  int result = 0;
  for (;;) {
    unsigned char fc = (unsigned char)*f;
    if (fc == 0) {
      result = count;
      break;
    }
    if (is_space(fc)) {
      skip_space(s);
      f++;
      continue;
    }
    if (fc != '%') {
      int c = stream_peekc(s);
      if (c < 0 || c != fc) {
        result = -1;
        break;
      }
      stream_getc(s);
      f++;
      continue;
    }
    // A directive: width and flags in any order, then the conversion.
    f++;
    int width = 0, flags = 0;
    for (;; f++) {
      if (*f >= '0' && *f <= '9') {
        // Growth stops once the cap is reached, so the width is at most 9999999 before it is
        // clamped below.
        if (width < NO_LIMIT) width = width * 10 + (*f - '0');
      } else if (*f == '*') {
        flags |= SCAN_SUPPRESS;
      } else if (*f == 'h') {
        flags = (flags & SCAN_SHORT) ? (flags & ~SCAN_SHORT) | SCAN_CHAR
                                     : flags | SCAN_SHORT;
      } else if (*f == 'l') {
        flags = (flags & SCAN_LONG) ? (flags & ~SCAN_LONG) | SCAN_LONGLONG
                                    : flags | SCAN_LONG;
      } else if (*f == 'L' || *f == 'q') {
        flags |= SCAN_LONGLONG;
      } else {
        break;
      }
    }
    if (width > NO_LIMIT) width = NO_LIMIT;
    // If the format ends inside a directive, f now points past its terminating zero. The default
    // case must therefore leave the loop before *f is read again.
    char conv = *f++;
    bool unbounded = width == 0 && !(flags & SCAN_SUPPRESS);
    int r;
    switch (conv) {
      case '%': {
        int c = stream_peekc(s);
        if (c != '%') {
          va_end(args);
          return -1;
        }
        stream_getc(s);
        continue;
      }
      case 'd': skip_space(s); r = stream_scan_int(s, &args, 10, width, flags); break;
      case 'i': skip_space(s); r = stream_scan_int(s, &args, 0, width, flags); break;
      case 'o': skip_space(s); r = stream_scan_int(s, &args, 8, width, flags); break;
      case 'x':
      case 'X': skip_space(s); r = stream_scan_int(s, &args, 16, width, flags); break;
      case 'f': skip_space(s); r = stream_scan_float(s, &args, width, flags); break;
      case 's':
        // No buffer size known: refuse rather than overrun.
        if (unbounded) {
          r = 0;
          break;
        }
        r = scan_string(s, &args, width, flags);
        break;
      case 'c': r = scan_chars(s, &args, width, flags); break;
      case '[': {
        if (unbounded) {
          r = 0;
          break;
        }
        bool unterminated = false;
        r = scan_set(s, &args, &f, width, flags, &unterminated);
        // A set without its ']' ends the call, and its field is not added to the count.
        if (unterminated) {
          va_end(args);
          return count;
        }
        break;
      }
      case 'n':
        // Neither %n nor %% changes the count; both go straight on with the format.
        store_count(&args, flags, consumed(s, start));
        continue;
      default:  // unknown conversion or the format ended: stop here
        r = 0;
        break;
    }
    // The end of input gives -1 only while nothing has been assigned. Suppressed fields do not
    // count, so "%*d %d" on "5" returns -1.
    if (r < 0) {
      result = count ? count : -1;
      break;
    }
    if (r == 0) {
      result = count;
      break;
    }
    if (!(flags & SCAN_SUPPRESS)) count++;
  }
  va_end(args);
  return result;
}

int stream_scanf(Stream *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = stream_vscanf(s, format, args);
  va_end(args);
  return r;
}

int stream_read_int(Stream *s) {
  int value = 0;
  // Covers both a mismatch (0) and the end of input (-1).
  if (stream_scanf(s, "%d", &value) != 1) return INT_MIN;
  return value;
}

void stream_skip_comments(Stream *s) {
  int n;
  do {
    // Reset on each pass because %n writes only when everything before it matched. On "# a"
    // followed by a line with X, the first pass sets n to 3; the second skips the newline, fails
    // on X and leaves 0, which ends the loop.
    n = 0;
    stream_scanf(s, " #%*[^\n]%n", &n);
  } while (n > 0);
}
