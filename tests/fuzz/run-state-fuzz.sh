#!/usr/bin/env bash
# Runs the state fuzzer for a fixed time from the committed seeds.
#   run-state-fuzz.sh FUZZER SECONDS WORK_DIR SEED_DIR
# New inputs go to WORK_DIR/corpus, a crashing input to WORK_DIR/crash-*:
# copy that into SEED_DIR (and a regression test) when one turns up.
# FUZZ_JOBS=N runs N fuzzers side by side on the same corpus (default 1); their
# logs are WORK_DIR/fuzz-*.log, and the total of executions is printed at the end.
set -euo pipefail
fuzzer=$(realpath "$1") seconds=$2 work=$3 seeds=$(realpath "$4")
jobs=${FUZZ_JOBS:-1}
mkdir -p "$work/corpus"
work=$(realpath "$work")
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/")

if [[ "$jobs" -le 1 ]]; then
    exec "$fuzzer" "${options[@]}" "$work/corpus" "$seeds"
fi

# Each job runs for the whole time; libFuzzer writes its log beside the corpus.
cd "$work"
rm -f fuzz-*.log
status=0
"$fuzzer" "${options[@]}" -jobs="$jobs" -workers="$jobs" "$work/corpus" "$seeds" || status=$?
total=$(awk '/stat::number_of_executed_units:/ {sum += $2} END {print sum + 0}' fuzz-*.log)
echo "state fuzz: $jobs jobs, $total executions in total"
grep -h -E '^==[0-9]+==|^state fuzz:|SUMMARY' fuzz-*.log || true
exit "$status"
