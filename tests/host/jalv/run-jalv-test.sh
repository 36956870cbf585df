#!/usr/bin/env bash
# RAVLUND's LV2 parameter values in jalv (Debian's jalv and jalv.gtk3),
# headless: on a private JACK server (dummy driver) and a private X server,
# jalv_session.py sets the control ports through the console jalv and
# through jalv.gtk3, and reads the states jalv.gtk3 saves (jalv_session.py
# says what it checks). The programs' values come from the program table
# program. jalv sees nothing but the bundle under test (and a bank for one of
# its presets that jalv_session.py puts beside it): its own HOME,
# configuration, cache and LV2_PATH, all inside the work folder.
#
#   run-jalv-test.sh <RAVLUND.lv2> <work folder> <ravlund_program_table>
#
# Fails, never skips: when jalv, JACK or the X tools are missing, crash or hang too.
set -uo pipefail

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

(($# == 3)) || fail "usage: run-jalv-test.sh <RAVLUND.lv2> <work folder> <ravlund_program_table>"
lv2_bundle=$(realpath "$1")
work=$2
program_table=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

for tool in jalv jalv.gtk3 sordi jackd jack_wait jack_metro jack_rec jack_connect xvfb-run xauth Xvfb xdotool python3 stdbuf timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-test.sh installs it)"
done
[[ -f "$lv2_bundle/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_bundle"
[[ -x "$program_table" ]] || fail "no program table program at $3"

rm -rf "$work"
mkdir -p "$work/home/.config" "$work/home/.cache" "$work/home/.local/share" "$work/lv2" || fail "cannot make $work"
work=$(realpath "$work")
ln -s "$lv2_bundle" "$work/lv2/RAVLUND.lv2"

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
export LV2_PATH="$work/lv2"
# GTK's file dialog would store its settings through dconf and D-Bus.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# A JACK server of our own, never one that a client starts by itself.
export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="ravlund-jalv-$$"
jackd_pid=""
session_pid=""
cleanup() {
    [[ -n "$session_pid" ]] && kill -TERM "$session_pid" 2>/dev/null && wait "$session_pid" 2>/dev/null
    if [[ -n "$jackd_pid" ]]; then
        kill -TERM "$jackd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null
    fi
}
trap cleanup EXIT
trap 'printf "FAIL: interrupted\n"; exit 1' INT TERM HUP

start=$SECONDS
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! timeout -k 2 15 jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >"$work/jack_wait.log" 2>&1; then
    tail -n 20 "$work/jackd.log"
    fail "the JACK server $JACK_DEFAULT_SERVER did not come up within 10 s (log: $work/jackd.log)"
fi
kill -0 "$jackd_pid" 2>/dev/null || fail "jackd exited at start (log: $work/jackd.log)"
printf 'note JACK server %s up after %d s\n' "$JACK_DEFAULT_SERVER" $((SECONDS - start))

# timeout signals its whole process group: xvfb-run, Xvfb, the driver and jalv.
# -noreset: each jalv is the X server's only client, and a server that resets
# when the last one leaves refuses the next jalv while it does (seen on a
# loaded machine: "Cannot open display", then jalv crashes on its way out).
timeout -k 10 150 xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    python3 "$here/jalv_session.py" "$lv2_bundle" "$work" "$program_table" >"$work/session.log" 2>&1 &
session_pid=$!
wait "$session_pid"
status=$?
session_pid=""
grep -E '^(FAIL|note)' "$work/session.log"
if ((status == 124 || status == 137)); then
    fail "the jalv steps did not finish within 150 s (log: $work/session.log)"
elif ((status != 0)) && ! grep -q '^FAIL' "$work/session.log"; then
    tail -n 20 "$work/session.log"
    fail "the jalv steps stopped with status $status (log: $work/session.log)"
fi
kill -0 "$jackd_pid" 2>/dev/null || fail "the JACK server died during the test (log: $work/jackd.log)"
printf 'note took %d s\n' $((SECONDS - start))
exit $((status != 0))
