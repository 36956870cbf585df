#!/usr/bin/env bash
# The engine object (ravlund_engine, top-level CMakeLists.txt) is the only
# code built to fuse a * b + c into one multiply-add. A helper it called out
# of line would sit in it as a weak symbol, and so would the same helper in
# every other object that compiles it (the tests' reference, the filter
# tests, unfused): the linker keeps one of those copies, maybe another
# file's, built to another rule. So none of the inline code it takes from
# processor/dsp/ or std::experimental::simd may be left out of line here.
#
#   engine-object-symbols.sh NM OBJECT
set -euo pipefail

nm=$1
object=$2

weak=$("$nm" --defined-only -C "$object" | awk '$2 ~ /^[WVu]$/ { $1 = ""; $2 = ""; sub (/^ +/, ""); print }')
shared=$(grep -E 'ravlund::|std::experimental::' <<<"$weak" || true)

echo "weak symbols in $(basename "$object"): $(grep -c . <<<"$weak" || true)"
if [[ -n "$shared" ]]; then
    echo "compiled out of line in the engine object, so shareable with other objects:"
    echo "$shared"
    exit 1
fi
echo "none from processor/dsp/ or std::experimental::simd"
