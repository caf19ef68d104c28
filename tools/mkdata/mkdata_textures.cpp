// Writes the sample textures of mkdata_textures.h: the white fallback
// texture, an animated sequence and an alias file.
#include <string>
#include <vector>

#include "mkdata/mkdata.h"
#include "mkdata/mkdata_textures.h"

namespace {

// Pixels come from the shared formula, row by row as RGBA; frame 2 at x 7, y 3, blue gives 224 +
// 48 + 160 + 100 = 532, stored as 20.
std::vector<unsigned char> wave_frame(int frame)
{
  std::vector<unsigned char> px((size_t)MKDATA_WAVE_W * MKDATA_WAVE_H * 4);
  for (int y = 0; y < MKDATA_WAVE_H; y++)
    for (int x = 0; x < MKDATA_WAVE_W; x++)
      for (int c = 0; c < 4; c++)
        px[((size_t)y * MKDATA_WAVE_W + x) * 4 + c] = mkdata_wave_byte(frame, x, y, c);
  return px;
}

std::string wave_seq(void)
{
  constexpr int steps = (int)(sizeof MKDATA_WAVE_SEQUENCE / sizeof MKDATA_WAVE_SEQUENCE[0]);
  // With the present constants this line reads "4 3 16 1": four steps over three distinct frames,
  // since frame 1 is shown twice.
  std::string out = "ANIM1\n" + std::to_string(steps) + " " + std::to_string(MKDATA_WAVE_FRAMES) +
                    " " + std::to_string(MKDATA_WAVE_TICKS) + " 1\n";
  for (int step : MKDATA_WAVE_SEQUENCE)
    out += std::to_string(step) + " ";
  out += "\n";
  // Stops one short of the frame count, so frames 0 and 1 go inline; the "wave2" name below must
  // follow the count if it changes.
  for (int frame = 0; frame + 1 < MKDATA_WAVE_FRAMES; frame++)
    out += mkdata_encode_residual(wave_frame(frame).data(), MKDATA_WAVE_W, MKDATA_WAVE_H, 4) + "\n";
  return out + "PNG @samples/wave2.png\n";
}

}  // namespace

int mkdata_write_textures(const std::string &dir)
{
  const std::vector<unsigned char> white((size_t)MKDATA_WHITE_SIDE * MKDATA_WHITE_SIDE * 4, 255);
  // The chain makes both folders before writing into them and stops at the first failure,
  // returning 0 with earlier files left in place.
  return mkdata_make_dir(dir + "/colors") && mkdata_make_dir(dir + "/samples") &&
         mkdata_write_png_rgba(dir + "/colors/white.png", white.data(), MKDATA_WHITE_SIDE,
                               MKDATA_WHITE_SIDE, "Quorvex white texture\n") &&
         mkdata_write_png_rgba(dir + "/samples/wave2.png", wave_frame(MKDATA_WAVE_FRAMES - 1).data(),
                               MKDATA_WAVE_W, MKDATA_WAVE_H, "Quorvex sample animation frame\n") &&
         mkdata_write_file(dir + "/samples/wave.seq", wave_seq()) &&
         mkdata_write_file(dir + "/samples/badge.link", "LINK @samples/badge.png\n");
}
