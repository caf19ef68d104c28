// Animated textures: part 0 is a ".seq" file after its "ANIM1" token, read
// by the sequence reader; part 1 is "@fz/f.png", a frame the file may name,
// and part 2 that frame's ".info" side file. A sequence that loads keeps
// every step on one of its images and every image at the first one's size
// and depth, within the animation limit; a run through its steps hands the
// stand-in GL whole chains.
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/tex_local.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"

namespace {

const char *const kFiles[] = {"fz/in.seq", "fz/f.png", "fz/f.png.info"};

constexpr int kAnimPixelLimit = 65536;
constexpr int kTicks = 16;  // steps shown per input; the tick's cost is the upload

void check_anim(unsigned id) {
  FUZZ_CHECK(g_tex_anims.count == 1, "one animation per sequence");
  if (g_tex_anims.count != 1) return;
  const AnimTexture *a = tex_table_at<AnimTexture>(&g_tex_anims, 0);
  FUZZ_CHECK(a->gl_id == id, "the animation drives its own texture");
  FUZZ_CHECK(a->seq_length > 0 && a->image_count > 0 && a->ticks_per_frame > 0, "counts and step time");
  for (int i = 0; i < a->seq_length; i++)
    FUZZ_CHECK(a->sequence[i] >= 0 && a->sequence[i] < a->image_count, "step " + std::to_string(i));
  const AnimFrame &first = a->images[0];
  FUZZ_CHECK((int64_t)first.width * first.height <= kAnimPixelLimit, "image above the animation limit");
  for (int i = 1; i < a->image_count; i++) {
    const AnimFrame &f = a->images[i];
    FUZZ_CHECK(f.width == first.width && f.height == first.height && f.channels == first.channels,
               "image " + std::to_string(i) + " differs from image 0");
  }
  FUZZ_CHECK(a->current == a->sequence[0], "the texture starts on step 0");
  const int per = a->ticks_per_frame;
  for (int k = 0; k < kTicks; k++) tex_anim_tick((int)((int64_t)k * per > INT_MAX ? INT_MAX : (int64_t)k * per));
  tex_anim_tick(INT_MAX);
  tex_anim_restart(id, INT_MAX);
  tex_anim_tick(0);
}

}  // namespace

QV_FUZZ_TARGET(seq) {
  const std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t i = 0; i < parts.size() && i < std::size(kFiles); i++) fuzz_put(kFiles[i], parts[i]);
  fuzz_textures_up();
  if (Stream *s = vfs_open("@fz/in.seq", "rb")) {
    const unsigned id = tex_anim_load(s, 0);
    vfs_close(s);
    if (id) check_anim(id);
    else FUZZ_CHECK(g_tex_anims.count == 0, "a sequence that failed left its animation behind");
  }
  fuzz_textures_down();
  return 0;
}
