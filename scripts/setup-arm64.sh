#!/usr/bin/env bash
# Installs what the aarch64 cross build (make arm64) needs, idempotently:
# Debian's cross compilers, qemu-user to run the target's own programs
# during the build (JUCE's LV2 and VST3 helpers), and the arm64 side of
# every library scripts/setup.sh installs, beside the amd64 one (all are
# Multi-Arch: same). pkgconf:arm64 brings aarch64-linux-gnu-pkg-config.
# Programs built for aarch64 run as qemu-aarch64 -L / PROGRAM, with the
# loader and libraries of the arm64 packages.
# Plain make does not need any of this.
#
# The clang runtime (libclang-rt-14-dev) is left out: the cross build uses
# GCC, and the sanitizer builds stay on the build machine.
set -euo pipefail

host_tools=(g++-aarch64-linux-gnu qemu-user)
arm64_libs=(
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libogg-dev libvorbis-dev
    libexpat1-dev
    libgtest-dev libbenchmark-dev
    libxtst-dev
    pkgconf
    # what qemu-aarch64 loads the build's own aarch64 programs with
    libc6 libstdc++6
)

log() { printf 'setup-arm64: %s\n' "$*" >&2; }

missing=()
for p in "${host_tools[@]}" "${arm64_libs[@]/%/:arm64}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    # The arm64 package lists come with the architecture; fetch them once.
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        log "adding the arm64 architecture"
        dpkg --add-architecture arm64
    fi
    log "installing ${missing[*]}"
    # Wait for another apt run instead of failing.
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# The emulator and the cross pkg-config are named in cmake/aarch64-linux-gnu.cmake.
for t in aarch64-linux-gnu-g++ aarch64-linux-gnu-pkg-config qemu-aarch64; do
    command -v "$t" >/dev/null || { log "$t is missing after the install"; exit 1; }
done
