"""Turtle read through sordi (Debian's sordi): it parses the file and writes
N-Triples, one triple a line, which is all this reads. Triples come out as
(subject, predicate, object) with IRIs as full strings, blank nodes as
"_:<file>.<label>" (so two files never share one) and literals as Literal."""

import re
import subprocess


class Literal(str):
    def __new__(cls, text, datatype=None):
        lit = super().__new__(cls, text)
        lit.datatype = datatype
        return lit


_TERM = r'<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[A-Za-z0-9-]+)?'
_LINE = re.compile(r'^(%s) (%s) (%s) \.$' % (_TERM, _TERM, _TERM))
_LITERAL = re.compile(r'^"((?:[^"\\]|\\.)*)"(?:\^\^<([^>]*)>|@[A-Za-z0-9-]+)?$')
_ESCAPES = {'t': '\t', 'n': '\n', 'r': '\r', 'b': '\b', 'f': '\f', '"': '"', "'": "'", '\\': '\\'}

_files = [0]


def _unescape(s):
    return re.sub(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] in 'uU' and len(m.group(1)) > 1
                  else _ESCAPES.get(m.group(1), m.group(1)), s)


def parse_file(path):
    """The triples in the Turtle file at `path`, relative IRIs resolved
    against the file's own. Raises ValueError when sordi cannot read it."""
    _files[0] += 1
    blank_prefix = '_:f%d.' % _files[0]
    try:
        run = subprocess.run(['sordi', '-i', 'turtle', '-o', 'ntriples', path, 'file://' + path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    except FileNotFoundError:
        raise ValueError('sordi is not installed (scripts/setup-test.sh installs it)')
    if run.returncode != 0:
        raise ValueError('sordi cannot read %s: %s' % (path, run.stderr.decode(errors='replace').strip()))

    def term(text):
        if text.startswith('<'):
            return _unescape(text[1:-1])
        if text.startswith('_:'):
            return blank_prefix + text[2:]
        m = _LITERAL.match(text)
        return Literal(_unescape(m.group(1)), m.group(2))

    triples = []
    for line in run.stdout.decode('utf-8').splitlines():
        if not line.strip():
            continue
        m = _LINE.match(line)
        if not m:
            raise ValueError('unexpected line from sordi for %s: %r' % (path, line))
        triples.append(tuple(term(t) for t in m.groups()))
    return triples
