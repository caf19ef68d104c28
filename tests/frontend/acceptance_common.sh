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
