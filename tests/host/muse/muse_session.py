#!/usr/bin/env python3
"""RAVLUND's LV2 values through a MusE project saved and reopened, as a user
does it. run-muse-test.sh starts the JACK server (dummy driver) and the X
server; this drives MusE (Debian's MusE 4.1) with the keyboard and the mouse:

  set      MusE opens project.med (a project MusE wrote: a stereo wave track
           playing burst.wav, RAVLUND in its effect rack at a new instance's
           values, MusE's generic GUI for it open) and each of the eleven
           values is typed into the generic GUI's boxes, or picked from its
           list; File > Save, File > Quit.
  saved    MusE's file holds the eleven values, each under the port's name.
  reopen   MusE opens the saved project again: it must find every control
           by the name it saved (it says "controller not found" when not);
           File > Save at once writes the values MusE now holds, and they
           must be the ones typed in.
  plays    the project played (space) and MusE's output recorded through
           jack_rec: its level in three stretches after the burst starts
           matches ravlund-render's VST3 with the eleven values.

MusE writes a control's name through Latin-1 and a UTF-8 decoder and finds
it again by name alone, so the whole round runs once in each locale a user
may start MusE in: C and C.UTF-8.

Prints "note ..." for what was seen and "FAIL: ..." for each fault; exits 1
on any fault.

  muse_session.py <RAVLUND.lv2> <RAVLUND.vst3> <ravlund-render> <fixture folder> <work folder>
"""

import array
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import ttl_reader  # noqa: E402
from report import Abort, failures, fail, fatal, note  # noqa: E402

PLUGIN = 'urn:vandrofon:ravlund'
LV2 = 'http://lv2plug.in/ns/lv2core#'
RATE = 48000
LOCALES = ['C', 'C.UTF-8']

# What the user types into the generic GUI, in the row it types it into (the
# box's centre in the GUI window, which MusE reopens where the project says),
# and the value MusE then holds; ravlund-render takes the same text. "synk"
# is a list: one step down from the new instance's 1/16 is 1/8, value 3.
ROW_X, SYNK_X = 148, 242
ENTRIES = [
    # symbol, row y, typed, value MusE holds
    ('lengd', 109, '30', 30.0),
    ('diameter', 141, '300', 300.0),
    ('kondens', 173, '0.5', 0.5),
    ('vakuum', 205, '0.2', 0.2),
    ('insug', 237, '200', 200.0),
    ('synk', 269, None, 3.0),
    ('sirap', 300, '12', 12.0),
    ('rost', 332, '0.4', 0.4),
    ('skarv', 364, '0.3', 0.3),
    ('blandning', 396, '0.5', 0.5),
    ('niva', 429, '-6', -6.0),
]
RENDER_SETTINGS = ['%s=%s' % (symbol, typed or '1/8') for symbol, _, typed, _ in ENTRIES]
STRETCHES = [(0.0, 0.3), (0.3, 0.5), (0.5, 0.8)]   # seconds after the burst starts
LEVEL_TOLERANCE = 1.5                              # dB, each stretch

STEP_TIMEOUT = 30.0


def run(*args, timeout=20):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout,
                          check=False).stdout.decode('utf-8', 'replace').strip()


def wait_for(what, check, timeout=STEP_TIMEOUT, alive=None):
    end = time.monotonic() + timeout
    while True:
        if alive:
            alive('while waiting for ' + what)
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            fatal('no %s within %g s' % (what, timeout))
        time.sleep(0.2)


# ---------------------------------------------------------------------------
# The bundle's port names, and the test signal

def port_names(bundle):
    """{symbol: lv2:name} for the eleven parameter ports."""
    triples = []
    for name in sorted(os.listdir(bundle)):
        if name.endswith('.ttl'):
            try:
                triples += ttl_reader.parse_file(os.path.join(bundle, name))
            except ValueError as e:
                fatal(str(e))
    names = {}
    for (s, p, port) in triples:
        if s == PLUGIN and p == LV2 + 'port':
            symbol = [o for (s2, p2, o) in triples if s2 == port and p2 == LV2 + 'symbol']
            label = [o for (s2, p2, o) in triples if s2 == port and p2 == LV2 + 'name']
            if symbol and label:
                names[str(symbol[0])] = str(label[0])
    missing = [e[0] for e in ENTRIES if e[0] not in names]
    if missing:
        fatal('the bundle names no port for %s' % ', '.join(missing))
    return names


def write_burst(path):
    """0.25 s of silence, 0.3 s of decaying noise, silence to 2.5 s: 16-bit
    stereo at 48 kHz, the same every run."""
    rng = random.Random(7)
    pre, burst, total = int(0.25 * RATE), int(0.3 * RATE), int(2.5 * RATE)
    samples = array.array('h', [0] * (2 * total))
    for i in range(burst):
        env = 1.0 - i / burst
        samples[2 * (pre + i)] = int(round(0.5 * env * rng.uniform(-1, 1) * 32767))
        samples[2 * (pre + i) + 1] = int(round(0.35 * env * rng.uniform(-1, 1) * 32767))
    write_wav(path, samples, 2)


def write_wav(path, samples, channels):
    data = samples.tobytes()
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, channels, RATE, RATE * channels * 2, channels * 2, 16))
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(path):
    """[left, right] as floats, from 16-bit (jack_rec) or 32-bit float (ravlund-render) WAV."""
    with open(path, 'rb') as f:
        data = f.read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif chunk == b'data' and fmt:
            tag, channels, _, _, _, bits = fmt
            if tag == 1 and bits == 16:
                values = [v / 32768.0 for v in array.array('h', body[:len(body) // 2 * 2])]
            elif tag == 3 and bits == 32:
                values = list(array.array('f', body[:len(body) // 4 * 4]))
            else:
                fatal('%s: a WAV of format %d with %d bits, which this does not read' % (path, tag, bits))
            return [values[c::channels] for c in range(channels)][:2]
        pos += 8 + size + (size & 1)
    fatal('%s holds no audio' % path)


def stretch_levels(channels):
    """Level in dB of each stretch after the burst starts."""
    left = channels[0]
    onset = next((i for i, v in enumerate(left) if abs(v) > 0.003), None)
    if onset is None:
        return None
    levels = []
    for start, end in STRETCHES:
        a, b = onset + int(start * RATE), onset + int(end * RATE)
        energy = sum(v * v for ch in channels for v in ch[a:b])
        levels.append(10.0 * math.log10(energy / (b - a)) if energy > 0 else -math.inf)
    return levels


def fmt_levels(levels):
    return ', '.join('%.1f' % v for v in levels) + ' dB'


# ---------------------------------------------------------------------------
# MusE

class Muse:
    def __init__(self, name, work, project, env):
        self.name = name
        self.log = os.path.join(work, 'muse-%s.log' % name)
        with open(self.log, 'wb') as out:
            # stdbuf: MusE's printf lines reach the log as they are written.
            self.proc = subprocess.Popen(['stdbuf', '-oL', 'muse', '-j', '-J', '-F', project], stdout=out, stderr=subprocess.STDOUT,
                                         env=env, cwd=os.path.dirname(project), start_new_session=True)
        self.main = self.wait('main window', lambda: self.window('^MusE Project: '))
        self.gui = self.wait('generic GUI of RAVLUND', lambda: self.window('^Track 1: RAVLUND'))
        # The tip of the day opens at every start; Escape closes it.
        tip = self.window_soon('^Did you know')
        if tip:
            run('xdotool', 'windowfocus', '--sync', tip)
            run('xdotool', 'key', 'Escape')
        time.sleep(1.0)   # MusE sets its controls and runs the plug-in

    def alive(self, what):
        status = self.proc.poll()
        if status is not None:
            how = 'died from signal %d' % -status if status < 0 else 'exited with status %d' % status
            fatal('MusE (%s) %s %s (log: %s)' % (self.name, how, what, self.log))

    def wait(self, what, check, timeout=STEP_TIMEOUT):
        return wait_for('%s (MusE, %s)' % (what, self.name), check, timeout, self.alive)

    def window(self, title):
        ids = run('xdotool', 'search', '--all', '--onlyvisible', '--pid', str(self.proc.pid), '--name', title).split()
        return ids[0] if ids else None

    def window_soon(self, title, seconds=5.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = self.window(title)
            if found:
                return found
            time.sleep(0.2)
        return None

    def key(self, window, *keys):
        # No window manager: give the window the keyboard outright.
        run('xdotool', 'windowfocus', '--sync', window)
        run('xdotool', 'key', '--clearmodifiers', *keys)

    def click(self, window, x, y):
        run('xdotool', 'mousemove', '--sync', '--window', window, str(x), str(y), 'click', '1')

    def type_into(self, x, y, text):
        self.click(self.gui, x, y)
        time.sleep(0.2)
        run('xdotool', 'key', '--clearmodifiers', 'ctrl+a')
        run('xdotool', 'type', '--delay', '20', '--', text)
        run('xdotool', 'key', 'Return')
        time.sleep(0.2)

    def pick_next(self, x, y):
        self.click(self.gui, x, y)
        time.sleep(0.5)
        run('xdotool', 'key', 'Down')
        run('xdotool', 'key', 'Return')
        time.sleep(0.3)

    def save(self, project):
        before = os.stat(project).st_mtime_ns
        self.key(self.main, 'ctrl+s')
        self.wait('project saved', lambda: os.stat(project).st_mtime_ns != before)
        time.sleep(0.5)   # written in one go, but let MusE finish

    def log_text(self):
        with open(self.log, 'rb') as f:
            return f.read().decode('utf-8', 'replace')

    def quit(self):
        """File > Quit, through the menu (it has no shortcut)."""
        self.key(self.main, 'alt+f')
        time.sleep(0.5)
        run('xdotool', 'key', 'q')
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            fail('MusE (%s) did not quit within 15 s of File > Quit' % self.name)
            self.stop()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def saved_controls(project):
    """{name: value} of RAVLUND's controls in a saved project."""
    with open(project, 'rb') as f:
        text = f.read().decode('latin-1')
    plugin = re.search(r'<plugin uri="%s".*?</plugin>' % re.escape(PLUGIN), text, re.S)
    if not plugin:
        fatal('%s holds no RAVLUND' % project)
    return {m.group(1): float(m.group(2))
            for m in re.finditer(r'<control name="([^"]*)" val="([^"]*)"', plugin.group(0))}


def check_controls(when, project, names):
    controls = saved_controls(project)
    wrong = []
    for symbol, _, _, value in ENTRIES:
        name = names[symbol]
        if name not in controls:
            # The same name with letters replaced, as MusE mangles them.
            near = [n for n in controls if len(n) == len(name) and n != name
                    and all(a == b or b == '?' for a, b in zip(name, n))]
            wrong.append('%s: no control named "%s"%s' % (symbol, name, ', "%s" %g' % (near[0], controls[near[0]])
                                                                if near else ''))
        elif abs(controls[name] - value) > 1e-4 * max(1.0, abs(value)):
            wrong.append('%s %g, not %g' % (name, controls[name], value))
    if wrong:
        fail('%s: MusE saved %s' % (when, '; '.join(wrong)))
    else:
        note('%s: MusE saved all eleven values under the ports\' names' % when)


def play_and_record(muse, path):
    ports = ['MusE:Out 1-0', 'MusE:Out 1-1']
    muse.wait('its output ports on the JACK server', lambda: set(ports) <= set(run('jack_lsp').splitlines()))
    with open(path + '.log', 'wb') as log:
        rec = subprocess.Popen(['jack_rec', '-f', path, '-d', '3.5', '-b', '16', *ports],
                               stdout=log, stderr=subprocess.STDOUT)
    time.sleep(0.5)
    muse.key(muse.main, 'space')
    try:
        rec.wait(15)
    except subprocess.TimeoutExpired:
        rec.kill()
        fatal('jack_rec did not finish recording MusE\'s output')
    muse.key(muse.main, 'space')
    if rec.returncode != 0 or not os.path.isfile(path):
        fatal('jack_rec could not record MusE\'s output (status %s, log: %s.log)' % (rec.returncode, path))


def render(render_tool, vst3, burst, out, settings):
    args = [render_tool, '--plugin', vst3, '-q', '-b', '256', '-t', '120', '--tail', '2', '-o', out]
    for setting in settings:
        args += ['-s', setting]
    args.append(burst)
    try:
        done = subprocess.run(args, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except (OSError, subprocess.SubprocessError) as e:
        fatal('cannot run ravlund-render: %s' % e)
    if done.returncode != 0:
        fatal('ravlund-render %s: %s' % (' '.join(settings), done.stderr.decode('utf-8', 'replace').strip()))
    return read_wav(out)


def one_locale(locale, fixtures, work, names, expected_levels):
    folder = os.path.join(work, 'project-' + locale)
    os.makedirs(folder)
    project = os.path.join(folder, 'project.med')
    shutil.copy(os.path.join(fixtures, 'project.med'), project)
    shutil.copy(os.path.join(work, 'burst.wav'), folder)
    env = dict(os.environ, LANG=locale, LC_ALL=locale)

    muse = Muse('%s, set' % locale, work, project, env)
    try:
        for symbol, y, typed, _ in ENTRIES:
            if typed is None:
                muse.pick_next(SYNK_X, y)
            else:
                muse.type_into(ROW_X, y, typed)
        run('import', '-window', muse.gui, os.path.join(work, 'generic-gui-%s-set.png' % locale))
        muse.save(project)
        muse.quit()
    finally:
        muse.stop()
    check_controls('%s, saved' % locale, project, names)
    shutil.copy(project, os.path.join(work, 'saved-%s.med' % locale))

    muse = Muse('%s, reopened' % locale, work, project, env)
    try:
        lost = [line for line in muse.log_text().splitlines() if 'controller not found' in line]
        if lost:
            fail('%s, reopened: MusE says %s' % (locale, ' / '.join(lost)))
        run('import', '-window', muse.gui, os.path.join(work, 'generic-gui-%s-reopened.png' % locale))
        # A machine busy with other work can make JACK drop a stretch of
        # MusE's output: one more play then, and either must match.
        plays = []
        for attempt in (1, 2):
            recording = os.path.join(work, 'played-%s-%d.wav' % (locale, attempt))
            play_and_record(muse, recording)
            plays.append(stretch_levels(read_wav(recording)))
            if plays[-1] and max(abs(a - b) for a, b in zip(plays[-1], expected_levels)) <= LEVEL_TOLERANCE:
                break
        # Saved after playing, so that MusE has nothing left to ask on File > Quit.
        muse.save(project)
        muse.quit()
    finally:
        muse.stop()
    check_controls('%s, reopened' % locale, project, names)

    note('%s, played: MusE\'s output %s' % (locale, ' and '.join(fmt_levels(levels) if levels else 'silent'
                                                                for levels in plays)))
    if not plays[-1]:
        fail('%s, played: MusE\'s output is silent' % locale)
        return
    off = max(abs(a - b) for a, b in zip(plays[-1], expected_levels))
    if off > LEVEL_TOLERANCE:
        fail('%s, played: MusE\'s output is %.1f dB off the VST3 with the eleven values' % (locale, off))


def main():
    bundle, vst3, render_tool, fixtures, work = [os.path.abspath(a) for a in sys.argv[1:6]]
    started = time.monotonic()
    try:
        for tool in ('muse', 'jack_rec', 'jack_lsp', 'xdotool', 'import', 'stdbuf'):
            if not shutil.which(tool):
                fatal('%s is not installed (scripts/setup-test.sh installs it)' % tool)
        names = port_names(bundle)
        note('the ports\' names: %s' % ', '.join(names[e[0]] for e in ENTRIES))

        burst = os.path.join(work, 'burst.wav')
        write_burst(burst)
        expected = stretch_levels(render(render_tool, vst3, burst, os.path.join(work, 'vst3-set.wav'),
                                         RENDER_SETTINGS))
        initial = stretch_levels(render(render_tool, vst3, burst, os.path.join(work, 'vst3-new.wav'), []))
        note('levels after the burst starts: the VST3 with the eleven values %s, as a new instance %s'
             % (fmt_levels(expected), fmt_levels(initial)))
        # The level check must tell the eleven values from a new instance's.
        if max(abs(a - b) for a, b in zip(expected, initial)) < 2 * LEVEL_TOLERANCE:
            fatal('the eleven values sound too close to a new instance\'s (%s against %s) for the level check'
                  % (fmt_levels(expected), fmt_levels(initial)))

        for locale in LOCALES:
            one_locale(locale, fixtures, work, names, expected)
    except Abort:
        pass
    note('MusE steps took %.1f s' % (time.monotonic() - started))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
