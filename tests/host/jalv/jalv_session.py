#!/usr/bin/env python3
"""RAVLUND's parameter values in jalv, which sets LV2 control ports.
run-jalv-test.sh starts the JACK server and the X server; this reads the
bundle and drives jalv:

  bundle   every parameter an input control port whose lv2:default is what a
           new instance holds (program 0, "niva" 0 dB), and every factory
           preset holding its program's ten port values and its program.
  console  the console jalv: its starting values, "set lengd 45" and
           "controls"; "set niva -20" heard 20 dB quieter on its JACK outputs
           (a click track in, the output recorded before and after); the
           "preset" command, which sets a program's ten ports and leaves
           "niva" as it was.
  ui       jalv.gtk3 shows RAVLUND's own UI.
  fresh    jalv.gtk3 started with "lengd" and "niva" moved by -c; saved
           through File > Save (state A).
  preset   jalv.gtk3 on state A, saved again at once (restored as saved);
           then "Pumpstation" picked from the Presets menu and saved (B).
  restore  jalv.gtk3 on state B, saved again at once (C, as B).

Each saved state is read twice: the port values jalv wrote (pset:value of
its lv2:port entries) and the plug-in's own block (program and PARAM values
inside its StateString), so a value that reached jalv but not the plug-in,
or the other way round, shows.

The programs' values come from the program table program (ravlund_program_table),
built from the processor's own table. Turtle is read through sordi.

Prints "note ..." for what was seen and "FAIL: ..." for each fault; exits 1
on any fault.

  jalv_session.py <RAVLUND.lv2 bundle> <work folder> <program table program>
"""

import array
import glob
import math
import os
import re
import signal
import subprocess
import sys
import time
import wave
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True   # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import ttl_reader  # noqa: E402
from report import Abort, failures, fail, fatal, note  # noqa: E402

PLUGIN = 'urn:vandrofon:ravlund'
NAMES = ['lengd', 'diameter', 'kondens', 'vakuum', 'insug', 'synk', 'sirap', 'rost', 'skarv', 'blandning', 'niva']
LV2 = 'http://lv2plug.in/ns/lv2core#'
PATCH = 'http://lv2plug.in/ns/ext/patch#'
RDF_TYPE = 'http://www.w3.org/1999/02/22-rdf-syntax-ns#type'
RDFS = 'http://www.w3.org/2000/01/rdf-schema#'
PSET = 'http://lv2plug.in/ns/ext/presets#'
STATE = 'http://lv2plug.in/ns/ext/state#'
STATE_KEY = PLUGIN + ':StateString'
NEW_INSTANCE_NIVA = 0.0   # dB; no program sets "niva"

PRESET_PROGRAM = 13       # "Pumpstation": differs from program 0 in all ten values
CONSOLE_PROGRAM = 13
FRESH_MOVES = {'lengd': 45.0, 'niva': -6.0}   # one a program sets, one none sets
CONSOLE_LEVEL = -20.0     # dB, "niva" set in the console jalv while it plays
CONSOLE_CLIENT = 'ravlund-console'

STEP_TIMEOUT = 15.0   # seconds for any one thing jalv is waited for
SETTLE = 0.5          # seconds of running for a port value to reach the plug-in


def end_process(proc):
    """SIGTERM, and SIGKILL if it is still there 5 s later: whether it took that."""
    proc.terminate()
    try:
        proc.wait(5)
        return False
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return True


def fmt(values):
    return ', '.join('%s %g' % (n, values[n]) for n in NAMES if n in values)


def preset_uri(program):
    return '%s:preset%d' % (PLUGIN, program + 1)


# ---------------------------------------------------------------------------
# The program table, as the processor holds it

def read_programs(table_program):
    """{index: (name, {id: value})} for the forty factory programs."""
    try:
        out = subprocess.run([table_program], stdout=subprocess.PIPE, check=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError) as e:
        fatal('cannot run the program table %s: %s' % (table_program, e))
    rows = [line.split('\t') for line in out.decode('utf-8').splitlines()]
    header, programs = rows[0], {}
    if header[:2] != ['index', 'name'] or header[2:] != NAMES[:10]:
        fatal('the program table has the columns %s, not index, name and %s' % (header, NAMES[:10]))
    for row in rows[1:]:
        programs[int(row[0])] = (row[1], dict(zip(header[2:], map(float, row[2:]))))
    if len(programs) != 40:
        fatal('the program table holds %d programs, not 40' % len(programs))
    return programs


def program_values(programs, program, niva):
    return dict(programs[program][1], niva=niva)


# ---------------------------------------------------------------------------
# What the bundle declares

def read_bundle(bundle, programs):
    triples = []
    for path in sorted(glob.glob(os.path.join(bundle, '*.ttl'))):
        try:
            triples += ttl_reader.parse_file(path)
        except ValueError as e:
            fatal(str(e))

    def objects(s, p):
        return [o for (s2, p2, o) in triples if s2 == s and p2 == p]

    def one(s, p):
        found = objects(s, p)
        return found[0] if len(found) == 1 else None

    writable = objects(PLUGIN, PATCH + 'writable')
    if writable:
        fail('the bundle still declares patch:writable properties: %s' % sorted(writable))

    ports = {}
    for port in objects(PLUGIN, LV2 + 'port'):
        symbol = one(port, LV2 + 'symbol')
        if symbol is not None:
            ports[str(symbol)] = port
    missing = [n for n in NAMES if n not in ports]
    if missing:
        fatal('the bundle has no port for %s (ports: %s)' % (', '.join(missing), ', '.join(sorted(ports))))

    ranges, defaults = {}, {}
    expected_defaults = program_values(programs, 0, NEW_INSTANCE_NIVA)
    for n in NAMES:
        port = ports[n]
        types = set(objects(port, RDF_TYPE))
        if not {LV2 + 'InputPort', LV2 + 'ControlPort'} <= types:
            fail('port "%s" is not an input control port (%s)' % (n, sorted(types)))
        lo, hi, default = one(port, LV2 + 'minimum'), one(port, LV2 + 'maximum'), one(port, LV2 + 'default')
        if lo is None or hi is None or default is None:
            fatal('port "%s" has no single lv2:minimum, lv2:maximum and lv2:default' % n)
        ranges[n] = (float(lo), float(hi))
        defaults[n] = float(default)
    for n in NAMES:
        if not close(defaults[n], expected_defaults[n], n, ranges):
            fail('port "%s" has lv2:default %g; a new instance holds %g' % (n, defaults[n], expected_defaults[n]))
    note('bundle: 11 control ports, ranges ' + ', '.join('%s %g..%g' % (n, *ranges[n]) for n in NAMES))

    # Every factory preset: its label, its program's ten port values (never
    # "niva") and the program in its state.
    wrong = 0
    for program, (name, values) in programs.items():
        uri = preset_uri(program)
        labels = [str(x) for x in objects(uri, RDFS + 'label')]
        held = [str(o) for st in objects(uri, STATE + 'state') for o in objects(st, PLUGIN + ':Program')]
        port_values = {str(one(p, LV2 + 'symbol')): [float(v) for v in objects(p, PSET + 'value')]
                       for p in objects(uri, LV2 + 'port')}
        problems = []
        if labels != [name]:
            problems.append('label %s' % labels)
        if held != [str(program)]:
            problems.append('state holding program %s' % held)
        if set(port_values) != set(values):
            problems.append('port values for %s' % sorted(port_values))
        for n, v in values.items():
            if n in port_values and (len(port_values[n]) != 1 or not close(port_values[n][0], v, n, ranges)):
                problems.append('%s = %s, expected %g' % (n, port_values[n], v))
        if problems:
            wrong += 1
            fail('the bundle\'s preset %s ("%s", program %d): %s' % (uri, name, program, '; '.join(problems)))
    note('bundle: %d factory presets checked against the program table, %d wrong' % (len(programs), wrong))
    return ranges


# ---------------------------------------------------------------------------
# Checks

def close(a, b, name, ranges):
    lo, hi = ranges.get(name, (0.0, 1.0))
    return abs(a - b) <= 1e-5 * (hi - lo)


def expect(what, actual, expected, ranges):
    bad = [n for n in NAMES if n not in actual or not close(actual[n], expected[n], n, ranges)]
    for n in bad:
        fail('%s: %s = %s, expected %g' % (what, n, actual.get(n, 'missing'), expected[n]))
    return not bad


# ---------------------------------------------------------------------------
# The console jalv

class Console:
    """The console jalv, fed commands on its standard input. Its prompt "> "
    ends the answer to each command."""

    def __init__(self, work):
        self.out = os.path.join(work, 'console.out')
        self.err = os.path.join(work, 'console.err')
        with open(self.out, 'w') as out, open(self.err, 'w') as err:
            self.proc = subprocess.Popen(['stdbuf', '-o0', '-e0', 'jalv', '-x', '-n', CONSOLE_CLIENT, PLUGIN],
                                         stdin=subprocess.PIPE, stdout=out, stderr=err, cwd=work)

    def text(self):
        with open(self.out, encoding='utf-8', errors='replace') as f:
            return f.read()

    def wait_prompt(self, count, what):
        end = time.monotonic() + STEP_TIMEOUT
        while self.text().count('> ') < count:
            if self.proc.poll() is not None:
                fatal('console jalv exited with status %d %s (log: %s)' % (self.proc.returncode, what, self.err))
            if time.monotonic() > end:
                fatal('console jalv: no prompt within %g s %s (log: %s)' % (STEP_TIMEOUT, what, self.out))
            time.sleep(0.05)

    def command(self, line):
        """Sends a command; returns {symbol: value} of the "symbol = value"
        lines jalv printed in answer."""
        before = self.text().count('> ')
        self.proc.stdin.write((line + '\n').encode())
        self.proc.stdin.flush()
        self.wait_prompt(before + 1, 'after "%s"' % line)
        answer = self.text().split('> ')[before]
        return {m.group(1): float(m.group(2)) for m in re.finditer(r'^(\w+) = (\S+)$', answer, re.M)}

    def start(self):
        self.wait_prompt(1, 'at start')
        return {m.group(1): float(m.group(2))
                for m in re.finditer(r'^(\w+) = (\S+)$', self.text().split('> ')[0], re.M)}

    def quit(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            end_process(self.proc)
            fail('console jalv did not quit within 5 s of the end of its input')
            return
        if self.proc.returncode != 0:
            fail('console jalv ended with status %d (log: %s)' % (self.proc.returncode, self.err))


def record_level(work, name):
    """One second of the console jalv's two outputs through jack_rec: its
    mean square in dBFS."""
    path = os.path.join(work, name + '.wav')
    ports = ['%s:audio_out_%d' % (CONSOLE_CLIENT, i) for i in (1, 2)]
    try:
        subprocess.run(['jack_rec', '-f', path, '-d', '1', '-b', '16', *ports], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10, check=True)
        with wave.open(path) as w:
            samples = array.array('h', w.readframes(w.getnframes()))
    except (OSError, subprocess.SubprocessError, wave.Error) as e:
        fatal('cannot record the console jalv\'s outputs with jack_rec: %s' % e)
    if len(samples) < 48000:
        fatal('jack_rec recorded %d samples of the console jalv\'s outputs, not a second' % len(samples))
    return 10 * math.log10(sum(x * x for x in samples) / len(samples) / 32768.0 ** 2 + 1e-30)


def console(work, ranges, programs):
    c = Console(work)
    metro = None
    try:
        started = c.start()
        note('console: jalv started with %s' % fmt(started))
        values = program_values(programs, 0, NEW_INSTANCE_NIVA)
        expect('console jalv at start', started, values, ranges)

        echo = c.command('set lengd 45')
        if echo.get('lengd') != 45.0:
            fail('console jalv answered "set lengd 45" with %s' % echo)
        values['lengd'] = 45.0
        listed = c.command('controls')
        note('console: "controls" after "set lengd 45": %s' % fmt(listed))
        expect('console jalv "controls" after "set lengd 45"', listed, values, ranges)

        # A click every 0.1 s into the plug-in: a steady level to measure by.
        metro = subprocess.Popen(['jack_metro', '-n', 'ravlund-clicks', '-b', '600', '-f', '880', '-A', '0.3',
                                  '-D', '40'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(SETTLE)
        for i in (1, 2):
            if subprocess.run(['jack_connect', 'ravlund-clicks:600_bpm', '%s:audio_in_%d' % (CONSOLE_CLIENT, i)],
                              timeout=10).returncode != 0:
                fatal('cannot connect the click track to the console jalv')
        time.sleep(1.0)
        before = record_level(work, 'console-before')
        c.command('set niva %g' % CONSOLE_LEVEL)
        time.sleep(SETTLE)
        after = record_level(work, 'console-after')
        note('console: output %.2f dBFS, %.2f dBFS after "set niva %g"' % (before, after, CONSOLE_LEVEL))
        if before < -60:
            fail('console jalv: the plug-in\'s output is nearly silent (%.1f dBFS) with clicks going in' % before)
        if abs(after - before - CONSOLE_LEVEL) > 0.5:
            fail('console jalv: "set niva %g" changed the plug-in\'s output by %.2f dB'
                 % (CONSOLE_LEVEL, after - before))
        name = programs[CONSOLE_PROGRAM][0]
        c.command('preset ' + preset_uri(CONSOLE_PROGRAM))
        # jalv sends a running plug-in's port values through its audio
        # thread, so the list it prints with the preset may come too early.
        time.sleep(SETTLE)
        listed = c.command('controls')
        note('console: "preset" %s ("%s"): %s' % (preset_uri(CONSOLE_PROGRAM), name, fmt(listed)))
        expect('console jalv after the preset "%s"' % name, listed,
               program_values(programs, CONSOLE_PROGRAM, CONSOLE_LEVEL), ranges)
    finally:
        if metro:
            metro.terminate()
            metro.wait()
        c.quit()


# ---------------------------------------------------------------------------
# jalv.gtk3

def run(*args, timeout=10):
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=timeout).stdout.strip()
    except subprocess.TimeoutExpired:
        fatal('%s hung for %d s' % (' '.join(args), timeout))


class Jalv:
    def __init__(self, name, work, args):
        self.name = name
        self.work = work
        self.out = os.path.join(work, name + '.out')
        self.err = os.path.join(work, name + '.err')
        with open(self.out, 'w') as out, open(self.err, 'w') as err:
            self.proc = subprocess.Popen(['stdbuf', '-oL', '-eL', 'jalv.gtk3', *args, PLUGIN],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=work)
        self.window = None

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
        time.sleep(SETTLE)   # the plug-in runs: the ports jalv set have been read
        return self.window

    def title(self):
        return run('xdotool', 'getwindowname', self.window)

    def key(self, *keys):
        run('xdotool', 'key', '--clearmodifiers', *keys)

    def focus(self, window):
        # No window manager: give the window the keyboard outright.
        run('xdotool', 'windowfocus', '--sync', window)

    def save(self, state_dir):
        """File > Save (Ctrl+S) asks for a folder; its name field takes a whole path."""
        self.focus(self.window)
        self.key('ctrl+s')
        dialog = self.wait('"Save State" dialog', lambda: run(
            'xdotool', 'search', '--all', '--pid', str(self.proc.pid), '--name', '^Save State$').split()[:1])[0]
        self.focus(dialog)
        time.sleep(0.3)
        run('xdotool', 'type', '--delay', '5', state_dir)
        time.sleep(0.3)
        self.key('alt+s')
        self.wait('state saved in ' + state_dir, lambda: os.path.isfile(os.path.join(state_dir, 'state.ttl'))
                  and not run('xdotool', 'search', '--all', '--pid', str(self.proc.pid), '--name', '^Save State$'))
        time.sleep(0.3)   # the file is written in one go, but let jalv finish

    def pick_preset(self, label):
        """The preset sits alone in the last submenu of Presets (see
        file_under_bank): End, Right, Return."""
        for _ in range(3):
            self.focus(self.window)
            self.key('alt+p')
            time.sleep(0.5)
            self.key('End')
            time.sleep(0.3)
            self.key('Right')
            time.sleep(0.5)
            self.key('Return')
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and self.title() != 'RAVLUND - ' + label:
                time.sleep(0.1)
            if self.title() == 'RAVLUND - ' + label:
                time.sleep(SETTLE)
                return
            self.key('Escape', 'Escape', 'Escape')
        fatal('could not pick "%s" from jalv\'s Presets menu (window title "%s")' % (label, self.title()))

    def stop(self):
        if self.proc.poll() is None and end_process(self.proc):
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


def decode_block(text):
    """The program and parameter values in the plug-in's block, text-encoded
    by the framework ("<size>." and six bits a character), framed as "VC2!",
    a length and the XML."""
    m = re.fullmatch(r'(\d+)\.([.A-Za-z0-9+]*)', text)
    if not m:
        return None
    alphabet = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
    size, bits = int(m.group(1)), 0
    for i, c in enumerate(m.group(2)):
        bits |= alphabet.index(c) << (6 * i)
    block = bits.to_bytes(size + 8, 'little')[:size]
    if block[:4] != b'VC2!':
        return None
    length = int.from_bytes(block[4:8], 'little')
    root = ET.fromstring(block[8:8 + length].rstrip(b'\0'))
    program = root.get('program')
    return (int(program) if program is not None else None,
            {p.get('id'): float(p.get('value')) for p in root.iter('PARAM')})


def read_state(state_dir):
    """What jalv saved: ({symbol: port value}, program in the plug-in's
    block, {id: value} in the plug-in's block)."""
    path = os.path.join(state_dir, 'state.ttl')
    try:
        triples = ttl_reader.parse_file(path)
    except ValueError as e:
        fatal(str(e))
    subjects = {s for (s, p, o) in triples if p == RDF_TYPE and o == PSET + 'Preset'}
    if len(subjects) != 1:
        fatal('%s holds %d presets, not one' % (path, len(subjects)))
    state = subjects.pop()

    def objects(s, p):
        return [o for (s2, p2, o) in triples if s2 == s and p2 == p]

    ports = {}
    for port in objects(state, LV2 + 'port'):
        for symbol in objects(port, LV2 + 'symbol'):
            for value in objects(port, PSET + 'value'):
                ports[str(symbol)] = float(value)
    blocks = [str(o) for st in objects(state, STATE + 'state') for o in objects(st, STATE_KEY)]
    if len(blocks) != 1:
        fatal('%s holds %d values of %s, not one' % (path, len(blocks), STATE_KEY))
    decoded = decode_block(blocks[0])
    if decoded is None:
        fatal('the %s in %s is no RAVLUND block' % (STATE_KEY, path))
    return ports, decoded[0], decoded[1]


def check_state(what, state_dir, expected, program, ranges):
    ports, held_program, block = read_state(state_dir)
    note('%s: ports %s' % (what, fmt(ports)))
    note('%s: plug-in block program %s, %s' % (what, held_program, fmt(block)))
    expect('%s, the port values jalv saved' % what, ports, expected, ranges)
    expect('%s, the values in the plug-in\'s block' % what, block, expected, ranges)
    if held_program != program:
        fail('%s: the plug-in\'s block holds program %s, not %d' % (what, held_program, program))


def own_ui(work):
    """jalv.gtk3 shows RAVLUND's own UI. (Its window then takes the keyboard
    from jalv's menus, so the steps that save use jalv's generic UI.)"""
    j = Jalv('ui', work, [])
    try:
        j.wait_window()
        with open(j.err, encoding='utf-8', errors='replace') as f:
            ui = re.search(r'^UI:\s*(.*)$', f.read(), re.M)
        note('ui: jalv showed the UI %s' % (ui.group(1) if ui else '(not reported)'))
        if not ui or ui.group(1) != PLUGIN + ':UI':
            fail('jalv did not show RAVLUND\'s own UI (log: %s)' % j.err)
    finally:
        j.stop()


def fresh(work, ranges, programs, state_a):
    """A new instance, two ports moved by -c; saved."""
    moves = [a for n, v in FRESH_MOVES.items() for a in ('-c', '%s=%g' % (n, v))]
    j = Jalv('fresh', work, ['-g', *moves])
    try:
        j.wait_window()
        j.save(state_a)
    finally:
        j.stop()
    expected = dict(program_values(programs, 0, NEW_INSTANCE_NIVA), **FRESH_MOVES)
    check_state('state A (new instance, %s moved by -c)' % fmt(FRESH_MOVES), state_a, expected, 0, ranges)
    return expected


def preset(work, ranges, programs, state_a, at_a, state_a2, state_b):
    """State A restored (and saved again as it stands), then the preset
    picked from the Presets menu; saved."""
    name = programs[PRESET_PROGRAM][0]
    j = Jalv('preset', work, ['-g', '-l', state_a])
    try:
        j.wait_window()
        if j.title() != 'RAVLUND':
            fail('jalv\'s window is titled "%s" after -l, as if a preset were current' % j.title())
        j.save(state_a2)
        j.pick_preset(name)
        j.save(state_b)
    finally:
        j.stop()
    check_state('state A restored and saved again', state_a2, at_a, 0, ranges)
    expected = program_values(programs, PRESET_PROGRAM, at_a['niva'])
    check_state('state B ("%s" picked from the Presets menu)' % name, state_b, expected, PRESET_PROGRAM, ranges)
    return expected


def restore(work, ranges, state_b, at_b, state_c):
    """State B restored and saved again as it stands."""
    j = Jalv('restore', work, ['-g', '-l', state_b])
    try:
        j.wait_window()
        j.save(state_c)
    finally:
        j.stop()
    check_state('state B restored and saved again', state_c, at_b, PRESET_PROGRAM, ranges)


def main():
    bundle, work, table = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    started = time.monotonic()
    try:
        for tool in ('jalv', 'jalv.gtk3', 'sordi', 'jack_metro', 'jack_rec', 'jack_connect', 'xdotool', 'stdbuf'):
            if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ['PATH'].split(':')):
                fatal('%s is not installed (scripts/setup-test.sh installs it)' % tool)
        programs = read_programs(table)
        ranges = read_bundle(bundle, programs)
        console(work, ranges, programs)
        file_under_bank(preset_uri(PRESET_PROGRAM))
        states = {k: os.path.join(work, 'state-' + k) for k in ('A', 'A2', 'B', 'C')}
        own_ui(work)
        at_a = fresh(work, ranges, programs, states['A'])
        at_b = preset(work, ranges, programs, states['A'], at_a, states['A2'], states['B'])
        restore(work, ranges, states['B'], at_b, states['C'])
    except Abort:
        pass
    note('jalv steps took %.1f s' % (time.monotonic() - started))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
