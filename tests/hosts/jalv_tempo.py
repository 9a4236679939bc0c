#!/usr/bin/env python3
"""Debian's jalv plays the built LV2 on a dummy JACK server started here, whose tempo comes from a JACK
timebase master at 90 bpm (jack_transport's "master" and "tempo" commands). The plug-in loads roll 2387
with TWIN DICE off (FILTER, then ECHO a quarter note) from a state folder; jack_metro clicks into it
and jack_rec records its output, once with the JACK transport stopped and once rolling. jalv sends the
plug-in a position, and with it the tempo, only when the transport changes, so in both the first echo
must follow each click by a quarter note at 90 bpm, 2/3 s.

jalv 1.6.6 activates its JACK client with the plug-in paused, and lets the plug-in run only once its
main thread gets there; on a loaded machine JACK runs cycles in between. In those jalv works out the
position too, dumps it and counts it as sent, but the plug-in never gets it, and jalv sends none again
until the transport changes: the plug-in then played 120 bpm. So the transport moves only once jalv
runs the plug-in, which its console shows by answering (it reads commands only from then on): the
tempo master locates the transport and, for the rolling take, starts it, and the take waits for the
position with the tempo that jalv sends then.

Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_tempo.py BUILD_DIR"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import REC_BUFFER, JackServer, Processes, check_recording, echo_repeats, finish, read_wav, wait_for, without_display, write_lv2_state  # noqa: E402

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
BPM = 90
ROLL = 2387
QUARTER = 60.0 / BPM
TOLERANCE = 0.005  # seconds
CLICK_BPM = 25
TAKE_SECONDS = 7
# The clicks of a take's first half second are not measured: the take starts after the plug-in got the
# tempo, and ECHO's glide from the 120 bpm it may have played before comes to rest within 0.35 s. Counted
# in the recording's frames, which on a loaded machine fall behind the clock on the wall.
SETTLING_SECONDS = 0.5
JACK_TIMEOUT_MS = 10000  # a client late by less is waited for, not dropped
STEP_TIMEOUT = 20
START_TIMEOUT = 60  # jalv reads every installed bundle and the plug-in as it starts: slow on a loaded machine
# Where the tempo master locates the transport once jalv runs the plug-in: any frame but 0, where it starts.
LOCATED_FRAME = 60 * RATE


class Said:
    """What a process writes, gathered as it comes on a thread of its own (and copied to the log)."""

    def __init__(self, stream, log):
        self.text = ""
        self.log = log
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        try:
            for chunk in iter(lambda: stream.read(1), ""):
                self.text += chunk
                self.log.write(chunk)
        except (OSError, ValueError):
            pass  # the process or the log closed first


def positions(dump):
    """The positions in jalv's dump (-d), in order: (speed, tempo in bpm or None)."""
    found = []
    for block in re.findall(r"## Position ##\n(.*?)\.\n", dump, re.S):
        speed = re.search(r'time:speed\s+"?([-+0-9.eE]+)', block)
        bpm = re.search(r'time:beatsPerMinute\s+"?([-+0-9.eE]+)', block)
        found.append((float(speed.group(1)) if speed else None, float(bpm.group(1)) if bpm else None))
    return found


def take(bundle, cli, scratch, transport):
    """Runs jalv once with the JACK transport stopped or rolling; returns the first-echo delays."""
    lv2 = os.path.join(scratch, "lv2")
    os.makedirs(lv2, exist_ok=True)
    if not os.path.lexists(os.path.join(lv2, "Tumbrix.lv2")):
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "Tumbrix.lv2"))
    state_file = os.path.join(scratch, "roll.state")
    subprocess.run([cli, "state", "save", state_file, "--roll", str(ROLL), "--twin", "off"], check=True, timeout=STEP_TIMEOUT)
    state_folder = os.path.join(scratch, "state")
    with open(state_file, "rb") as f:
        write_lv2_state(state_folder, URI, f.read())

    env = dict(without_display(), HOME=scratch, JACK_NO_START_SERVER="1",
               LV2_PATH=":".join([lv2] + [d for d in ("/usr/lib/lv2",) if os.path.isdir(d)]))
    log = open(os.path.join(scratch, f"log-{transport}.txt"), "w")
    processes = Processes()
    jack = None

    def start(args, **kwargs):
        return processes.start(args, env=jack.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)

    try:
        jack = JackServer(processes, f"tumbrix-jalv-tempo-{os.getpid()}-{transport}", RATE, 256, env, log,
                           synchronous=True, timeout_ms=JACK_TIMEOUT_MS)
        jack.wait_until_running()
        # jack_transport reads its commands from stdin, which stays open so that it stays the master. The
        # tempo comes first: a master's timebase is asked for its position when it becomes master or the
        # transport is located, and then only while the transport rolls.
        master = processes.start(["jack_transport"], env=jack.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        answered = Said(master.stdout, log)
        given = []

        def tell_master(*commands):
            given.extend(commands)
            master.stdin.write("".join(command + "\n" for command in commands))
            master.stdin.flush()
            # It shows its prompt again once it has done each command.
            wait_for(lambda: answered.text.count("jack_transport> ") > len(given), STEP_TIMEOUT, "jack_transport's commands")

        tell_master(f"tempo {BPM}", "master")
        # jalv dumps (-d) each position it works out; its output goes to a pipe, which stdio would hold
        # back until it exits. Its console reads "help" only once jalv lets the plug-in run.
        jalv = processes.start(["stdbuf", "-oL", "jalv", "-d", "-x", "-n", "tumbrix", "-l", state_folder, URI], env=jack.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        dumped = Said(jalv.stdout, log)
        jalv.stdin.write("help\n")
        jalv.stdin.flush()
        wait_for(lambda: "Commands:" in dumped.text, START_TIMEOUT, "jalv's console")
        # Located while stopped: jackd2 1.9.21 does not locate a rolling transport.
        running = len(dumped.text)
        tell_master(f"locate {LOCATED_FRAME}", *(["play"] if transport == "rolling" else []))
        speed = 1.0 if transport == "rolling" else 0.0
        wait_for(lambda: (speed, BPM) in positions(dumped.text[running:]), STEP_TIMEOUT,
                 f"jalv's position at {BPM} bpm with the transport {transport}")
        wait_for(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_1"} <= set(jack.ports()), STEP_TIMEOUT, "jalv's ports")
        start(["jack_metro", "-n", "metro", "-b", str(CLICK_BPM), "-f", "1000", "-A", "0.5", "-D", "10"])
        click = f"metro:{CLICK_BPM}_bpm"
        wait_for(lambda: click in jack.ports(), STEP_TIMEOUT, "jack_metro's port")
        for target in ("tumbrix:audio_in_1", "tumbrix:audio_in_2"):
            jack.connect(click, target)
        out = os.path.join(scratch, f"{transport}.wav")
        rec_log = os.path.join(scratch, f"jack_rec-{transport}.log")
        with open(rec_log, "w") as rec_out:
            rec = processes.start(["jack_rec", "-f", out, "-d", str(TAKE_SECONDS), "-b", "16", "-B", str(REC_BUFFER),
                                   "tumbrix:audio_out_1", click], env=jack.env, stdout=rec_out, stderr=subprocess.STDOUT)
            rec.wait(timeout=TAKE_SECONDS + STEP_TIMEOUT)
        check_recording(rec, rec_log)
        if jalv.poll() is not None or master.poll() is not None:
            raise RuntimeError("jalv or jack_transport ended early")
    finally:
        processes.stop_all()
        if jack is not None:
            jack.remove_leftovers()
        log.close()
    (output, dry), rate = read_wav(out)
    return echo_repeats(dry, output, rate, settling=SETTLING_SECONDS)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bundle = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    cli = os.path.join(build, "cli", "tumbrix-cli")
    for path in (bundle, cli):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing; build first")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("jalv_tempo: terminated"))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for transport in ("stopped", "rolling"):
            try:
                repeats = take(bundle, cli, scratch, transport)
            except RuntimeError as error:
                with open(os.path.join(scratch, f"log-{transport}.txt")) as log:
                    sys.stderr.write(log.read()[-3000:])
                sys.exit(f"jalv_tempo: {error}")
            shown = ", ".join(f"{r:.4f}" for r in repeats)
            print(f"jalv_tempo: JACK transport {transport} at {BPM} bpm: first echo {shown} s after the clicks")
            if len(repeats) < 2:
                failures.append(f"{transport}: only {len(repeats)} clicks measured")
            elif any(abs(r - QUARTER) > TOLERANCE for r in repeats):
                failures.append(f"{transport}: the echo repeats after {shown} s, not {QUARTER:.4f} s (a quarter at {BPM} bpm)")
    finish(failures, f"jalv_tempo: under a JACK tempo master at {BPM} bpm the LV2 repeats a quarter note, {QUARTER:.3f} s, "
                     "with the transport stopped and rolling")


if __name__ == "__main__":
    main()
