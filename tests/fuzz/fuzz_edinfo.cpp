// The editor's "edinfo" (a track folder's gradients) read from any bytes;
// the gradients written back must read back and write the same file again.
#include <string>

#include "editor/editor.h"
#include "fuzz/fuzz_common.h"

namespace {

std::string read_and_write(void) {
  editor_free();
  g_editor.track_dir = "fz";
  editor_read_edinfo();
  const int ok = editor_write_edinfo();
  return ok ? fuzz_get("fz/edinfo") : std::string("<not written>");
}

}  // namespace

QV_FUZZ_TARGET(edinfo) {
  fuzz_put("fz/edinfo", data, size);
  const std::string first = read_and_write();
  const std::string second = read_and_write();
  FUZZ_CHECK(first == second, fuzz_difference(first, second));
  editor_free();
  return 0;
}
