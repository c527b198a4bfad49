#!/bin/sh
# Runs one fuzz target for a fixed time: run_target.sh TARGET FOUND_DIR SEED_DIR...
# New inputs go to FOUND_DIR (libFuzzer writes to its first folder only); the
# seed folders are read, never written. ZELVIK_FUZZ_SECONDS sets the budget.
set -eu
target=$1
shift
exec "$target" -max_total_time="${ZELVIK_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@"
