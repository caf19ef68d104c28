// The sample images mkdata writes, one of each format the game reads, and
// the formulas of their pixels, so tests can check every byte read back.
#pragma once
#include <cstdint>

enum MkdataImageFormat {
  MKDATA_P6,          // PPM raw, RGB
  MKDATA_P5,          // PGM raw, grey
  MKDATA_R6,          // residual, RGB
  MKDATA_R7,          // residual, RGBA
  MKDATA_PNG_RGBA,    // PNG with alpha and a text chunk, plus a ".info" side file
  MKDATA_PNG_RGB,     // PNG made by the game's screenshot writer
  MKDATA_PNG_GRAY16,  // PNG height map made by the game's height-map writer
};

struct MkdataImage {
  const char *name;  // game name without '@'; gzipped files are name + ".gz"
  int format;
  int w, h;
  bool gzip;
};

constexpr MkdataImage MKDATA_IMAGES[] = {
  {"startgate.ppm", MKDATA_P6, 64, 32, false},  // the start gate's texture
  {"samples/grey.pgm", MKDATA_P5, 33, 17, false},
  {"samples/stripes.r6", MKDATA_R6, 40, 24, false},
  {"samples/glass.r7", MKDATA_R7, 32, 32, false},
  {"samples/badge.png", MKDATA_PNG_RGBA, 64, 64, false},
  {"samples/photo.png", MKDATA_PNG_RGB, 48, 32, false},
  {"samples/height.png", MKDATA_PNG_GRAY16, 64, 48, true},
};

// The badge's text chunk and its side file: the texture text is both.
constexpr const char *MKDATA_BADGE_TEXT = "Quorvex sample badge\n";
constexpr const char *MKDATA_BADGE_INFO = "[mip_max_alpha]\n";

// Channel c of pixel (x, y) of an 8-bit sample image.
inline unsigned char mkdata_image_byte(int format, int x, int y, int c)
{
  switch (format) {
  case MKDATA_P6: {
    static const unsigned char bands[2][3] = {{230, 190, 30}, {30, 30, 30}};
    return bands[((x + y) / 8) % 2][c];
  }
  case MKDATA_P5:
    return (unsigned char)(x * 7 + y * 13);
  case MKDATA_R6: {
    // Hard edges make the predictor clamp.
    int v = c == 0 ? x * 6 : c == 1 ? y * 10 : (x ^ y) * 5;
    return (unsigned char)(((x / 10 + y / 6) % 2) ? 255 - (v & 255) : v);
  }
  case MKDATA_R7: {
    if (c == 3) {
      int dx = 2 * x - 31, dy = 2 * y - 31;  // twice the distance from the centre
      int d2 = dx * dx + dy * dy;
      return d2 < 400 ? 255 : d2 < 800 ? 128 : 0;
    }
    return (unsigned char)(c == 0 ? x * 8 : c == 1 ? 255 - y * 8 : x * y);
  }
  case MKDATA_PNG_RGBA:
    if (c == 3)
      return (unsigned char)(((x + 2 * y) % 3) * 120);
    return (unsigned char)(c == 0 ? x * 4 : c == 1 ? y * 4 : 255 - x * 2);
  case MKDATA_PNG_RGB:
    return (unsigned char)(c == 0 ? x * 5 : c == 1 ? y * 7 : (x + y) * 3);
  }
  return 0;
}

inline int mkdata_image_channels(int format)
{
  return format == MKDATA_P5 || format == MKDATA_PNG_GRAY16 ? 1
         : format == MKDATA_R7 || format == MKDATA_PNG_RGBA ? 4
                                                             : 3;
}

// Sample (x, y) of the 16-bit height map.
inline uint16_t mkdata_height_sample(int x, int y)
{
  return (uint16_t)(x * 997 + y * 1361 + ((x * y) & 255));
}
