#!/usr/bin/env python3
"""Writes the manual page tumbrix-cli(1) from the tool's own --help text, so the two cannot drift
apart, and checks that every word of the help, every flag among them, is in the page as man shows it.

The help's layout: a usage line; "Commands:"; each command's usage at an indent of 2 (continued
on lines that start with "["), its text at an indent of 6, one flag per line at an indent of 6
("--flag ARG   what it does", continued further in); the general flags at an indent of 2; then
paragraphs at an indent of 0; last "Examples:", one command line each at an indent of 2.
Usage: make-manpage.py CLI VERSION DATE OUT"""

import re
import subprocess
import sys

DESCRIPTION = """\
.B tumbrix\\-cli
uses the Tumbrix engine without a window, for batch work and for checking the sound: it prints the
recipe of a roll, finds rolls by what they do, renders audio files through one roll or many, reads
and writes saved states and paints the editor window into a picture. It never touches the network.
"""


EXAMPLES_HEADING = "Examples:"


def roff_text(text):
    """Text for a roff line: backslashes and hyphens escaped, no control character at the start."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


class Page:
    def __init__(self):
        self.lines = []
        self.paragraph = []

    def flush(self):
        if self.paragraph:
            self.lines.append(roff_text(" ".join(self.paragraph)))
            self.paragraph = []

    def add(self, *lines):
        self.flush()
        self.lines.extend(lines)


def flag_entry(text):
    """Splits "--flag ARG   what it does" at its first run of two or more spaces."""
    match = re.match(r"(\S.*?)(?:\s{2,}(.*))?$", text)
    return match.group(1), match.group(2) or ""


def commands_part(page, lines):
    """The commands (indent 2, not a flag) and the general flags (indent 2, a flag) with their text:
    the flags of a command go into an indented list, and text after them into a paragraph of it."""
    index = 0
    in_flags = after_flag = False
    while index < len(lines):
        line = lines[index]
        index += 1
        if not line.strip():
            page.flush()
            continue
        indent, text = indent_of(line), line.strip()
        if indent == 2:
            if in_flags:
                page.add(".RE")
                in_flags = after_flag = False
            if text.startswith("-"):
                page.add(".TP", "\\fB" + roff_text(text) + "\\fR")
                continue
            page.add(".TP", "\\fBtumbrix\\-cli " + roff_text(text) + "\\fR")
            while index < len(lines) and lines[index].strip().startswith("["):
                page.add(".TQ", "\\ \\ \\ \\ " + roff_text(lines[index].strip()))
                index += 1
        elif indent == 6 and text.startswith("-"):
            if not in_flags:
                page.add(".RS")
                in_flags = True
            term, what = flag_entry(text)
            page.add(".TP", "\\fB" + roff_text(term) + "\\fR")
            after_flag = True
            if what:
                page.paragraph.append(what)
        else:
            if indent == 6 and after_flag:
                page.add(".PP")
                after_flag = False
            page.paragraph.append(text)
    if in_flags:
        page.add(".RE")
    page.flush()


def write_page(help_text, version, date):
    lines = help_text.splitlines()
    if not lines or not lines[0].startswith("Usage: tumbrix-cli "):
        sys.exit("make-manpage: the help does not start with the usage line")
    commands_at = lines.index("Commands:")
    general_at = next(i for i, line in enumerate(lines) if i > commands_at and line.startswith("  --help"))
    notes_at = next(i for i, line in enumerate(lines) if i > general_at and line and not line.startswith(" "))
    examples_at = lines.index(EXAMPLES_HEADING) if EXAMPLES_HEADING in lines else len(lines)

    page = Page()
    page.add('.TH TUMBRIX\\-CLI 1 "%s" "Tumbrix %s" "User Commands"' % (date, version),
             ".nh", ".ad l", ".SH NAME", "tumbrix\\-cli \\- the Tumbrix dice multi\\-effect on the command line",
             ".SH SYNOPSIS", ".B tumbrix\\-cli", roff_text(lines[0][len("Usage: tumbrix-cli "):]),
             ".SH DESCRIPTION", *DESCRIPTION.splitlines(), ".SH COMMANDS")
    commands_part(page, lines[commands_at + 1:general_at])
    page.add(".SH OPTIONS")
    commands_part(page, lines[general_at:notes_at])
    page.add(".SH NOTES")
    for line in lines[notes_at:examples_at]:
        if line.startswith("Exit status:"):
            page.add(".SH EXIT STATUS")
        if line.strip():
            page.paragraph.append(line.strip())
        else:
            page.flush()
    examples = [line.strip() for line in lines[examples_at + 1:] if line.strip()]
    if examples:
        # One command line each, set as typed: no filling, no hyphenation, the quotes kept.
        page.add(".SH EXAMPLES")
        for example in examples:
            page.add(".PP", ".RS", ".nf", roff_text(example), ".fi", ".RE")
    page.add(".SH SEE ALSO", ".BR tumbrix (1)")
    return "\n".join(page.lines) + "\n"


def shown_words(out):
    """The words of the page as man shows it, with groff's typographic hyphens and quotes undone."""
    shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", out], check=True, capture_output=True,
                           text=True, env={"MANWIDTH": "100", "MAN_KEEP_FORMATTING": "", "PATH": "/usr/bin:/bin"})
    if shown.stderr.strip():
        sys.exit("make-manpage: man warns about %s:\n%s" % (out, shown.stderr))
    plain = re.sub(r".\x08", "", shown.stdout)
    for fancy, plain_char in (("\u2010", "-"), ("\u2212", "-"), ("\u2019", "'"), ("\u2018", "`")):
        plain = plain.replace(fancy, plain_char)
    return plain.split()


def check_page(help_text, out):
    """Every word of the help after its "Commands:" line must be in the page, in the same order, and
    so every flag; the page only adds words (the headings, "tumbrix-cli" before each command)."""
    lines = help_text.splitlines()
    # The headings of the help become the page's section headings.
    wanted = " ".join(line for line in lines[lines.index("Commands:") + 1:] if line != EXAMPLES_HEADING).split()
    shown = shown_words(out)
    at = 0
    for count, word in enumerate(wanted):
        while at < len(shown) and shown[at] != word:
            at += 1
        if at == len(shown):
            context = " ".join(wanted[max(0, count - 6):count + 1])
            sys.exit("make-manpage: %s lacks the help's words from \"%s\" on" % (out, context))
        at += 1
    return len(set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", help_text))), len(wanted)


def main():
    cli, version, date, out = sys.argv[1:5]
    help_text = subprocess.run([cli, "--help"], check=True, capture_output=True, text=True).stdout
    with open(out, "w", encoding="utf-8") as f:
        f.write(write_page(help_text, version, date))
    flags, words = check_page(help_text, out)
    print("make-manpage: %s has all %d words and %d flags of tumbrix-cli --help" % (out, words, flags))


if __name__ == "__main__":
    main()
