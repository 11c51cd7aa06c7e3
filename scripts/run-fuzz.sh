#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, then runs each target
# for a fixed time from its seed corpus and prints the runs it made. Before
# that each target runs once over deep and large inputs (fuzz/deep_seeds.py)
# that mutation from small seeds would never reach; they are kept out of the
# timed run, where inputs that long would slow every mutation a hundredfold.
#   bash scripts/run-fuzz.sh [seconds per target]   (default 25)
# Build folder: ${FUZZ_BUILD_DIR:-build-fuzz}. New inputs found go to a
# temporary folder; the seeds in fuzz/corpus/ stay as committed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_app_queries fuzz_database_queries fuzz_modbus_queries fuzz_argument_readers
         fuzz_webapp_scheme fuzz_select_json fuzz_site_files)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -O1 -g"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVASTRA_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C "$build_dir" -j"${FUZZ_JOBS:-2}" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp
# The targets change into a private folder: every path they get is absolute.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 fuzz/deep_seeds.py "$work/deep"
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if ! TMPDIR="$work" "$build_dir/fuzz/$target" -timeout=60 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$target-" "$work/deep/$target"/* >"$log" 2>&1; then
    echo "$target FAILED on a deep or large input:"
    grep -v '^#' "$log" | tail -40
    failed+=("$target")
    continue
  fi
  # Each target makes its private folder under TMPDIR, removed with $work.
  if TMPDIR="$work" "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/$target-" \
       "$work/$target" "$PWD/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf '%-24s %10s runs in %s s\n' "$target" "${runs:-?}" "$seconds"
  else
    echo "$target FAILED:"
    grep -v '^#' "$log" | tail -40
    cp "$work/$target"-* . 2>/dev/null && echo "(the input is kept in $PWD)"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
