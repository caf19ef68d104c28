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
seed track testtrack "$t/timing_gates" "$t/statues" "$t/billboards" "$t/flaggers" "$t/lighting" "$t/cameras"
v=$data/valley
seed track valley "$v/timing_gates" "$v/statues" "$v/billboards" "$v/flaggers" "$v/lighting" "$v/cameras"
seed terrain testtrack "$t/terrain.hf" "$t/shadingx2.ppm" "$t/shadows.pgm" "$t/tileinfo" "$t/tilemap" "$t/decals"
for f in "$data"/*.braap "$data"/sounds/*.table; do seed braap "${f##*/}" "$f"; done
mkdir -p "$out/tileinfo"
{ printf '\0'; cat "$t/tileinfo"; } >"$out/tileinfo/testtrack"
{ printf '\1'; printf 'tiles/dirt.png\n0.9 6 18 tiles/grass.png\n'; } >"$out/tileinfo/texturelist"
for f in "$data"/*.shp; do seed shape "${f##*/}" "$f"; done
for f in "$data"/startgate.rk "$data"/front_wheel.rk; do seed model "${f##*/}" "$f"; done
for f in "$data"/flare.png "$data"/numbers.png "$data"/font.png; do [ -f "$f" ] && seed png "${f##*/}" "$f"; done
mkdir -p "$out/image"
for f in "$data"/samples/grey.pgm "$data"/samples/stripes.r6 "$t/shadows.pgm"; do
  [ -f "$f" ] && { printf '\1'; cat "$f"; } >"$out/image/${f##*/}"
done
[ -f "$data/samples/stripes.r6" ] && { printf '\0'; cat "$data/samples/stripes.r6"; } >"$out/image/stripes0.r6"
seed archive zzzz "$data/zzzz.saf"
for f in "$data"/samples/*.gz; do seed archive "${f##*/}" "$f"; done
mkdir -p "$out/font"
[ -f "$data/numbers.png" ] && { printf '\1'; cat "$data/numbers.png"; } >"$out/font/numbers"
seed lines novice "$t/lines_novice"
mkdir -p "$out/lines" && head -c 4000 "$t/lines_novice" >"$out/lines/novice-cut"
seed modelcache cone "$data/samples/cone.rk" "$data/samples/cone_lod6.rk" "$data/samples/cone.rk" \
  "$data/samples/cone_lod5.rk.gz" "$data/samples/cone_lod6.rk"
seed modelcache startgate "$data/startgate.rk" "$data/front_wheel.rk"
s=$data/samples
lit=$out/.text  # one-line files the seeds below are made of
mkdir -p "$lit"
# The sequence after its token, its PNG frame under the harness's name.
tail -c +6 "$s/wave.seq" | LC_ALL=C sed 's#@samples/wave2\.png#@fz/f.png#' >"$lit/wave"
seed seq wave "$lit/wave" "$s/wave2.png"
seed seq wave-info "$lit/wave" "$s/wave2.png" "$s/badge.png.info"
printf 'LINK @fz/b\n' >"$lit/link-b"
printf 'LINK !@fz/a\n' >"$lit/link-a"
: >"$lit/empty"
seed texture badge-link "$lit/link-b" "$lit/empty" "$s/badge.png" "$s/badge.png.info" "$data/colors/white.png"
seed texture badge "$s/badge.png" "$s/badge.png.info"
seed texture dust "$s/dust.png" "$s/dust.png.info"
seed texture link-loop "$lit/link-b" "$lit/empty" "$lit/link-a" "$lit/empty" "$data/colors/white.png"
seed texture link-self "$lit/link-a" "$lit/empty" "$lit/empty" "$lit/empty" "$data/colors/white.png"
seed texture alias-file "$s/badge.link"
seed desc testtrack "$t/desc" "$v/desc"
rm -rf "$lit"
