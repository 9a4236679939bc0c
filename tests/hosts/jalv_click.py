#!/usr/bin/env python3
"""Debian's jalv plays the built LV2 bundle on a dummy JACK server started here: jack_metro's click goes
into both inputs, jack_rec records the two outputs beside the dry click, and the recording must carry
the processed click (the default roll's echo and reverb tails between clicks, the two sides apart).

Then jalv.gtk3's own generic controls, on a virtual display: the switches must be drawn as switches
(jalv gives a number field only to Mix, Output, Roll and Wild, as the Turtle types TWIN DICE and
LEVEL MATCH atom:Bool), 1465 typed into the Roll field must reach the plug-in as 1465, and the
recording must be roll 1465's: no tail between the clicks, where roll 1464 (ECHO, SPACE) and the
default roll (SPACE) leave one.
Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_click.py BUILD_DIR"""

import glob
import os
import re
import struct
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
TYPED = "1465"  # a roll without tails, after one with them (1464)
SHOWN = 1465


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


class Screen:
    """Xvfb's frame buffer file (-fbdir): an XWD image, 32 bits a pixel."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        header = struct.unpack(">25I", self.data[:100])
        self.width, self.height, self.stride = header[4], header[5], header[12]
        self.order = "<" if header[7] == 0 else ">"
        self.start = header[0] + header[19] * 12

    def white(self, x, y):
        at = self.start + y * self.stride + x * 4
        return struct.unpack(self.order + "I", self.data[at:at + 4])[0] & 0xFFFFFF == 0xFFFFFF


def number_fields(screen, width, height):
    """The centres of the white entry fields of the generic controls, top to bottom. Their left edges
    line up: the commonest start of a white run of 60 pixels or more in a row. Down the column just
    inside that edge, left of any text, each field is one run of white rows, taller than a switch's white box."""
    starts = {}
    for y in range(height):
        x = 0
        while x < width:
            if screen.white(x, y):
                end = x
                while end < width and screen.white(end, y):
                    end += 1
                if end - x >= 60:
                    starts[x] = starts.get(x, 0) + 1
                x = end
            x += 1
    if not starts:
        return []
    column = max(starts, key=starts.get) + 2
    fields, top = [], None
    for y in range(height + 1):
        inside = y < height and screen.white(column, y)
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            if y - top >= 20:  # taller than a switch's box
                fields.append((column + 40, (top + y) // 2))
            top = None
    return fields


def type_roll(env, jalv, screen_file):
    """Types TYPED into the Roll field of jalv.gtk3's generic controls and leaves the field."""
    def xdotool(*arguments):
        return subprocess.run(["xdotool", *arguments], env=env, capture_output=True, text=True,
                              timeout=STEP_TIMEOUT).stdout

    window = None
    wait_until(lambda: xdotool("search", "--onlyvisible", "--pid", str(jalv.pid)).split(), "jalv's window")
    window = xdotool("search", "--onlyvisible", "--pid", str(jalv.pid)).split()[0]
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
    left, top, width, height = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    time.sleep(1.0)  # the controls drawn
    fields = number_fields(Screen(screen_file), left + width, top + height)
    # One row per parameter in the order of their labels (Level match, Mix, Output, Roll, Twin dice,
    # Wild); the switches have no field, so Roll's is the third of the four.
    if len(fields) != 4:
        raise RuntimeError(f"found {len(fields)} number fields in jalv's generic controls, expected 4 "
                           "(Mix, Output, Roll, Wild): are the switches drawn as switches?")
    x, y = fields[2]
    xdotool("mousemove", str(x), str(y), "click", "1")
    time.sleep(0.3)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "40", TYPED)
    xdotool("key", "Tab")
    time.sleep(0.5)


def sent_rolls(log):
    """The Roll values jalv sent to the plug-in, as numbers read from the Turtle literals in its dump (-d)."""
    sets = re.findall(r"## UI => Plugin.*?##\n(.*?)(?=\n## |\Z)", log, re.S)
    values = []
    for message in sets:
        if "patch:Set" in message and f"<{URI}:roll>" in message:
            value = re.search(r'patch:value\s+"?([-+0-9.eE]+)"?(\^\^\S+)?\s*\.', message)
            if value:
                values.append(float(value.group(1)))
    return values


def record(bundle, scratch, attempt, typed=False):
    """Runs the session once (with jalv.gtk3's generic controls and the roll typed into them, when
    typed) and returns the recording's path and jalv's log."""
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
    name = f"{'typed' if typed else 'take'}{attempt}"
    out = os.path.join(scratch, f"{name}.wav")
    log_path = os.path.join(scratch, f"log-{name}.txt")
    logs = open(log_path, "w")
    started = []

    def start(args, **kwargs):
        process = subprocess.Popen(args, env=env, stdout=logs, stderr=subprocess.STDOUT, **kwargs)
        started.append(process)
        return process

    try:
        jackd = start(["jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "256"])
        wait_until(lambda: jackd.poll() is None and "system:playback_1" in ports(env), "jackd")
        if typed:
            screens = os.path.join(scratch, f"screen-{name}")
            os.makedirs(screens, exist_ok=True)
            # Xvfb picks a free display and writes its number to the pipe once it listens.
            read_end, write_end = os.pipe()
            start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-fbdir", screens], pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            screen_file = os.path.join(screens, "Xvfb_screen0")
            if not number or not os.path.exists(screen_file):
                raise JackError("Xvfb did not start")
            env["DISPLAY"] = ":" + number
            jalv = start(["jalv.gtk3", "--generic-ui", "--no-menu", "--dump", "--exact-jack-name", "--jack-name", "tumbrix", URI],
                         stdin=subprocess.DEVNULL)
        else:
            # jalv reads commands from stdin and quits at its end, so it gets a pipe that stays open.
            jalv = start(["jalv", "-x", "-n", "tumbrix", URI], stdin=subprocess.PIPE)
        wait_until(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_2"} <= set(ports(env)), "jalv's ports")
        if typed:
            type_roll(env, jalv, screen_file)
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
    finally:
        for process in reversed(started):
            stop(process)
        remove_jack_leftovers(server)
        logs.close()
    with open(log_path) as log:
        return out, log.read()


def read(path):
    with wave.open(path) as take:
        if take.getnchannels() != 3 or take.getsampwidth() != 2 or take.getframerate() != RATE:
            sys.exit(f"unexpected recording format in {path}")
        samples = array("h", take.readframes(take.getnframes()))
    scale = 1.0 / 32768.0
    return [[v * scale for v in samples[c::3]] for c in range(3)]


def check(left, right, dry, typed=False):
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
    print(f"jalv_click: {'roll typed, ' if typed else ''}{clicks} clicks, output peak {peak:.3f}, "
          f"tail share {tail / max(total, 1e-12):.3f}, side share {side / max(total, 1e-12):.3f}")
    if peak < 0.01:
        failures.append(f"the output is silent (peak {peak})")
    elif typed and tail > 0.01 * total:
        failures.append(f"a tail between the clicks ({tail / total:.4f} of the energy): not roll {SHOWN}, which has none")
    elif not typed and tail < 0.05 * total:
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
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for typed in (False, True):
            for attempt in range(1, ATTEMPTS + 1):
                try:
                    take, log = record(bundle, scratch, attempt, typed)
                    break
                except JackError as error:
                    print(f"jalv_click: attempt {attempt}: {error}", file=sys.stderr)
                    with open(os.path.join(scratch, f"log-{'typed' if typed else 'take'}{attempt}.txt")) as log:
                        sys.stderr.write(log.read()[-3000:])
            else:
                sys.exit("jalv_click: the JACK session failed")
            failures += check(*read(take), typed)
            if typed:
                sent = sent_rolls(log)
                print(f"jalv_click: {TYPED} typed into jalv.gtk3's Roll field; jalv sent {sent}")
                if sent != [SHOWN]:
                    failures.append(f"jalv sent the roll as {sent}, not once as {SHOWN}, the number typed")
    if failures:
        for failure in failures:
            print("FAIL: " + failure, file=sys.stderr)
        sys.exit(1)
    print(f"jalv_click: jalv played the LV2 and its output carries the processed click; {TYPED} typed into "
          f"jalv.gtk3's Roll field reached the plug-in as {SHOWN} and roll {SHOWN} played; its switches are switches")


if __name__ == "__main__":
    main()
