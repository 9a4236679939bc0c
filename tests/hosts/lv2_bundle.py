#!/usr/bin/env python3
"""The built LV2 bundle as third-party LV2 tools see it: serdi parses its Turtle and sord_validate
finds no fault in it that the framework's own Turtle does not have; lv2ls and lv2info (lilv) find the
plug-in under its https URI, with its class, licence and the maker's mailto: address; the Turtle declares
the six parameters with their labels, value types, ranges, defaults and units; and the post-build step
changed exactly the value types and added its statements to what the framework wrote.

Usage: lv2_bundle.py BUILD_DIR"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

URI = "https://quorvel.example/plugins/tumbrix"
LV2 = "http://lv2plug.in/ns/lv2core#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
PATCH = "http://lv2plug.in/ns/ext/patch#"
DOAP = "http://usefulinc.com/ns/doap#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
LICENCE = "https://spdx.org/licenses/GPL-3.0-or-later"
MODULATOR = LV2 + "ModulatorPlugin"

UNITS = "http://lv2plug.in/ns/extensions/units#"
MAILTO = "mailto:tumbrix@quorvel.example"

# The parameters as the product defines them: (identifier, label, value type, minimum, maximum,
# default, unit). A host builds its own control from the value type: a whole-number field for an
# atom:Int, a switch for an atom:Bool.
PARAMETERS = [
    ("roll", "Roll", "Int", 1, 9999, 7, None),
    ("wild", "Wild", "Float", 0, 1, 0.5, None),
    ("mix", "Mix", "Float", 0, 1, 1.0, None),
    ("out", "Output", "Float", -24, 12, 0.0, "db"),
    ("twin", "Twin dice", "Bool", 0, 1, 1, None),
    ("match", "Level match", "Bool", 0, 1, 0, None),
]

# The LV2 specifications (lv2-dev) and the vocabularies they use, which sord_validate reads the bundle against.
SPECIFICATIONS = ["atom.lv2", "buf-size.lv2", "core.lv2", "data-access.lv2", "instance-access.lv2", "log.lv2",
                  "midi.lv2", "options.lv2", "parameters.lv2", "patch.lv2", "port-groups.lv2", "port-props.lv2",
                  "presets.lv2", "resize-port.lv2", "schemas.lv2", "state.lv2", "time.lv2", "ui.lv2", "units.lv2",
                  "urid.lv2", "worker.lv2"]

TIMEOUT = 60
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def run(args, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT, env=env)


TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[\w-]+)?)'
TRIPLE = re.compile(r"^" + TERM + r"\s+" + TERM + r"\s+" + TERM + r"\s*\.$")


def triples(path):
    """The file's statements as N-Triples, parsed by serdi; a parse error or warning fails."""
    # One base for every copy, so the framework's empty <> resolves alike wherever the file lies.
    base = "file:///bundle/" + os.path.basename(path)
    result = run(["serdi", "-i", "turtle", "-o", "ntriples", path, base])
    check(result.returncode == 0 and result.stderr.strip() == "",
          f"serdi does not parse {os.path.basename(path)} cleanly: {result.stderr.strip()}")
    out = set()
    for line in result.stdout.splitlines():
        if line.strip():
            match = TRIPLE.match(line.strip())
            check(match is not None, f"unexpected N-Triples line {line!r}")
            if match:
                out.add(match.groups())
    return out


def literal(term):
    """The lexical value and datatype of a literal term."""
    match = re.match(r'^"((?:[^"\\]|\\.)*)"(?:\^\^<([^>]*)>)?', term)
    return (match.group(1), match.group(2)) if match else (None, None)


def objects(graph, subject, predicate):
    return [o for s, p, o in graph if s == subject and p == predicate]


def number(graph, subject, predicate):
    values = objects(graph, subject, predicate)
    if len(values) != 1:
        return None
    text, datatype = literal(values[0])
    # The framework writes whole-number bounds as plain Turtle integers (xsd:integer) and the others as
    # decimals; both are numbers, so both are accepted here and compared by value.
    if datatype not in ("http://www.w3.org/2001/XMLSchema#integer", "http://www.w3.org/2001/XMLSchema#decimal",
                        "http://www.w3.org/2001/XMLSchema#double", "http://www.w3.org/2001/XMLSchema#float"):
        return None
    return float(text)


def check_parameters(graph):
    plugin = f"<{URI}>"
    declared = {s for s, p, o in graph if p == f"<{RDF}type>" and o == f"<{LV2}Parameter>"}
    check(declared == {f"<{URI}:{pid}>" for pid, *_ in PARAMETERS},
          f"the Turtle declares the parameters {sorted(declared)}")
    for pid, label, kind, low, high, default, unit in PARAMETERS:
        subject = f"<{URI}:{pid}>"
        check(objects(graph, subject, f"<{RDFS}label>") == [f'"{label}"'],
              f"{pid}: label {objects(graph, subject, f'<{RDFS}label>')}, expected {label!r}")
        check(objects(graph, subject, f"<{RDFS}range>") == [f"<{ATOM}{kind}>"],
              f"{pid}: range is {objects(graph, subject, f'<{RDFS}range>')}, expected atom:{kind}")
        units = objects(graph, subject, f"<{UNITS}unit>")
        check(units == ([f"<{UNITS}{unit}>"] if unit else []), f"{pid}: units {units}, expected {unit}")
        for predicate, expected in (("minimum", low), ("maximum", high), ("default", default)):
            value = number(graph, subject, f"<{LV2}{predicate}>")
            check(value == expected, f"{pid}: lv2:{predicate} is {value}, expected {expected}")
        for access in ("writable", "readable"):
            check(subject in objects(graph, plugin, f"<{PATCH}{access}>"), f"{pid}: not patch:{access} on the plug-in")
    # Parameters reach the plug-in as atom messages: besides the host's own designations (latency,
    # free-wheeling, enabled), the framework declares no control ports.
    ports = objects(graph, plugin, f"<{LV2}port>")
    symbols = set()
    for port in ports:
        symbols |= {literal(o)[0] for o in objects(graph, port, f"<{LV2}symbol>")}
    check(symbols == {"audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency",
                      "freeWheeling", "enabled"}, f"port symbols {sorted(symbols)}")


def check_changes(bundle, helper, graph):
    """Regenerates the framework's Turtle for a copy of the bundle and compares: the processed dsp.ttl
    holds every statement the framework wrote but the float ranges of the parameters that are not
    continuous, exactly their own ranges and units in their place, the class and the licence; and
    sord_validate finds no fault in it that it does not find in the framework's."""
    # Otherwise kept as the framework wrote them, including JUCE 7.0.5's lv2:portProperty (toggled,
    # enumeration) on the "twin" and "match" parameters' subjects, which LV2 defines for ports only
    # and sord_validate reports: their atom:Bool range is what makes them switches.
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "Tumbrix.lv2")
        os.mkdir(copy)
        shutil.copy(os.path.join(bundle, "libTumbrix.so"), copy)
        result = run([helper, os.path.join(copy, "libTumbrix.so")])
        check(result.returncode == 0, f"juce_lv2_helper failed: {result.stderr.strip()}")
        pristine = triples(os.path.join(copy, "dsp.ttl"))
        for name in ("manifest.ttl", "ui.ttl"):
            with open(os.path.join(copy, name), "rb") as a, open(os.path.join(bundle, name), "rb") as b:
                check(a.read() == b.read(), f"{name} is not what the framework writes")
        framework_faults = validation_faults(bundle, os.path.join(copy, "dsp.ttl"))
    faults = validation_faults(bundle, os.path.join(bundle, "dsp.ttl"))
    check(faults <= framework_faults, f"sord_validate finds faults the framework's Turtle does not have: "
                                      f"{sorted(faults - framework_faults)}")
    added = {(f"<{URI}>", f"<{RDF}type>", f"<{MODULATOR}>"), (f"<{URI}>", f"<{DOAP}license>", f"<{LICENCE}>")}
    removed = set()
    for pid, _label, kind, _low, _high, _default, unit in PARAMETERS:
        subject = f"<{URI}:{pid}>"
        if kind != "Float":
            removed.add((subject, f"<{RDFS}range>", f"<{ATOM}Float>"))
            added.add((subject, f"<{RDFS}range>", f"<{ATOM}{kind}>"))
        if unit:
            added.add((subject, f"<{UNITS}unit>", f"<{UNITS}{unit}>"))
    check(len(pristine) > 50, "the framework's dsp.ttl did not regenerate")
    check(pristine - graph == removed, f"statements of the framework changed: {sorted(pristine - graph)}")
    check(graph - pristine == added, f"statements added: {sorted(graph - pristine)}")


def validation_faults(bundle, turtle):
    """sord_validate's faults in the bundle's Turtle, with the dsp.ttl given, read against the LV2
    specifications installed here; the blank nodes' names, which differ between files, left out."""
    specs = [path for name in SPECIFICATIONS for path in sorted(glob.glob(f"/usr/lib/lv2/{name}/*.ttl"))]
    files = [os.path.join(bundle, "manifest.ttl"), turtle, os.path.join(bundle, "ui.ttl")]
    result = run(["sord_validate", "-l"] + specs + files)
    faults = set()
    for line in (result.stdout + result.stderr).splitlines():
        if line.startswith("error:") or line.startswith("warning:"):
            faults.add(re.sub(r"\bb[0-9]+\b", "_", line.replace(turtle, "dsp.ttl")))
    return faults


def check_lilv(bundle):
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(os.path.abspath(bundle), os.path.join(scratch, "Tumbrix.lv2"))
        # Only this bundle and the system's specifications (which define the plug-in classes).
        system = [d for d in ("/usr/lib/x86_64-linux-gnu/lv2", "/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(d)]
        env = dict(os.environ, LV2_PATH=":".join([scratch] + system), HOME=scratch)
        listed = run(["lv2ls"], env)
        check(listed.returncode == 0 and URI in listed.stdout.split(), f"lv2ls does not list {URI}")
        info = run(["lv2info", URI], env)
        check(info.returncode == 0, f"lv2info {URI} failed: {info.stderr.strip()}")
        text = info.stdout
        check(re.search(r"^\s*Name:\s*Tumbrix\s*$", text, re.M) is not None, "lv2info: name is not Tumbrix")
        check(re.search(r"^\s*Class:\s*Modulator Plugin\s*$", text, re.M) is not None, "lv2info: class is not Modulator")
        check(re.search(r"^\s*Bundle:\s*file://.*/Tumbrix\.lv2/\s*$", text, re.M) is not None, "lv2info: bundle")
        check(re.search(r"^\s*Binary:\s*file://.*/Tumbrix\.lv2/libTumbrix\.so\s*$", text, re.M) is not None,
              "lv2info: binary")
        # lilv reads the maker's foaf:mbox as "Author Email"; an empty IRI there resolves to the bundle's path.
        email = re.search(r"^\s*Author Email:\s*(\S*)\s*$", text, re.M)
        check(email is not None and email.group(1) == MAILTO,
              f"lv2info: the author's e-mail is {email.group(1) if email else None}, expected {MAILTO}")
        for symbol in ("audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out"):
            check(re.search(rf"^\s*Symbol:\s*{symbol}\s*$", text, re.M) is not None, f"lv2info: no port {symbol}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bundle = os.path.join(build, "Tumbrix_artefacts", "Release", "LV2", "Tumbrix.lv2")
    helper = os.path.join(build, "juce_lv2_helper")
    for path in (bundle, helper):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing; build first")
    manifest = triples(os.path.join(bundle, "manifest.ttl"))
    check((f"<{URI}>", f"<{RDF}type>", f"<{LV2}Plugin>") in manifest, "manifest.ttl does not declare the plug-in")
    graph = triples(os.path.join(bundle, "dsp.ttl"))
    check((f"<{URI}>", f"<{RDF}type>", f"<{MODULATOR}>") in graph, "dsp.ttl names no plug-in class")
    check((f"<{URI}>", f"<{DOAP}license>", f"<{LICENCE}>") in graph, "dsp.ttl names no licence")
    check_parameters(graph)
    check_changes(bundle, helper, graph)
    check_lilv(bundle)
    if failures:
        sys.exit(f"lv2_bundle: {len(failures)} failure(s)")
    print("lv2_bundle: serdi, lv2ls and lv2info read the bundle; six parameters, class and licence declared")


if __name__ == "__main__":
    main()
