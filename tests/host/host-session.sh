# Sourced by the run scripts of the hosts that play through JACK (jalv,
# MusE): a fresh work folder that is the host's whole world, a JACK server of
# the script's own (dummy driver, 48 kHz, 256 frames), never one that a
# client starts by itself, and a session script run under its own X server
# with a time limit. The sourcing script defines fail() and sets $work; it
# reads $status after run_session.

# private_home <RAVLUND.lv2>: $work emptied and made absolute, holding the
# host's HOME, configuration, cache and runtime folders and an LV2_PATH with
# nothing but the bundle; no display, Wayland or D-Bus session from outside.
private_home() {
    rm -rf "$work"
    mkdir -p "$work/home/.config" "$work/home/.cache" "$work/home/.local/share" "$work/lv2" "$work/run" \
        || fail "cannot make $work"
    chmod 700 "$work/run"
    work=$(realpath "$work")
    ln -s "$1" "$work/lv2/RAVLUND.lv2"

    export HOME="$work/home"
    export XDG_CONFIG_HOME="$work/home/.config"
    export XDG_CACHE_HOME="$work/home/.cache"
    export XDG_DATA_HOME="$work/home/.local/share"
    export XDG_RUNTIME_DIR="$work/run"
    export LV2_PATH="$work/lv2"
    export NO_AT_BRIDGE=1
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# start_private_jack <name>: the server $JACK_DEFAULT_SERVER, up and answering.
start_private_jack() {
    export JACK_NO_START_SERVER=1
    export JACK_DEFAULT_SERVER="ravlund-$1-$$"
    jackd_pid=""
    session_pid=""
    trap stop_private_jack EXIT
    trap 'printf "FAIL: interrupted\n"; exit 1' INT TERM HUP

    start=$SECONDS
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    if ! timeout -k 2 15 jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >"$work/jack_wait.log" 2>&1; then
        tail -n 20 "$work/jackd.log"
        fail "the JACK server $JACK_DEFAULT_SERVER did not come up within 10 s (log: $work/jackd.log)"
    fi
    kill -0 "$jackd_pid" 2>/dev/null || fail "jackd exited at start (log: $work/jackd.log)"
    printf 'note JACK server %s up after %d s\n' "$JACK_DEFAULT_SERVER" $((SECONDS - start))
}

stop_private_jack() {
    [[ -n "$session_pid" ]] && kill -TERM "$session_pid" 2>/dev/null && wait "$session_pid" 2>/dev/null
    if [[ -n "$jackd_pid" ]]; then
        kill -TERM "$jackd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null
    fi
}

# run_session <host> <seconds> <screen> <command...>: the command under
# xvfb-run, its output in $work/session.log, its note and FAIL lines shown.
# timeout signals its whole process group: xvfb-run, Xvfb, the command and
# the host it starts. -noreset: a server that resets when its last client
# leaves refuses the next host started while it does (seen on a loaded
# machine: "Cannot open display", then jalv crashes on its way out).
run_session() {
    local host=$1 seconds=$2 screen=$3
    shift 3
    timeout -k 10 "$seconds" xvfb-run -a -s "-noreset -screen 0 $screen" "$@" >"$work/session.log" 2>&1 &
    session_pid=$!
    wait "$session_pid"
    status=$?
    session_pid=""
    grep -E '^(FAIL|note)' "$work/session.log"
    if ((status == 124 || status == 137)); then
        fail "the $host steps did not finish within $seconds s (log: $work/session.log)"
    elif ((status != 0)) && ! grep -q '^FAIL' "$work/session.log"; then
        tail -n 20 "$work/session.log"
        fail "the $host steps stopped with status $status (log: $work/session.log)"
    fi
    kill -0 "$jackd_pid" 2>/dev/null || fail "the JACK server died during the test (log: $work/jackd.log)"
    printf 'note took %d s\n' $((SECONDS - start))
}
