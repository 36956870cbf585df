#!/usr/bin/env bash
# The LV2 bundle's Turtle against the LV2 schemas Debian ships:
# lv2_validate (lv2-dev, with sord_validate from sordi) must report no error.
#
#   run-lv2-validate.sh <RAVLUND.lv2>
#
# Fails, never skips: a missing validator is a failure too.
set -uo pipefail

bundle=${1:?LV2 bundle}
command -v lv2_validate >/dev/null || { echo "FAIL: lv2_validate is not installed (scripts/setup-test.sh installs lv2-dev and sordi)"; exit 1; }
command -v sord_validate >/dev/null || { echo "FAIL: sord_validate is not installed (scripts/setup-test.sh installs sordi)"; exit 1; }
shopt -s nullglob
ttl=("$bundle"/*.ttl)
((${#ttl[@]} >= 3)) || { echo "FAIL: expected manifest.ttl, dsp.ttl and ui.ttl in $bundle"; exit 1; }

report=$(lv2_validate "${ttl[@]}" 2>&1)
status=$?
errors=$(grep -c 'error:' <<<"$report")
printf '%s\n' "$report" | grep -E 'error:|warning:' | head -n 100
echo "lv2_validate: $errors errors (exit status $status) in ${ttl[*]##*/}"
((errors == 0 && status == 0))
