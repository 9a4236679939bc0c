#!/usr/bin/env python3
"""Debian's Ardour, headless (ardour7-lua) on its own dummy audio backend, at 90 bpm: two tracks, one with
the built LV2 and one with the VST3, each playing roll 2387 with TWIN DICE off (FILTER, then ECHO a
quarter note). On each track the plug-in sits between two small Lua processors of this check's own
(ardour-scripts): before it one plays a click into it every 2.4 s, after it the other keeps what it
plays, first while the transport rolls, then while it is stopped. In every take the first echo must
follow each click by a quarter note at 90 bpm, 2/3 s: an LV2 host sends its tempo only with a change of
position (Ardour every block while rolling, none while stopped), so the plug-in plays the tempo it was
last given.

The check needs no audio from outside Ardour, so it runs without JACK, as the session checks do: on a
dummy JACK server, a loaded machine now and then made jackd2 1.9.21 read two requests of Ardour's torn
into one ("CheckSize error" in the server's log), and the server dropped Ardour. As a session starts,
Ardour asks for JACK's timebase on its main thread while its auto-connect thread names a port (a JACK
property), and libjack writes both to its one socket to the server, in pieces, without a lock.
A run whose engine stalls is tried again, as the session checks' are.

Usage: ardour_tempo.py BUILD_DIR"""

import os
import re
import shutil
import signal
import sys
import tempfile
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ardour_session import LUA_COMMON, RATE, URI, built_release, home_with_bundles, run_with_retry, scan_vst3  # noqa: E402
from host_session import arrival, echo_repeats, finish, without_display  # noqa: E402

BPM = 90
ROLL = 2387
QUARTER = 60.0 / BPM
TOLERANCE = 0.005  # seconds
CLICK_PERIOD = int(2.4 * RATE)  # samples: the echoes of a click have died down before the next
TAKE_SECONDS = 7
RUN_TIMEOUT = 180  # the whole Ardour process: two takes of seven seconds, slower on a loaded machine
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour-scripts")

LUA = LUA_COMMON + """
create_session("@DIR@/session", "tempo", @RATE@)
if not Session then print("CHECK no session") error("stopped", 0) end
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(@BPM@, @BPM@, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
print("CHECK tempo " .. Temporal.TempoMap.read():tempo_at(Temporal.timepos_t(0)):note_types_per_minute())

local function shared(proc) return proc:to_insert():plugin(0):to_luaproc():shmem() end

local formats = { { "LV2", "@URI@", ARDOUR.PluginType.LV2, { ["property-@URI@:roll"] = @ROLL@, ["property-@URI@:twin"] = 0 } },
                  { "VST3", "Tumbrix", ARDOUR.PluginType.VST3, { ["Roll"] = @VST3ROLL@, ["Twin dice"] = 0 } } }
local clicks, taps = {}, {}
for i, f in ipairs(formats) do
  local track = Session:new_audio_track(2, 2, nil, 1, f[1], -1, ARDOUR.TrackMode.Normal, true):front()
  local click = ARDOUR.LuaAPI.new_luaproc(Session, "Tumbrix check click")
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, f[2], f[3], "")
  local tap = ARDOUR.LuaAPI.new_luaproc(Session, "Tumbrix check tap")
  if click:isnil() or plugin:isnil() or tap:isnil() then print("CHECK not found " .. f[1]) error("stopped", 0) end
  print(string.format("CHECK insert %s %d %d %d", f[1], track:add_processor_by_index(click, 0, nil, true),
                      track:add_processor_by_index(plugin, 1, nil, true), track:add_processor_by_index(tap, 2, nil, true)))
  print("CHECK set " .. f[1] .. " " .. set_named(plugin, f[4]))
  -- The track's processors play whether the transport rolls or not.
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  clicks[i], taps[i] = shared(click), shared(tap)
end

-- Each tap starts keeping before its click starts, so that the first burst comes within a block of the
-- take's start; the takes go to files, one per format.
local function take(label)
  for _, tap in ipairs(taps) do tap:atomic_set_int(1, 0) tap:atomic_set_int(0, @FRAMES@) end
  for _, click in ipairs(clicks) do click:atomic_set_int(0, @PERIOD@) end
  local full = false
  for _ = 1, 600 do
    full = true
    for _, tap in ipairs(taps) do full = full and tap:atomic_get_int(1) >= @FRAMES@ end
    if full then break end
    ARDOUR.LuaAPI.usleep(100000)
  end
  for _, click in ipairs(clicks) do click:atomic_set_int(0, 0) end
  if not full then print("CHECK engine stalled") close_session() error("stopped", 0) end
  for i, tap in ipairs(taps) do
    local samples, packed = tap:to_float(2):array(), {}
    for j = 1, @FRAMES@ do packed[j] = string.pack("<f", samples[j]) end
    local file = io.open("@DIR@/" .. formats[i][1] .. "-" .. label .. ".f32", "wb")
    file:write(table.concat(packed))
    file:close()
    tap:atomic_set_int(0, 0)
  end
  print("CHECK took " .. label)
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 100 do if Session:transport_rolling() then break end ARDOUR.LuaAPI.usleep(50000) end
print("CHECK rolling " .. tostring(Session:transport_rolling()))
take("rolling")

Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 100 do if not Session:transport_rolling() then break end ARDOUR.LuaAPI.usleep(50000) end
print("CHECK stopped " .. tostring(not Session:transport_rolling()))
take("stopped")

close_session()
print("CHECK done")
"""


def read_take(path):
    with open(path, "rb") as f:
        samples = array("f")
        samples.frombytes(f.read())
    return list(samples)


def clicks_of(out):
    """The click track of a take: the click processor's first burst began within a block of the take's
    start, where the output's loudest is the click as the effects before the echo shaped it (its echo
    is a quarter as loud), and came every period after that."""
    first = arrival(out, 0, RATE // 10)
    clicks = [0.0] * len(out)
    for start in range(first, len(out), CLICK_PERIOD):
        clicks[start] = 1.0
    return clicks


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    release = built_release(build)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ardour_tempo: terminated"))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        home = home_with_bundles(scratch, release)
        # Ardour finds Lua processors in its configuration's scripts folder.
        shutil.copytree(SCRIPTS, os.path.join(home, ".config", "ardour7", "scripts"))
        env = dict(without_display(), HOME=home,
                   LV2_PATH=":".join([os.path.join(home, ".lv2")] + [d for d in ("/usr/lib/lv2",) if os.path.isdir(d)]))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        scan_vst3(home, env, "ardour_tempo")

        script = LUA
        for key, value in {"@DIR@": scratch, "@RATE@": str(RATE), "@BPM@": str(BPM), "@URI@": URI, "@ROLL@": str(ROLL),
                           "@VST3ROLL@": repr((ROLL - 1) / 9998), "@FRAMES@": str(TAKE_SECONDS * RATE),
                           "@PERIOD@": str(CLICK_PERIOD)}.items():
            script = script.replace(key, value)
        out = run_with_retry(env, scratch, script, "tempo", lambda: shutil.rmtree(os.path.join(scratch, "session"), ignore_errors=True),
                             timeout=RUN_TIMEOUT)
        for expected in (f"CHECK tempo {BPM}.0", "CHECK insert LV2 0 0 0", "CHECK insert VST3 0 0 0", "CHECK set LV2 2",
                         "CHECK set VST3 2", "CHECK rolling true", "CHECK stopped true", "CHECK done"):
            if not re.search(rf"^{re.escape(expected)}$", out, re.M):
                failures.append(f"no '{expected}' from Ardour")
        results = {}
        for kind in ("LV2", "VST3"):
            for transport in ("rolling", "stopped"):
                path = os.path.join(scratch, f"{kind}-{transport}.f32")
                if os.path.exists(path):
                    take = read_take(path)
                    results[(kind, transport)] = echo_repeats(clicks_of(take), take, RATE) if max(map(abs, take)) > 0.01 else []
                else:
                    failures.append(f"{kind}, {transport}: no take")
        if failures:
            sys.stderr.write(out[-4000:])
    for (kind, transport), repeats in sorted(results.items()):
        shown = ", ".join(f"{r:.4f}" for r in repeats)
        print(f"ardour_tempo: {kind}, transport {transport}: first echo {shown} s after the clicks")
        if len(repeats) < 2:
            failures.append(f"{kind}, {transport}: only {len(repeats)} clicks measured")
        elif any(abs(r - QUARTER) > TOLERANCE for r in repeats):
            failures.append(f"{kind}, {transport}: the echo repeats after {shown} s, not {QUARTER:.4f} s (a quarter at {BPM} bpm)")
    finish(failures, f"ardour_tempo: at {BPM} bpm the LV2 and the VST3 repeat a quarter note, {QUARTER:.3f} s, with the transport rolling and stopped")


if __name__ == "__main__":
    main()
