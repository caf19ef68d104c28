#!/bin/sh
# Runs the built game on the sample data as a player would and judges the
# log, "@config", the window and the files it makes.
#   acceptance_startup.sh BUILD_DIR
set -u
. "$(dirname "$0")/acceptance_common.sh"

# run HOME_NAME DATA_DIR SECONDS ARGS...: the game with a home folder of its
# own, SIGTERM SECONDS after its window opens (0: let it end by itself).
# Leaves the exit status in $RC, stderr in $ERR, the log in $LOG, the config
# in $CFG.
run() {
  name=$1; data=$2; secs=$3; shift 3
  H="$WORK/$name"; mkdir -p "$H"
  ERR="$H/stderr"; LOG="$H/Quorvex/lastlog.txt"; CFG="$H/Quorvex/config"
  ( cd "$H" && XDG_DATA_HOME="$H" QV_HOME="$data" exec "$GAME" "$@" ) 2>"$ERR" &
  run_for "$LOG" "$secs" $!
}

has() { grep -q -- "$2" "$1" 2>/dev/null; }

# 1. A plain run. (The platform's window close logs "Closing input devices"
# again after the ten captions.)
run plain "$DATA" 3 --nosound
[ $RC -eq 0 ] && pass "plain run exits 0" || fail "plain run exit $RC: $(head -c 2000 "$ERR")"
first=$(grep -v '\] Logfile \|\] ZAPL ' "$LOG" | head -1)
case "$first" in *"] Quorvex version 2017-08-02-1358 snapshot") pass "version line first";;
  *) fail "first line of main: $first";; esac
has "$LOG" "Opening waveOut" && fail "audio opened with --nosound" || pass "no waveOut"
captions="Freeing memory (1)|Closing input devices|Closing audio|Writing config files|Freeing memory (2)|Freeing memory (3)|Freeing file list|Freeing memory (4)|Deleting textures|Deleting models"
got=$(sed -n 's/^\[[^]]*\] //p' "$LOG" | grep -x -E "$(echo "$captions" | sed 's/[()]/\\&/g')" | head -10 | paste -sd'|')
[ "$got" = "$captions" ] && pass "10 captions in order" || fail "captions: $got"
[ "$(wc -l <"$CFG")" -eq 175 ] && pass "@config has 175 lines" || fail "@config lines $(wc -l <"$CFG")"
[ "$(head -1 "$CFG")" = "xres=640" ] && pass "first line xres=640" || fail "first line $(head -1 "$CFG")"
for line in track=testtrack laps=5.000000 'throttle_key=(k)x'; do
  grep -qxF "$line" "$CFG" && pass "$line" || fail "no $line"
done
grep -qE '^0x[0-9a-f]+:[0-9]+$' "$ERR" && fail "leaks: $(grep -cE '^0x' "$ERR")" || pass "no leak lines"
PLAIN_CFG="$CFG"

# 2. A second run leaves "@config" byte for byte.
cp "$PLAIN_CFG" "$WORK/first_config"
run plain "$DATA" 3 --nosound
cmp -s "$WORK/first_config" "$CFG" && pass "second run keeps @config" || fail "@config changed on a second run"

# 3. Windowed at 800 x 600. Numbers the game takes without a "Bad arg" line:
# a later "--width" with none keeps 800, "--draw-ping" with none is 0.
mkdir -p "$WORK/windowed/Quorvex"
echo "video_mode=Windowed" >"$WORK/windowed/Quorvex/config"
# Other tests may show game windows on the same display: the one asked for wins.
ON_RUNNING='SIZES=$(xwininfo -root -tree 2>/dev/null | grep "\"Quorvex\"" | grep -o "[0-9]*x[0-9]*+"); SIZE=$(echo "$SIZES" | grep -x "800x600+" | head -1); [ -n "$SIZE" ] || SIZE=$(echo "$SIZES" | head -1)'
SIZE=""
run windowed "$DATA" 3 --nosound --width 800 --height 600 --width x --draw-ping x
ON_RUNNING=""
[ "$SIZE" = "800x600+" ] && pass "window 800x600" || fail "window size '$SIZE': $(head -c 200 "$ERR")"
grep -qx "xres=800" "$CFG" && grep -qx "yres=600" "$CFG" && pass "xres=800 written" || fail "xres not written"
grep -qx "draw_ping=0" "$CFG" && pass "--draw-ping x read as 0" || fail "draw_ping: $(grep ^draw_ping= "$CFG")"

# 4. Catalogue lines and the start track.
run debug "$DATA" 3 --nosound --debug
has "$LOG" "testtrack -> Test Track" && has "$LOG" "valley -> Valley" && pass "--debug lists tracks" \
  || fail "--debug track lines"
run valley "$DATA" 4 --nosound --track valley
grep -qx "track=valley" "$CFG" && pass "--track valley written" || fail "--track valley: $(grep ^track= "$CFG")"
run nosuch "$DATA" 3 --nosound --track nosuch
has "$ERR" "nosuch" && pass "--track nosuch warns" || fail "--track nosuch silent"
grep -qx "track=testtrack" "$CFG" && pass "--track nosuch keeps testtrack" || fail "track: $(grep ^track= "$CFG")"
has "$LOG" "Loading '@nosuch'" && fail "--track nosuch loaded something" || true

# 5. Errors before any window: exit 1, "@config" untouched.
NOTRACKS="$WORK/notracks"
cp -r "$DATA" "$NOTRACKS" && rm -rf "$NOTRACKS/testtrack" "$NOTRACKS/valley" "$NOTRACKS/woods"
EMPTY="$WORK/empty"; mkdir -p "$EMPTY"
check_error() {
  label=$1; data=$2; want=$3; shift 3
  mkdir -p "$WORK/err_$label/Quorvex"
  printf 'xres=700\nkeep=me\n' >"$WORK/err_$label/Quorvex/config"
  run "err_$label" "$data" 0 "$@"
  [ $RC -eq 1 ] || fail "$label: exit $RC"
  has "$ERR" "$want" || fail "$label: stderr lacks '$want': $(head -c 200 "$ERR")"
  has "$LOG" "Creating window" && fail "$label: a window opened"
  [ "$(cat "$CFG")" = "$(printf 'xres=700\nkeep=me')" ] || fail "$label: @config touched"
  pass "$label"
}
check_error bogus "$DATA" "bad option '--bogus'" --bogus
check_error erode_nan "$DATA" "Bad arg for --erode" --erode nan
check_error last_value "$DATA" "Bad arg for --texture-detail" --nosound --texture-detail
check_error two_files "$DATA" "Too many files!" a.qvdemo b.qvdemo
check_error no_tracks "$NOTRACKS" "No tracks found" --nosound
check_error no_data "$EMPTY" "Can't find game data" --nosound

# 6. Audio capture opens the readback device and makes the file.
run record "$DATA" 3 --record-audio out.raw --nosound
[ $RC -eq 0 ] || fail "record-audio exit $RC"
has "$LOG" "Opening readback audio" && pass "readback device opened" || fail "no readback device"
[ -f "$WORK/record/out.raw" ] && pass "out.raw created" || fail "no out.raw"
# Nobody can make a folder under /proc: the capture file cannot open.
run record_bad "$DATA" 0 --record-audio /proc/qv_no_such/out.raw --nosound
[ $RC -eq 1 ] && has "$ERR" "audio capture" && has "$LOG" "Writing config files" \
  && pass "unopenable capture file: message, shutdown, exit 1" \
  || fail "unopenable capture file: exit $RC, $(head -c 200 "$ERR")"

echo "$FAILS failure(s)"
[ $FAILS -eq 0 ]
