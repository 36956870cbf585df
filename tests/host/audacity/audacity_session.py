#!/usr/bin/env python3
"""RAVLUND's LV2 in Audacity, driven through mod-script-pipe and the mouse.

Runs inside its own X display (run-audacity-test.sh starts it under
xvfb-run, in the isolated HOME it prepared). Audacity starts twice: first to
find, validate and register the plug-ins, with no dialog on screen; then
scripted, in its default graphical mode, to apply RAVLUND three ways to a
noise burst, each exported as 32-bit float:

  preset   a factory preset by name (Use_Preset="Factory Preset:...");
  values   every input control port given a value, some away from their
           defaults (as a user preset: Audacity 3.2.4 ignores values on a
           scripted LV2 effect command);
  editor   Effect > RAVLUND... opens the dialog with RAVLUND's own editor
           in it (checked in the window tree, screenshot kept); a program
           is picked in the editor's preset box by a click, and Apply.

Each result must match ravlund-render's VST3 rendering with the same
program or values. The dynamic loader's record shows which library every
Audacity process loaded.

Prints "FAIL: ..." for every failed check and "note ..." for the figures;
exits 0 only when every check passed.
"""

import argparse
import base64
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
    """0.5 s of decaying noise, louder on the left, then silence to 3 s.
    The noise starts on the first sample: a fresh instance must render its
    first block with the values the host gave it, not glide to them."""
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


# --------------------------------------------------------------------------
# The explicit values: every input control port Audacity has for RAVLUND
# (it ignores the whole set when one is missing or out of range), by its
# key, the port's name with space / \ : = as "_". Length, diameter, sync
# and mix away from the defaults; ravlund-render gets the same values by
# parameter ID, the sync by its choice text. Audacity 3.2.4 ignores values
# given on a scripted effect command for any LV2 plug-in (it applies the
# settings it had), so they reach it as a user preset, which the script
# then applies by name: the same path, the ports' values, as a preset
# saved from the dialog.
USER_PRESET = "Skript"
HOST_PORTS = [("Enabled", "1"), ("Free_Wheeling", "0")]
VALUES = [  # (scripting key, parameter ID, value for Audacity, value for ravlund-render)
    ("Langd", "lengd", "45", "45"),
    ("Diameter", "diameter", "300", "300"),
    ("Kondens", "kondens", "0.25", "0.25"),
    ("Vakuum", "vakuum", "0.6", "0.6"),
    ("Insug", "insug", "90", "90"),
    ("Insug_synk", "synk", "3", "1/8"),
    ("Sirap", "sirap", "6", "6"),
    ("Rost", "rost", "0.2", "0.2"),
    ("Skarv", "skarv", "0.6", "0.6"),
    ("Blandning", "blandning", "0.6", "0.6"),
    ("Niva", "niva", "0", "0"),
]

# RAVLUND's editor: its size, and the centre of its preset box within it.
EDITOR_SIZE = (1000, 640)
PRESET_BOX = (854, 46)
# In Audacity 3.2.4's project window (Debian's fonts): the Effect menu's
# title; in the effect dialog: the Apply button, from its top right corner.
EFFECT_MENU = (419, 12)
APPLY_FROM_TOP_RIGHT = (48, 21)
# The preset menu's rows (pixels, at the editor's own scale): a heading,
# a program; each group is a column of its own, the first at the left. The
# click goes to the fourth program of the first group.
MENU_HEADING_ROW = 27
MENU_ROW = 30
MENU_FIRST_COLUMN_X = 60
PICKED_ROW = 3
PICKED_PROGRAM = 3


def add_user_preset(config_dir, plugin_name, vendor, name, values):
    """A user preset for the LV2 effect in pluginsettings.cfg, before Audacity starts."""
    path = os.path.join(config_dir, "pluginsettings.cfg")
    group = base64.b64encode(f"Effect_LV2_{vendor}_{plugin_name}".encode()).decode().replace("=", "\\=")
    parameters = " ".join(f'{key}="{value}"' for key, value in sorted(values))
    text = "" if os.path.exists(path) else "pluginsettingsversion=1.0\n[pluginsettings]\n"
    text += f"[pluginsettings/base64\\:{group}/private/UserPresets/{name}]\nParameters={parameters}\n"
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def factory_presets(manifest_path):
    """[(program index, name, {symbol: value})] from the bundle's manifest."""
    with open(manifest_path, encoding="utf-8") as f:
        text = f.read()
    presets = []
    for block in re.split(r"\n(?=<)", text):
        if "a pset:Preset" not in block:
            continue
        label = re.search(r'rdfs:label "((?:[^"\\]|\\.)*)"', block)
        program = re.search(r'Program> "(\d+)"', block)
        values = {m.group(1): float(m.group(2))
                  for m in re.finditer(r'lv2:symbol "(\w+)"\s*;\s*pset:value ([-+0-9.eE]+)', block)}
        if label and program:
            presets.append((int(program.group(1)), label.group(1), values))
    return sorted(presets)


# --------------------------------------------------------------------------
# Windows, found through xwininfo, and the mouse, through xdotool (XTest).

WINDOW_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"(.*?)"|\(has no name\)):.*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')


def window_tree(window="-root"):
    """[(depth, id, name, width, height, x, y)] of a window and everything
    inside it, x and y on the screen."""
    command = ["xwininfo", "-tree", "-root"] if window == "-root" else ["xwininfo", "-tree", "-id", window]
    try:
        text = subprocess.run(command, capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Abort(f"xwininfo could not list the windows: {e}")
    found = []
    for line in text.splitlines():
        m = WINDOW_LINE.match(line)
        if m:
            found.append((len(m.group(1)), m.group(2), m.group(3) or "", int(m.group(4)), int(m.group(5)),
                          int(m.group(6)), int(m.group(7))))
    return found


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    try:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Abort(f"xwininfo could not read window {window}: {e}")
    field = {k: int(v) for k, v in re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info, re.M)}
    if len(field) != 4:
        raise Abort(f"xwininfo gives no geometry for window {window}")
    return field["Absolute upper-left X"], field["Absolute upper-left Y"], field["Width"], field["Height"]


def click(x, y):
    try:
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], timeout=10, check=True)
    except (OSError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
        raise Abort(f"xdotool could not click at {x},{y}: {e}")


def screenshot(path):
    try:
        subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30, check=True)
    except (OSError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
        fail(f"no screenshot at {path}: {e}")
        return None
    return path


def wait_for_window(audacity, what, find, seconds):
    """The first non-empty answer of find(), polled until `seconds` pass."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found:
            return found
        audacity.alive(f"while waiting for {what}")
        if time.monotonic() > deadline:
            return None
        time.sleep(0.25)


def new_popup(before):
    """The largest mapped top-level window that was not there before."""
    fresh = [w for w in visible_windows_any() if w[0] not in before]
    return max(fresh, key=lambda w: w[3] * w[4]) if fresh else None


def click_for_popup(audacity, x, y, what):
    """A click that opens a menu: the menu's window, or None after 10 s."""
    before = {w[0] for w in visible_windows_any()}
    click(x, y)
    return wait_for_window(audacity, what, lambda: new_popup(before), 10)


def visible_windows_any():
    """[(id, name, width, height, x, y)] of the mapped top-level windows,
    named or not (menus and popups have no name)."""
    try:
        text = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                              timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Abort(f"xwininfo could not list the windows: {e}")
    shown = []
    for line in text.splitlines():
        m = WINDOW_LINE.match(line)
        if not m or int(m.group(4)) < 20 or int(m.group(5)) < 20:
            continue
        try:
            info = subprocess.run(["xwininfo", "-id", m.group(2)], capture_output=True, text=True,
                                  timeout=10).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        if "IsViewable" in info:
            shown.append((m.group(2), m.group(3) or "", int(m.group(4)), int(m.group(5)),
                          int(m.group(6)), int(m.group(7))))
    return shown


def apply_through_editor(audacity, args, main_window, programs):
    """Effect > RAVLUND... with the graphical editor: pick a program in the
    editor's preset box by a click, then Apply. Returns the program's name,
    or None when the editor could not be driven (the failure is reported)."""
    x, y, _, _ = geometry(main_window)
    click(x + 40, y + 300)  # into the track area: the project window has the focus
    menu = click_for_popup(audacity, x + EFFECT_MENU[0], y + EFFECT_MENU[1], "the Effect menu")
    if menu is None:
        fail("no menu opened on a click on Effect in the menu bar")
        return None
    # RAVLUND... is the Effect menu's last entry (the plug-ins follow the
    # built-in groups, and RAVLUND is the only one not in a group).
    _, _, width, height, mx, my = menu
    click(mx + width // 2, my + height - 12)

    def dialog():
        return [w for w in visible_windows_any() if w[1] == args.plugin_name]
    found = wait_for_window(audacity, "RAVLUND's dialog", dialog, 30)
    if not found:
        screenshot(os.path.join(args.work, "no-dialog.png"))
        fail(f"Effect > {args.plugin_name}... opened no dialog (screen: {args.work}/no-dialog.png)")
        return None
    dialog_window = found[0][0]
    time.sleep(2.0)  # the editor draws itself

    # RAVLUND's editor is an X window of its own inside the dialog.
    inside = window_tree(dialog_window)
    editors = [w for w in inside[1:] if (w[3], w[4]) == EDITOR_SIZE]
    shot = screenshot(os.path.join(args.work, "editor-in-audacity.png"))
    if shot:
        note(f"screenshot of Audacity's dialog: {shot}")
    if not editors:
        sizes = ", ".join(f"{w[3]}x{w[4]}" for w in inside[1:]) or "none"
        fail(f"Audacity's {args.plugin_name} dialog holds no {EDITOR_SIZE[0]}x{EDITOR_SIZE[1]} editor window "
             f"(windows inside it: {sizes}): it shows the text view, not RAVLUND's editor")
        return None
    _, editor, _, _, _, ex, ey = editors[0]
    note(f"RAVLUND's editor: window {editor}, {EDITOR_SIZE[0]}x{EDITOR_SIZE[1]} at {ex},{ey} "
         f"inside the dialog {dialog_window}")

    # The preset box's menu opens at the box, a group a column: the first
    # column has the first heading at its top, then rows of programs. A
    # click on the fourth program's row.
    popup = click_for_popup(audacity, ex + PRESET_BOX[0], ey + PRESET_BOX[1], "the preset menu")
    if popup is None:
        fail("a click on the editor's preset box opened no menu")
        return None
    _, _, pw, ph, px, py = popup
    note(f"the preset menu: {pw}x{ph} at {px},{py}")
    time.sleep(0.5)
    screenshot(os.path.join(args.work, "preset-menu.png"))
    click(px + MENU_FIRST_COLUMN_X, py + MENU_HEADING_ROW + MENU_ROW * PICKED_ROW + MENU_ROW // 2)
    if wait_for_window(audacity, "the preset menu to close",
                       lambda: popup[0] not in {w[0] for w in visible_windows_any()} or None, 5) is None:
        screenshot(os.path.join(args.work, "preset-menu-open.png"))
        fail(f"the preset menu stayed open after a click on a program's row ({args.work}/preset-menu-open.png)")
        return None
    time.sleep(1.5)  # the editor's ports reach Audacity on its idle calls
    screenshot(os.path.join(args.work, "editor-picked.png"))
    settings_file = os.path.join(args.config_dir, "pluginsettings.cfg")
    written = os.stat(settings_file).st_mtime_ns

    dx, dy, dw, _ = geometry(dialog_window)
    click(dx + dw - APPLY_FROM_TOP_RIGHT[0], dy + APPLY_FROM_TOP_RIGHT[1])
    gone = wait_for_window(audacity, "the effect to be applied",
                           lambda: not dialog() or None, 60)
    if gone is None:
        screenshot(os.path.join(args.work, "after-apply.png"))
        fail(f"the {args.plugin_name} dialog stayed open after a click on Apply ({args.work}/after-apply.png)")
        return None

    # Which program: Audacity keeps the values it applied as the effect's
    # current settings, and the ten a program sets name it.
    if os.stat(settings_file).st_mtime_ns == written:
        fail("Audacity stored no current settings for RAVLUND on Apply")
        return None
    applied = current_settings(settings_file, args.plugin_name)
    matches = [name for _, name, values in programs if values and all(
        key in applied and math.isclose(applied[key], values[symbol], rel_tol=1e-5, abs_tol=1e-6)
        for key, symbol, _, _ in VALUES if symbol in values)]
    shown = " ".join(f"{key}={applied.get(key)}" for key, _, _, _ in VALUES)
    if len(matches) != 1:
        fail(f"the values Audacity applied after the pick in the editor are no factory program's: {shown}")
        return None
    expected = programs[PICKED_PROGRAM][1]
    note(f"editor: the click picked {matches[0]} (its row: {expected}); Audacity applied {shown}")
    return matches[0]


def current_settings(path, plugin_name, which="CurrentSettings"):
    """{scripting key: value} of the LV2 effect's current settings (or
    FactoryDefaults), as Audacity stored them in pluginsettings.cfg."""
    sections = read_registry(path)
    for name, entries in sections.items():
        head, _, rest = name.partition("base64\\:")
        encoded, _, tail = rest.partition("/")
        try:
            effect = base64.b64decode(encoded.replace("\\=", "=")).decode("utf-8", "replace")
        except ValueError:
            continue
        if effect.startswith("Effect_LV2_") and effect.endswith("_" + plugin_name) \
                and tail == "private/" + which:
            return {k: float(v) for k, v in re.findall(r'(\S+?)="([^"]*)"', entries.get("Parameters", ""))}
    return {}


def run(args):
    dry = burst_signal()
    dry_path = os.path.join(args.work, "dry.wav")
    write_wav(dry_path, dry, RATE)
    os.makedirs(os.path.join(args.work, "ld"), exist_ok=True)
    binary_name = os.path.basename(args.binary)
    programs = factory_presets(args.manifest)
    if len(programs) != 40 or args.program not in [p[1] for p in programs]:
        raise Abort(f"{args.manifest} holds {len(programs)} factory presets, not the forty with {args.program}")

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
    vendor = registry_entries(args.config_dir, args.plugin_uri)[0].get("Vendor", "")
    add_user_preset(args.config_dir, args.plugin_name, vendor, USER_PRESET,
                    HOST_PORTS + [(key, value) for key, _, value, _ in VALUES])

    # Second start, scripted: nothing new to validate, so the pipes stay Audacity's own.
    wet = {}
    picked = None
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

            def fresh_burst():
                """The burst alone in the project, selected."""
                pipe.must("SelectAll")
                pipe.must("RemoveTracks")
                pipe.must(f'Import2: Filename="{dry_path}"', 30)
                pipe.must("SelectAll")

            def export(name):
                path = os.path.join(args.work, f"audacity-{name}.wav")
                pipe.must(f'Export2: Filename="{path}" NumChannels=2', 60)
                wet[name] = path

            def scripted(name, command):
                fresh_burst()
                started = time.monotonic()
                # An unknown preset or parameter stops Audacity at a dialog.
                pipe.must(command, 60)
                note(f"{name}: {command} ran in {time.monotonic() - started:.1f} s")
                export(name)

            # The preset first, while Audacity's settings for the effect
            # are still the ports' defaults: a preset leaves Nivå as it is.
            scripted("preset", f'{effect}: Use_Preset="Factory Preset:{args.program}"')
            scripted("values", f'{effect}: Use_Preset="User Preset:{USER_PRESET}"')
            fresh_burst()
            picked = apply_through_editor(audacity, args, main_window, programs)
            if picked is not None:
                export("editor")
            if picked is not None:
                check_no_dialog("after applying the effect", main_window)
        finally:
            pipe.close()

    # The input control ports Audacity has for RAVLUND, by key: what its
    # text view (graphical mode off) lists, and what a scripted set of
    # values must give in full.
    ports = set(current_settings(os.path.join(args.config_dir, "pluginsettings.cfg"), args.plugin_name,
                                 "FactoryDefaults"))
    expected = {key for key, _ in HOST_PORTS} | {key for key, _, _, _ in VALUES}
    note(f"Audacity's input control ports for {args.plugin_name}: {', '.join(sorted(ports))}")
    if ports != expected:
        fail(f"Audacity has the input control ports {', '.join(sorted(ports)) or 'none'} for {args.plugin_name}, "
             f"not {', '.join(sorted(expected))}")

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

    # What Audacity ran, rendered through the VST3. Audacity gives LV2
    # plug-ins no tempo, so the synced intake runs at the tempo RAVLUND
    # assumes then (hostBpm, 124 bpm).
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

    settings = [a for _, parameter, _, value in VALUES for a in ("--set", f"{parameter}={value}")]
    cases = [("preset", f"factory preset {args.program}", ["--program", args.program]),
             ("values", "values " + " ".join(f"{p}={v}" for _, p, _, v in VALUES), settings)]
    if picked is not None:
        cases.append(("editor", f"program {picked} picked in the editor", ["--program", picked]))
    initial = None
    for name, what, extra in cases:
        if name not in wet:
            continue
        rate, described, result = read_wav(wet[name])
        if rate != RATE or len(result) != 2 or described != "32-bit float":
            fail(f"{name}: Audacity exported {len(result)} channels of {described} at {rate} Hz, "
                 f"not stereo 32-bit float at {RATE} Hz")
            continue
        if len(result[0]) != len(dry[0]):
            fail(f"{name}: Audacity's result has {len(result[0])} frames, the input {len(dry[0])}")
            continue
        check_wet(f"Audacity (LV2, {name})", result, dry)
        reference = render(name, extra)
        db = difference_db(reference, result, len(dry[0]))
        note(f"{name}: Audacity's LV2 result, {what}, differs from the VST3's by {db:.1f} dB "
             f"(tempo {args.tempo:g} bpm)")
        if db >= MAX_DIFFERENCE_DB:
            if initial is None:
                initial = render("initial", [])
            from_initial = difference_db(initial, result, len(dry[0]))
            fail(f"{name}: the LV2 in Audacity with {what} and the VST3 differ by {db:.1f} dB "
                 f"(from the VST3's initial program: {from_initial:.1f} dB)")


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
    parser.add_argument("--manifest", required=True, help="the bundle's manifest.ttl, with the factory presets")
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
