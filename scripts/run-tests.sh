#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: C++ unit and
# simulator tests (CTest), the web application's JS tests (node --test), ESLint and
# the end-to-end tests of the real program under Xvfb, and the Debian package.
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}
export TOLVASTRA_BUILD_DIR=$PWD/$BUILD_DIR

bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
bash scripts/build.sh || { echo "build failed"; exit 1; }

failed=()
echo "== C++ tests (ctest)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j2 || failed+=(ctest)

echo "== window-free unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/run-sanitizer-tests.sh || failed+=(sanitizers)

if [ -d tests/webapp ] && ls tests/webapp/*.test.mjs >/dev/null 2>&1; then
  echo "== web application tests (node --test)"
  node --test tests/webapp/ || failed+=(node)
fi

echo "== lint of the web application's scripts (ESLint, installed by npm ci)"
npx --no-install eslint || failed+=(eslint)

if [ -d tests/e2e ] && ls tests/e2e/test_*.py >/dev/null 2>&1; then
  echo "== end-to-end tests (WebKitWebDriver under Xvfb)"
  # Debian's Python carries selenium and pytest; a user's own python3 may not.
  xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 -m pytest -q tests/e2e || failed+=(e2e)
fi

echo "== Debian package (scripts/package.sh; lintian; the unpacked program under Xvfb)"
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 -m pytest -q tests/package || failed+=(package)

echo "== fuzz targets, ${FUZZ_SECONDS:-25} s each (clang, AddressSanitizer, UBSan)"
bash scripts/run-fuzz.sh "${FUZZ_SECONDS:-25}" || failed+=(fuzz)

if [ -d tests/e2e ]; then
  echo "== answer-producing end-to-end journeys under a German locale"
  LC_ALL=de_DE.UTF-8 xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 -m pytest -q \
    tests/e2e/test_modbus_e2e.py tests/e2e/test_journeys_connect_e2e.py \
    tests/e2e/test_site_project_e2e.py \
    -k "serial_scan or tcp_connect or automatic_search or scan_tag_save" || failed+=(e2e-german)
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
