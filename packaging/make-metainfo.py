#!/usr/bin/env python3
"""Writes the AppStream metainfo from its template: the release is the project's version, dated and
described by the newest entry of the Debian changelog.
Usage: make-metainfo.py TEMPLATE VERSION CHANGELOG OUT"""

import email.utils
import re
import subprocess
import sys
from xml.sax.saxutils import escape


def newest_entry(changelog):
    def field(name):
        return subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", name], check=True,
                              capture_output=True, text=True).stdout.strip()

    date = email.utils.parsedate_to_datetime(field("Date")).date().isoformat()
    # The entry's items: "  * text" with its continuation lines, each item one sentence or more.
    items, text = [], field("Changes").splitlines()
    for line in text:
        stripped = line.strip()
        if stripped.startswith("* "):
            items.append(stripped[2:])
        elif items and stripped and stripped != ".":
            items[-1] += " " + stripped
    if not items:
        sys.exit("make-metainfo: the newest entry of %s lists no changes" % changelog)
    return date, items


def main():
    template, version, changelog, out = sys.argv[1:5]
    date, items = newest_entry(changelog)
    notes = "\n".join("          <li>%s</li>" % escape(re.sub(r"\s+", " ", item)) for item in items)
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@VERSION@", escape(version)).replace("@DATE@", date).replace("@NOTES@", notes)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
