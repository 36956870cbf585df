#!/usr/bin/env bash
# Installs what building and checking the Debian package needs (make deb,
# make test), idempotently, then makes sure every tool is really there, so a
# missing one stops make deb with its name instead of half a package.
set -euo pipefail

# tool:Debian package
tools=(cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev help2man:help2man lintian:lintian gzip:gzip strip:binutils xvfb-run:xvfb)

log() { printf 'make deb: %s\n' "$*" >&2; }

missing=()
for t in "${tools[@]}"; do
    command -v "${t%%:*}" >/dev/null 2>&1 || missing+=("${t#*:}")
done

if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another clone's set-up may hold the apt lock: wait for it.
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null || true
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null \
        || log "apt-get could not install ${missing[*]}"
fi

failed=0
for t in "${tools[@]}"; do
    if ! command -v "${t%%:*}" >/dev/null 2>&1; then
        log "${t%%:*} is missing: install the Debian package ${t#*:} (apt-get install ${t#*:})"
        failed=1
    fi
done
exit "$failed"
