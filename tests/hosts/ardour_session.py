#!/usr/bin/env python3
"""Debian's Ardour, headless (ardour7-lua) on its own dummy audio backend, hosts the built LV2 and
VST3 on a stereo track: one process inserts both, sets non-default values, rolls the transport and saves
the session; a second process loads the session and must find both plug-ins with their values. A third
loads a session saved by the last build without LEVEL MATCH: both plug-ins come back with its five values
and LEVEL MATCH off.
In the first process Roll is an integer (1233.6 set there is shown and saved as 1234), and beside the
plug-ins a minimal LV2 not built on the framework (announcer.lv2, compiled here) tells Ardour its value
as it starts, as Tumbrix does: Ardour 7.3 shows neither, reading the messages but showing a parameter's
value only once it set it itself. Should Ardour show the announcer's value, it must show Tumbrix's too.
The processes need no audio from outside, so they run without JACK: on a dummy JACK server, a loaded
machine now and then made jackd2 read a request torn between two of Ardour's threads while it loaded a
session ("CheckSize error" in the server's log, then "Unknown request"), and the server dropped Ardour.
Ardour also sees no X server (host_session.without_display). A run whose engine stalls is still tried
again.

Usage: ardour_session.py BUILD_DIR"""

import base64
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_session import finish, without_display  # noqa: E402

URI = "https://quorvel.example/plugins/tumbrix"
RATE = 48000
STEP_TIMEOUT = 60
ATTEMPTS = 3
ENGINE_TROUBLE = re.compile(r"Segmentation fault|engine not running|engine stalled", re.I)

# Values to set, as each format exposes them: the LV2 parameters in plain units, the VST3 ones normalised
# (Ardour's VST3 controls run 0 to 1). Different values for the two, so a swap shows.
LV2_VALUES = {"roll": 1234, "wild": 0.25, "mix": 0.6, "out": -3.0, "twin": 0.0}
# Roll as set in Ardour: an integer parameter, which Ardour rounds, showing and sending roll 1234.
LV2_ROLL_SET = 1233.6
VST3_PLAIN = {"Roll": 4321, "Wild": 0.75, "Mix": 0.4, "Output": 6.0, "Twin dice": 0.0}
# The second process moves one value of each, so what it saves is the reloaded plug-ins' own state.
NEW_MIX = 0.9
NEW_WILD = 0.1


def vst3_normalised(name, plain):
    low, high = {"Roll": (1, 9999), "Wild": (0, 1), "Mix": (0, 1), "Output": (-24, 12), "Twin dice": (0, 1)}[name]
    return (plain - low) / (high - low)


# A check that cannot go on stops with error(): ardour7-lua's quit() ends the process only once the
# script has run to its end, so everything after it would still run on what was not there.
LUA_COMMON = """
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend:isnil() then print("CHECK no dummy backend") error("stopped", 0) end
backend:set_device_name("Silence")
backend:set_sample_rate(@RATE@)
backend:set_buffer_size(1024)
if AudioEngine:start(false) ~= 0 or not AudioEngine:running() then print("CHECK engine not running") error("stopped", 0) end

function dump(track)
  for i = 0, 7 do
    local proc = track:nth_plugin(i)
    if proc:isnil() then break end
    local kind = proc:to_insert():plugin(0):get_info().type
    local au = proc:to_automatable()
    for param in au:all_automatable_params():iter() do
      local ac = au:automation_control(param, false)
      print(string.format("CHECK value %d %d %s %.9g", i, kind, ac:name(), ac:get_value()))
    end
  end
end

-- Rolls until the engine has played the given number of samples, at most ten seconds: a stalled engine
-- would reach no plug-in.
function roll_for(samples)
  local start = Session:transport_sample()
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  for _ = 1, 100 do
    if Session:transport_sample() - start >= samples then return Session:transport_sample() - start end
    ARDOUR.LuaAPI.usleep(100000)
  end
  print("CHECK engine stalled")
  close_session()
  error("stopped", 0)
end

function set_named(proc, values)
  local au = proc:to_automatable()
  local done = 0
  for param in au:all_automatable_params():iter() do
    local ac = au:automation_control(param, false)
    local v = values[ac:name()]
    if v ~= nil then ac:set_value(v, PBD.GroupControlDisposition.NoGroup) done = done + 1 end
  end
  return done
end
"""

LUA_CREATE = LUA_COMMON + """
function shown(label, proc)
  local au = proc:to_automatable()
  for param in au:all_automatable_params():iter() do
    local ac = au:automation_control(param, false)
    print(string.format("CHECK shown %s %s %.9g %s", label, ac:name(), ac:get_value(), tostring(ac:desc().integer_step)))
  end
end

create_session("@DIR@", "tumbrix", @RATE@)
if not Session then print("CHECK no session") error("stopped", 0) end
local track = Session:new_audio_track(2, 2, nil, 1, "Dice", -1, ARDOUR.TrackMode.Normal, true):front()
local lv2 = ARDOUR.LuaAPI.new_plugin(Session, "@URI@", ARDOUR.PluginType.LV2, "")
local vst = ARDOUR.LuaAPI.new_plugin(Session, "Tumbrix", ARDOUR.PluginType.VST3, "")
local announcer = ARDOUR.LuaAPI.new_plugin(Session, "@ANNOUNCER@", ARDOUR.PluginType.LV2, "")
if lv2:isnil() or vst:isnil() or announcer:isnil() then print("CHECK plug-in not found") error("stopped", 0) end
print("CHECK insert lv2 " .. track:add_processor_by_index(lv2, 0, nil, true))
print("CHECK insert vst3 " .. track:add_processor_by_index(vst, 1, nil, true))
print("CHECK insert announcer " .. track:add_processor_by_index(announcer, 2, nil, true))
local rolled = roll_for(@RATE@ // 2)
-- What Ardour shows of the LV2s after they have run, before anything was set.
shown("inserted", lv2)
shown("announcer", announcer)
print("CHECK set lv2 " .. set_named(lv2, {@LV2@}))
print("CHECK set vst3 " .. set_named(vst, {@VST3@}))
rolled = rolled + roll_for(@RATE@)
shown("set", lv2)
print(string.format("CHECK rolled %d", rolled))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
print("CHECK save " .. Session:save_state("", false, false, false, false, false))
close_session()
print("CHECK done")
"""

LUA_LOAD = LUA_COMMON + """
load_session("@DIR@", "tumbrix")
if not Session then print("CHECK no session") error("stopped", 0) end
local track = Session:route_by_name("Dice")
if track:isnil() then print("CHECK no track") error("stopped", 0) end
print("CHECK set lv2 " .. set_named(track:nth_plugin(0), {["property-@URI@:mix"] = @NEWMIX@}))
print("CHECK set vst3 " .. set_named(track:nth_plugin(1), {["Wild"] = @NEWWILD@}))
roll_for(@RATE@ // 2)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
dump(track)
print("CHECK save " .. Session:save_state("", false, false, false, false, false))
close_session()
print("CHECK done")
"""


# The session the last build without LEVEL MATCH saved with the values above (first process only).
BEFORE_LEVEL_MATCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sessions", "before-level-match")
# The folders Ardour keeps in a session, empty in that copy (git keeps no empty folder).
SESSION_FOLDERS = ("peaks", "dead", "externals", "export", "analysis", "plugins",
                   "interchange/session/audiofiles", "interchange/session/midifiles")

LUA_LOAD_OLD = LUA_COMMON + """
load_session("@DIR@", "tumbrix")
if not Session then print("CHECK no session") error("stopped", 0) end
local track = Session:route_by_name("Dice")
if track:isnil() then print("CHECK no track") error("stopped", 0) end
print("CHECK set lv2 " .. set_named(track:nth_plugin(0), {["property-@URI@:mix"] = @NEWMIX@}))
roll_for(@RATE@ // 2)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
dump(track)
print("CHECK save " .. Session:save_state("", false, false, false, false, false))
close_session()
print("CHECK done")
"""


# A minimal LV2 plug-in not built on the framework, which tells its host its one value (42) as it
# starts and when asked: what Ardour shows of it says whether Ardour shows an LV2's own values.
ANNOUNCER = "urn:tumbrix-check:announcer"
ANNOUNCER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "announcer.lv2")
ANNOUNCED = 42.0


def build_announcer(bundle):
    os.makedirs(bundle, exist_ok=True)
    for name in ("manifest.ttl", "announcer.ttl"):
        shutil.copy(os.path.join(ANNOUNCER_SOURCE, name), bundle)
    subprocess.run(["cc", "-std=c11", "-O2", "-shared", "-fPIC", "-o", os.path.join(bundle, "announcer.so"),
                    os.path.join(ANNOUNCER_SOURCE, "announcer.c")], check=True, timeout=STEP_TIMEOUT)


def shown_values(out, label):
    """What the first process printed of one plug-in's values: {name: (value, integer)}."""
    return {name: (float(value), integer == "true")
            for name, value, integer in re.findall(rf"^CHECK shown {label} (.+) (\S+) (true|false)$", out, re.M)}


def envelope(data):
    """The parameters in the framework's binary XML envelope ("VC2!", little-endian size, XML)."""
    start = data.find(b"VC2!")
    if start < 0:
        raise ValueError("no framework state in the plug-in's chunk")
    length = int.from_bytes(data[start + 4 : start + 8], "little")
    xml = ElementTree.fromstring(bytes(data[start + 8 : start + 8 + length]).rstrip(b"\0").decode())
    return {p.get("id"): float(p.get("value")) for p in xml.iter("PARAM")}


def vst3_state(directory):
    """The parameter values in the VST3 insert's state chunk that Ardour saved (standard base 64)."""
    root = ElementTree.parse(os.path.join(directory, "tumbrix.ardour")).getroot()
    processor = next(p for p in root.iter("Processor") if p.get("type") == "vst3")
    return envelope(base64.b64decode(processor.find("vst3").find("chunk").text))


def lv2_state(directory):
    """The parameter values in the state that Ardour last saved for the session's LV2 insert, and the
    name of its state folder. The state is the framework's: a base-64 memory block (JUCE's own alphabet,
    six bits at a time, lowest bit first) holding its binary XML envelope ("VC2!", size, XML)."""
    root = ElementTree.parse(os.path.join(directory, "tumbrix.ardour")).getroot()
    processor = next(p for p in root.iter("Processor") if p.get("type") == "lv2" and p.get("unique-id") == URI)
    folder = processor.find("lv2").get("state-dir")
    with open(os.path.join(directory, "plugins", processor.get("id"), folder, "state.ttl")) as f:
        encoded = re.search(r':StateString>\s+"([^"]+)"', f.read()).group(1)
    size, _, text = encoded.partition(".")
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    data, bit = bytearray(int(size)), 0
    for char in text:
        value = alphabet.index(char)
        for b in range(6):
            if bit < len(data) * 8 and (value >> b) & 1:
                data[bit // 8] |= 1 << (bit % 8)
            bit += 1
    return folder, envelope(data)


def same_values(got, expected):
    """The parameters hold single-precision values; 0.6 comes back as 0.6000000238418579."""
    return set(got) == set(expected) and all(abs(got[k] - v) <= 1e-6 * max(1.0, abs(v)) for k, v in expected.items())


def lua_table(values):
    return ", ".join(f'["{k}"] = {v!r}' for k, v in values.items())


def session_run(env, scratch, script, name, attempt, timeout=STEP_TIMEOUT):
    """Runs one ardour7-lua process on Ardour's own dummy backend, for at most `timeout` seconds; returns
    its output, or None when its engine failed."""
    path = os.path.join(scratch, f"{name}.lua")
    with open(path, "w") as f:
        f.write(script)
    lua = None
    try:
        lua = subprocess.Popen(["ardour7-lua", path], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            out, _ = lua.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(lua.pid, signal.SIGKILL)
            out, _ = lua.communicate(timeout=10)
            out += "\nCHECK timed out"
        with open(os.path.join(scratch, f"{name}-{attempt}.log"), "w") as f:
            f.write(out)
        # A deterministic fault fails every attempt; a stalled engine or a signal may not come again.
        if "CHECK done" not in out and (ENGINE_TROUBLE.search(out) or lua.returncode < 0):
            print(f"ardour_session: {name}, attempt {attempt}: engine error or signal "
                  f"(exit {lua.returncode}), trying again; its log ends:\n{out[-1500:]}", file=sys.stderr)
            return None
        return out
    finally:
        # Ardour runs in a process group of its own, so its helpers go with it.
        if lua is not None and lua.poll() is None:
            os.killpg(lua.pid, signal.SIGKILL)
            lua.wait(timeout=10)


def run_with_retry(env, scratch, script, name, before=None, timeout=STEP_TIMEOUT):
    for attempt in range(1, ATTEMPTS + 1):
        if before:
            before()
        out = session_run(env, scratch, script, name, attempt, timeout)
        if out is not None and "CHECK done" not in out:
            # A step that stopped (a plug-in not found, no session): nothing after it can be read.
            sys.exit(f"ardour_session: {name}: Ardour's process stopped before its end; its log ends:\n{out[-4000:]}")
        if out is not None:
            return out
    sys.exit(f"ardour_session: {name}: the engine failed {ATTEMPTS} times")


def built_release(build):
    """The build's folder of release bundles, once the LV2 and the VST3 are both there."""
    release = os.path.join(build, "Tumbrix_artefacts", "Release")
    for bundle in ("LV2/Tumbrix.lv2", "VST3/Tumbrix.vst3"):
        if not os.path.isdir(os.path.join(release, bundle)):
            sys.exit(f"{bundle} is missing; build first")
    return release


def home_with_bundles(scratch, release):
    """A HOME in the scratch folder whose ~/.lv2 and ~/.vst3 link to the built bundles."""
    home = os.path.join(scratch, "home")
    for kind, bundle in ((".lv2", "LV2/Tumbrix.lv2"), (".vst3", "VST3/Tumbrix.vst3")):
        os.makedirs(os.path.join(home, kind))
        os.symlink(os.path.abspath(os.path.join(release, bundle)), os.path.join(home, kind, os.path.basename(bundle)))
    return home


def scan_vst3(home, env, check):
    """Runs Ardour's VST3 scanner on the linked bundle, as the application does on a rescan, so that
    the sessions find the VST3 in its cache. Ardour takes the cache only when it is newer than the
    module in whole seconds, and the scanner dates it to the second it runs in: scanning within the
    second the module was linked (a check run straight after a build) would leave the VST3 unknown."""
    bundle = os.path.join(home, ".vst3", "Tumbrix.vst3")
    module = os.path.join(bundle, "Contents", "x86_64-linux", "Tumbrix.so")
    while time.time() < int(os.stat(module).st_mtime) + 1:
        time.sleep(0.05)
    scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", bundle], env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"),
                          capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if "Found Plugin: Tumbrix" not in scan.stdout + scan.stderr:
        sys.exit(f"{check}: Ardour's VST3 scanner did not find Tumbrix:\n{scan.stdout}{scan.stderr}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    release = built_release(build)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ardour_session: terminated"))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        home = home_with_bundles(scratch, release)
        env = dict(without_display(), HOME=home,
                   LV2_PATH=":".join([os.path.join(home, ".lv2")] +
                                     [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))
        scan_vst3(home, env, "ardour_session")
        # What the scanner read from the VST3 itself: an effect, with the kinds of effect it holds.
        caches = glob.glob(os.path.join(home, ".cache", "ardour7", "vst", "*.v3i"))
        infos = [i for c in caches for i in ElementTree.parse(c).getroot().iter("VST3Info") if i.get("name") == "Tumbrix"]
        category = infos[0].get("category", "").split("|") if infos else []
        if category != ["Fx", "Modulation", "Delay", "Reverb", "Distortion", "Filter"]:
            failures.append(f"the VST3's category as Ardour's scanner read it: {category}")

        directory = os.path.join(scratch, "session")
        build_announcer(os.path.join(home, ".lv2", "announcer.lv2"))
        subst = {"@DIR@": directory, "@RATE@": str(RATE), "@URI@": URI, "@ANNOUNCER@": ANNOUNCER,
                 "@LV2@": lua_table({f"property-{URI}:{k}": v for k, v in dict(LV2_VALUES, roll=LV2_ROLL_SET).items()}),
                 "@NEWMIX@": repr(NEW_MIX), "@NEWWILD@": repr(NEW_WILD), "@VST3@": lua_table({k: vst3_normalised(k, v) for k, v in VST3_PLAIN.items()})}
        create, load, load_old = LUA_CREATE, LUA_LOAD, LUA_LOAD_OLD
        for key, value in subst.items():
            create, load, load_old = create.replace(key, value), load.replace(key, value), load_old.replace(key, value)

        out = run_with_retry(env, scratch, create, "create", lambda: shutil.rmtree(directory, ignore_errors=True))
        for expected in ("CHECK insert lv2 0", "CHECK insert vst3 0", "CHECK set lv2 5", "CHECK set vst3 5",
                         "CHECK save 0", "CHECK done"):
            if expected not in out:
                failures.append(f"first process: no '{expected}'")
        if "CHECK insert announcer 0" not in out:
            failures.append("first process: the announcer was not inserted")
        # Roll is an integer in Ardour: 1233.6 set there is shown, and played and saved, as 1234.
        roll = shown_values(out, "set").get(f"property-{URI}:roll")
        print(f"ardour_session: Roll set to {LV2_ROLL_SET} in Ardour; Ardour shows (value, integer) {roll}")
        if roll != (float(LV2_VALUES["roll"]), True):
            failures.append(f"Ardour shows Roll set to {LV2_ROLL_SET} as {roll}, not as the integer {LV2_VALUES['roll']}")
        # What Ardour shows of an LV2's values that it has not set: the plug-in tells them as it starts.
        inserted = {name.rpartition(":")[2]: value for name, (value, _) in shown_values(out, "inserted").items()
                    if name.startswith(f"property-{URI}:")}
        announced = shown_values(out, "announcer").get(f"property-{ANNOUNCER}#level", (None, False))[0]
        heard = "patch:Set for unknown property" in out
        print(f"ardour_session: after insertion Ardour shows the LV2's values as {inserted}, and the announcer's "
              f"{ANNOUNCED:g} as {announced} (Ardour {'read' if heard else 'did not read'} the announcer's messages)")
        defaults = {"roll": 7.0, "wild": 0.5, "mix": 1.0, "out": 0.0, "twin": 1.0, "match": 0.0}
        if announced == ANNOUNCED:
            if inserted != defaults:
                failures.append(f"Ardour shows a plug-in's own values, but the LV2's as {inserted}, not {defaults}")
        elif not (announced == 0.0 and heard):
            failures.append(f"the announcer's value {ANNOUNCED:g} shows as {announced}, and Ardour "
                            f"{'read' if heard else 'did not read'} its messages")
        rolled = re.search(r"CHECK rolled (-?\d+)", out)
        if not rolled or int(rolled.group(1)) < RATE // 2:
            failures.append(f"the transport did not roll: {rolled.group(0) if rolled else 'no report'}")
        if not os.path.exists(os.path.join(directory, "tumbrix.ardour")):
            sys.exit("ardour_session: no session file saved\n" + out[-4000:])
        first_folder, saved = lv2_state(directory)
        if not same_values(saved, dict(LV2_VALUES, match=0.0)):
            failures.append(f"the LV2 state saved by the first process holds {saved}, expected {LV2_VALUES}")
        first_vst3 = {"roll": VST3_PLAIN["Roll"], "wild": VST3_PLAIN["Wild"], "mix": VST3_PLAIN["Mix"],
                      "out": VST3_PLAIN["Output"], "twin": VST3_PLAIN["Twin dice"], "match": 0.0}
        if not same_values(vst3_state(directory), first_vst3):
            failures.append(f"the VST3 state saved by the first process holds {vst3_state(directory)}")

        out = run_with_retry(env, scratch, load, "load")
        values = {}
        for index, kind, name, value in re.findall(r"^CHECK value (\d+) (\d+) (.+) (\S+)$", out, re.M):
            values[(int(index), int(kind), name)] = float(value)
        # Ardour's plug-in types: 2 is LV2, 7 is VST3; the LV2 comes first on the track, as inserted.
        # Ardour shows an LV2 parameter's value only from the plug-in's own change messages, which
        # JUCE 7.0.5's LV2 wrapper does not send after a state restore; so the reloaded LV2's values are
        # read from the state that the reloaded instance itself saves, after one of them was moved.
        if not any(key[:2] == (0, 2) for key in values):
            failures.append("the reloaded session has no LV2 insert first on the track")
        second_folder, resaved = lv2_state(directory)
        expected = dict(LV2_VALUES, mix=NEW_MIX, match=0.0)
        if second_folder == first_folder:
            failures.append(f"the reloaded LV2 saved no new state (still {first_folder})")
        if not same_values(resaved, expected):
            failures.append(f"the reloaded LV2 holds {resaved}, expected {expected}")
        # Ardour restores a VST3's controls from its own session file too, so the values it shows are
        # checked, and then the state that the reloaded plug-in saves itself.
        shown = dict((k, vst3_normalised(k, v)) for k, v in VST3_PLAIN.items())
        shown["Wild"] = NEW_WILD
        for name, normalised in shown.items():
            got = values.get((1, 7, name))
            if got is None or abs(got - normalised) > 1e-6:
                failures.append(f"reloaded VST3 {name}: {got}, expected {normalised}")
        plain = {"roll": VST3_PLAIN["Roll"], "wild": NEW_WILD, "mix": VST3_PLAIN["Mix"], "out": VST3_PLAIN["Output"],
                 "twin": VST3_PLAIN["Twin dice"], "match": 0.0}
        if not same_values(vst3_state(directory), plain):
            failures.append(f"the reloaded VST3 holds {vst3_state(directory)}, expected {plain}")
        for expected_line in ("CHECK set lv2 1", "CHECK set vst3 1", "CHECK save 0", "CHECK done"):
            if expected_line not in out:
                failures.append(f"second process: no '{expected_line}'")
        if failures:
            sys.stderr.write(out[-4000:])

        # The session from before LEVEL MATCH, in a copy of its own.
        shutil.rmtree(directory)
        shutil.copytree(BEFORE_LEVEL_MATCH, directory)
        for folder in SESSION_FOLDERS:
            os.makedirs(os.path.join(directory, folder), exist_ok=True)
        _, old_lv2 = lv2_state(directory)
        old_vst3 = vst3_state(directory)
        if "match" in old_lv2 or "match" in old_vst3:
            failures.append("the session from before LEVEL MATCH already holds it")
        out = run_with_retry(env, scratch, load_old, "load-old")
        values = {}
        for index, kind, name, value in re.findall(r"^CHECK value (\d+) (\d+) (.+) (\S+)$", out, re.M):
            values[(int(index), int(kind), name)] = float(value)
        _, resaved = lv2_state(directory)
        if not same_values(resaved, dict(old_lv2, mix=NEW_MIX, match=0.0)):
            failures.append(f"the LV2 from before LEVEL MATCH reloads as {resaved}, expected {old_lv2} with match off")
        shown = dict((k, vst3_normalised(k, v)) for k, v in VST3_PLAIN.items())
        shown["Level match"] = 0.0
        for name, normalised in shown.items():
            got = values.get((1, 7, name))
            if got is None or abs(got - normalised) > 1e-6:
                failures.append(f"the VST3 from before LEVEL MATCH shows {name} {got}, expected {normalised}")
        if not same_values(vst3_state(directory), dict(old_vst3, match=0.0)):
            failures.append(f"the VST3 from before LEVEL MATCH reloads as {vst3_state(directory)}")
        for expected_line in ("CHECK set lv2 1", "CHECK save 0", "CHECK done"):
            if expected_line not in out:
                failures.append(f"third process: no '{expected_line}'")
        if failures:
            sys.stderr.write(out[-4000:])
    finish(failures, "ardour_session: Ardour inserted the LV2 and the VST3, rolled, saved, and a second process reloaded "
                     "both with their values; a session saved before LEVEL MATCH came back with its five values and it off")


if __name__ == "__main__":
    main()
