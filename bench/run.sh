#!/usr/bin/env bash
# Runs the benchmarks against a built tree and prints their figures.
#   bash bench/run.sh [build-folder]     (default: build)
set -euo pipefail
build="${1:-build}"

# The outside references the bus figures are printed beside, from Debian.
if [ "$(id -u)" = 0 ] && ! command -v mbpoll >/dev/null; then
  apt-get install -y -q mbpoll python3-pymodbus >/dev/null || echo "bench: mbpoll/pymodbus not installed"
fi

# Connection-history database: SelectAsJson against the sqlite3 shell.
"$build/bench/bench_select_json"

# Device commands: a 20-value dashboard read on the simulator at 19200 baud.
"$build/bench/bench_dashboard"
"$build/bench/bench_traffic_log"   # the communication log: poll cycle on vs off, full ring memory
"$build/bench/bench_listen"        # listening: frames decoded from chunked bytes, the settings search

# Modbus engine: one-register reads against mbpoll and the line's minimum, a
# full 1-247 scan (about 75 s).
"$build/bench/bench_bus"

# Modbus engine: one of 16 starters silent for 10 s, then answering: the
# cycle over all of them, healthy and after its first reply (about 20 s).
"$build/bench/bench_recovery"

# Serial line: the low-latency flag on a pseudo-terminal (refused), what
# trying it costs and one-register reads with and without it.
"$build/bench/bench_latency"

# Modbus handler: how long Cancel, Done, a new scan and closing the window hold
# the main thread during a long time-out (about 1 minute).
"$build/bench/bench_cancel"

# Modbus handler: the longest main-loop stall while the dashboard reads a
# silent device at a 2,000 ms time-out, beside the read made on the main
# thread (about 40 s).
"$build/bench/bench_main_loop_stall"

# Device engine soak: the dashboard's read loop under random faults; wrong
# values must stay 0 (SOAK_SECONDS, default 600).
"$build/bench/bench_soak" --seconds "${SOAK_SECONDS:-600}"

# Desktop host: query round trip, a 100,000-row answer beside the sqlite3 shell,
# start-up to first paint and memory beside a bare engine window (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/host_bench.py" "$build"

# Desktop host: the peak extra memory over all processes while a page gets a
# 1,000,000-row answer, beside the answer's size (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/big_answer_memory.py" "$build"

# Web application: dashboard read cycles beside the line's minimum, page
# responsiveness during a scan (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/dashboard_poll.py" "$build"

# Web application: memory of the real program while the focused dashboard
# polls for 30 minutes (SOAK_QUICK=1: 10), PSS at start, 2 and 5 minutes and
# the end (needs a display; no other WebKit program may run meanwhile).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/dashboard_soak.py" "$build" \
  ${SOAK_QUICK:+--quick}

# Site project: a new project from a scan of 16 starters beside the line's
# minimum (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/site_scan.py" "$build"

# Site project: the line overview's cycle over 16 starters beside the line's
# minimum, and the page's responsiveness meanwhile (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/site_bench.py" "$build"

# Site project: 10 lines of 247 starters opened, a tag typed and saved,
# beside a bare page and a plain fsync write (needs a display).
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$(dirname "$0")/site_large.py" "$build"

# Fuzz targets (clang, ASan/UBSan): each for a longer time than in CI; prints
# the runs each made.
bash "$(dirname "$0")/../scripts/run-fuzz.sh" "${FUZZ_BENCH_SECONDS:-60}"
