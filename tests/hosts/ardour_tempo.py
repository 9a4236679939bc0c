#!/usr/bin/env python3
"""Debian's Ardour, headless (ardour7-lua) on a dummy JACK server started here, at 90 bpm: two tracks,
one with the built LV2 and one with the VST3, each playing roll 2387 with TWIN DICE off (FILTER, then
ECHO a quarter note) on its live input. jack_metro clicks into both; jack_rec records their outputs,
first while the transport rolls, then while it is stopped. In every take the first echo must follow
each click by a quarter note at 90 bpm, 2/3 s: an LV2 host sends its tempo only with a change of
position (Ardour every block while rolling, none while stopped), so the plug-in plays the tempo it
was last given.

The Lua script and this one take turns through files in the scratch folder; every wait is bounded. JACK
runs in synchronous mode, so that no cycle of a late client's audio is lost. A run in which jackd2
dropped Ardour is tried again (JackDropped says why that happens).

Usage: ardour_tempo.py BUILD_DIR"""

import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import REC_BUFFER, JackServer, Processes, check_recording, echo_repeats, read_wav, wait_for, without_display  # noqa: E402

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
PERIOD = 1024
BPM = 90
ROLL = 2387
QUARTER = 60.0 / BPM
TOLERANCE = 0.005  # seconds
CLICK_BPM = 25  # a click every 2.4 s, whose echoes have died down before the next
TAKE_SECONDS = 7
JACK_TIMEOUT_MS = 10000  # a client late by less is waited for, not dropped
STEP_TIMEOUT = 60

LUA = """
-- Said at once: the other side reads these lines while the script runs.
local function say(text) print(text) io.stdout:flush() end

AudioEngine:set_backend("JACK", "", "")
if AudioEngine:start(false) ~= 0 or not AudioEngine:running() then say("CHECK engine not running") quit() end

local function wait_for(name)
  for _ = 1, 1200 do
    local f = io.open("@DIR@/" .. name, "r")
    if f then f:close() return true end
    ARDOUR.LuaAPI.usleep(50000)
  end
  say("CHECK no " .. name) close_session() quit()
end

local function set_named(proc, values)
  local au = proc:to_automatable()
  local done = 0
  for param in au:all_automatable_params():iter() do
    local ac = au:automation_control(param, false)
    local v = values[ac:name()]
    if v ~= nil then ac:set_value(v, PBD.GroupControlDisposition.NoGroup) done = done + 1 end
  end
  return done
end

create_session("@DIR@/session", "tempo", @RATE@)
if not Session then say("CHECK no session") quit() end
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(@BPM@, @BPM@, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
say("CHECK tempo " .. Temporal.TempoMap.read():tempo_at(Temporal.timepos_t(0)):note_types_per_minute())

local formats = { { "LV2", "@URI@", ARDOUR.PluginType.LV2, { ["property-@URI@:roll"] = @ROLL@, ["property-@URI@:twin"] = 0 } },
                  { "VST3", "Tumbrix", ARDOUR.PluginType.VST3, { ["Roll"] = @VST3ROLL@, ["Twin dice"] = 0 } } }
for _, f in ipairs(formats) do
  local track = Session:new_audio_track(2, 2, nil, 1, f[1], -1, ARDOUR.TrackMode.Normal, true):front()
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, f[2], f[3], "")
  if plugin:isnil() then say("CHECK plug-in not found " .. f[1]) quit() end
  say("CHECK insert " .. f[1] .. " " .. track:add_processor_by_index(plugin, 0, nil, true))
  say("CHECK set " .. f[1] .. " " .. set_named(plugin, f[4]))
  -- The live input plays through the plug-in whether the transport rolls or not.
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  track:input():disconnect_all(nil)
end
say("CHECK ready")

wait_for("roll")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 100 do if Session:transport_rolling() then break end ARDOUR.LuaAPI.usleep(50000) end
say("CHECK rolling " .. tostring(Session:transport_rolling()))

wait_for("stop")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 100 do if not Session:transport_rolling() then break end ARDOUR.LuaAPI.usleep(50000) end
say("CHECK stopped " .. tostring(not Session:transport_rolling()))

wait_for("quit")
close_session()
say("CHECK done")
"""


ATTEMPTS = 3


class JackDropped(RuntimeError):
    """jackd2 dropped Ardour after reading a request torn between two of its threads ("CheckSize error"
    in the server's log): as Ardour starts a session it asks for JACK's timebase on one thread while
    another makes its own server call, and on a loaded machine the two now and then meet. Only that
    is tried again."""


class Lines:
    """Ardour's output, line by line as it comes, read on a thread of its own."""

    def __init__(self, stream, log):
        self.queue = queue.Queue()
        self.seen = []
        self.log = log
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.log.write(line)
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def wait_for(self, prefix, timeout=STEP_TIMEOUT):
        """The first line that starts with prefix; fails when Ardour ends or the time is up."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"timed out waiting for Ardour's '{prefix}'")
            if line is None:
                raise RuntimeError(f"Ardour ended before '{prefix}'")
            self.seen.append(line)
            if line.startswith(prefix):
                return line
            if line.startswith("CHECK") and not line.startswith(("CHECK tempo", "CHECK insert", "CHECK set")):
                raise RuntimeError(f"Ardour said '{line}' before '{prefix}'")


def track_ports(jack):
    """The two tracks' JACK ports (Ardour's names hold spaces, so jack_lsp is read line by line), once
    all eight are there."""
    listed = subprocess.run(["jack_lsp"], env=jack.env, capture_output=True, text=True, timeout=STEP_TIMEOUT).stdout
    ports = [p for p in listed.splitlines() if re.search(r":(LV2|VST3)/audio_(in|out) [12]$", p)]
    return ports if len(ports) == 8 else None


def run(release, scratch):
    """Runs the session once; returns {(format, transport): [first-echo delays]} and Ardour's lines."""
    home = os.path.join(scratch, "home")
    for kind, bundle in ((".lv2", "LV2/Tumbrix.lv2"), (".vst3", "VST3/Tumbrix.vst3")):
        os.makedirs(os.path.join(home, kind), exist_ok=True)
        link = os.path.join(home, kind, os.path.basename(bundle))
        if not os.path.lexists(link):
            os.symlink(os.path.abspath(os.path.join(release, bundle)), link)
    env = dict(without_display(), HOME=home, JACK_NO_START_SERVER="1",
               LV2_PATH=":".join([os.path.join(home, ".lv2")] + [d for d in ("/usr/lib/lv2",) if os.path.isdir(d)]))
    scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", os.path.join(home, ".vst3", "Tumbrix.vst3")],
                          env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True, text=True,
                          timeout=STEP_TIMEOUT)
    if "Found Plugin: Tumbrix" not in scan.stdout + scan.stderr:
        raise RuntimeError(f"Ardour's VST3 scanner did not find Tumbrix:\n{scan.stdout}{scan.stderr}")

    script = LUA
    for key, value in {"@DIR@": scratch, "@RATE@": str(RATE), "@BPM@": str(BPM), "@URI@": URI, "@ROLL@": str(ROLL),
                       "@VST3ROLL@": repr((ROLL - 1) / 9998)}.items():
        script = script.replace(key, value)
    path = os.path.join(scratch, "tempo.lua")
    with open(path, "w") as f:
        f.write(script)

    log = open(os.path.join(scratch, "ardour-tempo.log"), "w")
    processes = Processes()
    jack = JackServer(processes, f"tumbrix-tempo-{os.getpid()}", RATE, PERIOD, env, log, synchronous=True,
                      timeout_ms=JACK_TIMEOUT_MS)
    lua = None
    try:
        jack.wait_until_running()
        lua = subprocess.Popen(["ardour7-lua", path], env=jack.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        lines = Lines(lua.stdout, log)
        lines.wait_for("CHECK ready")
        for expected in (f"CHECK tempo {BPM}.0", "CHECK insert LV2 0", "CHECK insert VST3 0", "CHECK set LV2 2", "CHECK set VST3 2"):
            if expected not in lines.seen:
                raise RuntimeError(f"no '{expected}' from Ardour: {lines.seen}")

        ports = wait_for(lambda: track_ports(jack), STEP_TIMEOUT, "the tracks' ports")
        port = {re.search(r":(\w+)/audio_(\w+) (\d)$", p).groups(): p for p in ports}
        processes.start(["jack_metro", "-n", "metro", "-b", str(CLICK_BPM), "-f", "1000", "-A", "0.5", "-D", "10"],
                        env=jack.env, stdout=log, stderr=subprocess.STDOUT)
        click = f"metro:{CLICK_BPM}_bpm"
        wait_for(lambda: click in jack.ports(), STEP_TIMEOUT, "jack_metro's port")
        for kind in ("LV2", "VST3"):
            for side in "12":
                jack.connect(click, port[(kind, "in", side)])

        results = {}
        for transport, signal_file, answer in (("rolling", "roll", "CHECK rolling"), ("stopped", "stop", "CHECK stopped")):
            open(os.path.join(scratch, signal_file), "w").close()
            if lines.wait_for(answer) != answer + " true":
                raise RuntimeError(f"the transport is not {transport}")
            time.sleep(0.5)  # the echo settles on its tempo
            take = os.path.join(scratch, f"{transport}.wav")
            rec_log = os.path.join(scratch, f"jack_rec-{transport}.log")
            with open(rec_log, "w") as rec_out:
                rec = processes.start(["jack_rec", "-f", take, "-d", str(TAKE_SECONDS), "-b", "16", "-B", str(REC_BUFFER),
                                       port[("LV2", "out", "1")], port[("VST3", "out", "1")], click],
                                      env=jack.env, stdout=rec_out, stderr=subprocess.STDOUT)
                rec.wait(timeout=TAKE_SECONDS + STEP_TIMEOUT)
            check_recording(rec, rec_log)
            (lv2, vst3, dry), rate = read_wav(take)
            results[("LV2", transport)] = echo_repeats(dry, lv2, rate)
            results[("VST3", transport)] = echo_repeats(dry, vst3, rate)
        open(os.path.join(scratch, "quit"), "w").close()
        lines.wait_for("CHECK done")
        return results
    except RuntimeError as error:
        log.flush()
        with open(log.name, errors="replace") as f:
            if "CheckSize error" in f.read():
                raise JackDropped(f"jackd2 dropped Ardour ({error})") from error
        raise
    finally:
        if lua is not None:
            try:
                lua.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            if lua.poll() is None:
                os.killpg(lua.pid, signal.SIGKILL)
                lua.wait(timeout=10)
        processes.stop_all()
        jack.remove_leftovers()
        log.close()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    release = os.path.join(build, "Tumbrix_artefacts", "Release")
    for bundle in ("LV2/Tumbrix.lv2", "VST3/Tumbrix.vst3"):
        if not os.path.isdir(os.path.join(release, bundle)):
            sys.exit(f"{bundle} is missing; build first")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ardour_tempo: terminated"))
    results = None
    for attempt in range(1, ATTEMPTS + 1):
        with tempfile.TemporaryDirectory() as scratch:
            try:
                results = run(release, scratch)
                break
            except JackDropped as error:
                print(f"ardour_tempo: attempt {attempt}: {error}; trying again", file=sys.stderr)
            except RuntimeError as error:
                with open(os.path.join(scratch, "ardour-tempo.log"), errors="replace") as log:
                    sys.stderr.write(log.read()[-4000:])
                sys.exit(f"ardour_tempo: {error}")
    if results is None:
        sys.exit(f"ardour_tempo: jackd2 dropped Ardour {ATTEMPTS} times")
    failures = []
    for (kind, transport), repeats in sorted(results.items()):
        shown = ", ".join(f"{r:.4f}" for r in repeats)
        print(f"ardour_tempo: {kind}, transport {transport}: first echo {shown} s after the clicks")
        if len(repeats) < 2:
            failures.append(f"{kind}, {transport}: only {len(repeats)} clicks measured")
        elif any(abs(r - QUARTER) > TOLERANCE for r in repeats):
            failures.append(f"{kind}, {transport}: the echo repeats after {shown} s, not {QUARTER:.4f} s (a quarter at {BPM} bpm)")
    if failures:
        for failure in failures:
            print("FAIL: " + failure, file=sys.stderr)
        sys.exit(1)
    print(f"ardour_tempo: at {BPM} bpm the LV2 and the VST3 repeat a quarter note, {QUARTER:.3f} s, with the transport rolling and stopped")


if __name__ == "__main__":
    main()
