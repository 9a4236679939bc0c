#!/usr/bin/env python3
"""The Debian 12 archive this machine's apt uses, as the sources.list of a fresh Debian 12: one line
each for bookworm, bookworm-updates and bookworm-security (main) where this machine has them, the
bookworm line first. Reads the files apt reads: /etc/apt/sources.list, and in
/etc/apt/sources.list.d the one-line *.list files and the deb822 *.sources files.
Usage: apt_sources.py [APT_DIR]"""

import glob
import os
import sys

SUITES = ("bookworm", "bookworm-updates", "bookworm-security")


def one_line_entries(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words or words[0] != "deb":
                continue
            words = words[1:]
            if words and words[0].startswith("["):
                while words and not words[0].endswith("]"):
                    words = words[1:]
                words = words[1:]
            if len(words) >= 3:
                yield words[0], [words[1]], words[2:]


def deb822_entries(path):
    with open(path, encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    for stanza in stanzas:
        fields, name = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and name:
                fields[name] += " " + line.strip()
            else:
                name, _, value = line.partition(":")
                name = name.strip().lower()
                fields[name] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
            continue
        for uri in fields.get("uris", "").split():
            yield uri, fields.get("suites", "").split(), fields.get("components", "").split()


def main():
    apt = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"
    entries = []
    if os.path.exists(os.path.join(apt, "sources.list")):
        entries += one_line_entries(os.path.join(apt, "sources.list"))
    for path in sorted(glob.glob(os.path.join(apt, "sources.list.d", "*.list"))):
        entries += one_line_entries(path)
    for path in sorted(glob.glob(os.path.join(apt, "sources.list.d", "*.sources"))):
        entries += deb822_entries(path)

    found = {}
    for uri, suites, components in entries:
        if not uri.startswith(("http://", "https://")) or "main" not in components:
            continue
        for suite in suites:
            if suite in SUITES:
                found.setdefault(suite, uri.rstrip("/"))
    if "bookworm" not in found:
        sys.exit("apt-sources: no http(s) source of bookworm main in %s" % apt)
    for suite in SUITES:
        if suite in found:
            print("deb %s %s main" % (found[suite], suite))


if __name__ == "__main__":
    main()
