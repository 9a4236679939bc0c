#!/usr/bin/env python3
"""The standalone application on a virtual display: its window shows the 940 x 700 editor, a click
on ROLL changes the roll, and the state it saves on quitting is loaded back at the next start.

The roll is read from the state the application keeps in its settings file (~/.config/Tumbrix.settings,
"filterState"), which it writes when it quits and reads when it starts. Xvfb and the application are
started here and stopped by their process ids; HOME is a temporary folder, and the sign-up relay
address points at a closed port on the loopback interface.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import Desktop, Processes, application_environment, start_xvfb_with_screen, wait_for  # noqa: E402

EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
ROLL_BUTTON = (14, 180, 250, 32)  # x, y, width, height in the editor
DICE = (14, 80, 250, 98)  # the dice above it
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
        quits, as when the button is clicked (an interrupt signal quits without saving)."""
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
    except (AssertionError, RuntimeError, OSError, subprocess.SubprocessError, ElementTree.ParseError) as error:
        print("standalone-check: FAILED: %s" % error, file=sys.stderr)
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
