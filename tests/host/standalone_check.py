#!/usr/bin/env python3
"""The standalone application on a virtual display: its window shows the 940 x 700 editor, a click
on ROLL changes the roll, and the state it saves on quitting is loaded back at the next start.

Keys: the roll number is typed into and the field closed each way (Return, Escape, Tab and a click
elsewhere); after each, Return, space and Tab sent to the window open no window (the wrapper's
Audio/MIDI Settings dialog, its Options menu) and reach nothing: the sign-up panel's e-mail field
stays as it was, and the roll is the one the closing played. The next step's own change on the
screen shows that the keys have been handled.

Saving: SIGTERM, SIGINT and SIGHUP after a throw end the application as its quit does, with the roll
saved; after SIGTERM a new start shows the same roll, readout and chain view, as it was shown.

The roll is read from the state the application keeps in its settings file (~/.config/Tumbrix.settings,
"filterState"), which it writes when it quits and reads when it starts. Xvfb and the application are
started here and stopped by their process ids; HOME is a temporary folder, and the sign-up relay
address points at a closed port on the loopback interface.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import Desktop, Processes, application_environment, start_xvfb_with_screen, wait_for  # noqa: E402

EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
ROLL_BUTTON = (14, 180, 250, 32)  # x, y, width, height in the editor
DICE = (14, 80, 250, 98)  # the dice above it
ROLL_NUMBER = (274, 128, 170, 60)  # the readout's number, where the roll is typed
SIGNUP = (526, 7, 400, 56)  # the sign-up panel
SHOWN_ROLL = [(14, 80, 250, 98), (274, 110, 170, 120), (14, 250, 912, 148)]  # the dice, the readout, the chain view
BACKGROUND = (250, 20)  # a point of the header where nothing takes a click
OFF_THE_WINDOW = (1275, 1020)  # where the pointer rests, so that no tooltip opens a window
DEFAULTS = {"roll": 7.0, "wild": 0.5, "mix": 1.0, "out": 0.0, "twin": 1.0, "match": 0.0}
CLOSED_RELAY = "http://127.0.0.1:9/ajax/x"

# The framework's own text encoding for binary settings: "<size>." and six bits per character,
# least significant bits first.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_juce_base64(text):
    size, _, chars = text.partition(".")
    bits = 0
    for index, char in enumerate(chars):
        bits |= JUCE_BASE64.index(char) << (6 * index)
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def state_blob(home):
    settings = os.path.join(home, ".config", "Tumbrix.settings")
    root = ElementTree.parse(settings).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == "filterState":
            return decode_juce_base64(value.get("val"))
    raise RuntimeError("no filterState in " + settings)


def parameters_of(blob):
    # The framework's envelope for XML state: a magic number and the text's length, then the text.
    magic, length = int.from_bytes(blob[0:4], "little"), int.from_bytes(blob[4:8], "little")
    if magic != 0x21324356:
        raise RuntimeError("the saved state has no XML envelope")
    root = ElementTree.fromstring(blob[8:8 + length].rstrip(b"\0").decode("utf-8"))
    assert root.tag == "Tumbrix", root.tag
    return {child.get("id"): float(child.get("value")) for child in root if child.get("id")}


class Session:
    def __init__(self, work, standalone):
        self.work = work
        self.standalone = standalone
        self.processes = Processes(grace=0)
        self.desktop = None
        self.screen = None

    def start_display(self):
        _, display, self.screen = start_xvfb_with_screen(self.processes, os.path.join(self.work, "fb"))
        self.desktop = Desktop(display)

    def painted(self, left, top, area):
        """The area of the editor as it is on the screen now, once something is drawn there."""
        x, y, width, height = area
        pixels = self.screen.region(left + x, top + y, width, height)
        return pixels if len(set(pixels[i:i + 4] for i in range(0, len(pixels), 4))) > 1 else None

    def start_app(self, home):
        environment = application_environment(home, self.desktop.display, CLOSED_RELAY)
        return self.processes.start([self.standalone], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def xdotool(self, *arguments):
        return self.desktop.xdotool(*arguments)

    def capture(self, left, top, area):
        x, y, width, height = area
        return self.screen.region(left + x, top + y, width, height)

    def click_at(self, left, top, point, double=False):
        """A click (or a double-click) in the editor, then the pointer off the window."""
        repeat = ["--repeat", "2", "--delay", "80"] if double else []
        self.xdotool("mousemove", str(left + point[0]), str(top + point[1]), "click", *repeat, "1")
        self.xdotool("mousemove", *map(str, OFF_THE_WINDOW))

    def windows(self, app):
        """The application's visible windows."""
        try:
            return set(self.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "--name", ".*").split())
        except subprocess.CalledProcessError:
            return set()

    def keys(self, app, *keys):
        window = self.desktop.find_window(app)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--window", window, *keys)

    def editor_origin(self, app):
        """The editor's top-left corner on the screen; it fills the window below the title bar."""
        _, (x, y, width, height) = self.desktop.window_of(app, EDITOR_WIDTH)
        border = (width - EDITOR_WIDTH) // 2
        assert width == EDITOR_WIDTH + 2 * border and border <= 8, "window %d wide for a 940 wide editor" % width
        assert EDITOR_HEIGHT + border < height <= EDITOR_HEIGHT + border + 60, \
            "window %d high for a 700 high editor with a title bar" % height
        return x + border, y + height - border - EDITOR_HEIGHT, (width, height)

    def close_window(self, app):
        """Alt+F4, the shortcut of the window's close button: the application saves its state and
        quits, as when the button is clicked."""
        window = self.desktop.find_window(app)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--window", window, "alt+F4")
        code = app.wait(timeout=20)
        assert code == 0, "the application ended with %d" % code

    def close(self):
        self.processes.stop_all()


def shown_state(cli, blob, work):
    """The values tumbrix-cli reads from the state as a state file."""
    path = os.path.join(work, "standalone.state")
    with open(path, "wb") as f:
        f.write(blob)
    shown = subprocess.run([cli, "state", "show", path], check=True, capture_output=True, text=True, timeout=30).stdout
    return shown


def centre(area):
    x, y, width, height = area
    return x + width // 2, y + height // 2


def check_keys(session):
    """The roll field closed each way, then Return, space and Tab: nothing opens, nothing changes."""
    home = os.path.join(session.work, "keys-home")
    os.makedirs(home)
    app = session.start_app(home)
    left, top, _ = session.editor_origin(app)
    wait_for(lambda: session.painted(left, top, ROLL_NUMBER), 30, "the editor's first paint")
    window_before = session.windows(app)

    def opened_field(after):
        """Opens the roll field; fails if a window opens instead (a modal one keeps the field shut)."""
        closed = session.capture(left, top, ROLL_NUMBER)
        session.click_at(left, top, centre(ROLL_NUMBER), double=True)

        def opened_or_window():
            if session.windows(app) != window_before:
                raise AssertionError("after %s, the keys opened a window" % after)
            now = session.capture(left, top, ROLL_NUMBER)
            return now if now != closed else None

        return wait_for(opened_or_window, 20, "the roll field to open")

    ways = [("Escape", "43", lambda: session.keys(app, "Escape")),
            ("Return", "42", lambda: session.keys(app, "Return")),
            ("Tab", "44", lambda: session.keys(app, "Tab")),
            ("a click elsewhere", "45", lambda: session.click_at(left, top, BACKGROUND))]
    opened = opened_field("the start")

    for way, typed, close in ways:
        session.keys(app, *typed)
        shown = wait_for(lambda: (lambda now: now if now != opened else None)(session.capture(left, top, ROLL_NUMBER)), 20, "the typed roll")
        close()
        wait_for(lambda: session.capture(left, top, ROLL_NUMBER) != shown, 20, "the roll field to close by " + way)

        signup = session.capture(left, top, SIGNUP)
        session.keys(app, "Return", "space", "Tab")
        # The next field opening is the sign that the keys before it have been handled.
        opened = opened_field("the field closed by " + way)
        assert session.windows(app) == window_before, "after the field closed by %s, the keys opened a window" % way
        assert session.capture(left, top, SIGNUP) == signup, "after the field closed by %s, the keys reached the sign-up panel" % way

    session.keys(app, "Escape")
    session.close_window(app)
    roll = parameters_of(state_blob(home))["roll"]
    assert roll == 45, "the field played %s, where the last closing (a click elsewhere) asked for 45" % roll
    print("standalone-check: the roll field closed by Escape, Return, Tab and a click elsewhere; Return, space and Tab after it opened nothing")


def shown_roll(session, left, top):
    return [session.capture(left, top, area) for area in SHOWN_ROLL]


def throw(session, app):
    """A click on ROLL, once the editor is painted; returns the editor's place, once the dice are at rest again."""
    left, top, _ = session.editor_origin(app)
    wait_for(lambda: session.painted(left, top, ROLL_BUTTON), 30, "the editor's first paint")
    resting = wait_for(lambda: session.painted(left, top, DICE), 30, "the dice")
    session.click_at(left, top, centre(ROLL_BUTTON))
    wait_for(lambda: session.painted(left, top, DICE) not in (None, resting), 30, "the dice to tumble")

    def settled():
        first = shown_roll(session, left, top)
        time.sleep(0.2)
        return first if shown_roll(session, left, top) == first else None

    return left, top, wait_for(settled, 30, "the dice to come to rest")


def check_signals(session):
    """Each signal after a throw: the application ends as its quit does, with that roll saved."""
    for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP)):
        home = os.path.join(session.work, name + "-home")
        os.makedirs(home)
        app = session.start_app(home)
        left, top, shown = throw(session, app)
        app.send_signal(number)
        code = app.wait(timeout=20)
        assert code == 0, "after %s the application ended with %d" % (name, code)
        roll = parameters_of(state_blob(home))["roll"]
        assert roll != DEFAULTS["roll"] and 1 <= roll <= 9999, "after %s the saved roll is %s" % (name, roll)

        if number == signal.SIGTERM:
            # Shown again as it was: the same roll's readout, dice and chain view.
            app = session.start_app(home)
            left, top, _ = session.editor_origin(app)
            wait_for(lambda: shown_roll(session, left, top) == shown, 30, "the roll saved on SIGTERM to be shown again")
            session.close_window(app)

    print("standalone-check: SIGTERM, SIGINT and SIGHUP after a throw saved the roll thrown")


def check(session, cli):
    home = os.path.join(session.work, "home")
    os.makedirs(home)

    app = session.start_app(home)
    left, top, size = session.editor_origin(app)
    # Waits for what is on the screen, not for a time: the click goes to a painted editor, and the
    # window closes once the dice show that the click was taken.
    wait_for(lambda: session.painted(left, top, ROLL_BUTTON), 30, "the editor's first paint")
    resting = wait_for(lambda: session.painted(left, top, DICE), 30, "the dice")
    x, y, width, height = ROLL_BUTTON
    session.xdotool("mousemove", str(left + x + width // 2), str(top + y + height // 2), "click", "1")
    wait_for(lambda: session.painted(left, top, DICE) not in (None, resting), 30, "the dice to tumble")
    session.close_window(app)

    thrown = parameters_of(state_blob(home))
    assert set(thrown) == set(DEFAULTS), thrown
    assert thrown["roll"] != DEFAULTS["roll"] and 1 <= thrown["roll"] <= 9999, "ROLL left the roll at %s" % thrown["roll"]
    for name in ("wild", "mix", "out", "twin", "match"):
        assert abs(thrown[name] - DEFAULTS[name]) < 1e-6, "ROLL changed %s: %s" % (name, thrown)

    shown = shown_state(cli, state_blob(home), session.work)
    assert json.loads(shown)["roll"] == thrown["roll"], "tumbrix-cli reads the saved state as %s" % shown

    # A second start loads the saved state; quitting again saves what it loaded.
    app = session.start_app(home)
    left, top, _ = session.editor_origin(app)
    wait_for(lambda: session.painted(left, top, ROLL_BUTTON), 30, "the editor's first paint")
    session.close_window(app)

    reloaded = parameters_of(state_blob(home))
    assert reloaded == thrown, "restarted with %s after saving %s" % (reloaded, thrown)
    print("standalone-check: window %d x %d, ROLL threw %d, restored after a restart" % (size[0], size[1], thrown["roll"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("standalone")
    parser.add_argument("cli")
    options = parser.parse_args()

    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("standalone-check: %s is missing (tools/install-deps installs it)" % tool, file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="tumbrix-standalone-check-")
    session = Session(work, os.path.abspath(options.standalone))
    try:
        session.start_display()
        check(session, os.path.abspath(options.cli))
        check_keys(session)
        check_signals(session)
    except (AssertionError, RuntimeError, OSError, subprocess.SubprocessError, ElementTree.ParseError) as error:
        print("standalone-check: FAILED: %s" % error, file=sys.stderr)
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
