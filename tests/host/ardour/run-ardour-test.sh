#!/usr/bin/env bash
# RAVLUND in Ardour, headless: the built VST3 and LV2 bundles are saved in a
# session by one Ardour process and reopened by another (session.lua says
# what is checked). Ardour sees nothing but the bundles under test: its own
# HOME, configuration, cache and LV2_PATH, all inside the work folder.
#
#   run-ardour-test.sh <RAVLUND.vst3> <RAVLUND.lv2> <work folder>
#
# Fails, never skips: when Ardour is missing, crashes or hangs too.
set -uo pipefail

vst3_bundle=$(realpath "$1")
lv2_bundle=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

command -v ardour7-lua >/dev/null || fail "Ardour's ardour7-lua is not installed (scripts/setup-test.sh installs it)"
scanner=$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst3-scanner$' | head -n 1)
[[ -x "$scanner" ]] || fail "Ardour's ardour-vst3-scanner is not installed"
[[ -f "$vst3_bundle/Contents/x86_64-linux/RAVLUND.so" ]] || fail "no VST3 bundle at $vst3_bundle"
[[ -f "$lv2_bundle/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_bundle"

rm -rf "$work"
mkdir -p "$work/home/.config/ardour7/scripts" "$work/home/.cache" "$work/lv2"
cp "$here/ravlund_test_signal.lua" "$here/ravlund_capture.lua" "$work/home/.config/ardour7/scripts/"
ln -s "$lv2_bundle" "$work/lv2/RAVLUND.lv2"

# Ardour also looks in ~/.vst3 (empty here) and in the folders its
# configuration names: only the folder of the bundle under test.
cat >"$work/home/.config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$(dirname "$vst3_bundle")"/>
  </Config>
</Ardour>
EOF

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
export LV2_PATH="$work/lv2"
export VST3_PATH="$(dirname "$vst3_bundle")"
export RAVLUND_WORK="$work"
export RAVLUND_VST3_BUNDLE="$vst3_bundle"
export RAVLUND_LV2_BUNDLE="$lv2_bundle"
unset DISPLAY WAYLAND_DISPLAY

# The Lua tool reads only the scanner's index.
LD_LIBRARY_PATH=$(dirname "$scanner") "$scanner" -f "$vst3_bundle" >"$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; fail "ardour-vst3-scanner could not index $vst3_bundle"; }

run() {
    local what=$1
    RAVLUND_MODE=$what timeout -k 10 120 ardour7-lua "$here/session.lua" >"$work/$what.log" 2>&1
    local status=$?
    grep -E '^(FAIL|note|RESULT)' "$work/$what.log"
    if ((status == 124 || status == 137)); then
        fail "the host hung: Ardour did not finish the $what step within 120 s (log: $work/$what.log)"
    elif ((status > 128)); then
        fail "the host crashed: Ardour died from signal $((status - 128)) in the $what step (log: $work/$what.log)"
    elif ! grep -q '^RESULT' "$work/$what.log"; then
        tail -n 20 "$work/$what.log"
        fail "the host crashed: Ardour stopped before the end of the $what step (status $status, log: $work/$what.log)"
    fi
    grep -q '^RESULT PASS' "$work/$what.log"
}

ok=0
run save || ok=1
if ((ok == 0)); then
    run reopen || ok=1
fi
exit $ok
