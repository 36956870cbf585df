#!/usr/bin/env bash
# RAVLUND's LV2 in Audacity, headless (audacity_session.py says what is
# checked): Audacity validates and registers the bundle under test on its
# first start, then applies it to a noise burst with a factory preset and
# with explicit values through its scripting pipe, and with a program picked
# in RAVLUND's own editor inside Audacity's effect dialog; every exported
# result must match ravlund-render's VST3 rendering of the same input with
# the same settings. Audacity sees nothing of the user's: its own HOME,
# configuration, cache and LV2_PATH, all inside the work folder.
#
#   run-audacity-test.sh <RAVLUND.lv2> <RAVLUND.vst3> <ravlund-render> <work folder>
#
# Fails, never skips: when Audacity is missing, crashes or hangs too.
set -uo pipefail

lv2_bundle=$(realpath "$1")
vst3_bundle=$(realpath "$2")
render=$(realpath "$3")
work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
# An ASCII name, so nothing depends on how the pipe passes other characters.
program=Gruvort

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

for tool in audacity xvfb-run xauth xwininfo xdotool import python3 flock; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-test.sh installs it)"
done
module=$(dpkg -L audacity 2>/dev/null | grep '/mod-script-pipe\.so$' | head -n 1)
[[ -f "$module" ]] || fail "Audacity's mod-script-pipe module is not installed"
version=$(dpkg-query -W -f '${Version}' audacity 2>/dev/null)
[[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+) ]] || fail "cannot read Audacity's version (\"$version\")"
[[ -f "$lv2_bundle/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_bundle"
[[ -f "$vst3_bundle/Contents/x86_64-linux/RAVLUND.so" ]] || fail "no VST3 bundle at $vst3_bundle"
[[ -x "$render" ]] || fail "no ravlund-render at $render"

# The plug-in's URI (the one its presets apply to) and library, as the
# bundle declares them.
uri=$(grep -o -m 1 'lv2:appliesTo <[^>]*>' "$lv2_bundle/manifest.ttl" | sed 's/.*<\(.*\)>/\1/')
binary=$(grep -o -m 1 'lv2:binary <[^>]*>' "$lv2_bundle/manifest.ttl" | sed 's/.*<\(.*\)>/\1/')
[[ -n "$uri" && -f "$lv2_bundle/$binary" ]] || fail "cannot find the plug-in's URI and library in $lv2_bundle/manifest.ttl"
grep -q "rdfs:label \"$program\"" "$lv2_bundle/manifest.ttl" || fail "the bundle has no preset named $program"

rm -rf "$work"
config="$work/home/.config/audacity"
mkdir -p "$config" "$work/home/.local/share" "$work/home/.cache" "$work/lv2-under-test" \
         "$work/no-plugins" "$work/audacity-temp" || fail "cannot create $work"
ln -s "$lv2_bundle" "$work/lv2-under-test/$(basename "$lv2_bundle")"

# Scripting on from the first start: the module enabled, at its path and
# with the modification time Audacity records for it (otherwise it asks
# before loading it). [Version] matching the installed Audacity keeps the
# first-run dialogs away; 32-bit float export without dither keeps the
# result exact.
module_time=$(python3 -c 'import os, sys, datetime
print(datetime.datetime.fromtimestamp(int(os.stat(sys.argv[1]).st_mtime)).strftime("%Y-%m-%dT%H:%M:%S"))' "$module")
cat >"$config/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=${BASH_REMATCH[1]}
Minor=${BASH_REMATCH[2]}
Micro=${BASH_REMATCH[3]}
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/audacity-temp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$module_time
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
[Quality]
DitherAlgorithm=0
HQDitherAlgorithm=0
EOF

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share"
export LV2_PATH="$work/lv2-under-test"
export LADSPA_PATH="$work/no-plugins" VST_PATH="$work/no-plugins"
unset VST3_PATH DSSI_PATH LXVST_PATH DISPLAY WAYLAND_DISPLAY

# The script pipes have one name per user, so only one scripted Audacity
# can run per user: wait for any other run of this test.
lock="/tmp/ravlund-audacity-test.$(id -u).lock"
exec 9>"$lock" || fail "cannot open the lock file $lock"
flock -w 600 9 || fail "another Audacity test held $lock for 10 minutes"

pipes=("/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)")
pipes_ours=
driver=
audacity_pid_file="$work/audacity.pid"
cleanup() {
    [[ -n "$driver" ]] && kill -- -"$driver" 2>/dev/null
    if [[ -s "$audacity_pid_file" ]]; then
        kill -KILL -- -"$(cat "$audacity_pid_file")" 2>/dev/null
    fi
    # A killed Audacity leaves its pipes; the lock is still held here.
    [[ -n "$pipes_ours" ]] && rm -f "${pipes[@]}"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

for p in /proc/[0-9]*; do
    [[ "$(cat "$p/comm" 2>/dev/null)" == audacity && -O "$p" ]] || continue
    read -r _ _ state _ <"$p/stat" 2>/dev/null && [[ "$state" != Z ]] || continue
    fail "Audacity is already running as this user (pid ${p#/proc/}); its script pipes cannot be shared"
done
pipes_ours=1
rm -f "${pipes[@]}"

# Audacity 3.2 adds a relative "lv2" folder to LV2_PATH, and lilv crashes
# on a bundle it finds there: start Audacity where there is no such folder.
cd "$work/home" || fail "cannot enter $work/home"

# A screen tall enough for the editor's preset menu, all forty programs
# and their headings, without scrolling. -noreset: Audacity starts twice,
# and a server that resets when the first one leaves may refuse the second.
setsid timeout -k 10 150 xvfb-run -a -s "-noreset -screen 0 1600x1600x24" \
    python3 "$here/audacity_session.py" \
        --work "$work" --cwd "$work/home" --config-dir "$config" --temp-dir "$work/audacity-temp" \
        --plugin-uri "$uri" --binary "$lv2_bundle/$binary" \
        --vst3 "$vst3_bundle" --render "$render" --program "$program" \
        --manifest "$lv2_bundle/manifest.ttl" \
    >"$work/session.log" 2>&1 9>&- &
driver=$!
wait "$driver"
status=$?
# xvfb-run leaves its X server running when it cannot remove its temporary
# folder; the server is in the driver's process group. (Nor does it hold
# the lock: fd 9 is closed for the driver.)
kill -- -"$driver" 2>/dev/null
driver=

grep -E '^(FAIL|note)' "$work/session.log"
if ((status == 124 || status == 137)); then
    fail "the host hung: the Audacity run did not finish within 150 s (log: $work/session.log)"
elif ! grep -q '^RESULT' "$work/session.log"; then
    tail -n 20 "$work/session.log"
    fail "the Audacity run stopped before its end (status $status, log: $work/session.log)"
fi
grep -q '^RESULT PASS' "$work/session.log"
