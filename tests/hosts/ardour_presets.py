#!/usr/bin/env python3
"""The favourites exported as LV2 presets (tumbrix-cli favourites export, in a scratch HOME) in Debian's
Ardour, headless (ardour7-lua) on its own dummy audio backend: the LV2 on a stereo track lists both
presets by their names, loads one by its name, rolls, and saves the session; the state the plug-in
itself saved must hold that favourite's roll, wild and twin, with mix, output and LEVEL MATCH at their defaults.
(Ardour's VST3 preset loading has the fault the README names, so the .vstpreset files are proven
through the framework's hosting, in make host-check.)
It needs no audio from outside, so it runs without JACK, as the session checks do; Ardour is run, tried
again when its engine stalls, and stopped by ardour_session.py's own functions.

Usage: ardour_presets.py BUILD_DIR"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ardour_session import LUA_COMMON, RATE, URI, lv2_state, run_with_retry, same_values  # noqa: E402
from host_session import finish, without_display  # noqa: E402

STEP_TIMEOUT = 60
FAVOURITES = [
    {"name": "Quiet", "roll": 1465, "wild": 0.5, "twin": "on"},
    {"name": "Odd one", "roll": 4321, "wild": 0.25, "twin": "off"},
]
LOADED = FAVOURITES[1]

LUA_PRESETS = LUA_COMMON + """
create_session("@DIR@", "tumbrix", @RATE@)
if not Session then print("CHECK no session") error("stopped", 0) end
local track = Session:new_audio_track(2, 2, nil, 1, "Dice", -1, ARDOUR.TrackMode.Normal, true):front()
local lv2 = ARDOUR.LuaAPI.new_plugin(Session, "@URI@", ARDOUR.PluginType.LV2, "")
if lv2:isnil() then print("CHECK plug-in not found") error("stopped", 0) end
print("CHECK insert lv2 " .. track:add_processor_by_index(lv2, 0, nil, true))
local plugin = lv2:to_insert():plugin(0)
for preset in plugin:get_info():get_presets(false):iter() do
  print("CHECK preset " .. preset.label .. "|" .. preset.uri)
end
roll_for(@RATE@ // 4)
local chosen = plugin:preset_by_label("@LABEL@")
if chosen and chosen.valid then
  print("CHECK load " .. tostring(plugin:load_preset(chosen)))
  print("CHECK last preset " .. plugin:last_preset().label)
else
  print("CHECK no preset @LABEL@")
end
print(string.format("CHECK rolled %d", roll_for(@RATE@ // 2)))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
print("CHECK save " .. Session:save_state("", false, false, false, false, false))
close_session()
print("CHECK done")
"""


def export_favourites(cli, home):
    env = dict(without_display(), HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    for f in FAVOURITES:
        command = [cli, "favourites", "add", "--roll", str(f["roll"]), "--wild", str(f["wild"]), "--twin", f["twin"], "--name", f["name"]]
        subprocess.run(command, env=env, check=True, capture_output=True, timeout=STEP_TIMEOUT)
    exported = subprocess.run([cli, "favourites", "export"], env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if exported.returncode != 0:
        sys.exit(f"ardour_presets: favourites export failed: {exported.stderr}")
    print("ardour_presets: " + exported.stdout.strip())


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    plugin = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    cli = os.path.join(build, "cli", "tumbrix-cli")
    for needed in (plugin, cli):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing; build first")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ardour_presets: terminated"))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.makedirs(os.path.join(home, ".lv2"))
        os.symlink(os.path.abspath(plugin), os.path.join(home, ".lv2", "Tumbrix.lv2"))
        export_favourites(os.path.abspath(cli), home)
        env = dict(without_display(), HOME=home,
                   LV2_PATH=":".join([os.path.join(home, ".lv2")] + [d for d in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]))

        directory = os.path.join(scratch, "session")
        script = LUA_PRESETS
        for key, value in {"@DIR@": directory, "@RATE@": str(RATE), "@URI@": URI, "@LABEL@": LOADED["name"]}.items():
            script = script.replace(key, value)
        out = run_with_retry(env, scratch, script, "presets", lambda: shutil.rmtree(directory, ignore_errors=True))

        listed = re.findall(r"^CHECK preset (.*)\|(\S*)$", out, re.M)
        print(f"ardour_presets: Ardour lists the LV2's presets {[label for label, _ in listed]}")
        for f in FAVOURITES:
            if not any(label == f["name"] and uri.startswith("file://") and "Tumbrix-favourites.lv2" in uri for label, uri in listed):
                failures.append(f"Ardour does not list the exported preset {f['name']!r}: {listed}")
        for expected in ("CHECK insert lv2 0", "CHECK load true", f"CHECK last preset {LOADED['name']}", "CHECK save 0", "CHECK done"):
            if expected not in out:
                failures.append(f"no '{expected}'")
        rolled = re.search(r"CHECK rolled (-?\d+)", out)
        if not rolled or int(rolled.group(1)) < RATE // 2:
            failures.append(f"the transport did not roll after the preset: {rolled.group(0) if rolled else 'no report'}")

        if os.path.exists(os.path.join(directory, "tumbrix.ardour")):
            _, saved = lv2_state(directory)
            expected = {"roll": LOADED["roll"], "wild": LOADED["wild"], "mix": 1.0, "out": 0.0,
                        "twin": 1.0 if LOADED["twin"] == "on" else 0.0, "match": 0.0}
            print(f"ardour_presets: after {LOADED['name']!r} was loaded and played, the plug-in saved {saved}")
            if not same_values(saved, expected):
                failures.append(f"the plug-in saved {saved} after the preset, expected the favourite's {expected}")
        else:
            failures.append("no session file saved")
        if failures:
            sys.stderr.write(out[-4000:])
    finish(failures, "ardour_presets: Ardour listed the exported LV2 presets by name, loaded one, and the plug-in played and saved "
                     "the favourite's roll, wild and twin")


if __name__ == "__main__":
    main()
