// The game's own formatted input over a Stream, used by every text reader.
// Byte by byte with the stream's pushed-back byte for look-ahead, so text and
// raw bytes can follow each other on one stream. Floats are parsed by our own
// extended-precision algorithm, so every machine reads the same values.
#pragma once
#include <cstdarg>
#include "core/stream.h"

// Returns the number of assignments; -1 when the input ends before the first
// conversion, and -1 whenever a literal character of the format does not
// match (even after assignments). Conversions: %d %i %o %x %X %f %s %c %[ %n
// %%, with width, '*', 'h', 'hh', 'l', 'll', 'L', 'q'. Integer targets get the
// full width of their C type (hh char, h short, none int, l long, ll/L/q
// long long); %f stores float, %lf double, %Lf/%llf/%qf long double.
// %s and %[ must carry a width (buffer size - 1) unless suppressed: without
// one they store nothing and end the call as a matching failure.
int stream_scanf(Stream *s, const char *format, ...)
    __attribute__((format(scanf, 2, 3)));
int stream_vscanf(Stream *s, const char *format, va_list args);

// Conversion flags.
constexpr int SCAN_SUPPRESS = 1;   // '*'
constexpr int SCAN_SHORT = 2;      // 'h'
constexpr int SCAN_LONG = 4;       // 'l'
constexpr int SCAN_LONGLONG = 8;   // 'll', 'L', 'q'
constexpr int SCAN_CHAR = 16;      // 'hh'

// One integer in base 0 (by prefix), 8, 10 or 16; width 0 means no limit.
// Stores through the next pointer of args unless suppressed. 1 converted,
// 0 no number, -1 end of input before the number.
int stream_scan_int(Stream *s, va_list *args, int base, int width, int flags);
// One floating-point number; same results. The decimal exponent saturates
// at +-SCAN_EXP_LIMIT (beyond it every value is infinite or zero anyway).
constexpr int SCAN_EXP_LIMIT = 10000;
int stream_scan_float(Stream *s, va_list *args, int width, int flags);

// One "%d"; -2147483648 when none could be read.
int stream_read_int(Stream *s);
// Skips white space and '#' comment lines until none is left.
void stream_skip_comments(Stream *s);
