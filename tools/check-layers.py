#!/usr/bin/env python3
"""Prints which folders include which, and fails when a file includes a folder above its own.

The layers, lowest first: dsp/ and signup/ on the ground floor, engine/ above dsp/, plugin/ above
engine/ and signup/, editor/ above plugin/, cli/ and bench/ on top. A folder includes its own headers
and those of the folders below it, nothing else.

    python3 tools/check-layers.py          the graph, then any include that climbs
"""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# What each folder may include besides itself; engine/blocks counts as engine.
BELOW = {
    "dsp": set(),
    "signup": set(),
    "engine": {"dsp"},
    "plugin": {"engine", "dsp", "signup"},
    "editor": {"plugin", "engine", "dsp", "signup", "resources"},
    "cli": {"editor", "plugin", "engine", "dsp", "signup"},
    "bench": {"cli", "editor", "plugin", "engine", "dsp", "signup", "tests"},
}

# Headers the build makes: the embedded resources.
GENERATED = {"BinaryData.h": "resources"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    top = path.split(os.sep)[0]
    return top


def project_files():
    for folder in BELOW:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def header_homes():
    """Each project header's folder, by file name (the build puts every folder on the include path)."""
    homes = {}
    for folder in list(BELOW) + ["tests"]:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith(".h"):
                    homes.setdefault(name, folder_of(os.path.relpath(os.path.join(base, name), ROOT)))
    homes.update(GENERATED)
    return homes


def main():
    homes = header_homes()
    edges = {}
    climbing = []

    for path in project_files():
        source = folder_of(path)
        with open(os.path.join(ROOT, path), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = os.path.basename(match.group(1))
                target = homes.get(name)
                if target is None or target == source:
                    continue
                edges.setdefault((source, target), 0)
                edges[(source, target)] += 1
                if target not in BELOW[source]:
                    climbing.append("%s:%d includes %s (%s/)" % (path, number, match.group(1), target))

    print("includes between folders (count of #include lines):")
    for (source, target), count in sorted(edges.items()):
        print("  %-7s -> %-9s %3d" % (source, target, count))

    if climbing:
        print("\nincludes that climb to a higher layer:")
        for line in climbing:
            print("  " + line)
        return 1

    print("\nno folder includes one above it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
