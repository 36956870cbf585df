#!/usr/bin/env python3
"""The demo rendered by a cross-built ravlund-render (through its own VST3
bundle, under an emulator) against the demo rendered by this machine's build.

The two engines run the same stages in the same order, but each build fuses
the engine's multiply-adds for its own vector unit (x86-64 through AVX2/FMA
eight lanes wide, aarch64 through NEON), so single results round differently
and the feedback carries those last-bit differences around the tunnel. They
stay far below anything audible; the largest sample difference must stay
under --bound dBFS.

    render-matches-native.py --emulator "qemu-aarch64 -L /" \\
        --render ARM_RENDER --plugin ARM_BUNDLE \\
        --native-render RENDER --native-plugin BUNDLE --work DIR [--bound -120]

Fails, never skips: a missing native build is a failure too.
"""

import argparse
import math
import os
import shlex
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wav import read_wav  # noqa: E402


def render(command, output, home):
    started = time.monotonic()
    result = subprocess.run(command + ["-o", output], env=dict(os.environ, HOME=home),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0 or not os.path.isfile(output):
        sys.exit(f"FAIL: {shlex.join(command)} exited with {result.returncode}:\n{result.stdout}")
    return time.monotonic() - started


def db(value):
    return 20.0 * math.log10(value) if value > 0.0 else -math.inf


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--native-render", required=True)
    parser.add_argument("--native-plugin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--bound", type=float, default=-120.0)
    args = parser.parse_args()

    for path in (args.native_render, args.native_plugin):
        if not os.path.exists(path):
            sys.exit(f"FAIL: {path} is missing (build this machine's ravlund_render and RAVLUND_VST3 first)")

    home = os.path.join(args.work, "home")
    os.makedirs(home, exist_ok=True)
    native_wav = os.path.join(args.work, "demo-native.wav")
    cross_wav = os.path.join(args.work, "demo-cross.wav")
    native_seconds = render([args.native_render, "--plugin", args.native_plugin], native_wav, home)
    cross_seconds = render(shlex.split(args.emulator) + [args.render, "--plugin", args.plugin], cross_wav, home)

    native_rate, native_format, native = read_wav(native_wav)
    cross_rate, cross_format, cross = read_wav(cross_wav)
    shapes = [(rate, fmt, len(channels), len(channels[0]))
              for rate, fmt, channels in ((native_rate, native_format, native), (cross_rate, cross_format, cross))]
    if shapes[0] != shapes[1] or shapes[0][1] != "32-bit float":
        sys.exit(f"FAIL: the renders differ in shape (rate, format, channels, frames): {shapes[0]} against {shapes[1]}")
    if not all(math.isfinite(v) for channel in cross for v in channel):
        sys.exit("FAIL: the cross-built render holds a non-finite sample")

    worst, where = 0.0, (0, 0)
    for c, (a_channel, b_channel) in enumerate(zip(native, cross)):
        for i, (a, b) in enumerate(zip(a_channel, b_channel)):
            if abs(a - b) > worst:
                worst, where = abs(a - b), (i, c)
    peak = max(abs(v) for channel in native for v in channel)
    print(f"demo: {len(native[0])} frames at {native_rate} Hz, peak {db(peak):.1f} dBFS; rendered in "
          f"{native_seconds:.1f} s here and {cross_seconds:.1f} s under the emulator")
    print(f"largest difference {db(worst):.1f} dBFS (frame {where[0]}, channel {where[1]}); "
          f"bound {args.bound:.1f} dBFS")
    if peak < 0.01:
        sys.exit("FAIL: the native demo is nearly silent, so the comparison says nothing")
    if db(worst) >= args.bound:
        sys.exit("FAIL: the renders differ by more than the bound")


if __name__ == "__main__":
    main()
