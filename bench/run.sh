#!/usr/bin/env bash
# Runs the benchmarks against a built tree and prints their figures.
#   bash bench/run.sh [build-folder]     (default: build)
set -euo pipefail
build="${1:-build}"

# Connection-history database: SelectAsJson against the sqlite3 shell.
"$build/bench/bench_select_json"

# Device commands: a 20-value dashboard read on the simulator at 19200 baud.
"$build/bench/bench_dashboard"

# Modbus engine: one-register reads against mbpoll and the line's minimum, a
# full 1-247 scan (about 75 s).
"$build/bench/bench_bus"

# Desktop host: query round trip, a 100,000-row answer beside the sqlite3 shell,
# start-up to first paint and memory beside a bare engine window (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/host_bench.py" "$build"

# Web application: dashboard read cycles beside the line's minimum, page
# responsiveness during a scan (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/dashboard_poll.py" "$build"
