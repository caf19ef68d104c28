// Models through the cache with their level-of-detail chain: part 0 is
// "@fz.rk", parts 1 to 4 the lower levels "fz_lod5.rk", "FZ_lod3.5.rk"
// (another case), "fz_lod6.rk.gz" (read through gzip) and "fz_lod-2.rk".
// The model is loaded twice (the second from the cache), its levels must
// come in ascending switch distances, each is chosen from some distance,
// and a level change then the exit purge free them all.
#include <iterator>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/vfs.h"
#include "fuzz/fuzz_common.h"
#include "globals/globals.h"

namespace {

const char *const kFiles[] = {"fz.rk", "fz_lod5.rk", "FZ_lod3.5.rk", "fz_lod6.rk.gz", "fz_lod-2.rk"};

}  // namespace

QV_FUZZ_TARGET(modelcache) {
  const std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t i = 0; i < parts.size() && i < std::size(kFiles); i++) fuzz_put(kFiles[i], parts[i]);
  vfs_shutdown();   // the next lookup indexes the files just written
  ModelPart *m = model_load("@fz.rk");
  if (m) {
    FUZZ_CHECK(model_load("@fz.rk") == m, "a second load is the cached model");
    int levels = 0;
    float last = 0;
    for (const ModelPart *l = m->next_lod; l; l = l->next_lod, levels++) {
      FUZZ_CHECK(l->lod_distance >= last, "levels out of order");
      last = l->lod_distance;
    }
    FUZZ_CHECK(levels <= 4, "more levels than files");
    for (float d : {0.0f, 1.0f, 12.0f, 40.0f, 70.0f, 1e6f}) {
      const float at[3] = {g_camera_eye[0] + d, g_camera_eye[1], g_camera_eye[2]};
      FUZZ_CHECK(model_choose_lod(m, at) != nullptr, "no level chosen");
    }
  }
  g_model_serial++;
  model_purge(0);   // not used since the change: freed
  model_purge(1);
  vfs_shutdown();
  return 0;
}
