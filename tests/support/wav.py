"""WAV files for the test scripts: 32-bit float written; read as float or
16/24/32-bit PCM, so that a wrong format is reported, not misread."""

import array
import sys


def write_wav(path, channels, rate):
    frames = len(channels[0])
    data = array.array("f", [0.0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        data[c::len(channels)] = array.array("f", samples)
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    n = len(channels)
    fmt = (3).to_bytes(2, "little") + n.to_bytes(2, "little") + rate.to_bytes(4, "little") \
        + (rate * 4 * n).to_bytes(4, "little") + (4 * n).to_bytes(2, "little") + (32).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(b"RIFF" + (4 + 8 + len(fmt) + 8 + len(payload)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + len(fmt).to_bytes(4, "little") + fmt)
        f.write(b"data" + len(payload).to_bytes(4, "little") + payload)


def read_wav(path):
    """Returns (rate, format description, [channel sample lists])."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], int.from_bytes(blob[pos + 4:pos + 8], "little")
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError("no fmt or data chunk")
    tag = int.from_bytes(fmt[0:2], "little")
    channels = int.from_bytes(fmt[2:4], "little")
    rate = int.from_bytes(fmt[4:8], "little")
    bits = int.from_bytes(fmt[14:16], "little")
    if tag == 0xFFFE and len(fmt) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        tag = int.from_bytes(fmt[24:26], "little")
    if tag == 3 and bits == 32:
        samples = array.array("f")
        samples.frombytes(data[:len(data) - len(data) % 4])
        if sys.byteorder != "little":
            samples.byteswap()
        described = "32-bit float"
    elif tag == 1 and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        samples = [int.from_bytes(data[i:i + width], "little", signed=True) / scale
                   for i in range(0, len(data) - width + 1, width)]
        described = f"{bits}-bit integer"
    else:
        raise ValueError(f"unexpected WAV format tag {tag} with {bits} bits")
    return rate, described, [list(samples[c::channels]) for c in range(channels)]
