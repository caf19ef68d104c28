// Console command lines (the input's lines, at most 32, each run as typed),
// then the input as a camera keyframe file read by "readkeys".
#include <string>

#include "frontend/console_commands.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(console) {
  fuzz_frontend_init();
  std::string line;
  int lines = 0;
  for (size_t i = 0; i <= size && lines < 32; i++) {
    if (i == size || data[i] == '\n') {
      cmd_execute(line.c_str());
      line.clear();
      lines++;
    } else if (line.size() < CONSOLE_INPUT_MAX) {
      line += (char)data[i];
    }
  }
  fuzz_put("keycam/fz", data, size);
  cmd_read_camera_keys("fz");
  cmd_clear_camera_keys();
  return 0;
}
