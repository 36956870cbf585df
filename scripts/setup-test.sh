#!/usr/bin/env bash
# Installs what only the tests need, idempotently: Ardour (Debian 12's
# package), in which the Release suite saves and reopens RAVLUND sessions,
# and lv2_validate (lv2-dev, with sord_validate from sordi) for the LV2
# bundle's Turtle.
# `make test` runs this; plain `make` does not need it.
set -euo pipefail

packages=(ardour lv2-dev sordi)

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
