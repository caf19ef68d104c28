// "@config" read from any bytes; what is written back must read back and
// write the same file again.
#include <string>

#include "core/stream.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "fuzz/fuzz_common.h"

namespace {

void read_name(const char *name) {
  if (Stream *s = vfs_open(name, "rb")) {
    config_read_stream(s);
    vfs_close(s);
  }
}

int write_name(const char *name) {
  Stream *s = vfs_open(name, "wb");
  if (!s) return 0;
  int ok = config_write_stream(s);
  return vfs_close(s) && ok;
}

}  // namespace

QV_FUZZ_TARGET(config) {
  fuzz_frontend_init();
  fuzz_put("config", data, size);
  read_name("@config");
  if (!write_name("@config.1")) return 0;
  read_name("@config.1");
  if (!write_name("@config.2")) return 0;
  const std::string first = fuzz_get("config.1"), second = fuzz_get("config.2");
  FUZZ_CHECK(first == second, fuzz_difference(first, second));
  return 0;
}
