#!/usr/bin/env bash
# Runs the benchmarks against a built tree and prints their figures.
#   bash bench/run.sh [build-folder]     (default: build)
set -euo pipefail
build="${1:-build}"

# Connection-history database: SelectAsJson against the sqlite3 shell.
"$build/bench/bench_select_json"
