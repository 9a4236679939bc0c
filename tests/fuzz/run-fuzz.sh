#!/usr/bin/env bash
# Runs a fuzz target for a fixed time on every core, one worker per core, each with its own seed, all
# sharing one corpus that starts from the seed files; fails on any crash, sanitizer report, time-out,
# memory blow-up, broken invariant or assertion of the framework's, but for the assertions ALLOWED
# names (an extended regular expression over "file:line"). The seed changes from run to run and is
# printed: FUZZ_SEED=N repeats a run.
# Usage: run-fuzz.sh FUZZER SEED_FILES WORKDIR SECONDS MAX_LEN ALLOWED
# Environment: FUZZ_SEED (default: random), FUZZ_WORKERS (default: the number of cores)
set -euo pipefail
fuzzer="$1"
seeds="$2"
seconds="$4"
max_len="$5"
allowed="$6"
workers="${FUZZ_WORKERS:-$(nproc)}"
seed="${FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 1000000000 + 1 ))}"
name="$(basename "$fuzzer")"

# An absolute folder: the framework takes HOME, set below, only as an absolute path.
rm -rf "$3"
mkdir -p "$3"
work="$(cd "$3" && pwd)"
mkdir -p "$work/corpus" "$work/home"
echo "fuzz: $name for ${seconds} s on $workers worker(s), seed $seed (workers use $seed to $((seed + workers - 1)); FUZZ_SEED=$seed repeats this run)"

pids=()
for ((k = 0; k < workers; k++)); do
    HOME="$work/home" timeout $((seconds + 300)) "$fuzzer" -seed=$((seed + k)) -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/worker$k-" \
        "$work/corpus" "$seeds" > "$work/worker$k.log" 2>&1 &
    pids+=($!)
done

failed=0
for ((k = 0; k < workers; k++)); do
    status=0
    wait "${pids[$k]}" || status=$?

    if [ "$status" -ne 0 ]; then
        echo "fuzz: worker $k (seed $((seed + k))) failed with status $status; its log is $work/worker$k.log, the input in $work/worker$k-*"
        grep -m 1 -A 20 -E "ERROR|fuzz: |==[0-9]+== |SUMMARY" "$work/worker$k.log" || tail -n 20 "$work/worker$k.log"
        failed=1
    fi
done

# Into a file, not through grep -q: a reader that stops at the first line would leave the writers
# before it to die of SIGPIPE, and under pipefail that would read as "no assertion".
if grep -h "JUCE Assertion failure" "$work"/worker*.log | grep -vE "$allowed" > "$work/assertions.log"; then
    echo "fuzz: the framework asserted; the logs are $work/worker*.log"
    sort "$work/assertions.log" | uniq -c
    failed=1
fi

[ "$failed" -eq 0 ] || exit 1

runs="$(cat "$work"/worker*.log | awk '/stat::number_of_executed_units/ { n += $2 } END { print n + 0 }')"
echo "fuzz: $name ran $runs inputs in ${seconds} s, corpus of $(ls "$work/corpus" | wc -l): no crash, no sanitizer report, no broken check"
