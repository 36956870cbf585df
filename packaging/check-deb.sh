#!/usr/bin/env bash
# Checks the Debian package as a user would get it, without installing it:
# lintian, the file list, the computed Depends, then the package unpacked into
# a scratch folder: its VST3 bundle through the host tests, and its
# ravlund-render, with an empty HOME, rendering through the bundle beside it.
# A package for another machine (arm64, from the cross build) runs its
# programs under qemu-user; its host tests there leave out the editor's,
# which need an X display.
#
#   packaging/check-deb.sh BUILD_DIR PACKAGE_FILE_NAME
set -uo pipefail

build=${1:?build folder}
deb="$build/${2:?package file name}"
here=$(cd "$(dirname "$0")" && pwd)

passed=0
failed=0
ok() { printf 'package: ok    %s\n' "$1"; passed=$((passed + 1)); }
bad() { printf 'package: FAIL  %s\n' "$1"; failed=$((failed + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }

[[ -f "$deb" ]] || { echo "package: no $deb (run make deb)"; exit 1; }

arch=$(dpkg-deb --field "$deb" Architecture)
case $arch in
    amd64) cpu=x86_64 ;;
    arm64) cpu=aarch64 ;;
    *) echo "package: no checks for the architecture $arch"; exit 1 ;;
esac
run=()
host_tests=(xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$build/tests/ravlund_host_tests" --gtest_filter='Vst3Host*')
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
    run=("qemu-$cpu" -L /)
    host_tests=("${run[@]}" "$build/tests/ravlund_host_tests" --gtest_filter='Vst3Host.*:Vst3HostDamagedState.*')
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ravlund-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# --- lintian: errors fail; warnings and the informational tags are shown.
lintian --tag-display-limit 0 --display-info --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1
lintian_rc=$?
sed 's/^/lintian: /' "$scratch/lintian.txt"
check "lintian reports no errors" test "$lintian_rc" -eq 0

# --- the file list, exactly (the VST3 binary's folder is named for the machine)
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort >"$scratch/files.txt"
sed "s|@CPU@|$cpu|" "$here/package-files.txt" | sort >"$scratch/expected.txt"
if diff -u "$scratch/expected.txt" "$scratch/files.txt" >"$scratch/files.diff"; then
    ok "file list as in packaging/package-files.txt"
else
    bad "file list differs from packaging/package-files.txt:"
    cat "$scratch/files.diff"
fi

# --- control fields
field() { dpkg-deb --field "$deb" "$1"; }
depends=$(field Depends)
recommends=$(field Recommends)
echo "package: Depends: $depends"
echo "package: Recommends: $recommends"

has() { # has LIST PACKAGE: PACKAGE is one of the comma-separated entries (alternatives count)
    tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/ //g' | grep -qx "$2"
}
check "Maintainer is the project" test "$(field Maintainer)" = "Vandrofon AUDIO <ravlund@vandrofon.example>"
check "Version $(field Version), Architecture $(field Architecture)" \
    test "$(field Package)_$(field Version)_$(field Architecture).deb" = "$(basename "$deb")"
# libc6 and libfreetype6 are never named by hand: they show dpkg-shlibdeps ran.
for p in libc6 libstdc++6 libfreetype6 libfontconfig1 libasound2; do
    check "Depends computed: $p" has "$depends" "$p"
done
for p in libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2; do
    check "Depends names what JUCE opens with dlopen: $p" has "$depends" "$p"
done
check "Recommends JACK for the standalone application" has "$recommends" libjack-jackd2-0
check "no maintainer scripts" test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Ev '^\./$|^\./(control|md5sums)$')"

# --- unpacked, not installed
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Each host test asserts that it loaded the bundle (and started the program)
# named here.
check "the unpacked VST3 bundle and standalone pass the host tests" \
    env RAVLUND_VST3_BUNDLE="$root/usr/lib/vst3/RAVLUND.vst3" RAVLUND_STANDALONE="$root/usr/bin/ravlund" \
    "${host_tests[@]}" --gtest_brief=1

# Every library JUCE names for dlopen in the unpacked binaries is depended on
# (JACK recommended), by the package that holds it on this machine. libXss is
# only for a screen-saver call that nothing here makes.
binaries=("$root/usr/bin/ravlund" "$root/usr/lib/vst3/RAVLUND.vst3/Contents/$cpu-linux/RAVLUND.so")
for so in $(strings -n 8 "${binaries[@]}" | grep -Ex 'lib(X[A-Za-z0-9]*|jack)\.so\.[0-9]+' | sort -u); do
    [[ $so == libXss.so.1 ]] && continue
    owner=$(dpkg -S "*/$so" 2>/dev/null | head -n 1 | cut -d: -f1)
    if [[ -z "$owner" ]]; then
        bad "no package on this machine holds $so, opened with dlopen"
    elif [[ $so == libjack.so.* ]]; then
        check "$so (opened with dlopen) is recommended: $owner" has "$recommends" "$owner"
    else
        check "$so (opened with dlopen) is depended on: $owner" has "$depends" "$owner"
    fi
done

mkdir -p "$scratch/home"
# The tool says which bundle it rendered through: the unpacked one, found
# beside it, even where a copy is installed in /usr/lib/vst3.
if env HOME="$scratch/home" "${run[@]}" "$root/usr/bin/ravlund-render" --demo-seconds 1 --tail 0 -o "$scratch/out.wav" >"$scratch/render.txt" 2>&1 \
    && [[ -s "$scratch/out.wav" ]] && grep -qxF "Plug-in: $root/usr/lib/vst3/RAVLUND.vst3" "$scratch/render.txt"; then
    ok "ravlund-render with an empty HOME renders through ../lib/vst3 beside it"
else
    bad "ravlund-render with an empty HOME, expected to render through $root/usr/lib/vst3/RAVLUND.vst3: $(cat "$scratch/render.txt")"
fi

check "the unpacked ravlund answers --version" test "$(env -u DISPLAY "${run[@]}" "$root/usr/bin/ravlund" --version)" = "RAVLUND $(field Version)"
names() { zcat "$root/usr/share/man/man1/$1.1.gz" | grep -qF "$1 \\-"; }
for page in ravlund ravlund-render; do
    check "man page $page(1) names the program" names "$page"
done
desktop="$root/usr/share/applications/ravlund.desktop"
check "the desktop entry starts ravlund with its icon, in Audio and AudioVideo" \
    bash -c "grep -qx 'Exec=ravlund' '$desktop' && grep -qx 'Icon=ravlund' '$desktop' && grep -qx 'Categories=AudioVideo;Audio;' '$desktop'"

echo "package: $passed passed, $failed failed"
((failed == 0))
