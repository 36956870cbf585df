#!/usr/bin/env bash
# Installs what only the tests need, idempotently: Ardour (Debian 12's
# package), in which the Release suite saves and reopens RAVLUND sessions,
# lv2_validate (lv2-dev, with sord_validate from sordi) for the LV2
# bundle's Turtle, Audacity, which applies the LV2 through its scripting
# pipe under a virtual X display (xvfb-run with xauth; xwininfo spots its
# dialogs), and jalv, the LV2 reference host, on a private JACK server
# (jackd2) with xdotool working its menus, and sox, which reads back every
# kind of file ravlund-render writes and says what it finds amiss, and
# ImageMagick, whose import takes the screenshots the Audacity test reads,
# and MusE, which saves and reopens a project with RAVLUND (on jackd2 and
# Xvfb as jalv does).
# `make test` runs this; plain `make` does not need it.
set -euo pipefail

packages=(ardour lv2-dev sordi audacity xvfb xauth x11-utils python3 jalv jackd2 xdotool sox libsox-fmt-base imagemagick muse)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    printf 'setup-test: installing %s\n' "${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # Wait for another apt run instead of failing.
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
