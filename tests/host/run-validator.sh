#!/usr/bin/env bash
# Steinberg's VST3 validator, extensive tests (-e), on a built bundle.
#   run-validator.sh BUNDLE
# Fails when the validator does, or when its summary counts a failed test.
set -euo pipefail
bundle=$1
here="$(cd "$(dirname "$0")" && pwd)"
validator=$("$here/../../scripts/setup-validator.sh")

# Whatever the plug-in might store goes to a home of its own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
log="$home/validator.log"

status=0
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$validator" -e "$bundle" >"$log" 2>&1 || status=$?

summary=$(grep -E 'Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1 || true)
echo "${summary:-no summary from the validator}"
if [[ $status -ne 0 || -z "$summary" || ! "$summary" =~ ,\ 0\ tests\ failed ]]; then
    grep -E '\[(Failed|Error)\]|ERROR|failed' "$log" | head -n 50 || true
    echo "validator exit status $status"
    exit 1
fi
