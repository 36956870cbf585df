#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from Debian's vst3sdk source package in
# the next release, once, into a cache outside the clone, and prints its path.
# Only the tests need it (make test-release runs it first).
#
# RAVLUND_DEPS overrides the cache folder (default ~/.cache/ravlund-deps).
set -euo pipefail

deps="${RAVLUND_DEPS:-$HOME/.cache/ravlund-deps}"
sdk_version="3.7.10.14+~4.13.3"
sdk_revision="4"
suite="trixie"
out="$deps/vst3sdk-validator-$sdk_version"
validator="$out/validator"

log() { printf 'setup-validator: %s\n' "$*" >&2; }
# shellcheck source=lib/debian-source.sh
source "$(dirname "$0")/lib/debian-source.sh"

if [[ -x "$validator" ]]; then
    echo "$validator"
    exit 0
fi

mkdir -p "$deps"
# Our own lock: a build of a few minutes must not hold up scripts/setup.sh.
exec 9>"$deps/.validator.lock"
flock 9
if [[ ! -x "$validator" ]]; then
    for tool in cmake ninja g++; do
        command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/setup.sh first"; exit 1; }
    done

    # An apt configuration of its own, apart from the one scripts/setup.sh keeps for JUCE.
    debian_source_apt "$deps/apt-vst3sdk" "$suite"

    work=$(mktemp -d "$deps/vst3sdk-build.XXXXXX")
    trap 'rm -rf "$work"' EXIT

    log "fetching vst3sdk $sdk_version source"
    apt-get "${apt_opts[@]}" update >/dev/null
    # Only the upstream (orig) tarballs are needed, and the mirror may lack the
    # packaging files (.dsc, debian tarball): their failure is expected here.
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "vst3sdk=$sdk_version-$sdk_revision" >/dev/null 2>&1) || true

    # apt removes a file whose checksum does not match the signed Sources
    # index; check again against that index, so nothing unverified is built.
    sums=$(apt-cache "${apt_opts[@]}" showsrc vst3sdk \
           | awk -v want="$sdk_version-$sdk_revision" '
                 /^Version:/ {ours = ($2 == want)}
                 /^Checksums-Sha256:/ {on = ours; next}
                 /^[^ ]/ {on = 0}
                 on {print $1 "  " $3}')
    components=(base cmake pluginterfaces public-sdk)
    for name in "vst3sdk_$sdk_version.orig.tar.gz" "${components[@]/#/vst3sdk_$sdk_version.orig-}"; do
        [[ "$name" == *.tar.gz ]] || name="$name.tar.gz"
        [[ -f "$work/$name" ]] || { log "could not fetch $name"; exit 1; }
        grep -F "  $name" <<<"$sums" | (cd "$work" && sha256sum --quiet -c -) \
            || { log "$name does not match the signed index"; exit 1; }
    done

    # The layout of the SDK's own repository: the main tarball at the top, each
    # component in its folder (public-sdk as public.sdk).
    src="$work/vst3sdk"
    mkdir -p "$src"
    tar -xzf "$work/vst3sdk_$sdk_version.orig.tar.gz" -C "$src" --strip-components=1
    for c in "${components[@]}"; do
        dir=$c
        [[ $c == public-sdk ]] && dir=public.sdk
        mkdir -p "$src/$dir"
        tar -xzf "$work/vst3sdk_$sdk_version.orig-$c.tar.gz" -C "$src/$dir" --strip-components=1
    done

    # Only the validator: no VSTGUI, no example plug-ins, no hosting examples.
    log "building the validator"
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
        -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" --target validator >"$work/build.log" 2>&1 \
        || { tail -50 "$work/build.log" >&2; exit 1; }

    built=$(find "$work/build" -type f -name validator -perm -u+x | head -n 1)
    [[ -n "$built" ]] || { log "the build left no validator"; exit 1; }
    mkdir -p "$out"
    cp "$built" "$out/validator.tmp"
    mv -f "$out/validator.tmp" "$validator"
fi

echo "$validator"
