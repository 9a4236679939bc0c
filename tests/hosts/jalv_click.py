#!/usr/bin/env python3
"""Debian's jalv plays the built LV2 bundle on a dummy JACK server started here: jack_metro's click goes
into both inputs, jack_rec records the two outputs beside the dry click, and the recording must carry
the processed click (the default roll's echo and reverb tails between clicks, the two sides apart).
Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_click.py BUILD_DIR"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import wave
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import STEP_TIMEOUT, JackServer, Processes, wait_for, without_display  # noqa: E402

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
BPM = 240  # a click every quarter of a second
CLICK_MS = 10
SECONDS = 4
ATTEMPTS = 2


class JackError(Exception):
    """A JACK step failed (jackd2 now and then drops a client): worth one more attempt."""


def wait_until(condition, what, timeout=STEP_TIMEOUT):
    wait_for(condition, timeout, what, JackError)


def record(bundle, scratch, attempt):
    """Runs the session once and returns the recording's path."""
    lv2 = os.path.join(scratch, "lv2")
    os.makedirs(lv2, exist_ok=True)
    if not os.path.exists(os.path.join(lv2, "Tumbrix.lv2")):
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "Tumbrix.lv2"))
    env = dict(without_display(), HOME=scratch,
               LV2_PATH=":".join([lv2] + [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))
    out = os.path.join(scratch, f"take{attempt}.wav")
    logs = open(os.path.join(scratch, f"log{attempt}.txt"), "w")
    processes = Processes()
    jack = JackServer(processes, f"tumbrix-jalv-{os.getpid()}-{attempt}", RATE, 256, env, logs)

    def start(args, **kwargs):
        return processes.start(args, env=jack.env, stdout=logs, stderr=subprocess.STDOUT, **kwargs)

    try:
        jack.wait_until_running(error=JackError)
        # jalv reads commands from stdin and quits at its end, so it gets a pipe that stays open.
        jalv = start(["jalv", "-x", "-n", "tumbrix", URI], stdin=subprocess.PIPE)
        wait_until(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_2"} <= set(jack.ports()), "jalv's ports")
        start(["jack_metro", "-n", "metro", "-b", str(BPM), "-f", "1000", "-A", "0.5", "-D", str(CLICK_MS)])
        click = f"metro:{BPM}_bpm"
        wait_until(lambda: click in jack.ports(), "jack_metro's port")
        for target in ("tumbrix:audio_in_1", "tumbrix:audio_in_2"):
            jack.connect(click, target, error=JackError)
        time.sleep(1.0)  # let the tails build up before recording
        rec = start(["jack_rec", "-f", out, "-d", str(SECONDS), "-b", "16",
                     "tumbrix:audio_out_1", "tumbrix:audio_out_2", click])
        try:
            rec.wait(timeout=SECONDS + STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise JackError("jack_rec did not finish")
        if rec.returncode != 0 or not os.path.exists(out):
            raise JackError(f"jack_rec failed with {rec.returncode}")
        if jalv.poll() is not None:
            raise JackError(f"jalv exited early with {jalv.returncode}")
        return out
    finally:
        processes.stop_all()
        jack.remove_leftovers()
        logs.close()


def read(path):
    with wave.open(path) as take:
        if take.getnchannels() != 3 or take.getsampwidth() != 2 or take.getframerate() != RATE:
            sys.exit(f"unexpected recording format in {path}")
        samples = array("h", take.readframes(take.getnframes()))
    scale = 1.0 / 32768.0
    return [[v * scale for v in samples[c::3]] for c in range(3)]


def check(left, right, dry):
    failures = []
    frames = len(dry)
    if frames < RATE * (SECONDS - 1):
        failures.append(f"recording holds only {frames} frames")
    period = RATE * 60 // BPM
    clicks = sum(1 for start in range(0, frames - period + 1, period) if max(map(abs, dry[start : start + period])) > 0.3)
    if clicks < SECONDS * BPM // 60 - 2:
        failures.append(f"only {clicks} clicks arrived from jack_metro")

    # The dry click is silent away from its 10 ms burst; what the output holds there is the effects' tail.
    quiet = [abs(v) < 1e-4 for v in dry]
    away = [all(quiet[max(0, i - RATE // 100) : i + 1]) for i in range(frames)]  # 10 ms after the last click sample
    total = sum(l * l + r * r for l, r in zip(left, right))
    tail = sum(l * l + r * r for l, r, a in zip(left, right, away) if a)
    peak = max(max(map(abs, left)), max(map(abs, right)))
    side = sum((l - r) ** 2 for l, r in zip(left, right))
    print(f"jalv_click: {clicks} clicks, output peak {peak:.3f}, tail share {tail / max(total, 1e-12):.3f}, "
          f"side share {side / max(total, 1e-12):.3f}")
    if peak < 0.01:
        failures.append(f"the output is silent (peak {peak})")
    elif tail < 0.05 * total:
        failures.append(f"no effect tail between the clicks: {tail / total:.4f} of the energy")
    if side < 0.01 * total:
        failures.append("left and right are the same: the mono click came out unprocessed")
    return failures


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bundle = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    if not os.path.isdir(bundle):
        sys.exit(f"{bundle} is missing; build first")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("jalv_click: terminated"))
    with tempfile.TemporaryDirectory() as scratch:
        for attempt in range(1, ATTEMPTS + 1):
            try:
                take = record(bundle, scratch, attempt)
                break
            except JackError as error:
                print(f"jalv_click: attempt {attempt}: {error}", file=sys.stderr)
                with open(os.path.join(scratch, f"log{attempt}.txt")) as log:
                    sys.stderr.write(log.read()[-3000:])
        else:
            sys.exit("jalv_click: the JACK session failed")
        failures = check(*read(take))
    if failures:
        for failure in failures:
            print("FAIL: " + failure, file=sys.stderr)
        sys.exit(1)
    print("jalv_click: jalv played the LV2 and its output carries the processed click")


if __name__ == "__main__":
    main()
