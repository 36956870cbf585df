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

source "$here/../host-session.sh"
private_home "$lv2_bundle"
# GTK's file dialog would store its settings through dconf and D-Bus.
export GSETTINGS_BACKEND=memory

start_private_jack jalv
run_session jalv 150 1280x1024x24 \
    python3 "$here/jalv_session.py" "$lv2_bundle" "$work" "$program_table"
exit $((status != 0))
