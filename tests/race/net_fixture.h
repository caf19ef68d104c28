// Byte helpers for the race-server protocol tests: packets written as hex
// (spaces ignored) with quoted text pieces, held at their exact size so the
// sanitizer build sees any read past the end.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const char *text) {
  Bytes out;
  int nibble = -1;
  for (const char *p = text; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(size_t n) { return Bytes(n, 0); }

inline std::string to_hex(const Bytes &b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
    s += ' ';
  }
  return s;
}

// A 39-byte state frame whose bytes count 0, 1, 2, ...
inline Bytes counting_frame() {
  Bytes f(39);
  for (int i = 0; i < 39; ++i) f[i] = uint8_t(i);
  return f;
}
