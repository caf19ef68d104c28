// Font atlases (PNG or R7) and the search for their character cells.
#include "core/font.h"
#include "core/mem.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(font) {
  if (size < 1) return 0;
  fuzz_put(data[0] % 2 ? "in.png" : "in.r7", data + 1, size - 1);
  Font font;
  font_clear(&font);
  if (font_load(&font, data[0] % 2 ? "@in.png" : "@in.r7", " !\"#0123456789ABCabc")) mem_free(font.pixels);
  return 0;
}
