#!/usr/bin/env bash
# Sets up, builds, makes the sample game folder and starts the game on it.
# Extra arguments go to the game.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
"$top/build/mkdata" "$top/build/gamedata"
export QV_HOME="$top/build/gamedata"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Nobody sees the virtual screen: a message box there would wait for ever.
  export QV_NO_MESSAGE_BOX=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$top/build/quorvex" "$@"
fi
exec "$top/build/quorvex" "$@"
