#!/usr/bin/env python3
"""The favourites exported as LV2 presets (tumbrix-cli favourites export, in a scratch HOME) in
third-party hosts: serdi reads every Turtle file of the bundle, lv2ls still lists the plug-in beside
it, and lv2info lists both presets under the plug-in's by their names.

Then jalv on a dummy JACK server: its "presets" command lists them, and its "preset" command loads
one while jack_metro's click plays through: before, the default roll 7 leaves SPACE's tail between
the clicks; after, the preset's roll 1465 leaves none. Last, jalv.gtk3 starts with the other preset
(--preset) and the plug-in's own answer to the host's question for its values (its patch:Set
messages in jalv's dump) must be that favourite's roll, wild and twin.
Every process is started here and stopped by its process id, also on failure; every wait is bounded.

Usage: jalv_presets.py BUILD_DIR"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_session import JackServer, Processes, finish, start_xvfb, wait_for, without_display  # noqa: E402
from jalv_click import BPM, CLICK_MS, RATE, URI, read  # noqa: E402

STEP_TIMEOUT = 20
ATTEMPTS = 2
SECONDS = 2
# Roll 1465 has no tail between the clicks, the default roll 7 has SPACE's (as jalv_click shows).
QUIET = {"name": "Quiet", "roll": 1465, "wild": 0.5, "twin": "on", "file": "Quiet.ttl"}
# Every value of the three away from its default, each exact in single precision.
ODD = {"name": "Odd one", "roll": 4321, "wild": 0.25, "twin": "off", "file": "Odd-one.ttl"}


class JackError(Exception):
    """A JACK step failed (jackd2 now and then drops a client): worth one more attempt."""


def run(args, env, what):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if result.returncode != 0:
        sys.exit(f"jalv_presets: {what} failed with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def export_favourites(cli, home):
    """The two favourites added and exported by the tool, with only HOME pointing at the scratch one."""
    env = dict(without_display(), HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    for f in (QUIET, ODD):
        run([cli, "favourites", "add", "--roll", str(f["roll"]), "--wild", str(f["wild"]), "--twin", f["twin"],
             "--name", f["name"]], env, "favourites add")
    print("jalv_presets: " + run([cli, "favourites", "export"], env, "favourites export").strip())
    return os.path.join(home, ".lv2", "Tumbrix-favourites.lv2")


def preset_uri(bundle, favourite):
    return "file://" + os.path.join(os.path.abspath(bundle), favourite["file"])


def check_listings(bundle, env):
    failures = []
    for name in sorted(os.listdir(bundle)):
        if name.endswith(".ttl"):
            result = subprocess.run(["serdi", "-i", "turtle", "-o", "ntriples", os.path.join(bundle, name)],
                                    env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
            if result.returncode != 0 or result.stderr.strip():
                failures.append(f"serdi does not read {name}: {result.stderr.strip()}")
    plugins = run(["lv2ls"], env, "lv2ls").split()
    if URI not in plugins:
        failures.append(f"lv2ls does not list the plug-in beside the presets: {plugins}")
    info = run(["lv2info", URI], env, "lv2info")
    presets = re.search(r"\tPresets:\s*\n((?:\t +.*\n)*)", info)
    labels = [line.strip() for line in presets.group(1).splitlines()] if presets else []
    print(f"jalv_presets: lv2info lists the presets {labels}")
    for f in (QUIET, ODD):
        if f["name"] not in labels:
            failures.append(f"lv2info does not list the preset {f['name']!r}: {labels}")
    return failures


def tail_share(path):
    """How much of the output's energy lies away from the clicks: the effects' tail."""
    left, right, dry = read(path)
    quiet = [abs(v) < 1e-4 for v in dry]
    away = [all(quiet[max(0, i - RATE // 100) : i + 1]) for i in range(len(dry))]
    total = sum(l * l + r * r for l, r in zip(left, right))
    tail = sum(l * l + r * r for l, r, a in zip(left, right, away) if a)
    return tail / max(total, 1e-12), max(max(map(abs, left)), max(map(abs, right)))


def console_session(scratch, env, bundle, attempt):
    """jalv's console: the presets listed, a take at the default roll, the Quiet preset loaded by the
    preset command, a second take. Returns the listing and the two takes' paths."""
    processes = Processes()
    log_path = os.path.join(scratch, f"console-{attempt}.log")
    logs = open(log_path, "w")
    jack = None
    out_path = os.path.join(scratch, f"jalv-console-{attempt}.txt")
    try:
        jack = JackServer(processes, f"tumbrix-presets-{os.getpid()}-{attempt}", RATE, 256, env, logs)
        jack.wait_until_running(error=JackError)
        with open(out_path, "w") as out:
            # Line-buffered, so that what it prints reaches the file as it is said.
            jalv = processes.start(["stdbuf", "-oL", "jalv", "-x", "-n", "tumbrix", URI], env=jack.env, stdin=subprocess.PIPE,
                                   stdout=out, stderr=subprocess.STDOUT, text=True)

        def said():
            with open(out_path) as f:
                return f.read()

        def command(text):
            if jalv.poll() is not None:
                raise JackError(f"jalv exited early with {jalv.returncode}")
            jalv.stdin.write(text + "\n")
            jalv.stdin.flush()

        wait_for(lambda: {"tumbrix:audio_in_1", "tumbrix:audio_out_2"} <= set(jack.ports()), STEP_TIMEOUT, "jalv's ports", JackError)
        command("presets")
        wait_for(lambda: all(preset_uri(bundle, f) in said() for f in (QUIET, ODD)), STEP_TIMEOUT, "jalv's list of presets", JackError)
        listing = said()

        processes.start(["jack_metro", "-n", "metro", "-b", str(BPM), "-f", "1000", "-A", "0.5", "-D", str(CLICK_MS)],
                        env=jack.env, stdout=logs, stderr=subprocess.STDOUT)
        click = f"metro:{BPM}_bpm"
        wait_for(lambda: click in jack.ports(), STEP_TIMEOUT, "jack_metro's port", JackError)
        for target in ("tumbrix:audio_in_1", "tumbrix:audio_in_2"):
            jack.connect(click, target, error=JackError)

        takes = []
        for label, before in (("default", None), ("preset", lambda: command("preset " + preset_uri(bundle, QUIET)))):
            if before:
                before()
            time.sleep(1.0)  # the tails of what plays now build up (or those of the roll before fade out)
            take = os.path.join(scratch, f"{label}-{attempt}.wav")
            rec = processes.start(["jack_rec", "-f", take, "-d", str(SECONDS), "-b", "16",
                                   "tumbrix:audio_out_1", "tumbrix:audio_out_2", click],
                                  env=jack.env, stdout=logs, stderr=subprocess.STDOUT)
            try:
                rec.wait(timeout=SECONDS + STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise JackError("jack_rec did not finish")
            if rec.returncode != 0 or not os.path.exists(take):
                raise JackError(f"jack_rec failed with {rec.returncode}")
            takes.append(take)
        if jalv.poll() is not None:
            raise JackError(f"jalv exited early with {jalv.returncode}")
        return listing, takes
    finally:
        processes.stop_all()
        if jack is not None:
            jack.remove_leftovers()
        logs.close()


def values_sent(dump):
    """The values the plug-in sent the host, by parameter, from jalv's dump of its patch:Set messages."""
    values = {}
    for message in re.findall(r"## Plugin => UI.*?##\n(.*?)(?=\n## |\Z)", dump, re.S):
        found = re.search(rf"patch:property <{re.escape(URI)}:(\w+)>.*?patch:value\s+\"([-+0-9.eE]+)\"", message, re.S)
        if "patch:Set" in message and found:
            values[found.group(1)] = float(found.group(2))
    return values


def gtk_session(scratch, env, bundle, attempt):
    """jalv.gtk3 started with the Odd preset; returns the values the plug-in reports."""
    processes = Processes()
    logs = open(os.path.join(scratch, f"gtk-{attempt}.log"), "w")
    jack = None
    out_path = os.path.join(scratch, f"jalv-gtk-{attempt}.txt")
    try:
        jack = JackServer(processes, f"tumbrix-presets-gtk-{os.getpid()}-{attempt}", RATE, 256, env, logs)
        jack.wait_until_running(error=JackError)
        _, display = start_xvfb(processes, error=JackError)
        with open(out_path, "w") as out:
            jalv = processes.start(["stdbuf", "-oL", "jalv.gtk3", "--generic-ui", "--no-menu", "--dump", "--exact-jack-name", "--jack-name", "tumbrix",
                                    "--preset", preset_uri(bundle, ODD), URI],
                                   env=dict(jack.env, DISPLAY=display), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

        def sent():
            if jalv.poll() is not None:
                raise JackError(f"jalv.gtk3 exited early with {jalv.returncode}")
            with open(out_path) as f:
                values = values_sent(f.read())
            return values if {"roll", "wild", "twin"} <= set(values) else None

        return wait_for(sent, STEP_TIMEOUT, "the plug-in's values in jalv.gtk3's dump", JackError)
    finally:
        processes.stop_all()
        if jack is not None:
            jack.remove_leftovers()
        logs.close()


def with_attempts(step, *arguments):
    for attempt in range(1, ATTEMPTS + 1):
        try:
            return step(*arguments, attempt)
        except JackError as error:
            print(f"jalv_presets: {step.__name__}, attempt {attempt}: {error}", file=sys.stderr)
            for name in sorted(os.listdir(arguments[0])):
                if name.endswith(f"-{attempt}.log") or name.endswith(f"-{attempt}.txt"):
                    with open(os.path.join(arguments[0], name)) as log:
                        sys.stderr.write(f"--- {name}:\n" + log.read()[-2000:])
    sys.exit(f"jalv_presets: {step.__name__}: the JACK session failed {ATTEMPTS} times")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    plugin = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    cli = os.path.join(build, "cli", "tumbrix-cli")
    for needed in (plugin, cli):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing; build first")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("jalv_presets: terminated"))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.makedirs(os.path.join(home, ".lv2"))
        os.symlink(os.path.abspath(plugin), os.path.join(home, ".lv2", "Tumbrix.lv2"))
        bundle = export_favourites(os.path.abspath(cli), home)
        env = dict(without_display(), HOME=home,
                   LV2_PATH=":".join([os.path.join(home, ".lv2")] + [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))
        failures += check_listings(bundle, env)

        listing, (before, after) = with_attempts(console_session, scratch, env, bundle)
        for f in (QUIET, ODD):
            if f"{preset_uri(bundle, f)} ({f['name']})" not in listing:
                failures.append(f"jalv's presets command does not list {f['name']!r} by its name:\n{listing}")
        tail_before, peak_before = tail_share(before)
        tail_after, peak_after = tail_share(after)
        print(f"jalv_presets: jalv's preset command loaded {QUIET['name']!r}: the tail between the clicks went from "
              f"{tail_before:.3f} to {tail_after:.4f} of the energy (peaks {peak_before:.3f}, {peak_after:.3f})")
        if peak_before < 0.01 or peak_after < 0.01:
            failures.append("the output is silent")
        if tail_before < 0.05:
            failures.append(f"no tail at the default roll ({tail_before:.4f}): the check cannot tell the rolls apart")
        if tail_after > 0.01:
            failures.append(f"a tail after the preset ({tail_after:.4f}): not roll {QUIET['roll']}, which has none")

        values = with_attempts(gtk_session, scratch, env, bundle)
        print(f"jalv_presets: jalv.gtk3 started with {ODD['name']!r}; the plug-in reports {values}")
        expected = {"roll": float(ODD["roll"]), "wild": ODD["wild"], "twin": 1.0 if ODD["twin"] == "on" else 0.0}
        for key, value in expected.items():
            if values.get(key) != value:
                failures.append(f"the plug-in reports {key} {values.get(key)} after the preset, not the favourite's {value}")
    finish(failures, "jalv_presets: the exported LV2 presets are listed by lv2info and jalv, jalv's preset command plays the "
                     "favourite's roll, and the plug-in holds the favourite's roll, wild and twin after jalv.gtk3 loads the other")


if __name__ == "__main__":
    main()
