#!/usr/bin/env bash
# The ThreadSanitizer build in build-tsan and the tests that run the race
# step on the worker pool: the pool itself, the thread-count digest rides
# and the recorded demo. Any report fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QV_TSAN_JOBS:-6}
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DQV_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-tsan" -j "$jobs" --target mkdata qv_tests_core qv_tests_race
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:die_after_fork=0"
cd "$top/build-tsan"
./qv_tests_core --gtest_filter='Pool*'
./qv_tests_race --gtest_filter='RaceThreads*:RecordedDemo*'
echo "ThreadSanitizer: no reports."
