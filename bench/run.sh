#!/usr/bin/env bash
# Runs the benchmarks against a built tree and prints their figures.
#   bash bench/run.sh [build-folder]     (default: build)
set -euo pipefail
build="${1:-build}"

# Connection-history database: SelectAsJson against the sqlite3 shell.
"$build/bench/bench_select_json"

# Device commands: a 20-value dashboard read on the simulator at 19200 baud.
"$build/bench/bench_dashboard"
