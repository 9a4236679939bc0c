"""What the checks that run real hosts share: the processes they start (Xvfb, a dummy JACK server, the
application or host under test), each stopped by its process id, in reverse order, also on failure;
bounded waits; and the windows found on the virtual display with xdotool.

Also the plug-in's state in an LV2 state folder, and the echo's repeat time measured from a recording.

Imported by tests/host/standalone_check.py, tests/signup_e2e.py, the checks in tests/hosts and
bench/editor_host_cpu.py, each of which puts this folder on its path.
"""

import glob
import os
import signal
import struct
import subprocess
import sys
import time
import wave
from array import array

STEP_TIMEOUT = 20
SCREEN = ("-screen", "0", "1280x1024x24")


def wait_for(condition, timeout, what, error=RuntimeError):
    """The condition's first true value, asked every tenth of a second; `error` once the time is up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise error("timed out waiting for " + what)


def stop(process, grace=5):
    """Ends a process started here: SIGTERM, then SIGKILL after `grace` seconds; SIGKILL at once with 0."""
    if process.poll() is not None:
        return
    if grace > 0:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            pass
    process.kill()
    process.wait(timeout=10)


class Processes:
    """The processes one check started, stopped last first by stop_all()."""

    def __init__(self, grace=5):
        self.grace = grace
        self.started = []

    def start(self, args, **popen):
        process = subprocess.Popen(args, **popen)
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            stop(process, self.grace)
        self.started = []


# A display no X server serves (Xvfb -displayfd takes the first free number from 0 up).
NO_DISPLAY = ":65535"


def without_display(environment=None):
    """The environment without a display: the framework inside a plug-in would connect to one, and
    Xlib ends the whole process when that display goes away. The framework connects to :0.0 when
    DISPLAY is not set, where another check's Xvfb may be running for a while, so DISPLAY names one
    that no server serves."""
    environment = dict(os.environ if environment is None else environment)
    environment.pop("WAYLAND_DISPLAY", None)
    environment["DISPLAY"] = NO_DISPLAY
    return environment


def start_xvfb(processes, *arguments, error=RuntimeError):
    """Starts Xvfb on the first free display, which it names itself (-displayfd); returns the process
    and the display's name."""
    read_end, write_end = os.pipe()
    try:
        xvfb = processes.start(["Xvfb", "-displayfd", str(write_end), *SCREEN, "-nolisten", "tcp", *arguments],
                               pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise error("Xvfb did not start")
    return xvfb, ":" + number


class Frame:
    """One reading of the frame buffer's XWD file: its pixels as they were at that moment."""

    def __init__(self, data):
        self.data = data
        header = struct.unpack(">25I", data[:100])
        self.header = header
        self.bytes_per_pixel = header[11] // 8
        self.bytes_per_line = header[12]
        self.order = "little" if header[7] == 0 else "big"
        self.masks = header[14], header[15], header[16]
        self.start = header[0] + header[19] * 12

    def pixel(self, x, y):
        offset = self.start + y * self.bytes_per_line + x * self.bytes_per_pixel
        value = int.from_bytes(self.data[offset:offset + self.bytes_per_pixel], self.order)

        def channel(mask):
            shift = (mask & -mask).bit_length() - 1
            return (value & mask) >> shift

        return tuple(channel(mask) for mask in self.masks)


class Screen:
    """The virtual display's frame buffer, an XWD file that Xvfb keeps current (start it with -fbdir)."""

    def __init__(self, path):
        self.path = path

    def _read(self):
        with open(self.path, "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:100])
        return data, header

    def frame(self):
        """The screen as it is now, read once: for looking at many pixels of the same moment."""
        return Frame(self._read()[0])

    def pixel(self, x, y):
        return self.frame().pixel(x, y)

    def region(self, x, y, width, height):
        """The raw bytes of a rectangle, row by row: to see whether it changed, or is painted at all."""
        data, header = self._read()
        header_size, bits_per_pixel, bytes_per_line, ncolours = header[0], header[11], header[12], header[19]
        start = header_size + ncolours * 12
        size = bits_per_pixel // 8
        return b"".join(data[start + row * bytes_per_line + x * size:start + row * bytes_per_line + (x + width) * size]
                        for row in range(y, y + height))


def start_xvfb_with_screen(processes, folder, error=RuntimeError):
    """Xvfb keeping its frame buffer in a file in the folder; returns the process, the display's name
    and its Screen."""
    os.makedirs(folder, exist_ok=True)
    xvfb, display = start_xvfb(processes, "-fbdir", folder, error=error)
    return xvfb, display, Screen(os.path.join(folder, "Xvfb_screen0"))


def application_environment(home, display, signup_endpoint):
    """The standalone application's environment: a HOME of its own, the virtual display, and the
    sign-up relay it is to reach."""
    environment = dict(os.environ, HOME=home, DISPLAY=display, TUMBRIX_SIGNUP_ENDPOINT=signup_endpoint)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    return environment


class Desktop:
    """xdotool on one display: finds an application's window and reads its place and size."""

    def __init__(self, display):
        self.display = display

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display),
                              check=True, capture_output=True, text=True, timeout=30).stdout

    def find_window(self, app, name="Tumbrix"):
        """The application's visible window, None while there is none; fails once the application ended."""
        if app.poll() is not None:
            raise RuntimeError("the application ended early: " + app.stderr.read().decode(errors="replace"))
        try:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "--name", name).split()
        except subprocess.CalledProcessError:
            return None
        return found[0] if found else None

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def window_of(self, app, least_width):
        """Waits for the application's window to be shown at least that wide; its id and geometry."""
        window = wait_for(lambda: self.find_window(app), 30, "the application's window")
        wait_for(lambda: self.geometry(window)[2] >= least_width, 10, "the window's size")
        return window, self.geometry(window)


class JackServer:
    """A dummy JACK server under a name of its own, so that checks running at once do not meet.

    A check that measures time in what it records wants `synchronous`: then the server waits for every
    client to finish each cycle (for as long as `timeout_ms`), where by default it goes on without one
    that is late, whose input and output for that cycle are lost. On a loaded machine that made an
    echo seem to come one to three periods early."""

    def __init__(self, processes, name, rate, period, environment, log, synchronous=False, timeout_ms=None):
        self.name = name
        self.log = log
        self.env = dict(environment, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
        options = ["-S"] if synchronous else []
        if timeout_ms is not None:
            options += ["-t", str(timeout_ms)]
        self.process = processes.start(["jackd", "-n", name, "--no-realtime", *options, "-d", "dummy", "-r", str(rate),
                                        "-p", str(period)], env=self.env, stdout=log, stderr=subprocess.STDOUT)

    def ports(self):
        result = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
        return result.stdout.split() if result.returncode == 0 else []

    def wait_until_running(self, timeout=STEP_TIMEOUT, error=RuntimeError):
        wait_for(lambda: self.process.poll() is None and "system:playback_1" in self.ports(), timeout, "jackd", error)

    def connect(self, source, target, connect=True, error=RuntimeError):
        command = "jack_connect" if connect else "jack_disconnect"
        if subprocess.run([command, source, target], env=self.env, timeout=STEP_TIMEOUT,
                          stdout=self.log, stderr=subprocess.STDOUT).returncode != 0:
            raise error(f"{command} {source} {target} failed")

    def remove_leftovers(self):
        """jackd2 leaves its named semaphores in /dev/shm after it stops (and its segments when a client
        died); these are this server's own."""
        for path in glob.glob(f"/dev/shm/jack_sem.*_{self.name}_*") + glob.glob(f"/dev/shm/jack_{self.name}_*"):
            try:
                os.remove(path)
            except OSError:
                pass


def juce_base64(data):
    """The framework's own base 64 of a memory block, as its LV2 wrapper stores a state: the size, a
    dot, then six bits at a time, lowest bit first, in its own alphabet."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = len(data) * 8
    chars = []
    for start in range(0, bits, 6):
        value = 0
        for bit in range(6):
            if start + bit < bits and (data[(start + bit) // 8] >> ((start + bit) % 8)) & 1:
                value |= 1 << bit
        chars.append(alphabet[value])
    return f"{len(data)}." + "".join(chars)


def write_lv2_state(folder, uri, state):
    """An LV2 state folder (manifest.ttl and state.ttl) holding the plug-in's saved state bytes, as
    `jalv -l` loads one."""
    os.makedirs(folder, exist_ok=True)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as f:
        f.write(prefixes + f"<state.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:seeAlso <state.ttl> .\n")
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write(prefixes + f'<> a pset:Preset ; lv2:appliesTo <{uri}> ;\n\tstate:state [ <{uri}:StateString> "{juce_base64(state)}" ] .\n')


def arrival(signal, start, end):
    """Where a burst begins between start and end: the first sample that reaches half the loudest there.
    jack_metro's click is a flat burst of a tone, so the place of its loudest sample is any of its cycles,
    and a shift of a sample or two (where ECHO's glide to a new tempo comes to rest, in single precision,
    short of its target: two samples at 90 bpm) moved it by up to 10 ms; where the burst begins moves
    by no more than the shift."""
    half = 0.5 * max(abs(v) for v in signal[start:end])
    return next(i for i in range(start, end) if abs(signal[i]) >= half)


def echo_repeats(click, out, rate, shortest=0.3, longest=1.0, settling=0.0):
    """How long after each click of the dry click track its first echo comes in the output, in
    seconds: from where the click begins in the output, within 20 ms of its onset in the dry track (the
    click as the effects before the echo shaped it), to where the echo begins between `shortest` and
    `longest` seconds later. Clicks in the first `settling` seconds, and those too near the end to have
    the whole window, are left out."""
    threshold = 0.25 * max(map(abs, click))
    quiet = rate // 2
    onsets = [i for i in range(1, len(click)) if abs(click[i]) > threshold and abs(click[i - 1]) <= threshold
              and all(abs(v) <= threshold for v in click[max(0, i - quiet):i])]
    repeats = []
    for onset in onsets:
        if onset < settling * rate or onset + int(longest * rate) + rate // 50 > len(out):
            continue
        begins = arrival(out, onset, onset + rate // 50)
        repeats.append((arrival(out, begins + int(shortest * rate), begins + int(longest * rate)) - begins) / rate)
    return repeats


# jack_rec's ring buffer, in frames: the whole of a take, so that its disk thread, starved on a loaded
# machine, drops nothing (with the default 16384 a take lost a period now and then, and the echo
# seemed to come one period early).
REC_BUFFER = 1 << 20


def check_recording(rec, log_path):
    """Fails unless jack_rec ended well and dropped no frames ("overruns" in its output)."""
    with open(log_path) as f:
        said = f.read()
    if rec.returncode != 0 or "overrun" in said:
        raise RuntimeError(f"jack_rec ended with {rec.returncode}: {said.strip()[-500:]}")


def read_wav(path):
    """The channels of a 16-bit WAV file that jack_rec wrote, as lists of floats, and its rate."""
    with wave.open(path) as take:
        channels, rate = take.getnchannels(), take.getframerate()
        if take.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit")
        samples = array("h", take.readframes(take.getnframes()))
    return [[v / 32768.0 for v in samples[c::channels]] for c in range(channels)], rate


def finish(failures, passed):
    """Ends a check: each failure on stderr and status 1, or the line saying what passed."""
    if failures:
        for failure in failures:
            print("FAIL: " + failure, file=sys.stderr)
        sys.exit(1)
    print(passed)
