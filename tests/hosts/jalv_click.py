#!/usr/bin/env python3
"""Debian's jalv plays the built LV2 bundle on a dummy JACK server started here: jack_metro's click goes
into both inputs, jack_rec records the two outputs beside the dry click, and the recording must carry
the processed click (the default roll's echo and reverb tails between clicks, the two sides apart).
Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_click.py BUILD_DIR"""

import glob
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave
from array import array

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
BPM = 240  # a click every quarter of a second
CLICK_MS = 10
SECONDS = 4
STEP_TIMEOUT = 20
ATTEMPTS = 2


class JackError(Exception):
    """A JACK step failed (jackd2 now and then drops a client): worth one more attempt."""


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


def remove_jack_leftovers(server):
    """jackd2 leaves its named semaphores in /dev/shm after it stops (and its segments when a client died);
    these are this run's server's own."""
    for path in glob.glob(f"/dev/shm/jack_sem.*_{server}_*") + glob.glob(f"/dev/shm/jack_{server}_*"):
        try:
            os.remove(path)
        except OSError:
            pass


def wait_until(condition, what, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise JackError(f"timed out waiting for {what}")


def ports(env):
    result = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    return result.stdout.split() if result.returncode == 0 else []


def record(bundle, scratch, attempt):
    """Runs the session once and returns the recording's path."""
    lv2 = os.path.join(scratch, "lv2")
    os.makedirs(lv2, exist_ok=True)
    if not os.path.exists(os.path.join(lv2, "Tumbrix.lv2")):
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "Tumbrix.lv2"))
    server = f"tumbrix-jalv-{os.getpid()}-{attempt}"
    # Headless: the plug-in's framework would connect to a display in the environment, and Xlib ends
    # the process when that display goes away.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env = dict(env, HOME=scratch, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1",
               LV2_PATH=":".join([lv2] + [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))
    out = os.path.join(scratch, f"take{attempt}.wav")
    logs = open(os.path.join(scratch, f"log{attempt}.txt"), "w")
    started = []

    def start(args, **kwargs):
        process = subprocess.Popen(args, env=env, stdout=logs, stderr=subprocess.STDOUT, **kwargs)
        started.append(process)
        return process

    try:
        jackd = start(["jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "256"])
        wait_until(lambda: jackd.poll() is None and "system:playback_1" in ports(env), "jackd")
        # jalv reads commands from stdin and quits at its end, so it gets a pipe that stays open.
        jalv = start(["jalv", "-x", "-n", "tumbrix", URI], stdin=subprocess.PIPE)
        wait_until(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_2"} <= set(ports(env)), "jalv's ports")
        start(["jack_metro", "-n", "metro", "-b", str(BPM), "-f", "1000", "-A", "0.5", "-D", str(CLICK_MS)])
        click = f"metro:{BPM}_bpm"
        wait_until(lambda: click in ports(env), "jack_metro's port")
        for target in ("tumbrix:audio_in_1", "tumbrix:audio_in_2"):
            if subprocess.run(["jack_connect", click, target], env=env, timeout=STEP_TIMEOUT).returncode != 0:
                raise JackError(f"jack_connect {click} {target} failed")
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
        for process in reversed(started):
            stop(process)
        remove_jack_leftovers(server)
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
