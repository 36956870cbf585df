#!/usr/bin/env python3
"""RAVLUND's parameter values as jalv sees them. run-jalv-test.sh starts the
JACK server and the X server; this drives three jalv.gtk3 processes and reads
the plug-in => UI traffic that `jalv -d` prints:

  fresh    a new instance, with RAVLUND's own UI: the 11 values of program 0.
  preset   started on the "Pumpstation" preset, "kondens" and "niva" then
           moved by jalv's -c (after the preset): the preset's values with the
           two moved ones; saved through File > Save.
  restore  started on that saved state: the 11 saved values; then
           "Pumpstation", the program the state holds, picked again from the
           Presets menu: its 10 values again, "niva" (in no program) unchanged.

Prints "note ..." for what was seen and "FAIL: ..." for each fault; exits 1
on any fault.

  jalv_session.py <RAVLUND.lv2 bundle> <work folder>
"""

import glob
import os
import re
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ttl_reader  # noqa: E402

PLUGIN = 'urn:vandrofon:ravlund'
NAMES = ['lengd', 'diameter', 'kondens', 'vakuum', 'insug', 'synk', 'sirap', 'rost', 'skarv', 'blandning', 'niva']
LV2 = 'http://lv2plug.in/ns/lv2core#'
PATCH = 'http://lv2plug.in/ns/ext/patch#'
RDFS = 'http://www.w3.org/2000/01/rdf-schema#'
PSET = 'http://lv2plug.in/ns/ext/presets#'
STATE = 'http://lv2plug.in/ns/ext/state#'

# Two factory programs in plain units, in NAMES order, as processor/Presets.cpp
# holds them (and as jalv showed them when this was written). No program sets
# "niva", so it keeps the new instance's 0 dB. "Pumpstation" differs from
# program 0 in all ten program values, so neither can pass for the other.
PROGRAMS = {
    0: ('urn:vandrofon:ravlund:preset1', 'Ventilrör',
        [9.0, 480.0, 0.25, 0.6, 90.0, 2.0, 6.0, 0.2, 0.6, 0.35, 0.0]),
    13: ('urn:vandrofon:ravlund:preset14', 'Pumpstation',
         [70.0, 175.0, 0.45, 0.8, 240.0, 3.0, 22.0, 0.35, 0.5, 0.45, 0.0]),
}
PRESET_PROGRAM = 13
# Moved after the preset: one value the program sets, one it never sets.
MOVED = {'kondens': 0.9, 'niva': -6.0}

STEP_TIMEOUT = 15.0   # seconds for any one thing jalv is waited for
QUIET = 0.6           # no new plug-in message for this long: a burst is over

failures = []


def note(msg):
    print('note ' + msg, flush=True)


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg, flush=True)


class Abort(Exception):
    pass


def fatal(msg):
    fail(msg)
    raise Abort()


def fmt(values):
    return ', '.join('%s %g' % (n, values[n]) for n in NAMES if n in values)


# ---------------------------------------------------------------------------
# What the bundle declares

def read_bundle(bundle):
    triples = []
    for path in sorted(glob.glob(os.path.join(bundle, '*.ttl'))):
        with open(path, encoding='utf-8') as f:
            try:
                triples += ttl_reader.parse(f.read(), 'file://' + path)
            except ValueError as e:
                fatal('cannot read %s: %s' % (path, e))

    def objects(s, p):
        return [o for (s2, p2, o) in triples if s2 == s and p2 == p]

    props = {PLUGIN + ':' + n for n in NAMES}
    declared = set(objects(PLUGIN, PATCH + 'writable'))
    if declared != props:
        fatal('the bundle declares the writable properties %s, not RAVLUND\'s 11'
              % sorted(declared))

    ranges, symbols = {}, {}
    for n in NAMES:
        uri = PLUGIN + ':' + n
        lo, hi = objects(uri, LV2 + 'minimum'), objects(uri, LV2 + 'maximum')
        if len(lo) != 1 or len(hi) != 1:
            fatal('the bundle declares no single lv2:minimum/lv2:maximum for %s' % uri)
        ranges[n] = (float(lo[0]), float(hi[0]))
        # jalv's -c names a property by its lv2:symbol, else by the URI's
        # path with every other character made "_" (lilv_world_get_symbol).
        sym = objects(uri, LV2 + 'symbol')
        symbols[n] = str(sym[0]) if sym else re.sub(r'[^A-Za-z0-9]', '_', uri.split(':', 1)[1])

    for program, (uri, label, _) in PROGRAMS.items():
        labels = [str(x) for x in objects(uri, RDFS + 'label')]
        held = [str(o) for st in objects(uri, STATE + 'state')
                for (s, p, o) in triples if s == st and p == PLUGIN + ':Program']
        if labels != [label] or held != [str(program)]:
            fatal('the bundle\'s preset %s is %s holding program %s, not "%s" holding %d'
                  % (uri, labels, held, label, program))
    note('bundle: 11 properties, ranges ' +
         ', '.join('%s %g..%g' % (n, *ranges[n]) for n in NAMES))
    return ranges, symbols


# ---------------------------------------------------------------------------
# jalv and its dump

# A message is a "## ... ##" header line and Turtle up to the next header.
MESSAGE = re.compile(r'^## (Plugin => UI|UI => Plugin)[^\n]*##\n(.*?)(?=^## |\Z)', re.M | re.S)
SET = re.compile(r'a patch:Set\s*;\s*patch:property <([^>]*)>\s*;\s*patch:value\s+"?([-+0-9.eE]+|nan|inf)"?')


def run(*args, timeout=10):
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=timeout).stdout.strip()
    except subprocess.TimeoutExpired:
        fatal('%s hung for %d s' % (' '.join(args), timeout))


class Jalv:
    def __init__(self, name, work, args):
        self.name = name
        self.out = os.path.join(work, name + '.out')
        self.err = os.path.join(work, name + '.err')
        # Line-buffered, so that the dump is in the file as it happens.
        with open(self.out, 'w') as out, open(self.err, 'w') as err:
            self.proc = subprocess.Popen(['stdbuf', '-oL', '-eL', 'jalv.gtk3', '-d', *args, PLUGIN],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=work)
        self.window = None

    def text(self):
        with open(self.out, encoding='utf-8', errors='replace') as f:
            return f.read()

    def messages(self, since=0):
        """(direction, end offset, [(property, value)] of its patch:Set, Turtle)
        for every message after offset `since`."""
        found = []
        for m in MESSAGE.finditer(self.text(), since):
            sets = [(uri[len(PLUGIN) + 1:] if uri.startswith(PLUGIN + ':') else uri, float(v))
                    for uri, v in SET.findall(m.group(2))]
            found.append((m.group(1), m.end(), sets, m.group(2)))
        return found

    def alive(self, what):
        status = self.proc.poll()
        if status is not None:
            how = 'died from signal %d' % -status if status < 0 else 'exited with status %d' % status
            fatal('jalv (%s) %s %s (log: %s)' % (self.name, how, what, self.err))

    def wait(self, what, check, timeout=STEP_TIMEOUT):
        end = time.monotonic() + timeout
        while True:
            self.alive('while waiting for ' + what)
            result = check()
            if result:
                return result
            if time.monotonic() > end:
                fatal('jalv (%s): no %s within %g s (log: %s)' % (self.name, what, timeout, self.out))
            time.sleep(0.1)

    def wait_window(self):
        def find():
            ids = run('xdotool', 'search', '--all', '--pid', str(self.proc.pid), '--name', '^RAVLUND').split()
            return ids[0] if ids else None
        self.window = self.wait('window', find)
        return self.window

    def title(self):
        return run('xdotool', 'getwindowname', self.window)

    def burst(self, since, what):
        """The plug-in => UI values after `since`, once all 11 have come and
        the plug-in has gone quiet: {name: last value}, all values seen, end."""
        state = {'count': -1, 'at': 0.0}

        def settled():
            msgs = [m for m in self.messages(since) if m[0] == 'Plugin => UI']
            names = {n for m in msgs for n, _ in m[2]}
            now = time.monotonic()
            if len(msgs) != state['count']:
                state['count'], state['at'] = len(msgs), now
                return None
            return msgs if set(NAMES) <= names and now - state['at'] >= QUIET else None

        msgs = self.wait('patch:Set of all 11 properties ' + what, settled)
        last, seen = {}, {}
        for _, _, sets, body in msgs:
            for n, v in sets:
                last[n] = v
                seen.setdefault(n, []).append(v)
            if not sets:
                fail('jalv (%s): the plug-in sent something other than a patch:Set %s: %s'
                     % (self.name, what, ' '.join(body.split())))
        unknown = sorted(set(last) - set(NAMES))
        if unknown:
            fail('jalv (%s): patch:Set of properties RAVLUND does not declare %s: %s' % (self.name, what, unknown))
        return last, seen, msgs[-1][1]

    def key(self, *keys):
        run('xdotool', 'key', '--clearmodifiers', *keys)

    def focus(self, window):
        # No window manager: give the window the keyboard outright.
        run('xdotool', 'windowfocus', '--sync', window)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                fail('jalv (%s) did not quit within 5 s of SIGTERM' % self.name)
                return
        status = self.proc.returncode
        if status not in (0, -signal.SIGTERM):
            fail('jalv (%s) ended with status %d on quitting (log: %s)' % (self.name, status, self.err))


def file_under_bank(uri):
    """jalv lists presets in no fixed order, and the bank submenus, sorted by
    name, after them. A bundle holding nothing but a bank for the one preset
    (LV2_PATH's folder, next to the bundle under test) puts it at the menu's
    end, where the keyboard finds it."""
    folder = os.path.join(os.environ['LV2_PATH'].split(':')[0], 'ravlund-test-bank.lv2')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'manifest.ttl'), 'w', encoding='utf-8') as f:
        f.write('@prefix pset: <%s> .\n@prefix rdfs: <%s> .\n\n'
                '<%s> pset:bank <urn:ravlund-test:bank> .\n'
                '<urn:ravlund-test:bank> a pset:Bank ; rdfs:label "Test" .\n' % (PSET, RDFS, uri))


# ---------------------------------------------------------------------------
# Checks

def close(a, b, name, ranges):
    lo, hi = ranges[name]
    return abs(a - b) <= 1e-5 * (hi - lo)


def expect(what, seen_all, expected, ranges):
    """Every value the plug-in sent for a property equals the expected one,
    and lies inside the range the bundle declares."""
    for n in NAMES:
        lo, hi = ranges[n]
        for v in seen_all.get(n, []):
            if not lo <= v <= hi:
                fail('%s: %s = %r, outside the declared range %g..%g' % (what, n, v, lo, hi))
                break
            if not close(v, expected[n], n, ranges):
                fail('%s: %s = %r, expected %r' % (what, n, v, expected[n]))
                break


def program_values(program):
    return dict(zip(NAMES, PROGRAMS[program][2]))


def decode_state(state_dir):
    """The program and parameter values inside a state jalv saved: the
    plug-in's block, text-encoded by the framework ("<size>." and six bits a
    character), framed as "VC2!", a length and the XML."""
    path = os.path.join(state_dir, 'state.ttl')
    with open(path, encoding='utf-8') as f:
        triples = ttl_reader.parse(f.read(), 'file://' + path)
    alphabet = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
    for _, _, o in triples:
        m = re.fullmatch(r'(\d+)\.([.A-Za-z0-9+]*)', str(o)) if isinstance(o, ttl_reader.Literal) else None
        if not m:
            continue
        size, bits = int(m.group(1)), 0
        for i, c in enumerate(m.group(2)):
            bits |= alphabet.index(c) << (6 * i)
        block = bits.to_bytes(size + 8, 'little')[:size]
        if block[:4] != b'VC2!':
            continue
        length = int.from_bytes(block[4:8], 'little')
        root = ET.fromstring(block[8:8 + length].rstrip(b'\0'))
        values = {p.get('id'): float(p.get('value')) for p in root.iter('PARAM')}
        program = root.get('program')
        return (int(program) if program is not None else None), values
    fatal('the state jalv saved (%s) holds no RAVLUND block' % path)


# ---------------------------------------------------------------------------

def fresh(work, ranges):
    """A new instance in jalv with its own UI: after the UI's patch:Get the
    plug-in reports program 0's 11 values."""
    j = Jalv('fresh', work, [])
    try:
        j.wait_window()
        get = j.wait('patch:Get from the UI', lambda: next(
            (m for m in j.messages() if m[0] == 'UI => Plugin' and 'patch:Get' in m[3]), None))
        last, seen, _ = j.burst(get[1], 'after the UI\'s patch:Get')
        note('fresh: %d patch:Set after the UI\'s patch:Get: %s'
             % (sum(len(v) for v in seen.values()), fmt(last)))
        expect('fresh instance (program 0 "%s")' % PROGRAMS[0][1], seen, program_values(0), ranges)
        with open(j.err, encoding='utf-8', errors='replace') as f:
            ui = re.search(r'^UI:\s*(.*)$', f.read(), re.M)
        note('fresh: jalv showed the UI %s' % (ui.group(1) if ui else '(not reported)'))
        if not ui or ui.group(1) != PLUGIN + ':UI':
            fail('jalv did not show RAVLUND\'s own UI (log: %s)' % j.err)
    finally:
        j.stop()


def preset_and_save(work, ranges, symbols, state_dir):
    """The preset loaded, two values moved after it; the state saved through
    jalv's File > Save. Returns the values at the time of saving."""
    uri, label, _ = PROGRAMS[PRESET_PROGRAM]
    moves = [a for n, v in MOVED.items() for a in ('-c', '%s=%g' % (symbols[n], v))]
    j = Jalv('preset', work, ['-g', '-p', uri, *moves])
    try:
        j.wait_window()
        last, seen, _ = j.burst(0, 'after the preset')
        sent = {n: v for m in j.messages() if m[0] == 'UI => Plugin' for n, v in m[2]}
        note('preset: jalv sent %s; the plug-in reported %s' % (fmt(sent), fmt(last)))
        for n, v in MOVED.items():
            if n not in sent:
                fatal('jalv did not send the value of %s given by "-c %s=%g" (log: %s)'
                      % (n, symbols[n], v, j.err))
        expected = dict(program_values(PRESET_PROGRAM), **MOVED)
        # Before the moves arrive the plug-in may still report the preset's own values.
        seen = {n: vs[-1:] if n in MOVED else vs for n, vs in seen.items()}
        expect('preset "%s" with %s moved' % (label, ' and '.join(MOVED)), seen, expected, ranges)
        if j.title() != 'RAVLUND - ' + label:
            fail('jalv\'s window is titled "%s" after -p %s' % (j.title(), uri))

        # File > Save (Ctrl+S) asks for a folder; its name field takes a whole path.
        j.focus(j.window)
        j.key('ctrl+s')
        dialog = j.wait('"Save State" dialog', lambda: run('xdotool', 'search', '--all', '--pid', str(j.proc.pid),
                                                          '--name', '^Save State$').split()[:1])[0]
        j.focus(dialog)
        time.sleep(0.3)
        run('xdotool', 'type', '--delay', '5', state_dir)
        time.sleep(0.3)
        j.key('alt+s')
        j.wait('state saved in ' + state_dir, lambda: os.path.isfile(os.path.join(state_dir, 'state.ttl'))
               and not run('xdotool', 'search', '--all', '--pid', str(j.proc.pid), '--name', '^Save State$'))
        time.sleep(0.3)   # the file is written in one go, but let jalv finish
        program, saved = decode_state(state_dir)
        note('saved state: program %s, %s' % (program, fmt(saved)))
        if program != PRESET_PROGRAM:
            fail('the saved state holds program %s, not %d ("%s")' % (program, PRESET_PROGRAM, label))
        for n in NAMES:
            if n not in saved or not close(saved[n], last[n], n, ranges):
                fail('the saved state holds %s = %s while the plug-in last reported %r'
                     % (n, saved.get(n), last[n]))
        return last
    finally:
        j.stop()


def restore_and_reload(work, ranges, state_dir, at_save):
    """The saved state restores the 11 values; then the program it holds,
    picked from the Presets menu, applies again although it is current."""
    uri, label, _ = PROGRAMS[PRESET_PROGRAM]
    j = Jalv('restore', work, ['-g', '-l', state_dir])
    try:
        j.wait_window()
        last, seen, end = j.burst(0, 'after the state was restored')
        note('restore: the plug-in reported %s' % fmt(last))
        expect('restored state', seen, at_save, ranges)
        if j.title() != 'RAVLUND':
            fail('jalv\'s window is titled "%s" after -l, as if a preset were current' % j.title())

        # The preset sits alone in the last submenu of Presets (see
        # file_under_bank): End, Right, Return.
        for attempt in range(3):
            j.focus(j.window)
            j.key('alt+p')
            time.sleep(0.5)
            j.key('End')
            time.sleep(0.3)
            j.key('Right')
            time.sleep(0.5)
            j.key('Return')
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and j.title() != 'RAVLUND - ' + label:
                time.sleep(0.1)
            if j.title() == 'RAVLUND - ' + label:
                break
            j.key('Escape', 'Escape', 'Escape')
        else:
            fatal('could not pick "%s" from jalv\'s Presets menu (window title "%s")' % (label, j.title()))

        last, seen, _ = j.burst(end, 'after "%s" was picked from the Presets menu' % label)
        note('reload: %d patch:Set after picking "%s" again: %s'
             % (sum(len(v) for v in seen.values()), label, fmt(last)))
        expected = dict(program_values(PRESET_PROGRAM), niva=at_save['niva'])
        expect('"%s" loaded again while current' % label, seen, expected, ranges)
    finally:
        j.stop()


def main():
    bundle, work = sys.argv[1], os.path.abspath(sys.argv[2])
    started = time.monotonic()
    try:
        for tool in ('jalv.gtk3', 'xdotool', 'stdbuf'):
            if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ['PATH'].split(':')):
                fatal('%s is not installed (scripts/setup-test.sh installs it)' % tool)
        ranges, symbols = read_bundle(bundle)
        file_under_bank(PROGRAMS[PRESET_PROGRAM][0])
        fresh(work, ranges)
        state_dir = os.path.join(work, 'saved-state')
        at_save = preset_and_save(work, ranges, symbols, state_dir)
        restore_and_reload(work, ranges, state_dir, at_save)
    except Abort:
        pass
    note('jalv steps took %.1f s' % (time.monotonic() - started))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
