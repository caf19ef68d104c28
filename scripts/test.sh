#!/usr/bin/env bash
# Sets up and runs every test: the normal build, then the AddressSanitizer +
# UBSan build. Tests run under xvfb-run when there is no display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
wrap=()
if [ -z "${DISPLAY:-}" ]; then
  wrap=(xvfb-run -a -s "-screen 0 1280x1024x24")
  export QV_NO_MESSAGE_BOX=1  # nobody could close a box on the virtual screen
fi
"$top/scripts/setup.sh" "$top/build"
"$top/build/mkdata" "$top/build/gamedata"
(cd "$top/build" && "${wrap[@]}" ctest --output-on-failure -j "$jobs")

"$top/scripts/setup.sh" "$top/build-asan" -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$top/build-asan" && "${wrap[@]}" ctest --output-on-failure -j "$jobs")
echo "All tests passed."
