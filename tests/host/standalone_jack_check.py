#!/usr/bin/env python3
"""The standalone application's own sound, on a dummy JACK server and a virtual display, with a
scratch HOME and the test sound on as at a first start: jack_rec records the application's outputs
while the check throws the dice and drops files on the window (by the XDND protocol, as a file
manager does), and the recording must show each step.

- The output is not silent, from within a few seconds of the start (the time is printed).
- It is the loop: the recording repeats itself, one loop later, to within 16-bit rounding.
- A throw changes it: after the throw the recording no longer repeats what it was a loop before.
- A dropped WAV plays in a loop: a 1 kHz tone at 44.1 kHz, resampled to the server's 48 kHz, rules
  the spectrum at 1 kHz (not at the 1088 Hz of a file played at the wrong rate).
- A damaged file gets its message, in the message colour, and the tone's loop plays on unchanged.

The application starts on roll 53 with TWIN DICE off (ECHO and SPACE, whose sound does not move
with time: the output of a loop repeats with the loop), from a state written into its settings
file first, and its tempo field at 240 bpm (the beat's loop two seconds long); BACK returns to roll
53 after the throw, before the files are dropped. A repeat is looked for a whole number of JACK
periods either side of the loop's length: on a loaded machine the server may skip the application
for a period, which delays the rest of the recording by that much. Every process is started here
and stopped by its process id, also on failure; every wait is bounded.

Usage: standalone_jack_check.py STANDALONE CLI XDND_DROP   (under tools/with-private-shm)
"""

import argparse
import cmath
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import Desktop, JackServer, Processes, application_environment, start_xvfb_with_screen, wait_for  # noqa: E402

RATE = 48000
PERIOD = 512
EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
ROLL_BUTTON = (14, 180, 250, 32)  # x, y, width, height in the editor
BACK_BUTTON = (74, 215, 130, 24)
MESSAGE_ROW = (214, 419, 550, 18)  # the line about the last file dropped, in the scope's title row
SCOPE = (14, 412, 912, 250)
PINK = (0xE3, 0x6A, 0xA6)
CLOSED_RELAY = "http://127.0.0.1:9/ajax/x"
START_ROLL = 53
TEMPO = 240.0
LOOP_SECONDS = 8 * 60.0 / TEMPO  # the beat's loop, and the tone's file: two seconds each
TONE_HZ, TONE_RATE = 1000.0, 44100
WRONG_RATE_HZ = TONE_HZ * RATE / TONE_RATE
SKIPPED_PERIODS = 8  # the most periods looked for either side of a repeat

# When each step happens, in seconds of the recording, and the stretches compared: each window of
# the first list against the same window a loop (or two) later.
RECORD_SECONDS = 14
THROW_AT, BACK_AT, TONE_AT, DAMAGED_AT = 4.5, 6.0, 7.0, 10.0
REPEATS_BEFORE = [1.5, 1.75, 2.0, 2.25]  # and 2 s later, still before the throw
CHANGED_BY_THROW = [2.75, 3.0, 3.25, 3.5]  # and 2 s later, after it
TONE = (8.5, 10.0)
TONE_ACROSS_DAMAGED = [8.5, 8.75, 9.0, 9.25]  # and 4 s later, after the damaged file
WINDOW_SECONDS = 0.25

# The framework's text encoding for binary settings: "<size>." and six bits per character, least
# significant bits first.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    bits = int.from_bytes(data, "little")
    chars = "".join(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range((8 * len(data) + 5) // 6))
    return "%d.%s" % (len(data), chars)


def write_start_settings(home, cli, work):
    """The wrapper's settings file with a saved state in it, as if the last run had quit on it, and
    the application's own with its tempo and the test sound on."""
    state = os.path.join(work, "start.state")
    subprocess.run([cli, "state", "save", state, "--roll", str(START_ROLL), "--twin", "off"], check=True, timeout=30)
    with open(state, "rb") as f:
        blob = f.read()
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    with open(os.path.join(home, ".config", "Tumbrix.settings"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n'
                % juce_base64(blob))
    folder = os.path.join(home, ".config", "Application Support", "Quorvel")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Tumbrix.standalone"), "w") as f:
        f.write('{"tempo": %g, "testSound": true}\n' % TEMPO)


def write_tone(path, seconds=2.0):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(TONE_RATE)
        frames = array("h", (int(12000 * math.sin(2 * math.pi * TONE_HZ * n / TONE_RATE)) for n in range(int(seconds * TONE_RATE))))
        out.writeframes(frames.tobytes())


def write_damaged(path, tone):
    """The tone's file cut in half: its header claims twice the audio it holds."""
    with open(tone, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:44 + (len(data) - 44) // 2])


def read_recording(path):
    with wave.open(path) as take:
        assert take.getframerate() == RATE and take.getnchannels() == 2, "jack_rec wrote %d Hz, %d channels" % (take.getframerate(), take.getnchannels())
        samples = array("h", take.readframes(take.getnframes()))
    return [s / 32768.0 for s in samples[0::2]], [s / 32768.0 for s in samples[1::2]]


def fft(values):
    n = len(values)
    if n == 1:
        return values
    even, odd = fft(values[0::2]), fft(values[1::2])
    twiddled = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + twiddled[k] for k in range(n // 2)] + [even[k] - twiddled[k] for k in range(n // 2)]


def power_spectrum(samples, stretch, size=4096):
    """The mean power spectrum of the Hann-windowed frames that tile a stretch (seconds): a stretch
    of whole beats of the loop holds the same mix of hits and gaps wherever it starts."""
    start, end = (int(t * RATE) for t in stretch)
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / size) for i in range(size)]
    total = [0.0] * (size // 2)
    frames = (end - start) // size
    for f in range(frames):
        at = start + f * size
        spectrum = fft([samples[at + i] * hann[i] for i in range(size)])
        for k in range(size // 2):
            total[k] += abs(spectrum[k]) ** 2
    return [p / frames for p in total]


def repeat_residual(samples, start, later):
    """How far a window of the recording is from the same window `later` seconds on, relative to
    its level: the least over delays of a whole number of JACK periods either side."""
    a, width = int(start * RATE), int(WINDOW_SECONDS * RATE)
    first = samples[a:a + width]
    level = sum(s * s for s in first)
    best = float("inf")
    for skipped in range(-SKIPPED_PERIODS, SKIPPED_PERIODS + 1):
        b = a + int(later * RATE) + skipped * PERIOD
        difference = sum((x - y) ** 2 for x, y in zip(first, samples[b:b + width]))
        best = min(best, math.sqrt(difference / max(level, 1e-12)))
    return best


def rms(samples, stretch):
    start, end = (int(t * RATE) for t in stretch)
    return math.sqrt(sum(s * s for s in samples[start:end]) / (end - start))


def tone_share(spectrum, hz, size=4096, width_hz=40.0):
    """The share of the power within width_hz of a frequency."""
    k0, k1 = int((hz - width_hz) * size / RATE), int((hz + width_hz) * size / RATE) + 1
    return sum(spectrum[k0:k1]) / sum(spectrum)


class Check:
    def __init__(self, work, standalone, cli, drop):
        self.work, self.standalone, self.cli, self.drop = work, standalone, cli, drop
        self.processes = Processes(grace=10)
        self.log = open(os.path.join(work, "jack.log"), "w")
        self.jack = None

    def run(self):
        home = os.path.join(self.work, "home")
        write_start_settings(home, self.cli, self.work)
        tone, damaged = os.path.join(self.work, "tone.wav"), os.path.join(self.work, "damaged.wav")
        write_tone(tone)
        write_damaged(damaged, tone)

        _, display, screen = start_xvfb_with_screen(self.processes, os.path.join(self.work, "fb"))
        desktop = Desktop(display)
        self.jack = JackServer(self.processes, "tumbrix-standalone-%d" % os.getpid(), RATE, PERIOD, os.environ, self.log)
        self.jack.wait_until_running()

        # The server's name on top of the application's own environment, whose HOME is the scratch one.
        environment = application_environment(home, display, CLOSED_RELAY)
        environment.update((name, self.jack.env[name]) for name in ("JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION"))
        launched = time.monotonic()
        app = self.processes.start([self.standalone], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_for(lambda: "Tumbrix:out_2" in self.jack.ports(), 30, "the application's JACK ports")

        recording = os.path.join(self.work, "out.wav")
        rec = self.processes.start(["jack_rec", "-f", recording, "-d", str(RECORD_SECONDS), "-b", "16", "Tumbrix:out_1", "Tumbrix:out_2"],
                                   env=self.jack.env, stdout=self.log, stderr=subprocess.STDOUT)
        recording_from = time.monotonic()

        window, (x, y, width, height) = desktop.window_of(app, EDITOR_WIDTH)
        border = (width - EDITOR_WIDTH) // 2
        left, top = x + border, y + height - border - EDITOR_HEIGHT

        def at(seconds):
            """Waits until that time of the recording."""
            time.sleep(max(0.0, recording_from + seconds - time.monotonic()))

        def click(area):
            ax, ay, aw, ah = area
            desktop.xdotool("mousemove", str(left + ax + aw // 2), str(top + ay + ah // 2), "click", "1")

        def drop(path):
            sx, sy, sw, sh = SCOPE
            subprocess.run([self.drop, window, str(left + sx + sw // 2), str(top + sy + sh // 2), path],
                           env=dict(os.environ, DISPLAY=display), check=True, timeout=30)

        at(THROW_AT)
        click(ROLL_BUTTON)
        at(BACK_AT)
        click(BACK_BUTTON)
        at(TONE_AT)
        drop(tone)
        at(DAMAGED_AT)
        drop(damaged)

        def pink_pixels():
            frame = screen.frame()
            mx, my, mw, mh = MESSAGE_ROW
            return sum(1 for px in range(mx, mx + mw) for py in range(my, my + mh)
                       if max(abs(a - b) for a, b in zip(frame.pixel(left + px, top + py), PINK)) < 40)

        told = wait_for(pink_pixels, 10, "the damaged file's message")

        if rec.wait(timeout=RECORD_SECONDS + 30) != 0:
            raise RuntimeError("jack_rec failed with %d" % rec.returncode)

        left_samples, right_samples = read_recording(recording)
        mono = [a + b for a, b in zip(left_samples, right_samples)]

        first = next((i for i, s in enumerate(mono) if abs(s) > 1e-3), None)
        assert first is not None, "the recording is silent"
        to_sound = recording_from - launched + first / RATE
        assert to_sound < 5.0, "the first sound came %.2f s after the start" % to_sound

        for stretch in ((0.5, THROW_AT), (THROW_AT + 0.5, BACK_AT), TONE, (DAMAGED_AT + 0.5, RECORD_SECONDS - 0.5)):
            assert rms(mono, stretch) > 0.01, "silent from %.1f to %.1f s" % stretch

        repeats = min(repeat_residual(mono, t, LOOP_SECONDS) for t in REPEATS_BEFORE)
        changed = min(repeat_residual(mono, t, LOOP_SECONDS) for t in CHANGED_BY_THROW)
        # 16-bit rounding leaves about 1e-4; of 1800 rolls thrown from roll 53, none came nearer than 0.09.
        assert repeats < 0.01, "before the throw the output is %.3f of its level from what it was a loop before" % repeats
        assert changed > 0.05, "after the throw the output is only %.3f of its level from what it was a loop before" % changed

        tone_spectrum = power_spectrum(mono, TONE)
        share, wrong = tone_share(tone_spectrum, TONE_HZ), tone_share(tone_spectrum, WRONG_RATE_HZ)
        assert share > 0.8 and wrong < 0.05, "the dropped tone: %.3f of the power at 1 kHz, %.3f at %.0f Hz" % (share, wrong, WRONG_RATE_HZ)
        plays_on = min(repeat_residual(mono, t, 2 * LOOP_SECONDS) for t in TONE_ACROSS_DAMAGED)
        assert plays_on < 0.01, "after the damaged file the output is %.3f of its level from the tone's loop" % plays_on

        print("standalone-jack-check: sound %.2f s after the start; a loop later the output is within %.4f of itself, "
              "%.2f after a throw; the dropped tone holds %.0f %% of the power at 1 kHz and plays on after a damaged file "
              "(within %.4f; %d pixels of its message)" % (to_sound, repeats, changed, 100 * share, plays_on, told))

    def close(self):
        self.processes.stop_all()
        if self.jack is not None:
            self.jack.remove_leftovers()
        self.log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("standalone")
    parser.add_argument("cli")
    parser.add_argument("drop")
    options = parser.parse_args()

    for tool in ("Xvfb", "xdotool", "jackd", "jack_rec", "jack_lsp"):
        if shutil.which(tool) is None:
            print("standalone-jack-check: %s is missing (tools/install-deps installs it)" % tool, file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="tumbrix-standalone-jack-")
    check = Check(work, os.path.abspath(options.standalone), os.path.abspath(options.cli), os.path.abspath(options.drop))
    try:
        check.run()
    except (AssertionError, RuntimeError, OSError, subprocess.SubprocessError) as error:
        print("standalone-jack-check: FAILED: %s" % error, file=sys.stderr)
        with open(os.path.join(work, "jack.log")) as log:
            sys.stderr.write(log.read()[-2000:])
        return 1
    finally:
        check.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
