#!/usr/bin/env bash
# RAVLUND's LV2 values through a MusE project (Debian's MusE 4.1) saved and
# reopened, headless: on a private JACK server (dummy driver) and a private
# X server, muse_session.py types the values into MusE's generic GUI, saves,
# quits, reopens, and reads what MusE holds and plays (muse_session.py says
# what it checks). MusE sees nothing but the bundle under test: its own
# HOME, configuration, cache and LV2_PATH, all inside the work folder.
#
#   run-muse-test.sh <RAVLUND.lv2> <RAVLUND.vst3> <ravlund-render> <work folder>
#
# Fails, never skips: when MusE, JACK or the X tools are missing, crash or hang too.
set -uo pipefail

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

(($# == 4)) || fail "usage: run-muse-test.sh <RAVLUND.lv2> <RAVLUND.vst3> <ravlund-render> <work folder>"
lv2_bundle=$(realpath "$1")
vst3_bundle=$(realpath "$2")
render=$(realpath "$3")
work=$4
here=$(cd "$(dirname "$0")" && pwd)

for tool in muse jackd jack_wait jack_rec jack_lsp stdbuf xvfb-run xauth Xvfb xdotool import sordi python3 timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-test.sh installs it)"
done
[[ -f "$lv2_bundle/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_bundle"
[[ -x "$render" ]] || fail "no ravlund-render at $3"

source "$here/../host-session.sh"
private_home "$lv2_bundle"
# MusE scans every plug-in kind at start; give it none but the bundle.
mkdir -p "$work/none"
export LADSPA_PATH="$work/none" DSSI_PATH="$work/none" LXVST_PATH="$work/none" VST_PATH="$work/none"

start_private_jack muse
run_session MusE 240 1600x1000x24 \
    python3 "$here/muse_session.py" "$lv2_bundle" "$vst3_bundle" "$render" "$here" "$work"
exit $((status != 0))
