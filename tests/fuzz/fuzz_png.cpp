// PNG input: textures with their mip chain and text, 16-bit grey heights.
#include <cstdint>

#include "core/mem.h"
#include "core/png.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(png) {
  fuzz_put("in.png", data, size);
  unsigned char *pixels = nullptr;
  char *text = nullptr;
  int w = 0, h = 0, channels = 0;
  if (png_io_read_texture("@in.png", &pixels, &w, &h, &channels, &text)) {
    mem_free(pixels);
    if (text) mem_free(text);
  }
  uint16_t *samples = nullptr;
  if (png_io_read_gray16("@in.png", &samples, &w, &h)) mem_free(samples);
  return 0;
}
