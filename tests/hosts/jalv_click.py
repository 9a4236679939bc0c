#!/usr/bin/env python3
"""Debian's jalv plays the built LV2 bundle on a dummy JACK server started here: jack_metro's click goes
into both inputs, jack_rec records the two outputs beside the dry click, and the recording must carry
the processed click (the default roll's echo and reverb tails between clicks, the two sides apart).

Then jalv.gtk3's own generic controls, on a virtual display: the plug-in must tell jalv its six values
as it starts (jalv shows what the plug-in says, and 0 for a value it never heard); the switches must be
drawn as switches (jalv gives a number field only to Mix, Output, Roll and Wild, as the Turtle types
TWIN DICE and LEVEL MATCH atom:Bool); Roll's field must be a whole-number one, as the Turtle types it
an atom:Int: 1464 typed into it and then its step up must reach the plug-in as the integers 1464 and
1465 (a float field sends floats and steps by a hundredth of the range), and the recording must be
roll 1465's: no tail between the clicks, where roll 1464 (ECHO, SPACE) and the default roll (SPACE)
leave one.
Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_click.py BUILD_DIR"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import wave
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import JackServer, Processes, finish, start_xvfb_with_screen, wait_for, without_display  # noqa: E402

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
BPM = 240  # a click every quarter of a second
CLICK_MS = 10
SECONDS = 4
STEP_TIMEOUT = 20
ATTEMPTS = 2
TYPED = "1464"  # a roll with tails (ECHO, SPACE); one step up, 1465 has none
SHOWN = 1465
# The values the plug-in starts with, which it must tell jalv.
DEFAULTS = {"roll": 7.0, "wild": 0.5, "mix": 1.0, "out": 0.0, "twin": 1.0, "match": 0.0}


class JackError(Exception):
    """A JACK step failed (jackd2 now and then drops a client): worth one more attempt."""


def wait_until(condition, what, timeout=STEP_TIMEOUT):
    wait_for(condition, timeout, what, JackError)


def number_fields(frame, width, height):
    """The centres of the white entry fields of the generic controls, top to bottom. Their left edges
    line up: the commonest start of a white run of 60 pixels or more in a row. Down the column just
    inside that edge, left of any text, each field is one run of white rows, taller than a switch's white box."""
    def white(x, y):
        return frame.pixel(x, y) == (255, 255, 255)

    starts = {}
    for y in range(height):
        x = 0
        while x < width:
            if white(x, y):
                end = x
                while end < width and white(end, y):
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
        inside = y < height and white(column, y)
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            if y - top >= 20:  # taller than a switch's box
                fields.append((column + 40, (top + y) // 2))
            top = None
    return fields


def type_roll(env, jalv, screen):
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
    fields = number_fields(screen.frame(), left + width, top + height)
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
    xdotool("key", "Return")
    time.sleep(0.3)
    xdotool("key", "Up")
    time.sleep(0.3)
    xdotool("key", "Tab")
    time.sleep(0.5)


def patch_sets(log, direction):
    """The patch:Set messages of jalv's dump (-d) in one direction ("UI => Plugin" or "Plugin => UI"),
    in order: (parameter, value, the literal's datatype or None for a plain Turtle number)."""
    sets = re.findall(r"## " + re.escape(direction) + r".*?##\n(.*?)(?=\n## |\Z)", log, re.S)
    found = []
    for message in sets:
        prop = re.search(r"patch:property\s+<" + re.escape(URI) + r":(\w+)>", message)
        value = re.search(r'patch:value\s+"?([-+0-9.eE]+)"?(?:\^\^(\S+))?\s*\.', message)
        if "patch:Set" in message and prop and value:
            found.append((prop.group(1), float(value.group(1)), value.group(2)))
    return found


def sent_rolls(log):
    """The Roll values jalv sent to the plug-in, with their datatypes."""
    return [(value, datatype) for name, value, datatype in patch_sets(log, "UI => Plugin") if name == "roll"]


def told_values(log):
    """The first value of each parameter the plug-in told jalv."""
    told = {}
    for name, value, _ in patch_sets(log, "Plugin => UI"):
        told.setdefault(name, value)
    return told


def record(bundle, scratch, attempt, typed=False):
    """Runs the session once (with jalv.gtk3's generic controls and the roll typed into them, when
    typed) and returns the recording's path and jalv's log."""
    lv2 = os.path.join(scratch, "lv2")
    os.makedirs(lv2, exist_ok=True)
    if not os.path.exists(os.path.join(lv2, "Tumbrix.lv2")):
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "Tumbrix.lv2"))
    # Headless: the plug-in's framework would connect to a display in the environment, and Xlib ends
    # the process when that display goes away.
    env = dict(without_display(), HOME=scratch,
               LV2_PATH=":".join([lv2] + [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))
    name = f"{'typed' if typed else 'take'}{attempt}"
    out = os.path.join(scratch, f"{name}.wav")
    log_path = os.path.join(scratch, f"log-{name}.txt")
    logs = open(log_path, "w")
    processes = Processes()
    jack = None

    def start(args, **kwargs):
        return processes.start(args, env=env, stdout=logs, stderr=subprocess.STDOUT, **kwargs)

    try:
        jack = JackServer(processes, f"tumbrix-jalv-{os.getpid()}-{attempt}", RATE, 256, env, logs)
        env = jack.env
        jack.wait_until_running(error=JackError)
        if typed:
            _, display, screen = start_xvfb_with_screen(processes, os.path.join(scratch, f"screen-{name}"), JackError)
            env = dict(env, DISPLAY=display)
            jalv = start(["jalv.gtk3", "--generic-ui", "--no-menu", "--dump", "--exact-jack-name", "--jack-name", "tumbrix", URI],
                         stdin=subprocess.DEVNULL)
        else:
            # jalv reads commands from stdin and quits at its end, so it gets a pipe that stays open.
            jalv = start(["jalv", "-x", "-n", "tumbrix", URI], stdin=subprocess.PIPE)
        wait_until(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_2"} <= set(jack.ports()), "jalv's ports")
        if typed:
            type_roll(env, jalv, screen)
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
    finally:
        processes.stop_all()
        if jack is not None:
            jack.remove_leftovers()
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
                print(f"jalv_click: {TYPED} typed into jalv.gtk3's Roll field, then a step up; jalv sent {sent}")
                if sent != [(float(TYPED), "xsd:int"), (SHOWN, "xsd:int")]:
                    failures.append(f"jalv sent the roll as {sent}, not as the integers {TYPED} and {SHOWN}: "
                                    "Roll's field is no whole-number field stepping by one")
                told = told_values(log)
                print(f"jalv_click: the plug-in told jalv {told} as it started")
                if told != DEFAULTS:
                    failures.append(f"the plug-in told jalv {told} as it started, not its values {DEFAULTS}")
    finish(failures, f"jalv_click: jalv played the LV2 and its output carries the processed click; the plug-in told jalv.gtk3 "
                     f"its values; {TYPED} typed into the whole-number Roll field and a step up reached the plug-in as integers "
                     f"and roll {SHOWN} played; its switches are switches")


if __name__ == "__main__":
    main()
