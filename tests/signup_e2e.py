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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from host_session import Desktop, Processes, application_environment, start_xvfb_with_screen, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "signup_relay.py")
RELAY_PATH = "/ajax/news@quorvel.example"
ADDRESS = "e2e.check@example.org"
QUIT_LIMIT = 60  # seconds

EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
PANEL_X, PANEL_Y = 526, 7            # the panel in editor coordinates, 400 x 56
BOX_CENTRE = (PANEL_X + 8 + 154, PANEL_Y + 23 + 14)
SEND_CENTRE = (PANEL_X + 322 + 35, PANEL_Y + 23 + 14)


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [json.loads(line) for line in log if line.strip()]


def requests_in(path):
    return [entry for entry in read_log(path) if "method" in entry]


def record_path(home):
    return os.path.join(home, ".config", "Application Support", "Quorvel", "Tumbrix.signup")


class Session:
    def __init__(self, work):
        self.work = work
        self.processes = Processes(grace=0)
        self.desktop = None
        self.screen = None

    def start_display(self):
        _, display, self.screen = start_xvfb_with_screen(self.processes, os.path.join(self.work, "fb"))
        self.desktop = Desktop(display)

    def start_relay(self, name, *arguments):
        port_file = os.path.join(self.work, name + ".port")
        log = os.path.join(self.work, name + ".log")
        relay = self.processes.start([sys.executable, RELAY, "serve", "--port-file", port_file, "--log", log, *arguments],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(port_file), 10, "the relay")
        with open(port_file) as f:
            port = int(f.read())
        return relay, "http://127.0.0.1:%d%s" % (port, RELAY_PATH), log

    def start_app(self, standalone, home, endpoint):
        environment = application_environment(home, self.desktop.display, endpoint)
        return self.processes.start([standalone], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def xdotool(self, *arguments):
        return self.desktop.xdotool(*arguments)

    def editor_origin(self, app):
        window, (x, y, width, height) = self.desktop.window_of(app, EDITOR_WIDTH)
        # The editor sits at the bottom of the window, between equal side borders.
        border = (width - EDITOR_WIDTH) // 2
        return window, x + border, y + height - border - EDITOR_HEIGHT

    def close(self):
        self.processes.stop_all()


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

    # A quit that waited for the silent relay would last the submission's connection time-out of two
    # minutes; half of that is far beyond any quit on a busy machine.
    started = time.monotonic()
    os.kill(app.pid, signal.SIGINT)
    code = app.wait(timeout=QUIT_LIMIT)
    seconds = time.monotonic() - started

    assert code == 0, "the application ended with %d while a submission was waiting" % code
    assert seconds < QUIT_LIMIT, "quitting took %.1f s" % seconds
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
