#!/usr/bin/env python3
"""The render check: a fixed set of renders through tumbrix-cli, each output's md5 against the digest
committed in tests/render-check/digests.txt. Any change to the engine that alters one sample of one
render fails it.

    render-check.py CLI              renders every case and compares
    render-check.py CLI --write      renders every case and writes the digests anew
    render-check.py CLI --full --digests FILE [--write]
                                     the long local comparison (22 354 renders, some minutes on
                                     every core) against digests kept outside the repository

The cases cover every block and every path of the chain: every 7th roll with both twin settings at
48 kHz; every 101st roll at 44.1 and 96 kHz with wild 0.1 and 0.93; host blocks of 1, 37 and 512
samples; a mono input; saved states; a slow tempo whose long echoes reach the end of ECHO's line; and
a 1 kHz input, where TAPE's line is too short to be written a chunk ahead and ECHO's shortest delays
are read within the chunk that writes them; and LEVEL MATCH on, between the table's wild steps, across
roll changes, through a silence, in mono and at three host block sizes, with its trim following the
music.
"""

import argparse
import concurrent.futures
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES_DIR = os.path.join(HERE, "..", "tests", "render-check")
DIGESTS = os.path.join(CASES_DIR, "digests.txt")


def write_float_wav(path, rate, channels, frames):
    """A 32-bit float WAV of a list of per-frame tuples."""
    data = b"".join(struct.pack("<%df" % channels, *frame) for frame in frames)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def test_material(rate, seconds):
    """Drum-like bursts of seeded noise every half second over a held two-voice chord, different on the
    left and the right, peaking near 0.7: enough level for GRIT and TAPE to bite, with silences for the
    tails to show. Plain arithmetic, so the same on every machine."""
    frames = []
    seed = 12345
    for i in range(int(rate * seconds)):
        t = i / rate
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = seed / 0x3FFFFFFF - 1.0
        since_hit = t % 0.5
        burst = noise * math.exp(-since_hit * 30.0) * 0.45
        left = 0.2 * math.sin(2 * math.pi * 220.0 * t) + 0.1 * math.sin(2 * math.pi * 277.2 * t) + burst
        right = 0.2 * math.sin(2 * math.pi * 329.6 * t) + 0.1 * math.sin(2 * math.pi * 415.3 * t) + burst * 0.8
        frames.append((left, right))
    return frames


def make_inputs(folder):
    inputs = {}

    def add(name, rate, seconds, mono=False):
        frames = test_material(rate, seconds)
        if mono:
            frames = [((l + r) * 0.5,) for l, r in frames]
        path = os.path.join(folder, name + ".wav")
        write_float_wav(path, rate, 1 if mono else 2, frames)
        inputs[name] = path

    add("stereo48k", 48000, 1.0)
    add("stereo44k", 44100, 1.0)
    add("stereo96k", 96000, 1.0)
    add("mono48k", 48000, 1.0, mono=True)
    add("stereo1k", 1000, 4.0)

    # Three seconds whose middle second is silent: LEVEL MATCH's trim holds through it.
    frames = test_material(48000, 3.0)
    frames = [(0.0, 0.0) if 48000 <= i < 96000 else frame for i, frame in enumerate(frames)]
    path = os.path.join(folder, "gap48k.wav")
    write_float_wav(path, 48000, 2, frames)
    inputs["gap48k"] = path
    return inputs


def cases():
    """(name, input, flags), in a fixed order."""
    listed = []

    # At 480 beats a minute every stutter cycle (2, 4 and 8 beats) comes round within the second.
    for roll in range(1, 10000, 7):
        for twin in ("on", "off"):
            listed.append(("r%04d-twin%s-48k" % (roll, twin), "stereo48k",
                           ["--roll", str(roll), "--twin", twin, "--bpm", "480"]))

    for roll in range(1, 10000, 101):
        for rate in ("44k", "96k"):
            for wild in ("0.1", "0.93"):
                listed.append(("r%04d-wild%s-%s" % (roll, wild, rate), "stereo" + rate,
                               ["--roll", str(roll), "--wild", wild, "--bpm", "480"]))

    # The host's block size: chunks of 1 sample, of 37 (cut into 32 and 5), and of 512; with a dry
    # share, the output level and the limiter in play.
    for roll in range(1, 10000, 101):
        for block in ("1", "37", "512"):
            listed.append(("r%04d-block%s" % (roll, block), "stereo48k",
                           ["--roll", str(roll), "--block", block, "--mix", "0.7", "--out", "6", "--bpm", "480"]))

    for roll in range(1, 10000, 101):
        listed.append(("r%04d-mono" % roll, "mono48k", ["--roll", str(roll), "--bpm", "480"]))

    # 21 beats a minute: a dotted quarter is longer than ECHO's three-second line.
    for roll in range(3, 10000, 101):
        listed.append(("r%04d-bpm21" % roll, "stereo48k", ["--roll", str(roll), "--bpm", "21", "--tail", "1"]))

    for roll in range(5, 10000, 101):
        for bpm in ("120", "999"):
            listed.append(("r%04d-1k-bpm%s" % (roll, bpm), "stereo1k", ["--roll", str(roll), "--bpm", bpm]))

    # LEVEL MATCH on: at a wild amount between the table's steps, with both twin settings and a dry
    # share; and a roll change, where the new gain comes in with the recipe's fade-in.
    for roll in range(9, 10000, 101):
        for twin in ("on", "off"):
            listed.append(("r%04d-match-twin%s" % (roll, twin), "stereo48k",
                           ["--roll", str(roll), "--twin", twin, "--match", "on", "--wild", "0.6", "--mix", "0.8",
                            "--bpm", "480"]))
    for roll in range(9, 10000, 1001):
        listed.append(("r%04d-match-changes" % roll, "stereo48k",
                       ["--roll", str(roll), "--match", "on", "--roll-changes", "16384:%d" % (10000 - roll),
                        "--bpm", "480"]))

    # LEVEL MATCH's trim at work: throws during the render, a silence in the middle, a mono input and
    # the host's block sizes.
    for roll in range(13, 10000, 1001):
        listed.append(("r%04d-trim-throws" % roll, "stereo48k",
                       ["--roll", str(roll), "--match", "on", "--bpm", "97",
                        "--roll-changes", "12288:%d,30720:%d" % (10000 - roll, (roll * 7) % 9999 + 1)]))
        listed.append(("r%04d-trim-gap" % roll, "gap48k", ["--roll", str(roll), "--match", "on", "--tail", "1"]))
        listed.append(("r%04d-trim-mono" % roll, "mono48k", ["--roll", str(roll), "--match", "on", "--mix", "0.7"]))
        for block in ("1", "37", "512"):
            listed.append(("r%04d-trim-block%s" % (roll, block), "stereo48k",
                           ["--roll", str(roll), "--match", "on", "--block", block, "--out", "6"]))

    states = sorted(f for f in os.listdir(os.path.join(CASES_DIR, "states")) if f.endswith(".state"))
    for state in states:
        path = os.path.join(CASES_DIR, "states", state)
        listed.append(("state-" + state[: -len(".state")], "stereo48k", ["--state", path, "--tail", "2"]))
        listed.append(("state-" + state[: -len(".state")] + "-roll42", "stereo48k",
                       ["--state", path, "--roll", "42", "--bpm", "480"]))

    return listed


def full_cases():
    """The long comparison: every roll with both twin settings at 48 kHz, and every 17th roll at 44.1
    and 96 kHz with wild 0.1 and 0.93, at the default host block; 480 beats a minute at 48 kHz, as in
    the committed cases, so that every stutter cycle comes round."""
    listed = []
    for roll in range(1, 10000):
        for twin in ("on", "off"):
            listed.append(("r%04d-twin%s-48k" % (roll, twin), "stereo48k",
                           ["--roll", str(roll), "--twin", twin, "--bpm", "480"]))
    for roll in range(1, 10000, 17):
        for rate in ("44k", "96k"):
            for wild in ("0.1", "0.93"):
                listed.append(("r%04d-wild%s-%s" % (roll, wild, rate), "stereo" + rate,
                               ["--roll", str(roll), "--wild", wild]))
    return listed


def render(cli, inputs, folder, case):
    name, source, flags = case
    out = os.path.join(folder, name + ".wav")
    result = subprocess.run([cli, "render", inputs[source], out] + flags, capture_output=True, text=True)
    if result.returncode != 0:
        return name, "error: " + result.stderr.strip()
    with open(out, "rb") as rendered:
        digest = hashlib.md5(rendered.read()).hexdigest()
    os.remove(out)
    return name, digest


def read_digests(path):
    digests = {}
    with open(path) as listed:
        for line in listed:
            if line.strip() and not line.startswith("#"):
                name, digest = line.split()
                digests[name] = digest
    return digests


def main():
    parser = argparse.ArgumentParser(description="Renders the fixed cases and compares their digests.")
    parser.add_argument("cli", help="the tumbrix-cli to render with")
    parser.add_argument("--write", action="store_true", help="write the digests instead of comparing")
    parser.add_argument("--full", action="store_true", help="the long comparison instead of the committed cases")
    parser.add_argument("--digests", default=DIGESTS, help="the digest file (default: the committed one)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    if args.full and args.digests == DIGESTS:
        parser.error("--full compares against a digest file of its own: give --digests FILE")

    listed = full_cases() if args.full else cases()

    with tempfile.TemporaryDirectory(prefix="tumbrix-render-check-") as folder:
        inputs = make_inputs(folder)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = dict(pool.map(lambda case: render(args.cli, inputs, folder, case), listed))

    errors = [(name, digest) for name, digest in results.items() if digest.startswith("error")]
    for name, message in errors:
        print("render-check: %s: %s" % (name, message))
    if errors:
        return 1

    if args.write:
        with open(args.digests, "w") as out:
            out.write("# md5 of each render of tools/render-check.py; written with --write\n")
            for name, _, _ in listed:
                out.write("%s %s\n" % (name, results[name]))
        print("render-check: %d digests written to %s" % (len(listed), os.path.relpath(args.digests)))
        return 0

    expected = read_digests(args.digests)
    missing = [name for name, _, _ in listed if name not in expected]
    differing = [name for name, _, _ in listed if name in expected and expected[name] != results[name]]
    for name in differing[:20]:
        print("render-check: %s differs" % name)
    for name in missing[:20]:
        print("render-check: %s has no digest" % name)
    if differing or missing or len(expected) != len(listed):
        print("render-check: %d of %d renders differ, %d have no digest, %d digests have no case"
              % (len(differing), len(listed), len(missing), len(set(expected) - set(results))))
        return 1

    print("render-check: all %d renders identical" % len(listed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
