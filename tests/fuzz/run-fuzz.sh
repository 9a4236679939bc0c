#!/usr/bin/env bash
# Runs a fuzz target for a fixed number of inputs on the seed corpus and fails on any crash, sanitizer
# report, broken invariant or assertion of the framework's. The framework's XML reader asserts on the
# element and attribute names it reads from garbage itself (juce_XmlElement.cpp); only those are allowed.
# Usage: run-fuzz.sh FUZZER RUNS WORKDIR
set -euo pipefail
fuzzer="$1"
runs="$2"
work="$3"
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"

rm -rf "$work"
mkdir -p "$work/corpus" "$work/home"
log="$work/fuzz.log"

status=0
HOME="$work/home" timeout 900 "$fuzzer" -runs="$runs" -max_len=4096 -seed=1 -timeout=30 -artifact_prefix="$work/" \
    "$work/corpus" "$seeds" > "$log" 2>&1 || status=$?

tail -n 3 "$log"

if [ "$status" -ne 0 ]; then
    echo "fuzz: $fuzzer failed with status $status; the log is $log, the input that did it in $work/"
    grep -m 1 -A 20 -E "ERROR|state fuzz:" "$log" || true
    exit 1
fi

if grep "JUCE Assertion failure" "$log" | grep -qv "juce_XmlElement.cpp"; then
    echo "fuzz: the framework asserted; the log is $log"
    grep "JUCE Assertion failure" "$log" | grep -v "juce_XmlElement.cpp" | sort | uniq -c
    exit 1
fi

echo "fuzz: $runs inputs, no crash, no sanitizer report, every state applied whole or not at all"
