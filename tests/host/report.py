"""What a scripted host session says: "note ..." for what it saw and
"FAIL: ..." for each fault, as the run scripts grep them; `failures` holds
the faults for the exit status. fatal() is a fault after which the session
cannot go on: it raises Abort, which the session's main() catches."""

failures = []


class Abort(Exception):
    pass


def note(msg):
    print('note ' + msg, flush=True)


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg, flush=True)


def fatal(msg):
    fail(msg)
    raise Abort()
