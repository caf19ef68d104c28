// The sample textures beyond the plain images: the white texture that alias
// files fall back on, an animated ".seq" texture and an alias file, with
// the formulas of their pixels so tests can check what they read.
#pragma once

// "@colors/white.png": opaque white.
constexpr int MKDATA_WHITE_SIDE = 4;

// "@samples/wave.seq": MKDATA_WAVE_FRAMES non-square RGBA frames, the first
// ones inline R7, the last a PNG ("@samples/wave2.png"), stepped by the
// sequence below every MKDATA_WAVE_TICKS ticks, looping.
constexpr int MKDATA_WAVE_W = 8, MKDATA_WAVE_H = 4;
constexpr int MKDATA_WAVE_FRAMES = 3;
constexpr int MKDATA_WAVE_TICKS = 16;
constexpr int MKDATA_WAVE_SEQUENCE[] = {0, 1, 2, 1};

inline unsigned char mkdata_wave_byte(int frame, int x, int y, int c)
{
  if (c == 3)
    return (unsigned char)(frame == 1 ? 128 + x * 8 : 255 - y * 20);
  return (unsigned char)((x * 32 + y * 16 + frame * 80 + c * 50) & 255);
}

// "@samples/badge.link": an alias file naming "@samples/badge.png".
