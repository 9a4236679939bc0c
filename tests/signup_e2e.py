#!/usr/bin/env python3
"""End-to-end check of the e-mail sign-up in the standalone application, on a virtual display.

1. With a fresh temporary HOME and a recording relay on 127.0.0.1, the application shows the
   sign-up panel; an address typed into it and Return reach the relay, the record ends up with the
   address and "sent" true, and the panel is gone from the window.
2. With an unsent address on record and a relay that never answers, the application submits at
   start and still quits at once (SIGINT), cleanly, leaving the record whole.

Xvfb, the relay and the application are started here and stopped by their process ids. Nothing is
sent anywhere but the loopback interface.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "signup_relay.py")
RELAY_PATH = "/ajax/news@quorvel.example"
ADDRESS = "e2e.check@example.org"

EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
PANEL_X, PANEL_Y = 526, 7            # the panel in editor coordinates, 400 x 56
BOX_CENTRE = (PANEL_X + 8 + 154, PANEL_Y + 23 + 14)
SEND_CENTRE = (PANEL_X + 322 + 35, PANEL_Y + 23 + 14)


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def stop(process):
    if process is not None and process.poll() is None:
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=10)


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [json.loads(line) for line in log if line.strip()]


def requests_in(path):
    return [entry for entry in read_log(path) if "method" in entry]


def record_path(home):
    return os.path.join(home, ".config", "Application Support", "Quorvel", "Tumbrix.signup")


class Screen:
    """The virtual display's frame buffer, an XWD file that Xvfb keeps current (-fbdir)."""

    def __init__(self, path):
        self.path = path

    def pixel(self, x, y):
        with open(self.path, "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:100])
        header_size, byte_order, bits_per_pixel, bytes_per_line, ncolours = (
            header[0], header[7], header[11], header[12], header[19])
        red_mask, green_mask, blue_mask = header[14], header[15], header[16]
        offset = header_size + ncolours * 12 + y * bytes_per_line + x * (bits_per_pixel // 8)
        raw = data[offset:offset + bits_per_pixel // 8]
        value = int.from_bytes(raw, "little" if byte_order == 0 else "big")

        def channel(mask):
            shift = (mask & -mask).bit_length() - 1
            return (value & mask) >> shift

        return channel(red_mask), channel(green_mask), channel(blue_mask)


class Session:
    def __init__(self, work):
        self.work = work
        self.processes = []
        self.display = None
        self.screen = None

    def start_display(self):
        framebuffers = os.path.join(self.work, "fb")
        os.makedirs(framebuffers)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-fbdir", framebuffers],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.screen = Screen(os.path.join(framebuffers, "Xvfb_screen0"))

    def start_relay(self, name, *arguments):
        port_file = os.path.join(self.work, name + ".port")
        log = os.path.join(self.work, name + ".log")
        relay = subprocess.Popen([sys.executable, RELAY, "serve", "--port-file", port_file, "--log", log, *arguments],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(relay)
        wait_for(lambda: os.path.exists(port_file), 10, "the relay")
        with open(port_file) as f:
            port = int(f.read())
        return relay, "http://127.0.0.1:%d%s" % (port, RELAY_PATH), log

    def start_app(self, standalone, home, endpoint):
        environment = dict(os.environ, HOME=home, DISPLAY=self.display, TUMBRIX_SIGNUP_ENDPOINT=endpoint)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        app = subprocess.Popen([standalone], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(app)
        return app

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display),
                              check=True, capture_output=True, text=True, timeout=30).stdout

    def editor_origin(self, app):
        window = wait_for(lambda: self.find_window(app), 30, "the application's window")
        wait_for(lambda: self.geometry(window)[2] >= EDITOR_WIDTH, 10, "the window's size")
        x, y, width, height = self.geometry(window)
        # The editor sits at the bottom of the window, between equal side borders.
        border = (width - EDITOR_WIDTH) // 2
        return window, x + border, y + height - border - EDITOR_HEIGHT

    def find_window(self, app):
        if app.poll() is not None:
            raise RuntimeError("the application ended early: " + app.stderr.read().decode(errors="replace"))
        try:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "--name", "Tumbrix").split()
        except subprocess.CalledProcessError:
            return None
        return found[0] if found else None

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def close(self):
        for process in reversed(self.processes):
            stop(process)


def looks_blue(rgb):
    red, green, blue = rgb
    return blue - red > 60


def check_panel_submission(session, standalone):
    home = os.path.join(session.work, "home-fresh")
    os.makedirs(home)
    _, endpoint, log = session.start_relay("relay-confirming")
    app = session.start_app(standalone, home, endpoint)
    window, left, top = session.editor_origin(app)

    send = (left + SEND_CENTRE[0], top + SEND_CENTRE[1])
    wait_for(lambda: looks_blue(session.screen.pixel(*send)), 15, "the panel's Send button on screen")

    session.xdotool("mousemove", str(left + BOX_CENTRE[0]), str(top + BOX_CENTRE[1]), "click", "1")
    time.sleep(0.3)
    session.xdotool("type", "--delay", "20", ADDRESS)
    session.xdotool("key", "Return")

    wait_for(lambda: requests_in(log), 20, "the relay to receive the submission")
    request = requests_in(log)[0]
    body = json.loads(request["body"])
    assert request["method"] == "POST", request
    assert request["path"] == RELAY_PATH, request
    assert body.get("email") == ADDRESS, body

    record = record_path(home)

    def record_sent():
        try:
            with open(record, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError):
            return False
        return data.get("email") == ADDRESS and data.get("sent") is True

    wait_for(record_sent, 20, "the record to hold the address with \"sent\" true")
    wait_for(lambda: not looks_blue(session.screen.pixel(*send)), 10, "the panel to disappear")

    os.kill(app.pid, signal.SIGINT)
    app.wait(timeout=20)
    print("signup-e2e: panel submission ok (relay got %s, record sent, panel gone)" % body["email"])


def check_quit_during_submission(session, standalone):
    home = os.path.join(session.work, "home-pending")
    record = record_path(home)
    os.makedirs(os.path.dirname(record))
    with open(record, "w", encoding="utf-8", newline="") as f:
        f.write('{\r\n  "email": "%s",\r\n  "sent": false\r\n}' % ADDRESS)
    with open(record, "rb") as f:
        before = f.read()

    _, endpoint, log = session.start_relay("relay-silent", "--mode", "silent")
    app = session.start_app(standalone, home, endpoint)
    session.editor_origin(app)
    wait_for(lambda: requests_in(log), 20, "the submission at start-up")

    started = time.monotonic()
    os.kill(app.pid, signal.SIGINT)
    code = app.wait(timeout=20)
    seconds = time.monotonic() - started

    assert code == 0, "the application ended with %d while a submission was waiting" % code
    assert seconds < 10, "quitting took %.1f s" % seconds
    with open(record, "rb") as f:
        assert f.read() == before, "the record changed"
    leftovers = [name for name in os.listdir(os.path.dirname(record)) if name != "Tumbrix.signup"]
    assert not leftovers, leftovers
    print("signup-e2e: quit during a pending submission ok (%.2f s, exit 0, record unchanged)" % seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("standalone")
    options = parser.parse_args()

    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("signup-e2e: %s is missing (tools/install-deps installs it)" % tool, file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="tumbrix-signup-e2e-")
    session = Session(work)
    try:
        session.start_display()
        check_panel_submission(session, os.path.abspath(options.standalone))
        check_quit_during_submission(session, os.path.abspath(options.standalone))
    except (AssertionError, RuntimeError, subprocess.SubprocessError) as error:
        print("signup-e2e: FAILED: %s" % error, file=sys.stderr)
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
