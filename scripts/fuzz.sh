#!/usr/bin/env bash
# Builds every reader's libFuzzer harness (clang, ASan + UBSan) in
# build-fuzz and runs each for SECONDS (default 60), a few at a time
# (QV_FUZZ_JOBS, default 4; QV_FUZZ_ONLY="series config" runs only those).
# Seeds: the kept findings, the committed seeds and the files build-fuzz/mkdata
# writes. Ends non-zero on any crash, leak, timeout, out-of-memory or round
# trip that changed what was read, and on any single allocation of 64 MB or
# more (no input here could need one); the inputs that did it are left in
# build-fuzz/fuzz-out/<harness>/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
jobs=${QV_FUZZ_JOBS:-4}
build=$top/build-fuzz

# clang with the fuzzer runtime.
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
  echo "Installing clang and its fuzzer runtime"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "libclang-rt-$major-dev"
fi

cmake -S "$top" -B "$build" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${QV_BUILD_JOBS:-$(nproc)}" --target fuzzers mkdata

data=$build/gamedata
rm -rf "$data"
"$build/mkdata" "$data" >/dev/null
out=$build/fuzz-out
rm -rf "$out"
mkdir -p "$out"
"$top/tests/fuzz/seeds.sh" "$data" "$out/seeds"

harnesses=()
for exe in "$build"/fuzz_*; do
  h=${exe##*/fuzz_}
  if [ -n "${QV_FUZZ_ONLY:-}" ] && [[ " $QV_FUZZ_ONLY " != *" $h "* ]]; then continue; fi
  harnesses+=("$h")
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QV_NO_MESSAGE_BOX=1

run_one() {
  local h=$1 dir=$out/$1
  mkdir -p "$dir/corpus"
  local seeds=()
  for s in "$top/tests/fuzz/regress/$h" "$top/tests/fuzz/seeds/$h" "$out/seeds/$h"; do
    [ -d "$s" ] && seeds+=("$s")
  done
  local extra=()
  [ -f "$top/tests/fuzz/options/$h" ] && read -r -a extra <"$top/tests/fuzz/options/$h"
  set +e
  (cd "$dir" && "$build/fuzz_$h" -max_total_time="$secs" -rss_limit_mb=2048 \
     -timeout=10 -malloc_limit_mb=64 -max_len=65536 "${extra[@]}" -print_final_stats=1 -artifact_prefix="$dir/" \
     corpus "${seeds[@]}" >"$dir/log" 2>&1)
  echo $? >"$dir/rc"
  set -e
}

running=0
for h in "${harnesses[@]}"; do
  run_one "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-12s %12s %8s %8s  %s\n' harness executions cov ft result
for h in "${harnesses[@]}"; do
  dir=$out/$h
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2 || true)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FINDING (exit $rc): $(ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -3 | tr '\n' ' ')"
    status=1
  fi
  printf '%-12s %12s %8s %8s  %s\n' "$h" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
[ "$status" -eq 0 ] && echo "No fuzz findings." || echo "Fuzz findings: see $out/<harness>/log"
exit "$status"
