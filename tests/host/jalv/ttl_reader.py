"""Just enough Turtle to read an LV2 bundle and a jalv state: prefixes, IRIs,
prefixed names, literals, numbers, blank nodes ([...]), lists and the
; , . punctuation. Triples come out as (subject, predicate, object) with IRIs
as full strings, blank nodes as "_:bN" and literals as Literal."""

import re


class Literal(str):
    def __new__(cls, text, datatype=None):
        lit = super().__new__(cls, text)
        lit.datatype = datatype
        return lit


_TOKEN = re.compile(
    r'''\s+|\#[^\n]*
    |(?P<iri><[^>\s]*>)
    |(?P<long>"""(?:[^"\\]|\\.|"(?!""))*""")
    |(?P<str>"(?:[^"\\\n]|\\.)*")
    |(?P<dt>\^\^)
    |(?P<lang>@[A-Za-z][A-Za-z0-9-]*)
    |(?P<num>[+-]?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?)
    |(?P<punct>[;,.\[\]()])
    |(?P<name>(?:[A-Za-z_][\w.-]*)?:(?:[\w.:%-]*[\w:%-])?|_:[\w.-]*\w|a\b|true\b|false\b)
    ''', re.X)

_ESCAPES = {'t': '\t', 'n': '\n', 'r': '\r', '"': '"', "'": "'", '\\': '\\'}


def _unescape(s):
    return re.sub(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] in 'uU' and len(m.group(1)) > 1
                  else _ESCAPES.get(m.group(1), m.group(1)), s)


def _tokens(text):
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise ValueError('cannot read Turtle at %r' % text[pos:pos + 40])
        pos = m.end()
        if m.lastgroup:
            yield m.lastgroup, m.group(m.lastgroup)


def parse(text, base=''):
    """Returns the list of triples in `text`."""
    toks = list(_tokens(re.sub(r'(?m)^\s*(@prefix|PREFIX)\b', ' @prefix', text)))
    prefixes, triples, blank = {}, [], [0]
    i = 0

    def peek():
        return toks[i] if i < len(toks) else (None, None)

    def take():
        nonlocal i
        i += 1
        return toks[i - 1]

    def new_blank():
        blank[0] += 1
        return '_:b%d' % blank[0]

    def term(kind, value):
        if kind == 'iri':
            iri = value[1:-1]
            return iri if re.match(r'[A-Za-z][\w+.-]*:', iri) else base + iri
        if kind == 'name':
            if value == 'a':
                return 'http://www.w3.org/1999/02/22-rdf-syntax-ns#type'
            if value in ('true', 'false'):
                return Literal(value, 'http://www.w3.org/2001/XMLSchema#boolean')
            if value.startswith('_:'):
                return value
            prefix, _, local = value.partition(':')
            if prefix not in prefixes:
                raise ValueError('unknown prefix %r' % prefix)
            return prefixes[prefix] + local
        raise ValueError('unexpected %r' % value)

    def obj():
        kind, value = take()
        if kind == 'punct' and value == '[':
            node = new_blank()
            if peek() != ('punct', ']'):
                predicate_objects(node)
            take()
            return node
        if kind == 'punct' and value == '(':
            head = rdf_nil = 'http://www.w3.org/1999/02/22-rdf-syntax-ns#nil'
            items = []
            while peek() != ('punct', ')'):
                items.append(obj())
            take()
            for item in reversed(items):
                node = new_blank()
                triples.append((node, 'http://www.w3.org/1999/02/22-rdf-syntax-ns#first', item))
                triples.append((node, 'http://www.w3.org/1999/02/22-rdf-syntax-ns#rest', head))
                head = node
            return head if items else rdf_nil
        if kind in ('str', 'long'):
            text = _unescape(value[3:-3] if kind == 'long' else value[1:-1])
            if peek()[0] == 'dt':
                take()
                return Literal(text, term(*take()))
            if peek()[0] == 'lang':
                take()
            return Literal(text)
        if kind == 'num':
            return Literal(value, 'http://www.w3.org/2001/XMLSchema#decimal')
        return term(kind, value)

    def predicate_objects(subject):
        while True:
            predicate = term(*take())
            while True:
                triples.append((subject, predicate, obj()))
                if peek() != ('punct', ','):
                    break
                take()
            if peek() != ('punct', ';'):
                return
            while peek() == ('punct', ';'):
                take()
            if peek() in (('punct', '.'), ('punct', ']')):
                return

    while i < len(toks):
        kind, value = take()
        if kind == 'lang' and value == '@prefix':
            name = take()[1]
            prefixes[name[:-1]] = term(*take())
            if peek() == ('punct', '.'):
                take()
            continue
        if kind == 'punct' and value == '[':
            subject = new_blank()
            if peek() != ('punct', ']'):
                predicate_objects(subject)
            take()
            if peek() != ('punct', '.'):
                predicate_objects(subject)
        else:
            subject = term(kind, value)
            predicate_objects(subject)
        if take() != ('punct', '.'):
            raise ValueError('statement about %s does not end in "."' % subject)
    return triples
