// Models (".rk"): one file read as a part list, then freed.
#include "core/model.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(model) {
  fuzz_put("in.rk", data, size);
  if (ModelPart *m = model_read_file("@in.rk")) model_free_parts(m);
  return 0;
}
