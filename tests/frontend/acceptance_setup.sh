#!/bin/sh
# The bike setup in "@config" as the built game reads and writes it on the
# sample data: a fresh file's 57 setup lines, a second run keeping it, and
# setup lines that are not the defaults coming back as the game holds them.
#   acceptance_setup.sh BUILD_DIR
set -u
. "$(dirname "$0")/acceptance_common.sh"

# run HOME_NAME: the game with its own home folder, SIGTERM 3 s after its
# window opens; the config in $CFG, the exit status in $RC.
run() {
  H="$WORK/$1"; mkdir -p "$H/Quorvex"; CFG="$H/Quorvex/config"
  ( cd "$H" && XDG_DATA_HOME="$H" QV_HOME="$DATA" exec "$GAME" --nosound ) 2>"$H/stderr" &
  run_for "$H/Quorvex/lastlog.txt" 3 $!
  [ $RC -eq 0 ] || fail "$1: exit $RC: $(head -c 2000 "$H/stderr")"
  grep -qE '^0x[0-9a-f]+:[0-9]+$' "$H/stderr" && fail "$1: leak lines"
}

# The setup lines of "@config": from the one after time_trial_abort to the
# one before video_mode.
setup_lines() {
  sed -n '/^time_trial_abort=/,/^video_mode=/p' "$1" | sed '1d;$d'
}

# 1. A fresh file.
run fresh
[ "$(wc -l <"$CFG")" -eq 175 ] && pass "175 lines" || fail "@config lines $(wc -l <"$CFG")"
setup_lines "$CFG" >"$WORK/fresh_setup"
[ "$(wc -l <"$WORK/fresh_setup")" -eq 57 ] && pass "57 setup lines" \
  || fail "setup lines $(wc -l <"$WORK/fresh_setup")"
[ "$(head -1 "$WORK/fresh_setup")" = "bike=yz250f(2017)" ] && pass "bike first" || fail "first setup line"
[ "$(tail -1 "$WORK/fresh_setup")" = "rider_mass_distribution=0.330000" ] && pass "mass split last" \
  || fail "last setup line"
for line in "bike=yz250f(2017)" "name=Joe Motocross" "number=999" "stability=100.000000" \
            "roll_damping=80.000000" "restricted_lock=1.000000" "direct_steering=0.125000"; do
  grep -qxF "$line" "$WORK/fresh_setup" && pass "$line" || fail "no $line"
done
# The lines keep the writer's order.
order="bike name number rider_texture head_texture bike_texture wheel_texture stability leveling"
got=$(head -9 "$WORK/fresh_setup" | cut -d= -f1 | paste -sd' ')
[ "$got" = "$order" ] && pass "order of the first nine" || fail "order: $got"
cp "$CFG" "$WORK/first_config"
run fresh
cmp -s "$WORK/first_config" "$CFG" && pass "second run keeps @config" || fail "@config changed"

# 2. Lines that are not the defaults, in this order.
mkdir -p "$WORK/tuned/Quorvex"
printf 'stability=40\nroll_damping=65\nbrake_torque=900\nbike=yz250f\nbike_texture=alt1\nnumber=12345\n' \
  >"$WORK/tuned/Quorvex/config"
run tuned
for line in "stability=40.000000" "roll_damping=65.000000" "brake_torque=500.000000" \
            "bike=yz250f(2008)" "bike_texture=alt1" "number=123" "roll_limit_factor=10.000000" \
            "restricted_lock=10.000000" "leveling=20.000000" "roll_limit_angle=45.000000" \
            "steering_damping=45.000000" "steering_strength=75.000000" \
            "max_steering_force=400.000000" "direct_steering=1.000000" \
            "slow_damping_speed=40.000000" "slow_damping_factor=1.500000" \
            "land_damping_falloff=0.250000" "land_damping_factor=2.000000" \
            "full_lock_speed=10.000000" "restricted_lock_speed=50.000000"; do
  grep -qxF "$line" "$CFG" && pass "$line" || fail "no $line"
done
[ "$(wc -l <"$CFG")" -eq 175 ] && pass "still 175 lines" || fail "@config lines $(wc -l <"$CFG")"

# 4. That file with recording on: New Race from the main menu (Return, Down,
# Return), then quit; the local rider's block of the demo carries the setup.
H="$WORK/tuned"
printf 'video_mode=Windowed\ntrack=testtrack\nrecord=Yes\n' >>"$H/Quorvex/config"
( cd "$H" && XDG_DATA_HOME="$H" QV_HOME="$DATA" QV_QUIT_AFTER_TICKS=400 \
  QV_KEY_SCRIPT="64:enter:1;64:enter:0;96:down:1;96:down:0;128:enter:1;128:enter:0" \
  exec "$GAME" --nosound --lock-fps 32 ) >/dev/null 2>"$H/stderr"
RC=$?
[ $RC -eq 0 ] || fail "recorded race: exit $RC: $(head -c 2000 "$H/stderr")"
DEMO="$H/Quorvex/demos/default.qvdemo"
if [ -f "$DEMO" ]; then
  block=$(grep -a -A3 '^yz250f(2008)|' "$DEMO" | head -4)
  want=$(printf 'yz250f(2008)|@rider_body.png|@yz250f-alt1.png|@wheels.png|@rider_head.png\n123\nJoe Motocross\n')
  [ "$block" = "$want" ] && pass "demo rider block" || fail "demo rider block: $block"
else
  fail "no demos/default.qvdemo"
fi

echo "$FAILS failure(s)"
[ $FAILS -eq 0 ]
