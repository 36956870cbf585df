#!/usr/bin/env python3
"""RAVLUND's LV2 in Audacity, driven through mod-script-pipe.

Runs inside its own X display (run-audacity-test.sh starts it under
xvfb-run, in the isolated HOME it prepared). Audacity starts twice: first to
find, validate and register the plug-ins, with no dialog on screen; then
scripted, to apply RAVLUND with a factory preset to a noise burst and export
the result as 32-bit float. The dynamic loader's record shows which library
every Audacity process loaded. The result must match ravlund-render's VST3
rendering of the same input.

Prints "FAIL: ..." for every failed check and "note ..." for the figures;
exits 0 only when every check passed.
"""

import argparse
import math
import os
import random
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wav import read_wav, write_wav  # noqa: E402

RATE = 48000
BURST_SECONDS = 0.5
TOTAL_SECONDS = 3.0
# Between the VST3 and LV2 renders, as the Ardour test allows.
MAX_DIFFERENCE_DB = -80.0

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", flush=True)


def note(message):
    print(f"note {message}", flush=True)


class Abort(Exception):
    """A failure after which the remaining steps make no sense."""


# --------------------------------------------------------------------------
# The test signal and the measures.

def burst_signal():
    """0.5 s of decaying noise, louder on the left, then silence to 3 s."""
    rng = random.Random(7)
    burst = int(BURST_SECONDS * RATE)
    total = int(TOTAL_SECONDS * RATE)
    left, right = [0.0] * total, [0.0] * total
    for i in range(burst):
        env = 1.0 - i / burst
        left[i] = 0.5 * env * rng.uniform(-1.0, 1.0)
        right[i] = 0.35 * env * rng.uniform(-1.0, 1.0)
    return [left, right]


def difference_db(reference, other, frames):
    """Energy of the difference relative to the reference, in dB."""
    diff = ref = 0.0
    for a, b in zip(reference, other):
        for i in range(frames):
            d = a[i] - b[i]
            diff += d * d
            ref += a[i] * a[i]
    if diff == 0.0:
        return -math.inf
    return 10.0 * math.log10(diff / ref)


def check_wet(name, wet, dry):
    """Finite, below full scale, ringing after the burst and not the dry signal."""
    for c, ch in enumerate(wet):
        for i, v in enumerate(ch):
            if not math.isfinite(v):
                fail(f"{name}: output is not finite at sample {i} of channel {c + 1}")
                return
    peak = max(abs(v) for ch in wet for v in ch)
    start = int((BURST_SECONDS + 0.05) * RATE)
    stop = int((BURST_SECONDS + 0.35) * RATE)
    tail = sum(v * v for ch in wet for v in ch[start:stop])
    tail_db = 10.0 * math.log10((tail + 1e-30) / (2 * (stop - start)))
    from_dry = difference_db(dry, wet, len(dry[0]))
    note(f"{name}: peak {peak:.3f}, tail 0.05-0.35 s after the burst {tail_db:.1f} dBFS, "
         f"{from_dry:.1f} dB from the dry signal")
    if peak >= 1.0:
        fail(f"{name}: output reaches full scale (peak {peak:.4f})")
    if peak < 0.01:
        fail(f"{name}: output is nearly silent (peak {peak:.5f})")
    if tail_db < -80.0:
        fail(f"{name}: no tail after the burst ({tail_db:.1f} dBFS)")
    if from_dry < -20.0:
        fail(f"{name}: output is nearly the dry signal ({from_dry:.1f} dB from it)")


# --------------------------------------------------------------------------
# mod-script-pipe. Audacity opens the "to" pipe for reading first and then
# the "from" pipe for writing, and serves one client until the "to" pipe
# closes. A modal dialog stops it from answering, so every wait has a limit.

class ScriptPipe:
    def __init__(self, audacity, seconds):
        uid = os.getuid()
        self.to_path = f"/tmp/audacity_script_pipe.to.{uid}"
        self.from_path = f"/tmp/audacity_script_pipe.from.{uid}"
        self.audacity = audacity
        deadline = time.monotonic() + seconds
        last = None
        while True:
            if audacity.poll() is not None:
                raise Abort(f"Audacity exited (status {audacity.returncode}) before its script pipe opened")
            try:
                # Succeeds only once Audacity waits on the pipe for reading.
                self.to_fd = os.open(self.to_path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                last = e
            if time.monotonic() > deadline:
                raise Abort(f"Audacity's script pipe did not open within {seconds} s ({last}); "
                            "mod-script-pipe is not enabled, or a dialog holds Audacity at startup")
            time.sleep(0.2)
        self.from_fd = os.open(self.from_path, os.O_RDONLY | os.O_NONBLOCK)

    def close(self):
        for fd in (self.to_fd, self.from_fd):
            try:
                os.close(fd)
            except OSError:
                pass

    def send(self, command, seconds=30):
        """The reply's lines and whether Audacity reported success."""
        os.write(self.to_fd, (command + "\n").encode())
        deadline = time.monotonic() + seconds
        reply = b""
        while True:
            match = re.search(rb"BatchCommand finished: ([^\n]*)\n\n?$", reply)
            if match and reply.endswith(b"\n\n"):
                text = reply[:match.start()].decode(errors="replace")
                return text, match.group(1).decode(errors="replace").startswith("OK")
            if self.audacity.poll() is not None:
                raise Abort(f"Audacity exited (status {self.audacity.returncode}) during \"{command}\"")
            left = deadline - time.monotonic()
            if left <= 0:
                shown = [name for name in visible_windows().values() if name != "Audacity"]
                raise Abort(f"Audacity did not answer \"{command}\" within {seconds} s"
                            + (f"; it shows {', '.join(repr(n) for n in shown)}" if shown else ""))
            ready, _, _ = select.select([self.from_fd], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self.from_fd, 65536)
                if chunk:
                    reply += chunk
                else:
                    time.sleep(0.02)  # no writer yet: the pipe reads as closed

    def must(self, command, seconds=30):
        text, ok = self.send(command, seconds)
        if not ok:
            raise Abort(f"Audacity refused \"{command}\": {text.strip() or 'no message'}")
        return text


# --------------------------------------------------------------------------
# What Audacity shows and what it loaded.

def visible_windows():
    """{window id: name} of the mapped, named top-level windows on this display."""
    try:
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                              timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Abort(f"xwininfo could not list the windows: {e}")
    shown = {}
    for window, name in re.findall(r"^\s+(0x[0-9a-f]+) \"(.*?)\":", tree, re.M):
        try:
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                                  timeout=10).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        if "IsViewable" in info:
            shown[window] = name
    return shown


def project_window(when):
    """The id of Audacity's one project window; any other window fails."""
    shown = visible_windows()
    main = [w for w, name in shown.items() if name == "Audacity"]
    extra = [name for w, name in shown.items() if name != "Audacity"]
    if extra:
        fail(f"{when}: Audacity shows another window: {', '.join(repr(n) for n in extra)}")
    return main[0] if main else None


def check_no_dialog(when, allowed):
    extra = [name for w, name in visible_windows().items() if w != allowed]
    if extra:
        fail(f"{when}: Audacity shows another window: {', '.join(repr(n) for n in extra)}")


def read_registry(path):
    """pluginregistry.cfg as {section: {key: value}}."""
    sections, current = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current[key] = value
    return sections


def registry_entries(config_dir, plugin_uri):
    path = os.path.join(config_dir, "pluginregistry.cfg")
    try:
        sections = read_registry(path)
    except OSError:
        return []
    return [s for s in sections.values() if s.get("Path") == plugin_uri and s.get("EffectFamily") == "LV2"]


def check_registry(config_dir, plugin_uri):
    entries = registry_entries(config_dir, plugin_uri)
    if len(entries) != 1:
        fail(f"Audacity's plug-in registry holds {len(entries)} LV2 entries for {plugin_uri}, not one")
        return
    entry = entries[0]
    note(f"registry: {entry.get('Name')} by {entry.get('Vendor')}, Enabled={entry.get('Enabled')}, "
         f"Valid={entry.get('Valid')}, EffectType={entry.get('EffectType')}")
    if entry.get("Enabled") != "1" or entry.get("Valid") != "1":
        fail(f"Audacity registered {plugin_uri} as Enabled={entry.get('Enabled')}, Valid={entry.get('Valid')}")
    if entry.get("EffectType") != "Process":
        fail(f"Audacity registered {plugin_uri} as a {entry.get('EffectType')} effect, not Process")


def validators(pid):
    """Audacity's plug-in validators: children started as `audacity --host PORT`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().split(b"\0")
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        if parent == pid and b"--host" in cmdline:
            found.append(int(entry))
    return found


def libraries_loaded(log_prefix, binary_name):
    """{process id: set of resolved paths} of every load of `binary_name`,
    from the dynamic loader's own record (LD_DEBUG=files)."""
    folder, stem = os.path.split(log_prefix)
    loaded = {}
    for name in os.listdir(folder):
        if not name.startswith(stem + "."):
            continue
        with open(os.path.join(folder, name), errors="replace") as f:
            for line in f:
                match = re.search(r"file=(\S+)\s+\[\d+\];\s+dynamically loaded", line)
                if match and os.path.basename(match.group(1)) == binary_name:
                    loaded.setdefault(name.rsplit(".", 1)[1], set()).add(os.path.realpath(match.group(1)))
    return loaded


# --------------------------------------------------------------------------

def command_id(listing, name):
    """The scripting id of the effect whose menu name is `name`."""
    for line in listing.splitlines():
        fields = re.findall(r'"((?:[^"\\]|\\.)*)"', line)
        if len(fields) >= 2 and fields[1] == name:
            return fields[0]
    return None


class Audacity:
    """One Audacity process in its own session, killed on leaving."""

    def __init__(self, args, what):
        self.log_path = os.path.join(args.work, f"audacity-{what}.log")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(args.work, "ld", what))
        self.process = subprocess.Popen(["audacity"], cwd=args.cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        # For the shell script's trap, should this script itself be killed.
        self.pid_file = os.path.join(args.work, "audacity.pid")
        with open(self.pid_file, "w") as f:
            f.write(f"{self.process.pid}\n")
        self.started = time.monotonic()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        os.remove(self.pid_file)
        self.log.close()
        with open(self.log_path, errors="replace") as f:
            if re.search(r"incompatible plug", f.read(), re.I):
                fail(f"Audacity's output mentions incompatible plug-ins ({self.log_path})")

    def alive(self, when):
        if self.process.poll() is not None:
            raise Abort(f"Audacity exited (status {self.process.returncode}) {when} ({self.log_path})")

    def wait_for(self, what, ready, seconds):
        deadline = time.monotonic() + seconds
        while not ready():
            self.alive(f"while waiting for {what}")
            if time.monotonic() > deadline:
                raise Abort(f"Audacity did not get to {what} within {seconds:.0f} s")
            time.sleep(0.25)


def forget_open_projects(config_dir, temp_dir):
    """After a killed Audacity: no recovery dialog for its empty project."""
    path = os.path.join(config_dir, "audacity.cfg")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    kept, skipping = [], False
    for line in lines:
        if line.startswith("["):
            skipping = line == "[ActiveProjects]"
        if not skipping:
            kept.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(kept) + "\n")
    for name in os.listdir(temp_dir):
        target = os.path.join(temp_dir, name)
        if os.path.isfile(target):
            os.remove(target)


def run(args):
    dry = burst_signal()
    dry_path = os.path.join(args.work, "dry.wav")
    wet_path = os.path.join(args.work, "audacity-wet.wav")
    write_wav(dry_path, dry, RATE)
    os.makedirs(os.path.join(args.work, "ld"), exist_ok=True)
    binary_name = os.path.basename(args.binary)

    def stop(*_):
        raise Abort("stopped by a signal")
    signal.signal(signal.SIGTERM, stop)

    # First start: Audacity finds the new plug-ins and checks each in a
    # validator process of its own. That process loads mod-script-pipe too
    # and takes over the pipes' names, so no scripting here: wait for the
    # registration, look at the screen, and stop.
    first_log = os.path.join(args.work, "ld", "first-start")
    with Audacity(args, "first-start") as audacity:
        def registered():
            # The loader's record shows a validator loaded the plug-in; the
            # registry is rewritten once the validators are gone.
            validated = any(pid != str(audacity.process.pid)
                            for pid in libraries_loaded(first_log, binary_name))
            return (validated and not validators(audacity.process.pid)
                    and registry_entries(args.config_dir, args.plugin_uri)
                    and "Audacity" in visible_windows().values())
        audacity.wait_for("its project window with RAVLUND validated and registered", registered,
                          args.start_seconds)
        # Time for a dialog about the validation to appear.
        time.sleep(2.0)
        audacity.alive("after registering the plug-ins")
        note(f"first start: plug-ins registered {time.monotonic() - audacity.started:.1f} s after starting")
        project_window("on the first start")
        check_registry(args.config_dir, args.plugin_uri)
    forget_open_projects(args.config_dir, args.temp_dir)

    # Second start, scripted: nothing new to validate, so the pipes stay Audacity's own.
    with Audacity(args, "scripted") as audacity:
        # Commands sent before the project window exists are lost, and the
        # pipe then never answers: connect once the window is up.
        audacity.wait_for("its project window", lambda: "Audacity" in visible_windows().values(),
                          args.start_seconds)
        if validators(audacity.process.pid):
            raise Abort("Audacity validates plug-ins again on its second start")
        main_window = project_window("on the second start")
        time.sleep(1.0)
        pipe = ScriptPipe(audacity.process, 20)
        try:
            # A round trip: the project window is answering.
            pipe.must("GetInfo: Type=Tracks Format=JSON", 30)
            note(f"second start: Audacity answered its script pipe {time.monotonic() - audacity.started:.1f} s "
                 "after starting")

            listing = pipe.must("GetInfo: Type=Commands Format=Brief")
            effect = command_id(listing, args.plugin_name)
            if effect is None:
                raise Abort(f"Audacity lists no command for {args.plugin_name} (GetInfo: Type=Commands)")
            note(f"scripting command for {args.plugin_name}: {effect}")

            pipe.must(f'Import2: Filename="{dry_path}"', 30)
            pipe.must("SelectAll")
            started = time.monotonic()
            pipe.must(f'{effect}: Use_Preset="Factory Preset:{args.program}"', 60)
            # An unknown preset would stop Audacity at a dialog.
            note(f"{effect} accepted factory preset {args.program} and ran in {time.monotonic() - started:.1f} s")
            pipe.must(f'Export2: Filename="{wet_path}" NumChannels=2', 60)
            check_no_dialog("after applying the effect", main_window)
        finally:
            pipe.close()

    # Which library every Audacity process loaded, by its resolved path: a
    # copy in the system folders Audacity also searches looks the same.
    loads = {}
    for what in ("first-start", "scripted"):
        for pid, paths in libraries_loaded(os.path.join(args.work, "ld", what), binary_name).items():
            loads[f"{what} {pid}"] = paths
    others = sorted({p for paths in loads.values() for p in paths} - {args.binary})
    if others:
        fail(f"Audacity loaded {', '.join(others)}, not only {args.binary} of the bundle under test")
    if not any(k.startswith("scripted") for k in loads):
        fail(f"the scripted Audacity never loaded {binary_name} (ld logs in {args.work}/ld)")
    if not others and loads:
        note(f"Audacity's processes loaded {binary_name} only from the bundle under test "
             f"({', '.join(sorted(loads))})")

    rate, described, wet = read_wav(wet_path)
    if rate != RATE or len(wet) != 2 or described != "32-bit float":
        fail(f"Audacity exported {len(wet)} channels of {described} at {rate} Hz, "
             f"not stereo 32-bit float at {RATE} Hz")
        return
    if len(wet[0]) != len(dry[0]):
        fail(f"Audacity's result has {len(wet[0])} frames, the input {len(dry[0])}")
        return
    check_wet("Audacity (LV2)", wet, dry)

    # What Audacity ran, rendered through the VST3. Audacity 3.2 takes only
    # the port values from an LV2 preset unless the effect's editor is open,
    # and RAVLUND's presets are plug-in state: the scripted effect keeps the
    # initial program. It also gives LV2 plug-ins no tempo, so the synced
    # intake runs at the tempo RAVLUND assumes then (hostBpm, 124 bpm).
    def render(name, extra):
        path = os.path.join(args.work, f"vst3-{name}.wav")
        command = [args.render, "--plugin", args.vst3, "--tempo", str(args.tempo), "--tail", "0",
                   *extra, dry_path, "-o", path]
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise Abort("ravlund-render did not finish within 60 s")
        if done.returncode != 0:
            raise Abort(f"ravlund-render failed (status {done.returncode}): {done.stderr.strip()}")
        _, _, rendered = read_wav(path)
        if len(rendered[0]) != len(dry[0]):
            raise Abort(f"ravlund-render's result has {len(rendered[0])} frames, the input {len(dry[0])}")
        return rendered

    initial = render("initial", [])
    check_wet("ravlund-render (VST3)", initial, dry)
    preset = render(args.program, ["--program", args.program])

    db = difference_db(initial, wet, len(dry[0]))
    preset_db = difference_db(preset, wet, len(dry[0]))
    note(f"Audacity's LV2 result differs from the VST3's initial program by {db:.1f} dB "
         f"and from its program {args.program} by {preset_db:.1f} dB (tempo {args.tempo:g} bpm)")
    if db >= MAX_DIFFERENCE_DB:
        if preset_db < MAX_DIFFERENCE_DB:
            fail(f"Audacity now applies RAVLUND's LV2 presets when scripted ({args.program} matches the "
                 f"VST3 by {preset_db:.1f} dB): compare with that program from here on")
        else:
            fail(f"the LV2 in Audacity and the VST3 differ by {db:.1f} dB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--cwd", required=True)
    parser.add_argument("--config-dir", required=True)
    parser.add_argument("--temp-dir", required=True)
    parser.add_argument("--plugin-uri", required=True)
    parser.add_argument("--plugin-name", default="RAVLUND")
    parser.add_argument("--binary", required=True, help="the bundle's plug-in library, resolved")
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--tempo", type=float, default=124.0,
                        help="RAVLUND's tempo when the host gives none")
    parser.add_argument("--start-seconds", type=float, default=60)
    args = parser.parse_args()

    try:
        run(args)
    except Abort as e:
        fail(str(e))
    except (OSError, ValueError) as e:
        fail(f"{type(e).__name__}: {e}")
    print("RESULT " + ("FAIL" if failures else "PASS"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
