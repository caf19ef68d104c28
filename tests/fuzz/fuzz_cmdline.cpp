// The command line: the input's lines (NUL or newline separated) are the
// arguments after the program name.
#include <string>
#include <vector>

#include "frontend/options.h"
#include "fuzz/fuzz_common.h"

QV_FUZZ_TARGET(cmdline) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() < 64; i++) {
    if (data[i] == 0 || data[i] == '\n')
      args.emplace_back();
    else
      args.back() += (char)data[i];
  }
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  OptionCursor cursor = {(int)args.size(), argv.data(), 0};
  GameOptions options;
  options_defaults(&options);
  std::string error, notes;
  options_parse(&cursor, &options, &error, &notes);
  return 0;
}
