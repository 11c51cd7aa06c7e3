#!/usr/bin/env bash
# Builds the unit tests that need neither a window nor WebKit at run time with
# AddressSanitizer and UndefinedBehaviorSanitizer in a second build folder,
# and runs them. The soft-starter simulator the Modbus tests start is the
# sanitized one too. Any finding stops the test that hit it.
#   bash scripts/run-sanitizer-tests.sh     (build folder: ${ASAN_BUILD_DIR:-build-asan})
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
jobs=${SANITIZER_JOBS:-2}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -O1"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# Test programs of the window-free logic. The list is checked against the
# build so a renamed target fails loudly instead of silently going untested.
targets=(
  rtu_tests query_tests history_tests app_tests
  command_json_tests device_commands_tests device_commands_bus_tests
  modbus_session_unit_tests modbus_session_sim_tests modbus_session_fault_tests
  modbus_handler_tests modbus_line_owner_tests modbus_scan_pace_tests
  modbus_tcp_tests modbus_rtu_exchange_tests
  platform_settings_tests platform_serial_ports_tests
  app_paths_tests resources_tests webapp_scheme_tests browser_tests
  tolvastra_sim_test tolvastra_sim_integration_test tolvastra-sim
  renderer_tests engine_tests site_tests
)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Test discovery runs the programs at build time, under the same options.
ninja -C "$build_dir" -j"$jobs" "${targets[@]}"

# Only the built programs' tests: the others show up as *_NOT_BUILT. The port
# watch's test is one command run through umockdev's wrapper, so it never shows
# as not built; it is not built here and the main build runs it.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j"$jobs" \
  -E '_NOT_BUILT$|^platform_port_watch_tests$'
