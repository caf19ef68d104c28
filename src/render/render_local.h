// Small vector helpers and GL-state shorthands the scene files share.
#pragma once
#include <cmath>

namespace rl {

inline void set3(float o[3], float x, float y, float z) { o[0] = x; o[1] = y; o[2] = z; }
inline void copy3(float o[3], const float a[3]) { set3(o, a[0], a[1], a[2]); }
inline void add3(float o[3], const float a[3], const float b[3]) { set3(o, a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
inline void sub3(float o[3], const float a[3], const float b[3]) { set3(o, a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
inline void scale3(float o[3], const float a[3], float s) { set3(o, a[0] * s, a[1] * s, a[2] * s); }
inline void madd3(float o[3], const float a[3], const float b[3], float s) { set3(o, a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s); }
inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float len3(const float a[3]) { return std::sqrt(dot3(a, a)); }
inline void cross3(float o[3], const float a[3], const float b[3])
{
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  set3(o, x, y, z);
}
// Unit vector of a; a zero or non-finite vector becomes `fallback` (unit).
inline void norm3(float o[3], const float a[3], const float fallback[3])
{
  const float l = len3(a);
  if (l > 1e-20f && std::isfinite(l))
    scale3(o, a, 1.0f / l);
  else
    copy3(o, fallback);
}
// Column c of a row-major 3 x 3.
inline void column(float o[3], const float r[9], int c) { set3(o, r[c], r[3 + c], r[6 + c]); }
inline void set_column(float r[9], int c, const float v[3]) { r[c] = v[0]; r[3 + c] = v[1]; r[6 + c] = v[2]; }
// o = r p (row-major r).
inline void rotate(float o[3], const float r[9], const float p[3])
{
  set3(o, r[0] * p[0] + r[1] * p[1] + r[2] * p[2], r[3] * p[0] + r[4] * p[1] + r[5] * p[2],
       r[6] * p[0] + r[7] * p[1] + r[8] * p[2]);
}
// The transpose: the column-major layout the model drawers take.
inline void transpose(float o[9], const float r[9])
{
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      o[j * 3 + i] = r[i * 3 + j];
}
// Row-major 3 x 3 into GL's column-major 4 x 4 (same rotation).
inline void gl_matrix(float m[16], const float r[9])
{
  const float t[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++)
    m[i] = t[i];
}
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace rl
