# Sourced by the setup scripts that fetch a source package from Debian's next
# release: a private apt configuration with one deb-src entry, so neither the
# machine's own package lists nor another script's are touched. The mirror is
# whatever this machine's Debian sources already use.
#
#   debian_source_apt APT_DIR SUITE   # sets apt_opts for apt-get / apt-cache

debian_mirror() {
    local f mirror=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] || continue
        mirror=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' "$f")
        [[ -n "$mirror" ]] && break
    done
    if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
        mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [[ -n "$mirror" ]] || { printf 'no Debian mirror found in the apt sources\n' >&2; return 1; }
    echo "$mirror"
}

debian_source_apt() {
    local apt_dir=$1 suite=$2 mirror
    mirror=$(debian_mirror) || return 1
    mkdir -p "$apt_dir/lists/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$apt_dir/sources.list"
    apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
}
