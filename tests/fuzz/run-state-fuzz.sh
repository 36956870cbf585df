#!/usr/bin/env bash
# Runs the state fuzzer for a fixed time from the committed seeds.
#   run-state-fuzz.sh FUZZER SECONDS WORK_DIR SEED_DIR
# New inputs go to WORK_DIR/corpus, a crashing input to WORK_DIR/crash-*:
# copy that into SEED_DIR (and a regression test) when one turns up.
set -euo pipefail
fuzzer=$1 seconds=$2 work=$3 seeds=$4
mkdir -p "$work/corpus"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$seeds"
