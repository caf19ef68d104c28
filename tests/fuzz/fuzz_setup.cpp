// Bike setup files ("@setups/<name>") read from any bytes; a setup written
// back must read back and write the same file again.
#include <string>

#include "frontend/config.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(setup) {
  fuzz_frontend_init();
  fuzz_put("setups/in", data, size);
  setup_file_read("in");
  if (!setup_file_write("one")) return 0;
  setup_file_read("one");
  if (!setup_file_write("two")) return 0;
  const std::string first = fuzz_get("setups/one"), second = fuzz_get("setups/two");
  FUZZ_CHECK(first == second, fuzz_difference(first, second));
  return 0;
}
