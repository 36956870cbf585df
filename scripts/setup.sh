#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine, idempotently:
# the Debian -dev packages, and JUCE 8 from Debian's source package in the
# next release, unpacked once into a cache outside the clone.
#
#   scripts/setup.sh            # packages + JUCE; prints the JUCE folder last
#
# RAVLUND_DEPS overrides the cache folder (default ~/.cache/ravlund-deps).
set -euo pipefail

deps="${RAVLUND_DEPS:-$HOME/.cache/ravlund-deps}"
juce_version="8.0.6+ds-2"
juce_suite="trixie"

# Our few fixes to JUCE (scripts/juce-patches) are part of the cached
# folder's name, so changing them unpacks a fresh copy.
patches_dir="$(cd "$(dirname "$0")" && pwd)/juce-patches"
patches_id=$(cat "$patches_dir"/*.patch 2>/dev/null | sha256sum | cut -c1-10)
juce_dir="$deps/juce-$juce_version-$patches_id"

packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev patch
    # what JUCE's Linux modules compile and link against (Debian's JUCE
    # uses the system zlib, libpng, libjpeg, FLAC and Ogg Vorbis)
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libogg-dev libvorbis-dev
    # the saved state's XML parser
    libexpat1-dev
    # LV2 hosting for the tests that load the LV2 bundle as hosts do
    liblilv-dev
    fonts-dejavu-core
    # tests, benchmarks, the editor under a virtual display, fuzzing
    libgtest-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
    # the host tests click into plug-in windows through XTest
    libxtst-dev
)

log() { printf 'setup: %s\n' "$*" >&2; }
# shellcheck source=lib/debian-source.sh
source "$(dirname "$0")/lib/debian-source.sh"

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Wait for another apt run (a second build folder's setup) instead of failing.
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# Release, the two sanitizer builds and the aarch64 build each compile
# JUCE: together they outgrow ccache's default 5 GB, and a smaller cache
# evicts one build's JUCE while compiling the next.
if [[ $(ccache -k max_size) == 5.0G ]]; then
    ccache --max-size 20G >/dev/null
fi

mkdir -p "$deps"
# Two setups at once (two clones) take turns here; the second finds JUCE in place.
exec 9>"$deps/.setup.lock"
flock 9
if [[ ! -f "$juce_dir/CMakeLists.txt" ]]; then
    # JUCE's own apt configuration (see scripts/lib/debian-source.sh).
    debian_source_apt "$deps/apt" "$juce_suite"
    mkdir -p "$deps/download"

    log "fetching JUCE $juce_version source"
    apt-get "${apt_opts[@]}" update >/dev/null
    (cd "$deps/download" && apt-get "${apt_opts[@]}" source --download-only "juce=$juce_version" >/dev/null)

    # apt has checked the files against the signed Sources index.
    # Unpack beside the final folder and move it in place only when complete,
    # so an interrupted run never leaves a half-unpacked JUCE behind.
    work=$(mktemp -d "$deps/download/unpack.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    dpkg-source -x "$deps/download/juce_$juce_version.dsc" "$work/juce" >/dev/null 2>"$work/dpkg-source.log" \
        || { cat "$work/dpkg-source.log" >&2; exit 1; }
    for p in "$patches_dir"/*.patch; do
        [[ -f "$p" ]] || continue
        patch -s -p1 -d "$work/juce" <"$p" || { log "cannot apply $p"; exit 1; }
    done
    mv -T "$work/juce" "$juce_dir"
fi

echo "$juce_dir"
