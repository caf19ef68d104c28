// Engine sound files: the input as a bike's ".braap" file and, separately,
// as a "SOUNDTABLE" file; everything loaded is released again.
#include "fuzz/fuzz_common.h"
#include "render/engine_sound.h"

QV_FUZZ_TARGET(braap) {
  fuzz_put("fz.braap", data, size);
  fuzz_put("fz.table", data, size);
  static EngineSound sound;
  engine_sound_load_class(&sound, "250f", "@fz-red.png");
  engine_sound_release(&sound);
  sound_table_get("@fz.table");
  engine_sound_free_tables();
  engine_sound_free_samples();
  return 0;
}
