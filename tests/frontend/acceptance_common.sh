# Shared start of the acceptance scripts, sourced with the script's own
# arguments: BUILD_DIR first. Takes a display server of its own when xvfb-run
# is there, since the scripts find the game's window by its title and other
# tests open windows of that name; else it needs a display and exits 77
# (skipped) without one. Sets GAME, MKDATA, WORK (removed at exit unless
# QV_ACCEPT_KEEP is set), DATA (the sample game folder), fail and pass.
if [ -z "${QV_ACCEPT_OWN_X:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  QV_ACCEPT_OWN_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
BUILD=${1:?build directory}
GAME="$BUILD/quorvex"
MKDATA="$BUILD/mkdata"
[ -n "${DISPLAY:-}" ] || { echo "no display: skipped"; exit 77; }
[ -x "$GAME" ] && [ -x "$MKDATA" ] || { echo "game or mkdata not built"; exit 1; }

WORK=$(mktemp -d /tmp/qv_accept_XXXXXX)
[ -n "${QV_ACCEPT_KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT
DATA="$WORK/game"
"$MKDATA" "$DATA" >/dev/null || { echo "mkdata failed"; exit 1; }
export QV_CHECK_ALLOC=1 QV_NO_MESSAGE_BOX=1
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# run_for LOG SECONDS PID: lets the game run SECONDS once it can take a quit
# request (its log says "Creating window"; a busy machine may take long to get
# there), then asks it to quit and waits for it, killing it only after 300 s.
# The exit status goes to $RC.
run_for() {
  log=$1; secs=$2; pid=$3
  waited=0
  while [ "$secs" -gt 0 ] && kill -0 "$pid" 2>/dev/null && ! grep -q "Creating window" "$log" 2>/dev/null \
        && [ $waited -lt 3000 ]; do
    sleep 0.1; waited=$((waited + 1))
  done
  if [ "$secs" -gt 0 ]; then
    sleep "$secs"
    [ -n "${ON_RUNNING:-}" ] && eval "$ON_RUNNING"
    kill -TERM "$pid" 2>/dev/null
  fi
  waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 3000 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"; RC=$?
}
