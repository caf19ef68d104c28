#!/usr/bin/env bash
# Seed inputs for each harness from a game folder written by mkdata.
# Usage: tests/fuzz/seeds.sh GAME_FOLDER OUT_FOLDER  (OUT/<harness>/<file>)
set -euo pipefail
data=$1
out=$2
sep=$'\n=====\n'
seed() {  # seed HARNESS NAME FILE...: the files joined by the separator
  local h=$1 name=$2
  shift 2
  mkdir -p "$out/$h"
  local first=1
  : >"$out/$h/$name"
  for f in "$@"; do
    [ $first -eq 1 ] || printf '%s' "$sep" >>"$out/$h/$name"
    first=0
    [ -f "$f" ] && cat "$f" >>"$out/$h/$name"
  done
}
t=$data/testtrack
seed series sample "$data/sample.series"
seed scanf statues "$t/statues"
seed scanf tileinfo "$t/tileinfo"
