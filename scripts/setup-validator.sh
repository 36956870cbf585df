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

    # The mirror this machine's Debian sources use, found as scripts/setup.sh finds it.
    mirror=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] || continue
        mirror=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' "$f")
        [[ -n "$mirror" ]] && break
    done
    if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
        mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [[ -n "$mirror" ]] || { log "no Debian mirror found in the apt sources"; exit 1; }

    # A private apt configuration of its own, so neither the machine's package
    # lists nor the one scripts/setup.sh keeps for JUCE are touched.
    apt_dir="$deps/apt-vst3sdk"
    mkdir -p "$apt_dir/lists/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$apt_dir/sources.list"
    apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)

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
