#!/usr/bin/env python3
"""What keeping the plug-in's window open costs in a real host: Debian's jalv.gtk3 on a virtual display
(Xvfb) with a dummy JACK server at 48 kHz / 512, once with Tumbrix's LV2 window shown and once with a
peer's, Debian's lsp-plugins-lv2 "Spectrum Analyzer x2", in the same run. Each host process's CPU, as
a share of one core over a stretch of wall time, with the audio idle (nothing connected) and with
jack_metro's click playing through both inputs; then Tumbrix's figures as ratios of the peer's. Last,
both plug-ins in jalv's console host with no window, the floor under those figures (processing, and
for Tumbrix the framework's plug-in message thread).

A benchmark: it prints figures and never fails on them. Every process is started here and stopped by
its process id, also on failure; every wait is bounded.

Usage: editor_host_cpu.py BUILD_DIR [SECONDS] [ROUNDS]"""

import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from host_session import STEP_TIMEOUT, JackServer, Processes, start_xvfb, stop, wait_for  # noqa: E402

TUMBRIX = "https://quorvel.example/plugins/tumbrix"
PEER = "http://lsp-plug.in/plugins/lv2/spectrum_analyzer_x2"
PEER_NAME = "Spectrum Analyzer x2 (lsp-plugins-lv2)"
RATE = 48000
PERIOD = 512
BPM = 120
SETTLE = 4.0  # after the window is up, before measuring
TICKS = os.sysconf("SC_CLK_TCK")


def wait_until(condition, what, timeout=STEP_TIMEOUT):
    wait_for(condition, timeout, what)


def cpu_seconds(pid):
    """User and system time of every thread of a process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Session:
    """Xvfb and a dummy JACK server, with every process started here stopped at the end."""

    def __init__(self, scratch, lv2_dirs):
        self.scratch = scratch
        self.processes = Processes()
        self.logs = open(os.path.join(scratch, "log.txt"), "w")
        self.xvfb, display = start_xvfb(self.processes)
        environment = dict(os.environ, DISPLAY=display, HOME=scratch, LV2_PATH=":".join(lv2_dirs))
        environment.pop("WAYLAND_DISPLAY", None)
        self.jack = JackServer(self.processes, f"tumbrix-hostcpu-{os.getpid()}", RATE, PERIOD, environment, self.logs)
        self.env = self.jack.env
        self.jack.wait_until_running()
        self.start(["jack_metro", "-n", "metro", "-b", str(BPM), "-f", "1000", "-A", "0.5", "-D", "20"])
        self.click = f"metro:{BPM}_bpm"
        wait_until(lambda: self.click in self.ports(), "jack_metro's port")

    def start(self, args, env=None, stdin=subprocess.DEVNULL, **kwargs):
        return self.processes.start(args, env=env or self.env, stdout=self.logs, stderr=subprocess.STDOUT,
                                    stdin=stdin, **kwargs)

    def ports(self):
        return self.jack.ports()

    def connect(self, source, target, connect=True):
        self.jack.connect(source, target, connect)

    def close(self):
        self.processes.stop_all()
        self.jack.remove_leftovers()
        self.logs.close()


def window_shown(env, pid):
    """Whether a window of the process is mapped on the display."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                            capture_output=True, text=True, timeout=STEP_TIMEOUT)
    return result.returncode == 0 and result.stdout.strip() != ""


def measure(session, uri, name, seconds, window=True):
    """Starts jalv.gtk3 with the plug-in's own window (or jalv's console host, without one), and returns
    its CPU share idle and with the click, each beside the X server's."""
    if window:
        jalv = session.start(["jalv.gtk3", "--jack-name", name, "-x", uri])
    else:
        # The console host reads commands from stdin and quits at its end: a pipe that stays open.
        jalv = session.start(["jalv", "-x", "-n", name, uri], stdin=subprocess.PIPE)
    try:
        inputs = wait_for_inputs(session, name)
        if window:
            wait_until(lambda: window_shown(session.env, jalv.pid), f"{name}'s window")
        time.sleep(SETTLE)
        shares = {}
        for condition in ("idle", "audio"):
            if condition == "audio":
                for port in inputs:
                    session.connect(session.click, port)
                time.sleep(1.0)
            if jalv.poll() is not None:
                raise RuntimeError(f"jalv.gtk3 for {name} exited with {jalv.returncode}")
            start_cpu, start_wall = cpu_seconds(jalv.pid), time.monotonic()
            xvfb_cpu = cpu_seconds(session.xvfb.pid)
            time.sleep(seconds)
            wall = time.monotonic() - start_wall
            shares[condition] = (100.0 * (cpu_seconds(jalv.pid) - start_cpu) / wall,
                                 100.0 * (cpu_seconds(session.xvfb.pid) - xvfb_cpu) / wall)
        return shares
    finally:
        stop(jalv)


def wait_for_inputs(session, name):
    found = []

    def ready():
        nonlocal found
        found = [p for p in session.ports() if p.startswith(name + ":") and "in" in p.split(":", 1)[1].lower()
                 and "out" not in p.split(":", 1)[1].lower()]
        return len(found) >= 2

    wait_until(ready, f"{name}'s audio inputs")
    return found[:2]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 13.0
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    bundle = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    if not os.path.isdir(bundle):
        sys.exit(f"{bundle} is missing; build first")
    if not glob.glob("/usr/lib/lv2/lsp-plugins.lv2"):
        sys.exit("the peer is missing: tools/install-deps installs lsp-plugins-lv2")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("editor_host_cpu: terminated"))

    with tempfile.TemporaryDirectory() as scratch:
        lv2 = os.path.join(scratch, "lv2")
        os.makedirs(lv2)
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "Tumbrix.lv2"))
        session = Session(scratch, [lv2, "/usr/lib/lv2"])
        results = {"tumbrix": [], "peer": [], "tumbrix-bare": [], "peer-bare": []}
        try:
            for round_number in range(rounds):
                results["tumbrix"].append(measure(session, TUMBRIX, "tumbrix", seconds))
                results["peer"].append(measure(session, PEER, "peer", seconds))
            # What the plug-ins cost their host with no window at all: the floor under the figures above.
            results["tumbrix-bare"].append(measure(session, TUMBRIX, "tumbrix-bare", seconds, window=False))
            results["peer-bare"].append(measure(session, PEER, "peer-bare", seconds, window=False))
        except RuntimeError as error:
            with open(os.path.join(scratch, "log.txt")) as log:
                sys.stderr.write(log.read()[-3000:])
            sys.exit(f"editor_host_cpu: {error}")
        finally:
            session.close()

    print(f"jalv.gtk3 on Xvfb, JACK dummy at {RATE} Hz / {PERIOD}, {seconds:.0f} s a figure, {rounds} rounds;")
    print("the host process's CPU as a share of one core (the X server's beside it):")
    print(f"  {'':44} {'audio idle':>20} {'click playing':>20}")
    for key, label in (("tumbrix", "Tumbrix (LV2)"), ("peer", PEER_NAME)):
        for n, shares in enumerate(results[key]):
            cells = "".join(f"{shares[c][0]:9.1f} % ({shares[c][1]:4.1f} %)" for c in ("idle", "audio"))
            print(f"  {label + f', round {n + 1}':44}{cells}")
    print("the same plug-ins in jalv's console host, no window at all:")
    for key, label in (("tumbrix-bare", "Tumbrix (LV2)"), ("peer-bare", PEER_NAME)):
        shares = results[key][0]
        cells = "".join(f"{shares[c][0]:9.1f} % ({shares[c][1]:4.1f} %)" for c in ("idle", "audio"))
        print(f"  {label:44}{cells}")
    print("Tumbrix as a share of the peer (goals: at most 0.10 idle, 0.33 with audio), each round:")
    for n in range(rounds):
        ratios = [results["tumbrix"][n][c][0] / max(results["peer"][n][c][0], 1e-9) for c in ("idle", "audio")]
        print(f"  round {n + 1}: idle {ratios[0]:.2f} x, audio {ratios[1]:.2f} x")


if __name__ == "__main__":
    main()
